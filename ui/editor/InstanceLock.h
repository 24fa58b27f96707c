#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace juce
{
class Component;
}

// One instrument per settings file: the standalone app's decisions at start, kept apart from the
// app class so that tests make them in their own process.
//
// - The lock: an exclusive flock on a file beside the settings file (its name + ".lock", created
//   empty, never written and never removed), taken before the session touches anything. The
//   system lets go of it when the process ends, however it ends (a crash, kill -9).
// - The door: the instrument that holds the lock listens on a unix socket in Linux's abstract
//   namespace (no file on disk), named after the user and the settings file's path. A second
//   start knocks; the running instrument answers whether it brought its window to the front.
//   Only a process of the same user is answered, and a second start only believes an instrument
//   of its own user.

// What the standalone app's process ends with, besides 0 (the session and every save at the quit
// were written).
namespace appexit
{
// A save was not written (QuitSaves::exitCode decides it).
constexpr int saveNotWritten = 1;
// Another instrument already runs on the same settings file: this start touched nothing and ended.
constexpr int alreadyRunning = 3;
// No display could be opened: the app ended before it touched any file.
constexpr int noDisplay = 4;
} // namespace appexit

class InstanceLock
{
public:
    enum class State
    {
        // This object holds the lock: the settings file is this process's.
        held,
        // Another open lock on the same file holds it: another instrument runs on these settings.
        heldByAnother,
        // The lock file could not be opened or locked at all (see getProblem).
        unavailable
    };

    // Tries once, at once; never waits. Creates the settings file's folder and the lock file when
    // they are missing, and only then. The descriptor is closed on exec.
    explicit InstanceLock (const juce::File& settingsFile);
    // Lets go of the lock (when held) and closes the file; the file stays.
    ~InstanceLock();

    State getState() const noexcept { return state; }
    bool isHeld() const noexcept { return state == State::held; }
    // Why the lock is unavailable, in words; empty otherwise.
    const juce::String& getProblem() const noexcept { return problem; }
    const juce::File& getLockFile() const noexcept { return lockFile; }

    // The lock file of a settings file: beside it, its name with ".lock" after it.
    static juce::File lockFileFor (const juce::File& settingsFile);

private:
    juce::File lockFile;
    int fd = -1;
    State state = State::unavailable;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};

class InstanceDoor
{
public:
    // What a knock found.
    struct Answer
    {
        enum class Kind
        {
            // Nobody listens (the instrument is still starting, or is quitting), or one of another
            // user holds the name.
            nobody,
            // The running instrument brought its window to the front.
            broughtForward,
            // It answered, but has no window to bring forward (it is starting or quitting).
            noWindow,
            // It took the knock but did not answer within the time given.
            noAnswer
        };

        Kind kind = Kind::nobody;
        // The process that listens, when one of the same user was reached; 0 otherwise.
        int pid = 0;
    };

    // Listens for the object's life. `onKnock` runs on the message thread for each knock and says
    // whether the window came to the front. Once the framework's message loop exists, knocks are
    // taken as they come; `answerKnocks` takes those waiting now.
    InstanceDoor (const juce::File& settingsFile, std::function<bool()> onKnock);
    ~InstanceDoor();

    bool isListening() const noexcept { return fd >= 0; }
    // Why it does not listen, in words; empty while it does.
    const juce::String& getProblem() const noexcept { return problem; }

    // Takes every knock waiting now: answers those of the same user, drops the others. Never waits.
    void answerKnocks();

    // The second start's side: knocks on the door of the instrument running on `settingsFile` and
    // waits up to `timeoutMs` for its answer. Never waits longer, whatever the other side does.
    static Answer knock (const juce::File& settingsFile, int timeoutMs);

    // The abstract socket's name (without the leading zero byte): the user's id and a hash of the
    // settings file's full path.
    static std::string addressFor (const juce::File& settingsFile);

private:
    int fd = -1;
    bool registered = false;
    std::function<bool()> onKnock;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (InstanceDoor)
};

// The app's window on the display: the framework's display connection, asked for by name.
namespace appwindow
{
// Whether the framework could open its display (it tries DISPLAY, or ":0.0" when that is unset
// or empty). Opens the framework's connection when it is not open yet; touches no file.
bool displayOpened();
// Brings a window on the desktop to the front where the display lets it: shown again when it
// was minimised (or hidden), raised and given the keyboard focus (through the window manager
// when one runs), with a dialog or an alert in front of it kept in front. False without a
// window on the desktop.
bool bringToFront (juce::Component& window);
} // namespace appwindow

// What the app says, on stderr and on screen.
namespace instancetext
{
// The alert's title when another instrument runs on the same settings file.
juce::String alreadyRunningTitle();
// What a second start says: which settings file, which process, whether its window came forward,
// and that this start ends without touching anything.
juce::String alreadyRunning (const juce::File& settingsFile, const InstanceDoor::Answer& answer);
// What the app says when the lock could not be had at all; it starts anyway.
juce::String lockUnavailable (const juce::File& settingsFile, const InstanceLock& lock);
// What the app says when no display could be opened; `displayVariable` is DISPLAY's value, or
// null when it is unset.
juce::String noDisplay (const char* displayVariable);
} // namespace instancetext
