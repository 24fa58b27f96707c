#pragma once

// The part every libFuzzer target of the instrument shares: the framework set up once, and a
// broken rule reported and turned into a crash, which libFuzzer records with its input.

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzmain
{
inline void initialise()
{
    // Lives for the whole run and is never destroyed: processors start timers and intern names,
    // and a static initialiser would be torn down after the framework's own statics at exit.
    static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInit);
}

inline int report (const std::string& problem)
{
    if (! problem.empty())
    {
        std::fprintf (stderr, "broken rule: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
} // namespace fuzzmain
