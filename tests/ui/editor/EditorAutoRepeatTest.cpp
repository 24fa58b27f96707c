// A key held down for seconds on a window system that repeats it: X11 without detectable
// auto-repeat sends, after 600 ms and then every 40 ms, a release and a press at one server time.
// The editor must hear one press and one release, whether a tick reads the keys between the two
// halves of a pair or not. And the framework's display connection asks for detectable auto-repeat.

#include "EditorTestSupport.h"
#include "ServerAutoRepeat.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{
// Keys as X11 reports them without detectable auto-repeat.
struct RepeatingKeys : editortest::FakeKeys
{
    bool heldKeysRepeatAsReleases() override { return true; }
};

struct RepeatWindow : editortest::DesktopEditor
{
    RepeatingKeys& repeating;
    juce::uint32 startMs = clockMs;

    RepeatWindow() : DesktopEditor (std::make_shared<RepeatingKeys>()),
                     repeating (static_cast<RepeatingKeys&> (*keys))
    {
    }

    // Holds the key for holdMs on the editor's clock, t = 0 being the press, with the window
    // system's repeats and the editor's ticks every timerMs; `look` runs after every event and
    // tick. A pair that falls on a tick has that tick between its release and its press.
    void hold (int code, juce::uint32 holdMs, const std::function<void()>& look)
    {
        const auto at = [this] (juce::uint32 t) { clockMs = startMs + t; };
        const auto tickAt = [&] (juce::uint32 t)
        {
            at (t);
            editor->timerCallback();
            look();
        };

        at (0);
        repeating.report (code, true);
        look();
        for (juce::uint32 t = 1; t < holdMs; ++t)
        {
            const bool pair = t >= 600 && (t - 600) % 40 == 0;
            if (pair)
            {
                at (t);
                repeating.report (code, false);
                look();
            }
            if (t % HowlgateAudioProcessorEditor::timerMs == 0)
                tickAt (t);
            if (pair)
            {
                repeating.report (code, true);
                look();
            }
        }
        at (holdMs);
        repeating.report (code, false);
        look();
        for (int i = 1; i <= 4; ++i)
            tickAt (holdMs + (juce::uint32) i * HowlgateAudioProcessorEditor::timerMs);
    }
};

// Counts how often a state seen after every event changed.
std::function<bool (RepeatWindow&)> changes (std::function<bool (RepeatWindow&)> state)
{
    return [state, last = false] (RepeatWindow& w) mutable
    {
        const bool now = state (w);
        return std::exchange (last, now) != now;
    };
}
} // namespace

TEST (EditorAutoRepeat, AKeyHeldThroughTheServersRepeatsActsAsOnePressAndOneRelease)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "key changes reach the editor through a window's peer";

    constexpr float slotPitch = 1234.0f, otherPitch = 321.0f;
    const struct
    {
        int code;
        const char* what;
        int actions;
        std::function<std::function<bool (RepeatWindow&)>()> makeProbe;
    } rows[] = {
        { ' ', "SPACE opens the gate once and closes it once", 2,
          [] { return changes ([] (RepeatWindow& w) { return w.panel().triggerButton.getToggleState(); }); } },
        { 'w', "W holds the fast wail without a gap", 2,
          [] { return changes ([] (RepeatWindow& w) { return w.processor().uiWailFast.load(); }); } },
        { 'e', "E spins once", 2, [] { return changes ([] (RepeatWindow& w) { return w.panel().spinHeld; }); } },
        { 'h', "H toggles HOLD once", 1,
          [] { return changes ([] (RepeatWindow& w) { return w.panel().holdButton.getToggleState(); }); } },
        { 'i', "I toggles the echo freeze once", 1,
          [] { return changes ([] (RepeatWindow& w) { return w.processor().delay.freeze.load(); }); } },
        { 'm', "M toggles the dry mute once", 1,
          [] { return changes ([] (RepeatWindow& w) { return w.processor().audioEngine.dryMute.load(); }); } },
        { 'c', "C crashes once", 1,
          [] { return std::function<bool (RepeatWindow&)> ([] (RepeatWindow& w) { return w.processor().crashRequest.exchange (false); }); } },
        { '1', "1 plays slot S1 once", 1,
          [] {
              return std::function<bool (RepeatWindow&)> ([] (RepeatWindow& w)
              {
                  const bool recalled = w.synth().ruPitch.load() == slotPitch;
                  w.synth().ruPitch.store (otherPitch);
                  return recalled;
              });
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        RepeatWindow w;
        w.panel().slots[0].ruPitch = slotPitch;
        w.synth().ruPitch.store (otherPitch);
        w.editor->timerCallback();

        auto acted = row.makeProbe();
        int actions = 0;
        w.hold (row.code, 4000, [&] { actions += acted (w) ? 1 : 0; });
        EXPECT_EQ (actions, row.actions);
    }
}

// SPACE's trigger restarts the voice at every press: a held SPACE presses it once.
TEST (EditorAutoRepeat, AHeldSpaceStartsTheVoiceOnce)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "key changes reach the editor through a window's peer";

    RepeatWindow w;
    w.editor->timerCallback();
    int starts = 0;
    w.hold (' ', 4000, [&] { starts += w.synth().takeGatePress() ? 1 : 0; });
    EXPECT_EQ (starts, 1);
}

TEST (EditorAutoRepeat, TheEditorAsksTheServerForDetectableAutoRepeat)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    testsupport::HostHarness host;
    juce::Component window;
    window.setSize (400, 300);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_FALSE (serverautorepeat::detectableAutoRepeatSet()) << "a fresh connection gets a held key as release and press pairs";

    auto platform = EditorPlatform::framework();
    platform.standalone = nullptr;
    auto editor = std::make_unique<HowlgateAudioProcessorEditor> (host.processor(), platform);
    window.addAndMakeVisible (*editor);
    editor->timerCallback();

    EXPECT_TRUE (serverautorepeat::detectableAutoRepeatSet());
    EXPECT_FALSE (platform.keys->heldKeysRepeatAsReleases()) << "granted: releases need not wait for a pair";

    editor.reset();
    window.removeFromDesktop();
}
