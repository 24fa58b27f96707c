/*
 * Drives a classic-engine voice and checks its played frequency, envelope level, amplitude gain
 * and output against values worked out by hand. ClassicVoice wraps the shared voice fixture with
 * glide off, turns seconds into sample counts and reads currentFreq after rendering, so each
 * expectation is the state after exactly that many samples. Most cases rely on a pitch of 280 Hz,
 * a depth of 24 semitones (span 3, so 280 to 1120 Hz) and a rate of 0.5, which they never set, and
 * the modulation value L enters the pitch linearly as 280 × (1 + 3L). The later tests cover the
 * output stage, spectra, clamping, hostile settings, allocation during render and the same voice
 * driven through the processor.
 */
#include <gtest/gtest.h>

#include "support/SignalAnalysis.h"
#include "support/VoiceFixture.h"

#include "engine/DubSirenSynth.h"
#include "support/AllocationCounter.h"
#include "support/HostHarness.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

using testsupport::toneMagnitude;

// A classic voice with glide and wobble off, so the played pitch is the mode's pitch.
struct ClassicVoice : testsupport::VoiceFixture
{
    // Glide is set to zero so a change of pitch or mode shows up in currentFreq at once; every
    // other setting stays as the fixture leaves it.
    explicit ClassicVoice (double sampleRate = 44100.0) : VoiceFixture (0, sampleRate)
    {
        s.porta.store (0.0f);
    }

    // Raises the gate; sweeps, steps and the envelope are all timed from this call.
    void start() { s.setActive (true); }


    // Converts seconds to samples at this voice's rate, e.g. 0.5 s at 44100 Hz is 22050; callers
    // truncate the result with (int).
    double seconds (double t) const { return t * rate; }

    // The played frequency of every sample.
    std::vector<float> freqTrace (int n)
    {
        // Renders one sample per call, so f[i] is the frequency after i + 1 samples, which is why
        // the sweep test uses (i + 1) phase steps.
        std::vector<float> f ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            s.render (buffer, 1);
            f[(size_t) i] = s.currentFreq.load();
        }
        return f;
    }

    // Frequency of the last sample after rendering n more samples.
    float freqAfter (int n)
    {
        // Renders continue from wherever the voice stands, so consecutive calls add up and tests
        // keep their own running count where timing matters.
        render (n);
        return s.currentFreq.load();
    }
};

using testsupport::allFinite;
using testsupport::peakOf;
} // namespace

// Mode 2 at pitch 280, depth 24, sine LFO, rate 0.5: 280..1120 Hz with a 4 s period,
// starting in the middle of the sweep and rising.
TEST (ClassicEngine, LfoSweepRangeAndPeriod)
{
    ClassicVoice v;
    v.start();
    // Eight seconds hold two full 4 s periods, so every checked index i also has i + period inside
    // the trace.
    const int n = (int) v.seconds (8.0);
    const auto f = v.freqTrace (n);

    // The sweep starts at L = 0.5: 280 × (1 + 0.5 × 3) = 700 Hz.
    EXPECT_NEAR (f[0], 700.0f, 0.5f);
    EXPECT_GT (f[100], f[0]);
    float lo = 1.0e9f, hi = 0.0f;
    for (float x : f)
    {
        lo = std::min (lo, x);
        hi = std::max (hi, x);
    }
    // L = 0 and L = 1 give 280 and 1120 Hz: the 24 semitone depth quadruples the pitch, but L
    // scales it linearly rather than in semitones.
    EXPECT_NEAR (lo, 280.0f, 0.2f);
    EXPECT_NEAR (hi, 1120.0f, 0.2f);

    // The step is rounded through float to match the voice's own float increment; the phase runs 0
    // to 2 per cycle, so 0.5 Hz takes 2 / (0.5 / 44100) = 176400 samples, the 4 s period.
    const double lfoStep = (double) (float) (0.5 / 44100.0);
    const int period = (int) v.seconds (4.0);
    // Every 97th sample is compared with the same point one period later and with the sine formula
    // to within 0.01%.
    for (int i = 0; i < period; i += 97)
    {
        ASSERT_NEAR (f[(size_t) i], f[(size_t) (i + period)], 0.1f) << i;
        const double phase = std::fmod ((i + 1) * lfoStep, 2.0);
        const double expected = 280.0 * (1.0 + (0.5 + 0.5 * std::sin (pi * phase)) * 3.0);
        ASSERT_NEAR (f[(size_t) i], expected, expected * 1.0e-4) << i;
    }
}

