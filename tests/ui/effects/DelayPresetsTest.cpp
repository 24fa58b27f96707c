// The echo panel's factory sounds, preset menu, INIT, and the "qxdelay" files in a temporary preset
// folder: the writer, both readers with their defaults and limits, delete, and replace-on-save.

#include "DelayPanelFixture.h"
#include "support/AppWrites.h"

#include <cmath>

namespace
{
// Adds a temporary preset folder to the echo panel fixture, plus helpers that drive the panel's
// menu, chooser and question paths. The recorder rec captures those requests, and the tests answer
// them by hand.
class EchoPresets : public delaytest::EchoPanel
{
protected:
    delaytest::TemporaryHome home;

    // Every helper writes into and lists this folder, supplied by the fixture's temporary home.
    juce::File folder() const { return home.presetFolder(); }

    juce::File writePreset (const juce::String& name, const juce::String& attributes,
                            const juce::String& root = "DelayPreset")
    {
        folder().createDirectory();
        auto f = folder().getChildFile (name);
        // Writes a one-element XML file with the given root and attributes, failing the test if
        // the write fails. The root can be changed to give files the readers must refuse.
        EXPECT_TRUE (f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + attributes + "/>\n"));
        return f;
    }

    // LOAD through the menu item and the chooser.
    void loadFull (const juce::File& f)
    {
        // The LOAD item asks for a chooser, and the recorded flag is false for LOAD and true for
        // SAVE.
        panel->handlePresetMenuResult (DelayPanel::itemLoad, {});
        ASSERT_EQ (rec.chooserRequests.back(), false);
        // The file is handed over as the chooser's answer; the tests pass an empty File to cancel
        // the chooser.
        rec.chooserResult (f);
    }

    // The saved-presets item of the menu the preset screen opens, for the file of this name.
    void loadFromMenu (const juce::String& fileName)
    {
        press (panel->presetScreen);
        ASSERT_TRUE (rec.menu.has_value());
        // The item id is itemFileBase plus the file's index in the same qxdelay listing the menu
        // is built from, so this helper relies on both using one order.
        const auto files = qxt::RetroPanelChrome::getPresetsInDir ("qxdelay");
        for (int i = 0; i < files.size(); ++i)
            if (files[i].getFileName() == fileName)
                return rec.menuResult (DelayPanel::itemFileBase + i);
        // Reached only when no listed file has that name.
        FAIL() << "no menu item for " << fileName;
    }

    void save (const juce::File& chosen)
    {
        folder().createDirectory();  // a chooser returns files of folders that exist
        panel->handlePresetMenuResult (DelayPanel::itemSave, {});
        // True marks the request as the SAVE chooser.
        ASSERT_EQ (rec.chooserRequests.back(), true);
        rec.chooserResult (chosen);
        // Pending app writes are finished before returning, so callers can read the file straight
        // away.
        testsupport::finishAppWrites();
    }

    // Items of a menu as text: "id:text" ("*" when ticked), "---", "[header]", "name>{...}".
    static juce::String describe (const juce::PopupMenu& m)
    {
        juce::StringArray parts;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                parts.add ("---");
            else if (item.isSectionHeader)
                parts.add ("[" + item.text + "]");
            else if (item.subMenu != nullptr)
                parts.add (item.text + ">{" + describe (*item.subMenu) + "}");
            else
                parts.add (juce::String (item.itemID) + ":" + item.text + (item.isTicked ? "*" : "")
                           + (item.isEnabled ? "" : "(disabled)"));
        }
        return parts.joinIntoString (" ");
    }

    void expectRendersFinite()
    {
        // Pending coefficients are applied so the render runs on the filters the load just asked
        // for.
        delay.applyPendingCoefficients();
        std::vector<float> in (480);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (float) std::sin (0.05 * (double) i);
        juce::AudioBuffer<float> out (2, 480);
        // 400 blocks of 480 samples make 192000 samples, more than the 96000 samples of the 2000
        // ms top delay. The input therefore comes round the loop at least once, and a bad value
        // reaching feedback would show.
        for (int block = 0; block < 400; ++block)
        {
            // The same sine is staged as both input channels; processLoop then renders into the
            // cleared buffer.
            delay.stageInput (in.data(), in.data(), 480, 1.0f);
            out.clear();
            delay.processLoop (out, 0, 480);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 480; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "block " << block;
        }
    }
};

// Factory items run from 800 to 811, one per factory row in table order.
const juce::String factoryMenu =
    "Factory Presets>{800:SLAPBACK 801:1/8 DUB 802:DOTTED 1/8 803:1/4 ECHO 804:DUB THROW 805:SPACE DUB "
    "806:TAPE SLAP 807:ROCKERS 1/4 808:STEPPERS THROW 809:PING TRIPLET 810:WASH (LONG) 811:SIREN TAIL}";
} // namespace

