#include "engine/ReverbProcessor.h"

#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The reverb at work. On the message thread: crash kicks, prepare and release, and the output
// filter's design. On the audio thread, a block in its stages: the siren's send taken, the
// input through the bands, the two springs run, width and wet level applied, the output filter
// run and glided to its setting, the result mixed into the output, and a tail that has died
// away let go. A block with nothing to hear still moves the ramps, the wander and the glide on.

namespace
{
// The input bands' 2 pi, as the bands have always been tuned with it: the exact value would
// move their corners by a few parts per million and change the sound.
constexpr float bandTwoPi = 6.2832f;

// The output filter's range, and its glide: once per filterGlideSamples it moves this
// fraction of the way to the applied setting.
constexpr float filterLowestCutoff = 38.0f, filterHighestCutoff = 20000.0f;
constexpr float filterLowestQ = 0.1f, filterHighestQ = 10.0f;
constexpr int filterGlideSamples = 16;
constexpr float filterGlide = 0.4f;

// A crash envelope below this has died away.
constexpr float crashSilence = 1.0e-6f;

// A control target the engine can always ramp to: non-finite keeps the last target,
// anything else is held inside lo .. hi.
inline float rampTarget (float v, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (v) ? dsp::limitTo (v, lo, hi) : fallback;
}

using dsp::finiteOr;

// A state this small (600 dB down) only lives on through flush-to-zero rounding, which can
// hold a recursion still or in a cycle for ever; letting it go ends a tail in exact zeros.
constexpr float tailFloor = 1.0e-30f;

inline void endTail (float& v) noexcept
{
    if (std::abs (v) < tailFloor)
        v = 0.0f;
}

// The springs' loop is too long to let go a value at a time: their tail ends once their
// output has stayed below the floor this long and their whole state is below it too. A
// tail that rounding does not hold falls from the floor to exact zeros by itself in a few
// seconds (under five at decay 0.55, some seven at 0.92 were it not held); one still there
// after this long is held in a cycle, a hundred and more trips round the loop after
// anything bigger.
constexpr double springsLetGoSeconds = 10.0;

bool crashIdle (const SpringReverbST1::Tank& t) noexcept
{
    return t.crashEnvLong < crashSilence && t.crashEnvShort < crashSilence;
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

    shapeHiA.coef = shapeHiB.coef = (float) (1.0 - std::exp (-dsp::twoPi<double> * 5200.0 / tankSampleRate));
    shapeLoA.coef = shapeLoB.coef = (float) (1.0 - std::exp (-dsp::twoPi<double> * 180.0 / tankSampleRate));

    for (auto* ramp : { &dwellSmoother, &decaySmoother, &toneSmoother, &dispersionSmoother, &widthSmoother })
        ramp->prepare (tankSampleRate);
    dwellSmoother.jumpTo (rampTarget (dwell.load(), 0.0f, 1.0f, 0.25f));
    decaySmoother.jumpTo (rampTarget (tankDecay.load(), 0.0f, 1.0f, 0.55f));
    toneSmoother.jumpTo (rampTarget (tankTone.load(), 0.0f, 1.0f, 0.35f));
    dispersionSmoother.jumpTo (rampTarget (tankDispersion.load(), 0.0f, 1.0f, 0.62f));

    prepared = true;
    tanksSilent = false;
    springsFaintFor = 0;
    springsLetGoAfter = std::max (1, (int) std::ceil (springsLetGoSeconds * tankSampleRate));

    inputBuffer.setSize (1, blockSize);
    inputBuffer.clear();

    for (auto* ramp : { &wetSmoother, &filterIn, &filterSwitch })
        ramp->prepare (newSampleRate);
    wetSmoother.jumpTo (heardWetTarget());
    filterSwitch.jumpTo (1.0f);
    unfiltered.setSize (2, blockSize);
    fadingOut.setSize (2, blockSize);
    fadingFilterL.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    fadingFilterR.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    // The filters keep order 2 from here on, so the in-place rebuilds on the audio thread
    // never resize their history or coefficient storage.
    outFiltSampleRate = newSampleRate;
    outFilterL.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    outFilterR.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    outFilterL.reset();
    outFilterR.reset();
    outFiltDesignValid = false;
    outFiltRunHighPass = outFiltHighPass.load();
    outFiltJumpPending = outFiltFreshHistoryPending = false;
    outFiltCurrentCutoff = finiteOr (outFiltCutoff, 20000.0f);
    outFiltCurrentResonance = finiteOr (outFiltResonance, 0.707f);
    if (outFiltSampleRate > 0.0)
        rebuildOutputFilter();
}

void ReverbProcessor::release()
{
    tanksSilent = false;
    springsFaintFor = 0;
    tankA.reset();
    tankB.reset();
    shapeHiA.state = shapeHiB.state = shapeLoA.state = shapeLoB.state = 0.0f;
    wetSmoother.jumpTo (heardWetTarget());
    filterSwitch.jumpTo (1.0f);
    widthSmoother.restart();
    filterIn.restart();
}

float ReverbProcessor::heardWetTarget() const noexcept
{
    return enabled.load() ? rampTarget (wetLevel.load(), -1.0e6f, 1.0e6f, 0.0f) : 0.0f;
}

void ReverbProcessor::rebuildOutputFilter() noexcept
{
    // The designed cutoff stays below Nyquist at every rate; Q stays positive.
    // At a rate so low that the Nyquist limit falls under the lowest cutoff, the limit wins.
    const float top = std::min (filterHighestCutoff, (float) (0.49 * outFiltSampleRate));
    const float cutoff = rampTarget (outFiltCurrentCutoff, std::min (filterLowestCutoff, top), top, 1000.0f);
    const float q = rampTarget (outFiltCurrentResonance, filterLowestQ, filterHighestQ, 0.707f);

    const bool highPass = outFiltRunHighPass;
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
    const bool bandsAtZero = bandAllOff.load() || ((! bandHpOn.load() || inputBands.hpState == 0.0f)
                                                   && (! bandLpOn.load() || inputBands.lpState == 0.0f));
    if (! tanksSilent || ! crashIdle (tankA) || ! crashIdle (tankB) || sendPending.load() || ! bandsAtZero
        || shapeHiA.state != 0.0f || shapeHiB.state != 0.0f || shapeLoA.state != 0.0f || shapeLoB.state != 0.0f)
        return false;
    if (outFiltEnabled.load() || filterIn.getCurrentValue() != 0.0f)
        for (const auto* f : { &outFilterL, &outFilterR, &fadingFilterL, &fadingFilterR })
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

namespace
{
// Each sample's tank settings over a pass, from the four control values.
struct TankSettings
{
    static constexpr int size = SpringReverbST1::Tank::maxChunk;
    float drive[size], feedback[size], allpassCoef[size], toneHz[size];

    void set (int i, float dwell, float decay, float tone, float dispersion) noexcept
    {
        drive[i] = 1.0f + 19.0f * dwell;
        feedback[i] = 0.55f + 0.42f * decay;
        allpassCoef[i] = 0.22f + 0.46f * dispersion;
        toneHz[i] = 2500.0f + 2500.0f * tone;
    }

    // The first len samples all set alike.
    void fill (int len, float dwell, float decay, float tone, float dispersion) noexcept
    {
        set (0, dwell, decay, tone, dispersion);
        for (float* a : { drive, feedback, allpassCoef, toneHz })
            std::fill (a + 1, a + len, a[0]);
    }
};

// A spring's output shaping, its two one-poles in registers over a pass: the high-passed
// spring plus a low shelf from the second pole.
struct ShapeRun
{
    ReverbProcessor::OnePole hi, lo;

    float step (float x) noexcept
    {
        hi.step (x);
        lo.step (hi.state);
        return 1.4f * (hi.state + 0.35f * lo.state);
    }
};

// A second-order section's arithmetic (as dsp::BiquadSection::processSample) with its
// coefficients and state in registers over a run of samples.
struct SectionRun
{
    float c0, c1, c2, c3, c4, s0, s1;

    explicit SectionRun (const dsp::BiquadSection& f) noexcept
    {
        const float* c = f.coefficients->getRawCoefficients();
        c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
        s0 = f.state[0], s1 = f.state[1];
    }

    float step (float x) noexcept
    {
        const float y = (c0 * x) + s0;
        s0 = (c1 * x) - (c3 * y) + s1;
        s1 = (c2 * x) - (c4 * y);
        return y;
    }

    void storeInto (dsp::BiquadSection& f) const noexcept
    {
        f.state[0] = s0;
        f.state[1] = s1;
    }
};

// A filter pair over samples start..end-1 of both channels, in place, each output divided by
// `divisor`.
void filterStretch (dsp::BiquadSection& leftFilter, dsp::BiquadSection& rightFilter, float* l, float* r, int start,
                    int end, float divisor) noexcept
{
    SectionRun left (leftFilter), right (rightFilter);
    for (int i = start; i < end; ++i)
    {
        l[i] = left.step (l[i]) / divisor;
        r[i] = right.step (r[i]) / divisor;
    }
    left.storeInto (leftFilter);
    right.storeInto (rightFilter);
}

#if TOLVANE_VECTOR_LANES
// dest += wet four lanes at a time, with the running peak of |wet| per lane (a NaN leaves
// a lane's peak as it is, as std::max (peak, |x|) does), folded into peak at the end.
// Returns how many samples it has done.
int mixLanes (float* dest, const float* wet, int n, float& peak) noexcept
{
    using F = lanes::Lanes<4>::F;
    using I = lanes::Lanes<4>::I;
    const I absMask = lanes::splat<I> (0x7fffffff);
    F peaks = lanes::splat<F> (peak);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const F x = lanes::load<F> (wet + i);
        lanes::store (dest + i, lanes::load<F> (dest + i) + x);
        const F magnitude = (F) ((I) x & absMask);
        peaks = lanes::select (magnitude > peaks, magnitude, peaks);
    }
    for (int k = 0; k < 4; ++k)
        peak = std::max (peak, peaks[k]);
    return i;
}
#endif
} // namespace

// Requests from other threads are taken in this fixed order each sub-block: the crash kick
// (always, even while the reverb is off), then, while the output filter is on, outFiltDirty
// and outFiltResetState. sendPending is the audio thread's own and is consumed last.
void ReverbProcessor::process (juce::AudioBuffer<float>& out, int n) noexcept
{
    // Kicks land whether or not the reverb is on; a disabled reverb crashes when it comes back.
    applyPendingKick();

    const int numOut = out.getNumChannels();
    n = std::min (n, out.getNumSamples());
    const bool runs = (enabled.load() || stillHeard()) && n > 0 && numOut > 0 && prepared
                      && inputBuffer.getNumSamples() >= n && wetBuffer.getNumSamples() >= n
                      && wetBuffer.getNumChannels() >= 2 && unfiltered.getNumSamples() >= n;
    if (! runs)
    {
        consumeSend();
        return;
    }

    dsp::ScopedFlushToZero flushToZero;

    // The main mix goes in, shared out between its channels, while a send switch is on.
    const float share = (send1.load() || send2.load()) ? 1.0f / (float) std::max (1, numOut) : 0.0f;
    // A quiet sub-block renders nothing, but the ramps, wanders and glide still move on.
    const bool quiet = restsThisBlock (out, n, share);

    const float filterTarget = outFiltEnabled.load() ? 1.0f : 0.0f;
    filterIn.aim (filterTarget);

    if (! quiet)
        takeInput (out, n, share);
    runSprings (n, quiet);
    applyWidthAndLevel (numOut, n, quiet);
    if (filterTarget != 0.0f || filterIn.isSmoothing() || filterIn.getCurrentValue() != 0.0f)
        runOutputFilter (n, quiet);
    const float peak = quiet ? 0.0f : mixIntoOutput (out, n);
    letTailsGo();

    meterLevel.store (0.85f * meterLevel.load (std::memory_order_relaxed) + 0.15f * peak,
                      std::memory_order_relaxed);
    consumeSend();
}

void ReverbProcessor::consumeSend() noexcept
{
    // This sub-block's send is used up.
    if (sendPending.load())
    {
        sendBuffer.clear();
        sendPending.exchange (false);
    }
}

void ReverbProcessor::takeInput (const juce::AudioBuffer<float>& out, int n, float share) noexcept
{
    // The main mix (times share) plus the siren's send, through the input bands.
    const bool haveSend = sendPending.load() && sendBuffer.getNumChannels() >= 2;
    const int sendLength = haveSend ? sendBuffer.getNumSamples() : 0;
    const float* send0 = haveSend ? sendBuffer.getReadPointer (0) : nullptr;
    const float* send1p = haveSend ? sendBuffer.getReadPointer (1) : nullptr;

    // The bands in a local over the loop: the stores into the input buffer then cannot send
    // the recursions through memory.
    InputBands bands = inputBands;
    bands.allOff = bandAllOff.load();
    bands.hpOn = bandHpOn.load();
    bands.lpOn = bandLpOn.load();
    const float r = (float) sampleRate;
    bands.hpK = juce::jlimit (0.0f, 0.9999f, 1.0f - bandTwoPi * bandHpFreq.load() / r);
    bands.lpG = juce::jlimit (0.0f, 1.0f, bandTwoPi * bandLpFreq.load() / r);

    float* input = inputBuffer.getWritePointer (0);
    const int numOut = out.getNumChannels();
    for (int i = 0; i < n; ++i)
    {
        float main = 0.0f;
        for (int c = 0; c < numOut; ++c)
            main += out.getReadPointer (c)[i];
        const float send = i < sendLength ? (send0[i] + send1p[i]) / 2.0f : 0.0f;
        float x = main * share + send;

        // A broken sample would ring in the springs for ever; it becomes silence here.
        if (! std::isfinite (x))
            x = 0.0f;

        input[i] = bands.step (x);
    }
    inputBands = bands;
}

float ReverbProcessor::InputBands::step (float x) noexcept
{
    if (allOff)
        return 0.0f;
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
    return x;
}

void ReverbProcessor::runSprings (int n, bool quiet) noexcept
{
    dwellSmoother.aim (rampTarget (dwell.load(), 0.0f, 1.0f, dwellSmoother.getTargetValue()));
    decaySmoother.aim (rampTarget (tankDecay.load(), 0.0f, 1.0f, decaySmoother.getTargetValue()));
    toneSmoother.aim (rampTarget (tankTone.load(), 0.0f, 1.0f, toneSmoother.getTargetValue()));
    dispersionSmoother.aim (rampTarget (tankDispersion.load(), 0.0f, 1.0f, dispersionSmoother.getTargetValue()));
    const bool settledControls = ! dwellSmoother.isSmoothing() && ! decaySmoother.isSmoothing()
                                 && ! toneSmoother.isSmoothing() && ! dispersionSmoother.isSmoothing();
    if (! quiet)
    {
        renderSprings (n, settledControls);
        return;
    }

    // Silent springs stay silent whatever their settings; only the controls' ramps, the
    // wanders and the ring positions move. Whatever comes in next starts a new tail.
    springsFaintFor = 0;
    for (int i = 0; i < n && ! settledControls; ++i)
        for (auto* ramp : { &dwellSmoother, &decaySmoother, &toneSmoother, &dispersionSmoother })
            ramp->getNextValue();
    SpringReverbST1::Tank::advanceSilentPair (tankA, tankB, n);
}

void ReverbProcessor::renderSprings (int n, bool settledControls) noexcept
{
    // The springs run a pass at a time on per-sample settings; each tank and each shaping
    // filter still sees its samples in order, so the numbers are those of a sample-by-sample
    // loop. While no control glides, every sample's settings are the same numbers. A pass
    // may gather the samples of several short blocks before it goes through the stages.
    constexpr int pass = TankSettings::size;
    TankSettings settings;
    if (settledControls)
        settings.fill (std::min (pass, n), dwellSmoother.getTargetValue(), decaySmoother.getTargetValue(),
                       toneSmoother.getTargetValue(), dispersionSmoother.getTargetValue());

    const float* input = inputBuffer.getReadPointer (0);
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    float springA[pass], springB[pass];
    ShapeRun shapeA { shapeHiA, shapeLoA }, shapeB { shapeHiB, shapeLoB };
    for (int start = 0; start < n; start += pass)
    {
        const int len = std::min (pass, n - start);
        for (int i = 0; ! settledControls && i < len; ++i)
        {
            const float dw = dwellSmoother.getNextValue();
            const float dec = decaySmoother.getNextValue();
            const float tn = toneSmoother.getNextValue();
            const float dis = dispersionSmoother.getNextValue();
            settings.set (i, dw, dec, tn, dis);
        }

        SpringReverbST1::Tank::streamPair (tankA, tankB, input + start, springA, springB, len, settings.drive,
                                           settings.feedback, settings.allpassCoef, settings.toneHz, false);
        for (int i = 0; i < len; ++i)
        {
            wetL[start + i] = shapeA.step (springA[i]);
            wetR[start + i] = shapeB.step (springB[i]);
        }
    }
    shapeHiA = shapeA.hi;
    shapeLoA = shapeA.lo;
    shapeHiB = shapeB.hi;
    shapeLoB = shapeB.lo;

    // The springs' saturation, over the whole sub-block at once.
    tanhInPlace (wetL, n);
    tanhInPlace (wetR, n);

    // Springs that put out nothing may have gone silent; finish their pass and look at
    // their state then.
    const bool wetSilent = std::all_of (wetL, wetL + n, [] (float v) { return v == 0.0f; })
                           && std::all_of (wetR, wetR + n, [] (float v) { return v == 0.0f; });
    if (wetSilent)
        SpringReverbST1::Tank::finishPair (tankA, tankB);
    tanksSilent = wetSilent && tankA.isSilent() && tankB.isSilent();

    // Stops at the first sample above the floor, which is the first one while they sound.
    const auto faint = [] (float v) noexcept { return std::abs (v) < tailFloor; };
    const bool allFaint = std::all_of (wetL, wetL + n, faint) && std::all_of (wetR, wetR + n, faint);
    springsFaintFor = allFaint ? std::min (springsFaintFor + n, springsLetGoAfter) : 0;
}

void ReverbProcessor::applyWidthAndLevel (int numOut, int n, bool quiet) noexcept
{
    // The saturation's level, the width and the wet level; mono takes the mid.
    widthSmoother.aim (rampTarget (width.load(), 0.0f, 1.0f, 1.0f));
    const float wetTarget = enabled.load() ? rampTarget (wetLevel.load(), -1.0e6f, 1.0e6f, wetSmoother.getTargetValue()) : 0.0f;
    wetSmoother.aim (wetTarget);
    if (quiet)
    {
        for (auto* ramp : { &wetSmoother, &widthSmoother })
            for (int i = 0; i < n && ramp->isSmoothing(); ++i)
                ramp->getNextValue();
        return;
    }
    const float w = widthSmoother.getTargetValue();

    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    const bool stereo = numOut >= 2;
    const auto widen = [&] (int i, float gain, float sideWidth) noexcept
    {
        float left = 0.75f * wetL[i], right = 0.75f * wetR[i];
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * 0.5f * sideWidth;
        left = mid + side;
        right = mid - side;

        if (stereo)
        {
            wetL[i] = left * gain;
            wetR[i] = right * gain;
        }
        else
        {
            wetL[i] = (left + right) * 0.5f * gain;
        }
    };

    // A settled wet level is one number for the sub-block: the loop then has no per-sample
    // branch and goes several lanes at a time.
    if (! wetSmoother.isSmoothing() && ! widthSmoother.isSmoothing())
    {
        const float settledGain = wetSmoother.getTargetValue() * 0.6f;
        for (int i = 0; i < n; ++i)
            widen (i, settledGain, w);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float gain = wetSmoother.getNextValue() * 0.6f;
            widen (i, gain, widthSmoother.getNextValue());
        }
    }
}