TEST (ClassicEngine, PitchModesAndLfoWaves)
{
    struct Case { int mode; int wave; int flags; double t; double expected; };
    // At 0.5 s and rate 0.5 the phase is 0.25, so the sine gives L = 0.5 + 0.5 sin(pi / 4) ≈
    // 0.854.
    const double sineAtQuarter = 280.0 * (1.0 + (0.5 + 0.5 * std::sin (pi * 0.25)) * 3.0);
    // Read back through 280 × (1 + 3L): 490 is L = 0.25, 385 is L = 0.125, 910 is L = 0.75 and
    // wave 3 is L = 1 at 0.5 s but 0 at 2.5 s. Flags 2 and 4 leave bit 1 clear and the pitch at
    // 280. Mode 4 falls through L = 0.75 then 0.5, mode 5 rises through 0.25 then 0.5. Modes 9 and
    // −3 play the same steady tone as mode 0.
    const Case cases[] = {
        { 2, 0, 1, 0.5, sineAtQuarter }, { 2, 1, 1, 0.5, 490.0 }, { 2, 2, 1, 0.5, 385.0 },
        { 2, 3, 1, 0.5, 1120.0 }, { 2, 3, 1, 2.5, 280.0 }, { 3, 1, 1, 0.5, 490.0 },
        { 2, 0, 4, 0.5, 280.0 }, { 2, 1, 3, 0.5, 490.0 }, { 2, 1, 2, 0.5, 280.0 },
        // falling and rising sweeps ignore the wave and the destinations
        { 4, 3, 0, 0.5, 910.0 }, { 4, 0, 4, 1.0, 700.0 }, { 4, 0, 0, 3.0, 280.0 },
        { 5, 2, 0, 0.5, 490.0 }, { 5, 1, 1, 1.0, 700.0 }, { 5, 0, 0, 3.0, 280.0 },
        // steady tone
        { 0, 0, 1, 0.5, 280.0 }, { 9, 0, 1, 0.5, 280.0 }, { -3, 3, 1, 0.5, 280.0 },
    };
    for (const auto& c : cases)
    {
        ClassicVoice v;
        v.s.setMode (c.mode);
        v.s.lfoWave.store (c.wave);
        v.s.modDestFlags.store (c.flags);
        v.start();
        const float f = v.freqAfter ((int) v.seconds (c.t));
        // Relative tolerance plus 0.05 Hz keeps the 280 Hz cases to about a tenth of a hertz.
        EXPECT_NEAR (f, c.expected, c.expected * 2.0e-4 + 0.05)
            << "mode " << c.mode << " wave " << c.wave << " flags " << c.flags << " t " << c.t;
    }
}

// Mode 6: each step lasts (int)(rate / (2 x modRate)) samples and the notes follow the table.
TEST (ClassicEngine, StepSequence)
{
    struct Case { double rate; float modRate; int stepLength; };
    // Step lengths are rate / (2 × modRate) truncated: 44100 / 1 = 44100, 44100 / 10 = 4410 and
    // 48000 / 1.4 = 34285.7, giving 34285.
    for (const Case c : { Case { 44100.0, 0.5f, 44100 }, Case { 44100.0, 5.0f, 4410 },
                          Case { 48000.0, 0.7f, 34285 } })
    {
        ClassicVoice v (c.rate);
        v.s.setMode (6);
        v.s.modRate.store (c.modRate);
        v.s.modDepth.store (48.0f); // neither depth nor pitch applies
        v.s.pitch.store (1000.0f);
        v.start();
        // rendered counts the samples so far, so each freqAfter renders only the gap up to the
        // next step boundary.
        int rendered = 0;
        // Ten steps run past the eight-entry table, so the wrap from the last note back to the
        // first is checked as well.
        for (int k = 0; k < 10; ++k)
        {
            // last sample of step k, then the first of step k + 1
            const int lastOfStep = (k + 1) * c.stepLength;
            const float before = v.freqAfter (lastOfStep - rendered);
            const float after = v.freqAfter (1);
            rendered = lastOfStep + 1;
            const float expectedBefore = DubSirenSynth::STEP_PITCHES[k % 8];
            const float expectedAfter = DubSirenSynth::STEP_PITCHES[(k + 1) % 8];
            ASSERT_NEAR (before, expectedBefore, expectedBefore * 1.0e-4f) << c.rate << " step " << k;
            ASSERT_NEAR (after, expectedAfter, expectedAfter * 1.0e-4f) << c.rate << " step " << k;
        }
    }
}

