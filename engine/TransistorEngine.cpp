#include "engine/DubSirenSynth.h"
#include "engine/DspHelpers.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

// The transistor voice: a sweep clock charges a capacitor; the capacitor, the clock's square
// or both (the route) sweep a band-limited pulse, which is driven into a saturator, split into
// a high-passed part and a low body, filtered by the tone and a fixed air low-pass, gated,
// enveloped and soft-clipped.
//
// The render runs in chunks of at most 256 samples. Each chunk reads the settings once and
// builds the stages below from them: each stage takes its running values from the voice's
// fields (DubSirenSynth::TransistorVoice) and hands them back when the chunk ends, with
// constants fixed for the chunk. The chunk then runs the stages in signal order, in three
// passes (see "The chunk in three passes").

namespace
{
using Voice = DubSirenSynth::TransistorVoice;
using Route = DubSirenSynth::Route;

using dsp::finiteOr;
using dsp::limitTo;
using dsp::polyBlep;
using dsp::rewrap;
using dsp::softClip;
using dsp::twoPi;

constexpr int chunkSize = 256;

// The two settings that change how a route works: a square route shallower than this depth
// (semitones) chops the level instead of sweeping the pitch, and a triangle route clocked at
// this rate (Hz) or slower lets the capacitor run free.
constexpr float gatedSquareBelowDepth = 0.25f;
constexpr float relaxationUpToRate = 0.1f;

constexpr double notYet = std::numeric_limits<double>::quiet_NaN();  // a cache key that matches nothing

// At or below this envelope the processor no longer runs the voice: it is silent.
constexpr float silentEnvelope = 1.0e-5f;

// A stage whose next step leaves its state with the same bits stays there while its inputs
// hold: the chunk then runs it as a constant.
bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

// One-pole coefficient for a time constant in seconds.
double smoothingCoef (double seconds, double rate) noexcept { return 1.0 - std::exp (-1.0 / (seconds * rate)); }

// ---- The eight ramps' values for one sample ----

struct RampValues
{
    double pitch, depth, rate, width, level, drive, range, tone;
    double squareShare, chargeShare, narrowing, chopping;  // the route's, see SweepRoute and Chopper
};

bool anyRampMoving (const Voice& v) noexcept
{
    return v.pitchRamp.isSmoothing() || v.depthRamp.isSmoothing() || v.rateRamp.isSmoothing()
           || v.widthRamp.isSmoothing() || v.levelRamp.isSmoothing() || v.driveRamp.isSmoothing()
           || v.rangeRamp.isSmoothing() || v.toneRamp.isSmoothing() || v.squareShare.isSmoothing()
           || v.chargeShare.isSmoothing() || v.narrowing.isSmoothing() || v.chopping.isSmoothing();
}

// The ramps, moved on a copy for the length of a chunk whose ramps are moving.
struct Ramps
{
    Ramp<double> pitch, depth, rate, width, level, drive, range, tone;
    Ramp<double> squareShare, chargeShare, narrowing, chopping;

    explicit Ramps (const Voice& v) noexcept
        : pitch (v.pitchRamp), depth (v.depthRamp), rate (v.rateRamp), width (v.widthRamp),
          level (v.levelRamp), drive (v.driveRamp), range (v.rangeRamp), tone (v.toneRamp),
          squareShare (v.squareShare), chargeShare (v.chargeShare), narrowing (v.narrowing), chopping (v.chopping) {}

    void keep (Voice& v) const noexcept
    {
        v.pitchRamp = pitch; v.depthRamp = depth; v.rateRamp = rate; v.widthRamp = width;
        v.levelRamp = level; v.driveRamp = drive; v.rangeRamp = range; v.toneRamp = tone;
        v.squareShare = squareShare; v.chargeShare = chargeShare; v.narrowing = narrowing; v.chopping = chopping;
    }

