// What the siren, echo and reverb preset kinds share, checked on each through its own panel: the
// names a save gives, the menu's item numbers with many files, long names in the menu, saves
// that fail, and files in the preset folder that are not files at all.

#include "engine/SafeXml.h"
#include "support/AppWrites.h"
#include "support/TemporaryHome.h"
#include "support/TimeLimit.h"
#include "ui/effects/DelayPanel.h"
#include "ui/effects/ReverbPanel.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PresetKit.h"
#include "ui/siren/SirenRig.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// One preset kind with its panel, every popup answered by the test. A preset file of the kind
// carries one "marker" value that its two readers apply and the test can hear back.
class Kind
{
public:
    virtual ~Kind() = default;

    virtual const char* extension() const = 0;
    virtual PresetFiles::MenuNumbers numbers() const = 0;
    // A preset file's text whose marker is value k.
    virtual juce::String presetText (int k) const = 0;
    // The marker the engine holds now, as the k of the file it came from (-1 when none).
    virtual int markerHeard() const = 0;
    // The panel's own preset button or screen, clicked.
    virtual void openMenu() = 0;
    virtual void readWithMenuReader (const juce::File&) = 0;
    virtual void readWithChooserReader (const juce::File&) = 0;
    virtual PresetKit& kit() = 0;
    // Chooser titles name the kind so.
    virtual const char* noun() const = 0;

    static constexpr int saveItem = PresetKit::saveItem;
    static constexpr int loadItem = PresetKit::loadItem;

    juce::PopupMenu menu;
    std::function<void (int)> menuDone;
    std::function<void (const juce::File&)> chooserDone;
    std::vector<PresetPopups::ChooserRequest> choosers;
    std::function<void (bool)> questionDone;
    juce::String question;
    std::vector<PresetFiles::Alert> alerts;

    void choose (int item)
    {
        auto done = menuDone;
        done (item);
    }

protected:
    // Every popup of the kind's panel answered by the test.
    void answerPopups()
    {
        auto& p = kit().popups;
        p.showMenu = [this] (const juce::PopupMenu& m, std::function<void (int)> done)
        {
            menu = m;
            menuDone = std::move (done);
        };
        p.chooseFile = [this] (const PresetPopups::ChooserRequest& request, std::function<void (const juce::File&)> done)
        {
            choosers.push_back (request);
            chooserDone = std::move (done);
        };
        p.confirm = [this] (const PresetPopups::Question& q, std::function<void (bool)> done)
        {
            question = q.message;
            questionDone = std::move (done);
        };
        p.tell = [this] (const PresetFiles::Alert& a) { alerts.push_back (a); };
    }
};

class SirenKind : public Kind
{
public:
    SirenKind() { answerPopups(); }

    const char* extension() const override { return SirenPanel::presetExtension; }
    PresetFiles::MenuNumbers numbers() const override { return SirenPanel::presetMenuNumbers; }
    juce::String presetText (int k) const override
    {
        return "<SirenPreset pitch=\"" + juce::String (100 + k) + "\"/>";
    }
    int markerHeard() const override { return (int) rig.synth().pitch.load() - 100; }
    void readWithMenuReader (const juce::File& f) override { rig.panel->loadPresetFile (f); }
    void readWithChooserReader (const juce::File& f) override { rig.panel->loadPresetFromChooser (f); }
    PresetKit& kit() override { return rig.panel->presetKit; }
    const char* noun() const override { return "Siren"; }
    void openMenu() override { rig.panel->presetButton.onClick(); }

private:
    mutable sirentest::PanelRig rig;
};

class EchoKind : public Kind
{
public:
    EchoKind()
    {
        delay.prepare (48000.0);
        panel = std::make_unique<DelayPanel> (delay, bpm);
        panel->stopTimer();
        answerPopups();
    }

