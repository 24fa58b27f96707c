#include "engine/PluginProcessor.h"

// Echo input: the voice of this sub-block, through the selected band, waits in the tape's
// input ring at the positions the loop writes next. An echo switched off takes no more input;
// its send fades out as any change of the send does.
void HowlgateAudioProcessor::echoInputStep (int len, bool echoOn)
{
    const float send = echoOn ? audioEngine.delaySend.load() : 0.0f;
    if (! (send > 0.0f) && ! (delay.sendLevel.getCurrentValue() > 0.0f))
        return;

    const int voiceChannels = sirenBuffer.getNumChannels();
    if (voiceChannels <= 0 || echoInputBuffer.getNumChannels() < 2 || len > echoInputBuffer.getNumSamples())
        return;

    echoInputBuffer.copyFrom (0, 0, sirenBuffer, 0, 0, len);
    echoInputBuffer.copyFrom (1, 0, sirenBuffer, juce::jmin (voiceChannels, 2) - 1, 0, len);

    delay.stageInput (echoInputBuffer.getReadPointer (0), echoInputBuffer.getReadPointer (1), len, send);
}

// Echo loop: reads, colours, feeds back and adds the heard echo into this sub-block's output.
void HowlgateAudioProcessor::echoLoopStep (juce::AudioBuffer<float>& out, int len)
{
    delay.processLoop (out, 0, len);
}
