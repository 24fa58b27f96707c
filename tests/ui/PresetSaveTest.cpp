// The one preset save, walked through on each kind's own panel from its menu's "Save Preset..."
// item: an unusable folder, a new name, an existing name declined and accepted, a write that
// fails, a disk that stalls, and a panel closed while its chooser or its question is open. The
// sound a file gets is the one heard when the chooser returned, whatever is turned while the
// question is open.

#include "support/AppWrites.h"
#include "support/StalledDisk.h"
#include "support/TemporaryHome.h"
#include "ui/effects/DelayPanel.h"
#include "ui/effects/ReverbPanel.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PresetKit.h"
#include "ui/siren/SirenRig.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Every popup a save opens, held open until the test answers it.
struct Popups
{
    std::function<void (int)> menuDone;
    int choosersOpened = 0;
    std::function<void (const juce::File&)> chooserDone;
    PresetPopups::Question question;
    std::function<void (bool)> answer;
    std::vector<PresetFiles::Alert> alerts;

    void install (PresetKit& kit)
    {
        kit.popups.showMenu = [this] (const juce::PopupMenu&, std::function<void (int)> done) { menuDone = std::move (done); };
        kit.popups.chooseFile = [this] (const PresetPopups::ChooserRequest&, std::function<void (const juce::File&)> done)
        {
            ++choosersOpened;
            chooserDone = std::move (done);
        };
        kit.popups.confirm = [this] (const PresetPopups::Question& q, std::function<void (bool)> done)
        {
            question = q;
            answer = std::move (done);
        };
        kit.popups.tell = [this] (const PresetFiles::Alert& a) { alerts.push_back (a); };
    }
};

// A preset kind on its panel. Its sound is told apart by one number, k, which the panel writes
// into the file's marker attribute.
class SaveRig
{
public:
    virtual ~SaveRig() = default;
    virtual const char* extension() const = 0;
    virtual const char* marker() const = 0;
    virtual void setSound (int k) = 0;
    virtual double valueOf (int k) const = 0;
    // A few fields moved from the panel's start sound, and the file the panel writes for it.
    virtual void setGoldenSound() = 0;
    virtual const char* goldenFile() const = 0;
    virtual PresetKit& kit() = 0;
    // The panel's own preset button or screen, clicked.
    virtual void openMenu() = 0;
    virtual void closePanel() = 0;

    // The menu's "Save Preset..." item, as the performer picks it.
    void pickSave()
    {
        openMenu();
        auto done = popups.menuDone;
        done (PresetKit::saveItem);
    }

    // The k whose sound the file holds; -1 when it holds none of them.
    int soundIn (const juce::File& file) const
    {
        const auto xml = juce::parseXML (file);
        if (xml == nullptr)
            return -1;
        for (int k = 0; k < 10; ++k)
            if (xml->getDoubleAttribute (marker()) == valueOf (k))
                return k;
        return -1;
    }

    Popups popups;
};

class SirenSave : public SaveRig
{
public:
    SirenSave() { popups.install (kit()); }

    const char* extension() const override { return SirenPanel::presetExtension; }
    const char* marker() const override { return "pitch"; }
    void setSound (int k) override { rig.synth().pitch.store ((float) valueOf (k)); }
    double valueOf (int k) const override { return 200.0 + k; }
    void setGoldenSound() override
    {
        rig.synth().pitch.store (312.5f);
        rig.synth().ruDepth.store (0.3f);
    }
    const char* goldenFile() const override
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<SirenPreset pitch=\"312.5\" modRate=\"0.3499999940395355\" modDepth=\"24.0\" tone=\"0.3499999940395355\"\r\n"
               "             porta=\"0.07999999821186066\" decay=\"0.300000011920929\" volume=\"0.699999988079071\"\r\n"
               "             modDestFlags=\"1\" mode=\"2\" wave=\"3\" subOn=\"0\" lfoWave=\"0\" tremRate=\"0.0\"\r\n"
               "             tremDepth=\"0.0\" lfo2On=\"1\" lfo2Rate=\"5.0\" lfo2Depth=\"0.0\" lfoRetrig=\"1\"\r\n"
               "             lfoStartPh=\"0.0\" dly=\"1.0\" rvb=\"0.75\" ruPitch=\"250.0\" ruDepth=\"0.300000011920929\"\r\n"
               "             ruRate=\"1.230000019073486\" ruCharge=\"100.0\" ruFall=\"440.0\" ruPW=\"0.4699999988079071\"\r\n"
               "             ruTone=\"4000.0\" ruDrive=\"4.0\" ruRoute=\"2\" engine=\"1\"/>\r\n";
    }
    PresetKit& kit() override { return rig.panel->presetKit; }
    void openMenu() override { rig.panel->presetButton.onClick(); }
    void closePanel() override { rig.panel.reset(); }

