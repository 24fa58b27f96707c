#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The engine's one way of working several samples at a time: the compiler's vector extension,
// sized by a template (`Lanes<4>::F` is four floats as one value). Arithmetic on these values is
// the same float operation per lane as the plain code, so a vector loop and its per-sample
// version give the same bits; a loop picks the widest lanes the processor has at run time
// (`cpuHasAvx`), and leaves the samples that do not fill a group to its plain per-sample code.
//
// TOLVANE_PLAIN_FLOAT=1 (the CMake option of the same name) compiles every vector loop out, so
// each block runs only its plain per-sample code: the reference the vector loops must match.
// Only .cpp files and this header may test it; a header-inline function whose body depends on
// it would break the one-definition rule between a plain and a vector build.
#ifndef TOLVANE_PLAIN_FLOAT
 #define TOLVANE_PLAIN_FLOAT 0
#endif

#if ! TOLVANE_PLAIN_FLOAT && (defined(__GNUC__) || defined(__clang__)) && defined(__SSE2__)
 #define TOLVANE_VECTOR_LANES 1
 #include <immintrin.h>
#else
 #define TOLVANE_VECTOR_LANES 0
#endif

#if TOLVANE_VECTOR_LANES
 // Lane values must never cross a call: always inline the helpers that take them.
 #define TOLVANE_LANES_INLINE inline __attribute__ ((always_inline))
 // A function compiled for a wider instruction set, called only after a cpuHas... check.
 //
 // A lane value wider than 128 bits travels in different registers with and without AVX, so
 // none may be passed or returned by value between a function of such a target and one
 // without it, always inlined or not: clang rejects the call outright, GCC only notes it. A
 // function of a wider target therefore takes and returns no lane value, and hands its lane
 // values to code without a target (these helpers, the loops' templates) only by reference or
 // as a struct's members; the usual shape is an entry of that target, taking pointers and
 // counts, into which a template of the work is inlined. Its own use of lane values is
 // operators, builtins and the helpers below whose target it has (gather, loadWhere,
 // storeWhere).
 #define TOLVANE_TARGET(isa) __attribute__ ((target (isa)))

// Among themselves the helpers and the templates built on them take lane values by value;
// none of them has a target and all are inlined into the entry that runs them, so the note
// on the wide vectors' calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__clang__)
 // splat's loop writes every lane before the value is used; clang's check does not see that
 // the loop runs.
 #pragma clang diagnostic ignored "-Wconditional-uninitialized"
#endif