    RampValues next() noexcept
    {
        return { pitch.getNextValue(), depth.getNextValue(), rate.getNextValue(), width.getNextValue(),
                 level.getNextValue(), drive.getNextValue(), range.getNextValue(), tone.getNextValue(),
                 squareShare.getNextValue(), chargeShare.getNextValue(), narrowing.getNextValue(),
                 chopping.getNextValue() };
    }
};

// With every ramp settled, each sample's value is the ramp's target.
RampValues rampTargets (const Voice& v) noexcept
{
    return { v.pitchRamp.getTargetValue(), v.depthRamp.getTargetValue(), v.rateRamp.getTargetValue(),
             v.widthRamp.getTargetValue(), v.levelRamp.getTargetValue(), v.driveRamp.getTargetValue(),
             v.rangeRamp.getTargetValue(), v.toneRamp.getTargetValue(), v.squareShare.getTargetValue(),
             v.chargeShare.getTargetValue(), v.narrowing.getTargetValue(), v.chopping.getTargetValue() };
}

// ---- Performance holds, and the restarts of the sweep they bring ----

struct Holds
{
    bool fast, slow, rise, dive;
    bool held;  // the gate or any hold keeps the voice sounding
};

// A new note restarts the sweep and the wail; a new hold restarts the sweep only.
Holds takeHolds (DubSirenSynth& synth) noexcept
{
    auto& voice = synth.transistor;
    Holds holds;
    holds.fast = synth.wailFast.load();
    holds.slow = synth.wailSlow.load();
    holds.rise = synth.riseHold.load();
    holds.dive = synth.diveHold.load();
    holds.held = synth.ruGate.load() || holds.fast || holds.slow || holds.rise || holds.dive;

    if (synth.ruRetrigger.load (std::memory_order_relaxed) && synth.ruRetrigger.exchange (false))
    {
        voice.lfoPhase = voice.chargeLevel = voice.squareLevel = 0.0;
        voice.wailLevel = 0.0;
    }
    if (holds.held && ! voice.prevHeld)
        voice.lfoPhase = voice.chargeLevel = voice.squareLevel = 0.0;
    voice.prevHeld = holds.held;
    return holds;
}

// ---- Coefficients that follow from the sample rate and the charge time ----

// Computed again only when their inputs move.
void refreshChunkCoefficients (Voice::Cache& cache, double rate, double chargeMs, double fallMs) noexcept
{
    if (rate != cache.rate)
    {
        cache.rate = rate;
        cache.kFast = smoothingCoef (0.09, rate);
        cache.kSlow = smoothingCoef (1.9, rate);
        cache.kSquare = smoothingCoef (0.012, rate);
        cache.kChop = smoothingCoef (0.0015, rate);
        cache.kBend = smoothingCoef (0.18, rate);
        cache.kAir = 1.0 - std::exp (-twoPi<double> * 7000.0 / rate);
        cache.fastRelease = 1.0 / (0.26 * rate);
        cache.slowRelease = 1.0 / (0.65 * rate);
    }
    if (chargeMs != cache.chargeMs || rate != cache.chargeRate)
    {
        cache.chargeMs = chargeMs;
        cache.chargeRate = rate;
        cache.chargeCoef = std::exp (-1.0 / (std::max (chargeMs * 0.001, 0.001) * rate));
    }
    if (fallMs != cache.fallMs || rate != cache.fallRate)
    {
        cache.fallMs = fallMs;
        cache.fallRate = rate;
        cache.fallStep = 1.0 / std::max (fallMs * 0.001 * rate, 1.0);
    }
    if (rate != cache.toneRate)
    {
        cache.toneRate = rate;
        cache.tone = notYet;
    }
}

// ---- Sweep clock: a square wave at the rate ramp's frequency ----

struct SweepClock
{
    double phase;
    double sampleRate;
    double lastRate = notYet, step = 0.0;  // the step only changes while the rate ramp runs

    double advance (double rate) noexcept
    {
        if (rate != lastRate)
        {
            lastRate = rate;
            step = rate / sampleRate;
        }
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
        if (! (phase >= 0.0 && phase < 1.0))
            phase = rewrap (phase, 1.0);
        return phase;
    }
};

// ---- Capacitor: charged through a resistor by the clock, discharged at a constant rate ----

struct Capacitor
{
    double charge;
    double square;       // the clock's square, smoothed over 12 ms
    bool relaxFalling;
    bool relaxation;     // free-running: the capacitor's own thresholds switch it, not the clock
    double chargeCoef, fallStep, squareCoef;

    // What the clock asks of the capacitor; a relaxation sweep looks at the capacitor first.
    double target (double clock) noexcept
    {
        if (! relaxation)
            return clock < 0.5 ? 1.0 : 0.0;
        if (charge > 0.985)
            relaxFalling = true;
        else if (charge < 0.015)
            relaxFalling = false;
        return relaxFalling ? 0.0 : 1.0;
    }

    // Exponential charge, straight-line fall.
    void process (double clockTarget) noexcept
    {
        if (clockTarget > charge)
            charge += (clockTarget - charge) * (1.0 - chargeCoef);
        else
            charge = std::max (charge - fallStep, clockTarget);
        square += (clockTarget - square) * squareCoef;
    }
};

// ---- Route: the signal that sweeps the pitch ----

struct SweepRoute
{
    Route route;
    bool gatedSquare;  // the square chops the level instead of sweeping the pitch

    double signal (const Capacitor& capacitor) const noexcept
    {
        switch (route)
        {
            case Route::square:   return gatedSquare ? 0.0 : capacitor.square;
            case Route::triangle: return capacitor.charge;
            case Route::both:     return (capacitor.charge + capacitor.square) / 2.0;
            case Route::off:
            default:              return 0.0;
        }
    }

