#include "engine/DubSirenSynth.h"
#include "engine/DspHelpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

// The classic voice: a main LFO sweeps the pitch through one of the pitch modes, a wobble LFO
// and the glide follow; an oscillator of four waves with added harmonics and a sub octave
// feeds a saturator and a state-variable low-pass; a tremolo or the LFO moves the level; a
// linear envelope and a soft clip finish it.
//
// Each render call reads its settings once and builds the stages below from them; the
// sample loop runs them in signal order. A stage works on the voice's fields through
// references. Mode, wave and modulation settings are read every sample; the sub octave's
// level and the modulation destinations reach the sound through their ramps.

namespace
{
using Wave = DubSirenSynth::Wave;
using PitchMode = DubSirenSynth::PitchMode;

using dsp::finiteOr;
using dsp::limitTo;
using dsp::pi;
using dsp::rewrap;
using dsp::softClip;
using dsp::twoPi;

// Advances a phase that runs over 0..span.
void advancePhase (double& phase, double step, double span) noexcept
{
    phase += step;
    if (phase >= span)
        phase -= span;
    if (! (phase >= 0.0 && phase < span))
        phase = rewrap (phase, span);
}

// ---- Settings of one render call, guarded so that no value can make the voice diverge ----

struct CallSettings
{
    float pitch, rate, depth, tone, porta, decay;
    bool wobbleOn;  // the wobble LFO runs
    float wobbleRate, wobbleDepth;
};

CallSettings readSettings (const DubSirenSynth& synth) noexcept
{
    return { limitTo (finiteOr (synth.pitch.load(), 280.0f), 0.0f, 1.0e5f),
             finiteOr (synth.modRate.load(), 0.5f),
             limitTo (finiteOr (synth.modDepth.load(), 24.0f), -240.0f, 240.0f),
             finiteOr (synth.tone.load(), 0.5f),
             synth.porta.load(),
             limitTo (finiteOr (synth.decay.load(), 0.3f), 0.01f, 5.0f),
             synth.lfo2On.load(),
             finiteOr (synth.lfo2Rate.load(), 5.0f),
             limitTo (finiteOr (synth.lfo2Depth.load(), 0.0f), -240.0f, 240.0f) };
}

// ---- Main LFO: its phase runs over 0..2, one cycle ----

float lfoValue (Wave shape, double phase) noexcept
{
    switch (shape)
    {
        case Wave::triangle: return phase < 1.0 ? (float) phase : 2.0f - (float) phase;
        case Wave::saw:      return (float) phase / 2.0f;
        case Wave::pulse:    return phase < 1.0 ? 1.0f : 0.0f;
        case Wave::sine:
        default:             return 0.5f + 0.5f * (float) std::sin (pi<double> * phase);
    }
}

// ---- Pitch modes: the frequency the mode asks for ----

struct PitchModes
{
    float& manualBend;
    int32_t& stepIndex;
    int32_t& stepCounter;
    double& sweepPos;
    bool& sweepDone;
    const std::atomic<bool>& bendHeld;
    float pitch, span, top;  // span: the sweep's depth as a factor less 1; top: the sweep's top
    float bendStep;
    int stepLength;          // samples per step of the sequence
    double sweepStep;

    // `toPitch`: the LFO's share of the pitch, 0 .. 1.
    float frequency (PitchMode mode, float lfo, double lfoPhase, float toPitch) noexcept
    {
        switch (mode)
        {
            case PitchMode::manual:
                return manual();
            case PitchMode::lfoSweep:
            case PitchMode::lfoSweepToo:
                return toPitch != 0.0f ? pitch * (1.0f + (toPitch * lfo) * span) : pitch;
            case PitchMode::fallingSweep:
                return lfoPhase < 1.0 ? pitch * (1.0f + (1.0f - (float) lfoPhase) * span) : pitch;
            case PitchMode::risingSweep:
                return lfoPhase < 1.0 ? pitch * (1.0f + (float) lfoPhase * span) : pitch;
            case PitchMode::stepSequence:
                return nextStep();
            case PitchMode::oneShotRise:
                return oneShotRise();
            case PitchMode::steady:
            default:
                return pitch;
        }
    }

    // The bend glides to the top while held and back when let go, in straight lines.
    float manual() noexcept
    {
        const float target = bendHeld.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        if (manualBend < target)
            manualBend = std::min (manualBend + bendStep, target);
        else if (manualBend > target)
            manualBend = std::max (manualBend - bendStep, target);
        return pitch * (1.0f + manualBend * span);
    }

    static constexpr int32_t stepWrap = DubSirenSynth::numSteps - 1;
    static_assert ((DubSirenSynth::numSteps & stepWrap) == 0, "the step index wraps with a mask");

