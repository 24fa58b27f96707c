#include <gtest/gtest.h>

#include "support/HostHarness.h"

#include <cmath>
#include <vector>

using testsupport::HostHarness;

namespace
{
// A sounding voice through the whole chain, with limiting off so the output is exactly the
// master stage's output delayed by the ring length.
std::unique_ptr<HostHarness> soundingChain (double rate, int block, int channels = 2)
{
    auto h = std::make_unique<HostHarness> (rate, block, channels);
    auto& p = h->processor();
    *p.gateParam = 1.0f;
    p.synth.setActive (true);
    p.limiter.enabled = false;
    return h;
}
} // namespace

TEST (MasterStage, GainRampsLinearlyAndUnityLeavesTheSignalExact)
{
    constexpr double rate = 48000.0;
    auto ref = soundingChain (rate, 480);
    auto test = soundingChain (rate, 480);
    const int R = test->processor().limiter.ringLength;
    const int ramp = (int) std::floor (0.05 * rate); // 2400 steps

    // Settle both, then move the test chain's master gain to 0.5 at a block start.
    ref->renderSamples (4800);
    test->renderSamples (4800);
    test->processor().audioEngine.masterGain = 0.5f;
    const auto a = ref->renderSamples (9600, 1);
    const auto b = test->renderSamples (9600, 1);

    float peakA = 0.0f;
    for (int i = 0; i < 9600; ++i)
    {
        peakA = std::max (peakA, std::abs (a[(size_t) i]));
        const int k = i - R; // the sample left the master stage k samples after the change
        if (k < 0)
            ASSERT_EQ (b[(size_t) i], a[(size_t) i]) << i;
        else if (k < ramp)
            ASSERT_NEAR (b[(size_t) i], a[(size_t) i] * (1.0f - 0.5f * (float) (k + 1) / (float) ramp), 1.0e-4f) << i;
        else
            ASSERT_EQ (b[(size_t) i], 0.5f * a[(size_t) i]) << i;
    }
    ASSERT_GT (peakA, 0.05f); // the comparison is of real signal

    // Back to 1.0: once the ramp is over, the output is bit-identical to the untouched chain.
    test->processor().audioEngine.masterGain = 1.0f;
    const auto a2 = ref->renderSamples (4800);
    const auto b2 = test->renderSamples (4800);
    for (int i = ramp + R; i < 4800; ++i)
        ASSERT_EQ (b2[(size_t) i], a2[(size_t) i]) << i;
}

TEST (MasterStage, MetersReadTheBlockPeaksAndMonoCopiesLeft)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        auto h = soundingChain (44100.0, 512, channels);
        h->processor().limiter.enabled = true;
        h->renderSamples (8192);
        const auto& block = h->renderBlock();
        auto& eng = h->processor().audioEngine;
        EXPECT_GT (eng.meterL.load(), 0.05f);
        EXPECT_EQ (eng.meterL.load(), block.getMagnitude (0, 0, block.getNumSamples()));
        EXPECT_EQ (eng.meterR.load(), channels == 2 ? block.getMagnitude (1, 0, block.getNumSamples()) : eng.meterL.load());
        if (channels == 1)
        {
            EXPECT_EQ (h->processor().limiter.delayR, std::vector<float> ((size_t) h->processor().limiter.ringLength, 0.0f));
        }
    }
}
