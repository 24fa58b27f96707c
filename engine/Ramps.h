#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>

// How the engine moves a setting that changes while sound flows: a straight ramp from where it
// stands to the new value, or a crossfade from one choice to another, each over one of the few
// lengths below. Both belong to the audio thread; prepare runs while no audio does.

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

    // A length set from outside (a ramp time the performer chooses), in force until the next
    // prepare: a running ramp stops where it stands, and the next aim ramps from there.
    void retime (double lengthSeconds, double rate) noexcept
    {
        const Value now = Straight::getCurrentValue();
        Straight::reset (rampStepsAt (lengthSeconds, rate));
        Straight::setCurrentAndTargetValue (now);
    }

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

// A crossfade between two choices of one setting (a wave, an engine) that the audio thread runs
// when the setting changes while the sound goes on: the choice heard takes the weight nextWeight
// gives, the one fading out the rest. It lasts its length in whole steps, at least one.
template <typename Choice>
struct Crossfade
{
    Crossfade (double lengthSeconds, Choice initial) noexcept
        : heard (initial), from (initial), seconds (lengthSeconds)
    {
    }

    Choice heard;
    Choice from;  // while samplesLeft > 0: the choice fading out
    int samplesLeft = 0;
    int length = 1;

    void prepare (double rate) noexcept { length = std::max (rampStepsAt (seconds, rate), 1); }

    // A crossfade from the choice heard to `wanted`; one running turns round from where it
    // stands when `wanted` is the choice fading out.
    void moveTo (Choice wanted) noexcept
    {
        jassert (samplesLeft == 0 || wanted == from);
        from = heard;
        heard = wanted;
        samplesLeft = samplesLeft > 0 ? length - samplesLeft : length;
    }

    // Heads for `wanted` without a step: a crossfade, or the running one turned round. A third
    // choice asked for while two are fading waits for the fade to end (it cannot take the
    // place of either without one of them stopping at once), so it is heard within two
    // crossfades' time; a later choice still replaces it meanwhile.
    void follow (Choice wanted) noexcept
    {
        if (wanted != heard && (samplesLeft == 0 || wanted == from))
            moveTo (wanted);
    }

    void jumpTo (Choice wanted) noexcept
    {
        heard = wanted;
        samplesLeft = 0;
    }

    float nextWeight() noexcept { return (float) (length - --samplesLeft) / (float) length; }

private:
    double seconds;
};
