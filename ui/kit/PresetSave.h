#pragma once

#include "ui/kit/PresetFiles.h"

#include <functional>
#include <memory>

// The one way a preset of any kind is saved: the folder is checked, the performer names a file,
// the sound is taken as it is at that moment, an existing file is replaced only when the
// performer says so, and a write that fails is told with the file and the reason. A panel gives
// its kind (extension and the document of its sound) and its popups; the flow does the rest.
namespace PresetSave
{
// The popups a save goes through, each behind its panel's own seam so that tests answer them.
struct Seams
{
    // Opens the save chooser; the callback gets the chosen file, or File() when none was chosen.
    std::function<void (std::function<void (const juce::File&)>)> chooseFile;
    // An OK/Cancel question; the callback gets true when confirmText was chosen.
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                        std::function<void (bool)>)>
        confirm;
    std::function<void (const PresetFiles::Alert&)> tell;
};

// The question asked before a preset file is replaced, about the name the file really gets.
struct Question
{
    juce::String title, message, confirmText;
};
Question replaceQuestion (const juce::File& target);

struct Flow
{
    // The panel that saves: once it is gone, nothing more of its save runs and nothing is told.
    juce::Component::SafePointer<juce::Component> owner;
    // The kind's file extension, without the dot.
    juce::String extension;
    // The kind's current sound as the document its files hold.
    std::function<std::unique_ptr<juce::XmlElement>()> sound;
    Seams seams;

    // The SAVE action: a preset folder that cannot be used is told and opens no chooser;
    // otherwise the chooser opens and what it returns goes to saveTo.
    void start() const;

    // A file the chooser returned (File(): cancelled, nothing happens). The sound is taken now,
    // so the file holds what the performer heard when naming it, whatever moves while a
    // question is open.
    void saveTo (const juce::File& chosen) const;
};
} // namespace PresetSave
