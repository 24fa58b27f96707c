#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/Ramps.h"

// Look-ahead brickwall limiter on the master output.
//
// The audio is delayed by exactly `ringLength` samples; the gain for each sample is the
// minimum target gain seen over the look-ahead, falling at once and rising with the
// release, then box-averaged over `window` samples so it moves without clicks. The gain a
// sample leaves with never exceeds what brings it to the ceiling: no sample comes out above it.
//
// The five settings are written by the session reader on the message thread while audio
// may run, so they are atomics; everything else belongs to the audio thread, apart from
// prepare() and release(), which run while the callback is stopped.
class BrickwallLimiter
{
    static constexpr float defaultCeilingValue = 0.977f;

public:
    // Settings.
    std::atomic<float> ceiling { 0.977f };   // linear output ceiling
    std::atomic<bool> enabled { true };      // false: the target gain is always 1
    std::atomic<float> attackMs { 0.5f };    // length of the gain averaging window, ms
    std::atomic<float> releaseMs { 100.0f }; // release time, ms
    std::atomic<float> releaseCoef { 0.999f };
    std::atomic<double> sampleRate { 44100.0 };

    // Audio-thread state.
    int ringLength = 0;           // delay of the output in samples; the reported latency
    int writePos = 0;
    int window = 1;               // current averaging length W
    double windowSum = 1.0;       // sum of the last W smoothed gains
    float gain = 1.0f;            // smoothed gain
    int dequeHead = 0;
    int dequeCount = 0;
    int64_t sampleCounter = 0;    // samples since the last prepare or release
    int restRun = 0;              // trailing gains equal to `gain` known to be in the history (up to ringLength)
    int zeroRun = 0;              // trailing +0 samples known to be in both rings (up to ringLength)

    // The ceiling in force moves to a new setting over a ramp, so a lowered ceiling bears down
    // on the sound instead of clamping it in one sample; while it moves, every sample leaves at
    // or below the ceiling in force at that sample. The first block after prepare or release
    // takes the setting as it is. Switching the limiting on guards at once: nothing a performer
    // plays switches it, and a document cannot.
    // The ramp adds its step once a sample, and in float those additions, each rounded, can
    // carry it past its target for the last hundreds of samples of a small move; in double
    // the drift stays far below what the float it is read as can show.
    Ramp<double> ceilingInForce { RampSeconds::effects, defaultCeilingValue };

    std::vector<float> delayL, delayR;
    std::vector<float> gainHistory;  // last `ringLength` smoothed gains
    std::vector<float> dequeValues;  // sliding-minimum queue, `ringLength` + 1 slots, circular
    std::vector<int64_t> dequeStamps;

    static constexpr float defaultCeiling = 0.977f;
    static constexpr float defaultAttackMs = 0.5f;
    static constexpr float defaultReleaseMs = 100.0f;

    // Ring length for a sample rate: max(8, ceil(0.003 x rate)) samples.
    static int ringLengthFor (double sampleRate);

    // expf(-1 / (releaseMs x rate x 0.001)), the exponent in double rounded to float.
    static float releaseCoefFor (float releaseMs, double sampleRate);

    // The lowest ceiling there is: the smallest normal float. A smaller one would not hold on
    // the audio thread, which takes subnormal floats as 0.
    static constexpr float lowestCeiling = std::numeric_limits<float>::min();

    // The one rule for the ceiling in force, shared by the session reader and the audio thread,
    // whoever wrote the value: a ceiling above 0 and finite is used, one below the smallest
    // normal float as lowestCeiling; one that is 0 or below, NaN or infinite is no ceiling, and
    // `otherwise` stands in. Decided on the bits, so the audio thread's handling of subnormal
    // floats cannot turn a tiny ceiling into no ceiling.
    static float usableCeiling (float ceiling, float otherwise = defaultCeiling) noexcept;

    // Sizes and clears the rings. Not on the audio thread.
    void prepare (double sampleRate);

    // Clears the rings and the gain state; sizes and releaseCoef stay. Not on the audio thread.
    void release();

    // Limits one sub-block in place. `right` is null for a mono output; detection then
    // uses the left sample for both sides and delayR is left alone. Audio thread.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    void resetState() noexcept;

    // Sets the ceiling in force moving to `target` (or taking it, the first time); true while
    // it moves.
    bool moveCeiling (float target) noexcept;

    // Whether the queue, the gain and the history are settled at unity target (updates restRun).
    bool gainStateAtRest (float releaseCoef) noexcept;

    // A block in which no sample asks for less than unity, with the gain state settled,
    // done as a delay by the constant averaged gain; false (nothing done) otherwise.
    bool passesThroughAtRest (float* left, float* right, int numSamples, bool isEnabled, float ceiling,
                              float releaseCoef) noexcept;
};
