#pragma once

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
    // Makes sure the process ends soon with this exit code, whatever the teardown does.
    std::function<void (int exitCode)> armQuitDeadline;
    // Hands the deadline the quit's save while its outcome is open, null once the quit has it:
    // should the deadline come first, the save is settled there and the exit code tells how.
    std::function<void (std::shared_ptr<guardedio::PendingWrite> save, const juce::File& settingsFile)> watchQuitSave;
    // Hands the deadline the writer whose other saves (states, presets) the quit waits for.
    std::function<void (guardedio::BackgroundWriter& writer)> watchQuitWrites;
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
    // How long a quit may take from its request to the end of the process: closing dialogs, the
    // saves, telling the performer what was not saved, and the teardown. The process ends then,
    // whatever still runs.
    static constexpr int quitDeadlineSeconds = 10;
    // How long from the request the quit waits for the saves still under way, the session's and
    // every other (a state or a preset): a large settings file on a busy machine is written well
    // within it. A save still not in place then is given up, so that its file stays as the
    // performer is told it is; what is left of the deadline is for saying so.
    static constexpr int quitSaveLimitMs = 7000;
    // What the quit leaves the teardown (devices, window, the last save) before the deadline.
    static constexpr int teardownReserveMs = 1000;
    // What the last save after the teardown leaves the deadline, so that the quit itself says
    // how it ended.
    static constexpr int lastSaveReserveMs = 250;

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
    // session was saved. A quit that said its save failed tries no more.
    int shutdown();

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
    std::unique_ptr<SessionSettings> settings;
    std::unique_ptr<SirenAppWindow> window;
    SessionKeeper keeper;
    QuitStage quitStage = QuitStage::running;
    double quitRequestedAt = 0.0;
    int quitRetries = 0;
    int exitCode = 0;
    // The quit told the performer that its save did not reach the file.
    bool quitSaveFailed = false;
    // The quit told the performer that another save (a state, a preset) did not reach its file.
    bool quitLostOtherSaves = false;
    // The other saves the quit waits for, until it has said how they ended.
    std::vector<std::shared_ptr<guardedio::PendingWrite>> quitWrites;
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
    // Waits for the session's save handed over last (when `sessionSaving`) and for the other
    // saves of the quit, once the window has gone; those still not in place when the quit's time
    // is up are given up. Says on stderr what was not saved; true when everything was written.
    bool awaitSavesAfterTeardown (bool sessionSaving);
    // Whether one of the quit's saves could still change its file, or the session's has not yet
    // been told how it ended.
    bool quitSavesOpen (bool sessionSaving) const;
    // Whether one of them is going in place this moment, or the session's is about to be told.
    bool quitSavesPlacing (bool sessionSaving) const;
    // Takes the other saves under way now as the quit's.
    void collectQuitWrites();
    // What to tell about the quit's saves that did not reach their files: the session's first.
    juce::StringArray unsavedAtQuit (bool sessionSaving, double secondsWaited);
    // Takes in how the latest save ended; a failure is said (once) and tried again later.
    void takeSaveOutcome();
    juce::String saveFailureText (const juce::Result& result) const;
    // Takes in how the save handed over last ended, once nothing handed over can change the file
    // any more: nothing when it was written, else what to tell.
    std::optional<juce::String> settleSave (double secondsWaited);
    void watchSave (std::shared_ptr<guardedio::PendingWrite> save);
    // Says it on stderr and in an alert, which stays until it is closed or the quit's time is up.
    void tellQuitSaveFailed (const juce::StringArray& lines, bool sessionAmongThem);
    // One step of the quit; asks to be called again while it waits.
    void continueQuit();
    void continueQuitLater (int ms);
    void endMessageLoop();
    double quitTimeLeftMs() const;
    double saveTimeLeftMs() const;
    double lastSaveTimeLeftMs() const;
    void armDeadline();
};
