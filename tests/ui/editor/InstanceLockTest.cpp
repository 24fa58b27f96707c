// One instrument per settings file: the lock beside the settings file, the door a second start
// knocks on, and the built app itself started twice, started after its first was killed, and
// started without a display.

#include "support/FolderTest.h"
#include "support/MessageLoop.h"
#include "engine/GuardedFileIo.h"
#include "ui/editor/InstanceLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using testsupport::FolderTest;

// Runs the message loop (timers, posted messages, descriptor callbacks) until `done` or `ms` pass.
bool loopUntil (const std::function<bool()>& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    for (;;)
    {
        if (done())
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (2);
    }
}

// Everything under a folder as the system tells it: each entry's kind, size, inode, content and
// times to the nanosecond (a file replaced, rewritten with the same bytes, or only touched shows).
// Left out: the desktop settings' change flag (~/.cache/dconf/user), which GSettings writes a byte
// into whenever any program reads the desktop's settings; the framework reads the theme and the
// display scale through it for every window it opens, an alert's too.
std::map<std::string, std::string> snapshot (const juce::File& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*",
                                                           juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        if (file.getRelativePathFrom (root).startsWith (".cache/dconf/"))
            continue;
        struct stat st {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0)
            continue;
        std::ostringstream line;
        line << "mode " << std::oct << st.st_mode << std::dec << " size " << st.st_size << " inode " << st.st_ino
             << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " ctime " << st.st_ctim.tv_sec << "."
             << st.st_ctim.tv_nsec;
        if (S_ISREG (st.st_mode))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            line << " content " << bytes.toBase64Encoding();
        }
        entries[file.getRelativePathFrom (root).toStdString()] = line.str();
    }
    return entries;
}

std::string describe (const std::map<std::string, std::string>& entries)
{
    std::string text;
    for (const auto& [name, line] : entries)
        text += name + ": " + line.substr (0, 200) + "\n";
    return text;
}

//==============================================================================
// The built app, from the test program's own build folder.
juce::File builtApp()
{
    const auto buildFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    juce::File newest;
    for (const auto& entry : juce::RangedDirectoryIterator (buildFolder.getChildFile ("TolvaneSiren_artefacts"), true,
                                                           JucePlugin_Name, juce::File::findFiles))
    {
        const auto f = entry.getFile();
        if (f.getParentDirectory().getFileName() == "Standalone" && f.hasReadAccess() && ::access (f.getFullPathName().toRawUTF8(), X_OK) == 0
            && (newest == juce::File() || f.getLastModificationTime() > newest.getLastModificationTime()))
            newest = f;
    }
    return newest;
}

// The built app run as its own process, in a home of the test's, its output in a file beside it.
class AppProcess
{
public:
    // `display`: DISPLAY's value, or null to leave it unset.
    AppProcess (const juce::File& app, const juce::File& home, const juce::File& output, const char* display)
        : outputFile (output)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto name = entry.substr (0, entry.find ('='));
            if (name == "HOME" || name.rfind ("XDG_", 0) == 0 || name == "DISPLAY" || name.rfind ("JACK_", 0) == 0)
                continue;
            env.push_back (entry);
        }
        const auto homePath = home.getFullPathName().toStdString();
        env.push_back ("HOME=" + homePath);
        env.push_back ("XDG_CONFIG_HOME=" + homePath + "/.config");
        env.push_back ("XDG_CACHE_HOME=" + homePath + "/.cache");
        env.push_back ("XDG_DATA_HOME=" + homePath + "/.local/share");
        // The audio device may be JACK: never a server of the app's own, nor one of another test.
        env.push_back ("JACK_NO_START_SERVER=1");
        env.push_back ("JACK_DEFAULT_SERVER=tolvane-instance-test-none");
        if (display != nullptr)
            env.push_back (std::string ("DISPLAY=") + display);

        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        auto path = app.getFullPathName().toStdString();
        char* argv[] = { path.data(), nullptr };

        const int out = ::open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (out, STDOUT_FILENO);
            ::dup2 (out, STDERR_FILENO);
            ::close_range (3, ~0u, 0);
            ::execve (argv[0], argv, envp.data());
            std::_Exit (127);
        }
        ::close (out);
    }

    ~AppProcess()
    {
        if (pid > 0 && ! ended)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
        }
    }

    bool started() const { return pid > 0; }
    int processId() const { return pid; }

    juce::String output() const { return outputFile.loadFileAsString(); }

    // Waits up to `ms` for the process to end, running the test's message loop meanwhile.
    bool waitForEnd (int ms)
    {
        return loopUntil ([this]
        {
            if (ended)
                return true;
            if (::waitpid (pid, &status, WNOHANG) == pid)
                ended = true;
            return ended;
        }, ms);
    }

    bool waitForOutput (const juce::String& text, int ms)
    {
        return loopUntil ([&] { return output().contains (text); }, ms);
    }

    void signal (int sig) { ::kill (pid, sig); }

    bool hasEnded() const { return ended; }
    bool exitedNormally() const { return ended && WIFEXITED (status); }
    int exitCode() const { return WIFEXITED (status) ? WEXITSTATUS (status) : -1; }
    juce::String howItEnded() const
    {
        if (! ended)
            return "still running";
        if (WIFSIGNALED (status))
            return "killed by signal " + juce::String (WTERMSIG (status)) + (WCOREDUMP (status) ? " (core dumped)" : "");
        return "exit code " + juce::String (WEXITSTATUS (status));
    }

