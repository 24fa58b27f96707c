#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <optional>

// The one knob of the interface: a caption, a rotary slider and an LCD readout that can be edited
// by double-clicking it. The owner reads and sets `slider` directly, may replace its change callback
// (calling updateValueLabel() itself when the readout should follow) and may install formatValue.
class KnobComponent : public juce::Component
{
public:
    KnobComponent (const juce::String& name, double min, double max, double initial, const juce::String& suffix);
    ~KnobComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Rewrites the readout from the slider's value (without notifying the label's listeners).
    void updateValueLabel();

    // Shows a value that something other than this knob has put into the engine: the slider
    // takes it (at its end stop when outside the range) without notification, and the readout
    // follows. A value that differs from the knob's own only by the float rounding of the knob's
    // write, or that is not a number, leaves the knob alone, so a knob being turned or typed into
    // is never disturbed by its own value coming back.
    void followValue (double engineValue);

    // Switches the slider to the dotted scale lit in the given colour (transparent black gives the
    // default green) and turns both labels cream.
    void applyDottedScale (juce::Colour colour);

    juce::Label nameLabel;
    juce::Label valueLabel;
    // Caption above the slider instead of at the bottom; set before the first layout.
    bool nameOnTop = false;
    juce::Slider slider;
    juce::String suffix;
    // When set, makes the readout text in place of the default format (no suffix is added).
    std::function<juce::String (double)> formatValue;

    // The default readout: "2.5k" from 1000 up, whole numbers from 10 up, two decimals below,
    // then " " and the suffix when there is one.
    static juce::String formatDefault (double value, const juce::String& suffix);

    // A share as a readout shows it: the nearest whole percent and "%" ("70%" for 0.7). Values that
    // are not numbers show as 0%; the text stays short whatever arrives.
    static juce::String formatPercent (double fraction);

    // The value that text typed into the readout asks for, or nothing when the text is to be
    // ignored: not a number, or not finite. Only a text made of "0" and "." may ask for 0.
    static std::optional<double> parseTyped (const juce::String& text);

private:
    // The readout's text when its editor opened. Escape puts exactly this text back before the
    // editor closes; seeing it again means nothing was entered, so the value is left alone.
    juce::String readoutWhenEditing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobComponent)
};
