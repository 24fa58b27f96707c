#pragma once

#include <juce_core/juce_core.h>
#include <memory>

// The one way the instrument reads XML it did not just make itself: the session document and the
// three kinds of preset file. Returns null for text that is not a well-formed document.
namespace SafeXml
{
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
std::unique_ptr<juce::XmlElement> parse (const juce::File& file);
} // namespace SafeXml
