#pragma once

#include "engine/GuardedFileIo.h"
#include "ui/kit/PresetFiles.h"
#include "ui/kit/PresetPopups.h"

#include <functional>
#include <memory>

// The one way a preset of any kind is saved: the folder is checked, the performer names a file,
// the sound is taken as it is at that moment, an existing file is replaced only when the
// performer says so, and the file is written on the app's writer thread, so that the window
// never waits for the disk. A write that fails is told afterwards, with the file and the reason.
// A panel gives its kind (extension, chooser title and the document of its sound) and its
// popups; the flow does the rest.
namespace PresetSave
{
struct Flow
{
    // The panel that saves: once it is gone, nothing more of its save runs and nothing is told.
    juce::Component::SafePointer<juce::Component> owner;
    // The kind's file extension, without the dot, and its save chooser's title.
    juce::String extension, chooserTitle;
    // The kind's current sound as the document its files hold.
    std::function<std::unique_ptr<juce::XmlElement>()> sound;
    PresetPopups::Seams popups;
    // Where files are written; null means the app's writer (BackgroundWriter::forTheApp), the
    // one the session is written through.
    guardedio::BackgroundWriter* writer = nullptr;

    // The SAVE action: a preset folder that cannot be used is told and opens no chooser;
    // otherwise the chooser opens and what it returns goes to saveTo.
    void start() const;

    // A file the chooser returned (File(): cancelled, nothing happens). The sound is taken now,
    // so the file holds what the performer heard when naming it, whatever moves while a
    // question is open or the disk is slow.
    void saveTo (const juce::File& chosen) const;
};
} // namespace PresetSave
