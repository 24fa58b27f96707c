#include "engine/PluginProcessor.h"

void HowlgateAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void HowlgateAudioProcessor::setStateInformation (const void*, int) {}
