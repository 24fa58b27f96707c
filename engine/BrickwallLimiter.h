#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

// Look-ahead brickwall limiter on the master output.
class BrickwallLimiter
{
public:
    int ringLength = 8;

    // Ring length for a sample rate: max(8, ceil(0.003 x rate)) samples.
    static int ringLengthFor (double sampleRate);

    void prepare (double sampleRate);
    void release();
};