    // While the route's shares move (a route changed as the voice sounds), the sweep passes
    // from the old route's signal to the new one's in a straight line. With the shares at
    // rest this is the signal above.
    static double blended (const Capacitor& capacitor, const RampValues& ramp) noexcept
    {
        return capacitor.square * ramp.squareShare + capacitor.charge * ramp.chargeShare;
    }
};

// What each route makes of the sweep, as the shares the voice's ramps move to.
struct RouteShares
{
    double square, charge, narrowing, chopping;
};

RouteShares routeShares (Route route, bool gatedSquare) noexcept
{
    switch (route)
    {
        case Route::square:   return gatedSquare ? RouteShares { 0.0, 0.0, 1.0, 1.0 } : RouteShares { 1.0, 0.0, 1.0, 0.0 };
        case Route::triangle: return { 0.0, 1.0, 1.0, 0.0 };
        case Route::both:     return { 0.5, 0.5, 1.0, 0.0 };
        case Route::off:      return { 0.0, 0.0, 0.0, 0.0 };
        default:              return { 0.0, 0.0, 1.0, 0.0 };  // sweeps nothing, narrows as a route does
    }
}

// ---- Manual wail: a rise while FAST or SLOW is held, a straight fall after ----

struct Wail
{
    double level;
    bool lastFast;
    bool fast, slow;
    double fastCoef, slowCoef, fastRelease, slowRelease;

    double process() noexcept
    {
        if (fast)
        {
            level += (1.0 - level) * fastCoef;
            lastFast = true;
        }
        else if (slow)
        {
            level += (1.0 - level) * slowCoef;
            lastFast = false;
        }
        else
        {
            level = std::max (level - (lastFast ? fastRelease : slowRelease), 0.0);
        }
        return level;
    }

    bool staysPut() const noexcept
    {
        auto next = *this;
        next.process();
        return sameBits (next.level, level) && next.lastFast == lastFast;
    }
};

// ---- Pitch: the sweep and the wail above the base pitch, then the bend ----

struct Pitch
{
    double depth, depthSpan;  // the depth and range spans, kept with the ramp values they came from
    double range, rangeSpan;
    double bendOctaves;
    double bendTarget, bendCoef;

    double process (const RampValues& ramp, double sweep, double wail) noexcept
    {
        followSpans (ramp);
        const double frequency = swept (ramp, sweep, wail);
        bendOctaves = nextBend();
        return limitTo (bent() ? frequency * std::pow (2.0, bendOctaves) : frequency, 20.0, 7500.0);
    }

    void followSpans (const RampValues& ramp) noexcept
    {
        if (ramp.depth != depth)
        {
            depth = ramp.depth;
            depthSpan = std::pow (2.0, ramp.depth / 12.0) - 1.0;
        }
        if (ramp.range != range)
        {
            range = ramp.range;
            rangeSpan = std::pow (2.0, ramp.range / 12.0) - 1.0;
        }
    }

    double swept (const RampValues& ramp, double sweep, double wail) const noexcept
    {
        return ramp.pitch * (1.0 + depthSpan * sweep) + ramp.pitch * rangeSpan * wail;
    }

    double nextBend() const noexcept { return bendOctaves + (bendTarget - bendOctaves) * bendCoef; }
    bool bent() const noexcept { return bendOctaves > 0.0001 || bendOctaves < -0.0001; }
    bool bendStaysPut() const noexcept { return sameBits (nextBend(), bendOctaves); }
};

// The pitch while the wail and the bend stay put: the same arithmetic, with the bend's
// factor worked out once.
struct SteadyPitch
{
    Pitch& pitch;
    double wail, bendFactor;
    bool bent;

    SteadyPitch (Pitch& p, double wailLevel) noexcept
        : pitch (p), wail (wailLevel), bendFactor (p.bent() ? std::pow (2.0, p.bendOctaves) : 1.0), bent (p.bent()) {}

    double process (const RampValues& ramp, double sweep) const noexcept
    {
        const double frequency = pitch.swept (ramp, sweep, wail);
        return limitTo (bent ? frequency * bendFactor : frequency, 20.0, 7500.0);
    }
};

// ---- Pulse width, and the chopper of a gated square ----

struct PulseShape
{
    double width;
    double chop;  // 1 lets the voice through, 0 closes the chopper
};

struct Chopper
{
    double level;
    Route route;
    bool gatedSquare;
    double coef;

    // The pulse narrows by up to 0.18 while the sweep is low; a gated square holds it and
    // chops the level with the clock instead, its duty the width setting.
    PulseShape shape (double widthSetting, double sweep, double clock) const noexcept
    {
        if (gatedSquare)
            return { 0.47, clock < widthSetting ? 1.0 : 0.0 };
        const double narrowing = route != Route::off ? 0.18 * (1.0 - sweep) : 0.0;
        return { limitTo (widthSetting - narrowing, 0.08, 0.92), 1.0 };
    }

    // The chopped voice never falls below 0.05.
    double gain (double chop) noexcept
    {
        level = nextLevel (chop);
        return gatedSquare ? 0.05 + 0.95 * level : 1.0;
    }

    // The same two while the route's shares move: the open pulse narrowed by the narrowing's
    // share, the gated square's fixed width and chopped level by the chopping's. With the
    // shares at rest these are shape and gain.
    static double blendedWidth (const RampValues& ramp, double sweep) noexcept
    {
        const double open = limitTo (ramp.width - ramp.narrowing * (0.18 * (1.0 - sweep)), 0.08, 0.92);
        return ramp.chopping * 0.47 + (1.0 - ramp.chopping) * open;
    }

