#include "engine/PluginProcessor.h"

void HowlgateAudioProcessor::masterGainStep (juce::AudioBuffer<float>&, int) {}
void HowlgateAudioProcessor::limiterStep (juce::AudioBuffer<float>&, int) {}
