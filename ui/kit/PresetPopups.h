#pragma once

#include "ui/kit/PresetFiles.h"

#include <functional>
#include <memory>

// Where a preset kind meets the desktop: its menu, its file chooser, the OK/Cancel question and
// the warning. Each panel holds one set of these seams. Each starts as the real popup; tests put
// their own in and answer with the result a popup would give.
namespace PresetPopups
{
// What a file chooser is opened with; the flags are the framework's FileBrowserComponent flags.
struct ChooserRequest
{
    juce::String title;
    juce::File folder;
    juce::String pattern;
    int flags = 0;
    bool nativeDialog = true;

    bool forSaving() const { return (flags & juce::FileBrowserComponent::saveMode) != 0; }
};

// The chooser of a preset kind, opened in the preset folder on the kind's files. A save asks its
// own question before a file is replaced, about the name the file really gets (the kind's
// extension applied), so it never asks for the framework's overwrite warning as well.
ChooserRequest chooserFor (const juce::String& title, const juce::String& extension, bool forSaving);

// An OK/Cancel question: confirmText names the OK button.
struct Question
{
    juce::String title, message, confirmText;
};

struct Seams
{
    // Shows a preset menu; the callback gets the chosen item, 0 when dismissed.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;
    // Opens a chooser; the callback gets the chosen file, or File() when none was chosen.
    std::function<void (const ChooserRequest&, std::function<void (const juce::File&)>)> chooseFile;
    // Asks; the callback gets true when the confirming button was chosen.
    std::function<void (const Question&, std::function<void (bool)>)> confirm;
    // A warning with an OK button only.
    std::function<void (const PresetFiles::Alert&)> tell;
};

// The framework's popups: the menu at `menuTarget`, a chooser kept in `chooserHolder` (a new one
// replaces the one before, and the holder's owner takes it along when it goes), and warning
// boxes centred on the screen.
Seams real (juce::Component& menuTarget, std::unique_ptr<juce::FileChooser>& chooserHolder);

//==============================================================================
// Alerts that name a preset keep within the window the performer plays in: a long name is cut.

// The width of the window that holds `c`, in the desktop's units; 0 when it has none.
int windowWidthOf (const juce::Component& c);

// The name as an alert in a window `windowWidth` wide shows it, in a message made by
// `messageWith`: the whole name when the alert keeps within 70 % of the window's width, else the
// longest start of it followed by "..." that does. Without a window (0) the name is shown whole.
juce::String nameWithin (int windowWidth, const juce::String& name,
                         const std::function<juce::String (const juce::String& shownName)>& messageWith);

// The questions and the warning about a preset file, worded for a window `windowWidth` wide.
Question replaceQuestion (const juce::File& target, int windowWidth);
Question deleteQuestion (const juce::File& file, int windowWidth);
PresetFiles::Alert saveFailed (const juce::File& target, const juce::Result& why, int windowWidth);
} // namespace PresetPopups