// Raising the rate mid-step leaves the counter past the new length; the sequence must
// move on at once rather than wait for the counter to wrap.
TEST (ClassicEngine, StepSequenceRaisedRateMovesOn)
{
    ClassicVoice v;
    v.s.setMode (6);
    v.start();
    // At the starting rate a step lasts 44100 samples, so 30000 samples in the voice still plays
    // the first note.
    EXPECT_NEAR (v.freqAfter (30000), 519.0f, 0.1f);
    v.s.modRate.store (5.0f); // step length 4410 < 30000
    v.freqAfter (1);          // last sample of the long step
    // The counter already stands past 4410, so the very next sample moves to the second note
    // instead of waiting for the counter to wrap.
    EXPECT_NEAR (v.freqAfter (1), 689.0f, 0.1f);
    // The new step then lasts a full 4410 samples: the one just rendered plus these 4409.
    EXPECT_NEAR (v.freqAfter (4409), 689.0f, 0.1f);
    EXPECT_NEAR (v.freqAfter (1), 848.0f, 0.1f);
}

// Mode 7 rises along pitch x (1 + x^2 span) for 2 s whatever the rate, then holds the top;
// a new gate rise with retrigger starts it again.
TEST (ClassicEngine, OneShotRise)
{
    // A slow and a fast rate both finish in 2 s, showing the rise ignores modRate.
    for (float modRate : { 0.5f, 7.0f })
    {
        ClassicVoice v;
        v.s.setMode (7);
        v.s.modRate.store (modRate);
        v.start();
        // At 1 s x = 0.5: 280 × (1 + 0.25 × 3) = 490 Hz.
        EXPECT_NEAR (v.freqAfter ((int) v.seconds (1.0)), 490.0f, 0.2f) << modRate;
        // At 1.5 s x = 0.75 and x² = 0.5625, giving 752.5 Hz.
        EXPECT_NEAR (v.freqAfter ((int) v.seconds (0.5)), 280.0f * (1.0f + 0.5625f * 3.0f), 0.3f);
        EXPECT_NEAR (v.freqAfter ((int) v.seconds (0.5)), 1120.0f, 0.2f);
        // The top is reached at 2 s and sweepDone is then set.
        EXPECT_TRUE (v.s.sweepDone);
        EXPECT_NEAR (v.freqAfter ((int) v.seconds (3.0)), 1120.0f, 0.2f);

        // Retrigger is still at its starting value here, and the gate cycle restarts the rise from
        // the pitch.
        v.s.setActive (false);
        v.render ((int) v.seconds (0.4));
        v.s.setActive (true);
        EXPECT_NEAR (v.freqAfter ((int) v.seconds (1.0)), 490.0f, 0.2f) << "restarted";

        // without retrigger the rise is not restarted by the gate
        v.render ((int) v.seconds (1.5));
        // The extra 1.5 s bring the restarted rise to its top before retrigger is turned off.
        v.s.lfoRetrig.store (false);
        v.s.setActive (false);
        v.render ((int) v.seconds (0.4));
        v.s.setActive (true);
        // Just 100 samples after the new gate the frequency is still at the top, so the rise did
        // not restart.
        EXPECT_NEAR (v.freqAfter (100), 1120.0f, 0.2f);
    }
}

