// A state saved to a folder the performer chose, cut short by a crash, leaves its hidden
// temporary there: the record of state saves under way beside the settings file tells the next
// start where, and the start clears it as it clears the settings and preset folders. The record is
// outside input to that start.

#include "StandaloneAppSupport.h"
#include "engine/GuardedFileIo.h"
#include "support/FolderTest.h"
#include "support/StalledDisk.h"
#include "support/StoppedSave.h"
#include "support/TimeLimit.h"
#include "ui/editor/SessionSettings.h"
#include "ui/editor/StateFiles.h"
#include "ui/editor/StateSaveRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using apptest::AppFixture;

namespace
{
using Names = std::vector<std::string>;

Names sorted (juce::StringArray names)
{
    names.sort (false);
    Names list;
    for (const auto& name : names)
        list.push_back (name.toStdString());
    return list;
}

Names temporariesIn (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& name : testsupport::namesIn (folder))
        if (name.startsWith (".save-") && name.endsWith (".tmp"))
            found.add (name);
    return sorted (found);
}

// What the record at `file` lists now, sorted; nothing when there is no record.
Names listedIn (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (guardedio::readRegularFile (file, bytes, StateSaveRecord::maxBytes).failed())
        return {};
    return sorted (StateSaveRecord::entriesIn (bytes));
}

// "Save current state..." to `target` with the app's settings on `settingsFile`, in a process
// killed right after the save's temporary is written in full and before it is renamed: a crash in
// the middle of the save. The old file stays, and the temporary lies unlocked beside it.
void crashAStateSave (const juce::File& settingsFile, juce::AudioProcessor& processor, const juce::File& target)
{
    EXPECT_EXIT ({
        guardedio::BackgroundWriter crashing ([] (const juce::File& t, const void* data, size_t size)
        {
            guardedio::StagedReplacement staged (t, data, size);
            if (staged.status().wasOk())
                std::raise (SIGKILL);
            return staged.status();
        });
        SessionSettings settings (settingsFile, crashing);
        saveStateToChosenFile (processor, &settings, target, {}, crashing);
        (void) crashing.waitUntilIdle (20000);
        std::_Exit (3);
    }, ::testing::KilledBySignal (SIGKILL), "");
}

// A start of the app in a temporary home, with a folder the performer chose for a state file.
struct StateSaveRecordStart : ::testing::Test, AppFixture
{
    juce::File chosen = home.home.getChildFile ("chosen");
    juce::File stateFile = chosen.getChildFile ("friday.state");
    juce::File record = StateSaveRecord::besideSettings (settingsFile);
    HowlgateAudioProcessor savedFrom;
    const juce::String earlierState { "the state saved earlier" };

    void SetUp() override
    {
        ASSERT_TRUE (chosen.createDirectory().wasOk());
        ASSERT_TRUE (stateFile.replaceWithText (earlierState));
    }

    void TearDown() override { restart(); }

    void restart()
    {
        if (session != nullptr && session->getWindow() != nullptr)
            shutdown();
        session = nullptr;
        alerts.clear();
    }
};

// The record alone, on a folder of the test's own.
struct StateSaveRecordFile : testsupport::FolderTest
{
    juce::File settingsFile() const { return dir.getChildFile ("Tolvane Siren.settings"); }
    juce::File recordFile() const { return StateSaveRecord::besideSettings (settingsFile()); }
};
} // namespace

