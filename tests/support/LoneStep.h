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

// Whether the step onto x[i] is lone; i must have `reach` samples on either side inside x.
inline bool loneStepAt (const float* x, std::ptrdiff_t i, float floor = 0.03f, float ratio = 3.0f,
                        std::ptrdiff_t reach = 6)
{
    const auto stepAt = [x] (std::ptrdiff_t k) { return std::fabs (x[k] - x[k - 1]); };
    const float step = stepAt (i);
    if (! (step > floor))
        return false;
    for (std::ptrdiff_t j = i - reach; j <= i + reach; ++j)
        if (j != i && ! (step > ratio * stepAt (j)))
            return false;
    return true;
}

inline LoneStep firstLoneStep (const float* x, std::size_t n, float floor = 0.03f, float ratio = 3.0f,
                               std::ptrdiff_t reach = 6)
{
    // Only a step seen with its whole surroundings is judged: at either end of the samples an
    // edge's other samples may lie outside them.
    const auto count = (std::ptrdiff_t) n;
    for (std::ptrdiff_t i = reach + 1; i + reach < count; ++i)
        if (loneStepAt (x, i, floor, ratio, reach))
            return { i, x[i - 1], x[i] };
    return {};
}

inline LoneStep firstLoneStep (const std::vector<float>& x) { return firstLoneStep (x.data(), x.size()); }
} // namespace testsupport
