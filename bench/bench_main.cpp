#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"

#include <memory>

namespace
{
constexpr double kRate = 48000.0;

// Renders the whole processor with the voice gated, in host blocks of the given size.
void BM_FullChainGated (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto proc = std::make_unique<HowlgateAudioProcessor>();
    proc->stopTimer();
    proc->setRateAndBufferSizeDetails (kRate, blockSize);
    proc->prepareToPlay (kRate, blockSize);
    proc->synth.setActive (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        proc->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += blockSize;
    }

    // Real-time factor: seconds of audio rendered per CPU second.
    state.counters["realtime_x"] = benchmark::Counter ((double) samples / kRate, benchmark::Counter::kIsRate);
    // CPU seconds per sample, printed with an SI prefix (n = nanoseconds).
    state.counters["sec_per_sample"] = benchmark::Counter ((double) samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_FullChainGated)->Arg (512)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
