// The standalone application: the framework's standalone app, with the settings file checked
// before the framework reads it, the session kept on disk while the app runs (also when the
// display goes away under it), and the quit signals of a desktop and a terminal handled like the
// close button. The exit code is the one the quit's saves decide.
//
// One instrument per settings file: a start that finds another running on it brings that one's
// window to the front, says so on stderr and in an alert of its own, and ends without touching
// any file (appexit::alreadyRunning). A start without a display says so and ends before it
// touches any file (appexit::noDisplay).

#include "ui/editor/AppQuit.h"
#include "ui/editor/InstanceLock.h"
#include "ui/editor/StandaloneSession.h"
#include "ui/kit/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// How long a second start waits for the running instrument to say its window came forward.
constexpr int knockTimeoutMs = 1500;

void logToStderr (const juce::String& text)
{
    std::fprintf (stderr, "%s\n", text.toRawUTF8());
    std::fflush (stderr);
}

// Never closed: the system lets go of the lock when the process has ended, however it ends, after
// the last save of the quit and whatever the teardown does.
void holdForTheProcessLife (std::unique_ptr<InstanceLock> lock)
{
    static InstanceLock* held = nullptr;
    held = lock.release();
    juce::ignoreUnused (held);
}

class TolvaneStandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    // The framework's own check would keep a lock file of its own; the app's is per settings file.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Nothing can be shown without a display, and nothing is touched before that is known.
        if (! appwindow::displayOpened())
        {
            logToStderr (instancetext::noDisplay (std::getenv ("DISPLAY")));
            endAtOnce (appexit::noDisplay);
            return;
        }

        // Before the window opens: a signal during a slow start is answered once the loop runs.
        // Caught until the process has ended: a signal that comes again while the app saves and
        // tears down repeats the request; taken by the system's default it would end the app at
        // once, and its exit code would no longer say whether the session was saved.
        static QuitSignals quitSignals ([]
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

        auto platform = StandaloneAppPlatform::framework (getApplicationName());

        // Before the session removes a leftover or reads a setting: the settings file is this
        // process's alone, or another instrument runs on it and this start leaves it be.
        auto lock = std::make_unique<InstanceLock> (platform.settingsFile);
        if (lock->getState() == InstanceLock::State::heldByAnother)
        {
            refuseSecondStart (platform.settingsFile);
            return;
        }
        if (lock->getState() == InstanceLock::State::unavailable)
            logToStderr (instancetext::lockUnavailable (platform.settingsFile, *lock));
        holdForTheProcessLife (std::move (lock));

        door = std::make_unique<InstanceDoor> (platform.settingsFile, [this]
        {
            auto* window = session != nullptr ? session->getWindow() : nullptr;
            return window != nullptr && appwindow::bringToFront (*window);
        });
        if (! door->isListening())
            logToStderr ("A second start will not be able to bring this window to the front: " + door->getProblem() + ".");

        session = std::make_unique<StandaloneSession> (std::move (platform));
        session->start (getApplicationName());
    }

    void shutdown() override
    {
        // A second start while the quit saves finds the lock still held, and nobody at the door.
        door = nullptr;
        if (session != nullptr)
            setApplicationReturnValue (session->shutdown());
        session = nullptr;
        // The second start's alert, before the look it is drawn with goes.
        alert = nullptr;
        look = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (session != nullptr)
            session->requestQuit();
        else
            quit();
    }

private:
    std::unique_ptr<InstanceDoor> door;
    std::unique_ptr<StandaloneSession> session;
    // A second start's: the app's look, and the alert that says another instrument runs.
    std::unique_ptr<juce::SharedResourcePointer<DeckhallSharedLnf>> look;
    std::unique_ptr<juce::AlertWindow> alert;

    // Ends before the message loop runs.
    void endAtOnce (int exitCode)
    {
        setApplicationReturnValue (exitCode);
        quit();
    }

    // Another instrument runs on these settings: its window comes to the front, and this start
    // says so in a window of its own (never a box in front of the running one, into which a
    // performer may be playing keys) and ends when that is closed, or at a quit signal.
    void refuseSecondStart (const juce::File& settingsFile)
    {
        setApplicationReturnValue (appexit::alreadyRunning);
        const auto text = instancetext::alreadyRunning (settingsFile, InstanceDoor::knock (settingsFile, knockTimeoutMs));
        logToStderr (text);

        look = std::make_unique<juce::SharedResourcePointer<DeckhallSharedLnf>>();
        // As the app's other alerts are shown (editorseams::asyncAlert), but owned here.
        alert.reset (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
            instancetext::alreadyRunningTitle(), text, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr));
        alert->enterModalState (true, juce::ModalCallbackFunction::create ([] (int) { juce::JUCEApplicationBase::quit(); }), false);
    }
};
} // namespace

START_JUCE_APPLICATION (TolvaneStandaloneApp)
