// The tape echo at work. On the message thread: the filter designs handed to the audio thread
// through a mailbox, the echo time and feedback setters, prepare and reset. On the audio
// thread: the send taken into the input ring (stageInput), then the loop (processLoop) in its
// stages, a span of samples at a time: the tape's motion planned (wow, flutter and the held
// echo time), the heads read and coloured by their filters, the loop driven and limited, heard,
// and written back. A loop that has gone quiet is skipped with its clocks kept running. The
// wider lane loops (four, eight or sixteen samples at once) give the plain loop's bits.
//
// The lane helpers and the loop's formulas they run are always inlined into the lane loops,
// and every entry to wider lanes is flattened (dsp::limitTo goes in too), so no lane value
// ever crosses a call between functions of different targets; GCC's note on that calling
// convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/DelayProcessor.h"

#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if TOLVANE_VECTOR_LANES
// An entry to lanes wider than the default target's. Everything it calls is inlined into it
// (flatten), so no lane value is ever passed to a function compiled for other registers.
 #define TOLVANE_WIDER(isa) TOLVANE_TARGET (isa) __attribute__ ((flatten))
#endif

namespace
{
using ArrayCoeffs = juce::dsp::IIR::ArrayCoefficients<float>;

using dsp::finiteOr;

constexpr float tanhLimitAbove = 0.99f;  // loop gain above which the limiter takes its tanh form

// A filter state this small (600 dB down) only lives on through flush-to-zero rounding,
// which can hold a recursion in a cycle for ever; letting it go ends a tail in exact zeros.
inline float endOfTail (float v) noexcept
{
    return std::abs (v) < 1.0e-30f ? 0.0f : v;
}

// Keeps a phase in 0 .. 1 whatever the rate, including rates beyond one cycle per sample.
inline void wrapPhase (double& phase) noexcept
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
}

// A filter's coefficients and state in locals for the length of one loop: the same
// arithmetic as Filter::processSample, without going through memory for every sample. The
// coefficients only change in applyPendingCoefficients, before the loop starts, and while a
// glide moves them, sample by sample.
struct LocalSection
{
    float b0, b1, b2, a1, a2, s0, s1;

    explicit LocalSection (const DelayProcessor::Filter& f) noexcept
    {
        const float* c = f.coefficients->getRawCoefficients();
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[3];
        a2 = c[4];
        s0 = f.state[0];
        s1 = f.state[1];
    }

    inline float processSample (float sample) noexcept
    {
        return sectionStep (sample, b0, b1, b2, a1, a2, s0, s1);
    }

    // A gliding pair's coefficients of this sample.
    void takeCoefficients (const float* c) noexcept
    {
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[3];
        a2 = c[4];
    }

    void storeState (DelayProcessor::Filter& f) const noexcept
    {
        f.state[0] = s0;
        f.state[1] = s1;
    }

    // One step of a section, for one sample or for lanes of them.
    template <typename V>
    static inline V sectionStep (V sample, V b0, V b1, V b2, V a1, V a2, V& s0, V& s1) noexcept
    {
        const V output = (b0 * sample) + s0;
        s0 = (b1 * sample) - (a1 * output) + s1;
        s1 = (b2 * sample) - (a2 * output);
        return output;
    }
};

#if TOLVANE_VECTOR_LANES
// One section for both channels, lane 0 the left and lane 1 the right: each step is half the
// instructions of two, on the same chain of roundings per lane.
struct StereoSection
{
    using F = lanes::Lanes<4>::F;
    F b0, b1, b2, a1, a2, s0, s1;

    StereoSection (const LocalSection& l, const LocalSection& r) noexcept
        : b0 { l.b0, r.b0, 0.0f, 0.0f }, b1 { l.b1, r.b1, 0.0f, 0.0f }, b2 { l.b2, r.b2, 0.0f, 0.0f },
          a1 { l.a1, r.a1, 0.0f, 0.0f }, a2 { l.a2, r.a2, 0.0f, 0.0f },
          s0 { l.s0, r.s0, 0.0f, 0.0f }, s1 { l.s1, r.s1, 0.0f, 0.0f }
    {
    }

    TOLVANE_LANES_INLINE F processSample (F sample) noexcept
    {
        return LocalSection::sectionStep (sample, b0, b1, b2, a1, a2, s0, s1);
    }

    void storeState (LocalSection& l, LocalSection& r) const noexcept
    {
        l.s0 = s0[0];
        l.s1 = s1[0];
        r.s0 = s0[1];
        r.s1 = s1[1];
    }
};
#endif

// Second-order pass-through, so every filter holds second-order state from the start and
// taking over a designed set never has to resize it.
juce::dsp::IIR::Coefficients<float>::Ptr makePassThrough()
{
    return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

} // namespace

#if TOLVANE_VECTOR_LANES
namespace
{
// (float) std::sin (x) for the first whole groups of N arguments; returns how many it did.
// The nearest whole number of half turns is taken off with pi in two parts (the first 33
// bits exact against the small multiples used, so the reduced argument r, |r| <= pi/2,
// carries one rounding), then the Taylor series of sin r to r^15. The series alternates with
// falling terms, so what it leaves out is below its next term, r^17 / 17!, and since
// |sin r| >= 2|r| / pi that is at most (pi/2)^17 / 17! < 2^-37.2 of the result. With the
// roundings (below 2^-48) the result lies within 2^-36 |sin r| <= 2^-36 |r|, plus 1e-25 per
// half turn taken off, of the true sine, and so does the library's (within an ulp); where
// that whole interval rounds to one float, that float is the library's. Anywhere else
// (about one argument in two thousand), and for any argument outside 0 .. 7, the library
// decides: those are marked in a chunk's groups and called after them, so the groups run
// without a call among them.
template <int N>
TOLVANE_LANES_INLINE int sinLanes (const double* x, float* out, int n) noexcept
{
    using D = typename lanes::Lanes<N>::D;
    using I = typename lanes::Lanes<N>::I;
    using F = typename lanes::Lanes<N>::F;
    constexpr double invPi = 3.18309886183790671538e-01;
    constexpr double roundShift = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to a whole number
    constexpr double piHi = 3.14159265346825122833e+00;  // the first 33 bits of pi
    constexpr double piLo = 1.21542010130123844986e-10;  // pi - piHi
    constexpr double relativeSlack = 1.0 / 68719476736.0;  // 2^-36
    constexpr double slackPerHalfTurn = 1.0e-25;
    // 1 / (2m + 1)! with alternating signs, for m = 1 .. 7.
    constexpr double taylor[] = { -1.66666666666666657415e-01, 8.33333333333333321769e-03,
                                  -1.98412698412698412526e-04, 2.75573192239858925110e-06,
                                  -2.50521083854417202239e-08, 1.60590438368216133469e-10,
                                  -7.64716373181981647590e-13 };
    constexpr int chunk = 64;  // arguments whose library calls wait until their groups are done

    const D zero = lanes::splat<D> (0.0), seven = lanes::splat<D> (7.0), one = lanes::splat<D> (1.0);
    int i = 0;
    while (i + N <= n)
    {
        alignas (16) int toLibrary[chunk];  // all ones where the library decides
        I anyToLibrary = lanes::splat<I> (0);
        const int start = i;
        for (; i + N <= n && i + N - start <= chunk; i += N)
        {
            // The library takes arguments outside 0 .. 7 (NaN among them): they run here as 0,
            // with a slack no float interval holds. Each choice rests on one compare, which
            // sixteen-lane code keeps in mask registers.
            const D arg = lanes::load<D> (x + i);
            const D atLeastZero = arg >= zero ? arg : zero;
            const D v = atLeastZero < seven ? atLeastZero : zero;

            // k half turns off (the nearest whole number to v / pi), and one of them turns
            // the sign; the sine of -0 stays -0.
            const D k = (v * invPi + roundShift) - roundShift;
            const D r = (v - k * piHi) - k * piLo;
            const D s = k == 1.0 ? -r : r;
            // The series' sum in a tree (Estrin's scheme), a shorter chain than one term
            // after another; its roundings stay within the bound above.
            const D z = r * r, z2 = z * z, z4 = z2 * z2;
            const D low = (taylor[0] + taylor[1] * z) + (taylor[2] + taylor[3] * z) * z2;
            const D high = (taylor[4] + taylor[5] * z) + taylor[6] * z2;
            const D p = low + high * z4;
            D y = s + s * (z * p);
            y = s == zero ? s : y;
            const D rangeSlack = (r < zero ? -r : r) * relativeSlack + k * slackPerHalfTurn;
            const D slack = v == arg ? rangeSlack : one;

            const F lo = __builtin_convertvector (y - slack, F);
            const F hi = __builtin_convertvector (y + slack, F);
            lanes::store (out + i, __builtin_convertvector (y, F));
            const I unsure = lo != hi;
            lanes::store (toLibrary + (i - start), unsure);
            anyToLibrary |= unsure;
        }
        if (lanes::anyLane (anyToLibrary))
            for (int j = start; j < i; ++j)
                if (toLibrary[j - start] != 0)
                    out[j] = (float) std::sin (x[j]);
    }
    return i;
}

TOLVANE_WIDER ("avx") int sinLanes4 (const double* x, float* out, int n) noexcept
{
    return sinLanes<4> (x, out, n);
}

TOLVANE_WIDER ("avx512f") int sinLanes8 (const double* x, float* out, int n) noexcept
{
    return sinLanes<8> (x, out, n);
}
} // namespace
#endif

void DelayProcessor::sinToFloat (const double* x, float* out, int n) noexcept
{
    int i = 0;
#if TOLVANE_VECTOR_LANES
    // A width is only entered while whole groups of it are left: each entry to wider lanes
    // costs a call and a change of registers, whatever it finds to do.
    if (lanes::cpuHasAvx512)
        i = sinLanes8 (x, out, n);
    if (lanes::cpuHasAvx && i + 4 <= n)
        i += sinLanes4 (x + i, out + i, n - i);
    if (i + 2 <= n)
        i += sinLanes<2> (x + i, out + i, n - i);
#endif
    for (; i < n; ++i)
        out[i] = (float) std::sin (x[i]);
}

