#pragma once

#include "engine/GuardedFileIo.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// The standalone app's settings: the properties its window and plug-in holder keep (the saved
// session, the audio device set-up, the window position and the rest), in the file and the form
// the framework's own properties file uses, so that files written before read the same.
//
// It differs from the framework's file in when and how it writes: never on its own timer, only
// when asked, always by replacing the whole file in one rename, so a stop at any moment leaves
// the old file or the new one, and on the writer's thread, so the message thread never waits for
// the disk. A file its owner made read-only is never replaced: the save fails and says so. Used
// on the message thread only.
class SessionSettings final : public juce::PropertySet
{
public:
    SessionSettings (juce::File file, guardedio::BackgroundWriter& writer);

    const juce::File& getFile() const noexcept { return file; }

    // Takes the values read from the file as they are, not as changes.
    void setValuesFromFile (const juce::StringPairArray& values);

    // Hands every value over to the writer, which writes the file (creating its folder when
    // needed), and returns at once. How it went is known later, from `takeSaveOutcome`. Values
    // the latest save is still writing are not handed over again: that save stays the latest.
    // A file that holds exactly the text of these values already is left as it is; one that
    // does not is written, also when the latest save wrote these values (someone removed or
    // replaced the file since).
    void save();

    // The latest save handed over to the writer, or null when none was.
    const std::shared_ptr<guardedio::PendingWrite>& latestSave() const noexcept { return latest; }

    // How the latest save handed over ended, once it has and only once; nothing while it is still
    // being written. A save that is done counts the values it wrote as saved.
    std::optional<juce::Result> takeSaveOutcome();

    // Keeps the file as it is: every later save is refused with `reason`. For a file that
    // could neither be used nor moved out of the way.
    void keepFileUntouched (const juce::String& reason);
    bool isKeptUntouched() const noexcept { return untouchedReason.isNotEmpty(); }

    // Counts every change of a value since construction; a change back counts as well.
    juce::uint64 changeCount() const noexcept { return changes; }
    // Whether a value changed since the last save that was written.
    bool hasUnsavedChanges() const noexcept { return changes != changesAtSave; }

    // The file's text for the current values, as it would be written now.
    juce::String createFileText();

protected:
    void propertyChanged() override;

private:
    // What the writer's thread reports back: the latest save written, and how.
    struct Outcome
    {
        std::mutex lock;
        juce::uint64 saveNumber = 0;
        juce::uint64 changesWritten = 0;
        juce::Result result { juce::Result::ok() };
    };

    juce::File file;
    guardedio::BackgroundWriter& writer;
    std::shared_ptr<guardedio::PendingWrite> latest;
    // The values the latest save writes.
    juce::StringPairArray latestValues;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    juce::uint64 changes = 0, changesAtSave = 0;
    juce::uint64 savesHandedOver = 0, savesTaken = 0;
    juce::String untouchedReason;

    juce::StringPairArray currentValues();

    JUCE_DECLARE_NON_COPYABLE (SessionSettings)
};