//==============================================================================
TEST_F (EchoPresets, ArrowsStepThroughTheFactoryRows)
{
    press (panel->nextPresetButton);
    EXPECT_EQ (panel->presetIndex, 1);
    EXPECT_EQ (panel->presetScreen.getButtonText(), "1/8 DUB");
    // Row 1 sets 214 ms.
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 214.0f);

    panel->presetIndex = -1;
    // From -1, prev goes to the last row, 11. The arrows wrap at both ends: next from 11 gives 0,
    // and prev from 0 gives 11.
    press (panel->prevPresetButton);
    EXPECT_EQ (panel->presetIndex, 11);
    EXPECT_EQ (panel->presetName, "SIREN TAIL");

    press (panel->nextPresetButton);
    EXPECT_EQ (panel->presetIndex, 0);
    EXPECT_EQ (panel->presetScreen.getButtonText(), "SLAPBACK");
    press (panel->prevPresetButton);
    EXPECT_EQ (panel->presetIndex, 11);
}

TEST_F (EchoPresets, FactoryRowsReachTheEchoAndTheKnobs)
{
    for (int i = 0; i < DelayPanel::numFactoryRows; ++i)
    {
        const auto& row = DelayPanel::DLY_FACTORY[i];
        // Result itemFactoryBase + i loads row i into the echo fields, the sample count, the knobs
        // and the screen name.
        panel->handlePresetMenuResult (DelayPanel::itemFactoryBase + i, {});
        EXPECT_FLOAT_EQ (delay.delayMs.load(), row.delayMs) << row.name;
        EXPECT_EQ (delay.delaySamples.load(), delay.msToSamples (row.delayMs));
        EXPECT_FLOAT_EQ (delay.feedback.load(), row.feedback);
        EXPECT_FLOAT_EQ (delay.mix.load(), row.mix);
        EXPECT_FLOAT_EQ (delay.damp.load(), row.damp);
        EXPECT_FLOAT_EQ (delay.output.load(), row.output);
        EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getValue(), row.delayMs);
        EXPECT_DOUBLE_EQ (panel->wetKnob->slider.getValue(), row.mix);
        EXPECT_EQ (panel->presetScreen.getButtonText(), row.name);
    }

    // Id 804 is row 4: 440 ms with 0.9 feedback shown as 90%. The next arrow then moves to row 5.
    panel->handlePresetMenuResult (804, {});
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 440.0f);
    EXPECT_FLOAT_EQ (delay.feedback.load(), 0.9f);
    EXPECT_EQ (text (*panel->feedbackKnob), "90%");
    EXPECT_EQ (panel->presetScreen.getButtonText(), "DUB THROW");
    press (panel->nextPresetButton);
    EXPECT_EQ (panel->presetName, "SPACE DUB");

    // Out-of-table numbers change nothing.
    for (int r : { 0, 799, 812, 4, 99, 100, 600 })
        panel->handlePresetMenuResult (r, {});
    EXPECT_EQ (panel->presetIndex, 5);
    EXPECT_TRUE (rec.chooserRequests.empty());
    EXPECT_TRUE (rec.questions.empty());
}

TEST_F (EchoPresets, MenuShapes)
{
    press (panel->presetScreen);
    ASSERT_TRUE (rec.menu.has_value());
    // With no saved files, the menu holds only save, load, INIT and the factory submenu.
    EXPECT_EQ (describe (*rec.menu),
               "1:Save Preset... 2:Load Preset... --- 3:Reset to Default (INIT) --- " + factoryMenu);
    EXPECT_TRUE (folder().isDirectory()) << "listing creates the folder";

    writePreset ("b.qxdelay", "delayMs=\"100\"");
    writePreset ("A.qxdelay", "delayMs=\"100\"");
    // Only the qxdelay extension is listed. Saved items start at 100 and the delete submenu at
    // 600, both in listing order.
    writePreset ("siren.qxsiren", "");
    press (panel->presetScreen);
    EXPECT_EQ (describe (*rec.menu),
               "1:Save Preset... 2:Load Preset... --- 3:Reset to Default (INIT) --- " + factoryMenu
                   + " --- [Saved Presets] 100:A 101:b --- Delete Preset>{600:A 601:b}");

    // The result handler keeps the list the menu was built from.
    writePreset ("0first.qxdelay", "delayMs=\"5\"");
    // The file written after the menu was built would be listed first, yet id 101 still loads b,
    // because the handler uses the list the menu was built from.
    rec.menuResult (101);
    EXPECT_EQ (panel->presetName, "b");
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 100.0f);
}

