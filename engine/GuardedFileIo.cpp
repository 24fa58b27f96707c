#include "engine/GuardedFileIo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <utility>

namespace guardedio
{
namespace
{
juce::String errnoText (int err)
{
    return juce::String (std::strerror (err));
}

juce::String kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

juce::Result checkRegular (const struct stat& st, juce::int64 maxBytes)
{
    if (! S_ISREG (st.st_mode))
        return juce::Result::fail ("it is " + kindOf (st.st_mode) + ", not a regular file");
    if ((juce::int64) st.st_size > maxBytes)
        return juce::Result::fail ("it is " + juce::String ((juce::int64) st.st_size) + " bytes long, more than the "
                                   + juce::String (maxBytes) + " bytes a readable file may have");
    return juce::Result::ok();
}

struct ScopedDescriptor
{
    explicit ScopedDescriptor (int d) : fd (d) {}
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd;
};

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// After a rename the directory entry itself must reach the disk, or a power cut could bring
// back the old name's content. A file system that cannot sync a folder needs no sync.
void syncDirectory (const juce::File& dir)
{
    const int fd = ::open (dir.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void) ::fsync (fd);
        ::close (fd);
    }
}

// The write a BackgroundWriter's thread is doing, so that its commit can see whether it was
// withdrawn meanwhile, whatever stands in for the disk between the writer and the commit.
thread_local PendingWrite* writeUnderWay = nullptr;

struct WriteUnderWay
{
    explicit WriteUnderWay (PendingWrite* w) { writeUnderWay = w; }
    ~WriteUnderWay() { writeUnderWay = nullptr; }
};

juce::Result withdrawnBeforePlaced()
{
    return juce::Result::fail ("it was withdrawn before it was put in place");
}

// Links followed before a chain is taken for a loop, as the system itself gives up.
constexpr int maxLinkHops = 40;

// A temporary's name: ".save-", the hex digits of a random 64-bit number, ".tmp".
const char* const temporaryPrefix = ".save-";
const char* const temporarySuffix = ".tmp";

juce::File temporaryBeside (const juce::File& destination)
{
    return destination.getParentDirectory().getChildFile (temporaryPrefix
                                                          + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                          + temporarySuffix);
}

bool isTemporaryName (const char* name)
{
    const auto prefix = std::strlen (temporaryPrefix), suffix = std::strlen (temporarySuffix);
    const auto length = std::strlen (name);
    if (length <= prefix + suffix || length > prefix + 16 + suffix
        || std::strncmp (name, temporaryPrefix, prefix) != 0 || std::strcmp (name + length - suffix, temporarySuffix) != 0)
        return false;
    for (auto* c = name + prefix; c != name + length - suffix; ++c)
        if (! ((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return false;
    return true;
}

// Locks a temporary just created for as long as its descriptor is open. False when a start's
// cleanup removed its name in the instant between the creation and the lock: the file has no
// name left, and another must be made. A file system without locks leaves it unlocked, and
// removeLeftovers then never removes it.
bool lockAsOwn (int fd)
{
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK;
    struct stat st;
    return ::fstat (fd, &st) == 0 && st.st_nlink > 0;
}

// Whether a process, this one included, holds a record lock (fcntl or lockf, of either kind, on
// any part) on the file open at `fd`. Such locks are another family than flock's and never
// conflict with it, so they are asked for apart; one that cannot be asked about counts as held.
bool recordLocked (int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    // A lock of an open file description conflicts with every other process's record locks and
    // with this process's own as well.
    if (::fcntl (fd, F_OFD_GETLK, &probe) != 0)
        return true;
    return probe.l_type != F_UNLCK;
}

} // namespace

PendingWrite::State PendingWrite::withdraw() noexcept
{
    auto expected = State::waiting;
    if (current.compare_exchange_strong (expected, State::withdrawn))
        return State::withdrawn;
    return expected;
}

bool PendingWrite::startPlacing() noexcept
{
    auto expected = State::waiting;
    return current.compare_exchange_strong (expected, State::placing);
}

void PendingWrite::settle (const juce::Result& outcome)
{
    if (outcome.failed())
    {
        const std::lock_guard<std::mutex> hold (lock);
        reason = outcome.getErrorMessage();
    }
    const auto ended = outcome.wasOk() ? State::placed : State::failed;
    for (auto from : { State::waiting, State::placing })
        if (current.compare_exchange_strong (from, ended))
            return;
}

juce::String PendingWrite::failure() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return reason;
}

bool PendingWrite::holdTemporary (const juce::File& t)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        temporary = t;
    }
    // Published first, looked at after: a withdrawal either sees the temporary and removes it, or
    // is seen here.
    if (current.load() != State::withdrawn)
        return true;
    forgetTemporary();
    return false;
}

