#pragma once

#include "engine/GuardedFileIo.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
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
            waitForOpening();
            return record (guardedio::replaceAtomically (target, data, size), data, size);
        };
    }

    // The same, stalled where the sync holds a real write: each is written in full into its
    // temporary beside its file first, so the temporary is there while the write waits.
    guardedio::BackgroundWriter::Replace replaceHeldAtSync()
    {
        return [this] (const juce::File& target, const void* data, size_t size)
        {
            guardedio::StagedReplacement staged (target, data, size);
            waitForOpening();
            return record (staged.status().failed() ? staged.status() : staged.commit(), data, size);
        };
    }

    // The same, stalled in the rename, as a network folder that hangs holds it: the write has
    // begun to go in place, and its temporary is there while it waits.
    guardedio::BackgroundWriter::Replace replaceHeldAtRename()
    {
        return [this] (const juce::File& target, const void* data, size_t size)
        {
            guardedio::StagedReplacement staged (target, data, size);
            staged.beforeRename = [this] { waitForOpening(); };
            return record (staged.status().failed() ? staged.status() : staged.commit(), data, size);
        };
    }

    // The same, where the rename takes effect but its call is held before it returns, as a
    // network folder that has put the file in place and not yet answered: the file holds the new
    // content while the write is still going in place.
    guardedio::BackgroundWriter::Replace replaceHeldInRenameAnswer()
    {
        return [this] (const juce::File& target, const void* data, size_t size)
        {
            guardedio::StagedReplacement staged (target, data, size);
            staged.afterRename = [this] { waitForOpening(); };
            return record (staged.status().failed() ? staged.status() : staged.commit(), data, size);
        };
    }

    // The same, stalled once the rename is done, where closing the file and syncing its folder
    // hold it: the file holds the new content while the write is not yet told.
    guardedio::BackgroundWriter::Replace replaceHeldAtClose()
    {
        return [this] (const juce::File& target, const void* data, size_t size)
        {
            auto result = guardedio::replaceAtomically (target, data, size);
            waitForOpening();
            return record (result, data, size);
        };
    }

    // Each stand-in by the step of a save it holds.
    enum class Step { write, sync, rename, renameAnswer, close };
    guardedio::BackgroundWriter::Replace replaceHeldAt (Step step)
    {
        switch (step)
        {
            case Step::write: return replace();
            case Step::sync: return replaceHeldAtSync();
            case Step::rename: return replaceHeldAtRename();
            case Step::renameAnswer: return replaceHeldInRenameAnswer();
            case Step::close: return replaceHeldAtClose();
        }
        return replace();
    }

    // The same for the files in `folder` only: the others go straight to the disk, as a folder
    // on a disk of its own that hangs while the rest answer.
    guardedio::BackgroundWriter::Replace replaceHeldIn (const juce::File& folder, Step step)
    {
        return [held = replaceHeldAt (step), folder] (const juce::File& target, const void* data, size_t size)
        {
            return target.getParentDirectory() == folder ? held (target, data, size)
                                                         : guardedio::replaceAtomically (target, data, size);
        };
    }

    // Waits until `n` writes have reached the disk (or its sync) and wait there, or went through.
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

    // Removals of given-up writes' temporaries as a disk slow to remove them does: the file
    // goes only after `ms`.
    static guardedio::BackgroundWriter::Remove removalTaking (int ms)
    {
        return [ms] (const char* path)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
            return ::unlink (path);
        };
    }

    // The same where the disk removes the file at once but answers only after `ms`: whoever
    // removes it cannot tell it is gone.
    static guardedio::BackgroundWriter::Remove removalAnsweredAfter (int ms)
    {
        return [ms] (const char* path)
        {
            const int removed = ::unlink (path);
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
            return removed;
        };
    }

private:
    void waitForOpening()
    {
        std::unique_lock<std::mutex> hold (lock);
        ++begun;
        changed.notify_all();
        changed.wait_for (hold, longestWait, [this] { return opened; });
    }

    juce::Result record (juce::Result result, const void* data, size_t size)
    {
        const std::lock_guard<std::mutex> hold (lock);
        written.emplace_back (static_cast<const char*> (data), size);
        changed.notify_all();
        return result;
    }

    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    int begun = 0;
    std::vector<std::string> written;
};
} // namespace testsupport
