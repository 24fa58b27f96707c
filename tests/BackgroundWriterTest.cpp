// The writer thread: whoever hands content over goes on while the disk takes its time, the
// latest content for a file wins, and what was handed over is written before the writer goes.

#include "support/FolderTest.h"
#include "support/StalledDisk.h"
#include "engine/GuardedFileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
juce::MemoryBlock bytes (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// Each file's writes keep their order; writes to different files go their own ways, so a list
// of several files' is compared in this order.
std::vector<std::string> sorted (std::vector<std::string> list)
{
    std::sort (list.begin(), list.end());
    return list;
}

struct Told
{
    std::mutex lock;
    std::vector<std::string> outcomes;

    guardedio::BackgroundWriter::Done as (std::string name)
    {
        return [this, name] (const juce::Result& r)
        {
            const std::lock_guard<std::mutex> hold (lock);
            outcomes.push_back (name + (r.wasOk() ? " ok" : " failed: " + r.getErrorMessage().toStdString()));
        };
    }
};

struct BackgroundWriting : testsupport::FolderTest {};
} // namespace

TEST_F (BackgroundWriting, TheCallerGoesOnWhileTheDiskStallsAndTheLatestContentWins)
{
    testsupport::StalledDisk disk;
    Told told;
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    const auto other = dir.getChildFile ("friday.state");
    {
        guardedio::BackgroundWriter writer (disk.replace());

        writer.write (settings, bytes ("first"), told.as ("first"));
        ASSERT_TRUE (disk.waitUntilBegun (1));

        // Each of these returns while the first write is still held at the disk.
        writer.write (settings, bytes ("second"), told.as ("second"));
        writer.write (other, bytes ("a chosen file"), told.as ("chosen"));
        writer.write (settings, bytes ("third"), told.as ("third"));
        EXPECT_TRUE (disk.finished().empty()) << "handing over never waited for the disk";
        EXPECT_FALSE (writer.waitUntilIdle (0));

        disk.open();
        EXPECT_TRUE (writer.waitUntilIdle (20000));
    }

    auto finished = disk.finished();
    finished.erase (std::remove (finished.begin(), finished.end(), "a chosen file"), finished.end());
    EXPECT_EQ (finished, std::vector<std::string> ({ "first", "third" }))
        << "the second settings were replaced by the third before they began";
    EXPECT_EQ (disk.finished().size(), 3u);
    EXPECT_EQ (sorted (told.outcomes), sorted ({ "first ok", "third ok", "chosen ok" }));
    EXPECT_EQ (settings.loadFileAsString(), "third");
    EXPECT_EQ (other.loadFileAsString(), "a chosen file");
}

