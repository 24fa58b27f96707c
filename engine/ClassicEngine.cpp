#include "engine/DubSirenSynth.h"
#include "engine/DspHelpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
constexpr double piD = juce::MathConstants<double>::pi;
constexpr float piF = juce::MathConstants<float>::pi;

using dsp::finiteOr;
using dsp::limitTo;
using dsp::rewrap;
using dsp::softClip;

// Filter state limit; a NaN state would never recover, so it restarts at 0.
inline float limitState (float value) noexcept
{
    if (value != value)
        return 0.0f;
    return value > -4.0f ? (value < 4.0f ? value : 4.0f) : -4.0f;
}

inline float sawBlep (float t, float dt) noexcept { return dsp::polyBlep (t, dt); }
} // namespace

void DubSirenSynth::renderClassic (juce::AudioBuffer<float>& sirenBuffer, int numSamples)
{
    const double R = sampleRate;
    // The processor always prepares with a positive rate; anything else renders silence
    // rather than dividing by it.
    if (numSamples <= 0 || ! (R > 0.0) || ! std::isfinite (R))
        return;
    const float Rf = (float) R;

    // ---- Settings of the call, guarded so that no value can make the voice diverge ----
    const float pitchHz = limitTo (finiteOr (pitch.load(), 280.0f), 0.0f, 1.0e5f);
    const float volumeNow = limitTo (finiteOr (volume.load(), 0.7f), -1000.0f, 1000.0f);
    const float rateNow = finiteOr (modRate.load(), 0.5f);
    const float depthNow = limitTo (finiteOr (modDepth.load(), 24.0f), -240.0f, 240.0f);
    const float toneNow = finiteOr (tone.load(), 0.5f);
    const float portaNow = porta.load();
    const float decayNow = limitTo (finiteOr (decay.load(), 0.3f), 0.01f, 5.0f);
    const bool wobbleLfoOn = lfo2On.load();
    const float lfo2RateNow = finiteOr (lfo2Rate.load(), 5.0f);
    const float lfo2DepthNow = limitTo (finiteOr (lfo2Depth.load(), 0.0f), -240.0f, 240.0f);

    const float attackStep = 1.0f / (Rf * 0.008f);
    const float releaseStep = 1.0f / (decayNow * Rf);
    const float ampSmooth = 1.0f - std::exp (-2.0f * piF * 300.0f / Rf);
    const float cutoffBase = toneNow * toneNow * 6000.0f + 200.0f;
    const float dampBase = toneNow * 1.8f + 0.2f;
    const double lfoStep = (double) (float) (rateNow / R);
    const double lfo2Step = (double) (float) (2.0 * lfo2RateNow / R);
    const float ratio = std::pow (2.0f, depthNow / 12.0f);
    const float span = ratio - 1.0f;
    const float top = pitchHz * ratio;

    // A step length beyond the int range (a rate of 0) holds the step; a negative one
    // advances every sample, like a length of 0.
    const double stepQuotient = R / (double) (2.0f * rateNow);
    const int stepLength = stepQuotient < (double) INT_MAX ? (stepQuotient > 0.0 ? (int) stepQuotient : 0) : INT_MAX;

    const bool wobbleOn = wobbleLfoOn && lfo2DepthNow > 0.001f;
    const float outScale = volumeNow * 0.5f;

    const bool glideOn = portaNow > 0.001f;
    const float glideCoef = glideOn ? 1.0f - std::exp (-1.0f / (portaNow * Rf)) : 0.0f;
    const float bendStep = 1.0f / (0.12f * Rf);
    const double sweepStep = 1.0 / (2.0 * R);
    const float nyquist = Rf * 0.5f;

    // Voice state that a hostile value may have left behind.
    if (! std::isfinite (glideFreq))
        glideFreq = pitchHz;
    if (! std::isfinite (ampGain))
        ampGain = 1.0f;
    if (! std::isfinite (manualBend))
        manualBend = 0.0f;

    float env = envLevel.load();
    if (! std::isfinite (env))
        env = 0.0f;

    // The filter's sine only changes with its cutoff.
    float cachedCutoff = std::numeric_limits<float>::quiet_NaN();
    float cachedG = 0.0f;

    float shownFreq = currentFreq.load();
    float shownLevel = currentLevel.load();

    const int numChannels = sirenBuffer.getNumChannels();
    auto* const* channels = sirenBuffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        // 1-2: LFO phases.
        lfoPhase += lfoStep;
        if (lfoPhase >= 2.0)
            lfoPhase -= 2.0;
        if (! (lfoPhase >= 0.0 && lfoPhase < 2.0))
            lfoPhase = rewrap (lfoPhase, 2.0);

        if (wobbleLfoOn)
        {
            lfo2Phase += lfo2Step;
            if (lfo2Phase >= 2.0)
                lfo2Phase -= 2.0;
            if (! (lfo2Phase >= 0.0 && lfo2Phase < 2.0))
                lfo2Phase = rewrap (lfo2Phase, 2.0);
        }

        // 3: LFO value.
        const double lp = lfoPhase;
        float L;
        switch (lfoWave.load (std::memory_order_relaxed))
        {
            case 1:  L = lp < 1.0 ? (float) lp : 2.0f - (float) lp; break;
            case 2:  L = (float) lp / 2.0f; break;
            case 3:  L = lp < 1.0 ? 1.0f : 0.0f; break;
            default: L = 0.5f + 0.5f * (float) std::sin (piD * lp); break;
        }

        // 4: pitch mode.
        const int flags = modDestFlags.load (std::memory_order_relaxed);
        float F;
        switch (mode.load (std::memory_order_relaxed))
        {
            case 1:
            {
                const float target = bend.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
                if (manualBend < target)
                    manualBend = std::min (manualBend + bendStep, target);
                else if (manualBend > target)
                    manualBend = std::max (manualBend - bendStep, target);
                F = pitchHz * (1.0f + manualBend * span);
                break;
            }
            case 2:
            case 3:
                F = (flags & 1) != 0 ? pitchHz * (1.0f + L * span) : pitchHz;
                break;
            case 4:
                F = lp < 1.0 ? pitchHz * (1.0f + (1.0f - (float) lp) * span) : pitchHz;
                break;
            case 5:
                F = lp < 1.0 ? pitchHz * (1.0f + (float) lp * span) : pitchHz;
                break;
            case 6:
                F = STEP_PITCHES[stepIndex & 7];
                // Advance on >= so a shorter step (a raised rate) moves on at once.
                if (++stepCounter >= stepLength)
                {
                    stepCounter = 0;
                    stepIndex = (stepIndex + 1) & 7;
                }
                break;
            case 7:
                if (sweepDone)
                {
                    F = top;
                }
                else
                {
                    sweepPos += sweepStep;
                    if (sweepPos >= 1.0)
                    {
                        sweepPos = 1.0;
                        sweepDone = true;
                    }
                    const float sp = (float) sweepPos;
                    F = pitchHz * (1.0f + sp * sp * span);
                }
                break;
            default:
                F = pitchHz;
                break;
        }

        // 5: wobble.
        if (wobbleOn)
            F = F * std::pow (2.0f, (float) std::sin (piD * lfo2Phase) * lfo2DepthNow / 12.0f);

        // 6: glide.
        if (glideOn)
        {
            glideFreq += (F - glideFreq) * glideCoef;
            F = glideFreq;
        }
        else
        {
            glideFreq = F;
        }

        // 7: played frequency with its slight drift, on the phases before this sample's advance.
        float played = F * (1.0f + 0.003f * (float) std::sin (0.013 * oscPhase + 0.007 * subPhase));
        played = limitTo (played, 20.0f, 16000.0f);
        shownFreq = played;

        // 9-12: oscillator.
        const double p = oscPhase;
        const float pf = (float) p;
        const int wave = waveform.load (std::memory_order_relaxed);

        auto trapezoid = [p, pf]() noexcept -> float
        {
            if (p < 0.05f)
                return 2.0f * (pf / 0.05f) - 1.0f;
            if (p < 0.5)
                return 1.0f;
            if (p < 0.55f)
                return 1.0f - 2.0f * ((pf - 0.5f) / 0.05f);
            return -1.0f;
        };
        auto harmonic2 = [&]() noexcept { return nyquist > 2.0f * played ? 0.12f * (float) std::sin (4.0 * piD * p) : 0.0f; };
        auto harmonic3 = [&]() noexcept { return nyquist > 3.0f * played ? 0.08f * (float) std::sin (6.0 * piD * p) : 0.0f; };

        const float S = (float) std::sin (2.0 * piD * subPhase) * (subOn.load (std::memory_order_relaxed) ? 0.35f : 0.12f);

        float X;
        switch (wave)
        {
            case 0:
                X = 0.75f * (float) std::sin (2.0 * piD * p) + 0.2f * harmonic2() + 0.1f * harmonic3() + 0.3f * S;
                break;
            case 1:
            {
                const float T = 2.0f * std::abs (2.0f * (pf - std::floor (pf + 0.5f))) - 1.0f;
                X = 0.7f * T + 0.1f * harmonic2() + 0.2f * S;
                break;
            }
            case 2:
            {
                const float shifted = pf + 0.5f;
                const float t = shifted - std::floor (shifted);
                const float naive = 2.0f * t - 1.0f;
                const float W = naive - sawBlep (t, played / Rf);
                X = 0.5f * W + 0.15f * trapezoid() + 0.15f * harmonic3() + 0.2f * S;
                break;
            }
            default:
                X = 0.6f * trapezoid() + 0.1f * harmonic2() + 0.42f * harmonic3() + S;
                break;
        }

        // 13: saturator, offset so that silence stays at 0.
        const float Y = (std::tanh (drive * X + 0.12f) - 0.119427294f) * 0.6f;

        // 14: tone filter settings.
        float C = cutoffBase;
        float Dm = dampBase;
        if ((flags & 2) != 0)
        {
            C = cutoffBase * (1.0f + 2.0f * L);
            Dm = dampBase + 1.5f * L;
        }

        // 15: amplitude modulation or tremolo.
        const float tRate = tremRate.load (std::memory_order_relaxed);
        const float tDepth = tremDepth.load (std::memory_order_relaxed);
        const bool tremOn = tRate > 0.01f && tDepth > 0.01f;
        float G = ((flags & 4) != 0 && ! tremOn) ? 1.0f - 0.8f * L : 1.0f;
        if (tremOn)
        {
            tremPhase += (double) tRate / R;
            if (tremPhase >= 1.0)
                tremPhase -= 1.0;
            if (! (tremPhase >= 0.0 && tremPhase < 1.0))
                tremPhase = rewrap (tremPhase, 1.0);
            G = G * (tremPhase < 0.5 ? 1.0f : 1.0f - std::min (tDepth, 1000.0f));
        }
        ampGain += (G - ampGain) * ampSmooth;

        // 16: state-variable low-pass.
        const float Cc = limitTo (C, 20.0f, 16000.0f);
        if (Cc != cachedCutoff)
        {
            cachedCutoff = Cc;
            cachedG = limitTo (2.0f * std::sin (piF * Cc / Rf), 0.0001f, 0.85f);
        }
        const float g = cachedG;
        const float d = limitTo (Dm, 0.1f, 2.5f);
        const float band = filterBand + g * (Y - filterLow - d * filterBand);
        const float low = filterLow + g * band;
        filterBand = limitState (band);
        filterLow = limitState (low);

        // 17: linear envelope.
        const float target = active.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        if (target > env)
            env = std::min (env + attackStep, target);
        if (env > target)
            env = std::max (env - releaseStep, target);

        // 18-19: level and soft clip.
        shownLevel = env * ampGain;
        float s = outScale * env * ampGain * low;
        s = softClip (s);

        // 20: advance the oscillators.
        oscPhase += played / R;
        subPhase += 0.5 * played / R;
        if (oscPhase >= 1.0)
            oscPhase -= 1.0;
        if (subPhase >= 1.0)
            subPhase -= 1.0;
        if (! (oscPhase >= 0.0 && oscPhase < 1.0))
            oscPhase = rewrap (oscPhase, 1.0);
        if (! (subPhase >= 0.0 && subPhase < 1.0))
            subPhase = rewrap (subPhase, 1.0);

        // 21
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] += s;
    }

    // Read-outs for the other threads: each stands alone, so no ordering is needed.
    envLevel.store (env, std::memory_order_relaxed);
    currentFreq.store (shownFreq, std::memory_order_relaxed);
    currentLevel.store (shownLevel, std::memory_order_relaxed);
}
