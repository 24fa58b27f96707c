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

float SpringReverbST1::Tank::inputSample (float in, float drive, float toneHz, bool saturateInLoop) noexcept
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

    return x + c;
}

float SpringReverbST1::Tank::stagesSample (float x, float allpassCoef) noexcept
{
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
    return x;
}

void SpringReverbST1::Tank::writeSample (float y, float coef) noexcept
{
    toneState += (y - toneState) * coef;
    const float t = toneState;

    const float d = (t - blockX1) + blockPole * blockY1;
    blockX1 = t;
    blockY1 = d;

    delayLine[(size_t) writeIndex] = d;
    if (++writeIndex >= lineLength)
        writeIndex = 0;
}

float SpringReverbST1::Tank::readSample() noexcept
{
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

    return (1.0f - f) * delayLine[(size_t) i0] + f * delayLine[(size_t) i1];
}

float SpringReverbST1::Tank::processSample (float in, float drive, float feedback, float allpassCoef,
                                            float toneHz, bool saturateInLoop) noexcept
{
    float x = inputSample (in, drive, toneHz, saturateInLoop) + feedbackSample;

    if (saturateInLoop)
        x = std::tanh (x * drive) / drive;

    writeSample (stagesSample (x, allpassCoef), toneCoef);

    const float out = readSample();
    feedbackSample = feedback * out;
    return out;
}

void SpringReverbST1::Tank::processBlock (const float* in, float* out, int n, const float* drive,
                                          const float* feedback, const float* allpassCoef,
                                          const float* toneHz, bool saturateInLoop) noexcept
{
    // The passes need every running stage on one stretch and one ring position, which
    // prepare and reset guarantee; anything else goes sample by sample.
    const int k = allpasses[0].stretch;
    const int ringPos = allpasses[0].index;
    bool uniform = k >= 1 && k <= 24 && ringPos >= 0 && ringPos < k && lineLength > 0;
    for (int s = 1; s < numStages && uniform; ++s)
        uniform = allpasses[(size_t) s].stretch == k && allpasses[(size_t) s].index == ringPos;

    int done = 0;
    while (done < n)
    {
        int taken = 0;
        if (uniform)
            taken = processChunk (in + done, out + done, std::min (n - done, maxChunk), drive + done,
                                  feedback + done, allpassCoef + done, toneHz + done, saturateInLoop);
        if (taken == 0)
        {
            out[done] = processSample (in[done], drive[done], feedback[done], allpassCoef[done],
                                       toneHz[done], saturateInLoop);
            taken = 1;
        }
        done += taken;
    }
}

