#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Reading a file the app did not just write itself, and replacing a file the app keeps, without
// either ever blocking the message thread or leaving half a file behind.
namespace testsupport
{
class StalledDisk;
}

namespace guardedio
{
// Largest file read: a session document, the settings that carry it and a preset file are a
// few kilobytes.
constexpr juce::int64 maxReadBytes = 16 * 1024 * 1024;

// True when `file`, after following links, is a regular file: not a folder, a pipe, a device
// or a socket, nor a link that leads nowhere or round in a loop.
bool isRegularFile (const juce::File& file);

// Reads the whole of `file` into `data` when it is a regular file (or a link to one) of at most
// `maxBytes`. Anything else (a FIFO, a device, a directory, a link loop, something larger) is
// refused before a byte is read, and never opened in a way that could wait: a FIFO swapped in
// after the first look is caught on the open descriptor. The result names the reason.
juce::Result readRegularFile (const juce::File& file, juce::MemoryBlock& data,
                              juce::int64 maxBytes = maxReadBytes);

// Where a replacement of `target` lands: through each link to the name it holds, so that the
// links survive; a link that leads nowhere yet gives the name it leads to, where the file is then
// created. Fails for a chain of links in a loop.
juce::Result followLinks (const juce::File& target, juce::File& destination);

// True when the file that replacing `target` would replace (after its links) is there and may
// not be written: its owner took the write permission away, or this user has none.
bool isReadOnly (const juce::File& target);

// True when `target` (after its links) is a regular file that holds exactly `content`. Reads the
// file: for a thread that may wait for the disk.
bool holdsContent (const juce::File& target, const juce::MemoryBlock& content);

// Removes from `folder` (not below it) the temporaries that replacements of this user's stopped
// before they finished left behind: only files with the name a StagedReplacement gives its
// temporary, and only those no replacement, in this process or another, still holds. A file that
// anyone holds a lock on, of whatever kind (flock, fcntl, lockf), is kept. Returns how many were
// removed.
int removeLeftovers (const juce::File& folder);

// The same beside `target`, and, when `target` is a link, beside the file it leads to, where its
// replacements leave their temporaries.
int removeLeftoversBeside (const juce::File& target);

// A write handed over to a BackgroundWriter, as whoever handed it over sees it: until its content
// starts to go in place it can be taken back, and afterwards it tells which of the two happened.
// Safe to read and to withdraw from any thread, also after the writer is gone.
class PendingWrite
{
public:
    explicit PendingWrite (juce::File fileToWrite = {}) : file (std::move (fileToWrite)) {}

    enum class State
    {
        waiting,    // not yet begun, or being written beside its target
        placing,    // its content is going in place: only a giveUp that removes its temporary
                    // before the rename takes it can still stop it
        placed,     // the target's name holds the new content
        failed,     // the target keeps what it held
        withdrawn   // taken back, given up or replaced by newer content: it will never be put in place
    };

    State state() const noexcept { return current.load(); }

    // Makes sure the write never puts its content in place, unless it has already begun to.
    // Returns the state it is left in: `withdrawn`, or `placing`, `placed` or `failed`.
    State withdraw() noexcept;

    // The file the write puts its content in.
    const juce::File& target() const noexcept { return file; }
    // Its temporary was removed before the rename took it, while it was going in place: the
    // rename fails, and the target keeps what it held. Left `withdrawn`.
    void cutShort() noexcept;
    // Whether a giveUp has set out to remove its temporary while it goes in place: a rename that
    // then finds no temporary was cut short, not failed.
    bool isBeingCut() const noexcept { return cutting.load(); }
    // Why it failed, once it has.
    juce::String failure() const;
    // What it puts in its file, once known: from the start for content handed over as it is, once
    // made for content made on the writer's thread.
    std::shared_ptr<const juce::MemoryBlock> content() const;

private:
    friend class BackgroundWriter;
    friend class StagedReplacement;

    // Whether the content may go in place now: false once withdrawn.
    bool startPlacing() noexcept;
    // How the write ended, unless it was withdrawn.
    void settle (const juce::Result& outcome);
    // The temporary its content is being written into. False when the write was withdrawn
    // meanwhile: the temporary is then the caller's to remove.
    bool holdTemporary (const juce::File& temporary);
    void forgetTemporary();
    // The temporary of a write that was withdrawn, taken over by whoever removes it.
    juce::File takeWithdrawnTemporary();
    // The temporary of a write going in place, which a giveUp tries to remove before the rename
    // takes it.
    juce::File placingTemporary() const;
    void keepContent (std::shared_ptr<const juce::MemoryBlock> bytes);
    // Its file was looked at and holds its content: what it was to put there is there. Before it
    // began, only one still waiting is left `placed` (one replaced by newer content stays
    // withdrawn); once given up, whatever became of the write itself, unless it had failed.
    enum class Found
    {
        beforeItBegan,
        onceGivenUp
    };
    void foundInFile (Found when) noexcept;

