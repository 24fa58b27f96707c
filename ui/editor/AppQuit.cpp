#include "ui/editor/AppQuit.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads an atomic int");

std::atomic<int> signalPipe { -1 };

// The handler has C linkage, as the system calls it.
extern "C" void requestQuitFromSignal (int);
extern "C" void requestQuitFromSignal (int)
{
    const int savedErrno = errno;
    const int fd = signalPipe.load();
    const char byte = 1;
    // A full pipe already holds a request.
    if (fd >= 0 && ::write (fd, &byte, 1) < 0) {}
    errno = savedErrno;
}

std::atomic<int> deadlineExitCode { 0 };
std::atomic<bool> deadlineArmed { false };

// What the deadline knows of the quit's save. Never destroyed: the deadline may come while the
// process runs its static destructors.
struct WatchedSave
{
    std::mutex lock;
    std::shared_ptr<guardedio::PendingWrite> save;
    std::string settingsPath;
    guardedio::BackgroundWriter* writer = nullptr;
};

WatchedSave& watchedSave()
{
    static auto* watched = new WatchedSave();
    return *watched;
}

// Straight to the descriptor, and only when it has room for the line within a moment: the thread
// that hangs may hold the C library's lock on stderr, or stderr may be a pipe nobody reads any
// more. A pipe with room takes up to PIPE_BUF bytes whole, so the write cannot block.
void say (std::string text)
{
    text += '\n';
    if (text.size() > PIPE_BUF)
        text.resize (PIPE_BUF);
    pollfd out { STDERR_FILENO, POLLOUT, 0 };
    if (::poll (&out, 1, 100) == 1 && (out.revents & POLLOUT) != 0 && ::write (STDERR_FILENO, text.data(), text.size()) < 0) {}
}

// Settles the session's save at the deadline; returns the exit code that tells how it ended.
int exitCodeForSave (const std::shared_ptr<guardedio::PendingWrite>& save, const std::string& path)
{
    using State = guardedio::PendingWrite::State;
    auto state = save->withdraw();
    // A rename under way ends within moments, unless the disk has stalled.
    for (int i = 0; i < 50 && state == State::placing; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        state = save->state();
    }
    if (state == State::placed)
        return 0;

    // Cut short while going in place, the new file may be there already but is not yet kept
    // for certain: either session may be what the next start finds.
    if (state == State::placing)
        say ("The session may not be saved to \"" + path + "\": the app did not finish quitting in time, while the disk"
             " was still putting it in place. The file holds the new session or the one before it.");
    else
        say ("The session was not saved to \"" + path + "\": the app did not finish quitting in time, and the file"
             " was left as it was.");
    return 1;
}

// Gives up the writes still open on the watched writer, other than the session's, and says each
// on stderr. True when there was none.
bool otherWritesSettled (guardedio::BackgroundWriter* writer, const std::shared_ptr<guardedio::PendingWrite>& session)
{
    if (writer == nullptr)
        return true;

    bool settled = true;
    // Long enough for an unlink on a sound disk; a stalled one cannot hold the end.
    for (const auto& write : writer->giveUp (200))
    {
        if (write == session)
            continue;
        settled = false;
        const auto path = write->target().getFullPathName().toStdString();
        if (write->state() == guardedio::PendingWrite::State::placing)
            say ("\"" + path + "\" may not be saved: the app did not finish quitting in time, while the disk was still"
                 " putting it in place. The file holds the new content or what it held before.");
        else
            say ("\"" + path + "\" was not saved: the app did not finish quitting in time, and the file was left as it was.");
    }
    return settled;
}

// Settles the watched save, says how it ended when it was not put in place, and returns the exit
// code that tells it.
int exitCodeForWatchedSave (int armedExitCode)
{
    auto& watched = watchedSave();
    std::shared_ptr<guardedio::PendingWrite> save;
    std::string path;
    guardedio::BackgroundWriter* writer = nullptr;
    {
        const std::lock_guard<std::mutex> hold (watched.lock);
        save = watched.save;
        path = watched.settingsPath;
        writer = watched.writer;
    }

    const int code = save == nullptr ? armedExitCode : exitCodeForSave (save, path);
    return otherWritesSettled (writer, save) ? code : 1;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequested (std::move (callback))
{
    // One pipe for the process's life: a handler running on another thread while an object goes
    // away must never write into a descriptor that was closed and perhaps reused.
    static const auto ends = []
    {
        std::array<int, 2> fds { -1, -1 };
        if (::pipe2 (fds.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            fds = { -1, -1 };
        return fds;
    }();
    if (ends[0] < 0)
        return;
    readEnd = ends[0];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}
        if (onQuitRequested)
            onQuitRequested();
    });
    signalPipe.store (ends[1]);

    struct sigaction action {};
    action.sa_handler = requestQuitFromSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (handled); ++i)
        ::sigaction (handled[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    for (size_t i = 0; i < std::size (handled); ++i)
        ::sigaction (handled[i], &previous[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);

    // A request that arrived too late for this object must not reach the next one.
    char bytes[64];
    while (::read (readEnd, bytes, sizeof (bytes)) > 0) {}
}

void armQuitDeadline (int exitCode, double seconds)
{
    deadlineExitCode.store (exitCode);
    if (deadlineArmed.exchange (true))
        return;

    // Detached and holding nothing but the time: it outlives every object the teardown deletes.
    std::thread ([seconds]
    {
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        ::_exit (exitCodeForWatchedSave (deadlineExitCode.load()));
    }).detach();
}

void watchQuitWrites (guardedio::BackgroundWriter& writer)
{
    auto& watched = watchedSave();
    const std::lock_guard<std::mutex> hold (watched.lock);
    watched.writer = &writer;
}

void watchQuitSave (std::shared_ptr<guardedio::PendingWrite> save, const juce::File& settingsFile)
{
    auto path = settingsFile.getFullPathName().toStdString();
    auto& watched = watchedSave();
    const std::lock_guard<std::mutex> hold (watched.lock);
    watched.save = std::move (save);
    watched.settingsPath = std::move (path);
}