    double blendedGain (double chop, double chopping) noexcept
    {
        level = nextLevel (chop);
        return chopping * (0.05 + 0.95 * level) + (1.0 - chopping);
    }

    double nextLevel (double chop) const noexcept { return level + (chop - level) * coef; }

    // Only an open chopper (no gated square) has a constant input to settle on.
    bool staysPut() const noexcept { return ! gatedSquare && sameBits (nextLevel (1.0), level); }
};

// ---- Pulse oscillator: band-limited, on the phase after this sample's advance ----

struct PulseOscillator
{
    double phase;
    double sampleRate;

    double process (double frequency, double width) noexcept
    {
        const double dt = frequency / sampleRate;
        return shape (advance (dt), dt, width);
    }

    double advance (double dt) noexcept
    {
        phase += dt;
        if (phase >= 1.0)
            phase -= 1.0;
        return phase;
    }

    static double shape (double phaseNow, double dt, double width) noexcept
    {
        double fallingEdge = phaseNow - width;
        if (fallingEdge < 0.0)
            fallingEdge += 1.0;
        return (phaseNow < width ? 1.0 : -1.0) + polyBlep (phaseNow, dt) - polyBlep (fallingEdge, dt);
    }
};

// ---- Drive: the saturator ----

struct Drive
{
    Voice::Cache& cache;

    // Away from its edges the pulse sits on +1 or -1, so the saturator's argument keeps coming
    // back to the same two values, and an edge leaves them for a sample or two: the last two
    // results for each sign of the pulse are kept, keyed on the argument's exact bits, so the
    // value the pulse comes back to after an edge is still there.
    double process (double pulse, double drive) noexcept
    {
        const double argument = argumentFor (pulse, drive);
        const auto bits = bitsOf (argument);
        auto& recent = cache.driven[slotFor (pulse)];
        if (! (recent[0].known && recent[0].argBits == bits))
        {
            if (recent[1].known && recent[1].argBits == bits)
                std::swap (recent[0], recent[1]);
            else
            {
                recent[1] = recent[0];
                recent[0] = { bits, std::tanh (argument), true };
            }
        }
        return recent[0].tanh;
    }

    static double argumentFor (double pulse, double drive) noexcept { return (1.0 + 6.0 * drive) * (0.8 * pulse + 0.07); }
    static int slotFor (double pulse) noexcept { return pulse < 0.0 ? 1 : 0; }

    static std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    // Whether the first result kept for a sign slot is `argument`'s: process gives it then
    // without changing the cache.
    bool hasFirst (int slot, double argument) const noexcept
    {
        const auto& first = cache.driven[slot][0];
        return first.known && first.argBits == bitsOf (argument);
    }

    double first (int slot) const noexcept { return cache.driven[slot][0].tanh; }
};

// ---- Body: a 450 Hz high-pass with a 200 Hz low body mixed back ----

struct Body
{
    double lowCut;
    double low;
    double previousInput;
    double lowCutCoef, lowCoef;

    double process (double driven) noexcept
    {
        lowCut = (driven - previousInput) + lowCutCoef * lowCut;
        low += lowCoef * (driven - low);
        previousInput = driven;
        return lowCut + 0.8 * low;
    }
};

// ---- Tone: the tone low-pass at the tone ramp's cutoff, then the fixed 7 kHz air ----

struct Tone
{
    double cutoff, coef;  // the tone coefficient, kept with the cutoff it came from
    double toneState;
    double airState;
    double sampleRate, airCoef;

    double process (double input, double cutoffNow) noexcept
    {
        follow (cutoffNow);
        return filter (input);
    }

    void follow (double cutoffNow) noexcept
    {
        if (cutoffNow != cutoff)
        {
            cutoff = cutoffNow;
            coef = 1.0 - std::exp (-twoPi<double> * cutoffNow / sampleRate);
        }
    }

    double filter (double input) noexcept
    {
        toneState += (input - toneState) * coef;
        airState += (toneState - airState) * airCoef;
        return airState;
    }
};

// ---- Gate: opens and closes with a 6 ms time constant ----

struct Gate
{
    double level;
    double target, coef;

    double process() noexcept
    {
        level = nextLevel();
        return level;
    }

