#pragma once

namespace dsp
{
// The C library's float tanh, bit for bit, a block at a time: out[i] = std::tanh (in[i]) for
// n samples, several lanes at a time where the platform allows it. in and out may be the
// same array. Audio thread safe: no lock, no allocation.
void exactTanh (const float* in, float* out, int n) noexcept;
} // namespace dsp
