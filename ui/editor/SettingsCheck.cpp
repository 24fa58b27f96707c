#include "ui/editor/SettingsCheck.h"

#include "engine/SafeXml.h"
#include "engine/GuardedFileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The keys the framework's standalone holder reads in ways that trust their text.
const char* const stateKey = "filterState";      // base64 with a size prefix
const char* const deviceSetupKey = "audioSetup"; // XML, handed to the framework's reader

// The framework's properties file reads each VALUE as its first child element written out on
// one line, or else as its "val" attribute; later values replace earlier ones of the same name.
juce::StringPairArray valuesOf (const juce::XmlElement& doc)
{
    juce::StringPairArray values;
    for (auto* e : doc.getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        values.set (name, e->getFirstChildElement() != nullptr
                              ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                              : e->getStringAttribute ("val"));
    }
    return values;
}

SettingsCheck refused (juce::String reason)
{
    SettingsCheck check;
    check.verdict = SettingsCheck::Verdict::refused;
    check.reason = std::move (reason);
    return check;
}

// The base64 decoder moves six bits on for every character in this range.
bool isBase64Step (juce::juce_wchar c) noexcept
{
    return c >= 43 && c <= 122;
}
} // namespace

bool hasSaneSizePrefix (const juce::String& encoded)
{
    const int dot = encoded.indexOfChar ('.');
    if (dot < 1 || dot > 10)
        return false;

    juce::int64 bytes = 0;
    for (int i = 0; i < dot; ++i)
    {
        const auto c = encoded[i];
        if (c < '0' || c > '9')
            return false;
        bytes = bytes * 10 + (c - '0');
    }

    juce::int64 steps = 0;
    for (auto p = encoded.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p)
        if (isBase64Step (*p))
            ++steps;

    return bytes <= steps * 6 / 8 && bytes <= std::numeric_limits<int>::max();
}

SettingsCheck checkSettingsFile (const juce::File& file)
{
    // Nothing there, or no folder to hold it: a first start.
    struct stat st;
    if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return {};

    juce::MemoryBlock data;
    if (const auto read = guardedio::readRegularFile (file, data); read.failed())
        return refused ("it cannot be read: " + read.getErrorMessage());

    const auto doc = SafeXml::parse (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
    if (doc == nullptr)
        return refused ("it is not a well-formed settings document");
    if (! doc->hasTagName ("PROPERTIES"))
        return refused ("it is not a settings document (its root is <" + doc->getTagName() + ">)");

    SettingsCheck check;
    check.values = valuesOf (*doc);

    const auto state = check.values[stateKey];
    if (state.isNotEmpty() && ! hasSaneSizePrefix (state))
        return refused ("its saved session announces a size that its data does not have");

    const auto deviceSetup = check.values[deviceSetupKey];
    if (deviceSetup.isNotEmpty() && ! SafeXml::isReadable (deviceSetup))
        return refused ("its audio device set-up is not a well-formed document");

    check.verdict = SettingsCheck::Verdict::usable;
    return check;
}

juce::Result moveAside (const juce::File& file, juce::File& movedTo)
{
    const auto from = file.getFullPathName();
    for (int n = 1; n <= 1000; ++n)
    {
        const auto candidate = from + ".broken" + (n == 1 ? juce::String() : "." + juce::String (n));

        // One step that fails when the name is taken; file systems without it get a link, which
        // fails the same way, and failing that a look before the rename.
        int err = 0;
        if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, candidate.toRawUTF8(), RENAME_NOREPLACE) == 0)
        {
            movedTo = juce::File (candidate);
            return juce::Result::ok();
        }
        err = errno;

        if (err == EINVAL || err == ENOSYS)
        {
            if (::link (from.toRawUTF8(), candidate.toRawUTF8()) == 0)
            {
                ::unlink (from.toRawUTF8());
                movedTo = juce::File (candidate);
                return juce::Result::ok();
            }
            err = errno;

            if (err == EPERM || err == ENOTSUP)
            {
                struct stat st;
                if (::lstat (candidate.toRawUTF8(), &st) == 0)
                    continue;
                if (::rename (from.toRawUTF8(), candidate.toRawUTF8()) == 0)
                {
                    movedTo = juce::File (candidate);
                    return juce::Result::ok();
                }
                err = errno;
            }
        }

        if (err != EEXIST)
            return juce::Result::fail (juce::String (std::strerror (err)));
    }
    return juce::Result::fail ("every name from " + from + ".broken to .broken.1000 is taken");
}
