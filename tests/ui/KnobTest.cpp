// The knob: readout formatting, the inline value editor, layout and the dotted-scale switch.

#include "UiPaint.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
using juce::Colour;

// The text editor's own command messages: tests deliver them synchronously instead of through
// the message loop.
constexpr int returnKeyMessage = 0x10003002;
// Each message is handed to the editor's own handleCommandMessage, so which closing path runs
// depends only on which of these three typeInto forwards.
constexpr int escapeKeyMessage = 0x10003003;
constexpr int focusLossMessage = 0x10003004;

// The expected widths below are measured with this font: the default monospaced face at 11 points,
// bold. The layout checks agree with the knob only while this matches the font the readout is
// sized with.
juce::Font readoutFont()
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold);
}

// Expected readout width: the text's width rounded up plus 18, at least 20 and at most the knob's
// width. Example: text measuring 40.3 gives 41 + 18 = 59, which stays 59 in an 80-wide knob and
// becomes 50 in a 50-wide one.
int readoutWidthFor (const juce::String& text, int knobWidth)
{
    const int tw = (int) std::ceil (readoutFont().getStringWidthFloat (text)) + 18;
    return tw < 20 ? 20 : juce::jmin (tw, knobWidth);
}

// Opens the readout's editor, puts text into it and closes it the way a key or focus change does.
void typeInto (KnobComponent& knob, const juce::String& text, int closingMessage = returnKeyMessage)
{
    knob.valueLabel.showEditor();
    auto* ed = knob.valueLabel.getCurrentTextEditor();
    // An ASSERT here returns only from this helper. The failure is still reported, but the calling
    // test goes on with its remaining checks.
    ASSERT_NE (ed, nullptr);
    ed->setText (text, false);
    // The message is dispatched through the Component base to the editor's handler and acts at
    // once. The checks right after typeInto therefore already see the committed or discarded
    // value, with no message loop involved.
    static_cast<juce::Component*> (ed)->handleCommandMessage (closingMessage);
    // Every closing message, escape included, must take the label out of edit mode.
    ASSERT_FALSE (knob.valueLabel.isBeingEdited());
}

//==============================================================================
TEST (Knob, ReadoutFormats)
{
    // Rows show the readout rules. Below 10 in magnitude there are two decimals, so 9.999 rounds
    // to "10.00". From 10 the value is whole and cut toward zero: 375.9 gives "375" and -15.7
    // gives "-15". From 1000 it is thousands with one decimal and "k". A non-empty suffix follows
    // after one space.
    const struct { double min, max, value; const char* suffix; const char* text; } cases[] = {
        { 1, 1000, 375, "ms", "375 ms" },
        { 1, 1000, 375.9, "ms", "375 ms" },
        { 20, 5000, 2500, "Hz", "2.5k Hz" },
        { -5000, 0, -2500, "", "-2.5k" },
        { 0, 20, 9.999, "", "10.00" },
        { -1, 1, -0.5, "", "-0.50" },
        { -20, 0, -15.7, "", "-15" },
        { 0, 20, 10, "", "10" },
        { 0, 1, 0, "%", "0.00 %" },
    };

    for (const auto& c : cases)
    {
        KnobComponent knob ("K", c.min, c.max, c.value, c.suffix);
        // Streaming the value names the failing row.
        EXPECT_EQ (knob.valueLabel.getText(), juce::String (c.text)) << c.value;
    }
}

TEST (Knob, FormatterReplacesTheDefaultTextWithoutSuffix)
{
    KnobComponent knob ("LEVEL", -60, 6, -6, "dB");
    // The formatter's text is used as it stands. The knob's own "dB" suffix is not appended again,
    // so the readout carries the unit only once.
    knob.formatValue = [] (double v) { return juce::String (v, 1) + " dB"; };
    // The readout is refreshed explicitly so it reflects the new formatter before it is checked.
    knob.updateValueLabel();
    EXPECT_EQ (knob.valueLabel.getText(), "-6.0 dB");

    // A synchronous slider change also re-renders through the formatter, though no onValueChange
    // is set in this test.
    knob.slider.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.valueLabel.getText(), "-12.0 dB");
}

