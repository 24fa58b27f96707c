// When the session keeper writes, on a clock of the test's own.

#include "ui/editor/SessionKeeper.h"

#include <gtest/gtest.h>

#include <vector>

TEST (SessionKeeper, AFailedWriteIsTriedAgainAfterTheLongestWaitNotAtEveryTick)
{
    juce::uint64 changes = 0;
    std::vector<double> attempts;
    double now = 0.0;
    SessionKeeper keeper ([&] { return changes; }, [&] { attempts.push_back (now); });

    // The disk refuses until 14 s; the writer reports a failure one tick after it was handed over.
    ++changes;
    for (; now <= 20000.0; now += SessionKeeper::tickIntervalMs)
    {
        keeper.tick (now);
        if (! attempts.empty() && attempts.back() == now - SessionKeeper::tickIntervalMs && attempts.back() < 14000.0)
            keeper.writeFailed (now);
    }

    // Settled at 2 s; then every 6 s after each failure was told, until the disk takes it.
    EXPECT_EQ (attempts, std::vector<double> ({ 2000.0, 8500.0, 15000.0 }));
    EXPECT_FALSE (keeper.hasPendingChange());
}
