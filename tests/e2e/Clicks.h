#pragma once

// Every click in a two-channel recording, as the ear takes one (tests/support/LoneStep.h): the
// lone steps of each channel, a step on both channels within a few samples of each other taken
// as one click.
#include "tests/support/LoneStep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace e2e
{
struct Click
{
    std::ptrdiff_t at = 0;   // the sample the step lands on (the earlier channel's)
    int channels = 0;        // bit 0: the first channel stepped, bit 1: the second
    float from = 0.0f, to = 0.0f; // the larger step's values

    float size() const noexcept { return std::fabs (to - from); }
};

// Steps of the two channels this close together are one click.
constexpr std::ptrdiff_t clickSpan = 16;

// Every lone step of one channel, in order.
inline std::vector<testsupport::LoneStep> loneSteps (const std::vector<float>& x)
{
    std::vector<testsupport::LoneStep> found;
    constexpr std::ptrdiff_t reach = 6;
    std::ptrdiff_t from = 0;
    while (from < (std::ptrdiff_t) x.size())
    {
        auto step = testsupport::firstLoneStep (x.data() + from, x.size() - (size_t) from);
        if (! step.found())
            break;
        step.at += from;
        found.push_back (step);
        // The next search judges from the sample after this step on, with its surroundings.
        from = step.at - reach;
    }
    return found;
}

inline std::vector<Click> clicksIn (const std::vector<float>& first, const std::vector<float>& second)
{
    std::vector<Click> clicks;
    const auto add = [&clicks] (const testsupport::LoneStep& s, int channel)
    {
        for (auto& c : clicks)
            if (std::abs (c.at - s.at) <= clickSpan)
            {
                c.channels |= channel;
                c.at = std::min (c.at, s.at);
                if (std::fabs (s.to - s.from) > c.size())
                {
                    c.from = s.from;
                    c.to = s.to;
                }
                return;
            }
        clicks.push_back ({ s.at, channel, s.from, s.to });
    };
    for (const auto& s : loneSteps (first))
        add (s, 1);
    for (const auto& s : loneSteps (second))
        add (s, 2);
    std::sort (clicks.begin(), clicks.end(), [] (const Click& a, const Click& b) { return a.at < b.at; });
    return clicks;
}
} // namespace e2e
