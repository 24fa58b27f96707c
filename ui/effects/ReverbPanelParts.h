#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>

// What the reverb panel's three files (the panel, its output filter, its presets) share: the
// output filter's limits, the preset files' kind, and two small helpers.
namespace ReverbPanelParts
{
constexpr const char* presetExtension = "qxverb";
constexpr const char* presetRoot = "ReverbPreset";
// What the preset screen shows for a sound it has no name for.
constexpr const char* unnamedScreenText = "PRESET";

constexpr float minFilterHz = 38.0f;
constexpr float maxFilterHz = 20000.0f;
constexpr float minFilterQ = 0.1f;
constexpr float maxFilterQ = 10.0f;
constexpr float defaultFilterQ = 0.707f;

// Below this distance from the centre the MORPH travel is open.
constexpr double morphOpenZone = 0.03;

// Rounds to the nearest whole number, a tie to the even one.
inline int roundHalfEven (float v)
{
    return (int) std::nearbyint (v);
}

inline void setToggle (juce::Button& b, bool on)
{
    b.setToggleState (on, juce::dontSendNotification);
}
} // namespace ReverbPanelParts
