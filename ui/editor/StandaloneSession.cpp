#include "ui/editor/StandaloneSession.h"

#include "ui/editor/AppQuit.h"
#include "ui/editor/PluginEditor.h"
#include "ui/editor/SettingsCheck.h"
#include "ui/editor/StateSaveRecord.h"
#include "ui/kit/PresetFiles.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{
// Keys the framework's window keeps beside the holder's.
const char* const windowXKey = "windowX";
const char* const windowYKey = "windowY";

// Dialogs and alerts normally close within a tick or two; one that will not must not keep the
// app from ending.
constexpr int maxQuitRetries = 20;
constexpr int quitRetryMs = 100;
// How often the quit looks whether its saves are written and whether its alert was closed.
constexpr int quitPollMs = 20;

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
    p.armQuitDeadline = [] (QuitSaves& saves)
    { ::armQuitDeadline (saves, quittime::lastGiveUpMs / 1000.0, quittime::processEndMs / 1000.0); };
    p.keepSessionWhenDisplayLost = ::keepSessionWhenDisplayLost;
    return p;
}

//==============================================================================
SirenAppWindow::SirenAppWindow (const juce::String& title, juce::PropertySet& settings, std::function<void()> onCloseIn)
    : juce::StandaloneFilterWindow (title,
                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                    &settings, false),
      onClose (std::move (onCloseIn))
{
    juce::Desktop::getInstance().addGlobalMouseListener (&blockedCloseWatch);
}

SirenAppWindow::~SirenAppWindow()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (&blockedCloseWatch);
}

void SirenAppWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void SirenAppWindow::BlockedCloseWatch::mouseDown (const juce::MouseEvent& e)
{
    // A dialog or an alert in front of the window takes every click on it, the close button's
    // too; the framework still shows such a click to the desktop's listeners. Without this the
    // performer could not close the app until the alert was answered.
    auto* close = window.getCloseButton();
    if (close != nullptr && close->isShowing() && close->isCurrentlyBlockedByAnotherModalComponent()
        && close->getScreenBounds().contains (e.getScreenPosition()))
        window.closeButtonPressed();
}

//==============================================================================
StandaloneSession::StandaloneSession (StandaloneAppPlatform p)
    : platform (std::move (p)),
      writer (platform.writer != nullptr ? *platform.writer : guardedio::BackgroundWriter::forTheApp()),
      quitSaves (platform.quitSaves != nullptr ? *platform.quitSaves : QuitSaves::forTheApp()),
      settings (std::make_unique<SessionSettings> (platform.settingsFile, writer)),
      keeper ([this] { return settings->changeCount(); }, [this] { handOverSave(); })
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

    // Saves that a stop cut short leave their temporaries behind; no running save owns them.
    // A linked settings file's are beside the file the link leads to.
    guardedio::removeLeftoversBeside (file);
    guardedio::removeLeftovers (PresetFiles::folder());
    // A state saved to a folder the performer chose leaves its temporary there; the record
    // beside the settings says where such saves were under way.
    StateSaveRecord (StateSaveRecord::besideSettings (file)).clearLeftovers();

    const auto check = checkSettingsFile (file);

    juce::String alertTitle, alertText;
    bool movedAside = false;
    if (check.verdict == SettingsCheck::Verdict::usable)
    {
        settings->setValuesFromFile (check.values);
        if (check.readOnly)
        {
            // The performer froze this session: it is used and never replaced, and said once.
            settings->keepFileUntouched ("the settings file is read-only");
            saveFailureShown = true;
            alertTitle = "Settings file is read-only";
            alertText = "The settings file \"" + file.getFullPathName() + "\" is read-only. The app has started with the "
                        "settings it holds and leaves it as it is: changes made in this session are not kept.";
            logToStderr (alertText);
        }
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
            // Never written over: a later save could otherwise destroy the only copy. This is
            // said here once; the session is not tried again, and not said again.
            settings->keepFileUntouched ("the settings file could not be used and is left as it was");
            saveFailureShown = true;
            alertTitle = "Settings file not used";
            alertText = problem + "\n\nIt could not be moved aside either (" + moved.getErrorMessage()
                      + "), so it is left as it is and this session will not be saved. The app has started with its default settings.";
        }
        logToStderr (alertText);
    }

    window = std::make_unique<SirenAppWindow> (windowTitle, *settings, [this] { requestQuit(); });
    // The window placed itself (centred, or where it was) before it knew the editor in it, and
    // without its frame: it is shown where a size pick would put it, on the screen.
    if (auto* processor = window->getAudioProcessor())
        fitOpenEditorToScreen (*processor);
    window->setVisible (true);

    // A moved file is replaced at once, so that the folder holds a good one beside it.
    if (movedAside)
    {
        captureSession();
        handOverSave();
    }

    if (alertText.isNotEmpty() && platform.showAlert)
        platform.showAlert (alertTitle, alertText);

    if (platform.keepSessionWhenDisplayLost)
        platform.keepSessionWhenDisplayLost ([self = juce::WeakReference<StandaloneSession> (this)]
                                             { return self != nullptr ? self->keepAfterDisplayLost() : 1; });

    if (platform.runKeeperTimer)
        startTimer (SessionKeeper::tickIntervalMs);
}

