#pragma once

#include <juce_core/juce_core.h>
#include <memory>

// The one way the instrument reads XML it did not just make itself: the session document and the
// three kinds of preset file. Returns null for text that is not a well-formed document.
//
// The framework's reader is lenient and recursive: a processing instruction followed by text keeps
// it from ever returning, deep nesting overflows the stack, and some entity and name patterns cost
// more than linear time. So the text is first checked here, in one linear pass without recursion,
// against the plain form every document of the instrument has: elements, quoted attributes, text,
// the five predefined entities and numeric character references, comments and CDATA sections;
// processing instructions only before and after the root element; no DOCTYPE; strict UTF-8. Only text that
// passes is handed to the framework's reader, so good documents read exactly as they always did.
namespace SafeXml
{
// Deepest element nesting read: far above the three levels the instrument writes, and low enough
// for the framework's recursive reader and destructor to stay within a small thread stack.
constexpr int maxDepth = 256;

// Most distinct attribute names in one document. The framework interns every attribute name for
// good, at a cost that grows with the square of their number; the instrument uses about a hundred.
constexpr int maxAttributeNames = 4096;

std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
// Null also for anything guardedio::readRegularFile refuses (anything but a regular file of a
// sane size), which is refused before it is opened: a pipe, a device or a link that loops could
// otherwise block the caller or never end.
std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

// A document in the framework's envelope for XML state (what a processor's state holds): the magic
// "VC2!", the text's length as a 32-bit little-endian integer, the UTF-8 text and a zero byte. Only
// the bytes present are read, up to the first zero byte; null for anything else.
std::unique_ptr<juce::XmlElement> parseStateEnvelope (const void* data, int sizeInBytes);
// The same; when it returns null, `whyNot` says why in words a performer can read.
std::unique_ptr<juce::XmlElement> parseStateEnvelope (const void* data, int sizeInBytes, juce::String& whyNot);

// True when `text` has the form described above and so can go to the framework's reader.
bool isReadable (const juce::String& text);

// The number at the start of `text`, as the framework reads it (white space, a sign, digits, a
// point, an exponent; "nan" and "inf"; 0 for text that starts with no number). The framework
// gathers an exponent's digits in an int, which overflows past nine of them; an exponent that long
// already means 0 or infinity, so a longer one is read as 999999999 with its sign.
double leadingNumber (const juce::String& text);

// An attribute's number as leadingNumber reads it, or `fallback` when the attribute is missing.
double numberAttribute (const juce::XmlElement& e, const juce::String& name, double fallback);
} // namespace SafeXml
