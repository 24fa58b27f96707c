// The standalone app's session: start-up on settings files that stop the framework, the quit
// paths (close button and signals), and the session kept on disk while the app runs.

#include "StandaloneAppSupport.h"
#include "ui/editor/AppQuit.h"
#include "engine/GuardedFileIo.h"
#include "ui/editor/SettingsCheck.h"
#include "support/StalledDisk.h"
#include "support/StoppedSave.h"
#include "support/SettingsWritten.h"
#include "support/FolderTest.h"
#include "ui/editor/PluginEditor.h"
#include "ui/editor/StateFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <list>
#include <string>
#include <sys/stat.h>

using apptest::AppFixture;
using apptest::inodeOf;

namespace
{
juce::File fixture (const char* name)
{
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
        .getChildFile ("fixtures/settings").getChildFile (name);
}

// The session a settings file holds, read back into a processor of its own.
std::unique_ptr<HowlgateAudioProcessor> sessionSavedIn (const juce::File& settingsFile)
{
    const auto check = checkSettingsFile (settingsFile);
    if (check.verdict != SettingsCheck::Verdict::usable)
        return nullptr;
    juce::MemoryBlock data;
    if (! data.fromBase64Encoding (check.values["filterState"]) || data.getSize() == 0)
        return nullptr;
    auto p = std::make_unique<HowlgateAudioProcessor>();
    p->setStateInformation (data.getData(), (int) data.getSize());
    return p;
}

// Changes of every kind a performer makes, as the panels and dialogs make them.
void turnLevelDown (HowlgateAudioProcessor& p) { p.synth.volume.store (0.3f); }
void fillSlot (HowlgateAudioProcessor& p)
{
    p.slots[2].valid = true;
    p.slots[2].ruPitch = 612.0f;
    p.slotsPresent = true;
}
void learnMapping (HowlgateAudioProcessor& p) { p.midiLearn.insertMapping ({ 1, 74, "kv2Pitch", -1, false, false }); }
void enlargeInterface (HowlgateAudioProcessor& p) { p.uiScale.store (1.25f); }

struct StandaloneSessionTest : ::testing::Test, AppFixture
{
    void TearDown() override
    {
        // A test that stopped early leaves no write held at a stalled disk.
        stalledDisk.open();
        for (auto& disk : heldDisks)
            disk.open();
        if (session != nullptr && session->getWindow() != nullptr)
            shutdown();
        // The disks go before the writer that writes through them.
        EXPECT_TRUE (writer.waitUntilIdle (20000));
    }

    // A disk of its own for each case of a table, alive until every write through it is done.
    testsupport::StalledDisk& heldDisk() { return heldDisks.emplace_back(); }
    std::list<testsupport::StalledDisk> heldDisks;

    // Between the cases of one test: the session gone, and what the platform saw and was set to
    // do as at the start.
    void forgetSession()
    {
        session = nullptr;
        alerts.clear();
        happenings.clear();
        deadlinesArmed = 0;
        quitRequests = 0;
        diskWrite = nullptr;
        waitForDisk = true;
    }

    // Runs the processor's own timer once, as the app's loop does within 50 ms of the start,
    // then takes the keeper's starting point.
    void settle()
    {
        processor().timerCallback();
        session->keepSession();
    }

    // Then runs the processor's timer, which brings the host parameters up to the engine within
    // 50 ms in the running app: the saved bytes would otherwise depend on whether it ran.
    void makeEveryChange()
    {
        auto& p = processor();
        turnLevelDown (p);
        fillSlot (p);
        learnMapping (p);
        enlargeInterface (p);
        p.timerCallback();
    }

    juce::String savedText() const { return settingsFile.loadFileAsString(); }

    // What an earlier run left on disk.
    void leaveAnEarlierSession()
    {
        start();
        settle();
        turnLevelDown (processor());
        ASSERT_EQ (shutdown(), 0);
        session = nullptr;
    }

    // Starts on the settings on disk; from then on the session's writes go through `disk`.
    void startWritingThrough (testsupport::StalledDisk& disk)
    {
        start();
        settle();
        diskWrite = disk.replace();
        waitForDisk = false;
    }

    // The state of a first start: no settings file at all.
    juce::MemoryBlock firstStartState()
    {
        start();
        const auto s = state();
        shutdown();
        session = nullptr;
        settingsFile.deleteFile();
        alerts.clear();
        return s;
    }
};
} // namespace

