#include <gtest/gtest.h>

#include "engine/ExactTanh.h"
#include "support/BitHash.h"
#include "support/HostHarness.h"
#include "support/LimiterRelease.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testsupport::HostHarness;

// Renders fixed, busy scenes through the whole processor and compares every output sample,
// bit for bit, with a fingerprint recorded from the straightforward per-sample code. Any
// speed-up of the engine must leave these numbers exactly as they are.
//
// The scenes only use engine fields and editor flags, set between host blocks, and never
// let a hold flag fall while the gate is open, so the control merge keeps the same voice
// whether or not it runs.
namespace
{
struct Fingerprint
{
    BitHash hash;
    std::int64_t samples = 0;
    std::vector<std::uint32_t> probes;           // bit patterns at the probe positions
};

struct Event
{
    double seconds;
    std::function<void (HowlgateAudioProcessor&)> apply;
};

struct Scene
{
    const char* name;
    double rate;
    int preparedBlock;
    int channels;
    double seconds;
    unsigned blockSeed;  // host block lengths, 1 .. 2 x preparedBlock
    std::function<void (HowlgateAudioProcessor&)> setUp;
    std::vector<Event> events;
};

constexpr std::int64_t kProbeEvery = 20011;  // a prime, so probes fall at every block offset

Fingerprint render (const Scene& scene)
{
    HostHarness h (scene.rate, scene.preparedBlock, scene.channels);
    auto& p = h.processor();
    p.delay.random.setSeed (0x5eed);  // the sample-and-hold steps start from the clock otherwise
    // All three input bands, no band filter: the echo these scenes were recorded with.
    p.delay.bandLow = true;
    p.delay.hpOn = false;
    scene.setUp (p);

    Fingerprint fp;
    std::uint32_t lcg = scene.blockSeed;
    const auto total = (std::int64_t) std::llround (scene.seconds * scene.rate);
    size_t nextEvent = 0;

    while (fp.samples < total)
    {
        while (nextEvent < scene.events.size()
               && (double) fp.samples >= scene.events[nextEvent].seconds * scene.rate)
            scene.events[nextEvent++].apply (p);

        lcg = lcg * 1664525u + 1013904223u;
        const int maxLen = 2 * scene.preparedBlock;
        const int len = (int) std::min<std::int64_t> (total - fp.samples, 1 + (int) ((lcg >> 8) % (std::uint32_t) maxLen));

        const auto& out = h.renderBlock (len);
        for (int i = 0; i < len; ++i)
        {
            for (int c = 0; c < out.getNumChannels(); ++c)
                fp.hash.add (out.getSample (c, i));
            if ((fp.samples + i) % kProbeEvery == kProbeEvery - 1)
                fp.probes.push_back (bitsOf (out.getSample (0, i)));
        }
        fp.samples += len;
    }
    return fp;
}

// The loud transistor scene used by the benchmark, with every stage moving.
Scene transistorScene()
{
    Scene s { "transistor 48 kHz stereo", 48000.0, 512, 2, 3.5, 11u, {}, {} };
    s.setUp = [] (HowlgateAudioProcessor& p)
    {
        auto& v = p.synth;
        v.setEngine (1);
        applyTransistorPreset (v, transistorPresetIndex ("PULSE WAVE HI"));
        v.ruRoute = static_cast<int32_t> (DubSirenSynth::Route::both);
        p.uiWailFast = true;
        v.wailFast = true;

        auto& d = p.delay;
        d.setDelayMs (375.0f);
        d.setFeedback (1.15f);
        d.sandHOn = true;
        d.sandHRate = 3.0f;
        d.sandHDepth = 120.0f;

        auto& r = p.reverb;
        r.send1 = true;
        r.dwell = 0.3f;
        r.tankDecay = 0.7f;
        r.tankTone = 0.82f;
        r.tankDispersion = 0.83f;
        r.width = 0.65f;
        r.wetLevel = 0.45f;
        r.outFiltAppliedCutoff = 1800.0f;
        r.outFiltAppliedResonance = 2.5f;
        r.outFiltEnabled = true;
        r.outFiltDirty = true;

        v.setActive (true);
    };
    s.events = {
        { 0.5, [] (HowlgateAudioProcessor& p)
          {
              p.uiWailSlow = true;
              p.synth.wailSlow = true;
              p.uiWailFast = false;
              p.synth.wailFast = false;
              p.uiRiseHold = true;
              p.synth.riseHold = true;
          } },
        { 0.9, [] (HowlgateAudioProcessor& p)
          {
              p.reverb.kick (2.4f);
              p.reverb.tankDecay = 0.95f;
              p.reverb.tankTone = 0.2f;
              p.reverb.dwell = 0.8f;
              p.reverb.tankDispersion = 0.4f;
              p.reverb.outFiltAppliedCutoff = 600.0f;
              p.delay.setDelayMs (120.0f);
              p.synth.ruTone = 2500.0f;
              p.synth.ruDepth = 30.0f;
          } },
        { 1.4, [] (HowlgateAudioProcessor& p)
          {
              p.uiRiseHold = false;
              p.synth.riseHold = false;
              p.uiDiveHold = true;
              p.synth.diveHold = true;
              p.delay.wowDepth = 2.0f;
              p.delay.flutterDepth = 0.5f;
              p.delay.damp = 0.6f;
              p.delay.updateDamp();
          } },
        { 1.8, [] (HowlgateAudioProcessor& p)
          {
              p.synth.setActive (false);
              p.delay.feedbackRamp = 0.05f;
              p.delay.freeze = true;
              p.reverb.kick (1.2f);
          } },
        { 2.3, [] (HowlgateAudioProcessor& p)
          {
              p.delay.feedbackRamp = 2.2f;
              p.delay.freeze = false;
              p.audioEngine.masterGain = 1.6f;
              p.reverb.outFiltHighPass = true;
              p.reverb.outFiltStepped = true;
              p.reverb.outFiltAppliedCutoff = 300.0f;
              p.reverb.outFiltAppliedResonance = 6.0f;
              p.reverb.outFiltDirty = true;
          } },
        { 2.9, [] (HowlgateAudioProcessor& p)
          {
              p.synth.setActive (true);
              p.audioEngine.dryMute = true;
              p.reverb.width = 0.0f;
              p.reverb.wetLevel = 1.0f;
              p.limiter.ceiling = 0.5f;
          } },
    };
    return s;
}

// The classic voice at 44.1 kHz into a mono output, with bands, damping and a wide spread.
Scene classicScene()
{
    Scene s { "classic 44.1 kHz mono", 44100.0, 128, 1, 3.0, 5u, {}, {} };
    s.setUp = [] (HowlgateAudioProcessor& p)
    {
        auto& v = p.synth;
        v.setEngine (0);
        v.setMode (6);
        v.waveform = 2;
        v.pitch = 320.0f;
        v.modRate = 3.0f;
        v.tone = 0.7f;
        v.lfo2Depth = 0.6f;
        v.tremRate = 5.0f;
        v.tremDepth = 0.4f;
        v.subOn = true;
        v.volume = 0.9f;

        auto& d = p.delay;
        d.setDelayMs (5.0f);
        d.setFeedback (0.9f);
        d.bandLow = true;
        d.bandMid = false;
        d.bandTop = false;
        d.updateBandFilter();
        d.damp = 0.3f;
        d.updateDamp();

        auto& r = p.reverb;
        r.tankSpread = 0.04;
        r.bandLow = true;
        r.bandMid = true;
        r.bandTop = false;
        r.updateBandFilter();
        r.tankDecay = 1.0f;
        r.dwell = 1.0f;
        r.tankDispersion = 1.0f;
        p.prepareToPlay (44100.0, 128);  // the spread takes effect at prepare

        p.audioEngine.reverbSend = 1.0f;
        p.limiter.attackMs = 2.0f;
        testsupport::setLimiterRelease (p.limiter, 30.0f);
        v.setActive (true);
    };
    s.events = {
        { 0.7, [] (HowlgateAudioProcessor& p)
          {
              p.synth.setMode (7);
              p.synth.waveform = 0;
              p.synth.porta = 0.3f;
              p.reverb.kick (2.4f);
          } },
        { 1.3, [] (HowlgateAudioProcessor& p)
          {
              p.synth.setMode (3);
              p.synth.lfoWave = 1;
              p.synth.modDestFlags = 7;
              p.synth.waveform = 1;
              p.delay.setDelayMs (2000.0f);
              p.delay.setFeedback (1.15f);
              p.delay.sandHOn = true;
              p.reverb.tankTone = 0.0f;
              p.reverb.outFiltEnabled = true;
              p.reverb.outFiltAppliedCutoff = 9000.0f;
              p.reverb.outFiltDirty = true;
          } },
        { 2.0, [] (HowlgateAudioProcessor& p)
          {
              p.synth.setActive (false);
              p.reverb.tankDecay = 0.0f;
              p.reverb.dwell = 0.0f;
          } },
    };
    return s;
}

// A short scene at 96 kHz, where every stretched stage is 17 samples long.
Scene highRateScene()
{
    Scene s { "transistor 96 kHz stereo", 96000.0, 64, 2, 1.5, 17u, {}, {} };
    s.setUp = [] (HowlgateAudioProcessor& p)
    {
        p.synth.setEngine (1);
        p.synth.ruRoute = 1;
        p.synth.ruDrive = 8.0f;
        p.delay.setFeedback (1.15f);
        p.delay.setDelayMs (33.0f);
        p.reverb.send2 = true;
        p.reverb.tankDecay = 1.0f;
        p.reverb.kick (2.4f);
        p.synth.setActive (true);
    };
    s.events = {
        { 0.6, [] (HowlgateAudioProcessor& p) { p.reverb.tankTone = 1.0f; p.synth.setActive (false); } },
    };
    return s;
}

// Echo times shorter than a pass, with wow and flutter swinging the read across the write
// position, and sample-and-hold jumping between 1 ms and half a second.
Scene shortEchoScene()
{
    Scene s { "short echo 48 kHz stereo", 48000.0, 256, 2, 2.0, 23u, {}, {} };
    s.setUp = [] (HowlgateAudioProcessor& p)
    {
        p.synth.setEngine (1);
        p.synth.ruRoute = 3;
        p.delay.setDelayMs (1.0f);
        p.delay.setFeedback (1.15f);
        p.delay.wowDepth = 2.0f;
        p.delay.wowRate = 3.0f;
        p.delay.flutterDepth = 0.5f;
        p.delay.flutterRate = 15.0f;
        p.delay.damp = 1.0f;
        p.delay.updateDamp();
        p.synth.setActive (true);
    };
    s.events = {
        { 0.5, [] (HowlgateAudioProcessor& p) { p.delay.setDelayMs (2.5f); p.delay.saturation = 0.0f; } },
        { 0.9, [] (HowlgateAudioProcessor& p)
          {
              p.delay.sandHOn = true;
              p.delay.sandHRate = 20.0f;
              p.delay.sandHDepth = 500.0f;
              p.delay.setFeedback (0.5f);
          } },
        { 1.4, [] (HowlgateAudioProcessor& p) { p.delay.feedbackRamp = 0.05f; p.delay.freeze = true; } },
    };
    return s;
}

struct Expected
{
    std::uint64_t hash;
    std::vector<std::uint32_t> probes;
};

std::string describe (const Fingerprint& fp)
{
    std::string s;
    char line[64];
    std::snprintf (line, sizeof line, "hash 0x%016llxull, probes {", (unsigned long long) fp.hash.value);
    s += line;
    for (auto b : fp.probes)
    {
        std::snprintf (line, sizeof line, " 0x%08xu,", b);
        s += line;
    }
    return s + " }";
}
} // namespace