private:
    sirentest::PanelRig rig;
};

class EchoSave : public SaveRig
{
public:
    EchoSave()
    {
        delay.prepare (48000.0);
        panel = std::make_unique<DelayPanel> (delay, bpm);
        panel->stopTimer();
        popups.install (kit());
    }

    const char* extension() const override { return DelayPanel::presetExtension; }
    const char* marker() const override { return "delayMs"; }
    void setSound (int k) override { delay.setDelayMs ((float) valueOf (k)); }
    double valueOf (int k) const override { return 300.0 + k; }
    void setGoldenSound() override
    {
        delay.setDelayMs (333.0f);
        delay.wowDepth.store (0.7f);
    }
    const char* goldenFile() const override
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<DelayPreset delayMs=\"333.0\" feedback=\"0.3100000023841858\" mix=\"1.0\" damp=\"0.0\"\r\n"
               "             output=\"1.0\" division=\"12\" hpFreq=\"200.0\" hpOn=\"1\" sandHOn=\"0\"\r\n"
               "             sandHRate=\"2.0\" sandHDepth=\"100.0\" bandLow=\"0\" bandMid=\"1\" bandTop=\"1\"\r\n"
               "             send1=\"0\" send2=\"0\" enabled=\"1\" wowRate=\"0.5\" wowDepth=\"0.699999988079071\"\r\n"
               "             flutterRate=\"6.0\" flutterDepth=\"0.07999999821186066\" saturation=\"1.5\"\r\n"
               "             tapeLPFreq=\"4500.0\"/>\r\n";
    }
    PresetKit& kit() override { return panel->presetKit; }
    void openMenu() override { panel->presetScreen.onClick(); }
    void closePanel() override { panel.reset(); }

private:
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    DelayProcessor delay;
    BpmSync bpm;
    std::unique_ptr<DelayPanel> panel;
};

class ReverbSave : public SaveRig
{
public:
    ReverbSave()
    {
        panel = std::make_unique<ReverbPanel> (reverb);
        popups.install (kit());
    }

    const char* extension() const override { return "qxverb"; }
    const char* marker() const override { return "room"; }
    void setSound (int k) override { reverb.roomSize.store ((float) valueOf (k)); }
    // Exact in binary, inside the room's 0..1.
    double valueOf (int k) const override { return k / 16.0; }
    void setGoldenSound() override { reverb.dwell.store (0.41f); }
    const char* goldenFile() const override
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<ReverbPreset room=\"0.699999988079071\" damp=\"0.1800000071525574\" wet=\"0.449999988079071\"\r\n"
               "              width=\"0.6499999761581421\" dispersion=\"0.8299999833106995\" dwell=\"0.4099999964237213\"\r\n"
               "              bandLow=\"0\" bandMid=\"1\" bandTop=\"1\" enabled=\"1\" outFiltEnabled=\"0\"\r\n"
               "              outFiltHighPass=\"0\" outFiltCutoff=\"20000.0\" outFiltResonance=\"0.7070000171661377\"/>\r\n";
    }
    PresetKit& kit() override { return panel->presetKit; }
    void openMenu() override { panel->presetScreen.onClick(); }
    void closePanel() override { panel.reset(); }

private:
    ReverbProcessor reverb;
    std::unique_ptr<ReverbPanel> panel;
};

struct KindMaker
{
    const char* name;
    std::function<std::unique_ptr<SaveRig>()> make;
};

const KindMaker kinds[] = {
    { "siren", [] { return std::unique_ptr<SaveRig> (std::make_unique<SirenSave>()); } },
    { "echo", [] { return std::unique_ptr<SaveRig> (std::make_unique<EchoSave>()); } },
    { "reverb", [] { return std::unique_ptr<SaveRig> (std::make_unique<ReverbSave>()); } },
};