TEST_F (EchoPresets, InitResetsTheEchoAndReleasesAFreeze)
{
    // Row 4 is loaded first so presetIndex is 4; INIT must leave it there.
    panel->applyDelayFactory (4);
    delay.setDelayMs (900.0f);
    delay.feedback = 1.1f;
    delay.mix = 0.2f;
    delay.damp = 0.9f;
    delay.output = 0.3f;
    delay.send1 = true;
    delay.send2 = true;
    delay.bandLow = true;
    delay.bandMid = false;
    // Freeze is set so INIT's release of it, with the 2.2 glide ramp, can be seen.
    delay.freeze = true;
    delay.sandHOn = true;
    delay.sandHSamples = 77;
    delay.enabled = false;
    delay.saturation = 3.0f;
    delay.tapeLPFreq = 9000.0f;
    delay.sandHRate = 7.0f;
    delay.sandHDepth = 300.0f;
    delay.wowRate = 2.0f;
    delay.flutterDepth = 0.4f;
    // The division and low button are changed without notification, so INIT itself must set the
    // division back.
    panel->divisionBox.setSelectedId (3, juce::dontSendNotification);
    panel->lowButton.setToggleState (true, juce::dontSendNotification);
    // The DELAY switch is pressed off so INIT's re-enabling and undimming can be checked.
    press (panel->onButton);  // off, dimmed

    panel->handlePresetMenuResult (DelayPanel::itemInit, {});

    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);
    EXPECT_EQ (delay.delaySamples.load(), 18000);
    EXPECT_EQ (delay.sandHSamples.load(), 18000);
    EXPECT_FLOAT_EQ (delay.feedback.load(), 0.31f);
    EXPECT_FLOAT_EQ (delay.feedbackRamp.load(), 2.2f) << "the frozen loop glides back";
    EXPECT_FALSE (delay.freeze.load());
    EXPECT_FLOAT_EQ (delay.mix.load(), 1.0f);
    EXPECT_FLOAT_EQ (delay.damp.load(), 0.0f);
    EXPECT_FLOAT_EQ (delay.output.load(), 1.0f);
    EXPECT_FALSE (delay.send1.load());
    EXPECT_FALSE (delay.send2.load());
    EXPECT_FALSE (delay.bandLow.load());
    EXPECT_TRUE (delay.bandMid.load());
    EXPECT_TRUE (delay.bandTop.load());
    EXPECT_TRUE (delay.hpOn.load());
    EXPECT_FLOAT_EQ (delay.hpFreq.load(), 200.0f);
    EXPECT_FALSE (delay.sandHOn.load());
    EXPECT_TRUE (delay.enabled.load());
    EXPECT_FLOAT_EQ (delay.saturation.load(), 1.5f);
    EXPECT_FLOAT_EQ (delay.tapeLPFreq.load(), 4500.0f);
    EXPECT_FLOAT_EQ (delay.sandHRate.load(), 0.1f);
    EXPECT_FLOAT_EQ (delay.sandHDepth.load(), 0.0f);
    // Wow rate and flutter depth keep the values set above: INIT does not touch them.
    EXPECT_FLOAT_EQ (delay.wowRate.load(), 2.0f);
    EXPECT_FLOAT_EQ (delay.flutterDepth.load(), 0.4f);

    EXPECT_EQ (panel->presetScreen.getButtonText(), "PRESET");
    EXPECT_TRUE (panel->presetName.isEmpty());
    EXPECT_EQ (panel->presetIndex, 4);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);
    EXPECT_EQ (text (*panel->timeKnob), "375 ms");
    EXPECT_EQ (text (*panel->feedbackKnob), "31%");
    EXPECT_TRUE (panel->onButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
    // The band buttons show the echo's bands by the next tick.
    panel->timerCallback();
    EXPECT_FALSE (panel->lowButton.getToggleState());
    EXPECT_TRUE (panel->midButton.getToggleState());
    EXPECT_TRUE (panel->highButton.getToggleState());

    // Without a freeze the ramp stays the normal one.
    panel->handlePresetMenuResult (DelayPanel::itemInit, {});
    // A second INIT, with freeze already off, writes the normal 0.05 ramp.
    EXPECT_FLOAT_EQ (delay.feedbackRamp.load(), 0.05f);
}

