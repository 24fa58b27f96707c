#include "engine/DubSirenSynth.h"
#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr int chunkSize = 256;

using dsp::finiteOr;
using dsp::limitTo;

using dsp::polyBlep;

// Brings a runaway phase back into 0..1. In-range rates never get here: one subtraction
// per sample is enough for them.
inline double rewrapUnit (double p) noexcept
{
    if (! std::isfinite (p))
        return 0.0;
    p -= std::floor (p);
    return p < 1.0 ? p : 0.0;
}

inline float softClip (float s) noexcept
{
    if (s > 0.95f)
        return 0.95f + 0.05f * std::tanh (4.0f * (s - 0.95f));
    if (s < -0.95f)
        return -0.95f + 0.05f * std::tanh (4.0f * (s + 0.95f));
    return s;
}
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

    // ---- Entry of the call ----
    const bool gateOn = active.load();
    if (gateOn)
    {
        if (! ruWasActive)
            ruRetrigger.store (true);
        ruWasActive = true;
        ruGate.store (true);
    }
    else
    {
        ruWasActive = false;
        ruGate.store (envLevel.load() > 0.0001f);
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

            if (ruRetrigger.exchange (false))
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
            const double chargeCoef = std::exp (-1.0 / (std::max (chargeMs * 0.001, 0.001) * rate));
            const double fallStep = 1.0 / std::max (fallMs * 0.001 * rate, 1.0);
            const double kFast = 1.0 - std::exp (-1.0 / (0.09 * rate));
            const double kSlow = 1.0 - std::exp (-1.0 / (1.9 * rate));
            const double kSquare = 1.0 - std::exp (-1.0 / (0.012 * rate));
            const double kChop = 1.0 - std::exp (-1.0 / (0.0015 * rate));
            const double kBend = 1.0 - std::exp (-1.0 / (0.18 * rate));
            const double kAir = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 7000.0 / rate);

            const int route = ruRoute.load();
            // The modes compare the fields themselves (in their own precision), not the ramps.
            const bool gatedSquare = route == 1 && targets.depth < 0.25f;
            const bool relaxation = route == 2 && targets.rate <= 0.1f;

            const double bendTarget = rise ? 1.0 : (dive ? -1.0 : 0.0);
            const double wailTarget = (fast || slow) ? 1.0 : 0.0;
            const double gateTarget = held ? 1.0 : 0.0;
            const double fastRelease = 1.0 / (0.26 * rate);
            const double slowRelease = 1.0 / (0.65 * rate);

            // Per-sample powers and the tone coefficient only change while their ramp
            // runs; caching them on their inputs keeps every sample bit-identical.
            double cachedDepth = std::numeric_limits<double>::quiet_NaN(), depthSpan = 0.0;
            double cachedRange = std::numeric_limits<double>::quiet_NaN(), rangeSpan = 0.0;
            double cachedTone = std::numeric_limits<double>::quiet_NaN(), toneCoef = 0.0;
            double f = 0.0;

            // The driven pulse sits on +1 or -1 away from its edges, so its tanh argument
            // keeps coming back to the same two values: remember the last result for each
            // sign of the pulse, keyed on the argument's exact bits.
            std::uint64_t drivenArgBits[2] = { 0, 0 };
            double drivenTanh[2] = { 0.0, 0.0 };
            bool drivenKnown[2] = { false, false };

            for (int i = 0; i < n; ++i)
            {
                const double P = tv.pitchRamp.getNextValue();
                const double D = tv.depthRamp.getNextValue();
                const double V = tv.rateRamp.getNextValue();
                const double W = tv.widthRamp.getNextValue();
                const double A = tv.levelRamp.getNextValue();
                const double K = tv.driveRamp.getNextValue();
                const double N = tv.rangeRamp.getNextValue();
                const double T = tv.toneRamp.getNextValue();

                // Sweep clock.
                tv.lfoPhase += V / rate;
                if (tv.lfoPhase >= 1.0)
                    tv.lfoPhase -= 1.0;
                if (! (tv.lfoPhase >= 0.0 && tv.lfoPhase < 1.0))
                    tv.lfoPhase = rewrapUnit (tv.lfoPhase);
                const double c = tv.lfoPhase;

                // Clock target; the relaxation tests look at the capacitor before it moves.
                double q;
                if (relaxation)
                {
                    if (tv.chargeLevel > 0.985)
                    {
                        tv.relaxFalling = true;
                        q = 0.0;
                    }
                    else if (tv.chargeLevel < 0.015)
                    {
                        tv.relaxFalling = false;
                        q = 1.0;
                    }
                    else
                    {
                        q = tv.relaxFalling ? 0.0 : 1.0;
                    }
                }
                else
                {
                    q = c < 0.5 ? 1.0 : 0.0;
                }

                // Capacitor: exponential charge, straight-line fall.
                if (q > tv.chargeLevel)
                    tv.chargeLevel += (q - tv.chargeLevel) * (1.0 - chargeCoef);
                else
                    tv.chargeLevel = std::max (tv.chargeLevel - fallStep, q);

                tv.squareLevel += (q - tv.squareLevel) * kSquare;

                double m;
                switch (route)
                {
                    case 1:  m = gatedSquare ? 0.0 : tv.squareLevel; break;
                    case 2:  m = tv.chargeLevel; break;
                    case 3:  m = (tv.chargeLevel + tv.squareLevel) / 2.0; break;
                    default: m = 0.0; break;
                }

                // Manual wail.
                if (fast)
                {
                    tv.wailLevel += (wailTarget - tv.wailLevel) * kFast;
                    tv.lastWailFast = true;
                }
                else if (slow)
                {
                    tv.wailLevel += (wailTarget - tv.wailLevel) * kSlow;
                    tv.lastWailFast = false;
                }
                else
                {
                    tv.wailLevel = std::max (tv.wailLevel - (tv.lastWailFast ? fastRelease : slowRelease), 0.0);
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
                f = P * (1.0 + depthSpan * m) + P * rangeSpan * tv.wailLevel;

                tv.bendOctaves += (bendTarget - tv.bendOctaves) * kBend;
                if (tv.bendOctaves > 0.0001 || tv.bendOctaves < -0.0001)
                    f *= std::pow (2.0, tv.bendOctaves);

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
                tv.chopLevel += (chop - tv.chopLevel) * kChop;

                // Band-limited pulse on the advanced phase.
                tv.oscPhase += dt;
                if (tv.oscPhase >= 1.0)
                    tv.oscPhase -= 1.0;
                const double p = tv.oscPhase;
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

                tv.lowCutState = (y - tv.prevDriven) + tv.lowCutCoef * tv.lowCutState;
                tv.bodyState += tv.bodyCoef * (y - tv.bodyState);
                const double mix = tv.lowCutState + 0.8 * tv.bodyState;
                tv.prevDriven = y;

                if (T != cachedTone)
                {
                    cachedTone = T;
                    toneCoef = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * T / rate);
                }
                tv.toneState += (mix - tv.toneState) * toneCoef;
                tv.airState += (tv.toneState - tv.airState) * kAir;

                tv.gateLevel = gateTarget + (tv.gateLevel - gateTarget) * tv.gateCoef;

                const double amp = gatedSquare ? 0.05 + 0.95 * tv.chopLevel : 1.0;
                chunk[i] += (float) (A * tv.airState * tv.gateLevel * amp);
            }

            tv.freq = (float) f;
        }

        // Envelope, volume and soft clip as a second pass over the chunk.
        for (int i = 0; i < n; ++i)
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

    envLevel.store (env);
    currentFreq.store (transistor.freq);
    currentLevel.store (env);
}
