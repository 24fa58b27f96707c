#include "engine/DelayProcessor.h"

#include "engine/ExactTanh.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
using ArrayCoeffs = juce::dsp::IIR::ArrayCoefficients<float>;

using dsp::finiteOr;

// Clamp that sends NaN to 0 instead of letting it through into the tape loop.
inline float clampOrZero (float v, float lo, float hi) noexcept
{
    if (v > hi) return hi;
    if (v < lo) return lo;
    return v == v ? v : 0.0f;
}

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
// coefficients only change in applyPendingCoefficients, before the loop starts.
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
        const float output = (b0 * sample) + s0;
        s0 = (b1 * sample) - (a1 * output) + s1;
        s1 = (b2 * sample) - (a2 * output);
        return output;
    }

    void storeState (DelayProcessor::Filter& f) const noexcept
    {
        f.state[0] = s0;
        f.state[1] = s1;
    }
};

// Second-order pass-through, so every filter holds second-order state from the start and
// taking over a designed set never has to resize it.
juce::dsp::IIR::Coefficients<float>::Ptr makePassThrough()
{
    return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

} // namespace

// The sine kernel's vector helpers are always inlined, so no such value ever crosses a call
// between functions of different targets; GCC's note on that calling convention does not
// apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
// The sine kernel below N lanes at a time, in GCC's vector types: the compiler lowers the
// arithmetic to the lanes of the calling function's target (SSE2 pairs, or AVX fours).
template <int N>
struct SinLanes
{
    typedef double D __attribute__ ((vector_size (N * 8)));
    typedef long long L __attribute__ ((vector_size (N * 8)));
    typedef int I __attribute__ ((vector_size (N * 4)));
    typedef float F __attribute__ ((vector_size (N * 4)));
};

template <typename V, typename T>
inline __attribute__ ((always_inline)) V splatLanes (T value) noexcept
{
    V v;
    for (int k = 0; k < (int) (sizeof v / sizeof value); ++k)
        v[k] = value;
    return v;
}

// (float) std::sin (x) for the first whole groups of N arguments; returns how many it did.
// Half turns are taken off with pi in two parts (the first 33 bits exact against the small
// multiples used, so the reduced argument r carries one rounding), then the Taylor series
// of sin r to r^23 (its remainder is below 1e-20 of the result over |r| <= pi/2). The result
// lies within 2^-48 of its size, plus 1e-25 per half turn taken off, of the true sine, and
// so does the library's (within an ulp); where that whole interval rounds to one float,
// that float is the library's. Anywhere else, and for any argument outside 0 .. 7, the
// library decides.
template <int N>
inline __attribute__ ((always_inline)) int sinLanes (const double* x, float* out, int n) noexcept
{
    using D = typename SinLanes<N>::D;
    using L = typename SinLanes<N>::L;
    using I = typename SinLanes<N>::I;
    using F = typename SinLanes<N>::F;
    constexpr double invPi = 3.18309886183790671538e-01;
    constexpr double piHi = 3.14159265346825122833e+00;  // the first 33 bits of pi
    constexpr double piLo = 1.21542010130123844986e-10;  // pi - piHi
    constexpr double relativeSlack = 1.0 / 281474976710656.0;  // 2^-48
    constexpr double slackPerHalfTurn = 1.0e-25;
    // 1 / (2m + 1)! with alternating signs, for m = 1 .. 11.
    constexpr double taylor[] = { -1.66666666666666657415e-01, 8.33333333333333321769e-03,
                                  -1.98412698412698412526e-04, 2.75573192239858925110e-06,
                                  -2.50521083854417202239e-08, 1.60590438368216133469e-10,
                                  -7.64716373181981647590e-13, 2.81145725434552060526e-15,
                                  -8.22063524662432949554e-18, 1.95729410633912625169e-20,
                                  -3.86817017063068413056e-23 };

    const D zero = splatLanes<D> (0.0), half = splatLanes<D> (0.5);
    int i = 0;
    for (; i + N <= n; i += N)
    {
        D v;
        std::memcpy (&v, x + i, sizeof v);
        const L inRange = (v >= zero) & (v < splatLanes<D> (7.0));
        bool all = true;
        for (int k = 0; k < N; ++k)
            all = all && inRange[k] != 0;
        if (! all)
        {
            for (int k = 0; k < N; ++k)
                out[i + k] = (float) std::sin (x[i + k]);
            continue;
        }

        const D k = __builtin_convertvector (__builtin_convertvector (v * invPi + half, I), D);
        const D r = (v - k * piHi) - k * piLo;
        const D z = r * r;
        D p = splatLanes<D> (taylor[10]);
        for (int m = 9; m >= 0; --m)
            p = taylor[m] + z * p;
        D y = r + r * (z * p);
        y = r == zero ? r : y;        // the sine of -0 is -0
        y = k == 1.0 ? -y : y;        // one half turn off turns the sign

        const D magnitude = y < zero ? -y : y;
        const D slack = magnitude * relativeSlack + k * slackPerHalfTurn;
        const F lo = __builtin_convertvector (y - slack, F);
        const F hi = __builtin_convertvector (y + slack, F);
        const F f = __builtin_convertvector (y, F);
        std::memcpy (out + i, &f, sizeof f);
        const I sure = lo == hi;
        for (int j = 0; j < N; ++j)
            if (sure[j] == 0)
                out[i + j] = (float) std::sin (x[i + j]);
    }
    return i;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Decided once at start-up, before any audio runs.
const bool sinHaveAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

__attribute__ ((target ("avx"))) int sinLanes4 (const double* x, float* out, int n) noexcept
{
    return sinLanes<4> (x, out, n);
}
#endif
} // namespace

