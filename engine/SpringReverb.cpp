#include "engine/SpringReverb.h"

#include "engine/ExactTanh.h"

#include <cstring>

// The stages also run eight lanes at a time where the processor turns out to have AVX.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define TOLVANE_STAGES_AVX 1
#else
 #define TOLVANE_STAGES_AVX 0
#endif

#include <algorithm>
#include <cmath>

// The eight-float helpers below are always inlined, so no such value ever crosses a call
// between functions of different targets; GCC's note on that calling convention (given at
// the end of the file, hence for the whole file) does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// One xorshift32 step; the noise value is uniform in -1 .. 1. Multiplying by the
// reciprocal gives the same float as dividing by 8388607.5 for every one of the 2^24
// values (checked exhaustively by a test), without a division per step.
inline float nextNoise (uint32_t& r) noexcept
{
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    return (float) ((double) (r & 0xFFFFFFu) * (1.0 / 8388607.5) - 1.0);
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

float SpringReverbST1::Tank::highPassSample (float in, float toneHz) noexcept
{
    // The tone coefficient is a pure function of toneHz and the rate: recompute it only when
    // toneHz moves (the smoothers hold it still most of the time).
    if (toneHz != cachedToneHz)
    {
        cachedToneHz = toneHz;
        toneCoef = onePoleCoef ((double) toneHz, sampleRate);
    }

    inHpState += (in - inHpState) * inHpCoef;
    return in - inHpState;
}

float SpringReverbST1::Tank::tanhOfDrive (float drive) noexcept
{
    if (drive != cachedDrive)
    {
        cachedDrive = drive;
        cachedTanhDrive = std::tanh (drive);
    }
    return cachedTanhDrive;
}

float SpringReverbST1::Tank::crashSample() noexcept
{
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
    return c;
}

float SpringReverbST1::Tank::inputSample (float in, float drive, float toneHz, bool saturateInLoop) noexcept
{
    float x = highPassSample (in, toneHz);
    if (! saturateInLoop)
        x = std::tanh (x * drive) / tanhOfDrive (drive);
    return x + crashSample();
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

float SpringReverbST1::Tank::wanderStep (uint32_t& rng, float& noise) const noexcept
{
    const float u = nextNoise (rng);
    noise += (u - noise) * modCoef;

    float delay = noise * modDepthSamples + delaySamples;
    if (delay < 1.0f)
        delay = 1.0f;
    else
        delay = std::min (delay, (float) (lineLength - 2));
    return delay;
}

float SpringReverbST1::Tank::readSample() noexcept
{
    return readAt (wanderStep (modRng, modNoise));
}

float SpringReverbST1::Tank::readAt (float delay) const noexcept
{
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

bool SpringReverbST1::Tank::isSilent() const noexcept
{
    if (! (crashEnvLong < 1.0e-6f && crashEnvShort < 1.0e-6f) || feedbackSample != 0.0f || inHpState != 0.0f
        || toneState != 0.0f || blockX1 != 0.0f || blockY1 != 0.0f)
        return false;
    for (int s = 0; s < numStages; ++s)
    {
        const auto& stage = allpasses[(size_t) s];
        for (int q = 0; q < stage.stretch; ++q)
            if (stage.xHistory[q] != 0.0f || stage.yHistory[q] != 0.0f)
                return false;
    }
    return std::all_of (delayLine.begin(), delayLine.end(), [] (float v) { return v == 0.0f; });
}

void SpringReverbST1::Tank::advanceSilentPair (Tank& a, Tank& b, int n) noexcept
{
    // The wanders side by side, as the passes follow them; the delay they give only
    // places a read of zeros.
    uint32_t rngA = a.modRng, rngB = b.modRng;
    float noiseA = a.modNoise, noiseB = b.modNoise;
    for (int j = 0; j < n; ++j)
    {
        a.wanderStep (rngA, noiseA);
        b.wanderStep (rngB, noiseB);
    }
    for (Tank* t : { &a, &b })
    {
        t->modRng = t == &a ? rngA : rngB;
        t->modNoise = t == &a ? noiseA : noiseB;
        t->writeIndex = t->lineLength > 0 ? (int) (((long long) t->writeIndex + n) % t->lineLength) : t->writeIndex;
        for (int s = 0; s < t->numStages; ++s)
        {
            auto& stage = t->allpasses[(size_t) s];
            stage.index = (int) (((long long) stage.index + n) % stage.stretch);
        }
    }
}

bool SpringReverbST1::Tank::passesPossible() const noexcept
{
    // The passes need every running stage on one stretch and one ring position, which
    // prepare and reset guarantee; anything else goes sample by sample.
    const int k = allpasses[0].stretch;
    const int ringPos = allpasses[0].index;
    bool uniform = k >= 1 && k <= 24 && ringPos >= 0 && ringPos < k && lineLength > 0
                   && numStages >= 1 && numStages <= 128;
    for (int s = 1; s < numStages && uniform; ++s)
        uniform = allpasses[(size_t) s].stretch == k && allpasses[(size_t) s].index == ringPos;
    return uniform;
}

int SpringReverbST1::Tank::passLengths (Tank* const* tanks, int numTanks, int n) noexcept
{
    // The delay read of sample j of a pass may only reach slots written before the pass.
    // It trails the write by more than j + 3 samples (one spare for a wrapped position that
    // rounds up to the next slot), so the pass ends at the first sample whose wander brings
    // the read of any of the tanks closer. The wanders are followed on copies, side by side
    // (two independent recursions), and each step's delay and wander state is kept for
    // readPass, which may take any number of them up to the count.
    uint32_t rng[2] {};
    float noise[2] {};
    int limit = n;
    for (int t = 0; t < numTanks; ++t)
    {
        rng[t] = tanks[t]->modRng;
        noise[t] = tanks[t]->modNoise;
        limit = std::min (limit, tanks[t]->lineLength - 3);
    }

    int count = 0;
    for (; count < limit; ++count)
    {
        bool closer = false;
        for (int t = 0; t < numTanks; ++t)
        {
            Tank& tank = *tanks[t];
            const float delay = tank.wanderStep (rng[t], noise[t]);
            tank.chunkDelay[count] = delay;
            tank.chunkRng[count] = rng[t];
            tank.chunkNoise[count] = noise[t];
            closer = closer || ! (delay > (float) (count + 3));
        }
        if (closer)
            break;
    }
    return count;
}

void SpringReverbST1::Tank::readPass (float* out, int count) noexcept
{
    // Each read runs after its sample's write, so the write position moves on first; the
    // write step later moves it again from where the pass started.
    // The wander was followed by passLengths just before; its steps are taken over here.
    const int writeAtStart = writeIndex;
    for (int j = 0; j < count; ++j)
    {
        if (++writeIndex >= lineLength)
            writeIndex = 0;
        out[j] = readAt (chunkDelay[j]);
    }
    writeIndex = writeAtStart;
    if (count > 0)
    {
        modRng = chunkRng[count - 1];
        modNoise = chunkNoise[count - 1];
    }
}

bool SpringReverbST1::Tank::sameInputState (const Tank& other) const noexcept
{
    // Bit for bit, so the drive ahead of the loop gives the same numbers for both.
    const auto same = [] (float x, float y) noexcept { return std::memcmp (&x, &y, sizeof x) == 0; };
    return same (inHpState, other.inHpState) && same (inHpCoef, other.inHpCoef)
           && same (cachedToneHz, other.cachedToneHz) && same (toneCoef, other.toneCoef)
           && same (cachedDrive, other.cachedDrive) && same (cachedTanhDrive, other.cachedTanhDrive)
           && std::memcmp (&sampleRate, &other.sampleRate, sizeof sampleRate) == 0;
}

void SpringReverbST1::Tank::inputPass (const float* in, const float* out, int count, const float* drive,
                                       const float* feedback, const float* allpassCoef, const float* toneHz,
                                       bool saturateInLoop, const Tank* shareFrom) noexcept
{
    // The stage input: input high-pass, drive, crash and the loop's feedback, which is the
    // previous sample's output times its feedback setting. Sample j sits at position
    // ringPos + j of the rows from row 1 on (lane = position % stretch); the buffers hold
    // rows 1 on, row 0 being the stages' rings. Padding lanes and the lanes around the
    // pass stay 0, so they carry nothing but zeros and copies of finite values.
    const int k = allpasses[0].stretch;
    const int rowFloats = rowFloatsFor (k);
    const int ringPos = allpasses[0].index;
    const int used = ((ringPos + count + k - 1) / k) * rowFloats;

    std::fill (passA, passA + used, 0.0f);
    std::fill (passCoef, passCoef + used, 0.0f);

    // The drive ahead of the loop is one tanh per sample on the high-passed input; those
    // run together first.
    float* const driven = chunkDriven;
    float* const divisor = chunkDivisor;
    if (! saturateInLoop && shareFrom != nullptr)
    {
        // The other tank has just done this from the same input, settings and state.
        std::copy (shareFrom->chunkDriven, shareFrom->chunkDriven + count, driven);
        std::copy (shareFrom->chunkToneCoef, shareFrom->chunkToneCoef + count, chunkToneCoef);
        inHpState = shareFrom->inHpState;
        cachedToneHz = shareFrom->cachedToneHz;
        toneCoef = shareFrom->toneCoef;
        cachedDrive = shareFrom->cachedDrive;
        cachedTanhDrive = shareFrom->cachedTanhDrive;
    }
    else if (! saturateInLoop)
    {
        // highPassSample and tanhOfDrive with their state in locals: the stores into the
        // chunk arrays then cannot send the high-pass recursion through memory.
        float hp = inHpState;
        const float hpCoef = inHpCoef;
        float toneAt = cachedToneHz, coefAt = toneCoef;
        float driveAt = cachedDrive, tanhAt = cachedTanhDrive;
        for (int j = 0; j < count; ++j)
        {
            if (toneHz[j] != toneAt)
            {
                toneAt = toneHz[j];
                coefAt = onePoleCoef ((double) toneAt, sampleRate);
            }
            const float v = in[j];
            hp += (v - hp) * hpCoef;
            driven[j] = (v - hp) * drive[j];
            chunkToneCoef[j] = coefAt;
            if (drive[j] != driveAt)
            {
                driveAt = drive[j];
                tanhAt = std::tanh (driveAt);
            }
            divisor[j] = tanhAt;
        }
        inHpState = hp;
        cachedToneHz = toneAt;
        toneCoef = coefAt;
        cachedDrive = driveAt;
        cachedTanhDrive = tanhAt;

        dsp::exactTanh (driven, driven, count);
        for (int j = 0; j < count; ++j)
            driven[j] = driven[j] / divisor[j];
    }

    // An idle crash stays idle through the pass and adds a zero each sample: the exciter
    // is not called then.
    const bool crashIdle = crashEnvLong < 1.0e-6f && crashEnvShort < 1.0e-6f;
    float fb = feedbackSample;
    for (int j = 0, row = 0, lane = ringPos; j < count; ++j)
    {
        float x;
        if (saturateInLoop)
        {
            x = inputSample (in[j], drive[j], toneHz[j], true) + fb;
            x = std::tanh (x * drive[j]) / drive[j];
        }
        else
        {
            x = driven[j];
            x = x + (crashIdle ? 0.0f : crashSample()) + fb;
        }
        passA[row + lane] = x;
        passCoef[row + lane] = allpassCoef[j];
        if (saturateInLoop)
            chunkToneCoef[j] = toneCoef;
        fb = feedback[j] * out[j];
        if (++lane == k)
        {
            lane = 0;
            row += rowFloats;
        }
    }
    feedbackSample = fb;
}

namespace
{
// Eight floats as one value; the compiler lowers the arithmetic to whatever lanes the
// function's target has (one AVX register, or two SSE ones), the same float operation per
// lane either way. No fused multiply-add on either target.
typedef float F8 __attribute__ ((vector_size (32)));
typedef int I8 __attribute__ ((vector_size (32)));

#define TOLVANE_ALWAYS_INLINE inline __attribute__ ((always_inline))

TOLVANE_ALWAYS_INLINE F8 load8 (const float* p) noexcept
{
    F8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

TOLVANE_ALWAYS_INLINE I8 load8 (const int* p) noexcept
{
    I8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

TOLVANE_ALWAYS_INLINE void store8 (float* p, F8 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// a in the lanes where m is set, b elsewhere.
TOLVANE_ALWAYS_INLINE F8 pick (I8 m, F8 a, F8 b) noexcept
{
    return (F8) ((m & (I8) a) | (~m & (I8) b));
}

// Where a pass sits in the rows, and where each stage's history rings come back from.
// The ring lane of a sample is its absolute position modulo the stretch, so a ring is row
// 0 as it stands: lanes from ringPos on hold the values one row before the pass, lanes
// below ringPos the values of row 1 that come before the pass's first sample.
struct PassShape
{
    int rowFloats = 8;
    int rows = 0;
    int ringEnd = 0;
    bool covered = false;  // every lane has a sample in the last two rows
    alignas (32) int inRing[24] {};     // row 1 lanes before the first sample: still the ring's
    alignas (32) int fromLast[24] {};   // new ring value from the last row
    alignas (32) int fromPrev[24] {};   // from the row before it (where that row holds a sample)
};

// One stage of T tanks over a pass: y = a x + x[-stretch] - a y[-stretch], where
// [-stretch] is the same lane one row up, with the row above kept in registers (each row
// waits on the arithmetic of the row before, not on reading back a store just made).
// in and out point at row 1; the rings are read as row 0 and then take the newest value
// of each lane. The same multiply, add, multiply, subtract per lane as stagesSample.
template <int V, int T, bool Covered>
TOLVANE_ALWAYS_INLINE void stageRows (const float* a, float* const* xRing, float* const* yRing,
                                      const float* const* in, float* const* out, const PassShape& shape) noexcept
{
    constexpr int rf = V * 8;
    const int rows = shape.rows;
    F8 px[T][V], py[T][V];
    for (int t = 0; t < T; ++t)
        for (int v = 0; v < V; ++v)
        {
            px[t][v] = load8 (xRing[t] + v * 8);
            py[t][v] = load8 (yRing[t] + v * 8);
        }

    for (int v = 0; v < V; ++v)
    {
        const I8 ring = load8 (shape.inRing + v * 8);
        const F8 aq = load8 (a + v * 8);
        for (int t = 0; t < T; ++t)
        {
            const F8 xv = pick (ring, px[t][v], load8 (in[t] + v * 8));
            const F8 r = pick (ring, py[t][v], aq * xv + px[t][v] - aq * py[t][v]);
            store8 (out[t] + v * 8, r);
            px[t][v] = xv;
            py[t][v] = r;
        }
    }

    for (int row = 1; row < rows; ++row)
    {
        const int at = row * rf;
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
        {
            const F8 aq = load8 (a + at + v * 8);
            for (int t = 0; t < T; ++t)
            {
                const F8 xv = load8 (in[t] + at + v * 8);
                const F8 r = aq * xv + px[t][v] - aq * py[t][v];
                store8 (out[t] + at + v * 8, r);
                px[t][v] = xv;
                py[t][v] = r;
            }
        }
    }

    const int prevAt = (rows - 2) * rf;
    if (Covered)
    {
        // Every lane had a sample in the last two rows: the new ring is a pick of the two.
        for (int v = 0; v < V; ++v)
        {
            const I8 last = load8 (shape.fromLast + v * 8);
            for (int t = 0; t < T; ++t)
            {
                store8 (xRing[t] + v * 8, pick (last, px[t][v], load8 (in[t] + prevAt + v * 8)));
                store8 (yRing[t] + v * 8, pick (last, py[t][v], load8 (out[t] + prevAt + v * 8)));
            }
        }
        return;
    }

    for (int v = 0; v < V; ++v)
    {
        const I8 last = load8 (shape.fromLast + v * 8);
        const I8 prev = load8 (shape.fromPrev + v * 8);
        for (int t = 0; t < T; ++t)
        {
            const F8 oldX = load8 (xRing[t] + v * 8);
            const F8 oldY = load8 (yRing[t] + v * 8);
            const F8 prevX = rows >= 2 ? load8 (in[t] + prevAt + v * 8) : oldX;
            const F8 prevY = rows >= 2 ? load8 (out[t] + prevAt + v * 8) : oldY;
            store8 (xRing[t] + v * 8, pick (last, px[t][v], pick (prev, prevX, oldX)));
            store8 (yRing[t] + v * 8, pick (last, py[t][v], pick (prev, prevY, oldY)));
        }
    }
}

// Every stage of T tanks, ping-ponging between the two pass buffers from bufA; returns
// whether the last output landed in bufB.
template <int T>
TOLVANE_ALWAYS_INLINE bool allStages (SpringReverbST1::StretchedAllpass* const* stages, int numStages,
                                      float* const* bufA, float* const* bufB, const float* a,
                                      const PassShape& shape) noexcept
{
    float* xRing[T];
    float* yRing[T];
    const float* in[T];
    float* out[T];
    bool inB = false;
    for (int s = 0; s < numStages; ++s)
    {
        for (int t = 0; t < T; ++t)
        {
            auto& stage = stages[t][s];
            xRing[t] = stage.xHistory;
            yRing[t] = stage.yHistory;
            in[t] = inB ? bufB[t] : bufA[t];
            out[t] = inB ? bufA[t] : bufB[t];
            stage.index = shape.ringEnd;
        }
        switch (shape.rowFloats + (shape.covered ? 1 : 0))
        {
            case 8:  stageRows<1, T, false> (a, xRing, yRing, in, out, shape); break;
            case 9:  stageRows<1, T, true> (a, xRing, yRing, in, out, shape); break;
            case 16: stageRows<2, T, false> (a, xRing, yRing, in, out, shape); break;
            case 17: stageRows<2, T, true> (a, xRing, yRing, in, out, shape); break;
            case 24: stageRows<3, T, false> (a, xRing, yRing, in, out, shape); break;
            default: stageRows<3, T, true> (a, xRing, yRing, in, out, shape); break;
        }
        inB = ! inB;
    }
    return inB;
}

#if TOLVANE_STAGES_AVX
// Decided once at start-up, before any audio runs.
const bool stagesHaveAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

template <int T>
__attribute__ ((target ("avx"))) bool allStagesAvx (SpringReverbST1::StretchedAllpass* const* stages, int numStages,
                                                    float* const* bufA, float* const* bufB, const float* a,
                                                    const PassShape& shape) noexcept
{
    return allStages<T> (stages, numStages, bufA, bufB, a, shape);
}
#endif

template <int T>
bool allStagesPlain (SpringReverbST1::StretchedAllpass* const* stages, int numStages, float* const* bufA,
                     float* const* bufB, const float* a, const PassShape& shape) noexcept
{
    return allStages<T> (stages, numStages, bufA, bufB, a, shape);
}
} // namespace

int SpringReverbST1::Tank::rowFloatsFor (int stretch) noexcept
{
    // Rows as wide as eight lanes, so every load of the row above matches an earlier store
    // of the same width exactly.
    return (stretch + 7) & ~7;
}

void SpringReverbST1::Tank::runStages (Tank* const* tanks, int numTanks, int count) noexcept
{
    // Every tank here shares stretch, ring position and stage count (checked by the
    // callers) and the coefficients of the first. Two tanks go through each stage in the
    // same loop: a stage's recursion is a chain one row long, and two independent chains
    // keep the arithmetic busy while each waits on its own.
    Tank& first = *tanks[0];
    const int k = first.allpasses[0].stretch;
    const int ringPos = first.allpasses[0].index;
    const int endPos = ringPos + count - 1;
    const int endLane = endPos % k;

    PassShape shape;
    shape.rowFloats = rowFloatsFor (k);
    shape.rows = endPos / k + 1;
    shape.ringEnd = (endPos + 1) % k;
    shape.covered = count >= k && shape.rows >= 2;
    for (int q = 0; q < k; ++q)
    {
        shape.inRing[q] = q < ringPos ? -1 : 0;
        shape.fromLast[q] = q <= endLane ? -1 : 0;
        // The row before the last holds a sample in this lane unless it is row 1 and the
        // lane comes before the pass's first sample.
        shape.fromPrev[q] = q > endLane && shape.rows >= 2 && ! (shape.rows == 2 && q < ringPos) ? -1 : 0;
    }

    SpringReverbST1::StretchedAllpass* stages[2] = { nullptr, nullptr };
    float* bufA[2] = { nullptr, nullptr };
    float* bufB[2] = { nullptr, nullptr };
    for (int t = 0; t < numTanks; ++t)
    {
        stages[t] = tanks[t]->allpasses.data();
        bufA[t] = tanks[t]->passA;
        bufB[t] = tanks[t]->passB;
    }

    bool inB;
#if TOLVANE_STAGES_AVX
    if (stagesHaveAvx)
        inB = numTanks == 2 ? allStagesAvx<2> (stages, first.numStages, bufA, bufB, first.passCoef, shape)
                            : allStagesAvx<1> (stages, first.numStages, bufA, bufB, first.passCoef, shape);
    else
#endif
        inB = numTanks == 2 ? allStagesPlain<2> (stages, first.numStages, bufA, bufB, first.passCoef, shape)
                            : allStagesPlain<1> (stages, first.numStages, bufA, bufB, first.passCoef, shape);

    // The last output sits where the write step expects it: in passA.
    if (inB)
    {
        const int used = shape.rows * shape.rowFloats;
        for (int t = 0; t < numTanks; ++t)
            std::copy (tanks[t]->passB, tanks[t]->passB + used, tanks[t]->passA);
    }
}

namespace
{
// The tone low-pass, DC blocker and delay write of writeSample over a pass, with the
// recursions' state in locals (the delay write cannot then make the compiler reload it).
struct WriteRun
{
    float tone, x1, y1, pole;
    int w, length;
    float* line;

    inline void step (float y, float coef) noexcept
    {
        tone += (y - tone) * coef;
        const float t = tone;
        const float d = (t - x1) + pole * y1;
        x1 = t;
        y1 = d;
        line[w] = d;
        if (++w >= length)
            w = 0;
    }
};
} // namespace

void SpringReverbST1::Tank::writePass (int count, int ringPos) noexcept
{
    Tank* self = this;
    writePasses (&self, 1, count, ringPos);
}

void SpringReverbST1::Tank::writePasses (Tank* const* tanks, int numTanks, int count, int ringPos) noexcept
{
    // Tone low-pass, DC blocker and the delay write, in sample order; two tanks (sharing a
    // stretch) go through the same loop, so their recursions overlap.
    const int k = tanks[0]->allpasses[0].stretch;
    const int rowFloats = rowFloatsFor (k);
    WriteRun run[2];
    for (int t = 0; t < numTanks; ++t)
    {
        Tank& tank = *tanks[t];
        run[t] = { tank.toneState, tank.blockX1, tank.blockY1, tank.blockPole,
                   tank.writeIndex, tank.lineLength, tank.delayLine.data() };
    }

    if (numTanks == 2)
    {
        const float* xa = tanks[0]->passA;
        const float* xb = tanks[1]->passA;
        const float* ca = tanks[0]->chunkToneCoef;
        const float* cb = tanks[1]->chunkToneCoef;
        for (int j = 0, row = 0, lane = ringPos; j < count; ++j)
        {
            run[0].step (xa[row + lane], ca[j]);
            run[1].step (xb[row + lane], cb[j]);
            if (++lane == k)
            {
                lane = 0;
                row += rowFloats;
            }
        }
    }
    else
    {
        const float* xa = tanks[0]->passA;
        const float* ca = tanks[0]->chunkToneCoef;
        for (int j = 0, row = 0, lane = ringPos; j < count; ++j)
        {
            run[0].step (xa[row + lane], ca[j]);
            if (++lane == k)
            {
                lane = 0;
                row += rowFloats;
            }
        }
    }

    for (int t = 0; t < numTanks; ++t)
    {
        Tank& tank = *tanks[t];
        tank.toneState = run[t].tone;
        tank.blockX1 = run[t].x1;
        tank.blockY1 = run[t].y1;
        tank.writeIndex = run[t].w;
    }
}

void SpringReverbST1::Tank::processBlock (const float* in, float* out, int n, const float* drive,
                                          const float* feedback, const float* allpassCoef,
                                          const float* toneHz, bool saturateInLoop) noexcept
{
    const bool passes = passesPossible();
    Tank* self = this;

    int done = 0;
    while (done < n)
    {
        const int count = passes ? passLengths (&self, 1, std::min (n - done, maxChunk)) : 0;
        if (count == 0)
        {
            out[done] = processSample (in[done], drive[done], feedback[done], allpassCoef[done],
                                       toneHz[done], saturateInLoop);
            ++done;
            continue;
        }

        const int ringPos = allpasses[0].index;
        readPass (out + done, count);
        inputPass (in + done, out + done, count, drive + done, feedback + done, allpassCoef + done,
                   toneHz + done, saturateInLoop);
        runStages (&self, 1, count);
        writePass (count, ringPos);
        done += count;
    }
}

void SpringReverbST1::Tank::processPair (Tank& a, Tank& b, const float* in, float* outA, float* outB, int n,
                                         const float* drive, const float* feedback, const float* allpassCoef,
                                         const float* toneHz, bool saturateInLoop) noexcept
{
    const bool together = a.passesPossible() && b.passesPossible()
                          && a.allpasses[0].stretch == b.allpasses[0].stretch
                          && a.allpasses[0].index == b.allpasses[0].index && a.numStages == b.numStages;
    if (! together)
    {
        a.processBlock (in, outA, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
        b.processBlock (in, outB, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
        return;
    }

    Tank* both[2] = { &a, &b };
    int done = 0;
    while (done < n)
    {
        const int count = passLengths (both, 2, std::min (n - done, maxChunk));
        if (count == 0)
        {
            // A loop too short for a pass: both go on one sample at a time from here, which
            // also keeps their ring positions together.
            a.processBlock (in + done, outA + done, n - done, drive + done, feedback + done,
                            allpassCoef + done, toneHz + done, saturateInLoop);
            b.processBlock (in + done, outB + done, n - done, drive + done, feedback + done,
                            allpassCoef + done, toneHz + done, saturateInLoop);
            return;
        }

        // Both tanks take the same input through the same high-pass and drive; while their
        // state agrees bit for bit, the second takes over the first's result.
        const bool share = b.sameInputState (a);
        for (int t = 0; t < 2; ++t)
        {
            float* out = (t == 0 ? outA : outB) + done;
            both[t]->readPass (out, count);
            both[t]->inputPass (in + done, out, count, drive + done, feedback + done, allpassCoef + done,
                                toneHz + done, saturateInLoop, t == 1 && share ? &a : nullptr);
        }
        const int ringPos = a.allpasses[0].index;
        runStages (both, 2, count);
        writePasses (both, 2, count, ringPos);
        done += count;
    }
}
