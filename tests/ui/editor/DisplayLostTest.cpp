// The display connection breaks under the running app (a logout that ends the display, a dropped
// remote desktop): Xlib ends the process, and the session it held in memory is kept first.

#include "StandaloneAppSupport.h"
#include "ui/editor/AppQuit.h"
#include "ui/editor/SettingsCheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace
{
// Ends this process's connection to the X server as a server that goes away does: the server
// sees it end and drops its side, and what this process writes meanwhile is refused (SIGPIPE is
// ignored here, so that the refusal, not the signal, is what the connection sees). The connection is the socket whose other end is the server's, in its folder of
// sockets (abstract or on disk).
void breakTheDisplayConnection()
{
    std::signal (SIGPIPE, SIG_IGN);
    int broken = 0;
    for (int fd = 0; fd < 1024; ++fd)
    {
        sockaddr_un peer {};
        socklen_t length = sizeof (peer);
        if (::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) != 0 || peer.sun_family != AF_UNIX
            || length <= offsetof (sockaddr_un, sun_path) + 1)
            continue;
        const std::string path (peer.sun_path + 1, length - offsetof (sockaddr_un, sun_path) - 1);
        if (path.find (".X11-unix/X") != std::string::npos && ::shutdown (fd, SHUT_RDWR) == 0)
            ++broken;
    }
    if (broken == 0)
        std::_Exit (5);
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
} // namespace

// Needs a display. The child process runs this test again from the start, so the settings file's
// place is passed on in the environment.
TEST (DisplayLost, AChangeNotYetKeptIsInTheSessionFileAndStderrSaysSo)
{
    const char* const placeKey = "TOLVANE_DISPLAY_LOST_SETTINGS";
    const bool inChild = std::getenv (placeKey) != nullptr;
    juce::TemporaryFile place (".settings");
    if (! inChild)
        ::setenv (placeKey, place.getFile().getFullPathName().toRawUTF8(), 1);
    const juce::File settingsFile (juce::String (std::getenv (placeKey)));

    // A child of its own from the start, with a display connection of its own.
    const std::string style = ::testing::GTEST_FLAG (death_test_style);
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe";
    EXPECT_EXIT ({
        apptest::ignoreXErrorsAsTheAppDoes();
        answerABrokenConnectionAsTheAppDoes();
        StandaloneAppPlatform platform;
        platform.settingsFile = settingsFile;
        platform.quit = [] {};
        platform.clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
        platform.armQuitDeadline = [] (QuitSaves& saves) { armQuitDeadline (saves, quittime::processEndMs / 1000.0); };
        platform.keepSessionWhenDisplayLost = keepSessionWhenDisplayLost;
        platform.runKeeperTimer = false;

        StandaloneSession session (platform);
        session.start ("Tolvane Siren");
        // Made a moment before the display goes: no keeper round has taken it in.
        dynamic_cast<HowlgateAudioProcessor*> (session.getWindow()->getAudioProcessor())->synth.volume.store (0.3f);

        breakTheDisplayConnection();
        // The next request that waits for the server's answer finds the connection broken.
        for (int i = 0; i < 50; ++i)
        {
            juce::ignoreUnused (juce::Desktop::getInstance().getMousePosition());
            apptest::runMessageLoop (100);
        }
        std::_Exit (4);  // the broken connection went unnoticed: the test would prove nothing
    }, ::testing::ExitedWithCode (0), "The connection to the display was lost\\. The session was saved to \".*\\.settings\"\\.");
    ::testing::GTEST_FLAG (death_test_style) = style;

    ::unsetenv (placeKey);
    const auto check = checkSettingsFile (settingsFile);
    ASSERT_EQ (check.verdict, SettingsCheck::Verdict::usable) << check.reason;
    juce::MemoryBlock data;
    ASSERT_TRUE (data.fromBase64Encoding (check.values["filterState"]));
    HowlgateAudioProcessor saved;
    saved.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FLOAT_EQ (saved.synth.volume.load(), 0.3f);
}
