// The click detector the no-click tests lean on. A detector that never reports would let every one
// of them pass, so it must find a real one-sample step where it lands, and it must stay quiet on
// what the instrument plays by itself: the siren's pulse edges on both engines, and a ramp.

#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/LoneStep.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testsupport::firstLoneStep;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

std::vector<float> sine (double hz, float amplitude, size_t n)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * (float) std::sin (twoPi * hz * (double) i / rate);
    return x;
}

// From sample `at` on, `by` added: the signal jumps there in one sample and goes on from the new value.
std::vector<float> stepped (std::vector<float> x, size_t at, float by)
{
    for (size_t i = at; i < x.size(); ++i)
        x[i] += by;
    return x;
}

// From sample `at` on, `by` added over `length` samples in equal parts.
std::vector<float> ramped (std::vector<float> x, size_t at, size_t length, float by)
{
    for (size_t i = at; i < x.size(); ++i)
        x[i] += by * (float) juce::jmin<size_t> (i - at + 1, length) / (float) length;
    return x;
}

struct Fixture
{
    const char* name;
    std::function<std::vector<float>()> make;
    std::ptrdiff_t expectedAt;  // -1: no lone step
};
} // namespace

TEST (LoneStep, FindsAOneSampleStepWhereItLandsAndNothingElse)
{
    const Fixture rows[] = {
        { "a step of 0.1 on a quiet 100 Hz sine", [] { return stepped (sine (100.0, 0.5f, 2000), 700, 0.1f); }, 700 },
        { "a step of -0.2 from silence", [] { return stepped (std::vector<float> (400, 0.0f), 123, -0.2f); }, 123 },
        { "a step just above the floor", [] { return stepped (std::vector<float> (400, 0.0f), 200, 0.031f); }, 200 },
        { "the first of two steps far apart", [] { return stepped (stepped (sine (50.0, 0.3f, 3000), 900, 0.08f), 2000, 0.08f); }, 900 },
        { "a step at the first sample judged", [] { return stepped (std::vector<float> (100, 0.0f), 7, 0.1f); }, 7 },
        { "a step below the floor", [] { return stepped (std::vector<float> (400, 0.0f), 200, 0.029f); }, -1 },
        { "a ramp of 4 samples", [] { return ramped (sine (100.0, 0.5f, 2000), 700, 4, 0.2f); }, -1 },
        { "a ramp of 20 ms", [] { return ramped (sine (100.0, 0.5f, 3000), 700, 960, 0.8f); }, -1 },
        { "a step on a loud 4 kHz sine, whose own steps are as large", [] { return stepped (sine (4000.0, 0.5f, 2000), 700, 0.2f); }, -1 },
        { "two steps of one size, 3 samples apart", [] { return stepped (stepped (std::vector<float> (400, 0.0f), 200, 0.1f), 203, 0.1f); }, -1 },
        // An edge's surroundings may lie outside the samples at either end: not judged there.
        { "a step too near the start to be judged", [] { return stepped (std::vector<float> (100, 0.0f), 3, 0.1f); }, -1 },
        { "a step too near the end to be judged", [] { return stepped (std::vector<float> (100, 0.0f), 96, 0.1f); }, -1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto x = row.make();
        const auto step = firstLoneStep (x);
        EXPECT_EQ (step.at, row.expectedAt) << "from " << step.from << " to " << step.to;
        if (row.expectedAt >= 0 && step.found())
        {
            EXPECT_EQ (step.from, x[(size_t) row.expectedAt - 1]);
            EXPECT_EQ (step.to, x[(size_t) row.expectedAt]);
        }
    }
}

// The siren's pulse through the whole chain, on both engines, held and let go: its edges rise
// far above the floor, yet over several samples, so none of them is taken for a click.
TEST (LoneStep, TheSirensOwnEdgesAreNoClick)
{
    struct Row
    {
        const char* name;
        int engine;
        std::function<void (DubSirenSynth&)> set;
    };
    const Row rows[] = {
        { "transistor engine", (int) DubSirenSynth::Engine::transistor, [] (DubSirenSynth&) {} },
        { "transistor engine, narrow pulse", (int) DubSirenSynth::Engine::transistor,
          [] (DubSirenSynth& s) { s.ruPW.store (0.1f); } },
        { "classic engine, pulse", (int) DubSirenSynth::Engine::classic,
          [] (DubSirenSynth& s) { s.waveform.store ((int32_t) DubSirenSynth::Wave::pulse); } },
        { "classic engine, saw", (int) DubSirenSynth::Engine::classic,
          [] (DubSirenSynth& s) { s.waveform.store ((int32_t) DubSirenSynth::Wave::saw); } },
    };

    for (const auto& row : rows)
    {
        for (const int channel : { 0, 1 })
        {
            SCOPED_TRACE (std::string (row.name) + ", channel " + std::to_string (channel));
            testsupport::HostHarness h (rate, 256);
            auto& synth = h.processor().synth;
            synth.setEngine (row.engine);
            row.set (synth);
            synth.holdGate (DubSirenSynth::heldByTrigger, true);
            auto out = h.renderSamples ((int) (0.4 * rate), channel);
            synth.holdGate (DubSirenSynth::heldByTrigger, false);
            const auto after = h.renderSamples ((int) (0.3 * rate), channel);
            out.insert (out.end(), after.begin(), after.end());

            float largest = 0.0f;
            for (size_t i = 1; i < out.size(); ++i)
                largest = juce::jmax (largest, std::fabs (out[i] - out[i - 1]));
            EXPECT_GT (largest, 0.1f) << "the siren's edges are steep enough to be judged at all";

            const auto step = firstLoneStep (out);
            EXPECT_FALSE (step.found()) << "at " << step.at << ": " << step.from << " -> " << step.to;
        }
    }
}
