#include "engine/ExactTanh.h"

// The eight-lane values never cross a call (the lane helpers are always inlined), so GCC's
// note on their calling convention does not apply.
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
// The classic tanh-over-expm1 algorithm of the C library, N lanes at a time: every step
// below is the same float operation in the same order, so each lane rounds exactly as the
// library does (no fused multiply-add on any target used here). Compares on the bit
// patterns are signed, which is right for the absolute values used. Groups with a NaN take
// the library call. Returns how many samples it has done, a multiple of N.
template <int N>
TOLVANE_LANES_INLINE int tanhLanes (const float* in, float* out, int n) noexcept
{
    using F = typename lanes::Lanes<N>::F;
    using I = typename lanes::Lanes<N>::I;
    using lanes::select;
    using lanes::splat;
    using lanes::splatBits;
    const F one = splat<F> (1.0f), two = splat<F> (2.0f), half = splat<F> (0.5f);
    const F ln2hi = splatBits<F> (0x3f317180u), ln2lo = splatBits<F> (0x3717f7d1u),
            invln2 = splatBits<F> (0x3fb8aa3bu);
    const F q1 = splatBits<F> (0xbd088889u), q2 = splatBits<F> (0x3ad00d01u), q3 = splatBits<F> (0xb8a670cdu),
            q4 = splatBits<F> (0x36867e54u), q5 = splatBits<F> (0xb457edbbu);
    const F three = splat<F> (3.0f), six = splat<F> (6.0f);
    const I signBit = (I) splatBits<F> (0x80000000u);

    int i = 0;
    for (; i + N <= n; i += N)
    {
        const F x = lanes::load<F> (in + i);
        const I ix = (I) x & ~signBit;
        if (lanes::anyLane (ix > 0x7f800000))
        {
            for (int k = 0; k < N; ++k)
                out[i + k] = std::tanh (in[i + k]);
            continue;
        }
        // Below |x| = 2^-26 the library's result is x (1 + x), which is x itself, or 0 for
        // a subnormal x where the processor treats those as 0; from |x| = 22 on, and for the
        // infinities, it is 1 with the sign of x. The lanes are worked out with the rest and
        // replaced at the end, so silence and tails stay on this path.
        const I small = ix < 0x32800000;
        const I large = ix > 0x41afffff;
        const F ax = (F) ix;
        const I big = ix > 0x3f7fffff;  // |x| >= 1
        const F twoAx = two * ax;
        // The expm1 argument: 2|x| from 1 up, -2|x| below.
        const F arg = select (big, twoAx, (F) ((I) twoAx ^ signBit));
        const I hx = (I) twoAx;  // |arg| bits
        const F rnd = select (big, half, -half);
        I k = __builtin_convertvector (invln2 * arg + rnd, I);
        const I kzero = hx < 0x3eb17219;  // hx <= 0x3eb17218
        const I kone = ~kzero & (hx < 0x3F851592);
        // Between 0.5 ln2 and 1.5 ln2 the reduction uses k = -1 (the argument is negative
        // there); below 0.5 ln2 there is none (k = 0, which the general formula then gives
        // exactly).
        const I signK = (big & 1) | (~big & -1);
        k = (kone & signK) | (~kone & k);
        k = ~kzero & k;
        const F t = __builtin_convertvector (k, F);
        const F hi = arg - t * ln2hi;
        const F lo = t * ln2lo;
        const F xr = hi - lo;
        const F c = (hi - xr) - lo;
        const F hfx = half * xr;
        const F hxs = xr * hfx;
        F p = q4 + hxs * q5;
        p = q3 + hxs * p;
        p = q2 + hxs * p;
        p = q1 + hxs * p;
        const F r1 = one + hxs * p;
        const F tt = three - r1 * hfx;
        const F e = hxs * ((r1 - tt) / (six - xr * tt));
        // The result for each k: none (0), -1, far (k <= -2 or k > 56), near (2..22), mid
        // (23..56). k = 1 needs a positive argument below 1.5 ln2, which tanh never passes.
        // Below |x| = 1 only the first three occur (the argument is negative), from 1 on
        // only the last three; a group on one side works out only that side's results.
        const auto e2 = [&] { return (xr * (e - c) - c) - hxs; };
        const auto kshift = [&] { return k << 23; };
        const auto twoNegK = [&] { return (F) ((0x7f - k) << 23); };
        const auto resFar = [&] { return (F) ((I) (one - (e2() - xr)) + kshift()) - one; };
        const auto belowOne = [&]
        {
            const F res0 = xr - (xr * e - hxs);
            const F resm1 = half * (xr - e2()) - half;
            F em1 = select (k == -1, resm1, res0);
            em1 = select (k < -1, resFar(), em1);
            return (F) ((I) em1 ^ signBit) / (em1 + two);
        };
        const auto fromOne = [&]
        {
            const F resNear = (F) ((I) ((one - twoNegK()) - (e2() - xr)) + kshift());
            const F resMid = (F) ((I) ((xr - (e2() + twoNegK())) + one) + kshift());
            F em1 = select (k > 22, resMid, resNear);
            em1 = select (k > 56, resFar(), em1);
            return one - two / (em1 + two);
        };
        const bool anyBig = lanes::anyLane (big), anyBelow = lanes::anyLane (~big);
        F zAbs;
        if (! anyBig)
            zAbs = belowOne();
        else if (! anyBelow)
            zAbs = fromOne();
        else
            zAbs = select (big, fromOne(), belowOne());
        zAbs = select (large, one, zAbs);
        const F z = select (small, x * (one + x), (F) ((I) zAbs | ((I) x & signBit)));
        lanes::store (out + i, z);
    }
    return i;
}

TOLVANE_TARGET ("avx2") int tanhLanes8 (const float* in, float* out, int n) noexcept
{
    return tanhLanes<8> (in, out, n);
}
} // namespace
#endif

void dsp::exactTanh (const float* in, float* out, int n) noexcept
{
    int i = 0;
#if TOLVANE_EXACT_TANH_LANES
    if (lanes::cpuHasAvx2)
        i = tanhLanes8 (in, out, n);
    i += tanhLanes<4> (in + i, out + i, n - i);
#endif
    for (; i < n; ++i)
        out[i] = std::tanh (in[i]);
}
