// The gate as the engine merges it: open while any source holds it (the host's gate switch, a
// MIDI trigger note, a hold from a switch, a note or the editor, the siren panel's trigger, its
// TRIGGER button and the HOLD latch), and every press heard for at least the shortest hold
// however soon its release came and however long the audio blocks are.

#include <gtest/gtest.h>

#include "support/HostHarness.h"

#include <functional>
#include <string>
#include <vector>

using testsupport::HostHarness;

namespace
{
// One tick of the editor's timer at 48 kHz: the shortest a press is heard.
constexpr int shortestHoldAt48k = 1584;

// A source of the gate, pressed and released as its player does. MIDI goes into the next block.
struct Source
{
    const char* name;
    std::function<void (HowlgateAudioProcessor&, juce::MidiBuffer&)> press, release;
    // What the source itself does besides the gate, while it holds (nothing for most).
    std::function<bool (HowlgateAudioProcessor&)> ownEffect;
};

void setSwitch (HowlgateAudioProcessor& p, const char* id, bool on)
{
    p.apvts.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

Source switchSource (const char* name, const char* id, std::function<bool (HowlgateAudioProcessor&)> effect = {})
{
    return { name, [id] (auto& p, auto&) { setSwitch (p, id, true); }, [id] (auto& p, auto&) { setSwitch (p, id, false); },
             std::move (effect) };
}

Source noteSource (const char* name, int note, std::function<bool (HowlgateAudioProcessor&)> effect = {})
{
    return { name, [note] (auto&, auto& midi) { midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0); },
             [note] (auto&, auto& midi) { midi.addEvent (juce::MidiMessage::noteOff (1, note), 0); }, std::move (effect) };
}

Source holderSource (const char* name, DubSirenSynth::GateHolder holder)
{
    return { name, [holder] (auto& p, auto&) { p.synth.holdGate (holder, true); },
             [holder] (auto& p, auto&) { p.synth.holdGate (holder, false); }, {} };
}

Source uiHoldSource (const char* name, HowlgateAudioProcessor::UiHold hold, std::atomic<bool> DubSirenSynth::*voiceFlag)
{
    return { name, [hold] (auto& p, auto&) { p.playUiHold (hold, true); },
             [hold] (auto& p, auto&) { p.playUiHold (hold, false); },
             [voiceFlag] (HowlgateAudioProcessor& p) { return (p.synth.*voiceFlag).load(); } };
}

std::vector<Source> allSources()
{
    using Hold = HowlgateAudioProcessor::UiHold;
    return {
        switchSource ("gate switch", "gate"),
        noteSource ("trigger note C1", 36),
        noteSource ("trigger note C4", 60),
        noteSource ("slow wail note", 40, [] (auto& p) { return p.synth.wailSlow.load(); }),
        switchSource ("dive switch", "diveHold", [] (auto& p) { return p.synth.diveHold.load(); }),
        uiHoldSource ("wail fast from the editor", Hold::wailFast, &DubSirenSynth::wailFast),
        uiHoldSource ("rise from the editor", Hold::rise, &DubSirenSynth::riseHold),
        holderSource ("panel trigger", DubSirenSynth::heldByTrigger),
        holderSource ("TRIGGER button", DubSirenSynth::heldByTriggerButton),
        holderSource ("HOLD latch", DubSirenSynth::heldByLatch),
    };
}

// Renders one block with whatever MIDI the steps queued.
void render (HostHarness& host, juce::MidiBuffer& midi)
{
    host.renderBlock (-1, midi);
    midi.clear();
}

// Enough blocks for every press's shortest hold to have passed.
void renderPastShortestHold (HostHarness& host, juce::MidiBuffer& midi)
{
    for (int done = 0; done <= shortestHoldAt48k; done += host.blockSize())
        render (host, midi);
}
} // namespace

// Two sources held, let go in either order: the gate stays open until the last one goes, and
// each source's own effect ends with it.
TEST (GateSources, TheGateStaysOpenUntilTheLastSourceLetsGo)
{
    const auto sources = allSources();
    HostHarness host;
    auto& p = host.processor();
    juce::MidiBuffer midi;

    for (const auto& a : sources)
    {
        for (const auto& b : sources)
        {
            if (&a == &b)
                continue;
            for (const bool firstGoesFirst : { true, false })
            {
                SCOPED_TRACE (std::string (a.name) + " then " + b.name + (firstGoesFirst ? ", first let go first" : ", last let go first"));
                ASSERT_FALSE (p.synth.active.load());

                a.press (p, midi);
                render (host, midi);
                b.press (p, midi);
                render (host, midi);
                EXPECT_TRUE (p.synth.active.load());

                const auto& early = firstGoesFirst ? a : b;
                const auto& late = firstGoesFirst ? b : a;
                early.release (p, midi);
                renderPastShortestHold (host, midi);
                EXPECT_TRUE (p.synth.active.load()) << early.name << " let go closed the gate while " << late.name << " holds it";
                if (early.ownEffect)
                {
                    EXPECT_FALSE (early.ownEffect (p)) << early.name << "'s own effect outlived it";
                }
                if (late.ownEffect)
                {
                    EXPECT_TRUE (late.ownEffect (p)) << late.name << "'s own effect ended with the other source";
                }

                late.release (p, midi);
                renderPastShortestHold (host, midi);
                EXPECT_FALSE (p.synth.active.load()) << "the last source let go";
            }
        }
    }
}

