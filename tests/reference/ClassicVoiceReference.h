#pragma once

#include "engine/DubSirenSynth.h"

#include <string>
#include <vector>

namespace reference
{
// What one sample of the classic voice computed, stage by stage, in the order it computes
// them. A failing comparison prints it for the sample that differs.
struct ClassicSample
{
    double lfoPhase, wobblePhase;
    float lfo;            // the main LFO's value, 0..1
    float modeFrequency;  // what the pitch mode asks for
    float wobbled;        // after the wobble
    float glided;         // after the glide
    float played;         // with its drift, after its limit
    float oscillator;     // the wave mix
    float saturated;
    float cutoff, damping;
    float gainTarget, ampGain;
    float band, low;
    float envelope;
    float output;

    std::string describe() const;
};

// The classic voice, one sample after another, straight from its definition. It renders the
// voice record `voice` in place, exactly as DubSirenSynth::render does when the classic
// engine is selected. When `trace` is given it receives one entry per rendered sample.
void renderClassic (DubSirenSynth& voice, juce::AudioBuffer<float>& buffer, int numSamples,
                    std::vector<ClassicSample>* trace = nullptr);
} // namespace reference
