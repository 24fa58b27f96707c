#include <gtest/gtest.h>

#include "engine/SpringReverb.h"

#include <juce_core/juce_core.h>

#include "support/BitHash.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Tank = SpringReverbST1::Tank;

namespace
{
// The tank is large (128 stages in place); keep it off the test's stack.
std::unique_ptr<Tank> preparedTank (double rate, double delaySeconds, int stages, int stretch, unsigned seed)
{
    auto t = std::make_unique<Tank>();
    t->prepare (rate, delaySeconds, stages, stretch, seed);
    return t;
}

// Deterministic test noise, independent of the tank's own generators.
std::vector<float> testNoise (int n, float amplitude)
{
    std::vector<float> v ((size_t) n);
    juce::Random rng (1234);
    for (auto& s : v)
        s = (rng.nextFloat() * 2.0f - 1.0f) * amplitude;
    return v;
}

double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (to - from));
}

const float drive = 1.0f + 19.0f * 0.25f;
} // namespace

TEST (SpringTank, DefaultsBeforePrepare)
{
    auto t = std::make_unique<Tank>();
    EXPECT_TRUE (t->delayLine.empty());
    EXPECT_EQ (t->lineLength, 0);
    EXPECT_EQ (t->numStages, 64);
    EXPECT_EQ (t->modRng, 1u);
    EXPECT_EQ (t->crashRng, 22222u);
    EXPECT_FLOAT_EQ (t->delaySamples, 2469.0f);
    EXPECT_FLOAT_EQ (t->modDepthSamples, 13.0f);
    EXPECT_FLOAT_EQ (t->blockPole, 0.995f);
    EXPECT_EQ (t->allpasses[127].stretch, 1);
    EXPECT_DOUBLE_EQ (t->sampleRate, 44100.0);
}

TEST (SpringTank, PrepareAt44100)
{
    auto t = preparedTank (44100.0, 0.05432, 80, 8, 0x9e3779b9u);
    EXPECT_NEAR (t->delaySamples, 2395.512f, 1.0e-3f);
    EXPECT_NEAR (t->modDepthSamples, 13.23f, 1.0e-4f);
    EXPECT_EQ (t->lineLength, 2457);
    EXPECT_EQ ((int) t->delayLine.size(), 2457);
    EXPECT_EQ (t->numStages, 80);
    for (const auto& stage : t->allpasses)
        EXPECT_EQ (stage.stretch, 8);

    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    EXPECT_FLOAT_EQ (t->inHpCoef, (float) (1.0 - std::exp (-twoPi * 105.0 / 44100.0)));
    EXPECT_FLOAT_EQ (t->blockPole, (float) std::exp (-twoPi * 8.0 / 44100.0));
    EXPECT_FLOAT_EQ (t->modCoef, (float) (1.0 - std::exp (-twoPi * 2.0 / 44100.0)));
    EXPECT_FLOAT_EQ (t->crashDecayLong, (float) std::exp (-1.0 / (0.07 * 44100.0)));
    EXPECT_FLOAT_EQ (t->crashDecayShort, (float) std::exp (-1.0 / (0.02 * 44100.0)));

    // The 240 Hz band-pass peaks at unity gain: b0 / (1 + a1 + a2) at DC is 0, and the
    // normalised coefficients keep b2 == -b0.
    EXPECT_FLOAT_EQ (t->bpB2, -t->bpB0);
    const double w = twoPi * 240.0 / 44100.0, alpha = std::sin (w) / 2.2;
    EXPECT_FLOAT_EQ (t->bpA1, (float) (-2.0 * std::cos (w) / (1.0 + alpha)));
    EXPECT_EQ (t->modRng, 0x9e3779b9u);
}

TEST (SpringTank, StageAndStretchClamps)
{
    struct Row { int stages, stretch, wantStages, wantStretch; };
    const Row rows[] = {
        { 0, 8, 1, 8 },   { -5, 8, 1, 8 },  { 1, 8, 1, 8 },    { 2, 8, 2, 8 },
        { 500, 8, 128, 8 }, { 128, 8, 128, 8 }, { 80, 30, 80, 24 }, { 80, 24, 80, 24 },
        { 80, 1, 80, 1 }, { 80, 0, 80, 1 }, { 80, -3, 80, 1 }, { 80, 2, 80, 2 },
    };
    auto t = std::make_unique<Tank>();
    for (const auto& r : rows)
    {
        t->prepare (48000.0, 0.05, r.stages, r.stretch, 1u);
        EXPECT_EQ (t->numStages, r.wantStages) << r.stages;
        // Every one of the 128 stages takes the stretch, also the ones that do not run.
        EXPECT_EQ (t->allpasses[0].stretch, r.wantStretch) << r.stretch;
        EXPECT_EQ (t->allpasses[127].stretch, r.wantStretch) << r.stretch;
    }
}

