#pragma once

#include "engine/DubSirenSynth.h"

#include <algorithm>
#include <vector>

namespace testsupport
{
// A siren voice rendered directly, without the processor, for one engine.
struct VoiceFixture
{
    DubSirenSynth s;
    juce::AudioBuffer<float> buffer { 2, 512 };
    double rate;

    VoiceFixture (int engine, double sampleRate) : rate (sampleRate)
    {
        s.setEngine (engine);
        s.prepare (sampleRate);
    }

    // Renders n samples in blocks of `block`; returns channel 0.
    std::vector<float> render (int n, int block = 512)
    {
        std::vector<float> out;
        out.reserve ((size_t) std::max (n, 0));
        for (int done = 0; done < n; done += block)
        {
            const int len = std::min (block, n - done);
            s.render (buffer, len);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + len);
        }
        return out;
    }
};
} // namespace testsupport
