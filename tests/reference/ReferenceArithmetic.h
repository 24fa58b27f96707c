#pragma once

#include <cmath>

// The small pieces of arithmetic the reference voices use, written out here rather than taken
// from the engine, so that the reference stays an independent account of the voice.
namespace reference
{
// A setting that is not finite counts as its default.
template <typename Result, typename Value>
Result finiteOr (Value value, Result fallback)
{
    return std::isfinite (value) ? (Result) value : fallback;
}

// Limit to lo..hi; NaN lands on lo.
template <typename T>
T limit (T value, T lo, T hi)
{
    if (! (value > lo))
        return lo;
    if (! (value < hi))
        return hi;
    return value;
}

// Straight up to +-0.95, then a short tanh shoulder.
inline float softClip (float s)
{
    if (s > 0.95f)
        return 0.95f + 0.05f * std::tanh (4.0f * (s - 0.95f));
    if (s < -0.95f)
        return -0.95f + 0.05f * std::tanh (4.0f * (s + 0.95f));
    return s;
}

// Phase wrap for a phase that ran out of 0..span: one subtraction when it just passed the top,
// otherwise back into range by whole spans (0 when it is not finite).
inline double wrapPhase (double phase, double span)
{
    if (phase >= span)
        phase -= span;
    if (phase >= 0.0 && phase < span)
        return phase;
    if (! std::isfinite (phase))
        return 0.0;
    phase -= span * std::floor (phase / span);
    return (phase >= 0.0 && phase < span) ? phase : 0.0;
}

// Two-sample polynomial band-limited step at phase t moving dt per sample.
template <typename T>
T polyBlep (T t, T dt)
{
    if (dt <= T (0))
        return T (0);
    if (t < dt)
    {
        const T x = t / dt;
        return T (2) * x - x * x - T (1);
    }
    if (t > T (1) - dt)
    {
        const T x = (t - T (1)) / dt;
        return x * x + T (2) * x + T (1);
    }
    return T (0);
}
} // namespace reference