// A crash in a state save leaves its temporary in the chosen folder; the next start removes it,
// keeps one a save still under way holds, and leaves the state file as the crash left it.
TEST_F (StateSaveRecordStart, TheTemporaryOfAStateSaveACrashCutShortIsGoneAfterTheNextStart)
{
    const auto elsewhere = home.home.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto linked = chosen.getChildFile ("linked.state");
    ASSERT_TRUE (elsewhere.getChildFile ("kept.state").replaceWithText (earlierState));
    ASSERT_EQ (::symlink ("../elsewhere/kept.state", linked.getFullPathName().toRawUTF8()), 0);

    const struct
    {
        const char* what;
        juce::File target;
        juce::File folder;   // where its temporary lies
        bool alsoALiveSave;  // a save still under way holds a temporary of its own there
    } cases[] = {
        { "a state file", stateFile, chosen, false },
        { "a state file beside a save still under way", stateFile, chosen, true },
        { "a link to a state file in another folder", linked, elsewhere, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        crashAStateSave (settingsFile, savedFrom, c.target);
        ASSERT_EQ (temporariesIn (c.folder).size(), 1) << "the crash left the temporary";
        ASSERT_EQ (listedIn (record), Names { c.folder.getFullPathName().toStdString() }) << "listed before it was made";

        std::optional<guardedio::StagedReplacement> live;
        const juce::String liveContent ("a state on its way");
        if (c.alsoALiveSave)
        {
            live.emplace (c.target, liveContent.toRawUTF8(), liveContent.getNumBytesAsUTF8());
            ASSERT_TRUE (live->status().wasOk());
        }

        start();
        EXPECT_TRUE (alerts.empty());
        EXPECT_EQ (c.target.loadFileAsString(), earlierState);
        EXPECT_TRUE (linked.isSymbolicLink());
        EXPECT_FALSE (record.exists()) << "the start forgets what it cleared";
        if (live)
        {
            EXPECT_EQ (temporariesIn (c.folder), Names { live->temporary().getFileName().toStdString() });
            ASSERT_TRUE (live->commit().wasOk()) << "the save under way still lands";
            EXPECT_EQ (c.target.loadFileAsString(), liveContent);
            ASSERT_TRUE (c.target.replaceWithText (earlierState));
        }
        else
        {
            EXPECT_TRUE (temporariesIn (c.folder).empty());
        }
        restart();
    }
}

// Whatever the record holds, the start goes on, and clears only folders it lists as a save
// would: by an absolute path, one of its first entries, on a line of its own.
TEST_F (StateSaveRecordStart, ARecordHoldingJunkRemovesNothingElseAndDoesNotStopTheStart)
{
    const auto other = home.home.getChildFile ("other");
    ASSERT_TRUE (other.createDirectory().wasOk());
    const auto otherFile = other.getChildFile ("saturday.state");
    ASSERT_TRUE (otherFile.replaceWithText (earlierState));

    const std::string chosenPath = chosen.getFullPathName().toStdString();
    std::string pastTheBound;
    for (int i = 0; i < StateSaveRecord::maxEntries; ++i)
        pastTheBound += home.home.getChildFile ("gone" + juce::String (i)).getFullPathName().toStdString() + "\n";
    pastTheBound += chosenPath + "\n";

    const struct
    {
        const char* what;
        std::string record;
        bool clearsChosen;
    } cases[] = {
        { "a path relative to the working folder", "chosen\n", false },
        { "a path relative to the home folder", "~/chosen\n", false },
        { "a file, not a folder", stateFile.getFullPathName().toStdString() + "\n", false },
        { "a path cut by a nul", chosenPath + std::string ("\0/more\n", 7), false },
        { "a path ended as another system ends lines", chosenPath + "\r\n", false },
        { "numbers and bytes that are no path", "nan\n-inf\n1e999\n\xff\xfe\x01\x80\n", false },
        { "a path past the bound of entries", pastTheBound, false },
        { "a path at the head of a file too large to be a record",
          chosenPath + "\n" + std::string ((size_t) StateSaveRecord::maxBytes, 'x'), false },
        { "a path among junk and a folder that is gone",
          "junk\n\n" + home.home.getChildFile ("gone").getFullPathName().toStdString() + "\n" + chosenPath + "\n", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::stopASaveBeforeItsRename (stateFile, "cut short");
        testsupport::stopASaveBeforeItsRename (otherFile, "cut short");
        ASSERT_TRUE (record.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (record.replaceWithData (c.record.data(), c.record.size()));

        const auto workingFolder = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (home.home.setAsCurrentWorkingDirectory());
        start();
        ASSERT_TRUE (workingFolder.setAsCurrentWorkingDirectory());

        ASSERT_NE (session->getWindow(), nullptr) << "the app started";
        EXPECT_TRUE (alerts.empty());
        EXPECT_EQ (temporariesIn (chosen).size(), c.clearsChosen ? 0 : 1);
        EXPECT_EQ (temporariesIn (other).size(), 1) << "a folder not listed is not touched";
        EXPECT_EQ (stateFile.loadFileAsString(), earlierState);
        EXPECT_FALSE (record.exists()) << "the start forgets the record";

        restart();
        guardedio::removeLeftovers (chosen);
        guardedio::removeLeftovers (other);
    }
}

// Other things at the record's name: the start neither waits on them nor removes them, and a
// link stays a link.
TEST_F (StateSaveRecordFile, SomethingElseAtTheRecordsNameIsLeftAsItIs)
{
    const auto chosen = dir.getChildFile ("chosen");
    ASSERT_TRUE (chosen.createDirectory().wasOk());
    const auto stateFile = chosen.getChildFile ("friday.state");
    const auto listing = chosen.getFullPathName().toStdString() + "\n";
    const auto kept = dir.getChildFile ("kept.state-saves");

    const struct
    {
        const char* what;
        std::function<void (const juce::File&)> place;
        int removed;
        std::function<bool (const juce::File&)> leftAsItWas;
    } cases[] = {
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory().wasOk()); }, 0,
          [] (const juce::File& f) { return f.isDirectory(); } },
        { "a pipe", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); }, 0,
          [] (const juce::File& f)
          {
              struct stat st {};
              return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISFIFO (st.st_mode);
          } },
        { "a link to a record kept elsewhere",
          [&] (const juce::File& f)
          {
              ASSERT_TRUE (kept.replaceWithData (listing.data(), listing.size()));
              ASSERT_EQ (::symlink ("kept.state-saves", f.getFullPathName().toRawUTF8()), 0);
          },
          1, [&] (const juce::File& f) { return f.isSymbolicLink() && kept.existsAsFile() && listedIn (f).empty(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::stopASaveBeforeItsRename (stateFile, "cut short");
        const auto file = recordFile();
        c.place (file);

        // Left to itself, should the clean-up hang on what it finds.
        auto removed = std::make_shared<std::atomic<int>> (-1);
        ASSERT_TRUE (testsupport::finishesWithin (5.0, [removed, file] { *removed = StateSaveRecord (file).clearLeftovers(); }));
        EXPECT_EQ (removed->load(), c.removed);
        EXPECT_TRUE (c.leftAsItWas (file));

        ::unlink (file.getFullPathName().toRawUTF8());
        file.deleteRecursively();
        guardedio::removeLeftovers (chosen);
    }
}

// State saves to eight folders at once, each on a thread of its own: each is listed while it
// runs, none loses another's listing, and the record is gone once all have ended.
TEST_F (StateSaveRecordFile, SavesUnderWayAtOnceAreEachListedUntilTheyEnd)
{
    constexpr int folders = 8;
    testsupport::StalledDisk disk;
    guardedio::BackgroundWriter writer (disk.replaceHeldAtSync());
    SessionSettings settings (settingsFile(), writer);
    HowlgateAudioProcessor processor;

    juce::StringArray folderNames;
    for (int i = 0; i < folders; ++i)
    {
        const auto folder = dir.getChildFile ("chosen " + juce::String (i));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        folderNames.add (folder.getFullPathName());
        saveStateToChosenFile (processor, &settings, folder.getChildFile ("friday.state"), {}, writer);
    }
    const auto expected = sorted (folderNames);

    ASSERT_TRUE (disk.waitUntilBegun (folders));
    EXPECT_EQ (listedIn (recordFile()), expected);

    disk.open();
    ASSERT_TRUE (writer.waitUntilIdle (20000));
    EXPECT_FALSE (recordFile().exists());
    for (const auto& folder : folderNames)
        EXPECT_TRUE (juce::File (folder).getChildFile ("friday.state").existsAsFile()) << folder;
}

// Two saves in one folder are two listings: the folder stays listed until the last has ended.
TEST_F (StateSaveRecordFile, AFolderStaysListedWhileAnySaveInItRuns)
{
    const StateSaveRecord record (recordFile());
    const auto folder = dir.getChildFile ("chosen");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    ASSERT_TRUE (record.noteStarted (folder));
    ASSERT_TRUE (record.noteStarted (folder));
    record.noteEnded (folder);
    EXPECT_EQ (listedIn (recordFile()), Names { folder.getFullPathName().toStdString() });
    record.noteEnded (folder);
    EXPECT_FALSE (recordFile().exists());
}

// A save that cannot be listed still saves: into a folder whose name would read as two lines of
// the record, or while something that is not a record sits at its name. Nothing is listed that
// a start would clear.
TEST_F (StateSaveRecordFile, ASaveThatCannotBeListedStillSavesAndListsNothing)
{
    // The folder that the first line of a name with a line break in it would list.
    const auto named = dir.getChildFile ("two");
    ASSERT_TRUE (named.createDirectory().wasOk());
    const auto namedState = named.getChildFile ("friday.state");
    ASSERT_TRUE (namedState.replaceWithText ("the state saved earlier"));

    const struct
    {
        const char* what;
        juce::String folderName;
        bool folderAtTheRecordsName;
    } cases[] = {
        { "a folder with a line break in its name", "two\nlines", false },
        { "a folder at the record's name", "chosen", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::stopASaveBeforeItsRename (namedState, "cut short");
        const auto folder = dir.getChildFile (c.folderName);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        if (c.folderAtTheRecordsName)
        {
            ASSERT_TRUE (recordFile().createDirectory().wasOk());
        }

        testsupport::StalledDisk disk;
        guardedio::BackgroundWriter writer (disk.replaceHeldAtSync());
        SessionSettings settings (settingsFile(), writer);
        HowlgateAudioProcessor processor;
        juce::StringArray alerts;
        const auto target = folder.getChildFile ("friday.state");
        saveStateToChosenFile (processor, &settings, target, [&] (const juce::String& t, const juce::String&) { alerts.add (t); },
                               writer);

        ASSERT_TRUE (disk.waitUntilBegun (1));
        EXPECT_TRUE (listedIn (recordFile()).empty());
        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        EXPECT_TRUE (target.existsAsFile()) << "saved";
        EXPECT_TRUE (alerts.isEmpty());
        EXPECT_EQ (StateSaveRecord (recordFile()).clearLeftovers(), 0);
        EXPECT_EQ (temporariesIn (named).size(), 1) << "a folder the save did not list is not touched";

        recordFile().deleteRecursively();
        guardedio::removeLeftovers (named);
    }
}