private:
    juce::File outputFile;
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
};

// Whether process `pid` holds an flock on `file`, as the system's table of locks has it.
bool holdsFlock (int pid, const juce::File& file)
{
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return false;
    std::ifstream locks ("/proc/locks");
    std::string line;
    while (std::getline (locks, line))
    {
        std::istringstream fields (line);
        std::string number, kind, advisory, mode, owner, device;
        fields >> number >> kind;
        if (kind == "->")
            continue;  // a waiter, listed under the lock it waits for
        fields >> advisory >> mode >> owner >> device;
        const auto inodeAt = device.rfind (':');
        if (kind == "FLOCK" && owner == std::to_string (pid) && inodeAt != std::string::npos
            && device.substr (inodeAt + 1) == std::to_string (st.st_ino))
            return true;
    }
    return false;
}

// The settings file of a home, as the app finds it there.
juce::File settingsIn (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile (juce::String (JucePlugin_Name) + ".settings");
}

const char* const seededSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                   "  <VALUE name=\"windowX\" val=\"40\"/>\n</PROPERTIES>\n";

// A test that runs the built app in a home of its own (`home`, with a `.config` folder), its
// outputs in `logs` beside it.
struct AppTest : FolderTest
{
    juce::File app, home, logs;

    void SetUp() override
    {
        FolderTest::SetUp();
        app = builtApp();
        ASSERT_TRUE (app.existsAsFile()) << "the built app was not found under "
                                         << juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                .getParentDirectory().getChildFile ("TolvaneSiren_artefacts").getFullPathName()
                                         << ": build the target TolvaneSiren_Standalone";
        home = dir.getChildFile ("home");
        logs = dir.getChildFile ("logs");
        ASSERT_TRUE (home.createDirectory().wasOk());
        ASSERT_TRUE (logs.createDirectory().wasOk());
    }

    // The display the test runs under; the test is skipped without one.
    static const char* display() { return std::getenv ("DISPLAY"); }
};
} // namespace

//==============================================================================
TEST_F (FolderTest, InstanceLock_ASecondLockOnTheSameSettingsFileIsRefusedUntilTheFirstGoes)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    auto first = std::make_unique<InstanceLock> (settings);
    ASSERT_EQ (first->getState(), InstanceLock::State::held) << first->getProblem();

    // Two open locks in one process conflict as two processes' do.
    {
        InstanceLock second (settings);
        EXPECT_EQ (second.getState(), InstanceLock::State::heldByAnother);
        EXPECT_TRUE (second.getProblem().isEmpty());
    }
    // Asking again changes nothing while the first holds it.
    EXPECT_EQ (InstanceLock (settings).getState(), InstanceLock::State::heldByAnother);

    first = nullptr;
    InstanceLock third (settings);
    EXPECT_EQ (third.getState(), InstanceLock::State::held);
}