// Mode 1, depth 12, no glide: the bend raises 280 Hz to 560 Hz along a straight line in
// 120 ms and returns in 120 ms.
TEST (ClassicEngine, ManualBendIsLinear)
{
    ClassicVoice v;
    v.s.setMode (1);
    v.s.modDepth.store (12.0f);
    v.start();
    EXPECT_NEAR (v.freqAfter (1000), 280.0f, 0.1f);
    v.s.bend.store (true);
    const int full = (int) std::lround (0.12 * 44100.0); // 5292 samples
    struct Point { int after; float expected; };
    // Quarter steps along the line: 280 + 280 × 0.25 = 350, then 420, then 560 after the full 5292
    // samples, where it holds.
    for (const Point p : { Point { full / 4, 350.0f }, Point { full / 4, 420.0f }, Point { full / 2, 560.0f },
                           Point { 1000, 560.0f } })
        EXPECT_NEAR (v.freqAfter (p.after), p.expected, 0.2f);
    v.s.bend.store (false);
    // The release retraces the same line at the same speed: half of 120 ms takes 560 back to 420.
    EXPECT_NEAR (v.freqAfter (full / 2), 420.0f, 0.2f);
    EXPECT_NEAR (v.freqAfter (full / 2), 280.0f, 0.2f);
    v.render (2);
    // The bend amount itself returns to exactly zero, not merely close to it.
    EXPECT_EQ (v.s.manualBend, 0.0f);
}

TEST (ClassicEngine, WobbleAndGlide)
{
    struct Case { bool on; float depth; double t; float expected; };
    // Wobble at 5 Hz has a 0.2 s period: at 0.05 s it is at its top, 400 × 2^(12/12) = 800, and at
    // 0.15 s at its bottom, 200, so its depth is in semitones. The 0.001 depth case only has to
    // stay within 0.08 Hz of 400.
    const Case cases[] = { { true, 12.0f, 0.05, 800.0f }, { true, 12.0f, 0.15, 200.0f },
                           { true, 7.0f, 0.05, 400.0f * std::pow (2.0f, 7.0f / 12.0f) },
                           { false, 12.0f, 0.05, 400.0f }, { true, 0.001f, 0.05, 400.0f } };
    for (const auto& c : cases)
    {
        ClassicVoice v;
        v.s.setMode (0);
        v.s.pitch.store (400.0f);
        v.s.lfo2On.store (c.on);
        v.s.lfo2Rate.store (5.0f);
        v.s.lfo2Depth.store (c.depth);
        v.start();
        EXPECT_NEAR (v.freqAfter ((int) v.seconds (c.t)), c.expected, c.expected * 2.0e-4f) << c.depth << " " << c.t;
    }

    // glide: 80 ms time constant from the restarted 280 Hz toward 560 Hz
    ClassicVoice g;
    g.s.setMode (0);
    g.s.porta.store (0.08f);
    g.start();
    g.render (64);
    g.s.pitch.store (560.0f);
    // The pitch changes 64 samples after the start, so glide runs from 280 Hz; after one 80 ms
    // time constant it has covered 1 − e^−1 ≈ 63% of the 280 Hz gap, about 457 Hz.
    const float expected = 280.0f + 280.0f * (1.0f - std::exp (-1.0f));
    EXPECT_NEAR (g.freqAfter ((int) g.seconds (0.08)), expected, 1.0f);
}

