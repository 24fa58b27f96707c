#include <benchmark/benchmark.h>

#include "ui/editor/SettingsCheck.h"

#include <juce_core/juce_core.h>

// What the start-up's look at the settings file costs for a file of many small settings: the
// standalone app reads nothing before it, so this is time the performer waits for the window.
// A file of more settings than the app keeps is refused; the cost must grow with the file, not
// with its square.
//
//   build/tolvane_bench --benchmark_filter=SettingsCheck
namespace
{
void SettingsCheckOfManyEntries (benchmark::State& state)
{
    const auto entries = (int) state.range (0);
    juce::TemporaryFile file (".settings");
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
        for (int i = 0; i < entries; ++i)
            text << "  <VALUE name=\"setting" << i << "\" val=\"" << i << "\"/>\n";
        text << "</PROPERTIES>\n";
        file.getFile().replaceWithText (text.toString());
    }

    for (auto _ : state)
    {
        const auto check = checkSettingsFile (file.getFile());
        benchmark::DoNotOptimize (check.verdict);
    }
    state.counters["entries"] = entries;
    state.counters["bytes"] = (double) file.getFile().getSize();
}
} // namespace

BENCHMARK (SettingsCheckOfManyEntries)->Arg (SettingsCheck::maxEntries)->Arg (40000)->Arg (100000)->Arg (150000)->Unit (benchmark::kMillisecond);
