/*
 * Implements the preset-file helpers shared by every preset kind. They locate and create the
 * preset folder, give a chosen file the kind's extension, write and read XML roots, read
 * attributes with defaults and shorten names. They also word save failures as alerts and build the
 * saved-presets part of a menu. That menu code first works out how many files fit between a kind's
 * load, delete and factory number blocks, then adds the load items and the delete items with the
 * same index. Each call works the folder path out afresh; there is no other shared state.
 */
#include "ui/kit/PresetFiles.h"

#include <cmath>

#include "engine/SafeXml.h"

namespace PresetFiles
{
namespace
{
// True only when every character is a letter; an empty text passes, so "Alpha." counts as having a
// letter extension and becomes "Alpha.ext".
bool isLetters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! juce::CharacterFunctions::isLetter (*p))
            return false;
    return true;
}

// Never chosen: the item that says how many files a list leaves out is disabled.
constexpr int moreFilesItem = -1;

// Adds nothing when no file is left out; otherwise adds a disabled item in singular or plural, for
// example 1 -> "... 1 more file".
void addMoreFilesNote (juce::PopupMenu& menu, int leftOut)
{
    if (leftOut > 0)
        menu.addItem (moreFilesItem, "... " + juce::String (leftOut) + (leftOut == 1 ? " more file" : " more files"), false);
}
} // namespace

juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolvane")
        .getChildFile ("Presets");
}

juce::Result prepareFolder()
{
    const auto dir = folder();
    // An existing folder needs no work; otherwise the loop walks up the parents until it reaches a
    // folder or the root, and anything existing on that way blocks creation.
    if (dir.isDirectory())
        return juce::Result::ok();

    // The nearest part of the path that exists: when it is not a folder, it is what stands in the way.
    for (auto f = dir; ! f.isDirectory() && f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.exists())
            return juce::Result::fail ("\"" + f.getFullPathName() + "\" is a file, not a folder");

    const auto made = dir.createDirectory();
    if (made.failed())
        return made;
    // Checked again with isDirectory, so a reported success that left no folder still fails.
    return dir.isDirectory() ? juce::Result::ok() : juce::Result::fail ("It could not be made");
}

juce::File withExtension (const juce::File& chosen, const juce::String& extension)
{
    auto name = chosen.getFileName();
    // lastIndexOfChar gives -1 without a dot and 0 for a leading dot; both keep the whole name.
    const int dot = name.lastIndexOfChar ('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot > 0 && isLetters (name.substring (dot + 1)))
        name = name.substring (0, dot);
    return chosen.getSiblingFile (name + "." + extension);
}

juce::MemoryBlock bytesOf (const juce::XmlElement& root)
{
    const auto text = root.toString();
    // The size is the UTF-8 byte count, so the block holds the text without a terminating zero.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file, const juce::String& rootName)
{
    auto xml = SafeXml::parse (file);
    // A failed parse and a root with another name both give null, so the caller cannot tell them
    // apart.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootName))
        return nullptr;
    return xml;
}

double number (const juce::XmlElement& e, const juce::String& attribute, double fallback)
{
    // A missing attribute is not parsed at all; a parsed value that is NaN or infinite also gives
    // the fallback.
    if (! e.hasAttribute (attribute))
        return fallback;
    const double v = SafeXml::numberAttribute (e, attribute, fallback);
    return std::isfinite (v) ? v : fallback;
}

bool flag (const juce::XmlElement& e, const juce::String& attribute, bool fallback)
{
    if (! e.hasAttribute (attribute))
        return fallback;
    return e.getBoolAttribute (attribute, fallback);
}

juce::String shortName (const juce::String& name)
{
    // For example, a 17-character name keeps its first 14 characters plus "..", 16 in all, so a
    // shortened name is never longer than a name shown unchanged.
    if (name.length() <= 16)
        return name;
    return name.substring (0, 14) + "..";
}

//==============================================================================
const char* const saveFailedTitle = "Preset Not Saved";

juce::String reasonOf (const juce::Result& why)
{
    auto text = why.getErrorMessage().trim();
    // Loops so that a message ending "..." loses every dot before callers add their own full stop;
    // a blank message becomes "Unknown error".
    while (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text.isNotEmpty() ? text : juce::String ("Unknown error");
}

Alert folderUnusable (const juce::Result& why)
{
    return { saveFailedTitle, "The preset folder \"" + folder().getFullPathName() + "\" cannot be used: " + reasonOf (why)
                                  + ". Nothing was saved." };
}

void showAlert (const Alert& alert)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, alert.title, alert.message);
}

//==============================================================================
int listedFiles (int available, const MenuNumbers& m)
{
    // A negative count clamps to zero. For example, with load 100, erase 200, factory 300 and 150
    // files, the load list must end before 200, so room drops to 100 and 50 files go unlisted.
    int room = juce::jmax (0, available);
    // A list that starts below another block of numbers must end before it; a factory block
    // below a list must end before the list starts.
    const auto endBefore = [&room] (int start, int next)
    {
        if (start < next)
            room = juce::jmin (room, next - start);
    };
    endBefore (m.load, m.erase);
    endBefore (m.erase, m.load);
    for (const int list : { m.load, m.erase })
    {
        endBefore (list, m.factory);
        // A factory block that starts at or below a list and reaches its first number leaves no
        // room for either list.
        if (m.factory <= list && m.factory + m.factoryCount > list)
            room = 0;
    }
    return room;
}

void addSavedPresets (juce::PopupMenu& menu, const juce::Array<juce::File>& files, const MenuNumbers& numbers)
{
    if (files.isEmpty())
        return;

    // n never exceeds files.size(), so files[i] below stays in range.
    const int n = listedFiles (files.size(), numbers);
    menu.addSeparator();
    menu.addSectionHeader ("Saved Presets");
    // The delete items use the same index, so erase + i and load + i always name the same file.
    juce::PopupMenu deletions;
    for (int i = 0; i < n; ++i)
    {
        const auto name = shortName (files[i].getFileNameWithoutExtension());
        menu.addItem (numbers.load + i, name);
        deletions.addItem (numbers.erase + i, name);
    }
    addMoreFilesNote (menu, files.size() - n);
    addMoreFilesNote (deletions, files.size() - n);
    menu.addSeparator();
    menu.addSubMenu ("Delete Preset", deletions);
}
} // namespace PresetFiles
