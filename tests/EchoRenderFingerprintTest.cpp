#include <gtest/gtest.h>

#include "engine/DelayProcessor.h"
#include "support/BitHash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// The tape echo alone, driven hard: a loud input, a heard level high enough for the heard
// clip, a loop that hits the tape's clamp, and settings that move between blocks (echo
// time, feedback, freeze, damping, drive, sample-and-hold, wow and flutter). Every sample is
// compared, bit for bit, with a fingerprint recorded from the straightforward per-sample
// code, so the loop's passes and lanes must keep these numbers exactly as they are.
namespace
{
struct Change
{
    int atSample;
    std::function<void (DelayProcessor&)> apply;
};

struct Render
{
    BitHash hash;
    float heardPeak = 0.0f;
    float tapePeak = 0.0f;
};

Render renderEcho (double rate, unsigned seed, const std::vector<Change>& changes, int total)
{
    auto d = std::make_unique<DelayProcessor>();
    // All three input bands, no band filter: the echo these scenes were recorded with.
    d->bandLow = true;
    d->hpOn = false;
    d->prepare (rate);
    d->random.setSeed (0x5eed);
    d->setDelayMs (40.0f);
    d->setFeedback (1.15f);
    d->output.store (2.5f);

    constexpr int maxBlock = 600;
    juce::AudioBuffer<float> out (2, maxBlock);
    std::vector<float> left ((size_t) maxBlock), right ((size_t) maxBlock);
    Render r;
    std::uint32_t lcg = seed;
    std::uint32_t noise = seed * 7u + 1u;
    double phase = 0.0;
    size_t next = 0;

    for (int done = 0; done < total;)
    {
        while (next < changes.size() && done >= changes[next].atSample)
            changes[next++].apply (*d);

        lcg = lcg * 1664525u + 1013904223u;
        const int len = std::min (total - done, 1 + (int) ((lcg >> 8) % (std::uint32_t) maxBlock));
        for (int i = 0; i < len; ++i)
        {
            phase += 220.0 / rate;
            noise = noise * 1664525u + 1013904223u;
            const float n = (float) (noise >> 8) / 16777216.0f - 0.5f;
            left[(size_t) i] = 0.8f * (float) std::sin (6.283185307179586 * phase) + 0.2f * n;
            right[(size_t) i] = 0.6f * (float) std::sin (6.283185307179586 * 1.5 * phase) - 0.3f * n;
        }

        out.clear();
        d->stageInput (left.data(), right.data(), len, 1.0f);
        d->processLoop (out, 0, len);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < len; ++i)
            {
                const float v = out.getSample (c, i);
                r.heardPeak = std::max (r.heardPeak, std::abs (v));
                r.hash.add (v);
            }
        r.tapePeak = std::max ({ r.tapePeak, d->delayLine.getMagnitude (0, 0, d->bufferLength),
                                 d->delayLine.getMagnitude (1, 0, d->bufferLength) });
        done += len;
    }
    return r;
}

std::vector<Change> movingSettings (double rate)
{
    const auto at = [rate] (double seconds) { return (int) (seconds * rate); };
    return {
        { at (0.15), [] (DelayProcessor& d) { d.saturation = 0.0f; d.wowDepth = 2.0f; d.wowRate = 3.0f; } },
        { at (0.30), [] (DelayProcessor& d) { d.setDelayMs (1.0f); d.flutterDepth = 0.5f; d.flutterRate = 15.0f; } },
        { at (0.45), [] (DelayProcessor& d) { d.setFeedback (0.7f); d.damp = 0.8f; d.updateDamp(); } },
        { at (0.60), [] (DelayProcessor& d) { d.sandHOn = true; d.sandHRate = 12.0f; d.sandHDepth = 300.0f; } },
        { at (0.75), [] (DelayProcessor& d) { d.freeze = true; d.feedbackRamp = 0.05f; } },
        { at (0.95), [] (DelayProcessor& d) { d.freeze = false; d.feedbackRamp = 0.3f; d.saturation = 3.0f; } },
        { at (1.10), [] (DelayProcessor& d) { d.sandHOn = false; d.setDelayMs (700.0f); d.setFeedback (1.15f); } },
    };
}
} // namespace

TEST (EchoRenderFingerprint, LoudMovingSettingsRenderBitIdentically)
{
    struct Row
    {
        double rate;
        unsigned seed;
        std::uint64_t expected;
    };
    const Row rows[] = {
        { 48000.0, 3u, 0xcec4786f6a156a55ull },
        { 44100.0, 41u, 0x3231d1784d3d669eull },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        const auto r = renderEcho (row.rate, row.seed, movingSettings (row.rate), (int) (1.5 * row.rate));
        char text[32];
        std::snprintf (text, sizeof text, "0x%016llxull", (unsigned long long) r.hash.value);
        EXPECT_EQ (r.hash.value, row.expected) << text;
        EXPECT_GT (r.heardPeak, 1.2f);   // the heard clip's curve was in use
        EXPECT_EQ (r.tapePeak, 1.5f);    // and the tape's clamp
    }
}
