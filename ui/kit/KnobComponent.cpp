/*
 * Builds a knob from a caption label, a rotary slider and an editable readout label, and keeps the
 * readout in step with the slider. Slider changes, engine values arriving through followValue and
 * text typed into the readout all end in updateValueLabel, which uses formatValue when it is set
 * and formatDefault otherwise. Typed text goes through parseTyped and is clamped to the slider's
 * range before it moves the slider. resized stacks caption, readout and slider, and paint draws
 * the readout's pill before the child labels paint over it.
 */
#include "KnobComponent.h"
#include "PanelKit.h"

#include "engine/SafeXml.h"

#include <cmath>

namespace
{
juce::Font readoutFont()
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold);
}
} // namespace

KnobComponent::KnobComponent (const juce::String& name, double min, double max, double initial,
                              const juce::String& suffixText)
    : suffix (suffixText)
{
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setFont (juce::Font (qxt::Typography::family(), 10.0f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xd9e8dcc8));
    nameLabel.setJustificationType (juce::Justification::centred);

    valueLabel.setFont (readoutFont());
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8dcc8));
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setComponentID ("valueLabel");
    // Editing starts on a double-click only, and losing focus keeps what was typed instead of
    // discarding it.
    valueLabel.setEditable (false, true, false);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (min, max, 0.0);
    slider.setValue (initial, juce::dontSendNotification);
    // A double-click on the slider returns it to the value it was built with.
    slider.setDoubleClickReturnValue (true, initial);

    addAndMakeVisible (slider);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (valueLabel);

    // The owner may replace this callback; it then has to call updateValueLabel itself for the
    // readout to follow.
    slider.onValueChange = [this] { updateValueLabel(); };

    valueLabel.onEditorShow = [this]
    {
        // Captured before the editor's text is replaced below, so onEditorHide can tell an
        // untouched or escaped edit from a typed one.
        readoutWhenEditing = valueLabel.getText();

        if (auto* ed = valueLabel.getCurrentTextEditor())
        {
            ed->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
            ed->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff020604));
            ed->setColour (juce::TextEditor::textColourId, juce::Colour (0xffff9800));
            ed->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a2d14));
            // The editor shows the raw value to four decimals rather than the formatted readout,
            // so 2500 opens as "2500.0000" instead of "2.5k".
            ed->setText (juce::String (slider.getValue(), 4), false);
            ed->selectAll();
        }
    };

    valueLabel.onEditorHide = [this]
    {
        const auto text = valueLabel.getText();

        // Escape restores the readout before closing; its text is not a value to apply
        // (a readout such as "2.5k Hz" would read as 2.5).
        if (text != readoutWhenEditing)
            if (const auto v = parseTyped (text))
                slider.setValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), *v), juce::sendNotificationSync);

        // Runs even when nothing was applied, so the readout returns to the formatted text in
        // place of whatever was left in the editor.
        updateValueLabel();
    };

    valueLabel.onTextChange = [this]
    {
        // The readout's width is worked out from its text in resized, and paint draws its pill at
        // that width, so both are redone.
        resized();
        repaint();
    };

    // The initial setValue sent no notification and came before the callback was set, so the first
    // readout is written here.
    updateValueLabel();
}

KnobComponent::~KnobComponent() = default;

juce::String KnobComponent::formatDefault (double v, const juce::String& suffixText)
{
    juce::String text;

    // Casting to int cuts toward zero: 12.7 shows as "12" and -12.7 as "-12"; 3.14159 shows as
    // "3.14".
    if (std::abs (v) >= 1000.0)
        text = juce::String (v / 1000.0, 1) + "k";
    else if (std::abs (v) >= 10.0)
        text = juce::String ((int) v);
    else
        text = juce::String (v, 2);

    if (suffixText.isNotEmpty())
        text << " " << suffixText;

    return text;
}

juce::String KnobComponent::formatPercent (double fraction)
{
    const double percent = fraction * 100.0;
    // The clamp keeps the int conversion below in range; 0.7 gives 70 and "70%", an infinite
    // fraction gives "0%".
    const double shown = std::isfinite (percent) ? juce::jlimit (-1.0e6, 1.0e6, percent) : 0.0;
    return juce::String ((int) std::lround (shown)) + "%";
}