TEST_F (StandaloneSessionTest, BrokenSettingsStartWithTheDefaultStateAndAreKeptAside)
{
    const auto defaults = firstStartState();

    std::string nested;
    for (int i = 0; i < 30000; ++i)
        nested += "<a>";
    for (int i = 0; i < 30000; ++i)
        nested += "</a>";
    nested = "<PROPERTIES><VALUE name=\"audioSetup\">" + nested + "</VALUE></PROPERTIES>";

    const struct
    {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        { "a processing instruction followed by text", [&] { fixture ("pi-then-text.settings").copyFileTo (settingsFile); } },
        { "30,000 nested elements", [&] { settingsFile.replaceWithText (juce::String (nested)); } },
        { "a session size prefix of -1", [&] { fixture ("negative-size-prefix.settings").copyFileTo (settingsFile); } },
        { "a session size prefix of 2^32-1", [&] { fixture ("huge-size-prefix.settings").copyFileTo (settingsFile); } },
        { "a FIFO", [&] { ::mkfifo (settingsFile.getFullPathName().toRawUTF8(), 0644); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto aside = this->aside();
        settingsFile.getParentDirectory().createDirectory();
        c.make();
        struct stat original {};
        ::lstat (settingsFile.getFullPathName().toRawUTF8(), &original);
        const auto originalBytes = S_ISREG (original.st_mode) ? settingsFile.loadFileAsString() : juce::String();

        start();
        EXPECT_TRUE (state() == defaults) << "the app came up with the default state";

        ASSERT_EQ (alerts.size(), 1u) << "said once";
        EXPECT_EQ (alerts[0].title, "Settings file moved aside");
        EXPECT_TRUE (alerts[0].message.contains ("\"" + aside.getFullPathName() + "\"")) << alerts[0].message;

        struct stat kept {};
        ASSERT_EQ (::lstat (aside.getFullPathName().toRawUTF8(), &kept), 0) << "the broken file is kept aside";
        EXPECT_EQ (kept.st_mode & S_IFMT, original.st_mode & S_IFMT);
        if (S_ISREG (kept.st_mode))
        {
            EXPECT_EQ (aside.loadFileAsString(), originalBytes);
        }
        EXPECT_EQ (checkSettingsFile (settingsFile).verdict, SettingsCheck::Verdict::usable) << "a good file beside it at once";

        EXPECT_EQ (shutdown(), 0);
        session = nullptr;
        alerts.clear();
        ::unlink (aside.getFullPathName().toRawUTF8());
        settingsFile.deleteFile();
    }
}

TEST_F (StandaloneSessionTest, AnEarlierBrokenFileIsNeverReplaced)
{
    settingsFile.getParentDirectory().createDirectory();
    aside().replaceWithText ("kept from an earlier start");
    fixture ("pi-then-text.settings").copyFileTo (settingsFile);

    start();
    EXPECT_EQ (aside().loadFileAsString(), "kept from an earlier start");
    EXPECT_EQ (aside (".broken.2").loadFileAsString(), fixture ("pi-then-text.settings").loadFileAsString());
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].message.contains (aside (".broken.2").getFullPathName())) << alerts[0].message;
}

TEST_F (StandaloneSessionTest, ABrokenFileThatCannotBeMovedAsideIsNeverWrittenOverAndSaidOnce)
{
    settingsFile.getParentDirectory().createDirectory();
    fixture ("pi-then-text.settings").copyFileTo (settingsFile);
    aside().replaceWithText ("taken");
    for (int n = 2; n <= 1000; ++n)
        aside (".broken." + juce::String (n)).replaceWithText ("taken");

    start();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Settings file not used");
    EXPECT_TRUE (alerts[0].message.contains ("will not be saved")) << alerts[0].message;

    settle();

    // A whole run of changes: nothing is tried again and nothing more is said, not even on stderr.
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i)
    {
        processor().synth.volume.store (0.1f * (float) i);
        idle (SessionKeeper::longestWaitMs);
    }
    session->requestQuit();
    runQuit();
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (said, "");
    EXPECT_EQ (alerts.size(), 1u) << "the start already said it";
    EXPECT_EQ (quitRequests, 1);
    EXPECT_EQ (shutdown(), 1);
    EXPECT_EQ (settingsFile.loadFileAsString(), fixture ("pi-then-text.settings").loadFileAsString());
}

TEST_F (StandaloneSessionTest, ASignalSavesWhatTheCloseButtonSaves)
{
    // The close button, as the performer clicks it.
    start();
    settle();
    makeEveryChange();
    session->getWindow()->getCloseButton()->triggerClick();
    runQuit();
    ASSERT_EQ (quitRequests, 1);
    EXPECT_EQ (shutdown(), 0);
    session = nullptr;
    const auto byCloseButton = savedText();

    const auto saved = sessionSavedIn (settingsFile);
    ASSERT_NE (saved, nullptr);
    EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.3f);
    EXPECT_FLOAT_EQ (saved->uiScale.load(), 1.25f);
    EXPECT_TRUE (saved->slots[2].valid);
    EXPECT_FLOAT_EQ (saved->slots[2].ruPitch, 612.0f);
    EXPECT_EQ (saved->midiLearn.mappings.size(), 1u);

    for (int sig : QuitSignals::handled)
    {
        SCOPED_TRACE (sig);
        settingsFile.deleteFile();
        quitRequests = 0;

        start();
        settle();
        makeEveryChange();
        {
            QuitSignals signals ([this] { session->requestQuit(); });
            std::raise (sig);
            EXPECT_EQ (quitRequests, 0) << "the handler itself only wakes the message thread";
            runQuit();
        }
        ASSERT_EQ (quitRequests, 1);
        EXPECT_EQ (shutdown(), 0);
        session = nullptr;
        EXPECT_EQ (savedText(), byCloseButton);
    }
}