void ReverbProcessor::runOutputFilter (int n, bool quiet) noexcept
{
    // The resonant output filter, gliding a step every filterGlideSamples, then its saturation.
    takeOutputFilterRequests();

    // The settings as they stood when the block began: one written while it runs is met by the
    // next block, whose start can set up the crossfade a jump needs.
    const FilterTargets targets { outFiltHighPass.load(), outFiltStepped.load(), outFiltAppliedCutoff.load(),
                                  outFiltAppliedResonance.load() };
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    meetOutputFilterTargets (targets);
    glideOutputFilter (targets);
    const bool fading = ! quiet && (filterIn.isSmoothing() || filterIn.getCurrentValue() != 1.0f || filterSwitch.isSmoothing());
    if (fading)
    {
        unfiltered.copyFrom (0, 0, wetBuffer, 0, 0, n);
        unfiltered.copyFrom (1, 0, wetBuffer, 1, 0, n);
        fadingOut.copyFrom (0, 0, wetBuffer, 0, 0, n);
        fadingOut.copyFrom (1, 0, wetBuffer, 1, 0, n);
    }
    for (int start = 0; start < n; start += filterGlideSamples)
    {
        if (start > 0)
            glideOutputFilter (targets);
        if (quiet)
            continue;  // the glide moves on; a filter at rest turns zeros into zeros

        const int end = std::min (n, start + filterGlideSamples);
        // The filter as it was before a switch, on the same springs.
        if (filterSwitch.isSmoothing())
            filterStretch (fadingFilterL, fadingFilterR, fadingOut.getWritePointer (0), fadingOut.getWritePointer (1),
                           start, end, fadingDivisor);
        filterStretch (outFilterL, outFilterR, wetL, wetR, start, end,
                       std::max (1.0f, std::sqrt (0.5f * outFiltCurrentResonance)));
    }

    // The filter's saturation, after it has run over the whole sub-block.
    if (! quiet)
    {
        tanhInPlace (wetL, n);
        tanhInPlace (wetR, n);
    }
    if (fading)
        crossfadeOutputFilter (n);
    else if (quiet)
    {
        filterIn.skip (n);
        filterSwitch.skip (n);
    }
}

