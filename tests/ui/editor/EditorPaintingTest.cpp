// The window's background (scan lines, screws, logo, MIDI lamp) and the quick guide's layout.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"
#include "ui/editor/QuilloLogo.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;

namespace
{
struct EditorPainting : ::testing::Test, EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;

    void SetUp() override { editor = open(); }

    // The background alone, as the framework paints it before the panels.
    juce::Image background()
    {
        // Paints through the editor's own paint() alone into an image of its current size, so a
        // height change after the effects open shows up in the next call.
        return uitest::paintInto (editor->getWidth(), editor->getHeight(), [this] (juce::Graphics& g) { editor->paint (g); });
    }

    // Drives the panel's toggle callback directly, as a click would, so the editor resizes; the
    // screw test expects 408 collapsed and 538 expanded.
    void setEffectsExpanded (bool on)
    {
        editor->delayPanel->expanded = on;
        editor->delayPanel->onExpandToggle();
    }
};

// Rows of column x that differ from the plain background (column `plainX` of the same row,
// which only the scan lines touch), between rows from and to: their centre, in pixels.
double centreOfMarkedRows (const juce::Image& img, int x, int plainX, int from, int to)
{
    // -1 means no differing row has been found yet; if none is found the function returns -1.0.
    int first = -1, last = -1;
    for (int y = from; y < to; ++y)
    {
        if (uitest::channelDistance (img.getPixelAt (x, y), img.getPixelAt (plainX, y)) > 3)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    // The centre of the inclusive span first..last: rows 12 to 21 marked give (12 + 21 + 1) / 2 =
    // 17.0.
    return first < 0 ? -1.0 : (first + last + 1) / 2.0;
}

// ff111111 under white or black at the given alpha, as the renderer blends one channel.
int blendedChannel (bool white, float alpha)
{
    // Alpha is clamped and rounded to 0..255; 0.01 gives roundToInt (2.55) = 3.
    const int a = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));
    const int src = white ? 255 : 0;
    // Integer blend of the 0x11 background toward the source: white at a = 3 gives (17 * 252 + 255
    // * 3) / 255 = 5049 / 255, which truncates to 19.
    return (0x11 * (255 - a) + src * a) / 255;
}
} // namespace

TEST_F (EditorPainting, TwoPaintsAreIdentical)
{
    EXPECT_TRUE (uitest::sameImage (background(), background()));
    EXPECT_TRUE (uitest::sameImage (uitest::snapshot (*editor), uitest::snapshot (*editor)));
}

TEST_F (EditorPainting, ScanLinesFollowTheFixedSequence)
{
    const auto img = background();
    // The test replays one seed and one draw order, a float and then a bool for each even row. The
    // skipped stripe rows still draw, so the rows after them stay in step with the sequence.
    juce::Random random (5358151);
    for (int y = 0; y < img.getHeight(); y += 2)
    {
        const float alpha = 0.006f + 0.016f * random.nextFloat();
        const bool white = random.nextBool();
        if (y >= 34 && y <= 36)
            continue; // the stripes
        // Column 600 is taken as plain background, and the tolerance of 1 absorbs rounding in the
        // renderer's blend.
        EXPECT_NEAR (img.getPixelAt (600, y).getRed(), blendedChannel (white, alpha), 1) << "row " << y;
        EXPECT_EQ (img.getPixelAt (600, y + 1), juce::Colour (0xff111111)) << "row " << y + 1 << " stays plain";
    }
}

TEST_F (EditorPainting, ScrewsSitInTheFourCorners)
{
    for (bool expanded : { false, true })
    {
        setEffectsExpanded (expanded);
        const int h = expanded ? 538 : 408;
        ASSERT_EQ (editor->getHeight(), h);
        const auto img = background();
        for (int x : { 14, 1510 })
        {
            // Both columns 14 and 1510 must show a screw centred on row 17 at the top and on row h
            // - 11 at the bottom.
            EXPECT_NEAR (centreOfMarkedRows (img, x, 600, 5, 30), 17.0, 0.5) << "x " << x;
            EXPECT_NEAR (centreOfMarkedRows (img, x, 600, h - 25, h), h - 11.0, 0.5) << "x " << x << ", height " << h;
        }
        // Gives the same bottom check as fixed numbers: 408 - 11 = 397 and 538 - 11 = 527.
        EXPECT_NEAR (centreOfMarkedRows (img, 14, 600, h - 25, h), expanded ? 527.0 : 397.0, 0.5);
    }
}

