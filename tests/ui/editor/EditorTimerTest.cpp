// The editor's 33 ms tick: engine changes into the panels, tempo label, MIDI lamp, pad lamps and
// the computer keyboard, driven edge by edge through a fake set of held keys.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;

namespace
{
// Each test gets a fresh editor from SetUp and drives it only through ticks. Keys are written
// straight into the fake held set, so no key event reaches any component and the editor learns of
// a change only when the next tick polls the held keys.
struct EditorTick : ::testing::Test, EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;

    void SetUp() override { editor = open(); }

    // Unlike FakeKeys::press, this reports nothing through a window, so the test sees only the
    // editor's polling and not its key handlers.
    void hold (int code) { keys->down.insert (code); }
    void release (int code) { keys->down.erase (code); }
    void tick() { EditorFixture::tick (*editor); }
    bool lamp (PadBank::PadId id) { return editor->padBank->pads[id]->lit; }
    SirenPanel& panel() { return *editor->sirenPanel; }
    DubSirenSynth& synth() { return processor().synth; }
};
} // namespace

// Both flags are raised before the first tick, and the knob is refreshed on each of the next two
// ticks. So 0.4, stored between those ticks, still reaches it. The 0.6 stored after both refreshes
// are spent is never shown.
TEST_F (EditorTick, BothChangeFlagsGiveTwoRefreshes)
{
    auto& level = editor->masterStrip->levelKnob->slider;
    processor().stateChanged.store (true);
    processor().engineDirty.store (true);

    synth().volume.store (0.2f);
    tick();
    EXPECT_NEAR (level.getValue(), 0.2, 1e-6);

    synth().volume.store (0.4f);
    tick();
    EXPECT_NEAR (level.getValue(), 0.4, 1e-6) << "the second flag refreshes on the next tick";

    synth().volume.store (0.6f);
    tick();
    EXPECT_NEAR (level.getValue(), 0.4, 1e-6) << "no flag, no refresh";
}

TEST_F (EditorTick, TempoLabel)
{
    auto& delay = *editor->delayPanel;
    // Echo sync is on, so a tempo could change the echo time. The zero-tempo case checks that no
    // recompute happens without a usable tempo.
    delay.syncOn = true;
    processor().delay.setDelayMs (333.0f);

    processor().bpmSync.bpm = 0.0;
    processor().tempoChanged.store (true);
    tick();
    // A tempo of zero shows the placeholder, and a real tempo shows one decimal, so 120 reads
    // "120.0 BPM".
    EXPECT_EQ (delay.bpmLabel.getText(), "-- BPM");
    EXPECT_FLOAT_EQ (processor().delay.delayMs.load(), 333.0f) << "no tempo, no echo-time recompute";

    processor().bpmSync.bpm = 120.0;
    processor().tempoChanged.store (true);
    tick();
    EXPECT_EQ (delay.bpmLabel.getText(), "120.0 BPM");

    // The flag is left down, so the new tempo of 97 must not reach the label.
    processor().bpmSync.bpm = 97.0;
    tick();
    EXPECT_EQ (delay.bpmLabel.getText(), "120.0 BPM") << "only a raised flag updates the label";
}

TEST_F (EditorTick, MidiLampStaysLitEightTicks)
{
    // A single raised activity flag before the loop must light the lamp for exactly 8 of the 12
    // ticks and leave it off at the end.
    processor().midiActivity.store (true);
    int litTicks = 0;
    for (int i = 0; i < 12; ++i)
    {
        tick();
        litTicks += editor->midiLampOn ? 1 : 0;
    }
    EXPECT_EQ (litTicks, 8);
    EXPECT_FALSE (editor->midiLampOn);
}

TEST_F (EditorTick, PadLampsFollowTheEngine)
{
    // Each lamp mirrors one engine atomic: TRIGGER follows the synth's active gate, INF the echo
    // freeze and MUTE the dry mute. HOLD stays dark because nothing latched it.
    synth().active.store (true);
    processor().delay.freeze.store (true);
    processor().audioEngine.dryMute.store (true);
    tick();
    EXPECT_TRUE (lamp (PadBank::TRIGGER));
    EXPECT_TRUE (lamp (PadBank::INF));
    EXPECT_TRUE (lamp (PadBank::MUTE));
    EXPECT_FALSE (lamp (PadBank::HOLD));

    synth().active.store (false);
    processor().delay.freeze.store (false);
    tick();
    EXPECT_FALSE (lamp (PadBank::TRIGGER));
    EXPECT_FALSE (lamp (PadBank::INF));
}

