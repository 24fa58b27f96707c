// How the end-to-end rig counts clicks in a two-channel recording: the figures it reports for a
// gesture tried many times rest on every click found once, on either channel.
#include "e2e/Clicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A quiet 300 Hz tone at 48 kHz: its own steps are far below the click floor.
std::vector<float> tone (size_t n = 4800)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.2f * std::sin (2.0 * 3.141592653589793 * 300.0 * (double) i / 48000.0);
    return x;
}

// The signal from `at` on moved by `by`: a level that jumps and stays.
void stepAt (std::vector<float>& x, size_t at, float by)
{
    for (size_t i = at; i < x.size(); ++i)
        x[i] += by;
}

// The same change over `samples` samples: an edge, not a click.
void rampAt (std::vector<float>& x, size_t at, float by, size_t samples)
{
    for (size_t i = at; i < x.size(); ++i)
        x[i] += by * std::min (1.0f, (float) (i - at + 1) / (float) samples);
}

struct ClickCase
{
    const char* what;
    std::vector<float> first, second;
    std::vector<e2e::Click> expected; // at, channels, from/to unchecked
};

TEST (EndToEndClicks, EveryLoneStepOnEitherChannelIsOneClick)
{
    auto both = [] (float firstBy, size_t firstAt, float secondBy, size_t secondAt)
    {
        ClickCase c { "", tone(), tone(), {} };
        stepAt (c.first, firstAt, firstBy);
        stepAt (c.second, secondAt, secondBy);
        return c;
    };
    std::vector<ClickCase> cases;
    cases.push_back ({ "a steady tone", tone(), tone(), {} });
    {
        auto c = both (0.1f, 1000, 0.0f, 0);
        c.what = "a step on the first channel";
        c.expected = { { 1000, 1 } };
        cases.push_back (c);
    }
    {
        auto c = both (0.0f, 0, -0.2f, 2048);
        c.what = "a step on the second channel alone";
        c.expected = { { 2048, 2 } };
        cases.push_back (c);
    }
    {
        auto c = both (0.1f, 1024, 0.1f, 1027);
        c.what = "one step reaching both channels a few samples apart";
        c.expected = { { 1024, 3 } };
        cases.push_back (c);
    }
    {
        auto c = both (0.1f, 1000, -0.1f, 1300);
        stepAt (c.first, 3000, -0.05f);
        c.what = "three steps, each counted";
        c.expected = { { 1000, 1 }, { 1300, 2 }, { 3000, 1 } };
        cases.push_back (c);
    }
    {
        auto c = both (0.02f, 1000, 0.0f, 0);
        c.what = "a step below the floor";
        cases.push_back (c);
    }
    {
        ClickCase c { "the same change as an edge over eight samples", tone(), tone(), {} };
        rampAt (c.first, 1000, 0.3f, 8);
        cases.push_back (c);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto clicks = e2e::clicksIn (c.first, c.second);
        ASSERT_EQ (clicks.size(), c.expected.size());
        for (size_t i = 0; i < clicks.size(); ++i)
        {
            EXPECT_EQ (clicks[i].at, c.expected[i].at);
            EXPECT_EQ (clicks[i].channels, c.expected[i].channels);
        }
    }
}

TEST (EndToEndClicks, AClickKeepsTheLargerStepOfItsChannels)
{
    auto first = tone(), second = tone();
    stepAt (first, 1000, 0.05f);
    stepAt (second, 1002, -0.25f);
    const auto clicks = e2e::clicksIn (first, second);
    ASSERT_EQ (clicks.size(), 1u);
    EXPECT_EQ (clicks[0].at, 1000);
    EXPECT_NEAR (clicks[0].size(), 0.25f, 0.01f);
    EXPECT_LT (clicks[0].to, clicks[0].from);
}
} // namespace