    const juce::File file;
    std::atomic<State> current { State::waiting };
    std::atomic<bool> cutting { false };
    mutable std::mutex lock;
    juce::File temporary;
    juce::String reason;
    std::shared_ptr<const juce::MemoryBlock> bytes;
};

// A replacement written in full beside its target, flushed to disk, and not yet in place.
// Until `commit` the target keeps its old content; a process stopped in between leaves the old
// file (and the unused temporary). Destroying an uncommitted replacement removes the temporary.
// The temporary stays open and locked for as long as it is used, which is how removeLeftovers
// tells it from a leftover.
class StagedReplacement
{
public:
    StagedReplacement (const juce::File& target, const void* data, size_t size);
    ~StagedReplacement();

    // Why the temporary could not be written, or ok.
    const juce::Result& status() const noexcept { return result; }
    // The file the content will replace: the target, or the file a link at the target points to.
    const juce::File& destination() const noexcept { return finalTarget; }
    const juce::File& temporary() const noexcept { return tempFile; }

    // Renames the temporary over the destination in one step; on a BackgroundWriter's thread,
    // only while the write it is doing has not been withdrawn.
    juce::Result commit();

private:
    juce::File finalTarget, tempFile;
    juce::Result result { juce::Result::ok() };
    bool staged = false;
    int descriptor = -1;
    // A disk stand-in's hold between the write's turn to go in place and its rename, as a
    // network folder that hangs in the rename holds it.
    friend class testsupport::StalledDisk;
    std::function<void()> beforeRename;
    // The same once the rename has taken effect but before its call returns.
    std::function<void()> afterRename;

    void closeTemporary();

    JUCE_DECLARE_NON_COPYABLE (StagedReplacement)
};

// Stages and commits at once: afterwards `target` holds either its old content or `data`,
// never a mixture. A link at `target` stays a link: the file it leads to is replaced, or created
// when the link leads nowhere yet (a link in a loop is refused). Something there that is not a
// regular file (a directory, a FIFO, a device) is refused, not replaced.
juce::Result replaceAtomically (const juce::File& target, const void* data, size_t size);

// Writes files on threads of its own, so that whoever hands the content over never waits for
// the disk (a sync of a file and its folder can take tens of milliseconds, a stalled disk far
// longer). Each target has a lane of its own, a thread that lives while the target has writes to
// do and takes them in the order they came: a folder whose disk hangs holds its own files' writes,
// never another file's. Each target has at most one write waiting: newer content handed over for
// it replaces the content not yet begun, so the latest always wins and a slow disk never makes a
// queue.
class BackgroundWriter
{
public:
    // Puts `size` bytes in place at `target`; `replaceAtomically` unless a test stands in for it.
    using Replace = std::function<juce::Result (const juce::File& target, const void* data, size_t size)>;
    // Told on the writer's thread how a write ended. A write replaced before it began is never told.
    using Done = std::function<void (const juce::Result&)>;
    // True when a write's outcome says it was withdrawn (taken back, or given up at a quit) rather
    // than tried and failed: whoever withdrew it says what that means.
    static bool wasWithdrawn (const juce::Result& outcome);
    // Makes the content on the writer's thread, right before it is written, for content that takes
    // long to make; a failure is the write's failure and nothing is written.
    using Make = std::function<juce::Result (juce::MemoryBlock& content)>;

    // Removes a given-up write's temporary by its path, as unlink does (0 when it is gone); the
    // system's unlink unless a test stands in for a disk slow to remove it.
    using Remove = std::function<int (const char* path)>;

    explicit BackgroundWriter (Replace replace = replaceAtomically, Remove remove = {});
    // Writes what is still waiting, then ends the threads.
    ~BackgroundWriter();

    // What a write does where the file it would replace was made read-only (see isReadOnly).
    enum class ReadOnlyTarget
    {
        replace,
        keep   // refused with the reason, the file left as it is
    };

    // Hands `content` over and returns at once. With `createFolder` the target's folder is made
    // first when it is missing. With `readOnly` keep, a target made read-only is refused with the
    // reason and left as it is. A stand-in for the disk honours a withdrawal when it puts the
    // content in place through StagedReplacement, as replaceAtomically does.
    std::shared_ptr<PendingWrite> write (const juce::File& target, juce::MemoryBlock content, Done done,
                                         bool createFolder = false, ReadOnlyTarget readOnly = ReadOnlyTarget::replace);
    std::shared_ptr<PendingWrite> write (const juce::File& target, Make make, Done done, bool createFolder = false,
                                         ReadOnlyTarget readOnly = ReadOnlyTarget::replace);