// While space is held, the gate stays open across ticks. On release the button and lamp clear at
// that tick, but the synth's active flag drops only once audio has been rendered.
TEST_F (EditorTick, SpaceHoldsTheTrigger)
{
    hold (' ');
    tick();
    EXPECT_TRUE (synth().active.load());
    EXPECT_TRUE (panel().triggerButton.getToggleState());
    tick();
    EXPECT_TRUE (synth().active.load());
    release (' ');
    tick();
    EXPECT_FALSE (panel().triggerButton.getToggleState());
    EXPECT_FALSE (lamp (PadBank::TRIGGER));
    // Four blocks of audio give the engine the chance to close the gate, which the tick alone does
    // not do.
    host.renderSamples (4 * host.blockSize());
    EXPECT_FALSE (synth().active.load()) << "the engine closes the gate nothing holds";
}

TEST_F (EditorTick, HeldLettersSetTheirFlagsInEitherCase)
{
    auto& p = processor();
    // Each row pairs a key, upper or lower case, with the processor flag it sets while held and
    // the pad lamp that shows it. The flags are bound by reference, so the checks read the live
    // atomics.
    const struct { int code; std::atomic<bool>& flag; PadBank::PadId pad; } cases[] = {
        { 'W', p.uiWailFast, PadBank::FAST }, { 's', p.uiWailSlow, PadBank::SLOW },
        { 'r', p.uiRiseHold, PadBank::RISE }, { 'D', p.uiDiveHold, PadBank::DIVE },
    };
    for (const auto& c : cases)
    {
        hold (c.code);
        tick();
        EXPECT_TRUE (c.flag.load()) << (char) c.code;
        EXPECT_TRUE (lamp (c.pad)) << (char) c.code;
        release (c.code);
        tick();
        EXPECT_FALSE (c.flag.load()) << (char) c.code;
        EXPECT_FALSE (lamp (c.pad)) << (char) c.code;
    }

    // E is held like the letters above, but it sets the panel's own spinHeld and not a processor
    // flag.
    hold ('e');
    tick();
    EXPECT_TRUE (panel().spinHeld);
    release ('e');
    tick();
    EXPECT_FALSE (panel().spinHeld);
}

TEST_F (EditorTick, HTogglesOncePerPressAndReleasesAPadLatch)
{
    // About a second of ticks at the editor's period. H must act on the press edge only, so 30
    // polls of the same held key toggle the latch once.
    hold ('h');
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_TRUE (panel().holdButton.getToggleState()) << "a second of holding H toggles once";
    EXPECT_TRUE (synth().active.load());
    release ('h');
    tick();
    // After a tick with the key up, the capital H is a new press and toggles the latch off. The
    // gate then closes once audio runs.
    hold ('H');
    tick();
    EXPECT_FALSE (panel().holdButton.getToggleState());
    host.renderSamples (4 * host.blockSize());
    EXPECT_FALSE (synth().active.load());
    release ('H');
    tick();

    // The latch is now set by a click on the HOLD pad, so the key must release a latch it did not
    // set.
    editortest::click (*editor->padBank->pads[PadBank::HOLD]);
    ASSERT_TRUE (panel().holdButton.getToggleState());
    tick();
    hold ('h');
    tick();
    EXPECT_FALSE (panel().holdButton.getToggleState()) << "H releases a latch the pad set";
    EXPECT_FALSE (lamp (PadBank::HOLD));
}

TEST_F (EditorTick, IAndMToggleTheCurrentFreezeAndMute)
{
    processor().delay.freeze.store (true); // frozen by something else
    tick();
    hold ('i');
    hold ('m');
    tick();
    EXPECT_FALSE (processor().delay.freeze.load()) << "I inverts the real freeze";
    EXPECT_TRUE (processor().audioEngine.dryMute.load());
    // M is still held on this tick, and a second toggle would turn the mute back off.
    tick();
    EXPECT_TRUE (processor().audioEngine.dryMute.load()) << "holding M repeats nothing";
}