void StandaloneSession::requestQuit()
{
    if (window == nullptr)
        return;

    switch (quitStage)
    {
        case QuitStage::running:
            beginQuit();
            quitStage = QuitStage::closingDialogs;
            continueQuit();
            return;

        case QuitStage::tellingFailure:
            // Asked again while the alert says what was not saved: it has been seen.
            endMessageLoop();
            return;

        case QuitStage::loopEnding:
            if (platform.quit)
                platform.quit();
            return;

        case QuitStage::closingDialogs:
        case QuitStage::saving:
            return;
    }
}

void StandaloneSession::beginQuit()
{
    stopTimer();
    quitRequestedAt = platform.clockMs();
    quitRetries = 0;
    savesGivenUpAt.reset();
    if (settings->isKeptUntouched())
        quitSaves.sessionNotSaved();
    else
        quitSaves.expectSession (settings->getFile());
    if (platform.armQuitDeadline)
        platform.armQuitDeadline (quitSaves);
}

bool StandaloneSession::maySaveSession() const
{
    return ! settings->isKeptUntouched() && ! quitSaves.sessionSaidLost();
}

void StandaloneSession::saveForQuit()
{
    if (maySaveSession())
    {
        captureSession();
        handOverSave();
        quitSaves.take (writer, settings->latestSave());
    }
    else
    {
        quitSaves.take (writer);
    }
}

double StandaloneSession::quitElapsedMs() const
{
    return platform.clockMs() - quitRequestedAt;
}

void StandaloneSession::continueQuit()
{
    if (window == nullptr)
        return;

    switch (quitStage)
    {
        case QuitStage::closingDialogs:
            // A dialog or alert still open may hold on to the window's devices; it closes first.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents() && quitRetries < maxQuitRetries
                && quitElapsedMs() < quittime::savesEndMs)
            {
                ++quitRetries;
                continueQuitLater (quitRetryMs);
                return;
            }

            // Everything is saved before the devices close: closing one that hangs can then only
            // make the deadline end the process, with nothing lost. Settings that start-up had to
            // leave as they were are not saved (it said so then); the other saves still are.
            saveForQuit();
            quitStage = QuitStage::saving;
            [[fallthrough]];

        case QuitStage::saving:
        {
            if (quitSaves.anyOpen())
            {
                const auto elapsed = quitElapsedMs();
                if (elapsed < quittime::savesEndMs)
                {
                    continueQuitLater (quitPollMs);
                    return;
                }
                // Out of time, every save is given up, also one whose rename the disk holds:
                // nothing handed over may replace a file once the performer is told it did not.
                // The removals run on a thread of their own; their answer is awaited briefly.
                if (! savesGivenUpAt)
                {
                    savesGivenUpAt = elapsed;
                    quitSaves.giveUp (0);
                }
                if (quitSaves.anyAnswerAwaited() && elapsed < *savesGivenUpAt + quittime::answerMs)
                {
                    continueQuitLater (quitPollMs);
                    return;
                }
            }

            const auto unsaved = quitSaves.untold (juce::jmin (quitElapsedMs(), (double) quittime::savesEndMs) / 1000.0);
            if (! unsaved.isEmpty())
            {
                tellQuitSaveFailed (unsaved);
                return;
            }
            endMessageLoop();
            return;
        }

        case QuitStage::tellingFailure:
            if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0
                && quitElapsedMs() < quittime::alertEndMs)
            {
                continueQuitLater (quitPollMs);
                return;
            }
            endMessageLoop();
            return;

        case QuitStage::running:
        case QuitStage::loopEnding:
            return;
    }
}

void StandaloneSession::tellQuitSaveFailed (const juce::StringArray& lines)
{
    for (const auto& line : lines)
        logToStderr (line);
    if (! platform.showAlert)
    {
        endMessageLoop();
        return;
    }

    // The performer learns it before the window goes, and may close the alert at once; the quit
    // does not wait for it beyond its timeline.
    quitStage = QuitStage::tellingFailure;
    const auto title = quitSaves.sessionSaidLost() ? "Session not saved" : lines.size() == 1 ? "File not saved" : "Files not saved";
    platform.showAlert (title, lines.joinIntoString ("\n\n") + "\n\nThe app is closing without "
                                   + (lines.size() == 1 ? "it." : "them."));
    continueQuitLater (quitPollMs);
}