//==============================================================================
void DelayProcessor::CoefficientMailbox::publish (const std::array<float, 6>& raw) noexcept
{
    const float a0 = raw[3];
    const float inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;

    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    values[0].store (raw[0] * inv, std::memory_order_relaxed);
    values[1].store (raw[1] * inv, std::memory_order_relaxed);
    values[2].store (raw[2] * inv, std::memory_order_relaxed);
    values[3].store (raw[4] * inv, std::memory_order_relaxed);
    values[4].store (raw[5] * inv, std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
}

bool DelayProcessor::CoefficientMailbox::hasNewSet() const noexcept
{
    return sequence.load (std::memory_order_relaxed) != taken;
}

bool DelayProcessor::CoefficientMailbox::take (float* dest) noexcept
{
    const auto before = sequence.load (std::memory_order_acquire);
    if (before == taken || (before & 1u) != 0)
        return false;

    float copy[5];
    for (size_t k = 0; k < 5; ++k)
        copy[k] = values[k].load (std::memory_order_relaxed);

    std::atomic_thread_fence (std::memory_order_acquire);
    if (sequence.load (std::memory_order_relaxed) != before)
        return false;  // caught mid-write: the finished set is taken next time

    for (size_t k = 0; k < 5; ++k)
        dest[k] = copy[k];
    taken = before;
    return true;
}

//==============================================================================
DelayProcessor::DelayProcessor()
{
    for (int pair = 0; pair < numPairs; ++pair)
    {
        auto shared = makePassThrough();
        auto* filters = pairFilters (pair);
        for (int c = 0; c < 2; ++c)
        {
            filters[c].coefficients = shared;
            filters[c].reset();
        }
    }
}

DelayProcessor::Filter* DelayProcessor::pairFilters (int pair) noexcept
{
    switch (pair)
    {
        case hpPair:     return hpFilter;
        case lpPair:     return lpFilter;
        case dampPair:   return dampFilter;
        case tapeLPPair: return tapeLPFilter;
        default:         return tapeHPFilter;
    }
}

float DelayProcessor::limitCutoff (float hz) const noexcept
{
    // Keeps every design below Nyquist at low sample rates and away from 0 Hz.
    const float top = (float) (0.49 * sampleRate);
    return juce::jlimit (1.0f, top, hz);
}

void DelayProcessor::updateHP()
{
    const float f = hpFreq.load();
    if (! (sampleRate > 0.0) || std::isnan (f))
        return;
    mailboxes[hpPair].publish (ArrayCoeffs::makeHighPass (sampleRate, limitCutoff (f), 0.707f));
}

void DelayProcessor::updateLP()
{
    const float f = lpFreq.load();
    if (! (sampleRate > 0.0) || std::isnan (f))
        return;
    mailboxes[lpPair].publish (ArrayCoeffs::makeLowPass (sampleRate, limitCutoff (f), 0.707f));
}

float DelayProcessor::dampCutoff() const noexcept
{
    // Full damping pulls the cutoff down to 15 % of the head's low-pass.
    const float amount = juce::jlimit (0.0f, 1.0f, finiteOr (damp.load(), 0.0f));
    return tapeLPFreq.load() * (1.0f - 0.85f * amount);
}

void DelayProcessor::updateDamp()
{
    const float f = dampCutoff();
    if (! (sampleRate > 0.0) || std::isnan (f))
        return;
    mailboxes[dampPair].publish (ArrayCoeffs::makeLowPass (sampleRate, limitCutoff (f), 0.707f));
}

void DelayProcessor::updateTapeFilters()
{
    if (! (sampleRate > 0.0))
        return;
    const float f = tapeLPFreq.load();
    if (! std::isnan (f))
        mailboxes[tapeLPPair].publish (ArrayCoeffs::makeLowPass (sampleRate, limitCutoff (f), 0.6f));
    mailboxes[tapeHPPair].publish (ArrayCoeffs::makeHighPass (sampleRate, limitCutoff (80.0f), 0.5f));
}

void DelayProcessor::updateBandFilter()
{
    const bool low = bandLow.load(), mid = bandMid.load(), top = bandTop.load();

    if (low && mid && top)        { hpOn = false; lpOn = false; }
    else if (low && mid)          { hpOn = false; lpOn = true; lpFreq = crossoverHigh; }
    else if (low && ! top)        { hpOn = false; lpOn = true; lpFreq = crossoverLow; }
    else if (mid && top)          { hpOn = true; hpFreq = crossoverLow; lpOn = false; }
    else if (mid)                 { hpOn = true; hpFreq = crossoverLow; lpOn = true; lpFreq = crossoverHigh; }
    else if (top && ! low)        { hpOn = true; hpFreq = crossoverHigh; lpOn = false; }
    else if (low && top)          { hpOn = false; lpOn = false; }
    else                          { hpOn = true; hpFreq = 20000.0f; lpOn = false; }

    updateHP();
    updateLP();
}

//==============================================================================
int DelayProcessor::msToSamples (double ms) const noexcept
{
    const double s = std::trunc (ms * 0.001 * sampleRate);
    if (! (s > 0.0))
        return 1;  // also NaN
    return (int) juce::jmin (s, (double) (bufferLength - 1));
}

void DelayProcessor::setDelayMs (float ms)
{
    if (! std::isnan (ms))
        delayMs = juce::jlimit (1.0f, 2000.0f, ms);
    const int samples = msToSamples (delayMs.load());
    delaySamples = samples;
    sandHSamples = samples;
}

void DelayProcessor::setFeedback (float fb)
{
    // While a throw is held the loop stays thrown: what is set here is what its release
    // returns to.
    if (throwing.load())
    {
        if (! std::isnan (fb))
            feedbackSet = juce::jlimit (0.0f, 1.15f, fb);
        return;
    }
    // The audio thread retargets feedbackSmoother from `feedback` at its next sub-block,
    // so the smoother itself is never touched from here. The ramp goes first, as everywhere.
    feedbackRamp = 0.05f;
    if (! std::isnan (fb))
        feedback = juce::jlimit (0.0f, 1.15f, fb);
}

void DelayProcessor::setEnabled (bool on)
{
    echoOnForThrow = false;
    enabled = on;
}

//==============================================================================
void DelayProcessor::clearFilterStates() noexcept
{
    for (int pair = 0; pair < numPairs; ++pair)
    {
        auto* filters = pairFilters (pair);
        filters[0].reset();
        filters[1].reset();
    }
}

void DelayProcessor::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const double length = 4.0 * newSampleRate;
    bufferLength = length >= 1.0 ? (int) juce::jmin (length, (double) (1 << 28)) : 1;

    delayLine.setSize (2, bufferLength);
    inputLine.setSize (2, bufferLength);
    delayLine.clear();
    inputLine.clear();

    writePos = 0;
    silentWrites = 0;
    sandHPhase = 0.0;
    wowPhase = flutterPhase = 0.0;

    clearFilterStates();

    const int samples = msToSamples (delayMs.load());
    delaySamples = samples;
    sandHSamples = samples;
    smoothedDelay = (float) samples;

    const double rate = sampleRate > 0.0 ? sampleRate : 0.0;
    for (auto* ramp : { &feedbackSmoother, &inputGain, &heardLevel, &sendLevel })
        ramp->prepare (rate);
    feedbackSmoother.jumpTo (feedback.load());
    inputGain.jumpTo (1.0f);
    limiterForm.prepare (rate);
    limiterForm.jumpTo (feedbackSmoother.getCurrentValue() > tanhLimitAbove);

    updateHP();
    updateLP();
    updateDamp();
    updateTapeFilters();
    coefficientsStarted = coefficientsSettled = false;
    applyPendingCoefficients();  // the callback is stopped: take the new sets over now
}

void DelayProcessor::reset()
{
    delayLine.clear();
    inputLine.clear();
    writePos = 0;
    silentWrites = 0;
    clearFilterStates();
    wowPhase = flutterPhase = 0.0;
    throwPressLeft = 0;
    heardLevel.restart();
    sendLevel.restart();
    coefficientsStarted = coefficientsSettled = false;
    for (int pair = 0; pair < numPairs; ++pair)
        if (glides[pair].moving())
            glides[pair].advance (glides[pair].left, pairCoefficients (pair));

    const int samples = msToSamples (delayMs.load());
    delaySamples = samples;
    sandHSamples = samples;
    smoothedDelay = (float) samples;
}

//==============================================================================
void DelayProcessor::CoefficientGlide::advance (int samples, float* coefficients) noexcept
{
    left = juce::jmax (0, left - samples);
    if (left == 0)
    {
        std::copy (to.begin(), to.end(), coefficients);
        return;
    }
    // Where on the line, from the samples gone: the same point whether it is reached in one
    // step or in many.
    const float t = (float) (length - left) / (float) length;
    for (size_t k = 0; k < 5; ++k)
        coefficients[k] = from[k] + t * (to[k] - from[k]);
}

// Both filters of a pair share one coefficient object; it is written in place.
float* DelayProcessor::pairCoefficients (int pair) noexcept
{
    return pairFilters (pair)[0].coefficients->getRawCoefficients();
}

void DelayProcessor::stepGlide (int pair) noexcept
{
    if (glides[pair].moving())
        glides[pair].advance (1, pairCoefficients (pair));
}

bool DelayProcessor::switchedOutNow (int pair) const noexcept
{
    switch (pair)
    {
        case hpPair: return ! hpOn.load();
        case lpPair: return ! lpOn.load();
        case dampPair: return ! (damp.load() > dampOnAbove);
        default: return false;
    }
}