TEST (Knob, EditorShowsTheValueWithFourDecimalsAllSelected)
{
    KnobComponent knob ("MIX", 0, 1, 0.75, "");
    knob.valueLabel.showEditor();
    auto* ed = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE (ed, nullptr);

    EXPECT_EQ (ed->getText(), "0.7500");
    // The selection spans all six characters of "0.7500", so the first keystroke replaces the
    // whole value.
    EXPECT_EQ (ed->getHighlightedRegion(), juce::Range<int> (0, 6));
    EXPECT_EQ (ed->findColour (juce::TextEditor::backgroundColourId), Colour (0xff020604));
    EXPECT_EQ (ed->findColour (juce::TextEditor::textColourId), Colour (0xffff9800));
    EXPECT_EQ (ed->findColour (juce::TextEditor::outlineColourId), Colour (0xff3a2d14));

    // Passing true discards the editor's text, so the value is left at 0.75.
    knob.valueLabel.hideEditor (true);
}

TEST (Knob, TypedValues)
{
    // NaN marks a rejected entry in the table below. Leading blanks and trailing letters are
    // tolerated, so "0.3abc" gives 0.3. Text that reads as zero or nothing ("", ".", "00.0")
    // clamps up to the minimum 1. Out-of-range numbers clamp, so 5000 becomes 1000, shown as "1.0k
    // ms". "abc", "0 ms" and non-finite input (nan, inf, ±1e999) leave both value and readout as
    // they were.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // A result of NaN means "unchanged".
    const struct { double min, max, initial; const char* typed; double result; const char* readout; } cases[] = {
        { 0, 1, 0.75, "0.3", 0.3, "0.30" },
        { 0, 1, 0.75, "  0.3", 0.3, "0.30" },
        { 0, 1, 0.75, "0.3abc", 0.3, "0.30" },
        { 0, 1, 0.75, "abc", nan, "0.75" },
        { 1, 1000, 375, "0", 1, "1.00 ms" },
        { 1, 1000, 375, ".", 1, "1.00 ms" },
        { 1, 1000, 375, "", 1, "1.00 ms" },
        { 1, 1000, 375, "00.0", 1, "1.00 ms" },
        { 1, 1000, 375, "0 ms", nan, "375 ms" },
        { 1, 1000, 375, "5000", 1000, "1.0k ms" },
        { 1, 1000, 375, "-40", 1, "1.00 ms" },
        { 1, 1000, 375, "nan", nan, "375 ms" },
        { 1, 1000, 375, "inf", nan, "375 ms" },
        { 1, 1000, 375, "1e999", nan, "375 ms" },
        { 1, 1000, 375, "-1e999", nan, "375 ms" },
    };

    for (const auto& c : cases)
    {
        // Only ranges starting at 1 get the "ms" suffix, which is why those readouts end in " ms".
        KnobComponent knob ("TIME", c.min, c.max, c.initial, c.min >= 1 ? "ms" : "");
        int ownerCalls = 0;
        // Counts how often the slider notifies and refreshes the readout the way an owner's
        // handler would.
        knob.slider.onValueChange = [&] { ++ownerCalls; knob.updateValueLabel(); };

        typeInto (knob, c.typed);

        // For rejected entries the slider must still hold its initial value.
        const double expected = std::isnan (c.result) ? c.initial : c.result;
        EXPECT_DOUBLE_EQ (knob.slider.getValue(), expected) << "typed '" << c.typed << "'";
        EXPECT_EQ (knob.valueLabel.getText(), juce::String (c.readout)) << "typed '" << c.typed << "'";
        // An accepted entry notifies exactly once, even when it clamps ("-40" becomes 1). A
        // rejected entry never notifies.
        EXPECT_EQ (ownerCalls, std::isnan (c.result) ? 0 : 1) << "typed '" << c.typed << "'";
    }
}

TEST (Knob, LossOfFocusAppliesTheTypedText)
{
    KnobComponent knob ("TIME", 1, 1000, 375, "ms");
    // Losing focus commits like Return. 120 is at least 10, so it shows as a whole number.
    typeInto (knob, "120", focusLossMessage);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 120.0);
    EXPECT_EQ (knob.valueLabel.getText(), "120 ms");
}

