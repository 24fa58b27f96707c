#include <gtest/gtest.h>

#include "engine/BrickwallLimiter.h"
#include "support/LimiterRelease.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

// While nothing asks the limiter for less than unity gain it runs as a plain delay. Its
// output must stay bit for bit that of the sample-by-sample limiter, written out here with
// the same incremental window sum, across soft stretches, loud bursts and the recoveries
// in between.
namespace
{
struct SampleBySample
{
    int R, W;
    float ceiling, rc;
    bool wall = true;  // false: the gains as they were before the wall, letting a sample pass it
    std::vector<float> ring, hist;
    std::deque<std::pair<float, long>> queue;
    long counter = 0;
    int pos = 0;
    float gain = 1.0f;
    double sum;

    SampleBySample (int ringLength, int window, float c, float releaseCoef)
        : R (ringLength), W (window), ceiling (c), rc (releaseCoef), ring ((size_t) R, 0.0f),
          hist ((size_t) R, 1.0f), sum ((double) window)
    {
    }

    float step (float x)
    {
        const float t = std::abs (x) > ceiling ? ceiling / std::abs (x) : 1.0f;
        if (! queue.empty() && queue.front().second <= counter - R)
            queue.pop_front();
        while (! queue.empty() && queue.back().first >= t)
            queue.pop_back();
        queue.emplace_back (t, counter++);
        const float m = queue.front().first;
        gain = m < gain ? m : gain * rc + (1.0f - rc) * m;
        const int oldest = pos - W;
        sum += (double) gain - (double) hist[(size_t) (oldest < 0 ? oldest + R : oldest)];
        hist[(size_t) pos] = gain;
        float a = std::clamp ((float) (sum / W), 0.0f, 1.0f);
        const float leaving = ring[(size_t) pos], peak = std::abs (leaving);
        if (wall && peak * a > ceiling)
        {
            a = ceiling / peak;
            if (peak * a > ceiling)
                a = std::nextafter (a, 0.0f);
        }
        const float out = leaving * a;
        ring[(size_t) pos] = x;
        pos = pos + 1 == R ? 0 : pos + 1;
        return out;
    }
};

// Soft noise with loud bursts every so often, long enough apart for the gain to come all
// the way back to 1, and stretches of exact silence.
std::vector<float> burstsAndRests (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int phase = i % 60000;
        const float level = phase < 600 ? 1.5f : (phase < 30000 ? 0.5f : 0.0f);
        v[(size_t) i] = level * uni (rng);
    }
    return v;
}
} // namespace

