// Reading files the app did not write without ever waiting on them, and replacing the files it
// keeps so that a stop at any moment leaves the old content or the new.

#include "support/FolderTest.h"
#include "support/StoppedSave.h"
#include "support/TimeLimit.h"
#include "engine/GuardedFileIo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Another process of the test's own: it does `act`, says whether that worked, then waits until
// released, holding whatever `act` made (an open file and its locks, a staged save), and exits
// with 0 when `then` does too.
class AnotherProcess
{
public:
    // Forks a child that runs `act`, reports one byte on `ready`, then blocks on `release` until
    // `letGo` writes to it. Whatever `act` opened or locked stays held by the child for that whole
    // wait. If either pipe cannot be made, nothing is forked and `pid` stays -1, so `didIt`
    // answers false and the destructor waits on no one.
    explicit AnotherProcess (const std::function<bool()>& act, const std::function<bool()>& then = [] { return true; })
    {
        if (::pipe (ready) != 0 || ::pipe (release) != 0)
            return;
        // `fork` returns 0 in the child, the child's pid in the parent, and -1 when it fails. Only
        // the parent with a real child ever has `pid > 0`.
        pid = ::fork();
        if (pid == 0)
        {
            // The 'y' or 'n' written here is the only way the parent learns whether `act`
            // succeeded, because the child's memory, and any object `act` built, is its own copy.
            char c = act() ? 'y' : 'n';
            (void) ::write (ready[1], &c, 1);
            (void) ::read (release[0], &c, 1);
            // `_Exit` skips destructors, atexit handlers and stdio flushing. Without it, state
            // copied from the parent, such as the test's fixtures, would be torn down a second
            // time by the child.
            std::_Exit (then() ? 0 : 1);
        }
    }

    // Releases and reaps a child the test did not let go, for example after an early ASSERT. This
    // keeps the child from staying blocked with its files and locks held. Then it closes the
    // parent's ends of both pipes.
    ~AnotherProcess()
    {
        if (pid > 0 && ! released)
            letGo();
        for (auto* fd : { ready, release })
        {
            ::close (fd[0]);
            ::close (fd[1]);
        }
    }

    // Whether the process started and did what it was asked.
    bool didIt()
    {
        // `read` blocks until the child has written its answer. This is the point where the test
        // knows `act` has finished, so its locks are taken and its save is staged before the test
        // goes on.
        char answer = 0;
        return pid > 0 && ::read (ready[0], &answer, 1) == 1 && answer == 'y';
    }

    // Releases the process and waits for its end: true when it exited with 0.
    bool letGo()
    {
        // Set before the write, so the destructor never writes or waits a second time, even if
        // this attempt fails.
        released = true;
        char go = 'g';
        int status = 0;
        // `waitpid` reaps the child so no zombie is left. The result is true only for a normal
        // exit with status 0, which is what `then()` decides.
        return ::write (release[1], &go, 1) == 1 && ::waitpid (pid, &status, 0) == pid
               && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

private:
    // `ready` carries the child's answer to the parent and `release` carries the parent's go-ahead
    // to the child. Each pair holds -1 until `pipe` fills it.
    int ready[2] { -1, -1 }, release[2] { -1, -1 };
    pid_t pid = -1;
    bool released = false;
};

// Helpers that make each kind of entry in the fixture's folder `dir`, which the cases below point
// the guarded calls at.
struct GuardedFiles : testsupport::FolderTest
{
    juce::File write (const juce::String& name, const juce::String& text) const
    {
        const auto f = dir.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }

