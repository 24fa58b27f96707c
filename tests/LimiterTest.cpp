#include <gtest/gtest.h>

#include "engine/BrickwallLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Stereo
{
    std::vector<float> l, r;
};

// Runs the limiter over whole signals in sub-blocks of varying length (1 to `longest`
// samples), as the processor does.
Stereo run (BrickwallLimiter& lim, Stereo in, bool mono = false, unsigned blockSeed = 1, int longest = 300)
{
    std::mt19937 rng (blockSeed);
    std::uniform_int_distribution<int> blockLen (1, longest);
    const int n = (int) in.l.size();
    for (int pos = 0; pos < n;)
    {
        const int len = std::min (n - pos, blockLen (rng));
        lim.process (in.l.data() + pos, mono ? nullptr : in.r.data() + pos, len);
        pos += len;
    }
    return in;
}

Stereo constant (int n, float v) { return { std::vector<float> ((size_t) n, v), std::vector<float> ((size_t) n, v) }; }

// Loud, uneven material: noise with bursts up to `maxPeak`, short spikes and quiet stretches.
Stereo loudMaterial (int n, float maxPeak, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    Stereo s { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    float level = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        if (i % 997 == 0)
            level = maxPeak * std::abs (uni (rng));
        s.l[(size_t) i] = level * uni (rng);
        s.r[(size_t) i] = level * uni (rng);
        if (i % 4099 == 17)
            s.l[(size_t) i] = (uni (rng) > 0 ? 1.0f : -1.0f) * maxPeak; // lone spike
    }
    return s;
}

float peak (const std::vector<float>& v, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

bool finite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

// Independent, slow model of the same limiter: the minimum of the last R targets found by
// scanning, the average taken by summing the last W gains directly, and the gain of a sample
// leaving the delay capped where it would come out above the ceiling.
std::vector<float> referenceLimit (const std::vector<float>& in, int R, int W, float ceiling, float rc)
{
    const size_t n = in.size();
    std::vector<float> targets (n), gains (n), out (n);
    float g = 1.0f;
    for (size_t s = 0; s < n; ++s)
    {
        const float p = std::abs (in[s]);
        targets[s] = p > ceiling ? ceiling / p : 1.0f;
        float m = 1.0f;
        for (size_t k = (s + 1 >= (size_t) R ? s + 1 - (size_t) R : 0); k <= s; ++k)
            m = std::min (m, targets[k]);
        g = m < g ? m : g * rc + (1.0f - rc) * m;
        gains[s] = g;
        double sum = 0.0;
        for (int k = 0; k < W; ++k)
            sum += s >= (size_t) k ? (double) gains[s - (size_t) k] : 1.0;
        float a = std::clamp ((float) (sum / W), 0.0f, 1.0f);
        const float leaving = s >= (size_t) R ? in[s - (size_t) R] : 0.0f;
        if (std::abs (leaving) * a > ceiling)
        {
            a = ceiling / std::abs (leaving);
            if (std::abs (leaving) * a > ceiling)
                a = std::nextafter (a, 0.0f);
        }
        out[s] = leaving * a;
    }
    return out;
}
} // namespace

TEST (BrickwallLimiter, DefaultsBeforePrepare)
{
    BrickwallLimiter lim;
    EXPECT_FLOAT_EQ (lim.ceiling.load(), 0.977f);
    EXPECT_TRUE (lim.enabled.load());
    EXPECT_FLOAT_EQ (lim.attackMs.load(), 0.5f);
    EXPECT_FLOAT_EQ (lim.releaseMs.load(), 100.0f);
    EXPECT_FLOAT_EQ (lim.releaseCoef.load(), 0.999f);
    EXPECT_EQ (lim.sampleRate.load(), 44100.0);
    EXPECT_EQ (lim.ringLength, 0);
    EXPECT_EQ (lim.window, 1);
    EXPECT_EQ (lim.windowSum, 1.0);
    EXPECT_TRUE (lim.delayL.empty());
    EXPECT_TRUE (lim.dequeStamps.empty());
}

