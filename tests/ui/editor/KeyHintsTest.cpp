// One key table, and everything that names a key agrees with it: the pads' hints and tooltips,
// the quick guide's key column and the README's key table.

#include "ui/editor/KeyTable.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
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
    const juce::StringArray asWritten = {
        "SPACE  hold-to-play (TRIGGER)",
        "H         latch on/off (HOLD)",
        "W / S   wail fast / slow",
        "R / D   ride pitch up / dive down",
        "E         spin the echo feedback",
        "I          freeze the echo (INF)",
        "C         crash the spring",
        "M        mute the dry siren (FX keep ringing)",
        "1 - 4    play siren slots S1-S4 (hold)",
    };
    const auto rows = Overlay::rowsOf (0);
    EXPECT_EQ (rows.joinIntoString ("\n"), asWritten.joinIntoString ("\n"));
    for (int r = 0; r < rows.size(); ++r)
        EXPECT_TRUE (rows[r].startsWith (Overlay::keysOfRow (r) + " ")) << rows[r];

    EXPECT_EQ (Overlay::rowsOf (1)[0], "C1 (36)   trigger, held");
    EXPECT_EQ (Overlay::rowsOf (2).size(), 7);
}

TEST (KeyHints, TheReadmesKeyTableAgreesWithTheKeyTable)
{
    ASSERT_TRUE (readme().existsAsFile()) << readme().getFullPathName();
    const auto cells = readmeKeyCells();
    const auto guideRows = HowlgateAudioProcessorEditor::HelpOverlay::rowsOf (0).size();
    ASSERT_EQ (cells.size(), guideRows) << "the README's key table has a row for each row of the guide's key column";
    for (int r = 0; r < cells.size(); ++r)
        EXPECT_EQ (cells[r], HowlgateAudioProcessorEditor::HelpOverlay::keysOfRow (r))
            << "the README names other keys than the key table plays";
}