// What the app last wrote is not trusted to be in the settings file: another copy of the app, a
// sync tool or the performer may have removed or replaced it since. A save with nothing new
// writes the file again unless it holds exactly what the app wrote; a file left alone is not
// written again.
TEST_F (StandaloneSessionTest, ASettingsFileRemovedOrReplacedBehindTheAppIsWrittenAgain)
{
    leaveAnEarlierSession();
    const auto olderSession = savedText();

    const struct
    {
        const char* what;
        std::function<void()> tamper;
        bool writtenAgain;
    } cases[] = {
        { "left alone", [] {}, false },
        { "removed", [&] { settingsFile.deleteFile(); }, true },
        { "replaced by an older session", [&] { settingsFile.replaceWithText (olderSession); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settingsFile.replaceWithText (olderSession));
        start();
        settle();
        processor().synth.volume.store (0.15f);
        processor().timerCallback();
        idle (SessionKeeper::settleMs + 2 * SessionKeeper::tickIntervalMs);
        const auto kept = savedText();
        ASSERT_NE (kept, olderSession) << "the keeper saved the change";

        c.tamper();
        const auto fileBefore = inodeOf (settingsFile);
        session->requestQuit();
        runQuit();
        ASSERT_EQ (quitRequests, 1);
        EXPECT_EQ (shutdown(), 0);
        EXPECT_TRUE (alerts.empty());

        EXPECT_EQ (savedText(), kept) << "the file holds the last sound";
        if (! c.writtenAgain)
        {
            EXPECT_EQ (inodeOf (settingsFile), fileBefore) << "a file that holds it is not written again";
        }
        const auto saved = sessionSavedIn (settingsFile);
        ASSERT_NE (saved, nullptr);
        EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.15f);
        forgetSession();
    }
}

// "Reset to default state" takes back what its question names, and its question names all that
// it takes back.
TEST_F (StandaloneSessionTest, TheResetTakesBackWhatItsQuestionNames)
{
    start();
    settle();
    makeEveryChange();
    const auto question = HowlgateAudioProcessorEditor::resetQuestion().message;
    editorseams::frameworkStandalone()->resetToDefaultState();

    auto& p = processor();
    const HowlgateAudioProcessor fresh;
    const struct
    {
        const char* named;
        bool wentBack;
    } rows[] = {
        { "sound", p.synth.volume.load() == fresh.synth.volume.load() },
        { "four slots", p.slots[2].ruPitch == HowlgateAudioProcessorEditor::defaultSlot (2).ruPitch },
        { "every MIDI mapping", p.midiLearn.mappings.empty() },
        { "interface size", p.uiScale.load() == fresh.uiScale.load() },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.named);
        EXPECT_TRUE (row.wentBack);
        EXPECT_TRUE (question.contains (row.named)) << question;
    }
}

TEST_F (StandaloneSessionTest, EachKindOfChangeIsWrittenAFewSecondsLater)
{
    start();
    settle();
    ASSERT_TRUE (testsupport::saveAndWait (session->getSettings(), writer).wasOk());
    auto* holder = session->getWindow()->getPluginHolder();

    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "the level", [&] { turnLevelDown (processor()); } },
        { "a slot", [&] { fillSlot (processor()); } },
        { "a learned mapping", [&] { learnMapping (processor()); } },
        { "the interface size", [&] { enlargeInterface (processor()); } },
        { "the device set-up", [&] { holder->deviceManager.setMidiInputDeviceEnabled ("a keyboard", true); } },
        { "the window's place", [&] { session->getWindow()->setTopLeftPosition (session->getWindow()->getPosition() + juce::Point<int> (40, 30)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = inodeOf (settingsFile);
        const auto textBefore = savedText();

        c.change();
        idle (SessionKeeper::settleMs - 500);
        EXPECT_EQ (inodeOf (settingsFile), before) << "not while the change may still go on";

        idle (1000);
        EXPECT_NE (inodeOf (settingsFile), before) << "written once it settled";
        EXPECT_NE (savedText(), textBefore);
        EXPECT_EQ (savedText(), session->getSettings().createFileText()) << "the whole session as it is now";
    }
}

TEST_F (StandaloneSessionTest, NothingIsWrittenOverAMinuteOfPlayingWithoutChanges)
{
    start();
    settle();
    ASSERT_TRUE (testsupport::saveAndWait (session->getSettings(), writer).wasOk());
    const auto written = inodeOf (settingsFile);
    const auto text = savedText();

    // Sounding and silent, with the processor's and the editor's timers running between rounds.
    auto& p = processor();
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int round = 0; round < 120; ++round)
    {
        for (int b = 0; b < 47; ++b)
        {
            juce::MidiBuffer midi;
            if (round % 10 == 0 && b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + round / 10, (juce::uint8) 110), 0);
            if (round % 10 == 4 && b == 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + round / 10), 0);
            p.processBlock (buffer, midi);
        }
        apptest::runMessageLoop (5);
        idle (SessionKeeper::tickIntervalMs);
    }

    EXPECT_EQ (inodeOf (settingsFile), written);
    EXPECT_EQ (savedText(), text);
    EXPECT_EQ (session->getSettings().createFileText(), text) << "nothing in the session changed on its own";
    EXPECT_FALSE (session->getKeeper().hasPendingChange());
}

TEST_F (StandaloneSessionTest, ChangesThatKeepComingAreWrittenEveryFewSeconds)
{
    start();
    settle();

    int writes = 0;
    ino_t last = inodeOf (settingsFile);
    auto countWrite = [&]
    {
        if (const auto now = inodeOf (settingsFile); now != last)
        {
            ++writes;
            last = now;
        }
    };

    // A knob moved for twenty seconds without a pause.
    float level = 0.7f;
    for (double t = 0; t < 20000.0; t += SessionKeeper::tickIntervalMs)
    {
        level -= 0.01f;
        processor().synth.volume.store (level);
        idle (SessionKeeper::tickIntervalMs);
        countWrite();
    }
    EXPECT_EQ (writes, 3) << "one write every 6.5 s, not one per move";

    idle (SessionKeeper::settleMs + SessionKeeper::tickIntervalMs);
    countWrite();
    EXPECT_EQ (writes, 4);
    const auto saved = sessionSavedIn (settingsFile);
    ASSERT_NE (saved, nullptr);
    EXPECT_FLOAT_EQ (saved->synth.volume.load(), level) << "the last move is on disk";
}

