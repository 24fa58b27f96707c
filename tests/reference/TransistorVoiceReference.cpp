/*
 * Renders the transistor voice one sample at a time as a test reference, changing the voice record
 * in place. renderTransistor runs the gate and the envelope, and at every 256th sample of a call
 * it calls startChunk. startChunk reads the settings once, aims the ramps through
 * aimTransistorRamps, applies any retrigger or held-edge reset and derives the chunk's
 * coefficients. voiceSample then advances the ramps, the clocks, the capacitor, the wail, the
 * bend, the band-limited pulse and the filters in that order. Every running value lives in
 * `voice.transistor`, so state carries over from one chunk and one call to the next.
 */
#include "reference/TransistorVoiceReference.h"
#include "reference/ReferenceArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace reference
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
// Settings are read only at chunk starts. A change made during a call takes effect at the next
// multiple of 256 counted from that call's first sample, because `i` starts again at 0 on every
// call.
constexpr int chunkLength = 256;
using Route = DubSirenSynth::Route;

// Everything the voice reads at the start of a chunk, and what follows from it for the chunk.
struct ChunkSettings
{
    Route route;
    bool fast, slow, rise, dive, held;
    bool gatedSquare, relaxation;
    // chargeCoef is the share of the remaining distance the rising capacitor keeps each sample.
    // fallStep is the fixed amount it drops each sample.
    double chargeCoef, fallStep;
    // Each is 1 - exp(-1/(T*rate)), the per-sample step of a one-pole glide with time constant T.
    // For kFast at 48 kHz: 1 - exp(-1/4320) ≈ 0.000231.
    double kFast, kSlow, kSquare, kChop, kBend, kAir;
    double bendTarget, wailTarget, gateTarget;
    double fastRelease, slowRelease;
};

} // namespace

AimedSettings aimTransistorRamps (DubSirenSynth& voice, bool jump)
{
    auto& tv = voice.transistor;

    // finiteOr replaces NaN and infinities with the default before the limit, so the limit only
    // ever sees finite values.
    const auto guarded = [] (float value, float fallback, float lo, float hi)
    {
        return (float) limit (finiteOr (value, fallback), lo, hi);
    };
    const float pitch = guarded (voice.ruPitch.load(), 250.0f, 0.0f, 1.0e6f);
    const float depth = guarded (voice.ruDepth.load(), 17.5f, -240.0f, 240.0f);
    const float sweepRate = guarded (voice.ruRate.load(), 1.23f, -1.0e6f, 1.0e6f);
    const float width = guarded (voice.ruPW.load(), 0.5f, -1000.0f, 1000.0f);
    const float drive = guarded (voice.ruDrive.load(), 0.5f, -1000.0f, 1000.0f);
    const float tone = guarded (voice.ruTone.load(), 4000.0f, 20.0f, 1.0e6f);

    // With `jump`, the ramps land on their targets at once, so a note from silence does not glide
    // up from stale values.
    const auto aim = [jump] (Ramp<double>& ramp, double value)
    {
        if (jump)
            ramp.jumpTo (value);
        else
            ramp.aim (value);
    };
    aim (tv.pitchRamp, pitch);
    aim (tv.depthRamp, depth);
    aim (tv.rateRamp, sweepRate);
    aim (tv.widthRamp, width);
    // Level and wail range are passed on as they are, with no guard or limit.
    aim (tv.levelRamp, voice.ruLevel);
    aim (tv.driveRamp, drive);
    aim (tv.rangeRamp, voice.ruWailRange);
    aim (tv.toneRamp, tone);

    // The route's shares of the sweep: the smoothed square, the capacitor, the narrowing of the
    // pulse and the gated square's chopping.
    const auto route = static_cast<Route> (voice.ruRoute.load());
    // With the square route and a depth under 0.25, the gated square is chosen: chopping is 1 and
    // no sweep share is set. The route both gives shares of 0.5 and 0.5. The route off leaves both
    // shares at 0, so the sweep is 0, and it sets narrowing to 0. Because the shares are ramps, a
    // route change crossfades unless `jump` is set.
    double squareShare = 0.0, chargeShare = 0.0, narrowing = 1.0, chopping = 0.0;
    if (route == Route::square && depth < 0.25f)
        chopping = 1.0;
    else if (route == Route::square)
        squareShare = 1.0;
    else if (route == Route::triangle)
        chargeShare = 1.0;
    else if (route == Route::both)
        squareShare = chargeShare = 0.5;
    else if (route == Route::off)
        narrowing = 0.0;
    aim (tv.squareShare, squareShare);
    aim (tv.chargeShare, chargeShare);
    aim (tv.narrowing, narrowing);
    aim (tv.chopping, chopping);
    // Returns the guarded depth and rate, so startChunk judges the route on the same values the
    // ramps were aimed at.
    return { route, depth, sweepRate };
}

