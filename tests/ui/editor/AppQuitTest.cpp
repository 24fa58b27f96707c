// Quitting the standalone app: the signals of a desktop and a terminal reach the message thread
// as a quit request, and a teardown that hangs on an audio device still ends the process soon,
// with the session already saved.

#include "StandaloneAppSupport.h"
#include "support/StalledDisk.h"
#include "ui/editor/AppQuit.h"
#include "ui/editor/SettingsCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{
volatile std::sig_atomic_t previousHandlerRan = 0;
extern "C" void markPreviousHandler (int) { previousHandlerRan = 1; }

// An output device that never returns once asked to stop or close, as a client of a sound
// server that has stopped answering does.
class HungDevice final : public juce::AudioIODevice
{
public:
    HungDevice() : juce::AudioIODevice ("Hung output", "Hung") {}
    ~HungDevice() override { hang(); }

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = true;
        return {};
    }
    void close() override { hang(); }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
        playing = true;
    }
    void stop() override { hang(); }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    bool opened = false, playing = false;

    [[noreturn]] static void hang()
    {
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }
};

class HungDeviceType final : public juce::AudioIODeviceType
{
public:
    HungDeviceType() : juce::AudioIODeviceType ("Hung") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray ("Hung output");
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return outputName == "Hung output" ? new HungDevice() : nullptr;
    }
};

struct ScopedDeathTestStyle
{
    explicit ScopedDeathTestStyle (const char* style) : saved (::testing::GTEST_FLAG (death_test_style))
    {
        ::testing::GTEST_FLAG (death_test_style) = style;
    }
    ~ScopedDeathTestStyle() { ::testing::GTEST_FLAG (death_test_style) = saved; }
    std::string saved;
};
} // namespace

TEST (QuitSignals, EachAsksTheMessageThreadOnceAndThePreviousHandlerComesBack)
{
    for (int sig : QuitSignals::handled)
    {
        SCOPED_TRACE (sig);
        struct sigaction mark {};
        mark.sa_handler = markPreviousHandler;
        sigemptyset (&mark.sa_mask);
        struct sigaction original {};
        ASSERT_EQ (::sigaction (sig, &mark, &original), 0);

        int requests = 0;
        {
            QuitSignals signals ([&] { ++requests; });
            std::raise (sig);
            std::raise (sig);
            EXPECT_EQ (requests, 0) << "nothing happens inside the handler";
            apptest::runMessageLoop (50);
            EXPECT_EQ (requests, 1) << "a burst is one request";

            std::raise (sig);
            apptest::runMessageLoop (50);
            EXPECT_EQ (requests, 2);
        }
        EXPECT_EQ (previousHandlerRan, 0);

        std::raise (sig);
        apptest::runMessageLoop (20);
        EXPECT_EQ (previousHandlerRan, 1) << "the handler from before is back";
        EXPECT_EQ (requests, 2);

        previousHandlerRan = 0;
        ::sigaction (sig, &original, nullptr);
    }
}

TEST (QuitDeadline, EndsAProcessWhoseTeardownHangsWithTheLatestExitCode)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT ({
        armQuitDeadline (1, 0.3);
        armQuitDeadline (0, 60.0);
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }, ::testing::ExitedWithCode (0), "");
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5)) << "the first deadline holds";
}

// The deadline's exit code is the outcome of what it finds, not the code it was armed with: each
// case is armed once with 0 and once with 1.
TEST (QuitDeadline, ASaveItFindsUnsettledIsWithdrawnAndTheExitCodeAndStderrSayHowItEnded)
{
    const juce::TemporaryFile place (".settings");
    const auto settingsFile = place.getFile();
    // A folder of its own, where nothing but this test leaves temporaries.
    const juce::TemporaryFile chosen;
    ASSERT_TRUE (chosen.getFile().createDirectory().wasOk());
    const auto stateFile = chosen.getFile().getChildFile ("friday.state");

    enum class Watched { sessionSave, sessionSaveSettled, otherSave };
    const struct
    {
        const char* what;
        Watched watched;
        bool diskStalls;
        int exitCode;  // -1: the code the deadline was armed with
        const char* said;
    } cases[] = {
        { "a save held at a stalled disk", Watched::sessionSave, true, 1,
          "^The session was not saved to \".*\": the app did not finish quitting in time, and the file was left as it was\\.\n$" },
        { "a save in place", Watched::sessionSave, false, 0, "^$" },
        { "a save the quit has settled", Watched::sessionSaveSettled, true, -1, "^$" },
        { "a state saved to a chosen file, held at a stalled sync", Watched::otherSave, true, 1,
          "^\".*\\.state\" was not saved: the app did not finish quitting in time, and the file was left as it was\\.\n$" },
        { "a state saved to a chosen file, in place", Watched::otherSave, false, -1, "^$" },
    };

    for (const auto& c : cases)
    {
        for (const int armed : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (c.what) + ", armed with " + juce::String (armed));
            settingsFile.replaceWithText ("as it was");
            stateFile.deleteFile();
            EXPECT_EXIT ({
                testsupport::StalledDisk disk;
                guardedio::BackgroundWriter writer (! c.diskStalls ? guardedio::BackgroundWriter::Replace (guardedio::replaceAtomically)
                                                    : c.watched == Watched::otherSave ? disk.replaceHeldAtSync() : disk.replace());
                const auto target = c.watched == Watched::otherSave ? stateFile : settingsFile;
                auto save = writer.write (target, juce::MemoryBlock ("new", 3), {});
                const bool reached = ! c.diskStalls ? writer.waitUntilIdle (20000)
                                   : disk.waitUntilBegun (1);
                if (! reached)
                    std::_Exit (3);
                if (c.watched == Watched::otherSave)
                    watchQuitWrites (writer);
                else
                    watchQuitSave (save, settingsFile);
                if (c.watched == Watched::sessionSaveSettled)
                    watchQuitSave (nullptr, settingsFile);
                armQuitDeadline (armed, 0.2);
                std::this_thread::sleep_for (std::chrono::seconds (20));
                std::_Exit (4);
            }, ::testing::ExitedWithCode (c.exitCode < 0 ? armed : c.exitCode), c.said);

            if (c.watched == Watched::otherSave)
            {
                EXPECT_EQ (stateFile.loadFileAsString(), c.diskStalls ? "" : "new");
                // The stalled write's temporary was removed before the process ended.
                EXPECT_EQ (stateFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".save-*.tmp").size(), 0);
            }
            else
            {
                EXPECT_EQ (settingsFile.loadFileAsString(), c.diskStalls ? "as it was" : "new");
            }
        }
    }
    chosen.getFile().deleteRecursively();
}

