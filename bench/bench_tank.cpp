#include <benchmark/benchmark.h>

#include "engine/SpringReverb.h"

#include <cstdint>
#include <memory>
#include <vector>

// The two springs alone, as the reverb runs them at 48 kHz (stretch 9, 80 stages, loops of
// 54.3 and 57.7 ms), fed the same noise in blocks of the given size: the cost of the
// stages and of the plumbing around each pass, block size against block size.
namespace
{
void tankPair (benchmark::State& state, int blockSize, double rate = 48000.0, int stretch = 9)
{
    using Tank = SpringReverbST1::Tank;
    auto a = std::make_unique<Tank>();
    auto b = std::make_unique<Tank>();
    a->prepare (rate, 0.056 * 0.97, 80, stretch, 0x9e3779b9u);
    b->prepare (rate, 0.056 * 1.03, 80, stretch, 0x85ebca6bu);

    const int total = 1 << 16;
    std::vector<float> in ((size_t) total);
    std::uint32_t r = 1u;
    for (auto& v : in)
    {
        r = r * 1664525u + 1013904223u;
        v = (float) (r >> 8) / 16777216.0f - 0.5f;
    }
    const std::vector<float> drive ((size_t) blockSize, 6.7f), feedback ((size_t) blockSize, 0.844f),
        coef ((size_t) blockSize, 0.6018f), tone ((size_t) blockSize, 4550.0f);
    std::vector<float> outA ((size_t) blockSize), outB ((size_t) blockSize);

    std::int64_t samples = 0;
    int pos = 0;
    for (auto _ : state)
    {
        Tank::processPair (*a, *b, in.data() + pos, outA.data(), outB.data(), blockSize, drive.data(),
                           feedback.data(), coef.data(), tone.data(), false);
        benchmark::DoNotOptimize (outA.data());
        benchmark::DoNotOptimize (outB.data());
        samples += blockSize;
        if ((pos += blockSize) + blockSize > total)
            pos = 0;
    }
    state.counters["sec_per_sample"] = benchmark::Counter ((double) samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TankPair (benchmark::State& state)
{
    tankPair (state, (int) state.range (0));
}

// The same on the narrower paths the processor may lack the wider ones for: AVX (8) and
// the baseline (4); 16 is the widest there is.
void BM_TankPairOnLanes (benchmark::State& state)
{
    SpringReverbST1::Tank::limitPassLanes ((int) state.range (1));
    tankPair (state, (int) state.range (0));
    SpringReverbST1::Tank::limitPassLanes (16);
}

// The same at the other rates' stretches: 44.1 kHz (8) and 96 kHz (17), whose rows are
// not sixteen lanes wide.
void BM_TankPairAtRate (benchmark::State& state)
{
    const int rate = (int) state.range (1);
    tankPair (state, (int) state.range (0), (double) rate, rate == 44100 ? 8 : 17);
}
} // namespace

BENCHMARK (BM_TankPair)->Arg (32)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TankPairOnLanes)->Args ({ 512, 16 })->Args ({ 512, 8 })->Args ({ 512, 4 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TankPairAtRate)->Args ({ 512, 44100 })->Args ({ 512, 96000 })->Unit (benchmark::kMicrosecond);
