// The framework's display connection is asked for its Xlib handle, from Xlib's own headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
juce::String appName()
{
    return juce::CharPointer_UTF8 (JucePlugin_Name);
}

juce::String quoted (const juce::File& f)
{
    return "\"" + f.getFullPathName() + "\"";
}

juce::String errnoText (int error)
{
    return juce::String::fromUTF8 (std::strerror (error));
}

// What the running instrument answers a knock with.
constexpr char cameForward = 'F';
constexpr char hasNoWindow = 'N';

// FNV-1a, 64 bits: the same path gives the same name in every process and every build.
juce::uint64 pathHash (const juce::String& path)
{
    juce::uint64 h = 14695981039346656037ull;
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        h ^= (juce::uint8) *p;
        h *= 1099511628211ull;
    }
    return h;
}

// The abstract address; its length counts the leading zero byte and the name, no terminator.
socklen_t abstractAddress (const std::string& name, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    const auto length = std::min (name.size(), sizeof (address.sun_path) - 1);
    std::memcpy (address.sun_path + 1, name.data(), length);
    return (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);
}

// The user and process at the other end of a connected unix socket.
bool peerOf (int socket, ucred& peer)
{
    socklen_t length = sizeof (peer);
    return ::getsockopt (socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof (peer);
}

int millisecondsLeft (juce::uint32 deadline)
{
    const auto now = juce::Time::getMillisecondCounter();
    return now >= deadline ? 0 : (int) (deadline - now);
}
} // namespace

//==============================================================================
juce::File InstanceLock::lockFileFor (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

InstanceLock::InstanceLock (const juce::File& settingsFile) : lockFile (lockFileFor (settingsFile))
{
    const auto path = lockFile.getFullPathName();

    // Read-only is enough for flock. An existing file is only opened: a second start must not
    // change it in any way, not even by having it open for writing. Non-blocking, so that
    // something other than a file at its name (a pipe) cannot make the start wait.
    fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
    {
        // The first start on this settings file: its folder may be missing too.
        const auto folder = lockFile.getParentDirectory();
        if (const auto made = folder.createDirectory(); made.failed())
        {
            problem = "its folder " + quoted (folder) + " could not be made (" + made.getErrorMessage() + ")";
            return;
        }
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, S_IRUSR | S_IWUSR);
    }
    if (fd < 0)
    {
        problem = "the lock file " + quoted (lockFile) + " could not be opened (" + errnoText (errno) + ")";
        return;
    }

    int result;
    do
        result = ::flock (fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result == 0)
    {
        state = State::held;
        return;
    }
    if (errno == EWOULDBLOCK)
    {
        state = State::heldByAnother;
        return;
    }
    problem = "the lock file " + quoted (lockFile) + " could not be locked (" + errnoText (errno) + ")";
}

InstanceLock::~InstanceLock()
{
    // Closing the only descriptor of its open file description lets go of the lock.
    if (fd >= 0)
        ::close (fd);
}

//==============================================================================
std::string InstanceDoor::addressFor (const juce::File& settingsFile)
{
    return ("tolvane-siren/instance/" + juce::String ((juce::int64) ::getuid()) + "/"
            + juce::String::toHexString ((juce::int64) pathHash (settingsFile.getFullPathName())).paddedLeft ('0', 16))
        .toStdString();
}

InstanceDoor::InstanceDoor (const juce::File& settingsFile, std::function<bool()> onKnockIn) : onKnock (std::move (onKnockIn))
{
    const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
    {
        problem = "no socket (" + errnoText (errno) + ")";
        return;
    }

    sockaddr_un address;
    const auto length = abstractAddress (addressFor (settingsFile), address);
    // The name is taken while a process has it bound: by an instrument that still quits, or by
    // another user's process, whose knocks this door could never tell apart.
    if (::bind (s, reinterpret_cast<const sockaddr*> (&address), length) != 0 || ::listen (s, 8) != 0)
    {
        problem = "the address could not be had (" + errnoText (errno) + ")";
        ::close (s);
        return;
    }

    fd = s;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { answerKnocks(); });
        registered = true;
    }
}

InstanceDoor::~InstanceDoor()
{
    if (fd < 0)
        return;
    if (registered)
        juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
}

