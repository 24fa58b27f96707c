/*
 * Drives the processor through a host harness with MIDI, parameter switches and UI pad flags, and
 * checks the note map, the learn ring, the gate merge and allocation-free blocks. Notes 36 and 48
 * up are trigger presses, 38, 40, 41 and 43 hold wail, rise and dive, 45 kicks the reverb crash
 * and 47 freezes the echo. Controllers and notes reach the learn ring as number, zero-based
 * channel and value, with note numbers offset by 128. Switches, pads and notes are merged each
 * block, so a hold or the gate stays on while any source still holds it, and queued peeks at the
 * ring without draining it.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/HostHarness.h"

#include <vector>

using testsupport::HostHarness;

// Found by argument lookup from the standard algorithms; internal to this file.
static bool operator== (const HowlgateAudioProcessor::LearnEvent& a, const HowlgateAudioProcessor::LearnEvent& b)
{
    // Only these three fields are compared; EXPECT_EQ on two event vectors needs this operator for
    // its elements.
    return a.number == b.number && a.channel == b.channel && a.value == b.value;
}

namespace
{
using Event = HowlgateAudioProcessor::LearnEvent;

// Everything waiting in the learn ring, oldest first, without taking it out.
std::vector<Event> queued (HowlgateAudioProcessor& p)
{
    std::vector<Event> out;
    int s1 = 0, n1 = 0, s2 = 0, n2 = 0;
    // The ring may wrap, so the ready items come back as two spans, s1/n1 then s2/n2; with no
    // finishedRead call the read position stays put and the events remain queued.
    p.learnFifo.prepareToRead (p.learnFifo.getNumReady(), s1, n1, s2, n2);
    for (int i = 0; i < n1; ++i) out.push_back (p.learnEvents[s1 + i]);
    for (int i = 0; i < n2; ++i) out.push_back (p.learnEvents[s2 + i]);
    return out;
}

void setSwitch (HowlgateAudioProcessor& p, const char* id, bool on)
{
    // The parameter takes a normalised value, so 1 and 0 are its on and off ends.
    p.apvts.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

juce::MidiBuffer noteOnZero (int note, int channel = 1)
{
    juce::MidiBuffer b;
    // A note-on with velocity zero; the tests expect it to act as a note-off, both for the gate
    // and in what the learn ring records.
    b.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0), 0);
    return b;
}

// A voice state that a restart visibly resets (the transistor engine leaves these alone).
void dirtyRestartState (DubSirenSynth& s)
{
    // The start phase differs from the running phase so that a restart, expected to copy it into
    // lfoPhase, is visible; glideFreq is set far from the pitch for the same reason.
    s.lfoStartPh = 1.25f;
    s.lfoPhase = 0.3;
    s.lfo2Phase = 0.7;
    s.tremPhase = 0.4;
    s.stepIndex = 5;
    s.stepCounter = 99;
    s.sweepPos = 0.6;
    s.sweepDone = true;
    s.glideFreq = 1.0f;
}

// A note is heard for at least the shortest hold (one tick, 33 ms) from its block, however soon
// its note-off came: these blocks take the harness past it.
void renderPastShortestHold (HostHarness& host)
{
    // Counted in blocks, so the margin follows the harness's block size.
    host.renderSamples (4 * host.blockSize());
}

bool wasRestarted (const DubSirenSynth& s)
{
    // Every field dirtyRestartState changed must be back at its restart value: the LFO at the
    // stored start phase of 1.25, counters and phases at zero, the sweep not done and the glide at
    // the current pitch.
    return s.lfoPhase == 1.25 && s.lfo2Phase == 0.0 && s.tremPhase == 0.0 && s.stepIndex == 0
           && s.stepCounter == 0 && s.sweepPos == 0.0 && ! s.sweepDone && s.glideFreq == s.pitch.load();
}
} // namespace

TEST (MidiInput, TriggerNotesCountAndRestartTheVoice)
{
    HostHarness host;
    auto& p = host.processor();
    auto& s = p.synth;
    // The restart checks below rely on the default engine, index 1, resetting the fields
    // dirtyRestartState changes.
    ASSERT_EQ (s.engine.load(), 1);

    dirtyRestartState (s);
    host.renderBlock (-1, HostHarness::noteOn (36, 100));
    EXPECT_TRUE (s.active.load());
    EXPECT_EQ (p.midiTriggerCount, 1);
    EXPECT_TRUE (wasRestarted (s));

    // A second trigger note is a press as well: it restarts the voice although the gate was open.
    dirtyRestartState (s);
    host.renderBlock (-1, HostHarness::noteOn (36, 100));
    EXPECT_EQ (p.midiTriggerCount, 2);
    EXPECT_TRUE (wasRestarted (s)) << "the gate was already open, and the note restarts the voice all the same";

    // Two presses took the count to 2, so the first release only lowers it to 1 and the voice
    // keeps sounding.
    host.renderBlock (-1, HostHarness::noteOff (36));
    EXPECT_TRUE (s.active.load());
    EXPECT_EQ (p.midiTriggerCount, 1);

    host.renderBlock (-1, HostHarness::noteOff (36));
    EXPECT_EQ (p.midiTriggerCount, 0);
    // The count reaches zero here, but the voice stays active until the shortest hold has passed.
    renderPastShortestHold (host);
    EXPECT_FALSE (s.active.load());

    host.renderBlock (-1, HostHarness::noteOff (36));
    EXPECT_EQ (p.midiTriggerCount, 0) << "never below zero";

    // Any note from 48 up triggers as well, on any channel; without retrigger no restart.
    s.lfoRetrig = false;
    dirtyRestartState (s);
    // Note 127 at velocity 1 on channel 16: the highest note, lowest velocity and last channel
    // still trigger.
    host.renderBlock (-1, HostHarness::noteOn (127, 1, 16));
    EXPECT_TRUE (s.active.load());
    EXPECT_FALSE (wasRestarted (s));
    // The velocity-zero note-on releases the press just as a note-off would.
    host.renderBlock (-1, noteOnZero (127, 16));
    renderPastShortestHold (host);
    EXPECT_FALSE (s.active.load());
}

TEST (MidiInput, NoteMapTable)
{
    // What one note-on does, then what its note-off does.
    struct State { bool fast, slow, rise, dive; int count; bool active; };
    // afterOn is checked after the note-on block, afterOff after the note-off and the shortest
    // hold; only trigger notes raise the count, while hold notes open the gate with the count left
    // at zero.
    struct Case { int note; State afterOn; State afterOff; };
    const State idle { false, false, false, false, 0, false };
    // Beside the mapped notes, neighbours 37, 39, 42, 44 and 46 and the low notes 0 and 35 must do
    // nothing at all.
    const Case cases[] = {
        { 36, { false, false, false, false, 1, true }, idle },
        { 38, { true, false, false, false, 0, true }, idle },
        { 40, { false, true, false, false, 0, true }, idle },
        { 41, { false, false, true, false, 0, true }, idle },
        { 43, { false, false, false, true, 0, true }, idle },
        { 48, { false, false, false, false, 1, true }, idle },
        { 0, idle, idle }, { 35, idle, idle }, { 37, idle, idle }, { 39, idle, idle },
        { 42, idle, idle }, { 44, idle, idle }, { 46, idle, idle },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        HostHarness host;
        auto& p = host.processor();
        auto check = [&p] (const State& e)
        {
            EXPECT_EQ (p.synth.wailFast.load(), e.fast);
            EXPECT_EQ (p.synth.wailSlow.load(), e.slow);
            EXPECT_EQ (p.synth.riseHold.load(), e.rise);
            EXPECT_EQ (p.synth.diveHold.load(), e.dive);
            EXPECT_EQ (p.midiTriggerCount, e.count);
            EXPECT_EQ (p.synth.active.load(), e.active);
            // No note in the table is the crash or freeze note, so these two stay untouched in
            // every case.
            EXPECT_FALSE (p.delay.freeze.load());
            EXPECT_EQ (p.reverb.tankA.crashLevel, 0.0f);
        };
        host.renderBlock (-1, HostHarness::noteOn (c.note, 90, 3));
        check (c.afterOn);
        host.renderBlock (-1, HostHarness::noteOff (c.note, 3));
        renderPastShortestHold (host);
        check (c.afterOff);
        // The notes arrive on channel 3 and are queued as channel 2; note 36 is queued as 164, and
        // its note-off with value 0.
        const std::vector<Event> expected = { { c.note + 128, 2, 90 }, { c.note + 128, 2, 0 } };
        EXPECT_EQ (queued (p), expected);
    }
}

TEST (MidiInput, WhatIsQueuedForLearn)
{
    HostHarness host;
    auto& p = host.processor();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (16, 74, 33), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 1);
    midi.addEvent (juce::MidiMessage::noteOff (2, 60, (juce::uint8) 77), 2);
    midi.addEvent (juce::MidiMessage::noteOn (5, 45, (juce::uint8) 127), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 4);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 50), 5);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 50), 6);
    midi.addEvent (juce::MidiMessage::programChange (1, 3), 7);
    midi.addEvent (juce::MidiMessage::midiClock(), 8);
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 9);
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 10);
    host.renderBlock (-1, midi);

    // CC 74 on channel 16 becomes {74, 15, 33}; both forms of note-off for note 60 become {188,
    // channel, 0}, the note-off's velocity 77 dropped; note 45 at 127 on channel 5 becomes {173,
    // 4, 127}; all-notes-off arrives as controller 123; pitch wheel, aftertouch, pressure, program
    // change, clock and sysex leave nothing.
    const std::vector<Event> expected = { { 74, 15, 33 }, { 188, 0, 0 }, { 188, 1, 0 }, { 173, 4, 127 }, { 123, 0, 0 } };
    EXPECT_EQ (queued (p), expected);
    // Note 60 arrives only as releases and 45 is the crash note, so no press is counted and the
    // gate stays closed.
    EXPECT_EQ (p.midiTriggerCount, 0);
    EXPECT_FALSE (p.synth.active.load());
}

TEST (MidiInput, PitchBendOnlySetsActivity)
{
    HostHarness host;
    auto& p = host.processor();
    host.renderBlock();
    EXPECT_FALSE (p.midiActivity.load());

    juce::MidiBuffer bend;
    bend.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 0);
    host.renderBlock (-1, bend);
    // The bend marks MIDI activity and nothing else: nothing is queued and no gate, press or
    // freeze follows.
    EXPECT_TRUE (p.midiActivity.load());
    EXPECT_EQ (p.learnFifo.getNumReady(), 0);
    EXPECT_FALSE (p.synth.active.load());
    EXPECT_EQ (p.midiTriggerCount, 0);
    EXPECT_FALSE (p.delay.freeze.load());
}

TEST (MidiInput, ZeroSampleBlockIgnoresItsMidi)
{
    HostHarness host;
    auto& p = host.processor();
    // With zero samples the block's MIDI is dropped entirely: not queued, not counted, not even
    // flagged as activity.
    host.renderBlock (0, HostHarness::noteOn (36, 100));
    EXPECT_EQ (p.learnFifo.getNumReady(), 0);
    EXPECT_EQ (p.midiTriggerCount, 0);
    EXPECT_FALSE (p.midiActivity.load());
}

TEST (MidiInput, CrashNoteScalesWithVelocity)
{
    struct Case { int velocity; float intensity; };
    // Full velocity gives the 2.4 a crash switch also gives; lower velocities give smaller but
    // nonzero levels, down to 0.69 at velocity 1.
    const Case cases[] = { { 127, 2.4f }, { 64, 1.5070866f }, { 1, 0.69f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        HostHarness host;
        auto& p = host.processor();
        // kickLevel scales the crash level, so it is pinned to 1 to read the velocity curve alone.
        p.reverb.kickLevel = 1.0f;
        host.renderBlock (-1, HostHarness::noteOn (45, c.velocity));
        EXPECT_NEAR (p.reverb.tankA.crashLevel, c.intensity, 1.0e-5f);
        EXPECT_NEAR (p.reverb.tankB.crashLevel, c.intensity, 1.0e-5f);
        // The long envelope is running, so the kick started and did not only set the level.
        EXPECT_GT (p.reverb.tankA.crashEnvLong, 0.0f);

        // The note-off kicks nothing.
        p.reverb.tankA.crashLevel = 0.0f;
        host.renderBlock (-1, HostHarness::noteOff (45));
        EXPECT_EQ (p.reverb.tankA.crashLevel, 0.0f);
    }

    HostHarness host;
    auto& p = host.processor();
    p.reverb.kickLevel = 0.5f;
    host.renderBlock (-1, HostHarness::noteOn (45, 127));
    // At kick level 0.5, full velocity's 2.4 is halved to 1.2.
    EXPECT_NEAR (p.reverb.tankA.crashLevel, 1.2f, 1.0e-6f) << "scaled by the kick level";
}

TEST (MidiInput, FreezeNoteHoldsTheEcho)
{
    HostHarness host;
    auto& p = host.processor();
    auto& d = p.delay;
    d.feedbackRamp = 1.0f;

    host.renderBlock (-1, HostHarness::noteOn (47, 10));
    EXPECT_TRUE (d.freeze.load());
    // The note-on at velocity 10 freezes the echo and sets the ramp to 0.05.
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.05f);

    host.renderBlock (-1, HostHarness::noteOff (47));
    EXPECT_FALSE (d.freeze.load());
    // Releasing a live freeze sets the ramp to 2.2.
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 2.2f);

    d.feedbackRamp = 0.7f;
    host.renderBlock (-1, HostHarness::noteOff (47));
    EXPECT_FALSE (d.freeze.load());
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.7f) << "releasing an idle freeze leaves the ramp";
}

TEST (MidiInput, HoldsMergeSwitchesPadsAndNotes)
{
    // Each row ties one hold to its parameter switch, its UI pad flag on the processor, its note
    // and the voice field the merge writes, so the same steps run for all four.
    struct Source { const char* param; std::atomic<bool> HowlgateAudioProcessor::*ui; int note;
                    std::atomic<bool> DubSirenSynth::*voice; };
    const Source sources[] = {
        { "wailFast", &HowlgateAudioProcessor::uiWailFast, 38, &DubSirenSynth::wailFast },
        { "wailSlow", &HowlgateAudioProcessor::uiWailSlow, 40, &DubSirenSynth::wailSlow },
        { "riseHold", &HowlgateAudioProcessor::uiRiseHold, 41, &DubSirenSynth::riseHold },
        { "diveHold", &HowlgateAudioProcessor::uiDiveHold, 43, &DubSirenSynth::diveHold },
    };
    for (const auto& src : sources)
    {
        SCOPED_TRACE (src.param);
        HostHarness host;
        auto& p = host.processor();
        auto on = [&] { return (p.synth.*src.voice).load(); };

        setSwitch (p, src.param, true);
        host.renderBlock();
        EXPECT_TRUE (on());
        EXPECT_TRUE (p.synth.active.load());

        (p.*src.ui) = true;
        // Pad and note press together, then switch and pad drop, leaving the note as the only
        // source.
        host.renderBlock (-1, HostHarness::noteOn (src.note, 50));
        setSwitch (p, src.param, false);
        (p.*src.ui) = false;
        host.renderBlock();
        EXPECT_TRUE (on()) << "the note still holds";
        EXPECT_TRUE (p.synth.active.load());

        host.renderBlock (-1, HostHarness::noteOff (src.note));
        renderPastShortestHold (host);
        EXPECT_FALSE (on());
        EXPECT_FALSE (p.synth.active.load());

        (p.*src.ui) = true;
        host.renderBlock();
        EXPECT_TRUE (on()) << "a pad alone";

        // Written directly, the voice field lasts only until the next block.
        (p.*src.ui) = false;
        host.renderBlock();
        (p.synth.*src.voice) = true;
        host.renderBlock();
        EXPECT_FALSE (on());
    }
}

// The gate switch, trigger notes and holds each keep the gate open; it closes with the last.
TEST (MidiInput, GateSwitchTriggerNotesAndHoldsHoldTheGateTogether)
{
    HostHarness host;
    auto& p = host.processor();
    auto& s = p.synth;

    // Note 36 opens the gate as a trigger press; the gate switch then goes on and off while the
    // note still holds.
    host.renderBlock (-1, HostHarness::noteOn (36, 100));
    ASSERT_TRUE (s.active.load());
    setSwitch (p, "gate", true);
    host.renderBlock();
    setSwitch (p, "gate", false);
    renderPastShortestHold (host);
    EXPECT_TRUE (s.active.load()) << "the note still holds the gate";

    host.renderBlock (-1, HostHarness::noteOn (38, 100));
    host.renderBlock (-1, HostHarness::noteOff (36));
    renderPastShortestHold (host);
    EXPECT_TRUE (s.active.load()) << "the wail note still holds the gate";
    EXPECT_TRUE (s.wailFast.load());

    // The switch goes on before note 38 ends, so the gate passes from the wail note to the switch
    // with no gap.
    setSwitch (p, "gate", true);
    host.renderBlock (-1, HostHarness::noteOff (38));
    renderPastShortestHold (host);
    EXPECT_TRUE (s.active.load()) << "the gate switch still holds the gate";
    EXPECT_FALSE (s.wailFast.load()) << "the wail ended with its note";

    setSwitch (p, "gate", false);
    host.renderBlock();
    EXPECT_FALSE (s.active.load()) << "nothing holds it";
}

TEST (MidiInput, GateSetElsewhereStaysUntilTheNextEdge)
{
    HostHarness host;
    auto& p = host.processor();
    // Opened directly, not by a switch, note or hold; the merge leaves it open across blocks.
    p.synth.setActive (true);
    host.renderBlock();
    host.renderBlock();
    EXPECT_TRUE (p.synth.active.load());
    // Note 60 is a trigger note; its press and release form the next edge, and the release closes
    // the gate.
    host.renderBlock (-1, HostHarness::noteOn (60, 1));
    host.renderBlock (-1, HostHarness::noteOff (60));
    renderPastShortestHold (host);
    EXPECT_FALSE (p.synth.active.load());
}

TEST (MidiInput, SwitchAlreadyOnActsInTheFirstBlock)
{
    HostHarness host;
    auto& p = host.processor();
    setSwitch (p, "gate", true);
    setSwitch (p, "crash", true);
    // Switches already on when the first block runs act as rising edges in that block: the gate
    // opens and the crash kicks at full level.
    host.renderBlock();
    EXPECT_TRUE (p.synth.active.load());
    EXPECT_FLOAT_EQ (p.reverb.tankA.crashLevel, 2.4f);
}

TEST (MidiInput, CrashSwitchAndPadRequestInOneBlockKickTwice)
{
    HostHarness host;
    auto& p = host.processor();
    auto& tank = p.reverb.tankA;

    setSwitch (p, "crash", true);
    // Switch edge and pad request together: the switch kicks in this block and the request is left
    // for the next.
    p.crashRequest = true;
    host.renderBlock();
    EXPECT_FLOAT_EQ (tank.crashLevel, 2.4f);
    const float afterOneBlock = tank.crashEnvLong;
    EXPECT_GT (afterOneBlock, 0.0f);
    EXPECT_LT (afterOneBlock, 1.0f);
    EXPECT_TRUE (p.crashRequest.load()) << "the request waits for the next block";

    host.renderBlock();
    // The second kick restarts the envelope, so one block later it is back at the same value.
    EXPECT_FLOAT_EQ (tank.crashEnvLong, afterOneBlock) << "kicked again: the envelope restarted";
    EXPECT_FALSE (p.crashRequest.load());

    host.renderBlock();
    EXPECT_LT (tank.crashEnvLong, afterOneBlock) << "the held switch does not kick again";

    // The switch released and pressed again kicks on its rising edge.
    setSwitch (p, "crash", false);
    // One block off, then on, gives the rising edge.
    host.renderBlock();
    setSwitch (p, "crash", true);
    host.renderBlock();
    EXPECT_FLOAT_EQ (tank.crashEnvLong, afterOneBlock);
}

TEST (MidiInput, ThreeHundredControllersQueueAtMost255)
{
    HostHarness host;
    auto& p = host.processor();
    juce::MidiBuffer many;
    for (int i = 0; i < 300; ++i)
        many.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, i % 128, (i * 7) % 128), i % 512);
    host.renderBlock (-1, many);
    // The ring keeps at most 255 events and the later 45 are dropped, so the first queued is event
    // 0, {0, 0, 0}, and the last is event 254, {126, 14, 114}.
    EXPECT_EQ (p.learnFifo.getNumReady(), 255);
    const auto q = queued (p);
    EXPECT_TRUE (q.front() == (Event { 0, 0, 0 }));
    EXPECT_TRUE (q.back() == (Event { 254 % 128, 254 % 16, (254 * 7) % 128 }));

    // A full ring still lets the note map act.
    host.renderBlock (-1, HostHarness::noteOn (36, 100));
    EXPECT_TRUE (p.synth.active.load());
    EXPECT_EQ (p.learnFifo.getNumReady(), 255);

    // The timer drains the ring, after which a new controller is queued again.
    host.runTimer();
    EXPECT_EQ (p.learnFifo.getNumReady(), 0);
    host.renderBlock (-1, HostHarness::controller (1, 2));
    EXPECT_EQ (p.learnFifo.getNumReady(), 1);
}

TEST (MidiInput, BlocksWithNotesControllersAndCrashAllocateNothing)
{
    HostHarness host (48000.0, 512);
    auto& p = host.processor();

    // Everything the merge can do, in blocks built before counting.
    std::vector<juce::MidiBuffer> blocks (6);
    for (int i = 0; i < 300; ++i)
        blocks[0].addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, i % 128, i % 128), i % 512);
    for (int note : { 36, 38, 40, 41, 43, 45, 47, 60, 37 })
        blocks[0].addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);
    blocks[1].addEvent (juce::MidiMessage::pitchWheel (1, 100), 0);
    const juce::uint8 sysex[64] = {};
    blocks[1].addEvent (juce::MidiMessage::createSysExMessage (sysex, 64), 1);
    for (int note : { 36, 38, 40, 41, 43, 45, 47, 60 })
        blocks[2].addEvent (juce::MidiMessage::noteOff (1, note), 0);
    blocks[3].addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 64), 0);
    blocks[4].addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 0), 0);

    juce::AudioBuffer<float> audio (2, 512);
    std::vector<juce::MidiBuffer> scratch (blocks.size());
    for (auto& s : scratch)
        s.ensureSize (8192);

    testsupport::AllocationCounter counter;
    for (int round = 0; round < 3; ++round)
    {
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            scratch[b].clear();
            // Copies all events (length -1) with no time shift; processBlock takes the buffer by
            // reference, so each block works on a fresh copy.
            scratch[b].addEvents (blocks[b], 0, -1, 0);
            if (b == 1)
            {
                p.crashRequest = true;
                p.uiWailSlow = true;
                // The parameters' atomics are stored directly rather than through
                // setValueNotifyingHost.
                p.crashParam->store (1.0f);
                p.gateParam->store (1.0f);
            }
            if (b == 3)
            {
                p.uiWailSlow = false;
                p.crashParam->store (0.0f);
                p.gateParam->store (0.0f);
            }
            // Called directly so only the processor's own work is counted.
            p.processBlock (audio, scratch[b]);
        }
        // Emptying the ring makes each round meet the overflow path the same way.
        p.learnFifo.reset();
    }
    // Three rounds of all six blocks must not allocate once.
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (p.midiActivity.load());
}