    float nextStep() noexcept
    {
        const float note = DubSirenSynth::STEP_PITCHES[stepIndex & stepWrap];
        // Advance on >= so a shorter step (a raised rate) moves on at once.
        if (++stepCounter >= stepLength)
        {
            stepCounter = 0;
            stepIndex = (stepIndex + 1) & stepWrap;
        }
        return note;
    }

    // A rise over the square of its position, then it holds at the top.
    float oneShotRise() noexcept
    {
        if (sweepDone)
            return top;
        sweepPos += sweepStep;
        if (sweepPos >= 1.0)
        {
            sweepPos = 1.0;
            sweepDone = true;
        }
        const float position = (float) sweepPos;
        return pitch * (1.0f + position * position * span);
    }
};

// ---- Wobble and glide ----

struct Wobble
{
    double& phase;
    bool on;  // running and deep enough to hear
    float depth;

    float apply (float frequency) const noexcept
    {
        if (! on)
            return frequency;
        return frequency * std::pow (2.0f, (float) std::sin (pi<double> * phase) * depth / 12.0f);
    }
};

struct Glide
{
    float& frequency;
    bool on;
    float coef;

    float process (float target) noexcept
    {
        if (on)
            frequency += (target - frequency) * coef;
        else
            frequency = target;
        return frequency;
    }
};

// ---- Oscillator: the wave mix, its harmonics and the sub octave ----

struct Oscillator
{
    double& phase;
    double& subPhase;
    double sampleRate;
    float nyquist;

    // The played frequency drifts slightly with the phases before this sample's advance.
    float played (float frequency) const noexcept
    {
        const float drifted = frequency * (1.0f + 0.003f * (float) std::sin (0.013 * phase + 0.007 * subPhase));
        return limitTo (drifted, 20.0f, 16000.0f);
    }

    float mix (Wave wave, float frequency, float subLevel) const noexcept
    {
        const float sub = (float) std::sin (twoPi<double> * subPhase) * subLevel;
        switch (wave)
        {
            case Wave::sine:
                return 0.75f * (float) std::sin (twoPi<double> * phase) + 0.2f * second (frequency)
                       + 0.1f * third (frequency) + 0.3f * sub;
            case Wave::triangle:
                return 0.7f * triangle() + 0.1f * second (frequency) + 0.2f * sub;
            case Wave::saw:
                return 0.5f * saw (frequency) + 0.15f * trapezoid() + 0.15f * third (frequency) + 0.2f * sub;
            case Wave::pulse:
            default:
                return 0.6f * trapezoid() + 0.1f * second (frequency) + 0.42f * third (frequency) + sub;
        }
    }

    void advance (float frequency) noexcept
    {
        advancePhase (phase, frequency / sampleRate, 1.0);
        advancePhase (subPhase, 0.5 * frequency / sampleRate, 1.0);
    }

    // Harmonics that would pass the Nyquist frequency are left out.
    float second (float frequency) const noexcept
    {
        return nyquist > 2.0f * frequency ? 0.12f * (float) std::sin (4.0 * pi<double> * phase) : 0.0f;
    }

    float third (float frequency) const noexcept
    {
        return nyquist > 3.0f * frequency ? 0.08f * (float) std::sin (6.0 * pi<double> * phase) : 0.0f;
    }

    // A square with edges of 5 % of the period.
    float trapezoid() const noexcept
    {
        const float p = (float) phase;
        if (phase < 0.05f)
            return 2.0f * (p / 0.05f) - 1.0f;
        if (phase < 0.5)
            return 1.0f;
        if (phase < 0.55f)
            return 1.0f - 2.0f * ((p - 0.5f) / 0.05f);
        return -1.0f;
    }

    float triangle() const noexcept
    {
        const float p = (float) phase;
        return 2.0f * std::abs (2.0f * (p - std::floor (p + 0.5f))) - 1.0f;
    }

    // Band-limited, 0 at phase 0 and jumping at phase 0.5.
    float saw (float frequency) const noexcept
    {
        const float shifted = (float) phase + 0.5f;
        const float t = shifted - std::floor (shifted);
        return (2.0f * t - 1.0f) - dsp::polyBlep (t, frequency / (float) sampleRate);
    }
};

// The saturator, offset by tanh (0.12) so that silence stays at 0.
float saturate (float drive, float input) noexcept
{
    return (std::tanh (drive * input + 0.12f) - 0.119427294f) * 0.6f;
}

// ---- Level: the LFO or a square tremolo, smoothed at 300 Hz ----

struct Level
{
    double& tremPhase;
    float& gain;
    double sampleRate;
    float smoothing;