// The filtered springs (in wetBuffer) crossfaded from the filter as it was before a switch,
// then from the springs as they are while the filter is switched in or out.
void ReverbProcessor::crossfadeOutputFilter (int n) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        float* wet = wetBuffer.getWritePointer (c);
        float* old = fadingOut.getWritePointer (c);
        const float* plain = unfiltered.getReadPointer (c);
        if (filterSwitch.isSmoothing())
        {
            tanhInPlace (old, n);
            auto ramp = filterSwitch;  // both channels take the same steps
            for (int i = 0; i < n; ++i)
            {
                const float b = ramp.getNextValue();
                wet[i] = old[i] + b * (wet[i] - old[i]);
            }
        }
        auto ramp = filterIn;
        for (int i = 0; i < n; ++i)
        {
            const float b = ramp.getNextValue();
            wet[i] = plain[i] + b * (wet[i] - plain[i]);
        }
    }
    filterSwitch.skip (n);
    filterIn.skip (n);
}

// A switch of the filter's design that the glide does not cover: the filter as it stands goes
// on, with its coefficients and state, and fades out while the new design fades in.
void ReverbProcessor::startFilterSwitch() noexcept
{
    if (filterIn.getCurrentValue() == 0.0f && ! filterIn.isSmoothing())
        return;  // nothing of the filter is heard
    const float* from = outFilterL.coefficients->getRawCoefficients();
    std::copy (from, from + 5, fadingFilterL.coefficients->getRawCoefficients());
    std::copy (from, from + 5, fadingFilterR.coefficients->getRawCoefficients());
    std::copy (outFilterL.state, outFilterL.state + 2, fadingFilterL.state);
    std::copy (outFilterR.state, outFilterR.state + 2, fadingFilterR.state);
    fadingDivisor = std::max (1.0f, std::sqrt (0.5f * outFiltCurrentResonance));
    filterSwitch.jumpTo (0.0f);
    filterSwitch.aim (1.0f);
}

