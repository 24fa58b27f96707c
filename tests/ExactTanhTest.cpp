#include <gtest/gtest.h>

#include "engine/ExactTanh.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// dsp::exactTanh must be the C library's float tanh to the bit: the engine's saturation
// stages use it in place of std::tanh, and every render fingerprint depends on that.
namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

float fromBits (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

using TanhBlock = std::function<void (const float*, float*, int)>;

// Runs `tanh` (exactTanh unless given) over `in` in consecutive blocks whose lengths cycle
// through 1 .. maxLength (so groups of lanes start at every offset and every length of tail
// occurs), then once over the whole array in place. Returns a description of the first
// sample that differs from std::tanh in any bit, or an empty string.
std::string firstDifference (const std::vector<float>& in, int maxLength, const TanhBlock& tanh = dsp::exactTanh)
{
    std::vector<float> blocks (in.size());
    for (std::size_t pos = 0, len = 1; pos < in.size(); pos += len, len = len % (std::size_t) maxLength + 1)
    {
        const std::size_t n = std::min (len, in.size() - pos);
        tanh (in.data() + pos, blocks.data() + pos, (int) n);
    }
    std::vector<float> inPlace = in;
    tanh (inPlace.data(), inPlace.data(), (int) inPlace.size());

    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const std::uint32_t want = bitsOf (std::tanh (in[i]));
        for (const auto* got : { &blocks, &inPlace })
            if (bitsOf ((*got)[i]) != want)
            {
                std::ostringstream s;
                s << std::hex << "x bits 0x" << bitsOf (in[i]) << " (" << in[i] << "): got 0x"
                  << bitsOf ((*got)[i]) << ", std::tanh 0x" << want << (got == &blocks ? " in blocks" : " in place");
                return s.str();
            }
    }
    return {};
}

// Inputs for every branch of the algorithm, each with its negative: the boundaries are
// the bit patterns where the library changes formula.
std::vector<float> branchInputs()
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> positives {
        0.0f,                                          // zero (the negative gives -0)
        fromBits (0x00000001u), fromBits (0x007fffffu), 1.0e-40f,   // subnormal
        fromBits (0x00800000u), 1.0e-20f, fromBits (0x327fffffu),   // tiny: below 2^-26 tanh is x
        fromBits (0x32800000u), 1.0e-7f, 1.0e-3f, 0.1f,             // below 0.5 ln2 / 2: k = 0
        fromBits (0x3e317218u), fromBits (0x3e317219u),             // 2|x| around 0.5 ln2
        0.2f, 0.3f, 0.45f, fromBits (0x3f051592u),                  // k = -1 up to 1.5 ln2
        fromBits (0x3f051593u), 0.6f, 0.8f, 0.99f,                  // k <= -2 below 1
        fromBits (0x3f7fffffu), 1.0f, 1.0000001f,                   // around 1
        1.5f, 2.0f, 3.7f, 5.0f, 7.6f,                               // k 2 .. 22
        8.0f, 10.0f, 15.0f, 19.0f,                                  // k 23 .. 56
        19.5f, 20.0f, 21.9f, fromBits (0x41afffffu),                // k above 56, below 22
        22.0f, 30.0f, 1.0e30f, std::numeric_limits<float>::max(),   // from 22 on: 1
        inf,
    };
    std::vector<float> in;
    for (float x : positives)
    {
        in.push_back (x);
        in.push_back (-x);
    }
    // NaNs: quiet, signalling and negative, with ordinary values in the same groups.
    for (std::uint32_t nan : { 0x7fc00000u, 0x7f800001u, 0xffc00000u, 0x7fa00000u })
    {
        in.push_back (fromBits (nan));
        in.push_back (0.7f);
        in.push_back (-3.0f);
    }
    return in;
}
} // namespace

TEST (ExactTanh, EveryBranchMatchesTheLibraryToTheBit)
{
    const auto in = branchInputs();
    for (int maxLength : { 1, 3, 4, 5, 7, 8, 9, 13, 16, 17, 37 })
        EXPECT_EQ (firstDifference (in, maxLength), "") << "blocks of up to " << maxLength;
}

// The engine calls it with flush-to-zero and denormals-are-zero on; the library call then
// sees a subnormal as zero too, and the lanes must agree.
TEST (ExactTanh, EveryBranchMatchesTheLibraryWithDenormalsOff)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto in = branchInputs();
    for (int maxLength : { 4, 8, 37 })
        EXPECT_EQ (firstDifference (in, maxLength), "") << "blocks of up to " << maxLength;
}

TEST (ExactTanh, EmptyBlockWritesNothing)
{
    float in = 0.5f, out = 123.0f;
    dsp::exactTanh (&in, &out, 0);
    EXPECT_EQ (out, 123.0f);
}

// A dense sweep of the whole float range: a prime stride, so the low mantissa bits vary too.
std::vector<float> sweepInputs()
{
    std::vector<float> in;
    for (std::uint64_t b = 0; b <= 0xffffffffu; b += 4093)
        in.push_back (fromBits ((std::uint32_t) b));
    return in;
}

TEST (ExactTanh, SweepOfFloatBitPatternsMatchesTheLibraryToTheBit)
{
    EXPECT_EQ (firstDifference (sweepInputs(), 37), "");
}

// Each lane width on its own, not only the widest the dispatcher picks here: the narrower
// ones are what a machine without the wider instructions runs. A width this machine (or the
// plain build) does not have is skipped.
class ExactTanhWidth : public ::testing::TestWithParam<int>
{
};

TEST_P (ExactTanhWidth, MatchesTheLibraryToTheBit)
{
    const int lanes = GetParam();
    float probe = 0.5f;
    if (dsp::exactTanhWithLanes (&probe, &probe, 1, lanes) != lanes)
        GTEST_SKIP() << lanes << " lanes are not available here";
    const TanhBlock tanh = [lanes] (const float* in, float* out, int n) { dsp::exactTanhWithLanes (in, out, n, lanes); };

    const auto branches = branchInputs();
    for (int maxLength : { 1, 3, lanes - 1, lanes, lanes + 1, 2 * lanes + 3, 37 })
    {
        if (maxLength > 0)
        {
            EXPECT_EQ (firstDifference (branches, maxLength, tanh), "") << "blocks of up to " << maxLength;
        }
    }
    {
        const juce::ScopedNoDenormals noDenormals;
        EXPECT_EQ (firstDifference (branches, lanes + 1, tanh), "") << "denormals off";
    }
    EXPECT_EQ (firstDifference (sweepInputs(), 37, tanh), "") << "sweep";
}

INSTANTIATE_TEST_SUITE_P (Lanes, ExactTanhWidth, ::testing::Values (16, 8, 4, 1),
                          [] (const ::testing::TestParamInfo<int>& width) { return "x" + std::to_string (width.param); });
