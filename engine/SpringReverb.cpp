// The springs at work: a tank's set-up and reset, its sample-by-sample path (input high-pass and
// drive, the crash exciter, the stretched all-pass stages, the wandering delay line with its
// tone filter and DC blocker) and the block paths that run the same arithmetic over several
// tanks or samples at once: read passes, input and drive passes, stage runs and write passes,
// the pair of springs streamed together, and a silent tank's tail let go. The block paths give
// the per-sample path's bits.

#include "engine/SpringReverb.h"

// No eight- or sixteen-lane value is passed between functions of different targets (see
// TOLVANE_TARGET), so the note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/DspHelpers.h"
#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using dsp::twoPi;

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
    return (float) (1.0 - std::exp (-twoPi<double> * hz / sr));
}
} // namespace

void SpringReverbST1::Tank::prepare (double newSampleRate, double delaySeconds, int stages, int stretch, unsigned seed)
{
    sampleRate = newSampleRate;
    const double sr = sampleRate;

    numStages = dsp::limitTo (stages, 1, 128);

    const int k = dsp::limitTo (stretch, 1, 24);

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
    blockPole = (float) std::exp (-twoPi<double> * 8.0 / sr);
    modRng = seed;
    modNoise = 0.0f;
    modCoef = onePoleCoef (2.0, sr);

    // Constant-peak-gain band-pass for the crash thump; kept below Nyquist at very low rates.
    const double w = twoPi<double> * std::min (240.0, 0.49 * sr) / sr;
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
    waiting = 0;
    rowsCleared = 0;
    numTailPoints = 0;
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
    return readAt (writeIndex, wanderStep (modRng, modNoise));
}

