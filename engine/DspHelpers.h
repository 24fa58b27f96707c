#pragma once

#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <optional>

// Small pieces of arithmetic the engine stages share. Each is written once, generic over the
// precision its caller works in, so every stage gets exactly the same operations.
namespace dsp
{
// While it lives, denormal inputs and results count as zero, as the engine's numbers
// assume. Unlike juce::ScopedNoDenormals alone it writes the control register only where
// the setting was not on already (the processor's block has it on around every stage):
// that write, not the read, is what costs.
class ScopedFlushToZero
{
public:
    ScopedFlushToZero() noexcept
    {
        if (! juce::FloatVectorOperations::areDenormalsDisabled())
            setting.emplace();
    }

private:
    std::optional<juce::ScopedNoDenormals> setting;
};

// Settings arrive from many writers; a value that is not finite counts as `fallback`.
template <typename Result, typename Value>
inline Result finiteOr (Value value, Result fallback) noexcept
{
    return std::isfinite (value) ? (Result) value : fallback;
}

// The numbers the stages share.
template <typename T>
constexpr T twoPi = T (6.283185307179586476925286766559);
template <typename T>
constexpr T pi = T (3.141592653589793238462643383279);

// The engine's one clamp: value held inside lo .. hi, and a NaN (which compares false with
// everything) lands on the lower bound, or on `ifNaN` where a stage needs another resting value.
template <typename T>
inline T limitTo (T value, T lo, T hi) noexcept
{
    return value > lo ? (value < hi ? value : hi) : lo;
}

template <typename T>
inline T limitTo (T value, T lo, T hi, T ifNaN) noexcept
{
    return value != value ? ifNaN : limitTo (value, lo, hi);
}

// The voices' output knee: straight up to +-0.95, a short tanh shoulder beyond.
inline float softClip (float s) noexcept
{
    if (s > 0.95f)
        return 0.95f + 0.05f * std::tanh (4.0f * (s - 0.95f));
    if (s < -0.95f)
        return -0.95f + 0.05f * std::tanh (4.0f * (s + 0.95f));
    return s;
}

// Brings a runaway phase back into 0..span (0 when it is not finite). In-range rates never
// get here: one subtraction per sample is enough for them.
inline double rewrap (double p, double span) noexcept
{
    if (! std::isfinite (p))
        return 0.0;
    p -= span * std::floor (p / span);
    return (p >= 0.0 && p < span) ? p : 0.0;
}

// Two-sample polynomial band-limited step for a ramp at phase t (0..1) moving dt per sample.
template <typename T>
inline T polyBlep (T t, T dt) noexcept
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

// A second-order section with the framework's sample arithmetic (the same float operations
// in the same order as juce::dsp::IIR::Filter<float>::processSample at order 2), its
// coefficients in a shared framework coefficient set (so a hand-over can write them in
// place) and its two state values inline, where a loop can keep them in registers.
struct BiquadSection
{
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    float state[2] {};

    void reset() noexcept { state[0] = state[1] = 0.0f; }

    float processSample (float sample) noexcept
    {
        const float* c = coefficients->getRawCoefficients();
        const float output = (c[0] * sample) + state[0];
        state[0] = (c[1] * sample) - (c[3] * output) + state[1];
        state[1] = (c[2] * sample) - (c[4] * output);
        return output;
    }
};
} // namespace dsp