TEST_F (StandaloneSessionTest, AFailedSaveIsSaidOnceAndTheExitCodeSaysSo)
{
    // A file where the settings folder should be: nothing can be saved.
    settingsFile.getParentDirectory().replaceWithText ("not a folder");

    start();
    settle();
    EXPECT_TRUE (alerts.empty()) << "no settings file is a first start";

    turnLevelDown (processor());
    idle (3000);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Session not saved");
    EXPECT_TRUE (alerts[0].message.contains (settingsFile.getFullPathName())) << alerts[0].message;

    fillSlot (processor());
    idle (10000);
    EXPECT_EQ (alerts.size(), 1u) << "said once";

    EXPECT_EQ (shutdown(), 1);
    EXPECT_EQ (deadlinesArmed, 1);
    EXPECT_EQ (settingsFile.getParentDirectory().loadFileAsString(), "not a folder");
}

TEST_F (StandaloneSessionTest, TheTeardownRunsUnderADeadlineSetAfterTheSave)
{
    start();
    settle();
    turnLevelDown (processor());
    EXPECT_EQ (shutdown(), 0);
    EXPECT_EQ (deadlinesArmed, 1) << "armed before the save";
    EXPECT_EQ (session->getWindow(), nullptr);

    const auto saved = sessionSavedIn (settingsFile);
    ASSERT_NE (saved, nullptr);
    EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.3f);
}

TEST_F (StandaloneSessionTest, QuitClosesOpenDialogsFirstAndDoesNotWaitForEver)
{
    start();
    juce::Component dialog;

    dialog.enterModalState (false);
    session->requestQuit();
    EXPECT_EQ (quitRequests, 0) << "the dialog closes first";
    ASSERT_EQ (delays.pending.size(), 1u);
    EXPECT_EQ (delays.pending[0].first, 100);
    runQuit();
    EXPECT_EQ (quitRequests, 1);
    EXPECT_EQ (shutdown(), 0);

    // A dialog that keeps coming back does not keep the app open.
    quitRequests = 0;
    start();
    dialog.enterModalState (false);
    session->requestQuit();
    int rounds = 0;
    for (; rounds < 100 && quitRequests == 0; ++rounds)
    {
        dialog.enterModalState (false);
        diskSettles();
        delays.runAll();
    }
    EXPECT_EQ (quitRequests, 1);
    EXPECT_LE (rounds, 22) << "twenty tries, then the save";
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
}

TEST_F (StandaloneSessionTest, AStopBetweenWriteAndRenameLeavesSettingsTheNextStartReads)
{
    start();
    settle();
    turnLevelDown (processor());
    idle (3000);
    ASSERT_EQ (sessionSavedIn (settingsFile)->synth.volume.load(), 0.3f);

    processor().synth.volume.store (0.1f);
    session->keepSession();
    const auto next = session->getSettings().createFileText();

    testsupport::stopASaveBeforeItsRename (settingsFile, next);

    // The app itself stops too, before it could save again.
    session = nullptr;

    start();
    EXPECT_TRUE (alerts.empty()) << alerts[0].message;
    EXPECT_FLOAT_EQ (processor().synth.volume.load(), 0.3f);
}

TEST_F (StandaloneSessionTest, AFailedSaveAtQuitIsToldBeforeTheAppGoes)
{
    // A file where the settings folder should be: nothing can be saved.
    settingsFile.getParentDirectory().replaceWithText ("not a folder");
    start();
    settle();
    turnLevelDown (processor());

    session->requestQuit();
    runQuit();
    EXPECT_EQ (happenings, std::vector<juce::String> ({ "alert: Session not saved", "quit" }));
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].message.contains ("\"" + settingsFile.getFullPathName() + "\"")) << alerts[0].message;
    EXPECT_TRUE (alerts[0].message.contains ("cannot create the folder")) << alerts[0].message;
    EXPECT_EQ (deadlinesArmed, 1) << "the deadline holds from the request on";
    EXPECT_EQ (shutdown(), 1);
    EXPECT_EQ (alerts.size(), 1u) << "said once";
}

TEST_F (StandaloneSessionTest, AQuitWhileItsFailureAlertIsOpenGoesAtOnceAndTheAlertNeverOutlastsTheDeadline)
{
    settingsFile.getParentDirectory().replaceWithText ("not a folder");
    juce::Component alertWindow;
    onAlert = [&] { alertWindow.enterModalState (false); };

    for (const bool askedAgain : { true, false })
    {
        SCOPED_TRACE (askedAgain ? "asked again" : "left open");
        quitRequests = 0;
        alerts.clear();
        start();
        settle();
        const auto requestedAt = clockMs;

        session->requestQuit();
        runQuit (50);
        ASSERT_EQ (alerts.size(), 1u);
        ASSERT_TRUE (alertWindow.isCurrentlyModal());
        EXPECT_EQ (quitRequests, 0) << "the performer reads it";

        if (askedAgain)
        {
            session->requestQuit();
        }
        else
        {
            clockMs = requestedAt + quittime::alertEndMs - 1.0;
            runQuit (5);
            EXPECT_EQ (quitRequests, 0);
            clockMs += 1.0;
            runQuit (5);
        }
        EXPECT_EQ (quitRequests, 1);
        EXPECT_FALSE (alertWindow.isCurrentlyModal()) << "closed on the way out";
        EXPECT_EQ (shutdown(), 1);
    }
}

