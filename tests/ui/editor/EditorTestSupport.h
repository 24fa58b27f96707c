#pragma once

// Fakes for the editor's platform seams and a small fixture that opens an editor on a prepared
// processor without a display.

#include "support/HostHarness.h"
#include "support/SessionBlocks.h"
#include "ui/editor/PluginEditor.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace editortest
{
class FakeKeys : public HeldKeySource
{
public:
    bool focused = true;
    std::set<int> down;
    // The window that key changes are reported to, through its peer, as the platform does.
    juce::Component::SafePointer<juce::Component> window;
    // Key changes (character code, down) the platform has taken in but not dispatched yet.
    std::vector<std::pair<int, bool>> pending;
    int dispatches = 0;

    bool windowHasFocus (const juce::Component&) const override { return focused; }
    bool isKeyDown (int code) const override { return down.count (code) > 0; }

    void dispatchPendingEvents() override
    {
        ++dispatches;
        const auto events = std::move (pending);
        pending.clear();
        for (const auto& [code, isDown] : events)
            report (code, isDown);
    }

    // A key change handled now: the held set changes first, then the window's peer hands the
    // change to the focused control and on up to the window, and a press also as a typed key.
    void report (int code, bool isDown)
    {
        if (isDown)
            down.insert (code);
        else
            down.erase (code);

        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr)
            return;
        peer->handleKeyUpOrDown (isDown);
        if (isDown)
            peer->handleKeyPress (code, (juce::juce_wchar) code);
    }

    void press (int code) { report (code, true); }
    void release (int code) { report (code, false); }
    void tap (int code)
    {
        press (code);
        release (code);
    }
};

class FakeStandalone : public StandaloneWrapper
{
public:
    bool found = true;
    std::vector<juce::String> calls;

    // The system's MIDI inputs by identifier, and those switched on, in the order of the calls.
    std::vector<juce::String> devices;
    std::vector<juce::String> enabled;

    bool windowFound() const override { return found; }
    void showAudioSettingsDialog() override { calls.push_back ("settings"); }
    void saveStateToFile() override { calls.push_back ("save"); }
    void loadStateFromFile() override { calls.push_back ("load"); }
    void resetToDefaultState() override { calls.push_back ("reset"); }

    juce::Array<juce::MidiDeviceInfo> availableMidiInputs() const override
    {
        juce::Array<juce::MidiDeviceInfo> list;
        for (const auto& id : devices)
            list.add (juce::MidiDeviceInfo ("Device " + id, id));
        return list;
    }
    void enableMidiInput (const juce::String& identifier) override { enabled.push_back (identifier); }
};

// The last menu the editor or the pad row asked to show, and how to answer it.
struct MenuCapture
{
    juce::PopupMenu menu;
    juce::Component* target = nullptr;
    std::function<void (int)> onResult;
    int shown = 0;

    MenuShower shower()
    {
        return [this] (const juce::PopupMenu& m, juce::Component& t, std::function<void (int)> cb)
        {
            menu = m;
            target = &t;
            onResult = std::move (cb);
            ++shown;
        };
    }

    // Item texts and ids, separators left out.
    std::vector<std::pair<int, juce::String>> items() const
    {
        std::vector<std::pair<int, juce::String>> out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                out.emplace_back (it.getItem().itemID, it.getItem().text);
        return out;
    }

    bool ticked (int id) const
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isTicked;
        return false;
    }
};

// The questions the editor asked, and how to answer the last one.
struct ConfirmCapture
{
    std::vector<PresetPopups::Question> asked;
    std::function<void (bool)> answer;

    Confirmation asker()
    {
        return [this] (const PresetPopups::Question& q, std::function<void (bool)> onAnswer)
        {
            asked.push_back (q);
            answer = std::move (onAnswer);
        };
    }
};

// Delayed calls, kept until the test runs them.
struct DelayCapture
{
    std::vector<std::pair<int, std::function<void()>>> pending;

    DelayedCall caller()
    {
        return [this] (int ms, std::function<void()> fn) { pending.emplace_back (ms, std::move (fn)); };
    }

