// The siren panel's preset arrows, its preset menu and the siren preset files, in a preset folder
// of their own under a temporary home.

#include "support/AppWrites.h"
#include "support/SoundFields.h"
#include "support/TemporaryHome.h"
#include "SirenRig.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>

using sirentest::PanelRig;

//==============================================================================
TEST (SirenPresetArrows, StepThroughTheTransistorRowsAndWrap)
{
    // The arrows wrap at both ends: next from row 26 gives row 0, and previous from row 0 gives
    // row 26. The drive of 7 set before the press must be back at 4, and the new row's ruPitch
    // must reach both the voice and the frequency knob.
    const struct
    {
        int from;
        bool next;
        int to;
        const char* name;
    } cases[] = {
        { 26, true, 0, "CLASSIC WAIL" },
        { 0, false, 26, "PURE TONE MID" },
        { 5, true, 6, "DEEP ALARM" },
        { 5, false, 4, "SIREN ALARM" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << (c.next ? " next" : " previous"));
        PanelRig rig;
        rig.panel->applyRuvoFactory (c.from);
        rig.synth().ruDrive.store (7.0f);
        (c.next ? rig.panel->nextPresetButton : rig.panel->prevPresetButton).onClick();

        EXPECT_EQ (rig.panel->ruvoPresetIndex, c.to);
        EXPECT_EQ (rig.panel->presetButton.getButtonText(), c.name);
        EXPECT_EQ (rig.synth().ruPitch.load(), TRANSISTOR_PRESETS[c.to].ruPitch);
        EXPECT_EQ (rig.synth().ruDrive.load(), 4.0f);
        EXPECT_EQ (rig.panel->ruvoPanel->frequencyKnob->slider.getValue(), TRANSISTOR_PRESETS[c.to].ruPitch);
    }

    // Right after construction the arrows start from row 0.
    PanelRig fresh;
    // From row 0, next gives row 1, "BELLS ONE", and previous gives row 26, "PURE TONE MID".
    fresh.panel->nextPresetButton.onClick();
    EXPECT_EQ (fresh.panel->presetButton.getButtonText(), "BELLS ONE");
    PanelRig fresh2;
    fresh2.panel->prevPresetButton.onClick();
    EXPECT_EQ (fresh2.panel->presetButton.getButtonText(), "PURE TONE MID");
}

// Besides the tooltips and each arrow's pointsDown flag, each arrow carries a midiParam property.
// The S3 slot button sits at index 2 because the slot buttons count from 0.
TEST (SirenPresetArrows, TooltipsAndNames)
{
    PanelRig rig;
    auto& p = *rig.panel;
    EXPECT_EQ (p.prevPresetButton.getTooltip(), "Previous preset");
    EXPECT_EQ (p.nextPresetButton.getTooltip(), "Next preset");
    EXPECT_FALSE (p.prevPresetButton.pointsDown);
    EXPECT_TRUE (p.nextPresetButton.pointsDown);
    EXPECT_EQ (p.prevPresetButton.getProperties()["midiParam"].toString(), "siren_preset_prev");
    EXPECT_EQ (p.nextPresetButton.getProperties()["midiParam"].toString(), "siren_preset_next");
    EXPECT_EQ (p.presetButton.getTooltip(), "Save, load or reset siren presets");
    EXPECT_EQ (p.setSlotButtons[2].getTooltip(), "Assign current siren settings to S3 deck button");
}

//==============================================================================
namespace
{
// A preset folder under a temporary home.
class SirenPresetFiles : public ::testing::Test
{
protected:
    // Members are built in declaration order, so temporaryHome exists before home copies its path
    // and before the rig is built.
    TemporaryHome temporaryHome;
    const juce::File home = temporaryHome.home;
    PanelRig rig;

    void SetUp() override
    {
        // If the folder cannot be made, the ASSERT stops the test before any file is written.
        ASSERT_TRUE (folder().createDirectory());
    }

    juce::File folder() const { return home.getChildFile (".config/Tolvane/Presets"); }

    // put writes any text, well formed or not, which is how the broken-file cases get their files.
    // A failed write is reported but does not stop the test.
    juce::File put (const juce::String& name, const juce::String& text)
    {
        auto f = folder().getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    // A preset file with the attributes given, e.g. "pitch=\"440\" wave=\"9\"".
    juce::File preset (const juce::String& name, const juce::String& attributes, const juce::String& root = "SirenPreset")
    {
        return put (name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + attributes + "/>\n");
    }

    SirenPanel& panel() { return *rig.panel; }
    DubSirenSynth& synth() { return rig.synth(); }
    AudioEngine& engine() { return rig.proc().audioEngine; }

    // The menu the preset button opens now, and the list it works on.
    const sirentest::FakePlatform::Menu& openMenu()
    {
        panel().presetButton.onClick();
        return rig.platform.menus.back();
    }

    // One line per entry: "id text" ("id text *" when ticked), "---", "# header", "> submenu [ids]".
    static juce::StringArray describe (const juce::PopupMenu& menu)
    {
        juce::StringArray lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                lines.add ("---");
            else if (item.isSectionHeader)
                lines.add ("# " + item.text);
            else if (item.subMenu != nullptr)
            {
                juce::StringArray ids;
                for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                    ids.add (juce::String (sub.getItem().itemID) + (sub.getItem().isTicked ? "*" : ""));
                lines.add ("> " + item.text + " [" + ids.joinIntoString (" ") + "]");
            }
            else
                lines.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : "")
                           + (item.isEnabled ? "" : " (disabled)"));
        }
        return lines;
    }

    // With ticked 11 and the defaults this gives "900 901 ... 911* ... 926": one ID per factory
    // row, with the current row ticked.
    static juce::String factoryIds (int ticked, int first = 900, int count = 27)
    {
        juce::StringArray ids;
        for (int i = 0; i < count; ++i)
            ids.add (juce::String (first + i) + (i == ticked ? "*" : ""));
        return ids.joinIntoString (" ");
    }
};
} // namespace

