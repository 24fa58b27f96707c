// The end-to-end rig's own rules, without a display or a JACK server: when a measured step is
// judged or taken again, and how pictures of the window are compared.
#include "e2e/Pictures.h"
#include "e2e/TakeRule.h"

#include <gtest/gtest.h>

namespace
{
using e2e::AfterTake;

struct TakeCase
{
    std::vector<int> missedCycles; // of each take so far
    AfterTake next;
    const char* saysPart; // a part of what the output says; "" for nothing at all
};

TEST (EndToEndTakeRule, CleanRecordingsAreJudgedAndCutOnesTakenAgainUpToThreeTimes)
{
    const TakeCase cases[] = {
        { { 0 }, AfterTake::judge, "" },
        { { 1 }, AfterTake::takeAgain, "take 1 had 1 missed JACK cycles" },
        { { 7, 0 }, AfterTake::judge, "judged on take 2" },
        { { 3, 2 }, AfterTake::takeAgain, "take 2 had 2 missed JACK cycles" },
        { { 2, 5, 0 }, AfterTake::judge, "judged on take 3" },
        { { 2, 5, 1 }, AfterTake::tooBusy, "too busy to judge: 3 takes in a row had missed JACK cycles (2, 5, 1)" },
        // A take whose count is unknown proves nothing either.
        { { -1 }, AfterTake::takeAgain, "an unknown number of missed JACK cycles" },
    };
    for (const auto& c : cases)
    {
        const auto decision = e2e::afterTakes (c.missedCycles);
        SCOPED_TRACE (::testing::PrintToString (c.missedCycles));
        EXPECT_EQ (decision.next, c.next);
        if (*c.saysPart == '\0')
            EXPECT_EQ (decision.says, "");
        else
            EXPECT_NE (decision.says.find (c.saysPart), std::string::npos) << decision.says;
    }
}

// A picture of the given size in one colour.
e2e::Picture filled (int w, int h, uint8_t grey)
{
    e2e::Picture p;
    p.width = w;
    p.height = h;
    p.rgb.assign ((size_t) (w * h * 3), grey);
    return p;
}

void paint (e2e::Picture& p, e2e::Area a, uint8_t r, uint8_t g, uint8_t b)
{
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x)
        {
            auto* px = p.rgb.data() + 3 * (size_t) (y * p.width + x);
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
}

TEST (EndToEndPictures, CountsDifferencesInAnAreaAndAtAnOffset)
{
    auto a = filled (40, 30, 100);
    auto b = filled (40, 30, 100);
    paint (b, { 10, 10, 4, 3 }, 200, 100, 100); // a changed patch of 12 pixels
    paint (b, { 30, 2, 1, 1 }, 105, 103, 100);  // a trace: within 5 %
    EXPECT_EQ (e2e::countDiffering (a, a.whole(), b, 0, 0), 12);
    EXPECT_EQ (e2e::countDiffering (a, { 0, 0, 12, 12 }, b, 0, 0), 4);
    // The same area of `a` against `b` shifted so that the patch falls outside it.
    EXPECT_EQ (e2e::countDiffering (a, { 0, 0, 10, 10 }, b, 20, 15), 0);
}

TEST (EndToEndPictures, PatchesCountLeftOversButNotTextMovedByAPixel)
{
    auto fresh = filled (40, 30, 40);
    // Letters: thin strokes, drawn a pixel lower in the other picture.
    auto after = fresh;
    paint (fresh, { 5, 5, 1, 8 }, 230, 230, 230);
    paint (fresh, { 5, 5, 6, 1 }, 230, 230, 230);
    paint (after, { 5, 6, 1, 8 }, 230, 230, 230);
    paint (after, { 5, 6, 6, 1 }, 230, 230, 230);
    EXPECT_GT (e2e::countDiffering (after, after.whole(), fresh, 0, 0), 0);
    EXPECT_EQ (e2e::countPatchesDiffering (after, after.whole(), fresh, 0, 0), 0);

    // A piece of a menu's body left behind.
    paint (after, { 20, 10, 8, 6 }, 90, 90, 160);
    EXPECT_EQ (e2e::countPatchesDiffering (after, after.whole(), fresh, 0, 0), 48);
}

TEST (EndToEndPictures, ColourBoundsFindTheButtonOfThatColour)
{
    auto p = filled (60, 40, 30);
    paint (p, { 12, 20, 30, 9 }, 207, 134, 20);
    paint (p, { 14, 22, 4, 4 }, 212, 140, 26); // its text's shading, within the fuzz
    const auto bounds = e2e::colourBounds (p, 207, 134, 20, 12.0);
    ASSERT_TRUE (bounds.has_value());
    EXPECT_EQ (*bounds, (e2e::Area { 12, 20, 30, 9 }));
    EXPECT_FALSE (e2e::colourBounds (p, 0, 200, 0, 12.0).has_value());
}
} // namespace