// A press let go before the next block: whatever the block size, the gate opens at the block and
// closes exactly the shortest hold later, as if the source had been held that long.
TEST (GateSources, ATapIsHeardForExactlyTheShortestHoldAtAnyBlockSize)
{
    const auto sources = allSources();
    for (const int blockSize : { 64, 512, 4096 })
    {
        for (const auto& source : sources)
        {
            if (std::string (source.name) == "gate switch" || std::string (source.name) == "dive switch")
                continue; // host switches are levels: a host never sets one for less than a block

            SCOPED_TRACE (std::string (source.name) + ", blocks of " + std::to_string (blockSize));
            juce::MidiBuffer midi;

            // The tap: press and release before the block that takes them.
            HostHarness tapped (48000.0, blockSize);
            source.press (tapped.processor(), midi);
            source.release (tapped.processor(), midi);
            tapped.renderBlock (-1, midi);
            midi.clear();
            std::vector<float> tap;
            const auto keep = [] (std::vector<float>& out, const juce::AudioBuffer<float>& b)
            { out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples()); };
            keep (tap, tapped.lastBlock());
            for (int i = 0; i < 24000 / blockSize + 2; ++i)
                keep (tap, tapped.renderBlock());

            // Held for one tick's length, the release at a block boundary, then the same blocks.
            HostHarness held (48000.0, blockSize);
            source.press (held.processor(), midi);
            std::vector<float> reference;
            int done = 0;
            for (; done + blockSize <= shortestHoldAt48k; done += blockSize)
            {
                keep (reference, held.renderBlock (-1, midi));
                midi.clear();
            }
            if (done < shortestHoldAt48k)
            {
                keep (reference, held.renderBlock (shortestHoldAt48k - done, midi));
                midi.clear();
            }
            source.release (held.processor(), midi);
            const int rest = (int) tap.size() - shortestHoldAt48k;
            const int firstRest = blockSize - shortestHoldAt48k % blockSize;
            keep (reference, held.renderBlock (juce::jmin (rest, firstRest == blockSize ? blockSize : firstRest), midi));
            midi.clear();
            while (reference.size() < tap.size())
                keep (reference, held.renderBlock ((int) juce::jmin ((size_t) blockSize, tap.size() - reference.size())));

            ASSERT_EQ (tap.size(), reference.size());
            EXPECT_GT (testsupport::peakOf (tap), 0.01f) << "the tap was heard";
            int firstDifference = -1;
            for (size_t i = 0; i < tap.size() && firstDifference < 0; ++i)
                if (tap[i] != reference[i])
                    firstDifference = (int) i;
            EXPECT_EQ (firstDifference, -1) << "the tap sounded otherwise than a hold of exactly the shortest hold";
        }
    }
}

// Held longer than the shortest hold, a source is let go at the block that sees its release.
TEST (GateSources, APressHeldLongerEndsAtItsRelease)
{
    HostHarness host (48000.0, 4096);
    auto& p = host.processor();
    p.synth.holdGate (DubSirenSynth::heldByTrigger, true);
    host.renderBlock();
    host.renderBlock();
    EXPECT_TRUE (p.synth.active.load()) << "held two blocks, well past the shortest hold";
    p.synth.holdGate (DubSirenSynth::heldByTrigger, false);
    host.renderBlock (1);
    EXPECT_FALSE (p.synth.active.load()) << "closed at the first sample after the release";
}

// Two taps before one block hold the gate one shortest hold, not two.
TEST (GateSources, TwoTapsBeforeOneBlockHoldOneShortestHold)
{
    HostHarness host (48000.0, 4096);
    auto& p = host.processor();
    for (int i = 0; i < 2; ++i)
    {
        p.synth.holdGate (DubSirenSynth::heldByTrigger, true);
        p.synth.holdGate (DubSirenSynth::heldByTrigger, false);
    }
    host.renderBlock (shortestHoldAt48k - 1);
    EXPECT_TRUE (p.synth.active.load());
    host.renderBlock (1);
    EXPECT_FALSE (p.synth.active.load());
}
