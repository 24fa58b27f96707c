#pragma once

#include <juce_core/juce_core.h>

// The standalone app's settings file is read before anything else runs, and the framework's
// holder trusts what it finds there: its XML reader can be kept from returning, and its base64
// decoder allocates whatever size the text announces. So the file is looked at first, with the
// same reader every other document goes through, and a file that fails is moved aside whole
// instead of being half used or silently overwritten. That includes a saved session the
// processor would refuse: the framework's holder drops it without a word, and the next save would
// write the default session over it.

// What the start-up found at the settings file's place.
struct SettingsCheck
{
    enum class Verdict
    {
        absent,   // nothing there: a first start
        usable,   // `values` holds the file's settings
        refused   // `reason` says why it cannot be used
    };

    // The most settings a usable file holds. The app keeps fewer than ten, and the framework's
    // list of them searches itself on every addition: a file of a hundred thousand would keep the
    // app from starting for minutes.
    static constexpr int maxEntries = 1000;

    Verdict verdict = Verdict::absent;
    juce::String reason;
    // Key and value of each setting, as the framework's own properties file reads them.
    juce::StringPairArray values;
    // Usable, but made read-only by its owner: read, and never replaced.
    bool readOnly = false;
};

SettingsCheck checkSettingsFile (const juce::File& file);

// Whether `encoded` is base64 text as the framework writes it ("<byte count>.<characters>")
// with a byte count of plain digits that the characters after the dot really carry.
bool hasSaneSizePrefix (const juce::String& encoded);

// Renames `file` to "<its name>.broken", or to "<its name>.broken.2", ".3", ... when that name
// is taken: nothing that already exists is ever replaced. A link to a regular file stays where it
// is, and the file it leads to is renamed so in its own folder. On success `movedTo` names the
// new place.
juce::Result moveAside (const juce::File& file, juce::File& movedTo);
