// A mouse click on a pad shorter than one tick: the pad holds for the shortest hold of a key tap,
// so the gate spans an audio block and the click is heard, once.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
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

    int tickSamples() { return (int) std::lround (host.sampleRate() * HowlgateAudioProcessorEditor::timerMs / 1000.0); }

    // The waiting releases, run when their time has come, with the editor's tick.
    void letTimePass()
    {
        for (const auto& [ms, fn] : delays.pending)
            EXPECT_LE (ms, (int) PadBank::minimumHoldMs);
        tick (*editor);
        delays.runAll();
    }
};

bool voiceStarted (PadClicks& t) { return t.synth().ruRetrigger.exchange (false); }
} // namespace

// Each row: whether the pad's action is on now. A momentary pad is on from the click until the
// shortest hold has passed, then off; a latching pad toggles once.
TEST_F (PadClicks, AClickShorterThanATickActsOnceOnEveryPad)
{
    auto& p = processor();
    const struct
    {
        PadBank::PadId id;
        std::function<bool()> on;
    } rows[] = {
        { PadBank::S1, [this] { return synth().active.load(); } },
        { PadBank::S2, [this] { return synth().active.load(); } },
        { PadBank::S3, [this] { return synth().active.load(); } },
        { PadBank::S4, [this] { return synth().active.load(); } },
        { PadBank::TRIGGER, [this] { return synth().active.load(); } },
        { PadBank::HOLD, [this] { return panel().holdButton.getToggleState(); } },
        { PadBank::FAST, [&p] { return p.uiWailFast.load(); } },
        { PadBank::SLOW, [&p] { return p.uiWailSlow.load(); } },
        { PadBank::RISE, [&p] { return p.uiRiseHold.load(); } },
        { PadBank::DIVE, [&p] { return p.uiDiveHold.load(); } },
        { PadBank::SPIN, [this] { return panel().spinHeld; } },
        { PadBank::INF, [&p] { return p.delay.freeze.load(); } },
        { PadBank::CRASH, [&p] { return p.crashRequest.load(); } },
        { PadBank::MUTE, [&p] { return p.audioEngine.dryMute.load(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (PadBank::cids[row.id]);
        ASSERT_FALSE (row.on());
        const bool latching = PadBank::defs[row.id].latching;

        quickClick (row.id);
        EXPECT_TRUE (row.on()) << "the click was let go before any tick";
        EXPECT_TRUE (pad (row.id).lit);

        letTimePass();
        if (latching)
        {
            EXPECT_TRUE (row.on()) << "a latch stays";
            quickClick (row.id);
        }
        else if (row.id == PadBank::CRASH)
        {
            EXPECT_TRUE (p.crashRequest.exchange (false)) << "one crash";
        }
        EXPECT_FALSE (row.on()) << "let go once the shortest hold has passed";
        EXPECT_FALSE (pad (row.id).lit);

        letTimePass();
        EXPECT_FALSE (row.on()) << "nothing acts again";
        EXPECT_TRUE (delays.pending.empty());
        voiceStarted (*this);
    }
}

// The gate of a quick click on TRIGGER or a slot pad spans a whole audio block: it sounds.
TEST_F (PadClicks, AQuickClickOnTriggerOrASlotPadIsHeard)
{
    ASSERT_LT (host.blockSize(), tickSamples()) << "the gate must span a whole audio block";
    EXPECT_EQ (testsupport::peakOf (host.renderSamples (tickSamples())), 0.0f) << "silent before the click";

    for (const auto id : { PadBank::TRIGGER, PadBank::S1 })
    {
        SCOPED_TRACE (PadBank::cids[id]);
        quickClick (id);
        EXPECT_TRUE (voiceStarted (*this)) << "the click starts the voice";
        const auto clicked = host.renderSamples (tickSamples());
        EXPECT_GT (juce::Decibels::gainToDecibels (testsupport::peakOf (clicked), -200.0f), -20.0f);

        letTimePass();
        EXPECT_FALSE (synth().active.load());
        EXPECT_FALSE (panel().triggerButton.getToggleState());
        EXPECT_FALSE (voiceStarted (*this)) << "the voice started once";
        host.renderSamples (48000); // the decay, through echo and springs
    }
}

// A second click while the first one's release still waits: the first lets go, and each click
// starts the voice once.
TEST_F (PadClicks, TwoQuickClicksEachPlayOnce)
{
    quickClick (PadBank::TRIGGER);
    EXPECT_TRUE (voiceStarted (*this));
    quickClick (PadBank::TRIGGER);
    EXPECT_TRUE (voiceStarted (*this)) << "the second click was lost";
    EXPECT_TRUE (synth().active.load());

    letTimePass();
    EXPECT_FALSE (synth().active.load()) << "the first click's late release must not hold the second one";
    EXPECT_FALSE (voiceStarted (*this));
}
