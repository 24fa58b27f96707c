#pragma once

#include "ui/editor/EditorSeams.h"
#include "ui/editor/SessionKeeper.h"
#include "ui/editor/SessionSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

// What the standalone app runs on: the framework's window with its plug-in holder, on settings
// that are checked before the holder reads them and kept on disk while the app runs. The app
// class is a thin shell around it, so tests run the same start-up and quit paths.
struct StandaloneAppPlatform
{
    // The settings file: the folder and name the framework's standalone app uses.
    juce::File settingsFile;
    AlertShower showAlert;
    // Ends the message loop; the app's shutdown follows.
    std::function<void()> quit;
    // Asks again a little later, while a dialog or alert is still closing.
    DelayedCall callAfterDelay;
    // A steady millisecond clock for the session keeper.
    std::function<double()> clockMs;
    // Makes sure the process ends soon with this exit code, whatever the teardown does.
    std::function<void (int exitCode)> armQuitDeadline;
    // Whether a timer drives the session keeper; tests call `keepSession` themselves.
    bool runKeeperTimer = true;

    static StandaloneAppPlatform framework (const juce::String& applicationName);
    // The framework standalone app's settings file for an application name.
    static juce::File defaultSettingsFile (const juce::String& applicationName);
};

// The standalone window; its close button takes the same way out as a quit the system asks for.
class SirenAppWindow final : public juce::StandaloneFilterWindow
{
public:
    SirenAppWindow (const juce::String& title, juce::PropertySet& settings, std::function<void()> onClose);
    void closeButtonPressed() override;

private:
    std::function<void()> onClose;
};

class StandaloneSession : private juce::Timer
{
public:
    // How long the teardown after the last save may take before the process ends anyway.
    static constexpr int quitDeadlineSeconds = 4;

    explicit StandaloneSession (StandaloneAppPlatform platform);
    ~StandaloneSession() override;

    // Checks the settings file (moving a broken one aside and saying so once), then opens the
    // window: the holder restores the device set-up and the session from the settings.
    void start (const juce::String& windowTitle);

    // The close button, a signal and the system all end the app here: open dialogs and alerts
    // are closed first, then the message loop is asked to stop.
    void requestQuit();

    // Saves the whole session, then closes the window and the devices. Returns the exit code:
    // 0 when the session was saved.
    int shutdown();

    // One round of the session keeper: takes the session from the window into the settings and
    // writes them when due. The first round after the start only takes the starting point.
    void keepSession();

    SirenAppWindow* getWindow() const noexcept { return window.get(); }
    SessionSettings& getSettings() noexcept { return *settings; }
    const SessionKeeper& getKeeper() const noexcept { return keeper; }

private:
    StandaloneAppPlatform platform;
    std::unique_ptr<SessionSettings> settings;
    std::unique_ptr<SirenAppWindow> window;
    SessionKeeper keeper;
    int quitRetries = 0;
    bool saveFailureShown = false;
    bool quitting = false;
    bool startingPointTaken = false;

    void timerCallback() override;
    // Puts what only the live window knows into the settings: the session, the device set-up,
    // the window's place.
    void captureSession();
    bool saveSettings();
};