class PresetSaveFlow : public ::testing::Test
{
protected:
    TemporaryHome temporaryHome;
    const juce::File folder = temporaryHome.presetFolder();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    // Picks "Save Preset...", then answers the chooser with `chosen`.
    static void saveAs (SaveRig& kind, const juce::File& chosen)
    {
        kind.pickSave();
        ASSERT_TRUE (kind.popups.chooserDone != nullptr);
        kind.popups.chooserDone (chosen);
    }
};
} // namespace

TEST_F (PresetSaveFlow, EveryKindSavesTheSameWay)
{
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        auto& popups = kind->popups;
        const auto alpha = folder.getChildFile ("Alpha").withFileExtension (kind->extension());

        // A new name: written, with the sound heard when the chooser returned.
        kind->setSound (1);
        saveAs (*kind, folder.getChildFile ("Alpha"));
        kind->setSound (2);
        testsupport::finishAppWrites();
        EXPECT_EQ (kind->soundIn (alpha), 1);
        EXPECT_TRUE (popups.answer == nullptr) << "nothing to ask";

        // An existing name, chosen with another extension: asked about its final name, in one
        // wording for every kind; declined, the file stays as it was to the byte.
        const auto before = alpha.loadFileAsString();
        kind->setSound (3);
        saveAs (*kind, folder.getChildFile ("Alpha.txt"));
        ASSERT_TRUE (popups.answer != nullptr);
        EXPECT_EQ (popups.question.title, "Replace Preset");
        EXPECT_EQ (popups.question.message, "Replace \"Alpha\"?");
        EXPECT_EQ (popups.question.confirmText, "Replace");
        testsupport::finishAppWrites();
        EXPECT_EQ (alpha.loadFileAsString(), before) << "nothing written before the answer";
        popups.answer (false);
        testsupport::finishAppWrites();
        EXPECT_EQ (alpha.loadFileAsString(), before);

        // Accepted: the file gets the sound of the moment its name was chosen, not of the
        // moment the question was answered.
        popups.answer = nullptr;
        kind->setSound (4);
        saveAs (*kind, folder.getChildFile ("Alpha"));
        kind->setSound (5);
        ASSERT_TRUE (popups.answer != nullptr);
        popups.answer (true);
        testsupport::finishAppWrites();
        EXPECT_EQ (kind->soundIn (alpha), 4);

        // A write that fails names the file the save went to and the reason.
        ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("a file"));
        const auto inside = folder.getChildFile ("plain").getChildFile ("Inside");
        saveAs (*kind, inside);
        testsupport::finishAppWrites();
        ASSERT_EQ (popups.alerts.size(), 1u);
        EXPECT_EQ (popups.alerts[0].title, "Preset Not Saved");
        const auto& said = popups.alerts[0].message;
        EXPECT_TRUE (said.startsWith ("\"" + inside.withFileExtension (kind->extension()).getFullPathName()
                                      + "\" could not be saved: ")) << said;
        EXPECT_TRUE (said.endsWith (": " + juce::String (std::strerror (ENOTDIR)) + ".")) << said;

        // A cancelled chooser does nothing.
        popups.answer = nullptr;
        saveAs (*kind, juce::File());
        testsupport::finishAppWrites();
        EXPECT_TRUE (popups.answer == nullptr);
        EXPECT_EQ (popups.alerts.size(), 1u);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);

        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (folder.createDirectory());
    }
}

// What a save writes is the file the kind has always written, to the byte.
TEST_F (PresetSaveFlow, FilesKeepTheirBytes)
{
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        kind->setGoldenSound();
        saveAs (*kind, folder.getChildFile ("gold"));
        testsupport::finishAppWrites();

        juce::MemoryBlock written;
        ASSERT_TRUE (folder.getChildFile ("gold").withFileExtension (kind->extension()).loadFileAsData (written));
        EXPECT_EQ (written.toString(), juce::String (kind->goldenFile()));
        EXPECT_EQ (written.getSize(), std::strlen (kind->goldenFile()));
    }
}