// Content its file may hold already is looked for, not trusted to be there: a file that holds it
// exactly is left as it is, and the write counts as placed at once, also while the disk holds the
// closing of the write that put it there; one removed, replaced or grown since is written. An
// earlier write still to land goes first, and the file is looked at after it.
TEST_F (BackgroundWriting, ContentTheFileHoldsIsNotWrittenAgainAndOtherwiseItIs)
{
    const auto target = dir.getChildFile ("Tolvane Siren.settings");
    using State = guardedio::PendingWrite::State;
    using Step = testsupport::StalledDisk::Step;

    const struct
    {
        const char* what;
        Step earlierHeldAt;
        std::function<void()> meanwhile;
        bool answeredWhileHeld;
    } cases[] = {
        { "the file holds it", Step::close, [] {}, true },
        { "the file was removed", Step::close, [&] { target.deleteFile(); }, false },
        { "the file was replaced", Step::close, [&] { target.replaceWithText ("another copy's"); }, false },
        { "the file holds it and more", Step::close, [&] { target.appendText (" and more"); }, false },
        { "it holds it now, but an earlier write still to land changes it", Step::write,
          [&] { target.replaceWithText ("kept"); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.deleteFile();
        testsupport::StalledDisk disk;
        guardedio::BackgroundWriter writer (disk.replaceHeldAt (c.earlierHeldAt));
        Told told;
        auto earlier = writer.write (target, bytes (c.earlierHeldAt == Step::close ? "kept" : "earlier"), told.as ("earlier"));
        ASSERT_TRUE (disk.waitUntilBegun (1));
        c.meanwhile();

        auto again = writer.writeUnlessHeld (target, bytes ("kept"), told.as ("again"));
        if (c.answeredWhileHeld)
        {
            for (int i = 0; i < 2000 && again->state() != State::placed; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            EXPECT_EQ (again->state(), State::placed) << "answered while the disk holds the earlier write";
        }

        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        EXPECT_EQ (again->state(), State::placed);
        EXPECT_EQ (target.loadFileAsString(), "kept");
        EXPECT_EQ (sorted (told.outcomes), sorted ({ "earlier ok", "again ok" }));
        EXPECT_EQ (disk.finished().size(), c.answeredWhileHeld ? 1u : 2u) << "written again exactly when the file did not hold it";
    }
}

TEST_F (BackgroundWriting, WhatWasHandedOverIsWrittenBeforeTheWriterGoes)
{
    Told told;
    const auto target = dir.getChildFile ("folder that is not there yet").getChildFile ("Tolvane Siren.settings");
    const auto inAFile = dir.getChildFile ("plain");
    inAFile.replaceWithText ("a file where a folder should be");
    {
        guardedio::BackgroundWriter writer;
        writer.write (target, bytes ("settings"), told.as ("settings"), true);
        writer.write (inAFile.getChildFile ("x.settings"), bytes ("lost"), told.as ("inside a file"), true);
    }
    EXPECT_EQ (target.loadFileAsString(), "settings") << "its folder made first";
    const auto outcomes = sorted (told.outcomes);
    ASSERT_EQ (outcomes.size(), 2u);
    EXPECT_EQ (outcomes[0].rfind ("inside a file failed: cannot create the folder", 0), 0u) << outcomes[0];
    EXPECT_EQ (outcomes[1], "settings ok");
}

TEST_F (BackgroundWriting, AFileMadeReadOnlyIsKeptWhereTheWriteSaysSo)
{
    const auto real = dir.getChildFile ("real.settings");
    const auto viaLink = dir.getChildFile ("link.settings");
    ASSERT_EQ (::symlink ("real.settings", viaLink.getFullPathName().toRawUTF8()), 0);
    using Target = guardedio::BackgroundWriter::ReadOnlyTarget;

    const struct
    {
        const char* what;
        juce::File target;
        mode_t mode;
        Target readOnly;
        bool replaced;
    } cases[] = {
        { "read-only, kept", real, 0444, Target::keep, false },
        { "read-only through a link, kept", viaLink, 0444, Target::keep, false },
        { "owner-read only, kept", real, 0400, Target::keep, false },
        { "writable, kept", real, 0644, Target::keep, true },
        { "read-only, replaced", real, 0444, Target::replace, true },
    };

    guardedio::BackgroundWriter writer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::chmod (real.getFullPathName().toRawUTF8(), 0644);
        ASSERT_TRUE (real.replaceWithText ("as the performer left it"));
        ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), c.mode), 0);

        Told told;
        writer.write (c.target, bytes ("new"), told.as ("save"), false, c.readOnly);
        ASSERT_TRUE (writer.waitUntilIdle (20000));

        EXPECT_EQ (told.outcomes, std::vector<std::string> ({ c.replaced ? "save ok" : "save failed: it is read-only" }));
        EXPECT_EQ (real.loadFileAsString(), c.replaced ? "new" : "as the performer left it");
        struct stat st {};
        ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, c.mode);
        ASSERT_EQ (::lstat (viaLink.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE (S_ISLNK (st.st_mode));
    }
}

