#pragma once

#include "engine/PluginProcessor.h"

// Session documents as the tests handle them: saved, loaded, or written by hand.
namespace testsupport
{
juce::MemoryBlock saveSession (HowlgateAudioProcessor& p);
void loadSession (HowlgateAudioProcessor& p, const juce::MemoryBlock& block);

// The framework's binary envelope around a hand-written XML text.
juce::MemoryBlock sessionEnvelope (const juce::String& xmlText);
void loadSessionText (HowlgateAudioProcessor& p, const juce::String& xmlText);
} // namespace testsupport
