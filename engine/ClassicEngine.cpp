#include "engine/DubSirenSynth.h"

void DubSirenSynth::renderClassic (juce::AudioBuffer<float>&, int)
{
}