// With the disk stalled, the chooser's answer and the replace question's answer come straight
// back to the event loop: the file is written once the disk takes it, with the sound of the
// moment its name was chosen. A write that fails is told afterwards, on the message thread.
TEST_F (PresetSaveFlow, SavesNeverWaitForTheDisk)
{
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        testsupport::StalledDisk disk;
        guardedio::BackgroundWriter writer (disk.replace());
        auto kind = maker.make();
        kind->kit().writer = &writer;
        auto& popups = kind->popups;
        const auto target = folder.getChildFile ("Slow").withFileExtension (kind->extension());
        const auto existing = folder.getChildFile ("Kept").withFileExtension (kind->extension());
        ASSERT_TRUE (existing.replaceWithText ("old"));
        ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("a file"));
        const auto failing = folder.getChildFile ("plain").getChildFile ("Inside");

        // A save that waited for the disk would find it written when it came back (the stalled
        // disk gives up waiting after a while); one that wrote by itself would find it at once.
        kind->setSound (7);
        saveAs (*kind, target);
        saveAs (*kind, existing);
        ASSERT_TRUE (popups.answer != nullptr);
        popups.answer (true);
        saveAs (*kind, failing);
        kind->setSound (8);

        ASSERT_FALSE (target.exists());
        EXPECT_EQ (existing.loadFileAsString(), "old");
        EXPECT_TRUE (popups.alerts.empty());
        ASSERT_TRUE (disk.waitUntilBegun (1)) << "the first write reached the disk and waits there";

        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        EXPECT_EQ (kind->soundIn (target), 7);
        EXPECT_EQ (kind->soundIn (existing), 7);
        EXPECT_EQ (disk.finished().size(), 3u);
        EXPECT_TRUE (popups.alerts.empty()) << "told on the message thread, not the writer's";

        testsupport::finishAppWrites();
        ASSERT_EQ (popups.alerts.size(), 1u);
        EXPECT_TRUE (popups.alerts[0].message.startsWith ("\"" + failing.withFileExtension (kind->extension()).getFullPathName()))
            << popups.alerts[0].message;

        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (folder.createDirectory());
    }
}

// The folder is checked before any name is asked for: a save that could not land where the
// menus look is told, and no chooser opens.
TEST_F (PresetSaveFlow, AnUnusableFolderIsToldInsteadOfAChooser)
{
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        kind->pickSave();
        EXPECT_EQ (kind->popups.choosersOpened, 0);
        ASSERT_EQ (kind->popups.alerts.size(), 1u);
        EXPECT_EQ (kind->popups.alerts[0].title, "Preset Not Saved");
        EXPECT_EQ (kind->popups.alerts[0].message, "The preset folder \"" + folder.getFullPathName() + "\" cannot be used: \""
                                                       + folder.getFullPathName() + "\" is a file, not a folder. Nothing was saved.");
    }
}

// A chooser that returns after its panel closed saves nothing. A replace question answered
// after its panel closed does what the performer said with the sound already taken, and tells
// nothing: there is no panel left to tell it on. Neither is a write that fails after the panel
// closed.
TEST_F (PresetSaveFlow, APanelClosedMidSave)
{
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        const auto beta = folder.getChildFile ("Beta").withFileExtension (kind->extension());

        kind->pickSave();
        ASSERT_TRUE (kind->popups.chooserDone != nullptr);
        kind->closePanel();
        kind->popups.chooserDone (folder.getChildFile ("Beta"));
        testsupport::finishAppWrites();
        EXPECT_FALSE (beta.exists());
    }

    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        const auto beta = folder.getChildFile ("Beta").withFileExtension (kind->extension());
        ASSERT_TRUE (beta.replaceWithText ("old"));

        kind->setSound (6);
        saveAs (*kind, beta);
        ASSERT_TRUE (kind->popups.answer != nullptr);
        kind->closePanel();
        kind->popups.answer (true);
        testsupport::finishAppWrites();
        EXPECT_EQ (kind->soundIn (beta), 6);
        EXPECT_TRUE (kind->popups.alerts.empty());
    }

    ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("a file"));
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        testsupport::StalledDisk disk;
        guardedio::BackgroundWriter writer (disk.replace());
        auto kind = maker.make();
        kind->kit().writer = &writer;
        saveAs (*kind, folder.getChildFile ("plain").getChildFile ("Inside"));
        kind->closePanel();
        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        testsupport::finishAppWrites();
        EXPECT_TRUE (kind->popups.alerts.empty());
    }
}