TEST_F (EditorTick, OneCrashPerPressOfC)
{
    // The request is a one-shot atomic. exchange(false) both checks it and clears it, so the later
    // load shows whether any further tick raised it again.
    hold ('c');
    tick();
    EXPECT_TRUE (processor().crashRequest.exchange (false));
    EXPECT_TRUE (lamp (PadBank::CRASH));
    tick();
    tick();
    EXPECT_FALSE (processor().crashRequest.load());
    release ('c');
    tick();
    EXPECT_FALSE (lamp (PadBank::CRASH));
    // After the release, a capital C is a fresh press and raises the request again.
    hold ('C');
    tick();
    EXPECT_TRUE (processor().crashRequest.load());
}

TEST_F (EditorTick, DigitsPlayTheirSlotsAndTheLaterRecallDecides)
{
    // Both digits are down on one tick, so both slot lamps light. The pitch ends up as slot index
    // 1, the one the 2 key recalls.
    hold ('1');
    hold ('2');
    tick();
    EXPECT_TRUE (lamp (PadBank::S1));
    EXPECT_TRUE (lamp (PadBank::S2));
    EXPECT_FLOAT_EQ (synth().ruPitch.load(), panel().slots[1].ruPitch);
    EXPECT_TRUE (synth().active.load());

    // Letting go of 1 alone must keep the gate open because 2 still holds it, even after audio
    // runs.
    release ('1');
    tick();
    host.renderSamples (4 * host.blockSize());
    EXPECT_TRUE (synth().active.load()) << "2 still holds the trigger";
    EXPECT_TRUE (panel().triggerButton.getToggleState());
    EXPECT_FALSE (lamp (PadBank::S1));
    release ('2');
    tick();
    EXPECT_FALSE (lamp (PadBank::S2));
    host.renderSamples (4 * host.blockSize());
    EXPECT_FALSE (synth().active.load()) << "the last slot key let go";
}

TEST_F (EditorTick, LosingFocusReleasesHeldKeysButNotTheLatches)
{
    hold (' ');
    hold ('w');
    hold ('3');
    hold ('i');
    tick();
    ASSERT_TRUE (processor().delay.freeze.load());
    ASSERT_TRUE (processor().uiWailFast.load());
    ASSERT_TRUE (lamp (PadBank::S3));

    keys->focused = false;
    tick();
    EXPECT_FALSE (panel().triggerButton.getToggleState());
    host.renderSamples (4 * host.blockSize());
    EXPECT_FALSE (synth().active.load());
    EXPECT_FALSE (processor().uiWailFast.load());
    EXPECT_FALSE (lamp (PadBank::S3));
    EXPECT_TRUE (processor().delay.freeze.load()) << "the freeze latch stays";
}

TEST (EditorTyping, ADigitTypedIntoAValueFieldRecallsNothing)
{
    // Keyboard focus needs a real window, so the test skips when no window can be made or when the
    // text field did not get focus.
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "keyboard focus needs a display";

    EditorFixture f;
    auto editor = f.open();
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto& readout = editor->masterStrip->levelKnob->valueLabel;
    readout.showEditor();
    auto* field = readout.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    if (! field->hasKeyboardFocus (false))
        GTEST_SKIP() << "the display gave the window no keyboard focus";

    const float pitchBefore = f.processor().synth.ruPitch.load();
    // A pitch no slot would hold, so any recall of slot S1 shows up in the synth.
    editor->sirenPanel->slots[0].ruPitch = 999.0f;
    // With the window set, press goes through the editor's peer to the focused field as a typed
    // key, and it also puts 1 into the held set.
    f.keys->window = editor.get();
    f.keys->press ('1'); // through the window to the field, as typed
    // The tick is run directly and leaves the fixture's clock where it is.
    editor->timerCallback();

    EXPECT_FALSE (editor->padBank->pads[PadBank::S1]->lit);
    EXPECT_FALSE (f.processor().synth.active.load());
    EXPECT_FLOAT_EQ (f.processor().synth.ruPitch.load(), pitchBefore);

    readout.hideEditor (true);
    editor->timerCallback();
    // The 1 key was never released, so once the field closes, the next tick reads it as a fresh
    // hold and recalls slot S1 with its pitch of 999.
    EXPECT_TRUE (editor->padBank->pads[PadBank::S1]->lit) << "with the field closed, 1 plays slot S1";
    EXPECT_FLOAT_EQ (f.processor().synth.ruPitch.load(), 999.0f);
    editor->removeFromDesktop();
}