TEST (BrickwallLimiter, PrepareSizesRingsForTheRate)
{
    struct Case { double rate; int ring; };
    const Case cases[] = { { 1000.0, 8 }, { 2000.0, 8 }, { 3000.0, 9 }, { 8000.0, 24 },
                           { 44100.0, 133 }, { 48000.0, 144 }, { 96000.0, 288 }, { 192000.0, 576 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        BrickwallLimiter lim;
        lim.prepare (c.rate);
        EXPECT_EQ (lim.ringLength, c.ring);
        EXPECT_EQ (BrickwallLimiter::ringLengthFor (c.rate), c.ring);
        EXPECT_EQ (lim.delayL, std::vector<float> ((size_t) c.ring, 0.0f));
        EXPECT_EQ (lim.delayR, std::vector<float> ((size_t) c.ring, 0.0f));
        EXPECT_EQ (lim.gainHistory, std::vector<float> ((size_t) c.ring, 1.0f));
        EXPECT_EQ (lim.dequeValues.size(), (size_t) c.ring + 1);
        EXPECT_EQ (lim.dequeStamps.size(), (size_t) c.ring + 1);
        EXPECT_EQ (lim.releaseCoef.load(), std::exp ((float) (-1.0 / (100.0 * c.rate * 0.001))));
        EXPECT_EQ (lim.sampleRate.load(), c.rate);
    }
}

TEST (BrickwallLimiter, NeverPreparedPassesSignalUntouched)
{
    BrickwallLimiter lim;
    std::vector<float> x { 0.1f, 3.0f, -7.0f, 0.5f };
    const auto before = x;
    lim.process (x.data(), nullptr, (int) x.size());
    EXPECT_EQ (x, before);
}

TEST (BrickwallLimiter, SignalBelowCeilingIsDelayedByRingLengthAndUnchanged)
{
    for (const double rate : { 44100.0, 48000.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        BrickwallLimiter lim;
        lim.prepare (rate);
        const int R = lim.ringLength;

        // A constant 0.5, and a varying signal that stays just below the ceiling.
        Stereo in = constant (4000, 0.5f);
        for (int i = 0; i < 4000; ++i)
            in.r[(size_t) i] = 0.97f * std::sin (0.05f * (float) i);
        const Stereo out = run (lim, in);

        for (int i = 0; i < 4000; ++i)
        {
            const float wantL = i < R ? 0.0f : in.l[(size_t) (i - R)];
            const float wantR = i < R ? 0.0f : in.r[(size_t) (i - R)];
            ASSERT_EQ (out.l[(size_t) i], wantL) << "sample " << i;
            ASSERT_EQ (out.r[(size_t) i], wantR) << "sample " << i;
        }
    }
}

TEST (BrickwallLimiter, StepToTwoComesOutAtTheCeiling)
{
    BrickwallLimiter lim;
    lim.prepare (44100.0);
    const int R = lim.ringLength;
    ASSERT_EQ (R, 133);

    Stereo in = constant (20000, 2.0f);
    std::fill (in.l.begin(), in.l.begin() + 500, 0.0f);
    std::fill (in.r.begin(), in.r.begin() + 500, 0.0f);
    const Stereo out = run (lim, in);

    EXPECT_EQ (lim.window, 22); // lround(0.5 ms x 44.1 kHz) = lround(22.05)
    for (int i = 0; i < 500 + R; ++i)
        ASSERT_EQ (out.l[(size_t) i], 0.0f) << i;
    for (int i = 500 + R; i < 20000; ++i)
    {
        ASSERT_NEAR (out.l[(size_t) i], 0.977f, 1.0e-6f) << i;
        ASSERT_NEAR (out.r[(size_t) i], 0.977f, 1.0e-6f) << i;
    }
}

// The gain for a sample falls before the sample leaves the ring, and no sample leaves above
// the ceiling, not even by a rounding.
TEST (BrickwallLimiter, LoudMaterialStaysWithinTheCeiling)
{
    struct Case { double rate; float attackMs; float releaseMs; float ceiling; float maxPeak; };
    const Case cases[] = {
        { 44100.0, 0.5f, 100.0f, 0.977f, 6.0f },   // defaults
        { 48000.0, 0.5f, 100.0f, 0.977f, 40.0f },
        { 44100.0, 0.1f, 10.0f, 0.977f, 6.0f },    // shortest window and release
        { 44100.0, 50.0f, 1000.0f, 0.5f, 6.0f },   // window cut to the ring length
        { 96000.0, 3.0f, 250.0f, 0.25f, 3.0f },
        { 8000.0, 0.1f, 10.0f, 0.977f, 6.0f },     // W = 1
    };
    int seed = 11;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, attack " << c.attackMs << ", release " << c.releaseMs);
        BrickwallLimiter lim;
        lim.attackMs = c.attackMs;
        lim.releaseMs = c.releaseMs;
        lim.ceiling = c.ceiling;
        lim.prepare (c.rate);
        const int R = lim.ringLength;

        const Stereo in = loudMaterial ((int) (2.0 * c.rate), c.maxPeak, (unsigned) seed++);
        const Stereo out = run (lim, in);

        EXPECT_LE (std::max (peak (out.l), peak (out.r)), c.ceiling);
        // It limits rather than mutes: the loud parts come out close to the ceiling.
        EXPECT_GT (std::max (peak (out.l), peak (out.r)), 0.95f * c.ceiling);

        // Only a gain in 0..1 is applied, the same to both sides, to the delayed input.
        for (size_t i = (size_t) R; i < in.l.size(); ++i)
        {
            const float inL = in.l[i - (size_t) R], inR = in.r[i - (size_t) R];
            ASSERT_LE (std::abs (out.l[i]), std::abs (inL)) << i;
            ASSERT_GE (out.l[i] * inL, 0.0f) << i;
            ASSERT_LE (std::abs (out.r[i]), std::abs (inR)) << i;
            if (inL != 0.0f && inR != 0.0f)
            {
                ASSERT_NEAR (out.l[i] / inL, out.r[i] / inR, 1.0e-5f) << i;
            }
        }
    }
}

TEST (BrickwallLimiter, MatchesAStraightforwardModel)
{
    struct Case { double rate; float attackMs; float releaseMs; };
    const Case cases[] = { { 44100.0, 0.5f, 100.0f }, { 8000.0, 0.1f, 10.0f }, { 44100.0, 50.0f, 20.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        BrickwallLimiter lim;
        lim.attackMs = c.attackMs;
        lim.releaseMs = c.releaseMs;
        lim.prepare (c.rate);

        const Stereo in = loudMaterial (30000, 5.0f, 99);
        const Stereo out = run (lim, in, true);
        const auto want = referenceLimit (in.l, lim.ringLength, lim.window, lim.ceiling.load(), lim.releaseCoef.load());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR (out.l[i], want[i], 1.0e-6f) << i;
    }
}

TEST (BrickwallLimiter, DisabledIsAPureDelayAndRecoversWithTheRelease)
{
    BrickwallLimiter lim;
    lim.enabled = false;
    lim.prepare (48000.0);
    const int R = lim.ringLength;

    const Stereo in = loudMaterial (20000, 8.0f, 5);
    const Stereo out = run (lim, in);
    for (size_t i = 0; i < in.l.size(); ++i)
    {
        ASSERT_EQ (out.l[i], i < (size_t) R ? 0.0f : in.l[i - (size_t) R]) << i;
        ASSERT_EQ (out.r[i], i < (size_t) R ? 0.0f : in.r[i - (size_t) R]) << i;
    }

    // Pushed down by a loud stretch, then switched off: the gain rises back over the
    // release time instead of jumping.
    lim.enabled = true;
    run (lim, constant (4800, 4.0f));
    lim.enabled = false;
    const Stereo rec = run (lim, constant (48000, 0.5f));

    const size_t afterLoud = (size_t) R; // the last delayed loud samples have left by now
    const float tenMs = rec.l[afterLoud + 480] / 0.5f;
    const float hundredMs = rec.l[afterLoud + 4800] / 0.5f;
    const float halfSecond = rec.l[afterLoud + 24000] / 0.5f;
    EXPECT_LT (tenMs, 0.4f);
    EXPECT_NEAR (hundredMs, 1.0f - (1.0f - 0.977f / 4.0f) * std::exp (-1.0f), 0.01f);
    EXPECT_GT (halfSecond, 0.99f);
    for (size_t i = afterLoud + 1; i < rec.l.size(); ++i)
        ASSERT_GE (rec.l[i], rec.l[i - 1]) << i;
}

TEST (BrickwallLimiter, MonoLeavesTheRightRingAlone)
{
    BrickwallLimiter lim;
    lim.prepare (44100.0);
    const int R = lim.ringLength;

    Stereo in = constant (3000, 2.0f);
    std::fill (in.l.begin(), in.l.begin() + 200, 0.0f);
    const Stereo out = run (lim, in, true);

    EXPECT_EQ (lim.delayR, std::vector<float> ((size_t) R, 0.0f));
    EXPECT_EQ (out.r, in.r); // never handed to the limiter
    for (int i = 200 + R; i < 3000; ++i)
        ASSERT_NEAR (out.l[(size_t) i], 0.977f, 1.0e-6f) << i;
}

TEST (BrickwallLimiter, WindowFollowsAttack)
{
    struct Case { float attackMs; double rate; int window; };
    const Case cases[] = {
        { 0.0f, 44100.0, 1 },    // lround(0) = 0 becomes 1
        { 0.01f, 44100.0, 1 },   // lround(0.441) = 0
        { 0.1f, 44100.0, 4 },
        { 0.5f, 44100.0, 22 },
        { 0.5f, 48000.0, 24 },
        { 3.0f, 44100.0, 132 },  // lround(132.3)
        { 50.0f, 44100.0, 133 }, // 2205 cut to the ring length
        { -4.0f, 44100.0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attackMs);
        BrickwallLimiter lim;
        lim.attackMs = c.attackMs;
        lim.prepare (c.rate);
        float x[4] {};
        lim.process (x, x, 4);
        EXPECT_EQ (lim.window, c.window);
    }
}

// With the gain held steady, changing the averaging length must not move the output: the
// running sum is rebuilt from the gains written last.
TEST (BrickwallLimiter, AttackChangeWhileRunningRebuildsTheAverage)
{
    BrickwallLimiter lim;
    lim.prepare (44100.0);
    run (lim, constant (2000, 2.0f));

    for (const float ms : { 2.0f, 0.1f, 50.0f, 0.5f })
    {
        SCOPED_TRACE (ms);
        lim.attackMs = ms;
        const Stereo out = run (lim, constant (500, 2.0f));
        double expectSum = 0.0;
        for (int k = 1; k <= lim.window; ++k)
            expectSum += lim.gainHistory[(size_t) ((lim.writePos - k + lim.ringLength) % lim.ringLength)];
        EXPECT_NEAR (lim.windowSum, expectSum, 1.0e-9);
        for (const float v : out.l)
            ASSERT_NEAR (v, 0.977f, 1.0e-6f);
    }
}

TEST (BrickwallLimiter, ReleaseClearsRingsAndGain)
{
    BrickwallLimiter lim;
    lim.attackMs = 2.0f;
    lim.prepare (44100.0);
    const float coef = lim.releaseCoef.load();
    run (lim, loudMaterial (5000, 9.0f, 3));

    lim.release();
    EXPECT_EQ (lim.ringLength, 133);
    EXPECT_EQ (lim.releaseCoef.load(), coef);
    EXPECT_EQ (lim.gain, 1.0f);
    EXPECT_EQ (lim.window, 1);
    EXPECT_EQ (lim.sampleCounter, 0);
    EXPECT_EQ (lim.delayL, std::vector<float> (133, 0.0f));
    EXPECT_EQ (lim.gainHistory, std::vector<float> (133, 1.0f));

    // Nothing of the earlier material or its gain reduction comes out afterwards.
    const Stereo out = run (lim, constant (1000, 0.5f));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (out.l[(size_t) i], i < 133 ? 0.0f : 0.5f) << i;
}

TEST (BrickwallLimiter, ReleaseCoefficientFollowsTheRate)
{
    EXPECT_EQ (BrickwallLimiter::releaseCoefFor (250.0f, 48000.0), std::exp ((float) (-1.0 / (250.0 * 48000.0 * 0.001))));
}

// A ceiling from a hand-edited file, or a broken setting, never reaches the gain arithmetic:
// the default ceiling stands in, the output stays finite and bounded, and the limiter
// works normally once a good value returns.
TEST (BrickwallLimiter, UnusableSettingsKeepOutputFiniteAndBounded)
{
    struct Case { const char* name; float ceiling; float attackMs; float releaseCoef; };
    const Case cases[] = {
        { "ceiling 0", 0.0f, 0.5f, 0.9999f },
        { "ceiling -1", -1.0f, 0.5f, 0.9999f },
        { "ceiling NaN", kNaN, 0.5f, 0.9999f },
        { "ceiling inf", kInf, 0.5f, 0.9999f },
        { "ceiling -inf", -kInf, 0.5f, 0.9999f },
        { "ceiling denormal", 1.0e-42f, 0.5f, 0.9999f },
        { "attack NaN", 0.977f, kNaN, 0.9999f },
        { "attack inf", 0.977f, kInf, 0.9999f },
        { "attack huge", 0.977f, 1.0e30f, 0.9999f },
        { "release coef NaN", 0.977f, 0.5f, kNaN },
        { "release coef above 1", 0.977f, 0.5f, 1.5f },
        { "release coef negative", 0.977f, 0.5f, -3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrickwallLimiter lim;
        lim.prepare (44100.0);
        lim.ceiling = c.ceiling;
        lim.attackMs = c.attackMs;
        lim.releaseCoef = c.releaseCoef;

        const Stereo out = run (lim, loudMaterial (20000, 6.0f, 8));
        ASSERT_TRUE (finite (out.l) && finite (out.r));
        const float bound = BrickwallLimiter::usableCeiling (c.ceiling);
        EXPECT_LE (std::max (peak (out.l), peak (out.r)), bound);
        EXPECT_TRUE (std::isfinite (lim.gain) && lim.gain >= 0.0f && lim.gain <= 1.0f);
        EXPECT_TRUE (std::isfinite (lim.windowSum));

        lim.ceiling = 0.977f;
        lim.attackMs = 0.5f;
        lim.releaseCoef = 0.99f;
        const Stereo after = run (lim, constant (3000, 2.0f));
        EXPECT_NEAR (after.l.back(), 0.977f, 1.0e-5f);
    }

}

// The one rule for the ceiling in force: not a ceiling (0 or below, NaN, infinite) gives the
// stand-in; a positive one below the smallest normal float gives the lowest ceiling; every
// other one, above 1 too, is used as given. The same on a thread that takes subnormal floats
// as 0, as the audio thread does, where a tiny ceiling would otherwise read as no ceiling at all.
TEST (BrickwallLimiter, UsableCeilingRule)
{
    constexpr float lowest = std::numeric_limits<float>::min();
    const struct { const char* name; float ceiling, inForce; } rows[] = {
        { "0", 0.0f, 0.5f },
        { "-0", -0.0f, 0.5f },
        { "-1", -1.0f, 0.5f },
        { "-1e-40", -1.0e-40f, 0.5f },
        { "NaN", kNaN, 0.5f },
        { "-NaN", -kNaN, 0.5f },
        { "inf", kInf, 0.5f },
        { "-inf", -kInf, 0.5f },
        { "smallest subnormal", std::numeric_limits<float>::denorm_min(), lowest },
        { "1e-40", 1.0e-40f, lowest },
        { "largest subnormal", std::nextafter (lowest, 0.0f), lowest },
        { "smallest normal", lowest, lowest },
        { "1e-37", 1.0e-37f, 1.0e-37f },
        { "0.977", 0.977f, 0.977f },
        { "1.5", 1.5f, 1.5f },
    };
    for (const bool audioThreadModes : { false, true })
    {
        std::optional<juce::ScopedNoDenormals> noDenormals;
        if (audioThreadModes)
            noDenormals.emplace();
        for (const auto& r : rows)
            EXPECT_EQ (BrickwallLimiter::usableCeiling (r.ceiling, 0.5f), r.inForce)
                << r.name << (audioThreadModes ? ", denormals off" : "");
    }
    EXPECT_EQ (BrickwallLimiter::usableCeiling (kNaN), BrickwallLimiter::defaultCeiling);
}

TEST (BrickwallLimiter, CeilingAboveOneOnlyActsAbovePeaksOfThatLevel)
{
    BrickwallLimiter lim;
    lim.ceiling = 1.5f;
    lim.prepare (44100.0);
    Stereo in = constant (2000, 1.2f);
    std::fill (in.l.begin() + 1000, in.l.end(), 3.0f);
    std::fill (in.r.begin() + 1000, in.r.end(), 3.0f);
    const Stereo out = run (lim, in);
    EXPECT_EQ (out.l[900], 1.2f);
    EXPECT_NEAR (out.l.back(), 1.5f, 1.0e-6f);
}

TEST (BrickwallLimiter, NonFiniteInputComesOutAsSilence)
{
    BrickwallLimiter lim;
    lim.prepare (44100.0);
    Stereo in = constant (2000, 0.5f);
    in.l[300] = kNaN;
    in.r[301] = kInf;
    in.l[302] = -kInf;
    const Stereo out = run (lim, in);
    ASSERT_TRUE (finite (out.l) && finite (out.r));
    EXPECT_EQ (out.l[300 + 133], 0.0f);
    EXPECT_EQ (out.r[301 + 133], 0.0f);
    EXPECT_EQ (out.l[303 + 133], 0.5f); // neighbours unharmed, no gain reduction left behind
    EXPECT_EQ (out.r[300 + 133], 0.5f);
}

// Long sub-blocks go through the sample passes several lanes at a time; sub-blocks of a
// sample or three go one sample at a time. Both give the same bits, also for the values
// that take the other branches: non-finite samples, -0, samples on and around the ceiling,
// a silent right side, and mono.
TEST (BrickwallLimiter, LongAndShortSubBlocksGiveTheSameBits)
{
    Stereo in = loudMaterial (6000, 3.0f, 7);
    const float odd[] = { kNaN, kInf, -kInf, -0.0f, 0.977f, -0.977f, std::nextafter (0.977f, 1.0f), 1.0e-39f, 0.0f };
    for (size_t i = 0; i < in.l.size(); i += 37)
        in.l[i] = odd[(i / 37) % std::size (odd)];
    for (size_t i = 5; i < in.r.size(); i += 41)
        in.r[i] = odd[(i / 41) % std::size (odd)];
    std::fill (in.r.begin() + 3000, in.r.begin() + 3600, 0.0f);

    const auto bits = [] (float v)
    {
        std::uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        const auto render = [&] (int longest)
        {
            BrickwallLimiter lim;
            lim.prepare (48000.0);
            return run (lim, in, mono, 3, longest);
        };
        const Stereo bySample = render (3), byBlock = render (700);
        for (size_t i = 0; i < in.l.size(); ++i)
        {
            ASSERT_EQ (bits (bySample.l[i]), bits (byBlock.l[i])) << "left, sample " << i;
            ASSERT_EQ (bits (bySample.r[i]), bits (byBlock.r[i])) << "right, sample " << i;
        }
    }
}
