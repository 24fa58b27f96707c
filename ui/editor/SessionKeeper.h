#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <optional>

// Decides when the performer's session goes to disk while the app runs, so that a crash or a
// lost display costs only the last few seconds: once the changes have settled for a moment, and
// while they keep coming, at least every few seconds. Nothing is written while nothing changes.
//
// It only decides; the caller counts the changes and hands the session over to be written, and
// tells the keeper when a write failed. Driven by a timer on the message thread with a steady
// millisecond clock, so tests drive it with a clock of their own.
class SessionKeeper
{
public:
    // How long the session must have stayed as it is before it is written.
    static constexpr double settleMs = 2000.0;
    // How long a change may wait for the session to settle before it is written anyway.
    static constexpr double longestWaitMs = 6000.0;
    // How often the caller should call `tick`.
    static constexpr int tickIntervalMs = 500;

    // `changeCount` counts every change made so far; `write` hands the session over to be written
    // and returns at once.
    SessionKeeper (std::function<juce::uint64()> changeCount, std::function<void()> write);

    // Takes the changes counted so far as already on disk.
    void acceptCurrentAsSaved();

    // Writes when due. `nowMs` never goes back.
    void tick (double nowMs);

    // A write handed over could not be done: what it held is written again after the longest
    // wait, not at every tick.
    void writeFailed (double nowMs);

    bool hasPendingChange() const noexcept { return pendingSince.has_value(); }

private:
    std::function<juce::uint64()> changeCount;
    std::function<void()> write;
    juce::uint64 seenCount = 0;
    double lastChangeAt = 0.0;
    double retryAt = 0.0;
    std::optional<double> pendingSince;
};