    const char* extension() const override { return DelayPanel::presetExtension; }
    PresetFiles::MenuNumbers numbers() const override { return DelayPanel::presetMenuNumbers; }
    juce::String presetText (int k) const override
    {
        return "<DelayPreset delayMs=\"" + juce::String (100 + k) + "\"/>";
    }
    int markerHeard() const override { return (int) delay.delayMs.load() - 100; }
    void readWithMenuReader (const juce::File& f) override { panel->loadPresetFromMenu (f); }
    void readWithChooserReader (const juce::File& f) override { panel->loadPresetFile (f); }
    PresetKit& kit() override { return panel->presetKit; }
    const char* noun() const override { return "Delay"; }
    void openMenu() override { panel->presetScreen.onClick(); }

private:
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    DelayProcessor delay;
    BpmSync bpm;
    std::unique_ptr<DelayPanel> panel;
};

class ReverbKind : public Kind
{
public:
    ReverbKind()
    {
        panel = std::make_unique<ReverbPanel> (reverb);
        answerPopups();
    }

    const char* extension() const override { return "qxverb"; }
    PresetFiles::MenuNumbers numbers() const override { return ReverbPanel::presetMenuNumbers; }
    // Room sizes k / 512 + 1 / 1024: exact in binary, all inside 0..1 for k below 511.
    juce::String presetText (int k) const override
    {
        return "<ReverbPreset room=\"" + juce::String ((double) k / 512.0 + 1.0 / 1024.0, 10) + "\"/>";
    }
    int markerHeard() const override { return (int) std::floor (reverb.roomSize.load() * 512.0f); }
    void readWithMenuReader (const juce::File& f) override { panel->loadSpringFromFile (f); }
    void readWithChooserReader (const juce::File& f) override { panel->loadPresetFile (f); }
    PresetKit& kit() override { return panel->presetKit; }
    const char* noun() const override { return "Reverb"; }
    void openMenu() override { panel->presetScreen.onClick(); }

private:
    ReverbProcessor reverb;
    std::unique_ptr<ReverbPanel> panel;
};

struct KindMaker
{
    const char* name;
    std::function<std::unique_ptr<Kind>()> make;
};

const KindMaker kinds[] = {
    { "siren", [] { return std::unique_ptr<Kind> (std::make_unique<SirenKind>()); } },
    { "echo", [] { return std::unique_ptr<Kind> (std::make_unique<EchoKind>()); } },
    { "reverb", [] { return std::unique_ptr<Kind> (std::make_unique<ReverbKind>()); } },
};

// Every item of a menu and its submenus, in order, submenu headers left out.
struct Item
{
    int id;
    juce::String text;
    bool enabled;
    bool inSubmenu;
};

void collect (const juce::PopupMenu& menu, std::vector<Item>& items, bool inSubmenu = false)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            collect (*item.subMenu, items, true);
        else if (! item.isSeparator && ! item.isSectionHeader)
            items.push_back ({ item.itemID, item.text, item.isEnabled, inSubmenu });
    }
}

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    collect (menu, items);
    return items;
}

class PresetKinds : public ::testing::Test
{
protected:
    TemporaryHome temporaryHome;
    const juce::File folder = temporaryHome.presetFolder();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    // Files "p000", "p001", ... of the kind, file k carrying marker k.
    void putPresets (const Kind& kind, int count)
    {
        for (int k = 0; k < count; ++k)
            ASSERT_TRUE (folder.getChildFile (nameOf (k) + "." + kind.extension()).replaceWithText (kind.presetText (k)));
    }

    static juce::String nameOf (int k) { return "p" + juce::String (k).paddedLeft ('0', 3); }

    // The names in the folder, sorted.
    juce::StringArray folderNames() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};
} // namespace