TEST_F (FolderTest, InstanceLock_TheLockFileIsBesideTheSettingsFileKeptEmptyAndNoLeftoverOfASave)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    const auto lockFile = InstanceLock::lockFileFor (settings);
    EXPECT_EQ (lockFile.getParentDirectory(), dir);
    EXPECT_EQ (lockFile.getFileName(), "Tolvane Siren.settings.lock");

    {
        InstanceLock lock (settings);
        ASSERT_TRUE (lock.isHeld());
        EXPECT_EQ (lock.getLockFile(), lockFile);
        // The start's removal of what cut-short saves left is no threat to it.
        guardedio::removeLeftoversBeside (settings);
        guardedio::removeLeftovers (dir);
        EXPECT_TRUE (lockFile.existsAsFile());
        EXPECT_EQ (InstanceLock (settings).getState(), InstanceLock::State::heldByAnother);
    }

    // Never removed, never written: the settings file itself is not made.
    EXPECT_TRUE (lockFile.existsAsFile());
    EXPECT_EQ (lockFile.getSize(), 0);
    EXPECT_EQ (testsupport::namesIn (dir), juce::StringArray ("Tolvane Siren.settings.lock"));
}

TEST_F (FolderTest, InstanceLock_TheFirstStartMakesTheMissingFolderAndOtherSettingsFilesAreIndependent)
{
    const auto folder = dir.getChildFile ("home").getChildFile (".config");
    InstanceLock a (folder.getChildFile ("Tolvane Siren.settings"));
    ASSERT_TRUE (a.isHeld()) << a.getProblem();
    EXPECT_TRUE (folder.isDirectory());

    InstanceLock b (folder.getChildFile ("Another.settings"));
    EXPECT_TRUE (b.isHeld());
    InstanceLock c (dir.getChildFile ("Tolvane Siren.settings"));
    EXPECT_TRUE (c.isHeld());
}

TEST_F (FolderTest, InstanceLock_ARefusedLockTouchesNothing)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    ASSERT_TRUE (settings.replaceWithText (seededSettings));
    InstanceLock first (settings);
    ASSERT_TRUE (first.isHeld());

    const auto before = snapshot (dir);
    juce::Thread::sleep (20);  // a time stamp written now would differ
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (InstanceLock (settings).getState(), InstanceLock::State::heldByAnother);
    EXPECT_EQ (describe (snapshot (dir)), describe (before));
}

TEST_F (FolderTest, InstanceLock_AFolderThatCannotBeMadeLeavesTheLockUnavailableAndSaysWhy)
{
    // A file where the folder should be: no lock can be had, and the start goes on.
    const auto blocker = dir.getChildFile ("config");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    InstanceLock lock (blocker.getChildFile ("Tolvane Siren.settings"));
    EXPECT_EQ (lock.getState(), InstanceLock::State::unavailable);
    EXPECT_TRUE (lock.getProblem().contains (blocker.getFullPathName())) << lock.getProblem();
    const auto said = instancetext::lockUnavailable (blocker.getChildFile ("Tolvane Siren.settings"), lock);
    EXPECT_TRUE (said.contains ("Starting anyway")) << said;
}

// The lock lives as long as the process that took it, however the process ends.
TEST_F (FolderTest, InstanceLock_AHolderKilledWithSignal9LetsGo)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        InstanceLock lock (settings);
        const char c = lock.isHeld() ? 'y' : 'n';
        (void) ::write (ready[1], &c, 1);
        for (;;)
            ::pause();
    }
    ::close (ready[1]);
    char c = 0;
    ASSERT_EQ (::read (ready[0], &c, 1), 1);
    ::close (ready[0]);
    ASSERT_EQ (c, 'y');

    EXPECT_EQ (InstanceLock (settings).getState(), InstanceLock::State::heldByAnother);
    ::kill (child, SIGKILL);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    InstanceLock after (settings);
    EXPECT_EQ (after.getState(), InstanceLock::State::held);
}