void DelayProcessor::sinToFloat (const double* x, float* out, int n) noexcept
{
    int i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (sinHaveAvx)
        i = sinLanes4 (x, out, n);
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
    // The audio thread retargets feedbackSmoother from `feedback` at its next sub-block,
    // so the smoother itself is never touched from here.
    if (! std::isnan (fb))
        feedback = juce::jlimit (0.0f, 1.15f, fb);
    feedbackRamp = 0.05f;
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
    feedbackSmoother.reset ((int) std::floor (0.05 * rate));
    feedbackSmoother.setCurrentAndTargetValue (feedback.load());
    inputGain.reset ((int) std::floor (0.01 * rate));
    inputGain.setCurrentAndTargetValue (1.0f);

    updateHP();
    updateLP();
    updateDamp();
    updateTapeFilters();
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

    const int samples = msToSamples (delayMs.load());
    delaySamples = samples;
    sandHSamples = samples;
    smoothedDelay = (float) samples;
}

//==============================================================================
void DelayProcessor::applyPendingCoefficients() noexcept
{
    for (int pair = 0; pair < numPairs; ++pair)
    {
        // Both filters of a pair share one coefficient object; it is written in place.
        auto* filters = pairFilters (pair);
        mailboxes[pair].take (filters[0].coefficients->getRawCoefficients());
    }
}

float DelayProcessor::curveP (float u) noexcept
{
    if (u > 4.0f) return 1.0f;
    if (u < -4.0f) return -1.0f;
    const float u2 = u * u;
    return u * (27.0f + u2) / (27.0f + 9.0f * u2);
}

float DelayProcessor::limitLoop (float l, float fbGain) noexcept
{
    if (fbGain > 0.99f)
        return 0.92f * std::tanh (l / 0.92f);
    return juce::jlimit (-0.98f, 0.98f, l);
}

float DelayProcessor::limitFrozen (float l) noexcept
{
    const float a = std::abs (l);
    if (a <= 0.75f)
        return l;
    const float knee = 0.75f + 0.2f * curveP ((a - 0.75f) / 0.2f);
    return l < 0.0f ? -knee : knee;
}