    double nextLevel() const noexcept { return target + (level - target) * coef; }
    bool staysPut() const noexcept { return sameBits (nextLevel(), level); }
};

// ---- The stages of one chunk, and its sample loop ----

struct Stages
{
    SweepClock clock;
    Capacitor capacitor;
    SweepRoute route;
    Wail wail;
    Pitch pitch;
    Chopper chopper;
    PulseOscillator oscillator;
    Drive drive;
    Body body;
    Tone tone;
    Gate gate;
};

// What a chunk fixes for its stages, besides the voice's own fields.
struct ChunkSettings
{
    double rate;
    Route route;
    bool gatedSquare;  // route SQ with a depth too small to sweep: the square chops the level
    bool relaxation;   // route TRI with a rate too low to clock: the capacitor runs free
};

// The holds come apart from the settings: copied in with them, their flags were read back
// as one word straight after being stored byte by byte, which stalls the processor.
Stages makeStages (Voice& voice, const ChunkSettings& chunk, const Holds& holds) noexcept
{
    auto& cache = voice.cache;
    const double rate = chunk.rate;
    return {
        SweepClock { voice.lfoPhase, rate },
        Capacitor { voice.chargeLevel, voice.squareLevel, voice.relaxFalling, chunk.relaxation,
                    cache.chargeCoef, cache.fallStep, cache.kSquare },
        SweepRoute { chunk.route, chunk.gatedSquare },
        Wail { voice.wailLevel, voice.lastWailFast, holds.fast, holds.slow,
               cache.kFast, cache.kSlow, cache.fastRelease, cache.slowRelease },
        Pitch { cache.depth, cache.depthSpan, cache.range, cache.rangeSpan, voice.bendOctaves, holds.rise ? 1.0 : (holds.dive ? -1.0 : 0.0), cache.kBend },
        Chopper { voice.chopLevel, chunk.route, chunk.gatedSquare, cache.kChop },
        PulseOscillator { voice.oscPhase, rate },
        Drive { cache },
        Body { voice.lowCutState, voice.bodyState, voice.prevDriven, voice.lowCutCoef, voice.bodyCoef },
        Tone { cache.tone, cache.toneCoef, voice.toneState, voice.airState, rate, cache.kAir },
        Gate { voice.gateLevel, holds.held ? 1.0 : 0.0, voice.gateCoef },
    };
}

// The running values go back into the voice when the chunk ends.
void keepStages (Voice& voice, const Stages& stages) noexcept
{
    voice.lfoPhase = stages.clock.phase;
    voice.chargeLevel = stages.capacitor.charge;
    voice.squareLevel = stages.capacitor.square;
    voice.relaxFalling = stages.capacitor.relaxFalling;
    voice.wailLevel = stages.wail.level;
    voice.lastWailFast = stages.wail.lastFast;
    voice.cache.depth = stages.pitch.depth;
    voice.cache.depthSpan = stages.pitch.depthSpan;
    voice.cache.range = stages.pitch.range;
    voice.cache.rangeSpan = stages.pitch.rangeSpan;
    voice.bendOctaves = stages.pitch.bendOctaves;
    voice.chopLevel = stages.chopper.level;
    voice.oscPhase = stages.oscillator.phase;
    voice.lowCutState = stages.body.lowCut;
    voice.bodyState = stages.body.low;
    voice.prevDriven = stages.body.previousInput;
    voice.cache.tone = stages.tone.cutoff;
    voice.cache.toneCoef = stages.tone.coef;
    voice.toneState = stages.tone.toneState;
    voice.airState = stages.tone.airState;
    voice.gateLevel = stages.gate.level;
}

// ---- The chunk in three passes ----
//
// The stages feed forward: nothing a later stage computes goes back into an earlier one. So
// the chunk runs as three loops, each over the stages of one part of the voice, handing its
// results to the next through the per-sample signals below. Each loop works on its own
// copies of its stages, which the compiler keeps in registers; a short loop lets the
// processor overlap many of its samples, where one loop over every stage holds too much at
// once to overlap more than one or two.

struct ChunkSignals
{
    double frequency[chunkSize];
    double width[chunkSize];
    double chopperGain[chunkSize];
    double drive[chunkSize];   // the ramps the later passes read, while they move
    double tone[chunkSize];
    double level[chunkSize];
    double step[chunkSize];    // the oscillator's phase step and its phase, in the lanes' pulse pass
    double phase[chunkSize];
    double driven[chunkSize];
};

// Sweep clock, capacitor, route, wail, pitch and chopper: what the pulse is to play. With
// settled ramps every sample reads the same ramp values, so the pitch spans are looked up
// once; with the wail, the bend and the chopper staying put (steadyModulation) only the
// clock and the capacitor move.
template <bool rampsSettled, bool steadyModulation>
void controlPass (Voice& voice, Stages& stages, ChunkSignals& signals, int length) noexcept
{
    Ramps ramps (voice);
    const auto targets = rampTargets (voice);
    auto clock = stages.clock;
    auto capacitor = stages.capacitor;
    const auto route = stages.route;
    auto wail = stages.wail;
    auto pitch = stages.pitch;
    auto chopper = stages.chopper;
    if constexpr (rampsSettled)
        pitch.followSpans (targets);
    const SteadyPitch steadyPitch (pitch, wail.level);

    for (int i = 0; i < length; ++i)
    {
        const auto ramp = rampsSettled ? targets : ramps.next();

        const double phase = clock.advance (ramp.rate);
        capacitor.process (capacitor.target (phase));
        const double sweep = rampsSettled ? route.signal (capacitor) : SweepRoute::blended (capacitor, ramp);
        const auto shape = chopper.shape (ramp.width, sweep, phase);
        signals.width[i] = rampsSettled ? shape.width : Chopper::blendedWidth (ramp, sweep);

        if constexpr (steadyModulation)
        {
            if constexpr (! rampsSettled)
                pitch.followSpans (ramp);
            signals.frequency[i] = steadyPitch.process (ramp, sweep);
            signals.chopperGain[i] = 1.0;
        }
        else
        {
            signals.frequency[i] = pitch.process (ramp, sweep, wail.process());
            signals.chopperGain[i] = rampsSettled ? chopper.gain (shape.chop) : chopper.blendedGain (shape.chop, ramp.chopping);
        }

        if constexpr (! rampsSettled)
        {
            signals.drive[i] = ramp.drive;
            signals.tone[i] = ramp.tone;
            signals.level[i] = ramp.level;
        }
    }

    if constexpr (! rampsSettled)
        ramps.keep (voice);
    stages.clock = clock;
    stages.capacitor = capacitor;
    stages.wail = wail;
    stages.pitch = pitch;
    stages.chopper = chopper;
}

#if TOLVANE_VECTOR_LANES
// Lane values pass only between the lane helpers and the template below, none of which has a
// target of its own, and all of it is always inlined into the AVX entry, which takes and
// returns no lane value itself: the note on the wide vectors' calling convention does not
// apply.
 #pragma GCC diagnostic ignored "-Wpsabi"

// The pulse pass with the drive ramp settled, whole groups of lanes at a time. Away from its
// edges the pulse is exactly +1 or -1 and its saturator's result one of the two the drive's
// cache holds first. So the steps and the phase run first; then a group with no edge in
// reach of any of its samples and both results at hand takes them as they are, and any other
// group runs the per-sample stages. Returns the samples done.
template <typename Group>
TOLVANE_LANES_INLINE int settledPulseLanes (double drive, Stages& stages, ChunkSignals& signals, int length) noexcept
{
    using D = typename Group::D;
    using L = typename Group::L;
    const int whole = length - length % Group::size;
    auto oscillator = stages.oscillator;
    const auto saturator = stages.drive;

    const auto rate = lanes::splat<D> (oscillator.sampleRate);
    for (int i = 0; i < whole; i += Group::size)
        lanes::store (signals.step + i, lanes::load<D> (signals.frequency + i) / rate);
    for (int i = 0; i < whole; ++i)
        signals.phase[i] = oscillator.advance (signals.step[i]);

    const double upArgument = Drive::argumentFor (1.0, drive);
    const double downArgument = Drive::argumentFor (-1.0, drive);
    const auto zero = lanes::splat<D> (0.0);
    const auto one = lanes::splat<D> (1.0);
    for (int i = 0; i < whole; i += Group::size)
    {
        const auto phase = lanes::load<D> (signals.phase + i);
        const auto dt = lanes::load<D> (signals.step + i);
        const auto pulseWidth = lanes::load<D> (signals.width + i);
        auto fallingEdge = phase - pulseWidth;
        fallingEdge = lanes::select (fallingEdge < zero, fallingEdge + one, fallingEdge);
        const L nearEdge = (dt > zero) & ((phase < dt) | (phase > one - dt) | (fallingEdge < dt) | (fallingEdge > one - dt));
        const L up = phase < pulseWidth;

        if (! lanes::anyLane (nearEdge) && (! lanes::anyLane (up) || saturator.hasFirst (0, upArgument))
            && (! lanes::anyLane (~up) || saturator.hasFirst (1, downArgument)))
        {
            lanes::store (signals.driven + i, lanes::select (up, lanes::splat<D> (saturator.first (0)),
                                                             lanes::splat<D> (saturator.first (1))));
            continue;
        }
        for (int k = i; k < i + Group::size; ++k)
        {
            const double pulse = PulseOscillator::shape (signals.phase[k], signals.step[k], signals.width[k]);
            signals.driven[k] = Drive { saturator }.process (pulse, drive);
        }
    }
    stages.oscillator = oscillator;
    return whole;
}

// Four lanes of doubles, in AVX registers: sixteen-lane registers make these double masks in
// a way that costs more than the wider groups save.
TOLVANE_TARGET ("avx") int settledPulseAvx (double drive, Stages& stages, ChunkSignals& signals, int length) noexcept
{
    return settledPulseLanes<lanes::Lanes<4>> (drive, stages, signals, length);
}
#endif

// The band-limited pulse and its saturator.
template <bool rampsSettled>
void pulsePass (const RampValues& targets, Stages& stages, ChunkSignals& signals, int length) noexcept
{
    int i = 0;
#if TOLVANE_VECTOR_LANES
    if constexpr (rampsSettled)
    {
        if (lanes::cpuHasAvx)
            i = settledPulseAvx (targets.drive, stages, signals, length);
    }
#endif
    auto oscillator = stages.oscillator;
    auto drive = stages.drive;
    for (; i < length; ++i)
    {
        const double pulse = oscillator.process (signals.frequency[i], signals.width[i]);
        signals.driven[i] = drive.process (pulse, rampsSettled ? targets.drive : signals.drive[i]);
    }
    stages.oscillator = oscillator;
}

// Body, tone and air filters, the gate and the chopper, added into the chunk. A gate that
// stays put is a constant.
template <bool rampsSettled, bool steadyGate>
void filterPass (const RampValues& targets, Stages& stages, const ChunkSignals& signals, float* chunk, int length) noexcept
{
    auto body = stages.body;
    auto tone = stages.tone;
    auto gate = stages.gate;
    if constexpr (rampsSettled)
        tone.follow (targets.tone);

    for (int i = 0; i < length; ++i)
    {
        if constexpr (! rampsSettled)
            tone.follow (signals.tone[i]);
        const double filtered = tone.filter (body.process (signals.driven[i]));
        const double gain = steadyGate ? gate.level : gate.process();
        chunk[i] += (float) ((rampsSettled ? targets.level : signals.level[i]) * filtered * gain * signals.chopperGain[i]);
    }
    stages.body = body;
    stages.tone = tone;
    stages.gate = gate;
}

template <bool rampsSettled>
void runChunk (Voice& voice, const ChunkSettings& settings, const Holds& holds, float* chunk, int length) noexcept
{
    auto stages = makeStages (voice, settings, holds);
    const auto targets = rampTargets (voice);
    ChunkSignals signals;

    if (stages.wail.staysPut() && stages.pitch.bendStaysPut() && stages.chopper.staysPut() && ! voice.chopping.isSmoothing())
        controlPass<rampsSettled, true> (voice, stages, signals, length);
    else
        controlPass<rampsSettled, false> (voice, stages, signals, length);

    pulsePass<rampsSettled> (targets, stages, signals, length);

    if (stages.gate.staysPut())
        filterPass<rampsSettled, true> (targets, stages, signals, chunk, length);
    else
        filterPass<rampsSettled, false> (targets, stages, signals, chunk, length);

    keepStages (voice, stages);
    voice.freq = length > 0 ? (float) signals.frequency[length - 1] : 0.0f;
}

// ---- Envelope, volume and soft clip: a second pass over the chunk ----

// Volume and envelope on one sample, or on a group of lanes: the same float operations in
// the same order either way.
template <typename Samples>
[[gnu::always_inline]] inline Samples scaledOutput (Samples x, float gain, float level) noexcept
{
    return x * gain * 0.5f * level;
}

struct OutputStage
{
    float level, target, attackStep, releaseStep;
    Ramp<float>& volume;  // the gain: the voice's level as the output hears it