int SpringReverbST1::Tank::processChunk (const float* in, float* out, int n, const float* drive,
                                         const float* feedback, const float* allpassCoef,
                                         const float* toneHz, bool saturateInLoop) noexcept
{
    // 1. The loop's output over the pass comes first: the delay read of sample j may only
    //    reach slots written before the pass. It trails the write by more than j + 3
    //    samples (one spare for a wrapped position that rounds up to the next slot), so
    //    the pass ends at the first sample whose wander brings the read closer.
    const int writeAtStart = writeIndex;

    int count = 0;
    for (; count < n; ++count)
    {
        const uint32_t rngBefore = modRng;
        const float noiseBefore = modNoise;

        // readSample runs after this sample's write: the write position has moved on.
        const int w = writeIndex;
        writeIndex = (w + 1 >= lineLength) ? 0 : w + 1;

        // The delay the read below will use, checked before the read.
        uint32_t r = modRng;
        const float u = nextNoise (r);
        const float noise = modNoise + (u - modNoise) * modCoef;
        float delay = noise * modDepthSamples + delaySamples;
        if (delay < 1.0f)
            delay = 1.0f;
        else
            delay = std::min (delay, (float) (lineLength - 2));

        if (! (delay > (float) (count + 3)) || count + 4 > lineLength)
        {
            modRng = rngBefore;
            modNoise = noiseBefore;
            writeIndex = w;
            break;
        }

        out[count] = readSample();
    }

    // The reads moved the write position on ahead of the writes; the write step below
    // moves it again from where the pass started.
    writeIndex = writeAtStart;

    if (count == 0)
        return 0;

    // 2. The stage input: input high-pass, drive, crash and the loop's feedback, which is
    //    the previous sample's output times its feedback setting. Sample j sits in row
    //    1 + j / stretch, lane j % stretch; padding lanes and the unused end of the last row
    //    stay 0, so they carry nothing but zeros and copies of finite values.
    const int k = allpasses[0].stretch;
    const int rowFloats = (k + 3) & ~3;
    const int rows = (count + k - 1) / k;
    const int used = rows * rowFloats;
    float* xs = passA;
    float* ys = passB;

    std::fill (xs, xs + rowFloats + used, 0.0f);
    std::fill (ys, ys + rowFloats, 0.0f);
    std::fill (passCoef, passCoef + used, 0.0f);

    float fb = feedbackSample;
    for (int j = 0, row = 0, lane = 0; j < count; ++j)
    {
        float x = inputSample (in[j], drive[j], toneHz[j], saturateInLoop) + fb;
        if (saturateInLoop)
            x = std::tanh (x * drive[j]) / drive[j];
        xs[rowFloats + row + lane] = x;
        passCoef[row + lane] = allpassCoef[j];
        chunkToneCoef[j] = toneCoef;
        fb = feedback[j] * out[j];
        if (++lane == k)
        {
            lane = 0;
            row += rowFloats;
        }
    }
    feedbackSample = fb;

    // 3. The stages, one at a time over the whole pass.
    const int ringPos = allpasses[0].index;
    const int ringEnd = (ringPos + count) % k;

    // Where the last `stretch` values of a stage's input and output sequence lie: the
    // history row for t < stretch, sample t - stretch after it.
    int lastAt[24];
    for (int m = 0; m < k; ++m)
    {
        const int t = count + m;
        lastAt[m] = t < k ? t : rowFloats + ((t - k) / k) * rowFloats + (t - k) % k;
    }

    const auto loadRing = [k] (float* dest, const float* ring, int start) noexcept
    {
        int m = 0;
        for (int q = start; q < k; ++q)
            dest[m++] = ring[q];
        for (int q = 0; q < start; ++q)
            dest[m++] = ring[q];
    };
    const auto storeRing = [k, &lastAt] (float* ring, const float* seq, int start) noexcept
    {
        for (int m = 0; m < k; ++m)
        {
            const int q = start + m;
            ring[q < k ? q : q - k] = seq[lastAt[m]];
        }
    };

    if (numStages > 0)
        loadRing (xs, allpasses[0].xHistory, ringPos);

    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = allpasses[(size_t) s];
        loadRing (ys, stage.yHistory, ringPos);

        // y = a x + x[-stretch] - a y[-stretch], with [-stretch] the same lane one row up.
        const float* a = passCoef;
        const float* x = xs + rowFloats;
        const float* xo = xs;
        const float* yo = ys;
        float* y = ys + rowFloats;
        for (int q = 0; q < used; q += 4)
        {
            const float y0 = a[q] * x[q] + xo[q] - a[q] * yo[q];
            const float y1 = a[q + 1] * x[q + 1] + xo[q + 1] - a[q + 1] * yo[q + 1];
            const float y2 = a[q + 2] * x[q + 2] + xo[q + 2] - a[q + 2] * yo[q + 2];
            const float y3 = a[q + 3] * x[q + 3] + xo[q + 3] - a[q + 3] * yo[q + 3];
            y[q] = y0;
            y[q + 1] = y1;
            y[q + 2] = y2;
            y[q + 3] = y3;
        }

        storeRing (stage.xHistory, xs, ringEnd);
        storeRing (stage.yHistory, ys, ringEnd);
        stage.index = ringEnd;

        // This stage's output is the next one's input, behind that stage's own history.
        if (s + 1 < numStages)
            loadRing (ys, allpasses[(size_t) s + 1].xHistory, ringPos);
        std::swap (xs, ys);
    }

    // 4. Tone low-pass, DC blocker and the delay write, in sample order.
    for (int j = 0, row = 0, lane = 0; j < count; ++j)
    {
        writeSample (xs[rowFloats + row + lane], chunkToneCoef[j]);
        if (++lane == k)
        {
            lane = 0;
            row += rowFloats;
        }
    }

    return count;
}
