// The echo's and the reverb's preset screens name the sound they run: at a fresh start, after a
// restart and after a state load, as the siren's does; a state that keeps no name for them shows
// their plain screens, never the name of the sound it replaced.

#include "EditorTestSupport.h"
#include "support/FactoryRows.h"
#include "support/SessionBlocks.h"

#include <gtest/gtest.h>

namespace
{
using editortest::EditorFixture;
using editortest::Restarted;
using editortest::sessionAfter;

int delayRow (const char* name) { return testsupport::factoryRowIndex (DelayPanel::DLY_FACTORY, DelayPanel::numFactoryRows, name); }

int reverbRow (const char* name) { return testsupport::factoryRowIndex (ReverbPanel::PRESETS, ReverbPanel::numPresets, name); }

juce::String echoScreen (HowlgateAudioProcessorEditor& e) { return e.delayPanel->presetScreen.getButtonText(); }
juce::String reverbScreen (HowlgateAudioProcessorEditor& e) { return e.reverbPanel->presetScreen.getButtonText(); }

// The performer picks the echo's and the reverb's factory sounds from their menus.
void pick (HowlgateAudioProcessorEditor& e, const char* echo, const char* reverb)
{
    e.delayPanel->handlePresetMenuResult (DelayPanel::itemFactoryBase + delayRow (echo), {});
    e.reverbPanel->handlePresetMenuResult (ReverbPanel::menuFactoryBase + reverbRow (reverb), {});
}
} // namespace

TEST (EffectPresetName, ARestartNamesTheEchoAndTheReverbThatRun)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e)
    {
        pick (e, "DUB THROW", "TIGHT TANK");
        ASSERT_EQ (echoScreen (e), "DUB THROW");
        ASSERT_EQ (reverbScreen (e), "TIGHT TANK");
    });

    Restarted app (state);
    EXPECT_EQ (echoScreen (*app.editor), "DUB THROW");
    EXPECT_EQ (reverbScreen (*app.editor), "TIGHT TANK");
    const auto& echo = DelayPanel::DLY_FACTORY[delayRow ("DUB THROW")];
    const auto& spring = ReverbPanel::PRESETS[reverbRow ("TIGHT TANK")];
    EXPECT_FLOAT_EQ (app.f.processor().delay.feedback.load(), echo.feedback);
    EXPECT_FLOAT_EQ (app.f.processor().reverb.roomSize.load(), spring.decay);

    // And once more: the restored names go with the next save too.
    Restarted again (testsupport::saveSession (app.f.processor()));
    EXPECT_EQ (echoScreen (*again.editor), "DUB THROW");
    EXPECT_EQ (reverbScreen (*again.editor), "TIGHT TANK");
}

TEST (EffectPresetName, InitNamesNothingAndARestartShowsThePlainScreen)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e)
    {
        pick (e, "DUB THROW", "TIGHT TANK");
        e.delayPanel->handlePresetMenuResult (DelayPanel::itemInit, {});
        e.reverbPanel->handlePresetMenuResult (ReverbPanel::menuInit, {});
    });
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                                             (int) state.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->getChildByName ("Delay")->hasAttribute ("presetName"));
    EXPECT_FALSE (xml->getChildByName ("Reverb")->hasAttribute ("presetName"));

    Restarted app (state);
    EXPECT_EQ (echoScreen (*app.editor), "PRESET");
    EXPECT_EQ (reverbScreen (*app.editor), "PRESET");
}

TEST (EffectPresetName, ALoadedStateShowsTheNamesSavedWithItByTheNextTick)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e) { pick (e, "SIREN TAIL", "CRASH READY"); });

    EditorFixture f;
    auto editor = f.open();
    pick (*editor, "SLAPBACK", "WATERHOUSE");
    testsupport::loadSession (f.processor(), state);
    f.tick (*editor);
    EXPECT_EQ (echoScreen (*editor), "SIREN TAIL");
    EXPECT_EQ (reverbScreen (*editor), "CRASH READY");
    EXPECT_EQ (f.processor().delayPresetName, "SIREN TAIL");
    EXPECT_EQ (f.processor().reverbPresetName, "CRASH READY");
}