namespace lanes
{
// N lanes of each element type as one value, lowered to the registers of the calling
// function's target (one AVX register, or two SSE ones). The engine is built without fused
// multiply-add contraction on every target, so each lane rounds as the plain code does.
template <int N>
struct Lanes
{
    static constexpr int size = N;
    typedef float F __attribute__ ((vector_size (N * 4)));
    typedef int I __attribute__ ((vector_size (N * 4)));
    typedef double D __attribute__ ((vector_size (N * 8)));
    typedef long long L __attribute__ ((vector_size (N * 8)));
};

template <typename V, typename T>
TOLVANE_LANES_INLINE V load (const T* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
TOLVANE_LANES_INLINE void store (T* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Every lane set to x.
template <typename V, typename T>
TOLVANE_LANES_INLINE V splat (T x) noexcept
{
    V v;
    for (int k = 0; k < (int) (sizeof v / sizeof x); ++k)
        v[k] = x;
    return v;
}

// Every lane set to the float whose bit pattern is `bits`.
template <typename V>
TOLVANE_LANES_INLINE V splatBits (uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return splat<V> (f);
}

// a in the lanes where the mask m is set (all ones), b elsewhere.
template <typename M, typename V>
TOLVANE_LANES_INLINE V select (M m, V a, V b) noexcept
{
    return (V) ((m & (M) a) | (~m & (M) b));
}

// Whether any lane of a compare result is set.
TOLVANE_LANES_INLINE bool anyLane (Lanes<4>::I m) noexcept
{
    return _mm_movemask_epi8 ((__m128i) m) != 0;
}

TOLVANE_LANES_INLINE bool anyLane (Lanes<8>::I m) noexcept
{
    return anyLane (__builtin_shufflevector (m, m, 0, 1, 2, 3) | __builtin_shufflevector (m, m, 4, 5, 6, 7));
}

TOLVANE_LANES_INLINE bool anyLane (Lanes<16>::I m) noexcept
{
    return anyLane (__builtin_shufflevector (m, m, 0, 1, 2, 3, 4, 5, 6, 7)
                    | __builtin_shufflevector (m, m, 8, 9, 10, 11, 12, 13, 14, 15));
}

TOLVANE_LANES_INLINE bool anyLane (Lanes<2>::I m) noexcept
{
    return (m[0] | m[1]) != 0;
}

TOLVANE_LANES_INLINE bool anyLane (Lanes<2>::L m) noexcept
{
    return _mm_movemask_epi8 ((__m128i) m) != 0;
}

// The widest lanes the engine may take: 16, unless the environment variable
// TOLVANE_WIDEST_LANES asks for 8 or 4. Every width gives the same numbers; the limit lets
// the tests run the narrower paths on a processor that has the wider ones, as a machine
// without them would.
inline const int widestLanes = []
{
    const char* const limit = std::getenv ("TOLVANE_WIDEST_LANES");
    if (limit == nullptr)
        return 16;
    const int lanes = std::atoi (limit);
    return lanes >= 16 ? 16 : lanes >= 8 ? 8 : 4;
}();

// The processor's wider instruction sets within that limit, asked once at start-up, before
// any audio runs.
inline const bool cpuHasAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0 && widestLanes >= 8;
}();

inline const bool cpuHasAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0 && widestLanes >= 8;
}();

// Sixteen-lane registers. Their target brings fused multiply-add with it, which the build
// keeps from contracting anything (-ffp-contract=off on the engine).
inline const bool cpuHasAvx512 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0 && widestLanes >= 16;
}();

// base[index] lane by lane, in one gather; for code compiled for AVX2.
TOLVANE_TARGET ("avx2") TOLVANE_LANES_INLINE Lanes<8>::F gather (const float* base, Lanes<8>::I index) noexcept
{
    return (Lanes<8>::F) _mm256_i32gather_ps (base, (__m256i) index, 4);
}

// The lanes of p where the mask m is set, 0 in the others, which are not read (they may lie
// past the end of a block); and the store of only those lanes. For code compiled for AVX.
TOLVANE_TARGET ("avx") TOLVANE_LANES_INLINE Lanes<8>::F loadWhere (const float* p, Lanes<8>::I m) noexcept
{
    return (Lanes<8>::F) _mm256_maskload_ps (p, (__m256i) m);
}

TOLVANE_TARGET ("avx") TOLVANE_LANES_INLINE void storeWhere (float* p, Lanes<8>::I m, Lanes<8>::F v) noexcept
{
    _mm256_maskstore_ps (p, (__m256i) m, (__m256) v);
}

// a in the lanes where the compare c holds, b elsewhere, as select gives them: for a float
// compare made in the same function (`selectWhere (x < y, a, b)`) in code whose target has
// blends as wide as the lanes (SSE4.1 for four, AVX for eight). Seeing the compare, the
// compiler makes the pair one compare and one blend. Without such a blend it may take the
// choice apart lane by lane: use select there.
template <typename M, typename V>
TOLVANE_LANES_INLINE V selectWhere (M c, V a, V b) noexcept
{
    return c ? a : b;
}

// Whether any lane of a compare of four doubles is set.
TOLVANE_LANES_INLINE bool anyLane (Lanes<4>::L m) noexcept
{
    return anyLane (__builtin_shufflevector (m, m, 0, 1) | __builtin_shufflevector (m, m, 2, 3));
}
} // namespace lanes

#pragma GCC diagnostic pop
#endif
