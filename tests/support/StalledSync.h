#pragma once

#include "engine/GuardedFileIo.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport
{
// A disk whose sync stalls until the test opens it: each write is written in full into its
// temporary beside its file, as a real one is, and then held where the sync would hold it, before
// it can go in place. Unlike StalledDisk, the temporary is there while the write waits. Waits are
// bounded, so a fault shows as a failure, not as a hang.
class StalledSync
{
public:
    static constexpr auto longestWait = std::chrono::seconds (20);

    // Stands in for guardedio::replaceAtomically.
    guardedio::BackgroundWriter::Replace replace()
    {
        return [this] (const juce::File& target, const void* data, size_t size)
        {
            guardedio::StagedReplacement staged (target, data, size);
            {
                std::unique_lock<std::mutex> hold (lock);
                ++held;
                changed.notify_all();
                changed.wait_for (hold, longestWait, [this] { return opened; });
            }
            return staged.status().failed() ? staged.status() : staged.commit();
        };
    }

    // Waits until `n` writes are held at the sync, their temporaries written.
    bool waitUntilHeld (int n)
    {
        std::unique_lock<std::mutex> hold (lock);
        return changed.wait_for (hold, longestWait, [&] { return held >= n; });
    }

    void open()
    {
        const std::lock_guard<std::mutex> hold (lock);
        opened = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    int held = 0;
};
} // namespace testsupport
