#pragma once

#include "engine/GuardedFileIo.h"

#include <juce_events/juce_events.h>
#include <csignal>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

// A desktop logout or shutdown (SIGTERM), Ctrl-C (SIGINT) and a closed terminal (SIGHUP) end the
// standalone app the way its close button does. The handler only writes one byte into a pipe;
// the message thread, woken by it, makes the request. While an object exists its handlers
// replace the previous ones, which come back when it goes. One object at a time.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

    static constexpr int handled[] = { SIGTERM, SIGINT, SIGHUP };

private:
    int readEnd = -1;
    struct sigaction previous[std::size (handled)] {};
    std::function<void()> onQuitRequested;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};

// A quit's one timeline, in milliseconds from its request (the close button, a signal, the
// system, a lost display): each stage ends at a fixed point of it, so that whatever the disk and
// the devices do, the process is gone within what the app promises.
namespace quittime
{
// From the performer's gesture to the process gone.
constexpr int promisedMs = 10000;
// Left over at the end of the promise for a loaded machine: for the request to reach the app
// and for the system to end the process.
constexpr int roomMs = 1500;
// The process ends here at the latest.
constexpr int processEndMs = promisedMs - roomMs;
// The saves still under way are given up here, so that their files stay as the performer is told.
constexpr int savesEndMs = 6000;
// How long a save cut short while going in place gets to tell whether its rename came first.
constexpr int answerMs = 400;
// The alert that names what was not saved closes here at the latest, and the loop ends.
constexpr int alertEndMs = 7000;
// The saves after the teardown (what the devices changed on their way out) are given up here.
constexpr int lastSavesEndMs = 7400;
// The temporaries of the saves given up last get this long to be removed before the process ends.
constexpr int removalMs = 900;
// Whatever still runs then (a teardown that hangs), the saves still open are given up here.
constexpr int lastGiveUpMs = processEndMs - removalMs;

static_assert (savesEndMs + answerMs < alertEndMs && alertEndMs < lastSavesEndMs && lastSavesEndMs < lastGiveUpMs,
               "each stage of the quit ends before the next");
} // namespace quittime

// Every save a quit waits for (the session's, and the states and presets still being written),
// what has been said about those not written, and the one place that decides the exit code. Read
// by the quit on the message thread and by the deadline's thread, hence its lock; never waits for
// the disk.
class QuitSaves
{
public:
    // The quit saves the session to `file`: until a save of it is in place, it counts as not saved.
    void expectSession (const juce::File& file);
    // The session is not saved at this quit, for a reason already said (a settings file kept as it
    // was, or the quit's own save said lost): it counts as not saved and is not said again.
    void sessionNotSaved();
    // Takes every write `writer` has not yet told as the quit's; `latestSession`, when given, is
    // the session's newest save, the one whose outcome is the session's.
    void take (guardedio::BackgroundWriter& writer, std::shared_ptr<guardedio::PendingWrite> latestSession = nullptr);

    // Whether one of them could still change its file.
    bool anyOpen() const;
    // Whether an answer is still to come for one given up: it is going in place this moment, or
    // its file is being looked at.
    bool anyAnswerAwaited() const;
    // Gives up every write of the writer last given that is not in place yet (see
    // BackgroundWriter::giveUp); waits up to `waitMs` for their temporaries' removal.
    void giveUp (int waitMs);
    // Before the process ends: every temporary of a save given up is removed, or its removal is
    // inside the system's call, within `waitMs` (see BackgroundWriter::finishRemovals).
    void finishRemovals (int waitMs);

    // One line for each save not written that was not said yet, the session's first; each is
    // said once. `secondsWaited` is how long the disk had.
    juce::StringArray untold (double secondsWaited);
    // Whether the session is among what was said lost.
    bool sessionSaidLost() const;
    // Whether the session's latest save is in its file.
    bool sessionSaved() const;

    // 0 when the session (if the quit saves it) and every other save taken are in their files,
    // else 1. A save said to be in doubt that lands after all counts as saved.
    int exitCode() const;

    // The app's, which its deadline reads.
    static QuitSaves& forTheApp();

private:
    struct Taken
    {
        std::shared_ptr<guardedio::PendingWrite> write;
        bool told = false;
    };

    mutable std::mutex lock;
    guardedio::BackgroundWriter* writer = nullptr;
    juce::File sessionFile;
    bool sessionExpected = false, sessionRefused = false, sessionTold = false, sessionLost = false;
    std::shared_ptr<guardedio::PendingWrite> sessionLatest;
    std::vector<Taken> taken;

    // The writer last given to take, read under the lock; the calls on it are made outside it.
    guardedio::BackgroundWriter* lastWriter() const;
    bool isSession (const guardedio::PendingWrite& w) const;
    // Replaced by newer content for its file before it began: the newer one counts instead.
    bool replacedByNewer (size_t index) const;
    bool sessionWritten() const;
    juce::String sessionLine (double secondsWaited) const;
};

// From the first call on, the process ends by itself, in case what runs at quit hangs (an audio
// device that never closes, a disk that holds a save): `giveUpSeconds` later it gives up the
// saves still open, lets their temporaries go until `endSeconds`, names each save not written
// on stderr and ends with the exit code `saves` decides.
void armQuitDeadline (QuitSaves& saves, double giveUpSeconds, double endSeconds);

// Xlib ends the process when its connection to the display breaks (a logout that ends the display,
// a dropped remote desktop), right after the framework's handler has run. Once the framework's
// display is open, `keep` runs in between instead: it has the quit's deadline to keep the
// session, which lives in memory and needs no display, and returns the exit code the process
// ends with. The latest call's `keep` is the one that runs. From then on a write to the broken
// connection fails with an error instead of ending the process by signal (SIGPIPE is ignored).
void keepSessionWhenDisplayLost (std::function<int()> keep);
