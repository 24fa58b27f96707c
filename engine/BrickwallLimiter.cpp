#include "engine/BrickwallLimiter.h"
#include "engine/DspHelpers.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using dsp::finiteOr;

// i in 0 .. 2 x size - 1 onto 0 .. size - 1.
inline int wrap (int i, int size) noexcept { return i >= size ? i - size : i; }

// The mean of the last `window` gains. The running sum can keep a small negative rounding
// residue after the gains it came from have left, and its mean then rounds to -0.0f: jlimit
// keeps that zero's sign, where dsp::limitTo would give +0.0 and flip a silent output sample's.
inline float averagedGain (double windowSum, int window) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (float) (windowSum / window));
}

// ---- Settings of one sub-block ----

struct BlockSettings
{
    bool enabled;
    float ceiling, releaseCoef;
    int window;  // the averaging length in samples, 1 .. the ring length
};

// Anything unusable is replaced before it can reach the gain arithmetic: a ceiling of 0 or
// below (or NaN) would divide by a silent peak or give negative gains, and a subnormal one
// reads as 0 here; a release coefficient outside 0..1 would make the gain diverge.
BlockSettings readSettings (const BrickwallLimiter& limiter) noexcept
{
    BlockSettings settings;
    settings.enabled = limiter.enabled.load();

    settings.ceiling = BrickwallLimiter::usableCeiling (limiter.ceiling.load());

    settings.releaseCoef = limiter.releaseCoef.load();
    if (! (settings.releaseCoef >= 0.0f && settings.releaseCoef <= 1.0f))
        settings.releaseCoef = BrickwallLimiter::releaseCoefFor (BrickwallLimiter::defaultReleaseMs,
                                                                 limiter.sampleRate.load());

    const double wanted = (double) limiter.attackMs.load() * limiter.sampleRate.load() * 0.001;
    int W = 0;
    if (wanted > (double) limiter.ringLength)
        W = limiter.ringLength;
    else if (wanted > 0.0)
        W = (int) std::lround (wanted);
    settings.window = W > 0 ? W : 1;
    return settings;
}

// The sum of the `count` gains that went into the history ring (of R gains) last, before `writePos`.
double sumOfLast (const float* history, int R, int writePos, int count) noexcept
{
    double sum = 0.0;
    for (int k = 1; k <= count; ++k)
        sum += (double) history[(writePos - k + R) % R];
    return sum;
}

// ---- The stages of the sample loop ----

// The gain a sample asks for: what brings its louder side down to the ceiling, or 1.
inline float targetGain (float xL, float xR, bool enabled, float ceiling) noexcept
{
    const float peak = std::max (std::abs (xL), std::abs (xR));
    return (enabled && peak > ceiling) ? ceiling / peak : 1.0f;
}

// The smallest target of the last `span` samples: a queue of targets, each stamped with the
// sample it came in on, circular over `capacity` slots. A new target drops every queued one
// that is not below it, so the head is always the minimum.
struct SlidingMinimum
{
    float* values;
    int64_t* stamps;
    int& head;
    int& count;
    int64_t& sampleCounter;
    int span, capacity;

    float push (float target) noexcept
    {
        if (count > 0 && stamps[head] <= sampleCounter - span)
        {
            if (++head == capacity)
                head = 0;
            --count;
        }
        while (count > 0 && values[wrap (head + count - 1, capacity)] >= target)
            --count;
        const int slot = wrap (head + count, capacity);
        values[slot] = target;
        stamps[slot] = sampleCounter;
        ++count;
        ++sampleCounter;
        return values[head];
    }
};

// The gain falls at once to a lower minimum and rises back with the release.
struct GainFollower
{
    float& gain;
    float releaseCoef;

    float process (float minimum) noexcept
    {
        if (minimum < gain)
            gain = minimum;
        else
            gain = gain * releaseCoef + (1.0f - releaseCoef) * minimum;
        return gain;
    }
};

// The box average of the last `window` followed gains, kept as a running sum over the
// history ring.
struct GainAverage
{
    float* history;
    double& windowSum;
    int window, length;

    float process (float gain, int writePos) noexcept
    {
        const int oldest = writePos - window;
        windowSum += (double) gain - (double) history[oldest < 0 ? oldest + length : oldest];
        history[writePos] = gain;
        return averagedGain (windowSum, window);
    }
};