TEST_F (SirenPresetFiles, MenuWithoutFilesEndsAfterTheFactoryPresets)
{
    // Row 11 is loaded so the factory submenu must tick item 911. With the folder empty, nothing
    // follows that submenu.
    panel().applyRuvoFactory (11);
    const auto& menu = openMenu();
    const juce::StringArray expected { "1 Save Preset...", "2 Load Preset...", "---", "3 Reset to Default (INIT)", "---",
                                       "> Factory Presets [" + factoryIds (11) + "]" };
    EXPECT_EQ (describe (menu.menu), expected);

    // The factory submenu's texts are the rows' names.
    for (juce::PopupMenu::MenuItemIterator it (menu.menu); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
        {
            int i = 0;
            for (juce::PopupMenu::MenuItemIterator s (*sub); s.next(); ++i)
                EXPECT_EQ (s.getItem().text, TRANSISTOR_PRESETS[i].name);
            EXPECT_EQ (i, 27);
        }
}

TEST_F (SirenPresetFiles, MenuListsTheFolderInItsOrder)
{
    // Saved files are listed in name order regardless of case: "acid", "Bass", "zed". A plain
    // character order would put "Bass" first, because capitals sort before lowercase letters. The
    // delay file is left out and ".qxsiren" is dropped from the names. Saved items number from 100
    // and delete items from 600 in the same order, so 601 deletes what 101 loads.
    preset ("zed.qxsiren", "pitch=\"300\"");
    preset ("Bass.qxsiren", "pitch=\"300\"");
    preset ("acid.qxsiren", "pitch=\"300\"");
    put ("echo.qxdelay", "<DelayPreset/>");

    const auto& menu = openMenu();
    const juce::StringArray expected { "1 Save Preset...", "2 Load Preset...", "---", "3 Reset to Default (INIT)", "---",
                                       "> Factory Presets [" + factoryIds (0) + "]",
                                       "---", "# Saved Presets", "100 acid", "101 Bass", "102 zed", "---",
                                       "> Delete Preset [600 601 602]" };
    EXPECT_EQ (describe (menu.menu), expected);
}

TEST_F (SirenPresetFiles, MenuResultsWorkOnTheListTakenWhenItOpened)
{
    preset ("b.qxsiren", "pitch=\"440\"");
    preset ("c.qxsiren", "pitch=\"550\"");
    openMenu();

    // Files that come and go while the menu is open change nothing about what its items mean.
    preset ("a.qxsiren", "pitch=\"220\"");
    // The menu was opened when only b and c existed, so item 100 still means b even though a,
    // added since, now sorts first.
    rig.platform.choose (100);
    EXPECT_EQ (synth().pitch.load(), 440.0f);
    EXPECT_EQ (panel().presetButton.getButtonText(), "b");

    // This menu takes a, b and c, so 101 means b, and deleting b afterwards leaves 101 pointing at
    // a missing file.
    openMenu();
    folder().getChildFile ("b.qxsiren").deleteFile(); // now a.qxsiren is first in the folder
    synth().pitch.store (123.0f);
    rig.platform.choose (101); // the snapshot's b.qxsiren: gone, so nothing happens
    EXPECT_EQ (synth().pitch.load(), 123.0f);
    EXPECT_EQ (panel().presetButton.getButtonText(), "b");

    // Items outside the list, and a dismissed menu, do nothing either.
    for (int item : { 0, 102, 602, 599, 899, 927, 4, -1 })
    {
        openMenu();
        rig.platform.choose (item);
        EXPECT_EQ (synth().pitch.load(), 123.0f) << item;
        EXPECT_TRUE (rig.platform.confirmTitle.isEmpty()) << item;
        EXPECT_TRUE (rig.platform.chooserTitle.isEmpty()) << item;
    }
}

TEST_F (SirenPresetFiles, FactoryAndInitItems)
{
    openMenu();
    // Item 905 loads factory row 5, "ALARM FAST", with its rate of 3.3.
    rig.platform.choose (905);
    EXPECT_EQ (panel().ruvoPresetIndex, 5);
    EXPECT_EQ (panel().presetButton.getButtonText(), "ALARM FAST");
    EXPECT_EQ (synth().ruRate.load(), 3.3f);

    synth().setEngine (0);
    openMenu();
    // INIT loads row 0 and takes engine 0 back to engine 1, showing the transistor panel.
    rig.platform.choose (3);
    EXPECT_EQ (synth().engine.load(), 1);
    EXPECT_EQ (panel().ruvoPresetIndex, 0);
    EXPECT_EQ (synth().ruPitch.load(), 250.0f);
    EXPECT_EQ (panel().presetButton.getButtonText(), "CLASSIC WAIL") << "the screen names the sound INIT loads";
    EXPECT_EQ (panel().currentPresetName, "CLASSIC WAIL");
    EXPECT_TRUE (panel().ruvoPanel->isVisible());
}

TEST_F (SirenPresetFiles, ResultAfterThePanelIsGoneDoesNothing)
{
    preset ("a.qxsiren", "pitch=\"440\"");
    openMenu();
    // The menu's done callback is copied out and called after the panel is destroyed, once with a
    // saved item and once with INIT. The pitch shows that neither item was loaded.
    auto done = rig.platform.menus.back().done;
    rig.panel.reset();
    done (100);
    done (3);
    EXPECT_NE (synth().pitch.load(), 440.0f);
}

//==============================================================================
TEST_F (SirenPresetFiles, SaveWritesTheWholeSound)
{
    // Each field gets a value unlike its default, so every attribute can be told apart. The sends
    // are set on the knobs without notification, so the file's dly of 0.4 and rvb of 0.1 show that
    // the save reads the knobs.
    auto& s = synth();
    s.pitch.store (280.0f);
    s.modRate.store (0.75f);
    s.modDepth.store (12.5f);
    s.tone.store (0.25f);
    s.porta.store (0.125f);
    s.decay.store (2.0f);
    s.volume.store (0.2f);
    s.modDestFlags.store (5);
    s.setMode (3);
    s.waveform.store (1);
    s.subOn.store (true);
    s.lfoWave.store (2);
    s.tremRate.store (6.5f);
    s.tremDepth.store (0.3f);
    s.lfo2On.store (false);
    s.lfo2Rate.store (7.0f);
    s.lfo2Depth.store (1.5f);
    s.lfoRetrig.store (false);
    s.lfoStartPh.store (1.25f);
    s.ruPitch.store (345.5f);
    s.ruDepth.store (21.25f);
    s.ruRate.store (2.75f);
    s.ruCharge.store (640.0f);
    s.ruFall.store (1900.0f);
    s.ruPW.store (0.62f);
    s.ruTone.store (5100.0f);
    s.ruDrive.store (6.5f);
    s.ruRoute.store (3);
    s.setEngine (0);
    panel().delaySendKnob->slider.setValue (0.4, juce::dontSendNotification);
    panel().reverbSendKnob->slider.setValue (0.1, juce::dontSendNotification);

    openMenu();
    // Item 1 opens the chooser in save mode, titled "Save Siren Preset".
    rig.platform.choose (1);
    EXPECT_EQ (rig.platform.chooserTitle, "Save Siren Preset");
    EXPECT_TRUE (rig.platform.chooserForSave);
    // The chosen "Alpha.txt" is saved as "Alpha.qxsiren": the extension is replaced, and no ".txt"
    // file appears.
    rig.platform.chooserDone (folder().getChildFile ("Alpha.txt"));
    // The folder is checked only after finishAppWrites returns.
    testsupport::finishAppWrites();

    EXPECT_FALSE (folder().getChildFile ("Alpha.txt").exists());
    const auto file = folder().getChildFile ("Alpha.qxsiren");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (panel().presetButton.getButtonText(), "CLASSIC WAIL"); // a save names nothing

    const auto text = file.loadFileAsString();
    // The file starts with the XML declaration, a blank line and the SirenPreset root. Once every
    // CR LF pair is removed, no bare line feed remains.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<SirenPreset "));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "CR LF line ends only";
    // A whole-number float such as 280 is written with one decimal place, "280.0".
    EXPECT_TRUE (text.contains ("pitch=\"280.0\""));

    auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SirenPreset");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    // The table lists the attributes in the order the file holds them, and the loop matches them
    // by position. Comparing as floats lets 0.2f in the voice match the text read back.
    const struct { const char* name; double value; } attributes[] = {
        { "pitch", 280.0 },   { "modRate", 0.75f },     { "modDepth", 12.5 },  { "tone", 0.25 },
        { "porta", 0.125 },   { "decay", 2.0 },         { "volume", 0.2f },    { "modDestFlags", 5 },
        { "mode", 3 },        { "wave", 1 },            { "subOn", 1 },        { "lfoWave", 2 },
        { "tremRate", 6.5 },  { "tremDepth", 0.3f },    { "lfo2On", 0 },       { "lfo2Rate", 7.0 },
        { "lfo2Depth", 1.5 }, { "lfoRetrig", 0 },       { "lfoStartPh", 1.25 }, { "dly", 0.4f },
        { "rvb", 0.1f },
        // The transistor sound and the engine follow the classic sound.
        { "ruPitch", 345.5 }, { "ruDepth", 21.25 },    { "ruRate", 2.75 },    { "ruCharge", 640.0 },
        { "ruFall", 1900.0 }, { "ruPW", 0.62f },       { "ruTone", 5100.0 },  { "ruDrive", 6.5 },
        { "ruRoute", 3 },     { "engine", 0 },
    };
    ASSERT_EQ (xml->getNumAttributes(), (int) std::size (attributes));
    for (int i = 0; i < (int) std::size (attributes); ++i)
    {
        SCOPED_TRACE (attributes[i].name);
        EXPECT_EQ (xml->getAttributeName (i), attributes[i].name);
        EXPECT_EQ ((float) xml->getAttributeValue (i).getDoubleValue(), (float) attributes[i].value);
    }
    // Flags, choices, the route and the engine are written as whole numbers, without a decimal
    // point.
    for (auto* whole : { "modDestFlags", "mode", "wave", "subOn", "lfoWave", "lfo2On", "lfoRetrig", "ruRoute", "engine" })
        EXPECT_FALSE (xml->getStringAttribute (whole).containsChar ('.')) << whole;

    // A name without an extension gets it too; a cancelled chooser writes nothing.
    rig.panel->openSaveChooser();
    // "Beta" with no extension becomes "Beta.qxsiren". The empty File that follows is a cancelled
    // chooser, after which the folder still holds just the two files.
    rig.platform.chooserDone (folder().getChildFile ("Beta"));
    testsupport::finishAppWrites();
    EXPECT_TRUE (folder().getChildFile ("Beta.qxsiren").existsAsFile());
    rig.panel->openSaveChooser();
    rig.platform.chooserDone (juce::File());
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false).size(), 2);
}

