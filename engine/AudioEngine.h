#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

class DelayProcessor;
class BrickwallLimiter;

// Sends, dry mute and output meters of the processor, plus links the panels use.
struct AudioEngine
{
    std::atomic<float> delaySend { 1.0f };
    std::atomic<float> reverbSend { 0.75f };
    // The level a siren send button holds back while it mutes its send (which then sits at 0),
    // so that the button brings it back, also after a restart; notMuted while no mute holds.
    static constexpr float notMuted = -1.0f;
    std::atomic<float> mutedDelaySend { notMuted };
    std::atomic<float> mutedReverbSend { notMuted };
    float masterGain = 1.0f;
    std::atomic<bool> dryMute { false };
    std::atomic<float> meterL { 0.0f };
    std::atomic<float> meterR { 0.0f };
    DelayProcessor* delay = nullptr;
    BrickwallLimiter* limiter = nullptr;
};

// The tempo that synced echo times follow: host tempo or tap tempo. Message thread only.
struct BpmSync
{
    double bpm = 0.0;
    double lastTapMs = 0.0;
    juce::Array<double> tapIntervals;
};
