#include "engine/DubSirenSynth.h"
#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr int chunkSize = 256;

using dsp::finiteOr;
using dsp::limitTo;
using dsp::polyBlep;
using dsp::rewrap;
using dsp::softClip;
} // namespace

DubSirenSynth::TransistorTargets DubSirenSynth::transistorTargets() const noexcept
{
    auto guard = [] (float value, float fallback, float lo, float hi) noexcept
    {
        return (float) limitTo (finiteOr (value, fallback), lo, hi);
    };
    // Bounds far outside the control ranges: they only keep every ramp and power finite.
    // The tone cutoff stays positive so its low-pass cannot run away.
    return { guard (ruPitch.load(), 250.0f, 0.0f, 1.0e6f),
             guard (ruDepth.load(), 17.5f, -240.0f, 240.0f),
             guard (ruRate.load(), 1.23f, -1.0e6f, 1.0e6f),
             guard (ruPW.load(), 0.5f, -1000.0f, 1000.0f),
             guard (ruDrive.load(), 0.5f, -1000.0f, 1000.0f),
             guard (ruTone.load(), 4000.0f, 20.0f, 1.0e6f) };
}

void DubSirenSynth::renderTransistor (juce::AudioBuffer<float>& sirenBuffer, int numSamples)
{
    juce::ScopedNoDenormals noDenormals;

    auto& tv = transistor;

    // The gate flag is written only when it changes: an unconditional store fences.
    const auto storeGate = [this] (bool on) noexcept
    {
        if (ruGate.load (std::memory_order_relaxed) != on)
            ruGate.store (on);
    };

    // ---- Entry of the call ----
    const bool gateOn = active.load();
    if (gateOn)
    {
        if (! ruWasActive)
            ruRetrigger.store (true);
        ruWasActive = true;
        storeGate (true);
    }
    else
    {
        ruWasActive = false;
        storeGate (envLevel.load() > 0.0001f);
    }

    const float envTarget = gateOn ? 1.0f : 0.0f;
    // The envelope runs on the host rate; a host rate that is not usable falls back to the
    // voice's own rate instead of producing infinite or negative steps.
    const float hostRate = (float) sampleRate;
    const float rs = (hostRate > 0.0f && std::isfinite (hostRate)) ? hostRate : (float) tv.sampleRate;
    const float decaySeconds = (float) limitTo (finiteOr (decay.load(), 0.3), 0.01, 5.0);
    const float attackStep = 1.0f / (rs * 0.004f);
    const float releaseStep = 1.0f / (rs * decaySeconds);
    const float outGain = (float) limitTo (finiteOr (volume.load(), 0.7), -1000.0, 1000.0);

    float env = envLevel.load();
    if (! std::isfinite (env))
        env = 0.0f;

    const int numChannels = sirenBuffer.getNumChannels();
    float chunk[chunkSize];

    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - offset);
        juce::FloatVectorOperations::clear (chunk, n);

        const double rate = tv.sampleRate;
        if (rate > 0.0 && std::isfinite (rate))
        {
            const auto targets = transistorTargets();
            tv.pitchRamp.setTargetValue (targets.pitch);
            tv.depthRamp.setTargetValue (targets.depth);
            tv.rateRamp.setTargetValue (targets.rate);
            tv.widthRamp.setTargetValue (targets.width);
            tv.levelRamp.setTargetValue (ruLevel);
            tv.driveRamp.setTargetValue (targets.drive);
            tv.rangeRamp.setTargetValue (ruWailRange);
            tv.toneRamp.setTargetValue (targets.tone);

            const bool fast = wailFast.load();
            const bool slow = wailSlow.load();
            const bool rise = riseHold.load();
            const bool dive = diveHold.load();
            const bool held = ruGate.load() || fast || slow || rise || dive;

            if (ruRetrigger.load (std::memory_order_relaxed) && ruRetrigger.exchange (false))
            {
                tv.lfoPhase = 0.0;
                tv.chargeLevel = 0.0;
                tv.squareLevel = 0.0;
                tv.wailLevel = 0.0;
            }

            if (held && ! tv.prevHeld)
            {
                tv.lfoPhase = 0.0;
                tv.chargeLevel = 0.0;
                tv.squareLevel = 0.0;
            }
            tv.prevHeld = held;

            const double chargeMs = finiteOr (ruCharge.load(), 100.0);
            const double fallMs = finiteOr (ruFall.load(), 440.0);

            // The exponentials only depend on the rate and the charge time: computed again
            // only when those move.
            auto& cache = tv.cache;
            if (rate != cache.rate)
            {
                cache.rate = rate;
                cache.kFast = 1.0 - std::exp (-1.0 / (0.09 * rate));
                cache.kSlow = 1.0 - std::exp (-1.0 / (1.9 * rate));
                cache.kSquare = 1.0 - std::exp (-1.0 / (0.012 * rate));
                cache.kChop = 1.0 - std::exp (-1.0 / (0.0015 * rate));
                cache.kBend = 1.0 - std::exp (-1.0 / (0.18 * rate));
                cache.kAir = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 7000.0 / rate);
            }
            if (chargeMs != cache.chargeMs || rate != cache.chargeRate)
            {
                cache.chargeMs = chargeMs;
                cache.chargeRate = rate;
                cache.chargeCoef = std::exp (-1.0 / (std::max (chargeMs * 0.001, 0.001) * rate));
            }
            if (rate != cache.toneRate)
            {
                cache.toneRate = rate;
                cache.tone = std::numeric_limits<double>::quiet_NaN();
            }

            const double chargeCoef = cache.chargeCoef;
            const double fallStep = 1.0 / std::max (fallMs * 0.001 * rate, 1.0);
            const double kFast = cache.kFast;
            const double kSlow = cache.kSlow;
            const double kSquare = cache.kSquare;
            const double kChop = cache.kChop;
            const double kBend = cache.kBend;
            const double kAir = cache.kAir;

            const int route = ruRoute.load();
            // The modes compare the fields themselves (in their own precision), not the ramps.
            const bool gatedSquare = route == 1 && targets.depth < 0.25f;
            const bool relaxation = route == 2 && targets.rate <= 0.1f;

            const double bendTarget = rise ? 1.0 : (dive ? -1.0 : 0.0);
            const double wailTarget = (fast || slow) ? 1.0 : 0.0;
            const double gateTarget = held ? 1.0 : 0.0;
            const double fastRelease = 1.0 / (0.26 * rate);
            const double slowRelease = 1.0 / (0.65 * rate);

            // The voice state and the ramps in locals over the chunk, written back after it:
            // the rare library calls inside the loop then do not send them through memory.
            auto pitchRamp = tv.pitchRamp, depthRamp = tv.depthRamp, rateRamp = tv.rateRamp,
                 widthRamp = tv.widthRamp, levelRamp = tv.levelRamp, driveRamp = tv.driveRamp,
                 rangeRamp = tv.rangeRamp, toneRamp = tv.toneRamp;
            double lfoPhase = tv.lfoPhase, oscPhase = tv.oscPhase;
            double chargeLevel = tv.chargeLevel, squareLevel = tv.squareLevel, wailLevel = tv.wailLevel;
            double gateLevel = tv.gateLevel, chopLevel = tv.chopLevel, bendOctaves = tv.bendOctaves;
            bool relaxFalling = tv.relaxFalling, lastWailFast = tv.lastWailFast;
            double toneState = tv.toneState, airState = tv.airState, prevDriven = tv.prevDriven;
            double lowCutState = tv.lowCutState, bodyState = tv.bodyState;
            const double lowCutCoef = tv.lowCutCoef, bodyCoef = tv.bodyCoef, gateCoef = tv.gateCoef;

            // Per-sample powers and the tone coefficient only change while their ramp
            // runs; caching them on their inputs keeps every sample bit-identical.
            double cachedDepth = cache.depth, depthSpan = cache.depthSpan;
            double cachedRange = cache.range, rangeSpan = cache.rangeSpan;
            double cachedTone = cache.tone, toneCoef = cache.toneCoef;

            // The sweep clock's step only changes while the rate ramp runs.
            double cachedRate = std::numeric_limits<double>::quiet_NaN(), lfoStep = 0.0;
            double f = 0.0;

            // The driven pulse sits on +1 or -1 away from its edges, so its tanh argument
            // keeps coming back to the same two values: remember the last result for each
            // sign of the pulse, keyed on the argument's exact bits.
            std::uint64_t drivenArgBits[2] = { cache.drivenArgBits[0], cache.drivenArgBits[1] };
            double drivenTanh[2] = { cache.drivenTanh[0], cache.drivenTanh[1] };
            bool drivenKnown[2] = { cache.drivenKnown[0], cache.drivenKnown[1] };

            // Most chunks run with every ramp settled, where each sample's value is the
            // ramp's target: the loop is built twice, once reading the targets as constants.
            const bool settled = ! (pitchRamp.isSmoothing() || depthRamp.isSmoothing() || rateRamp.isSmoothing()
                                    || widthRamp.isSmoothing() || levelRamp.isSmoothing() || driveRamp.isSmoothing()
                                    || rangeRamp.isSmoothing() || toneRamp.isSmoothing());
            const auto runChunk = [&] (auto settledTag) noexcept
            {
                constexpr bool allSettled = decltype (settledTag)::value;
                const auto next = [] (auto& ramp) noexcept
                {
                    if constexpr (allSettled)
                        return ramp.getTargetValue();
                    else
                        return ramp.getNextValue();
                };

                for (int i = 0; i < n; ++i)
                {
                    const double P = next (pitchRamp);
                    const double D = next (depthRamp);
                    const double V = next (rateRamp);
                    const double W = next (widthRamp);
                    const double A = next (levelRamp);
                    const double K = next (driveRamp);
                    const double N = next (rangeRamp);
                    const double T = next (toneRamp);

                    // Sweep clock.
                    if (V != cachedRate)
                    {
                        cachedRate = V;
                        lfoStep = V / rate;
                    }
                    lfoPhase += lfoStep;
                    if (lfoPhase >= 1.0)
                        lfoPhase -= 1.0;
                    if (! (lfoPhase >= 0.0 && lfoPhase < 1.0))
                        lfoPhase = rewrap (lfoPhase, 1.0);
                    const double c = lfoPhase;

                    // Clock target; the relaxation tests look at the capacitor before it moves.
                    double q;
                    if (relaxation)
                    {
                        if (chargeLevel > 0.985)
                        {
                            relaxFalling = true;
                            q = 0.0;
                        }
                        else if (chargeLevel < 0.015)
                        {
                            relaxFalling = false;
                            q = 1.0;
                        }
                        else
                        {
                            q = relaxFalling ? 0.0 : 1.0;
                        }
                    }
                    else
                    {
                        q = c < 0.5 ? 1.0 : 0.0;
                    }

                    // Capacitor: exponential charge, straight-line fall.
                    if (q > chargeLevel)
                        chargeLevel += (q - chargeLevel) * (1.0 - chargeCoef);
                    else
                        chargeLevel = std::max (chargeLevel - fallStep, q);

                    squareLevel += (q - squareLevel) * kSquare;

                    double m;
                    switch (route)
                    {
                        case 1:  m = gatedSquare ? 0.0 : squareLevel; break;
                        case 2:  m = chargeLevel; break;
                        case 3:  m = (chargeLevel + squareLevel) / 2.0; break;
                        default: m = 0.0; break;
                    }

                    // Manual wail.
                    if (fast)
                    {
                        wailLevel += (wailTarget - wailLevel) * kFast;
                        lastWailFast = true;
                    }
                    else if (slow)
                    {
                        wailLevel += (wailTarget - wailLevel) * kSlow;
                        lastWailFast = false;
                    }
                    else
                    {
                        wailLevel = std::max (wailLevel - (lastWailFast ? fastRelease : slowRelease), 0.0);
                    }

                    if (D != cachedDepth)
                    {
                        cachedDepth = D;
                        depthSpan = std::pow (2.0, D / 12.0) - 1.0;
                    }
                    if (N != cachedRange)
                    {
                        cachedRange = N;
                        rangeSpan = std::pow (2.0, N / 12.0) - 1.0;
                    }
                    f = P * (1.0 + depthSpan * m) + P * rangeSpan * wailLevel;

                    bendOctaves += (bendTarget - bendOctaves) * kBend;
                    if (bendOctaves > 0.0001 || bendOctaves < -0.0001)
                        f *= std::pow (2.0, bendOctaves);

                    const double pwOffset = route != 0 ? 0.18 * (1.0 - m) : 0.0;
                    double pw, chop;
                    if (gatedSquare)
                    {
                        pw = 0.47;
                        chop = c < W ? 1.0 : 0.0;
                    }
                    else
                    {
                        pw = W - pwOffset;
                        chop = 1.0;
                    }

                    f = limitTo (f, 20.0, 7500.0);
                    pw = limitTo (pw, 0.08, 0.92);
                    const double dt = f / rate;
                    chopLevel += (chop - chopLevel) * kChop;

                    // Band-limited pulse on the advanced phase.
                    oscPhase += dt;
                    if (oscPhase >= 1.0)
                        oscPhase -= 1.0;
                    const double p = oscPhase;
                    double fallingEdge = p - pw;
                    if (fallingEdge < 0.0)
                        fallingEdge += 1.0;
                    const double pulse = (p < pw ? 1.0 : -1.0) + polyBlep (p, dt) - polyBlep (fallingEdge, dt);

                    const double drivenArg = (1.0 + 6.0 * K) * (0.8 * pulse + 0.07);
                    std::uint64_t argBits;
                    std::memcpy (&argBits, &drivenArg, sizeof argBits);
                    const int slot = pulse < 0.0 ? 1 : 0;
                    if (! drivenKnown[slot] || argBits != drivenArgBits[slot])
                    {
                        drivenKnown[slot] = true;
                        drivenArgBits[slot] = argBits;
                        drivenTanh[slot] = std::tanh (drivenArg);
                    }
                    const double y = drivenTanh[slot];

                    lowCutState = (y - prevDriven) + lowCutCoef * lowCutState;
                    bodyState += bodyCoef * (y - bodyState);
                    const double mix = lowCutState + 0.8 * bodyState;
                    prevDriven = y;

                    if (T != cachedTone)
                    {
                        cachedTone = T;
                        toneCoef = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * T / rate);
                    }
                    toneState += (mix - toneState) * toneCoef;
                    airState += (toneState - airState) * kAir;

                    gateLevel = gateTarget + (gateLevel - gateTarget) * gateCoef;

                    const double amp = gatedSquare ? 0.05 + 0.95 * chopLevel : 1.0;
                    chunk[i] += (float) (A * airState * gateLevel * amp);
                }
            };

            if (settled)
                runChunk (std::true_type {});
            else
                runChunk (std::false_type {});

            tv.pitchRamp = pitchRamp;
            tv.depthRamp = depthRamp;
            tv.rateRamp = rateRamp;
            tv.widthRamp = widthRamp;
            tv.levelRamp = levelRamp;
            tv.driveRamp = driveRamp;
            tv.rangeRamp = rangeRamp;
            tv.toneRamp = toneRamp;
            tv.lfoPhase = lfoPhase;
            tv.oscPhase = oscPhase;
            tv.chargeLevel = chargeLevel;
            tv.squareLevel = squareLevel;
            tv.wailLevel = wailLevel;
            tv.gateLevel = gateLevel;
            tv.chopLevel = chopLevel;
            tv.bendOctaves = bendOctaves;
            tv.relaxFalling = relaxFalling;
            tv.lastWailFast = lastWailFast;
            tv.toneState = toneState;
            tv.airState = airState;
            tv.prevDriven = prevDriven;
            tv.lowCutState = lowCutState;
            tv.bodyState = bodyState;

            cache.depth = cachedDepth;
            cache.depthSpan = depthSpan;
            cache.range = cachedRange;
            cache.rangeSpan = rangeSpan;
            cache.tone = cachedTone;
            cache.toneCoef = toneCoef;
            for (int s = 0; s < 2; ++s)
            {
                cache.drivenArgBits[s] = drivenArgBits[s];
                cache.drivenTanh[s] = drivenTanh[s];
                cache.drivenKnown[s] = drivenKnown[s];
            }

            tv.freq = (float) f;
        }

        // Envelope, volume and soft clip as a second pass over the chunk.
        int i = 0;
