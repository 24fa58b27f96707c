#pragma once

// A mutator that knows XML and the instrument's documents, for the libFuzzer targets that read
// documents. Byte flips alone almost never keep a document well formed, so they rarely get past
// the reader's first check; this one edits the element tree (values that are not numbers or far
// out of range, known element and attribute names, copies, deep chains, moved and dropped
// elements) and splices in the constructs a reader must refuse or survive.

#include "engine/SafeXml.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

namespace xmlmutator
{
inline const char* pick (std::mt19937& rng, std::initializer_list<const char*> list)
{
    return list.begin()[rng() % list.size()];
}

inline const char* tagName (std::mt19937& rng)
{
    return pick (rng, { "HowlgateSession", "Master", "Limiter", "Delay", "Reverb", "Siren", "Slots", "Slot",
                        "MidiMappings", "Map", "Howlgate", "PARAM", "howlgate", "param", "junk", "siren" });
}

inline const char* attributeName (std::mt19937& rng)
{
    return pick (rng, { "id", "value", "uiScale", "enabled", "ceiling", "attackMs", "releaseMs", "delayMs",
                        "feedback", "mix", "hpFreq", "hpOn", "damp", "bandLow", "bandMid", "bandTop",
                        "tapeLPFreq", "output", "roomSize", "damping", "wetLevel", "width", "dispersion",
                        "dwell", "outFiltCutoff", "outFiltResonance", "pitch", "modRate", "mode", "volume",
                        "porta", "decay", "delaySend", "reverbSend", "ruPitch", "ruDepth", "ruRate", "ruCharge",
                        "ruFall", "ruPW", "ruTone", "ruDrive", "ruRoute", "waveform", "modDestFlags", "i",
                        "valid", "cc", "ch", "param", "version", "lfoWave", "lfoStartPh", "wave", "engine" });
}

inline juce::String attributeValue (std::mt19937& rng)
{
    switch (rng() % 3)
    {
        case 0: return juce::String ((double) (int) (rng() % 20001) / 100.0 - 50.0);
        case 1: return juce::String ((int) rng());
        default: break;
    }
    return pick (rng, { "nan", "NaN", "-nan", "inf", "-inf", "1e308", "-1e308", "1e39", "3.4e38", "1e-45", "0",
                        "-0", "-1", "1", "5", "0.98", "2", "3000", "2200", "2147483648", "-2147483649",
                        "99999999999999999999", "x", "", " 7", "0x10", "t", "y", "echoTime", "dlySend", "gate",
                        "kv2Pitch", "spDecay" });
}

// A construct spliced into the text as it is, well formed or not.
inline const char* fragment (std::mt19937& rng)
{
    return pick (rng, { "<?x?>", "<?\?>", "<?xml version=\"1.0\"?>", "<!-- c -->", "<!--", "-->", "<![CDATA[x]]>",
                        "<![CDATA[", "&amp;", "&lt;", "&#65;", "&#x41;", "&#0;", "&#x110000;", "&#99999999999999;",
                        "&unknown;", "&", "&#", "<!DOCTYPE a [<!ENTITY e \"<b/>\">]>", "</a>", "<a>", "<a/>", "<",
                        ">", "\"", "'", "=", " ", "\r\n", "\xc0\xbc", "\xc3", "\xef\xbb\xbf", "e", "<?\?>e",
                        "<s n=\"\">" });
}

inline std::vector<juce::XmlElement*> elementsOf (juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> all { &root };
    for (size_t i = 0; i < all.size(); ++i)
        for (auto* child : all[i]->getChildIterator())
            if (! child->isTextElement())
                all.push_back (child);
    return all;
}

// One edit of the tree; the root itself is never removed.
inline void editTree (juce::XmlElement& root, std::mt19937& rng)
{
    auto all = elementsOf (root);
    auto* e = all[rng() % all.size()];

    switch (rng() % 10)
    {
        case 0:
        case 1:
        case 2:
            e->setAttribute (attributeName (rng), attributeValue (rng));
            break;
        case 3:
            if (e->getNumAttributes() > 0)
                e->removeAttribute (e->getAttributeName ((int) (rng() % (unsigned) e->getNumAttributes())));
            break;
        case 4:
            if (auto* parent = root.findParentElementOf (e))
                parent->addChildElement (new juce::XmlElement (*e));
            break;
        case 5:
        {
            // A chain of new elements under this one, now and then deeper than any reader allows.
            const int length = rng() % 8 == 0 ? 200 + (int) (rng() % 200) : 1 + (int) (rng() % 8);
            auto* at = e;
            for (int i = 0; i < length; ++i)
                at = at->createNewChildElement (tagName (rng));
            break;
        }
        case 6:
            if (auto* parent = root.findParentElementOf (e))
                parent->removeChildElement (e, true);
            break;
        case 7:
        {
            juce::String name (tagName (rng));
            if (rng() % 4 == 0)
                name = name.toLowerCase();
            e->setTagName (name);
            break;
        }
        case 8:
        {
            auto* param = e->createNewChildElement ("PARAM");
            param->setAttribute ("id", pick (rng, { "dlySend", "rvbSend", "sirenVol", "kv2Pitch", "kv2Speed",
                                                     "kv2Depth", "echoTime", "echoFb", "echoWet", "spDecay",
                                                     "spMix", "gate", "crash", "unknown" }));
            param->setAttribute ("value", attributeValue (rng));
            break;
        }
        default:
        {
            // Moves an element under another one that is not inside it.
            auto* target = all[rng() % all.size()];
            auto* parent = root.findParentElementOf (e);
            if (parent != nullptr && target != e && e->findParentElementOf (target) == nullptr)
            {
                parent->removeChildElement (e, false);
                target->addChildElement (e);
            }
            break;
        }
    }
}

inline juce::String mutateText (const juce::String& text, std::mt19937& rng)
{
    if (rng() % 5 != 0)
    {
        if (auto xml = SafeXml::parse (text))
        {
            const int edits = 1 + (int) (rng() % 3);
            for (int i = 0; i < edits; ++i)
                editTree (*xml, rng);
            return xml->toString();  // the framework's single-line writer trips over text before an element
        }
    }

    // Spliced as bytes: the text need not be valid UTF-8, which the framework's string
    // operations do not survive.
    std::string bytes (text.toRawUTF8());
    bytes.insert (rng() % (bytes.size() + 1), fragment (rng));
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// Writes `text` as the session envelope, with a wrong length now and then; zero when it does
// not fit.
inline size_t writeEnvelope (const juce::String& text, uint8_t* data, size_t maxSize, std::mt19937& rng)
{
    const auto* utf8 = text.toRawUTF8();
    const auto length = std::strlen (utf8);
    if (length + 9 > maxSize)
        return 0;

    uint32_t stored = (uint32_t) length;
    if (rng() % 16 == 0)
        stored = rng() % 4 == 0 ? (uint32_t) rng() : stored / 2;

    const uint32_t magic = 0x21324356;
    std::memcpy (data, &magic, 4);
    std::memcpy (data + 4, &stored, 4);
    std::memcpy (data + 8, utf8, length);
    data[8 + length] = 0;
    return length + 9;
}

// The custom mutator of a target whose input is the session envelope (`enveloped`) or plain text.
inline size_t mutate (uint8_t* data, size_t size, size_t maxSize, unsigned int seed, bool enveloped)
{
    std::mt19937 rng (seed);
    if (rng() % 4 == 0)
        return LLVMFuzzerMutate (data, size, maxSize);

    const size_t offset = enveloped && size > 8 ? 8 : 0;
    const auto* textStart = reinterpret_cast<const char*> (data + offset);
    const auto* zero = static_cast<const char*> (std::memchr (textStart, 0, size - offset));
    const auto textLength = zero != nullptr ? (size_t) (zero - textStart) : size - offset;
    const auto mutated = mutateText (juce::String::fromUTF8 (textStart, (int) textLength), rng);

    if (enveloped)
    {
        if (const auto written = writeEnvelope (mutated, data, maxSize, rng))
            return written;
        return LLVMFuzzerMutate (data, size, maxSize);
    }

    const auto* utf8 = mutated.toRawUTF8();
    const auto length = std::strlen (utf8);
    if (length > maxSize)
        return LLVMFuzzerMutate (data, size, maxSize);
    std::memcpy (data, utf8, length);
    return length;
}
} // namespace xmlmutator
