// Popup menus, combo boxes, labels and tooltips: sizes, bounds and the pixels that carry meaning.

#include "UiPaint.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PanelKit.h"

#include <gtest/gtest.h>

namespace
{
using juce::Colour;

// Fixture for every menu test. Each test gets its own look and feel, and the helpers below only
// paint or read images, so no state carries from one call to the next.
class Menus : public ::testing::Test
{
protected:
    DeckhallLookAndFeel lnf;

    // Paints one popup-menu item into a w by h image. The flags pass straight to drawPopupMenuItem
    // with no shortcut text, icon or text colour, so each test varies only the flags it names.
    juce::Image item (int w, int h, bool separator, bool active, bool highlighted, bool ticked,
                      bool subMenu, const juce::String& text)
    {
        return uitest::paintInto (w, h, [&] (juce::Graphics& g)
        {
            lnf.drawPopupMenuItem (g, { 0, 0, w, h }, separator, active, highlighted, ticked, subMenu,
                                   text, {}, nullptr, nullptr);
        });
    }

    // The most opaque pixel inside a rectangle: on text drawn alone, a fully covered glyph pixel.
    static Colour strongestIn (const juce::Image& img, juce::Rectangle<int> r)
    {
        // best starts as a default Colour, transparent black, and is replaced only by a strictly
        // more opaque pixel. A fully transparent or empty rectangle therefore yields alpha 0, and
        // on ties the first pixel in row order wins.
        Colour best;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (img.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = img.getPixelAt (x, y);
        return best;
    }

    // Leftmost column at or after x0 with a visible pixel.
    static int firstInkColumn (const juce::Image& img, int x0)
    {
        // Scans column by column, top to bottom within each column. Pixels at alpha 40 or below
        // are ignored as faint anti-aliasing, and -1 means no column qualified.
        for (int x = x0; x < img.getWidth(); ++x)
            for (int y = 0; y < img.getHeight(); ++y)
                if (img.getPixelAt (x, y).getAlpha() > 40)
                    return x;
        return -1;
    }
};

void expectNear (Colour actual, Colour expected, int tolerance, const std::string& what = {})
{
    // On failure the label and both colours are printed in display form; as an EXPECT, the test
    // goes on after it.
    EXPECT_LE (uitest::channelDistance (actual, expected), tolerance)
        << what << ": got " << actual.toDisplayString (true) << ", want " << expected.toDisplayString (true);
}

//==============================================================================
TEST_F (Menus, IdealItemSizes)
{
    const auto font = lnf.getPopupMenuFont();
    const juce::String text ("Load Preset...");

    // Separators are 50 wide: 10 high with no standard height, 12 with 24 or 25. Items are text
    // width plus 72, e.g. a 100 px string gives 172, and 18 high or the standard height.
    const struct { bool separator; int standard; int width, height; } cases[] = {
        { true, 0, 50, 10 },
        { true, 24, 50, 12 },
        { true, 25, 50, 12 },
        { false, 0, font.getStringWidth (text) + 72, 18 },
        { false, 24, font.getStringWidth (text) + 72, 24 },
    };

    for (const auto& c : cases)
    {
        // Starting both outputs at -1 exposes a call that leaves either one unset.
        int w = -1, h = -1;
        lnf.getIdealPopupMenuItemSize (text, c.separator, c.standard, w, h);
        EXPECT_EQ (w, c.width) << c.separator << " " << c.standard;
        EXPECT_EQ (h, c.height) << c.separator << " " << c.standard;
    }
}

TEST_F (Menus, FontsUseTheInterfaceFamily)
{
    juce::ComboBox box;
    const auto menu = lnf.getPopupMenuFont();
    const auto combo = lnf.getComboBoxFont (box);

    EXPECT_EQ (menu.getTypefaceName(), qxt::Typography::family());
    EXPECT_FLOAT_EQ (menu.getHeight(), 14.0f);
    EXPECT_FALSE (menu.isBold());
    EXPECT_EQ (combo.getTypefaceName(), qxt::Typography::family());
    EXPECT_FLOAT_EQ (combo.getHeight(), 11.0f);
    EXPECT_TRUE (combo.isBold());
}

TEST_F (Menus, SeparatorIsAThinLineInsetFromBothSides)
{
    // The text argument plays no part in a separator.
    const auto img = item (100, 10, true, true, false, false, false, "ignored");

    // In a 100 by 10 item the line sits only on row 5. Rows 4 and 6 stay empty, and it runs from x
    // 10 through 89, leaving 10 px bare at each end.
    expectNear (img.getPixelAt (50, 5), Colour (0xcc3a3028), 1, "middle");
    EXPECT_EQ (img.getPixelAt (50, 4).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (50, 6).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (9, 5).getAlpha(), 0);
    EXPECT_GT (img.getPixelAt (10, 5).getAlpha(), 0);
    EXPECT_GT (img.getPixelAt (89, 5).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (90, 5).getAlpha(), 0);

    // An 18 px wide separator must draw nothing at all, not even a clipped stub.
    EXPECT_TRUE (uitest::allTransparent (item (18, 10, true, true, false, false, false, {})));
}

TEST_F (Menus, HighlightOnlyForActiveItems)
{
    const int w = 160, h = 22;

    const auto active = item (w, h, false, true, true, false, false, "Preset");
    // With w 160 and h 22: the amber bar at x 5, the body at x 150, and nothing at x 157.
    expectNear (active.getPixelAt (5, h / 2), Colour (0xffffb41f), 1, "left bar");
    EXPECT_GT (active.getPixelAt (w - 10, h / 2).getAlpha(), 0) << "highlight body";
    EXPECT_EQ (active.getPixelAt (w - 3, h / 2).getAlpha(), 0) << "highlight is inset by 4";
    // Alpha is forced to 255 and the tolerance widened to 12, so only the hue of the text over the
    // highlight is compared.
    expectNear (strongestIn (active, { 30, 0, 100, h }).withAlpha ((juce::uint8) 255), Colour (0xffeadfcd), 12, "highlighted text");

    // Highlighted is true here, yet an inactive item gets neither bar nor body.
    const auto disabled = item (w, h, false, false, true, false, false, "Preset");
    EXPECT_EQ (disabled.getPixelAt (5, h / 2).getAlpha(), 0);
    EXPECT_EQ (disabled.getPixelAt (w - 10, h / 2).getAlpha(), 0);
    // Inactive text keeps its own partial alpha, 0x99, so it is compared unforced.
    expectNear (strongestIn (disabled, { 30, 0, 100, h }), Colour (0x997a6b58), 2, "inactive text");

    const auto plain = item (w, h, false, true, false, false, false, "Preset");
    expectNear (strongestIn (plain, { 30, 0, 100, h }), Colour (0xffe8dcc8), 2, "plain text");
}

TEST_F (Menus, TickedAndUntickedTextStartTogether)
{
    const int w = 160, h = 22;
    const auto ticked = item (w, h, false, false, false, true, false, "Half");
    const auto unticked = item (w, h, false, false, false, false, false, "Half");

    // Starting at column 30 passes the tick area (x 14 to 29), so both scans find the first text
    // column.
    EXPECT_EQ (firstInkColumn (ticked, 30), firstInkColumn (unticked, 30));
    // The unticked item reserves the same leading space: no ink before x 36.
    EXPECT_GE (firstInkColumn (unticked, 0), 36);

    // The tick is amber even on an inactive item; the unticked item has nothing there.
    expectNear (strongestIn (ticked, { 14, 0, 16, h }), Colour (0xffffb41f), 2, "tick");
    EXPECT_EQ (strongestIn (unticked, { 0, 0, 30, h }).getAlpha(), 0);
}

TEST_F (Menus, SubmenuChevronSitsNearTheRightEnd)
{
    const int w = 160, h = 22;
    const auto with = item (w, h, false, true, false, false, true, "More");
    const auto without = item (w, h, false, true, false, false, false, "More");

    // For w 160 and h 22 this is (137, 6, 8, 10).
    const juce::Rectangle<int> chevron (w - 23, h / 2 - 5, 8, 10);
    expectNear (strongestIn (with, chevron).withAlpha ((juce::uint8) 255), Colour (0xffe8dcc8), 12, "chevron");
    EXPECT_EQ (strongestIn (without, chevron).getAlpha(), 0);
    // Columns 146 to 159 stay empty, so the chevron ends at least 14 px from the right edge.
    EXPECT_EQ (strongestIn (with, { w - 14, 0, 14, h }).getAlpha(), 0);
}

TEST_F (Menus, BackgroundHasAnOuterAndAFaintInnerLine)
{
    const auto img = uitest::paintInto (120, 80, [&] (juce::Graphics& g) { lnf.drawPopupMenuBackground (g, 120, 80); });

    const auto top = img.getPixelAt (60, 10);
    const auto bottom = img.getPixelAt (60, 70);
    EXPECT_EQ (top.getAlpha(), 255);
    // The fill may darken downward but must never lighten toward the bottom.
    EXPECT_GE (top.getRed(), bottom.getRed());
    expectNear (top, Colour (0xff131313), 1, "near the top");
    // Row 0 holds the outer line blended over the top fill colour.
    expectNear (img.getPixelAt (60, 0), Colour (0xff131313).overlaidWith (Colour (0xe63a3028)), 2, "outer line");
    // At x 1, half-way down, a faint amber line sits over the slightly darker middle fill.
    expectNear (img.getPixelAt (1, 40), Colour (0xff121212).overlaidWith (Colour (0x1affb41f)), 2, "inner line");
}

//==============================================================================
TEST_F (Menus, ComboBoxGuardsPressedBodyAndArrow)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);

