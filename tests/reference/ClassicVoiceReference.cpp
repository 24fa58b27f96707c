/*
 * Renders the classic voice one sample at a time as a reference, and can record a trace of every
 * stage. Each call reads the voice's settings once from their atomics. It then carries the voice's
 * state record through each sample: LFO phases, glide, bend, step and sweep positions, crossfade,
 * filter state, amp gain and envelope. That state is written back in place, so a following call
 * continues where this one stopped. `describe` formats one traced sample as text.
 */
#include "reference/ClassicVoiceReference.h"
#include "reference/ReferenceArithmetic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace reference
{
namespace
{
constexpr double piD = juce::MathConstants<double>::pi;
constexpr float piF = juce::MathConstants<float>::pi;
using Wave = DubSirenSynth::Wave;
using PitchMode = DubSirenSynth::PitchMode;

// Keeps the filter's state bounded so a runaway or invalid value cannot persist: a NaN becomes 0,
// and anything else is clamped to ±4 (for example, 7.3 becomes 4).
float limitFilterState (float value)
{
    if (std::isnan (value))
        return 0.0f;
    return limit (value, -4.0f, 4.0f);
}
} // namespace

// Adds to every channel of `buffer` from index 0 rather than overwriting it. The trace is cleared
// even when nothing gets rendered.
void renderClassic (DubSirenSynth& voice, juce::AudioBuffer<float>& buffer, int numSamples,
                    std::vector<ClassicSample>* trace)
{
    if (trace != nullptr)
        trace->clear();

    const double R = voice.sampleRate;
    // A NaN sample rate fails `R > 0.0`, so any rate that is not positive and finite renders
    // nothing.
    if (numSamples <= 0 || ! (R > 0.0) || ! std::isfinite (R))
        return;
    const float Rf = (float) R;

    // Settings of the call.
    const float pitch = limit (finiteOr (voice.pitch.load(), 280.0f), 0.0f, 1.0e5f);
    // The rate is not limited. The LFO phase wraps at 2, so one cycle lasts 2/modRate seconds.
    const float modRate = finiteOr (voice.modRate.load(), 0.5f);
    const float modDepth = limit (finiteOr (voice.modDepth.load(), 24.0f), -240.0f, 240.0f);
    const float tone = finiteOr (voice.tone.load(), 0.5f);
    // `porta` has no fallback, but a NaN fails `porta > 0.001f` and so simply turns the glide off.
    const float porta = voice.porta.load();
    const float decay = limit (finiteOr (voice.decay.load(), 0.3f), 0.01f, 5.0f);
    const bool wobbleLfoOn = voice.lfo2On.load();
    const float wobbleRate = finiteOr (voice.lfo2Rate.load(), 5.0f);
    const float wobbleDepth = limit (finiteOr (voice.lfo2Depth.load(), 0.0f), -240.0f, 240.0f);

    // The attack takes 8 ms: at 48000 Hz the step is 1/384, so the envelope rises from 0 to 1 in
    // 384 samples. With a decay of 0.3 s the release takes 14400 samples.
    const float attackStep = 1.0f / (Rf * 0.008f);
    const float releaseStep = 1.0f / (decay * Rf);
    // One-pole coefficient for a 300 Hz smoother on the amp gain.
    const float ampSmooth = 1.0f - std::exp (-2.0f * piF * 300.0f / Rf);
    voice.classicTone.aim (tone);
    const double lfoStep = (double) (float) (modRate / R);
    // Doubled so that the wobble, which also wraps at 2, completes one cycle per 1/wobbleRate
    // seconds.
    const double wobbleStep = (double) (float) (2.0 * wobbleRate / R);
    // A depth of 24 semitones gives a ratio of 4, a span of 3 and a top of 4 × pitch.
    const float ratio = std::pow (2.0f, modDepth / 12.0f);
    const float span = ratio - 1.0f;
    const float top = pitch * ratio;

    // Each step lasts a quarter of an LFO cycle, for example 48000 samples at 48000 Hz with a rate
    // of 0.5. A rate of 0 gives infinity, and a NaN fails the comparison; both give INT_MAX. A
    // negative rate gives 0, which advances the step every sample.
    const double stepSamples = R / (double) (2.0f * modRate);
    int stepLength;
    if (! (stepSamples < (double) INT_MAX))
        stepLength = INT_MAX;
    else if (stepSamples > 0.0)
        stepLength = (int) stepSamples;
    else
        stepLength = 0;

    const bool wobbleOn = wobbleLfoOn && wobbleDepth > 0.001f;
    const bool glideOn = porta > 0.001f;
    // One-pole glide with a time constant of `porta` seconds.
    const float glideCoef = glideOn ? 1.0f - std::exp (-1.0f / (porta * Rf)) : 0.0f;
    // The manual bend takes 0.12 s to move fully between 0 and 1.
    const float bendStep = 1.0f / (0.12f * Rf);
    const float nyquist = Rf * 0.5f;

    // Non-finite state carried over from an earlier call is reset here, so it cannot poison every
    // later sample.
    if (! std::isfinite (voice.glideFreq))
        voice.glideFreq = pitch;
    if (! std::isfinite (voice.ampGain))
        voice.ampGain = 1.0f;
    if (! std::isfinite (voice.manualBend))
        voice.manualBend = 0.0f;

    float env = voice.envLevel.load();
    if (! std::isfinite (env))
        env = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        ClassicSample s {};

        // LFO phases and the main LFO's value.
        voice.lfoPhase = wrapPhase (voice.lfoPhase + lfoStep, 2.0);
        // While the wobble LFO is off its phase stays where it is.
        if (wobbleLfoOn)
            voice.lfo2Phase = wrapPhase (voice.lfo2Phase + wobbleStep, 2.0);
        s.lfoPhase = voice.lfoPhase;
        s.wobblePhase = voice.lfo2Phase;

        const double lp = voice.lfoPhase;
        const auto lfoWave = static_cast<Wave> (voice.lfoWave.load());
        // Each shape maps the phase (0..2) onto 0..1. Any wave value not named here gets the sine.
        if (lfoWave == Wave::triangle)
            s.lfo = lp < 1.0 ? (float) lp : 2.0f - (float) lp;
        else if (lfoWave == Wave::saw)
            s.lfo = (float) lp / 2.0f;
        else if (lfoWave == Wave::pulse)
            s.lfo = lp < 1.0 ? 1.0f : 0.0f;
        else
            s.lfo = 0.5f + 0.5f * (float) std::sin (piD * lp);
        const float L = s.lfo;

        // Pitch by mode.
        // The destinations and the sub octave's level reach the sound through their ramps.
        voice.aimClassicSwitches (voice.modDestFlags.load(), voice.subOn.load());
        const float toPitch = voice.pitchShare.getNextValue();
        const float toFilter = voice.filterShare.getNextValue();
        const float toLevel = voice.levelShare.getNextValue();
        const auto mode = static_cast<PitchMode> (voice.mode.load());
        float F = pitch;
        if (mode == PitchMode::manual)
        {
            const float target = voice.bend.load() ? 1.0f : 0.0f;
            if (voice.manualBend < target)
                voice.manualBend = std::min (voice.manualBend + bendStep, target);
            else if (voice.manualBend > target)
                voice.manualBend = std::max (voice.manualBend - bendStep, target);
            F = pitch * (1.0f + voice.manualBend * span);
        }
        else if (mode == PitchMode::lfoSweep || mode == PitchMode::lfoSweepToo)
        {
            if (toPitch != 0.0f)
                F = pitch * (1.0f + (toPitch * L) * span);
        }
        else if (mode == PitchMode::fallingSweep)
        {
            // The sweeps act only in the first half of the LFO cycle; in the second half the base
            // pitch plays.
            if (lp < 1.0)
                F = pitch * (1.0f + (1.0f - (float) lp) * span);
        }
        else if (mode == PitchMode::risingSweep)
        {
            if (lp < 1.0)
                F = pitch * (1.0f + (float) lp * span);
        }
        else if (mode == PitchMode::stepSequence)
        {
            // The `& 7` keeps the index inside the eight-entry table, whatever the stored index
            // is.
            F = DubSirenSynth::STEP_PITCHES[voice.stepIndex & 7];
            voice.stepCounter += 1;
            if (voice.stepCounter >= stepLength)
            {
                voice.stepCounter = 0;
                voice.stepIndex = (voice.stepIndex + 1) & 7;
            }
        }
        else if (mode == PitchMode::oneShotRise)
        {
            if (voice.sweepDone)
            {
                F = top;
            }
            else
            {
                // The rise lasts 2 seconds and follows a square law: at sweepPos 0.5, F = pitch ×
                // (1 + 0.25 × span). Once it is done it holds `top`.
                voice.sweepPos += 1.0 / (2.0 * R);
                if (voice.sweepPos >= 1.0)
                {
                    voice.sweepPos = 1.0;
                    voice.sweepDone = true;
                }
                const float position = (float) voice.sweepPos;
                F = pitch * (1.0f + position * position * span);
            }
        }
        s.modeFrequency = F;

        // Wobble and glide.
        if (wobbleOn)
            F = F * std::pow (2.0f, (float) std::sin (piD * voice.lfo2Phase) * wobbleDepth / 12.0f);
        s.wobbled = F;

        if (glideOn)
        {
            voice.glideFreq += (F - voice.glideFreq) * glideCoef;
            F = voice.glideFreq;
        }
        else
        {
            // With the glide off, `glideFreq` follows F, so a glide switched on later starts from
            // the current pitch.
            voice.glideFreq = F;
        }
        s.glided = F;

        // Played frequency, drifting with the phases before their advance.
        float played = F * (1.0f + 0.003f * (float) std::sin (0.013 * voice.oscPhase + 0.007 * voice.subPhase));
        played = limit (played, 20.0f, 16000.0f);
        s.played = played;

        // Oscillator.
        const double p = voice.oscPhase;
        const float pf = (float) p;

        float trapezoid;
        // The trapezoid rises from -1 to 1 over phases 0..0.05, holds at 1, falls over 0.5..0.55,
        // and sits at -1 for the rest of the cycle.
        if (p < 0.05f)
            trapezoid = 2.0f * (pf / 0.05f) - 1.0f;
        else if (p < 0.5)
            trapezoid = 1.0f;
        else if (p < 0.55f)
            trapezoid = 1.0f - 2.0f * ((pf - 0.5f) / 0.05f);
        else
            trapezoid = -1.0f;

        // Each harmonic is dropped once it would reach the Nyquist frequency.
        const float second = nyquist > 2.0f * played ? 0.12f * (float) std::sin (4.0 * piD * p) : 0.0f;
        const float third = nyquist > 3.0f * played ? 0.08f * (float) std::sin (6.0 * piD * p) : 0.0f;
        // The sub level's ramp advances once per sample here, even when the crossfade calls
        // `mixOf` twice.
        const float sub = (float) std::sin (2.0 * piD * voice.subPhase) * voice.subLevel.getNextValue();

        const auto mixOf = [&] (Wave waveform)
        {
            if (waveform == Wave::sine)
                return 0.75f * (float) std::sin (2.0 * piD * p) + 0.2f * second + 0.1f * third + 0.3f * sub;
            if (waveform == Wave::triangle)
            {
                const float triangle = 2.0f * std::abs (2.0f * (pf - std::floor (pf + 0.5f))) - 1.0f;
                return 0.7f * triangle + 0.1f * second + 0.2f * sub;
            }
            if (waveform == Wave::saw)
            {
                const float shifted = pf + 0.5f;
                const float t = shifted - std::floor (shifted);
                // PolyBLEP takes the phase increment per sample, `played / Rf`, to smooth the
                // saw's jump.
                const float saw = (2.0f * t - 1.0f) - polyBlep (t, played / Rf);
                return 0.5f * saw + 0.15f * trapezoid + 0.15f * third + 0.2f * sub;
            }
            return 0.6f * trapezoid + 0.1f * second + 0.42f * third + sub;
        };

        // A new wave comes in over a crossfade from the one heard. Asked for while a crossfade
        // runs, the wave fading out turns it round; any other waits until it has ended, so that
        // neither of the two sounding drops out at once.
        auto& fade = voice.waveFade;
        const int32_t wave = voice.waveform.load();
        if (wave != fade.heard && (fade.samplesLeft == 0 || wave == fade.from))
        {
            // Reversing a fade keeps the weights continuous. With a length of 400 and 100 samples
            // left, the new wave had a weight of 0.75. The reversal leaves 300 samples, so the
            // returning wave starts at a weight of 0.25.
            fade.samplesLeft = fade.samplesLeft > 0 ? fade.length - fade.samplesLeft : fade.length;
            fade.from = fade.heard;
            fade.heard = wave;
        }
        float X = mixOf (static_cast<Wave> (fade.heard));
        if (fade.samplesLeft > 0)
        {
            fade.samplesLeft -= 1;
            const float weight = (float) (fade.length - fade.samplesLeft) / (float) fade.length;
            X = mixOf (static_cast<Wave> (fade.from)) * (1.0f - weight) + X * weight;
        }
        s.oscillator = X;

        // Saturator, offset so that silence stays silent.
        const float Y = (std::tanh (voice.drive * X + 0.12f) - 0.119427294f) * 0.6f;
        s.saturated = Y;

        // Tone filter settings, the tone on its ramp.
        const float toneNow = voice.classicTone.getNextValue();
        // A tone of 0.5 gives a cutoff of 1700 Hz and a damping of 1.1. With full filter
        // modulation and L = 1, these become 5100 Hz and 2.6; the damping is then limited to 2.5
        // below.
        float cutoff = toneNow * toneNow * 6000.0f + 200.0f;
        float damping = toneNow * 1.8f + 0.2f;
        const float cutoffBase = cutoff;
        const float dampBase = damping;
        if (toFilter != 0.0f)
        {
            cutoff = cutoffBase * (1.0f + 2.0f * (toFilter * L));
            damping = dampBase + 1.5f * (toFilter * L);
        }
        s.cutoff = cutoff;
        s.damping = damping;

        // Amplitude: LFO modulation or tremolo, then a 300 Hz smoother.
        const float tremRate = voice.tremRate.load();
        const float tremDepth = voice.tremDepth.load();
        // An active tremolo replaces the LFO's level modulation. It is a square wave: full level
        // for the first half of each cycle, 1 − depth for the second half. The depth is capped at
        // 1000, so the gain can go below 0.
        const bool tremOn = tremRate > 0.01f && tremDepth > 0.01f;
        float G = 1.0f;
        if (toLevel != 0.0f && ! tremOn)
            G = 1.0f - 0.8f * (toLevel * L);
        if (tremOn)
        {
            voice.tremPhase = wrapPhase (voice.tremPhase + (double) tremRate / R, 1.0);
            G = G * (voice.tremPhase < 0.5 ? 1.0f : 1.0f - std::min (tremDepth, 1000.0f));
        }
        voice.ampGain += (G - voice.ampGain) * ampSmooth;
        s.gainTarget = G;
        s.ampGain = voice.ampGain;

        // State-variable low-pass.
        const float g = limit (2.0f * std::sin (piF * limit (cutoff, 20.0f, 16000.0f) / Rf), 0.0001f, 0.85f);
        const float d = limit (damping, 0.1f, 2.5f);
        const float band = voice.filterBand + g * (Y - voice.filterLow - d * voice.filterBand);
        const float low = voice.filterLow + g * band;
        voice.filterBand = limitFilterState (band);
        voice.filterLow = limitFilterState (low);
        s.band = band;
        s.low = low;

        // Envelope, level and soft clip.
        const float target = voice.active.load() ? 1.0f : 0.0f;
        // The envelope is linear both ways. It lives in a local variable and is stored once, after
        // the loop.
        if (target > env)
            env = std::min (env + attackStep, target);
        if (env > target)
            env = std::max (env - releaseStep, target);
        s.envelope = env;

        // These are stored every sample; after the call they hold the last sample's values.
        voice.currentLevel.store (env * voice.ampGain);
        voice.currentFreq.store (played);
        const float volume = voice.volumeRamp.getNextValue();
        const float out = softClip (volume * 0.5f * env * voice.ampGain * low);
        s.output = out;

        // Advance the oscillators.
        voice.oscPhase = wrapPhase (voice.oscPhase + played / R, 1.0);
        voice.subPhase = wrapPhase (voice.subPhase + 0.5 * played / R, 1.0);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.getWritePointer (ch)[i] += out;

        if (trace != nullptr)
            trace->push_back (s);
    }

    voice.envLevel.store (env);
}

// The text is cut off at 1023 characters. Doubles print with 17 significant digits so that phases
// can be compared exactly.
std::string ClassicSample::describe() const
{
    char text[1024];
    std::snprintf (text, sizeof text,
                   "LFO phase %.17g (value %.9g), wobble phase %.17g\n"
                   "mode frequency %.9g, wobbled %.9g, glided %.9g, played %.9g\n"
                   "oscillator %.9g, saturated %.9g, cutoff %.9g, damping %.9g\n"
                   "gain target %.9g, amp gain %.9g, band %.9g, low %.9g, envelope %.9g, output %.9g",
                   lfoPhase, (double) lfo, wobblePhase, (double) modeFrequency, (double) wobbled,
                   (double) glided, (double) played, (double) oscillator, (double) saturated,
                   (double) cutoff, (double) damping, (double) gainTarget, (double) ampGain, (double) band,
                   (double) low, (double) envelope, (double) output);
    return text;
}
} // namespace reference
