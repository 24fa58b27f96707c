#include "engine/DubSirenSynth.h"

void DubSirenSynth::renderTransistor (juce::AudioBuffer<float>&, int)
{
}
