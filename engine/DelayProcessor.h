#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

// Tape echo: two 4-second stereo rings with tape head filters, wow, flutter and drive.
class DelayProcessor
{
public:
    std::atomic<bool> enabled { true };
    std::atomic<float> meterLevel { 0.0f };

    void prepare (double sampleRate);
    void reset();
};