void PendingWrite::forgetTemporary()
{
    const std::lock_guard<std::mutex> hold (lock);
    temporary = juce::File();
}

juce::File PendingWrite::placingTemporary() const
{
    if (current.load() != State::placing)
        return {};
    const std::lock_guard<std::mutex> hold (lock);
    return temporary;
}

void PendingWrite::cutShort() noexcept
{
    auto expected = State::placing;
    current.compare_exchange_strong (expected, State::withdrawn);
}

std::shared_ptr<const juce::MemoryBlock> PendingWrite::content() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return bytes;
}

void PendingWrite::keepContent (std::shared_ptr<const juce::MemoryBlock> b)
{
    const std::lock_guard<std::mutex> hold (lock);
    bytes = std::move (b);
}

void PendingWrite::foundInFile (Found when) noexcept
{
    if (when == Found::beforeItBegan)
    {
        auto from = State::waiting;
        current.compare_exchange_strong (from, State::placed);
        return;
    }
    for (auto from : { State::waiting, State::placing, State::withdrawn })
        if (current.compare_exchange_strong (from, State::placed))
            return;
}

juce::File PendingWrite::takeWithdrawnTemporary()
{
    if (current.load() != State::withdrawn)
        return {};
    const std::lock_guard<std::mutex> hold (lock);
    return std::exchange (temporary, juce::File());
}

bool isRegularFile (const juce::File& file)
{
    struct stat st;
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

juce::Result readRegularFile (const juce::File& file, juce::MemoryBlock& data, juce::int64 maxBytes)
{
    data.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return juce::Result::fail ("no file was given");

    // A look at the name first, so that nothing but a regular file is ever opened.
    struct stat st;
    if (::stat (path.toRawUTF8(), &st) != 0)
        return juce::Result::fail (errnoText (errno));
    if (auto r = checkRegular (st, maxBytes); r.failed())
        return r;

    // Non-blocking, so that something swapped in since the look cannot make the open wait.
    const ScopedDescriptor in (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.fd < 0)
        return juce::Result::fail (errnoText (errno));
    if (::fstat (in.fd, &st) != 0)
        return juce::Result::fail (errnoText (errno));
    if (auto r = checkRegular (st, maxBytes); r.failed())
        return r;

    // The file may grow while it is read: read one byte past the limit to notice.
    juce::MemoryBlock buffer (juce::jmax ((size_t) st.st_size + 1, (size_t) 4096));
    size_t total = 0;
    for (;;)
    {
        if (total == buffer.getSize())
        {
            if ((juce::int64) total > maxBytes)
                return juce::Result::fail ("it grew beyond " + juce::String (maxBytes) + " bytes while it was read");
            buffer.setSize ((size_t) juce::jmin ((juce::int64) total * 2, maxBytes + 1));
        }

        const auto n = ::read (in.fd, static_cast<char*> (buffer.getData()) + total, buffer.getSize() - total);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return juce::Result::fail (errnoText (errno));
        }
        if (n == 0)
            break;
        total += (size_t) n;
    }

    if ((juce::int64) total > maxBytes)
        return juce::Result::fail ("it grew beyond " + juce::String (maxBytes) + " bytes while it was read");

    buffer.setSize (total);
    data.swapWith (buffer);
    return juce::Result::ok();
}