void DelayProcessor::takePendingCoefficients() noexcept
{
    static constexpr std::array<float, 5> passThrough { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const int glideLength = rampStepsAt (RampSeconds::effects, sampleRate);
    coefficientsSettled = true;
    for (int pair = 0; pair < numPairs; ++pair)
    {
        auto& glide = glides[pair];
        if (mailboxes[pair].hasNewSet())
            mailboxes[pair].take (glide.designed.data());

        float* coefficients = pairCoefficients (pair);
        if (! coefficientsStarted && glide.moving())
            glide.advance (glide.left, coefficients);

        glide.switchedOut = switchedOutNow (pair);
        const auto& target = glide.switchedOut ? passThrough : glide.designed;
        if (target != glide.to)
        {
            std::copy (coefficients, coefficients + 5, glide.from.begin());
            glide.to = target;
            glide.length = glide.left = coefficientsStarted && glideLength > 1 ? glideLength : 0;
            if (glide.left == 0)
                std::copy (target.begin(), target.end(), coefficients);
        }

        // A filter switched out and settled holds nothing: switched in again it starts from
        // the pass-through with an empty state, where its output is its input.
        if (! glide.acts())
            for (auto* f = pairFilters (pair); f != pairFilters (pair) + 2; ++f)
                f->reset();
        coefficientsSettled &= ! glide.moving();
    }
}

//==============================================================================
// The loop's per-sample formulas, each written once for one float and for lanes of floats
// (V): a compare gives a bool or a lane mask, and `?:` picks per lane in both, so a vector
// loop and the plain per-sample loop after it give the same bits.
//
// With lanes they are always inlined: one made for sixteen lanes and called out of line from
// an AVX-512 function would take its lanes in other registers than the caller passes them.
#if TOLVANE_VECTOR_LANES
 #define TOLVANE_FORMULA_INLINE TOLVANE_LANES_INLINE
#else
 #define TOLVANE_FORMULA_INLINE inline
#endif

namespace
{
constexpr float driveGateAbove = 0.01f;  // input gain above which the tape drive acts
constexpr float tanhLimitScale = 0.92f;  // the tanh limiter's ceiling
constexpr float loopClampLimit = 0.98f;  // the clamp limiter's ceiling
constexpr float tapeLimit = 1.5f;        // the most the tape holds
constexpr float heardKnee = 1.2f;        // the heard clip's knee

// The soft curve shared by the drive, the frozen limiter and the heard clip.
template <typename V>
TOLVANE_FORMULA_INLINE V softCurve (V u) noexcept
{
    const V u2 = u * u;
    const V curve = u * (27.0f + u2) / (27.0f + 9.0f * u2);
    return u > 4.0f ? 1.0f : (u < -4.0f ? -1.0f : curve);
}

// The tape drive on a loop sample, where the input gain is above its gate.
template <typename V>
TOLVANE_FORMULA_INLINE V driveSample (V loop, V inGain, float drive) noexcept
{
    return inGain > driveGateAbove ? softCurve (loop * drive) / drive : loop;
}

// The drive while a freeze comes or goes: the input gain's ramp takes the loop from driven to
// plain (or back) instead of the gate switching the drive at once.
template <typename V>
TOLVANE_FORMULA_INLINE V driveSampleThawing (V loop, V inGain, float drive) noexcept
{
    const V driven = softCurve (loop * drive) / drive;
    const V blended = loop + inGain * (driven - loop);
    return inGain > driveGateAbove ? (inGain == 1.0f ? driven : blended) : loop;
}

// The loop limiter while not frozen, given the tanh of loop / tanhLimitScale and the tanh
// form's share: the tanh where it has all of it, the clamp (which keeps a NaN) where it has
// none, and the two along the crossfade between.
template <typename V>
TOLVANE_FORMULA_INLINE V limitSample (V loop, V tanhOfScaled, V tanhShare) noexcept
{
    const V clamped = loop < -loopClampLimit ? -loopClampLimit : (loopClampLimit < loop ? loopClampLimit : loop);
    const V tanhForm = tanhLimitScale * tanhOfScaled;
    const V blended = clamped + tanhShare * (tanhForm - clamped);
    return tanhShare == 1.0f ? tanhForm : (tanhShare == 0.0f ? clamped : blended);
}

// Soft clip of the heard echo beyond +-heardKnee.
template <typename V>
TOLVANE_FORMULA_INLINE V clipHeardSample (V v) noexcept
{
    return v > heardKnee ? heardKnee + 0.15f * softCurve (3.0f * (v - heardKnee))
                         : (v < -heardKnee ? -heardKnee + 0.15f * softCurve (3.0f * (v + heardKnee)) : v);
}

// What the loop writes onto the tape: the staged input at its gain plus the limited loop,
// held to the tape's range, a NaN written as silence.
template <typename V>
TOLVANE_FORMULA_INLINE V tapeSample (V staged, V inGain, V limited, V lo, V hi, V zero) noexcept
{
    return dsp::limitTo (staged * inGain + limited, lo, hi, zero);
}

} // namespace

float DelayProcessor::curveP (float u) noexcept
{
    return softCurve (u);
}

float DelayProcessor::limitFrozen (float l) noexcept
{
    const float a = std::abs (l);
    if (a <= 0.75f)
        return l;
    const float knee = 0.75f + 0.2f * curveP ((a - 0.75f) / 0.2f);
    return l < 0.0f ? -knee : knee;
}


//==============================================================================
// The pass's runs. Each is a small struct whose `at` takes one float, or one group of lanes,
// at index j: the formula is written once for both. The lanes take whole groups, as wide as
// the processor runs them (widestGroups), then the plain per-sample loop takes the rest (all
// of it in a plain build).
namespace
{
template <typename V>
TOLVANE_FORMULA_INLINE V loadAt (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
TOLVANE_FORMULA_INLINE void storeAt (float* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// x in every lane (x - +0 is x, a -0 included).
template <typename V>
TOLVANE_FORMULA_INLINE V filled (float x) noexcept
{
    return x - V {};
}

template <typename V>
TOLVANE_FORMULA_INLINE V largerOf (V a, V b) noexcept
{
    return a < b ? b : a;  // std::max, lane by lane
}

inline bool anyBeyondKnee (float v) noexcept { return v > heardKnee || v < -heardKnee; }
inline bool allZero (float v) noexcept { return v == 0.0f; }
inline float magnitudeOf (float v) noexcept { return std::abs (v); }
inline float largestLane (float v) noexcept { return v; }

#if TOLVANE_VECTOR_LANES
// Each test below is one compare: GCC keeps a single compare of sixteen lanes in a mask
// register, but takes two joined ones apart lane by lane.
template <typename F>
TOLVANE_LANES_INLINE F magnitudeOf (F v) noexcept
{
    using I = decltype (v != v);
    return (F) ((I) v & 0x7fffffff);
}

template <typename F>
TOLVANE_LANES_INLINE bool anyBeyondKnee (F v) noexcept
{
    return lanes::anyLane (magnitudeOf (v) > heardKnee);
}

template <typename F>
TOLVANE_LANES_INLINE bool allZero (F v) noexcept
{
    return ! lanes::anyLane (v != 0.0f);
}

// The largest lane, folding halves together down to four.
TOLVANE_LANES_INLINE float largestLane (lanes::Lanes<4>::F v) noexcept
{
    return std::max (std::max (v[0], v[1]), std::max (v[2], v[3]));
}

TOLVANE_LANES_INLINE float largestLane (lanes::Lanes<8>::F v) noexcept
{
    return largestLane (largerOf (__builtin_shufflevector (v, v, 0, 1, 2, 3), __builtin_shufflevector (v, v, 4, 5, 6, 7)));
}

TOLVANE_LANES_INLINE float largestLane (lanes::Lanes<16>::F v) noexcept
{
    return largestLane (largerOf (__builtin_shufflevector (v, v, 0, 1, 2, 3, 4, 5, 6, 7),
                                  __builtin_shufflevector (v, v, 8, 9, 10, 11, 12, 13, 14, 15)));
}

// A run's groups of N from j on while whole ones are left; returns where they stopped.
template <int N, typename Run>
TOLVANE_LANES_INLINE int groupsOf (Run& run, int j, int n) noexcept
{
    for (; j + N <= n; j += N)
        run.template at<typename lanes::Lanes<N>::F> (j);
    return j;
}

template <typename Run>
TOLVANE_WIDER ("avx512f") int groupsOf16 (Run& run, int j, int n) noexcept
{
    return groupsOf<16> (run, j, n);
}

template <typename Run>
TOLVANE_WIDER ("avx") int groupsOf8 (Run& run, int j, int n) noexcept
{
    return groupsOf<8> (run, j, n);
}

// Sixteen lanes with AVX-512, eight with AVX, four without; a narrower width takes the
// groups a wider one leaves.
template <typename Run>
int widestGroups (Run& run, int n) noexcept
{
    // As in sinToFloat, a wider width is only entered while a whole group of it is left.
    int j = 0;
    if (lanes::cpuHasAvx512)
        j = groupsOf16 (run, j, n);
    if (lanes::cpuHasAvx && j + 8 <= n)
        j = groupsOf8 (run, j, n);
    return groupsOf<4> (run, j, n);
}
#endif

// Every sample of a run: the groups, then one by one.
template <typename Run>
inline void runAll (Run& run, int n) noexcept
{
    int j = 0;
#if TOLVANE_VECTOR_LANES
    j = widestGroups (run, n);
#endif
    for (; j < n; ++j)
        run.template at<float> (j);
}

// The tape drive on the loop samples (when it is on), and the loop limiter's tanh input.
// `thawing`: the pass has samples between frozen and not.
template <bool thawing>
struct DriveRun
{
    float* loop;
    float* tanhIn;
    const float* inGain;
    bool saturate;
    float drive;

    template <typename V>
    TOLVANE_FORMULA_INLINE void at (int j) noexcept
    {
        V l = loadAt<V> (loop + j);
        if (saturate)
        {
            if constexpr (thawing)
                l = driveSampleThawing (l, loadAt<V> (inGain + j), drive);
            else
                l = driveSample (l, loadAt<V> (inGain + j), drive);
        }
        storeAt (loop + j, l);
        storeAt (tanhIn + j, l / tanhLimitScale);
    }
};

// The loop limiter while not frozen.
struct LimitRun
{
    const float* loop;
    const float* tanhOfScaled;
    const float* tanhShare;
    float* limited;

    template <typename V>
    TOLVANE_FORMULA_INLINE void at (int j) noexcept
    {
        storeAt (limited + j, limitSample (loadAt<V> (loop + j), loadAt<V> (tanhOfScaled + j), loadAt<V> (tanhShare + j)));
    }
};

// The heard echo, clipped, and its largest magnitude. Values within the knee pass the clip
// as they are, so a group with none beyond it skips the curve. `ramped`: each sample has its
// own level (wetRamp) while the level moves; otherwise all stand at `wet`.
template <bool ramped>
struct HeardRun
{
    const float* x;
    float wet;
    const float* wetRamp;
    float* heard;
    float peak = 0.0f;

    template <typename V>
    TOLVANE_FORMULA_INLINE void at (int j) noexcept
    {
        V v;
        if constexpr (ramped)
            v = loadAt<V> (wetRamp + j) * loadAt<V> (x + j);
        else
            v = wet * loadAt<V> (x + j);
        if (anyBeyondKnee (v))
            v = clipHeardSample (v);
        storeAt (heard + j, v);
        peak = std::max (peak, largestLane (magnitudeOf (v)));
    }
};

// Loop samples onto a stretch of tape that does not cross the ring's end, clearing the
// staged input they took; notes whether every value written was a zero.
struct WriteRun
{
    float* line;
    float* staged;
    const float* limited;
    const float* inGain;
    bool zeros = true;

    template <typename V>
    TOLVANE_FORMULA_INLINE void at (int j) noexcept
    {
        const V zero = filled<V> (0.0f);
        const V v = tapeSample (loadAt<V> (staged + j), loadAt<V> (inGain + j), loadAt<V> (limited + j),
                                filled<V> (-tapeLimit), filled<V> (tapeLimit), zero);
        storeAt (line + j, v);
        storeAt (staged + j, zero);
        zeros = zeros && allZero (v);
    }
};

// Adding a zero of either sign leaves each of these n samples bit for bit as it is: none
// is -0 (which +0 would turn into +0) or NaN. On the bit patterns, so it runs in lanes.
bool unchangedByAddingZero (const float* x, int n) noexcept
{
    uint32_t changed = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t b;
        std::memcpy (&b, x + i, sizeof b);
        changed |= (uint32_t) (b == 0x80000000u) | (uint32_t) ((b & 0x7fffffffu) > 0x7f800000u);
    }
    return changed == 0;
}
} // namespace

// The input band's two filter chains, each channel's, in locals for one staging.
struct DelayProcessor::InputBand
{
    LocalSection hpL, lpL, hpR, lpR;
    bool useHP, useLP;  // the filters that act on the sound (switched in, or on their way in or out)

    explicit InputBand (const DelayProcessor& echo) noexcept
        : hpL (echo.hpFilter[0]), lpL (echo.lpFilter[0]), hpR (echo.hpFilter[1]), lpR (echo.lpFilter[1]),
          useHP (echo.filterActs (hpPair)), useLP (echo.filterActs (lpPair))
    {
    }

    // One channel's sample, or both channels in lanes, through its chain.
    template <typename V, typename Section>
    V through (V v, Section& hp, Section& lp) const noexcept
    {
        if (useHP) v = hp.processSample (v);
        if (useLP) v = lp.processSample (v);
        return v;
    }

    void storeInto (DelayProcessor& echo) const noexcept
    {
        hpL.storeState (echo.hpFilter[0]);
        lpL.storeState (echo.lpFilter[0]);
        hpR.storeState (echo.hpFilter[1]);
        lpR.storeState (echo.lpFilter[1]);
    }
};

void DelayProcessor::stageInput (const float* left, const float* right, int numSamples, float send) noexcept
{
    if (numSamples <= 0 || bufferLength < 1 || inputLine.getNumSamples() < bufferLength || inputLine.getNumChannels() < 2)
        return;

    // A new send moves over the send ramp, so the tape never takes the siren in at a step.
    const float target = send > 0.0f && std::isfinite (send) ? send : 0.0f;
    sendLevel.aim (target);
    if (sendLevel.isSmoothing())
    {
        stageRampedInput (left, right, numSamples);
        return;
    }
    if (! (target > 0.0f))
        return;
    send = target;

    applyPendingCoefficients();
    coefficientsStarted = true;
    if (glides[hpPair].moving() || glides[lpPair].moving())
    {
        stageRampedInput (left, right, numSamples);
        return;
    }
    silentWrites = 0;

    // Both channels in one loop: two independent filter chains keep the arithmetic busy while
    // each waits on its own.
    InputBand band (*this);
    float* stagedL = inputLine.getWritePointer (0);  // also marks the line not clear
    float* stagedR = inputLine.getWritePointer (1);
    int k = writePos;
    int i = 0;
#if TOLVANE_VECTOR_LANES
    // With lanes the two channels go through their filters as one.
    using F = StereoSection::F;
    StereoSection hp (band.hpL, band.hpR), lp (band.lpL, band.lpR);
    const F lo = lanes::splat<F> (-1.0f), hi = lanes::splat<F> (1.0f), zero = lanes::splat<F> (0.0f);
    for (; i < numSamples; ++i)
    {
        const F v = dsp::limitTo (band.through (F { left[i], right[i], 0.0f, 0.0f }, hp, lp) * send, lo, hi, zero);
        stagedL[k] += v[0];
        stagedR[k] += v[1];
        if (++k >= bufferLength)
            k = 0;
    }
    hp.storeState (band.hpL, band.hpR);
    lp.storeState (band.lpL, band.lpR);
#endif
    for (; i < numSamples; ++i)
    {
        stagedL[k] += dsp::limitTo (band.through (left[i], band.hpL, band.lpL) * send, -1.0f, 1.0f, 0.0f);
        stagedR[k] += dsp::limitTo (band.through (right[i], band.hpR, band.lpR) * send, -1.0f, 1.0f, 0.0f);
        if (++k >= bufferLength)
            k = 0;
    }
    band.storeInto (*this);
}

// The input while the send ramp or the band filters move: each sample at its own send and
// coefficients, one after another.
void DelayProcessor::stageRampedInput (const float* left, const float* right, int numSamples) noexcept
{
    applyPendingCoefficients();
    coefficientsStarted = true;
    silentWrites = 0;

    InputBand band (*this);
    const bool gliding = glides[hpPair].moving() || glides[lpPair].moving();
    float* stagedL = inputLine.getWritePointer (0);
    float* stagedR = inputLine.getWritePointer (1);
    int k = writePos;
    for (int i = 0; i < numSamples; ++i)
    {
        if (gliding)
        {
            stepGlide (hpPair);
            stepGlide (lpPair);
            band.hpL.takeCoefficients (pairCoefficients (hpPair));
            band.hpR.takeCoefficients (pairCoefficients (hpPair));
            band.lpL.takeCoefficients (pairCoefficients (lpPair));
            band.lpR.takeCoefficients (pairCoefficients (lpPair));
        }
        const float send = sendLevel.getNextValue();
        stagedL[k] += dsp::limitTo (band.through (left[i], band.hpL, band.lpL) * send, -1.0f, 1.0f, 0.0f);
        stagedR[k] += dsp::limitTo (band.through (right[i], band.hpR, band.lpR) * send, -1.0f, 1.0f, 0.0f);
        if (++k >= bufferLength)
            k = 0;
    }
    band.storeInto (*this);
}

//==============================================================================
// The echo loop, stage by stage. A sub-block reads its settings once, then runs in spans of
// at most maxSpan samples. A span first moves the tape: the wow, flutter and sample-and-hold
// clocks, the echo-time glide and the two ramps give every sample its read position and
// gains, touching no audio. Then it runs in passes: a pass ends before a read that would land
// on a slot the pass still owes a write, so every read sees exactly what it would have seen
// sample by sample. Each pass reads and colours, drives, limits, writes back and is heard.
namespace
{
// The wow and flutter clocks turn their phase into an angle with this truncated 2 pi: the
// sound was made with it, and the exact value would move every modulated sample's bits.
constexpr double modulationTwoPi = 6.283185;

// The echo time follows a new setting this far each sample (the tape speeding or slowing).
constexpr float glidePerSample = 0.0008f;

// Mode thresholds on the block's settings and on the ramps' values.
constexpr float saturationOnAbove = 0.01f;  // drive setting that turns the tape drive on
constexpr float frozenHeardTrim = 0.85f;    // the heard level while the loop is frozen
constexpr float frozenColour = 0.25f;       // how much of the heads' colour a frozen loop takes
} // namespace

struct DelayProcessor::LoopSettings
{
    bool frozen;    // the loop keeps what it holds: full feedback, no new input, less colour
    bool saturate;  // the tape drive is set (a frozen loop leaves it out all the same)
    bool dampOn;    // the damping low-pass is in the loop (switched in, or on its way in or out)
    float drive;    // the tape drive's amount
    float wet;      // the heard echo's level, once its ramp stands
};

struct DelayProcessor::TapeMotion
{
    double wowStep, flutterStep, holdStep;  // each clock's phase per sample
    float wowDepthMs, flutterDepthMs;
    float msToRing;                         // ring samples per millisecond
    bool holdOn;                            // the sample-and-hold steps the echo time
    float holdDelayMs, holdDepthMs;         // the centre and spread of its steps
    int heldSamples;                        // the echo time it holds now
    float glideTarget;                      // ring samples the set echo time glides to
    bool glideSettled;                      // a glide step toward the target no longer moves it
};

struct DelayProcessor::TapeClocks
{
    double wowPhase, flutterPhase, holdPhase;  // wowPhase, flutterPhase, sandHPhase
    float echoTime;                            // smoothedDelay, the gliding echo time
};

struct DelayProcessor::SpanPlan
{
    int firstWrite;  // the ring slot the span's first sample writes
    int length;
    int readA[maxSpan], readB[maxSpan];         // the two ring slots a sample reads between
    float readRest[maxSpan], readFrac[maxSpan]; // and their weights
    float gain[maxSpan];                        // loop gain (the feedback ramp)
    float tanhShare[maxSpan];                   // the running limiter's share of its tanh form
    float inGain[maxSpan];                      // input gain (the freeze ramp)
    float wet[maxSpan];                         // the heard level, while it moves
    bool wetMoving;
    bool inGainStands;                          // every sample's input gain is the same
};

struct DelayProcessor::Rings
{
    float* line[2];    // the tape
    float* staged[2];  // input waiting for the loop's next writes
    int length;
};

namespace
{
// What the heads play: their colour on what they read, for one channel or for both in lanes.
template <typename V, typename Section>
TOLVANE_FORMULA_INLINE V headColour (V raw, Section& lowPass, Section& highPass, Section& damping, bool dampOn) noexcept
{
    const V headed = highPass.processSample (lowPass.processSample (raw));
    return dampOn ? damping.processSample (headed) : headed;
}

// What goes round the loop: the heads' colour, of which a frozen loop takes a quarter.
template <typename V>
TOLVANE_FORMULA_INLINE V loopColour (V raw, V played, bool frozen) noexcept
{
    return frozen ? raw + frozenColour * (played - raw) : played;
}

} // namespace

struct DelayProcessor::HeadFilters
{
    LocalSection lowPass, highPass, damping;

    static HeadFilters of (const DelayProcessor& echo, int c) noexcept
    {
        return { LocalSection (echo.tapeLPFilter[c]), LocalSection (echo.tapeHPFilter[c]), LocalSection (echo.dampFilter[c]) };
    }

    void storeInto (DelayProcessor& echo, int c) const noexcept
    {
        lowPass.storeState (echo.tapeLPFilter[c]);
        highPass.storeState (echo.tapeHPFilter[c]);
        damping.storeState (echo.dampFilter[c]);
    }

    // What the heads play of what they read.
    float play (float raw, bool dampOn) noexcept
    {
        return headColour (raw, lowPass, highPass, damping, dampOn);
    }

    // The loop's colour while a freeze comes or goes: from the frozen loop's share of it
    // (thaw 0) to the whole of it (thaw 1), along the input ramp.
    static float loopColourThawing (float raw, float played, float thaw) noexcept
    {
        const float frozen = loopColour (raw, played, true);
        return thaw == 1.0f ? played : thaw == 0.0f ? frozen : frozen + thaw * (played - frozen);
    }
};

// The samples of one pass, each array indexed from the pass's first sample. The drive and
// the tanh run over the pass rounded up to eight lanes; the extra lanes hold a harmless value
// and are never read back.
struct DelayProcessor::Pass
{
    int first;  // offset in the span
    int count;
    int lanes;  // count rounded up to eight
    alignas (32) float loop[2][maxSpan];     // the loop gain times the coloured read, then driven
    alignas (32) float limited[2][maxSpan];  // the limiter's tanh input, its tanh, then the limited loop
    alignas (32) float heard[2][maxSpan];    // the coloured read, then the heard echo
    alignas (32) float gain[maxSpan];
    alignas (32) float tanhShare[maxSpan];
    alignas (32) float inGain[maxSpan];
    alignas (32) float wet[maxSpan];
    bool wetMoving;
    // How far the pass's samples are frozen: each has the input ramp at 1 (none), at 0 (all),
    // or some between, where the freeze comes or goes.
    enum class Freeze { none, all, between } freeze;
};

//==============================================================================
bool DelayProcessor::loopCanRun (int numSamples) const noexcept
{
    return numSamples > 0 && bufferLength >= 1 && sampleRate > 0.0
           && delayLine.getNumSamples() >= bufferLength && inputLine.getNumSamples() >= bufferLength
           && delayLine.getNumChannels() >= 2 && inputLine.getNumChannels() >= 2;
}

// The feedback and input ramps head for this block's targets. A new ramp length stops a
// running ramp where it is; the new target then starts from there. The feedback is read before
// its ramp: every writer stores the ramp first, so a new feedback always comes with its ramp.
// A throw's press keeps the loop thrown for the shortest throw, counted from the block that
// takes it, also when its release came first.
void DelayProcessor::retargetRamps (bool frozen, int numSamples) noexcept
{
    if (throwPressed.load (std::memory_order_relaxed) && throwPressed.exchange (false))
        throwPressLeft = shortestThrowSamples;
    const bool pressPlays = throwPressLeft > 0;
    throwPressLeft = juce::jmax (0, throwPressLeft - numSamples);

    const float feedbackTarget = frozen ? 1.0f : pressPlays ? throwFeedback : finiteOr (feedback.load(), 0.0f);
    float rampSeconds = pressPlays ? throwRamp : feedbackRamp.load();
    if (! std::isfinite (rampSeconds) || rampSeconds < 0.0f)
        rampSeconds = 0.0f;
    if (rampSeconds != appliedFeedbackRamp)
    {
        feedbackSmoother.retime (rampSeconds, sampleRate);
        appliedFeedbackRamp = rampSeconds;
    }

    feedbackSmoother.aim (feedbackTarget);
    inputGain.aim (frozen ? 0.0f : 1.0f);

    // The heard level: the echo's mix and output, trimmed while frozen, and nothing while the
    // echo is switched off (the loop runs on until it has faded out).
    const float trim = frozen ? frozenHeardTrim : 1.0f;
    const float heard = enabled.load() ? finiteOr (mix.load() * output.load() * trim, 0.0f) : 0.0f;
    heardLevel.aim (heard);
}

// Inline: built in registers where it is used, not returned through memory a byte at a time.
inline DelayProcessor::LoopSettings DelayProcessor::readLoopSettings (bool frozen) const noexcept
{
    const float drive = finiteOr (saturation.load(), 0.0f);
    return { frozen, drive > saturationOnAbove, filterActs (dampPair), drive, heardLevel.getTargetValue() };
}

// The clocks' phase steps for these rates: worked out again only when a rate or the sample
// rate differs, bit for bit, from the last block's (a rate of -0 steps back by -0, not +0).
const DelayProcessor::ClockSteps& DelayProcessor::clockStepsFor (float wow, float flutter, float hold) noexcept
{
    const auto sameBits = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    auto& steps = clockSteps;
    if (! (sameBits (steps.wowRate, wow) && sameBits (steps.flutterRate, flutter) && sameBits (steps.holdRate, hold)
           && sameBits (steps.sampleRate, sampleRate)))
    {
        steps.wowRate = wow;
        steps.flutterRate = flutter;
        steps.holdRate = hold;
        steps.sampleRate = sampleRate;
        steps.wow = wow / sampleRate;
        steps.flutter = flutter / sampleRate;
        steps.hold = hold / sampleRate;
    }
    return steps;
}

DelayProcessor::TapeMotion DelayProcessor::readTapeMotion() noexcept
{
    TapeMotion m;
    const ClockSteps& steps = clockStepsFor (finiteOr (wowRate.load(), 0.0f), finiteOr (flutterRate.load(), 0.0f),
                                             finiteOr (sandHRate.load(), 0.0f));
    m.wowStep = steps.wow;
    m.flutterStep = steps.flutter;
    m.holdStep = steps.hold;
    m.wowDepthMs = finiteOr (wowDepth.load(), 0.0f);
    m.flutterDepthMs = finiteOr (flutterDepth.load(), 0.0f);
    m.msToRing = (float) (0.001 * sampleRate);
    m.holdOn = sandHOn.load();
    m.holdDelayMs = delayMs.load();
    m.holdDepthMs = sandHDepth.load();
    m.heldSamples = sandHSamples.load();
    m.glideTarget = (float) delaySamples.load();
    m.glideSettled = false;
    return m;
}

//==============================================================================
// A tape and input ring of zeros, with the loop's filters at zero, reads, colours, drives and
// writes back zeros, and the heard echo adds zeros to the output: only the clocks, the ramps
// and the write position need to move.
bool DelayProcessor::loopIsQuiet (float* const heardOut[2], int numSamples, bool dampOn) const noexcept
{
    if (silentWrites < bufferLength)
        return false;
    for (int c = 0; c < 2; ++c)
        for (const Filter* f : { &tapeLPFilter[c], &tapeHPFilter[c], &dampFilter[c] })
            if ((f != &dampFilter[c] || dampOn) && (f->state[0] != 0.0f || f->state[1] != 0.0f))
                return false;
    for (int c = 0; c < 2; ++c)
        if (heardOut[c] != nullptr && ! unchangedByAddingZero (heardOut[c], numSamples))
            return false;
    return true;
}

// The running limiter's share of its tanh form for the next sample, at loop gain `gain`: the
// form the gain asks for, reached over the form's crossfade (turned round where the gain
// crosses back before it ends).
inline float DelayProcessor::nextTanhShare (float gain) noexcept
{
    limiterForm.follow (gain > tanhLimitAbove);
    if (limiterForm.samplesLeft == 0)
        return limiterForm.heard ? 1.0f : 0.0f;
    const float heardWeight = limiterForm.nextWeight();
    return limiterForm.heard ? heardWeight : 1.0f - heardWeight;
}

void DelayProcessor::skipQuietSamples (TapeMotion& motion, int numSamples) noexcept
{
    TapeClocks clocks = readClocks();
    for (int j = 0; j < numSamples; ++j)
    {
        stepModulationClocks (clocks, motion);
        nextEchoTime (clocks, motion);
    }
    keepClocks (clocks);
    // The limiter's form follows the loop gain sample by sample, until the gain stands and the
    // form has arrived at the one the gain asks for.
    const bool tanhWanted = feedbackSmoother.getTargetValue() > tanhLimitAbove;
    for (int j = 0; j < numSamples; ++j)
    {
        if (! feedbackSmoother.isSmoothing() && limiterForm.samplesLeft == 0 && limiterForm.heard == tanhWanted)
            break;
        nextTanhShare (feedbackSmoother.isSmoothing() ? feedbackSmoother.getNextValue() : feedbackSmoother.getTargetValue());
    }
    for (auto* gainRamp : { &inputGain, &heardLevel })
        for (int j = 0; j < numSamples && gainRamp->isSmoothing(); ++j)
            gainRamp->getNextValue();
    writePos = (int) (((long long) writePos + numSamples) % bufferLength);
}

//==============================================================================
// The clocks run on a copy in locals for a span (or a quiet block), so each step's phase
// stays in a register instead of going through memory.
DelayProcessor::TapeClocks DelayProcessor::readClocks() const noexcept
{
    return { wowPhase, flutterPhase, sandHPhase, smoothedDelay };
}

void DelayProcessor::keepClocks (const TapeClocks& clocks) noexcept
{
    wowPhase = clocks.wowPhase;
    flutterPhase = clocks.flutterPhase;
    sandHPhase = clocks.holdPhase;
    smoothedDelay = clocks.echoTime;
}

void DelayProcessor::stepModulationClocks (TapeClocks& clocks, const TapeMotion& motion) noexcept
{
    clocks.wowPhase += motion.wowStep;
    clocks.flutterPhase += motion.flutterStep;
    wrapPhase (clocks.wowPhase);
    wrapPhase (clocks.flutterPhase);
}

// One step of the sample-and-hold clock: a new random echo time each time it wraps.
void DelayProcessor::stepHoldClock (TapeClocks& clocks, TapeMotion& motion) noexcept
{
    clocks.holdPhase += motion.holdStep;
    if (clocks.holdPhase >= 1.0)
    {
        wrapPhase (clocks.holdPhase);
        motion.heldSamples = drawHeldSamples (motion.holdDelayMs, motion.holdDepthMs);
        motion.glideSettled = false;
    }
}

// A random echo time around centreMs, up to spreadMs either way, in ring samples. It takes
// plain values, so the clocks that call it stay in registers.
int DelayProcessor::drawHeldSamples (float centreMs, float spreadMs) noexcept
{
    const float r = random.nextFloat();
    float t = centreMs + spreadMs * (r - 0.5f) * 2.0f;
    t = std::isnan (t) ? 1.0f : juce::jlimit (1.0f, 2000.0f, t);
    const int held = msToSamples (t);
    sandHSamples = held;
    return held;
}

// The next sample's echo time in ring samples: the sample-and-hold's steps jump, a set time
// glides. Once a glide step leaves the time as it was, every later step toward the same
// target does too, so the glide stands still until the target moves.
float DelayProcessor::nextEchoTime (TapeClocks& clocks, TapeMotion& motion) noexcept
{
    if (motion.holdOn)
        stepHoldClock (clocks, motion);
    const float held = motion.holdOn ? (float) motion.heldSamples : 0.0f;
    const float target = motion.holdOn ? held : motion.glideTarget;
    if (! motion.glideSettled)
    {
        const float glided = clocks.echoTime + (target - clocks.echoTime) * glidePerSample;
        motion.glideSettled = glided == clocks.echoTime;
        clocks.echoTime = glided;
    }
    return motion.holdOn ? held : clocks.echoTime;
}

namespace
{
// Where a sample reads: its echo time and the wow and flutter behind the write head, brought
// onto the ring, as the two slots it reads between and their weights.
void placeRead (int writeSlot, float echoTime, float wobble, int length, int& a, int& b, float& rest,
                float& frac) noexcept
{
    const float lengthF = (float) length;
    float p = (float) writeSlot - echoTime - wobble;
    if (! std::isfinite (p))
        p = (float) writeSlot;
    if (std::abs (p) > 4.0f * lengthF)
        p = std::fmod (p, lengthF);
    while (p < 0.0f)
        p += lengthF;
    while (p >= lengthF)
        p -= lengthF;

    a = (int) p;
    if (a >= length)
        a = 0;
    b = a + 1 < length ? a + 1 : 0;
    frac = juce::jlimit (0.0f, 1.0f, p - (float) a);
    rest = 1.0f - frac;
}
} // namespace

namespace
{
// A ramp's next n values; once it has arrived, the rest are its target.
void rampInto (Ramp<float>& ramp, float* out, int n) noexcept
{
    int j = 0;
    for (; j < n && ramp.isSmoothing(); ++j)
        out[j] = ramp.getNextValue();
    std::fill (out + j, out + n, ramp.getTargetValue());
}

// The wow and flutter, in ring samples, that move a read behind its echo time.
template <typename V>
TOLVANE_FORMULA_INLINE V wobbleOf (V wowSin, V flutterSin, float wowDepthMs, float flutterDepthMs, float msToRing) noexcept
{
    return msToRing * (wowDepthMs * wowSin + flutterDepthMs * flutterSin);
}
} // namespace

// Each sample's share of the running limiter's tanh form, from its loop gain. Most spans find
// the gain standing and the form arrived at the one it asks for. Kept out of planSpan, whose
// clock steps run fastest inlined into its loop.
__attribute__ ((noinline)) void DelayProcessor::planLimiterForm (SpanPlan& plan, bool gainStands) noexcept
{
    if (gainStands && limiterForm.samplesLeft == 0 && limiterForm.heard == (plan.gain[0] > tanhLimitAbove))
        std::fill (plan.tanhShare, plan.tanhShare + plan.length, limiterForm.heard ? 1.0f : 0.0f);
    else
        for (int j = 0; j < plan.length; ++j)
            plan.tanhShare[j] = nextTanhShare (plan.gain[j]);
}

// Moves the tape through a span: the clocks one sample after another (each step hangs on the
// one before; the modulation clocks and the echo time in one loop, as two chains that run side
// by side), the wow and flutter sines for the whole span at once, then every sample's read
// position.
void DelayProcessor::planSpan (TapeMotion& motion, SpanPlan& plan) noexcept
{
    // The wow angles, then the flutter angles right after them, so one call takes the sines
    // of both (each sine is its argument's alone, whatever runs beside it).
    double angle[2 * maxSpan];
    float sine[2 * maxSpan], echoTime[maxSpan], wobble[maxSpan];
    double* const wowAngle = angle;
    double* const flutterAngle = angle + plan.length;
    const float* const wowSin = sine;
    const float* const flutterSin = sine + plan.length;
    TapeClocks clocks = readClocks();
    for (int j = 0; j < plan.length; ++j)
    {
        stepModulationClocks (clocks, motion);
        wowAngle[j] = modulationTwoPi * clocks.wowPhase;
        flutterAngle[j] = modulationTwoPi * clocks.flutterPhase;
        echoTime[j] = nextEchoTime (clocks, motion);
    }
    keepClocks (clocks);
    const bool gainStands = ! feedbackSmoother.isSmoothing();
    rampInto (feedbackSmoother, plan.gain, plan.length);
    planLimiterForm (plan, gainStands);
    plan.inGainStands = ! inputGain.isSmoothing();
    rampInto (inputGain, plan.inGain, plan.length);
    plan.wetMoving = heardLevel.isSmoothing();
    if (plan.wetMoving)
        rampInto (heardLevel, plan.wet, plan.length);
    sinToFloat (angle, sine, 2 * plan.length);
    for (int j = 0; j < plan.length; ++j)
        wobble[j] = wobbleOf (wowSin[j], flutterSin[j], motion.wowDepthMs, motion.flutterDepthMs, motion.msToRing);

    plan.firstWrite = writePos;
    placeReads (plan, echoTime, wobble, bufferLength);
    writePos = (int) (((long long) writePos + plan.length) % bufferLength);
}

#if TOLVANE_VECTOR_LANES
namespace
{
// 0, 1, 2 ... in the lanes of I.
#if defined(__clang__)
 #pragma clang diagnostic push
 // The loop writes every lane of `v`; clang's check does not see that it runs.
 #pragma clang diagnostic ignored "-Wconditional-uninitialized"
#endif
template <typename I>
TOLVANE_LANES_INLINE I laneNumbers() noexcept
{
    I v;
    for (int k = 0; k < (int) (sizeof v / sizeof v[0]); ++k)
        v[k] = k;
    return v;
}
#if defined(__clang__)
 #pragma clang diagnostic pop
#endif

// placeReads' groups of N from j on; returns where they stopped.
template <int N, typename Plan>
TOLVANE_LANES_INLINE int placeReadGroups (Plan& plan, const float* echoTime, const float* wobble, int length, int j) noexcept
{
    using F = typename lanes::Lanes<N>::F;
    using I = typename lanes::Lanes<N>::I;
    const F lengthF = lanes::splat<F> ((float) length);
    const I lengthI = lanes::splat<I> (length), one = lanes::splat<I> (1), none = lanes::splat<I> (0);
    const F zero = lanes::splat<F> (0.0f), unit = lanes::splat<F> (1.0f);
    I slot = plan.firstWrite + j + laneNumbers<I>();
    for (; j + N <= plan.length; j += N, slot += N)
    {
        slot = slot >= lengthI ? slot - lengthI : slot;
        F p = __builtin_convertvector (slot, F) - lanes::load<F> (echoTime + j) - lanes::load<F> (wobble + j);
        // One compare per test, so sixteen lanes keep each in a mask register.
        if (lanes::anyLane (~(p >= -lengthF)) || lanes::anyLane (~(p < 2.0f * lengthF)))
        {
            for (int k = j; k < j + N; ++k)
                placeRead (slot[k - j], echoTime[k], wobble[k], length, plan.readA[k], plan.readB[k],
                           plan.readRest[k], plan.readFrac[k]);
            continue;
        }
        p = p < zero ? p + lengthF : p;
        p = p >= lengthF ? p - lengthF : p;
        I a = __builtin_convertvector (p, I);
        a = a >= lengthI ? none : a;
        const I b = a + one < lengthI ? a + one : none;
        F frac = p - __builtin_convertvector (a, F);
        frac = frac < zero ? zero : (unit < frac ? unit : frac);
        lanes::store (plan.readA + j, a);
        lanes::store (plan.readB + j, b);
        lanes::store (plan.readFrac + j, frac);
        lanes::store (plan.readRest + j, unit - frac);
    }
    return j;
}

template <typename Plan>
TOLVANE_WIDER ("avx512f") int placeReadGroups16 (Plan& plan, const float* echoTime, const float* wobble, int length) noexcept
{
    return placeReadGroups<16> (plan, echoTime, wobble, length, 0);
}

template <typename Plan>
TOLVANE_WIDER ("avx2") int placeReadGroups8 (Plan& plan, const float* echoTime, const float* wobble, int length, int j) noexcept
{
    return placeReadGroups<8> (plan, echoTime, wobble, length, j);
}
} // namespace
#endif

// Every read of a span placed on the ring. In lanes (sixteen with AVX-512, eight with AVX2,
// four without; a narrower width takes the groups a wider one leaves) where a group's reads
// all lie within a ring length below their write slot and two above it (one wrap either way,
// as a running tape has them); any other group, and the samples after the last whole group,
// one by one.
void DelayProcessor::placeReads (SpanPlan& plan, const float* echoTime, const float* wobble, int length) noexcept
{
    int j = 0;
#if TOLVANE_VECTOR_LANES
    if (length >= maxSpan)
    {
        if (lanes::cpuHasAvx512)
            j = placeReadGroups16 (plan, echoTime, wobble, length);
        if (lanes::cpuHasAvx2 && j + 8 <= plan.length)
            j = placeReadGroups8 (plan, echoTime, wobble, length, j);
        j = placeReadGroups<4> (plan, echoTime, wobble, length, j);
    }
#endif
    int slot = plan.firstWrite + j;
    while (slot >= length)
        slot -= length;
    for (; j < plan.length; ++j)
    {
        placeRead (slot, echoTime[j], wobble[j], length, plan.readA[j], plan.readB[j], plan.readRest[j], plan.readFrac[j]);
        if (++slot >= length)
            slot = 0;
    }
}

//==============================================================================
#if TOLVANE_VECTOR_LANES
namespace
{
// passLength's groups of N from passEnd on while none of them ends the pass; returns the
// first sample of the group that does, or of the samples after the last whole group.
template <int N, typename Plan>
TOLVANE_LANES_INLINE int passGroups (const Plan& plan, int passStart, int length, int passEnd) noexcept
{
    using I = typename lanes::Lanes<N>::I;
    typedef unsigned U __attribute__ ((vector_size (N * 4)));
    const I lengthI = lanes::splat<I> (length), one = lanes::splat<I> (1), none = lanes::splat<I> (0);
    for (; passEnd + N <= plan.length; passEnd += N)
    {
        const I j = passEnd + laneNumbers<I>();
        const I owed = j - passStart;
        I w = plan.firstWrite + j;
        w = w >= lengthI ? w - lengthI : w;
        I back0 = w - lanes::load<I> (plan.readA + passEnd);
        I back1 = w - lanes::load<I> (plan.readB + passEnd);
        back0 = back0 >= none ? back0 : back0 + lengthI;
        back1 = back1 >= none ? back1 : back1 + lengthI;
        // A read is owed when 1 <= back <= owed, that is when back - 1, unsigned (a back of 0
        // wraps to the largest), is below owed; the nearer of the two reads decides. One
        // compare per step, so sixteen lanes keep each in a mask register.
        const U u0 = (U) (back0 - one), u1 = (U) (back1 - one);
        const U nearer = u0 < u1 ? u0 : u1;
        if (lanes::anyLane ((I) (nearer < (U) owed)))
            break;
    }
    return passEnd;
}

template <typename Plan>
TOLVANE_WIDER ("avx512f") int passGroups16 (const Plan& plan, int passStart, int length) noexcept
{
    return passGroups<16> (plan, passStart, length, passStart + 1);
}

template <typename Plan>
TOLVANE_WIDER ("avx2") int passGroups8 (const Plan& plan, int passStart, int length, int passEnd) noexcept
{
    return passGroups<8> (plan, passStart, length, passEnd);
}
} // namespace
#endif

// How many samples from `passStart` run as one pass: up to, not including, the first whose
// read lands on a slot the pass still owes a write (its first write position up to that
// sample's own). Groups in lanes (sixteen with AVX-512, eight with AVX2, four without; a
// narrower width takes the groups a wider one leaves) while none of them ends the pass (with
// a ring of at least a span, a write slot wraps at most once); the group that does, and the
// rest, one by one.
int DelayProcessor::passLength (const SpanPlan& plan, int passStart, int length) noexcept
{
    int passEnd = passStart + 1;
#if TOLVANE_VECTOR_LANES
    if (length >= maxSpan)
    {
        if (lanes::cpuHasAvx512)
            passEnd = passGroups16 (plan, passStart, length);
        if (lanes::cpuHasAvx2 && passEnd + 8 <= plan.length)
            passEnd = passGroups8 (plan, passStart, length, passEnd);
        passEnd = passGroups<4> (plan, passStart, length, passEnd);
    }
#endif
    int w = plan.firstWrite + passEnd - 1;
    if (w >= length)
        w -= length;
    for (; passEnd < plan.length; ++passEnd)
    {
        const int owed = passEnd - passStart;
        if (++w >= length)
            w = 0;
        const int back0 = w - plan.readA[passEnd] >= 0 ? w - plan.readA[passEnd] : w - plan.readA[passEnd] + length;
        const int back1 = w - plan.readB[passEnd] >= 0 ? w - plan.readB[passEnd] : w - plan.readB[passEnd] + length;
        if ((back0 >= 1 && back0 <= owed) || (back1 >= 1 && back1 <= owed))
            break;
    }
    return passEnd - passStart;
}

// How far a pass's samples are frozen. The input ramp stands still for most spans, and then
// all of them are at its one value.
void DelayProcessor::markFreeze (const SpanPlan& plan, Pass& pass) noexcept
{
    using Freeze = Pass::Freeze;
    if (plan.inGainStands)
    {
        pass.freeze = plan.inGain[0] == 0.0f ? Freeze::all : Freeze::none;
        return;
    }
    bool anyFrozen = false, anyThawed = false, anyBetween = false;
    for (int i = pass.first; i < pass.first + pass.count; ++i)
    {
        anyFrozen |= plan.inGain[i] == 0.0f;
        anyThawed |= plan.inGain[i] == 1.0f;
        anyBetween |= plan.inGain[i] != 0.0f && plan.inGain[i] != 1.0f;
    }
    pass.freeze = anyBetween || (anyFrozen && anyThawed) ? Freeze::between : anyFrozen ? Freeze::all : Freeze::none;
}

// Read and colour, both channels in one loop: each channel's filters are a chain of
// recursions, and two independent chains keep the arithmetic busy while each waits on its own.
// With lanes the two channels go through their filters as one.
inline void DelayProcessor::readAndColour (const Rings& rings, const SpanPlan& plan, HeadFilters* filters,
                                           const LoopSettings& settings, Pass& pass) noexcept
{
    const bool frozen = pass.freeze == Pass::Freeze::all;
    const float* tapeL = rings.line[0];
    const float* tapeR = rings.line[1];
    HeadFilters left = filters[0], right = filters[1];
    int k = 0;
#if TOLVANE_VECTOR_LANES
    StereoSection lowPass (left.lowPass, right.lowPass), highPass (left.highPass, right.highPass),
                  damping (left.damping, right.damping);
    for (; k < pass.count; ++k)
    {
        const int j = pass.first + k;
        const float rawL = tapeL[plan.readA[j]] * plan.readRest[j] + tapeL[plan.readB[j]] * plan.readFrac[j];
        const float rawR = tapeR[plan.readA[j]] * plan.readRest[j] + tapeR[plan.readB[j]] * plan.readFrac[j];
        const StereoSection::F raw { rawL, rawR, 0.0f, 0.0f };
        const auto played = headColour (raw, lowPass, highPass, damping, settings.dampOn);
        const auto x = loopColour (raw, played, frozen);
        pass.loop[0][k] = plan.gain[j] * x[0];
        pass.loop[1][k] = plan.gain[j] * x[1];
        pass.heard[0][k] = played[0];
        pass.heard[1][k] = played[1];
    }
    lowPass.storeState (left.lowPass, right.lowPass);
    highPass.storeState (left.highPass, right.highPass);
    damping.storeState (left.damping, right.damping);
#endif
    for (; k < pass.count; ++k)
    {
        const int j = pass.first + k;
        const float rawL = tapeL[plan.readA[j]] * plan.readRest[j] + tapeL[plan.readB[j]] * plan.readFrac[j];
        const float rawR = tapeR[plan.readA[j]] * plan.readRest[j] + tapeR[plan.readB[j]] * plan.readFrac[j];
        const float playedL = left.play (rawL, settings.dampOn);
        const float playedR = right.play (rawR, settings.dampOn);
        pass.loop[0][k] = plan.gain[j] * loopColour (rawL, playedL, frozen);
        pass.loop[1][k] = plan.gain[j] * loopColour (rawR, playedR, frozen);
        pass.heard[0][k] = playedL;
        pass.heard[1][k] = playedR;
    }
    filters[0] = left;
    filters[1] = right;
}

// The same while a freeze comes or goes, or the heads' filters move: one sample after
// another, each with its own coefficients and its own share of the frozen colour. Rare, so
// kept out of the settled loop's way.
__attribute__ ((noinline)) void DelayProcessor::readAndColourMoving (const Rings& rings, const SpanPlan& plan,
                                                                    HeadFilters* filters, const LoopSettings& settings,
                                                                    Pass& pass) noexcept
{
    const bool gliding = headFiltersMove();
    const bool frozen = pass.freeze == Pass::Freeze::all;
    const bool thawing = pass.freeze == Pass::Freeze::between;
    const float* tapeL = rings.line[0];
    const float* tapeR = rings.line[1];
    HeadFilters& left = filters[0];
    HeadFilters& right = filters[1];
    for (int k = 0; k < pass.count; ++k)
    {
        const int j = pass.first + k;
        if (gliding)
            stepHeadGlides (left, right);
        const float rawL = tapeL[plan.readA[j]] * plan.readRest[j] + tapeL[plan.readB[j]] * plan.readFrac[j];
        const float rawR = tapeR[plan.readA[j]] * plan.readRest[j] + tapeR[plan.readB[j]] * plan.readFrac[j];
        const float playedL = left.play (rawL, settings.dampOn);
        const float playedR = right.play (rawR, settings.dampOn);
        const float xL = thawing ? HeadFilters::loopColourThawing (rawL, playedL, plan.inGain[j])
                                 : loopColour (rawL, playedL, frozen);
        const float xR = thawing ? HeadFilters::loopColourThawing (rawR, playedR, plan.inGain[j])
                                 : loopColour (rawR, playedR, frozen);
        pass.loop[0][k] = plan.gain[j] * xL;
        pass.loop[1][k] = plan.gain[j] * xR;
        pass.heard[0][k] = playedL;
        pass.heard[1][k] = playedR;
    }
}

// The pass's own copies of the span's gains, and its tail lanes filled with samples that
// change nothing.
inline void DelayProcessor::takeGains (const SpanPlan& plan, Pass& pass) noexcept
{
    pass.lanes = (pass.count + 7) & ~7;
    for (int i = 0; i < pass.count; ++i)
    {
        pass.inGain[i] = plan.inGain[pass.first + i];
        pass.gain[i] = plan.gain[pass.first + i];
        pass.tanhShare[i] = plan.tanhShare[pass.first + i];
    }
    pass.wetMoving = plan.wetMoving;
    if (pass.wetMoving)
        std::copy (plan.wet + pass.first, plan.wet + pass.first + pass.count, pass.wet);
    for (int i = pass.count; i < pass.lanes; ++i)
    {
        pass.inGain[i] = pass.gain[i] = pass.tanhShare[i] = pass.wet[i] = 0.0f;
        pass.loop[0][i] = pass.loop[1][i] = 0.5f;
        pass.heard[0][i] = pass.heard[1][i] = 0.0f;
    }
}

bool DelayProcessor::headFiltersMove() const noexcept
{
    return glides[tapeLPPair].moving() || glides[tapeHPPair].moving() || glides[dampPair].moving();
}

// One sample's step of the heads' glides, into both channels' filters.
void DelayProcessor::stepHeadGlides (HeadFilters& left, HeadFilters& right) noexcept
{
    const std::pair<int, LocalSection HeadFilters::*> sections[] { { tapeLPPair, &HeadFilters::lowPass },
                                                                   { tapeHPPair, &HeadFilters::highPass },
                                                                   { dampPair, &HeadFilters::damping } };
    for (const auto& [pair, section] : sections)
    {
        if (! glides[pair].moving())
            continue;
        stepGlide (pair);
        const float* c = pairCoefficients (pair);
        (left.*section).takeCoefficients (c);
        (right.*section).takeCoefficients (c);
    }
}

// A quiet block's samples through the heads' glides: the filters hold zeros, so only the
// coefficients move.
void DelayProcessor::advanceHeadGlides (int numSamples) noexcept
{
    for (const int pair : { tapeLPPair, tapeHPPair, dampPair })
        if (glides[pair].moving())
            glides[pair].advance (numSamples, pairCoefficients (pair));
}

// The tape drive, then the loop limiter's tanh for the whole pass together.
void DelayProcessor::saturateLoop (Pass& pass, const LoopSettings& settings) noexcept
{
    // A frozen loop takes no drive; one between frozen and not takes it along the input ramp.
    const bool saturate = settings.saturate && pass.freeze != Pass::Freeze::all;
    for (int c = 0; c < 2; ++c)
    {
        if (pass.freeze == Pass::Freeze::between)
        {
            DriveRun<true> drive { pass.loop[c], pass.limited[c], pass.inGain, saturate, settings.drive };
            runAll (drive, pass.lanes);
        }
        else
        {
            DriveRun<false> drive { pass.loop[c], pass.limited[c], pass.inGain, saturate, settings.drive };
            runAll (drive, pass.lanes);
        }
    }

    // The limiter only hears the tanh where it is not frozen and its tanh form has a share;
    // elsewhere it is left out.
    const bool tanhHeard = pass.freeze != Pass::Freeze::all
                           && std::any_of (pass.tanhShare, pass.tanhShare + pass.count, [] (float share) { return share > 0.0f; });
    if (! tanhHeard)
        return;

    auto& pendingTanh = pass.limited;
    const int lanes = pass.lanes;
    dsp::exactTanh (pendingTanh[0], pendingTanh[0], lanes);
    dsp::exactTanh (pendingTanh[1], pendingTanh[1], lanes);
}

// The limited loop (into `limited`) and the heard echo (into `heard`); returns the heard peak.
float DelayProcessor::limitAndHear (Pass& pass, const LoopSettings& settings) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        if (pass.freeze == Pass::Freeze::all)
            for (int k = 0; k < pass.lanes; ++k)
                pass.limited[c][k] = limitFrozen (pass.loop[c][k]);
        else
        {
            LimitRun limit { pass.loop[c], pass.limited[c], pass.tanhShare, pass.limited[c] };
            runAll (limit, pass.lanes);
        }
        // Between frozen and not, the two limiters along the input ramp.
        if (pass.freeze == Pass::Freeze::between)
            for (int k = 0; k < pass.count; ++k)
            {
                const float thaw = pass.inGain[k];
                const float held = limitFrozen (pass.loop[c][k]);
                pass.limited[c][k] = thaw == 1.0f ? pass.limited[c][k]
                                     : thaw == 0.0f ? held : held + thaw * (pass.limited[c][k] - held);
            }
        if (pass.wetMoving)
        {
            HeardRun<true> hear { pass.heard[c], settings.wet, pass.wet, pass.heard[c] };
            runAll (hear, pass.lanes);
            peak = std::max (peak, hear.peak);
        }
        else
        {
            HeardRun<false> hear { pass.heard[c], settings.wet, nullptr, pass.heard[c] };
            runAll (hear, pass.lanes);
            peak = std::max (peak, hear.peak);
        }
    }
    return peak;
}