namespace
{
// `jump` puts every ramp at its target at once (a note from silence), instead of aiming it.
ChunkSettings startChunk (DubSirenSynth& voice, bool jump)
{
    auto& tv = voice.transistor;
    const double rate = tv.sampleRate;
    const auto [route, depth, sweepRate] = aimTransistorRamps (voice, jump);

    ChunkSettings c;
    c.fast = voice.wailFast.load();
    c.slow = voice.wailSlow.load();
    c.rise = voice.riseHold.load();
    c.dive = voice.diveHold.load();
    // The voice counts as held while the gate or any of the four manual buttons is down.
    c.held = voice.ruGate.load() || c.fast || c.slow || c.rise || c.dive;

    // exchange clears the flag, so the reset happens once per request. Only this path also resets
    // the wail.
    if (voice.ruRetrigger.exchange (false))
    {
        tv.lfoPhase = 0.0;
        tv.chargeLevel = 0.0;
        tv.squareLevel = 0.0;
        tv.wailLevel = 0.0;
    }
    // On the held edge from released to held, the sweep restarts from its beginning. prevHeld
    // persists between chunks, so a long hold does not reset the sweep again.
    if (c.held && ! tv.prevHeld)
    {
        tv.lfoPhase = 0.0;
        tv.chargeLevel = 0.0;
        tv.squareLevel = 0.0;
    }
    tv.prevHeld = c.held;

    const double chargeMs = finiteOr (voice.ruCharge.load(), 100.0);
    const double fallMs = finiteOr (voice.ruFall.load(), 440.0);
    // The charge time has a floor of 1 ms. At 48 kHz and 100 ms, chargeCoef = exp(-1/4800) ≈
    // 0.99979. A fall of 440 ms gives fallStep = 1/21120, so the capacitor falls linearly from 1
    // to 0 in 21120 samples.
    c.chargeCoef = std::exp (-1.0 / (std::max (chargeMs * 0.001, 0.001) * rate));
    c.fallStep = 1.0 / std::max (fallMs * 0.001 * rate, 1.0);
    c.kFast = 1.0 - std::exp (-1.0 / (0.09 * rate));
    c.kSlow = 1.0 - std::exp (-1.0 / (1.9 * rate));
    c.kSquare = 1.0 - std::exp (-1.0 / (0.012 * rate));
    c.kChop = 1.0 - std::exp (-1.0 / (0.0015 * rate));
    c.kBend = 1.0 - std::exp (-1.0 / (0.18 * rate));
    c.kAir = 1.0 - std::exp (-2.0 * pi * 7000.0 / rate);

    c.route = route;
    // Uses the same test as the chopping share in aimTransistorRamps.
    c.gatedSquare = c.route == Route::square && depth < 0.25f;
    // A triangle route with a sweep rate of 0.1 or less hands the capacitor to the self-running
    // relaxation sweep below.
    c.relaxation = c.route == Route::triangle && sweepRate <= 0.1f;

    // When both rise and dive are held, rise wins.
    c.bendTarget = c.rise ? 1.0 : (c.dive ? -1.0 : 0.0);
    c.wailTarget = (c.fast || c.slow) ? 1.0 : 0.0;
    c.gateTarget = c.held ? 1.0 : 0.0;
    // The release steps empty a full wail linearly in 0.26 s after the fast button or in 0.65 s
    // after the slow one.
    c.fastRelease = 1.0 / (0.26 * rate);
    c.slowRelease = 1.0 / (0.65 * rate);
    return c;
}

// One sample of the voice, before the envelope.
float voiceSample (DubSirenSynth::TransistorVoice& tv, const ChunkSettings& c, TransistorSample& s)
{
    const double rate = tv.sampleRate;

    // Every ramp advances once per sample in this fixed order, whether or not its value is used.
    s.pitch = tv.pitchRamp.getNextValue();
    s.depth = tv.depthRamp.getNextValue();
    s.rate = tv.rateRamp.getNextValue();
    s.width = tv.widthRamp.getNextValue();
    s.level = tv.levelRamp.getNextValue();
    s.drive = tv.driveRamp.getNextValue();
    s.range = tv.rangeRamp.getNextValue();
    s.tone = tv.toneRamp.getNextValue();
    const double squareShare = tv.squareShare.getNextValue();
    const double chargeShare = tv.chargeShare.getNextValue();
    const double narrowing = tv.narrowing.getNextValue();
    const double chopping = tv.chopping.getNextValue();

    // Sweep clock.
    tv.lfoPhase = wrapPhase (tv.lfoPhase + s.rate / rate, 1.0);
    s.clock = tv.lfoPhase;

    // What the clock asks of the capacitor; the relaxation sweep looks at the capacitor first.
    if (c.relaxation)
    {
        if (tv.chargeLevel > 0.985)
            tv.relaxFalling = true;
        else if (tv.chargeLevel < 0.015)
            tv.relaxFalling = false;
        s.clockTarget = tv.relaxFalling ? 0.0 : 1.0;
    }
    else
    {
        // The clock asks for charge during the first half of its cycle.
        s.clockTarget = s.clock < 0.5 ? 1.0 : 0.0;
    }

    // Capacitor and the smoothed square.
    if (s.clockTarget > tv.chargeLevel)
        tv.chargeLevel += (s.clockTarget - tv.chargeLevel) * (1.0 - c.chargeCoef);
    else
        tv.chargeLevel = std::max (tv.chargeLevel - c.fallStep, s.clockTarget);
    tv.squareLevel += (s.clockTarget - tv.squareLevel) * c.kSquare;
    s.charge = tv.chargeLevel;
    s.square = tv.squareLevel;

    s.sweep = tv.squareLevel * squareShare + tv.chargeLevel * chargeShare;

    // Manual wail.
    if (c.fast)
    {
        tv.wailLevel += (c.wailTarget - tv.wailLevel) * c.kFast;
        tv.lastWailFast = true;
    }
    else if (c.slow)
    {
        tv.wailLevel += (c.wailTarget - tv.wailLevel) * c.kSlow;
        tv.lastWailFast = false;
    }
    else
    {
        // The release rate follows whichever wail button was pressed last.
        tv.wailLevel = std::max (tv.wailLevel - (tv.lastWailFast ? c.fastRelease : c.slowRelease), 0.0);
    }
    s.wail = tv.wailLevel;

    // Pitch, bend and pulse width.
    const double depthSpan = std::pow (2.0, s.depth / 12.0) - 1.0;
    const double rangeSpan = std::pow (2.0, s.range / 12.0) - 1.0;
    double frequency = s.pitch * (1.0 + depthSpan * s.sweep) + s.pitch * rangeSpan * tv.wailLevel;

    tv.bendOctaves += (c.bendTarget - tv.bendOctaves) * c.kBend;
    // The dead band skips the pow call while the bend has settled near 0.
    if (tv.bendOctaves > 0.0001 || tv.bendOctaves < -0.0001)
        frequency *= std::pow (2.0, tv.bendOctaves);
    s.bend = tv.bendOctaves;

    // An unswept pulse narrows by up to 0.18. For example, a width of 0.5 at sweep 0 becomes 0.32
    // before the 0.08..0.92 limit.
    const double openWidth = limit (s.width - narrowing * (0.18 * (1.0 - s.sweep)), 0.08, 0.92);
    const double chop = c.gatedSquare ? (s.clock < s.width ? 1.0 : 0.0) : 1.0;
    s.frequency = limit (frequency, 20.0, 7500.0);
    // A full chop fixes the pulse width at 0.47.
    s.pulseWidth = chopping * 0.47 + (1.0 - chopping) * openWidth;
    tv.freq = (float) s.frequency;

    tv.chopLevel += (chop - tv.chopLevel) * c.kChop;
    s.chopper = tv.chopLevel;

    // Band-limited pulse on the advanced phase.
    const double dt = s.frequency / rate;
    tv.oscPhase += dt;
    if (tv.oscPhase >= 1.0)
        tv.oscPhase -= 1.0;
    s.oscillatorPhase = tv.oscPhase;
    // The falling edge sits at pulseWidth, so this phase is measured from that edge. The pulse
    // adds a polyBLEP correction for the rising edge at 0 and subtracts one for the falling edge.
    double fallingEdge = tv.oscPhase - s.pulseWidth;
    if (fallingEdge < 0.0)
        fallingEdge += 1.0;
    s.pulse = (tv.oscPhase < s.pulseWidth ? 1.0 : -1.0) + polyBlep (tv.oscPhase, dt) - polyBlep (fallingEdge, dt);

    // Saturator, body split, tone and air.
    s.driven = std::tanh ((1.0 + 6.0 * s.drive) * (0.8 * s.pulse + 0.07));
    // The difference form of a one-pole high-pass, beside a low-pass body. Both use coefficients
    // the voice record already holds.
    tv.lowCutState = (s.driven - tv.prevDriven) + tv.lowCutCoef * tv.lowCutState;
    tv.bodyState += tv.bodyCoef * (s.driven - tv.bodyState);
    tv.prevDriven = s.driven;
    s.body = tv.lowCutState + 0.8 * tv.bodyState;

    // This coefficient is recomputed every sample because the tone value ramps.
    tv.toneState += (s.body - tv.toneState) * (1.0 - std::exp (-2.0 * pi * s.tone / rate));
    tv.airState += (tv.toneState - tv.airState) * c.kAir;
    s.toneFilter = tv.toneState;
    s.air = tv.airState;

    // Gate and chopper gain.
    tv.gateLevel = c.gateTarget + (tv.gateLevel - c.gateTarget) * tv.gateCoef;
    s.gate = tv.gateLevel;
    // At full chopping the gain follows chopLevel between 0.05 and 1, so the chop never goes fully
    // silent. Without chopping the gain is 1.
    const double amp = chopping * (0.05 + 0.95 * tv.chopLevel) + (1.0 - chopping);

    float value = 0.0f;
    value += (float) (s.level * tv.airState * tv.gateLevel * amp);
    return value;
}
} // namespace

