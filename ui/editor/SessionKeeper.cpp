#include "ui/editor/SessionKeeper.h"

SessionKeeper::SessionKeeper (std::function<juce::uint64()> count, std::function<bool()> writer)
    : changeCount (std::move (count)), write (std::move (writer))
{
    acceptCurrentAsSaved();
}

void SessionKeeper::acceptCurrentAsSaved()
{
    seenCount = changeCount();
    pendingSince.reset();
}

void SessionKeeper::tick (double nowMs)
{
    if (const auto count = changeCount(); count != seenCount)
    {
        seenCount = count;
        lastChangeAt = nowMs;
        if (! pendingSince)
            pendingSince = nowMs;
    }

    if (! pendingSince || nowMs < retryAt)
        return;

    const bool settled = nowMs - lastChangeAt >= settleMs;
    const bool waitedLongEnough = nowMs - *pendingSince >= longestWaitMs;
    if (! settled && ! waitedLongEnough)
        return;

    // A failed write is tried again after the longest wait, not at every tick.
    if (write())
        pendingSince.reset();
    else
        retryAt = nowMs + longestWaitMs;
}
