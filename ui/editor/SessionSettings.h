#pragma once

#include <juce_core/juce_core.h>

// The standalone app's settings: the properties its window and plug-in holder keep (the saved
// session, the audio device set-up, the window position and the rest), in the file and the form
// the framework's own properties file uses, so that files written before read the same.
//
// It differs from the framework's file in when and how it writes: never on its own timer, only
// when asked, and always by replacing the whole file in one rename, so a stop at any moment
// leaves the old file or the new one. Used on the message thread only.
class SessionSettings final : public juce::PropertySet
{
public:
    explicit SessionSettings (juce::File file);

    const juce::File& getFile() const noexcept { return file; }

    // Takes the values read from the file as they are, not as changes.
    void setValuesFromFile (const juce::StringPairArray& values);

    // Writes every value to the file, creating its folder when needed.
    juce::Result save();

    // Keeps the file as it is: every later save is refused with `reason`. For a file that
    // could neither be used nor moved out of the way.
    void keepFileUntouched (const juce::String& reason);

    // Counts every change of a value since construction; a change back counts as well.
    juce::uint64 changeCount() const noexcept { return changes; }
    // Whether a value changed since the last successful save.
    bool hasUnsavedChanges() const noexcept { return changes != changesAtSave; }

    // The file's text for the current values, as it would be written now.
    juce::String createFileText();

protected:
    void propertyChanged() override;

private:
    juce::File file;
    juce::uint64 changes = 0, changesAtSave = 0;
    juce::String untouchedReason;

    JUCE_DECLARE_NON_COPYABLE (SessionSettings)
};
