#include "engine/PluginProcessor.h"

#include <cmath>

HowlgateAudioProcessor::HowlgateAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Howlgate", createParameterLayout())
{
    audioEngine.delay = &delay;
    audioEngine.limiter = &limiter;

    gateParam = apvts.getRawParameterValue ("gate");
    wailFastParam = apvts.getRawParameterValue ("wailFast");
    wailSlowParam = apvts.getRawParameterValue ("wailSlow");
    riseHoldParam = apvts.getRawParameterValue ("riseHold");
    diveHoldParam = apvts.getRawParameterValue ("diveHold");
    crashParam = apvts.getRawParameterValue ("crash");

    audioEngine.delaySend.store (1.0f);
    audioEngine.reverbSend.store (0.75f);

    buildBridges();
    registerLearnParams();
    startTimer (50);
}

HowlgateAudioProcessor::~HowlgateAudioProcessor()
{
    stopTimer();
}

const juce::String HowlgateAudioProcessor::getName() const { return "Tolvane Siren"; }
double HowlgateAudioProcessor::getTailLengthSeconds() const { return 8.0; }
bool HowlgateAudioProcessor::acceptsMidi() const { return true; }
bool HowlgateAudioProcessor::producesMidi() const { return false; }
bool HowlgateAudioProcessor::isMidiEffect() const { return false; }
bool HowlgateAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* HowlgateAudioProcessor::createEditor()
{
    juce::AudioProcessorEditor* createInstrumentEditor (HowlgateAudioProcessor&);
    return createInstrumentEditor (*this);
}

bool HowlgateAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void HowlgateAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    maxBlockSize = juce::jmax (16, samplesPerBlock);

    synth.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate, maxBlockSize);
    limiter.prepare (sampleRate);
    const double holdRate = sampleRate > 0.0 && sampleRate < 1.0e7 ? sampleRate : 44100.0;  // NaN lands here too
    played.shortestHoldSamples = juce::jmax (1, (int) std::lround (shortestHoldMs * 0.001 * holdRate));
    delay.setShortestThrow (played.shortestHoldSamples);

    sirenBuffer.setSize (2, maxBlockSize);
    sirenBuffer.clear();
    echoInputBuffer.setSize (2, maxBlockSize);
    echoInputBuffer.clear();

    masterGainSmoother.prepare (sampleRate);
    masterGainSmoother.jumpTo (audioEngine.masterGain);
    dryGainSmoother.prepare (sampleRate);
    dryGainSmoother.jumpTo (audioEngine.dryMute.load() ? 0.0f : 1.0f);

    // setLatencySamples tells the host only when the value really changes.
    setLatencySamples (limiter.ringLength);
}

void HowlgateAudioProcessor::releaseResources()
{
    synth.reset();
    delay.reset();
    reverb.release();
    limiter.release();
}

void HowlgateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    readHostTempo();

    // A block with no samples, or no channel to render into, carries nothing; its MIDI is lost.
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    buffer.clear();

    // Nothing is sized before prepareToPlay: leave the cleared block as it is.
    if (maxBlockSize <= 0)
        return;

    // Whether the dry siren has been silent since the last block, read before this block's
    // restarts and gate edges start the envelope again.
    const bool voiceAtRest = ! (synth.envLevel.load() > 1.0e-5f);

    // Restarts and mode changes asked for on the message thread land before this block's
    // controls, so a gate edge merged below acts on an already restarted voice.
    synth.applyPendingRequests();
    handleMidiAndControls (midi);

    masterGainSmoother.aim (audioEngine.masterGain);
    // A silent voice has nothing to fade: a mute switched while it rests is complete before
    // the next note, which would otherwise be heard dry for the length of the fade.
    const float dryGain = audioEngine.dryMute.load() ? 0.0f : 1.0f;
    if (voiceAtRest)
        dryGainSmoother.jumpTo (dryGain);
    else
        dryGainSmoother.aim (dryGain);

    // The engine renders one or two channels; channels beyond the stereo pair stay silent.
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    for (int pos = 0; pos < numSamples;)
    {
        // A tap's shortest hold that ends inside the block lets go at its own sample.
        const int len = juce::jmin (numSamples - pos, maxBlockSize, played.samplesToNextEnd());
        juce::AudioBuffer<float> out (buffer.getArrayOfWritePointers(), numChannels, pos, len);
        renderSubBlock (out, len);
        pos += len;
        if (played.pass (len))
            mergeControls();
    }

    storeMeters (buffer, numSamples);
}

// A tempo is stored only when the host reports one; the standalone wrapper reports none.
void HowlgateAudioProcessor::readHostTempo()
{
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm())
                if (*bpm > 20.0 && *bpm < 999.0)
                    hostBpm.store (*bpm);
        }
    }
}

// The chain over one sub-block: the voice and its sends while it sounds, then the echo's
// loop, the springs, the master gain and the limiter, which run on while their tails last.
void HowlgateAudioProcessor::renderSubBlock (juce::AudioBuffer<float>& out, int len)
{
    // One reading of the echo switch per sub-block, so its input and its loop agree. Switched
    // off, the echo runs on until what it let through has faded out.
    const bool echoOn = delay.enabled.load();
    const bool echoRuns = echoOn || delay.stillHeard();

    if (synth.active.load() || synth.envLevel.load() > 1.0e-5f)
    {
        synth.render (sirenBuffer, len);
        reverbSendStep (len);
        dryAddStep (out, len);
        if (echoRuns)
            echoInputStep (len, echoOn);
    }

    if (echoRuns)
        echoLoopStep (out, len);
    reverbStep (out, len);
    masterGainStep (out, len);
    limiterStep (out, len);
}

// The meters stand alone: no ordering with anything else is needed.
void HowlgateAudioProcessor::storeMeters (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const float peakL = buffer.getMagnitude (0, 0, numSamples);
    audioEngine.meterL.store (peakL, std::memory_order_relaxed);
    audioEngine.meterR.store (buffer.getNumChannels() >= 2 ? buffer.getMagnitude (1, 0, numSamples) : peakL,
                              std::memory_order_relaxed);
}

void HowlgateAudioProcessor::dryAddStep (juce::AudioBuffer<float>& out, int len)
{
    const int channels = juce::jmin (sirenBuffer.getNumChannels(), out.getNumChannels(), 2);
    float* dest[2] = { nullptr, nullptr };
    const float* voice[2] = { nullptr, nullptr };
    for (int c = 0; c < channels; ++c)
    {
        dest[c] = out.getWritePointer (c);
        voice[c] = sirenBuffer.getReadPointer (c);
    }

    // A settled gain is the same number for every sample.
    if (! dryGainSmoother.isSmoothing())
    {
        const float g = dryGainSmoother.getTargetValue();
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < len; ++i)
                dest[c][i] += voice[c][i] * g;
        return;
    }

    for (int i = 0; i < len; ++i)
    {
        const float g = dryGainSmoother.getNextValue();
        for (int c = 0; c < channels; ++c)
            dest[c][i] += voice[c][i] * g;
    }
}

// The wrapper asks for one processor through this factory.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HowlgateAudioProcessor();
}