// 8 ms linear attack; linear release over the decay time (clamped to 0.01..5 s).
TEST (ClassicEngine, EnvelopeIsLinear)
{
    struct Case { float decay; double releaseSeconds; };
    // Decay 0 is raised to 0.01 s, 9 is lowered to 5 s, and NaN falls back to 0.3 s.
    for (const Case c : { Case { 0.3f, 0.3 }, Case { 0.0f, 0.01 }, Case { 9.0f, 5.0 },
                          Case { std::numeric_limits<float>::quiet_NaN(), 0.3 } })
    {
        ClassicVoice v;
        v.s.decay.store (c.decay);
        v.start();
        v.render (176);
        // The 8 ms attack is 352.8 samples at 44100 Hz, so after 176 samples the level is 176 /
        // 352.8 ≈ 0.499.
        EXPECT_NEAR (v.s.envLevel.load(), 176.0f / 352.8f, 1.0e-4f);
        v.render (176);
        EXPECT_NEAR (v.s.envLevel.load(), 352.0f / 352.8f, 1.0e-4f);
        v.render (1);
        // Sample 353 passes the end of the attack and the level holds at exactly 1.
        EXPECT_EQ (v.s.envLevel.load(), 1.0f);
        v.render (2000);

        v.s.setActive (false);
        // 0.3 s gives 13230 samples; the 0.01 s clamp gives 441.
        const int releaseSamples = (int) std::lround (c.releaseSeconds * 44100.0);
        v.render (releaseSamples / 4);
        EXPECT_NEAR (v.s.envLevel.load(), 0.75f, 2.0e-3f) << c.decay;
        v.render (releaseSamples / 4);
        EXPECT_NEAR (v.s.envLevel.load(), 0.5f, 2.0e-3f) << c.decay;
        // a straight line down to 0, reached after the decay time
        int toZero = releaseSamples / 2;
        // Steps in blocks of 8 until the level reaches 0, stopping at twice the expected length so
        // a release that never ends fails instead of looping on.
        while (v.s.envLevel.load() > 0.0f && toZero < releaseSamples * 2)
        {
            v.render (8, 8);
            toZero += 8;
        }
        // Zero must arrive at the decay time, within 0.2% plus one block.
        EXPECT_NEAR (toZero, releaseSamples, releaseSamples * 0.002 + 8) << c.decay;
    }
}

// A running tremolo replaces the LFO's amplitude modulation; below 0.01 depth it is off.
TEST (ClassicEngine, TremoloAndAmplitudeModulation)
{
    struct Case { float tremRate; float tremDepth; int flags; double t; float expectedGain; };
    // 4 Hz has a 0.25 s period, so 0.35 and 0.45 s fall at the same point of the cycle as 0.1 and
    // 0.2 s; equal gains with flags 0 and 4 show a running tremolo ignores the amplitude
    // destination.
    const Case cases[] = {
        { 4.0f, 0.5f, 4, 0.1, 1.0f }, { 4.0f, 0.5f, 4, 0.2, 0.5f }, { 4.0f, 0.5f, 0, 0.35, 1.0f },
        { 4.0f, 0.5f, 0, 0.45, 0.5f },
        // tremolo off: the LFO amplitude destination applies, 1 - 0.8 L
        { 4.0f, 0.01f, 4, 1.0, 0.2f }, { 0.01f, 0.9f, 4, 2.5, 1.0f - 0.8f * (0.5f - 0.5f * std::sqrt (0.5f)) },
        { 0.0f, 0.0f, 0, 1.0, 1.0f },
    };
    // With depth 0.01 at 1 s the sine LFO is at phase 0.5, L = 1, gain 0.2; with rate 0.01 at 2.5
    // s the phase is 1.25, L = 0.5 − 0.5 √0.5 ≈ 0.146, gain ≈ 0.883.
    for (const auto& c : cases)
    {
        ClassicVoice v;
        v.s.tremRate.store (c.tremRate);
        v.s.tremDepth.store (c.tremDepth);
        v.s.modDestFlags.store (c.flags);
        v.start();
        v.render ((int) v.seconds (c.t));
        EXPECT_NEAR (v.s.ampGain, c.expectedGain, 2.0e-3f) << c.tremRate << " " << c.tremDepth << " " << c.t;
        // The reported level is exactly the envelope times the amplitude gain.
        EXPECT_FLOAT_EQ (v.s.currentLevel.load(), v.s.envLevel.load() * v.s.ampGain);
    }
}

// The output scales exactly with the volume below the soft clip, and never leaves +-1.
TEST (ClassicEngine, OutputStage)
{
    // 0.7 is exactly twice 0.35 and doubling a float is exact, so below the clip each sample of b
    // must equal twice a's, bit for bit.
    ClassicVoice a, b;
    a.s.volume.store (0.35f);
    b.s.volume.store (0.7f);
    a.start();
    b.start();
    const auto outA = a.render (20000);
    const auto outB = b.render (20000);
    // A peak below 0.95 shows the soft clip is not reached, so the comparison covers only the
    // linear part.
    ASSERT_LT (peakOf (outB), 0.95f);
    EXPECT_GT (peakOf (outB), 0.05f);
    for (size_t i = 0; i < outA.size(); ++i)
        ASSERT_EQ (outA[i] * 2.0f, outB[i]) << i;

    ClassicVoice loud;
    // Volume 20 on waveform 3 drives the clip hard; the peak nears 1 but never passes it.
    loud.s.volume.store (20.0f);
    loud.s.waveform.store (3);
    loud.start();
    const auto clipped = loud.render (20000);
    EXPECT_GT (peakOf (clipped), 0.95f);
    EXPECT_LE (peakOf (clipped), 1.0f);
}