    // `toLevel`: the LFO's share of the level, 0 .. 1.
    float process (float lfo, float toLevel, float tremRate, float tremDepth) noexcept
    {
        // A running tremolo replaces the LFO's level modulation.
        const bool tremOn = tremRate > 0.01f && tremDepth > 0.01f;
        float target = (toLevel != 0.0f && ! tremOn) ? 1.0f - 0.8f * (toLevel * lfo) : 1.0f;
        if (tremOn)
        {
            advancePhase (tremPhase, (double) tremRate / sampleRate, 1.0);
            target = target * (tremPhase < 0.5 ? 1.0f : 1.0f - std::min (tremDepth, 1000.0f));
        }
        gain += (target - gain) * smoothing;
        return gain;
    }
};

// ---- Tone filter: a state-variable low-pass, its cutoff and damping moved by the LFO ----

struct ToneFilter
{
    float& band;
    float& low;
    float cutoffBase, dampingBase;
    float sampleRate;
    float lastCutoff = std::numeric_limits<float>::quiet_NaN(), coef = 0.0f;  // the sine only changes with the cutoff

    static float cutoffFor (float tone) noexcept { return tone * tone * 6000.0f + 200.0f; }
    static float dampingFor (float tone) noexcept { return tone * 1.8f + 0.2f; }

    // A tone on its ramp moves the filter's base with it.
    void follow (float tone) noexcept
    {
        cutoffBase = cutoffFor (tone);
        dampingBase = dampingFor (tone);
    }

    // Returns the low-pass output before its state is limited. `toFilter`: the LFO's share of
    // the cutoff and damping, 0 .. 1.
    float process (float input, float lfo, float toFilter) noexcept
    {
        float cutoff = cutoffBase;
        float damping = dampingBase;
        if (toFilter != 0.0f)
        {
            const float moved = toFilter * lfo;
            cutoff = cutoffBase * (1.0f + 2.0f * moved);
            damping = dampingBase + 1.5f * moved;
        }

        const float limitedCutoff = limitTo (cutoff, 20.0f, 16000.0f);
        if (limitedCutoff != lastCutoff)
        {
            lastCutoff = limitedCutoff;
            coef = limitTo (2.0f * std::sin (pi<float> * limitedCutoff / sampleRate), 0.0001f, 0.85f);
        }
        const float d = limitTo (damping, 0.1f, 2.5f);
        const float newBand = band + coef * (input - low - d * band);
        const float newLow = low + coef * newBand;
        // The state stays within +-4; a NaN state would never recover, so it restarts at 0.
        band = limitTo (newBand, -4.0f, 4.0f, 0.0f);
        low = limitTo (newLow, -4.0f, 4.0f, 0.0f);
        return newLow;
    }
};

// ---- Envelope: straight lines up and down ----

struct Envelope
{
    float level, attackStep, releaseStep;

    float process (bool gateOn) noexcept
    {
        const float target = gateOn ? 1.0f : 0.0f;
        if (target > level)
            level = std::min (level + attackStep, target);
        if (level > target)
            level = std::max (level - releaseStep, target);
        return level;
    }
};

// A step length beyond the int range (a rate of 0) holds the step; a negative one advances
// every sample, like a length of 0.
int stepLengthFor (double sampleRate, float rate) noexcept
{
    const double quotient = sampleRate / (double) (2.0f * rate);
    return quotient < (double) INT_MAX ? (quotient > 0.0 ? (int) quotient : 0) : INT_MAX;
}

// Voice state that a hostile value may have left behind.
void repairState (DubSirenSynth& synth, float pitch) noexcept
{
    if (! std::isfinite (synth.glideFreq))
        synth.glideFreq = pitch;
    if (! std::isfinite (synth.ampGain))
        synth.ampGain = 1.0f;
    if (! std::isfinite (synth.manualBend))
        synth.manualBend = 0.0f;
}

// ---- The stages of one render call ----

struct Stages
{
    double lfoStep, wobbleStep;  // phase steps, rounded to single precision
    bool wobbleRuns;
    PitchModes pitchModes;
    Wobble wobble;
    Glide glide;
    Oscillator oscillator;
    Level level;
    ToneFilter toneFilter;
    Envelope envelope;
    float outScale;  // the settled level's
};

Stages makeStages (DubSirenSynth& synth, const CallSettings& settings, double rate) noexcept
{
    const auto rateF = (float) rate;
    const float ratio = std::pow (2.0f, settings.depth / 12.0f);
    const bool glideOn = settings.porta > 0.001f;
    const float startLevel = synth.envLevel.load();
    return {
        (double) (float) (settings.rate / rate),
        (double) (float) (2.0 * settings.wobbleRate / rate),
        settings.wobbleOn,
        PitchModes { synth.manualBend, synth.stepIndex, synth.stepCounter, synth.sweepPos, synth.sweepDone,
                     synth.bend, settings.pitch, ratio - 1.0f, settings.pitch * ratio, 1.0f / (0.12f * rateF),
                     stepLengthFor (rate, settings.rate), 1.0 / (2.0 * rate) },
        Wobble { synth.lfo2Phase, settings.wobbleOn && settings.wobbleDepth > 0.001f, settings.wobbleDepth },
        Glide { synth.glideFreq, glideOn, glideOn ? 1.0f - std::exp (-1.0f / (settings.porta * rateF)) : 0.0f },
        Oscillator { synth.oscPhase, synth.subPhase, rate, rateF * 0.5f },
        Level { synth.tremPhase, synth.ampGain, rate, 1.0f - std::exp (-twoPi<float> * 300.0f / rateF) },
        ToneFilter { synth.filterBand, synth.filterLow, ToneFilter::cutoffFor (synth.classicTone.getTargetValue()),
                     ToneFilter::dampingFor (synth.classicTone.getTargetValue()), rateF },
        Envelope { std::isfinite (startLevel) ? startLevel : 0.0f, 1.0f / (rateF * 0.008f),
                   1.0f / (settings.decay * rateF) },
        synth.volumeRamp.getTargetValue() * 0.5f,
    };
}
} // namespace