#if defined(__SSE2__)
        // With the envelope at its target it stays put: four samples at a time, the same
        // float operations; a group reaching the clip's knee takes the curve lane by lane.
        if (env == envTarget)
        {
            const __m128 gain = _mm_set1_ps (outGain), half = _mm_set1_ps (0.5f), level = _mm_set1_ps (env);
            const __m128 knee = _mm_set1_ps (0.95f), minusKnee = _mm_set1_ps (-0.95f);
            for (; i + 4 <= n; i += 4)
            {
                __m128 v = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (chunk + i), gain), half), level);
                if (_mm_movemask_ps (_mm_or_ps (_mm_cmpgt_ps (v, knee), _mm_cmplt_ps (v, minusKnee))) != 0)
                {
                    alignas (16) float lanes[4];
                    _mm_store_ps (lanes, v);
                    for (auto& lane : lanes)
                        lane = softClip (lane);
                    v = _mm_load_ps (lanes);
                }
                _mm_storeu_ps (chunk + i, v);
            }
        }
#endif
        for (; i < n; ++i)
        {
            if (envTarget > env)
                env = std::min (env + attackStep, envTarget);
            if (env > envTarget)
                env = std::max (env - releaseStep, envTarget);
            chunk[i] = softClip (chunk[i] * outGain * 0.5f * env);
        }

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (sirenBuffer.getWritePointer (ch, offset), chunk, n);
    }

    // Read-outs for the other threads: each stands alone, so no ordering is needed.
    envLevel.store (env, std::memory_order_relaxed);
    currentFreq.store (transistor.freq, std::memory_order_relaxed);
    currentLevel.store (env, std::memory_order_relaxed);
}
