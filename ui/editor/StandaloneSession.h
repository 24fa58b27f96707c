#pragma once

#include "ui/editor/AppQuit.h"
#include "ui/editor/EditorSeams.h"
#include "ui/editor/SessionKeeper.h"
#include "ui/editor/SessionSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // Makes sure the process ends soon after a quit's request, whatever the teardown does: at the
    // timeline's end the saves still open are given up and named, and the exit code is the one
    // the quit's saves decide.
    std::function<void (QuitSaves& saves)> armQuitDeadline;
    // Makes a lost display connection keep the session before the process ends (see
    // keepSessionWhenDisplayLost); null where nothing ends the process behind the app's back.
    std::function<void (std::function<int()> keep)> keepSessionWhenDisplayLost;
    // What the quit's saves are recorded in; the app's (QuitSaves::forTheApp) when none is given.
    QuitSaves* quitSaves = nullptr;
    // Whether a timer drives the session keeper; tests call `keepSession` themselves.
    bool runKeeperTimer = true;
    // The thread that writes the settings file; the app's own writer when none is given.
    guardedio::BackgroundWriter* writer = nullptr;

    static StandaloneAppPlatform framework (const juce::String& applicationName);
    // The framework standalone app's settings file for an application name.
    static juce::File defaultSettingsFile (const juce::String& applicationName);
};

// The standalone window; its close button takes the same way out as a quit the system asks for,
// also while a dialog or an alert in front of the window takes every other click.
class SirenAppWindow final : public juce::StandaloneFilterWindow
{
public:
    SirenAppWindow (const juce::String& title, juce::PropertySet& settings, std::function<void()> onClose);
    ~SirenAppWindow() override;
    void closeButtonPressed() override;

private:
    // Sees the clicks that a dialog or an alert in front keeps from the close button.
    struct BlockedCloseWatch final : juce::MouseListener
    {
        explicit BlockedCloseWatch (SirenAppWindow& w) : window (w) {}
        void mouseDown (const juce::MouseEvent& e) override;
        SirenAppWindow& window;
    };

    std::function<void()> onClose;
    BlockedCloseWatch blockedCloseWatch { *this };
};

class StandaloneSession : private juce::Timer
{
public:
    explicit StandaloneSession (StandaloneAppPlatform platform);
    ~StandaloneSession() override;

    // Checks the settings file (moving a broken one aside and saying so once), then opens the
    // window: the holder restores the device set-up and the session from the settings.
    void start (const juce::String& windowTitle);

    // The close button, a signal and the system all end the app here: open dialogs and alerts
    // are closed, the session is saved (a failure is told in an alert), then the message loop is
    // asked to stop. A request while that alert is open closes it and stops the loop at once.
    void requestQuit();

    // Saves what changed since the quit's own save (or everything, when the loop was ended
    // some other way), then closes the window and the devices. Returns the exit code: 0 when the
    // session and every other save were written. A quit that said its save failed tries no more.
    int shutdown();

    // The display connection broke: the loop will not run again, and the process ends when this
    // returns. Saves the session as it is now (also what changed since the keeper's last round),
    // waits for it and every other save within the quit's timeline (a quit under way keeps its
    // own), says on stderr what was kept and what was not, and returns the exit code. Waits for
    // the disk: nothing else is left for this thread to do.
    int keepAfterDisplayLost();

    // One round of the session keeper: takes in how the last save went, takes the session from
    // the window into the settings and hands them to the writer when due. The first round after
    // the start only takes the starting point.
    void keepSession();

    SirenAppWindow* getWindow() const noexcept { return window.get(); }
    SessionSettings& getSettings() noexcept { return *settings; }
    const SessionKeeper& getKeeper() const noexcept { return keeper; }

private:
    enum class QuitStage
    {
        running,
        closingDialogs,
        saving,
        tellingFailure,
        loopEnding
    };

    StandaloneAppPlatform platform;
    guardedio::BackgroundWriter& writer;
    QuitSaves& quitSaves;
    std::unique_ptr<SessionSettings> settings;
    std::unique_ptr<SirenAppWindow> window;
    SessionKeeper keeper;
    QuitStage quitStage = QuitStage::running;
    // When the quit was asked for, on the platform's clock: its timeline runs from here.
    double quitRequestedAt = 0.0;
    int quitRetries = 0;
    // When the quit gave up the saves still open.
    std::optional<double> savesGivenUpAt;
    // The change count of the settings when they were last handed to the writer.
    juce::uint64 countAtLastSave = 0;
    bool saveFailureShown = false;
    bool startingPointTaken = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneSession)

    void timerCallback() override;
    // Puts what only the live window knows into the settings: the session, the device set-up,
    // the window's place.
    void captureSession();
    void handOverSave();
    // The start of the quit's timeline, from whichever way the quit came.
    void beginQuit();
    // Hands the session over at the quit, unless its file is kept as it was, and takes it and
    // every other save under way as the quit's.
    void saveForQuit();
    // Whether the quit may still save the session: its file is not kept as it was, and the quit
    // has not said it lost.
    bool maySaveSession() const;
    // Waits on this thread for the quit's saves until `endMs` of the timeline, gives up those
    // still open, and says on stderr each not written.
    void awaitSaves (int endMs);
    // Before the process ends: the temporaries of the saves given up are gone, within the
    // quit's timeline.
    void finishRemovals();
    // Takes in how the latest save ended; a failure is said (once) and tried again later.
    void takeSaveOutcome();
    juce::String saveFailureText (const juce::Result& result) const;
    // Says it on stderr and in an alert, which stays until it is closed or the quit's time is up.
    void tellQuitSaveFailed (const juce::StringArray& lines);
    // One step of the quit; asks to be called again while it waits.
    void continueQuit();
    void continueQuitLater (int ms);
    void endMessageLoop();
    // Milliseconds since the quit's request.
    double quitElapsedMs() const;
};