    void process (float* chunk, int length) noexcept
    {
        int i = 0;
#if TOLVANE_VECTOR_LANES
        if (level == target && ! volume.isSmoothing())
            i = processSettled (chunk, length);
#endif
        for (; i < length; ++i)
        {
            if (target > level)
                level = std::min (level + attackStep, target);
            if (level > target)
                level = std::max (level - releaseStep, target);
            chunk[i] = softClip (scaledOutput (chunk[i], volume.getNextValue(), level));
        }
    }

#if TOLVANE_VECTOR_LANES
    // With the envelope at its target it stays put: the whole groups of four samples, one
    // group at a time. Below the clip's knee softClip passes a sample unchanged, so only a
    // group that reaches it takes the curve, lane by lane. Returns the samples done.
    int processSettled (float* chunk, int length) const noexcept
    {
        using Group = lanes::Lanes<4>;
        using F = Group::F;
        constexpr float knee = 0.95f;  // where softClip leaves the straight line
        const float gain = volume.getTargetValue();
        int i = 0;
        for (; i + Group::size <= length; i += Group::size)
        {
            F v = scaledOutput (lanes::load<F> (chunk + i), gain, level);
            if (lanes::anyLane ((v > knee) | (v < -knee)))
                for (int k = 0; k < Group::size; ++k)
                    v[k] = softClip (v[k]);
            lanes::store (chunk + i, v);
        }
        return i;
    }
#endif
};
} // namespace

