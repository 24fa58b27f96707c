#include "engine/ExactTanh.h"

// The eight- and sixteen-lane values never cross a call (the lane helpers are always
// inlined), so GCC's note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/SimdLanes.h"

#include <cmath>

// The lanes reproduce glibc's float tanh, so they run only on glibc; anywhere else (and in
// the plain build) every sample takes the library call.
#if TOLVANE_VECTOR_LANES && defined(__GLIBC__)
 #define TOLVANE_EXACT_TANH_LANES 1
#else
 #define TOLVANE_EXACT_TANH_LANES 0
#endif

#if TOLVANE_EXACT_TANH_LANES
namespace
{
// The C library's float tanh is the classic tanh-over-expm1 algorithm; below, every step is
// the same float operation in the same order, so each lane rounds exactly as the library
// does (no fused multiply-add on any target used here). Compares on the bit patterns are
// signed, which is right for the absolute values used. F and I are the float and int lanes.

// expm1 (arg) as the library reduces it: arg = k ln2 + xr, c the rounding error of xr,
// and the pieces of the rational approximation on xr.
template <typename F, typename I>
struct Expm1Reduced
{
    I k;
    F xr, c, hxs, e;

    TOLVANE_LANES_INLINE F e2() const noexcept { return (xr * (e - c) - c) - hxs; }
    TOLVANE_LANES_INLINE I kShift() const noexcept { return k << 23; }
    TOLVANE_LANES_INLINE F twoNegK() const noexcept { return (F) ((0x7f - k) << 23); }