// A program the instrument starts (a JACK server started by its client) does not keep the lock
// after the instrument has gone.
TEST_F (FolderTest, InstanceLock_AProgramStartedByTheHolderDoesNotInheritIt)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    auto lock = std::make_unique<InstanceLock> (settings);
    ASSERT_TRUE (lock->isHeld());

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        char sleepPath[] = "/bin/sleep", seconds[] = "20";
        char* argv[] = { sleepPath, seconds, nullptr };
        ::execv (argv[0], argv);
        std::_Exit (127);
    }
    // Until the exec, the child shares the lock's open file; from it on, it must not.
    const auto execed = [child]
    {
        char target[256] = {};
        const auto length = ::readlink (("/proc/" + std::to_string (child) + "/exe").c_str(), target, sizeof (target) - 1);
        return length > 0 && juce::String (target).endsWith ("/sleep");
    };
    const bool ran = loopUntil (execed, 10000);
    if (! ran)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }
    ASSERT_TRUE (ran) << "the child never ran sleep";

    lock = nullptr;
    InstanceLock next (settings);
    EXPECT_EQ (next.getState(), InstanceLock::State::held);
    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
}

//==============================================================================
TEST (InstanceDoor, TheAddressIsTheUsersAndTheSettingsFilesAndFitsAnAbstractName)
{
    const juce::File a ("/home/someone/.config/Tolvane Siren.settings"), b ("/home/someone/.config/Other.settings");
    const auto address = InstanceDoor::addressFor (a);
    EXPECT_EQ (address, InstanceDoor::addressFor (juce::File (a.getFullPathName())));
    EXPECT_NE (address, InstanceDoor::addressFor (b));
    EXPECT_NE (address.find ("/" + std::to_string (::getuid()) + "/"), std::string::npos) << address;
    EXPECT_LT (address.size(), sizeof (sockaddr_un::sun_path) - 1);
    const juce::File longPath ("/" + juce::String::repeatedString ("very-long-folder-name/", 20) + "Tolvane Siren.settings");
    EXPECT_EQ (InstanceDoor::addressFor (longPath).size(), address.size());
}

TEST_F (FolderTest, InstanceDoor_AKnockBringsTheRunningWindowForwardAndNamesItsProcess)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    int knocks = 0;
    InstanceDoor door (settings, [&] { ++knocks; return true; });
    ASSERT_TRUE (door.isListening()) << door.getProblem();

    // A second door on the same file cannot listen: the first has the name.
    InstanceDoor second (settings, [] { return true; });
    EXPECT_FALSE (second.isListening());
    EXPECT_FALSE (second.getProblem().isEmpty());

    std::atomic<bool> done { false };
    InstanceDoor::Answer answer;
    std::thread knocker ([&] { answer = InstanceDoor::knock (settings, 5000); done = true; });
    EXPECT_TRUE (loopUntil ([&] { return done.load(); }, 10000));
    knocker.join();

    EXPECT_EQ (answer.kind, InstanceDoor::Answer::Kind::broughtForward);
    EXPECT_EQ (answer.pid, (int) ::getpid());
    EXPECT_EQ (knocks, 1);

    const auto said = instancetext::alreadyRunning (settings, answer);
    EXPECT_TRUE (said.contains ("is already running (process " + juce::String (::getpid()) + ") on the settings file \""
                                + settings.getFullPathName() + "\"")) << said;
    EXPECT_TRUE (said.contains ("brought to the front")) << said;
}

