#pragma once

#include "ui/editor/PadBank.h"

// The computer keys and the pads they play: the one table that the editor's key readings, the
// pads' key hints and tooltips and the quick guide's key column are written from. A key plays
// its pad as the mouse does: a latching pad (HOLD, INF, MUTE) toggles on the key's press, any
// other pad is held while the key is down.
namespace keytable
{
struct Binding
{
    int code;  // the character the key types; a letter counts in either case
    PadBank::PadId pad;
};

// In the order the keys are read at each reading.
inline constexpr Binding bindings[] = {
    { ' ', PadBank::TRIGGER }, { 'W', PadBank::FAST }, { 'S', PadBank::SLOW }, { 'R', PadBank::RISE },
    { 'D', PadBank::DIVE },    { 'E', PadBank::SPIN }, { 'H', PadBank::HOLD }, { 'I', PadBank::INF },
    { 'M', PadBank::MUTE },    { 'C', PadBank::CRASH }, { '1', PadBank::S1 },  { '2', PadBank::S2 },
    { '3', PadBank::S3 },      { '4', PadBank::S4 },
};
inline constexpr int numBindings = (int) (sizeof (bindings) / sizeof (bindings[0]));

// The name a performer reads on a key: "SPACE", or the character it types, upper case.
inline juce::String nameOf (int code)
{
    return code == ' ' ? juce::String ("SPACE") : juce::String::charToString ((juce::juce_wchar) code).toUpperCase();
}

// The name of the key that plays `pad`; empty when no key does.
inline juce::String keyFor (PadBank::PadId pad)
{
    for (const auto& b : bindings)
        if (b.pad == pad)
            return nameOf (b.code);
    return {};
}

// The keys of several pads as one text: a run of three or more consecutive characters as its
// ends ("1 - 4"), anything else joined by " / " ("W / S").
inline juce::String keysFor (const PadBank::PadId* pads, int numPads)
{
    juce::StringArray names;
    int firstCode = 0, lastCode = 0;
    bool run = true;
    for (int i = 0; i < numPads; ++i)
    {
        const auto pad = pads[i];
        for (const auto& b : bindings)
        {
            if (b.pad != pad)
                continue;
            run = run && (names.isEmpty() || b.code == lastCode + 1);
            if (names.isEmpty())
                firstCode = b.code;
            lastCode = b.code;
            names.add (nameOf (b.code));
            break;
        }
    }
    if (run && names.size() >= 3)
        return nameOf (firstCode) + " - " + nameOf (lastCode);
    return names.joinIntoString (" / ");
}
} // namespace keytable
