// The pad row: layout, the events a press sends, latching, and the slot-save menu with its flash.

#include "EditorTestSupport.h"
#include "ui/editor/PadBank.h"

#include <gtest/gtest.h>

using editortest::click;
using editortest::mouseEvent;

namespace
{
// Fixture: a 1508x84 bank with its menu, its delayed calls and both callbacks captured. Each test
// can then inspect what a click sent, and run or answer the deferred work by hand.
struct PadRow : ::testing::Test
{
    PadBank bank;
    editortest::MenuCapture menus;
    editortest::DelayCapture delays;
    // Each onPad call as (pad index, down), in the order it fired.
    std::vector<std::pair<int, bool>> events;
    // The slot numbers passed to onSaveSlot. They are zero-based, so S3 arrives as 2.
    std::vector<int> saved;

    void SetUp() override
    {
        bank.showMenu = menus.shower();
        bank.callAfterDelay = delays.caller();
        bank.onPad = [this] (PadBank::PadId id, bool down) { events.emplace_back ((int) id, down); };
        bank.onSaveSlot = [this] (int slot) { saved.push_back (slot); };
        bank.setSize (1508, 84);
    }

    PadBank::Pad& pad (PadBank::PadId id) { return *bank.pads[(int) id]; }
};
} // namespace

TEST_F (PadRow, LaysOutFourteenPadsInFourGroupsAt1508)
{
    // Pads in a group sit 100 apart: 94 wide plus a gap of 6. TRIGGER is 134 wide, so the pad
    // after it starts at 424+134+6 = 564. A wider gap separates groups, e.g. from 308+94 = 402 to
    // 424.
    const int xs[] = { 8, 108, 208, 308, 424, 564, 680, 780, 880, 980, 1096, 1196, 1296, 1396 };
    for (int i = 0; i < PadBank::numPads; ++i)
    {
        const int width = i == PadBank::TRIGGER ? 134 : 94;
        EXPECT_EQ (bank.pads[i]->getBounds(), juce::Rectangle<int> (xs[i], 19, width, 59)) << "pad " << i;
        EXPECT_EQ (bank.pads[i]->getComponentID(), PadBank::cids[i]);
    }
    // Each divider sits midway in a group gap: (402+424)/2 = 413, (658+680)/2 = 669 and
    // (1074+1096)/2 = 1085.
    EXPECT_EQ (bank.dividerX[0], 413);
    EXPECT_EQ (bank.dividerX[1], 669);
    EXPECT_EQ (bank.dividerX[2], 1085);
    // The last pad ends at 1396+94 = 1490, which leaves 1508-8-1490 = 10.
    EXPECT_EQ (1508 - 8 - bank.pads[PadBank::MUTE]->getRight(), 10) << "10 pixels stay free at the right";

    // Each caption spans its group's pads from above: 8 to 402 is 394 wide, and 424 to 658 is 234.
    EXPECT_EQ (bank.captionBounds[0], juce::Rectangle<int> (8, 6, 394, 11));
    EXPECT_EQ (bank.captionBounds[1], juce::Rectangle<int> (424, 6, 234, 11));
    EXPECT_EQ (bank.captionBounds[3], juce::Rectangle<int> (1096, 6, 394, 11));
}

TEST_F (PadRow, NarrowRowsGivePadsNoNegativeSize)
{
    // The pads start at y 19 and end 6 above the bottom, so a height of 10 would give a pad height
    // of -15 if computed by subtraction alone.
    bank.setSize (100, 10);
    for (auto* p : bank.pads)
    {
        EXPECT_GE (p->getWidth(), 0);
        EXPECT_GE (p->getHeight(), 0);
    }
}

