#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// What the siren, delay and reverb preset kinds share about their files. Each kind keeps its own
// attributes, defaults, menu item numbers and naming; this reads files, gives the bytes a file is
// written with, names and lists files, and words what went wrong when a save fails.
namespace PresetFiles
{
// The preset folder (user application data / "Tolvane" / "Presets").
juce::File folder();

// Makes the preset folder when it is missing. Fails, with the reason in words, when it cannot be
// made or something that is not a folder stands in its way.
juce::Result prepareFolder();

// The file a save goes to: the chosen file with the kind's extension (given without the dot).
// Only a trailing extension made of letters is replaced ("Alpha.txt" -> "Alpha.ext"); any other
// text after the last dot is part of the name ("Dub v1.5" -> "Dub v1.5.ext").
juce::File withExtension (const juce::File& chosen, const juce::String& extension);

// The bytes of a preset file holding this element: an XML document in the framework's default
// format, UTF-8.
juce::MemoryBlock bytesOf (const juce::XmlElement& root);

// The file's root element when the file is a readable document whose root has this name (case
// ignored), else null.
std::unique_ptr<juce::XmlElement> read (const juce::File& file, const juce::String& rootName);

// A number attribute; missing, unreadable or not finite reads as the default.
double number (const juce::XmlElement& e, const juce::String& attribute, double fallback);
// A switch attribute: true when its text begins with 1, t, T, y or Y; missing reads as the default.
bool flag (const juce::XmlElement& e, const juce::String& attribute, bool fallback);

// A preset name as menus and screens show it: up to 16 characters as it is, longer ones cut to
// 14 followed by "..".
juce::String shortName (const juce::String& name);

//==============================================================================
// What a failed save tells the performer: a title and a message naming the file (or the folder)
// and the reason. The alert about a file is worded in PresetPopups, which fits its name to the
// window.
struct Alert
{
    juce::String title, message;
};
extern const char* const saveFailedTitle;
Alert folderUnusable (const juce::Result& why);
// A failure's reason as the end of a sentence: without a closing full stop of its own.
juce::String reasonOf (const juce::Result& why);

// Shows an alert as a warning box; what a panel's alert seam does outside tests.
void showAlert (const Alert& alert);

//==============================================================================
// The item numbers of a preset menu's files: load + i and erase + i for file i, and the kind's
// factory items factory .. factory + factoryCount - 1.
struct MenuNumbers
{
    int load, erase, factory, factoryCount;
};

// How many of `available` files a menu lists: as many as keep every load, delete and factory
// number apart.
int listedFiles (int available, const MenuNumbers& numbers);

// The saved presets part of a preset menu: a separator, the "Saved Presets" header, a load item
// per listed file, a separator and the "Delete Preset" submenu, names shortened as the preset
// screens show them. When the menu cannot list every file, each list ends in a disabled item that
// says how many it leaves out ("... 12 more files"). Nothing at all without files.
void addSavedPresets (juce::PopupMenu& menu, const juce::Array<juce::File>& files, const MenuNumbers& numbers);
} // namespace PresetFiles
