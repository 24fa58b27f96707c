#include "engine/PluginProcessor.h"

// The siren's reverb send, taken right after the voice render and before the echo runs.
void HowlgateAudioProcessor::reverbSendStep (int len)
{
    reverb.takeSirenSend (sirenBuffer, len, audioEngine.reverbSend.load());
}

// The spring reverb of one sub-block, added into the output view; runs every sub-block so
// the springs ring out after the voice stops.
void HowlgateAudioProcessor::reverbStep (juce::AudioBuffer<float>& out, int len)
{
    reverb.process (out, len);
}