TEST (Knob, EscapeLeavesTheValueUnchanged)
{
    // Readouts that do not read back as their value: a "k" readout, a truncated one and a formatter's.
    struct Case { double min, max, initial; bool formatter; };
    // 2500 reads "2.5k Hz", 375.6 reads "375 Hz" and the formatter shows "GAIN -6.0". Committing
    // any of these readouts back would change the value, so escape must keep the original
    // untouched.
    const Case cases[] = { { 20, 5000, 2500, false }, { 1, 1000, 375.6, false }, { -60, 6, -6, true } };

    for (const auto& c : cases)
    {
        KnobComponent knob ("K", c.min, c.max, c.initial, "Hz");
        if (c.formatter)
        {
            knob.formatValue = [] (double v) { return "GAIN " + juce::String (v, 1); };
            knob.updateValueLabel();
        }
        const auto readout = knob.valueLabel.getText();

        // A different value is typed so that any accidental commit would show as a change.
        typeInto (knob, "7", escapeKeyMessage);

        EXPECT_DOUBLE_EQ (knob.slider.getValue(), c.initial) << readout;
        // The readout must be the very same text, not one regenerated from a parsed value.
        EXPECT_EQ (knob.valueLabel.getText(), readout);
    }
}

TEST (Knob, EditRelaysTheReadoutOut)
{
    KnobComponent knob ("TIME", 1, 1000, 375, "ms");
    // At 80 wide, the cap in readoutWidthFor does not cut "375 ms" short.
    knob.setSize (80, 100);
    EXPECT_EQ (knob.valueLabel.getWidth(), readoutWidthFor ("375 ms", 80));

    // A value change alone keeps the old layout; an edit lays the knob out again.
    knob.slider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.valueLabel.getText(), "5.00 ms");
    // The width is still sized for "375 ms", although the text now reads "5.00 ms".
    EXPECT_EQ (knob.valueLabel.getWidth(), readoutWidthFor ("375 ms", 80));

    // A committed edit lays the knob out again, so the width now fits "2.00 ms".
    typeInto (knob, "2");
    EXPECT_EQ (knob.valueLabel.getText(), "2.00 ms");
    EXPECT_EQ (knob.valueLabel.getWidth(), readoutWidthFor ("2.00 ms", 80));
}

//==============================================================================
TEST (Knob, NameOnTopLayout)
{
    KnobComponent knob ("TIME", 1, 1000, 375, "ms");
    knob.nameOnTop = true;
    knob.setSize (60, 90);

    const int valW = readoutWidthFor ("375 ms", 60);
    // In 60 x 90, the name strip is 13 high at the top and the slider is 56 square at (2, 17). The
    // readout is 15 high at y 75 (17 + 56 + 2) and centred horizontally at (60 - valW) / 2.
    EXPECT_EQ (knob.nameLabel.getBounds(), juce::Rectangle<int> (0, 0, 60, 13));
    EXPECT_EQ (knob.valueLabel.getBounds(), juce::Rectangle<int> ((60 - valW) / 2, 75, valW, 15));
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (2, 17, 56, 56));
}

TEST (Knob, NameAtTheBottomLayouts)
{
    // In the first two rows the readout sits directly above the name strip: 77 - 15 = 62 and 107 -
    // 15 = 92. In the cramped row that would be -8, and the readout is at 0 instead. The slider is
    // centred across: (120 - 72) / 2 = 24 and (30 - 8) / 2 = 11.
    const struct { int w, h; juce::Rectangle<int> name, slider; int valueY; } cases[] = {
        { 60, 90, { 0, 77, 60, 13 }, { 0, 0, 60, 60 }, 62 },
        { 120, 120, { 0, 107, 120, 13 }, { 24, 9, 72, 72 }, 92 },   // the slider is at most 72 square
        { 30, 20, { 0, 7, 30, 13 }, { 11, -4, 8, 8 }, 0 },         // cramped: the slider stays 8 square
    };

    for (const auto& c : cases)
    {
        KnobComponent knob ("RATE", 0, 1, 0.5, "");
        knob.setSize (c.w, c.h);
        EXPECT_EQ (knob.nameLabel.getBounds(), c.name) << c.w << " x " << c.h;
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.w << " x " << c.h;
        EXPECT_EQ (knob.valueLabel.getY(), c.valueY) << c.w << " x " << c.h;
        EXPECT_EQ (knob.valueLabel.getHeight(), 15);
    }
}