void renderTransistor (DubSirenSynth& voice, juce::AudioBuffer<float>& buffer, int numSamples,
                       std::vector<TransistorSample>* trace)
{
    juce::ScopedNoDenormals noDenormals;
    auto& tv = voice.transistor;

    const bool gateOn = voice.active.load();
    // A note whose voice was silent (not run: envelope at or below 1e-5) starts at its settings.
    const bool noteFromSilence = gateOn && ! voice.ruWasActive && ! (voice.envLevel.load() > 1.0e-5f);
    if (gateOn)
    {
        // A new note requests a retrigger, which the next startChunk consumes.
        if (! voice.ruWasActive)
            voice.ruRetrigger.store (true);
        voice.ruWasActive = true;
        voice.ruGate.store (true);
    }
    else
    {
        voice.ruWasActive = false;
        // After release the voice stays held while the envelope is above 1e-4, so the sweep keeps
        // running through the tail.
        voice.ruGate.store (voice.envLevel.load() > 0.0001f);
    }

    const float envTarget = gateOn ? 1.0f : 0.0f;
    // If the voice's own rate is unusable, the envelope uses the transistor's rate instead.
    float envRate = (float) voice.sampleRate;
    if (! (envRate > 0.0f && std::isfinite (envRate)))
        envRate = (float) tv.sampleRate;
    const float decaySeconds = (float) limit (finiteOr (voice.decay.load(), 0.3), 0.01, 5.0);
    // The attack is 4 ms: at 48 kHz each step is 1/192. A decay of 0.3 s releases in steps of
    // 1/14400.
    const float attackStep = 1.0f / (envRate * 0.004f);
    const float releaseStep = 1.0f / (envRate * decaySeconds);

    float env = voice.envLevel.load();
    if (! std::isfinite (env))
        env = 0.0f;

    // Without a usable rate the voice contributes 0, but the envelope and the volume ramp still
    // advance and are still written out.
    const bool rateUsable = tv.sampleRate > 0.0 && std::isfinite (tv.sampleRate);
    ChunkSettings chunk {};

    if (trace != nullptr)
        trace->clear();

    for (int i = 0; i < numSamples; ++i)
    {
        TransistorSample s {};
        float value = 0.0f;
        if (rateUsable)
        {
            if (i % chunkLength == 0)
                chunk = startChunk (voice, noteFromSilence && i == 0);
            value = voiceSample (tv, chunk, s);
        }

        // The envelope moves in straight steps and stops exactly at its target.
        if (envTarget > env)
            env = std::min (env + attackStep, envTarget);
        if (env > envTarget)
            env = std::max (env - releaseStep, envTarget);
        // The mono value is halved, scaled by the volume and the envelope, then soft-clipped.
        const float out = softClip (value * voice.volumeRamp.getNextValue() * 0.5f * env);

        // The same value is added into every channel of the buffer, on top of what it already
        // holds.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.getWritePointer (ch)[i] += out;

        if (trace != nullptr)
        {
            s.voice = value;
            s.envelope = env;
            s.output = out;
            trace->push_back (s);
        }
    }

    // The read-outs report the final envelope and the last frequency the oscillator used.
    voice.envLevel.store (env);
    voice.currentFreq.store (tv.freq);
    voice.currentLevel.store (env);
}

// %.17g prints each double so that it reads back exactly, and %.9g does the same for each float.
// Text that runs past 1023 characters is cut off.
std::string TransistorSample::describe() const
{
    char text[1024];
    std::snprintf (text, sizeof text,
                   "ramps: pitch %.17g depth %.17g rate %.17g width %.17g level %.17g drive %.17g range %.17g tone %.17g\n"
                   "clock %.17g, clock target %.17g, capacitor %.17g, square %.17g, sweep %.17g, wail %.17g, bend %.17g\n"
                   "frequency %.17g, pulse width %.17g, chopper %.17g, oscillator phase %.17g, pulse %.17g\n"
                   "driven %.17g, body %.17g, tone %.17g, air %.17g, gate %.17g\n"
                   "voice %.9g, envelope %.9g, output %.9g",
                   pitch, depth, rate, width, level, drive, range, tone, clock, clockTarget, charge, square,
                   sweep, wail, bend, frequency, pulseWidth, chopper, oscillatorPhase, pulse, driven, body,
                   toneFilter, air, gate, (double) voice, (double) envelope, (double) output);
    return text;
}
} // namespace reference
