#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A simulated spring: stretched all-pass stages (the dispersive chirp) inside a feedback
// loop with a tone low-pass, a DC blocker and a slowly wandering delay line, plus a crash
// exciter that injects a band-passed thump and a hiss burst when the spring is kicked.
struct SpringReverbST1
{
    // First-order all-pass whose unit delay is stretched to `stretch` samples:
    // y[n] = a*x[n] + x[n-K] - a*y[n-K]. The rings live in place so a stage owns no memory.
    struct StretchedAllpass
    {
        float xHistory[24] {};
        float yHistory[24] {};
        int index = 0;
        int stretch = 1;
    };

    // Audio thread only, apart from prepare/reset (message thread, never while processing).
    // The crash fields are plain: kicks from other threads go through ReverbProcessor::kick,
    // which the audio thread applies with Tank::kick.
    class Tank
    {
    public:
        std::array<StretchedAllpass, 128> allpasses {};
        std::vector<float> delayLine;
        int writeIndex = 0;
        int lineLength = 0;
        float inHpState = 0.0f;
        float inHpCoef = 0.5f;
        float toneState = 0.0f;
        float toneCoef = 0.5f;
        float blockX1 = 0.0f, blockY1 = 0.0f;
        float blockPole = 0.995f;
        uint32_t modRng = 1;
        float modNoise = 0.0f;
        float modCoef = 0.0001f;
        float bpB0 = 0.0f, bpB2 = 0.0f, bpA1 = 0.0f, bpA2 = 0.0f;
        float bpX1 = 0.0f, bpX2 = 0.0f, bpY1 = 0.0f, bpY2 = 0.0f;
        float crashEnvLong = 0.0f;
        float crashDecayLong = 0.0f;
        float crashEnvShort = 0.0f;
        float crashDecayShort = 0.0f;
        float crashLevel = 0.0f;
        uint32_t crashRng = 22222;
        float hissLp1 = 0.0f;
        float hissLp1Coef = 0.5f;
        float hissLp2 = 0.0f;
        float hissLp2Coef = 0.5f;
        int numStages = 64;
        float delaySamples = 2469.0f;
        float modDepthSamples = 13.0f;
        float feedbackSample = 0.0f;
        double sampleRate = 44100.0;

        // Configures the tank for a rate and clears it (everything but crashRng).
        void prepare (double sampleRate, double delaySeconds, int stages, int stretch, unsigned seed);

        // Clears the signal state; settings, modNoise, modRng and crashRng stay.
        void reset();

        // One sample in, one sample out. Only after prepare.
        float processSample (float in, float drive, float feedback, float allpassCoef,
                             float toneHz, bool saturateInLoop) noexcept;

        // Restarts both crash envelopes at 1 with a new level; kicks do not add up.
        // Audio thread (or a tank nobody is processing).
        void kick (float level) noexcept
        {
            crashEnvLong = 1.0f;
            crashEnvShort = 1.0f;
            crashLevel = level;
        }

    private:
        // Bit-identical shortcuts for work that only changes when its input does.
        float cachedToneHz = -1.0f;
        float cachedDrive = 0.0f;
        float cachedTanhDrive = 0.0f;
    };
};