TEST_F (EchoPresets, APresetWhileSyncedRunsItsOwnTimeAndShowsIt)
{
    // A preset sets the echo time; the echo then runs that time, not the division, so the panel
    // leaves SYNC and TIME shows the milliseconds. The next switch to SYNC starts from the division
    // the preset left selected.
    struct Row { const char* what; std::function<void (DelayPanel&)> pick; float ms; const char* shown; int division; };
    // The rows run in order: factory row 0 gives 110 ms, and stepPreset(true) from that row gives
    // row 1 at 214 ms. Both leave division 5 selected, while INIT also sets division 12.
    const Row rows[] = {
        { "factory row", [] (DelayPanel& p) { p.handlePresetMenuResult (DelayPanel::itemFactoryBase, {}); }, 110.0f, "110 ms", 5 },
        { "arrow", [] (DelayPanel& p) { p.stepPreset (true); }, 214.0f, "214 ms", 5 },
        { "INIT", [] (DelayPanel& p) { p.handlePresetMenuResult (DelayPanel::itemInit, {}); }, 375.0f, "375 ms", 12 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        bpm.bpm = 100.0;
        panel->divisionBox.setSelectedId (5, juce::dontSendNotification);
        panel->setSyncOn (true);
        ASSERT_FLOAT_EQ (delay.delayMs.load(), 1000.0f);  // 1/2 at 100 BPM: 1200 ms, clamped

        row.pick (*panel);
        EXPECT_FLOAT_EQ (delay.delayMs.load(), row.ms);
        EXPECT_FALSE (panel->syncOn);
        EXPECT_FALSE (panel->modeSwitch.syncMode);
        EXPECT_FALSE (panel->syncButton.getToggleState());
        EXPECT_EQ (text (*panel->timeKnob), row.shown);
        // After leaving SYNC, the TIME knob is back on milliseconds with its 1000 ms top.
        EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getMaximum(), 1000.0);
        EXPECT_EQ (panel->divisionBox.getSelectedId(), row.division);

        // The tick does not re-apply the division, because the panel is no longer synced.
        panel->timerCallback();
        EXPECT_FLOAT_EQ (delay.delayMs.load(), row.ms) << "the tick keeps the preset's time";
    }
}

