// The reverb's factory presets, its preset menu and its preset files.

#include "ReverbTestSupport.h"
#include "support/AppWrites.h"

#include <gtest/gtest.h>
#include <cmath>

using reverbtest::describeMenu;
using reverbtest::Dialogs;

namespace
{
// Each test gets a temporary home from the base class, then a panel on the fixture's engine, then
// a Dialogs recorder attached to that panel.
class ReverbPresets : public reverbtest::TemporaryHome
{
protected:
    // Declared before panel, so it is built first and destroyed last.
    ReverbProcessor r;
    std::unique_ptr<ReverbPanel> panel;
    std::unique_ptr<Dialogs> dialogs;

    void SetUp() override
    {
        reverbtest::TemporaryHome::SetUp();
        panel = std::make_unique<ReverbPanel> (r);
        // Dialogs takes the panel, so it is made after the panel and reset before it.
        dialogs = std::make_unique<Dialogs> (*panel);
    }

    void TearDown() override
    {
        // Runs in the reverse order of SetUp: the recorder goes before the panel it refers to, and
        // both go before the base tears the home down.
        dialogs.reset();
        panel.reset();
        reverbtest::TemporaryHome::TearDown();
    }

    // Makes the preset folder if needed and writes the text. It uses EXPECT rather than ASSERT, so
    // the file is returned even if writing failed.
    juce::File presetFile (const juce::String& name, const juce::String& text)
    {
        presetFolder().createDirectory();
        auto f = presetFolder().getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    // Opens the menu from the preset screen and answers it with one item.
    void chooseFromMenu (int item)
    {
        // The click opens the menu, which the recorder keeps, and done answers the most recent
        // one. The ASSERT returns from this helper only.
        panel->presetScreen.onClick();
        ASSERT_FALSE (dialogs->menus.empty());
        dialogs->menus.back().done (item);
    }

    // Checks the six stored values and what each derives. tankDecay is room clamped to 0..1, and
    // tankTone is 1 - damp. tankSpread is 0.02 + 0.02 x width (width 0.3 gives 0.026), and
    // tankDispersion is dispersion / 0.9.
    void expectSpring (float room, float damp, float wet, float width, float dispersion, float dwell)
    {
        EXPECT_FLOAT_EQ (r.roomSize.load(), room);
        EXPECT_FLOAT_EQ (r.tankDecay.load(), juce::jlimit (0.0f, 1.0f, room));
        EXPECT_FLOAT_EQ (r.damping.load(), damp);
        EXPECT_NEAR (r.tankTone.load(), 1.0f - damp, 1e-6);
        EXPECT_FLOAT_EQ (r.wetLevel.load(), wet);
        EXPECT_FLOAT_EQ (r.width.load(), width);
        EXPECT_NEAR (r.tankSpread, 0.02 + 0.02 * (double) width, 1e-7);
        EXPECT_FLOAT_EQ (r.dispersion, dispersion);
        EXPECT_NEAR (r.tankDispersion.load(), dispersion / 0.9f, 1e-6);
        EXPECT_FLOAT_EQ (r.dwell.load(), dwell);
    }
};

// What a save just after construction writes. ONE SPRING's floats appear as their exact double
// values (0.7f as 0.699999988...). LOW is off with MID and HIGH on, the reverb is on, and the
// filter is off at 20000 Hz with resonance 0.707. Lines end in CRLF.
const char* const savedAfterConstruction =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "\r\n"
    "<ReverbPreset room=\"0.699999988079071\" damp=\"0.1800000071525574\" wet=\"0.449999988079071\"\r\n"
    "              width=\"0.6499999761581421\" dispersion=\"0.8299999833106995\" dwell=\"0.300000011920929\"\r\n"
    "              bandLow=\"0\" bandMid=\"1\" bandTop=\"1\" enabled=\"1\" outFiltEnabled=\"0\"\r\n"
    "              outFiltHighPass=\"0\" outFiltCutoff=\"20000.0\" outFiltResonance=\"0.7070000171661377\"/>\r\n";
} // namespace

//==============================================================================
TEST_F (ReverbPresets, ArrowsStepThroughTheFactoryTableAndWrap)
{
    struct Row { int from, delta, to; const char* name; };
    // The table has five entries, 0 to 4, and the arrows wrap at both ends. From index -1, next
    // goes to 1 (ONE SPRING), not to 0.
    const Row rows[] = {
        { 1, +1, 2, "BLACK ARK SPLASH" },
        { 1, -1, 0, "WATERHOUSE" },
        { 4, +1, 0, "WATERHOUSE" },
        { 0, -1, 4, "CRASH READY" },
        { -1, +1, 1, "ONE SPRING" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The index is set directly, and the arrow button's onClick is called as a click would
        // call it.
        panel->presetIndex = row.from;
        (row.delta > 0 ? panel->nextPresetButton : panel->prevPresetButton).onClick();

        EXPECT_EQ (panel->presetIndex, row.to);
        EXPECT_EQ (panel->presetName, row.name);
        EXPECT_EQ (panel->presetScreen.getButtonText(), row.name);
        const auto& p = ReverbPanel::PRESETS[row.to];
        // Presets store a TONE value, so the expected damping is 1 - tone.
        expectSpring (p.decay, 1.0f - p.tone, p.mix, p.width, p.dispersion, p.dwell);
        // The knobs show the preset's own numbers exactly; BOING shows its dispersion rather than
        // dispersion / 0.9.
        EXPECT_EQ (panel->toneKnob->slider.getValue(), (double) p.tone);
        EXPECT_EQ (panel->boingKnob->slider.getValue(), (double) p.dispersion);
    }
}

TEST_F (ReverbPresets, MenuWithoutAndWithFiles)
{
    // Factory items are numbered 10 plus their table index and sit in a submenu. The star marks
    // the current index, 1.
    const juce::StringArray factory { "  10 WATERHOUSE", "  11 ONE SPRING *", "  12 BLACK ARK SPLASH", "  13 TIGHT TANK",
                                      "  14 CRASH READY" };
    // Items 1 to 3 are save, load and INIT.
    juce::StringArray bare { "1 Save Preset...", "2 Load Preset...", "--", "3 Reset to Default (INIT)", "--",
                             "> Factory Presets" };
    bare.addArray (factory);

    panel->presetScreen.onClick();
    ASSERT_EQ (dialogs->menus.size(), 1u);
    EXPECT_EQ (describeMenu (dialogs->menus[0].menu), bare);

    // Written after the first menu, so that menu shows no saved files. Only .qxverb files appear,
    // listed by name without the extension.
    presetFile ("b.qxverb", "<ReverbPreset/>");
    presetFile ("A.qxverb", "<ReverbPreset/>");
    presetFile ("c.qxdelay", "<DelayPreset/>");

    panel->presetScreen.onClick();
    ASSERT_EQ (dialogs->menus.size(), 2u);
    auto withFiles = bare;
    // Saved presets take items from 200 upward, and the delete submenu lists them in the same
    // order from 700.
    withFiles.addArray ({ "--", "[Saved Presets]", "200 A", "201 b", "--", "> Delete Preset", "  700 A", "  701 b" });
    EXPECT_EQ (describeMenu (dialogs->menus[1].menu), withFiles);
}

TEST_F (ReverbPresets, FactoryItemTicksAndNamesTheSound)
{
    // A name unlike any factory name, to show that the choice replaces it.
    panel->presetScreen.setButtonText ("MY SOUND");
    panel->presetName = "MY SOUND";
    // Item 13 is table index 3, TIGHT TANK.
    chooseFromMenu (13);

    EXPECT_EQ (panel->presetIndex, 3);
    const auto& p = ReverbPanel::PRESETS[3];
    expectSpring (p.decay, 1.0f - p.tone, p.mix, p.width, p.dispersion, p.dwell);
    EXPECT_EQ (panel->presetScreen.getButtonText(), "TIGHT TANK");
    EXPECT_EQ (panel->presetName, "TIGHT TANK");
    EXPECT_EQ (panel->dwellKnob->valueLabel.getText(), "0.15");

    panel->presetScreen.onClick();
    // The star moves to the chosen item and leaves ONE SPRING.
    EXPECT_TRUE (describeMenu (dialogs->menus.back().menu).contains ("  13 TIGHT TANK *"));
    EXPECT_TRUE (describeMenu (dialogs->menus.back().menu).contains ("  11 ONE SPRING"));
}

TEST_F (ReverbPresets, InitResetsAllButDispersionDwellAndTheFilter)
{
    // From index 1 the step goes to 2. The following lines change the filter, LOW, REVERB and SEND
    // 1, so INIT has each of them to reset or keep.
    panel->stepPreset (+1);
    reverbtest::turn (*panel->revFilterKnob, -0.5);
    reverbtest::clickToggle (panel->lowButton);
    reverbtest::clickToggle (panel->onButton);
    r.send1.store (true);
    const float dispersion = r.dispersion, dwell = r.dwell.load(), cutoff = r.outFiltCutoff;

    // Item 3 is INIT.
    chooseFromMenu (3);

    // INIT's spring is room 0.75, damping 0.3 (tankTone 0.7), wet 0.45 and width 0.9, so
    // tankSpread is 0.02 + 0.02 x 0.9 = 0.038.
    EXPECT_FLOAT_EQ (r.roomSize.load(), 0.75f);
    EXPECT_FLOAT_EQ (r.tankDecay.load(), 0.75f);
    EXPECT_FLOAT_EQ (r.damping.load(), 0.3f);
    EXPECT_FLOAT_EQ (r.tankTone.load(), 0.7f);
    EXPECT_FLOAT_EQ (r.wetLevel.load(), 0.45f);
    EXPECT_FLOAT_EQ (r.width.load(), 0.9f);
    EXPECT_NEAR (r.tankSpread, 0.038, 1e-7);
    EXPECT_FALSE (r.send1.load());
    EXPECT_TRUE (r.enabled.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
    EXPECT_TRUE (panel->onButton.getToggleState());

    // The bands go back to MID and HIGH, which derive a 200 Hz high-pass.
    EXPECT_FALSE (r.bandLow.load());
    EXPECT_TRUE (r.bandHpOn.load());
    EXPECT_EQ (r.bandHpFreq.load(), 200.0f);
    EXPECT_FALSE (r.bandLpOn.load());
    // The switches are checked only after a timer tick, which copies the bands onto them.
    panel->timerCallback();
    EXPECT_FALSE (panel->lowButton.getToggleState()) << "the switches show the engine's bands by the next tick";
    EXPECT_TRUE (panel->midButton.getToggleState());
    EXPECT_TRUE (panel->highButton.getToggleState());

    // Dispersion, dwell and the output filter survive INIT, and BOING shows the kept dispersion.
    EXPECT_EQ (r.dispersion, dispersion);
    EXPECT_EQ (r.dwell.load(), dwell);
    EXPECT_TRUE (r.outFiltEnabled.load());
    EXPECT_EQ (r.outFiltCutoff, cutoff);
    EXPECT_FLOAT_EQ ((float) panel->boingKnob->slider.getValue(), dispersion) << "BOING shows the dispersion that sounds";
    EXPECT_EQ (panel->decayKnob->valueLabel.getText(), "0.75");

    // The index stays at 2 from the step above, while the name is cleared and the screen shows
    // "PRESET".
    EXPECT_EQ (panel->presetIndex, 2);
    EXPECT_TRUE (panel->presetName.isEmpty());
    EXPECT_EQ (panel->presetScreen.getButtonText(), "PRESET");
}

//==============================================================================
TEST_F (ReverbPresets, SaveWritesFourteenAttributesWithTheKindsExtension)
{
    // Item 1 asks for a file to save to.
    chooseFromMenu (1);
    ASSERT_EQ (dialogs->choices.size(), 1u);
    EXPECT_TRUE (dialogs->choices[0].forSave);

    // A chosen .txt name has its extension replaced by .qxverb, and a save to a new file asks
    // nothing.
    dialogs->choices[0].done (presetFolder().getChildFile ("Alpha.txt"));
    // Pending writes are finished before the file is read.
    testsupport::finishAppWrites();
    EXPECT_FALSE (presetFolder().getChildFile ("Alpha.txt").exists());
    const auto saved = presetFolder().getChildFile ("Alpha.qxverb");
    EXPECT_EQ (saved.loadFileAsString(), savedAfterConstruction);
    EXPECT_TRUE (dialogs->questions.empty());
    EXPECT_EQ (panel->presetScreen.getButtonText(), "ONE SPRING") << "a save leaves the screen as it was";

    // No file chosen: nothing.
    chooseFromMenu (1);
    // An empty File means nothing was chosen, so the folder still holds only Alpha.qxverb.
    dialogs->choices.back().done (juce::File());
    EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (ReverbPresets, SaveAsksBeforeReplacingTheFinalFile)
{
    const auto existing = presetFile ("Alpha.qxverb", "<ReverbPreset room=\"0.1\"/>");

    // With no extension, another extension, or the right one, each name resolves to the existing
    // Alpha.qxverb, so each one asks first.
    for (const char* chosen : { "Alpha", "Alpha.txt", "Alpha.qxverb" })
    {
        SCOPED_TRACE (chosen);
        dialogs->questions.clear();
        panel->saveChosenFile (presetFolder().getChildFile (chosen));
        ASSERT_EQ (dialogs->questions.size(), 1u);
        EXPECT_EQ (existing.loadFileAsString(), "<ReverbPreset room=\"0.1\"/>") << "nothing written before the answer";
        EXPECT_TRUE (dialogs->questions[0].message.contains ("Alpha"));

        // Declining leaves the file as it was, even after pending writes finish.
        dialogs->questions[0].done (false);
        testsupport::finishAppWrites();
        EXPECT_EQ (existing.loadFileAsString(), "<ReverbPreset room=\"0.1\"/>");
    }

    panel->saveChosenFile (presetFolder().getChildFile ("Alpha.txt"));
    // Agreeing writes the construction state over Alpha.qxverb and never creates a .txt file.
    dialogs->questions.back().done (true);
    testsupport::finishAppWrites();
    EXPECT_EQ (existing.loadFileAsString(), savedAfterConstruction);
    EXPECT_FALSE (presetFolder().getChildFile ("Alpha.txt").exists());
}

TEST_F (ReverbPresets, FullReaderClampsAndDefaults)
{
    // Each row: a file with one attribute; the rest take their defaults.
    struct Row { const char* attribute; const char* text; std::function<float()> field; float expected; };
    // Values out of range are clamped: dispersion 1.5 becomes 0.9 (tankDispersion 1.0), and a 5 Hz
    // cutoff becomes 38 Hz. Resonance 50 becomes 10, wet 5 becomes 1, and width -1 becomes 0
    // (tankSpread 0.02). Non-finite values take defaults instead: room 0.75, damp 0.3, wet 0.45,
    // width 0.9, dispersion 0.62, dwell 0.35, cutoff 20000 Hz and resonance 0.707.
    const Row rows[] = {
        { "dispersion", "1.5", [&] { return r.dispersion; }, 0.9f },
        { "dispersion", "1.5", [&] { return r.tankDispersion.load(); }, 1.0f },
        { "dwell", "-1", [&] { return r.dwell.load(); }, 0.0f },
        { "outFiltCutoff", "5", [&] { return r.outFiltCutoff; }, 38.0f },
        { "outFiltCutoff", "5", [&] { return r.outFiltAppliedCutoff.load(); }, 38.0f },
        { "outFiltResonance", "50", [&] { return r.outFiltResonance; }, 10.0f },
        { "outFiltResonance", "50", [&] { return r.outFiltAppliedResonance.load(); }, 10.0f },
        { "wet", "5", [&] { return r.wetLevel.load(); }, 1.0f },
        { "width", "-1", [&] { return r.width.load(); }, 0.0f },
        { "width", "-1", [&] { return (float) r.tankSpread; }, 0.02f },
        { "room", "7", [&] { return r.roomSize.load(); }, 1.0f },
        { "damp", "-3", [&] { return r.damping.load(); }, 0.0f },
        { "room", "nan", [&] { return r.roomSize.load(); }, 0.75f },
        { "damp", "inf", [&] { return r.damping.load(); }, 0.3f },
        { "wet", "-inf", [&] { return r.wetLevel.load(); }, 0.45f },
        { "width", "NaN", [&] { return r.width.load(); }, 0.9f },
        { "dispersion", "nan", [&] { return r.dispersion; }, 0.62f },
        { "dwell", "inf", [&] { return r.dwell.load(); }, 0.35f },
        { "outFiltCutoff", "nan", [&] { return r.outFiltCutoff; }, 20000.0f },
        { "outFiltResonance", "nan", [&] { return r.outFiltResonance; }, 0.707f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.attribute) + "=" + row.text);
        // The same file name is rewritten for each row.
        const auto f = presetFile ("one.qxverb", juce::String ("<ReverbPreset ") + row.attribute + "=\"" + row.text + "\"/>");
        panel->loadPresetFile (f);
        EXPECT_FLOAT_EQ (row.field(), row.expected);
        // Whatever was read, the derived tankTone and tankDecay stay finite.
        EXPECT_TRUE (std::isfinite (r.tankTone.load()) && std::isfinite (r.tankDecay.load()));
    }
}

TEST_F (ReverbPresets, FullReaderTakesEverythingAndRefreshes)
{
    // -0.5 is the 2.2k low-pass, so the file's high-pass is a change of type. The flags are
    // cleared afterwards.
    reverbtest::turn (*panel->revFilterKnob, -0.5);   // low-pass on
    r.outFiltDirty.store (false);
    r.outFiltResetState.store (false);
    const int indexBefore = panel->presetIndex;

    // The tag is matched in lower case, and booleans are read from "yes", "true", "false", "0" and
    // "1".
    const auto f = presetFile ("MY VERY LONG PRESET.qxverb",
                               "<reverbpreset room=\"0.5\" damp=\"0.25\" wet=\"0.6\" width=\"0.3\" dispersion=\"0.45\""
                               " dwell=\"0.7\" bandLow=\"yes\" bandMid=\"0\" bandTop=\"false\" enabled=\"0\""
                               " outFiltEnabled=\"1\" outFiltHighPass=\"true\" outFiltCutoff=\"330\" outFiltResonance=\"3\"/>");
    // Item 2 opens the load dialog, which is not a save dialog.
    chooseFromMenu (2);
    ASSERT_FALSE (dialogs->choices.back().forSave);
    dialogs->choices.back().done (f);

    expectSpring (0.5f, 0.25f, 0.6f, 0.3f, 0.45f, 0.7f);
    EXPECT_TRUE (r.bandLow.load());
    EXPECT_FALSE (r.bandMid.load());
    EXPECT_FALSE (r.bandTop.load());
    // LOW alone derives a 200 Hz low-pass, so this reader derives the bands.
    EXPECT_TRUE (r.bandLpOn.load());
    EXPECT_EQ (r.bandLpFreq.load(), 200.0f);
    EXPECT_FALSE (r.enabled.load());

    EXPECT_TRUE (r.outFiltEnabled.load());
    EXPECT_TRUE (r.outFiltHighPass.load());
    // Both the request and the reset are raised, the reset because the type changed.
    EXPECT_TRUE (r.outFiltDirty.load());
    EXPECT_TRUE (r.outFiltResetState.load()) << "the filter turned from low-pass to high-pass";
    EXPECT_EQ (r.outFiltAppliedCutoff.load(), 330.0f);
    EXPECT_EQ (r.outFiltAppliedResonance.load(), 3.0f);

    // The panel follows.
    EXPECT_EQ (panel->toneKnob->valueLabel.getText(), "0.75");
    EXPECT_FALSE (panel->onButton.getToggleState());
    EXPECT_TRUE (panel->lowButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);
    EXPECT_EQ (panel->revFilterReadout.getText(), "330 Hz HP");
    EXPECT_EQ (panel->revFilterQReadout.getText(), "3.00");

    // The name is the file's name without the extension. The screen keeps 14 characters and adds
    // "..", 16 in all, and the index is left alone.
    EXPECT_EQ (panel->presetName, "MY VERY LONG PRESET");
    EXPECT_EQ (panel->presetScreen.getButtonText(), "MY VERY LONG P..");
    EXPECT_EQ (panel->presetIndex, indexBefore);

    // A filter switched in from off starts from a clean memory.
    r.outFiltEnabled.store (false);
    r.outFiltResetState.store (false);
    const auto g = presetFile ("SIXTEEN CHARS 16.qxverb", "<ReverbPreset outFiltEnabled=\"1\" outFiltHighPass=\"1\"/>");
    panel->loadPresetFile (g);
    EXPECT_TRUE (r.outFiltResetState.load());
    // A name of exactly 16 characters is shown whole.
    EXPECT_EQ (panel->presetScreen.getButtonText(), "SIXTEEN CHARS 16");
}

TEST_F (ReverbPresets, ForeignOrBrokenFilesChangeNothing)
{
    // Compares the whole saved form, so a change to any field shows.
    const auto textOf = [this] { return panel->createPresetXml()->toString(); };
    const auto before = textOf();

    // A preset of another kind, text that is not XML, and an empty file. Both loaders are tried on
    // each.
    for (const char* text : { "<DelayPreset room=\"0.1\"/>", "not xml at all", "" })
    {
        SCOPED_TRACE (text);
        const auto f = presetFile ("bad.qxverb", text);
        panel->loadPresetFile (f);
        panel->loadSpringFromFile (f);
        EXPECT_EQ (textOf(), before);
        EXPECT_EQ (panel->presetScreen.getButtonText(), "ONE SPRING");
    }

    // A file that does not exist and an empty File change nothing either.
    panel->loadPresetFile (presetFolder().getChildFile ("missing.qxverb"));
    panel->loadPresetFile (juce::File());
    EXPECT_EQ (textOf(), before);
}

TEST_F (ReverbPresets, MenuLoaderTakesTheSpringOnly)
{
    // The file also sets the bands, turns the reverb off and turns the filter on, none of which
    // the menu loader is expected to take.
    const auto f = presetFile ("Dark.qxverb",
                               "<ReverbPreset room=\"0.5\" damp=\"0.25\" wet=\"0.6\" width=\"0.3\" dispersion=\"0.45\""
                               " dwell=\"0.7\" bandLow=\"1\" bandMid=\"0\" enabled=\"0\" outFiltEnabled=\"1\" outFiltCutoff=\"330\"/>");
    const int indexBefore = panel->presetIndex;

    // Item 200 is the first saved preset, Dark, which is the only file here.
    chooseFromMenu (200);

    expectSpring (0.5f, 0.25f, 0.6f, 0.3f, 0.45f, 0.7f);
    EXPECT_FALSE (r.bandLow.load());
    EXPECT_TRUE (r.bandMid.load());
    EXPECT_TRUE (r.enabled.load());
    EXPECT_FALSE (r.outFiltEnabled.load());
    EXPECT_EQ (panel->presetIndex, indexBefore);
    // The screen shows the file's name, while the index stays where it was.
    EXPECT_EQ (panel->presetScreen.getButtonText(), "Dark");

    EXPECT_EQ (panel->toneKnob->valueLabel.getText(), "0.75");
    // BOING shows 0.45 / 0.9 = 0.50.
    EXPECT_EQ (panel->boingKnob->valueLabel.getText(), "0.50");
    EXPECT_EQ (panel->dwellKnob->valueLabel.getText(), "0.70");

    // The same file through LOAD agrees on the spring.
    panel->loadPresetFile (f);
    expectSpring (0.5f, 0.25f, 0.6f, 0.3f, 0.45f, 0.7f);
    // LOAD also takes the filter that the menu loader left off.
    EXPECT_TRUE (r.outFiltEnabled.load());
}

TEST_F (ReverbPresets, DeleteAsksFirst)
{
    const auto a = presetFile ("A.qxverb", "<ReverbPreset/>");
    const auto b = presetFile ("B.qxverb", "<ReverbPreset/>");

    // Item 701 is the second saved file, B, which sorts after A.
    chooseFromMenu (701);
    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_EQ (dialogs->questions[0].title, "Delete Preset");
    EXPECT_EQ (dialogs->questions[0].message, "Delete \"B\"?");
    EXPECT_EQ (dialogs->questions[0].confirmText, "Delete");

    // The same question is answered twice: no keeps B, then yes deletes it and only it.
    dialogs->questions[0].done (false);
    EXPECT_TRUE (b.exists());
    dialogs->questions[0].done (true);
    EXPECT_FALSE (b.exists());
    EXPECT_TRUE (a.exists());

    // The menu's own list: B's item no longer exists in a new menu; an old item past the end is nothing.
    dialogs->menus.back().done (702);
    EXPECT_EQ (dialogs->questions.size(), 1u);
}

TEST_F (ReverbPresets, OtherMenuResultsDoNothing)
{
    const auto before = panel->createPresetXml()->toString();
    // None of these items maps to an action here. 0, 4, 9 and 15 fall outside the ranges in use,
    // 199, 699, 1000 and -1 lie past them, and 200 and 700 need saved files, of which this test
    // writes none.
    for (int item : { 0, 4, 9, 15, 199, 200, 699, 700, 1000, -1 })
        panel->handlePresetMenuResult (item, {});
    EXPECT_EQ (panel->createPresetXml()->toString(), before);
    EXPECT_TRUE (dialogs->choices.empty());
    EXPECT_TRUE (dialogs->questions.empty());
}
