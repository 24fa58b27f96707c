#include "engine/BrickwallLimiter.h"

#include <cmath>
#include <cstring>

namespace
{
// i in 0 .. 2 x size - 1 onto 0 .. size - 1.
inline int wrap (int i, int size) noexcept { return i >= size ? i - size : i; }

// The mean of the last `window` gains. The running sum can keep a small negative rounding
// residue after the gains it came from have left, and its mean then rounds to -0.0f: jlimit
// keeps that zero's sign, where dsp::limitTo would give +0.0 and flip a silent output sample's.
inline float averagedGain (double windowSum, int window) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (float) (windowSum / window));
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

bool BrickwallLimiter::isUsableCeiling (float c) noexcept
{
    return std::isfinite (c) && c > 0.0f;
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
}

void BrickwallLimiter::setReleaseMs (float ms)
{
    releaseMs.store (ms);
    releaseCoef.store (releaseCoefFor (ms, sampleRate.load()));
}

void BrickwallLimiter::process (float* left, float* right, int numSamples) noexcept
{
    const int R = ringLength;
    if (R <= 0 || left == nullptr || numSamples <= 0)
        return;

    // Settings are read once per sub-block. Anything unusable is replaced before it can reach
    // the gain arithmetic: a ceiling of 0 or below (or NaN) would divide by a silent peak or
    // give negative gains, a release coefficient outside 0..1 would make the gain diverge.
    const bool isEnabled = enabled.load();

    float c = ceiling.load();
    if (! isUsableCeiling (c))
        c = defaultCeiling;

    float rc = releaseCoef.load();
    if (! (rc >= 0.0f && rc <= 1.0f))
        rc = releaseCoefFor (defaultReleaseMs, sampleRate.load());

    const double wanted = (double) attackMs.load() * sampleRate.load() * 0.001;
    int W = 0;
    if (wanted > (double) R)
        W = R;
    else if (wanted > 0.0)
        W = (int) std::lround (wanted);
    if (W <= 0)
        W = 1;

    if (W != window)
    {
        window = W;
        double sum = 0.0;
        for (int k = 1; k <= W; ++k)
            sum += (double) gainHistory[(size_t) ((writePos - k + R) % R)];
        windowSum = sum;
    }

    if (passesThroughAtRest (left, right, numSamples, isEnabled, c, rc))
        return;

    restRun = 0;
    const int capacity = R + 1;
    float* const dL = delayL.data();
    float* const dR = delayR.data();
    float* const hist = gainHistory.data();
    float* const qValues = dequeValues.data();
    int64_t* const qStamps = dequeStamps.data();

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite sample (a diverged stage upstream) would poison the ring and the
        // output for the whole look-ahead; it enters as silence instead.
        float xL = left[i];
        if (! std::isfinite (xL))
            xL = 0.0f;
        float xR = xL;
        if (right != nullptr)
        {
            xR = right[i];
            if (! std::isfinite (xR))
                xR = 0.0f;
        }

        const float peak = std::max (std::abs (xL), std::abs (xR));
        const float t = (isEnabled && peak > c) ? c / peak : 1.0f;

        // Sliding minimum over the last R targets.
        if (dequeCount > 0 && qStamps[dequeHead] <= sampleCounter - R)
        {
            if (++dequeHead == capacity)
                dequeHead = 0;
            --dequeCount;
        }
        while (dequeCount > 0 && qValues[wrap (dequeHead + dequeCount - 1, capacity)] >= t)
            --dequeCount;
        const int slot = wrap (dequeHead + dequeCount, capacity);
        qValues[slot] = t;
        qStamps[slot] = sampleCounter;
        ++dequeCount;
        ++sampleCounter;
        const float m = qValues[dequeHead];

        if (m < gain)
            gain = m;
        else
            gain = gain * rc + (1.0f - rc) * m;

        const int oldest = writePos - W;
        windowSum += (double) gain - (double) hist[oldest < 0 ? oldest + R : oldest];
        hist[writePos] = gain;
        const float a = averagedGain (windowSum, W);

        left[i] = dL[writePos] * a;
        dL[writePos] = xL;
        if (right != nullptr)
        {
            right[i] = dR[writePos] * a;
            dR[writePos] = xR;
        }

        if (++writePos == R)
            writePos = 0;
    }
}

bool BrickwallLimiter::passesThroughAtRest (float* left, float* right, int numSamples, bool isEnabled, float c,
                                           float rc) noexcept
{
    // At rest the queue holds one target of 1 and the gain sits where the release leaves
    // it unchanged (1, or the float just below 1 where the release's rounding stops it),
    // with every gain in the history the same. A block of finite samples that never asks
    // for less than 1 then leaves all of that as it is: the ring is a plain delay by the
    // averaged gain, and only the queue's single entry and the counters move.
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

    // The largest magnitude on the bit patterns (they order like the values, and any
    // infinity or NaN lies above every finite one), so the scan runs in lanes.
    uint32_t largest = 0;
    for (const float* x : { left, right })
        for (int i = 0; x != nullptr && i < numSamples; ++i)
        {
            uint32_t b;
            std::memcpy (&b, x + i, sizeof b);
            largest = std::max (largest, b & 0x7fffffffu);
        }
    float peak;
    std::memcpy (&peak, &largest, sizeof peak);
    if (largest >= 0x7f800000u || (isEnabled && peak > c))
        return false;

    // What the sample loop would do with a target of 1 throughout.
    const int capacity = R + 1;
    if (dequeStamps[(size_t) dequeHead] <= sampleCounter - R && ++dequeHead == capacity)
        dequeHead = 0;
    dequeValues[(size_t) dequeHead] = 1.0f;
    dequeStamps[(size_t) dequeHead] = sampleCounter + numSamples - 1;
    sampleCounter += numSamples;

    const float a = averagedGain (windowSum, window);
    float* const dL = delayL.data();
    float* const dR = delayR.data();
    for (int done = 0; done < numSamples;)
    {
        const int run = std::min (numSamples - done, R - writePos);
        for (int i = 0; i < run; ++i)
        {
            const float x = left[done + i];
            left[done + i] = dL[writePos + i] * a;
            dL[writePos + i] = x;
        }
        if (right != nullptr)
            for (int i = 0; i < run; ++i)
            {
                const float x = right[done + i];
                right[done + i] = dR[writePos + i] * a;
                dR[writePos + i] = x;
            }
        done += run;
        writePos += run;
        if (writePos == R)
            writePos = 0;
    }
    return true;
}
