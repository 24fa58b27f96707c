#pragma once

#include "engine/GuardedFileIo.h"

#include <juce_events/juce_events.h>
#include <csignal>
#include <functional>
#include <iterator>
#include <memory>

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

// From the first call on, the process ends by itself `seconds` later with the exit code of the
// latest call, in case what runs at quit hangs (an audio device that never closes). The session's
// save is handed over before the teardown that could hang, and the deadline settles it.
void armQuitDeadline (int exitCode, double seconds);

// The quit's save while its outcome is open, and the file it goes to; null once the quit knows
// how it ended. Should the deadline come first, it withdraws the save and ends the process with 0
// when the save had been put in place, else with 1 after saying on stderr that it was not.
void watchQuitSave (std::shared_ptr<guardedio::PendingWrite> save, const juce::File& settingsFile);

// The writer whose other writes (states, presets) the quit waits for. Should the deadline find one
// of them not yet in place, it gives them all up (their temporaries removed), names each on
// stderr as not saved, and ends the process with 1.
void watchQuitWrites (guardedio::BackgroundWriter& writer);
