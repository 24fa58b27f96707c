#include "engine/BrickwallLimiter.h"

#include <cmath>

int BrickwallLimiter::ringLengthFor (double sampleRate)
{
    return juce::jmax (8, (int) std::ceil (0.003 * sampleRate));
}

void BrickwallLimiter::prepare (double sampleRate)
{
    ringLength = ringLengthFor (sampleRate);
}

void BrickwallLimiter::release() {}