TEST (SpringTank, TinyDelayStillGivesAUsableLine)
{
    auto t = preparedTank (44100.0, 0.0, 4, 1, 7u);
    EXPECT_GE (t->lineLength, 4);
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE (std::isfinite (t->processSample (i == 0 ? 1.0f : 0.0f, drive, 0.8f, 0.5f, 4000.0f, false)));
}

// The generators are the exact 32-bit xorshift (13, 17, 5) with the 24-bit noise mapping:
// golden values worked out independently.
TEST (SpringTank, ExactNoiseGenerators)
{
    auto t = preparedTank (44100.0, 0.05432, 80, 8, 0x9e3779b9u);
    t->kick (2.4f);
    t->processSample (0.0f, drive, 0.0f, 0.5f, 4000.0f, false);

    EXPECT_EQ (t->crashRng, 2413927497u);          // two steps from 22222
    EXPECT_FLOAT_EQ (t->bpX1, 0.843014121055603f); // the first crash noise value
    EXPECT_EQ (t->modRng, 1359758873u);            // one step from the seed
    EXPECT_NEAR (t->modNoise, -0.9041107892990112f * t->modCoef, 1.0e-9f);

    auto other = preparedTank (44100.0, 0.05768, 80, 8, 0x85ebca6bu);
    other->processSample (0.0f, drive, 0.0f, 0.5f, 4000.0f, false);
    EXPECT_EQ (other->modRng, 1752978232u);
    // Without a kick the crash generator stands still.
    EXPECT_EQ (other->crashRng, 22222u);
}

// With an all-pass coefficient of 0 every stage is a pure delay of `stretch` samples, and the
// loop delay reads the sample written D - 1 steps before.
TEST (SpringTank, ImpulseIsDelayedByCascadeAndLoop)
{
    const int stages = 4, stretch = 3;
    auto t = preparedTank (44100.0, 200.0 / 44100.0, stages, stretch, 99u);
    const float d = t->delaySamples;

    std::vector<float> out (600);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = t->processSample (i == 0 ? 0.5f : 0.0f, 1.0f, 0.0f, 0.0f, 18000.0f, false);

    // Nothing before the first possible position, and the response starts where the pure
    // delays put it (the loop delay wanders by well under a sample this early).
    const int first = stages * stretch + (int) std::floor (d - 1.0f - 0.5f);
    for (int i = 0; i < first; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;

    size_t peakAt = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs (out[i]) > std::abs (out[peakAt]))
            peakAt = i;
    EXPECT_NEAR ((double) peakAt, stages * stretch + d - 1.0, 1.0);
    EXPECT_GT (std::abs (out[peakAt]), 0.2f);

    // No crash path without a kick.
    EXPECT_EQ (t->crashEnvLong, 0.0f);
    EXPECT_EQ (t->bpY1, 0.0f);
}

// With stretch 1 the stages are ordinary first-order all-passes: a chain of them passes a
// slow sine with unit gain (no drive, no feedback, tone far above).
TEST (SpringTank, StretchOneStagesPassEnergy)
{
    auto t = preparedTank (48000.0, 0.01, 16, 1, 5u);
    std::vector<float> out (48000);
    const double f = 1000.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float x = 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / 48000.0);
        out[i] = t->processSample (x, 1.0e-3f, 0.0f, 0.6f, 20000.0f, false);
    }
    // drive 1e-3 is linear: tanh(x d) / tanh(d) == x to high precision.
    const double level = rms (out, 24000, 48000);
    EXPECT_NEAR (level, 0.01 / std::sqrt (2.0), 0.01 * 0.08);
}

TEST (SpringTank, SameSeedSameOutputBitForBit)
{
    const auto input = testNoise (30000, 0.3f);
    auto a = preparedTank (48000.0, 0.05432, 80, 9, 0x9e3779b9u);
    auto b = preparedTank (48000.0, 0.05432, 80, 9, 0x9e3779b9u);
    auto c = preparedTank (48000.0, 0.05432, 80, 9, 0x85ebca6bu);

    int differs = 0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i == 5000)
        {
            a->kick (2.4f);
            b->kick (2.4f);
            c->kick (2.4f);
        }
        const float ya = a->processSample (input[i], drive, 0.85f, 0.5f, 3400.0f, false);
        const float yb = b->processSample (input[i], drive, 0.85f, 0.5f, 3400.0f, false);
        const float yc = c->processSample (input[i], drive, 0.85f, 0.5f, 3400.0f, false);
        ASSERT_EQ (ya, yb) << i;
        differs += (ya != yc) ? 1 : 0;
    }
    // Another seed moves the loop delay differently; the crash noise starts from the same state.
    EXPECT_GT (differs, 10000);
    EXPECT_EQ (a->crashRng, c->crashRng);
    EXPECT_NE (a->modRng, c->modRng);
}

