// Quitting the standalone app: the signals of a desktop and a terminal reach the message thread
// as a quit request, and a teardown that hangs on an audio device still ends the process soon,
// with the session already saved.

#include "StandaloneAppSupport.h"
#include "support/FolderTest.h"
#include "support/StalledDisk.h"
#include "ui/editor/AppQuit.h"
#include "ui/editor/SettingsCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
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

TEST (QuitDeadline, EndsAProcessWhoseTeardownHangsWithTheExitCodeItsSavesDecide)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT ({
        QuitSaves saves;
        armQuitDeadline (saves, 0.3, 0.4);
        armQuitDeadline (saves, 60.0, 60.0);
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }, ::testing::ExitedWithCode (0), "^$");
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5)) << "the first deadline holds";

    const juce::TemporaryFile place (".settings");
    EXPECT_EXIT ({
        QuitSaves saves;
        saves.expectSession (place.getFile());
        armQuitDeadline (saves, 0.3, 0.4);
        std::this_thread::sleep_for (std::chrono::seconds (20));
        std::_Exit (4);
    }, ::testing::ExitedWithCode (1), "^The session could not be saved to \".*\": the app did not finish quitting in time\\. "
                                      "The file was left as it was\\.\n$");
}

// The deadline comes while the disk holds a state's save and the session's at one of their
// steps: it gives both up, names each not written on stderr, removes what they left beside their
// files before the process ends, and ends with 1. A save in place by then is not said lost; one
// whose removal the disk has not answered by the end is said to be in doubt.
TEST (QuitDeadline, GivesUpWhatTheDiskHoldsAtEachStepNamesEachNotWrittenAndLeavesNoTemporary)
{
    // Folders of their own, where nothing but this test leaves temporaries.
    const juce::TemporaryFile home, chosen;
    ASSERT_TRUE (home.getFile().createDirectory().wasOk());
    ASSERT_TRUE (chosen.getFile().createDirectory().wasOk());
    const auto settingsFile = home.getFile().getChildFile ("Tolvane Siren.settings");
    const auto stateFile = chosen.getFile().getChildFile ("friday.state");
    using Step = testsupport::StalledDisk::Step;
    using testsupport::StalledDisk;

    // The removals that take their time fit in the end's window with room for a loaded machine.
    constexpr double giveUpAt = 0.6, endAt = 3.0;
    constexpr int slowRemovalMs = 400;
    const char* const sessionLost = "The session could not be saved to \".*\": the disk did not finish writing it within 1 s\\. "
                                    "The file was left as it was\\.\n";
    const char* const stateLost = "\".*friday\\.state\" was not saved: the disk did not finish writing it within 1 s\\. "
                                  "The file was left as it was\\.\n";
    const char* const sessionInDoubt = "The session may not be saved to \".*\": the disk was still putting it in place when the "
                                       "quit's time was up\\. The file holds the new session or the one before it\\.\n";
    const char* const stateInDoubt = "\".*friday\\.state\" may not be saved: the disk was still putting it in place when the "
                                     "quit's time was up\\. The file holds the new content or what it held before\\.\n";
    enum class Said { lost, landed, inDoubt };
    const struct
    {
        const char* what;
        std::optional<Step> held;
        guardedio::BackgroundWriter::Remove remove;
        Said said;
        // The process may end only once the removal is done.
        int endsNoSoonerThanMs;
        // The deadline as the app arms it, on the quit's own timeline.
        bool appsTimeline = false;
    } cases[] = {
        { "the disk holds the writes", Step::write, {}, Said::lost, 0 },
        { "the disk holds the syncs", Step::sync, {}, Said::lost, 0 },
        { "the disk holds the syncs and takes its time to remove", Step::sync, StalledDisk::removalTaking (slowRemovalMs),
          Said::lost, (int) (giveUpAt * 1000) + slowRemovalMs },
        { "the disk holds the renames", Step::rename, {}, Said::lost, 0 },
        { "the disk holds the renames and takes its time to remove", Step::rename, StalledDisk::removalTaking (slowRemovalMs),
          Said::lost, (int) (giveUpAt * 1000) + slowRemovalMs },
        { "the disk holds the renames and the answer to the removals", Step::rename, StalledDisk::removalAnsweredAfter (20000),
          Said::inDoubt, (int) (endAt * 1000) },
        { "the app's timeline, the disk holding the renames and the answer to the removals", Step::rename,
          StalledDisk::removalAnsweredAfter (60000), Said::inDoubt, quittime::processEndMs, true },
        { "the disk holds the closes, the renames done", Step::close, {}, Said::landed, 0 },
        // The files are looked at before anything is named: each holds what its save wrote.
        { "the disk holds the renames' answers, the renames done", Step::renameAnswer, {}, Said::landed, 0 },
        { "the disk holds the renames' answers and the removals' answers, the renames done", Step::renameAnswer,
          StalledDisk::removalAnsweredAfter (20000), Said::landed, 0 },
        { "nothing held", std::nullopt, {}, Said::landed, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFile.replaceWithText ("as it was");
        stateFile.deleteFile();
        const auto said = juce::String ("^") + (c.said == Said::lost ? juce::String (sessionLost) + stateLost
                                               : c.said == Said::inDoubt ? juce::String (sessionInDoubt) + stateInDoubt
                                                                         : juce::String()) + "$";
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EXIT ({
            StalledDisk disk;
            guardedio::BackgroundWriter writer (c.held ? disk.replaceHeldAt (*c.held)
                                                       : guardedio::BackgroundWriter::Replace (guardedio::replaceAtomically),
                                                c.remove);
            QuitSaves saves;
            saves.expectSession (settingsFile);
            writer.write (stateFile, juce::MemoryBlock ("new", 3), {});
            auto session = writer.write (settingsFile, juce::MemoryBlock ("new session", 11), {});
            const bool reached = c.held ? disk.waitUntilBegun (2) : writer.waitUntilIdle (20000);
            if (! reached)
                std::_Exit (3);
            saves.take (writer, session);
            if (c.appsTimeline)
                StandaloneAppPlatform::framework ("Tolvane Siren").armQuitDeadline (saves);
            else
                armQuitDeadline (saves, giveUpAt, endAt);
            std::this_thread::sleep_for (std::chrono::seconds (20));
            std::_Exit (4);
        }, ::testing::ExitedWithCode (c.said == Said::landed ? 0 : 1), said.toRawUTF8());
        const auto lasted = std::chrono::steady_clock::now() - started;
        EXPECT_GE (lasted, std::chrono::milliseconds (c.endsNoSoonerThanMs));
        // The app's promise to the performer is ten seconds from the request, which a loaded
        // machine may take a second of to deliver: the timeline must end before.
        if (c.appsTimeline)
            EXPECT_LT (lasted, std::chrono::seconds (10) - std::chrono::seconds (1)) << "the promise kept with room";
        else
            EXPECT_LT (lasted, std::chrono::milliseconds ((int) (endAt * 1000) + 2000)) << "the end holds";

        const bool landed = c.said == Said::landed;
        EXPECT_EQ (settingsFile.loadFileAsString(), landed ? "new session" : "as it was");
        EXPECT_EQ (stateFile.loadFileAsString(), landed ? "new" : "");
        EXPECT_EQ (testsupport::namesIn (chosen.getFile()).size(), landed ? 1 : 0)
            << testsupport::namesIn (chosen.getFile()).joinIntoString (", ");
        EXPECT_EQ (testsupport::namesIn (home.getFile()), juce::StringArray ("Tolvane Siren.settings"));
    }
    home.getFile().deleteRecursively();
    chosen.getFile().deleteRecursively();
}

// A save replaced by newer content for its file before it began stands or falls with the newer
// one: no loss when that lands, one line for the file when the quit gives it up. A newer save
// given up is a loss also where an earlier save of the file landed.
TEST (QuitSaves, ASaveReplacedByANewerOneCountsAsTheNewerOne)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
    const auto preset = folder.getFile().getChildFile ("Alpha.qxsiren");
    const auto content = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    using Step = testsupport::StalledDisk::Step;

    const struct
    {
        const char* what;
        Step held;      // where the disk holds the first save
        bool thirdToo;  // a third save replaces the second before it begins
        bool givenUp;   // the quit gives up what is still open
        const char* inFile;
    } cases[] = {
        { "the newest lands", Step::write, true, false, "third" },
        { "the newest is given up", Step::write, true, true, "before" },
        { "the first lands, the newer is given up", Step::close, false, true, "first" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        preset.replaceWithText ("before");
        testsupport::StalledDisk disk;
        guardedio::BackgroundWriter writer (disk.replaceHeldAt (c.held));
        QuitSaves saves;
        saves.take (writer);

        auto first = writer.write (preset, content ("first"), {});
        ASSERT_TRUE (disk.waitUntilBegun (1));
        auto second = writer.write (preset, content ("second"), {});
        saves.take (writer);
        if (c.thirdToo)
        {
            // Saved again during the quit, before the one waiting began.
            writer.write (preset, content ("third"), {});
            saves.take (writer);
            EXPECT_EQ (second->state(), guardedio::PendingWrite::State::withdrawn);
        }

        if (c.givenUp)
            saves.giveUp (0);
        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        ASSERT_TRUE (writer.finishRemovals (20000));

        EXPECT_EQ (preset.loadFileAsString(), c.inFile);
        const auto lines = saves.untold (6.0);
        if (! c.givenUp)
        {
            EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
            EXPECT_EQ (saves.exitCode(), 0);
        }
        else
        {
            ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
            EXPECT_EQ (lines[0], "\"" + preset.getFullPathName() + "\" was not saved: the disk did not finish writing it "
                                 "within 6 s. The file was left as it was.");
            EXPECT_EQ (saves.exitCode(), 1);
        }
    }
    folder.getFile().deleteRecursively();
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
        platform.armQuitDeadline = [] (QuitSaves& saves) { armQuitDeadline (saves, 0.5, 0.6); };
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
    HowlgateAudioProcessor saved;
    ASSERT_TRUE (apptest::readKeptSession (settingsFile, saved));
    EXPECT_FLOAT_EQ (saved.synth.volume.load(), 0.3f);
    EXPECT_TRUE (checkSettingsFile (settingsFile).values["audioSetup"].contains ("deviceType=\"Hung\"")) << "the device set-up is saved too";
}
