#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "engine/ReverbProcessor.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/PanelKit.h"

// How the reverb's controls reach the engine: each setting together with the tank control the
// audio path reads from it, one atomic store after the other, shared by the panel's knobs, its
// presets, its preset files and the settings window so that every writer derives the same way.
namespace ReverbWrites
{
// Limits v to lo..hi; a value that is not a number becomes lo. Not dsp::limitTo: this one
// stores a -0.0 at a lower bound of 0 as it came, which that one turns into +0.0.
inline float clampSafe (float v, float lo, float hi) noexcept
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

inline void decay (ReverbProcessor& r, float room) noexcept
{
    r.roomSize.store (room);
    r.tankDecay.store (clampSafe (room, 0.0f, 1.0f));
}

// The engine keeps damping; the tank's tone is its complement.
inline void damping (ReverbProcessor& r, float damp) noexcept
{
    r.damping.store (damp);
    r.tankTone.store (clampSafe (1.0f - r.damping.load(), 0.0f, 1.0f));
}

inline void wet (ReverbProcessor& r, float level) noexcept
{
    r.wetLevel.store (level);
}

// The spread between the two tanks is taken when the tanks are next prepared.
inline void width (ReverbProcessor& r, float w) noexcept
{
    r.width.store (w);
    const float tankWidth = clampSafe (w, 0.0f, 1.0f);
    r.tankWidth.store (tankWidth);
    r.tankSpread = 0.02 + 0.02 * (double) tankWidth;
}

inline void dispersion (ReverbProcessor& r, float amount) noexcept
{
    r.dispersion = clampSafe (amount, 0.0f, 0.9f);
    r.tankDispersion.store (clampSafe (r.dispersion / 0.9f, 0.0f, 1.0f));
}

inline void dwell (ReverbProcessor& r, float drive) noexcept
{
    r.dwell.store (clampSafe (drive, 0.0f, 1.0f));
}

// A whole spring sound: factory rows (damping = 1 - tone) and preset files (damping as stored).
inline void spring (ReverbProcessor& r, float room, float damp, float wetLevel, float w, float amount,
                    float drive) noexcept
{
    decay (r, room);
    damping (r, damp);
    wet (r, wetLevel);
    width (r, w);
    dispersion (r, amount);
    dwell (r, drive);
}
} // namespace ReverbWrites

namespace ReverbControls
{
// A knob as the reverb's panels show them: caption on top, dotted scale in the kit's default
// colour, added to and shown in its owner.
inline std::unique_ptr<KnobComponent> makeKnob (juce::Component& owner, const juce::String& name, double min,
                                                double max, double initial)
{
    std::unique_ptr<KnobComponent> knob;
    qxt::makeKnob (owner, { knob, name.toRawUTF8(), "", min, max, initial, "", 0.0, nullptr });
    return knob;
}
} // namespace ReverbControls
