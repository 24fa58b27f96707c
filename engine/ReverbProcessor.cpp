#include "engine/ReverbProcessor.h"

void ReverbProcessor::kick (float) noexcept {}
void ReverbProcessor::prepare (double, int) {}
void ReverbProcessor::release() {}
void ReverbProcessor::takeSirenSend (const juce::AudioBuffer<float>&, int, float) noexcept {}
void ReverbProcessor::process (juce::AudioBuffer<float>&, int) noexcept {}
void ReverbProcessor::applyPendingKick() noexcept {}
void ReverbProcessor::rebuildOutputFilter() noexcept {}
