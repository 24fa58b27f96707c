#include "engine/SafeXml.h"

namespace SafeXml
{
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    return juce::XmlDocument (text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    return parse (file.loadFileAsString());
}
} // namespace SafeXml
