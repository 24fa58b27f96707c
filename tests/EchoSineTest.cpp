#include <gtest/gtest.h>

#include "engine/DelayProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The echo's wow and flutter take their sines two at a time; every float must be the one
// (float) std::sin gives, since the read position, and so every echoed sample, hangs on it.
namespace
{
std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

std::size_t countMismatches (const std::vector<double>& x)
{
    std::vector<float> got (x.size());
    // Odd lengths and offsets as well, so the tail after the pairs is covered.
    for (std::size_t pos = 0, len = 1; pos < x.size(); pos += len, len = len % 131 + 1)
    {
        const std::size_t n = std::min (len, x.size() - pos);
        DelayProcessor::sinToFloat (x.data() + pos, got.data() + pos, (int) n);
    }
    std::size_t bad = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (bitsOf (got[i]) != bitsOf ((float) std::sin (x[i])) && ! (std::isnan (got[i]) && std::isnan (std::sin (x[i]))))
        {
            if (bad++ == 0)
                ADD_FAILURE() << "first at " << x[i] << " (" << std::hexfloat << x[i] << "): " << got[i] << " vs " << (float) std::sin (x[i]);
        }
    return bad;
}
} // namespace

TEST (EchoSine, MatchesTheLibraryOverTheWholeTurnAndAtItsEdges)
{
    // The angles the echo forms (6.283185 x a phase in 0 .. 1), random and swept.
    const double pi = 3.14159265358979323846;
    std::vector<double> x;
    std::mt19937_64 rng (21);
    std::uniform_real_distribution<double> phase (0.0, 1.0);
    for (int i = 0; i < 4000000; ++i)
        x.push_back (6.283185 * phase (rng));
    for (double p = 0.0; p < 1.0; p += 1.0 / 48000.0 * 0.5)
        x.push_back (6.283185 * p);

    // Angles whose sine lies right on the midpoint between two floats, where a double a
    // few ulps off rounds to the other float: the cases the library call must decide.
    std::uniform_real_distribution<float> value (0.001f, 0.999f);
    for (int i = 0; i < 200000; ++i)
    {
        const float f = value (rng);
        const double midpoint = 0.5 * ((double) f + (double) std::nextafter (f, 1.0f));
        const double a = std::asin (midpoint);
        for (double angle : { a, pi - a, pi + a, 2.0 * pi - a })
            x.push_back (angle);
    }

    // Near every zero and peak of the sine, the quarter-turn boundaries, tiny angles and
    // angles the vector path leaves to the library (negative, beyond 7, not finite).
    for (int q = 0; q <= 4; ++q)
        for (int ulps = -2000; ulps <= 2000; ++ulps)
        {
            const double centre = q * pi / 2.0;
            x.push_back (centre + ulps * 1.0e-15);
            x.push_back (q * pi / 4.0 + ulps * 1.0e-15);
        }
    for (double v : { 0.0, -0.0, 1.0e-300, 5.0e-324, 1.0e-9, 6.283185, 6.9999999, 7.0, 100.0, -1.0e-20,
                      std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        x.push_back (v);

    EXPECT_EQ (countMismatches (x), 0u);
}

TEST (EchoSine, MatchesTheLibraryAlongTheClocksTheEchoRuns)
{
    // Phases stepped as the wow and flutter clocks step them, a whole turn at each rate, at
    // the rates the panels reach and the usual sample rates, then an even sweep of the turn:
    // over eight million angles, every one checked against the library.
    std::vector<double> x;
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (double hz : { 0.05, 0.5, 3.0, 6.0, 15.0 })
            for (double phase = 0.0; phase < 1.0; phase += hz / sampleRate)
                x.push_back (6.283185 * phase);
    for (int i = 0; i < (1 << 22); ++i)
        x.push_back (6.283185 * (i / 4194304.0));

    EXPECT_EQ (countMismatches (x), 0u);
}