void StandaloneSession::continueQuitLater (int ms)
{
    platform.callAfterDelay (ms, [self = juce::WeakReference<StandaloneSession> (this)]
    {
        if (self != nullptr)
            self->continueQuit();
    });
}

void StandaloneSession::endMessageLoop()
{
    // The failure alert, when the quit's time ran out before the performer closed it.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    quitStage = QuitStage::loopEnding;
    if (platform.quit)
        platform.quit();
}

int StandaloneSession::shutdown()
{
    if (window == nullptr)
        return quitSaves.exitCode();

    stopTimer();

    // The loop may have ended some other way than through `requestQuit`: then the quit's
    // timeline, and its saves, start here.
    const bool quitSettled = quitStage == QuitStage::loopEnding;
    if (! quitSettled)
    {
        beginQuit();
        quitStage = QuitStage::loopEnding;
    }

    captureSession();
    if (! quitSettled)
        saveForQuit();
    else if (maySaveSession() && settings->changeCount() != countAtLastSave)
    {
        handOverSave();
        quitSaves.take (writer, settings->latestSave());
    }

    // The devices close while the writer writes; should one hang, the deadline settles the saves.
    window = nullptr;
    awaitSaves (quittime::lastSavesEndMs);

    // Closing, the window and the holder write their place and device set-up once more: the
    // values just saved, unless a device changed on its way out.
    if (maySaveSession() && quitSaves.exitCode() == 0 && settings->changeCount() != countAtLastSave)
    {
        handOverSave();
        quitSaves.take (writer, settings->latestSave());
        awaitSaves (quittime::lastSavesEndMs);
    }
    finishRemovals();
    return quitSaves.exitCode();
}

void StandaloneSession::finishRemovals()
{
    quitSaves.finishRemovals (juce::roundToInt (quittime::processEndMs - quitElapsedMs()));
}

void StandaloneSession::awaitSaves (int endMs)
{
    // Given up before the deadline, so that this thread says how the saves ended and the exit
    // code agrees; what is left after it is for the static teardown.
    const auto startedAt = quitElapsedMs();
    while (quitSaves.anyOpen() && quitElapsedMs() < endMs)
        writer.waitUntilIdle (quitPollMs);

    if (quitSaves.anyOpen())
    {
        quitSaves.giveUp (0);
        const auto givenUpAt = quitElapsedMs();
        while (quitSaves.anyAnswerAwaited() && quitElapsedMs() < givenUpAt + quittime::answerMs)
            writer.waitUntilIdle (quitPollMs);
    }

    for (const auto& line : quitSaves.untold ((juce::jmin (quitElapsedMs(), (double) endMs) - startedAt) / 1000.0))
        logToStderr (line);
}

int StandaloneSession::keepAfterDisplayLost()
{
    stopTimer();
    // A quit already under way keeps its timeline; the saves it has taken are awaited with the
    // session's changes since.
    if (quitStage == QuitStage::running)
        beginQuit();
    if (window != nullptr && maySaveSession())
    {
        captureSession();
        if (quitStage == QuitStage::running || quitStage == QuitStage::closingDialogs
            || settings->changeCount() != countAtLastSave || settings->latestSave() == nullptr)
            handOverSave();
    }
    quitSaves.take (writer, maySaveSession() ? settings->latestSave() : nullptr);
    quitStage = QuitStage::loopEnding;

    awaitSaves (quittime::lastSavesEndMs);
    const auto file = "\"" + settings->getFile().getFullPathName() + "\"";
    logToStderr (quitSaves.sessionSaved()
                     ? "The connection to the display was lost. The session was saved to " + file + "."
                     : "The connection to the display was lost. The session is not in " + file + ".");
    finishRemovals();
    return quitSaves.exitCode();
}

void StandaloneSession::keepSession()
{
    if (window == nullptr || quitStage != QuitStage::running || settings->isKeptUntouched())
        return;

    takeSaveOutcome();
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

void StandaloneSession::handOverSave()
{
    countAtLastSave = settings->changeCount();
    settings->save();
}

void StandaloneSession::takeSaveOutcome()
{
    const auto outcome = settings->takeSaveOutcome();
    if (! outcome.has_value() || outcome->wasOk())
        return;

    const auto text = saveFailureText (*outcome);
    logToStderr (text);
    keeper.writeFailed (platform.clockMs());
    if (! saveFailureShown && platform.showAlert)
    {
        saveFailureShown = true;
        platform.showAlert ("Session not saved", text + "\n\nThe app keeps trying while it runs.");
    }
}

juce::String StandaloneSession::saveFailureText (const juce::Result& result) const
{
    return "The session could not be saved to \"" + settings->getFile().getFullPathName() + "\": "
         + result.getErrorMessage() + ".";
}
