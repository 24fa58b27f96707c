/*
 * Turns a rising change count into write decisions: tick notes when changes last came and when the
 * oldest unwritten one came, writing after a pause of settleMs or a wait of longestWaitMs;
 * writeFailed keeps the change pending and holds ticks off until retryAt.
 */
#include "ui/editor/SessionKeeper.h"

SessionKeeper::SessionKeeper (std::function<juce::uint64()> count, std::function<void()> writer)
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
        // Only the first unwritten change sets this, so steady edits still write.
        if (! pendingSince)
            pendingSince = nowMs;
    }

    if (! pendingSince || nowMs < retryAt)
        return;

    // Example: changes at 0 and 1500 ms settle, and write, at 3500 ms.
    const bool settled = nowMs - lastChangeAt >= settleMs;
    const bool waitedLongEnough = nowMs - *pendingSince >= longestWaitMs;
    if (! settled && ! waitedLongEnough)
        return;

    pendingSince.reset();
    write();
}

void SessionKeeper::writeFailed (double nowMs)
{
    if (! pendingSince)
        pendingSince = nowMs;
    // A failure at 10000 ms means no write before 16000 ms.
    retryAt = nowMs + longestWaitMs;
}