// One channel's look-ahead ring: gives back the sample that went in a ring length ago and
// keeps this one in its place.
inline float delayed (float* ring, int writePos, float x) noexcept
{
    const float out = ring[writePos];
    ring[writePos] = x;
    return out;
}

// ---- The three passes of a chunk ----

// The samples a chunk's passes take at a time.
constexpr int chunkLength = 256;

// Each sample made safe in place (a non-finite one, from a diverged stage upstream, would
// poison the ring and the output for the whole look-ahead: it enters as silence) and the
// gain it asks for; a mono output takes its left sample for both sides.
void targetsOf (float* left, float* right, int n, bool enabled, float ceiling, float* targets) noexcept
{
    int i = 0;
#if TOLVANE_VECTOR_LANES
    using F = lanes::Lanes<4>::F;
    using I = lanes::Lanes<4>::I;
    const I absBits = lanes::splat<I> (0x7fffffff), infinity = lanes::splat<I> (0x7f800000);
    const F zero = lanes::splat<F> (0.0f), one = lanes::splat<F> (1.0f), c = lanes::splat<F> (ceiling);
    const auto safe = [&] (F x) noexcept { return lanes::select (((I) x & absBits) < infinity, x, zero); };
    for (; i + 4 <= n; i += 4)
    {
        const F xL = safe (lanes::load<F> (left + i));
        const F xR = right != nullptr ? safe (lanes::load<F> (right + i)) : xL;
        lanes::store (left + i, xL);
        if (right != nullptr)
            lanes::store (right + i, xR);
        // max (|xL|, |xR|) as std::max gives it: the first unless it is below the second.
        const F aL = (F) ((I) xL & absBits), aR = (F) ((I) xR & absBits);
        const F peak = lanes::select (aL < aR, aR, aL);
        const I above = enabled ? (I) (peak > c) : lanes::splat<I> (0);
        lanes::store (targets + i, lanes::select (above, c / peak, one));
    }
#endif
    for (; i < n; ++i)
    {
        left[i] = finiteOr (left[i], 0.0f);
        if (right != nullptr)
            right[i] = finiteOr (right[i], 0.0f);
        targets[i] = targetGain (left[i], right != nullptr ? right[i] : left[i], enabled, ceiling);
    }
}

// One channel through its look-ahead ring by the gains, in place, from `writePos` on,
// wrapping at the ring's end: what comes out went in a ring length ago.
void delayByGains (float* x, float* ring, int ringLength, int writePos, const float* gains, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, ringLength - writePos);
        float* const out = x + done;
        float* const slots = ring + writePos;
        const float* const g = gains + done;
        int i = 0;
#if TOLVANE_VECTOR_LANES
        using F = lanes::Lanes<4>::F;
        for (; i + 4 <= run; i += 4)
        {
            const F in = lanes::load<F> (out + i);
            lanes::store (out + i, lanes::load<F> (slots + i) * lanes::load<F> (g + i));
            lanes::store (slots + i, in);
        }
#endif
        for (; i < run; ++i)
            out[i] = delayed (slots, i, out[i]) * g[i];
        done += run;
        writePos += run;
        if (writePos == ringLength)
            writePos = 0;
    }
}

// ---- The wall ----

// The gain a sample that left `peak` louder than the ceiling takes: ceiling / peak, or the
// float below it where that quotient rounded up far enough for peak times it to round above
// the ceiling (the float below is under the exact quotient, so its product cannot).
inline float wallGain (float peak, float ceiling) noexcept
{
    const float g = ceiling / peak;
    return peak * g > ceiling ? std::nextafter (g, 0.0f) : g;
}