TEST_F (PadRow, MomentaryPadsReportPressAndReleaseLatchingPadsEachToggle)
{
    click (pad (PadBank::TRIGGER));
    delays.runAll(); // a click shorter than the shortest hold is let go a little later
    click (pad (PadBank::HOLD));
    click (pad (PadBank::HOLD));

    // TRIGGER (4) reports a press, then a release. HOLD (5) latches, so its first click reports
    // down and its second reports up. Neither pad is left lit.
    const std::vector<std::pair<int, bool>> expected = { { 4, true }, { 4, false }, { 5, true }, { 5, false } };
    EXPECT_EQ (events, expected);
    EXPECT_FALSE (pad (PadBank::TRIGGER).lit);
    EXPECT_FALSE (pad (PadBank::HOLD).lit);
}

TEST_F (PadRow, ALatchLitByTheEditorTogglesOffOnTheNextClick)
{
    pad (PadBank::INF).lit = true;
    // Only mouseDown is sent, because a latch acts on the press. Since the pad was already lit,
    // that press reports false.
    pad (PadBank::INF).mouseDown (mouseEvent (pad (PadBank::INF)));
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0], std::make_pair ((int) PadBank::INF, false));
}

TEST_F (PadRow, RightClickOnS3OffersOneSaveItemThatSavesSlot2AndFlashes280Ms)
{
    click (pad (PadBank::S3), true);

    EXPECT_TRUE (events.empty()) << "a right-click plays nothing";
    ASSERT_EQ (menus.shown, 1);
    EXPECT_EQ (menus.target, &pad (PadBank::S3));
    const auto items = menus.items();
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0], std::make_pair (1, juce::String ("Save current siren to S3")));

    // Item 1 is the save entry. Answering it saves zero-based slot 2 and lights S3, and the
    // captured 280 ms delay turns the light off again.
    menus.onResult (1);
    EXPECT_EQ (saved, std::vector<int> { 2 });
    EXPECT_TRUE (pad (PadBank::S3).lit);
    ASSERT_EQ (delays.pending.size(), 1u);
    EXPECT_EQ (delays.pending[0].first, 280);

    delays.runAll();
    EXPECT_FALSE (pad (PadBank::S3).lit);
}

TEST_F (PadRow, DismissingTheSlotMenuSavesNothing)
{
    click (pad (PadBank::S1), true);
    // Result 0 is what a dismissed menu returns, so nothing is saved and no flash starts.
    menus.onResult (0);
    EXPECT_TRUE (saved.empty());
    EXPECT_FALSE (pad (PadBank::S1).lit);
}

TEST_F (PadRow, RightClickOnOtherPadsDoesNothing)
{
    for (auto id : { PadBank::TRIGGER, PadBank::HOLD, PadBank::CRASH, PadBank::MUTE })
        click (pad (id), true);
    EXPECT_EQ (menus.shown, 0);
    EXPECT_TRUE (events.empty());
    // HOLD is a latch, so a left click would have lit it; this right click must not.
    EXPECT_FALSE (pad (PadBank::HOLD).lit);
}

TEST (PadRowFlash, AFlashWhosePadIsGoneDoesNothing)
{
    editortest::DelayCapture delays;
    {
        PadBank bank;
        bank.callAfterDelay = delays.caller();
        // The flash queues its turn-off while the bank exists. The bank is then destroyed before
        // the delay runs.
        bank.flash (PadBank::S2);
    }
    ASSERT_EQ (delays.pending.size(), 1u);
    delays.runAll(); // must not touch the deleted pad
}

TEST (PadRowFlash, AMenuAnsweredAfterTheRowIsGoneDoesNothing)
{
    editortest::MenuCapture menus;
    int saves = 0;
    {
        PadBank bank;
        bank.setSize (1508, 84);
        bank.showMenu = menus.shower();
        bank.onSaveSlot = [&saves] (int) { ++saves; };
        click (*bank.pads[PadBank::S4], true);
    }
    // The menu answer arrives after the bank is gone, so onSaveSlot must not be called.
    menus.onResult (1);
    EXPECT_EQ (saves, 0);
}