TEST (Knob, EmptyReadoutIsFiftyWide)
{
    KnobComponent knob ("RATE", 0, 1, 0.5, "");
    knob.formatValue = [] (double) { return juce::String(); };
    knob.updateValueLabel();
    knob.setSize (80, 100);
    // An empty readout gets 50, not the 20 that the text-width rule would give for 0 + 18.
    EXPECT_EQ (knob.valueLabel.getWidth(), 50);
}

TEST (Knob, TooSmallKnobIsNotLaidOut)
{
    KnobComponent knob ("RATE", 0, 1, 0.5, "");
    knob.setSize (60, 90);
    const auto slider = knob.slider.getBounds();
    const auto value = knob.valueLabel.getBounds();
    const auto name = knob.nameLabel.getBounds();

    // At 7 wide or 7 high, setSize leaves every child where the 60 x 90 layout placed it.
    for (auto size : { juce::Point<int> (7, 90), juce::Point<int> (60, 7) })
    {
        knob.setSize (size.x, size.y);
        EXPECT_EQ (knob.slider.getBounds(), slider);
        EXPECT_EQ (knob.valueLabel.getBounds(), value);
        EXPECT_EQ (knob.nameLabel.getBounds(), name);
    }
}

//==============================================================================
TEST (Knob, DottedScale)
{
    // The first row's colour is replaced by a fixed thumb colour. The other two pass through
    // unchanged, the translucent one included.
    const struct { juce::uint32 given, thumb; } cases[] = {
        { 0x00000000, 0xff74cc3e },
        { 0xffffb41f, 0xffffb41f },
        { 0x80ff0000, 0x80ff0000 },
    };

    for (const auto& c : cases)
    {
        KnobComponent knob ("RATE", 0, 1, 0.5, "");
        knob.applyDottedScale (Colour (c.given));
        // "dots" is the same ID the layer-cache scenes set on a plain slider to get the dotted
        // scale.
        EXPECT_EQ (knob.slider.getComponentID(), "dots");
        EXPECT_EQ (knob.slider.findColour (juce::Slider::thumbColourId).getARGB(), c.thumb);
        // Both labels take one fixed text colour, whatever colour is given.
        EXPECT_EQ (knob.nameLabel.findColour (juce::Label::textColourId), Colour (0xffe8dcc8));
        EXPECT_EQ (knob.valueLabel.findColour (juce::Label::textColourId), Colour (0xffe8dcc8));
    }
}

TEST (Knob, PaintsTheWellBehindTheReadoutOnly)
{
    DeckhallLookAndFeel lnf;
    KnobComponent knob ("TIME", 1, 1000, 375, "ms");
    knob.setLookAndFeel (&lnf);
    knob.setSize (60, 90);

    // paint covers the knob's own layer only, without children. The well behind the readout is
    // opaque, while the slider's area at (30, 30) stays empty.
    const auto img = uitest::paintInto (60, 90, [&] (juce::Graphics& g) { knob.paint (g); });
    const auto well = knob.valueLabel.getBounds();
    EXPECT_EQ (img.getPixelAt (well.getCentreX(), well.getCentreY()).getAlpha(), 255);
    EXPECT_EQ (img.getPixelAt (30, 30).getAlpha(), 0);

    // The whole knob, children included: the slider draws in the middle, the readout's text in cream.
    const auto all = uitest::snapshot (knob);
    // The snapshot includes children, so the slider's centre now has drawn pixels.
    EXPECT_GT (all.getPixelAt (knob.slider.getBounds().getCentreX(), knob.slider.getBounds().getCentreY()).getAlpha(), 0);

    knob.setLookAndFeel (nullptr);
}

TEST (Knob, DoubleClickReturnsToTheInitialValue)
{
    KnobComponent knob ("TIME", 1, 1000, 375, "ms");
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    // The double-click return value is the initial value given to the constructor.
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), 375.0);
    // Opening the readout editor needs a double-click; a single click does not open it.
    EXPECT_TRUE (knob.valueLabel.isEditableOnDoubleClick());
    EXPECT_FALSE (knob.valueLabel.isEditableOnSingleClick());
}
} // namespace
