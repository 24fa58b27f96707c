/*
 * Tests Ramp and Crossfade lengths at several rates, and how prepare, restart, retime and jumpTo
 * leave a ramp standing so that only a following aim starts a ramp. stepsToReach drains a ramp one
 * value at a time, checking direction on every step. The step count it returns is what the length
 * tests compare.
 */
#include <gtest/gtest.h>

#include "engine/Ramps.h"

#include <limits>
#include <utility>

// The engine's one ramp: its length in whole steps at a rate, the first value after a prepare or
// a restart taken as it is, and every later one reached in a straight line.
namespace
{
// Steps until the ramp stands still, each one on the way from `from` towards `to`.
int stepsToReach (Ramp<float>& r, float from, float to)
{
    int steps = 0;
    float previous = from;
    // The 10,000,000 cap ends the loop if a ramp never stops, so a stuck ramp fails the check
    // below instead of hanging the test.
    while (r.isSmoothing() && steps < 10'000'000)
    {
        const float v = r.getNextValue();
        // The product is positive only when this step moved the same way as from towards to, so a
        // stall or a backward step fails.
        EXPECT_GT ((v - previous) * (to - from), 0.0f) << "at step " << steps;
        previous = v;
        ++steps;
    }
    EXPECT_EQ (r.getCurrentValue(), to);
    return steps;
}

struct Length
{
    const char* name;
    double seconds, rate;
    int steps;
};

class RampLength : public testing::TestWithParam<Length> {};

TEST_P (RampLength, TakesTheFirstValueAtOnceAndRampsTheNextOverWholeSteps)
{
    const auto& c = GetParam();
    Ramp<float> r { c.seconds, 0.5f };
    r.prepare (c.rate);
    r.aim (0.0f);
    EXPECT_EQ (r.getCurrentValue(), 0.0f);
    EXPECT_FALSE (r.isSmoothing());

    r.aim (1.0f);
    EXPECT_EQ (stepsToReach (r, 0.0f, 1.0f), c.steps);
}

// Counts are seconds times rate rounded down, e.g. voice at 44.1 kHz gives 661, and at 50 Hz falls
// below one step to 0. A zero, negative or NaN rate also gives 0, so the second aim lands at once.
INSTANTIATE_TEST_SUITE_P (
    Rates, RampLength,
    testing::Values (Length { "voice_44k1", RampSeconds::voice, 44100.0, 661 },
                     Length { "effects_48k", RampSeconds::effects, 48000.0, 960 },
                     Length { "quick_fade_22k05", RampSeconds::quickFade, 22050.0, 220 },
                     Length { "dry_mute_96k", RampSeconds::dryMute, 96000.0, 1152 },
                     Length { "rate_0", RampSeconds::master, 0.0, 0 },
                     Length { "rate_negative", RampSeconds::master, -48000.0, 0 },
                     Length { "rate_nan", RampSeconds::master, std::numeric_limits<double>::quiet_NaN(), 0 },
                     Length { "too_short_for_a_step", RampSeconds::voice, 50.0, 0 }),
    [] (const testing::TestParamInfo<Length>& length) { return std::string (length.param.name); });

TEST (Ramp, RestartTakesTheNextValueAsItIsAndLeavesTheLength)
{
    Ramp<float> r { RampSeconds::effects };
    r.prepare (48000.0);
    r.aim (0.0f);
    r.aim (1.0f);
    r.skip (100);
    ASSERT_TRUE (r.isSmoothing());

    r.restart();
    r.aim (0.25f);
    EXPECT_EQ (r.getCurrentValue(), 0.25f);
    EXPECT_FALSE (r.isSmoothing());

    r.aim (1.25f);
    EXPECT_EQ (stepsToReach (r, 0.25f, 1.25f), 960);
}

TEST (Ramp, PrepareEndsARunningRampWhereItWasHeading)
{
    Ramp<double> r { RampSeconds::voice };
    r.prepare (44100.0);
    r.jumpTo (0.0);
    r.aim (2.0);
    r.skip (10);
    r.prepare (44100.0);
    EXPECT_EQ (r.getCurrentValue(), 2.0);
    EXPECT_FALSE (r.isSmoothing());
}

TEST (Ramp, ANewLengthStopsTheRampWhereItStandsAndTheNextAimTakesIt)
{
    Ramp<float> r { RampSeconds::master };
    r.prepare (48000.0);
    r.aim (0.0f);
    r.aim (1.0f);
    r.skip (1200);  // half way
    const float halfWay = r.getCurrentValue();
    // retime stops the ramp at its half-way value, and the next aim runs over the new 0.1 s, which
    // is 4800 steps at 48 kHz.
    r.retime (0.1, 48000.0);
    EXPECT_FALSE (r.isSmoothing());
    EXPECT_EQ (r.getNextValue(), halfWay);

    r.aim (0.0f);
    EXPECT_EQ (stepsToReach (r, halfWay, 0.0f), 4800);
}

// Unlike Ramp, a crossfade at rate 0 or NaN still takes one step. Its last weight is 1, and heard
// becomes the followed value.
TEST (Crossfade, LastsItsWholeStepsAndAtLeastOne)
{
    for (const auto& [rate, steps] : { std::pair { 48000.0, 480 }, std::pair { 44100.0, 441 }, std::pair { 0.0, 1 },
                                       std::pair { std::numeric_limits<double>::quiet_NaN(), 1 } })
    {
        Crossfade<int> fade { RampSeconds::quickFade, 0 };
        fade.prepare (rate);
        fade.follow (1);
        int taken = 0;
        float weight = 0.0f;
        while (fade.samplesLeft > 0)
        {
            weight = fade.nextWeight();
            ++taken;
        }
        EXPECT_EQ (taken, steps) << rate;
        EXPECT_EQ (weight, 1.0f) << rate;
        EXPECT_EQ (fade.heard, 1);
    }
}

TEST (Ramp, AJumpStartsItAndTheNextAimRamps)
{
    Ramp<float> r { RampSeconds::voice };
    r.prepare (44100.0);
    r.jumpTo (0.0f);
    r.aim (1.0f);
    EXPECT_TRUE (r.isSmoothing());
    EXPECT_EQ (r.getCurrentValue(), 0.0f);
    // The jump counts as the first value, so this aim ramps: the first step covers 1/661 of the
    // way.
    EXPECT_FLOAT_EQ (r.getNextValue(), 1.0f / 661.0f);

    // A jump in the middle of a ramp lands there and stands.
    r.jumpTo (0.5f);
    EXPECT_FALSE (r.isSmoothing());
    EXPECT_EQ (r.getNextValue(), 0.5f);
}
} // namespace