TEST (ClassicEngine, NeverExceedsUnityForAnySetting)
{
    // Thirty combinations: five waveforms, flags for no, filter and all destinations, and tone at
    // both ends, each at full volume with the sub on and a fast LFO.
    for (int wave = 0; wave < 5; ++wave)
        for (int flags : { 0, 2, 7 })
            for (float toneValue : { 0.0f, 1.0f })
            {
                ClassicVoice v;
                v.s.waveform.store (wave);
                v.s.modDestFlags.store (flags);
                v.s.tone.store (toneValue);
                v.s.volume.store (1.0f);
                v.s.subOn.store (true);
                v.s.modRate.store (8.0f);
                v.start();
                const auto out = v.render (8000);
                ASSERT_LE (peakOf (out), 1.0f) << wave << " " << flags;
                // The lower bound shows every combination makes sound, so silence cannot pass the
                // upper bound.
                ASSERT_GT (peakOf (out), 0.01f) << wave << " " << flags;
            }
}

// Steady 440 Hz: the fundamental dominates its neighbours; the sub sounds an octave down
// at 0.12 when off and about three times that when on.
TEST (ClassicEngine, SpectrumOfSteadyTone)
{
    // Index 0 holds the ratio without the sub, index 1 with it.
    double subRatio[2] = {};
    for (bool sub : { false, true })
    {
        ClassicVoice v (48000.0);
        v.s.setMode (0);
        v.s.pitch.store (440.0f);
        v.s.waveform.store (0);
        v.s.subOn.store (sub);
        v.start();
        // The first 0.1 s is discarded so the measured second holds only the settled tone.
        v.render (4800);
        const auto out = v.render (48000);
        const double fundamental = toneMagnitude (out, 440.0, 48000.0);
        // 400 and 480 Hz lie 40 Hz either side; the fundamental must beat both tenfold.
        EXPECT_GT (fundamental, 10.0 * toneMagnitude (out, 400.0, 48000.0));
        EXPECT_GT (fundamental, 10.0 * toneMagnitude (out, 480.0, 48000.0));
        subRatio[sub ? 1 : 0] = toneMagnitude (out, 220.0, 48000.0) / fundamental;
    }
    EXPECT_GT (subRatio[0], 0.02);
    // The two sub levels should relate as 0.35 to 0.12, about 2.9, within 0.9.
    EXPECT_NEAR (subRatio[1] / subRatio[0], 0.35 / 0.12, 0.9);
}

// A darker tone cuts the upper harmonics of a pulse; the filter destination opens it.
TEST (ClassicEngine, ToneFilterShapesHarmonics)
{
    // Returns the level at 2000 Hz, the fifth harmonic of 400, divided by the level at 400.
    auto fifthOverFirst = [] (float toneValue, int flags)
    {
        ClassicVoice v (48000.0);
        v.s.setMode (0);
        v.s.pitch.store (400.0f);
        v.s.tone.store (toneValue);
        v.s.modDestFlags.store (flags);
        v.s.lfoWave.store (3); // L = 1 for the first second
        v.start();
        // 4800 + 24000 samples end at 0.6 s, inside the first second where L = 1, so the filter
        // destination applies in full throughout.
        v.render (4800);
        const auto out = v.render (24000);
        return toneMagnitude (out, 2000.0, 48000.0) / toneMagnitude (out, 400.0, 48000.0);
    };
    const double dark = fifthOverFirst (0.0f, 0);
    const double bright = fifthOverFirst (1.0f, 0);
    const double darkOpened = fifthOverFirst (0.0f, 2);
    EXPECT_GT (bright, 10.0 * dark);
    // Flag 2, the filter destination, must at least double the dark tone's fifth harmonic.
    EXPECT_GT (darkOpened, 2.0 * dark);
}