// The gains of samples leaving the rings (`left`, `right` or null for mono), lowered to the
// wall gain of the louder side wherever that side would come out above the ceiling; every
// other gain stays as it is, so only the samples that would pass the ceiling change.
void capAtCeiling (const float* left, const float* right, float* gains, int n, float ceiling) noexcept
{
    int i = 0;
#if TOLVANE_VECTOR_LANES
    using F = lanes::Lanes<4>::F;
    using I = lanes::Lanes<4>::I;
    const I absBits = lanes::splat<I> (0x7fffffff);
    const F c = lanes::splat<F> (ceiling);
    for (; i + 4 <= n; i += 4)
    {
        const F xL = lanes::load<F> (left + i);
        const F xR = right != nullptr ? lanes::load<F> (right + i) : xL;
        const F aL = (F) ((I) xL & absBits), aR = (F) ((I) xR & absBits);
        const F peak = lanes::select (aL < aR, aR, aL);
        const F g = lanes::load<F> (gains + i);
        const I above = (I) (peak * g > c);
        if (! lanes::anyLane (above))
            continue;
        // The wall gain is positive, so the float below it is its bits less one.
        const F wall = c / peak;
        const F safe = (F) ((I) wall + (I) (peak * wall > c));
        lanes::store (gains + i, lanes::select (above, safe, g));
    }
#endif
    for (; i < n; ++i)
    {
        const float peak = std::max (std::abs (left[i]), std::abs (right != nullptr ? right[i] : left[i]));
        if (peak * gains[i] > ceiling)
            gains[i] = wallGain (peak, ceiling);
    }
}

// The sliding minimum spans the last R targets, and the sample leaving the ring went in R
// samples ago: the newest gain of the average no longer holds that sample's own target and may
// have begun to release, and the quotient, the average and the product each round. So the gain
// of each sample leaving in this chunk is capped at its own wall gain. The first R leave the
// rings from `writePos` on; any later ones went in earlier in this chunk (`left`, `right`, made
// safe already).
void capLeavingAtCeiling (const float* left, const float* right, const float* ringL, const float* ringR,
                          int ringLength, int writePos, float ceiling, float* gains, int n) noexcept
{
    const int fromRings = std::min (n, ringLength);
    for (int done = 0; done < fromRings;)
    {
        const int run = std::min (fromRings - done, ringLength - writePos);
        capAtCeiling (ringL + writePos, right != nullptr ? ringR + writePos : nullptr, gains + done, run, ceiling);
        done += run;
        writePos += run;
        if (writePos == ringLength)
            writePos = 0;
    }
    if (n > ringLength)
        capAtCeiling (left, right, gains + ringLength, n - ringLength, ceiling);
}

// While the ceiling in force moves, each sample has its own: the targets, as targetsOf, and
// the cap, as capLeavingAtCeiling, sample by sample at `ceilings`.
void targetsAtCeilings (float* left, float* right, int n, bool enabled, const float* ceilings, float* targets) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        left[i] = finiteOr (left[i], 0.0f);
        if (right != nullptr)
            right[i] = finiteOr (right[i], 0.0f);
        targets[i] = targetGain (left[i], right != nullptr ? right[i] : left[i], enabled, ceilings[i]);
    }
}

void capLeavingAtCeilings (const float* left, const float* right, const float* ringL, const float* ringR,
                           int ringLength, int writePos, const float* ceilings, float* gains, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float xL, xR;
        if (i < ringLength)
        {
            const int slot = wrap (writePos + i, ringLength);
            xL = ringL[slot];
            xR = right != nullptr ? ringR[slot] : xL;
        }
        else
        {
            xL = left[i - ringLength];
            xR = right != nullptr ? right[i - ringLength] : xL;
        }
        const float peak = std::max (std::abs (xL), std::abs (xR));
        if (peak * gains[i] > ceilings[i])
            gains[i] = wallGain (peak, ceilings[i]);
    }
}

// ---- The pass-through at rest ----

// What a block holds, on the bit patterns, so the scan runs in lanes: whether a magnitude
// lies above `limit` (magnitudes order like their bits, and any infinity or NaN lies above
// every finite one), and every bit set anywhere (none: the block is all +0).
struct BitScan
{
    int32_t limit;
    uint32_t above = 0, anyBits = 0;

    void add (const float* x, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            int32_t b;
            std::memcpy (&b, x + i, sizeof b);
            above |= (uint32_t) ((b & 0x7fffffff) > limit);
            anyBits |= (uint32_t) b;
        }
    }

    // The `count` samples of a ring of `length` from `from` on, wrapping at its end.
    void addRing (const float* ring, int length, int from, int count) noexcept
    {
        const int first = std::min (count, length - from);
        add (ring + from, first);
        add (ring, count - first);
    }
};

