#pragma once

#include "engine/BrickwallLimiter.h"

namespace testsupport
{
// A release time set straight on the limiter: releaseMs and the coefficient the limiter
// derives from it at its sample rate, as prepare() works it out.
inline void setLimiterRelease (BrickwallLimiter& limiter, float ms)
{
    limiter.releaseMs.store (ms);
    limiter.releaseCoef.store (BrickwallLimiter::releaseCoefFor (ms, limiter.sampleRate.load()));
}
} // namespace testsupport