float DelayProcessor::clipHeard (float v) noexcept
{
    if (v > 1.2f)
        return 1.2f + 0.15f * curveP (3.0f * (v - 1.2f));
    if (v < -1.2f)
        return -1.2f + 0.15f * curveP (3.0f * (v + 1.2f));
    return v;
}

//==============================================================================
namespace
{
#if defined(__SSE2__)
// a in the lanes where the compare mask m is set, b elsewhere.
inline __m128 pick4 (__m128 m, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b));
}
#endif

// The tape drive on a run of loop samples (l = curveP (l * s) / s where the input gain is
// above 0.01 and the drive is on) and the loop limiter's tanh input (l / 0.92), the same
// float operations per sample as one at a time, four samples at a time where SSE2 is there.
void driveLoop (float* loop, float* tanhIn, const float* inGain, int n, bool saturate, float s) noexcept
{
    int j = 0;
#if defined(__SSE2__)
    const __m128 vs = _mm_set1_ps (s);
    const __m128 gate = _mm_set1_ps (0.01f);
    const __m128 c27 = _mm_set1_ps (27.0f), c9 = _mm_set1_ps (9.0f), c4 = _mm_set1_ps (4.0f),
                 m4 = _mm_set1_ps (-4.0f), one = _mm_set1_ps (1.0f), mone = _mm_set1_ps (-1.0f),
                 limit = _mm_set1_ps (0.92f);
    const __m128 on = saturate ? _mm_castsi128_ps (_mm_set1_epi32 (-1)) : _mm_setzero_ps();
    for (; j + 4 <= n; j += 4)
    {
        const __m128 l = _mm_loadu_ps (loop + j);
        const __m128 u = _mm_mul_ps (l, vs);
        const __m128 u2 = _mm_mul_ps (u, u);
        __m128 c = _mm_div_ps (_mm_mul_ps (u, _mm_add_ps (c27, u2)), _mm_add_ps (c27, _mm_mul_ps (c9, u2)));
        const __m128 hi = _mm_cmpgt_ps (u, c4);
        const __m128 lo = _mm_cmplt_ps (u, m4);
        c = pick4 (lo, mone, c);
        c = pick4 (hi, one, c);
        const __m128 driven = _mm_div_ps (c, vs);
        const __m128 use = _mm_and_ps (on, _mm_cmpgt_ps (_mm_loadu_ps (inGain + j), gate));
        const __m128 out = pick4 (use, driven, l);
        _mm_storeu_ps (loop + j, out);
        _mm_storeu_ps (tanhIn + j, _mm_div_ps (out, limit));
    }
#endif
    for (; j < n; ++j)
    {
        float l = loop[j];
        if (inGain[j] > 0.01f && saturate)
            l = DelayProcessor::curveP (l * s) / s;
        loop[j] = l;
        tanhIn[j] = l / 0.92f;
    }
}

// The loop limiter while not frozen, on a run of n samples: 0.92 x the
// tanh already taken where the loop gain is above 0.99, the clamp to +-0.98 elsewhere.
void limitRun (const float* loop, const float* tanhOfLoop, const float* gain, float* y, int n) noexcept
{
    int k = 0;
#if defined(__SSE2__)
    const __m128 threshold = _mm_set1_ps (0.99f), scale = _mm_set1_ps (0.92f);
    const __m128 lo = _mm_set1_ps (-0.98f), hi = _mm_set1_ps (0.98f);
    for (; k + 4 <= n; k += 4)
    {
        const __m128 l = _mm_loadu_ps (loop + k);
        // jlimit: below lo gives lo, else above hi gives hi, else the value (NaN included).
        const __m128 below = _mm_cmplt_ps (l, lo);
        const __m128 above = _mm_cmplt_ps (hi, l);
        __m128 clamped = pick4 (above, hi, l);
        clamped = pick4 (below, lo, clamped);
        const __m128 tanhBranch = _mm_mul_ps (scale, _mm_loadu_ps (tanhOfLoop + k));
        const __m128 useTanh = _mm_cmpgt_ps (_mm_loadu_ps (gain + k), threshold);
        _mm_storeu_ps (y + k, pick4 (useTanh, tanhBranch, clamped));
    }
#endif
    for (; k < n; ++k)
        y[k] = gain[k] > 0.99f ? 0.92f * tanhOfLoop[k] : juce::jlimit (-0.98f, 0.98f, loop[k]);
}

