#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

// Spring reverb path: the siren's send, input bands, two spring tanks, width, wet level
// and the resonant output filter.
class ReverbProcessor
{
public:
    std::atomic<float> meterLevel { 0.0f };

    void prepare (double sampleRate, int maxBlockSize);
    void release();
};
