// When the session keeper writes, on a clock of the test's own.

#include "ui/editor/SessionKeeper.h"

#include <gtest/gtest.h>

#include <vector>

TEST (SessionKeeper, AFailedWriteIsTriedAgainAfterTheLongestWaitNotAtEveryTick)
{
    juce::uint64 changes = 0;
    std::vector<double> attempts;
    bool writable = false;
    double now = 0.0;
    SessionKeeper keeper ([&] { return changes; }, [&] { attempts.push_back (now); return writable; });

    ++changes;
    for (; now <= 20000.0; now += SessionKeeper::tickIntervalMs)
    {
        if (now == 14000.0)
            writable = true;
        keeper.tick (now);
    }

    // Settled at 2 s; then every 6 s until the disk takes it; then nothing more to write.
    EXPECT_EQ (attempts, std::vector<double> ({ 2000.0, 8000.0, 14000.0 }));
    EXPECT_FALSE (keeper.hasPendingChange());
}
