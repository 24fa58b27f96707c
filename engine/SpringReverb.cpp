#include "engine/SpringReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// One xorshift32 step; the noise value is uniform in -1 .. 1.
inline float nextNoise (uint32_t& r) noexcept
{
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    return (float) ((double) (r & 0xFFFFFFu) / 8388607.5 - 1.0);
}

inline float onePoleCoef (double hz, double sr) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * hz / sr));
}
} // namespace

void SpringReverbST1::Tank::prepare (double newSampleRate, double delaySeconds, int stages, int stretch, unsigned seed)
{
    sampleRate = newSampleRate;
    const double sr = sampleRate;

    numStages = std::min (stages, 128);
    if (numStages < 2)
        numStages = 1;

    int k = std::min (stretch, 24);
    if (k < 2)
        k = 1;

    for (auto& stage : allpasses)
        stage.stretch = k;

    delaySamples = (float) (delaySeconds * sr);
    modDepthSamples = (float) (0.0003 * sr);

    float span = std::ceil (delaySamples + 4.0f * modDepthSamples);
    if (! (span >= -4.0f))
        span = -4.0f;
    lineLength = (int) span + 8;
    delayLine.assign ((size_t) lineLength, 0.0f);
    writeIndex = 0;

    inHpCoef = onePoleCoef (105.0, sr);
    blockX1 = blockY1 = 0.0f;
    blockPole = (float) std::exp (-twoPi * 8.0 / sr);
    modRng = seed;
    modNoise = 0.0f;
    modCoef = onePoleCoef (2.0, sr);

    // Constant-peak-gain band-pass for the crash thump; kept below Nyquist at very low rates.
    const double w = twoPi * std::min (240.0, 0.49 * sr) / sr;
    const double alpha = std::sin (w) / 2.2;
    const double a0 = 1.0 + alpha;
    bpB0 = (float) (alpha / a0);
    bpB2 = (float) (-alpha / a0);
    bpA1 = (float) (-2.0 * std::cos (w) / a0);
    bpA2 = (float) ((1.0 - alpha) / a0);

    crashDecayLong = (float) std::exp (-1.0 / (0.07 * sr));
    crashDecayShort = (float) std::exp (-1.0 / (0.02 * sr));
    hissLp1Coef = onePoleCoef (2400.0, sr);
    hissLp2Coef = onePoleCoef (180.0, sr);

    crashEnvLong = crashEnvShort = crashLevel = 0.0f;
    hissLp1 = hissLp2 = 0.0f;
    bpX1 = bpX2 = bpY1 = bpY2 = 0.0f;

    // The per-sample caches belong to the old rate.
    cachedToneHz = -1.0f;
    cachedDrive = 0.0f;

    reset();
}

void SpringReverbST1::Tank::reset()
{
    for (auto& stage : allpasses)
    {
        std::fill (std::begin (stage.xHistory), std::end (stage.xHistory), 0.0f);
        std::fill (std::begin (stage.yHistory), std::end (stage.yHistory), 0.0f);
        stage.index = 0;
    }

    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    writeIndex = 0;
    inHpState = 0.0f;
    toneState = 0.0f;
    blockX1 = blockY1 = 0.0f;
    crashEnvLong = crashEnvShort = crashLevel = 0.0f;
    hissLp1 = hissLp2 = 0.0f;
    bpX1 = bpX2 = bpY1 = bpY2 = 0.0f;
    feedbackSample = 0.0f;
}

float SpringReverbST1::Tank::processSample (float in, float drive, float feedback, float allpassCoef,
                                            float toneHz, bool saturateInLoop) noexcept
{
    // The tone coefficient is a pure function of toneHz and the rate: recompute it only when
    // toneHz moves (the smoothers hold it still most of the time).
    if (toneHz != cachedToneHz)
    {
        cachedToneHz = toneHz;
        toneCoef = onePoleCoef ((double) toneHz, sampleRate);
    }

    inHpState += (in - inHpState) * inHpCoef;
    float x = in - inHpState;

    if (! saturateInLoop)
    {
        if (drive != cachedDrive)
        {
            cachedDrive = drive;
            cachedTanhDrive = std::tanh (drive);
        }
        x = std::tanh (x * drive) / cachedTanhDrive;
    }

    float c = 0.0f;
    if (! (crashEnvLong < 1.0e-6f && crashEnvShort < 1.0e-6f))
    {
        const float z1 = nextNoise (crashRng);
        const float b = bpB0 * z1 + bpB2 * bpX2 - bpA1 * bpY1 - bpA2 * bpY2;
        bpX2 = bpX1;
        bpX1 = z1;
        bpY2 = bpY1;
        bpY1 = b;
        const float thump = b * crashEnvLong;
        crashEnvLong *= crashDecayLong;

        const float z2 = nextNoise (crashRng);
        hissLp1 += (z2 - hissLp1) * hissLp1Coef;
        hissLp2 += (hissLp1 - hissLp2) * hissLp2Coef;
        const float hiss = (hissLp1 - hissLp2) * crashEnvShort;
        crashEnvShort *= crashDecayShort;

        c = (thump * 3.0f * 0.8f + hiss * 0.6f) * crashLevel;
    }

    x = x + c + feedbackSample;

    if (saturateInLoop)
        x = std::tanh (x * drive) / drive;

    const float a = allpassCoef;
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = allpasses[(size_t) s];
        const int i = stage.index;
        const float y = a * x + stage.xHistory[i] - a * stage.yHistory[i];
        stage.xHistory[i] = x;
        stage.yHistory[i] = y;
        stage.index = (i + 1 == stage.stretch) ? 0 : i + 1;
        x = y;
    }

    toneState += (x - toneState) * toneCoef;
    const float t = toneState;

    const float d = (t - blockX1) + blockPole * blockY1;
    blockX1 = t;
    blockY1 = d;

    delayLine[(size_t) writeIndex] = d;
    if (++writeIndex >= lineLength)
        writeIndex = 0;

    const float u = nextNoise (modRng);
    modNoise += (u - modNoise) * modCoef;

    float delay = modNoise * modDepthSamples + delaySamples;
    if (delay < 1.0f)
        delay = 1.0f;
    else
        delay = std::min (delay, (float) (lineLength - 2));

    float p = (float) writeIndex - delay;
    while (p < 0.0f)
        p += (float) lineLength;

    int i0 = (int) p;
    const float f = p - (float) i0;
    // A position a hair below 0 can round up to lineLength when wrapped; that is sample 0.
    if (i0 >= lineLength)
        i0 -= lineLength;
    int i1 = i0 + 1;
    if (i1 >= lineLength)
        i1 = 0;

    const float out = (1.0f - f) * delayLine[(size_t) i0] + f * delayLine[(size_t) i1];

    feedbackSample = feedback * out;
    return out;
}