// The heard echo of a run of n samples, clipped; returns the largest magnitude. Groups of
// four with nothing beyond +-1.2 pass without the curve.
float heardRun (const float* x, float wet, float* heard, int n) noexcept
{
    float peak = 0.0f;
    int k = 0;
#if defined(__SSE2__)
    const __m128 w = _mm_set1_ps (wet), edge = _mm_set1_ps (1.2f), minusEdge = _mm_set1_ps (-1.2f);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    for (; k + 4 <= n; k += 4)
    {
        __m128 v = _mm_mul_ps (w, _mm_loadu_ps (x + k));
        const __m128 outside = _mm_or_ps (_mm_cmpgt_ps (v, edge), _mm_cmplt_ps (v, minusEdge));
        if (_mm_movemask_ps (outside) != 0)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, v);
            for (int j = 0; j < 4; ++j)
                lanes[j] = DelayProcessor::clipHeard (lanes[j]);
            v = _mm_load_ps (lanes);
        }
        _mm_storeu_ps (heard + k, v);
        peaks = _mm_max_ps (peaks, _mm_and_ps (v, absMask));
    }
    alignas (16) float p[4];
    _mm_store_ps (p, peaks);
    peak = std::max (std::max (p[0], p[1]), std::max (p[2], p[3]));
#endif
    for (; k < n; ++k)
    {
        heard[k] = DelayProcessor::clipHeard (wet * x[k]);
        peak = std::max (peak, std::abs (heard[k]));
    }
    return peak;
}

// Writes a run of n loop samples that does not cross the ring's end: the staged input at
// its gain plus the limited loop, clamped (NaN to 0); the staged input is cleared. Returns
// whether every value written was a zero.
bool writeRun (float* line, float* staged, const float* y, const float* inGain, int n) noexcept
{
    int k = 0;
    bool zeros = true;
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps (-1.5f), hi = _mm_set1_ps (1.5f);
    __m128 nonZero = _mm_setzero_ps();
    for (; k + 4 <= n; k += 4)
    {
        const __m128 v = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (staged + k), _mm_loadu_ps (inGain + k)),
                                     _mm_loadu_ps (y + k));
        // clampOrZero: above hi gives hi, below lo gives lo, NaN gives 0.
        const __m128 above = _mm_cmpgt_ps (v, hi);
        const __m128 below = _mm_cmplt_ps (v, lo);
        const __m128 number = _mm_cmpord_ps (v, v);
        __m128 r = _mm_and_ps (number, v);
        r = pick4 (below, lo, r);
        r = pick4 (above, hi, r);
        _mm_storeu_ps (line + k, r);
        _mm_storeu_ps (staged + k, _mm_setzero_ps());
        nonZero = _mm_or_ps (nonZero, _mm_cmpneq_ps (r, _mm_setzero_ps()));
    }
    zeros = _mm_movemask_ps (nonZero) == 0;
#endif
    for (; k < n; ++k)
    {
        line[k] = clampOrZero (staged[k] * inGain[k] + y[k], -1.5f, 1.5f);
        staged[k] = 0.0f;
        zeros = zeros && line[k] == 0.0f;
    }
    return zeros;
}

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