TEST (ClassicEngine, PlayedFrequencyIsClamped)
{
    struct Case { float pitch; float depth; int mode; float expected; };
    // 3000 Hz with depth 48 (span 15) ends its 2 s rise at 48000 Hz and is clamped to 16000; 10
    // and −50 Hz are raised to 20. The checks are exact, so the limits themselves come back.
    for (const Case c : { Case { 3000.0f, 48.0f, 7, 16000.0f }, Case { 10.0f, 0.0f, 0, 20.0f },
                          Case { -50.0f, 0.0f, 0, 20.0f } })
    {
        ClassicVoice v;
        v.s.pitch.store (c.pitch);
        v.s.modDepth.store (c.depth);
        v.s.setMode (c.mode);
        v.start();
        EXPECT_EQ (v.freqAfter ((int) v.seconds (2.5)), c.expected) << c.pitch;
    }
}

// Hostile settings render finite audio for 10 s, and the voice sounds again once they
// are put right.
TEST (ClassicEngine, HostileValuesStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; std::function<void (DubSirenSynth&)> apply; };
    const Case cases[] = {
        { "tone -100", [] (DubSirenSynth& s) { s.tone.store (-100.0f); } },
        { "tone 1e20", [] (DubSirenSynth& s) { s.tone.store (1.0e20f); } },
        { "depth 1e6", [] (DubSirenSynth& s) { s.modDepth.store (1.0e6f); } },
        { "depth -1e6 mode 4", [] (DubSirenSynth& s) { s.modDepth.store (-1.0e6f); s.setMode (4); } },
        { "pitch NaN", [=] (DubSirenSynth& s) { s.pitch.store (nan); s.requestRestart(); } },
        { "pitch 1e30 glide", [] (DubSirenSynth& s) { s.pitch.store (1.0e30f); s.porta.store (0.1f); } },
        { "all NaN", [=] (DubSirenSynth& s)
          {
              for (auto* f : { &s.pitch, &s.volume, &s.modRate, &s.modDepth, &s.tone, &s.porta, &s.tremRate,
                               &s.tremDepth, &s.decay, &s.lfo2Rate, &s.lfo2Depth, &s.lfoStartPh })
                  f->store (nan);
              s.requestRestart();
          } },
        { "all inf", [=] (DubSirenSynth& s)
          {
              for (auto* f : { &s.pitch, &s.volume, &s.modRate, &s.modDepth, &s.tone, &s.porta, &s.tremRate,
                               &s.tremDepth, &s.decay, &s.lfo2Rate, &s.lfo2Depth })
                  f->store (inf);
          } },
        { "tremolo inf depth", [=] (DubSirenSynth& s) { s.tremRate.store (4.0f); s.tremDepth.store (inf); } },
        { "tremolo 1e30", [] (DubSirenSynth& s) { s.tremRate.store (1.0e30f); s.tremDepth.store (1.0e30f); } },
        { "rate 0 steps", [] (DubSirenSynth& s) { s.modRate.store (0.0f); s.setMode (6); } },
        { "rate -5 steps", [] (DubSirenSynth& s) { s.modRate.store (-5.0f); s.setMode (6); } },
        { "rate 1e9 falling", [] (DubSirenSynth& s) { s.modRate.store (1.0e9f); s.setMode (4); } },
        { "wobble 1e6", [] (DubSirenSynth& s) { s.lfo2Depth.store (1.0e6f); s.lfo2Rate.store (-1.0e9f); } },
        { "volume 1e30", [] (DubSirenSynth& s) { s.volume.store (1.0e30f); } },
        { "volume -inf", [=] (DubSirenSynth& s) { s.volume.store (-inf); } },
        { "porta tiny", [] (DubSirenSynth& s) { s.porta.store (1.0e-30f); s.pitch.store (3000.0f); } },
        { "odd ints", [] (DubSirenSynth& s) { s.waveform.store (-7); s.lfoWave.store (99); s.modDestFlags.store (-1); s.setMode (1234); } },
    };
    // Each case gets a fresh voice, renders 10 s with the broken settings, then is reset to sane
    // values to show it can sound again.
    for (const auto& c : cases)
    {
        ClassicVoice v;
        c.apply (v.s);
        v.start();
        const auto out = v.render ((int) v.seconds (10.0));
        ASSERT_TRUE (allFinite (out)) << c.name;
        EXPECT_LE (peakOf (out), 1.0f) << c.name;
        EXPECT_TRUE (std::isfinite (v.s.currentFreq.load())) << c.name;
        EXPECT_TRUE (std::isfinite (v.s.currentLevel.load())) << c.name;

        // Every float is zeroed first so those not set below, such as glide and tremolo, hold a
        // plain value after the hostile case.
        for (auto* f : { &v.s.pitch, &v.s.volume, &v.s.modRate, &v.s.modDepth, &v.s.tone, &v.s.porta,
                         &v.s.tremRate, &v.s.tremDepth, &v.s.decay, &v.s.lfo2Rate, &v.s.lfo2Depth, &v.s.lfoStartPh })
            f->store (0.0f);
        v.s.pitch.store (300.0f);
        v.s.volume.store (0.7f);
        v.s.modRate.store (0.5f);
        v.s.tone.store (0.5f);
        v.s.decay.store (0.3f);
        v.s.waveform.store (3);
        v.s.setMode (2);
        const auto after = v.render (20000);
        EXPECT_TRUE (allFinite (after)) << c.name;
        // Audible output after the reset shows the hostile values left nothing behind that keeps
        // the voice silent.
        EXPECT_GT (peakOf (after), 0.05f) << c.name << " recovers";
    }
}

