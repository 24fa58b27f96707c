#pragma once

// Whether a measured step of an end-to-end scenario is judged on what it recorded, or taken
// again. A recording during which the server missed cycles has lost or shifted stretches of the
// app's output: whatever it measured is no evidence, for the app or against it. A clean one is
// judged, and its verdict stands: a failure there is never taken again.
#include <string>
#include <vector>

namespace e2e
{
enum class AfterTake
{
    judge,     // clean: judge it, once
    takeAgain, // cut by the machine: play the step again
    tooBusy    // cut every time: the machine was too busy to judge the step
};

constexpr int maxTakes = 3;

struct TakeDecision
{
    AfterTake next = AfterTake::judge;
    std::string says; // what the scenario's output says about it; empty for a clean first take
};

// Decides after the latest take, given the missed cycles of each take of the step so far, the
// first first. A count below 0 (not known) counts as missed cycles: an unknown recording proves
// nothing either.
inline TakeDecision afterTakes (const std::vector<int>& missedCycles)
{
    const auto counted = [] (int n) { return n < 0 ? std::string ("an unknown number of") : std::to_string (n); };
    if (missedCycles.empty())
        return { AfterTake::takeAgain, {} };

    const int take = (int) missedCycles.size();
    const int latest = missedCycles.back();
    if (latest == 0)
    {
        if (take == 1)
            return { AfterTake::judge, {} };
        return { AfterTake::judge, "judged on take " + std::to_string (take) + ", the first without missed cycles" };
    }
    if (take < maxTakes)
        return { AfterTake::takeAgain, "take " + std::to_string (take) + " had " + counted (latest)
                                           + " missed JACK cycles: no evidence, taken again" };

    std::string counts;
    for (size_t i = 0; i < missedCycles.size(); ++i)
        counts += (i > 0 ? ", " : "") + counted (missedCycles[i]);
    return { AfterTake::tooBusy, "the machine was too busy to judge: " + std::to_string (take)
                                     + " takes in a row had missed JACK cycles (" + counts + ")" };
}

inline const char* nameOf (AfterTake a)
{
    switch (a)
    {
        case AfterTake::judge: return "judge";
        case AfterTake::takeAgain: return "again";
        case AfterTake::tooBusy: return "too-busy";
    }
    return "judge";
}
} // namespace e2e