TEST_F (EchoPresets, SaveAfterInitWritesTheFullRecord)
{
    // INIT first, so every written value is a known default.
    panel->initPreset();
    // The .txt name is saved with the qxdelay extension instead. No file of the chosen name
    // appears, and no replace question is asked.
    save (folder().getChildFile ("Alpha.txt"));

    const auto file = folder().getChildFile ("Alpha.qxdelay");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (folder().getChildFile ("Alpha.txt").exists());
    EXPECT_TRUE (rec.questions.empty());

    const auto content = file.loadFileAsString();
    // The file starts with the XML header, CRLF line ends and a blank line before the root
    // element.
    EXPECT_TRUE (content.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<DelayPreset ")) << content;

    const auto xml = juce::parseXML (content);
    ASSERT_NE (xml, nullptr);
    const char* names[] = { "delayMs", "feedback", "mix", "damp", "output", "division", "hpFreq", "hpOn", "sandHOn",
                            "sandHRate", "sandHDepth", "bandLow", "bandMid", "bandTop", "send1", "send2", "enabled",
                            "wowRate", "wowDepth", "flutterRate", "flutterDepth", "saturation", "tapeLPFreq" };
    // Exactly 23 attributes, in this fixed order.
    ASSERT_EQ (xml->getNumAttributes(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ (xml->getAttributeName (i), names[i]);

    struct Exact { const char* name; const char* text; };
    // Float fields are written as the double they widen to, so 0.31f reads 0.3100000023841858 and
    // 0.1f reads 0.1000000014901161. Flags are written as 0 or 1.
    for (const auto& e : { Exact { "delayMs", "375.0" }, Exact { "feedback", "0.3100000023841858" },
                           Exact { "mix", "1.0" }, Exact { "division", "12" }, Exact { "hpOn", "1" },
                           Exact { "bandMid", "1" }, Exact { "bandTop", "1" }, Exact { "enabled", "1" },
                           Exact { "sandHOn", "0" }, Exact { "bandLow", "0" }, Exact { "send1", "0" },
                           Exact { "send2", "0" }, Exact { "sandHRate", "0.1000000014901161" },
                           Exact { "tapeLPFreq", "4500.0" }, Exact { "saturation", "1.5" }, Exact { "hpFreq", "200.0" } })
        EXPECT_EQ (xml->getStringAttribute (e.name), e.text) << e.name;
    // Wow rate and flutter depth are compared numerically with whatever INIT left in the echo.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("wowRate"), (double) delay.wowRate.load());
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("flutterDepth"), (double) delay.flutterDepth.load());

    // Nothing on the panel changes.
    EXPECT_EQ (panel->presetScreen.getButtonText(), "PRESET");
    EXPECT_TRUE (panel->presetName.isEmpty());
}

TEST_F (EchoPresets, SaveAsksBeforeReplacingTheFinalFile)
{
    // The existing file holds 999 ms, so any replacement changes its content.
    const auto existing = writePreset ("Alpha.qxdelay", "delayMs=\"999\"");
    const auto before = existing.loadFileAsString();

    struct Row { const char* chosen; bool answer; bool replaced; };
    // All three chosen names map to Alpha.qxdelay, so each save asks once. Only the third answer
    // is yes, and only then does the content change.
    for (const auto& row : { Row { "Alpha.txt", false, false }, Row { "Alpha", false, false },
                             Row { "Alpha.qxdelay", true, true } })
    {
        SCOPED_TRACE (row.chosen);
        // The file is restored each row so an earlier replacement cannot hide the next check.
        existing.replaceWithText (before);
        rec.questions.clear();
        save (folder().getChildFile (row.chosen));
        ASSERT_EQ (rec.questions.size(), 1u);
        EXPECT_EQ (rec.questions[0].title, "Replace Preset");
        EXPECT_TRUE (rec.questions[0].message.contains ("\"Alpha\""));
        EXPECT_EQ (rec.questions[0].okText, "Replace");
        EXPECT_EQ (existing.loadFileAsString(), before) << "nothing written before the answer";
        rec.answer (row.answer);
        testsupport::finishAppWrites();
        EXPECT_EQ (existing.loadFileAsString() != before, row.replaced);
    }

    // A cancelled chooser and a new name ask nothing.
    rec.questions.clear();
    // An empty chooser result ends the save without a question, and a new name writes Beta.qxdelay
    // without asking.
    save (juce::File());
    save (folder().getChildFile ("Beta"));
    EXPECT_TRUE (rec.questions.empty());
    EXPECT_TRUE (folder().getChildFile ("Beta.qxdelay").existsAsFile());
}

TEST_F (EchoPresets, SavedFileLoadsBackTheSameSound)
{
    // Row 8 with changed tape, sample-and-hold, band and division settings gives a record far from
    // INIT's.
    panel->applyDelayFactory (8);
    delay.wowRate = 1.7f;
    delay.flutterRate = 11.0f;
    delay.saturation = 0.75f;
    delay.tapeLPFreq = 12345.0f;
    delay.sandHOn = true;
    delay.sandHRate = 3.3f;
    delay.sandHDepth = 120.0f;
    // Low turns on and high turns off, which changes the high-pass and low-pass states that are
    // compared too.
    press (panel->lowButton);
    press (panel->highButton);
    panel->divisionBox.setSelectedId (15, juce::dontSendNotification);
    save (folder().getChildFile ("Round"));

    std::vector<double> before;
    auto capture = [this]
    {
        return std::vector<double> { delay.delayMs.load(), delay.feedback.load(), delay.mix.load(), delay.damp.load(),
                                     delay.output.load(), delay.wowRate.load(), delay.flutterRate.load(),
                                     delay.saturation.load(), delay.tapeLPFreq.load(), (double) delay.sandHOn.load(),
                                     delay.sandHRate.load(), delay.sandHDepth.load(), (double) delay.bandLow.load(),
                                     (double) delay.bandMid.load(), (double) delay.bandTop.load(),
                                     (double) delay.hpOn.load(), delay.hpFreq.load(), (double) delay.lpOn.load() };
    };
    before = capture();

    // INIT and division 12 move everything away before the load, so equality shows the file
    // restored each field.
    panel->initPreset();
    panel->divisionBox.setSelectedId (12, juce::dontSendNotification);
    loadFull (folder().getChildFile ("Round.qxdelay"));
    // Pending messages are run before comparing, as after every load in these tests.
    deliverPendingMessages();

    EXPECT_EQ (capture(), before);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 15);
    EXPECT_EQ (panel->presetScreen.getButtonText(), "Round");
}

TEST_F (EchoPresets, FullReaderLimitsAndDefaults)
{
    // wowRate is set to a value absent from the file, so reading 0.5 later shows a missing
    // attribute takes the full reader's default.
    delay.wowRate = 2.9f;
    const auto f = writePreset ("limits.qxdelay",
                                "delayMs=\"5000\" mix=\"-3\" damp=\"7\" hpFreq=\"5\" bandLow=\"1\" bandMid=\"yes\" "
                                "bandTop=\"true\" tapeLPFreq=\"50000\" sandHRate=\"0\" sandHDepth=\"1e6\" "
                                "flutterDepth=\"2\" saturation=\"-1\" send1=\"1\"");
    loadFull (f);

    // 5000 ms is clamped to 2000 ms, which is 96000 samples, while the knob stops at 1000.
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 2000.0f);
    EXPECT_EQ (delay.delaySamples.load(), 96000);
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getValue(), 1000.0);
    EXPECT_FLOAT_EQ (delay.feedback.load(), 0.31f);
    // Out-of-range values are clamped: mix -3 to 0, damp 7 to 1, hpFreq 5 to 20 and tapeLPFreq
    // 50000 to 20000. sandHRate 0 becomes 0.1, sandHDepth 1e6 becomes 500, flutterDepth 2 becomes
    // 0.5 and saturation -1 becomes 0.
    EXPECT_FLOAT_EQ (delay.mix.load(), 0.0f);
    EXPECT_FLOAT_EQ (delay.damp.load(), 1.0f);
    EXPECT_FLOAT_EQ (delay.output.load(), 1.0f);
    EXPECT_FLOAT_EQ (delay.hpFreq.load(), 20.0f) << "all bands on leave the high-pass frequency as read";
    EXPECT_FALSE (delay.hpOn.load());
    EXPECT_FLOAT_EQ (delay.tapeLPFreq.load(), 20000.0f);
    EXPECT_FLOAT_EQ (delay.sandHRate.load(), 0.1f);
    EXPECT_FLOAT_EQ (delay.sandHDepth.load(), 500.0f);
    EXPECT_FLOAT_EQ (delay.flutterDepth.load(), 0.5f);
    EXPECT_FLOAT_EQ (delay.saturation.load(), 0.0f);
    EXPECT_FLOAT_EQ (delay.wowRate.load(), 0.5f) << "missing: its default";
    EXPECT_FLOAT_EQ (delay.wowDepth.load(), 0.4f);
    EXPECT_FLOAT_EQ (delay.flutterRate.load(), 6.0f);
    // "1", "yes" and "true" all read as on. With every band on, the high-pass stays off and its
    // read frequency is kept.
    EXPECT_TRUE (delay.bandLow.load() && delay.bandMid.load() && delay.bandTop.load());
    EXPECT_TRUE (delay.send1.load());
    EXPECT_TRUE (delay.enabled.load());
    // A missing division gives 12.
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);

    // The refresh shows the engine: bands, sends, the frame's active stripe.
    EXPECT_TRUE (panel->lowButton.getToggleState());
    EXPECT_TRUE (panel->send1Button.getToggleState());
    EXPECT_EQ (text (*panel->wetKnob), "0.00");
    EXPECT_EQ (panel->presetScreen.getButtonText(), "limits");
}