DubSirenSynth::TransistorTargets DubSirenSynth::transistorTargets (const TransistorTargets& read) noexcept
{
    auto guard = [] (float value, float fallback, float lo, float hi) noexcept
    {
        return (float) limitTo (finiteOr (value, fallback), lo, hi);
    };
    // Bounds far outside the control ranges: they only keep every ramp and power finite.
    // The tone cutoff stays positive so its low-pass cannot run away.
    return { guard (read.pitch, 250.0f, 0.0f, 1.0e6f),
             guard (read.depth, 17.5f, -240.0f, 240.0f),
             guard (read.rate, 1.23f, -1.0e6f, 1.0e6f),
             guard (read.width, 0.5f, -1000.0f, 1000.0f),
             guard (read.drive, 0.5f, -1000.0f, 1000.0f),
             guard (read.tone, 4000.0f, 20.0f, 1.0e6f),
             read.route };
}

DubSirenSynth::TransistorTargets DubSirenSynth::aimTransistorRamps (bool jump) noexcept
{
    // A new target starts a straight ramp from where the ramp stands; the same target changes nothing.
    const auto aim = [jump] (Ramp<double>& ramp, double value) noexcept
    {
        if (jump)
            ramp.jumpTo (value);
        else
            ramp.aim (value);
    };
    // Settings that read the same bits as last time aim every ramp where it points already
    // (the fixed level and wail range never move), so they change nothing.
    const TransistorTargets read { ruPitch.load(), ruDepth.load(), ruRate.load(), ruPW.load(), ruDrive.load(), ruTone.load(),
                                   ruRoute.load() };
    if (! jump && rampsAimed && std::memcmp (&read, &aimedFrom, sizeof read) == 0)
        return aimedAt;

    auto& voice = transistor;
    const auto targets = transistorTargets (read);
    aim (voice.pitchRamp, targets.pitch);
    aim (voice.depthRamp, targets.depth);
    aim (voice.rateRamp, targets.rate);
    aim (voice.widthRamp, targets.width);
    aim (voice.levelRamp, ruLevel);
    aim (voice.driveRamp, targets.drive);
    aim (voice.rangeRamp, ruWailRange);
    aim (voice.toneRamp, targets.tone);
    const auto shares = routeShares (static_cast<Route> (targets.route),
                                     static_cast<Route> (targets.route) == Route::square && targets.depth < gatedSquareBelowDepth);
    aim (voice.squareShare, shares.square);
    aim (voice.chargeShare, shares.charge);
    aim (voice.narrowing, shares.narrowing);
    aim (voice.chopping, shares.chopping);
    aimedFrom = read;
    aimedAt = targets;
    rampsAimed = true;
    return targets;
}