TEST_F (SirenPresetFiles, SaveAsksBeforeReplacingAFile)
{
    const auto existing = preset ("Alpha.qxsiren", "pitch=\"999\"");
    const auto before = existing.loadFileAsString();

    // "Alpha.txt", "Alpha" and "Alpha.qxsiren" all resolve to the same file, so each one asks
    // before writing, and the message names it without an extension.
    for (auto* chosen : { "Alpha.txt", "Alpha", "Alpha.qxsiren" })
    {
        SCOPED_TRACE (chosen);
        // Clearing confirmDone every round lets the ASSERT show that this round asked, not an
        // earlier one.
        rig.platform.confirmDone = nullptr;
        panel().savePresetTo (folder().getChildFile (chosen));
        ASSERT_TRUE (rig.platform.confirmDone != nullptr) << "asked first";
        EXPECT_EQ (rig.platform.confirmTitle, "Replace Preset");
        EXPECT_EQ (rig.platform.confirmMessage, "Replace \"Alpha\"?");
        EXPECT_EQ (rig.platform.confirmButton, "Replace");
        EXPECT_EQ (existing.loadFileAsString(), before);

        rig.platform.confirmDone (false);
        testsupport::finishAppWrites();
        EXPECT_EQ (existing.loadFileAsString(), before);
    }

    // A yes writes the current sound over the file, and its pitch, the start pitch of 150, reads
    // back as "150.0".
    panel().savePresetTo (folder().getChildFile ("Alpha"));
    rig.platform.confirmDone (true);
    testsupport::finishAppWrites();
    EXPECT_TRUE (existing.loadFileAsString().contains ("pitch=\"150.0\""));
}

TEST_F (SirenPresetFiles, WrittenFileReadsBackUnchanged)
{
    auto& s = synth();
    // Each value must come back as the very float stored, including 333.3 and 0.1, which have no
    // exact binary form.
    s.pitch.store (333.3f);
    s.modRate.store (2.2f);
    s.modDepth.store (36.0f);
    s.decay.store (1.7f);
    s.volume.store (0.45f);
    s.modDestFlags.store (4);
    s.lfoWave.store (3);
    s.lfo2Rate.store (0.1f);
    s.lfoStartPh.store (2.0f);
    // The delay send is set on the knob only, yet after the load it must reach the other rig's
    // engine send and knob.
    panel().delaySendKnob->slider.setValue (0.33, juce::dontSendNotification);
    panel().savePresetTo (folder().getChildFile ("Round"));
    testsupport::finishAppWrites();

    PanelRig other;
    other.panel->loadPresetFile (folder().getChildFile ("Round.qxsiren"));
    auto& t = other.synth();
    EXPECT_EQ (t.pitch.load(), 333.3f);
    EXPECT_EQ (t.modRate.load(), 2.2f);
    EXPECT_EQ (t.modDepth.load(), 36.0f);
    EXPECT_EQ (t.decay.load(), 1.7f);
    EXPECT_EQ (t.volume.load(), 0.45f);
    EXPECT_EQ (t.modDestFlags.load(), 4);
    EXPECT_EQ (t.lfoWave.load(), 3);
    EXPECT_EQ (t.lfo2Rate.load(), 0.1f);
    EXPECT_EQ (t.lfoStartPh.load(), 2.0f);
    EXPECT_EQ (other.proc().audioEngine.delaySend.load(), 0.33f);
    EXPECT_NEAR (other.panel->delaySendKnob->slider.getValue(), 0.33, 1e-6); // the panel refreshed
    EXPECT_EQ (other.panel->presetButton.getButtonText(), "Round");
    EXPECT_EQ (other.panel->currentPresetName, "Round");
}