TEST (RenderFingerprint, ScenesRenderBitIdentically)
{
    struct Row
    {
        Scene scene;
        Expected expected;
    };
    const Row rows[] = {
        { transistorScene(), { 0x0654201b43a2debfull, { 0xbe284a1fu, 0xbe75246bu, 0xbe75c120u, 0xbe673660u, 0x3eda12c2u,
                                                        0x3c9b4111u, 0x3d81083eu, 0x3e55cba9u } } },
        { classicScene(), { 0xaac6ad556d9e773eull, { 0xbd974cd6u, 0x3e36f31cu, 0x3da8e5cdu, 0xbf79a606u, 0xbe91b9aau,
                                                     0xbd926c70u } } },
        { shortEchoScene(), { 0x7674fdef7614ece6ull, { 0xbe6eabdfu, 0x3e97cb7bu, 0x3f2066f5u, 0x3dc478c4u } } },
        { highRateScene(), { 0x487d88b2b3eb3be8ull, { 0x3ec0bb0bu, 0x3f6525b1u, 0x3e6e2ab3u, 0x3eb812c2u, 0xbf288e1fu,
                                                      0xbe018d79u, 0xbf2e87a8u } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.scene.name);
        const Fingerprint fp = render (row.scene);
        EXPECT_EQ (fp.samples, (std::int64_t) std::llround (row.scene.seconds * row.scene.rate));
        EXPECT_EQ (fp.probes, row.expected.probes) << describe (fp);
        EXPECT_EQ (fp.hash.value, row.expected.hash) << describe (fp);
    }
}

// The fingerprint is only worth something if the scenes are loud and busy: a silent or
// broken render would fingerprint just as stably.
TEST (RenderFingerprint, ScenesAreLoudAndFinite)
{
    for (const auto& scene : { transistorScene(), classicScene(), shortEchoScene(), highRateScene() })
    {
        SCOPED_TRACE (scene.name);
        HostHarness h (scene.rate, scene.preparedBlock, scene.channels);
        scene.setUp (h.processor());
        const auto out = h.renderSeconds (0.5);
        EXPECT_TRUE (testsupport::allFinite (out));
        EXPECT_GT (testsupport::peakOf (out), 0.1f);
        EXPECT_LE (testsupport::peakOf (out), h.processor().limiter.ceiling.load() + 1.0e-3f);
    }
}

// A tank run a block at a time, and a pair of tanks run together, give the numbers of the
// sample-by-sample tanks, bit for bit:
// every stretch (below 4 the passes cannot go four samples at a time), loops shorter than a
// pass (the read then catches up with the write), saturation inside the loop, settings that
// move every sample, kicks, and block lengths across the pass size.
TEST (RenderFingerprint, SpringTankBlocksMatchSingleSamples)
{
    using Tank = SpringReverbST1::Tank;
    struct Row { double rate; double delaySeconds; int stages; int stretch; bool saturate; };
    const Row rows[] = {
        { 48000.0, 0.05432, 80, 9, false },  { 44100.0, 0.05768, 80, 8, false },
        { 96000.0, 0.056, 80, 17, false },   { 22050.0, 0.05, 128, 4, false },
        { 11025.0, 0.05, 80, 2, false },     { 8000.0, 0.05, 3, 3, true },
        { 48000.0, 0.05, 80, 1, false },     { 48000.0, 0.05, 64, 24, true },
        { 48000.0, 10.0 / 48000.0, 20, 6, false },  // a loop of about 10 samples
        { 48000.0, 0.0, 5, 5, true },               // the shortest loop there is
        { 48000.0, 0.004, 16, 9, false },           // a loop a little shorter than one pass
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, delay " << row.delaySeconds << " s, stretch "
                                         << row.stretch << (row.saturate ? ", saturated" : ""));
        auto bySample = std::make_unique<Tank>();
        auto byBlock = std::make_unique<Tank>();
        auto otherBySample = std::make_unique<Tank>();
        auto pairA = std::make_unique<Tank>();
        auto pairB = std::make_unique<Tank>();
        bySample->prepare (row.rate, row.delaySeconds, row.stages, row.stretch, 77u);
        byBlock->prepare (row.rate, row.delaySeconds, row.stages, row.stretch, 77u);
        pairA->prepare (row.rate, row.delaySeconds, row.stages, row.stretch, 77u);
        otherBySample->prepare (row.rate, row.delaySeconds * 1.07, row.stages, row.stretch, 78u);
        pairB->prepare (row.rate, row.delaySeconds * 1.07, row.stages, row.stretch, 78u);

        const int total = 30000;
        std::vector<float> in ((size_t) total), drive ((size_t) total), feedback ((size_t) total),
            coef ((size_t) total), tone ((size_t) total);
        std::uint32_t r = 12345u;
        const auto uniform = [&r]
        {
            r = r * 1664525u + 1013904223u;
            return (float) (r >> 8) / 16777216.0f;
        };
        for (int i = 0; i < total; ++i)
        {
            const bool moving = (i / 3000) % 2 == 1;  // stretches of held and moving settings
            in[(size_t) i] = (i / 7000) % 3 == 2 ? 0.0f : 1.6f * uniform() - 0.8f;
            drive[(size_t) i] = moving ? 1.0f + 19.0f * (float) i / (float) total : 6.7f;
            feedback[(size_t) i] = moving ? 0.55f + 0.42f * uniform() : 0.9f;
            coef[(size_t) i] = moving ? 0.22f + 0.46f * uniform() : 0.6f;
            tone[(size_t) i] = moving ? 2500.0f + 2500.0f * uniform() : 4100.0f;
        }

        std::vector<float> want ((size_t) total), got ((size_t) total), otherWant ((size_t) total),
            gotA ((size_t) total), gotB ((size_t) total);
        int pos = 0;
        while (pos < total)
        {
            const int len = std::min (total - pos, 1 + (int) (uniform() * 700.0f));
            if (pos > 10000 && pos < 11000)
            {
                for (auto* t : { bySample.get(), byBlock.get(), otherBySample.get(), pairA.get(), pairB.get() })
                    t->kick (2.4f);
            }
            for (int i = pos; i < pos + len; ++i)
            {
                want[(size_t) i] = bySample->processSample (in[(size_t) i], drive[(size_t) i], feedback[(size_t) i],
                                                            coef[(size_t) i], tone[(size_t) i], row.saturate);
                otherWant[(size_t) i] = otherBySample->processSample (in[(size_t) i], drive[(size_t) i],
                                                                      feedback[(size_t) i], coef[(size_t) i],
                                                                      tone[(size_t) i], row.saturate);
            }
            byBlock->processBlock (in.data() + pos, got.data() + pos, len, drive.data() + pos, feedback.data() + pos,
                                   coef.data() + pos, tone.data() + pos, row.saturate);
            Tank::processPair (*pairA, *pairB, in.data() + pos, gotA.data() + pos, gotB.data() + pos, len,
                               drive.data() + pos, feedback.data() + pos, coef.data() + pos, tone.data() + pos,
                               row.saturate);
            pos += len;
        }

        const auto firstDifference = [total] (const std::vector<float>& x, const std::vector<float>& y)
        {
            for (int i = 0; i < total; ++i)
                if (bitsOf (x[(size_t) i]) != bitsOf (y[(size_t) i]))
                    return i;
            return -1;
        };
        EXPECT_EQ (firstDifference (want, got), -1);
        EXPECT_EQ (firstDifference (want, gotA), -1);
        EXPECT_EQ (firstDifference (otherWant, gotB), -1);
        EXPECT_EQ (pairB->writeIndex, otherBySample->writeIndex);
        EXPECT_GT (*std::max_element (want.begin(), want.end()), 0.01f);

        EXPECT_EQ (byBlock->writeIndex, bySample->writeIndex);
        EXPECT_EQ (byBlock->modRng, bySample->modRng);
        EXPECT_EQ (byBlock->crashRng, bySample->crashRng);
        EXPECT_EQ (bitsOf (byBlock->feedbackSample), bitsOf (bySample->feedbackSample));
        EXPECT_EQ (bitsOf (byBlock->toneState), bitsOf (bySample->toneState));
        for (int s = 0; s < row.stages; ++s)
            ASSERT_EQ (byBlock->allpasses[(size_t) s].index, bySample->allpasses[(size_t) s].index) << s;
    }
}