    // The link's target is stored verbatim, so it may be relative, which is resolved from `dir`,
    // or may lead nowhere. A failed `symlink` is recorded, but the File is still returned.
    juce::File link (const juce::String& name, const juce::String& to) const
    {
        const auto f = dir.getChildFile (name);
        EXPECT_EQ (::symlink (to.toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
        return f;
    }

    // A FIFO with no process at its other end makes a plain open block, for reading or for
    // writing. That is why the calls aimed at one run under `finishesWithin`.
    juce::File fifo (const juce::String& name) const
    {
        const auto f = dir.getChildFile (name);
        EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0);
        return f;
    }

    juce::StringArray names() const { return testsupport::namesIn (dir); }
};

juce::String text (const juce::MemoryBlock& data)
{
    return data.toString();
}

// With `followLinks`, `stat` describes what the link leads to, and `lstat` describes the link
// itself. When either fails, `st` stays zeroed and the result is 0, so a missing entry compares as
// 0 before and after.
mode_t modeOf (const juce::File& f, bool followLinks = true)
{
    struct stat st {};
    if (followLinks)
        ::stat (f.getFullPathName().toRawUTF8(), &st);
    else
        ::lstat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mode;
}
} // namespace

TEST_F (GuardedFiles, ReadRefusesWhatIsNotARegularFileOfASaneSizeAtOnce)
{
    const auto tooLarge = dir.getChildFile ("huge");
    {
        juce::FileOutputStream out (tooLarge);
        ASSERT_TRUE (out.openedOk());
        // Seeking to the limit and writing one byte gives a file of `maxReadBytes + 1` bytes
        // without writing the rest. Only the size check can refuse it, not running out of data.
        ASSERT_TRUE (out.setPosition (guardedio::maxReadBytes));  // sparse: one byte past the limit
        out.writeByte (1);
    }

    // Each `reason` is a substring the error message must contain. Several are the system's texts
    // for errno values, such as "No such file or directory" and "Too many levels of symbolic
    // links".
    const struct
    {
        const char* what;
        std::function<juce::File()> make;
        const char* reason;
    } cases[] = {
        { "a FIFO", [&] { return fifo ("pipe"); }, "named pipe" },
        { "a link to /dev/zero", [&] { return link ("zero", "/dev/zero"); }, "a device" },
        { "a link loop", [&] { link ("loop-b", dir.getChildFile ("loop-a").getFullPathName()); return link ("loop-a", dir.getChildFile ("loop-b").getFullPathName()); }, "symbolic links" },
        { "a folder", [&] { return dir; }, "a folder" },
        { "nothing", [&] { return dir.getChildFile ("missing"); }, "No such file" },
        { "a file past the size limit", [&] { return tooLarge; }, "bytes long" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        // Starts non-empty so the test sees that a refused read empties the block rather than
        // leaving old bytes in it.
        juce::MemoryBlock data ("left over", 9);
        auto result = juce::Result::ok();
        // A read that blocks, as on a FIFO with no writer, or that never ends, as on /dev/zero,
        // fails this time limit instead of hanging the test run.
        ASSERT_TRUE (testsupport::finishesWithin (5.0, [&] { result = guardedio::readRegularFile (file, data); }));
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_EQ (data.getSize(), 0u);
    }
}

// The limit is inclusive: a 10-byte file reads with a limit of 10 but is refused at 9, with `data`
// left empty. An empty file is a successful read of nothing.
TEST_F (GuardedFiles, ReadTakesRegularFilesAndLinksToThemUpToTheLimit)
{
    const auto file = write ("state", "0123456789");
    const auto viaLink = link ("state-link", file.getFullPathName());
    const auto empty = write ("empty", "");

    const struct
    {
        juce::File file;
        juce::int64 maxBytes;
        bool readable;
        const char* content;
    } cases[] = {
        { file, 10, true, "0123456789" },
        { file, 9, false, "" },
        { viaLink, 10, true, "0123456789" },
        { empty, 10, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName() + " up to " + juce::String (c.maxBytes));
        juce::MemoryBlock data;
        const auto result = guardedio::readRegularFile (c.file, data, c.maxBytes);
        EXPECT_EQ (result.wasOk(), c.readable) << result.getErrorMessage();
        EXPECT_EQ (text (data), c.content);
    }
}

// The new content lands in the file the link names while the link stays in place, and the 0600
// mode set here is carried over to the replaced file.
TEST_F (GuardedFiles, ReplacementGoesThroughALinkAndKeepsThePermissions)
{
    const auto real = write ("real.settings", "old");
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    const auto viaLink = link ("link.settings", real.getFullPathName());

    const juce::String next ("new content");
    const auto result = guardedio::replaceAtomically (viaLink, next.toRawUTF8(), next.getNumBytesAsUTF8());
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_TRUE (S_ISLNK (modeOf (viaLink, false))) << "the link stays a link";
    EXPECT_EQ (real.loadFileAsString(), next);
    // `& 07777` drops the file-type bits so that only permission, setuid, setgid and sticky bits
    // are compared.
    EXPECT_EQ (modeOf (real) & 07777, 0600u);
    EXPECT_EQ (names(), juce::StringArray ("link.settings", "real.settings")) << "no temporary left behind";
}

// Every link here dangles when the save starts, and the save must create the file it names rather
// than replace the link with a file.
TEST_F (GuardedFiles, ALinkThatLeadsNowhereYetStaysALinkAndGetsItsFile)
{
    const juce::String content ("the settings");
    const struct
    {
        const char* what;
        juce::String linkTo;
        juce::File lands;
    } cases[] = {
        { "an absolute link", dir.getChildFile ("kept/absolute.settings").getFullPathName(), dir.getChildFile ("kept/absolute.settings") },
        { "a relative link", "kept/relative.settings", dir.getChildFile ("kept/relative.settings") },
        { "a link to a link that leads nowhere", "hop.settings", dir.getChildFile ("kept/after-hop.settings") },
    };
    // Made after the cases are listed but before any link is followed, because a link into a
    // missing folder is refused, as the next test shows.
    dir.getChildFile ("kept").createDirectory();
    // The third case goes through two dangling hops: its link leads to `hop.settings`, which leads
    // to `kept/after-hop.settings`. The relative targets resolve from `dir` and `dir`
    // respectively.
    link ("hop.settings", "kept/after-hop.settings");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Link names come from the case text, as in "an-absolute-link".
        const auto viaLink = link (juce::String (c.what).replaceCharacter (' ', '-'), c.linkTo);

        const auto result = guardedio::replaceAtomically (viaLink, content.toRawUTF8(), content.getNumBytesAsUTF8());
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (S_ISLNK (modeOf (viaLink, false))) << "the link stays a link";
        EXPECT_TRUE (S_ISREG (modeOf (c.lands, false))) << "the file it names is made";
        EXPECT_EQ (c.lands.loadFileAsString(), content);
    }
    // The intermediate link of the two-hop chain must also survive as a link.
    EXPECT_TRUE (S_ISLNK (modeOf (dir.getChildFile ("hop.settings"), false)));
}

// "itself" is a link to its own name, so following it ends in a link loop. The unchanged `names()`
// checks that no temporary and no new file were left.
TEST_F (GuardedFiles, ALinkIntoAMissingFolderOrRoundInALoopIsRefusedAndStays)
{
    const struct
    {
        const char* what;
        const char* linkTo;
        const char* reason;
    } cases[] = {
        { "into-a-missing-folder", "missing/folder/x.settings", "No such file" },
        { "itself", "itself", "symbolic links" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto viaLink = link (c.what, c.linkTo);
        const auto before = names();
        const juce::String content ("content");
        const auto result = guardedio::replaceAtomically (viaLink, content.toRawUTF8(), content.getNumBytesAsUTF8());
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_TRUE (S_ISLNK (modeOf (viaLink, false)));
        EXPECT_EQ (names(), before);
    }
}

TEST_F (GuardedFiles, ReplacementRefusesWhatIsNotARegularFile)
{
    const auto notAFolder = write ("plain", "a file where a folder should be");

    const struct
    {
        const char* what;
        std::function<juce::File()> make;
        const char* reason;
    } cases[] = {
        { "a folder", [&] { auto f = dir.getChildFile ("folder"); f.createDirectory(); return f; }, "a folder" },
        { "a FIFO", [&] { return fifo ("pipe"); }, "named pipe" },
        { "a link to /dev/null", [&] { return link ("null", "/dev/null"); }, "a device" },
        { "a file inside a file", [&] { return notAFolder.getChildFile ("state"); }, "Not a directory" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = c.make();
        const auto before = names();
        // For "a file inside a file" the path cannot be stat'ed, so the mode is 0 both before and
        // after.
        const auto modeBefore = modeOf (target);

        const juce::String content ("content");
        auto result = juce::Result::ok();
        // Opening a FIFO for writing blocks until a reader appears, so a replacement that opened
        // it would never finish here.
        ASSERT_TRUE (testsupport::finishesWithin (5.0, [&] { result = guardedio::replaceAtomically (target, content.toRawUTF8(), content.getNumBytesAsUTF8()); }));
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_EQ (modeOf (target), modeBefore) << "what was there is still there";
        EXPECT_EQ (names(), before) << "nothing written beside it";
    }
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file where a folder should be");
}

TEST_F (GuardedFiles, AStopBetweenWriteAndRenameLeavesTheOldFile)
{
    const auto target = write ("Tolvane Siren.settings", "the old settings");
    const juce::String next ("the new settings");

    testsupport::stopASaveBeforeItsRename (target, next);

    juce::MemoryBlock data;
    ASSERT_TRUE (guardedio::readRegularFile (target, data).wasOk());
    EXPECT_EQ (text (data), "the old settings");

    // The stop came after the write: the full new content lies beside the target, unused.
    const auto left = names();
    ASSERT_EQ (left.size(), 2);
    // Leftover temporaries are named ".save-…tmp" and sit in the same folder as the file they were
    // meant to replace.
    EXPECT_TRUE (left[0].startsWith (".save-") && left[0].endsWith (".tmp")) << left[0];
    EXPECT_EQ (dir.getChildFile (left[0]).loadFileAsString(), next);

    // The next save still goes through.
    ASSERT_TRUE (guardedio::replaceAtomically (target, next.toRawUTF8(), next.getNumBytesAsUTF8()).wasOk());
    EXPECT_EQ (target.loadFileAsString(), next);
}

TEST_F (GuardedFiles, AWriteTheDiskCannotTakeNamesNoTemporaryAndLeavesTheOldFile)
{
    const auto target = write ("Tolvane Siren.settings", "the old settings");
    const juce::String next ("the new settings, longer than the disk takes");

    // A disk that takes at most 8 bytes of a file fails the write as a full one does. The limit
    // holds for the whole process, so it is set in a child.
    const auto writeToAFullDisk = [&]
    {
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action kills the process. When
        // it is ignored, the write instead fails with EFBIG, "File too large", as a full disk
        // would fail it.
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit unlimited {};
        ::getrlimit (RLIMIT_FSIZE, &unlimited);
        auto small = unlimited;
        small.rlim_cur = 8;
        ::setrlimit (RLIMIT_FSIZE, &small);
        const auto result = guardedio::replaceAtomically (target, next.toRawUTF8(), next.getNumBytesAsUTF8());
        ::setrlimit (RLIMIT_FSIZE, &unlimited);  // the message goes to a file too
        std::fprintf (stderr, "[%s]\n", result.getErrorMessage().toRawUTF8());
        std::_Exit (result.failed() ? 0 : 1);
    };
    // EXPECT_EXIT runs the lambda in a separate death-test process, so the file-size limit never
    // reaches the test process. The regex pins the exact message, the failed step followed by the
    // system's text.
    EXPECT_EXIT (writeToAFullDisk(), ::testing::ExitedWithCode (0), "^\\[cannot write it: File too large\\]\n$");

    EXPECT_EQ (target.loadFileAsString(), "the old settings");
    EXPECT_EQ (names(), juce::StringArray ("Tolvane Siren.settings")) << "no temporary left behind";
}

// `removeLeftovers` returns how many files it removed. Here it must take only the temporaries of
// saves that stopped, not those of saves still under way in this process or another.
TEST_F (GuardedFiles, OnlyLeftoversOfStoppedSavesAreRemoved)
{
    const auto target = write ("Tolvane Siren.settings", "the old settings");
    const juce::String next ("the new settings");

    // Two real stops between the write and the rename.
    for (int i = 0; i < 2; ++i)
        testsupport::stopASaveBeforeItsRename (target, next);
    auto leftovers = names();
    leftovers.removeString ("Tolvane Siren.settings");
    ASSERT_EQ (leftovers.size(), 2);

    // A save on its way in another process (another instance of the app), staged and waiting.
    std::unique_ptr<guardedio::StagedReplacement> staged;
    // The staged replacement lives in the child's memory. The parent's `staged` stays null and is
    // only reached through the child's copy when `then` commits it.
    AnotherProcess other ([&]
                          {
                              staged = std::make_unique<guardedio::StagedReplacement> (target, next.toRawUTF8(), next.getNumBytesAsUTF8());
                              return staged->status().wasOk();
                          },
                          [&] { return staged->commit().wasOk(); });
    ASSERT_TRUE (other.didIt());

    // ... and one in this process.
    guardedio::StagedReplacement running (target, next.toRawUTF8(), next.getNumBytesAsUTF8());
    ASSERT_TRUE (running.status().wasOk());

    // Names near the temporaries' that are not, and things of other kinds under a temporary's name.
    for (const char* name : { ".save-xyz.tmp", ".save-.tmp", "save-1f.tmp", ".save-1F.tmp", ".save-1f.tmp.bak",
                              ".save-0123456789abcdef0.tmp", "notes.txt" })
        write (name, "not a leftover");
    // A link, a folder and a FIFO under temporary-like names must stay as well.
    link (".save-2a.tmp", "notes.txt");
    ASSERT_TRUE (dir.getChildFile (".save-3b.tmp").createDirectory().wasOk());
    fifo (".save-4c.tmp");

    auto kept = names();
    for (const auto& name : leftovers)
        kept.removeString (name);
    // Exactly the two stopped saves' files go. The decoys and both running saves' temporaries are
    // in `kept`.
    EXPECT_EQ (guardedio::removeLeftovers (dir), 2);
    EXPECT_EQ (names(), kept);

    // Both saves on their way still land.
    EXPECT_TRUE (other.letGo()) << "the other process's save landed";
    EXPECT_TRUE (running.commit().wasOk());
    EXPECT_EQ (target.loadFileAsString(), next);

    // After both commits nothing is left to remove, and a folder that does not exist counts as
    // zero rather than as an error.
    EXPECT_EQ (guardedio::removeLeftovers (dir), 0);
    EXPECT_EQ (guardedio::removeLeftovers (dir.getChildFile ("missing")), 0);
}

// Another program may hold a leftover open under a lock of any of the system's kinds, which do
// not see each other: flock's, and the record locks of fcntl and lockf. Whatever the kind, the
// file is in use and stays; once the lock goes, it is removed.
TEST_F (GuardedFiles, ALeftoverAnotherProcessHoldsAnyLockOnIsKept)
{
    const auto target = write ("Tolvane Siren.settings", "the old settings");

    // flock locks, fcntl or lockf record locks, and open file description locks are held
    // independently. A check for one kind does not see a lock of another kind.
    const struct
    {
        const char* kind;
        std::function<bool (int fd)> lock;
    } cases[] = {
        { "flock, exclusive", [] (int fd) { return ::flock (fd, LOCK_EX | LOCK_NB) == 0; } },
        { "flock, shared", [] (int fd) { return ::flock (fd, LOCK_SH | LOCK_NB) == 0; } },
        { "fcntl write lock on the whole file", [] (int fd)
          {
              struct flock l {};
              l.l_type = F_WRLCK;
              l.l_whence = SEEK_SET;
              // An `l_len` of 0 covers from `l_start` to the end of the file, which makes this a
              // whole-file lock.
              return ::fcntl (fd, F_SETLK, &l) == 0;
          } },
        { "fcntl read lock on its first bytes", [] (int fd)
          {
              struct flock l {};
              l.l_type = F_RDLCK;
              l.l_whence = SEEK_SET;
              // A read lock on only 4 of the leftover's bytes must still mark it as in use.
              l.l_len = 4;
              return ::fcntl (fd, F_SETLK, &l) == 0;
          } },
        { "lockf", [] (int fd) { return ::lockf (fd, F_TLOCK, 0) == 0; } },
        { "open file description lock", [] (int fd)
          {
              // F_OFD_SETLK requires `l_pid` to be 0, which the zero-initialisation provides.
              struct flock l {};
              l.l_type = F_WRLCK;
              l.l_whence = SEEK_SET;
              return ::fcntl (fd, F_OFD_SETLK, &l) == 0;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        testsupport::stopASaveBeforeItsRename (target, "the new settings");
        auto leftovers = names();
        leftovers.removeString ("Tolvane Siren.settings");
        ASSERT_EQ (leftovers.size(), 1);
        const auto leftover = dir.getChildFile (leftovers[0]);

        AnotherProcess other ([&]
                              {
                                  // Opened read-write so that both read and write locks are
                                  // allowed. The fd is never closed, so the lock lasts until the
                                  // child exits in `letGo`.
                                  const int fd = ::open (leftover.getFullPathName().toRawUTF8(), O_RDWR);
                                  return fd >= 0 && c.lock (fd);
                              });
        ASSERT_TRUE (other.didIt());

        EXPECT_EQ (guardedio::removeLeftovers (dir), 0);
        EXPECT_TRUE (leftover.existsAsFile()) << "kept while the other process holds it";

        EXPECT_TRUE (other.letGo());
        // The child's exit drops its lock, so the same leftover is now removed.
        EXPECT_EQ (guardedio::removeLeftovers (dir), 1) << "removed once the lock went with its process";
        EXPECT_FALSE (leftover.exists());
    }
}

// A replacement of a link stages its temporary beside the file the link leads to: a save cut
// short there leaves it in that folder, which is cleared as the link's own is.
TEST_F (GuardedFiles, LeftoversBesideALinksTargetAreRemovedToo)
{
    const auto elsewhere = dir.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    elsewhere.getChildFile ("kept.settings").replaceWithText ("the old settings");
    // The relative target resolves from `dir`, so the link leads to `dir/elsewhere/kept.settings`.
    const auto settings = link ("Tolvane Siren.settings", "elsewhere/kept.settings");

    testsupport::stopASaveBeforeItsRename (settings, "the new settings");
    ASSERT_EQ (testsupport::namesIn (elsewhere).size(), 2) << "the temporary is beside the link's target";

    // Cleans the folder holding the link's target, not the link's own folder, and returns 1 for
    // the one stopped temporary.
    EXPECT_EQ (guardedio::removeLeftoversBeside (settings), 1);
    EXPECT_EQ (testsupport::namesIn (elsewhere), juce::StringArray ("kept.settings"));
    EXPECT_EQ (settings.loadFileAsString(), "the old settings");
    EXPECT_TRUE (settings.isSymbolicLink());
}
