#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/kit/PresetPopups.h"
#include <functional>
#include <memory>
#include <optional>

// The editor's links to the platform: held keys, the main display, the standalone app's window
// and its MIDI inputs, popup menus, delayed callbacks and the clock. Each is a small replaceable piece so that tests drive the
// editor's decisions with a fake and never open a popup or wait for a clock; the framework's
// versions are the defaults.

// Shows a popup menu next to `target` and later reports the chosen item id (0 when dismissed).
using MenuShower = std::function<void (const juce::PopupMenu& menu, juce::Component& target,
                                       std::function<void (int)> onResult)>;

// Calls `fn` once on the message thread after `ms` milliseconds.
using DelayedCall = std::function<void (int ms, std::function<void()> fn)>;

// Tells the performer something in a small alert with one button, and returns at once.
using AlertShower = std::function<void (const juce::String& title, const juce::String& message)>;

// Asks an OK/Cancel question, and later reports true when the confirming button was chosen.
using Confirmation = std::function<void (const PresetPopups::Question& question, std::function<void (bool)> onAnswer)>;

// The computer keys held down, read by the editor at every key change its window reports and
// again at every tick.
class HeldKeySource
{
public:
    virtual ~HeldKeySource() = default;
    // Whether the native window that shows `editor` has keyboard focus.
    virtual bool windowHasFocus (const juce::Component& editor) const = 0;
    // Whether the key that types this character code is down now.
    virtual bool isKeyDown (int characterCode) const = 0;
    // Whether a held key may reach the window as pairs of a release and a press (X11 does so
    // unless the server grants detectable auto-repeat, which this asks for).
    virtual bool heldKeysRepeatAsReleases() { return false; }
    // Hands the windows every input event that the platform has already taken in but not yet
    // dispatched. Left alone, such an event waits for the next one to arrive: a tap's press until
    // its own release, a release until the performer touches the keyboard again, the exposure of
    // the area a closed menu or dialog uncovered until anything else happens. What the events do
    // may close the window and delete the editor that asks.
    virtual void dispatchPendingEvents() = 0;
};

// The standalone app's window and the operations of its plug-in holder. Every operation looks
// the window up again and does nothing when it is gone.
class StandaloneWrapper
{
public:
    virtual ~StandaloneWrapper() = default;
    // Running as the standalone app, and its window with a plug-in holder is on the desktop.
    virtual bool windowFound() const = 0;
    virtual void showAudioSettingsDialog() = 0;
    // Ask for a file, then save or load the processor's whole state there (StateFiles.h).
    virtual void saveStateToFile() = 0;
    virtual void loadStateFromFile() = 0;
    // Rebuilds the processor from scratch; the window deletes the current editor on the way.
    virtual void resetToDefaultState() = 0;
    // The MIDI inputs the system offers now, in its own order.
    virtual juce::Array<juce::MidiDeviceInfo> availableMidiInputs() const = 0;
    // Switches one input on in the standalone window's device manager.
    virtual void enableMidiInput (const juce::String& identifier) = 0;
};

// Every MIDI input the system offers is switched on in the standalone app, so that a device can
// be learned at once; devices that appear later are taken at the next call. Does nothing as a
// plug-in or while the window is not found.
void enableAllStandaloneMidiInputs (StandaloneWrapper& wrapper);
void enableAllStandaloneMidiInputs();

struct EditorPlatform
{
    std::shared_ptr<HeldKeySource> keys;
    std::shared_ptr<StandaloneWrapper> standalone;
    // User area of the main display (what menu bar and dock leave), or nothing without a display.
    std::function<std::optional<juce::Rectangle<int>>()> mainDisplayUserArea;
    // User area of the display that holds most of `screenArea` (a window's place on the screen),
    // or nothing without a display.
    std::function<std::optional<juce::Rectangle<int>> (juce::Rectangle<int> screenArea)> displayUserAreaFor;
    // The frame the window system draws around a window on the desktop (its title bar and
    // borders, when it draws them); none when it draws none or has not said yet.
    std::function<juce::BorderSize<int> (const juce::Component& window)> windowFrame;
    MenuShower showMenu;
    // Asks before a step that cannot be undone.
    Confirmation confirm;
    DelayedCall callAfterDelay;
    // The framework's 32-bit millisecond counter and its high-resolution twin; the learn
    // visuals time themselves by them.
    std::function<juce::uint32()> millisecondCounter;
    std::function<double()> millisecondCounterHiRes;

    // The framework's key state, window, displays, menus and timers.
    static EditorPlatform framework();
};

namespace editorseams
{
MenuShower asyncMenuShower();
DelayedCall timerDelayedCall();
AlertShower asyncAlert();
// An OK/Cancel box in the look of the preset kit's, in which only a click on the confirming button
// confirms: Cancel holds the keyboard focus, Return and Escape, and closing the box cancels too.
std::unique_ptr<juce::AlertWindow> cancelFirstBox (const PresetPopups::Question& question);
// Shows that box and reports its answer once it closes.
Confirmation cancelFirstConfirmation();
std::shared_ptr<StandaloneWrapper> frameworkStandalone (AlertShower showAlert = asyncAlert());
// The framework's windows take every event already waiting in the display connection's queue.
void dispatchQueuedWindowEvents();
// Asks the X server, once per display connection, to repeat held keys as presses alone
// (detectable auto-repeat). Whether it is granted; false without a display connection.
bool askForDetectableAutoRepeat();
} // namespace editorseams
