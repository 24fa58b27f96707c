#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/PluginProcessor.h"

#include <memory>

// What one full repaint of the instrument's window costs, painted by the framework's software
// renderer into an image the size of the window, as the standalone app draws it. The editor's
// timers never run here, so every round paints the same picture; the images of unmoving layers
// (knobs, pads, panel bodies) are painted in the first round and copied in the others, as in the
// app once its window has been shown.
//
//   build/tolvane_bench --benchmark_filter=EditorRepaint
namespace
{
void EditorRepaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HowlgateAudioProcessor processor;
    processor.uiScale.store ((float) state.range (0) / 100.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    state.counters["width"] = editor->getWidth();
    state.counters["height"] = editor->getHeight();
    editor.reset();
}
} // namespace

BENCHMARK (EditorRepaint)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
