#pragma once

#include "engine/GuardedFileIo.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{
// A disk that takes each write only once the test opens it, as one that has stalled: whoever
// handed a write over can then be seen to go on while the write is provably still waiting, with
// no clock involved. Waits are bounded, so a fault shows as a failure, not as a hang.
class StalledDisk
{
public:
    static constexpr auto longestWait = std::chrono::seconds (20);

    // Stands in for guardedio::replaceAtomically; the content goes to disk once opened.
    guardedio::BackgroundWriter::Replace replace()
    {
        return [this] (const juce::File& target, const void* data, size_t size)
        {
            {
                std::unique_lock<std::mutex> hold (lock);
                ++begun;
                changed.notify_all();
                changed.wait_for (hold, longestWait, [this] { return opened; });
            }
            const auto result = guardedio::replaceAtomically (target, data, size);
            const std::lock_guard<std::mutex> hold (lock);
            written.emplace_back (static_cast<const char*> (data), size);
            changed.notify_all();
            return result;
        };
    }

    // Waits until `n` writes have reached the disk and wait there (or went through).
    bool waitUntilBegun (int n)
    {
        std::unique_lock<std::mutex> hold (lock);
        return changed.wait_for (hold, longestWait, [&] { return begun >= n; });
    }

    void open()
    {
        const std::lock_guard<std::mutex> hold (lock);
        opened = true;
        changed.notify_all();
    }

    // What reached the disk, in order.
    std::vector<std::string> finished()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return written;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    int begun = 0;
    std::vector<std::string> written;
};
} // namespace testsupport
