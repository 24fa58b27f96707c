#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport
{
// A click as the ear takes it: the signal jumps in one sample and goes on smoothly from the new
// value. The siren's own edges (its pulse through the filters, an attack, a gate) rise over
// several samples, so a step counts as lone only when it is above `floor` and more than
// `ratio` times every other step within `reach` samples of it.
struct LoneStep
{
    std::ptrdiff_t at = -1;  // the sample the step lands on; -1 when there is none
    float from = 0.0f, to = 0.0f;

    bool found() const noexcept { return at >= 0; }
};

inline LoneStep firstLoneStep (const float* x, std::size_t n, float floor = 0.03f, float ratio = 3.0f,
                               std::ptrdiff_t reach = 6)
{
    const auto stepAt = [x] (std::ptrdiff_t i) { return std::fabs (x[i] - x[i - 1]); };
    // Only a step seen with its whole surroundings is judged: at either end of the samples an
    // edge's other samples may lie outside them.
    const auto count = (std::ptrdiff_t) n;
    for (std::ptrdiff_t i = reach + 1; i + reach < count; ++i)
    {
        const float step = stepAt (i);
        if (! (step > floor))
            continue;
        bool alone = true;
        for (std::ptrdiff_t j = i - reach; j <= i + reach && alone; ++j)
            alone = j == i || step > ratio * stepAt (j);
        if (alone)
            return { i, x[i - 1], x[i] };
    }
    return {};
}

inline LoneStep firstLoneStep (const std::vector<float>& x) { return firstLoneStep (x.data(), x.size()); }
} // namespace testsupport