TEST_F (EchoPresets, ReadersDifferInTheirDefaults)
{
    // The file holds only time, damp and output, so each reader's defaults show in the rest.
    writePreset ("sparse.qxdelay", "delayMs=\"250\" damp=\"0.5\" output=\"0.7\"");
    delay.saturation = 3.0f;
    delay.tapeLPFreq = 8000.0f;
    delay.sandHOn = true;
    delay.wowRate = 2.0f;
    delay.bandLow = true;
    delay.send1 = true;
    // The index is set by hand to show that neither reader changes it.
    panel->presetIndex = 7;

    loadFromMenu ("sparse.qxdelay");
    deliverPendingMessages();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 250.0f);
    // The menu reader fills missing feedback, mix and division with 0.314, 0.4 and 8, unlike the
    // full reader's 0.31, 1.0 and 12 below. 0.314 still shows as 31%.
    EXPECT_FLOAT_EQ (delay.feedback.load(), 0.314f);
    EXPECT_FLOAT_EQ (delay.mix.load(), 0.4f);
    EXPECT_FLOAT_EQ (delay.damp.load(), 0.5f);
    EXPECT_FLOAT_EQ (delay.output.load(), 0.7f);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 8);
    EXPECT_EQ (panel->divisionBox.getText(), "1/4");
    EXPECT_EQ (text (*panel->feedbackKnob), "31%");
    EXPECT_EQ (text (*panel->wetKnob), "0.40");
    EXPECT_EQ (panel->presetScreen.getButtonText(), "sparse");
    // The short reader leaves the rest of the echo and the panel alone.
    EXPECT_FLOAT_EQ (delay.saturation.load(), 3.0f);
    EXPECT_FLOAT_EQ (delay.tapeLPFreq.load(), 8000.0f);
    EXPECT_TRUE (delay.sandHOn.load());
    EXPECT_FLOAT_EQ (delay.wowRate.load(), 2.0f);
    EXPECT_TRUE (delay.bandLow.load());
    EXPECT_TRUE (delay.send1.load());
    // bandLow is on in the echo yet the button is off, because the menu path runs no refresh.
    EXPECT_FALSE (panel->lowButton.getToggleState()) << "no refresh";
    EXPECT_EQ (panel->presetIndex, 7);

    // The full reader resets every field the file lacks, returning tape, sample-and-hold, bands
    // and sends to INIT values. The sample-and-hold length follows the delay length.
    loadFull (folder().getChildFile ("sparse.qxdelay"));
    deliverPendingMessages();
    EXPECT_FLOAT_EQ (delay.feedback.load(), 0.31f);
    EXPECT_FLOAT_EQ (delay.mix.load(), 1.0f);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);
    EXPECT_FLOAT_EQ (delay.saturation.load(), 1.5f);
    EXPECT_FLOAT_EQ (delay.tapeLPFreq.load(), 4500.0f);
    EXPECT_FALSE (delay.sandHOn.load());
    EXPECT_EQ (delay.sandHSamples.load(), delay.delaySamples.load());
    EXPECT_FALSE (delay.bandLow.load());
    EXPECT_FALSE (delay.send1.load());
    EXPECT_EQ (panel->presetIndex, 7);
}