//==============================================================================
// The sound the performer hears is the transistor engine's. Each factory row saved to a file and
// loaded back through the menu, after the sound had moved on (another row, another drive, the
// classic engine), plays the very samples the row plays, and the preset button names the file.
TEST_F (SirenPresetFiles, EveryFactoryRowSavedAndLoadedPlaysTheRow)
{
    // Renders 0.5 s with TRIGGER down, then a 0.25 s tail after the release, so the release is
    // compared as well.
    auto play = [] (PanelRig& r)
    {
        r.panel->setSirenButtonFromMidi ("siren_trigger", true);
        auto out = r.host.renderSeconds (0.5);
        r.panel->setSirenButtonFromMidi ("siren_trigger", false);
        const auto tail = r.host.renderSeconds (0.25);
        out.insert (out.end(), tail.begin(), tail.end());
        return out;
    };
    const auto file = folder().getChildFile ("row.qxsiren");

    for (int row = 0; row < kNumTransistorPresets; ++row)
    {
        SCOPED_TRACE (RuvoPanel::RUVO_PRESETS[row].name);
        PanelRig direct;
        // Both rigs seed the delay's random generator alike, so their echoes can match sample for
        // sample.
        direct.proc().delay.random.setSeed (77);
        direct.panel->applyRuvoFactory (row);
        const auto heard = play (direct);
        ASSERT_GT (testsupport::peakOf (heard), 0.05f);

        PanelRig viaFile;
        viaFile.proc().delay.random.setSeed (77);
        viaFile.panel->applyRuvoFactory (row);
        viaFile.panel->savePresetTo (file);
        testsupport::finishAppWrites();
        ASSERT_TRUE (file.existsAsFile());
        // (row + 13) % 27 never equals row, since 13 is not a multiple of 27; row 20, for example,
        // moves to row 6. The drive of 7.5 and engine 0 are set so the load has to restore both.
        viaFile.panel->applyRuvoFactory ((row + 13) % kNumTransistorPresets);
        viaFile.synth().ruDrive.store (7.5f);
        viaFile.synth().setEngine (0);

        viaFile.panel->presetButton.onClick();
        // The folder holds only row.qxsiren, so savedItemBase, the first saved item, is that file.
        viaFile.platform.choose (SirenPanel::savedItemBase);
        EXPECT_EQ (viaFile.panel->presetButton.getButtonText(), "row");
        EXPECT_EQ (viaFile.synth().engine.load(), 1);
        EXPECT_TRUE (viaFile.panel->ruvoPanel->isVisible());

        const auto replayed = play (viaFile);
        ASSERT_EQ (replayed.size(), heard.size());
        // On failure, std::mismatch gives the index of the first sample that differs.
        EXPECT_TRUE (replayed == heard) << "first difference at sample "
                                        << std::mismatch (heard.begin(), heard.end(), replayed.begin()).first - heard.begin();
        // Deleting the file keeps the next row's menu down to that row's own file.
        ASSERT_TRUE (file.deleteFile());
    }
}

// "Load Preset..." takes the transistor sound and the engine too, and still leaves the level and
// the release as they are.
TEST_F (SirenPresetFiles, TheChooserReaderTakesTheTransistorSound)
{
    // Row 17 is saved as "sky" and read by the chooser's reader into a rig on row 3 with engine 0.
    // Every value valuesOf collects must match row 17's transistorPresetSound, and the engine
    // becomes 1. The volume stays row 3's and the decay stays 1.5.
    panel().applyRuvoFactory (17);
    panel().savePresetTo (folder().getChildFile ("sky"));
    testsupport::finishAppWrites();

    PanelRig other;
    other.panel->applyRuvoFactory (3);
    other.synth().setEngine (0);
    other.synth().decay.store (1.5f);
    other.panel->loadPresetFromChooser (folder().getChildFile ("sky.qxsiren"));

    auto& t = other.synth();
    EXPECT_EQ (testsupport::valuesOf (t), testsupport::valuesOf (transistorPresetSound (TRANSISTOR_PRESETS[17])));
    EXPECT_EQ (t.engine.load(), 1);
    EXPECT_EQ (t.volume.load(), TRANSISTOR_PRESETS[3].volume);
    EXPECT_EQ (t.decay.load(), 1.5f);
    EXPECT_EQ (other.panel->presetButton.getButtonText(), "sky");
}

// A file of the 21 attributes the preset format had before leaves the transistor sound as it is,
// through both readers, plays it on the transistor engine and reads the classic sound as it
// always did.
TEST_F (SirenPresetFiles, AnOldFileLeavesTheTransistorSoundAsItIs)
{
    // The file holds the 21 classic attributes and no transistor ones. Each pairing of engine and
    // reader starts a fresh rig on row 9. The transistor values stay row 9's with a drive of 4,
    // and the engine becomes 1. Pitch, wave and the reverb send are taken by both readers. Mode
    // and volume are taken only by the menu reader, so the chooser's reader leaves mode 2 and row
    // 9's volume.
    preset ("old.qxsiren", "pitch=\"440.0\" modRate=\"2.0\" modDepth=\"12.0\" tone=\"0.25\" porta=\"0.1\" "
                           "decay=\"1.0\" volume=\"0.5\" modDestFlags=\"1\" mode=\"5\" wave=\"2\" subOn=\"1\" "
                           "lfoWave=\"1\" tremRate=\"3.0\" tremDepth=\"0.5\" lfo2On=\"0\" lfo2Rate=\"6.0\" "
                           "lfo2Depth=\"1.0\" lfoRetrig=\"0\" lfoStartPh=\"0.5\" dly=\"0.25\" rvb=\"0.5\"");
    for (const int engineBefore : { 1, 0 })
    {
        for (const bool menu : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "engine " << engineBefore << (menu ? " via menu" : " via chooser"));
            PanelRig other;
            other.panel->applyRuvoFactory (9);
            other.synth().setEngine (engineBefore);
            if (menu)
                other.panel->loadPresetFile (folder().getChildFile ("old.qxsiren"));
            else
                other.panel->loadPresetFromChooser (folder().getChildFile ("old.qxsiren"));

            const auto& row = TRANSISTOR_PRESETS[9];
            auto& t = other.synth();
            EXPECT_EQ (t.engine.load(), 1);
            EXPECT_EQ (t.ruPitch.load(), row.ruPitch);
            EXPECT_EQ (t.ruRate.load(), row.ruRate);
            EXPECT_EQ (t.ruPW.load(), row.ruPW);
            EXPECT_EQ (t.ruDrive.load(), 4.0f);
            EXPECT_EQ (t.ruRoute.load(), row.route);
            EXPECT_EQ (t.pitch.load(), 440.0f);
            EXPECT_EQ (t.waveform.load(), 2);
            EXPECT_EQ (t.mode.load(), menu ? 5 : 2);
            EXPECT_EQ (t.volume.load(), menu ? 0.5f : row.volume);
            EXPECT_EQ (other.proc().audioEngine.reverbSend.load(), 0.5f);
        }
    }
}