// One channel through its ring at a constant gain, from `writePos` on, wrapping at the ring's
// end. Returns where the next sample goes.
int delayAtGain (float* x, float* ring, int ringLength, int writePos, int numSamples, float gain) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int run = std::min (numSamples - done, ringLength - writePos);
        for (int i = 0; i < run; ++i)
        {
            const float in = x[done + i];
            x[done + i] = ring[writePos + i] * gain;
            ring[writePos + i] = in;
        }
        done += run;
        writePos += run;
        if (writePos == ringLength)
            writePos = 0;
    }
    return writePos;
}
} // namespace

int BrickwallLimiter::ringLengthFor (double rate)
{
    return juce::jmax (8, (int) std::ceil (0.003 * rate));
}

float BrickwallLimiter::releaseCoefFor (float ms, double rate)
{
    return std::exp ((float) (-1.0 / ((double) ms * rate * 0.001)));
}

float BrickwallLimiter::usableCeiling (float c, float otherwise) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &c, sizeof bits);
    // +0, every value with the sign bit set (-0 and -NaN too), +infinity and +NaN.
    if (bits == 0u || bits >= 0x7f800000u)
        return otherwise;
    // A positive subnormal: below the smallest normal float, whose exponent field is 1.
    if (bits < 0x00800000u)
        return lowestCeiling;
    return c;
}

void BrickwallLimiter::prepare (double rate)
{
    ringLength = ringLengthFor (rate);
    sampleRate.store (rate);

    delayL.assign ((size_t) ringLength, 0.0f);
    delayR.assign ((size_t) ringLength, 0.0f);
    gainHistory.assign ((size_t) ringLength, 1.0f);
    dequeValues.assign ((size_t) ringLength + 1, 1.0f);
    dequeStamps.assign ((size_t) ringLength + 1, 0);

    resetState();
    releaseCoef.store (releaseCoefFor (releaseMs.load(), rate));
    ceilingInForce.prepare (rate);
}

void BrickwallLimiter::release()
{
    std::fill (delayL.begin(), delayL.end(), 0.0f);
    std::fill (delayR.begin(), delayR.end(), 0.0f);
    std::fill (gainHistory.begin(), gainHistory.end(), 1.0f);
    resetState();
}

void BrickwallLimiter::resetState() noexcept
{
    writePos = 0;
    window = 1;
    dequeCount = 0;
    sampleCounter = 0;
    gain = 1.0f;
    dequeHead = 0;
    windowSum = 1.0;
    restRun = 0;
    zeroRun = ringLength;  // both callers have just cleared the rings
    ceilingInForce.restart();
}

void BrickwallLimiter::process (float* left, float* right, int numSamples) noexcept
{
    const int R = ringLength;
    if (R <= 0 || left == nullptr || numSamples <= 0)
        return;

    // Settings are read once per sub-block.
    const auto settings = readSettings (*this);
    if (settings.window != window)
    {
        window = settings.window;
        windowSum = sumOfLast (gainHistory.data(), R, writePos, window);
    }

    const bool ceilingMoves = moveCeiling (settings.ceiling);
    if (! ceilingMoves
        && passesThroughAtRest (left, right, numSamples, settings.enabled, settings.ceiling, settings.releaseCoef))
        return;

    restRun = 0;
    zeroRun = 0;
    // A chunk at a time: the samples made safe and their target gains in lanes, then the
    // gain's recursions sample by sample with their state in locals (the stores then
    // cannot send it through memory), then the look-ahead delay by those gains in lanes.
    int head = dequeHead, queued = dequeCount;
    int64_t counter = sampleCounter;
    float followed = gain;
    double sum = windowSum;
    SlidingMinimum minimum { dequeValues.data(), dequeStamps.data(), head, queued, counter, R, R + 1 };
    GainFollower follower { followed, settings.releaseCoef };
    GainAverage average { gainHistory.data(), sum, window, R };

    float gains[chunkLength], ceilings[chunkLength];
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min (chunkLength, numSamples - start);
        float* const l = left + start;
        float* const r = right != nullptr ? right + start : nullptr;
        const bool moving = ceilingMoves && ceilingInForce.isSmoothing();
        if (moving)
        {
            for (int i = 0; i < n; ++i)
                ceilings[i] = (float) ceilingInForce.getNextValue();
            targetsAtCeilings (l, r, n, settings.enabled, ceilings, gains);
        }
        else
            targetsOf (l, r, n, settings.enabled, settings.ceiling, gains);

        int at = writePos;
        for (int i = 0; i < n; ++i)
        {
            gains[i] = average.process (follower.process (minimum.push (gains[i])), at);
            if (++at == R)
                at = 0;
        }

        if (settings.enabled && moving)
            capLeavingAtCeilings (l, r, delayL.data(), delayR.data(), R, writePos, ceilings, gains, n);
        else if (settings.enabled)
            capLeavingAtCeiling (l, r, delayL.data(), delayR.data(), R, writePos, settings.ceiling, gains, n);

        delayByGains (l, delayL.data(), R, writePos, gains, n);
        if (r != nullptr)
            delayByGains (r, delayR.data(), R, writePos, gains, n);
        writePos = at;
    }

    dequeHead = head;
    dequeCount = queued;
    sampleCounter = counter;
    gain = followed;
    windowSum = sum;
}

