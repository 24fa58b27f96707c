#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Button styles of the look and feel, chosen from a button's component ID, its text and its
// ancestors. Free functions so that other painters (pads, panels) can share the accents and glows.

// Siren buttons: one of the siren control IDs, each with its own accent.
bool isHowlgateBtn (const juce::Button& button);
juce::Colour howlgateAccent (const juce::Button& button);

// Slot-assign keys: text begins with "SET S".
bool isKeyFlushBtn (const juce::Button& button);
juce::Colour keyFlushAccent (const juce::Button& button);

// Lamp buttons "SPIN" and "DUB".
bool isStyle3Btn (const juce::Button& button);
juce::Colour style3Accent (const juce::Button& button);
void paintStyle3Bg (juce::Graphics& g, juce::Button& button, bool lit);
void paintStyle3Text (juce::Graphics& g, juce::Button& button, bool lit);

// Accent of a default-style button from its text.
juce::Colour getIndustrialAccent (const juce::String& text);
bool isTransportButton (const juce::String& text);
bool isMomentaryButton (const juce::String& text);

// Faces and captions of the remaining styles.
void paintAlertButtonFace (juce::Graphics& g, juce::Button& button, bool highlighted, bool down);
void paintAlertButtonText (juce::Graphics& g, juce::TextButton& button, bool down);
void paintHowlgateFace (juce::Graphics& g, juce::Button& button, bool lit);
void paintHowlgateText (juce::Graphics& g, juce::TextButton& button, bool lit);
void paintKeyFlushFace (juce::Graphics& g, juce::Button& button, bool highlighted, bool down);
void paintKeyFlushText (juce::Graphics& g, juce::TextButton& button, bool down);
void paintHeaderText (juce::Graphics& g, juce::TextButton& button);
void paintLargeText (juce::Graphics& g, juce::TextButton& button);
void paintDefaultFace (juce::Graphics& g, juce::Button& button, bool highlighted, bool down);
void paintDefaultText (juce::Graphics& g, juce::TextButton& button);

// Pulsing purple learn glows, each drawn only when the button should show one.
void paintOuterLearnGlow (juce::Graphics& g, const juce::Button& button);
void paintInnerLearnGlow (juce::Graphics& g, const juce::Button& button);
void paintCaptionLearnGlow (juce::Graphics& g, const juce::Button& button);

// A header button drawn at an interface size other than the design size carries that size
// here (a number): the caption's size limits are in design units and scale with it.
inline const juce::Identifier headerScaleProperty { "interfaceScale" };

// Caption font: the interface family, bold, with extra kerning.
juce::Font buttonCaptionFont (float size, float kerning);
