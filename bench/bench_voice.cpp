#include <benchmark/benchmark.h>

#include "engine/DubSirenSynth.h"

#include <cstdint>
#include <memory>

namespace
{
constexpr double kVoiceRate = 48000.0;

// Renders the voice alone, gated, in sub-blocks of the given size. engine 1 is the
// transistor engine, 0 the classic one. A sweeping setting keeps the per-sample work
// honest: the classic voice runs its LFO sweep with wobble and tremolo, the transistor
// voice its default triangle sweep.
void renderVoice (benchmark::State& state, int engine)
{
    const int blockSize = (int) state.range (0);
    auto synth = std::make_unique<DubSirenSynth>();
    synth->setEngine (engine);
    synth->prepare (kVoiceRate);
    if (engine != 1)
    {
        synth->lfo2Depth.store (0.5f);
        synth->tremRate.store (4.0f);
        synth->tremDepth.store (0.3f);
        synth->modDestFlags.store (3);
    }
    synth->setActive (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        synth->render (buffer, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += blockSize;
    }

    // CPU seconds per sample, printed with an SI prefix (n = nanoseconds).
    state.counters["sec_per_sample"] = benchmark::Counter ((double) samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter ((double) samples / kVoiceRate, benchmark::Counter::kIsRate);
}

void BM_VoiceClassic (benchmark::State& state) { renderVoice (state, 0); }
void BM_VoiceTransistor (benchmark::State& state) { renderVoice (state, 1); }
} // namespace

BENCHMARK (BM_VoiceClassic)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VoiceTransistor)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