    auto paint = [&] (int w, int h, bool down)
    {
        // The image is at least 1 px in each direction, while drawComboBox still receives the raw,
        // possibly tiny, size.
        return uitest::paintInto (juce::jmax (w, 1), juce::jmax (h, 1), [&] (juce::Graphics& g)
                                  { lnf.drawComboBox (g, w, h, down, 0, 0, w, h, box); });
    };

    // Too narrow (4 px) or too short (4 px), the box paints nothing.
    EXPECT_TRUE (uitest::allTransparent (paint (4, 24, false)));
    EXPECT_TRUE (uitest::allTransparent (paint (120, 4, false)));

    const auto up = paint (120, 24, false);
    const auto down = paint (120, 24, true);
    // Pressing darkens the body at (40, 12).
    EXPECT_LT (down.getPixelAt (40, 12).getRed(), up.getPixelAt (40, 12).getRed());
    EXPECT_GT (up.getPixelAt (40, 3).getRed(), up.getPixelAt (40, 20).getRed()) << "lighter at the top";

    // The arrow is probed 11 px from the right edge, at x 109.
    expectNear (up.getPixelAt (120 - 11, 12), Colour (0xffffb41f), 2, "arrow");
    box.setColour (juce::ComboBox::arrowColourId, Colour (0xff00ff00));
    // A colour set on the box itself replaces the default amber arrow.
    expectNear (paint (120, 24, false).getPixelAt (120 - 11, 12), Colour (0xff00ff00), 2, "own arrow colour");