// Taking a write back: one not yet in place never reaches its file, whatever the disk does
// afterwards, and one in place says so.
TEST_F (BackgroundWriting, WritesNotYetInPlaceNeverReachTheirFileAndOtherFilesKeepTheirTurn)
{
    using State = guardedio::PendingWrite::State;
    testsupport::StalledDisk disk;
    Told told;
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    const auto other = dir.getChildFile ("friday.state");
    settings.replaceWithText ("old");
    {
        guardedio::BackgroundWriter writer (disk.replace());

        // One written beside its file when the disk stalls, one waiting behind it.
        const auto underWay = writer.write (settings, bytes ("new"), told.as ("under way"));
        ASSERT_TRUE (disk.waitUntilBegun (1));
        const auto waiting = writer.write (settings, bytes ("newer"), told.as ("waiting"));
        const auto elsewhere = writer.write (other, bytes ("a chosen file"), told.as ("elsewhere"));

        EXPECT_TRUE (writer.withdraw (settings));
        EXPECT_EQ (underWay->state(), State::withdrawn);
        EXPECT_EQ (waiting->state(), State::withdrawn);
        EXPECT_EQ (elsewhere->state(), State::waiting);

        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        EXPECT_EQ (underWay->state(), State::withdrawn);
        EXPECT_EQ (elsewhere->state(), State::placed);
    }

    EXPECT_EQ (settings.loadFileAsString(), "old");
    EXPECT_EQ (other.loadFileAsString(), "a chosen file");
    EXPECT_EQ (told.outcomes, std::vector<std::string> ({ "under way failed: it was withdrawn before it was put in place",
                                                          "waiting failed: it was withdrawn before it was put in place",
                                                          "elsewhere ok" }));
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false).size(), 2) << "the withdrawn write's temporary file is gone";
}

TEST_F (BackgroundWriting, AWriteInPlaceOrFailedStaysSoAndANewerOneIsWrittenAsUsual)
{
    using State = guardedio::PendingWrite::State;
    Told told;
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    guardedio::BackgroundWriter writer;

    const auto placed = writer.write (settings, bytes ("new"), told.as ("placed"));
    const auto refused = writer.write (dir.getChildFile ("x.state"),
                                       [] (juce::MemoryBlock&) { return juce::Result::fail ("too large"); },
                                       told.as ("refused"));
    ASSERT_TRUE (writer.waitUntilIdle (20000));

    EXPECT_TRUE (writer.withdraw (settings)) << "nothing under way";
    EXPECT_EQ (placed->withdraw(), State::placed);
    EXPECT_EQ (refused->withdraw(), State::failed);
    EXPECT_EQ (settings.loadFileAsString(), "new");
    EXPECT_FALSE (dir.getChildFile ("x.state").exists());

    // Only what was handed over before is taken back.
    const auto later = writer.write (settings, bytes ("later"), told.as ("later"));
    ASSERT_TRUE (writer.waitUntilIdle (20000));
    EXPECT_EQ (later->state(), State::placed);
    EXPECT_EQ (settings.loadFileAsString(), "later");
    EXPECT_EQ (sorted (told.outcomes), sorted ({ "placed ok", "refused failed: too large", "later ok" }));
}