void ReverbProcessor::takeOutputFilterRequests() noexcept
{
    // Taken at once, met when the filter can change without a step (meetOutputFilterTargets).
    if (outFiltDirty.load (std::memory_order_relaxed) && outFiltDirty.exchange (false))
        outFiltJumpPending = true;
    if (outFiltResetState.load (std::memory_order_relaxed) && outFiltResetState.exchange (false))
        outFiltFreshHistoryPending = true;
}

// What the glide does not cover, at a block's start: another type, a jump to the applied values
// (a request, or a stepped cutoff) and a fresh history. Where nothing of the filter is heard it
// simply happens; where it is heard, the filter as it stands fades out under the new one, and
// while such a crossfade still runs the change waits for a block after it.
void ReverbProcessor::meetOutputFilterTargets (const FilterTargets& t) noexcept
{
    const float cutoff = rampTarget (t.cutoff, filterLowestCutoff, filterHighestCutoff, outFiltCurrentCutoff);
    const float q = rampTarget (t.q, filterLowestQ, filterHighestQ, outFiltCurrentResonance);
    const float newCutoff = outFiltJumpPending || t.stepped ? cutoff : outFiltCurrentCutoff;
    const float newQ = outFiltJumpPending ? q : outFiltCurrentResonance;
    const bool redesign = t.highPass != outFiltRunHighPass || newCutoff != outFiltCurrentCutoff
                          || newQ != outFiltCurrentResonance;
    if (! redesign && ! outFiltFreshHistoryPending)
    {
        outFiltJumpPending = false;
        return;
    }

    if (filterIn.getCurrentValue() != 0.0f)
    {
        if (filterSwitch.isSmoothing())
            return;
        startFilterSwitch();
    }
    outFiltRunHighPass = t.highPass;
    outFiltCurrentCutoff = newCutoff;
    outFiltCurrentResonance = newQ;
    if (outFiltFreshHistoryPending)
    {
        outFilterL.reset();
        outFilterR.reset();
    }
    outFiltJumpPending = outFiltFreshHistoryPending = false;
    if (outFiltSampleRate > 0.0)
        rebuildOutputFilter();
}

