#include "engine/ReverbProcessor.h"

#include "engine/ExactTanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// A control target the engine can always ramp to: non-finite keeps the last target,
// anything else is held inside lo .. hi.
inline float safeTarget (float v, float lo, float hi, float fallback) noexcept
{
    if (! std::isfinite (v))
        return fallback;
    return std::min (hi, std::max (lo, v));
}

using dsp::finiteOr;

inline int rampSteps (double seconds, double rate) noexcept
{
    const double steps = std::floor (seconds * rate);
    return steps > 0.0 ? (int) steps : 0;
}

// A state this small (600 dB down) only lives on through flush-to-zero rounding, which can
// hold a recursion still or in a cycle for ever; letting it go ends a tail in exact zeros.
inline void endTail (float& v) noexcept
{
    if (std::abs (v) < 1.0e-30f)
        v = 0.0f;
}

// std::tanh over n samples in place. A tail that is not a multiple of eight goes through a
// copy padded with a harmless value, so it takes the block's vector path as well.
void tanhInPlace (float* x, int n) noexcept
{
    const int whole = n & ~7;
    dsp::exactTanh (x, x, whole);
    const int rest = n - whole;
    if (rest > 0)
    {
        alignas (32) float tail[8];
        for (int k = 0; k < 8; ++k)
            tail[k] = k < rest ? x[whole + k] : 0.5f;
        dsp::exactTanh (tail, tail, 8);
        for (int k = 0; k < rest; ++k)
            x[whole + k] = tail[k];
    }
}
} // namespace

void ReverbProcessor::kick (float intensity) noexcept
{
    const float level = kickLevel.load (std::memory_order_relaxed) * intensity;
    if (! std::isfinite (level))
        return;

    // Value first, then the flag: whoever takes the flag sees this level or a later one.
    crashKickLevel.store (level, std::memory_order_relaxed);
    crashKickPending.store (true, std::memory_order_release);
}

void ReverbProcessor::applyPendingKick() noexcept
{
    if (crashKickPending.load (std::memory_order_relaxed) && crashKickPending.exchange (false, std::memory_order_acquire))
    {
        const float level = crashKickLevel.load (std::memory_order_relaxed);
        tankA.kick (level);
        tankB.kick (level);
    }
}

void ReverbProcessor::prepare (double newSampleRate, int maxBlockSize)
{
    const int blockSize = std::max (1, maxBlockSize);

    sampleRate = newSampleRate;
    wetBuffer.setSize (2, blockSize);
    wetBuffer.clear();

    sendBuffer.setSize (2, blockSize);
    sendBuffer.clear();
    sendPending.store (false);

    tankSampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    tankStretch = juce::jlimit (1, 24, (int) std::lround (tankSampleRate / (2.0 * 2800.0)));

    // The spread only comes from the width relation (0.02 .. 0.04); keep the loop delays
    // positive whatever was stored.
    if (! std::isfinite (tankSpread))
        tankSpread = 0.03;
    const double spread = juce::jlimit (0.0, 0.9, tankSpread);
    tankA.prepare (tankSampleRate, 0.056 * (1.0 - spread), 80, tankStretch, 0x9e3779b9u);
    tankB.prepare (tankSampleRate, 0.056 * (1.0 + spread), 80, tankStretch, 0x85ebca6bu);

    shapeHiA.coef = shapeHiB.coef = (float) (1.0 - std::exp (-twoPi * 5200.0 / tankSampleRate));
    shapeLoA.coef = shapeLoB.coef = (float) (1.0 - std::exp (-twoPi * 180.0 / tankSampleRate));

    const int controlSteps = rampSteps (0.02, tankSampleRate);
    dwellSmoother.reset (controlSteps);
    decaySmoother.reset (controlSteps);
    toneSmoother.reset (controlSteps);
    dispersionSmoother.reset (controlSteps);
    dwellSmoother.setCurrentAndTargetValue (safeTarget (dwell.load(), 0.0f, 1.0f, 0.25f));
    decaySmoother.setCurrentAndTargetValue (safeTarget (tankDecay.load(), 0.0f, 1.0f, 0.55f));
    toneSmoother.setCurrentAndTargetValue (safeTarget (tankTone.load(), 0.0f, 1.0f, 0.35f));
    dispersionSmoother.setCurrentAndTargetValue (safeTarget (tankDispersion.load(), 0.0f, 1.0f, 0.62f));

    prepared = true;
    tanksSilent = false;

    inputBuffer.setSize (1, blockSize);
    inputBuffer.clear();

    wetSmoother.reset (rampSteps (0.015, newSampleRate));
    wetSmoother.setCurrentAndTargetValue (safeTarget (wetLevel.load(), -1.0e6f, 1.0e6f, 0.0f));

    // The filters keep order 2 from here on, so the in-place rebuilds on the audio thread
    // never resize their history or coefficient storage.
    outFiltSampleRate = newSampleRate;
    outFilterL.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    outFilterR.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    outFilterL.reset();
    outFilterR.reset();
    outFiltDesignValid = false;
    outFiltCurrentCutoff = finiteOr (outFiltCutoff, 20000.0f);
    outFiltCurrentResonance = finiteOr (outFiltResonance, 0.707f);
    if (outFiltSampleRate > 0.0)
        rebuildOutputFilter();
}