TEST_F (StandaloneSessionTest, TheCloseButtonClosesAnOpenAlertAndQuits)
{
    start();
    settle();
    turnLevelDown (processor());
    auto* window = session->getWindow();
    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    ASSERT_NE (window->getPeer(), nullptr);

    // The framework's own alert, as the app shows it.
    editorseams::asyncAlert() ("Session not saved", "The session could not be saved.");
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    ASSERT_TRUE (close->isCurrentlyBlockedByAnotherModalComponent());

    // A press and a release on the close button, as the window system hands them to the window.
    const auto at = window->getLocalArea (close, close->getLocalBounds()).getCentre().toFloat();
    auto press = [&] (juce::ModifierKeys buttons)
    {
        window->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                             juce::Time::currentTimeMillis());
    };
    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    press (juce::ModifierKeys());

    runQuit();
    EXPECT_EQ (quitRequests, 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (shutdown(), 0);
    const auto saved = sessionSavedIn (settingsFile);
    ASSERT_NE (saved, nullptr);
    EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.3f);
}

TEST_F (StandaloneSessionTest, AStalledDiskNeverHoldsTheKeeperAndTheLatestSessionWins)
{
    stallTheDisk();
    start();
    settle();

    // The first write reaches the disk and stays there; the keeper's rounds go on, and each
    // change that settles meanwhile is handed over in its turn.
    turnLevelDown (processor());
    idle (SessionKeeper::settleMs + 2 * SessionKeeper::tickIntervalMs);
    ASSERT_TRUE (stalledDisk.waitUntilBegun (1));
    const auto firstWritten = session->getSettings().createFileText();

    fillSlot (processor());
    idle (SessionKeeper::settleMs + 2 * SessionKeeper::tickIntervalMs);
    learnMapping (processor());
    idle (SessionKeeper::settleMs + 2 * SessionKeeper::tickIntervalMs);
    const auto latest = session->getSettings().createFileText();
    EXPECT_TRUE (stalledDisk.finished().empty()) << "every round came back while the disk held the first write";
    EXPECT_TRUE (session->getSettings().hasUnsavedChanges());

    stalledDisk.open();
    ASSERT_TRUE (writer.waitUntilIdle (20000));
    const auto finished = stalledDisk.finished();
    ASSERT_EQ (finished.size(), 2u) << "the slot's session was replaced by the mapping's before it began";
    EXPECT_EQ (juce::String (finished[0]), firstWritten);
    EXPECT_EQ (juce::String (finished[1]), latest);
    EXPECT_EQ (savedText(), latest);

    idle (SessionKeeper::tickIntervalMs);
    EXPECT_FALSE (session->getSettings().hasUnsavedChanges()) << "the written session is taken in as saved";
    EXPECT_TRUE (alerts.empty());
}

TEST_F (StandaloneSessionTest, QuitWaitsForTheWriteOnItsWay)
{
    stallTheDisk();
    start();
    settle();
    turnLevelDown (processor());

    session->requestQuit();
    ASSERT_TRUE (stalledDisk.waitUntilBegun (1));
    runQuit (50);
    EXPECT_EQ (quitRequests, 0) << "not while the session is still on its way to the disk";

    stalledDisk.open();
    runQuit();
    EXPECT_EQ (quitRequests, 1);
    EXPECT_EQ (deadlinesArmed, 1) << "armed at the request";
    EXPECT_EQ (shutdown(), 0);
    const auto saved = sessionSavedIn (settingsFile);
    ASSERT_NE (saved, nullptr);
    EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.3f);
}

TEST_F (StandaloneSessionTest, AQuitPastItsTimeSaysWhetherTheFileWasReplacedAndTheExitCodeAgrees)
{
    leaveAnEarlierSession();

    const struct
    {
        const char* what;
        bool diskComesBack;
        float level;
    } cases[] = {
        { "the disk comes back just in time", true, 0.1f },
        { "the disk stays stalled", false, 0.2f },
    };

    for (const auto& [what, diskComesBack, level] : cases)
    {
        SCOPED_TRACE (what);
        const auto before = savedText();
        const auto fileBefore = inodeOf (settingsFile);
        testsupport::StalledDisk disk;
        startWritingThrough (disk);
        processor().synth.volume.store (level);

        ::testing::internal::CaptureStderr();
        const auto requestedAt = clockMs;
        session->requestQuit();
        ASSERT_TRUE (disk.waitUntilBegun (1));
        clockMs = requestedAt + quittime::savesEndMs - 1.0;
        runQuit (5);
        EXPECT_EQ (quitRequests, 0) << "the quit waits for its save";
        EXPECT_TRUE (alerts.empty());

        if (diskComesBack)
        {
            disk.open();
            ASSERT_TRUE (writer.waitUntilIdle (20000));
        }
        clockMs += 1.0;
        runQuit (5);
        EXPECT_EQ (happenings.back(), "quit");
        EXPECT_EQ (quitRequests, 1);
        const int exitCode = session->shutdown();
        const auto said = juce::String (::testing::internal::GetCapturedStderr());

        // Whatever the disk does later, the file is as the quit said.
        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        if (diskComesBack)
        {
            EXPECT_EQ (exitCode, 0);
            EXPECT_TRUE (alerts.empty());
            EXPECT_FALSE (said.contains ("could not be saved")) << said;
            const auto saved = sessionSavedIn (settingsFile);
            ASSERT_NE (saved, nullptr);
            EXPECT_FLOAT_EQ (saved->synth.volume.load(), level);
        }
        else
        {
            EXPECT_EQ (exitCode, 1);
            EXPECT_EQ (quitSaves->exitCode(), 1);
            ASSERT_EQ (alerts.size(), 1u) << "on screen before the window goes";
            const auto text = "The session could not be saved to \"" + settingsFile.getFullPathName()
                            + "\": the disk did not finish writing it within "
                            + juce::String (quittime::savesEndMs / 1000) + " s. The file was left as it was.";
            EXPECT_EQ (alerts[0].title, "Session not saved");
            EXPECT_TRUE (alerts[0].message.startsWith (text)) << alerts[0].message;
            EXPECT_TRUE (said.contains (text)) << said;
            EXPECT_EQ (inodeOf (settingsFile), fileBefore) << "left as it was, as said";
            EXPECT_EQ (savedText(), before);
        }

        forgetSession();
    }
}

