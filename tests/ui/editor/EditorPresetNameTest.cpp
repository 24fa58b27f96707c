// The siren's preset screen names the sound that plays: after a restart, after a slot, after a
// state is loaded and after a host program, driven through the editor's own tick.

#include "EditorTestSupport.h"
#include "support/FactoryRows.h"

#include <gtest/gtest.h>

namespace
{
using editortest::EditorFixture;
using editortest::Restarted;
using editortest::sessionAfter;

const RuvoPresetRow& row (const char* name)
{
    return RuvoPanel::RUVO_PRESETS[testsupport::factoryRowIndex (RuvoPanel::RUVO_PRESETS, RuvoPanel::NUM_RUVO_PRESETS, name)];
}

juce::String shownName (HowlgateAudioProcessorEditor& e) { return e.sirenPanel->presetButton.getButtonText(); }
} // namespace

TEST (EditorPresetName, ARestartNamesTheRestoredSound)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e)
    {
        e.sirenPanel->nextPresetButton.onClick();
        ASSERT_EQ (shownName (e), "BELLS ONE");
    });

    Restarted app (state);
    EXPECT_EQ (shownName (*app.editor), "BELLS ONE");
    EXPECT_EQ (app.f.processor().synth.ruPitch.load(), row ("BELLS ONE").ruPitch);
    EXPECT_EQ (app.f.processor().synth.ruRoute.load(), row ("BELLS ONE").route);
}

TEST (EditorPresetName, APlayedSlotIsNamedByItsPadAlsoAfterARestart)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e)
    {
        e.routePad (PadBank::S2, true);
        EXPECT_EQ (shownName (e), "S2");
        e.routePad (PadBank::S2, false);
        e.timerCallback();
        EXPECT_EQ (shownName (e), "S2");
        // The default S2 is the BELLS ONE row.
        EXPECT_EQ (e.audioProcessor.synth.ruPitch.load(), row ("BELLS ONE").ruPitch);

        // A slot that holds nothing plays nothing new, so the name stays.
        e.sirenPanel->slots[3].valid = false;
        e.routePad (PadBank::S4, true);
        e.routePad (PadBank::S4, false);
        EXPECT_EQ (shownName (e), "S2");
    });

    Restarted app (state);
    EXPECT_EQ (shownName (*app.editor), "S2");
}

TEST (EditorPresetName, ALoadedStateShowsTheNameSavedWithItByTheNextTick)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e) { e.routePad (PadBank::S3, true); });

    EditorFixture f;
    auto editor = f.open();
    EXPECT_EQ (shownName (*editor), "CLASSIC WAIL");
    f.processor().setStateInformation (state.getData(), (int) state.getSize());
    editor->timerCallback();
    EXPECT_EQ (shownName (*editor), "S3");

    // A host program names its factory row.
    f.processor().setCurrentProgram (2);
    editor->timerCallback();
    EXPECT_EQ (shownName (*editor), RuvoPanel::RUVO_PRESETS[1].name);

    // A learned control moving a sound field keeps the name.
    f.processor().engineDirty.store (true);
    editor->timerCallback();
    EXPECT_EQ (shownName (*editor), RuvoPanel::RUVO_PRESETS[1].name);
}

// INIT loads the first factory sound; the screen names it as the arrows and the menu do, and the
// session keeps that name.
TEST (EditorPresetName, InitNamesTheSoundItLoads)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e)
    {
        e.sirenPanel->nextPresetButton.onClick();
        ASSERT_EQ (shownName (e), "BELLS ONE");
        e.sirenPanel->handlePresetMenuResult (SirenPanel::initItem, {});
        EXPECT_EQ (shownName (e), "CLASSIC WAIL");
        EXPECT_EQ (e.audioProcessor.sirenPresetName, "CLASSIC WAIL");
        EXPECT_EQ (e.audioProcessor.synth.ruPitch.load(), row ("CLASSIC WAIL").ruPitch);
    });

    Restarted app (state);
    EXPECT_EQ (shownName (*app.editor), "CLASSIC WAIL");
}

TEST (SessionPresetName, KeptInTheSirenElementAndReadWithinBounds)
{
    testsupport::HostHarness host;
    auto& p = host.processor();

    // Without a name the element carries none, as before names were kept.
    auto fresh = testsupport::saveSession (p);
    EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (fresh.getData()) + 8, (int) fresh.getSize() - 9)
                      .contains ("presetName"));

    p.sirenPresetName = "Dub <v1.5> & \"more\"";
    const auto saved = testsupport::saveSession (p);
    p.sirenPresetName = "something else";
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (p.sirenPresetName, "Dub <v1.5> & \"more\"");

    const struct
    {
        const char* what;
        juce::String document;
        juce::String name;
    } cases[] = {
        { "a document from before names were kept names nothing",
          "<HowlgateSession><Siren pitch=\"300\"/></HowlgateSession>", "" },
        { "a long name is cut", "<HowlgateSession><Siren presetName=\"" + juce::String::repeatedString ("x", 5000)
                                    + "\"/></HowlgateSession>",
          juce::String::repeatedString ("x", 64) },
        { "a document without a Siren element keeps the name", "<HowlgateSession/>", "kept" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.sirenPresetName = "kept";
        const auto block = testsupport::sessionEnvelope (c.document);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.sirenPresetName, c.name);
    }
}
