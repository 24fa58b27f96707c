#include "engine/BrickwallLimiter.h"

#include <cmath>

int BrickwallLimiter::ringLengthFor (double rate)
{
    return juce::jmax (8, (int) std::ceil (0.003 * rate));
}

float BrickwallLimiter::releaseCoefFor (float ms, double rate)
{
    return std::exp ((float) (-1.0 / ((double) ms * rate * 0.001)));
}

bool BrickwallLimiter::isUsableCeiling (float c) noexcept
{
    return std::isfinite (c) && c > 0.0f;
}

void BrickwallLimiter::prepare (double rate)
{
    ringLength = ringLengthFor (rate);
    sampleRate.store (rate);
}

void BrickwallLimiter::release() {}

void BrickwallLimiter::setReleaseMs (float ms)
{
    releaseMs.store (ms);
}

void BrickwallLimiter::process (float*, float*, int) noexcept {}

void BrickwallLimiter::resetState() noexcept {}
