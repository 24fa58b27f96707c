// The framework's display connection is asked for its Xlib handle, from Xlib's own headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/AppQuit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <dlfcn.h>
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

std::atomic<bool> deadlineArmed { false };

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

juce::String waitedText (double secondsWaited)
{
    return "the disk did not finish writing it within " + juce::String (juce::roundToInt (secondsWaited)) + " s";
}

std::function<int()>& displayLostKeeper()
{
    static auto* keep = new std::function<int()>();
    return *keep;
}

// Xlib calls this instead of exit() once its connection is broken and the framework's handler has
// run: whatever the static destructors of exit() would do with the display gone is not waited for.
extern "C" void keepSessionOnBrokenDisplay (::Display*, void*);
extern "C" void keepSessionOnBrokenDisplay (::Display*, void*)
{
    const int code = displayLostKeeper() ? displayLostKeeper()() : 1;
    ::_exit (code);
}
} // namespace

//==============================================================================
void QuitSaves::expectSession (const juce::File& file)
{
    const std::lock_guard<std::mutex> hold (lock);
    sessionFile = file;
    sessionExpected = true;
}

void QuitSaves::sessionNotSaved()
{
    const std::lock_guard<std::mutex> hold (lock);
    sessionRefused = true;
}

bool QuitSaves::isSession (const guardedio::PendingWrite& w) const
{
    return sessionExpected && w.target() == sessionFile;
}

void QuitSaves::take (guardedio::BackgroundWriter& w, std::shared_ptr<guardedio::PendingWrite> latestSession)
{
    auto open = w.unfinished();
    const std::lock_guard<std::mutex> hold (lock);
    writer = &w;
    if (latestSession != nullptr)
        open.push_back (latestSession);
    for (auto& write : open)
        if (std::none_of (taken.begin(), taken.end(), [&] (const Taken& t) { return t.write == write; }))
            taken.push_back ({ std::move (write) });
    if (latestSession != nullptr)
        sessionLatest = std::move (latestSession);
}

bool QuitSaves::anyOpen() const
{
    using State = guardedio::PendingWrite::State;
    const std::lock_guard<std::mutex> hold (lock);
    return std::any_of (taken.begin(), taken.end(), [] (const Taken& t)
    {
        const auto s = t.write->state();
        return s == State::waiting || s == State::placing;
    });
}

bool QuitSaves::anyAnswerAwaited() const
{
    if (auto* w = lastWriter(); w != nullptr && w->looking())
        return true;
    const std::lock_guard<std::mutex> hold (lock);
    return std::any_of (taken.begin(), taken.end(), [] (const Taken& t)
                        { return t.write->state() == guardedio::PendingWrite::State::placing; });
}

guardedio::BackgroundWriter* QuitSaves::lastWriter() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return writer;
}

void QuitSaves::giveUp (int waitMs)
{
    if (auto* w = lastWriter())
        w->giveUp (waitMs);
}

void QuitSaves::finishRemovals (int waitMs)
{
    if (auto* w = lastWriter())
        w->finishRemovals (waitMs);
}

bool QuitSaves::replacedByNewer (size_t index) const
{
    if (taken[index].write->state() != guardedio::PendingWrite::State::withdrawn)
        return false;
    const auto& target = taken[index].write->target();
    return std::any_of (taken.begin() + (std::ptrdiff_t) index + 1, taken.end(),
                        [&] (const Taken& t) { return t.write->target() == target; });
}

bool QuitSaves::sessionWritten() const
{
    return sessionLatest != nullptr && sessionLatest->state() == guardedio::PendingWrite::State::placed;
}

juce::String QuitSaves::sessionLine (double secondsWaited) const
{
    using State = guardedio::PendingWrite::State;
    const auto start = "The session could not be saved to \"" + sessionFile.getFullPathName() + "\": ";
    if (sessionLatest == nullptr)
        return start + "the app did not finish quitting in time. The file was left as it was.";

    switch (sessionLatest->state())
    {
        case State::failed:
            return "The session could not be saved to \"" + sessionFile.getFullPathName() + "\": " + sessionLatest->failure() + ".";
        case State::placing:
            return "The session may not be saved to \"" + sessionFile.getFullPathName() + "\": the disk was still putting it in "
                   "place when the quit's time was up. The file holds the new session or the one before it.";
        case State::placed:
            return {};
        case State::waiting:
        case State::withdrawn:
            break;
    }

    // An earlier save of this session, taken along, may have reached the file after all.
    bool earlierPlaced = false, earlierPlacing = false;
    for (const auto& t : taken)
    {
        if (t.write == sessionLatest || ! isSession (*t.write))
            continue;
        earlierPlaced = earlierPlaced || t.write->state() == State::placed;
        earlierPlacing = earlierPlacing || t.write->state() == State::placing;
    }
    const auto file = earlierPlaced  ? " The file holds an earlier save of this session, without the latest changes."
                    : earlierPlacing ? " The file holds the session before or an earlier save of this one."
                                     : " The file was left as it was.";
    return start + waitedText (secondsWaited) + "." + file;
}

