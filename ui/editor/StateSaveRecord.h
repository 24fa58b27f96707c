#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Where saves of a state to a file the performer chose are under way, kept in a small file beside
// the settings file. A save cut short by a crash leaves its hidden temporary in a folder the app
// knows nothing of at its next start; the record tells that start where to look, so that the
// folder is cleared as the settings and preset folders are.
//
// A save lists its folder on the writer's thread before its temporary is made, and takes it off
// again once it has ended. The record so lists only saves still under way (once each, so that two
// saves into one folder each keep theirs), stays as small as the number of saves running at once,
// and needs nothing remembered in memory: whatever a crash left listed is exactly what the next
// start must clear. Every change reads and rewrites the file under one lock of the process, so
// saves to different folders, each on a thread of its own, never lose each other's listing.
//
// The file is read as outside input: only absolute paths of folders, at most `maxEntries` of them,
// from a file of at most `maxBytes`; anything else in it is passed over.
class StateSaveRecord
{
public:
    static constexpr juce::int64 maxBytes = 64 * 1024;
    static constexpr int maxEntries = 32;

    explicit StateSaveRecord (juce::File recordFile) : file (std::move (recordFile)) {}

    // The record kept beside `settingsFile`, in the settings folder. Its name is not one a save's
    // temporary has, so a start's clean-up of that folder leaves it.
    static juce::File besideSettings (const juce::File& settingsFile);

    // The folder a save of `target` makes its temporary in: beside the file its links lead to.
    // Looks at the disk: for the writer's thread.
    static juce::File folderOfTemporary (const juce::File& target);

    // Lists `folder` before a save's temporary is made there; the record is on disk when this
    // returns. False when it could not be listed (the record is full, or its folder cannot be
    // written): the save goes on all the same, as it did before there was a record.
    bool noteStarted (const juce::File& folder) const;

    // Takes one listing of `folder` off once the save that listed it has ended.
    void noteEnded (const juce::File& folder) const;

    // At start: removes the leftovers of cut-short saves from each folder listed, then forgets
    // the record. A folder no longer there is passed over; a record that cannot be read is
    // forgotten without removing anything. Returns how many leftovers were removed.
    int clearLeftovers() const;

    // The paths a record's bytes list, in their order, as the file is read: each line an absolute
    // path in UTF-8 without control characters; other lines are passed over, and lines after the
    // first `maxEntries` paths are not read.
    static juce::StringArray entriesIn (const juce::MemoryBlock& bytes);

    // The folders a start clears for a record's bytes: the paths listed that are folders now,
    // each once.
    static std::vector<juce::File> foldersToClear (const juce::MemoryBlock& bytes);

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;

    juce::StringArray readEntries() const;
    bool writeEntries (const juce::StringArray& entries) const;
    void forget() const;
};