void DubSirenSynth::renderTransistorChunk (float* chunk, int length) noexcept
{
    auto& voice = transistor;
    const double rate = voice.sampleRate;

    const auto targets = aimTransistorRamps (false);
    const auto holds = takeHolds (*this);
    refreshChunkCoefficients (voice.cache, rate, finiteOr (ruCharge.load(), 100.0), finiteOr (ruFall.load(), 440.0));

    // The modes compare the fields themselves (in their own precision), not the ramps.
    const auto route = static_cast<Route> (targets.route);
    const ChunkSettings settings { rate,
                                   route,
                                   route == Route::square && targets.depth < gatedSquareBelowDepth,
                                   route == Route::triangle && targets.rate <= relaxationUpToRate };

    if (anyRampMoving (voice))
        runChunk<false> (voice, settings, holds, chunk, length);
    else
        runChunk<true> (voice, settings, holds, chunk, length);
}

void DubSirenSynth::renderTransistor (float* const* channels, int numChannels, int numSamples)
{
    dsp::ScopedFlushToZero flushToZero;

    // The gate flag is written only when it changes: an unconditional store fences.
    const auto storeGate = [this] (bool on) noexcept
    {
        if (ruGate.load (std::memory_order_relaxed) != on)
            ruGate.store (on);
    };

    // A gate that opens retriggers the sweep; a closed one stays open while the voice rings out.
    const bool gateOn = active.load();
    const bool noteFromSilence = gateOn && ! ruWasActive && ! (envLevel.load() > silentEnvelope);
    if (gateOn && ! ruWasActive)
        ruRetrigger.store (true);
    ruWasActive = gateOn;
    storeGate (gateOn || envLevel.load() > 0.0001f);

    // A note from silence starts at its own settings. The ramps smooth a move made while the
    // voice sounds; a silent voice is not run, so its ramps still point at the last sound
    // heard (another preset, perhaps), which is nothing to glide from.
    if (noteFromSilence)
        aimTransistorRamps (true);

    // The envelope runs on the host rate; a host rate that is not usable falls back to the
    // voice's own rate instead of producing infinite or negative steps.
    const float hostRate = (float) sampleRate;
    const float envelopeRate = (hostRate > 0.0f && std::isfinite (hostRate)) ? hostRate : (float) transistor.sampleRate;
    const float decaySeconds = (float) limitTo (finiteOr (decay.load(), 0.3), 0.01, 5.0);
    const float level = envLevel.load();
    OutputStage output { std::isfinite (level) ? level : 0.0f,
                         gateOn ? 1.0f : 0.0f,
                         1.0f / (envelopeRate * 0.004f),
                         1.0f / (envelopeRate * decaySeconds),
                         volumeRamp };

    const bool voiceRateUsable = transistor.sampleRate > 0.0 && std::isfinite (transistor.sampleRate);
    float chunk[chunkSize];

    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - offset);
        juce::FloatVectorOperations::clear (chunk, length);
        if (voiceRateUsable)
            renderTransistorChunk (chunk, length);
        output.process (chunk, length);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (channels[ch] + offset, chunk, length);
    }

    // Read-outs for the other threads: each stands alone, so no ordering is needed.
    envLevel.store (output.level, std::memory_order_relaxed);
    currentFreq.store (transistor.freq, std::memory_order_relaxed);
    currentLevel.store (output.level, std::memory_order_relaxed);
}