// A file edited to select the classic engine: no control offers that engine, so both readers
// take the file's sound and play it on the transistor engine, which the panel shows. The voice
// plays the very samples of the same file without the attribute.
TEST_F (SirenPresetFiles, AFileSelectingTheClassicEngineStillPlaysTheTransistorEngine)
{
    // Renders 0.3 s with TRIGGER down; the release is sent but no tail is rendered.
    auto play = [] (PanelRig& r)
    {
        r.panel->setSirenButtonFromMidi ("siren_trigger", true);
        auto out = r.host.renderSeconds (0.3);
        r.panel->setSirenButtonFromMidi ("siren_trigger", false);
        return out;
    };

    PanelRig writer;
    writer.panel->applyRuvoFactory (9);
    // The writer's own XML for row 9 gives two files that differ only in the engine attribute:
    // absent in "plain" and 0 in "classic".
    auto xml = writer.panel->createPresetXml();
    xml.removeAttribute ("engine");
    ASSERT_TRUE (xml.writeTo (folder().getChildFile ("plain.qxsiren")));
    xml.setAttribute ("engine", 0);
    ASSERT_TRUE (xml.writeTo (folder().getChildFile ("classic.qxsiren")));

    for (const bool menu : { true, false })
    {
        SCOPED_TRACE (menu ? "via menu" : "via chooser");
        // Picks this round's reader, so the same two files go through loadPresetFile and through
        // loadPresetFromChooser.
        const auto load = [menu, this] (PanelRig& r, const char* name)
        {
            const auto file = folder().getChildFile (juce::String (name) + ".qxsiren");
            if (menu)
                r.panel->loadPresetFile (file);
            else
                r.panel->loadPresetFromChooser (file);
        };

        PanelRig plain, edited;
        for (auto* r : { &plain, &edited })
        {
            // Both rigs start from row 3 with the same seed, so the samples can differ only
            // through the files.
            r->panel->applyRuvoFactory (3);
            r->proc().delay.random.setSeed (77);
        }
        load (plain, "plain");
        load (edited, "classic");

        auto& s = edited.synth();
        // The file's engine 0 still ends on engine 1, with row 9's ruPitch in both the voice and
        // the knob, the first engine button lit and the transistor panel shown.
        EXPECT_EQ (s.engine.load(), 1);
        EXPECT_EQ (s.ruPitch.load(), TRANSISTOR_PRESETS[9].ruPitch);
        EXPECT_EQ (edited.panel->ruvoPanel->frequencyKnob->slider.getValue(), TRANSISTOR_PRESETS[9].ruPitch);
        EXPECT_TRUE (edited.panel->engineButton.getToggleState());
        EXPECT_FALSE (edited.panel->engine2Button.getToggleState());
        EXPECT_TRUE (edited.panel->ruvoPanel->isVisible());
        EXPECT_FALSE (edited.panel->pitchKnob->isVisible());
        EXPECT_EQ (edited.panel->presetButton.getButtonText(), "classic");

        const auto heard = play (plain);
        ASSERT_GT (testsupport::peakOf (heard), 0.05f);
        const auto replayed = play (edited);
        ASSERT_EQ (replayed.size(), heard.size());
        EXPECT_TRUE (replayed == heard) << "first difference at sample "
                                        << std::mismatch (heard.begin(), heard.end(), replayed.begin()).first - heard.begin();
    }
}

