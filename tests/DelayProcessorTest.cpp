/*
 * Tests the echo loop, DelayProcessor: its defaults and clamping setters, the filter sets it
 * designs and hands to the audio thread, the loop's timing, clipping, freeze, throw and
 * sample-and-hold behaviour, hostile values, allocation-free blocks, and its place inside the full
 * processor. Coefficients are checked against independent double-precision designs, and signals
 * against a plain direct-form biquad. The helper `run` stages input with stageInput, then calls
 * processLoop block by block and collects the left channel. prepare must come before processing:
 * it sizes the lines, and before it millisecond times turn into zero samples. A redesigned set is
 * only published; it reaches the filters at applyPendingCoefficients or at the start of
 * processLoop.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "reference/EchoLoopReference.h"
#include "support/HostHarness.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace
{
// NaN and infinity are fed to setters and raw fields to show they are clamped, ignored or kept
// finite.
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();

// Independent second-order designs, in double, normalised to a0 = 1: b0, b1, b2, a1, a2.
std::array<double, 5> designLowPass (double sr, double f, double q)
{
    // Bilinear design with prewarping, n = cot(pi f / sr). At f = sr/4 with q = 0.707: n = 1, c =
    // 1/(1 + 1.414 + 1) ≈ 0.293, so b = 0.293, 0.586, 0.293, a1 = 0 and a2 = 0.293 × 0.586 ≈
    // 0.172.
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * f / sr);
    const double c = 1.0 / (1.0 + n / q + n * n);
    return { c, 2.0 * c, c, 2.0 * c * (1.0 - n * n), c * (1.0 - n / q + n * n) };
}

std::array<double, 5> designHighPass (double sr, double f, double q)
{
    // The high-pass uses n = tan(pi f / sr), not its inverse, and b1 changes sign. At f = sr/4 it
    // gives the same c and a2 as the low-pass, with b1 = -0.586 and a1 = 0.
    const double n = std::tan (juce::MathConstants<double>::pi * f / sr);
    const double c = 1.0 / (1.0 + n / q + n * n);
    return { c, -2.0 * c, c, 2.0 * c * (n * n - 1.0), c * (1.0 - n / q + n * n) };
}

// The set designed for a pair, and what its two filters run: the set itself while the filter is
// switched in, the pass-through while it is switched out.
void expectCoefficients (const DelayProcessor& d, const DelayProcessor::Filter* pair,
                         const std::array<double, 5>& expected, const char* what)
{
    // Tags every failure below with the filter's name, because one test checks several pairs.
    SCOPED_TRACE (what);
    // The two channels must point at one coefficient object, so a handover reaches both at once.
    ASSERT_EQ (pair[0].coefficients.get(), pair[1].coefficients.get()) << "both channels share one set";
    // Finds the glide that belongs to the pair by comparing the pointer with each of the
    // processor's filter arrays; any pair that is none of the first four counts as the tape
    // high-pass.
    const int index = pair == d.hpFilter ? DelayProcessor::hpPair
                      : pair == d.lpFilter ? DelayProcessor::lpPair
                      : pair == d.dampFilter ? DelayProcessor::dampPair
                      : pair == d.tapeLPFilter ? DelayProcessor::tapeLPPair : DelayProcessor::tapeHPPair;
    const auto& glide = d.glides[index];
    // A glide still moving would leave running coefficients between two sets, so they could not be
    // compared with one design.
    ASSERT_FALSE (glide.moving());
    const std::array<double, 5> passThrough { 1.0, 0.0, 0.0, 0.0, 0.0 };
    // A switched-out filter runs the identity {1, 0, 0, 0, 0}, while `designed` still holds the
    // set for its frequency.
    const auto& running = glide.switchedOut ? passThrough : expected;
    const auto& c = pair[0].coefficients->coefficients;
    // Five numbers, in the designs' order b0, b1, b2, a1, a2, so index k lines up with the
    // reference arrays.
    ASSERT_EQ (c.size(), 5);
    for (size_t k = 0; k < 5; ++k)
    {
        // The tolerance is absolute (1e-6) for small coefficients and relative for those above 1
        // in size.
        EXPECT_NEAR (glide.designed[k], expected[k], 1.0e-6 * juce::jmax (1.0, std::abs (expected[k]))) << "designed, k=" << k;
        EXPECT_NEAR (c[(int) k], running[k], 1.0e-6 * juce::jmax (1.0, std::abs (running[k]))) << "running, k=" << k;
    }
}

// Plain biquad in double (direct form I) for reference signals.
struct RefBiquad
{
    // Coefficients in the design order; the feedback terms a1 and a2 are subtracted.
    std::array<double, 5> c;
    // The two previous inputs and outputs; they start at zero, so the first output is b0 × x.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator() (double x)
    {
        const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        // History shifts only after y is computed, so the next call sees this sample as x1 and y1.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

// A clean echo: no wow, flutter, drive, damping or sample-and-hold.
void makeClean (DelayProcessor& d)
{
    // With every modulation off, the read point sits exactly one delay behind the write point, and
    // mix and output at 1 make the heard signal the unscaled echo.
    d.wowDepth = 0.0f;
    d.flutterDepth = 0.0f;
    d.saturation = 0.0f;
    d.damp = 0.0f;
    d.sandHOn = false;
    d.mix = 1.0f;
    d.output = 1.0f;
    // All three input bands: no band filter in the way.
    d.bandLow = true;
    // The band high-pass is switched out directly as well, so only the tape head filters shape the
    // echo.
    d.hpOn = false;
}

// Runs the loop for numSamples in blocks, optionally staging `input` (both channels) as it
// goes; returns the heard left channel.
std::vector<float> run (DelayProcessor& d, int numSamples, const std::vector<float>& input = {},
                        float send = 1.0f, int block = 480, std::vector<float>* right = nullptr)
{
    // Reserved up front so the collected samples need no regrowth while the loop runs.
    std::vector<float> heard;
    heard.reserve ((size_t) numSamples);
    juce::AudioBuffer<float> out (2, block);
    std::vector<float> chunk ((size_t) block);
    // The last block may be shorter: 40000 samples in blocks of 480 are 83 full blocks and then
    // one of 160.
    for (int pos = 0; pos < numSamples; pos += block)
    {
        const int n = juce::jmin (block, numSamples - pos);
        // Input is staged only while the block starts inside it, padded with zeros past its end; a
        // one-sample impulse becomes [1, 0, 0, …] in the first block and nothing after.
        if (pos < (int) input.size())
        {
            for (int i = 0; i < n; ++i)
                chunk[(size_t) i] = pos + i < (int) input.size() ? input[(size_t) (pos + i)] : 0.0f;
            // Both channels get the same chunk; `send` scales what goes onto the tape.
            d.stageInput (chunk.data(), chunk.data(), n, send);
        }
        // Cleared each block so nothing from the last block stays in the buffer.
        out.clear();
        d.processLoop (out, 0, n);
        // Only the left channel is returned; the right is collected when the caller passes a
        // vector for it.
        heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + n);
        if (right != nullptr)
            right->insert (right->end(), out.getReadPointer (1), out.getReadPointer (1) + n);
    }
    return heard;
}

// `to` defaults to npos and is capped at the vector's size, so leaving it out means "to the end";
// a `from` past the end gives 0.
float peakOf (const std::vector<float>& v, size_t from = 0, size_t to = std::string::npos)
{
    float p = 0.0f;
    for (size_t i = from; i < juce::jmin (to, v.size()); ++i)
        p = juce::jmax (p, std::abs (v[i]));
    return p;
}

// The largest magnitude anywhere in either channel of the delay line, over its whole length.
float linePeak (const DelayProcessor& d)
{
    return juce::jmax (d.delayLine.getMagnitude (0, 0, d.bufferLength), d.delayLine.getMagnitude (1, 0, d.bufferLength));
}

// Phase is taken from the sample index, so every sine starts at zero.
std::vector<float> sine (double hz, double sr, int n, float amp)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sr);
    return v;
}
} // namespace

//==============================================================================
TEST (DelayProcessorRecord, Defaults)
{
    DelayProcessor d;
    // Before prepare the line is one sample long and the rate is 44.1 kHz.
    EXPECT_EQ (d.bufferLength, 1);
    EXPECT_DOUBLE_EQ (d.sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (d.delayMs.load(), 375.0f);
    EXPECT_FLOAT_EQ (d.feedback.load(), 0.31f);
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.05f);
    EXPECT_FLOAT_EQ (d.appliedFeedbackRamp, 0.05f);
    EXPECT_FLOAT_EQ (d.mix.load(), 1.0f);
    EXPECT_FLOAT_EQ (d.output.load(), 1.0f);
    EXPECT_FLOAT_EQ (d.wowRate.load(), 0.5f);
    EXPECT_FLOAT_EQ (d.wowDepth.load(), 0.4f);
    EXPECT_FLOAT_EQ (d.flutterRate.load(), 6.0f);
    EXPECT_FLOAT_EQ (d.flutterDepth.load(), 0.08f);
    EXPECT_FLOAT_EQ (d.saturation.load(), 1.5f);
    EXPECT_FLOAT_EQ (d.tapeLPFreq.load(), 4500.0f);
    EXPECT_FLOAT_EQ (d.sandHRate.load(), 2.0f);
    EXPECT_FLOAT_EQ (d.sandHDepth.load(), 100.0f);
    // The filter fields as updateBandFilter derives them from the bands below.
    EXPECT_FLOAT_EQ (d.hpFreq.load(), 200.0f);
    EXPECT_FLOAT_EQ (d.lpFreq.load(), 20000.0f);
    EXPECT_TRUE (d.hpOn.load());
    EXPECT_FALSE (d.lpOn.load());
    EXPECT_FALSE (d.bandLow.load());
    EXPECT_TRUE (d.bandMid.load());
    EXPECT_TRUE (d.bandTop.load());
    EXPECT_TRUE (d.enabled.load());
    EXPECT_FALSE (d.freeze.load());
    EXPECT_FALSE (d.sandHOn.load());
    // No sample counts before prepare: the millisecond time is kept, but not converted.
    EXPECT_EQ (d.delaySamples.load(), 0);
    EXPECT_EQ (d.sandHSamples.load(), 0);
    EXPECT_FLOAT_EQ (d.crossoverLow, 200.0f);
    EXPECT_FLOAT_EQ (d.crossoverHigh, 4500.0f);
}

TEST (DelayProcessorRecord, SetDelayMsTable)
{
    DelayProcessor d;
    d.prepare (48000.0);
    // 192000 samples is 4 s at 48 kHz.
    ASSERT_EQ (d.bufferLength, 192000);

    struct Case { float ms; float stored; int samples; };
    // The stored time is clamped to 1 .. 2000 ms and converted at 48 samples per ms (375 → 18000).
    // The rows run on one processor in order, so the NaN row finds the 5 ms the row before it
    // left.
    const Case cases[] = {
        { 0.5f, 1.0f, 48 },
        { 5000.0f, 2000.0f, 96000 },
        { 375.0f, 375.0f, 18000 },
        { 2000.0f, 2000.0f, 96000 },
        { -3.0f, 1.0f, 48 },
        { infF, 2000.0f, 96000 },
        { 5.0f, 5.0f, 240 },
        { nanF, 5.0f, 240 },  // not a number: the time stays as it was
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        d.setDelayMs (c.ms);
        EXPECT_FLOAT_EQ (d.delayMs.load(), c.stored);
        EXPECT_EQ (d.delaySamples.load(), c.samples);
        // setDelayMs moves the sample-and-hold's delay together with the plain delay.
        EXPECT_EQ (d.sandHSamples.load(), c.samples);
    }
}

TEST (DelayProcessorRecord, ConversionBeforeAndAfterPrepare)
{
    DelayProcessor d;
    d.setDelayMs (375.0f);
    EXPECT_FLOAT_EQ (d.delayMs.load(), 375.0f);
    // No rate yet, so every conversion gives 0.
    EXPECT_EQ (d.delaySamples.load(), 0);
    EXPECT_EQ (d.sandHSamples.load(), 0);
    EXPECT_EQ (d.msToSamples (375.0), 0);

    d.prepare (44100.0);
    // prepare converts the stored 375 ms: 375 × 44.1 = 16537.5 becomes 16537.
    EXPECT_EQ (d.delaySamples.load(), 16537);
    EXPECT_EQ (d.sandHSamples.load(), 16537);
    // The smoothed delay starts at its target, so the first blocks do not glide in from zero.
    EXPECT_FLOAT_EQ (d.smoothedDelay, 16537.0f);

    struct Case { double ms; int samples; };
    // Conversion is held to 1 .. 176399, one less than the 4 s line at 44.1 kHz; 1 ms = 44.1 → 44,
    // and NaN, zero and negative times all give 1.
    const Case cases[] = {
        { 1.0, 44 }, { 0.01, 1 }, { 0.0, 1 }, { -10.0, 1 }, { std::nan (""), 1 },
        { 1.0e12, 176399 }, { std::numeric_limits<double>::infinity(), 176399 }, { 3999.99, 176399 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (d.msToSamples (c.ms), c.samples) << c.ms;
}

TEST (DelayProcessorRecord, SetFeedbackTable)
{
    DelayProcessor d;
    d.prepare (48000.0);
    struct Case { float fb; float stored; };
    // Feedback is clamped to 0 .. 1.15; NaN keeps the 0.5 from the row before and infinity gives
    // 1.15.
    const Case cases[] = { { -0.2f, 0.0f }, { 1.3f, 1.15f }, { 0.5f, 0.5f }, { nanF, 0.5f }, { infF, 1.15f } };
    for (const auto& c : cases)
    {
        // Set before each call to show that setFeedback puts the ramp back to the quick 0.05.
        d.feedbackRamp = 2.2f;
        d.setFeedback (c.fb);
        EXPECT_FLOAT_EQ (d.feedback.load(), c.stored) << c.fb;
        EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.05f);
    }
}

TEST (DelayProcessorRecord, PrepareAndReset)
{
    DelayProcessor d;
    d.setFeedback (0.6f);
    d.prepare (48000.0);
    EXPECT_EQ (d.delayLine.getNumChannels(), 2);
    EXPECT_EQ (d.delayLine.getNumSamples(), 192000);
    EXPECT_EQ (d.inputLine.getNumSamples(), 192000);
    // The feedback smoother starts at the feedback set before prepare, so there is no ramp up from
    // zero.
    EXPECT_FLOAT_EQ (d.feedbackSmoother.getCurrentValue(), 0.6f);
    EXPECT_FLOAT_EQ (d.feedbackSmoother.getTargetValue(), 0.6f);
    EXPECT_FLOAT_EQ (d.inputGain.getCurrentValue(), 1.0f);

    // Make a tail, then reset: lines, position and phases back to rest, settings kept.
    d.setDelayMs (10.0f);
    // A 10 ms echo of a 2400-sample sine fills the line with a tail to clear.
    run (d, 4800, sine (440.0, 48000.0, 2400, 0.5f));
    ASSERT_GT (linePeak (d), 0.1f);
    // Set to show that reset keeps the sample-and-hold phase while it zeroes the wow and flutter
    // phases.
    d.sandHPhase = 0.3;
    // Changed before reset, so reset must snap the smoothed delay to 960 rather than glide to it.
    d.setDelayMs (20.0f);
    d.freeze = true;
    d.reset();
    EXPECT_EQ (linePeak (d), 0.0f);
    EXPECT_EQ (d.inputLine.getMagnitude (0, 0, d.bufferLength), 0.0f);
    EXPECT_EQ (d.writePos, 0);
    EXPECT_EQ (d.wowPhase, 0.0);
    EXPECT_EQ (d.flutterPhase, 0.0);
    EXPECT_EQ (d.sandHPhase, 0.3);
    EXPECT_EQ (d.delaySamples.load(), 960);
    EXPECT_FLOAT_EQ (d.smoothedDelay, 960.0f);
    EXPECT_FLOAT_EQ (d.feedback.load(), 0.6f);
    EXPECT_TRUE (d.freeze.load());

    // Nothing of the old tail survives: silence in, silence out.
    d.freeze = false;
    // After reset the output must be exactly zero, not just quiet.
    const auto after = run (d, 4800);
    EXPECT_EQ (peakOf (after), 0.0f);

    // A new rate resizes the lines.
    d.prepare (96000.0);
    // 384000 is 4 s at 96 kHz, and the stored 20 ms becomes 1920 samples.
    EXPECT_EQ (d.delayLine.getNumSamples(), 384000);
    EXPECT_EQ (d.delaySamples.load(), 1920);
}

//==============================================================================
TEST (DelayProcessorFilters, BandTable)
{
    // The band switches choose the filters, with crossovers at 200 and 4500 Hz: low alone is a
    // low-pass at 200, mid alone is a high-pass at 200 with a low-pass at 4500, top alone is a
    // high-pass at 4500, low with top sets neither, and no band gives a high-pass at 20000.
    struct Case { bool low, mid, top; bool hpOn; float hpFreq; bool lpOn; float lpFreq; };
    // -1 marks a frequency the row leaves alone.
    const Case cases[] = {
        { true,  true,  true,  false, -1.0f,    false, -1.0f },
        { true,  true,  false, false, -1.0f,    true,  4500.0f },
        { true,  false, false, false, -1.0f,    true,  200.0f },
        { false, true,  true,  true,  200.0f,   false, -1.0f },
        { false, true,  false, true,  200.0f,   true,  4500.0f },
        { false, false, true,  true,  4500.0f,  false, -1.0f },
        { true,  false, true,  false, -1.0f,    false, -1.0f },
        { false, false, false, true,  20000.0f, false, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (int (c.low)) + juce::String (int (c.mid)) + juce::String (int (c.top)));
        DelayProcessor d;
        d.prepare (48000.0);
        // Starting from odd frequencies and from switches opposite to the row's result proves each
        // row writes every field it should, and leaves alone those it does not touch.
        d.hpFreq = 123.0f;
        d.lpFreq = 9876.0f;
        d.hpOn = ! c.hpOn;
        d.lpOn = ! c.lpOn;
        d.bandLow = c.low;
        d.bandMid = c.mid;
        d.bandTop = c.top;
        d.updateBandFilter();
        // Takes the published sets over, as the audio thread would, before they are checked.
        d.applyPendingCoefficients();

        EXPECT_EQ (d.hpOn.load(), c.hpOn);
        EXPECT_EQ (d.lpOn.load(), c.lpOn);
        const float hp = c.hpFreq < 0 ? 123.0f : c.hpFreq;
        const float lp = c.lpFreq < 0 ? 9876.0f : c.lpFreq;
        EXPECT_FLOAT_EQ (d.hpFreq.load(), hp);
        EXPECT_FLOAT_EQ (d.lpFreq.load(), lp);
        // Both pairs are checked even where switched out: expectCoefficients expects the design in
        // `designed` and the identity in the running set.
        expectCoefficients (d, d.hpFilter, designHighPass (48000.0, hp, 0.707), "hp");
        expectCoefficients (d, d.lpFilter, designLowPass (48000.0, lp, 0.707), "lp");
    }
}

TEST (DelayProcessorFilters, InstalledCoefficientsMatchTheRecipes)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        DelayProcessor d;
        // Set before prepare, so prepare itself must design every filter at the new rate.
        d.tapeLPFreq = 3000.0f;
        d.damp = 0.5f;
        d.prepare (sr);
        expectCoefficients (d, d.tapeLPFilter, designLowPass (sr, 3000.0, 0.6), "tape low-pass");
        // The tape high-pass is fixed at 80 Hz with q 0.5, whatever the settings.
        expectCoefficients (d, d.tapeHPFilter, designHighPass (sr, 80.0, 0.5), "tape high-pass");
        expectCoefficients (d, d.dampFilter, designLowPass (sr, d.dampCutoff(), 0.707), "damping");
        expectCoefficients (d, d.hpFilter, designHighPass (sr, 200.0, 0.707), "band high-pass");
        // The band low-pass is off by default, but it still carries a 20 kHz design.
        expectCoefficients (d, d.lpFilter, designLowPass (sr, 20000.0, 0.707), "band low-pass");
    }
}

TEST (DelayProcessorFilters, DampingMovesTheCutoffDown)
{
    DelayProcessor d;
    d.tapeLPFreq = 4500.0f;
    d.damp = 0.0f;
    const float none = d.dampCutoff();
    d.damp = 1.0f;
    const float full = d.dampCutoff();
    // The damping cutoff is tapeLPFreq × (1 − 0.85 × damp): 4500 at damp 0 and 675 Hz at damp 1.
    EXPECT_FLOAT_EQ (none, 4500.0f);
    EXPECT_LT (full, 1000.0f);
    EXPECT_GT (full, 100.0f);
    d.damp = nanF;
    // A NaN damp gives the undamped cutoff.
    EXPECT_FLOAT_EQ (d.dampCutoff(), 4500.0f);

    // A change of tapeLPFreq reaches the damping filter only through updateDamp.
    d.prepare (48000.0);
    d.damp = 0.5f;
    d.updateDamp();
    d.applyPendingCoefficients();
    const float before = d.dampFilter[0].coefficients->coefficients[0];
    d.tapeLPFreq = 2000.0f;
    d.updateTapeFilters();
    d.applyPendingCoefficients();
    // updateTapeFilters leaves the damping filter on its old set, even though its cutoff comes
    // from tapeLPFreq.
    EXPECT_EQ (d.dampFilter[0].coefficients->coefficients[0], before);
    d.updateDamp();
    d.applyPendingCoefficients();
    // 2000 × (1 − 0.425) = 1150 Hz.
    expectCoefficients (d, d.dampFilter, designLowPass (48000.0, 2000.0 * (1.0 - 0.85 * 0.5), 0.707), "damping");
}

TEST (DelayProcessorFilters, CoefficientsWaitForTheAudioThread)
{
    DelayProcessor d;
    d.prepare (48000.0);
    const float before = d.hpFilter[0].coefficients->coefficients[0];
    d.hpFreq = 1000.0f;
    d.updateHP();
    // updateHP only publishes the new set; the running filter is unchanged until the audio thread
    // takes it.
    EXPECT_EQ (d.hpFilter[0].coefficients->coefficients[0], before) << "published, not yet taken";
    juce::AudioBuffer<float> out (2, 16);
    d.processLoop (out, 0, 16);  // the start of a sub-block takes the new set over
    expectCoefficients (d, d.hpFilter, designHighPass (48000.0, 1000.0, 0.707), "hp");
}

TEST (DelayProcessorFilters, HandOverIsNeverTorn)
{
    // One thread keeps redesigning the band high-pass while another takes sets over; every
    // set the taker holds must be one complete design, never a mix of two.
    DelayProcessor d;
    d.prepare (48000.0);
    auto normalised = [] (float hz)
    {
        // JUCE's array holds b0, b1, b2, a0, a1, a2; dividing by a0 (index 3) gives the five
        // stored numbers.
        const auto raw = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (48000.0, hz, 0.707f);
        const float inv = 1.0f / raw[3];
        return std::array<float, 5> { raw[0] * inv, raw[1] * inv, raw[2] * inv, raw[4] * inv, raw[5] * inv };
    };
    // 200 Hz is the set prepare installs for the default band high-pass, and the reader may see it
    // before the writer's first publish.
    const auto a = normalised (300.0f), b = normalised (3000.0f), start = normalised (200.0f);

    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (int k = 0; k < 20000; ++k)
        {
            // Alternates between two far-apart designs, so a set mixed from the two would differ
            // from both.
            d.hpFreq = (k & 1) ? 3000.0f : 300.0f;
            d.updateHP();
        }
        done = true;
    });

    int torn = 0, seen = 0;
    while (! done.load())
    {
        d.applyPendingCoefficients();
        const float* c = d.hpFilter[0].coefficients->getRawCoefficients();
        std::array<float, 5> now;
        std::copy (c, c + 5, now.begin());
        // Exact comparison: any held set that is not bit for bit one of the three complete designs
        // counts as torn.
        if (now != a && now != b && now != start)
            ++torn;
        ++seen;
    }
    writer.join();
    EXPECT_EQ (torn, 0) << "of " << seen;
}

TEST (DelayProcessorFilters, UpdatesWithoutSampleRateLeaveCoefficients)
{
    DelayProcessor d;
    // With no rate, every update must leave the filters on their pass-through sets.
    d.sampleRate = 0.0;
    d.hpFreq = 1000.0f;
    d.lpFreq = 500.0f;
    d.damp = 0.7f;
    d.updateHP();
    d.updateLP();
    d.updateDamp();
    d.updateTapeFilters();
    d.applyPendingCoefficients();
    const std::array<double, 5> passThrough { 1.0, 0.0, 0.0, 0.0, 0.0 };
    // The identity is expected in `designed` too: with no rate nothing is designed.
    expectCoefficients (d, d.hpFilter, passThrough, "hp");
    expectCoefficients (d, d.lpFilter, passThrough, "lp");
    expectCoefficients (d, d.dampFilter, passThrough, "damp");
    expectCoefficients (d, d.tapeLPFilter, passThrough, "tape lp");
    expectCoefficients (d, d.tapeHPFilter, passThrough, "tape hp");
}

TEST (DelayProcessorFilters, CutoffsStayBelowNyquistAtLowRates)
{
    DelayProcessor d;
    d.bandLow = false;
    d.bandMid = false;
    d.bandTop = false;
    d.tapeLPFreq = 20000.0f;
    d.prepare (32000.0);
    d.updateBandFilter();
    d.applyPendingCoefficients();
    // At 32 kHz the 20 kHz requests are held to 0.49 × 32000 = 15680 Hz.
    expectCoefficients (d, d.hpFilter, designHighPass (32000.0, 0.49 * 32000.0, 0.707), "hp");
    expectCoefficients (d, d.tapeLPFilter, designLowPass (32000.0, 0.49 * 32000.0, 0.6), "tape lp");

    // Unchanged at 44.1 kHz: 20000 Hz is designed as asked.
    DelayProcessor e;
    e.tapeLPFreq = 20000.0f;
    e.prepare (44100.0);
    // 0.49 × 44100 = 21609 Hz is above 20 kHz, so no clamp applies.
    expectCoefficients (e, e.tapeLPFilter, designLowPass (44100.0, 20000.0, 0.6), "tape lp 44.1k");

    // The echo stays finite with a loud, fed-back signal through those filters.
    d.setFeedback (1.15f);
    d.setDelayMs (50.0f);
    const auto heard = run (d, 32000 * 3, sine (3000.0, 32000.0, 32000, 1.0f));
    EXPECT_TRUE (testsupport::allFinite (heard));
    // The last 0.1 s (3200 samples) must still sound: the clamp must not quiet the loop.
    EXPECT_GT (peakOf (heard, heard.size() - 3200), 0.01f) << "still ringing";
}

//==============================================================================
TEST (DelayProcessorLoop, CleanImpulseArrivesExactlyOneDelayLater)
{
    const double sr = 48000.0;
    DelayProcessor d;
    makeClean (d);
    d.prepare (sr);
    d.setFeedback (0.0f);
    d.setDelayMs (375.0f);

    std::vector<float> impulse (1, 1.0f);
    std::vector<float> right;
    const auto heard = run (d, 40000, impulse, 1.0f, 480, &right);

    // 375 ms at 48 kHz.
    const int delay = 18000;
    // Exact zeros before the echo: nothing leaks through while the tape travels.
    for (int i = 0; i < delay; ++i)
        ASSERT_EQ (heard[(size_t) i], 0.0f) << i;

    // The clean echo is the impulse through the tape low-pass (4500 Hz, q 0.6) and the tape
    // high-pass (80 Hz, q 0.5), matched to 1e-5 until the time a second echo would come, with
    // right equal to left.
    RefBiquad lp { designLowPass (sr, 4500.0, 0.6) }, hp { designHighPass (sr, 80.0, 0.5) };
    for (int i = delay; i < 36000; ++i)
    {
        const double expected = hp (lp (i == delay ? 1.0 : 0.0));
        ASSERT_NEAR (heard[(size_t) i], expected, 1.0e-5) << i;
        ASSERT_EQ (right[(size_t) i], heard[(size_t) i]);
    }
    EXPECT_GT (heard[(size_t) delay], 0.05f);
    // Feedback 0: no second echo.
    EXPECT_LT (peakOf (heard, 36000), 1.0e-6f);
}

TEST (DelayProcessorLoop, WowSwingsTheReadPosition)
{
    // A frozen wow phase at a quarter turn moves the read point by depth x sample rate.
    struct Case { double phase; int shift; };
    // Depth 2 shifts the read point by 96 samples, 2 × 48 at 48 kHz; a quarter turn later than
    // 0.75 the shift has the other sign.
    const Case cases[] = { { 0.25, 96 }, { 0.75, -96 } };
    for (const auto& c : cases)
    {
        DelayProcessor d;
        makeClean (d);
        d.setDelayMs (100.0f);
        d.prepare (48000.0);
        d.setFeedback (0.0f);
        // Rate 0 freezes the wow phase where it is set, so the shift holds while the impulse
        // travels.
        d.wowRate = 0.0f;
        d.wowDepth = 2.0f;
        d.wowPhase = c.phase;
        const auto heard = run (d, 9600, { 1.0f });
        int first = -1;
        for (int i = 0; i < (int) heard.size() && first < 0; ++i)
            if (std::abs (heard[(size_t) i]) > 1.0e-3f)
                first = i;
        // The impulse arrives at the 100 ms delay of 4800 samples plus the swing.
        EXPECT_EQ (first, 4800 + c.shift) << c.phase;
    }
}

// The heard clip and the loop limiter as the reference renders them, which the echo's own
// render matches bit for bit (EchoReferenceTest).
TEST (DelayProcessorLoop, CurveAndClipTable)
{
    struct Case { const char* what; float got; float expected; };
    // The heard clip is odd, passes 1.0 unchanged and flattens towards 1.35; the frozen limiter
    // passes values up to 0.75 and bends towards 0.95; the loop limiter clips hard at 0.98 at
    // feedback 0.5 and follows 0.92 × tanh(x / 0.92) at feedback 1 and above; curveP gives 28/36
    // at 1 and 172/171 at 4, and ±1 beyond 4.
    const Case cases[] = {
        { "heard 2.0", reference::heardClip (2.0f), 1.34959f },
        { "heard 1.3", reference::heardClip (1.3f), 1.24383f },
        { "heard -2.0", reference::heardClip (-2.0f), -1.34959f },
        { "heard 1.0", reference::heardClip (1.0f), 1.0f },
        { "heard 100", reference::heardClip (100.0f), 1.35f },
        { "frozen 1.0", DelayProcessor::limitFrozen (1.0f), 0.92390f },
        { "frozen 2.0", DelayProcessor::limitFrozen (2.0f), 0.95f },
        { "frozen -1.0", DelayProcessor::limitFrozen (-1.0f), -0.92390f },
        { "frozen 0.75", DelayProcessor::limitFrozen (0.75f), 0.75f },
        { "frozen 0.5", DelayProcessor::limitFrozen (0.5f), 0.5f },
        { "loop 1.5 at fb 0.5", reference::loopLimiter (1.5f, 0.5f, false), 0.98f },
        { "loop -1.5 at fb 0.5", reference::loopLimiter (-1.5f, 0.5f, false), -0.98f },
        { "loop 0.5 at fb 0.5", reference::loopLimiter (0.5f, 0.5f, false), 0.5f },
        { "loop 0.5 at fb 1.0", reference::loopLimiter (0.5f, 1.0f, false), 0.92f * std::tanh (0.5f / 0.92f) },
        { "loop 50 at fb 1.15", reference::loopLimiter (50.0f, 1.15f, false), 0.92f },
        { "P(4)", DelayProcessor::curveP (4.0f), 172.0f / 171.0f },
        { "P(4.0001)", DelayProcessor::curveP (4.0001f), 1.0f },
        { "P(-4.0001)", DelayProcessor::curveP (-4.0001f), -1.0f },
        { "P(-4)", DelayProcessor::curveP (-4.0f), -172.0f / 171.0f },
        { "P(1)", DelayProcessor::curveP (1.0f), 28.0f / 36.0f },
        { "P(0)", DelayProcessor::curveP (0.0f), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.got, c.expected, 1.0e-5f) << c.what;

    // The heard clip never reaches 1.36, whatever comes in.
    for (float v = -50.0f; v <= 50.0f; v += 0.01f)
        ASSERT_LT (std::abs (reference::heardClip (v)), 1.36f) << v;
}

TEST (DelayProcessorLoop, DriveOffClipsTheLoopAt098)
{
    // A loud tape passes the head filters almost unchanged at 500 Hz. With the drive off,
    // what the loop writes back is the loop gain times the tape, held to 0.98 below a loop
    // gain of 0.99.
    struct Case { float fb; float lo; float hi; };
    // At feedback 0.98 the 1.5 × 0.98 = 1.47 written back is held at exactly 0.98; at 0.5 about
    // 0.75 gets through unclipped.
    const Case cases[] = { { 0.98f, 0.98f, 0.98f }, { 0.5f, 0.70f, 0.80f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fb);
        DelayProcessor d;
        makeClean (d);
        d.setFeedback (c.fb);
        d.setDelayMs (100.0f);
        d.prepare (48000.0);
        const auto tape = sine (500.0, 48000.0, 4800, 1.5f);
        for (int ch = 0; ch < 2; ++ch)
            d.delayLine.copyFrom (ch, d.bufferLength - 4800, tape.data(), 4800);
        run (d, 4800);
        // Positions 0 .. 4799 now hold the loop's copy of the tape (the first 10 ms settle
        // the head filters).
        const float written = juce::jmax (d.delayLine.getMagnitude (0, 480, 4320),
                                          d.delayLine.getMagnitude (1, 480, 4320));
        EXPECT_GE (written, c.lo - 1.0e-6f);
        EXPECT_LE (written, c.hi + 1.0e-6f);
    }
}

TEST (DelayProcessorLoop, SelfOscillationStaysBounded)
{
    DelayProcessor d;
    d.setFeedback (1.15f);
    d.setDelayMs (120.0f);
    d.mix = 1.0f;
    d.output = 1.0f;
    d.prepare (48000.0);
    // A fixed seed makes the noise burst the same on every run.
    juce::Random rng (7);
    std::vector<float> burst (2400);
    for (auto& s : burst)
        s = rng.nextFloat() * 2.0f - 1.0f;
    const auto heard = run (d, 48000 * 8, burst);
    EXPECT_TRUE (testsupport::allFinite (heard));
    // The heard clip's ceiling of 1.36 and the loop limiter's 0.92 at feedback above 1 both hold
    // over 8 s.
    EXPECT_LT (peakOf (heard), 1.36f);
    EXPECT_LE (linePeak (d), 0.92f + 1.0e-6f);
    EXPECT_GT (peakOf (heard, heard.size() - 48000), 0.2f) << "the loop keeps ringing";
}

TEST (DelayProcessorLoop, FreezeHoldsTheTailAndShutsTheInput)
{
    const double sr = 48000.0;
    DelayProcessor d;
    d.setFeedback (0.31f);
    d.setDelayMs (250.0f);
    d.prepare (sr);
    // Fill the loop, then freeze.
    run (d, 12000, sine (330.0, sr, 12000, 0.6f));
    d.freeze = true;
    d.feedbackRamp = 0.05f;

    // Input offered while frozen fades out within 10 ms.
    const int tenMs = 480;
    // Blocks of 48 samples, so the input gain's fade is sampled ten times inside its 10 ms.
    run (d, tenMs, sine (1000.0, sr, tenMs, 0.8f), 1.0f, 48);
    EXPECT_FLOAT_EQ (d.inputGain.getCurrentValue(), 0.0f);
    // A loud sine staged now is not written into the loop.
    run (d, 4800, sine (1000.0, sr, 4800, 0.8f), 1.0f, 480);
    // Nothing reaches the input line once the gain is zero, not even a quiet trace.
    EXPECT_EQ (d.inputLine.getMagnitude (0, 0, d.bufferLength), 0.0f);
    // The frozen limiter's ceiling of 0.95, with a small margin.
    EXPECT_LE (linePeak (d), 0.951f);
    // Freezing drives the loop gain to exactly 1, so the tail neither grows nor fades.
    EXPECT_NEAR (d.feedbackSmoother.getCurrentValue(), 1.0f, 1.0e-6f);

    // The tail holds for seconds (unfrozen at 0.31 it would be gone).
    const auto held = run (d, (int) sr * 4);
    // The first and the last half second of the 4 s hold.
    const float early = peakOf (held, 0, 24000);
    const float late = peakOf (held, held.size() - 24000);
    EXPECT_GT (early, 0.05f);
    EXPECT_GT (late, 0.5f * early);

    // The same loop unfrozen, as the comparison: at 0.31 its tail falls below 1% of the frozen
    // one.
    DelayProcessor loose;
    loose.setFeedback (0.31f);
    loose.setDelayMs (250.0f);
    loose.prepare (sr);
    run (loose, 12000, sine (330.0, sr, 12000, 0.6f));
    const auto gone = run (loose, (int) sr * 4);
    EXPECT_LT (peakOf (gone, gone.size() - 24000), 0.01f * early);
}

TEST (DelayProcessorLoop, FreezeReleaseGlidesOver22Seconds)
{
    const double sr = 48000.0;
    DelayProcessor d;
    d.setFeedback (0.31f);
    d.prepare (sr);
    d.freeze = true;
    d.feedbackRamp = 0.05f;
    run (d, 4800);
    // The 0.05 s ramp is 2400 samples, so 4800 samples reach 1 for certain.
    ASSERT_FLOAT_EQ (d.feedbackSmoother.getCurrentValue(), 1.0f);

    d.freeze = false;
    d.feedbackRamp = 2.2f;
    run (d, 52800);  // half of the 105600-sample glide (float steps drift a little)
    // The 2.2 s glide is 105600 samples; half of it goes halfway from 1 to 0.31, to 0.655.
    EXPECT_NEAR (d.feedbackSmoother.getCurrentValue(), 1.0f - 0.69f * 0.5f, 3.0e-3f);
    // Releasing the freeze opens the input again at once; only the feedback glides.
    EXPECT_NEAR (d.inputGain.getCurrentValue(), 1.0f, 1.0e-6f);
    run (d, 52800);
    EXPECT_NEAR (d.feedbackSmoother.getCurrentValue(), 0.31f, 1.0e-5f);
}

TEST (DelayProcessorLoop, FreezeReleasedMidRampGlidesFromWhereItWas)
{
    const double sr = 48000.0;
    DelayProcessor d;
    d.setFeedback (0.31f);
    d.prepare (sr);
    d.freeze = true;
    d.feedbackRamp = 0.05f;
    run (d, 1200, {}, 1.0f, 1200);  // half of the 2400-sample ramp up
    const float mid = d.feedbackSmoother.getCurrentValue();
    // Halfway up the 2400-sample ramp: 0.31 + 0.69 × 0.5 = 0.655.
    ASSERT_NEAR (mid, 0.31f + 0.69f * 0.5f, 1.0e-4f);

    d.freeze = false;
    d.feedbackRamp = 2.2f;
    run (d, 1, {}, 1.0f, 1);
    // The release's glide restarts from where the ramp stood and takes the full 105600 samples to
    // cover the remaining gap.
    const float step = (0.31f - mid) / 105600.0f;
    EXPECT_NEAR (d.feedbackSmoother.getCurrentValue(), mid + step, 1.0e-6f);
    run (d, 47999);
    EXPECT_NEAR (d.feedbackSmoother.getCurrentValue(), mid + step * 48000.0f, 3.0e-3f);
}

// A throw let go before the audio thread's next block: the loop still rises towards the throw's
// feedback for the shortest throw (a whole block where a block is longer), then glides back.
TEST (DelayProcessorLoop, AThrowLetGoAtOnceIsPlayedForTheShortestThrow)
{
    const double sr = 48000.0;
    // 1584 samples is 33 ms at 48 kHz.
    constexpr int shortest = 1584;
    for (const int block : { 480, shortest, 4096 })
    {
        SCOPED_TRACE (block);
        DelayProcessor d;
        d.setFeedback (0.31f);
        d.prepare (sr);
        d.setShortestThrow (shortest);
        d.beginThrow();
        d.endThrow();

        // The rise is the quick 0.05 s ramp, taken for whole blocks until the shortest throw is played.
        const int thrown = (shortest + block - 1) / block * block;
        run (d, thrown, {}, 1.0f, block);
        // The rise covers thrown / 2400 of the way to the throw's feedback: 0.8 of it for 1920
        // samples, the whole way for 4096.
        const float risen = 0.31f + (DelayProcessor::throwFeedback - 0.31f) * juce::jmin (1.0f, (float) thrown / 2400.0f);
        const float top = d.feedbackSmoother.getCurrentValue();
        EXPECT_NEAR (top, risen, 1.0e-4f);  // float steps drift a little

        // Then the release's 1.6 s glide back to the performer's feedback, from where it rose to.
        run (d, 1, {}, 1.0f, 1);
        // The release glide is 1.6 s, 76800 samples, and its first step is 1/76800 of the gap.
        EXPECT_NEAR (d.feedbackSmoother.getCurrentValue(), top + (0.31f - top) / 76800.0f, 1.0e-6f);
        run (d, 76800);
        EXPECT_NEAR (d.feedbackSmoother.getCurrentValue(), 0.31f, 1.0e-4f);
    }
}

TEST (DelayProcessorLoop, SampleAndHoldStepsAndGlidesBack)
{
    DelayProcessor d;
    makeClean (d);
    d.prepare (48000.0);
    d.setDelayMs (375.0f);
    d.sandHOn = true;
    d.sandHRate = 20.0f;
    // Each hold draws a delay within ±100 ms of the 375 ms setting, that is 275 .. 475 ms.
    d.sandHDepth = 100.0f;

    std::set<int> seen;
    // Blocks of 240 samples (5 ms) for 4 s; at 20 Hz that makes 80 holds, and more than 60
    // distinct values must show up.
    for (int block = 0; block < 800; ++block)  // 4 s: 80 steps
    {
        run (d, 240);
        const int s = d.sandHSamples.load();
        ASSERT_GE (s, 275 * 48);
        ASSERT_LE (s, 475 * 48);
        seen.insert (s);
    }
    EXPECT_GT (seen.size(), 60u) << "each step draws a new delay";

    d.sandHOn = false;
    const float s0 = d.smoothedDelay;
    run (d, 1, {}, 1.0f, 1);
    // Leaving sample-and-hold glides the delay back one-pole, 0.0008 of the gap per sample.
    EXPECT_FLOAT_EQ (d.smoothedDelay, s0 + (18000.0f - s0) * 0.0008f);
    run (d, 48000);
    // 48000 samples is about 38 time constants of 1250 samples, enough to land within two samples
    // of 18000.
    EXPECT_NEAR (d.smoothedDelay, 18000.0f, 2.0f);  // float steps stall within about a sample
}

TEST (DelayProcessorLoop, SendZeroAndBandFilters)
{
    DelayProcessor d;
    makeClean (d);
    d.prepare (48000.0);
    d.hpOn = true;
    // A switched-in high-pass at 20 kHz, as a setting with no band selected gives.
    d.hpFreq = 20000.0f;
    d.updateHP();
    d.applyPendingCoefficients();

    // Send 0: nothing is staged.
    const auto tone = sine (300.0, 48000.0, 480, 1.0f);
    d.stageInput (tone.data(), tone.data(), 480, 0.0f);
    EXPECT_EQ (d.inputLine.getMagnitude (0, 0, d.bufferLength), 0.0f);

    // No band selected: a 300 Hz tone barely gets in.
    d.stageInput (tone.data(), tone.data(), 480, 1.0f);
    EXPECT_LT (d.inputLine.getMagnitude (0, 0, d.bufferLength), 0.01f);

    // Staged input is clamped per sample to -1 .. 1.
    DelayProcessor e;
    e.prepare (48000.0);
    std::vector<float> loud (64, 3.0f);
    // Send 2 on a level of 3 would stage 6; the clamp holds it at 1.
    e.stageInput (loud.data(), loud.data(), 64, 2.0f);
    EXPECT_FLOAT_EQ (e.inputLine.getMagnitude (0, 0, e.bufferLength), 1.0f);
}

TEST (DelayProcessorLoop, MonoOutputTakesLeftMeterTakesBoth)
{
    DelayProcessor d;
    makeClean (d);
    d.setFeedback (0.0f);
    d.setDelayMs (10.0f);
    d.prepare (48000.0);
    std::vector<float> silent (480, 0.0f);
    auto tone = sine (1000.0, 48000.0, 480, 0.5f);
    // Left silent and right a tone: whatever is heard on a one-channel buffer came from the left.
    d.stageInput (silent.data(), tone.data(), 480, 1.0f);

    juce::AudioBuffer<float> mono (1, 480);
    float meter = 0.0f;
    float heardPeak = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        mono.clear();
        d.processLoop (mono, 0, 480);
        heardPeak = juce::jmax (heardPeak, mono.getMagnitude (0, 0, 480));
        meter = juce::jmax (meter, d.meterLevel.load());
    }
    // The one output channel carries the left only, so the right's echo is not heard.
    EXPECT_EQ (heardPeak, 0.0f);
    // The meter reads both channels, so the right's echo shows on it.
    EXPECT_GT (meter, 0.03f);
}

TEST (DelayProcessorLoop, HostileValuesStayFiniteAndInsideTheRing)
{
    struct Setting { const char* what; std::function<void (DelayProcessor&)> apply; };
    // Each setting is applied after prepare, with feedback at its 1.15 top, and then runs 1 s of a
    // loud sine in blocks of 441.
    const Setting settings[] = {
        { "NaN depths", [] (DelayProcessor& d) { d.wowDepth = nanF; d.flutterDepth = nanF; } },
        { "huge depths", [] (DelayProcessor& d) { d.wowDepth = 1.0e30f; d.flutterDepth = -1.0e30f; } },
        { "infinite depth", [] (DelayProcessor& d) { d.wowDepth = infF; } },
        { "huge rates", [] (DelayProcessor& d) { d.wowRate = 1.0e9f; d.flutterRate = -1.0e9f; } },
        { "NaN rates", [] (DelayProcessor& d) { d.wowRate = nanF; d.flutterRate = infF; } },
        { "NaN time with S&H", [] (DelayProcessor& d) { d.delayMs = nanF; d.sandHOn = true; d.sandHRate = 1.0e9f; d.sandHDepth = infF; } },
        { "NaN S&H rate", [] (DelayProcessor& d) { d.sandHOn = true; d.sandHRate = nanF; } },
        { "NaN drive and levels", [] (DelayProcessor& d) { d.saturation = nanF; d.mix = infF; d.output = nanF; } },
        { "huge drive", [] (DelayProcessor& d) { d.saturation = 1.0e30f; d.mix = 1.0e6f; } },
        { "NaN feedback and ramp", [] (DelayProcessor& d) { d.feedback = nanF; d.feedbackRamp = nanF; } },
        { "huge feedback, frozen", [] (DelayProcessor& d) { d.feedback = 1.0e20f; d.freeze = true; d.feedbackRamp = 1.0e20f; } },
        { "bad cutoffs", [] (DelayProcessor& d) {
              d.tapeLPFreq = -5.0f; d.damp = nanF; d.hpFreq = infF; d.hpOn = true; d.lpFreq = 0.0f; d.lpOn = true;
              // Bad cutoffs only reach the filters through the update calls.
              d.updateHP(); d.updateLP(); d.updateDamp(); d.updateTapeFilters(); } },
        { "NaN cutoffs", [] (DelayProcessor& d) {
              d.tapeLPFreq = nanF; d.damp = 2.0f; d.hpFreq = nanF; d.hpOn = true;
              d.updateHP(); d.updateDamp(); d.updateTapeFilters(); } },
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.what);
        DelayProcessor d;
        d.setFeedback (1.15f);
        d.prepare (44100.0);
        s.apply (d);
        std::vector<float> right;
        const auto heard = run (d, 44100, sine (440.0, 44100.0, 8000, 1.0f), 1.0f, 441, &right);
        EXPECT_TRUE (testsupport::allFinite (heard));
        EXPECT_TRUE (testsupport::allFinite (right));
        // Whatever the setting, the heard signal stays below the heard clip's ceiling.
        EXPECT_LT (peakOf (heard), 1.36f);
        EXPECT_TRUE (std::isfinite (d.meterLevel.load()));
        EXPECT_GE (d.writePos, 0);
        // The write position stays inside the ring.
        EXPECT_LT (d.writePos, d.bufferLength);
        EXPECT_TRUE (std::isfinite (linePeak (d)));
        EXPECT_LE (linePeak (d), 1.5f);
    }
}

TEST (DelayProcessorLoop, ProcessingAllocatesNothing)
{
    DelayProcessor d;
    d.prepare (48000.0);
    d.sandHOn = true;
    d.sandHRate = 20.0f;
    d.damp = 0.4f;
    d.updateDamp();
    d.setFeedback (1.15f);
    const auto tone = sine (220.0, 48000.0, 512, 0.7f);
    juce::AudioBuffer<float> out (2, 512);

    // Counts the allocations made from here on.
    testsupport::AllocationCounter counter;
    for (int b = 0; b < 200; ++b)
    {
        if (b == 50) { d.hpFreq = 900.0f; d.updateHP(); d.hpOn = true; }  // published from here
        // Block 100 freezes and block 150 releases, so both feedback ramps run inside the counted
        // blocks.
        if (b == 100) { d.freeze = true; d.feedbackRamp = 0.05f; }
        if (b == 150) { d.freeze = false; d.feedbackRamp = 2.2f; }
        d.stageInput (tone.data(), tone.data(), 512, 1.0f);
        out.clear();
        d.processLoop (out, 0, 512);
    }
    EXPECT_EQ (counter.count(), 0u);
}

//==============================================================================
TEST (DelayProcessorInProcessor, EnabledGatesTheLoop)
{
    testsupport::HostHarness host (48000.0, 512);
    auto& p = host.processor();
    auto& d = p.delay;
    d.setDelayMs (20.0f);
    d.setFeedback (0.0f);
    d.wowDepth = 0.0f;
    d.flutterDepth = 0.0f;
    // Put a tone straight onto the tape, as the echo input would.
    auto tone = sine (800.0, 48000.0, 512, 0.5f);
    d.stageInput (tone.data(), tone.data(), 512, 1.0f);

    // With the echo off, the output is silent, the write position does not move and the meter
    // reads zero.
    d.enabled = false;
    const auto off = host.renderSamples (4096);
    EXPECT_EQ (peakOf (off), 0.0f);
    EXPECT_EQ (d.writePos, 0) << "the loop stands still while off";
    EXPECT_EQ (d.meterLevel.load(), 0.0f);

    d.enabled = true;
    const auto on = host.renderSamples (4096);
    // Switched back on, the tone staged before the silent stretch is still on the tape and is
    // heard.
    EXPECT_GT (peakOf (on), 0.1f);
    EXPECT_GT (d.meterLevel.load(), 0.0f);

    // A host block longer than the prepared size is cut into sub-blocks without trouble.
    host.renderBlock (1200);
    // The blocks after an oversized one must stay finite.
    EXPECT_TRUE (testsupport::allFinite (host.renderSamples (2048)));
}

TEST (DelayProcessorInProcessor, BlocksAllocateNothingWithEveryEchoFeature)
{
    testsupport::HostHarness host (48000.0, 512);
    auto& d = host.processor().delay;
    d.sandHOn = true;
    d.sandHRate = 15.0f;
    d.damp = 0.6f;
    d.updateDamp();
    d.setFeedback (1.15f);
    auto tone = sine (500.0, 48000.0, 512, 0.8f);
    d.stageInput (tone.data(), tone.data(), 512, 1.0f);
    host.renderBlock (1200);  // the harness sizes its own buffer for the longest block here

    testsupport::AllocationCounter counter;
    for (int b = 0; b < 100; ++b)
    {
        // Each change comes between blocks: a band switch, a freeze and its release, a new time
        // and tape cutoff.
        if (b == 20) { d.bandLow = true; d.bandTop = false; d.updateBandFilter(); }
        if (b == 40) { d.freeze = true; d.feedbackRamp = 0.05f; }
        if (b == 60) { d.freeze = false; d.feedbackRamp = 2.2f; }
        if (b == 80) { d.setDelayMs (90.0f); d.tapeLPFreq = 2500.0f; d.updateTapeFilters(); }
        // Every third block is the oversized 1200, so cutting blocks into sub-blocks runs inside
        // the count too.
        host.renderBlock (b % 3 == 0 ? 1200 : 512);
    }
    EXPECT_EQ (counter.count(), 0u);
}