bool BrickwallLimiter::moveCeiling (float target) noexcept
{
    ceilingInForce.aim (target);
    return ceilingInForce.isSmoothing();
}

bool BrickwallLimiter::gainStateAtRest (float rc) noexcept
{
    // At rest the queue holds one target of 1 and the gain sits where the release leaves
    // it unchanged (1, or the float just below 1 where the release's rounding stops it),
    // with every gain in the history the same.
    const int R = ringLength;
    const float* const hist = gainHistory.data();
    if (dequeCount != 1 || dequeValues[(size_t) dequeHead] != 1.0f || gain * rc + (1.0f - rc) * 1.0f != gain
        || hist[(writePos + R - 1) % R] != gain)
        return false;
    if (restRun < R)
    {
        // The history counts as settled once R equal gains in a row went in; look back once.
        int run = 0;
        while (run < R && hist[(writePos + R - 1 - run) % R] == gain)
            ++run;
        restRun = run;
        if (run < R)
            return false;
    }
    return true;
}

bool BrickwallLimiter::passesThroughAtRest (float* left, float* right, int numSamples, bool isEnabled, float c,
                                           float rc) noexcept
{
    // A block of finite samples that never asks for less than 1, with the gain state at
    // rest, leaves that state as it is: the ring is a plain delay by the averaged gain, and
    // only the queue's single entry and the counters move.
    if (! gainStateAtRest (rc))
        return false;

    // Nothing above the ceiling (a usable one is finite) while enabled, nothing non-finite.
    int32_t ceilingBits;
    std::memcpy (&ceilingBits, &c, sizeof ceilingBits);
    BitScan block { isEnabled ? ceilingBits : 0x7f7fffff };
    block.add (left, numSamples);
    if (right != nullptr)
        block.add (right, numSamples);
    if (block.above != 0u)
        return false;

    // Nor anything about to leave the rings above the ceiling, as there is after the ceiling
    // was set lower or the limiting switched on: the sample loop caps those. Rings of +0 hold none.
    if (isEnabled && zeroRun < ringLength)
    {
        BitScan leaving { ceilingBits };
        const int count = std::min (numSamples, ringLength);
        leaving.addRing (delayL.data(), ringLength, writePos, count);
        if (right != nullptr)
            leaving.addRing (delayR.data(), ringLength, writePos, count);
        if (leaving.above != 0u)
            return false;
    }

    // What the sample loop would do with a target of 1 throughout.
    const int R = ringLength;
    const int capacity = R + 1;
    if (dequeStamps[(size_t) dequeHead] <= sampleCounter - R && ++dequeHead == capacity)
        dequeHead = 0;
    dequeValues[(size_t) dequeHead] = 1.0f;
    dequeStamps[(size_t) dequeHead] = sampleCounter + numSamples - 1;
    sampleCounter += numSamples;

    const float a = averagedGain (windowSum, window);
    const int start = writePos;

    // Rings of +0 (both in use) with a block of +0 going in: +0 times a gain of +0 or above
    // is +0, so what comes out is what is already there, and the rings stay as they are.
    const bool silent = right != nullptr && block.anyBits == 0u;
    if (silent && zeroRun >= R && a >= 0.0f && ! std::signbit (a))
    {
        writePos = (int) (((long long) start + numSamples) % R);
        return true;
    }
    zeroRun = silent ? std::min (R, zeroRun + numSamples) : 0;

    writePos = delayAtGain (left, delayL.data(), R, start, numSamples, a);
    if (right != nullptr)
        delayAtGain (right, delayR.data(), R, start, numSamples, a);
    return true;
}