//==============================================================================
TEST_F (SirenPresetFiles, BothReadersClampWhatTheyRead)
{
    // Attribute, text in the file, what the voice (or the send) then holds, and whether the
    // chooser's reader takes it too.
    using Field = std::function<float (PanelRig&)>;
    // Each case writes one attribute with an out-of-range value. A false chooserReadsIt means the
    // chooser's reader skips that attribute, so the value must stay what the fresh rig had. For
    // example, wave 9 becomes 3, and modDestFlags 13, binary 1101, becomes 5, binary 101, its low
    // three bits.
    const struct
    {
        const char* attribute;
        const char* text;
        float expected;
        bool chooserReadsIt;
        Field field;
    } cases[] = {
        { "wave", "9", 3, true, [] (PanelRig& r) { return (float) r.synth().waveform.load(); } },
        { "pitch", "5", 30, true, [] (PanelRig& r) { return r.synth().pitch.load(); } },
        { "modDepth", "60", 48, true, [] (PanelRig& r) { return r.synth().modDepth.load(); } },
        { "modRate", "100", 30, true, [] (PanelRig& r) { return r.synth().modRate.load(); } },
        { "tone", "-1", 0, true, [] (PanelRig& r) { return r.synth().tone.load(); } },
        { "porta", "3", 0.5f, true, [] (PanelRig& r) { return r.synth().porta.load(); } },
        { "tremRate", "99", 30, true, [] (PanelRig& r) { return r.synth().tremRate.load(); } },
        { "tremDepth", "2", 1, true, [] (PanelRig& r) { return r.synth().tremDepth.load(); } },
        { "modDestFlags", "13", 5, true, [] (PanelRig& r) { return (float) r.synth().modDestFlags.load(); } },
        { "dly", "50", 1, true, [] (PanelRig& r) { return r.proc().audioEngine.delaySend.load(); } },
        { "rvb", "-2", 0, true, [] (PanelRig& r) { return r.proc().audioEngine.reverbSend.load(); } },
        { "decay", "0", 0.01f, false, [] (PanelRig& r) { return r.synth().decay.load(); } },
        { "volume", "7", 1, false, [] (PanelRig& r) { return r.synth().volume.load(); } },
        { "mode", "40", 7, false, [] (PanelRig& r) { return (float) r.synth().mode.load(); } },
        { "lfoWave", "-3", 0, false, [] (PanelRig& r) { return (float) r.synth().lfoWave.load(); } },
        { "lfo2Rate", "0", 0.1f, false, [] (PanelRig& r) { return r.synth().lfo2Rate.load(); } },
        { "lfo2Depth", "50", 12, false, [] (PanelRig& r) { return r.synth().lfo2Depth.load(); } },
        { "lfoStartPh", "9", 2, false, [] (PanelRig& r) { return r.synth().lfoStartPh.load(); } },
        // The transistor sound inside its knobs' ranges, the pitch and the drive widened to the
        // voice's own.
        { "ruPitch", "1e9", 3000, true, [] (PanelRig& r) { return r.synth().ruPitch.load(); } },
        { "ruPitch", "5", 30, true, [] (PanelRig& r) { return r.synth().ruPitch.load(); } },
        { "ruDepth", "99", 44, true, [] (PanelRig& r) { return r.synth().ruDepth.load(); } },
        { "ruRate", "0", 0.03f, true, [] (PanelRig& r) { return r.synth().ruRate.load(); } },
        { "ruCharge", "1", 5, true, [] (PanelRig& r) { return r.synth().ruCharge.load(); } },
        { "ruFall", "1e6", 12000, true, [] (PanelRig& r) { return r.synth().ruFall.load(); } },
        { "ruPW", "1", 0.97f, true, [] (PanelRig& r) { return r.synth().ruPW.load(); } },
        { "ruTone", "100", 500, true, [] (PanelRig& r) { return r.synth().ruTone.load(); } },
        { "ruDrive", "0.1", 0.5f, true, [] (PanelRig& r) { return r.synth().ruDrive.load(); } },
        { "ruDrive", "20", 8, true, [] (PanelRig& r) { return r.synth().ruDrive.load(); } },
        { "ruRoute", "9", 3, true, [] (PanelRig& r) { return (float) r.synth().ruRoute.load(); } },
        // Any engine a file names plays the transistor engine.
        { "engine", "5", 1, true, [] (PanelRig& r) { return (float) r.synth().engine.load(); } },
        { "engine", "0", 1, true, [] (PanelRig& r) { return (float) r.synth().engine.load(); } },
        { "engine", "-3", 1, true, [] (PanelRig& r) { return (float) r.synth().engine.load(); } },
    };

    for (const auto& c : cases)
    {
        // Each case rewrites wild.qxsiren with its one attribute, so every other attribute is
        // missing from the file.
        const auto file = preset ("wild.qxsiren", juce::String (c.attribute) + "=\"" + c.text + "\"");
        for (bool menu : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.attribute << "=" << c.text << (menu ? " via menu" : " via chooser"));
            PanelRig fresh;
            const float before = c.field (fresh);
            if (menu)
                fresh.panel->loadPresetFile (file);
            else
                fresh.panel->loadPresetFromChooser (file);

            EXPECT_EQ (c.field (fresh), (menu || c.chooserReadsIt) ? c.expected : before);
            // The button names the file even when the chooser's reader skipped the attribute.
            EXPECT_EQ (fresh.panel->presetButton.getButtonText(), "wild");
        }
    }
}

TEST_F (SirenPresetFiles, TheTwoReadersDifferOnDecayVolumeAndMode)
{
    // "full" sets mode, decay, volume, subOn and the LFO settings, while "nomode" sets only a
    // pitch. In the menu, full is item 100 and nomode is item 101, by name order.
    preset ("full.qxsiren", "pitch=\"440\" decay=\"2\" volume=\"0.2\" mode=\"1\" subOn=\"1\" lfoWave=\"2\" "
                            "lfo2On=\"0\" lfoRetrig=\"no\" lfoStartPh=\"0.5\" lfo2Rate=\"9\"");
    preset ("nomode.qxsiren", "pitch=\"440\"");

    struct Case
    {
        const char* file;
        bool menu;
        float decay, volume;
        int mode;
        bool subOn, restarted;
    };
    const Case cases[] = {
        { "full", true, 2.0f, 0.2f, 1, true, true },
        { "full", false, 0.3f, 0.7f, 3, false, false },
        // Without a mode the menu reader keeps the mode but still restarts the LFO and sweep.
        { "nomode", true, 0.3f, 0.7f, 3, false, true },
        { "nomode", false, 0.3f, 0.7f, 3, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.file << (c.menu ? " via menu" : " via chooser"));
        PanelRig fresh;
        auto& s = fresh.synth();
        // Mode 3 is set and one block rendered before the decay, volume, LFO phase and sweep
        // position are placed by hand, so a restart shows as zeros.
        s.setMode (3);
        fresh.host.renderBlock (1);
        s.decay.store (0.3f);
        s.volume.store (0.7f);
        s.lfoPhase = 1.3;
        s.sweepPos = 0.6;

        const auto file = folder().getChildFile (juce::String (c.file) + ".qxsiren");
        if (c.menu)
        {
            fresh.panel->presetButton.onClick();
            fresh.platform.choose (juce::String (c.file) == "full" ? 100 : 101);
        }
        else
        {
            fresh.panel->loadPresetFromChooser (file);
        }
        // This block carries out any restart a reader asked for. Afterwards the sweep and the LFO
        // read exactly 0 only if the reader restarted them.
        fresh.host.renderBlock (1);

        EXPECT_EQ (s.pitch.load(), 440.0f);
        EXPECT_EQ (s.decay.load(), c.decay);
        EXPECT_EQ (s.volume.load(), c.volume);
        EXPECT_EQ (s.mode.load(), c.mode);
        EXPECT_EQ (s.subOn.load(), c.subOn);
        EXPECT_EQ (s.sweepPos == 0.0, c.restarted);
        EXPECT_EQ (s.lfoPhase == 0.0, c.restarted);
        EXPECT_EQ (s.engine.load(), 1); // neither reader changes the engine
        EXPECT_EQ (fresh.panel->presetButton.getButtonText(), c.file);
    }

    // The menu reader's flags, read as switches.
    PanelRig fresh;
    // The menu reader reads lfo2On "0" and lfoRetrig "no" both as off, and takes lfoWave, lfo2Rate
    // and lfoStartPh as written.
    fresh.panel->loadPresetFile (folder().getChildFile ("full.qxsiren"));
    EXPECT_FALSE (fresh.synth().lfo2On.load());
    EXPECT_FALSE (fresh.synth().lfoRetrig.load());
    EXPECT_EQ (fresh.synth().lfoWave.load(), 2);
    EXPECT_EQ (fresh.synth().lfo2Rate.load(), 9.0f);
    EXPECT_EQ (fresh.synth().lfoStartPh.load(), 0.5f);
}

