#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/HostHarness.h"
#include "support/LimiterRelease.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using testsupport::AllocationCounter;
using testsupport::HostHarness;

namespace
{
// The limiter lets a sample exceed its ceiling only by the part of the averaged gain that has
// already begun to release: at most peakIn x (1 - releaseCoef) / W, under 1e-5 per unit of
// pre-limiter peak at the default settings. 1e-3 covers chains that peak up to about 100.
constexpr float kCeilingTolerance = 1.0e-3f;

struct ChainResult
{
    float peak = 0.0f;
    bool finite = true;
    std::size_t allocations = 0;
    int samples = 0;
};

// The loudest the instrument gets: the voice gated on (host switch and note), the echo at
// high feedback with sample-and-hold, the reverb fed from the main mix as well and kicked.
void makeItLoud (HowlgateAudioProcessor& p)
{
    *p.gateParam = 1.0f;
    p.synth.setActive (true);
    p.delay.enabled = true;
    p.delay.setFeedback (1.1f);
    p.delay.saturation = 4.0f;
    p.delay.sandHOn = true;
    p.reverb.enabled = true;
    p.reverb.send1 = true;
    p.reverb.kick (2.4f);
}

// Plays a trigger note and renders `seconds` through processBlock in blocks of varying
// length (never above the prepared size), watching every sample and every allocation.
ChainResult renderChain (HostHarness& h, double seconds, unsigned blockSeed)
{
    ChainResult r;
    std::mt19937 rng (blockSeed);
    std::uniform_int_distribution<int> len (1, h.blockSize());

    // The first block carries the note; keep the MIDI buffer's storage out of the count.
    const auto trigger = HostHarness::noteOn (48, 120);
    const juce::MidiBuffer none;
    const int total = (int) std::lround (seconds * h.sampleRate());
    bool first = true;
    while (r.samples < total)
    {
        const int n = std::min (total - r.samples, first ? h.blockSize() : len (rng));
        const juce::AudioBuffer<float>* out = nullptr;
        {
            AllocationCounter counter;
            // Both sides are lvalues: a conditional with a temporary would copy `trigger`
            // inside the counted scope.
            const juce::MidiBuffer& midi = first ? trigger : none;
            out = &h.renderBlock (n, midi);
            r.allocations += counter.count();
        }
        first = false;
        for (int c = 0; c < out->getNumChannels(); ++c)
        {
            const float* d = out->getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (d[i]))
                    r.finite = false;
                else
                    r.peak = std::max (r.peak, std::abs (d[i]));
            }
        }
        r.samples += n;
    }
    return r;
}
} // namespace

TEST (FullChain, LoudRenderIsFiniteWithinTheCeilingAndAllocatesNothing)
{
    struct Case { double rate; int block; int channels; };
    const Case cases[] = { { 48000.0, 512, 2 }, { 44100.0, 441, 2 }, { 96000.0, 64, 1 } };
    unsigned seed = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, block " << c.block << ", channels " << c.channels);
        HostHarness h (c.rate, c.block, c.channels);
        auto& p = h.processor();
        EXPECT_EQ (p.getLatencySamples(), p.limiter.ringLength);
        makeItLoud (p);

        const ChainResult r = renderChain (h, 4.0, seed++);
        EXPECT_TRUE (r.finite);
        EXPECT_LE (r.peak, p.limiter.ceiling.load() + kCeilingTolerance);
        EXPECT_GT (r.peak, 0.95f * p.limiter.ceiling.load()); // the chain does reach the limiter
        EXPECT_EQ (r.allocations, 0u);

        // The same render without limiting goes well past the ceiling.
        HostHarness raw (c.rate, c.block, c.channels);
        makeItLoud (raw.processor());
        raw.processor().limiter.enabled = false;
        const ChainResult unlimited = renderChain (raw, 4.0, seed - 1);
        EXPECT_TRUE (unlimited.finite);
        EXPECT_GT (unlimited.peak, 1.2f * p.limiter.ceiling.load());
    }
}

// Settings a hand-edited session could carry: the limiter still keeps the output finite and
// under the default ceiling, and processBlock still allocates nothing.
TEST (FullChain, HostileLimiterSettingsKeepTheOutputFinite)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; float ceiling; float attackMs; float releaseMs; };
    const Case cases[] = {
        { "ceiling 0", 0.0f, 0.5f, 100.0f },
        { "ceiling negative", -2.0f, 0.5f, 100.0f },
        { "ceiling NaN", nan, 0.5f, 100.0f },
        { "ceiling infinite", inf, 0.5f, 100.0f },
        { "attack NaN, release NaN", 0.977f, nan, nan },
        { "release negative", 0.977f, 0.5f, -50.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostHarness h (48000.0, 256);
        makeItLoud (h.processor());
        auto& lim = h.processor().limiter;
        lim.ceiling = c.ceiling;
        lim.attackMs = c.attackMs;
        testsupport::setLimiterRelease (lim, c.releaseMs);

        const ChainResult r = renderChain (h, 2.0, 7);
        EXPECT_TRUE (r.finite);
        const float ceiling = BrickwallLimiter::usableCeiling (c.ceiling);
        EXPECT_LE (r.peak, ceiling + kCeilingTolerance);
        EXPECT_GT (r.peak, 0.95f * ceiling);
        EXPECT_EQ (r.allocations, 0u);
    }
}
