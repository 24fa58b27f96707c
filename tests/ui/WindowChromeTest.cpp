// Document window title bars, their buttons, and the call-out box background.

#include "UiPaint.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PanelKit.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using juce::Colour;

// Fixture that paints window chrome through the look-and-feel's drawing calls straight into
// off-screen images, then reads the images back: titleBar produces a bar picture, and inkColumns
// and inkRows measure where the title text landed in it.
class WindowChrome : public ::testing::Test
{
protected:
    DeckhallLookAndFeel lnf;

    // The window is built but never added to the desktop (last constructor argument false), so
    // painting needs no display. A negative spaceW stands for a title space as wide as the whole
    // image, starting at spaceX.
    juce::Image titleBar (const juce::String& name, int w, int h, bool onLeft = false, int spaceX = 0, int spaceW = -1)
    {
        juce::DocumentWindow window (name, Colour (0xff111111), juce::DocumentWindow::closeButton, false);
        return uitest::paintInto (w, h, [&] (juce::Graphics& g)
        {
            lnf.drawDocumentWindowTitleBar (window, g, w, h, spaceX, spaceW < 0 ? w : spaceW, nullptr, onLeft);
        });
    }

    // Columns that hold text: any pixel above the bottom line clearly brighter than the bar.
    static juce::Range<int> inkColumns (const juce::Image& img)
    {
        // A column counts as ink once any pixel in it has red above 0x50; the break then moves on
        // to the next column. The bottom row is never scanned, because the bar draws a line there
        // that must not be mistaken for text.
        int first = -1, last = -1;
        for (int x = 0; x < img.getWidth(); ++x)
            for (int y = 0; y < img.getHeight() - 1; ++y)
                if (img.getPixelAt (x, y).getRed() > 0x50)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        // The result is half-open, [first, last + 1). When no pixel qualifies it is an empty
        // default range, which the tests use to detect a title that drew nothing.
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    // The same scan as inkColumns with the axes swapped: each row above the bottom line that holds
    // one bright pixel widens the range.
    static juce::Range<int> inkRows (const juce::Image& img)
    {
        int first = -1, last = -1;
        for (int y = 0; y < img.getHeight() - 1; ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y).getRed() > 0x50)
                {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }
};

//==============================================================================
TEST_F (WindowChrome, CloseButtonPlacement)
{
    // createDocumentWindowButton returns a new button that the unique_ptr then owns. The window
    // itself has no buttons, so positioning only touches the ones passed in.
    std::unique_ptr<juce::Button> close (lnf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    std::unique_ptr<juce::Button> minimise (lnf.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    juce::DocumentWindow window ("Tolvane Siren", Colour (0xff111111), 0, false);

    // Worked case: a 500 px bar at x 4, 26 high, puts a 14 px button at x 4 + 500 - 26 = 478, y 3
    // + 6 = 9. Bars 30 and 40 high both give 18 px, while bars 11 and 12 high give a zero-size
    // button.
    const struct { int barX, barY, barW, barH; bool left; juce::Rectangle<int> expected; } cases[] = {
        { 4, 3, 500, 26, false, { 4 + 500 - 26, 3 + 6, 14, 14 } },
        { 4, 3, 500, 40, false, { 4 + 500 - 30, 3 + 11, 18, 18 } },
        { 0, 0, 300, 30, false, { 270, 6, 18, 18 } },
        { 0, 0, 300, 11, false, { 289, 5, 0, 0 } },
        { 0, 0, 300, 12, false, { 288, 6, 0, 0 } },
        { 4, 3, 500, 26, true, { 16, 9, 14, 14 } },
    };

    for (const auto& c : cases)
    {
        // Only the close button gets real bounds. The minimise button is passed in every case and
        // must stay empty, and the maximise slot is null.
        lnf.positionDocumentWindowButtons (window, c.barX, c.barY, c.barW, c.barH, minimise.get(), nullptr,
                                           close.get(), c.left);
        EXPECT_EQ (close->getBounds(), c.expected) << "bar height " << c.barH << (c.left ? " left" : "");
        EXPECT_TRUE (minimise->getBounds().isEmpty());
    }

    // Without a close button there is nothing to place.
    lnf.positionDocumentWindowButtons (window, 0, 0, 300, 26, minimise.get(), nullptr, nullptr, false);
    EXPECT_TRUE (minimise->getBounds().isEmpty());
}

TEST_F (WindowChrome, ButtonsAreShapeButtonsThatLightUp)
{
    std::unique_ptr<juce::Button> close (lnf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    std::unique_ptr<juce::Button> minimise (lnf.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    std::unique_ptr<juce::Button> maximise (lnf.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));

    // The maximise request yields no button at all, so it is compared against null rather than
    // cast.
    ASSERT_NE (dynamic_cast<juce::ShapeButton*> (close.get()), nullptr);
    ASSERT_NE (dynamic_cast<juce::ShapeButton*> (minimise.get()), nullptr);
    EXPECT_EQ (maximise, nullptr);
    EXPECT_TRUE (close->getName().isEmpty());

    close->setSize (20, 20);
    minimise->setSize (20, 20);

    // Each state is checked at the centre pixel of a 20 x 20 button, where the cross's strokes
    // meet.
    const struct { juce::Button::ButtonState state; juce::uint32 colour; } cases[] = {
        { juce::Button::buttonNormal, 0xff7a6b58 },
        { juce::Button::buttonOver, 0xffffb41f },
        { juce::Button::buttonDown, 0xffffc552 },
    };

    for (const auto& c : cases)
    {
        close->setState (c.state);
        const auto img = uitest::snapshot (*close);
        // The cross passes through the middle; the middle of an edge is empty.
        EXPECT_LE (uitest::channelDistance (img.getPixelAt (10, 10), Colour (c.colour)), 2) << (int) c.state;
        EXPECT_EQ (img.getPixelAt (10, 1).getAlpha(), 0) << (int) c.state;
    }

    // The dash lies across the middle only.
    const auto dash = uitest::snapshot (*minimise);
    EXPECT_LE (uitest::channelDistance (dash.getPixelAt (3, 10), Colour (0xff7a6b58)), 2);
    EXPECT_EQ (dash.getPixelAt (10, 3).getAlpha(), 0);
    EXPECT_EQ (dash.getPixelAt (10, 17).getAlpha(), 0);
}

// With the native title bar switched off, the look-and-feel lays the buttons out itself. The close
// button must land where the 26-high case of CloseButtonPlacement put it, measured from the real
// title bar area.
TEST_F (WindowChrome, RealWindowShowsOnlyTheCloseButtonAtTheBarEnd)
{
    juce::DocumentWindow window ("reverb", Colour (0xff111111),
                                 juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton, false);
    window.setLookAndFeel (&lnf);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (26);
    window.setBounds (0, 0, 400, 300);

    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    const auto bar = window.getTitleBarArea();
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (bar.getRight() - 26, bar.getY() + 6, 14, 14));

    // A minimise button may or may not exist here, so it is only checked when present.
    if (auto* minimise = window.getMinimiseButton())
    {
        EXPECT_TRUE (minimise->getBounds().isEmpty());
    }

    // Detaches the look-and-feel from the window before the window is destroyed at the end of the
    // test.
    window.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (WindowChrome, TitleIsUpperCaseLetterSpacedAndCentredOnTheWholeBar)
{
    // The title space is 340 px wide and starts at 0, yet the ink's midpoint must still be within
    // 2 px of 200, the middle of the full bar.
    const int w = 400, h = 26;
    // Buttons take the right part of the title space: the title still centres on the full bar.
    const auto lower = titleBar ("reverb", w, h, false, 0, w - 60);
    const auto upper = titleBar ("REVERB", w, h, false, 0, w - 60);
    EXPECT_TRUE (uitest::sameImage (lower, upper));

    const auto cols = inkColumns (lower);
    ASSERT_FALSE (cols.isEmpty());
    EXPECT_NEAR ((cols.getStart() + cols.getEnd()) / 2.0, w / 2.0, 2.0);

    // Letter spacing: the ink is wider than the word set solid, by about 2.2 px per gap.
    const juce::Font font (qxt::Typography::family(), 0.55f * h, juce::Font::bold);
    // At h = 26 the font is 0.55 × 26 = 14.3 bold. Six letters have five gaps, so the ink should
    // be about 11 px wider than the solid word, allowing 4 px under and 2 px over.
    const float solid = font.getStringWidthFloat ("REVERB");
    EXPECT_GT ((float) cols.getLength(), solid + 5 * 2.2f - 4.0f);
    EXPECT_LT ((float) cols.getLength(), solid + 5 * 2.2f + 2.0f);
}

TEST_F (WindowChrome, TitleHeightFollowsTheBarUpToTwenty)
{
    // Cap height grows with the font: a 40 px bar gets the 20 pt cap, not 22.
    const auto small = inkRows (titleBar ("HILL", 300, 26));
    // The 26 px bar gets a 14.3 font and the 40 px bar 22, capped to 20. The 60 px bar would get
    // 33, also capped to 20, so its ink is as tall as the 40 px case.
    const auto capped = inkRows (titleBar ("HILL", 300, 40));
    const auto tall = inkRows (titleBar ("HILL", 300, 60));

    ASSERT_FALSE (small.isEmpty());
    EXPECT_GT (capped.getLength(), small.getLength());
    EXPECT_EQ (capped.getLength(), tall.getLength());

    // The character boxes (20 high) are centred on the bar: the capitals lie inside 10 .. 30.
    EXPECT_GE (capped.getStart(), 10);
    EXPECT_LE (capped.getEnd(), 30);
}

TEST_F (WindowChrome, TitleOnTheLeftStartsInTheTitleSpace)
{
    // The title space runs from 50 to 250; the ink must begin 4 to 8 px into it and end by 254.
    const auto img = titleBar ("Spring", 400, 26, true, 50, 200);
    const auto cols = inkColumns (img);
    ASSERT_FALSE (cols.isEmpty());
    EXPECT_GE (cols.getStart(), 54);
    EXPECT_LE (cols.getStart(), 58);
    EXPECT_LE (cols.getEnd(), 254);
}

TEST_F (WindowChrome, EmptyNameDrawsOnlyTheBar)
{
    const int w = 200, h = 26;
    // An empty name leaves only the bar itself. Its top pixel and the row above the bottom line
    // have different greys, and the bottom row carries a translucent line over the window colour.
    const auto img = titleBar ({}, w, h);

    EXPECT_TRUE (inkColumns (img).isEmpty());
    EXPECT_LE (uitest::channelDistance (img.getPixelAt (100, 0), Colour (0xff151515)), 1);
    EXPECT_LE (uitest::channelDistance (img.getPixelAt (100, h - 2), Colour (0xff111111)), 1);
    EXPECT_LE (uitest::channelDistance (img.getPixelAt (100, h - 1),
                                        Colour (0xff111111).overlaidWith (Colour (0xb23a3028))), 2);
}

//==============================================================================
TEST_F (WindowChrome, CallOutBodyAndOutline)
{
    juce::Component parent, content;
    parent.setSize (300, 300);
    content.setSize (100, 60);
    // The content and the highlighted area sit inside a 300 x 300 parent, which the box is given
    // to place itself in.
    juce::CallOutBox box (content, { 100, 10, 20, 20 }, &parent);

    // A 100 x 60 outline at (10, 10) with 4 px corners. The cache image starts empty.
    juce::Path outline;
    outline.addRoundedRectangle (10.0f, 10.0f, 100.0f, 60.0f, 4.0f);
    juce::Image cache;

    const auto img = uitest::paintInto (140, 100, [&] (juce::Graphics& g)
                                        { lnf.drawCallOutBoxBackground (box, g, outline, cache); });

    // The inside is filled opaque. Samples 10 px below the outline and 5 px left of it must stay
    // fully transparent, so nothing is drawn beyond the outline's stroke.
    EXPECT_EQ (img.getPixelAt (60, 40), Colour (0xff0a0a0a));
    // The grey outline straddles the path's edge.
    const auto edge = img.getPixelAt (60, 10);
    EXPECT_EQ (edge.getAlpha(), 255);
    EXPECT_GT (edge.getRed(), 0x30);
    EXPECT_EQ (edge.getRed(), edge.getBlue());
    EXPECT_EQ (img.getPixelAt (60, 80).getAlpha(), 0) << "no shadow";
    EXPECT_EQ (img.getPixelAt (5, 40).getAlpha(), 0);
}
} // namespace