float SpringReverbST1::Tank::readAt (int writePos, float delay) const noexcept
{
    float p = (float) writePos - delay;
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
    if (waiting != 0 || ! (crashEnvLong < 1.0e-6f && crashEnvShort < 1.0e-6f) || feedbackSample != 0.0f
        || inHpState != 0.0f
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

bool SpringReverbST1::Tank::letTailGo (float floor) noexcept
{
    const auto below = [floor] (float v) noexcept { return std::abs (v) < floor; };
    if (waiting != 0 || ! (crashEnvLong < 1.0e-6f && crashEnvShort < 1.0e-6f)
        || ! (below (feedbackSample) && below (inHpState) && below (toneState) && below (blockX1) && below (blockY1))
        || ! std::all_of (delayLine.begin(), delayLine.end(), below))
        return false;
    for (int s = 0; s < numStages; ++s)
    {
        const auto& stage = allpasses[(size_t) s];
        if (! (std::all_of (stage.xHistory, stage.xHistory + stage.stretch, below)
               && std::all_of (stage.yHistory, stage.yHistory + stage.stretch, below)))
            return false;
    }

    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = allpasses[(size_t) s];
        std::fill (std::begin (stage.xHistory), std::end (stage.xHistory), 0.0f);
        std::fill (std::begin (stage.yHistory), std::end (stage.yHistory), 0.0f);
    }
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    feedbackSample = inHpState = toneState = blockX1 = blockY1 = 0.0f;
    return true;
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

#if TOLVANE_VECTOR_LANES
// A pass takes up to maxChunk samples of one or two tanks through each stage in turn,
// eight lanes at a time, instead of each sample through every stage: the same arithmetic
// on every value as processSample, in an order that keeps the lanes busy.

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

template <int T>
int SpringReverbST1::Tank::readPassesOf (Tank* const* tanks, float* const* out, int n,
                                         const float* highPassIn) noexcept
{
    // The delay read of sample j of a pass may only reach slots written before the pass.
    // It trails the write by more than j + 3 samples (j counting the samples that already
    // wait in the pass; one spare for a wrapped position that rounds up to the next slot),
    // so the pass ends at the first sample whose wander brings the read of any of the
    // tanks closer. The wanders go side by side in locals (two chains of a few cycles a
    // step); the reads, which no chain waits on, then go lanes at a time. Given an input,
    // the first tank's input high-pass (another chain) runs along with them.
    constexpr auto numTanks = (std::size_t) T;
    Tank& first = *tanks[0];
    float hp = first.inHpState;
    const float hpCoef = first.inHpCoef;
    uint32_t rng[numTanks];
    float noise[numTanks];
    int limit = n;
    for (int t = 0; t < T; ++t)
    {
        const Tank& tank = *tanks[t];
        rng[t] = tank.modRng;
        noise[t] = tank.modNoise;
        limit = std::min (limit, tank.lineLength - 3 - tank.waiting);
    }
    const int firstClear = tanks[0]->waiting + 3;

    int count = 0;
    for (; count < limit; ++count)
    {
        uint32_t stepRng[numTanks];
        float stepNoise[numTanks], delay[numTanks];
        bool closer = false;
#pragma GCC unroll 2
        for (int t = 0; t < T; ++t)
        {
            stepRng[t] = rng[t];
            stepNoise[t] = noise[t];
            delay[t] = tanks[t]->wanderStep (stepRng[t], stepNoise[t]);
            closer = closer || ! (delay[t] > (float) (firstClear + count));
        }
        if (closer)
            break;
#pragma GCC unroll 2
        for (int t = 0; t < T; ++t)
        {
            rng[t] = stepRng[t];
            noise[t] = stepNoise[t];
            tanks[t]->chunkDelay[count] = delay[t];
        }
        if (highPassIn != nullptr)
        {
            const float v = highPassIn[count];
            hp += (v - hp) * hpCoef;
            first.chunkHighPassed[count] = v - hp;
        }
    }
    if (highPassIn != nullptr)
        first.inHpState = hp;

    for (int t = 0; t < T; ++t)
    {
        tanks[t]->modRng = rng[t];
        tanks[t]->modNoise = noise[t];
        tanks[t]->readPass (out[t], count);
    }
    return count;
}

int SpringReverbST1::Tank::readPasses (Tank* const* tanks, int numTanks, float* const* out, int n,
                                       const float* highPassIn) noexcept
{
    return numTanks == 2 ? readPassesOf<2> (tanks, out, n, highPassIn) : readPassesOf<1> (tanks, out, n, highPassIn);
}

namespace
{
// Where readAt reads for eight samples whose write positions follow on from a given one, one
// lane each: the slot at or before each read, the one after it and the weight of the latter,
// by the same operations lane by lane. A delay never exceeds the line length less two, so a
// position below 0 needs the line length added once.
struct LineReads
{
    using F = lanes::Lanes<8>::F;
    using I = lanes::Lanes<8>::I;

    const I length;
    const F lengthF;
    I before, after;
    F weight;

    TOLVANE_LANES_INLINE explicit LineReads (int lineLength) noexcept
        : length (lanes::splat<I> (lineLength)), lengthF (lanes::splat<F> ((float) lineLength))
    {
    }

    // The reads of the samples written at writePos + 1 .. writePos + 8.
    TOLVANE_LANES_INLINE void place (int writePos, const float* delay) noexcept
    {
        const I step = { 1, 2, 3, 4, 5, 6, 7, 8 };
        I w = lanes::splat<I> (writePos) + step;
        w = lanes::select (w >= length, w - length, w);
        w = lanes::select (w >= length, w - length, w);
        F p = __builtin_convertvector (w, F) - lanes::load<F> (delay);
        p = lanes::selectWhere (p < lanes::splat<F> (0.0f), p + lengthF, p);
        before = __builtin_convertvector (p, I);
        weight = p - __builtin_convertvector (before, F);
        before = lanes::select (before >= length, before - length, before);
        after = before + 1;
        after = lanes::select (after >= length, lanes::splat<I> (0), after);
    }

    // The reads, given the line's values at `before` and `after`.
    TOLVANE_LANES_INLINE void blend (float* out, const F& atBefore, const F& atAfter) const noexcept
    {
        lanes::store (out, (lanes::splat<F> (1.0f) - weight) * atBefore + weight * atAfter);
    }
};

// readAt over eight samples at a time with AVX2's gathers; returns the samples done. The
// lane values reach LineReads, which has no target of its own, only as its members or by
// reference: passed by value between functions of different targets, a lane value this wide
// would change registers (clang refuses such a call even where it is always inlined).
TOLVANE_TARGET ("avx2") int readLanes (const float* line, int lineLength, int writePos, const float* delay,
                                       float* out, int count) noexcept
{
    LineReads reads (lineLength);
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        reads.place (writePos + j, delay + j);
        const auto atBefore = lanes::gather (line, reads.before);
        reads.blend (out + j, atBefore, lanes::gather (line, reads.after));
    }
    return j;
}
} // namespace

void SpringReverbST1::Tank::readPass (float* out, int count) noexcept
{
    // Each read runs after its sample's write, so the write position moves on first, from
    // the samples already waiting.
    const int start = (int) (((long long) writeIndex + waiting) % lineLength);
    int j = 0;
    if (lanes::cpuHasAvx2)
        j = readLanes (delayLine.data(), lineLength, start, chunkDelay, out, count);
    int w = (int) (((long long) start + j) % lineLength);
    for (; j < count; ++j)
    {
        if (++w >= lineLength)
            w = 0;
        out[j] = readAt (w, chunkDelay[j]);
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
                                       bool saturateInLoop, const Tank* shareFrom, bool highPassed) noexcept
{
    // The stage input: input high-pass, drive, crash and the loop's feedback. Sample j of
    // the pass (counting those already waiting) sits at position ringPos + j of the rows
    // from row 1 on (lane = position % stretch); the buffers hold rows 1 on, row 0 being the
    // stages' rings. Padding lanes and the lanes around the pass stay 0, so they carry
    // nothing but zeros and copies of finite values: rows are cleared as the pass reaches
    // them.
    const int k = allpasses[0].stretch;
    const int used = ((allpasses[0].index + waiting + count + k - 1) / k) * rowFloatsFor (k);
    if (used > rowsCleared)
    {
        std::fill (passA + rowsCleared, passA + used, 0.0f);
        std::fill (passCoef + rowsCleared, passCoef + used, 0.0f);
        rowsCleared = used;
    }

    if (! saturateInLoop)
    {
        if (shareFrom != nullptr)
            takeDriveFrom (*shareFrom, count);
        else
            drivePass (in, count, drive, toneHz, highPassed);
    }
    loopInputPass (in, out, count, drive, feedback, allpassCoef, toneHz, saturateInLoop);
}

void SpringReverbST1::Tank::takeDriveFrom (const Tank& other, int count) noexcept
{
    // The other tank has just driven the same input with the same settings and state, and
    // has as many samples waiting.
    std::copy (other.chunkDriven, other.chunkDriven + count, chunkDriven);
    std::copy (other.chunkToneCoef + waiting, other.chunkToneCoef + waiting + count, chunkToneCoef + waiting);
    inHpState = other.inHpState;
    cachedToneHz = other.cachedToneHz;
    toneCoef = other.toneCoef;
    cachedDrive = other.cachedDrive;
    cachedTanhDrive = other.cachedTanhDrive;
}

void SpringReverbST1::Tank::drivePass (const float* in, int count, const float* drive, const float* toneHz,
                                       bool highPassed) noexcept
{
    // The drive ahead of the loop is one tanh per sample on the high-passed input; those
    // run together, after highPassSample and tanhOfDrive over the pass with their state in
    // locals (the stores into the chunk arrays then cannot send the high-pass recursion
    // through memory). Where readPasses ran the high-pass, its results are taken.
    float hp = inHpState;
    const float hpCoef = inHpCoef;
    float toneAt = cachedToneHz, coefAt = toneCoef;
    float driveAt = cachedDrive, tanhAt = cachedTanhDrive;
    float* const toneCoefs = chunkToneCoef + waiting;
    for (int j = 0; j < count; ++j)
    {
        if (toneHz[j] != toneAt)
        {
            toneAt = toneHz[j];
            coefAt = onePoleCoef ((double) toneAt, sampleRate);
        }
        if (highPassed)
        {
            chunkDriven[j] = chunkHighPassed[j] * drive[j];
        }
        else
        {
            const float v = in[j];
            hp += (v - hp) * hpCoef;
            chunkDriven[j] = (v - hp) * drive[j];
        }
        toneCoefs[j] = coefAt;
        if (drive[j] != driveAt)
        {
            driveAt = drive[j];
            tanhAt = std::tanh (driveAt);
        }
        chunkDivisor[j] = tanhAt;
    }
    if (! highPassed)
        inHpState = hp;
    cachedToneHz = toneAt;
    toneCoef = coefAt;
    cachedDrive = driveAt;
    cachedTanhDrive = tanhAt;

    dsp::exactTanh (chunkDriven, chunkDriven, count);
    for (int j = 0; j < count; ++j)
        chunkDriven[j] = chunkDriven[j] / chunkDivisor[j];
}

namespace
{
// x[j] = driven[j] + 0 + fb[j], the crash's zero included (it turns a -0 into +0), where
// fb[0] is `first` and fb[j] the feedback of sample j - 1 times its output.
void addFeedback (float* x, const float* driven, float first, const float* feedback, const float* out,
                  int count) noexcept
{
    using F4 = lanes::Lanes<4>::F;
    const F4 zero = lanes::splat<F4> (0.0f);
    x[0] = driven[0] + 0.0f + first;
    int j = 1;
    for (; j + 4 <= count; j += 4)
        lanes::store (x + j, lanes::load<F4> (driven + j) + zero
                                 + lanes::load<F4> (feedback + j - 1) * lanes::load<F4> (out + j - 1));
    for (; j < count; ++j)
        x[j] = driven[j] + 0.0f + feedback[j - 1] * out[j - 1];
}

// A run of at most a row's floats, four at a time: too short to be worth a library call.
inline void copyRun (const float* from, float* to, int run) noexcept
{
    using F4 = lanes::Lanes<4>::F;
    int q = 0;
    for (; q + 4 <= run; q += 4)
        lanes::store (to + q, lanes::load<F4> (from + q));
    for (; q < run; ++q)
        to[q] = from[q];
}
} // namespace

void SpringReverbST1::Tank::loopInputPass (const float* in, const float* out, int count, const float* drive,
                                           const float* feedback, const float* allpassCoef, const float* toneHz,
                                           bool saturateInLoop) noexcept
{
    // The driven input (or, saturating in the loop, the whole input step), the crash and
    // the loop's feedback, which is the previous sample's output times its feedback
    // setting, laid out in the rows with each sample's all-pass coefficient.
    const int k = allpasses[0].stretch;
    const int rowFloats = rowFloatsFor (k);
    // An idle crash stays idle through the pass and adds a zero each sample: the exciter
    // is not called then.
    const bool crashIdle = crashEnvLong < 1.0e-6f && crashEnvShort < 1.0e-6f;
    float* const toneCoefs = chunkToneCoef + waiting;
    float* const x = chunkInput;
    if (saturateInLoop || ! crashIdle)
    {
        float fb = feedbackSample;
        for (int j = 0; j < count; ++j)
        {
            if (saturateInLoop)
            {
                x[j] = inputSample (in[j], drive[j], toneHz[j], true) + fb;
                x[j] = std::tanh (x[j] * drive[j]) / drive[j];
                toneCoefs[j] = toneCoef;
            }
            else
            {
                x[j] = chunkDriven[j] + crashSample() + fb;
            }
            fb = feedback[j] * out[j];
        }
    }
    else
    {
        // An idle crash stays idle through the pass and adds a zero each sample; the
        // feedback of each sample is known from the reads, so the samples go in lanes.
        addFeedback (x, chunkDriven, feedbackSample, feedback, out, count);
    }
    feedbackSample = feedback[count - 1] * out[count - 1];

    // Into the rows, a run of lanes at a time.
    const int firstPos = allpasses[0].index + waiting;
    for (int j = 0, row = (firstPos / k) * rowFloats, lane = firstPos % k; j < count; row += rowFloats, lane = 0)
    {
        const int run = std::min (k - lane, count - j);
        copyRun (x + j, passA + row + lane, run);
        copyRun (allpassCoef + j, passCoef + row + lane, run);
        j += run;
    }
}

namespace
{
using F8 = lanes::Lanes<8>::F;
using F16 = lanes::Lanes<16>::F;

// The lane count of a float lane type, and the type of its compare results.
template <typename F>
constexpr int widthOf = (int) (sizeof (F) / sizeof (float));

template <typename F>
using MaskOf = typename lanes::Lanes<widthOf<F>>::I;

// Where a pass sits in the rows, and where each stage's history rings come back from.
// The ring lane of a sample is its absolute position modulo the stretch, so a ring is row
// 0 as it stands: lanes from ringPos on hold the values one row before the pass, lanes
// below ringPos the values of row 1 that come before the pass's first sample.
struct PassShape
{
    int rowFloats = 8;
    int rows = 0;
    int ringPos = 0;
    int endLane = 0;
    int ringEnd = 0;
    // Row 1 lanes before ringPos are still the ring's (inRing); a new ring value comes
    // from the last row in lanes up to endLane (fromLast), else from the row before it,
    // which holds the ring's own value in a lane the pass did not reach. The passes
    // compiled for AVX and AVX-512 compare lane numbers instead.
    alignas (64) int inRing[24] {};
    alignas (64) int fromLast[24] {};

    PassShape (int stretch, int rowFloatsForStretch, int firstLane, int count) noexcept
    {
        ringPos = firstLane;
        const int endPos = ringPos + count - 1;
        endLane = endPos % stretch;
        rowFloats = rowFloatsForStretch;
        rows = endPos / stretch + 1;
        ringEnd = (endPos + 1) % stretch;
        for (int q = 0; q < stretch; ++q)
        {
            inRing[q] = q < ringPos ? -1 : 0;
            fromLast[q] = q <= endLane ? -1 : 0;
        }
    }
};

// A mask of the lanes of a row from `column` on (register lane k holding row lane
// column + k % Period), below `lane` or, Through, up to it too: where the pass is
// compiled for AVX or wider, lane numbers compared in the stage code, which lets the
// compiler feed the compare straight into a blend (lanes::selectWhere; padding lanes lie
// past every lane compared with); on the baseline, whose target has no eight-lane compare
// or blend, the same mask worked out beforehand.
#if defined(__clang__)
 #pragma clang diagnostic push
 // The loop below writes every lane of `number`; clang's check does not see that it runs.
 #pragma clang diagnostic ignored "-Wconditional-uninitialized"
#endif
template <typename F, int Period, bool Blend, bool Through>
TOLVANE_LANES_INLINE MaskOf<F> laneMask (int column, float lane, const int* worked) noexcept
{
    if constexpr (Blend)
    {
        F number;
        for (int k = 0; k < widthOf<F>; ++k)
            number[k] = (float) (k % Period);
        number += (float) column;
        const F bound = lanes::splat<F> (lane);
        if constexpr (Through)
            return number <= bound;
        else
            return number < bound;
    }
    else
    {
        return lanes::load<MaskOf<F>> (worked + column);
    }
}
#if defined(__clang__)
 #pragma clang diagnostic pop
#endif

// The choice of a ring lane by a laneMask: one blend where the pass is compiled for AVX;
// select's logic instructions on the baseline.
template <bool Blend, typename M, typename F>
TOLVANE_LANES_INLINE F ringChoice (M m, F a, F b) noexcept
{
    if constexpr (Blend)
        return lanes::selectWhere (m, a, b);
    else
        return lanes::select (m, a, b);
}

// One stage is y = a x + x[-stretch] - a y[-stretch], where [-stretch] is the same lane
// one row up: the same multiply, add, multiply, subtract per lane as stagesSample.
template <typename F>
TOLVANE_LANES_INLINE F allpassLanes (F a, F x, F xAbove, F yAbove) noexcept
{
    return a * x + xAbove - a * yAbove;
}

// How the lanes of a strip of T tanks sit in registers: each tank's in its own registers
// of F, or (Paired: two tanks on a strip eight lanes wide, with sixteen-lane registers)
// both tanks' eight lanes side by side in one register, which halves the arithmetic.
template <typename Lane, int T, bool Paired>
struct StripLanes
{
    using F = Lane;
    static constexpr std::size_t tanks = T;
    static constexpr std::size_t regs = Paired ? 1 : T;  // registers of one stage's row
    static constexpr int period = Paired ? 8 : widthOf<F>;  // register lanes a row's lanes take

    // Register r of a row, `at` floats on from the tanks' pointers p.
    static TOLVANE_LANES_INLINE F load (float* const (&p)[tanks], std::size_t r, int at) noexcept
    {
        if constexpr (Paired)
            return __builtin_shufflevector (lanes::load<F8> (p[0] + at), lanes::load<F8> (p[1] + at),
                                            0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        else
            return lanes::load<F> (p[r] + at);
    }

    static TOLVANE_LANES_INLINE void store (float* const (&p)[tanks], std::size_t r, int at, F v) noexcept
    {
        if constexpr (Paired)
        {
            lanes::store (p[0] + at, __builtin_shufflevector (v, v, 0, 1, 2, 3, 4, 5, 6, 7));
            lanes::store (p[1] + at, __builtin_shufflevector (v, v, 8, 9, 10, 11, 12, 13, 14, 15));
        }
        else
        {
            lanes::store (p[r] + at, v);
        }
    }

    // The coefficients of a row, which the tanks share.
    static TOLVANE_LANES_INLINE F coef (const float* c) noexcept
    {
        if constexpr (Paired)
        {
            const F8 a = lanes::load<F8> (c);
            return __builtin_shufflevector (a, a, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
        }
        else
        {
            return lanes::load<F> (c);
        }
    }
};

// A group of G consecutive stages of T tanks over one strip of columns of the pass, all
// pointers at the strip's first column: the coefficients (shared), each tank's pass rows
// from row 1 (the first stage's input, overwritten row by row with the last stage's
// output), and each stage's two history rings (row 0).
//
// A stage's recursion is a chain one row long (a multiply, then a subtract) and each row
// waits on it. Going through a group of stages row by row, each stage straight on the
// output of the one before, keeps G x T such chains going at once, and the rows between
// the stages never go through memory.
template <int T, int G>
struct GroupStrip
{
    static constexpr std::size_t tanks = T, stages = G;
    const float* coef;
    float* rows[tanks];
    float* xRing[stages][tanks];
    float* yRing[stages][tanks];
};

// Each stage's lanes of the row above, held in registers from row to row.
template <typename L, int G>
struct RowAbove
{
    using F = typename L::F;
    static constexpr std::size_t regs = L::regs, stages = G;
    F x[stages][regs];
    F y[stages][regs];

    // As the rings stand.
    void fromRings (const GroupStrip<L::tanks, G>& s) noexcept
    {
        for (std::size_t g = 0; g < stages; ++g)
            for (std::size_t r = 0; r < regs; ++r)
            {
                x[g][r] = L::load (s.xRing[g], r, 0);
                y[g][r] = L::load (s.yRing[g], r, 0);
            }
    }
};

// Row 1: the row above is the rings; lanes before the pass's first sample keep each
// stage's own ring values.
template <typename L, int G, bool Blend>
TOLVANE_LANES_INLINE void firstRow (const GroupStrip<L::tanks, G>& s, MaskOf<typename L::F> ring,
                                    RowAbove<L, G>& above) noexcept
{
    using F = typename L::F;
    above.fromRings (s);
    const F a = L::coef (s.coef);
    F x[L::regs];
    for (std::size_t r = 0; r < L::regs; ++r)
        x[r] = L::load (s.rows, r, 0);
    for (int g = 0; g < G; ++g)
        for (std::size_t r = 0; r < L::regs; ++r)
        {
            const F xIn = ringChoice<Blend> (ring, above.x[g][r], x[r]);
            x[r] = ringChoice<Blend> (ring, above.y[g][r], allpassLanes (a, xIn, above.x[g][r], above.y[g][r]));
            above.x[g][r] = xIn;
            above.y[g][r] = x[r];
        }
    for (std::size_t r = 0; r < L::regs; ++r)
        L::store (s.rows, r, 0, x[r]);
}

// A whole row after row 1, at `at` floats into the rows, each stage's x above held on
// its own (row 1 may have left it different from the y above of the stage before).
template <typename L, int G>
TOLVANE_LANES_INLINE void heldRow (const GroupStrip<L::tanks, G>& s, int at, RowAbove<L, G>& above) noexcept
{
    using F = typename L::F;
    const F a = L::coef (s.coef + at);
    F x[L::regs];
    for (std::size_t r = 0; r < L::regs; ++r)
        x[r] = L::load (s.rows, r, at);
    for (int g = 0; g < G; ++g)
        for (std::size_t r = 0; r < L::regs; ++r)
        {
            const F y = allpassLanes (a, x[r], above.x[g][r], above.y[g][r]);
            above.x[g][r] = x[r];
            above.y[g][r] = y;
            x[r] = y;
        }
    for (std::size_t r = 0; r < L::regs; ++r)
        L::store (s.rows, r, at, x[r]);
}

// Rows `from` to `to` - 1 (counted from row 1 as 0), after a heldRow: a stage's x above
// is then the y above of the stage before, so only the first stage's is held, which
// keeps every value of the group in a register.
template <typename L, int G>
TOLVANE_LANES_INLINE void chainedRows (const GroupStrip<L::tanks, G>& s, int rowFloats, int from, int to,
                                       RowAbove<L, G>& above) noexcept
{
    using F = typename L::F;
    F top[L::regs];
    F y[RowAbove<L, G>::stages][L::regs];
    for (std::size_t r = 0; r < L::regs; ++r)
    {
        top[r] = above.x[0][r];
        for (int g = 0; g < G; ++g)
            y[g][r] = above.y[g][r];
    }

    for (int i = from; i < to; ++i)
    {
        const int at = i * rowFloats;
        const F a = L::coef (s.coef + at);
        F x[L::regs], xAbove[L::regs];
        for (std::size_t r = 0; r < L::regs; ++r)
        {
            x[r] = L::load (s.rows, r, at);
            xAbove[r] = top[r];
            top[r] = x[r];
        }
        for (int g = 0; g < G; ++g)
            for (std::size_t r = 0; r < L::regs; ++r)
            {
                const F yAbove = y[g][r];
                x[r] = allpassLanes (a, x[r], xAbove[r], yAbove);
                y[g][r] = x[r];
                xAbove[r] = yAbove;
            }
        for (std::size_t r = 0; r < L::regs; ++r)
            L::store (s.rows, r, at, x[r]);
    }

    for (std::size_t r = 0; r < L::regs; ++r)
    {
        above.x[0][r] = top[r];
        for (int g = 0; g < G; ++g)
        {
            above.y[g][r] = y[g][r];
            if (g > 0)
                above.x[g][r] = y[g - 1][r];
        }
    }
}

// Each ring lane takes the newest value the pass gave it: from the last row up to
// endLane (mask `last`), else from the row before, `before`.
template <typename L, int G, bool Blend>
TOLVANE_LANES_INLINE void ringsBack (const GroupStrip<L::tanks, G>& s, MaskOf<typename L::F> last,
                                     const RowAbove<L, G>& before, const RowAbove<L, G>& lastRow) noexcept
{
    for (int g = 0; g < G; ++g)
        for (std::size_t r = 0; r < L::regs; ++r)
        {
            L::store (s.xRing[g], r, 0, ringChoice<Blend> (last, lastRow.x[g][r], before.x[g][r]));
            L::store (s.yRing[g], r, 0, ringChoice<Blend> (last, lastRow.y[g][r], before.y[g][r]));
        }
}

// The pass rows of T tanks (in and out), their stages, and the coefficients of the first.
template <int T>
struct PassBuffers
{
    static constexpr std::size_t tanks = T;
    SpringReverbST1::StretchedAllpass* stages[tanks];
    float* rows[tanks];
    const float* coef;
    int numStages;
};

// Stages `first` to `first` + G - 1 of the tanks over the strip at `column`, lanes as L.
template <typename L, int G, bool Blend>
TOLVANE_LANES_INLINE void stageGroup (const PassBuffers<L::tanks>& p, const PassShape& shape, int first,
                                      int column) noexcept
{
    using F = typename L::F;
    GroupStrip<L::tanks, G> s;
    s.coef = p.coef + column;
    for (std::size_t t = 0; t < L::tanks; ++t)
    {
        s.rows[t] = p.rows[t] + column;
        for (int g = 0; g < G; ++g)
        {
            auto& allpass = p.stages[t][first + g];
            s.xRing[g][t] = allpass.xHistory + column;
            s.yRing[g][t] = allpass.yHistory + column;
        }
    }

    const auto ring = laneMask<F, L::period, Blend, false> (column, (float) shape.ringPos, shape.inRing);
    const auto last = laneMask<F, L::period, Blend, true> (column, (float) shape.endLane, shape.fromLast);

    RowAbove<L, G> above, before;
    firstRow<L, G, Blend> (s, ring, above);
    if (shape.rows == 1)
    {
        // The row before is row 0: the rings as they stood.
        before.fromRings (s);
    }
    else
    {
        const int lastRow = shape.rows - 1;
        if (lastRow > 1)
        {
            heldRow (s, shape.rowFloats, above);
            chainedRows (s, shape.rowFloats, 2, lastRow, above);
        }
        before = above;
        heldRow (s, lastRow * shape.rowFloats, above);
    }
    ringsBack<L, G, Blend> (s, last, before, above);
}

// A group of G stages over every strip of a row: where the pass is compiled for AVX-512
// (Wide), sixteen lanes at a time, then eight, two tanks side by side; else eight.
template <int T, int G, bool Blend, bool Wide>
TOLVANE_LANES_INLINE void groupOnStrips (const PassBuffers<T>& p, const PassShape& shape, int first) noexcept
{
    int column = 0;
    if constexpr (Wide)
    {
        for (; column + 16 <= shape.rowFloats; column += 16)
            stageGroup<StripLanes<F16, T, false>, G, Blend> (p, shape, first, column);
        if (column < shape.rowFloats)
        {
            if constexpr (T == 2)
                stageGroup<StripLanes<F16, T, true>, G, Blend> (p, shape, first, column);
            else
                stageGroup<StripLanes<F8, T, false>, G, Blend> (p, shape, first, column);
        }
    }
    else
    {
        for (; column < shape.rowFloats; column += 8)
            stageGroup<StripLanes<F8, T, false>, G, Blend> (p, shape, first, column);
    }
}

// The last `left` stages (at most G) from `first`, in one group.
template <int T, int G, bool Blend, bool Wide>
TOLVANE_LANES_INLINE void leftOverGroup (const PassBuffers<T>& p, const PassShape& shape, int first, int left) noexcept
{
    if (left == G)
        groupOnStrips<T, G, Blend, Wide> (p, shape, first);
    else if constexpr (G > 1)
        leftOverGroup<T, G - 1, Blend, Wide> (p, shape, first, left);
}

// Every stage of T tanks, G at a time, in place in the pass rows.
template <int T, int G, bool Blend, bool Wide>
TOLVANE_LANES_INLINE void allStages (const PassBuffers<T>& p, const PassShape& shape) noexcept
{
    int first = 0;
    for (; first + G <= p.numStages; first += G)
        groupOnStrips<T, G, Blend, Wide> (p, shape, first);
    if constexpr (G > 1)
        if (first < p.numStages)
            leftOverGroup<T, G - 1, Blend, Wide> (p, shape, first, p.numStages - first);
}

// The same code compiled for AVX-512 (sixteen lanes of a row, or eight of each of two
// tanks, in one register), for AVX (eight lanes, blends for the ring lanes) and for the
// baseline (two SSE registers per eight lanes). Groups of four stages keep the arithmetic
// busy on AVX-512 and AVX with every value of the group in a register; on the baseline,
// three measure faster than two although they do not fit.
template <int T>
TOLVANE_TARGET ("avx512f") void allStagesAvx512 (const PassBuffers<T>& p, const PassShape& shape) noexcept
{
    allStages<T, 4, true, true> (p, shape);
}

template <int T>
TOLVANE_TARGET ("avx") void allStagesAvx (const PassBuffers<T>& p, const PassShape& shape) noexcept
{
    allStages<T, 4, true, false> (p, shape);
}

template <int T>
void allStagesSse (const PassBuffers<T>& p, const PassShape& shape) noexcept
{
    allStages<T, 3, false, false> (p, shape);
}

// The widest lanes the passes may take (see limitPassLanes).
int widestStageLanes = 16;

template <int T>
void allStagesOnWidestLanes (const PassBuffers<T>& p, const PassShape& shape) noexcept
{
    if (lanes::cpuHasAvx512 && widestStageLanes >= 16)
        allStagesAvx512<T> (p, shape);
    else if (lanes::cpuHasAvx && widestStageLanes >= 8)
        allStagesAvx<T> (p, shape);
    else
        allStagesSse<T> (p, shape);
}
} // namespace

bool SpringReverbST1::Tank::limitPassLanes (int floats) noexcept
{
    widestStageLanes = floats;
    return true;
}

int SpringReverbST1::Tank::rowFloatsFor (int stretch) noexcept
{
    // Rows as wide as eight lanes, so every load of the row above matches an earlier store
    // of the same width exactly.
    return (stretch + 7) & ~7;
}

template <int T>
void SpringReverbST1::Tank::stagesOf (Tank* const* tanks, int count) noexcept
{
    // The stages work in place: the last output is in passA, where the write step expects
    // it.
    Tank& first = *tanks[0];
    const int k = first.allpasses[0].stretch;
    const PassShape shape (k, rowFloatsFor (k), first.allpasses[0].index, count);
    PassBuffers<T> p;
    for (int t = 0; t < T; ++t)
    {
        p.stages[t] = tanks[t]->allpasses.data();
        p.rows[t] = tanks[t]->passA;
        for (int s = 0; s < first.numStages; ++s)
            tanks[t]->allpasses[(size_t) s].index = shape.ringEnd;
    }
    p.coef = first.passCoef;
    p.numStages = first.numStages;
    allStagesOnWidestLanes (p, shape);
}

void SpringReverbST1::Tank::runStages (Tank* const* tanks, int numTanks, int count) noexcept
{
    // Every tank here shares stretch, ring position and stage count (checked by the
    // callers) and the coefficients of the first. Two tanks go through each stage in the
    // same loop, two more independent chains for the arithmetic.
    if (numTanks == 2)
        stagesOf<2> (tanks, count);
    else
        stagesOf<1> (tanks, count);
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

    // A state this faint becomes 0, as the reverb lets go of its filters' tails.
    inline void letGo (float floor) noexcept
    {
        for (float* v : { &tone, &x1, &y1 })
            if (std::abs (*v) < floor)
                *v = 0.0f;
    }
};

// Samples from to to of a pass in order, each tank's from its rows; two tanks in the same
// loop, so their recursions overlap.
template <int T>
inline void writeRows (WriteRun* run, const float* const* rows, const float* const* toneCoef, int from, int to,
                       int stretch, int rowFloats, int ringPos) noexcept
{
    const int firstPos = ringPos + from;
    for (int j = from, row = (firstPos / stretch) * rowFloats, lane = firstPos % stretch; j < to; ++j)
    {
        for (int t = 0; t < T; ++t)
            run[t].step (rows[t][row + lane], toneCoef[t][j]);
        if (++lane == stretch)
        {
            lane = 0;
            row += rowFloats;
        }
    }
}
} // namespace

void SpringReverbST1::Tank::writePasses (Tank* const* tanks, int numTanks, int count, int ringPos) noexcept
{
    // Tone low-pass, DC blocker and the delay write, in sample order, for tanks sharing a
    // stretch; at each tail point on the way, the letting go that came between two calls.
    const int k = tanks[0]->allpasses[0].stretch;
    WriteRun run[2];
    const float* rows[2] {};
    const float* toneCoef[2] {};
    for (int t = 0; t < numTanks; ++t)
    {
        Tank& tank = *tanks[t];
        run[t] = { tank.toneState, tank.blockX1, tank.blockY1, tank.blockPole,
                   tank.writeIndex, tank.lineLength, tank.delayLine.data() };
        rows[t] = tank.passA;
        toneCoef[t] = tank.chunkToneCoef;
    }

    const Tank& first = *tanks[0];
    for (int point = 0, from = 0; from < count || point < first.numTailPoints; ++point)
    {
        const bool atPoint = point < first.numTailPoints;
        const int to = atPoint ? first.tailPointAt[point] : count;
        if (numTanks == 2)
            writeRows<2> (run, rows, toneCoef, from, to, k, rowFloatsFor (k), ringPos);
        else
            writeRows<1> (run, rows, toneCoef, from, to, k, rowFloatsFor (k), ringPos);
        if (atPoint)
            for (int t = 0; t < numTanks; ++t)
                run[t].letGo (first.tailPointFloor[point]);
        from = to;
    }

    for (int t = 0; t < numTanks; ++t)
    {
        Tank& tank = *tanks[t];
        tank.toneState = run[t].tone;
        tank.blockX1 = run[t].x1;
        tank.blockY1 = run[t].y1;
        tank.writeIndex = run[t].w;
        tank.numTailPoints = 0;
    }
}

void SpringReverbST1::Tank::addWriteTailPoint (float floor) noexcept
{
    // Nothing waits: the write side stands at this point now.
    if (waiting == 0)
    {
        WriteRun run { toneState, blockX1, blockY1, blockPole, writeIndex, lineLength, nullptr };
        run.letGo (floor);
        toneState = run.tone;
        blockX1 = run.x1;
        blockY1 = run.y1;
        return;
    }

    // A second point where no sample came between two calls lets go again: the same as once.
    if (numTailPoints < maxChunk)
    {
        tailPointAt[numTailPoints] = waiting;
        tailPointFloor[numTailPoints] = floor;
        ++numTailPoints;
    }
}

void SpringReverbST1::Tank::takePass (Tank* const* tanks, int numTanks, const float* in, float* const* out, int count,
                                      const float* drive, const float* feedback, const float* allpassCoef,
                                      const float* toneHz, bool saturateInLoop, bool share, bool highPassed) noexcept
{
    // The stage input of samples whose loop reads are done (and, where readPasses ran it,
    // the first tank's input high-pass), laid out after the samples already waiting. Two
    // tanks take the same input through the same high-pass and drive; while their state
    // agreed bit for bit, the second takes over the first's result.
    for (int t = 0; t < numTanks; ++t)
    {
        tanks[t]->inputPass (in, out[t], count, drive, feedback, allpassCoef, toneHz, saturateInLoop,
                             t == 1 && share ? tanks[0] : nullptr, t == 0 && highPassed);
        tanks[t]->waiting += count;
    }
}

void SpringReverbST1::Tank::finishPass (Tank* const* tanks, int numTanks) noexcept
{
    // The waiting samples through the stages, then the writes; the next pass starts where
    // the stages' rings now stand.
    const int count = tanks[0]->waiting;
    const int ringPos = tanks[0]->allpasses[0].index;
    if (count > 0)
        runStages (tanks, numTanks, count);
    if (count > 0 || tanks[0]->numTailPoints > 0)
        writePasses (tanks, numTanks, count, ringPos);
    for (int t = 0; t < numTanks; ++t)
    {
        tanks[t]->waiting = 0;
        tanks[t]->rowsCleared = 0;
    }
}

void SpringReverbST1::Tank::streamPass (Tank* const* tanks, int numTanks, const float* in, float* const* out, int n,
                                        const float* drive, const float* feedback, const float* allpassCoef,
                                        const float* toneHz, bool saturateInLoop) noexcept
{
    // Samples join the pass as far as the loop reads allow; a full pass, or one whose next
    // read would reach a waiting sample's slot, goes through the stages first. A loop too
    // short for any pass goes on one sample at a time from there.
    Tank* const first = tanks[0];
    int done = 0;
    while (done < n)
    {
        float* const outs[2] = { out[0] + done, numTanks == 2 ? out[1] + done : nullptr };
        // Whether the second tank can take over the drive is asked before the first's
        // high-pass moves on.
        const bool share = numTanks == 2 && tanks[1]->sameInputState (*tanks[0]);
        const float* const highPassIn = saturateInLoop ? nullptr : in + done;
        const int count = readPasses (tanks, numTanks, outs, std::min (n - done, maxChunk - first->waiting),
                                      highPassIn);
        if (count == 0 && first->waiting > 0)
        {
            finishPass (tanks, numTanks);
            continue;
        }
        if (count == 0 && numTanks == 1)
        {
            out[0][done] = first->processSample (in[done], drive[done], feedback[done], allpassCoef[done],
                                                 toneHz[done], saturateInLoop);
            ++done;
            continue;
        }
        if (count == 0)
        {
            // Two tanks go on one at a time from here, which also keeps their ring positions
            // together.
            for (int t = 0; t < numTanks; ++t)
                tanks[t]->processBlock (in + done, out[t] + done, n - done, drive + done, feedback + done,
                                        allpassCoef + done, toneHz + done, saturateInLoop);
            return;
        }

        takePass (tanks, numTanks, in + done, outs, count, drive + done, feedback + done, allpassCoef + done,
                  toneHz + done, saturateInLoop, share, highPassIn != nullptr);
        done += count;
        if (first->waiting == maxChunk)
            finishPass (tanks, numTanks);
    }
}

void SpringReverbST1::Tank::processBlock (const float* in, float* out, int n, const float* drive,
                                          const float* feedback, const float* allpassCoef,
                                          const float* toneHz, bool saturateInLoop) noexcept
{
    Tank* self = this;
    if (waiting > 0 || numTailPoints > 0)
        finishPass (&self, 1);

    if (! passesPossible())
    {
        for (int j = 0; j < n; ++j)
            out[j] = processSample (in[j], drive[j], feedback[j], allpassCoef[j], toneHz[j], saturateInLoop);
        return;
    }

    float* const outs[1] = { out };
    streamPass (&self, 1, in, outs, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
    finishPass (&self, 1);
}

void SpringReverbST1::Tank::streamPair (Tank& a, Tank& b, const float* in, float* outA, float* outB, int n,
                                        const float* drive, const float* feedback, const float* allpassCoef,
                                        const float* toneHz, bool saturateInLoop) noexcept
{
    // A pass under way in both began on stages that went together, and only finishing it
    // moves them: the check over every stage is needed only when a pass is to begin.
    const bool underWay = a.waiting > 0 && a.waiting == b.waiting;
    const bool together = underWay
                          || (a.passesPossible() && b.passesPossible()
                              && a.allpasses[0].stretch == b.allpasses[0].stretch
                              && a.allpasses[0].index == b.allpasses[0].index && a.numStages == b.numStages
                              && a.waiting == b.waiting);
    if (! together)
    {
        a.processBlock (in, outA, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
        b.processBlock (in, outB, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
        return;
    }

    Tank* both[2] = { &a, &b };
    float* const outs[2] = { outA, outB };
    streamPass (both, 2, in, outs, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
}

void SpringReverbST1::Tank::finishPair (Tank& a, Tank& b) noexcept
{
    Tank* both[2] = { &a, &b };
    if (a.waiting == b.waiting && a.numTailPoints == b.numTailPoints)
    {
        finishPass (both, 2);
        return;
    }
    for (Tank* t : both)
        finishPass (&t, 1);
}

void SpringReverbST1::Tank::processPair (Tank& a, Tank& b, const float* in, float* outA, float* outB, int n,
                                         const float* drive, const float* feedback, const float* allpassCoef,
                                         const float* toneHz, bool saturateInLoop) noexcept
{
    streamPair (a, b, in, outA, outB, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
    finishPair (a, b);
}

void SpringReverbST1::Tank::letWriteTailsGo (Tank& a, Tank& b, float floor) noexcept
{
    a.addWriteTailPoint (floor);
    b.addWriteTailPoint (floor);
}

#else
// The plain build: every sample through processSample, the reference the passes match.
// Nothing waits, so a streamed pair is a processed one.

void SpringReverbST1::Tank::processBlock (const float* in, float* out, int n, const float* drive,
                                          const float* feedback, const float* allpassCoef,
                                          const float* toneHz, bool saturateInLoop) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = processSample (in[j], drive[j], feedback[j], allpassCoef[j], toneHz[j], saturateInLoop);
}

void SpringReverbST1::Tank::processPair (Tank& a, Tank& b, const float* in, float* outA, float* outB, int n,
                                         const float* drive, const float* feedback, const float* allpassCoef,
                                         const float* toneHz, bool saturateInLoop) noexcept
{
    a.processBlock (in, outA, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
    b.processBlock (in, outB, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
}

void SpringReverbST1::Tank::streamPair (Tank& a, Tank& b, const float* in, float* outA, float* outB, int n,
                                        const float* drive, const float* feedback, const float* allpassCoef,
                                        const float* toneHz, bool saturateInLoop) noexcept
{
    processPair (a, b, in, outA, outB, n, drive, feedback, allpassCoef, toneHz, saturateInLoop);
}

void SpringReverbST1::Tank::finishPair (Tank&, Tank&) noexcept {}

bool SpringReverbST1::Tank::limitPassLanes (int) noexcept
{
    return false;
}

void SpringReverbST1::Tank::letWriteTailsGo (Tank& a, Tank& b, float floor) noexcept
{
    for (Tank* t : { &a, &b })
        for (float* v : { &t->toneState, &t->blockX1, &t->blockY1 })
            if (std::abs (*v) < floor)
                *v = 0.0f;
}
#endif
