#include "engine/PluginProcessor.h"

void HowlgateAudioProcessor::echoInputStep (int) {}
void HowlgateAudioProcessor::echoLoopStep (juce::AudioBuffer<float>&, int) {}