juce::StringArray QuitSaves::untold (double secondsWaited)
{
    using State = guardedio::PendingWrite::State;
    const std::lock_guard<std::mutex> hold (lock);
    juce::StringArray lines;
    if (sessionExpected && ! sessionRefused && ! sessionTold && ! sessionWritten())
    {
        lines.add (sessionLine (secondsWaited));
        sessionTold = sessionLost = true;
    }

    for (size_t i = 0; i < taken.size(); ++i)
    {
        auto& t = taken[i];
        const auto state = t.write->state();
        if (t.told || isSession (*t.write) || state == State::placed || replacedByNewer (i))
            continue;
        t.told = true;
        const auto path = "\"" + t.write->target().getFullPathName() + "\"";
        switch (state)
        {
            case State::failed:
                lines.add (path + " could not be saved: " + t.write->failure() + ".");
                break;
            case State::placing:
                lines.add (path + " may not be saved: the disk was still putting it in place when the quit's time was up."
                                  " The file holds the new content or what it held before.");
                break;
            case State::waiting:
            case State::withdrawn:
            case State::placed:
                lines.add (path + " was not saved: " + waitedText (secondsWaited) + ". The file was left as it was.");
                break;
        }
    }
    return lines;
}

bool QuitSaves::sessionSaidLost() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return sessionLost;
}

bool QuitSaves::sessionSaved() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return sessionWritten();
}

int QuitSaves::exitCode() const
{
    const std::lock_guard<std::mutex> hold (lock);
    if (sessionRefused || (sessionExpected && (sessionLost || ! sessionWritten())))
        return 1;
    for (size_t i = 0; i < taken.size(); ++i)
        if (! isSession (*taken[i].write) && taken[i].write->state() != guardedio::PendingWrite::State::placed
            && ! replacedByNewer (i))
            return 1;
    return 0;
}

QuitSaves& QuitSaves::forTheApp()
{
    // Never destroyed: the deadline may come while the process runs its static destructors.
    static auto* saves = new QuitSaves();
    return *saves;
}

//==============================================================================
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

void armQuitDeadline (QuitSaves& saves, double giveUpSeconds, double endSeconds)
{
    if (deadlineArmed.exchange (true))
        return;

    // Detached and holding nothing but the time: it outlives every object the teardown deletes.
    const auto armedAt = std::chrono::steady_clock::now();
    std::thread ([&saves, giveUpSeconds, endSeconds, armedAt]
    {
        std::this_thread::sleep_until (armedAt + std::chrono::duration<double> (giveUpSeconds));
        saves.giveUp (0);
        // What the saves left beside their files goes before the process does, and before the
        // lines are said, so that a save cut short is said as it ended.
        const auto left = armedAt + std::chrono::duration<double> (endSeconds) - std::chrono::steady_clock::now();
        saves.finishRemovals ((int) std::chrono::duration_cast<std::chrono::milliseconds> (left).count());
        for (const auto& line : saves.untold (giveUpSeconds))
            say (line.toStdString());
        ::_exit (saves.exitCode());
    }).detach();
}

void keepSessionWhenDisplayLost (std::function<int()> keep)
{
    displayLostKeeper() = std::move (keep);
    // A display that goes away breaks its socket: a write to it must fail with an error that
    // Xlib hears and hands to the keeper, not end the process by signal before the session is kept.
    std::signal (SIGPIPE, SIG_IGN);
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    // Found where the framework loaded Xlib; an Xlib older than this call keeps its own exit.
    void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (x11 == nullptr)
        return;
    using SetExitHandler = void (*) (::Display*, void (*) (::Display*, void*), void*);
    if (auto set = reinterpret_cast<SetExitHandler> (::dlsym (x11, "XSetIOErrorExitHandler")))
        set (display, keepSessionOnBrokenDisplay, nullptr);
    ::dlclose (x11);
}
