#include "engine/DelayProcessor.h"

DelayProcessor::DelayProcessor() {}
void DelayProcessor::updateHP() {}
void DelayProcessor::updateLP() {}
void DelayProcessor::updateDamp() {}
void DelayProcessor::updateTapeFilters() {}
void DelayProcessor::updateBandFilter() {}
void DelayProcessor::setDelayMs (float) {}
void DelayProcessor::setFeedback (float) {}
int DelayProcessor::msToSamples (double) const noexcept { return 0; }
float DelayProcessor::dampCutoff() const noexcept { return 0.0f; }
void DelayProcessor::prepare (double) {}
void DelayProcessor::reset() {}
void DelayProcessor::applyPendingCoefficients() noexcept {}
void DelayProcessor::stageInput (const float*, const float*, int, float) noexcept {}
void DelayProcessor::processLoop (juce::AudioBuffer<float>&, int, int) noexcept {}
float DelayProcessor::curveP (float u) noexcept { return u; }
float DelayProcessor::limitLoop (float l, float) noexcept { return l; }
float DelayProcessor::limitFrozen (float l) noexcept { return l; }
float DelayProcessor::clipHeard (float v) noexcept { return v; }