//==============================================================================
// A pipe in the folder froze the window when its menu item was picked: the reader's open waits
// for a writer. A loop of links and a link to an endless device are refused the same way.
TEST_F (PresetKinds, FilesThatAreNotFilesAreNeitherListedNorRead)
{
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        const juce::String ext (kind->extension());
        putPresets (*kind, 1);
        const auto pipe = folder.getChildFile ("frozen." + ext);
        const auto loop = folder.getChildFile ("loop." + ext);
        const auto zeros = folder.getChildFile ("zeros." + ext);
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        ASSERT_EQ (symlink (loop.getFileName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (symlink ("/dev/zero", zeros.getFullPathName().toRawUTF8()), 0);

        kind->openMenu();
        juce::StringArray texts;
        for (const auto& item : itemsOf (kind->menu))
            if (item.id == kind->numbers().load || item.id == kind->numbers().load + 1)
                texts.add (item.text);
        EXPECT_EQ (texts.joinIntoString (","), "p000");

        kind->readWithMenuReader (folder.getChildFile ("p000." + ext));
        ASSERT_EQ (kind->markerHeard(), 0);

        for (const auto& odd : { pipe, loop, zeros })
        {
            SCOPED_TRACE (odd.getFileName());
            Kind* k = kind.get();
            ASSERT_TRUE (testsupport::finishesWithin (10.0, [k, odd] { k->readWithMenuReader (odd); })) << "menu reader waits";
            ASSERT_TRUE (testsupport::finishesWithin (10.0, [k, odd] { k->readWithChooserReader (odd); })) << "chooser reader waits";
            EXPECT_EQ (kind->markerHeard(), 0) << "nothing changed";
        }

        for (const auto& odd : { pipe, loop, zeros })
            ASSERT_TRUE (odd.deleteFile());
        ASSERT_TRUE (folder.getChildFile ("p000." + ext).deleteFile());
    }
}

//==============================================================================
// Only a trailing extension of letters is the performer's to lose; the question before replacing
// a file is asked about the name the file really gets.
TEST_F (PresetKinds, SavedNamesKeepTheirText)
{
    const struct { const char* chosen; const char* saved; } rows[] = {
        { "Dub v1.5", "Dub v1.5" },
        { "Alpha.txt", "Alpha" },
        { "Alpha", "Alpha" },
        { "Mix 2.mp3", "Mix 2.mp3" },       // not letters only: part of the name
        { "Take.ONE", "Take" },
        { ".hidden", ".hidden" },           // a leading dot starts a name
        { "Ends with dot.", "Ends with dot" },
    };

    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        const juce::String ext (kind->extension());

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.chosen);
            kind->openMenu();
            kind->choose (Kind::saveItem);
            ASSERT_TRUE (kind->chooserDone != nullptr);
            kind->chooserDone (folder.getChildFile (row.chosen));
            testsupport::finishAppWrites();
            EXPECT_TRUE (folder.getChildFile (juce::String (row.saved) + "." + ext).existsAsFile());
            EXPECT_TRUE (kind->alerts.empty());
        }
        EXPECT_EQ (folderNames().size(), (int) std::size (rows) - 1) << "Alpha.txt and Alpha name one file";

        // Chosen as its own final name, or with the extension already on, it asks first.
        for (const auto& chosen : { juce::String ("Dub v1.5"), "Dub v1.5." + ext })
        {
            kind->questionDone = nullptr;
            kind->openMenu();
            kind->choose (Kind::saveItem);
            kind->chooserDone (folder.getChildFile (chosen));
            ASSERT_TRUE (kind->questionDone != nullptr) << chosen;
            EXPECT_TRUE (kind->question.contains ("\"Dub v1.5\"")) << kind->question;
            kind->questionDone (false);
        }

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            f.deleteFile();
    }
}

