#pragma once

#include "engine/DelayProcessor.h"

#include <string>
#include <vector>

namespace reference
{
// What one sample of the echo loop computed, stage by stage, in the order it computes them.
// A failing comparison prints it for the sample that differs.
struct EchoSample
{
    double wowPhase, flutterPhase, holdPhase;  // the clocks, after their advance
    float wowSine, flutterSine;
    float feedback;     // the feedback ramp's value
    float tanhShare;    // the running loop limiter's share of its tanh form
    float inputGain;    // the input ramp's value (down to 0 while frozen)
    float heardLevel;   // the heard level's ramp
    float echoTime;     // ring samples behind the write head, before wow and flutter
    float readAt;       // the ring position read
    int writeSlot;
    float read[2];      // what the head read, per channel
    float played[2];    // after the head filters (and damping): what the heads play
    float coloured[2];  // what of it goes round the loop (a quarter of the colour while frozen)
    float driven[2];    // feedback gain and tape drive
    float limited[2];   // after the loop limiter
    float written[2];   // onto the tape, with the staged input
    float heard[2];     // added to the output

    std::string describe() const;
};

// The loop limiter (frozen or not, at loop gain `gain`, its form settled) and the heard echo's
// soft clip, as renderEchoLoop applies them to each sample.
float loopLimiter (float loop, float gain, bool frozen);
float heardClip (float v);

// The echo's input stage, one sample after another: the selected band, the send, and a
// clamp, added into the input ring at the positions the loop writes next, exactly as
// DelayProcessor::stageInput does.
void stageEchoInput (DelayProcessor& echo, const float* left, const float* right, int numSamples, float send);

// The echo loop, one sample after another, straight from what the tape echo does: each
// sample moves the clocks, reads the tape behind the write head, colours, drives and limits
// what it read, writes it back with the staged input and adds the heard echo to `out` from
// `startSample`. No spans, passes, lanes or quiet shortcut. It renders the echo record in
// place (settings, tape, clocks, filters, ramps and meter) exactly as
// DelayProcessor::processLoop does. When `trace` is given it receives one entry per sample.
void renderEchoLoop (DelayProcessor& echo, juce::AudioBuffer<float>& out, int startSample, int numSamples,
                     std::vector<EchoSample>* trace = nullptr);
} // namespace reference
