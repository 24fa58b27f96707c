#include <benchmark/benchmark.h>

#include "engine/ExactTanh.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// The exact tanh alone, on the values the engine gives it, at each lane width the machine has
// (16, 8, 4, and 1 for the library call per sample): blocks of the given length walk through
// a long signal, as the stages call it once per block. 32 and 512 are the host's blocks, 8 an
// echo pass, 37 one with a tail shorter than a group.
//   Wet:   the reverb's wet signal before its saturation, mostly well below 1.
//   Drive: the springs' drive of a loud input, crossing 1 within most groups.
//   Decay: a tail dying away, values of a few thousandths.
namespace
{
enum class Signal { wet, drive, decay };

std::vector<float> makeSignal (Signal kind)
{
    const int total = 1 << 16;
    std::vector<float> v ((size_t) total);
    std::uint32_t r = 12345u;
    const auto noise = [&r]
    {
        r = r * 1664525u + 1013904223u;
        return (float) (r >> 8) / 16777216.0f - 0.5f;
    };
    for (int i = 0; i < total; ++i)
    {
        const float sine = std::sin (0.0131f * (float) i);
        const float smooth = noise() + noise() + noise();
        switch (kind)
        {
            case Signal::wet:   v[(size_t) i] = 0.35f * sine + 0.25f * smooth; break;
            case Signal::drive: v[(size_t) i] = 6.7f * (0.3f * sine + 0.1f * smooth); break;
            case Signal::decay: v[(size_t) i] = 0.004f * (sine + smooth); break;
        }
    }
    return v;
}

void BM_ExactTanh (benchmark::State& state, Signal kind)
{
    const int blockSize = (int) state.range (0);
    const int wanted = (int) state.range (1);
    const auto in = makeSignal (kind);
    std::vector<float> out ((size_t) blockSize);
    if (dsp::exactTanhWithLanes (in.data(), out.data(), blockSize, wanted) != wanted)
    {
        state.SkipWithError ((std::to_string (wanted) + " lanes not available here").c_str());
        return;
    }

    const int total = (int) in.size();
    std::int64_t samples = 0;
    int pos = 0;
    for (auto _ : state)
    {
        dsp::exactTanhWithLanes (in.data() + pos, out.data(), blockSize, wanted);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        samples += blockSize;
        if ((pos += blockSize) + blockSize > total)
            pos = 0;
    }
    state.counters["sec_per_value"] = benchmark::Counter ((double) samples,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void widths (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "n", "lanes" });
    for (int n : { 8, 32, 37, 512 })
        for (int lanes : { 16, 8, 4, 1 })
            b->Args ({ n, lanes });
}
} // namespace

BENCHMARK_CAPTURE (BM_ExactTanh, Wet, Signal::wet)->Apply (widths);
BENCHMARK_CAPTURE (BM_ExactTanh, Drive, Signal::drive)->Apply (widths);
BENCHMARK_CAPTURE (BM_ExactTanh, Decay, Signal::decay)->Apply (widths);
