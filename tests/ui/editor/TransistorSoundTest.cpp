// The whole transistor sound comes back from every place the instrument keeps it: a slot stored
// and played, the session document (the Siren element and a slot record) and a siren preset file
// through either reader. Every setting differs from its default, so one a keeper drops shows.

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"
#include "support/SoundFields.h"

#include <gtest/gtest.h>

using testsupport::valuesOf;

TEST (TransistorSound, EveryKeeperGivesBackEverySetting)
{
    const auto sound = testsupport::distinctSound (2);
    const auto other = testsupport::distinctSound (0);
    const auto heard = valuesOf (sound);

    editortest::EditorFixture f;
    auto editor = f.open();
    auto& panel = *editor->sirenPanel;
    auto& synth = f.processor().synth;
    sound.store (synth);

    // A slot: stored from the voice, then played over another sound.
    editor->saveSlot (1);
    EXPECT_EQ (valuesOf (panel.slots[1]), heard);
    other.store (synth);
    editor->routePad (PadBank::S2, true);
    editor->routePad (PadBank::S2, false);
    EXPECT_EQ (valuesOf (synth), heard) << "recalled from S2";

    // The session document: the voice's sound and the slot's.
    const auto session = testsupport::saveSession (f.processor());
    testsupport::HostHarness restarted;
    testsupport::loadSession (restarted.processor(), session);
    EXPECT_EQ (valuesOf (restarted.processor().synth), heard) << "the Siren element";
    EXPECT_EQ (valuesOf (restarted.processor().slots[1]), heard) << "the slot record";

    // A siren preset file, through the menu's reader and through the chooser's.
    juce::TemporaryFile file (".qxsiren");
    ASSERT_TRUE (panel.createPresetXml().writeTo (file.getFile()));
    for (bool fromMenu : { true, false })
    {
        other.store (synth);
        if (fromMenu)
            panel.loadPresetFile (file.getFile());
        else
            panel.loadPresetFromChooser (file.getFile());
        EXPECT_EQ (valuesOf (synth), heard) << (fromMenu ? "the menu's reader" : "the chooser's reader");
    }
}