TEST_F (FolderTest, InstanceDoor_AWindowNotThereIsToldAndAnotherFilesDoorIsNotKnockedOn)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    int knocks = 0;
    InstanceDoor door (settings, [&] { ++knocks; return false; });
    ASSERT_TRUE (door.isListening());

    std::atomic<bool> done { false };
    InstanceDoor::Answer answer, other;
    std::thread knocker ([&]
    {
        answer = InstanceDoor::knock (settings, 5000);
        other = InstanceDoor::knock (dir.getChildFile ("Other.settings"), 5000);
        done = true;
    });
    EXPECT_TRUE (loopUntil ([&] { return done.load(); }, 15000));
    knocker.join();

    EXPECT_EQ (answer.kind, InstanceDoor::Answer::Kind::noWindow);
    EXPECT_EQ (other.kind, InstanceDoor::Answer::Kind::nobody);
    EXPECT_EQ (other.pid, 0);
    EXPECT_EQ (knocks, 1);
    EXPECT_TRUE (instancetext::alreadyRunning (settings, answer).contains ("could not be brought to the front"));
}

// Nobody listening, or a listener that never answers: the knock ends within its time.
TEST_F (FolderTest, InstanceDoor_AKnockNeverWaitsLongerThanItsTime)
{
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    auto startedAt = juce::Time::getMillisecondCounterHiRes();
    const auto nobody = InstanceDoor::knock (settings, 3000);
    EXPECT_EQ (nobody.kind, InstanceDoor::Answer::Kind::nobody);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startedAt, 500.0);

    // Its loop is not run: the knock is taken by the system and never answered.
    InstanceDoor door (settings, [] { return true; });
    ASSERT_TRUE (door.isListening());
    startedAt = juce::Time::getMillisecondCounterHiRes();
    const auto unanswered = InstanceDoor::knock (settings, 400);
    const auto took = juce::Time::getMillisecondCounterHiRes() - startedAt;
    EXPECT_EQ (unanswered.kind, InstanceDoor::Answer::Kind::noAnswer);
    EXPECT_EQ (unanswered.pid, (int) ::getpid());
    EXPECT_GE (took, 350.0);
    EXPECT_LT (took, 1500.0);
}