// Back onto the tape, in runs that stop at the ring's end, with the staged input.
void DelayProcessor::writeBack (const Rings& rings, const Pass& pass, int firstSlot) noexcept
{
    int slot = firstSlot;
    bool wroteZeros = true;
    for (int done = 0; done < pass.count;)
    {
        const int run = std::min (pass.count - done, rings.length - slot);
        for (int c = 0; c < 2; ++c)
        {
            WriteRun write { rings.line[c] + slot, rings.staged[c] + slot, pass.limited[c] + done, pass.inGain + done };
            runAll (write, run);
            wroteZeros &= write.zeros;
        }
        done += run;
        slot += run;
        if (slot >= rings.length)
            slot = 0;
    }
    silentWrites = wroteZeros ? std::min (rings.length, silentWrites + pass.count) : 0;
}

void DelayProcessor::addHeard (const Pass& pass, float* const heardOut[2], int offset) noexcept
{
    for (int c = 0; c < 2; ++c)
        if (heardOut[c] != nullptr)
            for (int k = 0; k < pass.count; ++k)
                heardOut[c][offset + k] += pass.heard[c][k];
}

// A filter state this small only lives on through flush-to-zero rounding; see endOfTail.
void DelayProcessor::endFilterTails() noexcept
{
    for (int c = 0; c < 2; ++c)
        for (Filter* f : { &tapeLPFilter[c], &tapeHPFilter[c], &dampFilter[c] })
            for (float& v : f->state)
                v = endOfTail (v);
}

