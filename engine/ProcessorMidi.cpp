#include "engine/PluginProcessor.h"

void HowlgateAudioProcessor::handleMidiAndControls (juce::MidiBuffer& midi)
{
    if (! midi.isEmpty())
        midiActivity.store (true);
}