// Another user's process is not answered: its connection is closed without a word, and the
// running window stays where it is.
TEST_F (FolderTest, InstanceDoor_AnotherUsersKnockIsNotAnswered)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to knock as another user";

    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    int knocks = 0;
    InstanceDoor door (settings, [&] { ++knocks; return true; });
    ASSERT_TRUE (door.isListening());

    const auto name = InstanceDoor::addressFor (settings);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // 0: closed without an answer; 1: answered; others: the test could not be made.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            std::_Exit (10);
        const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path + 1, name.data(), name.size());
        if (::connect (s, reinterpret_cast<const sockaddr*> (&address), (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size())) != 0)
            std::_Exit (11);
        pollfd in { s, POLLIN, 0 };
        if (::poll (&in, 1, 5000) != 1)
            std::_Exit (12);
        char reply = 0;
        std::_Exit (::recv (s, &reply, 1, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    EXPECT_TRUE (loopUntil ([&] { return ::waitpid (child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (knocks, 0);
}

TEST (InstanceText, NoDisplayNamesWhatDisplayHeldOrThatItIsUnset)
{
    EXPECT_TRUE (instancetext::noDisplay (nullptr).contains ("DISPLAY is not set"));
    EXPECT_TRUE (instancetext::noDisplay ("").contains ("DISPLAY is empty"));
    EXPECT_TRUE (instancetext::noDisplay (":57").contains ("DISPLAY is \":57\""));
    EXPECT_TRUE (instancetext::noDisplay (":57").contains ("needs a display"));
    EXPECT_NE (appexit::alreadyRunning, appexit::noDisplay);
    for (const int code : { appexit::alreadyRunning, appexit::noDisplay })
    {
        EXPECT_NE (code, 0);
        EXPECT_NE (code, appexit::saveNotWritten);
        EXPECT_LT (code, 126);  // the shell's own: not found, not executable, signals
    }
}

//==============================================================================
// The built app, started while another process holds its lock and listens at its door: it says
// so, brings that one forward, touches nothing in its home, and ends with its code at a quit signal.
TEST_F (AppTest, ASecondStartSaysTheInstrumentRunsTouchesNothingAndEndsWithItsCode)
{
    if (display() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const auto settings = settingsIn (home);
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settings.replaceWithText (seededSettings));
    // What a cut-short save leaves, and a preset: a second start removes and reads nothing.
    ASSERT_TRUE (settings.getSiblingFile (".save-1234abcd.tmp").replaceWithText ("half"));
    const auto presets = home.getChildFile (".config/Tolvane/Presets");
    ASSERT_TRUE (presets.createDirectory().wasOk());
    ASSERT_TRUE (presets.getChildFile (".save-5678.tmp").replaceWithText ("half"));

    // As on any desktop (and as the first start's window leaves it), the desktop settings' flag
    // is there: GSettings rewrites it at every read, and makes it where it is missing.
    ASSERT_TRUE (home.getChildFile (".cache/dconf").createDirectory().wasOk());
    ASSERT_TRUE (home.getChildFile (".cache/dconf/user").replaceWithData ("\0\0", 2));

    InstanceLock running (settings);
    ASSERT_TRUE (running.isHeld());
    int knocks = 0;
    InstanceDoor door (settings, [&] { ++knocks; return true; });
    ASSERT_TRUE (door.isListening());

    const auto before = snapshot (home);
    AppProcess second (app, home, logs.getChildFile ("second.log"), display());
    ASSERT_TRUE (second.started());
    const auto said = "is already running (process " + juce::String (::getpid()) + ") on the settings file \""
                    + settings.getFullPathName() + "\". Its window has been brought to the front.";
    EXPECT_TRUE (second.waitForOutput (said, 30000)) << "it said: " << second.output() << " (" << second.howItEnded() << ")";
    EXPECT_EQ (knocks, 1);

    // Its alert waits for the performer; a quit signal ends it too.
    juce::Thread::sleep (300);
    EXPECT_FALSE (second.hasEnded()) << second.howItEnded() << ": " << second.output();
    second.signal (SIGTERM);
    ASSERT_TRUE (second.waitForEnd (15000)) << second.output();
    EXPECT_TRUE (second.exitedNormally()) << second.howItEnded();
    EXPECT_EQ (second.exitCode(), appexit::alreadyRunning) << second.output();

    EXPECT_EQ (describe (snapshot (home)), describe (before));
}

// Two starts of the built app on one settings file: the second is refused and touches nothing;
// the first goes on, saves at its quit, and ends as usual.
TEST_F (AppTest, TheFirstStartGoesOnAndSavesAfterASecondWasRefused)
{
    if (display() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const auto settings = settingsIn (home);
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settings.replaceWithText (seededSettings));
    const auto lockFile = InstanceLock::lockFileFor (settings);

    AppProcess first (app, home, logs.getChildFile ("first.log"), display());
    ASSERT_TRUE (first.started());
    ASSERT_TRUE (loopUntil ([&] { return holdsFlock (first.processId(), lockFile) || first.hasEnded(); }, 30000)
                 && holdsFlock (first.processId(), lockFile))
        << "the first start never held " << lockFile.getFullPathName() << ": " << first.output();
    // It answers at its door once its loop runs and its window is up.
    InstanceDoor::Answer answer;
    loopUntil ([&] { answer = InstanceDoor::knock (settings, 1000); return answer.kind == InstanceDoor::Answer::Kind::broughtForward; },
               30000);
    ASSERT_EQ (answer.kind, InstanceDoor::Answer::Kind::broughtForward) << first.output();
    EXPECT_EQ (answer.pid, first.processId());

    const auto before = snapshot (home);
    {
        AppProcess second (app, home, logs.getChildFile ("second.log"), display());
        EXPECT_TRUE (second.waitForOutput ("is already running (process " + juce::String (first.processId()) + ")", 30000))
            << second.output() << " (" << second.howItEnded() << ")";
        second.signal (SIGINT);
        ASSERT_TRUE (second.waitForEnd (15000));
        EXPECT_EQ (second.exitCode(), appexit::alreadyRunning) << second.howItEnded() << ": " << second.output();
    }
    EXPECT_EQ (describe (snapshot (home)), describe (before));
    EXPECT_FALSE (first.hasEnded()) << first.howItEnded();

    // The first still saves: at its quit the session is written over the seeded file.
    const auto seededModified = settings.getLastModificationTime();
    first.signal (SIGTERM);
    ASSERT_TRUE (first.waitForEnd (20000));
    EXPECT_EQ (first.exitCode(), 0) << first.howItEnded() << ": " << first.output();
    EXPECT_NE (settings.loadFileAsString(), juce::String (seededSettings));
    EXPECT_TRUE (settings.loadFileAsString().contains ("windowX"));
    EXPECT_GE (settings.getLastModificationTime(), seededModified);
}

// The first instrument killed with signal 9 holds nothing: the next start is the instrument.
TEST_F (AppTest, AStartAfterTheFirstWasKilledWithSignal9IsNotRefused)
{
    if (display() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const auto settings = settingsIn (home);
    const auto lockFile = InstanceLock::lockFileFor (settings);

    AppProcess first (app, home, logs.getChildFile ("first.log"), display());
    ASSERT_TRUE (loopUntil ([&] { return holdsFlock (first.processId(), lockFile) || first.hasEnded(); }, 30000)
                 && holdsFlock (first.processId(), lockFile))
        << first.output();
    first.signal (SIGKILL);
    ASSERT_TRUE (first.waitForEnd (10000));

    AppProcess next (app, home, logs.getChildFile ("next.log"), display());
    EXPECT_TRUE (loopUntil ([&] { return holdsFlock (next.processId(), lockFile) || next.hasEnded(); }, 30000)
                 && holdsFlock (next.processId(), lockFile))
        << "the start after kill -9 did not take the lock (" << next.howItEnded() << "): " << next.output();
    EXPECT_FALSE (next.output().contains ("already running")) << next.output();
    next.signal (SIGTERM);
    ASSERT_TRUE (next.waitForEnd (20000));
    EXPECT_EQ (next.exitCode(), 0) << next.howItEnded() << ": " << next.output();
}

// Without a display the app says so, ends with its own code and touches no file: no folder, no
// lock, no settings.
TEST_F (AppTest, WithoutADisplayTheAppSaysSoEndsWithItsCodeAndTouchesNothing)
{
    // A display number nobody serves: no socket for it, on disk or in the abstract namespace.
    int unused = 4000;
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (unused)).exists() || juce::File ("/tmp/.X" + juce::String (unused) + "-lock").exists())
        ++unused;
    const auto unusedDisplay = ":" + std::to_string (unused);
    // Unset, the framework tries ":0.0": that row only means something where nobody serves it.
    const bool zeroServed = juce::File ("/tmp/.X11-unix/X0").exists() || juce::File ("/tmp/.X0-lock").exists();

    struct Row
    {
        const char* what;
        const char* display;
        juce::String said;
    };
    std::vector<Row> rows { { "DISPLAY unused", unusedDisplay.c_str(), "DISPLAY is \"" + juce::String (unusedDisplay) + "\"" } };
    if (! zeroServed)
        rows.push_back ({ "DISPLAY unset", nullptr, "DISPLAY is not set" });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto rowHome = home.getChildFile (juce::String (row.what).replaceCharacter (' ', '-'));
        ASSERT_TRUE (rowHome.createDirectory().wasOk());
        AppProcess app1 (app, rowHome, logs.getChildFile (juce::String (row.what).replaceCharacter (' ', '-') + ".log"), row.display);
        ASSERT_TRUE (app1.started());
        ASSERT_TRUE (app1.waitForEnd (20000)) << "still running: " << app1.output();
        EXPECT_TRUE (app1.exitedNormally()) << app1.howItEnded() << ": " << app1.output();
        EXPECT_EQ (app1.exitCode(), appexit::noDisplay) << app1.howItEnded() << ": " << app1.output();
        EXPECT_TRUE (app1.output().contains ("needs a display")) << app1.output();
        EXPECT_TRUE (app1.output().contains (row.said)) << app1.output();
        EXPECT_EQ (testsupport::namesIn (rowHome), juce::StringArray()) << "the home holds: " << describe (snapshot (rowHome));
    }
    if (zeroServed)
        std::cerr << "(the row with DISPLAY unset was left out: a display :0 is served on this machine)\n";
}