TEST_F (StandaloneSessionTest, ALoopEndedAnotherWayGivesUpAStalledSaveBeforeTheDeadlineAndSaysSo)
{
    leaveAnEarlierSession();
    const auto before = savedText();

    testsupport::StalledDisk disk;
    deadlinesArmed = 0;
    startWritingThrough (disk);
    processor().synth.volume.store (0.1f);

    // The quit's clock moves on as the teardown waits for the save.
    clockStepPerRead = 500.0;
    ::testing::internal::CaptureStderr();
    const int exitCode = session->shutdown();
    const auto said = juce::String (::testing::internal::GetCapturedStderr());
    disk.open();
    ASSERT_TRUE (writer.waitUntilIdle (20000));

    EXPECT_EQ (exitCode, 1);
    EXPECT_EQ (deadlinesArmed, 1);
    EXPECT_TRUE (said.contains ("The session could not be saved to \"" + settingsFile.getFullPathName()
                                + "\": the disk did not finish writing it within")) << said;
    EXPECT_TRUE (said.contains ("The file was left as it was.")) << said;
    EXPECT_EQ (savedText(), before);
}

TEST_F (StandaloneSessionTest, AStartClearsTheLeftoversBesideALinkedSettingsFilesTarget)
{
    leaveAnEarlierSession();
    const auto kept = settingsFile.getParentDirectory().getParentDirectory().getChildFile ("dotfiles");
    ASSERT_TRUE (kept.createDirectory().wasOk());
    ASSERT_TRUE (settingsFile.moveFileTo (kept.getChildFile ("siren.settings")));
    ASSERT_EQ (::symlink ("../dotfiles/siren.settings", settingsFile.getFullPathName().toRawUTF8()), 0);

    // A save of the session through the link, cut short: its temporary is beside the target.
    testsupport::stopASaveBeforeItsRename (settingsFile, "a session cut short");
    ASSERT_EQ (testsupport::namesIn (kept).size(), 2);

    start();
    EXPECT_EQ (testsupport::namesIn (kept), juce::StringArray ("siren.settings"));
    EXPECT_TRUE (settingsFile.isSymbolicLink());
    EXPECT_TRUE (alerts.empty());
    EXPECT_FLOAT_EQ (processor().synth.volume.load(), 0.3f);
}