    // The same for content that `target` may hold already: the file is looked at first, and when
    // it holds exactly `content` nothing is written and the write counts as placed. When no
    // earlier write of the file may still change it (the one under way, if any, is in place and
    // only closing), the look is made at once on a thread of its own, so that the answer does
    // not wait for a disk that holds that closing. Whoever hands over content its last write
    // put there gets a save that stands for the file as it is, not as it was left: one removed
    // or replaced since is written again.
    std::shared_ptr<PendingWrite> writeUnlessHeld (const juce::File& target, juce::MemoryBlock content, Done done,
                                                   bool createFolder = false,
                                                   ReadOnlyTarget readOnly = ReadOnlyTarget::replace);
    // The same for content made on the writer's thread: the file is looked at once it is made.
    std::shared_ptr<PendingWrite> writeUnlessHeld (const juce::File& target, Make make, Done done, bool createFolder = false,
                                                   ReadOnlyTarget readOnly = ReadOnlyTarget::replace);

    // Takes back every write handed over for `target` that has not begun to put its content in
    // place (each is told that it was withdrawn). True when none handed over so far can change
    // `target` any more and each that ended has been told; false while one is putting its
    // content in place: ask again. Never waits for the disk.
    bool withdraw (const juce::File& target);

    // Waits until nothing is waiting or being written, or until `timeoutMs` has passed; true when
    // everything handed over so far has been written (and told). Only for an app that is ending
    // and for tests: it is the one call here that waits for the disk.
    bool waitUntilIdle (int timeoutMs);

    // Every write handed over that has not yet been told how it ended: the one under way first,
    // then those waiting, in their order.
    std::vector<std::shared_ptr<PendingWrite>> unfinished();

    // Gives up every write that has not yet put its content in place: each is withdrawn, and the
    // temporary of one being written beside its file is removed. One going in place (its rename
    // or what follows held by the disk) is cut short when its temporary can still be removed
    // before the rename takes it: it ends withdrawn, and its file keeps what it held; when the
    // rename took it first, it ends placed. The file of each whose content is known is looked
    // at as well: one that holds it ends placed, as its content is there whatever the write's own
    // calls still do (a rename that took effect while the disk has not answered it). Each removal
    // and each look runs on a thread of its own, so that the caller never waits for the disk;
    // `removalWaitMs` is how long it waits for them at most, and a write whose removal the disk
    // holds stays `placing` until its look answers. Returns the writes it found open.
    std::vector<std::shared_ptr<PendingWrite>> giveUp (int removalWaitMs = 0);

    // Whether a look that giveUp set out on has not answered yet.
    bool looking() const;

    // Before the process ends: waits up to `timeoutMs` for every removal and look that giveUp set
    // out on to be done. One whose thread has not begun by then is done on the calling thread,
    // so that each is done or inside the system's call when this returns. True when all are done.
    bool finishRemovals (int timeoutMs);

    // The app's one writer, started when first asked for. It is never destroyed: a quit settles
    // every write it was handed, and one stuck on a stalled disk must not hold the process's end.
    static BackgroundWriter& forTheApp();

private:
    struct Job
    {
        juce::File target;
        Make make;
        Done done;
        bool createFolder = false;
        ReadOnlyTarget readOnly = ReadOnlyTarget::replace;
        // Whether the file is looked at first: one that holds the content is left as it is.
        bool unlessHeld = false;
        std::shared_ptr<PendingWrite> pending;
        // When it was handed over, among all the writer's writes.
        juce::uint64 order = 0;

        static Job of (juce::File target, Make make, Done done, bool createFolder, ReadOnlyTarget readOnly)
        {
            Job job;
            job.target = std::move (target);
            job.make = std::move (make);
            job.done = std::move (done);
            job.createFolder = createFolder;
            job.readOnly = readOnly;
            return job;
        }
    };

    // One target's writes: the one under way and the one waiting behind it, on a thread that
    // ends once the lane has nothing left to do.
    struct Lane
    {
        juce::File target;
        std::optional<Job> next;
        std::shared_ptr<PendingWrite> writingNow;
        bool finished = false;
        std::thread thread;
    };

    // The removals of given-up writes' temporaries and the looks at their files, shared with the
    // threads that do them.
    struct Removals;

    Replace replace;
    std::mutex lock;
    std::condition_variable idle;
    std::vector<std::unique_ptr<Lane>> lanes;
    juce::uint64 handedOver = 0;
    std::shared_ptr<Removals> removals;

    Lane* laneFor (const juce::File& target);
    // Queues `job` in its target's lane. `earlierMayChangeFile`, when given, says whether a write
    // handed over before it may still change the file.
    std::shared_ptr<PendingWrite> handOver (std::shared_ptr<PendingWrite> pending, Job job,
                                            bool* earlierMayChangeFile = nullptr);
    static Make copyOf (std::shared_ptr<const juce::MemoryBlock> bytes);
    void run (Lane& lane);
    bool allFinished() const;
    juce::Result carryOut (const Job& job);

    JUCE_DECLARE_NON_COPYABLE (BackgroundWriter)
};
} // namespace guardedio
