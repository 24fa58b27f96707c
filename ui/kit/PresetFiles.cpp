#include "ui/kit/PresetFiles.h"

#include <cmath>

#include "engine/SafeXml.h"

namespace PresetFiles
{
juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolvane")
        .getChildFile ("Presets");
}

juce::File withExtension (const juce::File& chosen, const juce::String& extension)
{
    return chosen.withFileExtension (extension);
}

bool write (const juce::XmlElement& root, const juce::File& file)
{
    return root.writeTo (file);
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file, const juce::String& rootName)
{
    auto xml = SafeXml::parse (file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootName))
        return nullptr;
    return xml;
}

double number (const juce::XmlElement& e, const juce::String& attribute, double fallback)
{
    if (! e.hasAttribute (attribute))
        return fallback;
    const double v = e.getDoubleAttribute (attribute, fallback);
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
    if (name.length() <= 16)
        return name;
    return name.substring (0, 14) + "..";
}
} // namespace PresetFiles
