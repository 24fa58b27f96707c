// The one preset save, walked through on each kind's own panel from its menu's "Save Preset..."
// item: an unusable folder, a new name, an existing name declined and accepted, a write that
// fails, and a panel closed while its chooser or its question is open. The sound a file gets is
// the one heard when the chooser returned, whatever is turned while the question is open.

#include "support/TemporaryHome.h"
#include "ui/effects/DelayPanel.h"
#include "ui/effects/ReverbPanel.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PresetSave.h"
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
    PresetSave::Question question;
    std::function<void (bool)> answer;
    std::vector<PresetFiles::Alert> alerts;

    void menu (std::function<void (int)> done) { menuDone = std::move (done); }
    void chooser (std::function<void (const juce::File&)> done)
    {
        ++choosersOpened;
        chooserDone = std::move (done);
    }
    void ask (const juce::String& title, const juce::String& message, const juce::String& confirmText, std::function<void (bool)> done)
    {
        question = { title, message, confirmText };
        answer = std::move (done);
    }
    void alert (const juce::String& title, const juce::String& message) { alerts.push_back ({ title, message }); }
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
    virtual void closePanel() = 0;

    // The menu's "Save Preset..." item, as the performer picks it.
    void pickSave()
    {
        openMenu();
        auto done = popups.menuDone;
        done (1);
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

protected:
    virtual void openMenu() = 0;
};

class SirenSave : public SaveRig
{
public:
    SirenSave()
    {
        auto& p = rig.panel->platform;
        p.showMenu = [this] (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)> done)
        { popups.menu (std::move (done)); };
        p.chooseFile = [this] (const juce::String&, bool, std::function<void (const juce::File&)> done)
        { popups.chooser (std::move (done)); };
        p.confirm = [this] (auto&&... question) { popups.ask (question...); };
        p.showAlert = [this] (auto&&... alert) { popups.alert (alert...); };
    }

    const char* extension() const override { return SirenPanel::presetExtension; }
    const char* marker() const override { return "pitch"; }
    void setSound (int k) override { rig.synth().pitch.store ((float) valueOf (k)); }
    double valueOf (int k) const override { return 200.0 + k; }
    void closePanel() override { rig.panel.reset(); }

private:
    void openMenu() override { rig.panel->presetButton.onClick(); }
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
        panel->showPresetMenu = [this] (const juce::PopupMenu&, std::function<void (int)> done) { popups.menu (std::move (done)); };
        panel->chooseFile = [this] (bool, std::function<void (const juce::File&)> done) { popups.chooser (std::move (done)); };
        panel->askOkCancel = [this] (auto&&... question) { popups.ask (question...); };
        panel->showAlert = [this] (auto&&... alert) { popups.alert (alert...); };
    }

    const char* extension() const override { return DelayPanel::presetExtension; }
    const char* marker() const override { return "delayMs"; }
    void setSound (int k) override { delay.setDelayMs ((float) valueOf (k)); }
    double valueOf (int k) const override { return 300.0 + k; }
    void closePanel() override { panel.reset(); }

private:
    void openMenu() override { panel->presetScreen.onClick(); }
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
        panel->showMenu = [this] (const juce::PopupMenu&, std::function<void (int)> done) { popups.menu (std::move (done)); };
        panel->chooseFile = [this] (bool, std::function<void (const juce::File&)> done) { popups.chooser (std::move (done)); };
        panel->askToConfirm = [this] (auto&&... question) { popups.ask (question...); };
        panel->showAlert = [this] (auto&&... alert) { popups.alert (alert...); };
    }

    const char* extension() const override { return "qxverb"; }
    const char* marker() const override { return "room"; }
    void setSound (int k) override { reverb.roomSize.store ((float) valueOf (k)); }
    // Exact in binary, inside the room's 0..1.
    double valueOf (int k) const override { return k / 16.0; }
    void closePanel() override { panel.reset(); }

private:
    void openMenu() override { panel->presetScreen.onClick(); }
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

        // A new name: written at once, with the sound heard when the chooser returned.
        kind->setSound (1);
        saveAs (*kind, folder.getChildFile ("Alpha"));
        kind->setSound (2);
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
        EXPECT_EQ (alpha.loadFileAsString(), before) << "nothing written before the answer";
        popups.answer (false);
        EXPECT_EQ (alpha.loadFileAsString(), before);

        // Accepted: the file gets the sound of the moment its name was chosen, not of the
        // moment the question was answered.
        popups.answer = nullptr;
        kind->setSound (4);
        saveAs (*kind, folder.getChildFile ("Alpha"));
        kind->setSound (5);
        ASSERT_TRUE (popups.answer != nullptr);
        popups.answer (true);
        EXPECT_EQ (kind->soundIn (alpha), 4);

        // A write that fails names the file the save went to and the reason.
        ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("a file"));
        const auto inside = folder.getChildFile ("plain").getChildFile ("Inside");
        saveAs (*kind, inside);
        ASSERT_EQ (popups.alerts.size(), 1u);
        EXPECT_EQ (popups.alerts[0].title, "Preset Not Saved");
        const auto& said = popups.alerts[0].message;
        EXPECT_TRUE (said.startsWith ("\"" + inside.withFileExtension (kind->extension()).getFullPathName()
                                      + "\" could not be saved: ")) << said;
        EXPECT_TRUE (said.endsWith (": " + juce::String (std::strerror (ENOTDIR)) + ".")) << said;

        // A cancelled chooser does nothing.
        popups.answer = nullptr;
        saveAs (*kind, juce::File());
        EXPECT_TRUE (popups.answer == nullptr);
        EXPECT_EQ (popups.alerts.size(), 1u);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);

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
// nothing: there is no panel left to tell it on.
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
        EXPECT_EQ (kind->soundIn (beta), 6);
        EXPECT_TRUE (kind->popups.alerts.empty());
    }
}
