// Key changes as a window reports them: through its peer to the focused control and up to the
// window, often a press and its release in one pass of the event loop between two ticks, or held
// back by the platform until the editor's tick asks for them.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

using editortest::EditorFixture;

namespace
{
struct KeyWindow : editortest::DesktopEditor
{
    void tick() { EditorFixture::tick (*editor); }
    bool lamp (PadBank::PadId id) { return editor->padBank->pads[id]->lit; }
};
} // namespace

// Each row says whether the key acted since it was last asked, and forgets it.
TEST (EditorKeyEvents, ATapBetweenTwoTicksActsOnceAndATickRepeatsNothing)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "key changes reach the editor through a window's peer";

    constexpr float slotPitch = 1234.0f, otherPitch = 321.0f;
    const struct
    {
        int code;
        const char* what;
        std::function<bool (KeyWindow&)> acted;
    } rows[] = {
        { 'c', "C crashes", [] (KeyWindow& w) { return w.processor().crashRequest.exchange (false); } },
        { '1', "1 plays slot S1",
          [] (KeyWindow& w)
          {
              const bool recalled = w.synth().ruPitch.load() == slotPitch;
              w.synth().ruPitch.store (otherPitch);
              return recalled;
          } },
        { 'h', "H toggles HOLD",
          [last = false] (KeyWindow& w) mutable
          {
              const bool now = w.panel().holdButton.getToggleState();
              return std::exchange (last, now) != now;
          } },
        { 'i', "I toggles the echo freeze",
          [last = false] (KeyWindow& w) mutable
          {
              const bool now = w.processor().delay.freeze.load();
              return std::exchange (last, now) != now;
          } },
        { 'm', "M toggles the dry mute",
          [last = false] (KeyWindow& w) mutable
          {
              const bool now = w.processor().audioEngine.dryMute.load();
              return std::exchange (last, now) != now;
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        KeyWindow w;
        w.panel().slots[0].ruPitch = slotPitch;
        w.tick();
        ASSERT_FALSE (row.acted (w));

        w.keys->tap (row.code);
        EXPECT_TRUE (row.acted (w)) << "the press and release came in one pass, before any tick";
        for (int i = 0; i < 4; ++i)
            w.tick();
        EXPECT_FALSE (row.acted (w)) << "the ticks after the tap act again";

        // A second tap right after the first: each counts, also before the first one's
        // shortest hold has passed.
        w.keys->tap (row.code);
        EXPECT_TRUE (row.acted (w));
        w.keys->tap (row.code);
        EXPECT_TRUE (row.acted (w)) << "the second of two quick taps was lost";
        for (int i = 0; i < 4; ++i)
            w.tick();
        EXPECT_FALSE (row.acted (w));
    }
}

// A performer's tap is heard however briefly the key was down: the gate opens at once and the
// engine holds it for exactly one tick of audio, then lets go.
TEST (EditorKeyEvents, AQuickTapOfAHeldKeyOpensTheGateForTheShortestHold)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "key changes reach the editor through a window's peer";

    KeyWindow w;
    const int tickSamples = (int) std::lround (w.host.sampleRate() * HowlgateAudioProcessorEditor::timerMs / 1000.0);
    EXPECT_EQ (testsupport::peakOf (w.host.renderSamples (tickSamples)), 0.0f) << "silent before the tap";

    w.keys->tap (' ');
    EXPECT_TRUE (w.synth().active.load());
    EXPECT_FALSE (w.panel().triggerButton.getToggleState()) << "the key was let go";
    const auto heldPart = w.host.renderSamples (tickSamples - 1);
    EXPECT_TRUE (w.synth().active.load()) << "one sample short of a tick";
    w.host.renderSamples (1);
    EXPECT_FALSE (w.synth().active.load()) << "a tick of audio after the tap";

    const float heldPeakDb = juce::Decibels::gainToDecibels (testsupport::peakOf (heldPart), -200.0f);
    EXPECT_GT (heldPeakDb, -20.0f) << "the tap sounded for one tick";
}

// The platform has taken a key change in but not dispatched it (it sits in the display
// connection's queue): the tick asks for it, so the change acts by the end of that tick.
TEST (EditorKeyEvents, AKeyChangeHeldBackByThePlatformActsByTheNextTick)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "key changes reach the editor through a window's peer";

    KeyWindow w;
    w.keys->press (' ');
    ASSERT_TRUE (w.synth().active.load());
    w.tick();
    w.tick();
    ASSERT_TRUE (w.synth().active.load());

    w.keys->pending.emplace_back (' ', false);
    w.tick();
    EXPECT_TRUE (w.keys->pending.empty());
    EXPECT_FALSE (w.panel().triggerButton.getToggleState()) << "SPACE was let go; the siren must stop by this tick";
    EXPECT_FALSE (w.lamp (PadBank::TRIGGER));
    w.host.renderSamples (4 * w.host.blockSize());
    EXPECT_FALSE (w.synth().active.load()) << "and the engine closes the gate once the press's shortest hold passed";

    w.keys->pending.emplace_back ('c', true);
    w.keys->pending.emplace_back ('c', false);
    w.tick();
    EXPECT_TRUE (w.processor().crashRequest.exchange (false)) << "a held-back tap of C crashes by the next tick";
}