void ReverbProcessor::release()
{
    tanksSilent = false;
    tankA.reset();
    tankB.reset();
    shapeHiA.state = shapeHiB.state = shapeLoA.state = shapeLoB.state = 0.0f;
    wetSmoother.setCurrentAndTargetValue (safeTarget (wetLevel.load(), -1.0e6f, 1.0e6f, 0.0f));
}

void ReverbProcessor::rebuildOutputFilter() noexcept
{
    // The designed cutoff stays below Nyquist at every rate; Q stays positive.
    const float nyquistLimit = (float) (0.49 * outFiltSampleRate);
    const float cutoff = safeTarget (outFiltCurrentCutoff, 38.0f, std::min (20000.0f, nyquistLimit), 1000.0f);
    const float q = safeTarget (outFiltCurrentResonance, 0.1f, 10.0f, 0.707f);

    const bool highPass = outFiltHighPass.load();
    if (outFiltDesignValid && highPass == outFiltDesignedHighPass && cutoff == outFiltDesignedCutoff
        && q == outFiltDesignedQ && outFiltSampleRate == outFiltDesignedRate)
        return;

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto c = highPass ? Design::makeHighPass (outFiltSampleRate, cutoff, q)
                            : Design::makeLowPass (outFiltSampleRate, cutoff, q);

    // Assigning an array into an existing coefficient set reuses its storage.
    *outFilterL.coefficients = c;
    *outFilterR.coefficients = c;

    outFiltDesignValid = true;
    outFiltDesignedHighPass = highPass;
    outFiltDesignedCutoff = cutoff;
    outFiltDesignedQ = q;
    outFiltDesignedRate = outFiltSampleRate;
}

bool ReverbProcessor::restsThisBlock (const juce::AudioBuffer<float>& out, int n, float share) const noexcept
{
    // Silent springs, with every filter around them at zero, fed nothing but zeros: the
    // wet signal is zeros throughout, and adding it leaves the output bit for bit as it
    // is unless the output holds a -0 (which +0 would turn into +0) or a NaN.
    const auto crashIdle = [] (const SpringReverbST1::Tank& t) { return t.crashEnvLong < 1.0e-6f && t.crashEnvShort < 1.0e-6f; };
    const bool bandsAtZero = bandAllOff.load() || ((! bandHpOn.load() || bandHpState == 0.0f)
                                                   && (! bandLpOn.load() || bandLpState == 0.0f));
    if (! tanksSilent || ! crashIdle (tankA) || ! crashIdle (tankB) || sendPending.load() || ! bandsAtZero
        || shapeHiA.state != 0.0f || shapeHiB.state != 0.0f || shapeLoA.state != 0.0f || shapeLoB.state != 0.0f)
        return false;
    if (outFiltEnabled.load())
        for (const auto* f : { &outFilterL, &outFilterR })
            if (f->state[0] != 0.0f || f->state[1] != 0.0f)
                return false;

    // On the bit patterns, so it runs in lanes: with the main mix sent in, anything but
    // +0 counts; without it, only a -0 or a NaN does.
    const bool mainGoesIn = share != 0.0f;
    uint32_t counts = 0;
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float* x = out.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            uint32_t b;
            std::memcpy (&b, x + i, sizeof b);
            counts |= mainGoesIn ? (uint32_t) (b != 0u)
                                 : (uint32_t) (b == 0x80000000u) | (uint32_t) ((b & 0x7fffffffu) > 0x7f800000u);
        }
    }
    return counts == 0;
}