void ReverbProcessor::glideOutputFilter (const FilterTargets& t) noexcept
{
    // A stepped cutoff has jumped where the block began; otherwise cutoff and Q glide towards
    // the applied values.
    const float cutoff = t.stepped ? outFiltCurrentCutoff
                                   : outFiltCurrentCutoff + (t.cutoff - outFiltCurrentCutoff) * filterGlide;
    const float q = outFiltCurrentResonance + (t.q - outFiltCurrentResonance) * filterGlide;
    outFiltCurrentCutoff = rampTarget (cutoff, filterLowestCutoff, filterHighestCutoff, outFiltCurrentCutoff);
    outFiltCurrentResonance = rampTarget (q, filterLowestQ, filterHighestQ, outFiltCurrentResonance);
    if (outFiltSampleRate > 0.0)
        rebuildOutputFilter();
}

float ReverbProcessor::mixIntoOutput (juce::AudioBuffer<float>& out, int n) const noexcept
{
    // The wet signal into the main output (mono or the first two channels), and its peak
    // for the panel meter.
    float peak = 0.0f;
    for (int c = 0; c < std::min (out.getNumChannels(), 2); ++c)
    {
        float* dest = out.getWritePointer (c);
        const float* wet = wetBuffer.getReadPointer (c);
        int i = 0;
#if TOLVANE_VECTOR_LANES
        i = mixLanes (dest, wet, n, peak);
#endif
        for (; i < n; ++i)
        {
            dest[i] += wet[i];
            peak = std::max (peak, std::abs (wet[i]));
        }
    }
    return peak;
}

void ReverbProcessor::letTailsGo() noexcept
{
    // Tails that have died away let go of what flush-to-zero rounding holds; the springs'
    // tone and DC states where their stream stands at this block's end.
    for (auto* tank : { &tankA, &tankB })
        endTail (tank->inHpState);
    SpringReverbST1::Tank::letWriteTailsGo (tankA, tankB, tailFloor);
    if (springsFaintFor >= springsLetGoAfter)
    {
        SpringReverbST1::Tank::finishPair (tankA, tankB);
        for (auto* tank : { &tankA, &tankB })
            tank->letTailGo (tailFloor);
    }
    for (auto* pole : { &shapeHiA, &shapeHiB, &shapeLoA, &shapeLoB })
        endTail (pole->state);
    endTail (inputBands.hpState);
    endTail (inputBands.lpState);
    for (auto* f : { &outFilterL, &outFilterR })
        for (float& v : f->state)
            endTail (v);
}