void InstanceDoor::answerKnocks()
{
    if (fd < 0)
        return;

    for (;;)
    {
        const int c = ::accept4 (fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // none waiting (EAGAIN), or nothing more to take now
        }

        ucred peer {};
        if (peerOf (c, peer) && peer.uid == ::getuid())
        {
            const char answer = onKnock && onKnock() ? cameForward : hasNoWindow;
            // One byte into an empty socket's buffer: never blocks; a knocker gone is no matter.
            if (::send (c, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {}
        }
        ::close (c);
    }
}

InstanceDoor::Answer InstanceDoor::knock (const juce::File& settingsFile, int timeoutMs)
{
    Answer answer;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return answer;

    sockaddr_un address;
    const auto length = abstractAddress (addressFor (settingsFile), address);

    // A unix socket connects at once, or finds the listener's queue full (EAGAIN): then again
    // a little later, within the time given.
    int connected;
    for (;;)
    {
        connected = ::connect (s, reinterpret_cast<const sockaddr*> (&address), length);
        if (connected == 0 || (errno != EAGAIN && errno != EINTR) || millisecondsLeft (deadline) == 0)
            break;
        ::usleep (5000);
    }
    if (connected != 0 && errno == EINPROGRESS)
    {
        pollfd out { s, POLLOUT, 0 };
        int error = 0;
        socklen_t errorLength = sizeof (error);
        if (::poll (&out, 1, millisecondsLeft (deadline)) == 1
            && ::getsockopt (s, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0)
            connected = 0;
    }

    ucred peer {};
    if (connected != 0 || ! peerOf (s, peer) || peer.uid != ::getuid())
    {
        ::close (s);
        return answer;
    }

    answer.pid = (int) peer.pid;
    answer.kind = Answer::Kind::noAnswer;
    for (;;)
    {
        pollfd in { s, POLLIN, 0 };
        const int ready = ::poll (&in, 1, millisecondsLeft (deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            break;
        char reply = 0;
        const auto got = ::recv (s, &reply, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got == 1)
            answer.kind = reply == cameForward ? Answer::Kind::broughtForward : Answer::Kind::noWindow;
        break;
    }
    ::close (s);
    return answer;
}

//==============================================================================
namespace appwindow
{
bool displayOpened()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->getDisplay() != nullptr;
}

bool bringToFront (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;

    // The framework only asks a window manager to activate the window, which brings back a
    // minimised one too; mapping it is what brings it back without one (ICCCM), and raises it.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        if (auto* display = windowSystem->getDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xMapRaised (display, (::Window) peer->getNativeHandle());
            juce::X11Symbols::getInstance()->xFlush (display);
        }
    }
    window.setVisible (true);
    window.toFront (true);

    // A dialog or alert of the window's stays in front of it, and keeps the keyboard.
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = modal.getNumModalComponents(); --i >= 0;)
        if (auto* c = modal.getModalComponent (i); c != nullptr && c->isOnDesktop())
            c->toFront (i == 0);
    return true;
}
} // namespace appwindow

//==============================================================================
namespace instancetext
{
juce::String alreadyRunningTitle()
{
    return appName() + " is already running";
}

juce::String alreadyRunning (const juce::File& settingsFile, const InstanceDoor::Answer& answer)
{
    auto text = appName() + " is already running";
    if (answer.pid > 0)
        text << " (process " << answer.pid << ")";
    text << " on the settings file " << quoted (settingsFile) << ". ";

    switch (answer.kind)
    {
        case InstanceDoor::Answer::Kind::broughtForward:
            text << "Its window has been brought to the front.";
            break;
        case InstanceDoor::Answer::Kind::noWindow:
            text << "It is starting or closing: its window could not be brought to the front.";
            break;
        case InstanceDoor::Answer::Kind::noAnswer:
        case InstanceDoor::Answer::Kind::nobody:
            text << "Its window could not be brought to the front: look for it on your desktop.";
            break;
    }

    return text + " One instrument plays from one settings file at a time, so this second start ends here "
                  "and leaves the running one and its files as they are.";
}

juce::String lockUnavailable (const juce::File& settingsFile, const InstanceLock& lock)
{
    return "Could not make sure that no other " + appName() + " runs on the settings file " + quoted (settingsFile) + ": "
         + lock.getProblem() + ". Starting anyway; a second start on this file would not be stopped.";
}

juce::String noDisplay (const char* displayVariable)
{
    auto text = appName() + " needs a display to show its window, and none could be opened: ";
    if (displayVariable == nullptr)
        text << "DISPLAY is not set, and the default display \":0.0\" tried in its place did not answer.";
    else if (*displayVariable == 0)
        text << "DISPLAY is empty, and the default display \":0.0\" tried in its place did not answer.";
    else
        text << "DISPLAY is \"" << juce::String::fromUTF8 (displayVariable) << "\", and no display answered there.";
    return text + " Start it from a desktop session, or with DISPLAY naming a running X display.";
}
} // namespace instancetext