    // Detached so the box no longer points at the fixture's look and feel.
    box.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (Menus, ValueLabelUsesItsOwnLookWhateverTheLabelSays)
{
    // The parent lets a test disable both labels at once through enablement inherited from it.
    juce::Component parent;
    juce::Label a, b;
    for (auto* l : { &a, &b })
    {
        l->setLookAndFeel (&lnf);
        // This ID makes drawLabel use the value style regardless of the label's own font and
        // colour.
        l->setComponentID ("valueLabel");
        l->setText ("375 ms", juce::dontSendNotification);
        l->setJustificationType (juce::Justification::centred);
        l->setBounds (0, 0, 80, 15);
        parent.addAndMakeVisible (*l);
    }
    // Only label a gets a 30 pt font and a green text colour. Equal images for a and b show both
    // are ignored.
    a.setFont (juce::Font (30.0f));
    a.setColour (juce::Label::textColourId, Colour (0xff00ff00));

    auto paint = [&] (juce::Label& l)
    { return uitest::paintInto (80, 15, [&] (juce::Graphics& g) { lnf.drawLabel (g, l); }); };

    EXPECT_TRUE (uitest::sameImage (paint (a), paint (b)));
    expectNear (strongestIn (paint (a), { 0, 0, 80, 15 }), Colour (0xffe8dcc8), 2, "enabled");

    // Disabled through its parent: half alpha, 255 x 0.5 rounding to 128.
    parent.setEnabled (false);
    expectNear (strongestIn (paint (a), { 0, 0, 80, 15 }), Colour (0x80e8dcc8), 1, "disabled");

    for (auto* l : { &a, &b })
        l->setLookAndFeel (nullptr);
}

TEST_F (Menus, OrdinaryLabelUsesItsFontAndColourAtHalfAlphaWhenDisabled)
{
    juce::Label label;
    // An ordinary label, with no special ID, keeps its own bold 14 pt font and light blue colour.
    label.setLookAndFeel (&lnf);
    label.setText ("RATE", juce::dontSendNotification);
    label.setFont (juce::Font (14.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, Colour (0xff40c0ff));
    label.setBounds (0, 0, 80, 20);

    auto paint = [&] { return uitest::paintInto (80, 20, [&] (juce::Graphics& g) { lnf.drawLabel (g, label); }); };

    expectNear (strongestIn (paint(), { 0, 0, 80, 20 }), Colour (0xff40c0ff), 2, "enabled");
    label.setEnabled (false);
    // Disabled on the label itself, the colour keeps its RGB and drops to alpha 0x80.
    expectNear (strongestIn (paint(), { 0, 0, 80, 20 }), Colour (0x8040c0ff), 2, "disabled");

    label.setLookAndFeel (nullptr);
}

TEST_F (Menus, LabelBeingEditedDrawsOnlyBackgroundAndOutline)
{
    juce::Label editing, empty;
    for (auto* l : { &editing, &empty })
    {
        l->setLookAndFeel (&lnf);
        l->setColour (juce::Label::backgroundColourId, Colour (0xff202020));
        l->setColour (juce::Label::outlineColourId, Colour (0xffff0000));
        l->setEditable (true);
        l->setBounds (0, 0, 80, 20);
    }
    editing.setText ("12.5", juce::dontSendNotification);
    // With the editor open, drawLabel is expected to skip the text, so the image must match a
    // label with no text.
    editing.showEditor();
    ASSERT_TRUE (editing.isBeingEdited());

    auto paint = [&] (juce::Label& l)
    { return uitest::paintInto (80, 20, [&] (juce::Graphics& g) { lnf.drawLabel (g, l); }); };

    const auto img = paint (editing);
    EXPECT_TRUE (uitest::sameImage (img, paint (empty)));
    // x 0 lies on the outline; x 40 lies in the background.
    expectNear (img.getPixelAt (0, 10), Colour (0xffff0000), 1, "outline");
    expectNear (img.getPixelAt (40, 10), Colour (0xff202020), 1, "background");

    // Closing the editor with true discards its contents before the look and feel is detached.
    editing.hideEditor (true);
    for (auto* l : { &editing, &empty })
        l->setLookAndFeel (nullptr);
}

//==============================================================================
// Measured the way the look and feel lays tips out, since the font family may not be installed.
juce::Point<int> tipTextSize (const juce::String& text, float maxWidth)
{
    // Uses the 12.5 pt interface font with word wrap and a near-unbounded height. Only maxWidth
    // limits the layout, and the size is truncated to whole pixels.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, juce::Font (qxt::Typography::family(), 12.5f, juce::Font::plain));
    juce::TextLayout layout;
    layout.createLayout (s, maxWidth, 10000000.0f);
    return { (int) layout.getWidth(), (int) layout.getHeight() };
}

TEST_F (Menus, TooltipIsPlacedAwayFromTheMouseTowardTheMiddle)
{
    const juce::String tip ("Echo time in milliseconds");
    const auto size = tipTextSize (tip, 320.0f);
    // The text size plus 23 px of horizontal and 15 px of vertical padding.
    const int W = size.x + 23, H = size.y + 15;
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);

    const auto upperLeft = lnf.getTooltipBounds (tip, { 200, 150 }, screen);
    // Above and left of the centre (960, 540), the tip goes 18 px right of and 10 px below the
    // mouse.
    EXPECT_EQ (upperLeft, juce::Rectangle<int> (218, 160, W, H));

    const auto lowerRight = lnf.getTooltipBounds (tip, { 1500, 900 }, screen);
    // In the lower right, the tip's right edge is 12 px left of the mouse and its bottom 8 px
    // above it.
    EXPECT_EQ (lowerRight.getRight(), 1500 - 12);
    EXPECT_EQ (lowerRight.getBottom(), 900 - 8);
    EXPECT_EQ (lowerRight.getWidth(), W);

    // Exactly on the centre counts as the upper left.
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 960, 540 }, screen).getPosition(), juce::Point<int> (978, 550));

    // Mixed quadrants, in an area that does not start at the origin.
    const juce::Rectangle<int> second (1920, 0, 1280, 1024);
    // x 2920 is right of this area's centre (2560), and y 100 is above its centre (512). So the
    // right edge is 12 px left of the mouse and the top 10 px below it.
    const auto mixed = lnf.getTooltipBounds (tip, { 1920 + 1000, 100 }, second);
    EXPECT_EQ (mixed.getRight(), 1920 + 1000 - 12);
    EXPECT_EQ (mixed.getY(), 110);
}