void ReverbProcessor::takeSirenSend (const juce::AudioBuffer<float>& siren, int numSamples, float sendLevel) noexcept
{
    if (! (sendLevel > 0.01f) || sendBuffer.getNumSamples() < numSamples)
        return;

    const int channels = std::min (sendBuffer.getNumChannels(), siren.getNumChannels());
    for (int c = 0; c < channels; ++c)
        sendBuffer.addFrom (c, 0, siren, c, 0, numSamples, sendLevel);

    if (! sendPending.load (std::memory_order_relaxed))
        sendPending.store (true, std::memory_order_relaxed);
}

// Requests from other threads are taken in this fixed order each sub-block: the crash kick
// (always, even while the reverb is off), then, while the output filter is on, outFiltDirty
// and outFiltResetState. sendPending is the audio thread's own and is consumed last.
void ReverbProcessor::process (juce::AudioBuffer<float>& out, int n) noexcept
{
    // Kicks land whether or not the reverb is on; a disabled reverb crashes when it comes back.
    applyPendingKick();

    const auto consumeSend = [this]
    {
        if (sendPending.load())
        {
            sendBuffer.clear();
            sendPending.exchange (false);
        }
    };

    const int numOut = out.getNumChannels();
    n = std::min (n, out.getNumSamples());

    if (! enabled.load() || n <= 0 || numOut <= 0)
    {
        consumeSend();
        return;
    }

    if (! prepared || inputBuffer.getNumSamples() < n || wetBuffer.getNumSamples() < n
        || wetBuffer.getNumChannels() < 2)
    {
        consumeSend();
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const float share = (send1.load() || send2.load()) ? 1.0f / (float) std::max (1, numOut) : 0.0f;
    const bool quiet = restsThisBlock (out, n, share);

    // 1. Input: the main mix while a send switch is on, plus the siren's send, through the bands.
    if (! quiet)
    {
        const bool haveSend = sendPending.load() && sendBuffer.getNumChannels() >= 2;
        const int sendLength = haveSend ? sendBuffer.getNumSamples() : 0;
        const float* send0 = haveSend ? sendBuffer.getReadPointer (0) : nullptr;
        const float* send1p = haveSend ? sendBuffer.getReadPointer (1) : nullptr;

        const bool allOff = bandAllOff.load();
        const bool hpOn = bandHpOn.load();
        const bool lpOn = bandLpOn.load();
        const float r = (float) sampleRate;
        const float hpK = juce::jlimit (0.0f, 0.9999f, 1.0f - 6.2832f * bandHpFreq.load() / r);
        const float lpG = juce::jlimit (0.0f, 1.0f, 6.2832f * bandLpFreq.load() / r);

        float* input = inputBuffer.getWritePointer (0);

        // The band filters' state in locals over the loop: the stores into the input
        // buffer then cannot send the recursions through memory.
        float hpState = bandHpState, lpState = bandLpState;
        for (int i = 0; i < n; ++i)
        {
            float main = 0.0f;
            for (int c = 0; c < numOut; ++c)
                main += out.getReadPointer (c)[i];

            float send = 0.0f;
            if (i < sendLength)
                send = (send0[i] + send1p[i]) / 2.0f;

            float x = main * share + send;

            // A broken sample would ring in the springs for ever; it becomes silence here.
            if (! std::isfinite (x))
                x = 0.0f;

            if (allOff)
            {
                x = 0.0f;
            }
            else
            {
                if (hpOn)
                {
                    const float s = hpK * hpState + x;
                    x = s - hpState;
                    hpState = s;
                }
                if (lpOn)
                {
                    lpState += (x - lpState) * lpG;
                    x = lpState;
                }
            }

            input[i] = x;
        }
        bandHpState = hpState;
        bandLpState = lpState;
    }

    // 2. The two springs and their output shaping.
    dwellSmoother.setTargetValue (safeTarget (dwell.load(), 0.0f, 1.0f, dwellSmoother.getTargetValue()));
    decaySmoother.setTargetValue (safeTarget (tankDecay.load(), 0.0f, 1.0f, decaySmoother.getTargetValue()));
    toneSmoother.setTargetValue (safeTarget (tankTone.load(), 0.0f, 1.0f, toneSmoother.getTargetValue()));
    dispersionSmoother.setTargetValue (safeTarget (tankDispersion.load(), 0.0f, 1.0f, dispersionSmoother.getTargetValue()));
    const bool settledControls = ! dwellSmoother.isSmoothing() && ! decaySmoother.isSmoothing()
                                 && ! toneSmoother.isSmoothing() && ! dispersionSmoother.isSmoothing();
    if (quiet)
    {
        // Silent springs stay silent whatever their settings; only the controls' ramps,
        // the wanders and the ring positions move.
        for (int i = 0; i < n && ! settledControls; ++i)
            for (auto* ramp : { &dwellSmoother, &decaySmoother, &toneSmoother, &dispersionSmoother })
                ramp->getNextValue();
        SpringReverbST1::Tank::advanceSilentPair (tankA, tankB, n);
    }
    else
    {
        const float* input = inputBuffer.getReadPointer (0);
        float* wetL = wetBuffer.getWritePointer (0);
        float* wetR = wetBuffer.getWritePointer (1);

        // The springs run a pass at a time on per-sample settings; each tank and each
        // shaping filter still sees its samples in order, so the numbers are those of a
        // sample-by-sample loop.
        constexpr int pass = SpringReverbST1::Tank::maxChunk;
        float drive[pass], feedback[pass], allpassCoef[pass], toneHz[pass], springA[pass], springB[pass];

        // While no control glides, every sample's settings are the same numbers: fill the
        // arrays once for the sub-block.
        const bool settled = settledControls;
        if (settled)
        {
            const int len = std::min (pass, n);
            std::fill (drive, drive + len, 1.0f + 19.0f * dwellSmoother.getTargetValue());
            std::fill (feedback, feedback + len, 0.55f + 0.42f * decaySmoother.getTargetValue());
            std::fill (allpassCoef, allpassCoef + len, 0.22f + 0.46f * dispersionSmoother.getTargetValue());
            std::fill (toneHz, toneHz + len, 2500.0f + 2500.0f * toneSmoother.getTargetValue());
        }

        for (int start = 0; start < n; start += pass)
        {
            const int len = std::min (pass, n - start);
            for (int i = 0; ! settled && i < len; ++i)
            {
                const float dw = dwellSmoother.getNextValue();
                const float dec = decaySmoother.getNextValue();
                const float tn = toneSmoother.getNextValue();
                const float dis = dispersionSmoother.getNextValue();

                drive[i] = 1.0f + 19.0f * dw;
                feedback[i] = 0.55f + 0.42f * dec;
                allpassCoef[i] = 0.22f + 0.46f * dis;
                toneHz[i] = 2500.0f + 2500.0f * tn;
            }

            SpringReverbST1::Tank::processPair (tankA, tankB, input + start, springA, springB, len, drive, feedback,
                                                allpassCoef, toneHz, false);

            // OnePole::step on copies in locals, written back after the pass.
            OnePole hiA = shapeHiA, loA = shapeLoA, hiB = shapeHiB, loB = shapeLoB;
            for (int i = 0; i < len; ++i)
            {
                const float a = springA[i];
                const float b = springB[i];

                hiA.step (a);
                loA.step (hiA.state);
                const float shapedA = 1.4f * (hiA.state + 0.35f * loA.state);
                hiB.step (b);
                loB.step (hiB.state);
                const float shapedB = 1.4f * (hiB.state + 0.35f * loB.state);

                wetL[start + i] = shapedA;
                wetR[start + i] = shapedB;
            }
            shapeHiA = hiA;
            shapeLoA = loA;
            shapeHiB = hiB;
            shapeLoB = loB;
        }

        // The springs' saturation, over the whole sub-block at once.
        tanhInPlace (wetL, n);
        tanhInPlace (wetR, n);

        // Springs that put out nothing may have gone silent; look at their state then.
        tanksSilent = std::all_of (wetL, wetL + n, [] (float v) { return v == 0.0f; })
                      && std::all_of (wetR, wetR + n, [] (float v) { return v == 0.0f; })
                      && tankA.isSilent() && tankB.isSilent();
    }

    // 3. The saturation's level, width and wet level.
    {
        const float w = safeTarget (width.load(), 0.0f, 1.0f, 1.0f);
        wetSmoother.setTargetValue (safeTarget (wetLevel.load(), -1.0e6f, 1.0e6f, wetSmoother.getTargetValue()));

        float* wetL = wetBuffer.getWritePointer (0);
        float* wetR = wetBuffer.getWritePointer (1);

        // A settled wet level is one number for the sub-block: the loop then has no
        // per-sample branch and goes four lanes at a time.
        const bool settled = ! wetSmoother.isSmoothing();
        const float settledGain = wetSmoother.getTargetValue() * 0.6f;
        const auto widen = [&] (int i, float gain) noexcept
        {
            float left = 0.75f * wetL[i], right = 0.75f * wetR[i];
            const float mid = (left + right) * 0.5f;
            const float side = (left - right) * 0.5f * w;
            left = mid + side;
            right = mid - side;

            if (numOut >= 2)
            {
                wetL[i] = left * gain;
                wetR[i] = right * gain;
            }
            else
            {
                wetL[i] = (left + right) * 0.5f * gain;
            }
        };

        if (quiet)
            for (int i = 0; i < n && wetSmoother.isSmoothing(); ++i)
                wetSmoother.getNextValue();
        else if (settled)
            for (int i = 0; i < n; ++i)
                widen (i, settledGain);
        else
            for (int i = 0; i < n; ++i)
                widen (i, wetSmoother.getNextValue() * 0.6f);
    }

    // 4. Resonant output filter with its glide.
    if (outFiltEnabled.load())
    {
        if (outFiltDirty.load (std::memory_order_relaxed) && outFiltDirty.exchange (false))
        {
            outFiltCurrentCutoff = finiteOr (outFiltAppliedCutoff.load(), outFiltCurrentCutoff);
            outFiltCurrentResonance = finiteOr (outFiltAppliedResonance.load(), outFiltCurrentResonance);
            if (outFiltSampleRate > 0.0)
                rebuildOutputFilter();
        }
        if (outFiltResetState.load (std::memory_order_relaxed) && outFiltResetState.exchange (false))
        {
            outFilterL.reset();
            outFilterR.reset();
        }

        const bool stepped = outFiltStepped.load();
        float* wetL = wetBuffer.getWritePointer (0);
        float* wetR = wetBuffer.getWritePointer (1);

        for (int start = 0; start < n; start += 16)
        {
            const int end = std::min (n, start + 16);

            const float appliedCutoff = outFiltAppliedCutoff.load();
            const float appliedQ = outFiltAppliedResonance.load();
            float cutoff = stepped ? appliedCutoff
                                   : outFiltCurrentCutoff + (appliedCutoff - outFiltCurrentCutoff) * 0.4f;
            float q = outFiltCurrentResonance + (appliedQ - outFiltCurrentResonance) * 0.4f;
            outFiltCurrentCutoff = safeTarget (cutoff, 38.0f, 20000.0f, outFiltCurrentCutoff);
            outFiltCurrentResonance = safeTarget (q, 0.1f, 10.0f, outFiltCurrentResonance);
            if (outFiltSampleRate > 0.0)
                rebuildOutputFilter();

            if (quiet)
                continue;  // the glide moves on; a filter at rest turns zeros into zeros

            const float divisor = std::max (1.0f, std::sqrt (0.5f * outFiltCurrentResonance));
            // The section's arithmetic with coefficients and state in locals.
            const float* cl = outFilterL.coefficients->getRawCoefficients();
            const float* cr = outFilterR.coefficients->getRawCoefficients();
            const float l0 = cl[0], l1 = cl[1], l2 = cl[2], l3 = cl[3], l4 = cl[4];
            const float r0 = cr[0], r1 = cr[1], r2 = cr[2], r3 = cr[3], r4 = cr[4];
            float ls0 = outFilterL.state[0], ls1 = outFilterL.state[1];
            float rs0 = outFilterR.state[0], rs1 = outFilterR.state[1];
            for (int i = start; i < end; ++i)
            {
                const float xl = wetL[i];
                const float yl = (l0 * xl) + ls0;
                ls0 = (l1 * xl) - (l3 * yl) + ls1;
                ls1 = (l2 * xl) - (l4 * yl);
                wetL[i] = yl / divisor;

                const float xr = wetR[i];
                const float yr = (r0 * xr) + rs0;
                rs0 = (r1 * xr) - (r3 * yr) + rs1;
                rs1 = (r2 * xr) - (r4 * yr);
                wetR[i] = yr / divisor;
            }
            outFilterL.state[0] = ls0;
            outFilterL.state[1] = ls1;
            outFilterR.state[0] = rs0;
            outFilterR.state[1] = rs1;
        }

        // The filter's saturation, after it has run over the whole sub-block.
        if (! quiet)
        {
            tanhInPlace (wetL, n);
            tanhInPlace (wetR, n);
        }
    }

    // 5. Into the main output.
    float peak = 0.0f;
    for (int c = 0; c < std::min (numOut, 2) && ! quiet; ++c)
    {
        float* dest = out.getWritePointer (c);
        const float* wet = wetBuffer.getReadPointer (c);
        int i = 0;
#if defined(__SSE2__)
        // max (|x|, peaks) keeps the running peak where |x| is NaN, as std::max (peak, |x|).
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 peaks = _mm_set1_ps (peak);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps (wet + i);
            _mm_storeu_ps (dest + i, _mm_add_ps (_mm_loadu_ps (dest + i), x));
            peaks = _mm_max_ps (_mm_and_ps (x, absMask), peaks);
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, peaks);
        for (float v : lanes)
            peak = std::max (peak, v);
#endif
        for (; i < n; ++i)
        {
            dest[i] += wet[i];
            peak = std::max (peak, std::abs (wet[i]));
        }
    }

    // 6. Tails that have died away let go of what flush-to-zero rounding holds.
    for (auto* tank : { &tankA, &tankB })
        for (float* v : { &tank->inHpState, &tank->toneState, &tank->blockX1, &tank->blockY1 })
            endTail (*v);
    for (auto* pole : { &shapeHiA, &shapeHiB, &shapeLoA, &shapeLoB })
        endTail (pole->state);
    endTail (bandHpState);
    endTail (bandLpState);
    for (auto* f : { &outFilterL, &outFilterR })
        for (float& v : f->state)
            endTail (v);

    // 7. Panel meter.
    meterLevel.store (0.85f * meterLevel.load (std::memory_order_relaxed) + 0.15f * peak,
                      std::memory_order_relaxed);

    // 8. This sub-block's send is used up.
    consumeSend();
}
