// The display connection breaks under the running app (a logout that ends the display, a dropped
// remote desktop): Xlib ends the process, and the session it held in memory is kept first.

#include "StandaloneAppSupport.h"
#include "support/FolderTest.h"
#include "support/StalledDisk.h"
#include "ui/editor/AppQuit.h"
#include "ui/editor/StateFiles.h"
#include "ui/editor/SettingsCheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace
{
// Ends this process's connection to the X server as a server that goes away while the app writes
// to it: what this process writes next is refused, with the SIGPIPE a real broken connection
// raises, before anything it reads could say so. The connection is the socket whose other end is
// the server's, in its folder of sockets (abstract or on disk); it is replaced by one that takes
// no writes and never answers.
void breakTheDisplayConnection()
{
    int broken = 0;
    for (int fd = 0; fd < 1024; ++fd)
    {
        sockaddr_un peer {};
        socklen_t length = sizeof (peer);
        if (::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) != 0 || peer.sun_family != AF_UNIX
            || length <= offsetof (sockaddr_un, sun_path) + 1)
            continue;
        const std::string path (peer.sun_path + 1, length - offsetof (sockaddr_un, sun_path) - 1);
        if (path.find (".X11-unix/X") == std::string::npos)
            continue;
        // The silent end stays open for the process's life, so that a read never sees the end.
        int ends[2];
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0 && ::shutdown (ends[0], SHUT_WR) == 0
            && ::dup2 (ends[0], fd) == fd)
            ++broken;
    }
    if (broken == 0)
        std::_Exit (5);

    // An audio back end may have blocked the signal on this thread (a JACK client does while it
    // looks for its server); on a system without one it is not, as here.
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    ::pthread_sigmask (SIG_UNBLOCK, &pipeSignal, nullptr);
}

// The app's framework answers a broken connection with a handler that only stops the loop and
// returns; a test program has Xlib's default instead. The test does as the app does.
void answerABrokenConnectionAsTheAppDoes()
{
    void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        std::_Exit (6);
    using Handler = int (*) (void*);
    using SetHandler = Handler (*) (Handler);
    if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetIOErrorHandler")))
        set ([] (void*) { return 0; });
}

// The app on `settingsFile` until its display goes, with a change made just before; with
// `stateHeld`, a state being saved to `stateFile` on a disk that holds that folder at its sync.
[[noreturn]] void playUntilTheDisplayGoes (const juce::File& settingsFile, const juce::File& stateFile, bool stateHeld)
{
    apptest::ignoreXErrorsAsTheAppDoes();
    answerABrokenConnectionAsTheAppDoes();
    testsupport::StalledDisk disk;
    guardedio::BackgroundWriter writer (disk.replaceHeldIn (stateFile.getParentDirectory(), testsupport::StalledDisk::Step::sync),
                                        testsupport::StalledDisk::removalTaking (500));
    StandaloneAppPlatform platform;
    platform.settingsFile = settingsFile;
    platform.quit = [] {};
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    const double pace = stateHeld ? 5.0 : 1.0;
    platform.clockMs = [startedAt, pace] { return startedAt + (juce::Time::getMillisecondCounterHiRes() - startedAt) * pace; };
    platform.armQuitDeadline = [] (QuitSaves& saves)
    { armQuitDeadline (saves, quittime::lastGiveUpMs / 1000.0, quittime::processEndMs / 1000.0); };
    platform.keepSessionWhenDisplayLost = keepSessionWhenDisplayLost;
    platform.runKeeperTimer = false;
    if (stateHeld)
        platform.writer = &writer;

    StandaloneSession session (platform);
    session.start ("Tolvane Siren");
    auto& processor = *dynamic_cast<HowlgateAudioProcessor*> (session.getWindow()->getAudioProcessor());
    if (stateHeld)
    {
        saveStateToChosenFile (processor, nullptr, stateFile, {}, writer);
        if (! disk.waitUntilBegun (1))
            std::_Exit (7);
    }
    // Made a moment before the display goes: no keeper round has taken it in.
    processor.synth.volume.store (0.3f);

    breakTheDisplayConnection();
    // The next request that waits for the server's answer finds the connection broken.
    for (int i = 0; i < 50; ++i)
    {
        juce::ignoreUnused (juce::Desktop::getInstance().getMousePosition());
        apptest::runMessageLoop (100);
    }
    std::_Exit (4);  // the broken connection went unnoticed: the test would prove nothing
}
} // namespace

// Needs a display. The child process runs this test again from the start, so the folder it
// works in is passed on in the environment. A save to another folder that the disk holds at its
// sync when the display goes is given up within the quit's timeline (its clock runs five times
// as fast here), named, and its temporary, slow to remove, is gone before the process ends.
TEST (DisplayLost, AChangeNotYetKeptIsInTheSessionFileStderrSaysSoAndNoTemporaryIsLeft)
{
    const char* const placeKey = "TOLVANE_DISPLAY_LOST_HOME";
    const bool inChild = std::getenv (placeKey) != nullptr;
    juce::TemporaryFile place;
    if (! inChild)
    {
        ASSERT_TRUE (place.getFile().createDirectory().wasOk());
        ::setenv (placeKey, place.getFile().getFullPathName().toRawUTF8(), 1);
    }
    const juce::File home (juce::String (std::getenv (placeKey)));
    const auto settingsFile = home.getChildFile ("Tolvane Siren.settings");
    const auto chosen = home.getChildFile ("chosen");
    const auto stateFile = chosen.getChildFile ("friday.state");

    const struct
    {
        const char* what;
        bool stateHeld;
        const char* said;
    } cases[] = {
        { "nothing else under way", false,
          "The connection to the display was lost\\. The session was saved to \".*\\.settings\"\\." },
        { "a state held at its sync in another folder", true,
          "\".*friday\\.state\" was not saved: the disk did not finish writing it within 7 s\\. The file was left as it was\\.\n"
          "The connection to the display was lost\\. The session was saved to \".*\\.settings\"\\." },
    };

    // A child of its own from the start, with a display connection of its own.
    const std::string style = ::testing::GTEST_FLAG (death_test_style);
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The child runs the rows before its own too, each without its death test: what the
        // parent prepares and checks around it is the parent's alone.
        if (! inChild)
        {
            settingsFile.deleteFile();
            chosen.deleteRecursively();
            ASSERT_TRUE (chosen.createDirectory().wasOk());
        }
        EXPECT_EXIT (playUntilTheDisplayGoes (settingsFile, stateFile, c.stateHeld), ::testing::ExitedWithCode (c.stateHeld ? 1 : 0), c.said);

        if (inChild)
            continue;
        HowlgateAudioProcessor saved;
        ASSERT_TRUE (apptest::readKeptSession (settingsFile, saved));
        EXPECT_FLOAT_EQ (saved.synth.volume.load(), 0.3f);
        EXPECT_TRUE (testsupport::namesIn (chosen).isEmpty()) << testsupport::namesIn (chosen).joinIntoString (", ");
        EXPECT_TRUE (home.findChildFiles (juce::File::findFiles, false, ".save-*.tmp").isEmpty());
    }
    ::testing::GTEST_FLAG (death_test_style) = style;
    if (! inChild)
    {
        ::unsetenv (placeKey);
        home.deleteRecursively();
    }
}