void DubSirenSynth::renderClassic (float* const* channels, int numChannels, int numSamples)
{
    const double rate = sampleRate;
    // The processor always prepares with a positive rate; anything else renders silence
    // rather than dividing by it.
    if (numSamples <= 0 || ! (rate > 0.0) || ! std::isfinite (rate))
        return;
    const auto settings = readSettings (*this);
    repairState (*this, settings.pitch);
    classicTone.aim (settings.tone);
    auto stages = makeStages (*this, settings, rate);

    float shownFreq = currentFreq.load();
    float shownLevel = currentLevel.load();
    // A settled level or tone is the same number for every sample.
    const bool levelMoves = volumeRamp.isSmoothing();
    const bool toneMoves = classicTone.isSmoothing();

    for (int i = 0; i < numSamples; ++i)
    {
        advancePhase (lfoPhase, stages.lfoStep, 2.0);
        if (stages.wobbleRuns)
            advancePhase (lfo2Phase, stages.wobbleStep, 2.0);
        const float lfo = lfoValue (static_cast<Wave> (lfoWave.load (std::memory_order_relaxed)), lfoPhase);
        aimClassicSwitches (modDestFlags.load (std::memory_order_relaxed), subOn.load (std::memory_order_relaxed));
        const float toPitch = pitchShare.getNextValue();
        const float toFilter = filterShare.getNextValue();
        const float toLevel = levelShare.getNextValue();

        const auto pitchMode = static_cast<PitchMode> (mode.load (std::memory_order_relaxed));
        const float modeFrequency = stages.pitchModes.frequency (pitchMode, lfo, lfoPhase, toPitch);
        const float frequency = stages.glide.process (stages.wobble.apply (modeFrequency));
        const float played = stages.oscillator.played (frequency);
        shownFreq = played;

        const int32_t wave = waveform.load (std::memory_order_relaxed);
        waveFade.follow (wave);
        const float sub = subLevel.getNextValue();
        float mixed = stages.oscillator.mix (static_cast<Wave> (waveFade.heard), played, sub);
        if (waveFade.samplesLeft > 0)
        {
            const float weight = waveFade.nextWeight();
            const float fading = stages.oscillator.mix (static_cast<Wave> (waveFade.from), played, sub);
            mixed = fading * (1.0f - weight) + mixed * weight;
        }
        if (toneMoves)
            stages.toneFilter.follow (classicTone.getNextValue());
        const float low = stages.toneFilter.process (saturate (drive, mixed), lfo, toFilter);
        const float gain = stages.level.process (lfo, toLevel, tremRate.load (std::memory_order_relaxed),
                                                 tremDepth.load (std::memory_order_relaxed));
        const float env = stages.envelope.process (active.load (std::memory_order_relaxed));

        shownLevel = env * gain;
        const float outScale = levelMoves ? volumeRamp.getNextValue() * 0.5f : stages.outScale;
        const float out = softClip (outScale * env * gain * low);
        stages.oscillator.advance (played);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] += out;
    }

    // Read-outs for the other threads: each stands alone, so no ordering is needed.
    envLevel.store (stages.envelope.level, std::memory_order_relaxed);
    currentFreq.store (shownFreq, std::memory_order_relaxed);
    currentLevel.store (shownLevel, std::memory_order_relaxed);
}
