#pragma once

#include <cstdint>
#include <cstring>

// The exact bit pattern of a float, for comparing renders bit for bit.
inline std::uint32_t bitsOf (float v)
{
    std::uint32_t u;
    std::memcpy (&u, &v, sizeof u);
    return u;
}

// FNV-1a 64 over the bit patterns of the samples added, lowest byte first: one number
// that changes whenever any bit of any sample does.
struct BitHash
{
    std::uint64_t value = 1469598103934665603ull;

    void add (float v)
    {
        const std::uint32_t bits = bitsOf (v);
        for (int b = 0; b < 4; ++b)
        {
            value ^= (bits >> (8 * b)) & 0xffu;
            value *= 1099511628211ull;
        }
    }
};