TEST (SpringTank, ResetGivesExactSilenceAndKeepsModulation)
{
    auto t = preparedTank (44100.0, 0.05432, 80, 8, 0x9e3779b9u);
    const auto input = testNoise (20000, 0.9f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i == 15000)
            t->kick (2.4f);
        t->processSample (input[i], 20.0f, 0.97f, 0.68f, 5000.0f, false);
    }

    const float modNoise = t->modNoise;
    const auto crashRng = t->crashRng;
    const int length = t->lineLength;
    const int stretch = t->allpasses[3].stretch;
    t->reset();

    EXPECT_EQ (t->modNoise, modNoise);
    EXPECT_EQ (t->crashRng, crashRng);
    EXPECT_EQ (t->lineLength, length);
    EXPECT_EQ (t->allpasses[3].stretch, stretch);
    EXPECT_EQ (t->crashEnvLong, 0.0f);
    EXPECT_EQ (t->crashLevel, 0.0f);

    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ (t->processSample (0.0f, 20.0f, 0.97f, 0.68f, 5000.0f, false), 0.0f) << i;
    EXPECT_EQ (t->crashRng, crashRng);
}

TEST (SpringTank, KickOnSilenceThumpsAndHissesThenStops)
{
    const double rate = 44100.0;
    auto t = preparedTank (rate, 0.05432, 80, 8, 0x9e3779b9u);
    t->kick (2.4f);

    const int n = (int) (1.5 * rate);
    std::vector<float> out ((size_t) n);
    std::vector<uint32_t> crashState ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        out[(size_t) i] = t->processSample (0.0f, drive, 0.0f, 0.5f, 4000.0f, false);
        crashState[(size_t) i] = t->crashRng;
    }

    // Envelopes fall by their per-sample factors (70 ms and 20 ms).
    const size_t loopDelay = (size_t) t->delaySamples;
    const size_t ms = (size_t) (rate / 1000.0);
    const double early = rms (out, loopDelay, loopDelay + 40 * ms);
    const double later = rms (out, loopDelay + 200 * ms, loopDelay + 240 * ms);
    const double late = rms (out, loopDelay + 1000 * ms, loopDelay + 1040 * ms);
    EXPECT_GT (early, 0.01);
    EXPECT_LT (later, early * 0.1);
    EXPECT_LT (late, early * 1.0e-4);

    // Nothing comes out before the crash has crossed the loop delay.
    for (size_t i = 0; i + 2 < loopDelay; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    // The generator stops once both envelopes are below 1e-6: ln(1e6) x 0.07 s.
    const int stopsAt = (int) std::ceil (std::log (1.0e6) * 0.07 * rate);
    EXPECT_NE (crashState[(size_t) stopsAt - 200], crashState[(size_t) stopsAt - 199]);
    EXPECT_EQ (crashState[(size_t) stopsAt + 10], crashState[(size_t) n - 1]);
    EXPECT_LT (t->crashEnvLong, 1.0e-6f);
    EXPECT_LT (t->crashEnvShort, 1.0e-6f);
}

TEST (SpringTank, KicksRestartRatherThanAddUp)
{
    auto t = preparedTank (44100.0, 0.05, 80, 8, 3u);
    t->kick (2.4f);
    for (int i = 0; i < 100; ++i)
        t->processSample (0.0f, drive, 0.5f, 0.5f, 4000.0f, false);
    EXPECT_LT (t->crashEnvLong, 1.0f);
    t->kick (0.69f);
    EXPECT_EQ (t->crashEnvLong, 1.0f);
    EXPECT_EQ (t->crashEnvShort, 1.0f);
    EXPECT_EQ (t->crashLevel, 0.69f);
}

