// A mouse click on a pad let go at once: the pad reports its press and release as they come,
// and the engine holds the press for its shortest hold, so the click is heard, once.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using editortest::EditorFixture;

namespace
{
struct PadClicks : ::testing::Test, EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;

    void SetUp() override { editor = open(); }

    PadBank::Pad& pad (PadBank::PadId id) { return *editor->padBank->pads[id]; }
    SirenPanel& panel() { return *editor->sirenPanel; }
    DubSirenSynth& synth() { return processor().synth; }

    // A click whose button goes up in the same millisecond.
    void quickClick (PadBank::PadId id)
    {
        pad (id).mouseDown (editortest::mouseEvent (pad (id)));
        pad (id).mouseUp (editortest::mouseEvent (pad (id)));
    }

    // More than one tick of audio: every shortest hold has passed.
    void renderPastTheShortestHold() { host.renderSamples (4 * host.blockSize()); }
};
} // namespace

// Each row: what the pad does in the engine while it holds. A quick click does it from the next
// block on, for the shortest hold, and then no more.
TEST_F (PadClicks, AQuickClickOnAPlayingPadIsHeardOnce)
{
    const struct
    {
        PadBank::PadId id;
        std::function<bool()> on;
    } rows[] = {
        { PadBank::S1, [this] { return synth().active.load(); } },
        { PadBank::S4, [this] { return synth().active.load(); } },
        { PadBank::TRIGGER, [this] { return synth().active.load(); } },
        { PadBank::FAST, [this] { return synth().wailFast.load(); } },
        { PadBank::SLOW, [this] { return synth().wailSlow.load(); } },
        { PadBank::RISE, [this] { return synth().riseHold.load(); } },
        { PadBank::DIVE, [this] { return synth().diveHold.load(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (PadBank::cids[row.id]);
        ASSERT_FALSE (row.on());
        ASSERT_FALSE (synth().active.load());

        quickClick (row.id);
        EXPECT_FALSE (pad (row.id).lit) << "the pad goes dark with the mouse";
        host.renderBlock();
        EXPECT_TRUE (row.on()) << "the click was let go before any block";
        EXPECT_TRUE (synth().active.load()) << "and opened the gate";

        renderPastTheShortestHold();
        EXPECT_FALSE (row.on());
        EXPECT_FALSE (synth().active.load());
        EXPECT_TRUE (delays.pending.empty()) << "nothing waits on the message thread";
        host.renderSamples (48000); // the decay, through echo and springs
    }
}

// SPIN's throw is played, not held open like the gate: a quick click throws the echo's loop from
// the next block for the shortest hold and then lets it glide back.
TEST_F (PadClicks, AQuickClickOnSpinThrowsTheEchoForTheShortestHold)
{
    auto& delay = processor().delay;
    const float performers = delay.performerFeedback();
    ASSERT_LT (performers, DelayProcessor::throwFeedback);

    quickClick (PadBank::SPIN);
    EXPECT_FALSE (delay.throwHeld()) << "let go before any block";
    host.renderBlock();
    EXPECT_EQ (delay.feedbackSmoother.getTargetValue(), DelayProcessor::throwFeedback);

    renderPastTheShortestHold();
    EXPECT_EQ (delay.feedbackSmoother.getTargetValue(), performers);
    EXPECT_EQ (delay.performerFeedback(), performers) << "the click set nothing";
}

TEST_F (PadClicks, AQuickClickOnALatchOrCrashActsOnce)
{
    auto& p = processor();
    const struct
    {
        PadBank::PadId id;
        std::function<bool()> on;
    } rows[] = {
        { PadBank::HOLD, [this] { return panel().holdButton.getToggleState(); } },
        { PadBank::INF, [&p] { return p.delay.freeze.load(); } },
        { PadBank::MUTE, [&p] { return p.audioEngine.dryMute.load(); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (PadBank::cids[row.id]);
        quickClick (row.id);
        tick (*editor);
        EXPECT_TRUE (row.on()) << "latched by the press, not undone by the release";
        EXPECT_TRUE (pad (row.id).lit);
        quickClick (row.id);
        tick (*editor);
        EXPECT_FALSE (row.on());
    }

    quickClick (PadBank::CRASH);
    EXPECT_TRUE (p.crashRequest.exchange (false)) << "one crash";
    tick (*editor);
    EXPECT_FALSE (p.crashRequest.load());
}

// A second click before any block: each click restarts the voice at the next block, and the gate
// closes one shortest hold after the block that took them. A restart puts the step sequence back
// at its first step, so a step moved on by hand before a click shows whether a restart came.
TEST_F (PadClicks, TwoQuickClicksEachStartTheVoice)
{
    const auto moveTheStepOn = [this] { synth().stepIndex = 5; };
    const auto restarted = [this] { return synth().stepIndex == 0; };

    moveTheStepOn();
    quickClick (PadBank::TRIGGER);
    host.renderBlock (1);
    EXPECT_TRUE (restarted()) << "the block took the restart";
    moveTheStepOn();
    quickClick (PadBank::TRIGGER);
    EXPECT_TRUE (synth().active.load());
    host.renderBlock (1);
    EXPECT_TRUE (restarted()) << "the second click was lost";

    moveTheStepOn();
    renderPastTheShortestHold();
    EXPECT_FALSE (synth().active.load());
    EXPECT_FALSE (restarted()) << "no restart was left waiting";
}