TEST_F (EchoPresets, HostileNumbersLeaveTheEchoFiniteAndInRange)
{
    const char* attributes[] = { "delayMs", "feedback", "mix", "damp", "output", "hpFreq", "sandHRate",
                                 "sandHDepth", "wowRate", "wowDepth", "flutterRate", "flutterDepth", "saturation",
                                 "tapeLPFreq", "division" };
    // Every numeric attribute and the division get the same text. The values are NaN in two
    // spellings, overflowing exponents, infinity, a negative number, the large finite 1e38, and
    // text that is not a number.
    for (const char* value : { "nan", "NaN", "1e999", "-1e999", "inf", "-5", "1e38", "garbage" })
    {
        SCOPED_TRACE (value);
        juce::String attrs;
        for (auto* a : attributes)
            attrs << a << "=\"" << value << "\" ";
        // Sample-and-hold is switched on so its settings take part in the render.
        attrs << "sandHOn=\"1\"";
        const auto f = writePreset ("hostile.qxdelay", attrs);

        // Both readers load the same file, one after the other.
        for (bool viaMenu : { false, true })
        {
            if (viaMenu)
                loadFromMenu ("hostile.qxdelay");
            else
                loadFull (f);
            deliverPendingMessages();

            struct Range { const std::atomic<float>* field; float lo, hi; };
            // Every field must end finite and inside its range, whichever reader loaded it.
            for (const auto& r : { Range { &delay.delayMs, 1, 2000 }, Range { &delay.feedback, 0, 1.15f },
                                   Range { &delay.mix, 0, 1 }, Range { &delay.damp, 0, 1 }, Range { &delay.output, 0, 1 },
                                   Range { &delay.hpFreq, 20, 20000 }, Range { &delay.sandHRate, 0.1f, 20 },
                                   Range { &delay.sandHDepth, 0, 500 }, Range { &delay.wowRate, 0, 3 },
                                   Range { &delay.wowDepth, 0, 2 }, Range { &delay.flutterRate, 0, 15 },
                                   Range { &delay.flutterDepth, 0, 0.5f }, Range { &delay.saturation, 0, 4 },
                                   Range { &delay.tapeLPFreq, 1000, 20000 } })
            {
                const float v = r.field->load();
                EXPECT_TRUE (std::isfinite (v) && v >= r.lo && v <= r.hi) << v;
            }
            for (auto* k : { panel->timeKnob.get(), panel->feedbackKnob.get(), panel->wetKnob.get() })
                EXPECT_TRUE (std::isfinite (k->slider.getValue()));
        }
        // Rendering 400 blocks must then produce only finite samples.
        expectRendersFinite();
    }

    // Not finite reads as missing: the full reader's defaults.
    writePreset ("nan.qxdelay", "delayMs=\"nan\" feedback=\"1e999\" tapeLPFreq=\"-inf\" division=\"1e999\"");
    loadFull (folder().getChildFile ("nan.qxdelay"));
    deliverPendingMessages();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);
    EXPECT_FLOAT_EQ (delay.feedback.load(), 0.31f);
    EXPECT_FLOAT_EQ (delay.tapeLPFreq.load(), 4500.0f);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);
}

TEST_F (EchoPresets, RootsAndUnreadableFiles)
{
    delay.setDelayMs (321.0f);
    struct Row { const char* name; juce::String text; bool loads; };
    // The root name matches regardless of case. Another root, text that is not XML and an empty
    // file are refused and leave the time and name untouched.
    const Row rows[] = {
        { "case.qxdelay", "<delaypreset delayMs=\"111\"/>", true },
        { "other.qxdelay", "<ReverbPreset delayMs=\"222\"/>", false },
        { "junk.qxdelay", "this is not xml", false },
        { "empty.qxdelay", "", false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        delay.setDelayMs (321.0f);
        panel->presetName = "before";
        const auto f = folder().getChildFile (row.name);
        folder().createDirectory();
        f.replaceWithText (row.text);

        loadFull (f);
        EXPECT_EQ (delay.delayMs.load() != 321.0f, row.loads);
        EXPECT_EQ (panel->presetName != "before", row.loads);

        delay.setDelayMs (321.0f);
        loadFromMenu (row.name);
        // The menu reader refuses the same files.
        EXPECT_EQ (delay.delayMs.load() != 321.0f, row.loads);
    }

    // A file gone since the menu was built, and a cancelled chooser.
    panel->handlePresetMenuResult (DelayPanel::itemFileBase, { folder().getChildFile ("gone.qxdelay") });
    loadFull (juce::File());
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 321.0f);
}

