// A press that restarts the voice while it still sounds, from every way the app is played: the
// sweep starts again from its start within 5 ms, the output never jumps in one sample, and what
// sounds after the press does not depend on the way it was played.

#include "EditorTestSupport.h"
#include "support/LoneStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using editortest::EditorFixture;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockOf1ms = 48;  // audio blocks of 1 ms, so a press lands on the millisecond asked for
constexpr int learnedChannel = 0, learnedTriggerCc = 20, learnedSlotCc = 21;

// The app on blocks of 1 ms, its output kept as it renders.
struct Rig : EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;
    juce::MidiBuffer midi;
    std::vector<float> out;

    explicit Rig (int engine) : EditorFixture (blockOf1ms)
    {
        editor = open();
        if (engine != 1)
            synth().setEngine (engine);
        // A release long enough to sound 300 ms after the voice is let go.
        synth().decay = 0.6f;
        // Slot 3 holds the sound that plays now; slot 4 is empty.
        editor->saveSlot (2);
        editor->sirenPanel->slots[3].valid = false;
        auto& learn = processor().midiLearn;
        editortest::bind (learn, learnedChannel, learnedTriggerCc, "gate");
        editortest::bind (learn, learnedChannel, learnedSlotCc, "ui_slot3");
    }

    DubSirenSynth& synth() { return processor().synth; }

    // One block of audio with whatever MIDI was queued for it.
    void block()
    {
        const auto& b = host.renderBlock (-1, midi);
        midi.clear();
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    }

    void blocks (int n)
    {
        for (int i = 0; i < n; ++i)
            block();
    }

    void key (int code, bool down) { EditorFixture::key (*editor, code, down); }

    void controller (int cc, int value)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (learnedChannel + 1, cc, value), 0);
    }
};

// One way of playing a restart. `ahead` runs a block before the press (a learned controller's
// event, which reaches its target when the processor's timer drains it); `press` runs just before
// the block the press lands on.
struct Source
{
    const char* name;
    std::function<void (Rig&)> ahead, press;
    bool restartsWhileHeld = true;  // HOLD latched while the gate is held already is no new note
    bool keepsEngine = true;  // a stored slot always plays on the transistor engine
};

std::vector<Source> sources()
{
    const auto nothing = [] (Rig&) {};
    return {
        { "SPACE", nothing, [] (Rig& r) { r.key (' ', true); } },
        { "TRIGGER pad", nothing, [] (Rig& r) { r.editor->routePad (PadBank::TRIGGER, true); } },
        { "slot key 3, stored", nothing, [] (Rig& r) { r.key ('3', true); }, true, false },
        { "slot pad S3, stored", nothing, [] (Rig& r) { r.editor->routePad (PadBank::S3, true); }, true, false },
        { "slot key 4, empty", nothing, [] (Rig& r) { r.key ('4', true); } },
        { "HOLD latched", nothing, [] (Rig& r) { r.key ('H', true); }, false },
        { "MIDI note C1", nothing, [] (Rig& r) { r.midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0); } },
        { "learned TRIGGER controller", [] (Rig& r) { r.controller (learnedTriggerCc, 127); }, [] (Rig& r) { r.host.runTimer(); } },
        { "learned slot controller", [] (Rig& r) { r.controller (learnedSlotCc, 127); }, [] (Rig& r) { r.host.runTimer(); }, true, false },
        { "host gate switch", nothing, [] (Rig& r) { r.processor().apvts.getParameter ("gate")->setValueNotifyingHost (1.0f); } },
    };
}

constexpr int whileHeld = -1;

struct Played
{
    std::vector<float> out;
    size_t pressAt = 0;
    double sweepBefore = 0.0, sweepAfter = 0.0;  // how far the sweep had gone, before and 5 ms after the press
    double sweepWithin5ms = 0.0;                  // how far a sweep started at the press goes in 5 ms
};

// How far along its sweep the voice of `engine` is: the transistor's sweep clock, or the classic
// LFO's distance from its start phase.
double sweepPosition (DubSirenSynth& s, int engine)
{
    if (engine == 1)
        return s.transistor.lfoPhase;
    return std::fabs (s.lfoPhase - (double) s.lfoStartPh.load());
}

double sweepIn (DubSirenSynth& s, int engine, double seconds)
{
    return engine == 1 ? (double) s.ruRate.load() * seconds : (double) s.modRate.load() * seconds;
}

// SPACE held long enough for the sweep to stand far from its start, let go (for a press while
// held, with HOLD latched first), `ms` later the source pressed; 60 ms after the press.
Played play (const Source& source, int engine, int ms)
{
    Rig r (engine);
    r.key (' ', true);
    r.blocks (350);
    if (ms == whileHeld)
    {
        r.key ('H', true);
        r.key ('H', false);
        r.block();
        r.key (' ', false);  // HOLD keeps the voice sounding
        r.blocks (20);
    }
    else
    {
        r.key (' ', false);
        r.blocks (ms);
    }
    EXPECT_GT (r.synth().envLevel.load(), 0.05f) << "the voice still sounds at the press";

    // The press lands on the block after `ahead`'s.
    source.ahead (r);
    r.block();
    Played p;
    p.sweepBefore = sweepPosition (r.synth(), engine);
    source.press (r);
    p.pressAt = r.out.size();
    r.blocks (5);
    p.sweepAfter = sweepPosition (r.synth(), engine);
    p.sweepWithin5ms = sweepIn (r.synth(), engine, 0.005 + 1.0 / rate);
    r.blocks (55);
    p.out = std::move (r.out);
    return p;
}
} // namespace

TEST (RestartNoClick, EverySourceRestartsTheSweepWithoutAStepAndSoundsTheSame)
{
    const int times[] = { 1, 10, 40, 150, 300, whileHeld };
    for (const int engine : { 1, 0 })
    {
        for (const int ms : times)
        {
            std::vector<float> firstSound;  // after the press, as SPACE plays it
            for (const auto& source : sources())
            {
                if ((ms == whileHeld && ! source.restartsWhileHeld) || (engine != 1 && ! source.keepsEngine))
                    continue;
                SCOPED_TRACE (std::string (source.name) + (engine == 1 ? ", transistor engine, " : ", classic engine, ")
                              + (ms == whileHeld ? std::string ("while held") : std::to_string (ms) + " ms into the release"));

                const auto p = play (source, engine, ms);

                EXPECT_GT (p.sweepBefore, 4.0 * p.sweepWithin5ms) << "the sweep stood away from its start before the press";
                EXPECT_LE (p.sweepAfter, p.sweepWithin5ms) << "the sweep started again from its start";

                // From 10 ms before the press to 60 ms after it.
                const size_t from = p.pressAt - 480;
                const auto step = testsupport::firstLoneStep (p.out.data() + from, p.out.size() - from);
                EXPECT_FALSE (step.found()) << "a lone step " << (long) ((ptrdiff_t) from + step.at - (ptrdiff_t) p.pressAt)
                                            << " samples after the press: " << step.from << " -> " << step.to;

                const std::vector<float> after (p.out.begin() + (ptrdiff_t) p.pressAt, p.out.end());
                if (firstSound.empty())
                {
                    firstSound = after;
                    continue;
                }
                ASSERT_EQ (after.size(), firstSound.size());
                double largest = 0.0;
                for (size_t i = 0; i < after.size(); ++i)
                    largest = std::max (largest, (double) std::fabs (after[i] - firstSound[i]));
                EXPECT_LT (largest, 1.0e-6) << "sounds otherwise after the press than SPACE does";
            }
        }
    }
}