TEST (BrickwallLimiterRest, MatchesTheSampleBySampleLimiterBitForBit)
{
    struct Case { double rate; float releaseMs; unsigned blockSeed; };
    const Case cases[] = { { 48000.0, 10.0f, 1 }, { 44100.0, 20.0f, 2 }, { 8000.0, 10.0f, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        BrickwallLimiter lim;
        testsupport::setLimiterRelease (lim, c.releaseMs);
        lim.prepare (c.rate);
        testsupport::setLimiterRelease (lim, c.releaseMs);
        const int window = std::max (1, (int) std::lround ((double) lim.attackMs.load() * c.rate * 0.001));
        SampleBySample model (lim.ringLength, window, lim.ceiling.load(), lim.releaseCoef.load());

        auto signal = burstsAndRests (300000, 7);
        std::vector<float> want (signal.size());
        for (size_t i = 0; i < signal.size(); ++i)
            want[i] = model.step (signal[i]);

        std::mt19937 rng (c.blockSeed);
        std::uniform_int_distribution<int> blockLen (1, 700);
        for (size_t pos = 0; pos < signal.size();)
        {
            const size_t len = std::min (signal.size() - pos, (size_t) blockLen (rng));
            lim.process (signal.data() + pos, nullptr, (int) len);
            pos += len;
        }
        EXPECT_EQ (lim.window, window);
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ (0, std::memcmp (&signal[i], &want[i], sizeof (float))) << i << ": " << signal[i] << " vs " << want[i];
    }
}

// Stereo, with rests of exact +0 long enough for both rings to hold nothing but +0 (the
// pass-through then leaves the buffers and rings as they are), a -0 now and then in one
// channel's rest, and the right channel's signs flipped here and there: the same
// magnitudes on both sides, so one gain, and each side must come out bit for bit.
TEST (BrickwallLimiterRest, StereoRestsOfPlusZeroMatchTheSampleBySampleLimiter)
{
    for (const unsigned blockSeed : { 4u, 5u, 6u, 7u })
    {
        SCOPED_TRACE (blockSeed);
        BrickwallLimiter lim;
        lim.prepare (48000.0);
        const int window = std::max (1, (int) std::lround ((double) lim.attackMs.load() * 48000.0 * 0.001));
        SampleBySample modelL (lim.ringLength, window, lim.ceiling.load(), lim.releaseCoef.load());
        SampleBySample modelR (lim.ringLength, window, lim.ceiling.load(), lim.releaseCoef.load());

        std::vector<float> left = burstsAndRests (200000, 11), right (left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            const bool resting = i % 20000 >= 10000;
            if (resting)
                left[i] = 0.0f;
            right[i] = resting ? (i % 9973 == 5 ? -0.0f : 0.0f) : (i % 7 == 0 ? -left[i] : left[i]);
        }

        std::vector<float> wantL (left.size()), wantR (left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            wantL[i] = modelL.step (left[i]);
            wantR[i] = modelR.step (right[i]);
        }

        std::mt19937 rng (blockSeed);
        std::uniform_int_distribution<int> blockLen (1, 300);
        for (size_t pos = 0; pos < left.size();)
        {
            const size_t len = std::min (left.size() - pos, (size_t) blockLen (rng));
            lim.process (left.data() + pos, right.data() + pos, (int) len);
            pos += len;
        }
        for (size_t i = 0; i < wantL.size(); ++i)
        {
            ASSERT_EQ (0, std::memcmp (&left[i], &wantL[i], sizeof (float))) << "left " << i;
            ASSERT_EQ (0, std::memcmp (&right[i], &wantR[i], sizeof (float))) << "right " << i;
        }
    }
}

// The wall changes only the samples that the gains alone would have let past the ceiling, and
// those come out at the ceiling to within a float or two; every other sample keeps its bits.
TEST (BrickwallLimiterRest, TheWallChangesOnlyTheSamplesThatWouldPassTheCeiling)
{
    for (const float releaseMs : { 10.0f, 100.0f, 1000.0f })
    {
        SCOPED_TRACE (releaseMs);
        BrickwallLimiter lim;
        lim.prepare (48000.0);
        testsupport::setLimiterRelease (lim, releaseMs);
        const float c = lim.ceiling.load();
        const int window = std::max (1, (int) std::lround ((double) lim.attackMs.load() * 48000.0 * 0.001));
        SampleBySample gainsAlone (lim.ringLength, window, c, lim.releaseCoef.load());
        gainsAlone.wall = false;

        auto signal = burstsAndRests (120000, 13);
        std::vector<float> before (signal.size());
        for (size_t i = 0; i < signal.size(); ++i)
            before[i] = gainsAlone.step (signal[i]);

        std::mt19937 rng (8);
        std::uniform_int_distribution<int> blockLen (1, 700);
        for (size_t pos = 0; pos < signal.size();)
        {
            const size_t len = std::min (signal.size() - pos, (size_t) blockLen (rng));
            lim.process (signal.data() + pos, nullptr, (int) len);
            pos += len;
        }

        int passed = 0;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            if (std::abs (before[i]) <= c)
            {
                ASSERT_EQ (0, std::memcmp (&signal[i], &before[i], sizeof (float))) << i;
                continue;
            }
            ++passed;
            ASSERT_LE (std::abs (signal[i]), c) << i << ": " << before[i];
            ASSERT_GE (std::abs (signal[i]), c * (1.0f - 3.0e-7f)) << i;
            ASSERT_EQ (std::signbit (signal[i]), std::signbit (before[i])) << i;
        }
        EXPECT_GT (passed, 0); // the material does meet the fault
    }
}