bool holdsContent (const juce::File& target, const juce::MemoryBlock& content)
{
    juce::MemoryBlock held;
    // A larger file is refused before it is read: it cannot hold exactly this.
    return readRegularFile (target, held, (juce::int64) content.getSize()).wasOk() && held == content;
}

juce::Result followLinks (const juce::File& target, juce::File& destination)
{
    auto path = target.getFullPathName();
    for (int hop = 0; hop <= maxLinkHops; ++hop)
    {
        struct stat st;
        if (::lstat (path.toRawUTF8(), &st) != 0 || ! S_ISLNK (st.st_mode))
        {
            destination = juce::File (path);
            return juce::Result::ok();
        }

        char to[4096];
        const auto length = ::readlink (path.toRawUTF8(), to, sizeof (to));
        if (length < 0 || (size_t) length >= sizeof (to))
            return juce::Result::fail (length < 0 ? errnoText (errno) : "the link's destination is too long");

        const auto name = juce::String::fromUTF8 (to, (int) length);
        path = name.startsWithChar ('/') ? name : juce::File (path).getParentDirectory().getChildFile (name).getFullPathName();
    }
    return juce::Result::fail (errnoText (ELOOP));
}


bool isReadOnly (const juce::File& target)
{
    juce::File destination;
    if (followLinks (target, destination).failed())
        return false;
    struct stat st;
    const auto path = destination.getFullPathName();
    if (::stat (path.toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        return false;
    // The owner's write bit first: the superuser may write anything, but a file its owner made
    // read-only still says how it is meant to be kept.
    return (st.st_mode & S_IWUSR) == 0 || ::access (path.toRawUTF8(), W_OK) != 0;
}

int removeLeftovers (const juce::File& folder)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return 0;

    int removed = 0;
    const int dirFd = ::dirfd (dir);
    while (const auto* entry = ::readdir (dir))
    {
        if (! isTemporaryName (entry->d_name))
            continue;

        // Only a regular file of this user's, opened without following a link or waiting. One
        // that a replacement still uses is locked; a leftover's lock went with its process.
        const ScopedDescriptor fd (::openat (dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened, named;
        if (fd.fd < 0 || ::fstat (fd.fd, &opened) != 0 || ! S_ISREG (opened.st_mode) || opened.st_uid != ::geteuid()
            || ::flock (fd.fd, LOCK_EX | LOCK_NB) != 0 || recordLocked (fd.fd))
            continue;

        // Removed while locked, and only while the name still holds the file that was looked at.
        if (::fstatat (dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino
            && ::unlinkat (dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir (dir);
    return removed;
}

int removeLeftoversBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    int removed = removeLeftovers (folder);
    juce::File destination;
    if (followLinks (target, destination).wasOk() && destination.getParentDirectory() != folder)
        removed += removeLeftovers (destination.getParentDirectory());
    return removed;
}

StagedReplacement::StagedReplacement (const juce::File& target, const void* data, size_t size)
{
    if (result = followLinks (target, finalTarget); result.failed())
        return;
    const auto dir = finalTarget.getParentDirectory();

    struct stat existing;
    const bool exists = ::stat (finalTarget.getFullPathName().toRawUTF8(), &existing) == 0;
    if (exists && ! S_ISREG (existing.st_mode))
    {
        result = juce::Result::fail ("it is " + kindOf (existing.st_mode) + ", not a regular file");
        return;
    }

    // A short hidden name of its own beside the destination: the rename then stays on one file
    // system, and a target whose name is near the system's limit can still be replaced.
    int reason = 0;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        tempFile = temporaryBeside (finalTarget);
        descriptor = ::open (tempFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0)
        {
            reason = errno;
            if (reason == EEXIST)
                continue;
            break;
        }
        if (lockAsOwn (descriptor))
            break;
        reason = EBUSY;  // a clean-up took the file before it could be locked
        closeTemporary();
    }
    if (descriptor < 0)
    {
        result = juce::Result::fail ("cannot create a file in " + dir.getFullPathName() + ": " + errnoText (reason));
        return;
    }

    // A writer's write may be given up while its content is written and synced here, which on a
    // stalled disk takes as long as the disk does: whoever gives it up removes the temporary.
    if (writeUnderWay != nullptr && ! writeUnderWay->holdTemporary (tempFile))
    {
        result = withdrawnBeforePlaced();
        ::unlink (tempFile.getFullPathName().toRawUTF8());
        closeTemporary();
        return;
    }

    // The replacement keeps the permissions the performer gave the old file.
    if (exists)
        (void) ::fchmod (descriptor, existing.st_mode & 07777);

    // The performer knows the file, not its hidden temporary: the reason names no file, and
    // whoever reports it names the one the performer knows.
    if (! writeAll (descriptor, static_cast<const char*> (data), size) || ::fsync (descriptor) != 0)
    {
        result = juce::Result::fail ("cannot write it: " + errnoText (errno));
        ::unlink (tempFile.getFullPathName().toRawUTF8());
        closeTemporary();
        return;
    }
    staged = true;
}

StagedReplacement::~StagedReplacement()
{
    if (writeUnderWay != nullptr && tempFile != juce::File())
        writeUnderWay->forgetTemporary();
    // Removed before its lock goes, so that no cleanup ever sees it unlocked.
    if (staged)
        ::unlink (tempFile.getFullPathName().toRawUTF8());
    closeTemporary();
}

void StagedReplacement::closeTemporary()
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
}

juce::Result StagedReplacement::commit()
{
    if (! staged)
        return result.failed() ? result : juce::Result::fail ("nothing was staged");

    staged = false;
    if (writeUnderWay != nullptr && ! writeUnderWay->startPlacing())
    {
        result = withdrawnBeforePlaced();
        ::unlink (tempFile.getFullPathName().toRawUTF8());
        return result;
    }
    if (beforeRename)
        beforeRename();
    if (::rename (tempFile.getFullPathName().toRawUTF8(), finalTarget.getFullPathName().toRawUTF8()) != 0)
    {
        const int err = errno;
        // A quit that gave the write up took its temporary before the rename could; its removal
        // may not have said so yet.
        const bool cut = writeUnderWay != nullptr
                      && (writeUnderWay->state() == PendingWrite::State::withdrawn || writeUnderWay->isBeingCut());
        if (cut)
            writeUnderWay->cutShort();
        result = cut ? withdrawnBeforePlaced() : juce::Result::fail ("cannot rename the new file into place: " + errnoText (err));
        ::unlink (tempFile.getFullPathName().toRawUTF8());
        closeTemporary();
        return result;
    }
    if (afterRename)
        afterRename();
    // The name holds the new content from here on, whatever the closing and the folder's sync
    // still take: a quit that finds them held counts the file as saved.
    if (writeUnderWay != nullptr)
        writeUnderWay->settle (juce::Result::ok());
    closeTemporary();
    syncDirectory (finalTarget.getParentDirectory());
    return result;
}

juce::Result replaceAtomically (const juce::File& target, const void* data, size_t size)
{
    StagedReplacement replacement (target, data, size);
    if (replacement.status().failed())
        return replacement.status();
    return replacement.commit();
}

//==============================================================================
// What a giveUp leaves to a thread of its own: a temporary to remove, or a file to look at for a
// given-up write's content. Claimed by whichever thread does it first: its own, or the one that
// makes sure, before the process ends, that none is left undone.
struct Removal
{
    enum class Kind
    {
        removeTemporary,
        lookAtFile
    };

    Kind kind = Kind::removeTemporary;
    juce::File temporary;
    // The write going in place whose temporary is removed, or the write whose file is looked at.
    std::shared_ptr<PendingWrite> placing;
    std::shared_ptr<const juce::MemoryBlock> content;
    std::atomic<bool> claimed { false };
};

struct BackgroundWriter::Removals
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Removal>> open;
    Remove remove;

    void carryOut (const std::shared_ptr<Removal>& r)
    {
        if (r->claimed.exchange (true))
            return;
        if (r->kind == Removal::Kind::lookAtFile)
        {
            if (holdsContent (r->placing->target(), *r->content))
                r->placing->foundInFile (PendingWrite::Found::onceGivenUp);
        }
        // Removed before the rename took it: the rename cannot take it any more.
        else if (remove (r->temporary.getFullPathName().toRawUTF8()) == 0 && r->placing != nullptr)
        {
            r->placing->cutShort();
        }
        const std::lock_guard<std::mutex> hold (lock);
        open.erase (std::remove (open.begin(), open.end(), r), open.end());
        changed.notify_all();
    }

    bool anyLook()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return std::any_of (open.begin(), open.end(), [] (const auto& r) { return r->kind == Removal::Kind::lookAtFile; });
    }

    bool waitUntilDone (int timeoutMs)
    {
        std::unique_lock<std::mutex> hold (lock);
        return changed.wait_for (hold, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [this] { return open.empty(); });
    }
};

bool BackgroundWriter::wasWithdrawn (const juce::Result& outcome)
{
    return outcome.failed() && outcome.getErrorMessage() == withdrawnBeforePlaced().getErrorMessage();
}

BackgroundWriter::BackgroundWriter (Replace r, Remove remove) : replace (std::move (r)), removals (std::make_shared<Removals>())
{
    removals->remove = remove ? std::move (remove) : Remove ([] (const char* path) { return ::unlink (path); });
}

BackgroundWriter::~BackgroundWriter()
{
    std::unique_lock<std::mutex> hold (lock);
    idle.wait (hold, [this] { return allFinished(); });
    // Each lane's thread let go of the lock for the last time when it said it had finished.
    for (auto& lane : lanes)
        lane->thread.join();
}

bool BackgroundWriter::allFinished() const
{
    return std::all_of (lanes.begin(), lanes.end(), [] (const auto& lane) { return lane->finished; });
}

BackgroundWriter::Lane* BackgroundWriter::laneFor (const juce::File& target)
{
    for (auto& lane : lanes)
        if (! lane->finished && lane->target == target)
            return lane.get();
    return nullptr;
}

std::shared_ptr<PendingWrite> BackgroundWriter::write (const juce::File& target, juce::MemoryBlock content, Done done,
                                                       bool createFolder, ReadOnlyTarget readOnly)
{
    auto bytes = std::make_shared<const juce::MemoryBlock> (std::move (content));
    auto pending = std::make_shared<PendingWrite> (target);
    pending->keepContent (bytes);
    return handOver (pending, Job::of (target, copyOf (bytes), std::move (done), createFolder, readOnly));
}

std::shared_ptr<PendingWrite> BackgroundWriter::write (const juce::File& target, Make make, Done done, bool createFolder,
                                                       ReadOnlyTarget readOnly)
{
    return handOver (std::make_shared<PendingWrite> (target),
                     Job::of (target, std::move (make), std::move (done), createFolder, readOnly));
}

std::shared_ptr<PendingWrite> BackgroundWriter::writeUnlessHeld (const juce::File& target, juce::MemoryBlock content,
                                                                 Done done, bool createFolder, ReadOnlyTarget readOnly)
{
    auto bytes = std::make_shared<const juce::MemoryBlock> (std::move (content));
    auto pending = std::make_shared<PendingWrite> (target);
    pending->keepContent (bytes);
    auto job = Job::of (target, copyOf (bytes), std::move (done), createFolder, readOnly);
    job.unlessHeld = true;
    bool earlierMayChangeFile = false;
    handOver (pending, std::move (job), &earlierMayChangeFile);
    // An earlier write still to put its content in place: the lane looks once that is done.
    if (earlierMayChangeFile)
        return pending;

    // Also off the lane: the earlier write's closing there may be held by the disk for a long
    // time, and the answer is wanted now.
    try
    {
        std::thread ([pending, bytes]
        {
            if (holdsContent (pending->target(), *bytes))
                pending->foundInFile (PendingWrite::Found::beforeItBegan);
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the lane looks when it comes to it.
    }
    return pending;
}

std::shared_ptr<PendingWrite> BackgroundWriter::writeUnlessHeld (const juce::File& target, Make make, Done done,
                                                                 bool createFolder, ReadOnlyTarget readOnly)
{
    auto job = Job::of (target, std::move (make), std::move (done), createFolder, readOnly);
    job.unlessHeld = true;
    return handOver (std::make_shared<PendingWrite> (target), std::move (job));
}

BackgroundWriter::Make BackgroundWriter::copyOf (std::shared_ptr<const juce::MemoryBlock> bytes)
{
    return [bytes = std::move (bytes)] (juce::MemoryBlock& out)
    {
        out = *bytes;
        return juce::Result::ok();
    };
}

std::shared_ptr<PendingWrite> BackgroundWriter::handOver (std::shared_ptr<PendingWrite> pending, Job job,
                                                          bool* earlierMayChangeFile)
{
    std::unique_lock<std::mutex> hold (lock);
    job.pending = pending;
    job.order = ++handedOver;
    if (auto* lane = laneFor (job.target))
    {
        if (earlierMayChangeFile != nullptr && lane->writingNow != nullptr)
        {
            const auto state = lane->writingNow->state();
            *earlierMayChangeFile = state == PendingWrite::State::waiting || state == PendingWrite::State::placing;
        }
        if (lane->next)
            lane->next->pending->withdraw();
        lane->next = std::move (job);
        return pending;
    }

    // Lanes that ended are let go here; their threads have nothing left to run.
    for (auto& lane : lanes)
        if (lane->finished)
            lane->thread.join();
    lanes.erase (std::remove_if (lanes.begin(), lanes.end(), [] (const auto& lane) { return lane->finished; }), lanes.end());

    auto lane = std::make_unique<Lane>();
    lane->target = job.target;
    lane->next = std::move (job);
    try
    {
        lane->thread = std::thread ([this, l = lane.get()] { run (*l); });
    }
    catch (const std::system_error& e)
    {
        // The system has no thread to spare: the write fails and says why, as one the disk refused.
        const auto refused = juce::Result::fail ("cannot start writing it: " + juce::String (e.what()));
        pending->settle (refused);
        const auto tell = std::move (lane->next->done);
        hold.unlock();
        if (tell)
            tell (refused);
        return pending;
    }
    lanes.push_back (std::move (lane));
    return pending;
}

bool BackgroundWriter::withdraw (const juce::File& target)
{
    const std::lock_guard<std::mutex> hold (lock);
    auto* lane = laneFor (target);
    if (lane == nullptr)
        return true;
    if (lane->next)
        lane->next->pending->withdraw();
    return lane->writingNow == nullptr || lane->writingNow->withdraw() == PendingWrite::State::withdrawn;
}

bool BackgroundWriter::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> hold (lock);
    return idle.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return allFinished(); });
}

std::vector<std::shared_ptr<PendingWrite>> BackgroundWriter::unfinished()
{
    const std::lock_guard<std::mutex> hold (lock);
    std::vector<std::shared_ptr<PendingWrite>> all;
    std::vector<const Job*> waiting;
    for (const auto& lane : lanes)
    {
        if (lane->writingNow != nullptr)
            all.push_back (lane->writingNow);
        if (lane->next)
            waiting.push_back (&*lane->next);
    }
    std::sort (waiting.begin(), waiting.end(), [] (const Job* a, const Job* b) { return a->order < b->order; });
    for (const auto* job : waiting)
        all.push_back (job->pending);
    return all;
}

std::vector<std::shared_ptr<PendingWrite>> BackgroundWriter::giveUp (int removalWaitMs)
{
    std::vector<std::shared_ptr<PendingWrite>> open;
    std::vector<std::shared_ptr<Removal>> started;
    for (const auto& write : unfinished())
    {
        const auto was = write->state();
        if (was == PendingWrite::State::waiting || was == PendingWrite::State::placing)
            open.push_back (write);

        auto removal = std::make_shared<Removal>();
        if (write->withdraw() == PendingWrite::State::placing)
        {
            removal->temporary = write->placingTemporary();
            removal->placing = write;
            if (removal->temporary != juce::File())
                write->cutting.store (true);
        }
        else
        {
            // Also of one withdrawn earlier whose disk has held it since.
            removal->temporary = write->takeWithdrawnTemporary();
        }
        if (removal->temporary != juce::File())
            started.push_back (std::move (removal));
    }

    // Before any of them is named, its file is looked at: a rename that took effect while its
    // call hangs, or content the file held already, is no loss.
    for (const auto& write : open)
    {
        if (write->state() == PendingWrite::State::placed)
            continue;
        if (auto content = write->content())
        {
            auto look = std::make_shared<Removal>();
            look->kind = Removal::Kind::lookAtFile;
            look->placing = write;
            look->content = std::move (content);
            started.push_back (std::move (look));
        }
    }

    if (started.empty())
        return open;
    {
        const std::lock_guard<std::mutex> hold (removals->lock);
        removals->open.insert (removals->open.end(), started.begin(), started.end());
    }
    // A thread each, so that one removal the disk holds holds no other. One that cannot be
    // started is left to finishRemovals.
    for (auto& r : started)
    {
        try
        {
            std::thread ([all = removals, r] { all->carryOut (r); }).detach();
        }
        catch (const std::system_error&) {}
    }
    removals->waitUntilDone (removalWaitMs);
    return open;
}

bool BackgroundWriter::looking() const
{
    return removals->anyLook();
}

bool BackgroundWriter::finishRemovals (int timeoutMs)
{
    if (removals->waitUntilDone (timeoutMs))
        return true;
    std::vector<std::shared_ptr<Removal>> left;
    {
        const std::lock_guard<std::mutex> hold (removals->lock);
        left = removals->open;
    }
    for (const auto& r : left)
        removals->carryOut (r);
    return removals->waitUntilDone (0);
}

BackgroundWriter& BackgroundWriter::forTheApp()
{
    static auto* writer = new BackgroundWriter();
    return *writer;
}

juce::Result BackgroundWriter::carryOut (const Job& job)
{
    switch (job.pending->state())
    {
        case PendingWrite::State::withdrawn: return withdrawnBeforePlaced();
        // Its file was found holding its content before it began.
        case PendingWrite::State::placed: return juce::Result::ok();
        case PendingWrite::State::waiting:
        case PendingWrite::State::placing:
        case PendingWrite::State::failed: break;
    }

    auto content = std::make_shared<juce::MemoryBlock>();
    if (const auto made = job.make (*content); made.failed())
        return made;
    job.pending->keepContent (content);

    if (job.unlessHeld && holdsContent (job.target, *content))
    {
        job.pending->foundInFile (PendingWrite::Found::beforeItBegan);
        return juce::Result::ok();
    }

    if (job.createFolder)
        if (const auto folder = job.target.getParentDirectory(); ! folder.isDirectory())
            if (const auto made = folder.createDirectory(); made.failed())
                return juce::Result::fail ("cannot create the folder " + folder.getFullPathName() + ": " + made.getErrorMessage());

    if (job.readOnly == ReadOnlyTarget::keep && isReadOnly (job.target))
        return juce::Result::fail ("it is read-only");

    const WriteUnderWay underWay (job.pending.get());
    return replace (job.target, content->getData(), content->getSize());
}

void BackgroundWriter::run (Lane& lane)
{
    std::unique_lock<std::mutex> hold (lock);
    while (lane.next)
    {
        auto job = std::move (*lane.next);
        lane.next.reset();
        lane.writingNow = job.pending;
        hold.unlock();

        auto result = carryOut (job);
        job.pending->settle (result);
        // Found in its file meanwhile: its content is there, whatever this attempt ended in.
        if (job.pending->state() == PendingWrite::State::placed)
            result = juce::Result::ok();
        if (job.done)
            job.done (result);

        hold.lock();
        lane.writingNow = nullptr;
    }
    lane.finished = true;
    idle.notify_all();
}
} // namespace guardedio
