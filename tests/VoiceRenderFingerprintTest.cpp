#include <gtest/gtest.h>

#include "engine/DubSirenSynth.h"
#include "support/BitHash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// The transistor voice alone, with its settings moving all the time, so its ramps glide
// through many blocks while others see them settled, and the charge time, rate and drive
// keep changing between blocks. Every sample is compared, bit for bit, with a fingerprint
// recorded from the straightforward per-sample code: a speed-up that keeps a value from one
// block to the next must keep these numbers exactly as they are.
namespace
{
struct Change
{
    int atSample;
    std::function<void (DubSirenSynth&)> apply;
};

struct Render
{
    BitHash hash;
    float peak = 0.0f;
};

Render renderVoice (double rate, unsigned blockSeed, float volume, const std::vector<Change>& changes, int total)
{
    auto s = std::make_unique<DubSirenSynth>();
    s->setEngine (1);
    s->volume.store (volume);
    s->prepare (rate);
    s->ruRoute.store (3);
    s->setActive (true);

    juce::AudioBuffer<float> buffer (2, 700);
    Render r;
    std::uint32_t lcg = blockSeed;
    size_t next = 0;

    for (int done = 0; done < total;)
    {
        while (next < changes.size() && done >= changes[next].atSample)
            changes[next++].apply (*s);

        lcg = lcg * 1664525u + 1013904223u;
        const int len = std::min (total - done, 1 + (int) ((lcg >> 8) % 700u));
        s->render (buffer, len);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < len; ++i)
            {
                const float v = buffer.getSample (c, i);
                r.peak = std::max (r.peak, std::abs (v));
                r.hash.add (v);
            }
        done += len;
    }
    return r;
}

std::vector<Change> movingSettings (double rate)
{
    const auto at = [rate] (double seconds) { return (int) (seconds * rate); };
    return {
        { at (0.10), [] (DubSirenSynth& s) { s.ruPitch = 420.0f; s.ruDepth = 6.0f; } },
        { at (0.21), [] (DubSirenSynth& s) { s.ruCharge = 35.0f; s.ruFall = 120.0f; s.wailFast = true; } },
        { at (0.33), [] (DubSirenSynth& s) { s.ruRate = 4.5f; s.ruPW = 0.3f; s.ruDrive = 3.0f; } },
        { at (0.47), [] (DubSirenSynth& s) { s.ruTone = 1500.0f; s.wailFast = false; s.wailSlow = true; } },
        { at (0.60), [] (DubSirenSynth& s) { s.riseHold = true; s.ruCharge = 250.0f; } },
        { at (0.74), [] (DubSirenSynth& s) { s.riseHold = false; s.diveHold = true; s.ruRoute = 1; s.ruDepth = 0.1f; } },
        { at (0.86), [] (DubSirenSynth& s) { s.diveHold = false; s.ruRoute = 2; s.ruRate = 0.05f; } },
        { at (1.00), [] (DubSirenSynth& s) { s.ruRoute = 3; s.ruRate = 2.0f; s.ruTone = 9000.0f; s.ruDrive = 0.5f; } },
        { at (1.12), [] (DubSirenSynth& s) { s.setActive (false); s.wailSlow = false; } },
        { at (1.30), [] (DubSirenSynth& s) { s.setActive (true); s.ruPitch = 180.0f; s.ruDepth = 20.0f; } },
    };
}
} // namespace

TEST (VoiceRenderFingerprint, MovingSettingsRenderBitIdentically)
{
    struct Row
    {
        double rate;
        unsigned blockSeed;
        float volume;  // 2.4 drives the output into the soft clip
        std::uint64_t expected;
    };
    const Row rows[] = {
        { 48000.0, 7u, 0.7f, 0x1d8394512f86f197ull },
        { 44100.0, 19u, 0.7f, 0x156272085ef7b127ull },
        { 48000.0, 29u, 2.4f, 0x03bee351400c55cbull },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        const auto r = renderVoice (row.rate, row.blockSeed, row.volume, movingSettings (row.rate), (int) (1.5 * row.rate));
        char text[32];
        std::snprintf (text, sizeof text, "0x%016llxull", (unsigned long long) r.hash.value);
        EXPECT_EQ (r.hash.value, row.expected) << text;
        EXPECT_GT (r.peak, row.volume > 1.0f ? 0.95f : 0.1f);  // a silent render would fingerprint just as stably
    }
}