std::optional<double> KnobComponent::parseTyped (const juce::String& text)
{
    const double v = SafeXml::leadingNumber (text);

    if (! std::isfinite (v))
        return std::nullopt;

    // A zero result is taken only from text made of '0' and '.' characters, such as "0" or "0.0";
    // any other text whose leading number comes out as zero is ignored.
    if (v != 0.0 || text.containsOnly ("0."))
        return v;

    return std::nullopt;
}

void KnobComponent::updateValueLabel()
{
    const double v = slider.getValue();
    const auto text = formatValue != nullptr ? formatValue (v) : formatDefault (v, suffix);
    valueLabel.setText (text, juce::dontSendNotification);
}

void KnobComponent::followValue (double engineValue)
{
    // Well above a float's rounding anywhere on the travel, far below anything a person would set.
    constexpr double ownWriteTolerance = 1.0e-6;

    if (! std::isfinite (engineValue))
        return;
    const double lo = slider.getMinimum(), hi = slider.getMaximum();
    const double shown = juce::jlimit (lo, hi, engineValue);
    // The tolerance scales with the range: on a 20 to 20000 travel it is about 0.02, so only a
    // real change moves the knob.
    if (std::abs (shown - slider.getValue()) <= ownWriteTolerance * (hi - lo))
        return;
    // No notification is sent, so a value from the engine is not written back through the owner's
    // change callback.
    slider.setValue (shown, juce::dontSendNotification);
    updateValueLabel();
}

void KnobComponent::paint (juce::Graphics& g)
{
    // Skipped while the readout is hidden or has not been laid out yet.
    if (valueLabel.isVisible() && valueLabel.getWidth() > 0)
        qxt::lcdPill (g, valueLabel.getBounds().toFloat(), juce::Colour (0xff3a2d14),
                      0.08f * (float) valueLabel.getWidth(), 1.5f);
}

void KnobComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    // Below 8 pixels either way the children keep their previous bounds.
    if (w < 8 || h < 8)
        return;

    // Worked example, 80 by 100 with the caption at the bottom: caption at y 87, readout at y 72,
    // rest becomes 70, and the slider is 70 square at y 0. With the caption on top the readout
    // lands at y 85 and the slider is 66 square at y 17.
    const int nameH = juce::jmin (13, h);
    int rest = h - nameH;
    int top = 0;

    if (nameOnTop)
    {
        nameLabel.setBounds (0, 0, w, nameH);
        const int gap = juce::jmin (4, rest);
        top = nameH + gap;
        rest -= gap;
    }
    else
    {
        nameLabel.setBounds (0, rest, w, nameH);
    }

    const int valH = juce::jmin (15, rest);
    const auto text = valueLabel.getText();
    int valW;

    if (text.isNotEmpty())
    {
        // The text's width plus 18 pixels of margin, at least 20 and never wider than the
        // component.
        const int tw = (int) std::ceil (readoutFont().getStringWidthFloat (text)) + 18;
        valW = tw < 20 ? 20 : juce::jmin (tw, w);
    }
    else
    {
        valW = juce::jmin (50, w);
    }

    rest -= valH;
    valueLabel.setBounds ((w - valW) / 2, top + rest, valW, 15);

    rest -= juce::jmin (2, rest);
    // Kept square, between 8 and 72 pixels, centred in the space left above the readout.
    const int size = juce::jmax (8, juce::jmin (72, juce::jmin (rest, w)));
    slider.setBounds ((w - size) / 2, top + (rest - size) / 2, size, size);
}

void KnobComponent::applyDottedScale (juce::Colour colour)
{
    // drawRotarySlider picks the dotted scale for sliders with this component ID.
    slider.setComponentID ("dots");
    slider.setColour (juce::Slider::thumbColourId, colour.getARGB() == 0 ? juce::Colour (0xff74cc3e) : colour);
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8dcc8));
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8dcc8));
    repaint();
}