TEST_F (Menus, TooltipStaysInsideItsArea)
{
    const juce::String tip ("Reverb decay");
    const juce::Rectangle<int> area (0, 0, 400, 300);

    // Near the right edge on the left half would overflow: it is pushed back inside.
    const auto nearEdge = lnf.getTooltipBounds (tip, { 199, 295 }, juce::Rectangle<int> (0, 0, 240, 300));
    // Only containment is checked here. The mouse is 5 px above the area's bottom, so a tip placed
    // below it would overflow.
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 240, 300).contains (nearEdge));

    // Larger than the area: clipped to it, left and top edges win.
    const auto tiny = juce::Rectangle<int> (50, 60, 20, 10);
    // A 20 by 10 area is smaller than any tip text, and for both mouse positions the result is
    // exactly the area.
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 55, 62 }, tiny), tiny);
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 69, 69 }, tiny), tiny);
    (void) area;
}

TEST_F (Menus, LongTooltipWrapsAt320)
{
    // Six repeats, about 258 characters, far more than one 320 px line holds.
    const juce::String tip = juce::String::repeatedString ("Sets how long the echo takes to come back. ", 6);
    const auto single = tipTextSize ("Sets", 320.0f);
    const auto b = lnf.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 1920, 1080 });

    // The width, padding included, lies between 223 and 343. It is capped by the wrap width, yet
    // the lines are well filled.
    EXPECT_LE (b.getWidth(), 320 + 23);
    EXPECT_GT (b.getWidth(), 200 + 23);
    // More than three lines tall: three single-line heights plus the 15 px padding.
    EXPECT_GT (b.getHeight(), 3 * single.y + 15);
}