// Giving up at a quit: a write held at a stalled sync, its content already in a temporary beside
// its file, a newer one for the same file waiting behind it, and one for another file held at its
// own sync beside them. None ever reaches its file, and both temporaries are gone while the disk
// still holds the writes.
TEST_F (BackgroundWriting, GivingUpWithdrawsEveryOpenWriteAndRemovesTheTemporaryTheDiskHolds)
{
    using State = guardedio::PendingWrite::State;
    testsupport::StalledDisk disk;
    Told told;
    const auto state = dir.getChildFile ("friday.state");
    const auto preset = dir.getChildFile ("Alpha.qxsiren");
    preset.replaceWithText ("old");
    {
        guardedio::BackgroundWriter writer (disk.replaceHeldAtSync());
        const auto underWay = writer.write (state, bytes ("a state"), told.as ("state"));
        ASSERT_TRUE (disk.waitUntilBegun (1));
        const auto waiting = writer.write (state, bytes ("a newer state"), told.as ("newer state"));
        const auto elsewhere = writer.write (preset, bytes ("new"), told.as ("preset"));
        ASSERT_TRUE (disk.waitUntilBegun (2));
        ASSERT_EQ (testsupport::namesIn (dir).size(), 3) << "both held writes' temporaries are there";

        using Writes = std::vector<std::shared_ptr<guardedio::PendingWrite>>;
        EXPECT_EQ (writer.unfinished(), Writes ({ underWay, elsewhere, waiting }));
        EXPECT_EQ (underWay->target(), state);

        EXPECT_EQ (writer.giveUp (5000), Writes ({ underWay, elsewhere, waiting }));
        for (const auto& w : { underWay, elsewhere, waiting })
            EXPECT_EQ (w->state(), State::withdrawn) << w->target().getFileName();
        EXPECT_EQ (testsupport::namesIn (dir), juce::StringArray ("Alpha.qxsiren")) << "removed while the disk holds them";
        EXPECT_TRUE (writer.giveUp().empty()) << "each is given up once";

        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        EXPECT_EQ (underWay->state(), State::withdrawn);
        EXPECT_EQ (elsewhere->state(), State::withdrawn);
    }

    EXPECT_FALSE (state.exists());
    EXPECT_EQ (preset.loadFileAsString(), "old");
    EXPECT_EQ (testsupport::namesIn (dir), juce::StringArray ("Alpha.qxsiren"));
    const std::string withdrawn = " failed: it was withdrawn before it was put in place";
    EXPECT_EQ (sorted (told.outcomes), sorted ({ "state" + withdrawn, "newer state" + withdrawn, "preset" + withdrawn }));
}

// A folder whose disk hangs at any step of a save (a preset folder on a network share) holds the
// saves of its own files only: the session's, in another folder, lands at once, each time, and
// the next save of the held file waits behind the held one.
TEST_F (BackgroundWriting, AFolderTheDiskHoldsHoldsNoSaveToAnotherFolder)
{
    using Step = testsupport::StalledDisk::Step;
    using State = guardedio::PendingWrite::State;
    const auto presets = dir.getChildFile ("Presets");
    const auto config = dir.getChildFile ("config");
    ASSERT_TRUE (presets.createDirectory().wasOk());
    ASSERT_TRUE (config.createDirectory().wasOk());
    const auto preset = presets.getChildFile ("Alpha.qxsiren");
    const auto settings = config.getChildFile ("Tolvane Siren.settings");

    for (const auto step : { Step::write, Step::sync, Step::rename, Step::close })
    {
        SCOPED_TRACE ((int) step);
        preset.deleteFile();
        testsupport::StalledDisk disk;
        {
            guardedio::BackgroundWriter writer (disk.replaceHeldIn (presets, step));
            const auto held = writer.write (preset, bytes ("a preset"), {});
            ASSERT_TRUE (disk.waitUntilBegun (1));

            for (const auto* session : { "a change", "another change" })
            {
                const auto saved = writer.write (settings, bytes (session), {});
                for (int i = 0; i < 500 && saved->state() != State::placed; ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                EXPECT_EQ (saved->state(), State::placed);
                EXPECT_EQ (settings.loadFileAsString(), session);
            }
            const auto behind = writer.write (preset, bytes ("a newer preset"), {});
            EXPECT_EQ (behind->state(), State::waiting) << "the same file's next save waits its turn";
            EXPECT_EQ (disk.finished().size(), 0u);

            disk.open();
            ASSERT_TRUE (writer.waitUntilIdle (20000));
            EXPECT_EQ (behind->state(), State::placed);
        }
        EXPECT_EQ (preset.loadFileAsString(), "a newer preset");
        EXPECT_EQ (testsupport::namesIn (presets), juce::StringArray ("Alpha.qxsiren"));
    }
}
