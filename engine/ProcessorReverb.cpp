#include "engine/PluginProcessor.h"

void HowlgateAudioProcessor::reverbSendStep (int) {}
void HowlgateAudioProcessor::reverbStep (juce::AudioBuffer<float>&, int) {}