TEST_F (EchoPresets, LongNamesAreShortenedOnTheScreen)
{
    struct Row { const char* file; const char* shown; };
    // Names over 16 characters show their first 14 followed by two dots, so "MY VERY LONG PRESET"
    // becomes "MY VERY LONG P..". A name of exactly 16 stays whole.
    const Row rows[] = {
        { "MY VERY LONG PRESET.qxdelay", "MY VERY LONG P.." },
        { "SIXTEEN CHARS OK.qxdelay", "SIXTEEN CHARS OK" },
        // Seventeen two-byte characters: cut by characters, not bytes.
        { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.qxdelay",
          "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.." },
    };
    for (const auto& row : rows)
    {
        const auto f = writePreset (juce::CharPointer_UTF8 (row.file), "delayMs=\"100\"");
        loadFull (f);
        EXPECT_EQ (panel->presetScreen.getButtonText(), juce::String (juce::CharPointer_UTF8 (row.shown)));
        // presetName keeps the whole name; only the screen text is shortened.
        EXPECT_EQ (panel->presetName, f.getFileNameWithoutExtension()) << "the name is kept whole";
        // The menu path shortens the name the same way.
        loadFromMenu (f.getFileName());
        EXPECT_EQ (panel->presetScreen.getButtonText(), juce::String (juce::CharPointer_UTF8 (row.shown)));
    }
}

TEST_F (EchoPresets, DeleteOnlyAfterConfirmation)
{
    writePreset ("Keep.qxdelay", "delayMs=\"100\"");
    const auto doomed = writePreset ("Doomed.qxdelay", "delayMs=\"200\"");
    // The preset about to be deleted is loaded first, to show that deleting it leaves its name on
    // the screen.
    loadFromMenu ("Doomed.qxdelay");
    ASSERT_EQ (panel->presetScreen.getButtonText(), "Doomed");

    press (panel->presetScreen);
    rec.menuResult (DelayPanel::itemDeleteBase + 0);  // sorted: Doomed, Keep
    ASSERT_EQ (rec.questions.size(), 1u);
    // A question with these texts comes before anything is deleted.
    EXPECT_EQ (rec.questions[0].title, "Delete Preset");
    EXPECT_EQ (rec.questions[0].message, "Delete \"Doomed\"?");
    EXPECT_EQ (rec.questions[0].okText, "Delete");
    EXPECT_TRUE (doomed.existsAsFile());

    // A no keeps the file, and a new attempt needs the menu opened again.
    rec.answer (false);
    EXPECT_TRUE (doomed.existsAsFile());

    press (panel->presetScreen);
    rec.menuResult (DelayPanel::itemDeleteBase + 0);
    // A yes deletes only the chosen file.
    rec.answer (true);
    EXPECT_FALSE (doomed.existsAsFile());
    EXPECT_TRUE (folder().getChildFile ("Keep.qxdelay").existsAsFile());
    EXPECT_EQ (panel->presetScreen.getButtonText(), "Doomed") << "the screen keeps the name";
}

TEST_F (EchoPresets, AFileLoadedWhileSyncedRunsItsOwnTime)
{
    bpm.bpm = 120.0;
    // SYNC at 120 BPM with the dotted-eighth division gives 250 × 1.5 = 375 ms.
    panel->modeSwitch.onChange (true);
    ASSERT_FLOAT_EQ (delay.delayMs.load(), 375.0f);

    // Whatever its division, the file's time sounds and TIME shows it; the division is kept for
    // the next switch to SYNC.
    writePreset ("quarter.qxdelay", "delayMs=\"123\" division=\"8\"");
    loadFull (folder().getChildFile ("quarter.qxdelay"));
    deliverPendingMessages();
    // The file's 123 ms sounds instead of a division time. SYNC is left and the file's division 8
    // stays selected.
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 123.0f);
    EXPECT_FALSE (panel->syncOn);
    EXPECT_EQ (text (*panel->timeKnob), "123 ms");
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 8);
    // Re-entering SYNC then uses division 8: a quarter at 120 BPM is 500 ms, and TIME shows the
    // division name.
    panel->modeSwitch.onChange (true);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 500.0f);
    EXPECT_EQ (text (*panel->timeKnob), "1/4");

    writePreset ("same.qxdelay", "delayMs=\"77\" division=\"8\"");
    // The panel is synced again here, and the menu reader also leaves SYNC when it loads.
    loadFromMenu ("same.qxdelay");
    deliverPendingMessages();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 77.0f);
    EXPECT_FALSE (panel->syncOn);
    EXPECT_EQ (text (*panel->timeKnob), "77 ms");

    writePreset ("odd.qxdelay", "delayMs=\"77\" division=\"40\"");
    // SYNC is entered again so the unknown division meets a synced panel.
    panel->modeSwitch.onChange (true);
    loadFull (folder().getChildFile ("odd.qxdelay"));
    deliverPendingMessages();
    // 40 is not among the 19 divisions, so the box ends with no selection, id 0, while the time
    // still loads.
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 0);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 77.0f);

    // A preset saved now stores division 0.
    save (folder().getChildFile ("zero"));
    const auto xml = juce::parseXML (folder().getChildFile ("zero.qxdelay"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("division"), "0");
}