// A write the disk holds (here its content takes that long to make) keeps the app's writer
// thread busy past the quit, which has given it up and said so: the process still ends as soon
// as the app returns, not when the disk lets go.
TEST (QuitDeadline, AWriteHeldOnTheAppsWriterDoesNotHoldTheProcessesEnd)
{
    const juce::TemporaryFile place (".state");
    const auto started = std::chrono::steady_clock::now();
    // A child of its own from the start, so that the app's writer thread runs in it.
    const ScopedDeathTestStyle style ("threadsafe");
    EXPECT_EXIT ({
        auto* begun = new std::atomic<bool> (false);
        guardedio::BackgroundWriter::forTheApp().write (place.getFile(), [begun] (juce::MemoryBlock&)
        {
            begun->store (true);
            std::this_thread::sleep_for (std::chrono::seconds (20));
            return juce::Result::fail ("the disk let go too late");
        }, {});
        while (! begun->load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::exit (5);
    }, ::testing::ExitedWithCode (5), "");
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10));
}

// Needs a display. The child process runs this test again from the start, so the settings
// file's place is passed on in the environment.
TEST (QuitDeadline, AQuitDuringAHungAudioDeviceEndsSoonWithTheSessionSaved)
{
    const char* const placeKey = "TOLVANE_HUNG_DEVICE_SETTINGS";
    const bool inChild = std::getenv (placeKey) != nullptr;
    juce::TemporaryFile place (".settings");
    if (! inChild)
        ::setenv (placeKey, place.getFile().getFullPathName().toRawUTF8(), 1);
    const juce::File settingsFile (juce::String (std::getenv (placeKey)));

    // When the child began to quit, on the clock all processes share.
    const juce::File quitStarted (settingsFile.getFullPathName() + ".quit-started");
    auto now = [] { return (juce::int64) std::chrono::steady_clock::now().time_since_epoch().count(); };

    const ScopedDeathTestStyle style ("threadsafe");
    EXPECT_EXIT ({
        apptest::ignoreXErrorsAsTheAppDoes();
        const testsupport::QuietStderr quiet;
        StandaloneAppPlatform platform;
        platform.settingsFile = settingsFile;
        platform.quit = [] {};
        platform.clockMs = [] { return 0.0; };
        platform.armQuitDeadline = [] (int code) { armQuitDeadline (code, 0.5); };
        platform.watchQuitSave = watchQuitSave;
        platform.runKeeperTimer = false;

        StandaloneSession session (platform);
        session.start ("Tolvane Siren");
        auto& devices = session.getWindow()->getPluginHolder()->deviceManager;
        devices.addAudioDeviceType (std::make_unique<HungDeviceType>());
        devices.setCurrentAudioDeviceType ("Hung", true);
        if (devices.getCurrentAudioDevice() == nullptr)
            std::_Exit (3);

        dynamic_cast<HowlgateAudioProcessor*> (session.getWindow()->getAudioProcessor())->synth.volume.store (0.3f);
        quitStarted.replaceWithText (juce::String (now()));
        session.shutdown();
        std::_Exit (4);  // the teardown did not hang: the test would prove nothing
    }, ::testing::ExitedWithCode (0), "");
    const auto quitTook = std::chrono::steady_clock::duration (now() - quitStarted.loadFileAsString().getLargeIntValue());
    EXPECT_LT (quitTook, std::chrono::seconds (3));
    quitStarted.deleteFile();

    ::unsetenv (placeKey);
    const auto check = checkSettingsFile (settingsFile);
    ASSERT_EQ (check.verdict, SettingsCheck::Verdict::usable) << check.reason;
    juce::MemoryBlock data;
    ASSERT_TRUE (data.fromBase64Encoding (check.values["filterState"]));
    HowlgateAudioProcessor saved;
    saved.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FLOAT_EQ (saved.synth.volume.load(), 0.3f);
    EXPECT_TRUE (check.values["audioSetup"].contains ("deviceType=\"Hung\"")) << "the device set-up is saved too";
}