TEST (ClassicEngine, UnusableRateRendersSilence)
{
    // A voice built at a zero, negative or NaN rate must output exact silence and only finite
    // samples.
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        ClassicVoice v (rate);
        v.start();
        const auto out = v.render (4096);
        EXPECT_EQ (peakOf (out), 0.0f);
        EXPECT_TRUE (allFinite (out));
    }
}

TEST (ClassicEngine, RenderAllocatesNothing)
{
    ClassicVoice v (48000.0);
    v.s.waveform.store (2);
    v.s.tremRate.store (3.0f);
    v.s.tremDepth.store (0.5f);
    v.start();
    // One block is rendered before counting so work done on the first render stays outside the
    // count.
    v.render (512);
    std::size_t count = 0;
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            v.s.render (v.buffer, 512);
        // The count is read while the counter is still in scope.
        count = counter.count();
    }
    EXPECT_EQ (count, 0u);
}

// Through the processor: a steady classic tone comes out at its pitch, and once the
// release is over the processor stops rendering the voice.
TEST (ClassicEngine, ThroughTheProcessor)
{
    // 48 kHz with 512-sample blocks; engine 0 is the classic voice.
    testsupport::HostHarness h (48000.0, 512);
    auto& synth = h.processor().synth;
    synth.setEngine (0);
    synth.setMode (0);
    synth.pitch.store (440.0f);
    synth.setActive (true);
    // The first 0.1 s is discarded so the measured 0.5 s holds only the settled tone.
    h.renderSeconds (0.1);
    const auto out = h.renderSeconds (0.5);
    ASSERT_TRUE (testsupport::allFinite (out));
    EXPECT_LE (testsupport::peakOf (out), 1.0f);
    const double fundamental = toneMagnitude (out, 440.0, 48000.0);
    EXPECT_GT (fundamental, 0.02);
    EXPECT_GT (fundamental, 10.0 * toneMagnitude (out, 470.0, 48000.0));
    EXPECT_NEAR (synth.currentFreq.load(), 440.0f, 0.2f);

    synth.setActive (false);
    // 0.35 s is past the 0.3 s release, so the envelope must be exactly 0.
    h.renderSeconds (0.35); // decay 0.3 s
    EXPECT_EQ (synth.envLevel.load(), 0.0f);
    const double phase = synth.oscPhase;
    h.renderSeconds (0.1);
    // An unchanged oscillator phase after another 0.1 s shows the processor stops rendering the
    // voice once it is silent.
    EXPECT_EQ (synth.oscPhase, phase); // the silent voice is skipped
}
