/*
 * Builds the delay's tape character page, where a table pairs each knob with a caption, a range
 * and a pointer to one atomic float field of the delay processor. The constructor lays the knobs
 * out four to a row under two section labels, each starting at its field's current value. Moving a
 * knob clamps the value to the table's range and stores it in that field. Only the head low-pass
 * knob also asks the delay to rebuild its tape filters.
 */
#include "ui/effects/TapeCharacter.h"

#include "ui/kit/PanelKit.h"

#include <cmath>

namespace
{
struct TapeKnobRow
{
    const char* caption;
    double min, max;
    // As a pointer to member, this lets the same code read and write whichever atomic the row
    // names, through delay.*field.
    std::atomic<float> DelayProcessor::*field;
};

// In table order: the modulation row, then the saturation / filter row.
const TapeKnobRow tapeKnobs[TapeCharacterContent::numKnobs] = {
    { "WOW RATE",      0.0,    3.0,     &DelayProcessor::wowRate },
    { "WOW DEPTH",     0.0,    2.0,     &DelayProcessor::wowDepth },
    { "FLUTTER RATE",  0.0,    15.0,    &DelayProcessor::flutterRate },
    { "FLUTTER DEPTH", 0.0,    0.5,     &DelayProcessor::flutterDepth },
    { "DRIVE",         0.0,    4.0,     &DelayProcessor::saturation },
    { "HEAD LP",       1000.0, 20000.0, &DelayProcessor::tapeLPFreq },
    { "S+H RATE",      0.1,    20.0,    &DelayProcessor::sandHRate },
    { "S+H DEPTH",     0.0,    500.0,   &DelayProcessor::sandHDepth },
};

// The HEAD LP knob puts 5000 Hz at the middle of its travel, instead of spreading 1000 to 20000 Hz
// evenly along it.
constexpr double headLPMidPoint = 5000.0;
// Rows start at y 40 and are 100 apart, so the second row sits at y 140, just under the section
// label at y 126.
constexpr int knobsPerRow = 4, knobWidth = 148, knobHeight = 80;
const juce::Colour cream (0xffe8dcc8);

void styleSection (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, cream);
    label.setJustificationType (juce::Justification::centredLeft);
}
} // namespace

TapeCharacterContent::TapeCharacterContent (DelayProcessor& d)
    : delay (d), rebuildTapeFilters ([&d] { d.updateTapeFilters(); })
{
    setSize (contentWidth, contentHeight);

    title.setText ("TAPE CHARACTER", juce::dontSendNotification);
    title.setFont (juce::Font (qxt::Typography::family(), 13.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, cream);
    title.setJustificationType (juce::Justification::centredLeft);
    title.setBounds (0, 0, contentWidth, 22);
    addAndMakeVisible (title);

    styleSection (modulationLabel, "MODULATION");
    modulationLabel.setBounds (0, 26, contentWidth, 14);
    addAndMakeVisible (modulationLabel);

    styleSection (saturationLabel, "SATURATION / FILTER");
    saturationLabel.setBounds (0, 126, contentWidth, 14);
    addAndMakeVisible (saturationLabel);

    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& entry = tapeKnobs[i];
        const float current = (delay.*entry.field).load();
        // A field that holds no number shows the knob at its low end until the knob is moved.
        const double initial = std::isfinite (current) ? (double) current : entry.min;

        auto knob = std::make_unique<KnobComponent> (entry.caption, entry.min, entry.max, initial, juce::String());
        knob->nameOnTop = true;
        knob->applyDottedScale (juce::Colour());
        if (i == headLP)
            knob->slider.setSkewFactorFromMidPoint (headLPMidPoint);

        // Example: knob 5 (HEAD LP) falls in row 1, column 1, at x 148 and y 140.
        const int row = i / knobsPerRow, column = i % knobsPerRow;
        knob->setBounds (column * knobWidth, 40 + row * 100, knobWidth, knobHeight);
        // The captured index lets one handler serve every knob and pick its table row.
        knob->slider.onValueChange = [this, i] { knobMoved (i); };
        addAndMakeVisible (*knob);
        knobs[(size_t) i] = std::move (knob);
    }
}

TapeCharacterContent::~TapeCharacterContent() = default;

void TapeCharacterContent::knobMoved (int index)
{
    const auto& entry = tapeKnobs[index];
    auto& knob = *knobs[(size_t) index];
    const double v = knob.slider.getValue();
    (delay.*entry.field).store ((float) (v > entry.max ? entry.max : (v >= entry.min ? v : entry.min)));

    // The null check covers an empty rebuild function.
    if (index == headLP && rebuildTapeFilters != nullptr)
        rebuildTapeFilters();

    // The value label is updated after the store, so it shows the knob's own value, not the
    // clamped one stored.
    knob.updateValueLabel();
}
