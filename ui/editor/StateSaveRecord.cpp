#include "ui/editor/StateSaveRecord.h"

#include "engine/GuardedFileIo.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const recordSuffix = ".state-saves";
constexpr char entryEnd = '\n';
// Bytes below this are control characters, as is the one at `deleteCharacter`.
constexpr unsigned char firstPrintable = 0x20;
constexpr unsigned char deleteCharacter = 0x7f;

// One lock for every record of the process: changes are rare and brief, and saves to different
// folders run on threads of their own.
std::mutex& recordLock()
{
    static std::mutex lock;
    return lock;
}

// Whether `length` bytes at `line` are a path the record may hold: absolute (never read against
// the working folder or a home), valid UTF-8, and free of control characters, so that no name,
// a folder's with a line break in it included, can make a line name another folder.
bool isListablePath (const char* line, size_t length)
{
    if (length == 0 || line[0] != '/')
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const auto c = static_cast<unsigned char> (line[i]);
        if (c < firstPrintable || c == deleteCharacter)
            return false;
    }
    return juce::CharPointer_UTF8::isValidString (line, static_cast<int> (length));
}

bool isListablePath (const juce::String& path)
{
    return isListablePath (path.toRawUTF8(), path.getNumBytesAsUTF8());
}
} // namespace

juce::File StateSaveRecord::besideSettings (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileNameWithoutExtension() + recordSuffix);
}

juce::File StateSaveRecord::folderOfTemporary (const juce::File& target)
{
    juce::File destination;
    return (guardedio::followLinks (target, destination).wasOk() ? destination : target).getParentDirectory();
}

juce::StringArray StateSaveRecord::entriesIn (const juce::MemoryBlock& bytes)
{
    juce::StringArray entries;
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    for (size_t start = 0; start < size && entries.size() < maxEntries;)
    {
        size_t end = start;
        while (end < size && data[end] != entryEnd)
            ++end;
        if (isListablePath (data + start, end - start))
            entries.add (juce::String::fromUTF8 (data + start, static_cast<int> (end - start)));
        start = end + 1;
    }
    return entries;
}

std::vector<juce::File> StateSaveRecord::foldersToClear (const juce::MemoryBlock& bytes)
{
    std::vector<juce::File> folders;
    for (const auto& path : entriesIn (bytes))
    {
        const juce::File folder (path);
        if (folder.isDirectory() && std::find (folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back (folder);
    }
    return folders;
}

bool StateSaveRecord::noteStarted (const juce::File& folder) const
{
    const auto path = folder.getFullPathName();
    if (! isListablePath (path))
        return false;

    const std::lock_guard<std::mutex> hold (recordLock());
    auto entries = readEntries();
    if (entries.size() >= maxEntries)
        return false;
    entries.add (path);
    return writeEntries (entries);
}

void StateSaveRecord::noteEnded (const juce::File& folder) const
{
    const std::lock_guard<std::mutex> hold (recordLock());
    auto entries = readEntries();
    const auto index = entries.indexOf (folder.getFullPathName());
    if (index < 0)
        return;
    entries.remove (index);
    writeEntries (entries);
}

int StateSaveRecord::clearLeftovers() const
{
    const std::lock_guard<std::mutex> hold (recordLock());
    int removed = 0;
    juce::MemoryBlock bytes;
    if (guardedio::readRegularFile (file, bytes, maxBytes).wasOk())
        for (const auto& folder : foldersToClear (bytes))
            removed += guardedio::removeLeftovers (folder);
    forget();
    return removed;
}

juce::StringArray StateSaveRecord::readEntries() const
{
    // A record that cannot be read lists nothing; the next write replaces it with one that can.
    juce::MemoryBlock bytes;
    return guardedio::readRegularFile (file, bytes, maxBytes).wasOk() ? entriesIn (bytes) : juce::StringArray();
}

bool StateSaveRecord::writeEntries (const juce::StringArray& entries) const
{
    if (entries.isEmpty())
    {
        forget();
        return true;
    }

    juce::MemoryOutputStream text;
    for (const auto& path : entries)
    {
        text.write (path.toRawUTF8(), path.getNumBytesAsUTF8());
        text.writeByte (entryEnd);
    }
    if (static_cast<juce::int64> (text.getDataSize()) > maxBytes)
        return false;

    if (const auto folder = file.getParentDirectory(); ! folder.isDirectory() && folder.createDirectory().failed())
        return false;
    return guardedio::replaceAtomically (file, text.getData(), text.getDataSize()).wasOk();
}

void StateSaveRecord::forget() const
{
    // Only a file goes; a link the performer put at its name stays, emptied through it, and
    // anything else there is not the app's.
    const auto path = file.getFullPathName();
    struct stat st;
    if (::lstat (path.toRawUTF8(), &st) != 0)
        return;
    if (S_ISREG (st.st_mode))
        ::unlink (path.toRawUTF8());
    else if (S_ISLNK (st.st_mode) && guardedio::isRegularFile (file))
        guardedio::replaceAtomically (file, "", 0);
}
