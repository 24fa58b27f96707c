#pragma once

namespace dsp
{
// The C library's float tanh, bit for bit, a block at a time: out[i] = std::tanh (in[i]) for
// n samples, several lanes at a time where the platform allows it. in and out may be the
// same array. Audio thread safe: no lock, no allocation.
void exactTanh (const float* in, float* out, int n) noexcept;

// For the tests and the benchmark only: exactTanh with at most maxLanes lanes at a time (16,
// 8 or 4; 1 is the library call per sample), narrowed to what the processor and the build
// have, so each path can be checked and timed on its own. Returns the width it used.
int exactTanhWithLanes (const float* in, float* out, int n, int maxLanes) noexcept;
} // namespace dsp
