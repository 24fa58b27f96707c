#pragma once

// A standalone session on a settings file in a temporary home, with every platform call of the
// app captured: alerts, quit requests, delayed calls, the keeper's clock and the quit deadline.
// Needs a display (the framework's window asks for the main display): run under Xvfb.

#include "EditorTestSupport.h"
#include "support/QuietStderr.h"
#include "support/StalledDisk.h"
#include "support/TemporaryHome.h"
#include "support/X11Errors.h"
#include "ui/editor/EditorSeams.h"
#include "ui/editor/SettingsCheck.h"
#include "ui/editor/StandaloneSession.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

namespace juce
{
// The framework's own step of its message loop (Linux); returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace apptest
{
using testsupport::ignoreXErrorsAsTheAppDoes;

// Runs the message loop for `ms` of real time, as the app's loop would: timers, posted messages
// and descriptor callbacks (the quit signals' pipe) are delivered.
inline void runMessageLoop (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

struct Alert
{
    juce::String title, message;
};

struct AppFixture
{
    TemporaryHome home;
    juce::File settingsFile = StandaloneAppPlatform::defaultSettingsFile ("Tolvane Siren");
    std::vector<Alert> alerts;
    // Alerts and quit requests in the order they came.
    std::vector<juce::String> happenings;
    // Runs when an alert is shown, as a real one would enter its modal state.
    std::function<void()> onAlert;
    int quitRequests = 0;
    // How often a quit armed the process's deadline.
    int deadlinesArmed = 0;
    // What the quit of the session started last records its saves in.
    std::unique_ptr<QuitSaves> quitSaves;
    editortest::DelayCapture delays;
    double clockMs = 1000.0;
    // How far the clock moves on each time the session reads it, for a step that waits on its own.
    double clockStepPerRead = 0.0;
    // A disk a test may stall (see `stallTheDisk`); it outlives the writer, which still writes
    // through it when the session is shut down after the test.
    testsupport::StalledDisk stalledDisk;
    // The disk the session's writer puts the settings on: the real one unless a test stands in.
    guardedio::BackgroundWriter::Replace diskWrite;
    guardedio::BackgroundWriter writer { [this] (const juce::File& f, const void* data, size_t size)
                                         {
                                             return diskWrite ? diskWrite (f, data, size) : guardedio::replaceAtomically (f, data, size);
                                         } };
    // Whether `start` and `idle` wait for the writer after each step, as if the disk were instant.
    bool waitForDisk = true;
    std::unique_ptr<StandaloneSession> session;

    StandaloneAppPlatform platform()
    {
        StandaloneAppPlatform p;
        p.settingsFile = settingsFile;
        p.showAlert = [this] (const juce::String& t, const juce::String& m)
        {
            alerts.push_back ({ t, m });
            happenings.push_back ("alert: " + t);
            if (onAlert)
                onAlert();
        };
        p.quit = [this]
        {
            ++quitRequests;
            happenings.push_back ("quit");
        };
        p.callAfterDelay = delays.caller();
        p.clockMs = [this] { return clockMs += clockStepPerRead; };
        p.armQuitDeadline = [this] (QuitSaves&) { ++deadlinesArmed; };
        quitSaves = std::make_unique<QuitSaves>();
        p.quitSaves = quitSaves.get();
        p.runKeeperTimer = false;
        p.writer = &writer;
        return p;
    }

    StandaloneSession& start()
    {
        ignoreXErrorsAsTheAppDoes();
        const testsupport::QuietStderr quiet;
        session = std::make_unique<StandaloneSession> (platform());
        session->start ("Tolvane Siren");
        diskSettles();
        return *session;
    }

    int shutdown()
    {
        const testsupport::QuietStderr quiet;
        return session->shutdown();
    }

    HowlgateAudioProcessor& processor()
    {
        return *dynamic_cast<HowlgateAudioProcessor*> (session->getWindow()->getAudioProcessor());
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock data;
        processor().getStateInformation (data);
        return data;
    }

    // Moves the keeper's clock on in its own steps, one keeper round per step.
    void idle (double ms)
    {
        for (double t = 0; t < ms; t += SessionKeeper::tickIntervalMs)
        {
            clockMs += SessionKeeper::tickIntervalMs;
            session->keepSession();
            diskSettles();
        }
    }

    // From now on the session's writes wait at `stalledDisk` until the test opens it, and the
    // steps no longer wait for the writer. Before `start`.
    void stallTheDisk()
    {
        diskWrite = stalledDisk.replace();
        waitForDisk = false;
    }

    void diskSettles()
    {
        if (waitForDisk)
        {
            ASSERT_TRUE (writer.waitUntilIdle (20000));
        }
    }

    // Lets a requested quit take its steps (its delayed calls, the writer, the window's events)
    // until it asks the message loop to stop, or for at most `rounds` steps.
    void runQuit (int rounds = 1000)
    {
        for (int i = 0; i < rounds && quitRequests == 0; ++i)
        {
            runMessageLoop (2);
            diskSettles();
            delays.runAll();
        }
    }

    juce::File aside (const juce::String& suffix = ".broken") const
    {
        return juce::File (settingsFile.getFullPathName() + suffix);
    }
};

// The file system's identity of what is at `file` now: a replacement by rename changes it.
inline ino_t inodeOf (const juce::File& file)
{
    struct stat st;
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : 0;
}

// Reads the session `settingsFile` keeps into `into`, as the next start would.
inline ::testing::AssertionResult readKeptSession (const juce::File& settingsFile, HowlgateAudioProcessor& into)
{
    const auto check = checkSettingsFile (settingsFile);
    if (check.verdict != SettingsCheck::Verdict::usable)
        return ::testing::AssertionFailure() << "the settings file is not usable: " << check.reason;
    juce::MemoryBlock data;
    if (! data.fromBase64Encoding (check.values["filterState"]))
        return ::testing::AssertionFailure() << "the settings file keeps no session";
    into.setStateInformation (data.getData(), (int) data.getSize());
    return ::testing::AssertionSuccess();
}
} // namespace apptest