    // expm1 for k <= -2 or k > 56.
    TOLVANE_LANES_INLINE F far() const noexcept
    {
        const F one = lanes::splat<F> (1.0f);
        return (F) ((I) (one - (e2() - xr)) + kShift()) - one;
    }
};

// arg is 2|x| from |x| = 1 up and -2|x| below (big); hx the bits of |arg|.
template <typename F, typename I>
TOLVANE_LANES_INLINE Expm1Reduced<F, I> reduceExpm1 (F arg, I hx, I big) noexcept
{
    using lanes::splat;
    using lanes::splatBits;
    const F one = splat<F> (1.0f), half = splat<F> (0.5f), three = splat<F> (3.0f), six = splat<F> (6.0f);
    const F ln2hi = splatBits<F> (0x3f317180u), ln2lo = splatBits<F> (0x3717f7d1u),
            invln2 = splatBits<F> (0x3fb8aa3bu);
    const F q1 = splatBits<F> (0xbd088889u), q2 = splatBits<F> (0x3ad00d01u), q3 = splatBits<F> (0xb8a670cdu),
            q4 = splatBits<F> (0x36867e54u), q5 = splatBits<F> (0xb457edbbu);

    Expm1Reduced<F, I> r;
    const F rnd = lanes::select (big, half, -half);
    I k = __builtin_convertvector (invln2 * arg + rnd, I);
    // Between 0.5 ln2 and 1.5 ln2 the reduction uses k = -1 (the argument is negative
    // there); below 0.5 ln2 there is none (k = 0, which the general formula then gives
    // exactly).
    // (Each choice is one select on its own compare: GCC 12 takes a mask made of two
    // compares apart lane by lane on sixteen lanes.)
    const I signK = (big & 1) | (~big & -1);
    k = lanes::select (hx < 0x3F851592, signK, k);
    r.k = lanes::select (hx < 0x3eb17219, lanes::splat<I> (0), k);  // hx <= 0x3eb17218
    const F t = __builtin_convertvector (r.k, F);
    const F hi = arg - t * ln2hi;
    const F lo = t * ln2lo;
    r.xr = hi - lo;
    r.c = (hi - r.xr) - lo;
    const F hfx = half * r.xr;
    r.hxs = r.xr * hfx;
    F p = q4 + r.hxs * q5;
    p = q3 + r.hxs * p;
    p = q2 + r.hxs * p;
    p = q1 + r.hxs * p;
    const F r1 = one + r.hxs * p;
    const F tt = three - r1 * hfx;
    r.e = r.hxs * ((r1 - tt) / (six - r.xr * tt));
    return r;
}

// The result for each k: none (0), -1, far (k <= -2 or k > 56), near (2..22), mid
// (23..56). k = 1 needs a positive argument below 1.5 ln2, which tanh never passes.
// Below |x| = 1 only the first three occur (the argument is negative): |tanh| is
// -expm1 / (expm1 + 2) there.
template <typename F, typename I>
TOLVANE_LANES_INLINE F tanhBelowOne (const Expm1Reduced<F, I>& r) noexcept
{
    const F half = lanes::splat<F> (0.5f), two = lanes::splat<F> (2.0f);
    const I signBit = (I) lanes::splatBits<F> (0x80000000u);
    const F res0 = r.xr - (r.xr * r.e - r.hxs);
    const F resm1 = half * (r.xr - r.e2()) - half;
    F em1 = lanes::select (r.k == -1, resm1, res0);
    em1 = lanes::select (r.k < -1, r.far(), em1);
    return (F) ((I) em1 ^ signBit) / (em1 + two);
}

// From |x| = 1 on only the last three occur: |tanh| is 1 - 2 / (expm1 + 2).
template <typename F, typename I>
TOLVANE_LANES_INLINE F tanhFromOne (const Expm1Reduced<F, I>& r) noexcept
{
    const F one = lanes::splat<F> (1.0f), two = lanes::splat<F> (2.0f);
    const F resNear = (F) ((I) ((one - r.twoNegK()) - (r.e2() - r.xr)) + r.kShift());
    const F resMid = (F) ((I) ((r.xr - (r.e2() + r.twoNegK())) + one) + r.kShift());
    F em1 = lanes::select (r.k > 22, resMid, resNear);
    em1 = lanes::select (r.k > 56, r.far(), em1);
    return one - two / (em1 + two);
}

// tanh of one group of lanes without a NaN; ix holds the bits of |x|.
template <typename F, typename I>
TOLVANE_LANES_INLINE F tanhGroup (F x, I ix) noexcept
{
    const F one = lanes::splat<F> (1.0f), two = lanes::splat<F> (2.0f);
    const I signBit = (I) lanes::splatBits<F> (0x80000000u);
    // Below |x| = 2^-26 the library's result is x (1 + x), which is x itself, or 0 for a
    // subnormal x where the processor treats those as 0; from |x| = 22 on, and for the
    // infinities, it is 1 with the sign of x. The lanes are worked out with the rest and
    // replaced at the end, so silence and tails stay on this path.
    const I small = ix < 0x32800000;
    const I large = ix > 0x41afffff;
    const I big = ix > 0x3f7fffff;  // |x| >= 1
    const F twoAx = two * (F) ix;
    const F arg = lanes::select (big, twoAx, (F) ((I) twoAx ^ signBit));
    const auto r = reduceExpm1 (arg, (I) twoAx, big);

    // A group on one side of |x| = 1 works out only that side's results.
    F zAbs;
    if (! lanes::anyLane (big))
        zAbs = tanhBelowOne (r);
    else if (! lanes::anyLane (~big))
        zAbs = tanhFromOne (r);
    else
        zAbs = lanes::select (big, tanhFromOne (r), tanhBelowOne (r));
    zAbs = lanes::select (large, one, zAbs);
    return lanes::select (small, x * (one + x), (F) ((I) zAbs | ((I) x & signBit)));
}

// tanh of one group of lanes; a group with a NaN takes the library call lane by lane.
template <typename F>
TOLVANE_LANES_INLINE F tanhOf (F x) noexcept
{
    using I = decltype (x < x);
    const I ix = (I) x & (I) lanes::splatBits<F> (0x7fffffffu);
    if (lanes::anyLane (ix > 0x7f800000))
    {
        for (int k = 0; k < (int) (sizeof x / sizeof x[0]); ++k)
            x[k] = std::tanh (x[k]);
        return x;
    }
    return tanhGroup (x, ix);
}

// N lanes at a time over the whole groups of the block; returns how many samples that is.
template <int N>
TOLVANE_LANES_INLINE int tanhGroups (const float* in, float* out, int n) noexcept
{
    using F = typename lanes::Lanes<N>::F;
    int i = 0;
    for (; i + N <= n; i += N)
        lanes::store (out + i, tanhOf (lanes::load<F> (in + i)));
    return i;
}

// x becomes the tanh of its lanes in the block; the others take the value `fill` first. By
// reference, so that code of a wider target can hand x over (see TOLVANE_TARGET).
template <typename F, typename I>
TOLVANE_LANES_INLINE void tanhOfPart (F& x, const I& inBlock, float fill) noexcept
{
    x = tanhOf (lanes::select (inBlock, x, lanes::splat<F> (fill)));
}

// Eight lanes at a time. The samples that do not fill a group take one more, loaded and
// stored under a mask of the lanes in the block; the lanes past its end repeat the tail's
// first sample rather than read as zeros, so a tail of loud samples does not make a group on
// both sides of 1, which costs two more divisions.
TOLVANE_LANES_INLINE TOLVANE_TARGET ("avx2") void tanhBy8 (const float* in, float* out, int n) noexcept
{
    using F = lanes::Lanes<8>::F;
    using I = lanes::Lanes<8>::I;
    const int i = tanhGroups<8> (in, out, n);
    if (const int rest = n - i; rest > 0)
    {
        const I lane { 0, 1, 2, 3, 4, 5, 6, 7 };
        const I inBlock = lane < rest;
        F x = lanes::loadWhere (in + i, inBlock);
        tanhOfPart (x, inBlock, in[i]);
        lanes::storeWhere (out + i, inBlock, x);
    }
}

// What is left after the last group of sixteen (an echo pass is a multiple of eight) goes
// eight lanes at a time: a group of sixteen half used measured slower than one of eight.
TOLVANE_TARGET ("avx512f") void tanhLanes16 (const float* in, float* out, int n) noexcept
{
    const int i = tanhGroups<16> (in, out, n);
    tanhBy8 (in + i, out + i, n - i);
}

TOLVANE_TARGET ("avx2") void tanhLanes8 (const float* in, float* out, int n) noexcept
{
    tanhBy8 (in, out, n);
}

// Without masked loads the few samples after the last group take the library call.
int tanhLanes4 (const float* in, float* out, int n) noexcept
{
    return tanhGroups<4> (in, out, n);
}
} // namespace
#endif

int dsp::exactTanhWithLanes (const float* in, float* out, int n, [[maybe_unused]] int maxLanes) noexcept
{
    int i = 0, width = 1;
#if TOLVANE_EXACT_TANH_LANES
    if (maxLanes >= 16 && lanes::cpuHasAvx512)
    {
        tanhLanes16 (in, out, n);
        return 16;
    }
    if (maxLanes >= 8 && lanes::cpuHasAvx2)
    {
        tanhLanes8 (in, out, n);
        return 8;
    }
    if (maxLanes >= 4)
    {
        i = tanhLanes4 (in, out, n);
        width = 4;
    }
#endif
    for (; i < n; ++i)
        out[i] = std::tanh (in[i]);
    return width;
}

void dsp::exactTanh (const float* in, float* out, int n) noexcept
{
    exactTanhWithLanes (in, out, n, 16);
}