//==============================================================================
// With more files than the item numbers can keep apart, the echo's delete items 201-212 applied
// factory sounds and deleted nothing. Every kind now lists only what its numbers hold and says
// how many it leaves out; no number means two things, every load item loads its own file and
// every delete item deletes its own.
TEST_F (PresetKinds, ManyFilesKeepEveryItemItsOwn)
{
    constexpr int count = 250;
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        const juce::String ext (kind->extension());
        putPresets (*kind, count);
        const auto numbers = kind->numbers();
        const int listed = PresetFiles::listedFiles (count, numbers);
        EXPECT_EQ (listed, juce::String (maker.name) == "echo" ? 200 : count);

        kind->openMenu();
        const auto items = itemsOf (kind->menu);
        std::set<int> ids;
        int loads = 0, deletes = 0, notes = 0;
        for (const auto& item : items)
        {
            if (! item.enabled)
            {
                ++notes;
                EXPECT_EQ (item.text, "... 50 more files");
                continue;
            }
            EXPECT_TRUE (ids.insert (item.id).second) << "number " << item.id << " used twice";
            if (item.text.startsWith ("p") && item.text.length() == 4)
                ++(item.inSubmenu ? deletes : loads);
        }
        EXPECT_EQ (loads, listed);
        EXPECT_EQ (deletes, listed);
        EXPECT_EQ (notes, listed < count ? 2 : 0) << "one at the end of each list that is cut";
        if (listed < count)
        {
            const auto firstDelete = std::find_if (items.begin(), items.end(), [&] (const Item& i) { return i.id == numbers.erase; });
            ASSERT_NE (firstDelete, items.begin());
            EXPECT_FALSE ((firstDelete - 1)->enabled) << "the load list's last item";
            EXPECT_FALSE (items.back().enabled) << "the delete list's last item";
        }

        // Each load item loads the file it names.
        for (const auto& item : items)
        {
            if (! item.enabled || item.inSubmenu || ! item.text.startsWith ("p") || item.text.length() != 4)
                continue;
            kind->openMenu();
            kind->choose (item.id);
            ASSERT_EQ (nameOf (kind->markerHeard()), item.text) << "item " << item.id;
        }

        // Each delete item deletes the file it names and no other, taken from all over the list
        // while it shrinks.
        for (int remaining = count; remaining > 0; --remaining)
        {
            kind->openMenu();
            const int shown = juce::jmin (listed, remaining);
            const int pick = numbers.erase + (remaining * 37) % shown;
            const auto now = itemsOf (kind->menu);
            const auto victim = std::find_if (now.begin(), now.end(), [pick] (const Item& i) { return i.enabled && i.id == pick; });
            ASSERT_NE (victim, now.end());
            kind->questionDone = nullptr;
            kind->choose (pick);
            ASSERT_TRUE (kind->questionDone != nullptr);
            kind->questionDone (true);
            ASSERT_FALSE (folder.getChildFile (victim->text + "." + ext).exists()) << victim->text;
            ASSERT_EQ (folderNames().size(), remaining - 1);
        }
    }
}

//==============================================================================
// A 240-character name made the menu about 1,900 px wide: the menu shows names as the preset
// screens do.
TEST_F (PresetKinds, LongNamesAreShortenedInTheMenu)
{
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    const auto longName = juce::String::repeatedString ("Dub", 80);
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        const auto file = folder.getChildFile (longName + "." + kind->extension());
        {
            // Straight into the file: the framework's replaceWithText goes through a longer name.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            out << kind->presetText (3);
        }

        kind->openMenu();
        int widest = 0;
        int named = 0;
        for (const auto& item : itemsOf (kind->menu))
        {
            int w = 0, h = 0;
            juce::LookAndFeel::getDefaultLookAndFeel().getIdealPopupMenuItemSize (item.text, false, -1, w, h);
            widest = juce::jmax (widest, w);
            if (item.text == "DubDubDubDubDu..")
                ++named;
        }
        EXPECT_EQ (named, 2) << "the load item and the delete item";
        EXPECT_LT (widest, 300);

        kind->openMenu();
        kind->choose (kind->numbers().load);
        EXPECT_EQ (kind->markerHeard(), 3);
        ASSERT_TRUE (file.deleteFile());
    }
}

