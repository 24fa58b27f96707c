/*
 * Hosts one processor per harness. The constructor sets the channel layout and prepares the
 * processor; renderBlock reuses one buffer and one MIDI scratch buffer for every block, and the
 * longer renders cut their span into prepared-size blocks through it. The play head and timer
 * calls come from the harness, so a test decides what tempo is reported and when timer work runs.
 */
#include "support/HostHarness.h"

#include <cmath>

namespace testsupport
{
HostHarness::HostHarness (double sampleRate, int blockSize, int numChannels)
    : proc (std::make_unique<HowlgateAudioProcessor>()), rate (sampleRate), block (blockSize), channels (numChannels)
{
    // The timer is driven by hand so that tests are deterministic.
    proc->stopTimer();

    // Only a mono request changes the layout, setting the main output bus to mono; any other count
    // keeps the default layout.
    if (numChannels == 1)
    {
        auto layout = proc->getBusesLayout();
        layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
        proc->setBusesLayout (layout);
    }

    proc->setRateAndBufferSizeDetails (sampleRate, blockSize);
    proc->prepareToPlay (sampleRate, blockSize);
    // At least one sample, so a zero block size still leaves a sized buffer.
    buffer.setSize (numChannels, juce::jmax (blockSize, 1));
    midiScratch.ensureSize (4096);
}

const juce::AudioBuffer<float>& HostHarness::renderBlock (int numSamples, const juce::MidiBuffer& midi)
{
    // Any negative count means the prepared block size.
    if (numSamples < 0)
        numSamples = block;
    // The buffer keeps its memory across sizes (avoidReallocating) and is neither kept nor
    // cleared, so the processor writes over old contents.
    buffer.setSize (channels, numSamples, false, false, true);
    midiScratch.clear();
    // Copies all of the caller's events at offset 0 into the scratch buffer, so the processor
    // works on that copy and the caller's buffer is left as it was.
    midiScratch.addEvents (midi, 0, -1, 0);
    proc->processBlock (buffer, midiScratch);
    return buffer;
}

std::vector<float> HostHarness::renderSamples (int numSamples, int channel)
{
    std::vector<float> out;
    out.reserve ((size_t) numSamples);
    int done = 0;
    while (done < numSamples)
    {
        // Prepared-size blocks with a shorter last one: 1000 samples at block 512 renders 512,
        // then 488.
        const int n = juce::jmin (block, numSamples - done);
        const auto& b = renderBlock (n);
        // A channel past the last one is clamped to it, so channel 1 on a mono harness returns
        // channel 0.
        const float* data = b.getReadPointer (juce::jmin (channel, b.getNumChannels() - 1));
        out.insert (out.end(), data, data + n);
        done += n;
    }
    return out;
}

std::vector<float> HostHarness::renderSeconds (double seconds, int channel)
{
    // Rounded to the nearest sample: 0.01 s at 48 kHz is 480 samples.
    return renderSamples ((int) std::lround (seconds * rate), channel);
}

void HostHarness::attachPlayHead (std::optional<double> bpm, bool available)
{
    playHead.bpm = bpm;
    playHead.positionAvailable = available;
    proc->setPlayHead (&playHead);
}

void HostHarness::runTimer()
{
    proc->timerCallback();
}

juce::MidiBuffer HostHarness::noteOn (int note, int velocity, int channel, int sampleOffset)
{
    juce::MidiBuffer b;
    b.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), sampleOffset);
    return b;
}

juce::MidiBuffer HostHarness::noteOff (int note, int channel, int sampleOffset)
{
    juce::MidiBuffer b;
    b.addEvent (juce::MidiMessage::noteOff (channel, note), sampleOffset);
    return b;
}

juce::MidiBuffer HostHarness::controller (int cc, int value, int channel, int sampleOffset)
{
    juce::MidiBuffer b;
    b.addEvent (juce::MidiMessage::controllerEvent (channel, cc, value), sampleOffset);
    return b;
}

float peakOf (const std::vector<float>& samples)
{
    float p = 0.0f;
    for (float s : samples)
        p = std::max (p, std::abs (s));
    return p;
}

bool allFinite (const std::vector<float>& samples)
{
    for (float s : samples)
        if (! std::isfinite (s))
            return false;
    return true;
}
} // namespace testsupport
