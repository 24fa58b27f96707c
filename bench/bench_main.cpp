#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "engine/SirenData.h"

#include <cstdint>
#include <memory>

// The whole chain, the silent chain with its tails ringing, the quiet chain with its tails
// decayed, and each stage alone, at 48 kHz.
// Every case reports realtime_x (seconds of audio per CPU second) and sec_per_sample (CPU
// time per sample, printed with an SI prefix: n = nanoseconds).
//
//   build/tolvane_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
namespace
{
constexpr double kRate = 48000.0;
constexpr int kWailSwap = 48000;  // the held wail swaps between fast and slow once a second
constexpr double kQuietAfterSeconds = 90.0;  // the default springs let go of their held tail about 75 s in

void reportRates (benchmark::State& state, std::int64_t samples)
{
    state.counters["realtime_x"] = benchmark::Counter ((double) samples / kRate, benchmark::Counter::kIsRate);
    state.counters["sec_per_sample"] = benchmark::Counter ((double) samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The transistor voice sweeping a factory sound with route BOTH, a wail held.
void setUpVoice (DubSirenSynth& s)
{
    s.setEngine (1);
    applyTransistorPreset (s, transistorPresetIndex ("PULSE WAVE HI"));
    s.ruRoute.store (static_cast<int32_t> (DubSirenSynth::Route::both));
    s.wailFast.store (true);
}

// The tape echo self-oscillating at feedback 1.15 with wow, flutter and sample-and-hold.
void setUpEcho (DelayProcessor& d, float delayMs)
{
    d.enabled.store (true);
    d.setDelayMs (delayMs);
    d.setFeedback (1.15f);
    d.wowRate.store (0.5f);
    d.wowDepth.store (0.4f);
    d.flutterRate.store (6.0f);
    d.flutterDepth.store (0.08f);
    d.saturation.store (1.5f);
    d.sandHOn.store (true);
    d.sandHRate.store (2.0f);
    d.sandHDepth.store (100.0f);
}

// Both springs, their output shaping and the resonant output filter.
void setUpReverb (ReverbProcessor& r)
{
    r.enabled.store (true);
    r.dwell.store (0.3f);
    r.tankDecay.store (0.7f);
    r.tankTone.store (0.82f);
    r.tankDispersion.store (0.83f);
    r.width.store (0.65f);
    r.wetLevel.store (0.45f);
    r.outFiltHighPass.store (false);
    r.outFiltAppliedCutoff.store (1800.0f);
    r.outFiltAppliedResonance.store (2.5f);
    r.outFiltEnabled.store (true);
    r.outFiltDirty.store (true);
}

// The processor as it starts: every setting at its default.
std::unique_ptr<HowlgateAudioProcessor> makeDefaultChain (int blockSize)
{
    auto proc = std::make_unique<HowlgateAudioProcessor>();
    proc->stopTimer();
    proc->setRateAndBufferSizeDetails (kRate, blockSize);
    proc->prepareToPlay (kRate, blockSize);
    return proc;
}

std::unique_ptr<HowlgateAudioProcessor> makeLoudChain (int blockSize)
{
    auto proc = makeDefaultChain (blockSize);
    setUpVoice (proc->synth);
    proc->uiWailFast.store (true);  // the control merge keeps the wail held
    setUpEcho (proc->delay, 375.0f);
    setUpReverb (proc->reverb);
    proc->synth.setActive (true);
    return proc;
}

void swapWail (HowlgateAudioProcessor& p)
{
    const bool fast = ! p.uiWailFast.load();
    p.uiWailFast.store (fast);
    p.uiWailSlow.store (! fast);
    p.synth.wailFast.store (fast);
    p.synth.wailSlow.store (! fast);
}

// About 2 s of the voice alone (192 blocks of 512), the input of the single-stage cases.
juce::AudioBuffer<float> renderVoiceSource()
{
    auto synth = std::make_unique<DubSirenSynth>();
    setUpVoice (*synth);
    synth->prepare (kRate);
    synth->setActive (true);

    const int total = 192 * 512;
    juce::AudioBuffer<float> source (2, total);
    juce::AudioBuffer<float> block (2, 512);
    for (int pos = 0; pos < total; pos += 512)
    {
        synth->render (block, 512);
        for (int c = 0; c < 2; ++c)
            source.copyFrom (c, pos, block, c, 0, 512);
    }
    return source;
}

// Runs the processor for about `seconds` of audio in blocks of the buffer's size.
void renderFor (HowlgateAudioProcessor& proc, juce::AudioBuffer<float>& buffer, double seconds)
{
    juce::MidiBuffer midi;
    const int blockSize = buffer.getNumSamples();
    for (int i = 0; i < (int) (seconds * kRate); i += blockSize)
        proc.processBlock (buffer, midi);
}

// The measured loop of the whole-processor cases: one block per iteration, no events.
void measureBlocks (benchmark::State& state, HowlgateAudioProcessor& proc, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += buffer.getNumSamples();
    }
    reportRates (state, samples);
}

//==============================================================================
void BM_FullChain (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto proc = makeLoudChain (blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::int64_t samples = 0;
    int untilSwap = kWailSwap;

    for (auto _ : state)
    {
        proc->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += blockSize;
        if ((untilSwap -= blockSize) <= 0)
        {
            untilSwap += kWailSwap;
            swapWail (*proc);
        }
    }
    reportRates (state, samples);
}

// The processor as it starts, with the gate open: the chain's default settings (echo at
// feedback 0.31, no sample-and-hold, output filter off). The figure the project started from.
void BM_FullChainGated (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto proc = makeDefaultChain (blockSize);
    proc->synth.setActive (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    measureBlocks (state, *proc, buffer);
}

// The voice has stopped; the echo keeps self-oscillating and the springs ring.
void BM_SilentChain (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto proc = makeLoudChain (blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    renderFor (*proc, buffer, 1.0);
    proc->uiWailFast.store (false);
    proc->synth.wailFast.store (false);
    proc->synth.setActive (false);
    renderFor (*proc, buffer, 1.0);
    measureBlocks (state, *proc, buffer);
}

// The processor at its defaults after the voice has sounded for a second and every tail
// (echo tape, springs, filters, limiter ring) has died away to exact zeros: most of a night.
void BM_QuietChain (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto proc = makeDefaultChain (blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    proc->synth.setActive (true);
    renderFor (*proc, buffer, 1.0);
    proc->synth.setActive (false);
    renderFor (*proc, buffer, kQuietAfterSeconds);
    measureBlocks (state, *proc, buffer);
}

//==============================================================================
void BM_StageVoice (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto synth = std::make_unique<DubSirenSynth>();
    setUpVoice (*synth);
    synth->prepare (kRate);
    synth->setActive (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::int64_t samples = 0;
    int untilSwap = kWailSwap;
    for (auto _ : state)
    {
        synth->render (buffer, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += blockSize;
        if ((untilSwap -= blockSize) <= 0)
        {
            untilSwap += kWailSwap;
            const bool fast = ! synth->wailFast.load();
            synth->wailFast.store (fast);
            synth->wailSlow.store (! fast);
        }
    }
    reportRates (state, samples);
}

// Echo input and loop at an echo time in ms and a block size.
void runStageEcho (benchmark::State& state, float delayMs, int blockSize)
{
    const auto source = renderVoiceSource();
    auto echo = std::make_unique<DelayProcessor>();
    echo->prepare (kRate);
    setUpEcho (*echo, delayMs);

    juce::AudioBuffer<float> out (2, blockSize);
    std::int64_t samples = 0;
    int pos = 0;
    for (auto _ : state)
    {
        out.clear();
        echo->stageInput (source.getReadPointer (0, pos), source.getReadPointer (1, pos), blockSize, 1.0f);
        echo->processLoop (out, 0, blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        samples += blockSize;
        if ((pos += blockSize) + blockSize > source.getNumSamples())
            pos = 0;
    }
    reportRates (state, samples);
}

// The argument is the echo time in ms, in blocks of 512.
void BM_StageEcho (benchmark::State& state)
{
    runStageEcho (state, (float) state.range (0), 512);
}

// The argument is the block size, at an echo time of 375 ms.
void BM_StageEchoBlock (benchmark::State& state)
{
    runStageEcho (state, 375.0f, (int) state.range (0));
}

// The siren's send and the main mix through both springs and the output filter; the
// argument is the block size.
void BM_StageReverb (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const auto source = renderVoiceSource();
    auto reverb = std::make_unique<ReverbProcessor>();
    setUpReverb (*reverb);
    reverb->send1.store (true);
    reverb->prepare (kRate, blockSize);

    juce::AudioBuffer<float> voice (2, blockSize);
    juce::AudioBuffer<float> out (2, blockSize);
    std::int64_t samples = 0;
    int pos = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            voice.copyFrom (c, 0, source, c, pos, blockSize);
            out.copyFrom (c, 0, source, c, pos, blockSize);
        }
        reverb->takeSirenSend (voice, blockSize, 0.75f);
        reverb->process (out, blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        samples += blockSize;
        if ((pos += blockSize) + blockSize > source.getNumSamples())
            pos = 0;
    }
    reportRates (state, samples);
}

// The limiter pulling loud material (the voice x 4) down to its ceiling; the argument is
// the block size.
void BM_StageLimiter (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto source = renderVoiceSource();
    source.applyGain (4.0f);
    auto limiter = std::make_unique<BrickwallLimiter>();
    limiter->prepare (kRate);

    juce::AudioBuffer<float> out (2, blockSize);
    std::int64_t samples = 0;
    int pos = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 0, source, c, pos, blockSize);
        limiter->process (out.getWritePointer (0), out.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        samples += blockSize;
        if ((pos += blockSize) + blockSize > source.getNumSamples())
            pos = 0;
    }
    reportRates (state, samples);
}
} // namespace

BENCHMARK (BM_FullChain)->Arg (32)->Arg (64)->Arg (512)->Arg (2048)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FullChainGated)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SilentChain)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_QuietChain)->Arg (32)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StageVoice)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StageEcho)->Arg (5)->Arg (375)->Arg (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StageEchoBlock)->Arg (32)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StageReverb)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StageLimiter)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