//==============================================================================
// Every span of the block through the loop's stages; returns the heard peak.
float DelayProcessor::runLoop (const LoopSettings& settings, TapeMotion& motion, float* const heardOut[2],
                               int numSamples) noexcept
{
    const Rings rings { { delayLine.getWritePointer (0), delayLine.getWritePointer (1) },
                        { inputLine.getWritePointer (0), inputLine.getWritePointer (1) },
                        bufferLength };
    HeadFilters filters[2] { HeadFilters::of (*this, 0), HeadFilters::of (*this, 1) };
    SpanPlan plan;
    Pass pass;
    float peak = 0.0f;

    for (int spanStart = 0; spanStart < numSamples; spanStart += maxSpan)
    {
        plan.length = std::min (maxSpan, numSamples - spanStart);
        planSpan (motion, plan);

        for (pass.first = 0; pass.first < plan.length; pass.first += pass.count)
        {
            pass.count = passLength (plan, pass.first, bufferLength);
            markFreeze (plan, pass);
            if (pass.freeze == Pass::Freeze::between || headFiltersMove())
                readAndColourMoving (rings, plan, filters, settings, pass);
            else
                readAndColour (rings, plan, filters, settings, pass);
            takeGains (plan, pass);
            saturateLoop (pass, settings);
            peak = std::max (peak, limitAndHear (pass, settings));
            const int firstSlot = plan.firstWrite + pass.first;
            writeBack (rings, pass, firstSlot >= bufferLength ? firstSlot - bufferLength : firstSlot);
            addHeard (pass, heardOut, spanStart + pass.first);
        }
    }

    filters[0].storeInto (*this, 0);
    filters[1].storeInto (*this, 1);
    return peak;
}

void DelayProcessor::processLoop (juce::AudioBuffer<float>& out, int startSample, int numSamples) noexcept
{
    if (! loopCanRun (numSamples))
        return;

    applyPendingCoefficients();
    coefficientsStarted = true;
    const bool frozen = freeze.load();
    retargetRamps (frozen, numSamples);
    const LoopSettings settings = readLoopSettings (frozen);
    TapeMotion motion = readTapeMotion();

    const int outChannels = out.getNumChannels();
    float* const heardOut[2] = { outChannels >= 1 ? out.getWritePointer (0, startSample) : nullptr,
                                 outChannels >= 2 ? out.getWritePointer (1, startSample) : nullptr };
    float peak = 0.0f;
    if (loopIsQuiet (heardOut, numSamples, settings.dampOn))
    {
        skipQuietSamples (motion, numSamples);
        advanceHeadGlides (numSamples);
    }
    else
        peak = runLoop (settings, motion, heardOut, numSamples);
    endFilterTails();

    meterLevel.store (0.85f * meterLevel.load (std::memory_order_relaxed) + 0.15f * peak, std::memory_order_relaxed);
}
