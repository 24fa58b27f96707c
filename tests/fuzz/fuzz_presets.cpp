// Preset files of the three kinds through the panels' readers, mutated as XML documents. The
// first byte chooses the kind, the reader and the panel's start; the rest is the file.
#include "FuzzMain.h"
#include "XmlMutator.h"
#include "support/FuzzInputs.h"

#include <cstring>
#include <random>

namespace
{
// Edits the attributes the file already has, whatever their names, and the root's name: the
// shared mutator only knows the session's names, and a preset kind's own attributes are the
// ones its reader takes.
size_t editOwnAttributes (uint8_t* data, size_t size, size_t maxSize, std::mt19937& rng)
{
    auto xml = SafeXml::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));
    if (xml == nullptr)
        return 0;

    const int edits = 1 + (int) (rng() % 4);
    for (int i = 0; i < edits; ++i)
    {
        auto all = xmlmutator::elementsOf (*xml);
        auto* e = all[rng() % all.size()];
        if (rng() % 10 == 0)
            e->setTagName (xmlmutator::pick (rng, { "SirenPreset", "DelayPreset", "ReverbPreset", "sirenpreset",
                                                    "Preset", "HowlgateSession" }));
        else if (e->getNumAttributes() > 0)
            e->setAttribute (e->getAttributeName ((int) (rng() % (unsigned) e->getNumAttributes())),
                             xmlmutator::attributeValue (rng));
    }

    const auto text = xml->toString();
    const auto length = std::strlen (text.toRawUTF8());
    if (length > maxSize)
        return 0;
    std::memcpy (data, text.toRawUTF8(), length);
    return length;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzmain::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzmain::report (fuzzinputs::checkPresetFile (data, size));
}

// The choice byte changes now and then; the file behind it is mutated as a document.
extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    if (size == 0 || maxSize < 2)
        return LLVMFuzzerMutate (data, size, maxSize);

    std::mt19937 rng (seed);
    if (rng() % 8 == 0)
        data[0] = (uint8_t) rng();
    if (rng() % 3 == 0)
        if (const auto length = editOwnAttributes (data + 1, size - 1, maxSize - 1, rng))
            return 1 + length;
    return 1 + xmlmutator::mutate (data + 1, size - 1, maxSize - 1, (unsigned int) rng(), false);
}