// A long name, as a preset file may have, comes back whole and shows as the screen cuts it.
TEST (EffectPresetName, ALongNameIsKeptWholeAndShownCut)
{
    const juce::String longName = "Rockers Long Dub Echo Name";
    const auto state = sessionAfter ([&longName] (HowlgateAudioProcessorEditor& e)
    {
        e.delayPanel->presetName = longName;
        e.delayPanel->showPresetName (longName);
        e.reverbPanel->presetName = longName;
        e.reverbPanel->showRecalledPresetName (longName);
    });

    Restarted app (state);
    EXPECT_EQ (app.f.processor().delayPresetName, longName);
    EXPECT_EQ (app.f.processor().reverbPresetName, longName);
    EXPECT_EQ (echoScreen (*app.editor), PresetFiles::shortName (longName));
    EXPECT_EQ (reverbScreen (*app.editor), PresetFiles::shortName (longName));
    EXPECT_EQ (app.editor->delayPanel->presetName, longName);
}

TEST (EffectPresetName, ADocumentFromBeforeTheNamesShowsThePlainScreens)
{
    // Saved as before: the elements carry no names.
    const juce::String older = "<HowlgateSession><Delay delayMs=\"440\" feedback=\"0.9\"/>"
                               "<Reverb roomSize=\"0.35\"/><Siren/></HowlgateSession>";

    // After a restart the screens name nothing.
    {
        EditorFixture f;
        testsupport::loadSessionText (f.processor(), older);
        auto editor = f.open();
        f.tick (*editor);
        EXPECT_EQ (echoScreen (*editor), "PRESET");
        EXPECT_EQ (reverbScreen (*editor), "PRESET");
    }

    // Loaded while the app runs, the screens drop the names of the sounds it replaced.
    EditorFixture f;
    auto editor = f.open();
    pick (*editor, "SLAPBACK", "WATERHOUSE");
    testsupport::loadSessionText (f.processor(), older);
    f.tick (*editor);
    EXPECT_EQ (echoScreen (*editor), "PRESET");
    EXPECT_EQ (reverbScreen (*editor), "PRESET");
    EXPECT_FLOAT_EQ (f.processor().delay.delayMs.load(), 440.0f);
}

// "Load a saved state..." over stale names: each screen names what the state keeps for it, or
// shows its plain screen, and the session kept afterwards holds the same, so the next start
// shows it again.
TEST (EffectPresetName, ALoadedStateReplacesTheNamesOfTheSoundsItReplaced)
{
    const struct
    {
        const char* echoName;    // empty: the state keeps none
        const char* reverbName;
    } cases[] = {
        { "SIREN TAIL", "CRASH READY" },
        { "SIREN TAIL", "" },
        { "", "CRASH READY" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("echo \"") + c.echoName + "\", reverb \"" + c.reverbName + "\"");
        const auto named = [] (const char* attribute, const char* name)
        {
            return *name == 0 ? juce::String() : juce::String (" ") + attribute + "=\"" + name + "\"";
        };
        const auto state = testsupport::sessionEnvelope (
            "<HowlgateSession><Delay delayMs=\"375\" feedback=\"0.31\"" + named ("presetName", c.echoName)
            + "/><Reverb roomSize=\"0.7\"" + named ("presetName", c.reverbName) + "/><Siren/></HowlgateSession>");
        const juce::String echoShown = *c.echoName != 0 ? c.echoName : "PRESET";
        const juce::String reverbShown = *c.reverbName != 0 ? c.reverbName : "PRESET";

        EditorFixture f;
        auto editor = f.open();
        pick (*editor, "DUB THROW", "TIGHT TANK");
        f.processor().setStateInformation (state.getData(), (int) state.getSize());
        f.tick (*editor);
        EXPECT_EQ (echoScreen (*editor), echoShown);
        EXPECT_EQ (reverbScreen (*editor), reverbShown);
        EXPECT_EQ (f.processor().delayPresetName, c.echoName);
        EXPECT_EQ (f.processor().reverbPresetName, c.reverbName);
        EXPECT_EQ (editor->delayPanel->presetName, c.echoName);
        EXPECT_EQ (editor->reverbPanel->presetName, c.reverbName);

        Restarted app (testsupport::saveSession (f.processor()));
        EXPECT_EQ (echoScreen (*app.editor), echoShown);
        EXPECT_EQ (reverbScreen (*app.editor), reverbShown);
    }
}