TEST_F (EditorPainting, MidiLampOnAndOff)
{
    const struct { bool on; juce::uint32 inner; } cases[] = { { true, 0xff46d24a }, { false, 0xff13220f } };
    for (const auto& c : cases)
    {
        editor->midiLampOn = c.on;
        const auto img = background();
        EXPECT_EQ (img.getPixelAt (1145, 13), juce::Colour (c.inner)) << "lamp " << c.on;
        // Row 9 of the lamp's column is expected to be its black rim, within a channel distance of
        // 3.
        EXPECT_LE (uitest::channelDistance (img.getPixelAt (1145, 9), juce::Colours::black), 3) << "its black rim";

        // Between the rim and the glow's edge: green only while lit.
        const auto glow = img.getPixelAt (1140, 13);
        if (c.on)
            EXPECT_GT (glow.getGreen(), glow.getRed() + 20);
        else
            EXPECT_EQ (glow, img.getPixelAt (600, 13));
    }
}

TEST (EditorLogo, OurOwnArtworkDecodes)
{
    const auto& logo = QuilloLogoData::image();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 549);
    EXPECT_EQ (logo.getHeight(), 184);
    EXPECT_TRUE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0) << "transparent around the artwork";
    // Comparing addresses checks that image() hands back one shared object rather than decoding
    // again.
    EXPECT_EQ (&logo, &QuilloLogoData::image()) << "decoded once";

    bool anyOpaque = false;
    // The search stops at the first fully opaque pixel on row 60.
    for (int x = 0; x < logo.getWidth() && ! anyOpaque; ++x)
        anyOpaque = logo.getPixelAt (x, 60).getAlpha() == 255;
    EXPECT_TRUE (anyOpaque);
}

TEST_F (EditorPainting, TheLogoSitsAtTheRightOfTheHeader)
{
    const auto img = background();
    int marked = 0;
    // Counts pixels in the logo box that differ from the plain column by more than 8; more than 60
    // must differ.
    for (int y = 7; y < 20; ++y)
        for (int x = 1452; x < 1490; ++x)
            marked += uitest::channelDistance (img.getPixelAt (x, y), img.getPixelAt (600, y)) > 8 ? 1 : 0;
    EXPECT_GT (marked, 60);

    for (int y = 0; y < 30; ++y)
    {
        // Columns 1449 and 1493 must match the plain background over the top 30 rows, which bounds
        // the logo between them.
        EXPECT_EQ (img.getPixelAt (1449, y), img.getPixelAt (600, y)) << "left of the logo box, row " << y;
        EXPECT_EQ (img.getPixelAt (1493, y), img.getPixelAt (600, y)) << "right of the logo box, row " << y;
    }
}

TEST (HelpOverlayLayout, ColumnsAndRowsAtEachDesignHeight)
{
    using Overlay = HowlgateAudioProcessorEditor::HelpOverlay;
    // Column starts step by the column width, 468: 60 + 468 = 528 and 528 + 468 = 996.
    const int columnX[] = { 60, 528, 996 };
    const size_t rowCounts[] = { 9, 9, 7 };

    for (int h : { 232, 362, 408, 538 })
    {
        // layoutFor is called without an editor, for the fixed width of 1524 and each design
        // height.
        const auto layout = Overlay::layoutFor (1524, h);
        EXPECT_EQ (layout.title, juce::Rectangle<int> (60, 30, 1404, 34)) << h;
        for (int c = 0; c < Overlay::numColumns; ++c)
        {
            const auto& column = layout.columns[c];
            EXPECT_EQ (column.title, juce::Rectangle<int> (columnX[c], 70, 468, 18)) << "height " << h << ", column " << c;
            ASSERT_EQ (column.rows.size(), rowCounts[c]);
            for (size_t r = 0; r < column.rows.size(); ++r)
            {
                // At 232 the columns hold five full rows and a sixth 14 high; every row fits otherwise.
                const int expected = h > 232 ? 20 : (r < 5 ? 20 : (r == 5 ? 14 : 0));
                EXPECT_EQ (column.rows[r].getHeight(), expected) << "height " << h << ", column " << c << ", row " << r;
                // Rows of zero height are not checked for position.
                if (expected > 0)
                {
                    // Rows start just under the column title (70 + 18 = 88) and step by 20, so row
                    // 5 sits at 188.
                    EXPECT_EQ (column.rows[r].getY(), 88 + 20 * (int) r);
                }
            }
        }
    }
}
