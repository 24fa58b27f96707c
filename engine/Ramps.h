#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>

// How the engine moves a setting that changes while sound flows: a straight ramp from where it
// stands to the new value, over one of the few lengths below. Ramps belong to the audio thread;
// prepare runs while no audio does.

// Every ramp's length, in seconds, by what moves over it.
struct RampSeconds
{
    static constexpr double quickFade = 0.010;      // a classic wave chosen; the tape's input closed and opened by INF
    static constexpr double dryMute = 0.012;        // the dry voice muted and back
    static constexpr double voice = 0.015;          // the voice's level and settings, an engine switched; the springs' wet level
    static constexpr double effects = 0.02;         // the effects' settings and levels, their filters' moves, the ceiling
    static constexpr double transistorTone = 0.03;  // the transistor engine's tone
    static constexpr double master = 0.05;          // the master level; the echo's feedback until its own ramp time is read
};

// A length in whole steps at a rate: 15 ms at 44.1 kHz is 661 steps, not a rounding of it. A
// length or rate that gives no whole step (NaN gives none) lands a change at once.
inline int rampStepsAt (double seconds, double rate) noexcept
{
    constexpr double longest = 1.0e9;
    const double steps = std::floor (seconds * rate);
    return steps > 0.0 ? (int) std::min (steps, longest) : 0;
}

// A straight ramp that knows its length. After prepare or restart nothing sounds yet to glide
// from, so the first value it is aimed at is taken as it is; every later one is ramped to.
template <typename Value>
class Ramp : private juce::SmoothedValue<Value, juce::ValueSmoothingTypes::Linear>
{
    using Straight = juce::SmoothedValue<Value, juce::ValueSmoothingTypes::Linear>;

public:
    explicit Ramp (double lengthSeconds, Value initial = Value()) noexcept
        : Straight (initial), seconds (lengthSeconds)
    {
    }

    // Whatever ran ends where it was heading.
    void prepare (double rate) noexcept
    {
        Straight::reset (rampStepsAt (seconds, rate));
        started = false;
    }

    void restart() noexcept { started = false; }

    void aim (Value wanted) noexcept
    {
        if (started)
            Straight::setTargetValue (wanted);
        else
            jumpTo (wanted);
    }

    void jumpTo (Value value) noexcept
    {
        Straight::setCurrentAndTargetValue (value);
        started = true;
    }

    using Straight::getCurrentValue;
    using Straight::getNextValue;
    using Straight::getTargetValue;
    using Straight::isSmoothing;
    using Straight::skip;

private:
    double seconds;
    bool started = false;
};