// A fresh start runs ONE SPRING, as the reverb menu ticks it: the screen names it, and the session
// keeps the name for the next start. The echo starts on no factory sound.
TEST (EffectPresetName, AFreshStartNamesTheSpringItRuns)
{
    const auto state = sessionAfter ([] (HowlgateAudioProcessorEditor& e)
    {
        EXPECT_EQ (reverbScreen (e), "ONE SPRING");
        EXPECT_EQ (echoScreen (e), "PRESET");
        EXPECT_EQ (e.audioProcessor.reverbPresetName, "ONE SPRING");
        EXPECT_EQ (e.audioProcessor.delayPresetName, "");

        int ticked = 0;
        const auto menu = e.reverbPanel->presetKit.menu ({});
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().isTicked)
            {
                ++ticked;
                EXPECT_EQ (it.getItem().text, "ONE SPRING");
            }
        EXPECT_EQ (ticked, 1);
    });

    Restarted app (state);
    EXPECT_EQ (reverbScreen (*app.editor), "ONE SPRING");
    EXPECT_EQ (echoScreen (*app.editor), "PRESET");
    EXPECT_FLOAT_EQ (app.f.processor().reverb.roomSize.load(), ReverbPanel::PRESETS[1].decay);
}

TEST (SessionPresetName, KeptInTheDelayAndReverbElementsAndReadWithinBounds)
{
    testsupport::HostHarness host;
    auto& p = host.processor();

    p.delayPresetName = "Dub <v1.5> & \"more\"";
    p.reverbPresetName = "TIGHT TANK";
    const auto saved = testsupport::saveSession (p);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                                             (int) saved.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("Delay")->getStringAttribute ("presetName"), p.delayPresetName);
    EXPECT_EQ (xml->getChildByName ("Reverb")->getStringAttribute ("presetName"), "TIGHT TANK");

    p.delayPresetName = p.reverbPresetName = "something else";
    testsupport::loadSession (p, saved);
    EXPECT_EQ (p.delayPresetName, "Dub <v1.5> & \"more\"");
    EXPECT_EQ (p.reverbPresetName, "TIGHT TANK");

    const struct
    {
        const char* what;
        juce::String document;
        juce::String delayName, reverbName;
    } cases[] = {
        { "names missing name nothing", "<HowlgateSession><Delay/><Reverb/></HowlgateSession>", "", "" },
        { "a long name is cut",
          "<HowlgateSession><Delay presetName=\"" + juce::String::repeatedString ("x", 5000)
              + "\"/><Reverb presetName=\"" + juce::String::repeatedString ("y", 65) + "\"/></HowlgateSession>",
          juce::String::repeatedString ("x", 64), juce::String::repeatedString ("y", 64) },
        { "an element left out keeps its name", "<HowlgateSession><Delay presetName=\"ECHO\"/></HowlgateSession>",
          "ECHO", "kept" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.delayPresetName = p.reverbPresetName = "kept";
        testsupport::loadSessionText (p, c.document);
        EXPECT_EQ (p.delayPresetName, c.delayName);
        EXPECT_EQ (p.reverbPresetName, c.reverbName);
    }
}
