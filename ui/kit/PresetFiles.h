#pragma once

#include <juce_core/juce_core.h>
#include <memory>

// What the siren, delay and reverb preset kinds share about their files. Each kind keeps its own
// attributes, defaults, menu item numbers and naming; this only reads, writes and names files.
namespace PresetFiles
{
// The preset folder (user application data / "Tolvane" / "Presets").
juce::File folder();

// The file a save goes to: the chosen file with the kind's extension (given without the dot),
// replacing whatever extension it had.
juce::File withExtension (const juce::File& chosen, const juce::String& extension);

// Writes the element as an XML document in the framework's default format. False on failure.
bool write (const juce::XmlElement& root, const juce::File& file);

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
} // namespace PresetFiles
