#include "engine/PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout HowlgateAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto [id, name] : { std::pair { "gate", "Trigger" }, { "wailFast", "Wail Fast" },
                             { "wailSlow", "Wail Slow" }, { "riseHold", "Rise" },
                             { "diveHold", "Dive" }, { "crash", "Crash" } })
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false));
    return layout;
}

void HowlgateAudioProcessor::buildBridges() {}
void HowlgateAudioProcessor::parameterChanged (const juce::String&, float) {}
void HowlgateAudioProcessor::timerCallback() {}

int HowlgateAudioProcessor::getNumPrograms() { return 1; }
int HowlgateAudioProcessor::getCurrentProgram() { return currentProgram; }
void HowlgateAudioProcessor::setCurrentProgram (int) {}
const juce::String HowlgateAudioProcessor::getProgramName (int) { return "INIT"; }
void HowlgateAudioProcessor::changeProgramName (int, const juce::String&) {}
