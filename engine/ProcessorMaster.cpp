/*
 * Scales a sub-block's output by the smoothed master gain, one vector pass once settled, and hands
 * the output to the limiter, with a null right channel for a mono block.
 */
#include "engine/PluginProcessor.h"

void HowlgateAudioProcessor::masterGainStep (juce::AudioBuffer<float>& out, int len)
{
    const int channels = out.getNumChannels();

    // A settled gain of exactly 1 leaves every sample as it is; skip the multiplications.
    if (! masterGainSmoother.isSmoothing())
    {
        const float g = masterGainSmoother.getCurrentValue();
        if (g != 1.0f)
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (out.getWritePointer (c), g, len);
        return;
    }

    // While smoothing, each sample advances the smoother exactly once and applies that gain to
    // every channel, keeping channels in step.
    for (int i = 0; i < len; ++i)
    {
        const float g = masterGainSmoother.getNextValue();
        for (int c = 0; c < channels; ++c)
            out.getWritePointer (c)[i] *= g;
    }
}

void HowlgateAudioProcessor::limiterStep (juce::AudioBuffer<float>& out, int len)
{
    const int channels = out.getNumChannels();
    // With no channels there is no left pointer to give the limiter.
    if (channels <= 0)
        return;

    limiter.process (out.getWritePointer (0), channels >= 2 ? out.getWritePointer (1) : nullptr, len);
}
