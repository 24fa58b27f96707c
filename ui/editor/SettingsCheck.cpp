#include "ui/editor/SettingsCheck.h"

#include "engine/GuardedFileIo.h"
#include "engine/PluginProcessor.h"
#include "engine/SafeXml.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The keys the framework's standalone holder reads in ways that trust their text.
const char* const stateKey = "filterState";      // base64 with a size prefix
const char* const deviceSetupKey = "audioSetup"; // XML, handed to the framework's reader

// The VALUE elements the framework's properties file takes: those with a name.
std::vector<const juce::XmlElement*> entriesOf (const juce::XmlElement& doc)
{
    std::vector<const juce::XmlElement*> entries;
    for (auto* e : doc.getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name").isNotEmpty())
            entries.push_back (e);
    return entries;
}

// The framework's properties file reads each VALUE as its first child element written out on
// one line, or else as its "val" attribute; later values replace earlier ones of the same name.
juce::StringPairArray valuesOf (const std::vector<const juce::XmlElement*>& entries)
{
    juce::StringPairArray values;
    for (auto* e : entries)
    {
        const auto name = e->getStringAttribute ("name");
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
    // Nothing there, or no folder to hold it: a first start. So is a link that leads nowhere yet
    // (into a dotfile or a synced folder before its first save): the first save makes the file it
    // names, and the link stays.
    const auto path = file.getFullPathName();
    const auto missing = [] { return errno == ENOENT || errno == ENOTDIR; };
    struct stat st;
    if (::lstat (path.toRawUTF8(), &st) != 0)
    {
        if (missing())
            return {};
    }
    else if (S_ISLNK (st.st_mode) && ::stat (path.toRawUTF8(), &st) != 0 && missing())
    {
        return {};
    }

    juce::MemoryBlock data;
    if (const auto read = guardedio::readRegularFile (file, data); read.failed())
        return refused ("it cannot be read: " + read.getErrorMessage());

    const auto doc = SafeXml::parse (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
    if (doc == nullptr)
        return refused ("it is not a well-formed settings document");
    if (! doc->hasTagName ("PROPERTIES"))
        return refused ("it is not a settings document (its root is <" + doc->getTagName() + ">)");

    const auto entries = entriesOf (*doc);
    if ((int) entries.size() > SettingsCheck::maxEntries)
        return refused ("it holds " + juce::String ((juce::int64) entries.size()) + " settings, more than the "
                        + juce::String (SettingsCheck::maxEntries) + " the app ever keeps");

    SettingsCheck check;
    check.values = valuesOf (entries);

    if (const auto state = check.values[stateKey]; state.isNotEmpty())
    {
        if (! hasSaneSizePrefix (state))
            return refused ("its saved session announces a size that its data does not have");

        // Decoded as the framework's holder decodes it and read by the processor's own reader.
        juce::MemoryBlock session;
        juce::String whyNot;
        if (! session.fromBase64Encoding (state))
            return refused ("its saved session is not encoded as the app encodes it");
        if (session.getSize() > 0
            && HowlgateAudioProcessor::readSessionDocument (session.getData(), (int) session.getSize(), whyNot) == nullptr)
            return refused ("its saved session cannot be read: " + whyNot);
    }

    const auto deviceSetup = check.values[deviceSetupKey];
    if (deviceSetup.isNotEmpty() && ! SafeXml::isReadable (deviceSetup))
        return refused ("its audio device set-up is not a well-formed document");

    check.verdict = SettingsCheck::Verdict::usable;
    check.readOnly = guardedio::isReadOnly (file);
    return check;
}

juce::Result moveAside (const juce::File& file, juce::File& movedTo)
{
    // A link stays a link: the regular file it leads to is what is moved, in its own folder, and
    // the next save writes through the link again. At anything else (a device, a pipe) the link
    // itself is what was wrong.
    juce::File destination;
    const bool throughLink = guardedio::followLinks (file, destination).wasOk() && destination != file
                          && guardedio::isRegularFile (destination);
    const auto from = (throughLink ? destination : file).getFullPathName();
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
