#include "ui/editor/AppQuit.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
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
        ::_exit (deadlineExitCode.load());
    }).detach();
}
