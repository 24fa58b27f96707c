#include <gtest/gtest.h>

#include "support/BitHash.h"
#include "support/HostHarness.h"

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using testsupport::HostHarness;

// Scenes in which the siren sounds, every tail dies away to exact zeros, things change
// while all is quiet (settings, a crash, the voice again), and sound comes back. A quiet
// block takes a shortcut through the echo, the springs and the limiter; the hashes were
// recorded from the code before those shortcuts existed, so every output sample of every
// scene must still be bit for bit what the full code gave, including the sound after the
// quiet stretch, which hangs on the modulation phases, the springs' wander and the
// sample-and-hold's random steps having advanced exactly as before.
namespace
{
struct Event
{
    double atSeconds;
    std::function<void (HowlgateAudioProcessor&)> apply;
};

struct Scene
{
    const char* name;
    double sampleRate;
    int maxBlock;
    int channels;
    double seconds;
    std::vector<Event> events;
    std::uint64_t hash;
};

const auto voiceOn = [] (HowlgateAudioProcessor& p) { p.synth.setActive (true); };
const auto voiceOff = [] (HowlgateAudioProcessor& p) { p.synth.setActive (false); };

std::uint64_t renderScene (const Scene& scene)
{
    HostHarness h (scene.sampleRate, scene.maxBlock, scene.channels);
    auto& p = h.processor();
    // The echo bands and spring settings these scenes were recorded with, from before a fresh
    // processor's own defaults were made to agree with its fields; then prepared again, since the
    // springs' spread sets their loop lengths.
    p.delay.bandLow = true;
    p.delay.hpOn = false;
    p.reverb.tankSpread = 0.03;
    p.reverb.tankDispersion = 0.62f;
    p.reverb.tankDecay = 0.55f;
    p.reverb.tankTone = 0.35f;
    p.reverb.tankWidth = 0.5f;
    p.prepareToPlay (scene.sampleRate, scene.maxBlock);
    p.delay.random.setSeed (2024);  // the sample-and-hold's steps, the same every run
    std::mt19937 rng (17);
    std::uniform_int_distribution<int> len (1, scene.maxBlock);

    BitHash hash;
    const long total = (long) (scene.seconds * scene.sampleRate);
    size_t next = 0;
    for (long done = 0; done < total;)
    {
        while (next < scene.events.size() && (long) (scene.events[next].atSeconds * scene.sampleRate) <= done)
            scene.events[next++].apply (p);
        const int n = (int) std::min<long> (total - done, len (rng));
        const auto& out = h.renderBlock (n);
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                hash.add (out.getSample (c, i));
        done += n;
    }
    hash.add (p.delay.meterLevel.load());
    hash.add (p.reverb.meterLevel.load());
    return hash.value;
}
} // namespace

TEST (QuietChain, GoingQuietAndComingBackRendersAsTheFullCodeDid)
{
    const Scene scenes[] = {
        { "defaults: voice, quiet, voice again", 48000.0, 512, 2, 50.0,
          { { 0.0, voiceOn }, { 1.0, voiceOff }, { 41.0, voiceOn }, { 41.7, voiceOff } },
          0xe029f9078c0ade0full },
        { "settings move while quiet, a crash wakes the springs", 48000.0, 512, 2, 52.0,
          { { 0.0, voiceOn },
            { 1.0, voiceOff },
            { 36.0, [] (HowlgateAudioProcessor& p) { p.delay.setDelayMs (620.0f); p.delay.wowRate = 2.2f; } },
            { 36.5, [] (HowlgateAudioProcessor& p) { p.delay.sandHOn = true; p.delay.setFeedback (0.5f); } },
            { 37.0, [] (HowlgateAudioProcessor& p)
              {
                  p.reverb.outFiltAppliedCutoff = 900.0f;
                  p.reverb.outFiltAppliedResonance = 3.0f;
                  p.reverb.outFiltEnabled = true;
                  p.reverb.outFiltDirty = true;
              } },
            { 38.0, [] (HowlgateAudioProcessor& p) { p.reverb.wetLevel = 0.5f; p.reverb.dwell = 0.6f; } },
            { 39.0, [] (HowlgateAudioProcessor& p) { p.reverb.kick (1.5f); } },
            { 44.0, voiceOn },
            { 44.4, voiceOff } },
          0x850201f5cfd0efbfull },
        { "mono at 44.1 kHz in short blocks, echo frozen while quiet", 44100.0, 64, 1, 45.0,
          { { 0.0, voiceOn },
            { 0.8, voiceOff },
            { 38.0, [] (HowlgateAudioProcessor& p) { p.delay.freeze = true; } },
            { 39.0, [] (HowlgateAudioProcessor& p) { p.delay.freeze = false; p.delay.damp = 0.5f; p.delay.updateDamp(); } },
            { 40.0, voiceOn },
            { 40.5, voiceOff } },
          0x6b6587c299e57835ull },
    };
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        const auto got = renderScene (scene);
        EXPECT_EQ (got, scene.hash) << std::hex << "0x" << got;
    }
}

// A fresh processor's own spring settings leave a tail that flush-to-zero rounding holds in
// a cycle for ever, some 700 dB down. It must still end in exact zeros, so that the rest of
// the night goes by on the quiet path; and until it ends it must be the tail the engine has
// always rendered: the hashes cover the voice and its tail up to just before the springs
// let go (about 76 s in, ten seconds after their output fell below 1e-30), as the code gave
// them before they could.
TEST (QuietChain, DefaultSpringsLetTheirHeldTailGo)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int block;
        int channels;
        double hashedSeconds;
        std::uint64_t hash;
    };
    const Case cases[] = {
        { "stereo at 48 kHz", 48000.0, 512, 2, 75.5, 0xc532979e5b9ac1aeull },
        { "mono at 44.1 kHz in short blocks", 44100.0, 64, 1, 75.5, 0x408562ecfc9904dcull },
    };
    constexpr double voiceSeconds = 1.0, quietWithin = 150.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostHarness h (c.sampleRate, c.block, c.channels);
        auto& p = h.processor();
        const long hashed = (long) (c.hashedSeconds * c.sampleRate);
        const long voiceEnd = (long) (voiceSeconds * c.sampleRate);
        const long total = voiceEnd + (long) (quietWithin * c.sampleRate);

        // The limiter's look-ahead still holds the last of the tail when the springs go silent.
        const long latency = p.getLatencySamples();

        BitHash hash;
        long silentFrom = -1, nonZeroAfter = 0;
        p.synth.setActive (true);
        for (long done = 0; done < total; done += c.block)
        {
            if (done >= voiceEnd)
                p.synth.setActive (false);
            const auto& out = h.renderBlock();
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                for (int i = 0; i < c.block; ++i)
                {
                    const float v = out.getSample (ch, i);
                    if (done + i < hashed)
                        hash.add (v);
                    nonZeroAfter += silentFrom >= 0 && done + i >= silentFrom + latency && bitsOf (v) != 0u ? 1 : 0;
                }
            if (silentFrom < 0 && p.reverb.tankA.isSilent() && p.reverb.tankB.isSilent())
                silentFrom = done + c.block;
        }

        EXPECT_EQ (hash.value, c.hash) << std::hex << "0x" << hash.value;
        if (silentFrom < 0)
        {
            ADD_FAILURE() << "the springs still ring " << quietWithin << " s after the voice";
            continue;
        }
        EXPECT_GT (silentFrom, hashed) << "the springs let go inside the hashed tail";
        EXPECT_EQ (nonZeroAfter, 0) << "samples other than +0 after the springs went silent at "
                                    << (double) silentFrom / c.sampleRate << " s";
    }
}
