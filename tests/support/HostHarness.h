#pragma once

#include "engine/PluginProcessor.h"

#include <memory>
#include <optional>
#include <vector>

// Drives the processor the way a host would, with no audio device: prepare, render
// blocks with injected MIDI, a fake play head, and the processor's timer called by hand.
namespace testsupport
{
class FakePlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;      // tempo to report; none reports no tempo
    bool positionAvailable = true;  // false makes getPosition fail

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! positionAvailable)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        else
            info.setBpm (juce::nullopt);
        return info;
    }
};

class HostHarness
{
public:
    explicit HostHarness (double sampleRate = 48000.0, int blockSize = 512, int numChannels = 2);

    HowlgateAudioProcessor& processor() { return *proc; }
    double sampleRate() const { return rate; }
    int blockSize() const { return block; }

    // Renders one host block of numSamples (default: the prepared block size) with the
    // given MIDI events, and returns it.
    const juce::AudioBuffer<float>& renderBlock (int numSamples = -1, const juce::MidiBuffer& midi = {});

    // Renders `seconds` of audio in prepared-size blocks; returns channel 0 (and 1 when
    // asked) concatenated.
    std::vector<float> renderSeconds (double seconds, int channel = 0);

    // Renders numSamples in prepared-size blocks and returns the given channel.
    std::vector<float> renderSamples (int numSamples, int channel = 0);

    void attachPlayHead (std::optional<double> bpm, bool available = true);

    // The processor's 50 ms timer, run by hand.
    void runTimer();

    const juce::AudioBuffer<float>& lastBlock() const { return buffer; }

    static juce::MidiBuffer noteOn (int note, int velocity, int channel = 1, int sampleOffset = 0);
    static juce::MidiBuffer noteOff (int note, int channel = 1, int sampleOffset = 0);
    static juce::MidiBuffer controller (int cc, int value, int channel = 1, int sampleOffset = 0);

private:
    std::unique_ptr<HowlgateAudioProcessor> proc;
    FakePlayHead playHead;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midiScratch;
    double rate;
    int block;
    int channels;
};

// Largest absolute sample, and whether every sample is finite.
float peakOf (const std::vector<float>& samples);
bool allFinite (const std::vector<float>& samples);
} // namespace testsupport