TEST_F (SirenPresetFiles, ChooserOpensInLoadModeAndIgnoresCancel)
{
    preset ("a.qxsiren", "pitch=\"440\"");
    openMenu();
    rig.platform.choose (2);
    EXPECT_EQ (rig.platform.chooserTitle, "Load Siren Preset");
    EXPECT_FALSE (rig.platform.chooserForSave);
    rig.platform.chooserDone (juce::File());
    EXPECT_NE (synth().pitch.load(), 440.0f);
    rig.platform.chooserDone (folder().getChildFile ("a.qxsiren"));
    EXPECT_EQ (synth().pitch.load(), 440.0f);
    EXPECT_EQ (panel().ruvoPresetIndex, 0); // a file does not move the arrows' row

    panel().nextPresetButton.onClick();
    EXPECT_EQ (panel().presetButton.getButtonText(), "BELLS ONE");
}

TEST_F (SirenPresetFiles, RootNameIsCheckedWithoutCase)
{
    // The root tag is compared regardless of case but otherwise exactly, so "SirenPresets" is
    // refused like the delay and reverb roots. A refused file leaves the pitch and the name alone.
    const struct { const char* root; bool loads; } cases[] = {
        { "SirenPreset", true }, { "sirenpreset", true }, { "SIRENPRESET", true },
        { "DelayPreset", false }, { "ReverbPreset", false }, { "SirenPresets", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        PanelRig fresh;
        const auto file = preset ("r.qxsiren", "pitch=\"440\"", c.root);
        fresh.panel->loadPresetFile (file);
        EXPECT_EQ (fresh.synth().pitch.load() == 440.0f, c.loads);
        EXPECT_EQ (fresh.panel->presetButton.getButtonText() == "r", c.loads);
    }

    // Not a document at all, or no file: nothing changes.
    for (auto* text : { "", "pitch=440", "<!-- nothing -->" })
    {
        PanelRig fresh;
        // Each broken file goes through both readers in turn; the pitch must stay 150 and the name
        // "CLASSIC WAIL".
        fresh.panel->loadPresetFile (put ("bad.qxsiren", text));
        fresh.panel->loadPresetFromChooser (folder().getChildFile ("bad.qxsiren"));
        EXPECT_EQ (fresh.synth().pitch.load(), 150.0f) << text;
        EXPECT_EQ (fresh.panel->presetButton.getButtonText(), "CLASSIC WAIL") << text;
    }
    // A file that does not exist leaves the name alone as well.
    panel().loadPresetFile (folder().getChildFile ("missing.qxsiren"));
    EXPECT_EQ (panel().presetButton.getButtonText(), "CLASSIC WAIL");
}

TEST_F (SirenPresetFiles, HostileNumbersLeaveEveryValueFiniteAndInRange)
{
    // Every classic attribute and every transistor field gets the same hostile text: not a number,
    // overflowing exponents, a 20-digit integer, a negative and plain letters. After each reader,
    // every value must be finite and inside its range. Both engines must then render 0.3 s with
    // TRIGGER down and a 0.1 s tail without a single non-finite sample.
    std::vector<const char*> attributes = { "pitch", "modRate", "modDepth", "tone", "porta", "decay", "volume",
                                            "tremRate", "tremDepth", "wave", "modDestFlags", "mode", "lfoWave",
                                            "lfo2Rate", "lfo2Depth", "lfoStartPh", "dly", "rvb", "subOn", "lfo2On",
                                            "lfoRetrig", "engine" };
    for (const auto& f : transistorFields)
        attributes.push_back (f.name);
    for (auto* value : { "nan", "NaN", "1e999", "-1e999", "inf", "99999999999999999999", "-7", "x" })
    {
        juce::String text;
        for (auto* a : attributes)
            text << a << "=\"" << value << "\" ";
        const auto file = preset ("hostile.qxsiren", text);

        for (bool menu : { true, false })
        {
            SCOPED_TRACE (testing::Message() << value << (menu ? " via menu" : " via chooser"));
            PanelRig fresh;
            if (menu)
                fresh.panel->loadPresetFile (file);
            else
                fresh.panel->loadPresetFromChooser (file);

            auto& s = fresh.synth();
            // These ranges are the limits a reader must keep each classic value and send within.
            // The transistor fields carry their own ranges in transistorFields.
            const struct { const char* name; float v, lo, hi; } fields[] = {
                { "pitch", s.pitch, 30, 3000 },          { "modRate", s.modRate, 0.01f, 30 },
                { "modDepth", s.modDepth, 0, 48 },       { "tone", s.tone, 0, 1 },
                { "porta", s.porta, 0, 0.5f },           { "decay", s.decay, 0.01f, 5 },
                { "volume", s.volume, 0, 1 },            { "tremRate", s.tremRate, 0, 30 },
                { "tremDepth", s.tremDepth, 0, 1 },      { "lfo2Rate", s.lfo2Rate, 0.1f, 30 },
                { "lfo2Depth", s.lfo2Depth, 0, 12 },     { "lfoStartPh", s.lfoStartPh, 0, 2 },
                { "delaySend", fresh.proc().audioEngine.delaySend, 0, 1 },
                { "reverbSend", fresh.proc().audioEngine.reverbSend, 0, 1 },
            };
            for (const auto& f : fields)
            {
                EXPECT_TRUE (std::isfinite (f.v)) << f.name;
                EXPECT_GE (f.v, f.lo) << f.name;
                EXPECT_LE (f.v, f.hi) << f.name;
            }
            for (const auto& f : transistorFields)
            {
                const double v = f.voice.get (s);
                EXPECT_GE (v, f.range.lo) << f.name;
                EXPECT_LE (v, f.range.hi) << f.name;
            }
            EXPECT_GE (s.waveform.load(), 0);
            EXPECT_LE (s.waveform.load(), 3);
            EXPECT_GE (s.mode.load(), 0);
            EXPECT_LE (s.mode.load(), 7);
            EXPECT_GE (s.lfoWave.load(), 0);
            EXPECT_LE (s.lfoWave.load(), 3);
            // modDestFlags may use only its low three bits.
            EXPECT_EQ (s.modDestFlags.load() & ~7, 0);
            EXPECT_GE (s.engine.load(), 0);
            EXPECT_LE (s.engine.load(), 1);

            // Both engines play it without a single sample that is not a number.
            for (int engine : { 1, 0 })
            {
                // setEngine switches straight to each engine, so both engines play the values as
                // clamped.
                s.setEngine (engine);
                fresh.panel->setSirenButtonFromMidi ("siren_trigger", true);
                const auto out = fresh.host.renderSeconds (0.3);
                fresh.panel->setSirenButtonFromMidi ("siren_trigger", false);
                const auto tail = fresh.host.renderSeconds (0.1);
                EXPECT_TRUE (testsupport::allFinite (out)) << engine;
                EXPECT_TRUE (testsupport::allFinite (tail)) << engine;
            }
        }
    }

    // A non-finite number counts as missing: the attribute's default, and for the transistor sound,
    // which older files do not have, the value as it is.
    panel().applyRuvoFactory (6);
    // Row 6 is loaded first, so the kept transistor values stand apart from any default: ruPitch
    // stays 75 and ruFall stays 300 where the file gives nan and -inf. The classic attributes fall
    // back to the reader's defaults, not to the rig's start sound: pitch becomes 280 rather than
    // 150, and the delay send becomes 0 rather than 1.
    preset ("nan.qxsiren", "pitch=\"nan\" volume=\"1e999\" decay=\"nan\" dly=\"nan\" ruPitch=\"nan\" "
                           "ruFall=\"-inf\" ruRoute=\"nan\" engine=\"1e999\"");
    panel().loadPresetFile (folder().getChildFile ("nan.qxsiren"));
    EXPECT_EQ (synth().pitch.load(), 280.0f);
    EXPECT_EQ (synth().volume.load(), 0.7f);
    EXPECT_EQ (synth().decay.load(), 0.3f);
    EXPECT_EQ (engine().delaySend.load(), 0.0f);
    EXPECT_EQ (synth().ruPitch.load(), 75.0f);
    EXPECT_EQ (synth().ruFall.load(), 300.0f);
    EXPECT_EQ (synth().ruRoute.load(), 2);
    EXPECT_EQ (synth().engine.load(), 1);
}

TEST_F (SirenPresetFiles, LongNamesAreShortenedOnTheButtonAndInTheMenu)
{
    // Names of up to 16 characters are shown whole. A longer name shows its first 14 characters
    // and "..", 16 in all. The first UTF-8 name is 16 characters in 32 bytes, so a count in bytes
    // would shorten it. currentPresetName keeps the full name, and the menu shows the short form.
    const struct { const char* name; const char* shown; } cases[] = {
        { "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP" },
        { "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMN.." },
        // Counted in characters, not bytes: 16 and 17 two-byte letters.
        { "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xaf\xc3\xae\xc3\xb4\xc3\xbb\xc3\xa7",
          "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xaf\xc3\xae\xc3\xb4\xc3\xbb\xc3\xa7" },
        { "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xaf\xc3\xae\xc3\xb4\xc3\xbb\xc3\xa7Z",
          "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xaf\xc3\xae\xc3\xb4.." },
    };
    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.name);
        SCOPED_TRACE (name);
        const auto file = preset (name + ".qxsiren", "pitch=\"440\"");
        panel().loadPresetFile (file);
        EXPECT_EQ (panel().presetButton.getButtonText(), juce::String::fromUTF8 (c.shown));
        EXPECT_EQ (panel().currentPresetName, name);

        // The menu shows the name as the button does.
        const auto& menu = openMenu();
        EXPECT_TRUE (describe (menu.menu).contains ("100 " + juce::String::fromUTF8 (c.shown)));
        // Deleting the file lets the next case's menu list just its own file, as item 100.
        file.deleteFile();
    }
}

