#pragma once

#include "engine/DubSirenSynth.h"

#include <string>
#include <vector>

namespace reference
{
// What one sample of the transistor voice computed, stage by stage, in the order it computes
// them. A failing comparison prints it for the sample that differs.
struct TransistorSample
{
    double pitch, depth, rate, width, level, drive, range, tone;  // the ramps' values
    double clock;           // sweep clock phase, after its advance
    double clockTarget;     // what the clock asks of the capacitor
    double charge;          // capacitor
    double square;          // smoothed clock square
    double sweep;           // the route's sweep signal
    double wail;
    double bend;            // octaves
    double frequency;       // after its limit
    double pulseWidth;      // after its limit
    double chopper;
    double oscillatorPhase;
    double pulse;
    double driven;          // after the saturator
    double body;            // high-passed plus low body
    double toneFilter;
    double air;
    double gate;
    float voice;            // the chunk's value before the envelope
    float envelope;
    float output;

    std::string describe() const;
};

// Points the transistor ramps (and the route's shares) at the voice's settings as it uses them;
// with `jump` they are there at once. Returns the settings that decide how the route works.
struct AimedSettings
{
    DubSirenSynth::Route route;
    float depth, rate;
};
AimedSettings aimTransistorRamps (DubSirenSynth& voice, bool jump);

// The transistor voice, one sample after another, straight from its definition: no caches,
// no shortcuts for settled ramps, no vector lanes. It renders the voice record `voice` in
// place (its settings, its running state and its read-outs), exactly as
// DubSirenSynth::render does when the transistor engine is selected. When `trace` is given
// it receives one entry per rendered sample.
void renderTransistor (DubSirenSynth& voice, juce::AudioBuffer<float>& buffer, int numSamples,
                       std::vector<TransistorSample>* trace = nullptr);
} // namespace reference
