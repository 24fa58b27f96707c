#include "ui/editor/StandaloneSession.h"

#include "ui/editor/AppQuit.h"
#include "ui/editor/SettingsCheck.h"

#include <cstdio>

namespace
{
// Keys the framework's window keeps beside the holder's.
const char* const windowXKey = "windowX";
const char* const windowYKey = "windowY";

// Dialogs and alerts normally close within a tick or two; one that will not must not keep the
// app from ending.
constexpr int maxQuitRetries = 20;
constexpr int quitRetryMs = 100;

void logToStderr (const juce::String& text)
{
    std::fprintf (stderr, "%s\n", text.toRawUTF8());
    std::fflush (stderr);
}
} // namespace

//==============================================================================
juce::File StandaloneAppPlatform::defaultSettingsFile (const juce::String& applicationName)
{
    // The options the framework's standalone app gives its properties file.
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    return options.getDefaultFile();
}

StandaloneAppPlatform StandaloneAppPlatform::framework (const juce::String& applicationName)
{
    StandaloneAppPlatform p;
    p.settingsFile = defaultSettingsFile (applicationName);
    p.showAlert = editorseams::asyncAlert();
    p.quit = [] { juce::JUCEApplicationBase::quit(); };
    p.callAfterDelay = editorseams::timerDelayedCall();
    p.clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    p.armQuitDeadline = [] (int exitCode) { ::armQuitDeadline (exitCode, StandaloneSession::quitDeadlineSeconds); };
    return p;
}

//==============================================================================
SirenAppWindow::SirenAppWindow (const juce::String& title, juce::PropertySet& settings, std::function<void()> onCloseIn)
    : juce::StandaloneFilterWindow (title,
                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                    &settings, false),
      onClose (std::move (onCloseIn))
{
}

void SirenAppWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

//==============================================================================
StandaloneSession::StandaloneSession (StandaloneAppPlatform p)
    : platform (std::move (p)),
      settings (std::make_unique<SessionSettings> (platform.settingsFile)),
      keeper ([this] { return settings->changeCount(); }, [this] { return saveSettings(); })
{
}

StandaloneSession::~StandaloneSession()
{
    stopTimer();
    window = nullptr;
}

void StandaloneSession::start (const juce::String& windowTitle)
{
    const auto& file = settings->getFile();
    const auto check = checkSettingsFile (file);

    juce::String alertTitle, alertText;
    bool movedAside = false;
    if (check.verdict == SettingsCheck::Verdict::usable)
    {
        settings->setValuesFromFile (check.values);
    }
    else if (check.verdict == SettingsCheck::Verdict::refused)
    {
        const auto problem = "The settings file \"" + file.getFullPathName() + "\" could not be used: " + check.reason + ".";
        juce::File movedTo;
        if (const auto moved = moveAside (file, movedTo); moved.wasOk())
        {
            movedAside = true;
            alertTitle = "Settings file moved aside";
            alertText = problem + "\n\nIt is kept as \"" + movedTo.getFullPathName()
                      + "\", and the app has started with its default settings.";
        }
        else
        {
            // Never written over: a later save could otherwise destroy the only copy.
            settings->keepFileUntouched ("the settings file could not be used and is left as it was");
            saveFailureShown = true;
            alertTitle = "Settings file not used";
            alertText = problem + "\n\nIt could not be moved aside either (" + moved.getErrorMessage()
                      + "), so it is left as it is and this session will not be saved. The app has started with its default settings.";
        }
        logToStderr (alertText);
    }

    window = std::make_unique<SirenAppWindow> (windowTitle, *settings, [this] { requestQuit(); });
    window->setVisible (true);

    // A moved file is replaced at once, so that the folder holds a good one beside it.
    if (movedAside)
    {
        captureSession();
        saveSettings();
    }

    if (alertText.isNotEmpty() && platform.showAlert)
        platform.showAlert (alertTitle, alertText);

    if (platform.runKeeperTimer)
        startTimer (SessionKeeper::tickIntervalMs);
}

void StandaloneSession::requestQuit()
{
    if (window == nullptr)
        return;

    // A dialog or alert still open may hold on to the window's devices; it closes first.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents() && quitRetries < maxQuitRetries)
    {
        ++quitRetries;
        juce::Component::SafePointer<SirenAppWindow> stillOpen (window.get());
        platform.callAfterDelay (quitRetryMs, [this, stillOpen]
        {
            if (stillOpen != nullptr)
                requestQuit();
        });
        return;
    }

    quitRetries = 0;
    if (platform.quit)
        platform.quit();
}

int StandaloneSession::shutdown()
{
    if (window == nullptr)
        return 0;

    stopTimer();
    quitting = true;

    // Everything is saved before the devices close: closing one that hangs can then only make
    // the deadline end the process, with nothing lost.
    if (platform.armQuitDeadline)
        platform.armQuitDeadline (1);
    captureSession();
    const int exitCode = saveSettings() ? 0 : 1;
    if (platform.armQuitDeadline)
        platform.armQuitDeadline (exitCode);

    window = nullptr;

    // Closing, the window and the holder write their place and device set-up once more: the
    // values just saved, unless a device changed on its way out.
    if (settings->hasUnsavedChanges())
        saveSettings();
    return exitCode;
}

void StandaloneSession::keepSession()
{
    if (window == nullptr)
        return;
    captureSession();

    // The processor's own timer brings its host parameters up to the engine a moment after the
    // window opened, which changes the saved session without anything having been done. What
    // the first round finds is therefore the starting point, not a change: it reaches the disk
    // with the first change or at quit.
    if (! startingPointTaken)
    {
        startingPointTaken = true;
        keeper.acceptCurrentAsSaved();
        return;
    }
    keeper.tick (platform.clockMs());
}

void StandaloneSession::timerCallback()
{
    keepSession();
}

void StandaloneSession::captureSession()
{
    auto* holder = window->getPluginHolder();
    holder->savePluginState();
    holder->saveAudioDeviceState();
    settings->setValue (windowXKey, window->getX());
    settings->setValue (windowYKey, window->getY());
}

bool StandaloneSession::saveSettings()
{
    const auto result = settings->save();
    if (result.wasOk())
        return true;

    const auto text = "The session could not be saved to \"" + settings->getFile().getFullPathName() + "\": "
                    + result.getErrorMessage() + ".";
    logToStderr (text);
    if (! saveFailureShown && ! quitting && platform.showAlert)
    {
        saveFailureShown = true;
        platform.showAlert ("Session not saved", text + "\n\nThe app keeps trying while it runs.");
    }
    return false;
}