void DelayProcessor::stageInput (const float* left, const float* right, int numSamples, float send) noexcept
{
    if (! (send > 0.0f) || ! std::isfinite (send) || numSamples <= 0 || bufferLength < 1
        || inputLine.getNumSamples() < bufferLength || inputLine.getNumChannels() < 2)
        return;

    applyPendingCoefficients();
    silentWrites = 0;

    const bool useHP = hpOn.load();
    const bool useLP = lpOn.load();
    const float* sources[2] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        const float* src = sources[c];
        float* staged = inputLine.getWritePointer (c);  // also marks the line not clear
        LocalSection hp (hpFilter[c]);
        LocalSection lp (lpFilter[c]);
        int k = writePos;

        for (int i = 0; i < numSamples; ++i)
        {
            float v = src[i];
            if (useHP) v = hp.processSample (v);
            if (useLP) v = lp.processSample (v);
            staged[k] += clampOrZero (v * send, -1.0f, 1.0f);
            if (++k >= bufferLength)
                k = 0;
        }
        hp.storeState (hpFilter[c]);
        lp.storeState (lpFilter[c]);
    }
}

void DelayProcessor::processLoop (juce::AudioBuffer<float>& out, int startSample, int numSamples) noexcept
{
    const int length = bufferLength;
    if (numSamples <= 0 || length < 1 || ! (sampleRate > 0.0)
        || delayLine.getNumSamples() < length || inputLine.getNumSamples() < length
        || delayLine.getNumChannels() < 2 || inputLine.getNumChannels() < 2)
        return;

    applyPendingCoefficients();

    // A new ramp length stops a running ramp where it is; the new target below then
    // starts from there.
    float ramp = feedbackRamp.load();
    if (! std::isfinite (ramp) || ramp < 0.0f)
        ramp = 0.0f;
    if (ramp != appliedFeedbackRamp)
    {
        const float current = feedbackSmoother.getCurrentValue();
        const double steps = std::floor ((double) ramp * sampleRate);
        feedbackSmoother.reset ((int) juce::jmin (steps, 1.0e9));
        feedbackSmoother.setCurrentAndTargetValue (current);
        appliedFeedbackRamp = ramp;
    }

    const bool frozen = freeze.load();
    feedbackSmoother.setTargetValue (frozen ? 1.0f : finiteOr (feedback.load(), 0.0f));
    inputGain.setTargetValue (frozen ? 0.0f : 1.0f);

    const float wowRateNow = finiteOr (wowRate.load(), 0.0f);
    const float wowDepthNow = finiteOr (wowDepth.load(), 0.0f);
    const float flutterRateNow = finiteOr (flutterRate.load(), 0.0f);
    const float flutterDepthNow = finiteOr (flutterDepth.load(), 0.0f);
    const float saturationNow = finiteOr (saturation.load(), 0.0f);
    const bool saturate = saturationNow > 0.01f && ! frozen;
    const float trim = frozen ? 0.85f : 1.0f;
    const float wet = finiteOr (mix.load() * output.load() * trim, 0.0f);
    float peak = 0.0f;

    // The remaining settings, like the ones above, are read once per sub-block.
    const bool holdOn = sandHOn.load();
    const bool dampOn = damp.load() > 0.01f;
    const float holdDelayMs = delayMs.load();
    const float holdDepthMs = sandHDepth.load();
    const float glideTarget = (float) delaySamples.load();
    int heldSamples = sandHSamples.load();

    const double sr = sampleRate;
    const double wowStep = wowRateNow / sr;
    const double flutterStep = flutterRateNow / sr;
    const double holdStep = finiteOr (sandHRate.load(), 0.0f) / sr;
    const float msToRing = (float) (0.001 * sr);
    const float lengthF = (float) length;

    float* line[2] = { delayLine.getWritePointer (0), delayLine.getWritePointer (1) };
    float* staged[2] = { inputLine.getWritePointer (0), inputLine.getWritePointer (1) };
    const int outChannels = out.getNumChannels();
    float* out0 = outChannels >= 1 ? out.getWritePointer (0, startSample) : nullptr;
    float* out1 = outChannels >= 2 ? out.getWritePointer (1, startSample) : nullptr;

    // The loop runs in spans of at most maxSpan samples, in three steps:
    //  1. the read positions and gains of every sample of the span: the wow, flutter and
    //     sample-and-hold clocks, which touch no audio (the wow and flutter sines for the
    //     whole span at once);
    //  2. the span cut into passes: a pass ends before a read that would land on a slot
    //     the pass still owes a write, so every read sees exactly what it would have seen
    //     sample by sample;
    //  3. per pass, each channel reads the tape and colours what it read, then the pass
    //     drives, limits (the loop limiter's tanh for the whole pass together) and writes
    //     back.
    constexpr int maxSpan = 128;
    int readA[maxSpan], readB[maxSpan];
    float readFrac[maxSpan], readRest[maxSpan], spanGain[maxSpan], spanInGain[maxSpan];
    double wowAngle[maxSpan], flutterAngle[maxSpan];
    float wowSin[maxSpan], flutterSin[maxSpan];
    // The drive and tanh arrays have room for a pass rounded up to eight lanes.
    alignas (32) float pendingLoop[2][maxSpan];
    alignas (32) float pendingTanh[2][maxSpan];
    alignas (32) float pendingInGain[maxSpan];
    alignas (32) float pendingGain[maxSpan];
    alignas (32) float pendingHeard[2][maxSpan];

    LocalSection tapeLP[2] { LocalSection (tapeLPFilter[0]), LocalSection (tapeLPFilter[1]) };
    LocalSection tapeHP[2] { LocalSection (tapeHPFilter[0]), LocalSection (tapeHPFilter[1]) };
    LocalSection dampLP[2] { LocalSection (dampFilter[0]), LocalSection (dampFilter[1]) };

    // One step of the sample-and-hold clock: a new random echo time each time it wraps.
    const auto holdClock = [&]
    {
        sandHPhase += holdStep;
        if (sandHPhase >= 1.0)
        {
            wrapPhase (sandHPhase);
            const float r = random.nextFloat();
            float t = holdDelayMs + holdDepthMs * (r - 0.5f) * 2.0f;
            t = std::isnan (t) ? 1.0f : juce::jlimit (1.0f, 2000.0f, t);
            heldSamples = msToSamples (t);
            sandHSamples = heldSamples;
        }
    };

    // A tape and input ring of zeros, with the loop's filters at zero, reads, colours,
    // drives and writes back zeros, and the heard echo adds zeros to the output. Then
    // only the clocks, the ramps and the write position move; the spans are skipped.
    const bool filtersAtZero = [&]
    {
        bool zero = true;
        for (int c = 0; c < 2; ++c)
            for (const Filter* f : { &tapeLPFilter[c], &tapeHPFilter[c], &dampFilter[c] })
                if (f != &dampFilter[c] || dampOn)
                    zero = zero && f->state[0] == 0.0f && f->state[1] == 0.0f;
        return zero;
    }();
    const bool quiet = silentWrites >= length && filtersAtZero
                       && (out0 == nullptr || unchangedByAddingZero (out0, numSamples))
                       && (out1 == nullptr || unchangedByAddingZero (out1, numSamples));
    if (quiet)
    {
        // The glide stands still once a step no longer moves it.
        const bool glideSettled = ! holdOn && smoothedDelay + (glideTarget - smoothedDelay) * 0.0008f == smoothedDelay;
        for (int j = 0; j < numSamples; ++j)
        {
            wowPhase += wowStep;
            flutterPhase += flutterStep;
            wrapPhase (wowPhase);
            wrapPhase (flutterPhase);
            if (holdOn)
                holdClock();
            if (! glideSettled)
                smoothedDelay += ((holdOn ? (float) heldSamples : glideTarget) - smoothedDelay) * 0.0008f;
        }
        for (auto* ramp : { &feedbackSmoother, &inputGain })
            for (int j = 0; j < numSamples && ramp->isSmoothing(); ++j)
                ramp->getNextValue();
        writePos = (int) (((long long) writePos + numSamples) % length);
    }

    for (int spanStart = 0; spanStart < numSamples && ! quiet; spanStart += maxSpan)
    {
        const int spanLength = std::min (maxSpan, numSamples - spanStart);
        const int spanWrite = writePos;

        // 1. Read positions and gains: the wow and flutter for the whole span first.
        for (int j = 0; j < spanLength; ++j)
        {
            wowPhase += wowStep;
            flutterPhase += flutterStep;
            wrapPhase (wowPhase);
            wrapPhase (flutterPhase);
            wowAngle[j] = 6.283185 * wowPhase;
            flutterAngle[j] = 6.283185 * flutterPhase;
        }
        DelayProcessor::sinToFloat (wowAngle, wowSin, spanLength);
        DelayProcessor::sinToFloat (flutterAngle, flutterSin, spanLength);

        for (int j = 0; j < spanLength; ++j)
        {
            spanGain[j] = feedbackSmoother.getNextValue();

            if (holdOn)
                holdClock();

            const float held = holdOn ? (float) heldSamples : 0.0f;
            const float target = holdOn ? held : glideTarget;
            smoothedDelay += (target - smoothedDelay) * 0.0008f;
            const float d = holdOn ? held : smoothedDelay;  // steps jump, time changes glide

            float p = (float) writePos - d
                      - msToRing * (wowDepthNow * wowSin[j] + flutterDepthNow * flutterSin[j]);
            if (! std::isfinite (p))
                p = (float) writePos;
            if (std::abs (p) > 4.0f * lengthF)
                p = std::fmod (p, lengthF);
            while (p < 0.0f)
                p += lengthF;
            while (p >= lengthF)
                p -= lengthF;

            int i0 = (int) p;
            if (i0 >= length)
                i0 = 0;
            const float f = juce::jlimit (0.0f, 1.0f, p - (float) i0);
            readA[j] = i0;
            readB[j] = i0 + 1 < length ? i0 + 1 : 0;
            readFrac[j] = f;
            readRest[j] = 1.0f - f;

            spanInGain[j] = inputGain.getNextValue();

            if (++writePos >= length)
                writePos = 0;
        }

        int passStart = 0;
        while (passStart < spanLength)
        {
            // 2. The pass runs until a read lands on one of its own slots: the pass owes
            // the slots from its first write position up to the current one.
            int passEnd = passStart + 1;
            int w = spanWrite + passStart;
            if (w >= length)
                w -= length;
            for (; passEnd < spanLength; ++passEnd)
            {
                const int count = passEnd - passStart;
                if (++w >= length)
                    w = 0;
                const int back0 = w - readA[passEnd] >= 0 ? w - readA[passEnd] : w - readA[passEnd] + length;
                const int back1 = w - readB[passEnd] >= 0 ? w - readB[passEnd] : w - readB[passEnd] + length;
                if ((back0 >= 1 && back0 <= count) || (back1 >= 1 && back1 <= count))
                    break;
            }
            const int count = passEnd - passStart;

            // 3. Read and colour, both channels in one loop: each channel's filters are a
            // chain of recursions, and two independent chains keep the arithmetic busy
            // while each waits on its own.
            {
                const float* tapeL = line[0];
                const float* tapeR = line[1];
                LocalSection lpL = tapeLP[0], hpL = tapeHP[0], dlL = dampLP[0];
                LocalSection lpR = tapeLP[1], hpR = tapeHP[1], dlR = dampLP[1];
                const auto colour = [dampOn, frozen] (float raw, LocalSection& lp, LocalSection& hp, LocalSection& dl) noexcept
                {
                    const float h = hp.processSample (lp.processSample (raw));
                    const float e = dampOn ? dl.processSample (h) : h;
                    return frozen ? raw + 0.25f * (e - raw) : e;
                };
                for (int k = 0; k < count; ++k)
                {
                    const int j = passStart + k;
                    const float rawL = tapeL[readA[j]] * readRest[j] + tapeL[readB[j]] * readFrac[j];
                    const float rawR = tapeR[readA[j]] * readRest[j] + tapeR[readB[j]] * readFrac[j];
                    const float xL = colour (rawL, lpL, hpL, dlL);
                    const float xR = colour (rawR, lpR, hpR, dlR);
                    pendingLoop[0][k] = spanGain[j] * xL;
                    pendingLoop[1][k] = spanGain[j] * xR;
                    pendingHeard[0][k] = xL;
                    pendingHeard[1][k] = xR;
                }
                tapeLP[0] = lpL;
                tapeHP[0] = hpL;
                dampLP[0] = dlL;
                tapeLP[1] = lpR;
                tapeHP[1] = hpR;
                dampLP[1] = dlR;
            }

            // The drive, then the loop limiter's tanh, over the pass rounded up to eight
            // lanes; the extra lanes hold a harmless value and are never read back.
            const int lanes = (count + 7) & ~7;
            for (int k = 0; k < count; ++k)
            {
                pendingInGain[k] = spanInGain[passStart + k];
                pendingGain[k] = spanGain[passStart + k];
            }
            for (int k = count; k < lanes; ++k)
            {
                pendingInGain[k] = pendingGain[k] = 0.0f;
                pendingLoop[0][k] = pendingLoop[1][k] = 0.5f;
                pendingHeard[0][k] = pendingHeard[1][k] = 0.0f;
            }
            for (int c = 0; c < 2; ++c)
                driveLoop (pendingLoop[c], pendingTanh[c], pendingInGain, lanes, saturate, saturationNow);
            dsp::exactTanh (pendingTanh[0], pendingTanh[0], lanes);
            dsp::exactTanh (pendingTanh[1], pendingTanh[1], lanes);

            // The limited loop (into pendingTanh) and the heard echo (into pendingHeard).
            for (int c = 0; c < 2; ++c)
            {
                if (frozen)
                    for (int k = 0; k < lanes; ++k)
                        pendingTanh[c][k] = limitFrozen (pendingLoop[c][k]);
                else
                    limitRun (pendingLoop[c], pendingTanh[c], pendingGain, pendingTanh[c], lanes);
                peak = std::max (peak, heardRun (pendingHeard[c], wet, pendingHeard[c], lanes));
            }

            // Back onto the tape, in runs that stop at the ring's end.
            int slot = spanWrite + passStart;
            if (slot >= length)
                slot -= length;
            bool wroteZeros = true;
            for (int done = 0; done < count;)
            {
                const int run = std::min (count - done, length - slot);
                for (int c = 0; c < 2; ++c)
                    wroteZeros &= writeRun (line[c] + slot, staged[c] + slot, pendingTanh[c] + done,
                                            pendingInGain + done, run);
                done += run;
                slot += run;
                if (slot >= length)
                    slot = 0;
            }
            silentWrites = wroteZeros ? std::min (length, silentWrites + count) : 0;

            float* const heardOut[2] = { out0, out1 };
            for (int c = 0; c < 2; ++c)
                if (heardOut[c] != nullptr)
                    for (int k = 0; k < count; ++k)
                        heardOut[c][spanStart + passStart + k] += pendingHeard[c][k];

            passStart = passEnd;
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        tapeLP[c].storeState (tapeLPFilter[c]);
        tapeHP[c].storeState (tapeHPFilter[c]);
        dampLP[c].storeState (dampFilter[c]);
        for (Filter* f : { &tapeLPFilter[c], &tapeHPFilter[c], &dampFilter[c] })
            for (float& v : f->state)
                v = endOfTail (v);
    }

    meterLevel.store (0.85f * meterLevel.load (std::memory_order_relaxed) + 0.15f * peak, std::memory_order_relaxed);
}