//==============================================================================
// A save that fails says so, naming the file and the reason, and leaves nothing behind; a name
// just short of the system's limit still saves.
TEST_F (PresetKinds, FailedSavesTellThePerformer)
{
    ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("a file"));
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        const juce::String ext (kind->extension());
        const struct { juce::File chosen; juce::StringArray reasons; } rows[] = {
            { folder.getChildFile (juce::String::repeatedString ("A", 300)), { std::strerror (ENAMETOOLONG) } },
            { folder.getChildFile ("plain").getChildFile ("Inside"), { std::strerror (ENOTDIR) } },
            { folder.getChildFile ("missing").getChildFile ("Inside"), { std::strerror (ENOENT) } },
            // Not writable, even for the superuser.
            { juce::File ("/sys/Unwritable"), { std::strerror (EACCES), std::strerror (EROFS) } },
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.chosen.getFileName().substring (0, 20));
            kind->alerts.clear();
            kind->openMenu();
            kind->choose (Kind::saveItem);
            kind->chooserDone (row.chosen);
            testsupport::finishAppWrites();
            ASSERT_EQ (kind->alerts.size(), 1u);
            const auto& alert = kind->alerts.front();
            EXPECT_EQ (alert.title, "Preset Not Saved");
            const auto target = PresetFiles::withExtension (row.chosen, ext);
            EXPECT_TRUE (alert.message.startsWith ("\"" + target.getFullPathName() + "\" could not be saved: ")) << alert.message;
            bool named = false;
            for (const auto& reason : row.reasons)
                named = named || alert.message.endsWith (": " + reason + ".");
            EXPECT_TRUE (named) << alert.message;
        }
        EXPECT_EQ (folderNames().joinIntoString (","), "plain") << "no file and no temporary file left";

        // 240 characters and the extension fit; the temporary file's name must not push it over.
        const auto longest = folder.getChildFile (juce::String::repeatedString ("B", 240));
        kind->alerts.clear();
        kind->openMenu();
        kind->choose (Kind::saveItem);
        kind->chooserDone (longest);
        testsupport::finishAppWrites();
        EXPECT_TRUE (kind->alerts.empty());
        EXPECT_TRUE (longest.withFileExtension (ext).existsAsFile());
        ASSERT_TRUE (longest.withFileExtension (ext).deleteFile());
    }
}

// When the preset folder cannot be made, a save would land where no menu looks: the save says
// why and opens no chooser.
TEST_F (PresetKinds, AnUnusablePresetFolderIsToldBeforeTheChooser)
{
    const auto config = temporaryHome.home.getChildFile (".config");
    const struct { const char* name; juce::File inTheWay; } rows[] = {
        { "Presets is a file", folder },
        { ".config is a file", config },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (config.deleteRecursively());
        ASSERT_TRUE (row.inTheWay.getParentDirectory().createDirectory());
        ASSERT_TRUE (row.inTheWay.replaceWithText ("in the way"));

        for (const auto& maker : kinds)
        {
            SCOPED_TRACE (maker.name);
            auto kind = maker.make();
            kind->openMenu();
            kind->choose (Kind::saveItem);
            EXPECT_TRUE (kind->choosers.empty());
            ASSERT_EQ (kind->alerts.size(), 1u);
            EXPECT_EQ (kind->alerts[0].title, "Preset Not Saved");
            EXPECT_EQ (kind->alerts[0].message, "The preset folder \"" + folder.getFullPathName() + "\" cannot be used: \""
                                                    + row.inTheWay.getFullPathName()
                                                    + "\" is a file, not a folder. Nothing was saved.");
        }
        EXPECT_TRUE (row.inTheWay.existsAsFile()) << "left as it was";
    }
}

//==============================================================================
// Each kind asks its own "Replace?" question about the name the file really gets; the
// framework's overwrite warning on the chooser would ask a second time, about the name as typed.
// Every kind's choosers open in the preset folder on the kind's own files, with no such warning.
TEST_F (PresetKinds, ChoosersAskNoSecondReplaceQuestion)
{
    using Browser = juce::FileBrowserComponent;
    const struct { int item; const char* verb; int flags; } rows[] = {
        { Kind::saveItem, "Save", Browser::saveMode | Browser::canSelectFiles },
        { Kind::loadItem, "Load", Browser::openMode | Browser::canSelectFiles },
    };
    for (const auto& maker : kinds)
    {
        SCOPED_TRACE (maker.name);
        auto kind = maker.make();
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.verb);
            kind->choosers.clear();
            kind->openMenu();
            kind->choose (row.item);
            ASSERT_EQ (kind->choosers.size(), 1u);
            const auto& request = kind->choosers[0];
            EXPECT_EQ (request.title, juce::String (row.verb) + " " + kind->noun() + " Preset");
            EXPECT_EQ (request.folder, folder);
            EXPECT_EQ (request.pattern, "*." + juce::String (kind->extension()));
            EXPECT_EQ (request.flags & Browser::warnAboutOverwriting, 0) << "a second replace question";
            EXPECT_EQ (request.flags, row.flags);
            EXPECT_TRUE (request.nativeDialog);
        }
    }
}