    void runAll()
    {
        auto calls = std::move (pending);
        pending.clear();
        for (auto& [ms, fn] : calls)
            fn();
    }
};

// A mouse press or release as the framework would hand it to a component.
inline juce::MouseEvent mouseEvent (juce::Component& c, bool rightButton = false)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> pos (c.getWidth() * 0.5f, c.getHeight() * 0.5f);
    const auto mods = rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys (mods),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, pos, now, 1, false);
}

// A learned binding of controller (or note + 128) `cc` on a channel index to a learn target.
inline void bind (MidiLearn& learn, int channel, int cc, const char* param)
{
    MidiLearn::Mapping m;
    m.ch = channel;
    m.cc = cc;
    m.param = param;
    learn.insertMapping (m);
}

inline void click (juce::Component& c, bool rightButton = false)
{
    c.mouseDown (mouseEvent (c, rightButton));
    c.mouseUp (mouseEvent (c, rightButton));
}

struct EditorFixture
{
    explicit EditorFixture (int audioBlockSize = 512) : host (48000.0, audioBlockSize) {}

    testsupport::HostHarness host;
    std::shared_ptr<FakeKeys> keys = std::make_shared<FakeKeys>();
    std::shared_ptr<FakeStandalone> standalone;   // none: running as a plug-in
    std::optional<juce::Rectangle<int>> display;  // none: no main display
    MenuCapture menus;
    ConfirmCapture confirms;
    DelayCapture delays;
    // The millisecond clock the editor sees; tests move it by hand.
    juce::uint32 clockMs = 1000000;

    HowlgateAudioProcessor& processor() { return host.processor(); }

    EditorPlatform platform()
    {
        EditorPlatform p;
        p.keys = keys;
        p.standalone = standalone;
        p.mainDisplayUserArea = [this] { return display; };
        p.showMenu = menus.shower();
        p.confirm = confirms.asker();
        p.callAfterDelay = delays.caller();
        p.millisecondCounter = [this] { return clockMs; };
        p.millisecondCounterHiRes = [this] { return (double) clockMs; };
        return p;
    }

    std::unique_ptr<HowlgateAudioProcessorEditor> open()
    {
        return std::make_unique<HowlgateAudioProcessorEditor> (processor(), platform());
    }

    // One tick of the editor's timer, the clock moved on by its period as in the app.
    void tick (HowlgateAudioProcessorEditor& editor)
    {
        clockMs += HowlgateAudioProcessorEditor::timerMs;
        editor.timerCallback();
    }

    // A key pressed or let go, then the tick whose poll reads it.
    void key (HowlgateAudioProcessorEditor& editor, int code, bool down)
    {
        if (down)
            keys->press (code);
        else
            keys->release (code);
        tick (editor);
    }
};

// The editor inside a top-level window on the desktop, as the standalone app shows it, with its
// key readings from `withKeys`. Needs a display.
struct DesktopEditor : EditorFixture
{
    juce::Component window;
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;

    explicit DesktopEditor (std::shared_ptr<FakeKeys> withKeys = std::make_shared<FakeKeys>(), int audioBlockSize = 512)
        : EditorFixture (audioBlockSize)
    {
        keys = std::move (withKeys);
        editor = open();
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        keys->window = &window;
    }

    ~DesktopEditor()
    {
        editor.reset();
        window.removeFromDesktop();
    }

    SirenPanel& panel() { return *editor->sirenPanel; }
    DubSirenSynth& synth() { return processor().synth; }
};

// The state the app keeps when the window closes, after `play` ran in an editor of its own.
template <typename Play>
juce::MemoryBlock sessionAfter (Play&& play)
{
    EditorFixture f;
    {
        auto editor = f.open();
        play (*editor);
    }
    return testsupport::saveSession (f.processor());
}

// A restart: a new processor restores the saved state before its editor opens, as the wrapper
// does, and the editor has ticked once.
struct Restarted
{
    EditorFixture f;
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;

    explicit Restarted (const juce::MemoryBlock& state)
    {
        testsupport::loadSession (f.processor(), state);
        editor = f.open();
        f.tick (*editor);
    }
};
} // namespace editortest
