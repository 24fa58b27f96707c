// One key table, and everything that names a key agrees with it: the pads' hints and tooltips,
// the quick guide's key column and the README's key table.

#include "ui/editor/KeyTable.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// The rows of the quick guide's key column as the guide words them: the pads a row plays, the
// spaces that line up its second part, and what the keys do. The keys themselves are never
// written here: they are read from the key table, so a row whose keys were typed by hand shows
// the moment the table binds another key.
struct GuideRow
{
    std::vector<PadBank::PadId> pads;
    const char* gap;
    const char* does;
};
const GuideRow guideRows[] = {
    { { PadBank::TRIGGER }, "  ", "hold-to-play (TRIGGER)" },
    { { PadBank::HOLD }, "         ", "latch on/off (HOLD)" },
    { { PadBank::FAST, PadBank::SLOW }, "   ", "wail fast / slow" },
    { { PadBank::RISE, PadBank::DIVE }, "   ", "ride pitch up / dive down" },
    { { PadBank::SPIN }, "         ", "spin the echo feedback" },
    { { PadBank::INF }, "          ", "freeze the echo (INF)" },
    { { PadBank::CRASH }, "         ", "crash the spring" },
    { { PadBank::MUTE }, "        ", "mute the dry siren (FX keep ringing)" },
    { { PadBank::S1, PadBank::S2, PadBank::S3, PadBank::S4 }, "    ", "play siren slots S1-S4 (hold)" },
};

// The keys the key table binds to a guide row's pads, as one text ("W / S", "1 - 4").
juce::String tableKeysOf (const GuideRow& row) { return keytable::keysFor (row.pads.data(), (int) row.pads.size()); }

// The compiler names this file relative to the build folder, where the test program lives.
juce::File readme()
{
    const auto buildFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    return buildFolder.getChildFile (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
        .getParentDirectory().getChildFile ("README.md");
}

// The first cells of the README's table headed "| Key | Does |", top to bottom.
juce::StringArray readmeKeyCells()
{
    juce::StringArray lines;
    lines.addLines (readme().loadFileAsString());
    juce::StringArray cells;
    bool inTable = false;
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("| Key | Does |"))
        {
            inTable = true;
            continue;
        }
        if (! inTable)
            continue;
        if (! trimmed.startsWith ("|"))
            break;
        const auto cell = trimmed.fromFirstOccurrenceOf ("|", false, false).upToFirstOccurrenceOf ("|", false, false).trim();
        if (! cell.containsOnly ("-"))
            cells.add (cell);
    }
    return cells;
}
} // namespace

TEST (KeyHints, EveryPadHasOneKeyAndItsHintAndTooltipNameIt)
{
    std::set<PadBank::PadId> played;
    std::set<int> codes;
    for (const auto& b : keytable::bindings)
    {
        EXPECT_TRUE (played.insert (b.pad).second) << "two keys for " << PadBank::cids[b.pad];
        EXPECT_TRUE (codes.insert (b.code).second) << "one key for two pads";
    }
    EXPECT_EQ ((int) played.size(), PadBank::numPads);

    PadBank row;
    for (int i = 0; i < PadBank::numPads; ++i)
    {
        const auto id = (PadBank::PadId) i;
        auto* pad = row.pads[i];
        SCOPED_TRACE (PadBank::cids[i]);
        EXPECT_EQ (pad->keyHint, keytable::keyFor (id));
        const auto tip = pad->getTooltip();
        EXPECT_FALSE (tip.contains ("{")) << tip;
        EXPECT_TRUE (tip.contains ("(" + pad->keyHint + ")") || tip.contains ("(key " + pad->keyHint + ")")) << tip;
    }

    // As the pad row's table reads them.
    EXPECT_EQ (row.pads[PadBank::TRIGGER]->keyHint, "SPACE");
    EXPECT_EQ (row.pads[PadBank::S3]->getTooltip(),
               "Hold to play the siren stored in slot 3 (key 3). Right-click to save the current sound here.");
    EXPECT_EQ (row.pads[PadBank::MUTE]->getTooltip(),
               "Kill the dry siren - the sends stay live, so only the echo/reverb is heard (M)");
}

TEST (KeyHints, TheQuickGuidesKeyColumnIsWrittenFromTheKeyTable)
{
    using Overlay = HowlgateAudioProcessorEditor::HelpOverlay;
    juce::StringArray expected;
    for (const auto& row : guideRows)
        expected.add (tableKeysOf (row) + row.gap + row.does);
    const auto rows = Overlay::rowsOf (0);
    EXPECT_EQ (rows.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    for (int r = 0; r < (int) std::size (guideRows); ++r)
        EXPECT_EQ (Overlay::keysOfRow (r), tableKeysOf (guideRows[r]));

    EXPECT_EQ (Overlay::rowsOf (1)[0], "C1 (36)   trigger, held");
    EXPECT_EQ (Overlay::rowsOf (2).size(), 7);
}

TEST (KeyHints, TheReadmesKeyTableAgreesWithTheKeyTable)
{
    ASSERT_TRUE (readme().existsAsFile()) << readme().getFullPathName();
    const auto cells = readmeKeyCells();
    ASSERT_EQ (cells.size(), (int) std::size (guideRows)) << "the README's key table has a row for each row of the guide's key column";
    for (int r = 0; r < cells.size(); ++r)
        EXPECT_EQ (cells[r], tableKeysOf (guideRows[r])) << "the README names other keys than the key table plays";
}
