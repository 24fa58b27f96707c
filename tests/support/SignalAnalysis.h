#pragma once

#include <cmath>
#include <vector>

namespace testsupport
{
// Magnitude of one frequency in a stretch of audio (a single-bin DFT): the amplitude of a
// sine at exactly that frequency.
inline double toneMagnitude (const std::vector<float>& x, double freq, double rate)
{
    const double twoPi = 6.283185307179586476925286766559;
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double w = twoPi * freq * (double) n / rate;
        re += x[n] * std::cos (w);
        im -= x[n] * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) x.size();
}
} // namespace testsupport