// "Save current state..." to a file and a siren preset, each held at a sync that stalls, then the
// close button: the quit waits for them and for its own save behind them within its one limit,
// then names each file not saved, on screen and on stderr, and removes the temporary.
TEST_F (StandaloneSessionTest, SavesStillUnderWayAtQuitShareItsLimitAndEachNotWrittenIsNamed)
{
    const auto chosen = settingsFile.getParentDirectory().getParentDirectory().getChildFile ("chosen");
    ASSERT_TRUE (chosen.createDirectory().wasOk());

    const struct
    {
        const char* what;
        const char* file;
        std::function<void (AppFixture&, const juce::File&)> save;
    } cases[] = {
        { "a state saved to a chosen file", "friday.state", [] (AppFixture& app, const juce::File& f)
          { saveStateToChosenFile (app.processor(), nullptr, f, {}, app.writer); } },
        { "a siren preset", "Alpha.qxsiren", [] (AppFixture& app, const juce::File& f)
          {
              auto* editor = dynamic_cast<HowlgateAudioProcessorEditor*> (app.processor().getActiveEditor());
              ASSERT_NE (editor, nullptr);
              auto& kit = editor->sirenPanel->presetKit;
              kit.writer = &app.writer;
              kit.saveTo (f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = chosen.getChildFile (c.file);
        testsupport::StalledDisk disk;
        start();
        settle();
        diskWrite = disk.replaceHeldAtSync();
        waitForDisk = false;
        turnLevelDown (processor());

        c.save (*this, file);
        ASSERT_TRUE (disk.waitUntilBegun (1));
        ASSERT_EQ (testsupport::namesIn (chosen).size(), 1) << "its temporary is written beside it";

        ::testing::internal::CaptureStderr();
        const auto requestedAt = clockMs;
        session->requestQuit();
        clockMs = requestedAt + quittime::savesEndMs - 1.0;
        runQuit (5);
        EXPECT_EQ (quitRequests, 0) << "the quit waits for every save";
        EXPECT_TRUE (alerts.empty());

        // One limit for all: the file's save and the session's behind it are given up together.
        clockMs += 1.0;
        runQuit (5);
        const auto waited = juce::String (quittime::savesEndMs / 1000);
        const auto fileLine = "\"" + file.getFullPathName() + "\" was not saved: the disk did not finish writing it within "
                            + waited + " s. The file was left as it was.";
        const auto sessionLine = "The session could not be saved to \"" + settingsFile.getFullPathName()
                               + "\": the disk did not finish writing it within " + waited + " s. The file was left as it was.";
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].title, "Session not saved");
        EXPECT_EQ (alerts[0].message, sessionLine + "\n\n" + fileLine + "\n\nThe app is closing without them.");
        EXPECT_EQ (quitRequests, 1);

        // The temporary goes while the disk still holds the write.
        for (int i = 0; i < 500 && testsupport::namesIn (chosen).size() > 0; ++i)
            juce::Thread::sleep (10);
        EXPECT_TRUE (testsupport::namesIn (chosen).isEmpty());

        EXPECT_EQ (session->shutdown(), 1);
        EXPECT_EQ (quitSaves->exitCode(), 1);
        const auto said = juce::String (::testing::internal::GetCapturedStderr());
        EXPECT_TRUE (said.contains (fileLine + "\n")) << said;
        EXPECT_TRUE (said.contains (sessionLine + "\n")) << said;

        // Whatever the disk does later, the file is as the quit said.
        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        EXPECT_TRUE (testsupport::namesIn (chosen).isEmpty());

        forgetSession();
    }
}

// The saves the quit makes after the devices have closed (what changed since its own save, and
// what the window and devices change on their way out) count in the exit code as much as its own.
TEST_F (StandaloneSessionTest, TheLastSavesAfterTheDevicesCloseCountInTheExitCode)
{
    struct ChangedOnItsWayOut final : juce::ComponentListener
    {
        SessionSettings* settings = nullptr;
        void componentBeingDeleted (juce::Component&) override { settings->setValue ("lastDeviceState", "closed"); }
    };

    for (const bool changedAfterTheQuit : { true, false })
    {
        SCOPED_TRACE (changedAfterTheQuit ? "a change after the quit's save" : "a change made on the way out");
        start();
        settle();
        turnLevelDown (processor());
        session->requestQuit();
        runQuit();
        ASSERT_EQ (quitRequests, 1);
        ASSERT_EQ (quitSaves->exitCode(), 0) << "the quit's own save was written";

        // From now on the disk takes nothing.
        diskWrite = [] (const juce::File&, const void*, size_t) { return juce::Result::fail ("the disk is full"); };
        ChangedOnItsWayOut listener;
        listener.settings = &session->getSettings();
        if (changedAfterTheQuit)
            processor().synth.volume.store (0.2f);
        else
            session->getWindow()->addComponentListener (&listener);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ (session->shutdown(), 1);
        const auto said = juce::String (::testing::internal::GetCapturedStderr());
        EXPECT_EQ (quitSaves->exitCode(), 1);
        EXPECT_TRUE (said.contains ("could not be saved to \"" + settingsFile.getFullPathName() + "\": the disk is full")) << said;

        forgetSession();
    }
}

// A folder whose disk holds a save at one of its steps (writing, syncing, renaming, closing) at
// the quit. Saves to other folders go on meanwhile; each save not written by the end of the
// saves' time is given up and named on screen and on stderr, no temporary stays beside any file,
// and the exit code says whether all were written. A save the disk put in place after all is not
// said lost (also one whose rename took effect while its answer is held: the file is looked at),
// nor is a session whose latest content its file already holds: that quit ends at once.
TEST_F (StandaloneSessionTest, ASaveHeldAtEachStepOfTheDiskIsNamedHoldsNoOtherFolderAndLeavesNoTemporary)
{
    leaveAnEarlierSession();
    const auto chosen = settingsFile.getParentDirectory().getParentDirectory().getChildFile ("chosen");
    ASSERT_TRUE (chosen.createDirectory().wasOk());
    const auto stateFile = chosen.getChildFile ("friday.state");
    const auto presetFile = chosen.getChildFile ("Alpha.qxsiren");
    using Step = testsupport::StalledDisk::Step;

    const auto saveState = [&] { saveStateToChosenFile (processor(), nullptr, stateFile, {}, writer); };
    const auto savePreset = [&]
    {
        auto* editor = dynamic_cast<HowlgateAudioProcessorEditor*> (processor().getActiveEditor());
        ASSERT_NE (editor, nullptr);
        auto& kit = editor->sirenPanel->presetKit;
        kit.writer = &writer;
        kit.saveTo (presetFile);
    };
    // The keeper's own save of a change, as it runs while the app plays.
    const auto keepTheSession = [&] { idle (SessionKeeper::settleMs + 2 * SessionKeeper::tickIntervalMs); };
    const auto earlierSession = savedText();

    enum class Held { theSession, theSessionUnchangedSince, state, preset };
    const struct
    {
        Held held;
        const char* heldName;
    } kinds[] = { { Held::theSession, "the session, then a change and a state saved elsewhere" },
                  { Held::theSessionUnchangedSince, "the session, nothing changed since" },
                  { Held::state, "a state" },
                  { Held::preset, "a preset" } };
    const struct
    {
        Step step;
        const char* name;
        bool lands;  // the held save is in its file once the quit is over
        bool told;   // the writer has been told so before the quit begins
    } steps[] = { { Step::write, "write", false, false }, { Step::sync, "sync", false, false },
                  { Step::rename, "rename", false, false }, { Step::renameAnswer, "rename's answer", true, false },
                  { Step::close, "close", true, true } };

    for (const auto& kind : kinds)
    {
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (kind.heldName) + " held at its " + step.name);
            stateFile.deleteFile();
            presetFile.deleteFile();
            ASSERT_TRUE (settingsFile.replaceWithText (earlierSession));
            const auto sessionBefore = savedText();
            const bool sessionHeld = kind.held == Held::theSession || kind.held == Held::theSessionUnchangedSince;

            auto& disk = heldDisk();
            start();
            settle();
            diskWrite = disk.replaceHeldIn (sessionHeld ? settingsFile.getParentDirectory() : chosen, step.step);
            waitForDisk = false;

            // The held save; after the session's, a change and a state saved to the other
            // folder. The earlier session's level was 0.3. The processor's timer brings the host
            // parameters up to it, as the running app's does within 50 ms.
            processor().synth.volume.store (0.2f);
            processor().timerCallback();
            if (sessionHeld)
                keepTheSession();
            else if (kind.held == Held::state)
                saveState();
            else
                savePreset();
            ASSERT_TRUE (disk.waitUntilBegun (1));
            const auto heldSession = session->getSettings().createFileText();
            if (kind.held == Held::theSession)
            {
                processor().synth.volume.store (0.1f);
                processor().timerCallback();
                saveState();
            }

            ::testing::internal::CaptureStderr();
            const auto requestedAt = clockMs;
            session->requestQuit();
            // What is already in its file, or in the one save on its way there, holds nothing up.
            const bool quitEndsAtOnce = step.told && kind.held != Held::theSession;
            runQuit (quitEndsAtOnce ? 1000 : 5);
            EXPECT_EQ (quitRequests, quitEndsAtOnce ? 1 : 0) << "the quit waits only for saves on their way";
            if (! quitEndsAtOnce)
            {
                clockMs = requestedAt + quittime::savesEndMs - 1.0;
                runQuit (5);
                EXPECT_EQ (quitRequests, 0) << "the quit waits for its saves";
                clockMs += 1.0;
                runQuit();
            }
            ASSERT_EQ (quitRequests, 1) << "a save held in its rename does not hold the quit";
            const int exitCode = session->shutdown();
            const auto said = juce::String (::testing::internal::GetCapturedStderr());

            const auto waited = juce::String (quittime::savesEndMs / 1000);
            const auto notSaved = [&] (const juce::File& f)
            { return "\"" + f.getFullPathName() + "\" was not saved: the disk did not finish writing it within " + waited + " s. The file was left as it was."; };
            const auto sessionStart = "The session could not be saved to \"" + settingsFile.getFullPathName()
                                    + "\": the disk did not finish writing it within " + waited + " s.";
            juce::StringArray expected;
            if (kind.held == Held::theSession)
                expected.add (sessionStart + (step.lands ? " The file holds an earlier save of this session, without the latest changes."
                                                         : " The file was left as it was."));
            else if (kind.held == Held::theSessionUnchangedSince)
            {
                if (! step.lands)
                    expected.add (sessionStart + " The file was left as it was.");
            }
            else if (! step.lands)
                expected.add (notSaved (kind.held == Held::state ? stateFile : presetFile));

            EXPECT_EQ (exitCode, expected.isEmpty() ? 0 : 1);
            if (expected.isEmpty())
            {
                EXPECT_TRUE (alerts.empty());
                EXPECT_FALSE (said.contains ("saved")) << said;
            }
            else
            {
                ASSERT_EQ (alerts.size(), 1u);
                EXPECT_EQ (alerts[0].title, sessionHeld ? "Session not saved" : "File not saved");
                EXPECT_EQ (alerts[0].message, expected.joinIntoString ("\n\n") + "\n\nThe app is closing without it.");
                for (const auto& line : expected)
                    EXPECT_TRUE (said.contains (line + "\n")) << said;
            }

            // Whatever the disk does once it lets go, every file is as the quit said; the
            // session, when its own folder was free, holds the last change.
            disk.open();
            ASSERT_TRUE (writer.waitUntilIdle (20000));
            if (sessionHeld)
                EXPECT_EQ (savedText(), step.lands ? heldSession : sessionBefore);
            else
            {
                const auto saved = sessionSavedIn (settingsFile);
                ASSERT_NE (saved, nullptr);
                EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.2f);
            }
            const auto heldFile = kind.held == Held::state ? stateFile : presetFile;
            EXPECT_EQ (heldFile.existsAsFile(), ! sessionHeld && step.lands);
            EXPECT_EQ (stateFile.existsAsFile(), kind.held == Held::theSession || (kind.held == Held::state && step.lands))
                << "a state saved to a folder the disk does not hold lands";
            EXPECT_EQ (testsupport::namesIn (chosen).size(),
                       kind.held == Held::theSession || (! sessionHeld && step.lands) ? 1 : 0)
                << testsupport::namesIn (chosen).joinIntoString (", ");
            EXPECT_EQ (settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".save-*.tmp").size(), 0);

            forgetSession();
        }
    }
}