TEST (SpringTank, DriveBeforeLoopKeepsFullScale)
{
    // tanh(x d) / tanh(d): an input step of 1 after the high-pass stays at most 1 at any drive,
    // and the feedback loop with saturation inside stays bounded.
    for (float d : { 1.0f, 5.75f, 20.0f })
    {
        auto t = preparedTank (44100.0, 0.03, 80, 8, 11u);
        float peak = 0.0f;
        for (int i = 0; i < 44100; ++i)
        {
            const float y = t->processSample ((i / 50) % 2 ? 1.0f : -1.0f, d, 0.97f, 0.68f, 5000.0f, i > 22050);
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_LT (peak, 50.0f) << d;
    }
}

// A faint tail lets go only when none of the state that can reach the output is above the
// floor, and then leaves everything that runs on regardless (the wander, the positions, the
// crash's filters) as it was.
TEST (SpringTank, LetTailGoOnlyWhenEveryStateIsFaint)
{
    constexpr float floor = 1.0e-30f, faint = 1.0e-35f, loud = 2.0e-30f;
    struct Row
    {
        const char* above;
        std::function<void (Tank&)> raise;
    };
    const Row rows[] = {
        { "nothing", [] (Tank&) {} },
        { "a delay slot", [] (Tank& t) { t.delayLine[(size_t) t.lineLength - 1] = -loud; } },
        { "the last stage's last input", [] (Tank& t) { t.allpasses[(size_t) t.numStages - 1].xHistory[t.allpasses[0].stretch - 1] = loud; } },
        { "the first stage's output", [] (Tank& t) { t.allpasses[0].yHistory[0] = loud; } },
        { "the loop feedback", [] (Tank& t) { t.feedbackSample = loud; } },
        { "the input high-pass", [] (Tank& t) { t.inHpState = loud; } },
        { "the tone low-pass", [] (Tank& t) { t.toneState = -loud; } },
        { "the DC blocker's input", [] (Tank& t) { t.blockX1 = loud; } },
        { "the DC blocker's output", [] (Tank& t) { t.blockY1 = loud; } },
        { "a crash", [] (Tank& t) { t.kick (1.0e-36f); } },
        { "a NaN", [] (Tank& t) { t.delayLine[7] = std::numeric_limits<float>::quiet_NaN(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.above);
        auto t = preparedTank (48000.0, 0.05432, 80, 9, 0x9e3779b9u);
        const auto input = testNoise (3001, 0.5f);
        for (float x : input)
            t->processSample (x, 20.0f, 0.92f, 0.68f, 5000.0f, false);
        for (auto& v : t->delayLine)
            v = faint;
        for (int s = 0; s < t->numStages; ++s)
            for (int q = 0; q < t->allpasses[(size_t) s].stretch; ++q)
                t->allpasses[(size_t) s].xHistory[q] = t->allpasses[(size_t) s].yHistory[q] = -faint;
        t->feedbackSample = t->inHpState = t->toneState = t->blockX1 = t->blockY1 = faint;
        row.raise (*t);

        const auto copy = std::make_unique<Tank> (*t);
        const Tank& before = *copy;
        const bool wentQuiet = t->letTailGo (floor);
        EXPECT_EQ (wentQuiet, row.above == std::string ("nothing"));
        EXPECT_EQ (t->isSilent(), wentQuiet);
        if (! wentQuiet)
        {
            EXPECT_EQ (0, std::memcmp (t->delayLine.data(), before.delayLine.data(), t->delayLine.size() * sizeof (float)));
            EXPECT_EQ (0, std::memcmp (t->allpasses.data(), before.allpasses.data(), sizeof t->allpasses));
            EXPECT_EQ (bitsOf (t->feedbackSample), bitsOf (before.feedbackSample));
        }
        EXPECT_EQ (t->modRng, before.modRng);
        EXPECT_EQ (bitsOf (t->modNoise), bitsOf (before.modNoise));
        EXPECT_EQ (t->writeIndex, before.writeIndex);
        EXPECT_EQ (t->crashRng, before.crashRng);
        EXPECT_EQ (bitsOf (t->bpY1), bitsOf (before.bpY1));
        EXPECT_EQ (bitsOf (t->hissLp2), bitsOf (before.hissLp2));
        for (int s = 0; s < t->numStages; ++s)
            ASSERT_EQ (t->allpasses[(size_t) s].index, before.allpasses[(size_t) s].index) << s;
    }
}

// The passes give processSample's numbers, bit for bit, for every stretch, every ring
// position a pass starts at and every pass length up to the most a pass takes, on every
// path the processor can run: one tank by processBlock and two by processPair, each block
// one pass (the loop is longer than a pass), every stage's rings compared after each.
// The stage counts run through every group size and left-over the passes use.
TEST (SpringTank, PassesMatchProcessSampleAtEveryRingPositionAndLength)
{
    struct Path { const char* name; int lanes; bool runs; };
    const bool passes = Tank::limitPassLanes (16);
    const Path paths[] = {
        { "widest", 16, true },
        { "AVX", 8, passes && __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("avx512f") },
        { "baseline", 4, passes && __builtin_cpu_supports ("avx") },
    };

    const auto uniform = [] (std::uint32_t& r)
    {
        r = r * 1664525u + 1013904223u;
        return (float) (r >> 8) / 16777216.0f;
    };

    for (const auto& path : paths)
    {
        if (! path.runs)
            continue;
        SCOPED_TRACE (path.name);
        Tank::limitPassLanes (path.lanes);

        for (int stretch = 1; stretch <= 24; ++stretch)
        {
            const int stages = 1 + stretch % 8;
            SCOPED_TRACE (testing::Message() << "stretch " << stretch << ", " << stages << " stages");
            auto refA = preparedTank (48000.0, 0.012, stages, stretch, 5u);
            auto refB = preparedTank (48000.0, 0.013, stages, stretch, 6u);
            auto pairA = preparedTank (48000.0, 0.012, stages, stretch, 5u);
            auto pairB = preparedTank (48000.0, 0.013, stages, stretch, 6u);
            auto single = preparedTank (48000.0, 0.012, stages, stretch, 5u);
            const Tank* const checked[][2] = { { pairA.get(), refA.get() }, { pairB.get(), refB.get() },
                                               { single.get(), refA.get() } };

            std::uint32_t r = 777u + (std::uint32_t) stretch;
            std::vector<float> in (Tank::maxChunk), coef (Tank::maxChunk), want[2], got[3];
            const std::vector<float> drive (Tank::maxChunk, 4.0f), feedback (Tank::maxChunk, 0.9f),
                tone (Tank::maxChunk, 5000.0f);
            const auto block = [&] (int n)
            {
                const int ringPos = refA->allpasses[0].index;
                for (int j = 0; j < n; ++j)
                {
                    in[(size_t) j] = uniform (r) - 0.5f;
                    coef[(size_t) j] = 0.2f + 0.5f * uniform (r);
                }
                for (auto& v : want)
                    v.resize ((size_t) n);
                for (auto& v : got)
                    v.resize ((size_t) n);
                for (int j = 0; j < n; ++j)
                {
                    want[0][(size_t) j] = refA->processSample (in[(size_t) j], 4.0f, 0.9f, coef[(size_t) j], 5000.0f, false);
                    want[1][(size_t) j] = refB->processSample (in[(size_t) j], 4.0f, 0.9f, coef[(size_t) j], 5000.0f, false);
                }
                Tank::processPair (*pairA, *pairB, in.data(), got[0].data(), got[1].data(), n, drive.data(),
                                   feedback.data(), coef.data(), tone.data(), false);
                single->processBlock (in.data(), got[2].data(), n, drive.data(), feedback.data(), coef.data(),
                                      tone.data(), false);

                for (int c = 0; c < 3; ++c)
                {
                    const auto& w = want[c == 1 ? 1 : 0];
                    for (int j = 0; j < n; ++j)
                        if (bitsOf (got[c][(size_t) j]) != bitsOf (w[(size_t) j]))
                            return testing::AssertionFailure() << "ring position " << ringPos << ", " << n
                                                               << " samples: tank " << c << " differs at " << j;
                    for (int s = 0; s < stages; ++s)
                    {
                        const auto& stage = checked[c][0]->allpasses[(size_t) s];
                        const auto& ref = checked[c][1]->allpasses[(size_t) s];
                        if (stage.index != ref.index)
                            return testing::AssertionFailure() << "ring position " << ringPos << ", " << n
                                                               << " samples: tank " << c << " stage " << s << " index";
                        for (int q = 0; q < stretch; ++q)
                            if (bitsOf (stage.xHistory[q]) != bitsOf (ref.xHistory[q])
                                || bitsOf (stage.yHistory[q]) != bitsOf (ref.yHistory[q]))
                                return testing::AssertionFailure() << "ring position " << ringPos << ", " << n
                                                                   << " samples: tank " << c << " stage " << s
                                                                   << " ring lane " << q;
                    }
                }
                return testing::AssertionSuccess();
            };

            // A short block first moves the rings to each position; it is checked too.
            for (int n = 1; n <= Tank::maxChunk; ++n)
                for (int ringPos = 0; ringPos < stretch; ++ringPos)
                {
                    const int move = (ringPos - refA->allpasses[0].index + stretch) % stretch;
                    if (move > 0)
                    {
                        ASSERT_TRUE (block (move));
                    }
                    ASSERT_TRUE (block (n));
                }
            EXPECT_GT (std::abs (want[0].back()) + std::abs (want[1].back()), 0.0f);
        }
    }
    Tank::limitPassLanes (16);
}