// The block tanh gives the library's tanh bit for bit: a sweep across every exponent and
// sign (every 509th float, NaNs included), in place and into another array, in block
// lengths that leave a remainder after the groups of four.
TEST (RenderFingerprint, TanhBlockMatchesTheLibrary)
{
    std::vector<float> in, out;
    in.reserve (1u << 24);
    for (std::uint64_t b = 0; b <= 0xffffffffull; b += 509)
    {
        float f;
        const auto bits = (std::uint32_t) b;
        std::memcpy (&f, &bits, sizeof f);
        in.push_back (f);
    }
    for (float special : { 0.0f, -0.0f, 1.0f, -1.0f, 22.0f, -22.0f, 0.5f * 0.693147f, 1.5f * 0.693147f })
        in.push_back (special);
    out.resize (in.size());

    std::size_t mismatches = 0;
    std::uint32_t firstBad = 0;
    const auto compare = [&] (const float* got)
    {
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            const float want = std::tanh (in[i]);
            const bool same = bitsOf (want) == bitsOf (got[i]) || (std::isnan (want) && std::isnan (got[i]));
            if (! same && mismatches++ == 0)
                firstBad = bitsOf (in[i]);
        }
    };

    for (std::size_t pos = 0, len = 1; pos < in.size(); pos += len, len = len % 37 + 1)
    {
        const int n = (int) std::min (len, in.size() - pos);
        dsp::exactTanh (in.data() + pos, out.data() + pos, n);
    }
    compare (out.data());

    std::vector<float> inPlace = in;
    dsp::exactTanh (inPlace.data(), inPlace.data(), (int) inPlace.size());
    compare (inPlace.data());

    EXPECT_EQ (mismatches, 0u) << "first at bit pattern " << firstBad;
}

// The springs' noise multiplies by the reciprocal of 8388607.5 instead of dividing by it;
// that is exact only because every one of the 2^24 values it can take rounds to the same
// float either way.
TEST (RenderFingerprint, NoiseReciprocalMatchesTheDivisionForEveryValue)
{
    std::uint32_t firstBad = 0, mismatches = 0;
    for (std::uint32_t v = 0; v < (1u << 24); ++v)
    {
        volatile double d = (double) v;  // keeps the compiler from folding either side
        const auto divided = (float) (d / 8388607.5 - 1.0);
        const auto multiplied = (float) (d * (1.0 / 8388607.5) - 1.0);
        if (bitsOf (divided) != bitsOf (multiplied) && mismatches++ == 0)
            firstBad = v;
    }
    EXPECT_EQ (mismatches, 0u) << "first at " << firstBad;
}
