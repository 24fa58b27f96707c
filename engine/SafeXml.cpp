#include "engine/SafeXml.h"

#include "engine/GuardedFileIo.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>


namespace SafeXml
{
namespace
{
// The checker walks the text with the framework's own character pointer, as its reader does.
using Ptr = juce::String::CharPointerType;

bool isSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The ASCII part of the characters the framework's reader takes into a name. Names outside ASCII
// are refused: whether the framework reads them depends on the C library's locale.
bool isNameChar (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

bool startsWith (Ptr p, const char* s) noexcept
{
    for (; *s != 0; ++s, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *s)
            return false;
    return true;
}

// Moves past the next occurrence of `end`; false when the text ends first.
bool skipPast (Ptr& p, const char* end) noexcept
{
    for (; *p != 0; ++p)
    {
        if (startsWith (p, end))
        {
            p += (int) std::strlen (end);
            return true;
        }
    }
    return false;
}

int digitValue (juce::juce_wchar c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (hex && c >= 'a' && c <= 'f')
        return (int) (c - 'a') + 10;
    if (hex && c >= 'A' && c <= 'F')
        return (int) (c - 'A') + 10;
    return -1;
}

// Strict UTF-8: each code point in its shortest form, no surrogates, nothing above U+10FFFF. The
// framework's character pointer steps over as many bytes as a lead byte announces without looking
// for the end of the text, and decodes an overlong form of '<' or '"' as that character; only in
// strict UTF-8 do the checker, the framework's reader and the bytes agree on every character.
bool isStrictUtf8 (const char* text) noexcept
{
    for (auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
    {
        const unsigned lead = *p;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        int extra;
        juce::uint32 code, shortest;
        if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1f; shortest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0f; shortest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07; shortest = 0x10000; }
        else                            return false;

        // A zero byte is not a continuation, so the loop stops at the end of the text.
        for (int i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3fu);
        }

        if (code < shortest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        p += extra + 1;
    }
    return true;
}

// One pass over the text, no recursion: the open elements are a list of name starts.
class Checker
{
public:
    explicit Checker (Ptr text) : p (text) {}

    bool document()
    {
        return outsideRoot() && *p == '<' && rootElement() && outsideRoot() && *p == 0;
    }

private:
    Ptr p;
    std::vector<Ptr> openNames;
    std::unordered_set<std::string> attributeNames;

    void skipSpace() noexcept
    {
        while (isSpace (*p))
            ++p;
    }

    // Space, comments and processing instructions, as allowed before and after the root.
    bool outsideRoot()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith (p, "<!--"))
            {
                p += 4;
                if (! skipPast (p, "-->"))
                    return false;
            }
            else if (startsWith (p, "<?"))
            {
                p += 2;
                if (! skipPast (p, "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool rootElement()
    {
        bool empty = false;
        if (! startTag (empty))
            return false;

        while (! openNames.empty())
        {
            const auto c = *p;
            if (c == 0)
                return false;

            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else if (c != '<')
            {
                ++p;
            }
            else if (startsWith (p, "</"))
            {
                if (! endTag())
                    return false;
            }
            else if (startsWith (p, "<!--"))
            {
                p += 4;
                if (! skipPast (p, "-->"))
                    return false;
            }
            else if (startsWith (p, "<![CDATA["))
            {
                p += 9;
                if (! skipPast (p, "]]>"))
                    return false;
            }
            else if (! startTag (empty))  // also refuses instructions and declarations in here
            {
                return false;
            }
        }
        return true;
    }

    // At '<': the name and attributes; an element that is not empty becomes open.
    bool startTag (bool& empty)
    {
        if ((int) openNames.size() >= maxDepth)
            return false;

        ++p;
        const Ptr name = p;
        if (! isNameChar (*p))
            return false;
        while (isNameChar (*p))
            ++p;

        for (;;)
        {
            const bool spaced = isSpace (*p);
            skipSpace();

            if (startsWith (p, "/>"))
            {
                p += 2;
                empty = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                empty = false;
                openNames.push_back (name);
                return true;
            }
            if (! spaced || ! attribute())
                return false;
        }
    }

    bool attribute()
    {
        const Ptr name = p;
        if (! isNameChar (*p))
            return false;
        while (isNameChar (*p))
            ++p;

        if (attributeNames.emplace (name.getAddress(), (size_t) (p.getAddress() - name.getAddress())).second
            && (int) attributeNames.size() > maxAttributeNames)
            return false;

        skipSpace();
        if (*p != '=')
            return false;
        ++p;
        skipSpace();

        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        ++p;

        for (;;)
        {
            const auto c = *p;
            if (c == 0 || c == '<')
                return false;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    // At "</": must close the innermost open element.
    bool endTag()
    {
        p += 2;
        for (Ptr n = openNames.back(); isNameChar (*n); ++n, ++p)
            if (*p != *n)
                return false;
        if (isNameChar (*p))
            return false;

        skipSpace();
        if (*p != '>')
            return false;
        ++p;
        openNames.pop_back();
        return true;
    }

    // At '&': one of the five predefined entities or a character reference within the
    // digit counts the framework's reader accepts.
    bool reference()
    {
        ++p;
        for (auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (p, named))
            {
                p += (int) std::strlen (named);
                return true;
            }
        }

        if (*p != '#')
            return false;
        ++p;

        const bool hex = *p == 'x';
        if (hex)
            ++p;

        const int maxDigits = hex ? 8 : 12;
        juce::uint32 value = 0;
        int digits = 0;
        for (int d; (d = digitValue (*p, hex)) >= 0; ++p)
        {
            if (++digits > maxDigits)
                return false;
            value = value * (hex ? 16u : 10u) + (juce::uint32) d;
            if (value > 0x10ffff)
                return false;
        }

        const bool character = value != 0 && (value < 0xd800 || value > 0xdfff);
        if (digits == 0 || ! character || *p != ';')
            return false;
        ++p;
        return true;
    }
};
} // namespace

bool isReadable (const juce::String& text)
{
    return isStrictUtf8 (text.toRawUTF8()) && Checker (text.getCharPointer()).document();
}

double leadingNumber (const juce::String& text)
{
    // Walked with a character pointer: indexing a UTF-8 string by position costs its length each
    // time, and an attribute can be megabytes long.
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    auto p = text.getCharPointer().findEndOfWhitespace();

    // The mantissa as the framework scans it: a sign, then digits with at most one point.
    if (*p == '-' || *p == '+')
        ++p;
    bool point = false;
    for (; isDigit (*p) || (*p == '.' && ! point); ++p)
        point = point || *p == '.';

    if (*p != 'e' && *p != 'E')
        return text.getDoubleValue();

    auto digits = p + 1;
    if (*digits == '-' || *digits == '+')
        ++digits;
    auto significant = digits;
    while (*significant == '0')
        ++significant;
    auto end = significant;
    int length = 0;
    for (; isDigit (*end); ++end)
        ++length;

    // Nine digits still fit the framework's int, and 999999999 is as good as infinity for any
    // mantissa shorter than a gigabyte.
    constexpr int longestExponent = 9;
    if (length <= longestExponent)
        return text.getDoubleValue();
    return (juce::String (text.getCharPointer(), digits) + juce::String::repeatedString ("9", longestExponent)
            + juce::String (end)).getDoubleValue();
}

double numberAttribute (const juce::XmlElement& e, const juce::String& name, double fallback)
{
    return e.hasAttribute (name) ? leadingNumber (e.getStringAttribute (name)) : fallback;
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    if (! isReadable (text))
        return nullptr;
    return juce::XmlDocument (text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    juce::MemoryBlock data;
    if (guardedio::readRegularFile (file, data).failed())
        return nullptr;

    // The framework's conversion reads the byte after a lone byte-order mark (and may look past a
    // sequence cut at the end): a zero after the file's bytes keeps such reads inside the block.
    const auto size = data.getSize();
    data.setSize (size + 1, true);
    return parse (juce::String::createStringFromData (data.getData(), (int) size));
}

std::unique_ptr<juce::XmlElement> parseStateEnvelope (const void* data, int sizeInBytes)
{
    juce::String whyNot;
    return parseStateEnvelope (data, sizeInBytes, whyNot);
}

std::unique_ptr<juce::XmlElement> parseStateEnvelope (const void* data, int sizeInBytes, juce::String& whyNot)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8)
    {
        whyNot = "it is " + juce::String (juce::jmax (0, sizeInBytes)) + " bytes long, too short to hold a document";
        return nullptr;
    }
    if (juce::ByteOrder::littleEndianInt (data) != magic)
    {
        whyNot = "it does not begin with the envelope a saved state has";
        return nullptr;
    }

    const auto storedLength = (int32_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
    {
        whyNot = "its envelope announces a length of " + juce::String (storedLength);
        return nullptr;
    }

    const auto* text = static_cast<const char*> (data) + 8;
    const auto present = (size_t) juce::jmin (sizeInBytes - 8, (int) storedLength);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, present));
    const auto length = zero != nullptr ? (size_t) (zero - text) : present;
    auto doc = parse (juce::String::fromUTF8 (text, (int) length));
    if (doc == nullptr)
        whyNot = "its text is not a well-formed document";
    return doc;
}
} // namespace SafeXml
