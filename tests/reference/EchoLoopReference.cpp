#include "reference/EchoLoopReference.h"
#include "reference/ReferenceArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace reference
{
namespace
{
// The wow and flutter clocks' angle per turn: 2 pi cut short after six decimals, as the
// echo's sound was made.
constexpr double clockTurn = 6.283185;

// A second-order section, as the framework's IIR filter computes it, on the echo's own
// filter record (its coefficients and its two state values).
float filterSample (DelayProcessor::Filter& f, float x)
{
    const float* c = f.coefficients->getRawCoefficients();
    const float y = (c[0] * x) + f.state[0];
    f.state[0] = (c[1] * x) - (c[3] * y) + f.state[1];
    f.state[1] = (c[2] * x) - (c[4] * y);
    return y;
}

// A clock's phase kept in 0 .. 1: one turn off when it just passed the top, whole turns off
// when it ran further, or below 0.
double wrapTurn (double phase)
{
    if (phase >= 1.0)
    {
        phase -= 1.0;
        if (phase >= 1.0)
            phase -= std::floor (phase);
    }
    else if (phase < 0.0)
    {
        phase -= std::floor (phase);
    }
    return phase;
}

// Milliseconds to whole ring samples: at least 1, at most the ring less one.
int ringSamples (const DelayProcessor& echo, double ms)
{
    const double s = std::trunc (ms * 0.001 * echo.sampleRate);
    if (! (s > 0.0))
        return 1;
    return (int) std::min (s, (double) (echo.bufferLength - 1));
}

// The soft curve of the drive, the frozen limiter and the heard clip: a rational sigmoid
// that reaches +-1 at +-4 and stays there.
float curve (float u)
{
    if (u > 4.0f)
        return 1.0f;
    if (u < -4.0f)
        return -1.0f;
    const float u2 = u * u;
    return u * (27.0f + u2) / (27.0f + 9.0f * u2);
}

// Limit to lo .. hi, a NaN passing through untouched.
float clampKeepingNaN (float v, float lo, float hi)
{
    return v < lo ? lo : (hi < v ? hi : v);
}

// Limit to lo .. hi, a NaN becoming silence.
float clampToSilence (float v, float lo, float hi)
{
    return v != v ? 0.0f : limit (v, lo, hi);
}

// The loop limiter: while frozen a soft knee above 0.75, otherwise a 0.92 tanh and a clamp to
// +-0.98, the tanh weighed by its share (all of it while the loop gain is above 0.99, none below,
// and along a crossfade for a while after the gain crossed).
float limitLoop (float loop, float tanhShare, bool frozen)
{
    if (frozen)
    {
        const float a = std::abs (loop);
        if (a <= 0.75f)
            return loop;
        const float knee = 0.75f + 0.2f * curve ((a - 0.75f) / 0.2f);
        return loop < 0.0f ? -knee : knee;
    }
    const float tanhForm = 0.92f * std::tanh (loop / 0.92f);
    const float clamped = clampKeepingNaN (loop, -0.98f, 0.98f);
    if (tanhShare == 1.0f)
        return tanhForm;
    if (tanhShare == 0.0f)
        return clamped;
    return clamped + tanhShare * (tanhForm - clamped);
}

// The tanh form's share for the next sample at loop gain `gain`: the limiter's form follows the
// gain across 0.99 through its crossfade, a step a sample.
float nextTanhShare (DelayProcessor& echo, float gain)
{
    auto& form = echo.limiterForm;
    form.follow (gain > 0.99f);
    if (form.samplesLeft == 0)
        return form.heard ? 1.0f : 0.0f;
    const float heardWeight = form.nextWeight();
    return form.heard ? heardWeight : 1.0f - heardWeight;
}

// The heard echo's soft clip beyond +-1.2.
float clipHeard (float v)
{
    if (v > 1.2f)
        return 1.2f + 0.15f * curve (3.0f * (v - 1.2f));
    if (v < -1.2f)
        return -1.2f + 0.15f * curve (3.0f * (v + 1.2f));
    return v;
}
} // namespace

float loopLimiter (float loop, float gain, bool frozen) { return limitLoop (loop, gain > 0.99f ? 1.0f : 0.0f, frozen); }
float heardClip (float v) { return clipHeard (v); }

void stageEchoInput (DelayProcessor& echo, const float* left, const float* right, int numSamples, float send)
{
    const int length = echo.bufferLength;
    if (numSamples <= 0 || length < 1
        || echo.inputLine.getNumSamples() < length || echo.inputLine.getNumChannels() < 2)
        return;

    // The send moves to a new value over its ramp; the first one after prepare or reset is
    // taken as it is.
    const float target = send > 0.0f && std::isfinite (send) ? send : 0.0f;
    echo.sendLevel.aim (target);
    if (! echo.sendLevel.isSmoothing() && ! (target > 0.0f))
        return;

    // The band's filters: switched in or out, or on their way to new coefficients, one step a
    // sample.
    echo.applyPendingCoefficients();
    echo.coefficientsStarted = true;
    const bool highPass = echo.filterActs (DelayProcessor::hpPair);
    const bool lowPass = echo.filterActs (DelayProcessor::lpPair);
    const float* sources[2] = { left, right };

    for (int i = 0; i < numSamples; ++i)
    {
        echo.stepGlide (DelayProcessor::hpPair);
        echo.stepGlide (DelayProcessor::lpPair);
        const float level = echo.sendLevel.getNextValue();
        const int slot = (int) (((long long) echo.writePos + i) % length);
        for (int c = 0; c < 2; ++c)
        {
            float v = sources[c][i];
            if (highPass)
                v = filterSample (echo.hpFilter[c], v);
            if (lowPass)
                v = filterSample (echo.lpFilter[c], v);
            echo.inputLine.getWritePointer (c)[slot] += clampToSilence (v * level, -1.0f, 1.0f);
        }
    }
}

namespace
{
// What the loop reads at the start of a block, and what follows from it for the block.
struct BlockSettings
{
    bool frozen;
    double wowStep, flutterStep, holdStep;  // clock phase per sample
    float wowDepth, flutterDepth;           // ms
    float drive;
    bool driveOn, dampOn;
    bool holdOn;
    float holdCentreMs, holdSpreadMs;
    float setTime;                          // the set echo time, ring samples
    float ringPerMs;
};

BlockSettings startBlock (DelayProcessor& echo)
{
    const double rate = echo.sampleRate;
    echo.applyPendingCoefficients();
    echo.coefficientsStarted = true;

    // The feedback ramp: a new ramp length stops it where it is; then both ramps head for
    // this block's targets (a frozen loop: full feedback, no input).
    float rampSeconds = echo.feedbackRamp.load();
    if (! std::isfinite (rampSeconds) || rampSeconds < 0.0f)
        rampSeconds = 0.0f;
    if (rampSeconds != echo.appliedFeedbackRamp)
    {
        echo.feedbackSmoother.retime (rampSeconds, rate);
        echo.appliedFeedbackRamp = rampSeconds;
    }

    BlockSettings b;
    b.frozen = echo.freeze.load();
    echo.feedbackSmoother.aim (b.frozen ? 1.0f : finiteOr (echo.feedback.load(), 0.0f));
    echo.inputGain.aim (b.frozen ? 0.0f : 1.0f);

    // The heard level moves to mix x output (trimmed to 0.85 while frozen, 0 while the echo is
    // off) over its ramp; the first block after prepare or reset takes it as it is.
    const float heard = echo.enabled.load()
                            ? finiteOr (echo.mix.load() * echo.output.load() * (b.frozen ? 0.85f : 1.0f), 0.0f)
                            : 0.0f;
    echo.heardLevel.aim (heard);

    b.wowStep = finiteOr (echo.wowRate.load(), 0.0f) / rate;
    b.flutterStep = finiteOr (echo.flutterRate.load(), 0.0f) / rate;
    b.holdStep = finiteOr (echo.sandHRate.load(), 0.0f) / rate;
    b.wowDepth = finiteOr (echo.wowDepth.load(), 0.0f);
    b.flutterDepth = finiteOr (echo.flutterDepth.load(), 0.0f);
    b.drive = finiteOr (echo.saturation.load(), 0.0f);
    b.driveOn = b.drive > 0.01f;
    // The damping acts while it is switched in, and while it moves in or out.
    b.dampOn = echo.filterActs (DelayProcessor::dampPair);
    b.holdOn = echo.sandHOn.load();
    b.holdCentreMs = echo.delayMs.load();
    b.holdSpreadMs = echo.sandHDepth.load();
    b.setTime = (float) echo.delaySamples.load();
    b.ringPerMs = (float) (0.001 * rate);
    return b;
}

// One sample of the loop: the clocks, the read, the colour, drive and limiter, the write and
// the heard echo (added to outputs[c][i] where there is an output). `heldTime` is the
// sample-and-hold's echo time, which its clock moves.
void echoSample (DelayProcessor& echo, const BlockSettings& b, int& heldTime, float* const outputs[2], int i,
                 EchoSample& s)
{
    const int length = echo.bufferLength;
    const float lengthF = (float) length;

    // Wow and flutter.
    echo.wowPhase = wrapTurn (echo.wowPhase + b.wowStep);
    echo.flutterPhase = wrapTurn (echo.flutterPhase + b.flutterStep);
    s.wowPhase = echo.wowPhase;
    s.flutterPhase = echo.flutterPhase;
    s.wowSine = (float) std::sin (clockTurn * echo.wowPhase);
    s.flutterSine = (float) std::sin (clockTurn * echo.flutterPhase);

    s.feedback = echo.feedbackSmoother.getNextValue();
    s.tanhShare = nextTanhShare (echo, s.feedback);

    // The sample-and-hold: a new random echo time each time its clock wraps.
    if (b.holdOn)
    {
        echo.sandHPhase += b.holdStep;
        if (echo.sandHPhase >= 1.0)
        {
            echo.sandHPhase = wrapTurn (echo.sandHPhase);
            const float r = echo.random.nextFloat();
            const float t = b.holdCentreMs + b.holdSpreadMs * (r - 0.5f) * 2.0f;
            heldTime = ringSamples (echo, std::isnan (t) ? 1.0f : clampKeepingNaN (t, 1.0f, 2000.0f));
            echo.sandHSamples = heldTime;
        }
    }
    s.holdPhase = echo.sandHPhase;

    // The echo time: the held steps jump, the set time glides.
    const float target = b.holdOn ? (float) heldTime : b.setTime;
    echo.smoothedDelay += (target - echo.smoothedDelay) * 0.0008f;
    s.echoTime = b.holdOn ? (float) heldTime : echo.smoothedDelay;

    // Where the head reads: the echo time and the wow and flutter behind the write head.
    float p = (float) echo.writePos - s.echoTime - b.ringPerMs * (b.wowDepth * s.wowSine + b.flutterDepth * s.flutterSine);
    if (! std::isfinite (p))
        p = (float) echo.writePos;
    if (std::abs (p) > 4.0f * lengthF)
        p = std::fmod (p, lengthF);
    while (p < 0.0f)
        p += lengthF;
    while (p >= lengthF)
        p -= lengthF;
    s.readAt = p;
    int a = (int) p;
    if (a >= length)
        a = 0;
    const int next = a + 1 < length ? a + 1 : 0;
    const float frac = clampKeepingNaN (p - (float) a, 0.0f, 1.0f);

    s.inputGain = echo.inputGain.getNextValue();
    s.heardLevel = echo.heardLevel.getNextValue();

    // The heads' filters on their way to new coefficients take one step.
    for (const int pair : { DelayProcessor::tapeLPPair, DelayProcessor::tapeHPPair, DelayProcessor::dampPair })
        echo.stepGlide (pair);
    s.writeSlot = echo.writePos;
    echo.writePos = echo.writePos + 1 < length ? echo.writePos + 1 : 0;

    for (int c = 0; c < 2; ++c)
    {
        float* tape = echo.delayLine.getWritePointer (c);
        float* staged = echo.inputLine.getWritePointer (c);

        // Read, then the heads' colour: low-pass, the 80 Hz high-pass, the damping. That is
        // what is heard; a frozen loop (input ramp at 0) feeds back a quarter of the colour,
        // one between frozen and not (the input ramp on its way) a share along the ramp.
        const float thaw = s.inputGain;
        s.read[c] = tape[a] * (1.0f - frac) + tape[next] * frac;
        float played = filterSample (echo.tapeHPFilter[c], filterSample (echo.tapeLPFilter[c], s.read[c]));
        if (b.dampOn)
            played = filterSample (echo.dampFilter[c], played);
        float x = played;
        if (thaw != 1.0f)
        {
            const float frozenX = s.read[c] + 0.25f * (played - s.read[c]);
            x = thaw == 0.0f ? frozenX : frozenX + thaw * (played - frozenX);
        }
        s.played[c] = played;
        s.coloured[c] = x;

        // Feedback, the tape drive while input comes in (along the input ramp), the loop
        // limiter (the frozen one at 0, the other at 1, along the ramp between).
        float loop = s.feedback * x;
        if (b.driveOn && thaw > 0.01f)
        {
            const float driven = curve (loop * b.drive) / b.drive;
            loop = thaw == 1.0f ? driven : loop + thaw * (driven - loop);
        }
        s.driven[c] = loop;
        const float held = limitLoop (loop, s.tanhShare, true);
        const float running = limitLoop (loop, s.tanhShare, false);
        s.limited[c] = thaw == 1.0f ? running : thaw == 0.0f ? held : held + thaw * (running - held);

        // Back onto the tape with the staged input, which is used up.
        s.written[c] = clampToSilence (staged[s.writeSlot] * s.inputGain + s.limited[c], -1.5f, 1.5f);
        tape[s.writeSlot] = s.written[c];
        staged[s.writeSlot] = 0.0f;

        // Heard.
        s.heard[c] = clipHeard (s.heardLevel * played);
        if (outputs[c] != nullptr)
            outputs[c][i] += s.heard[c];
    }
}
} // namespace

void renderEchoLoop (DelayProcessor& echo, juce::AudioBuffer<float>& out, int startSample, int numSamples,
                     std::vector<EchoSample>* trace)
{
    if (trace != nullptr)
        trace->clear();

    const int length = echo.bufferLength;
    if (numSamples <= 0 || length < 1 || ! (echo.sampleRate > 0.0) || echo.delayLine.getNumSamples() < length
        || echo.inputLine.getNumSamples() < length || echo.delayLine.getNumChannels() < 2
        || echo.inputLine.getNumChannels() < 2)
        return;

    const BlockSettings block = startBlock (echo);
    int heldTime = echo.sandHSamples.load();
    float* const outputs[2] = { out.getNumChannels() >= 1 ? out.getWritePointer (0, startSample) : nullptr,
                                out.getNumChannels() >= 2 ? out.getWritePointer (1, startSample) : nullptr };
    float peak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        EchoSample s {};
        echoSample (echo, block, heldTime, outputs, i, s);
        peak = std::max ({ peak, std::abs (s.heard[0]), std::abs (s.heard[1]) });
        if (trace != nullptr)
            trace->push_back (s);
    }

    // A filter state below 1e-30 only lives on through flush-to-zero rounding: it ends.
    for (int c = 0; c < 2; ++c)
        for (auto* f : { &echo.tapeLPFilter[c], &echo.tapeHPFilter[c], &echo.dampFilter[c] })
            for (float& v : f->state)
                if (std::abs (v) < 1.0e-30f)
                    v = 0.0f;

    echo.meterLevel = 0.85f * echo.meterLevel.load() + 0.15f * peak;
}

std::string EchoSample::describe() const
{
    char text[1024];
    std::snprintf (text, sizeof text,
                   "clocks: wow %.17g flutter %.17g hold %.17g; sines %.9g %.9g\n"
                   "ramps: feedback %.9g (tanh share %.9g) input %.9g; echo time %.9g, read at %.9g, write slot %d\n"
                   "left:  read %.9g played %.9g coloured %.9g driven %.9g limited %.9g written %.9g heard %.9g\n"
                   "right: read %.9g played %.9g coloured %.9g driven %.9g limited %.9g written %.9g heard %.9g",
                   wowPhase, flutterPhase, holdPhase, (double) wowSine, (double) flutterSine, (double) feedback,
                   (double) tanhShare, (double) inputGain, (double) echoTime, (double) readAt, writeSlot, (double) read[0], (double) played[0],
                   (double) coloured[0], (double) driven[0], (double) limited[0], (double) written[0],
                   (double) heard[0], (double) read[1], (double) played[1], (double) coloured[1], (double) driven[1],
                   (double) limited[1], (double) written[1], (double) heard[1]);
    return text;
}
} // namespace reference