TEST_F (SirenPresetFiles, DeleteOnlyOnDelete)
{
    const auto a = preset ("a.qxsiren", "pitch=\"440\"");
    const auto b = preset ("b.qxsiren", "pitch=\"550\"");
    const float pitchBefore = synth().pitch.load();

    openMenu();
    // Item 601 is b, the second file by name, and the confirmation names it without its extension.
    rig.platform.choose (601);
    EXPECT_EQ (rig.platform.confirmTitle, "Delete Preset");
    EXPECT_EQ (rig.platform.confirmMessage, "Delete \"b\"?");
    EXPECT_EQ (rig.platform.confirmButton, "Delete");
    EXPECT_TRUE (b.existsAsFile()) << "nothing before the answer";
    rig.platform.confirmDone (false);
    EXPECT_TRUE (b.existsAsFile());

    openMenu();
    rig.platform.choose (601);
    // The yes deletes only b and loads nothing, so the pitch and the preset name stay as they
    // were.
    rig.platform.confirmDone (true);
    EXPECT_FALSE (b.existsAsFile());
    EXPECT_TRUE (a.existsAsFile());
    EXPECT_EQ (synth().pitch.load(), pitchBefore);
    EXPECT_EQ (panel().presetButton.getButtonText(), "CLASSIC WAIL");

    // The next menu lists the folder afresh.
    const auto& menu = openMenu();
    // The next menu lists the folder again: only a is left, as item 100, with delete item 600.
    EXPECT_EQ (describe (menu.menu).joinIntoString ("|").fromFirstOccurrenceOf ("# Saved Presets|", false, false),
               "100 a|---|> Delete Preset [600]");
}

TEST_F (SirenPresetFiles, MenuListsAtMostThreeHundredFiles)
{
    // More files than item numbers between the saved, delete and factory items: the list stops
    // short of the delete items' numbers, so no item can mean two things.
    for (int i = 0; i < 320; ++i)
        preset (juce::String (i).paddedLeft ('0', 3) + ".qxsiren", "pitch=\"" + juce::String (100 + i) + "\"");

    const auto lines = describe (openMenu().menu);
    EXPECT_TRUE (lines.contains ("399 299"));
    EXPECT_FALSE (lines.contains ("400 300"));

    // Item 900 is factory row 0, and it must load that row without being taken for a deletion.
    rig.platform.choose (900);
    EXPECT_TRUE (rig.platform.confirmTitle.isEmpty()) << "a factory item, not a deletion";
    EXPECT_EQ (panel().presetButton.getButtonText(), "CLASSIC WAIL");

    openMenu();
    rig.platform.choose (399);
    EXPECT_EQ (synth().pitch.load(), 399.0f);
}
