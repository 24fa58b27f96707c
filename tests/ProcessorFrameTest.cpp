/*
 * Tests the audio processor's fixed host-facing properties, its state before and after
 * prepareToPlay, and what processBlock does: splitting long host blocks, the dry mute fade,
 * meters, host tempo pickup, MIDI activity and heap allocation on the audio path. Most tests drive
 * the processor through HostHarness, which owns it and renders blocks of a chosen length, and then
 * read its public atomics and smoothers directly. The last test checks the allocation counter
 * itself, since the no-allocation test depends on it.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/HostHarness.h"

#include <cstdlib>
#include <memory>
#include <vector>

using testsupport::HostHarness;

TEST (ProcessorFrame, FixedProperties)
{
    HowlgateAudioProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Tolvane Siren"));
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBusCount (true), 0);
}

// Each call builds a separate editor. The unique_ptrs own both, and as locals they are destroyed
// before p.
TEST (ProcessorFrame, EveryEditorIsNew)
{
    HowlgateAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> a (p.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> b (p.createEditor());
    ASSERT_NE (a, nullptr);
    EXPECT_NE (a.get(), b.get());
}

// Before prepare, maxBlockSize is 0, the slots are empty and the engine already points at the
// processor's own delay and limiter.
TEST (ProcessorFrame, DefaultsBeforePrepare)
{
    HowlgateAudioProcessor p;
    EXPECT_FLOAT_EQ (p.audioEngine.delaySend.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.audioEngine.reverbSend.load(), 0.75f);
    EXPECT_FLOAT_EQ (p.uiScale.load(), 1.0f);
    EXPECT_EQ (p.bpmSync.bpm, 0.0);
    EXPECT_FALSE (p.slotsPresent);
    for (const auto& s : p.slots)
        EXPECT_FALSE (s.valid);
    EXPECT_EQ (p.maxBlockSize, 0);
    EXPECT_EQ (p.audioEngine.delay, &p.delay);
    EXPECT_EQ (p.audioEngine.limiter, &p.limiter);
    EXPECT_NE (p.gateParam, nullptr);
    EXPECT_NE (p.crashParam, nullptr);
}

// The output must be mono or stereo, while any input bus is accepted, even 5.1. A disabled
// AudioChannelSet in a case means no input bus is added at all.
TEST (ProcessorFrame, BusLayouts)
{
    HowlgateAudioProcessor p;
    struct Case { juce::AudioChannelSet out; juce::AudioChannelSet in; bool accepted; };
    const Case cases[] = {
        { juce::AudioChannelSet::stereo(), {}, true },
        { juce::AudioChannelSet::mono(), {}, true },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(), true },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), {}, false },
        { juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.out);
        if (! c.in.isDisabled())
            layout.inputBuses.add (c.in);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.out.getDescription();
    }
}

// The reported latency equals the limiter's ring length. The cases pin it at 144 samples at 48
// kHz, 133 at 44.1 kHz (where 3 ms is 132.3 samples), and 8 at 1 kHz (where 3 ms would be only 3).
TEST (ProcessorFrame, LatencyIsLimiterRing)
{
    struct Case { double rate; int latency; };
    for (const Case c : { Case { 44100.0, 133 }, Case { 48000.0, 144 }, Case { 96000.0, 288 }, Case { 1000.0, 8 } })
    {
        HowlgateAudioProcessor p;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (p.limiter.ringLength, c.latency);
    }
}

// An announced block below 16, including 0, is raised to 16, and the two-channel scratch buffers
// take that size.
TEST (ProcessorFrame, MaxBlockSizeAtLeastSixteen)
{
    struct Case { int announced; int expected; };
    for (const Case c : { Case { 8, 16 }, Case { 0, 16 }, Case { 16, 16 }, Case { 512, 512 } })
    {
        HowlgateAudioProcessor p;
        p.prepareToPlay (48000.0, c.announced);
        EXPECT_EQ (p.maxBlockSize, c.expected);
        EXPECT_EQ (p.sirenBuffer.getNumChannels(), 2);
        EXPECT_EQ (p.sirenBuffer.getNumSamples(), c.expected);
        EXPECT_EQ (p.echoInputBuffer.getNumSamples(), c.expected);
    }
}

// The dry add advances the dry gain one step per sample of sounding voice, so counting
// the smoother's remaining steps after a block reveals how the block was cut up.
TEST (ProcessorFrame, SubBlocksCoverLongHostBlocks)
{
    // A prepared size of 8 against a 40-sample host block needs at least five sub-blocks, and 512
    // against 1200 needs three. At 1200 steps the expected gain clamps at 0, since the fade lasts
    // only 576.
    struct Case { int prepared; int hostBlock; };
    for (const Case c : { Case { 512, 1200 }, Case { 8, 40 } })
    {
        HostHarness h (48000.0, c.prepared);
        auto& p = h.processor();
        p.synth.active.store (true);
        h.renderBlock (16);                 // the voice sounds, so the mute fades
        p.audioEngine.dryMute.store (true); // a ramp of floor(0.012 * 48000) = 576 steps
        const auto& out = h.renderBlock (c.hostBlock);
        EXPECT_EQ (out.getNumSamples(), c.hostBlock);
        // the gain has taken exactly one step per rendered sample across all sub-blocks
        const float expected = juce::jmax (0.0f, 1.0f - (float) c.hostBlock / 576.0f);
        EXPECT_NEAR (p.dryGainSmoother.getCurrentValue(), expected, 1.0e-5f);
    }
}

// Preparing while muted sets the dry gain straight to 0 with no fade pending.
TEST (ProcessorFrame, DryMuteStartsSilentWhenPreparedMuted)
{
    HowlgateAudioProcessor p;
    p.audioEngine.dryMute.store (true);
    p.prepareToPlay (48000.0, 512);
    EXPECT_FLOAT_EQ (p.dryGainSmoother.getCurrentValue(), 0.0f);
    EXPECT_FALSE (p.dryGainSmoother.isSmoothing());
}

// A silent voice has nothing to fade: the dry gain takes a mute switched then at once, also
// when the note starts in the very block that takes the mute in. A sounding voice fades.
TEST (ProcessorFrame, DryGainFadesOnlyASoundingVoice)
{
    HostHarness h (48000.0, 256);
    auto& p = h.processor();
    p.audioEngine.dryMute.store (true);
    h.renderBlock(); // voice silent
    EXPECT_FLOAT_EQ (p.dryGainSmoother.getCurrentValue(), 0.0f);
    EXPECT_FALSE (p.dryGainSmoother.isSmoothing());

    p.audioEngine.dryMute.store (false);
    p.synth.active.store (true);
    h.renderBlock (16); // unmuted as the note starts: the note is heard from its first sample
    EXPECT_FLOAT_EQ (p.dryGainSmoother.getCurrentValue(), 1.0f);
    EXPECT_FALSE (p.dryGainSmoother.isSmoothing());

    p.audioEngine.dryMute.store (true);
    h.renderBlock (288); // half of the 576-step fade of the sounding voice
    EXPECT_NEAR (p.dryGainSmoother.getCurrentValue(), 0.5f, 1.0e-5f);
    h.renderBlock (288);
    EXPECT_FLOAT_EQ (p.dryGainSmoother.getCurrentValue(), 0.0f);
}

// For both one and two channels meterR ends equal to meterL. The stale 0.9 and 0.3 are replaced by
// the silent block's peak of 0, not held.
TEST (ProcessorFrame, MetersPeakPerChannelAndMono)
{
    for (int channels : { 1, 2 })
    {
        HostHarness h (48000.0, 128, channels);
        auto& p = h.processor();
        p.audioEngine.meterL.store (0.9f);
        p.audioEngine.meterR.store (0.3f);
        h.renderBlock();
        EXPECT_EQ (p.audioEngine.meterR.load(), p.audioEngine.meterL.load()) << channels;
        EXPECT_FLOAT_EQ (p.audioEngine.meterL.load(), 0.0f);
    }
}

// Tempos strictly between 20 and 999 bpm are kept. At either bound, with no tempo, or with the
// play head marked unavailable, hostBpm stays 0.
TEST (ProcessorFrame, HostTempoPickup)
{
    struct Case { std::optional<double> bpm; bool available; double expected; };
    const Case cases[] = {
        { 20.0, true, 0.0 }, { 999.0, true, 0.0 }, { 20.5, true, 20.5 }, { 998.0, true, 998.0 },
        { 120.0, false, 0.0 }, { std::nullopt, true, 0.0 },
    };
    for (const auto& c : cases)
    {
        HostHarness h;
        h.attachPlayHead (c.bpm, c.available);
        h.renderBlock();
        EXPECT_EQ (h.processor().hostBpm.load(), c.expected);
    }
}

// A zero-length block must not read its MIDI, so neither the activity flag nor the learn FIFO sees
// the note.
TEST (ProcessorFrame, EmptyBlockIgnoresMidi)
{
    HostHarness h;
    auto& p = h.processor();
    h.renderBlock (0, HostHarness::noteOn (36, 100));
    EXPECT_FALSE (p.midiActivity.load());
    EXPECT_EQ (p.learnFifo.getNumReady(), 0);
}

// Even a clock message, which is neither a note nor a controller, sets midiActivity.
TEST (ProcessorFrame, AnyMidiMessageCountsAsActivity)
{
    HostHarness h;
    juce::MidiBuffer clock;
    clock.addEvent (juce::MidiMessage::midiClock(), 0);
    h.renderBlock (-1, clock);
    EXPECT_TRUE (h.processor().midiActivity.load());
}

// Without prepare the scratch buffers are empty, and the host buffer's 0.25 fill must come back as
// silence.
TEST (ProcessorFrame, ProcessBlockBeforePrepareLeavesSilence)
{
    HowlgateAudioProcessor p;
    p.synth.active.store (true);
    juce::AudioBuffer<float> buffer (2, 300);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 300);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 300), 0.0f);
    EXPECT_EQ (p.sirenBuffer.getNumSamples(), 0);
}

// The 1200-sample host block exceeds the prepared 512, so the counted calls also go through
// sub-block splitting with a note and a controller in the MIDI buffer.
TEST (ProcessorFrame, ProcessBlockAllocatesNothing)
{
    HostHarness h (48000.0, 512);
    auto& p = h.processor();
    p.synth.setActive (true);
    h.renderBlock(); // first block settles any lazily sized state
    juce::AudioBuffer<float> buffer (2, 1200);
    juce::MidiBuffer midi;
    // Reserves the MIDI buffer's storage before counting, so any growth of this test-owned buffer
    // is not counted against processBlock.
    midi.ensureSize (1024);
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 3);
    std::size_t count = 0;
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 50; ++i)
            p.processBlock (buffer, midi);
        count = counter.count();
    }
    EXPECT_EQ (count, 0u);
}

// The counter must see C allocations as well as operator new, or a malloc on the audio
// thread would slip through every allocation test.
TEST (AllocationCounter, CountsNewAndMalloc)
{
    // Kept out of the optimiser's reach: a visible new/delete or malloc/free pair may be elided.
    static void* (*volatile allocate) (std::size_t) = std::malloc;
    static void* (*volatile reallocate) (void*, std::size_t) = std::realloc;
    testsupport::AllocationCounter counter;
    void* a = allocate (64);
    void* b = reallocate (a, 4096);
    const auto afterC = counter.count();
    // make_unique allocates the vector object and then its storage for 100 ints, so at least one
    // more allocation is added to the C ones.
    auto vec = std::make_unique<std::vector<int>> (100);
    std::free (b);
    // malloc plus realloc count as exactly two, read before any operator new ran.
    EXPECT_EQ (afterC, 2u);
    EXPECT_GE (counter.count(), 3u);
}