TEST_F (Menus, TooltipBodyOutlineAndAccentBar)
{
    const int w = 150, h = 40;
    const auto img = uitest::paintInto (w, h, [&] (juce::Graphics& g) { lnf.drawTooltip (g, "Tap tempo", w, h); });

    // The accent bar is probed at x 3, and the body 6 px from the right edge.
    expectNear (img.getPixelAt (3, h / 2), Colour (0xffef8c20), 2, "accent bar");
    expectNear (img.getPixelAt (w - 6, h / 2), Colour (0xff0a0a0a), 1, "body");
    // The corner pixel is under half opaque, showing the rounding.
    EXPECT_LT (img.getPixelAt (0, 0).getAlpha(), 128) << "rounded corner";
    EXPECT_GT (img.getPixelAt (w / 2, 0).getRed(), 0x20) << "grey outline over the body";

    // The text is cream, inside (11, 7, w - 22, h - 14).
    int brightest = 0;
    // Only the red channel is tracked. Cream text raises it above 0xc0, while the body stays near
    // 0x0a.
    for (int y = 7; y < h - 7; ++y)
        for (int x = 11; x < w - 11; ++x)
            brightest = juce::jmax (brightest, (int) img.getPixelAt (x, y).getRed());
    EXPECT_GT (brightest, 0xc0);
}
} // namespace
