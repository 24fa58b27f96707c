/*
 * Moves session state between a processor and memory. saveSession and loadSession pass the
 * processor's own block through unchanged, while sessionEnvelope builds that same binary layout
 * around hand-written XML so that loadSessionText can load it.
 */
#include "support/SessionBlocks.h"

#include <cstring>

namespace testsupport
{
juce::MemoryBlock saveSession (HowlgateAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadSession (HowlgateAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock sessionEnvelope (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto utf8 = xmlText.toRawUTF8();
    // A byte count, not a character count, so that non-ASCII text gets the length of its UTF-8
    // bytes.
    const auto length = std::strlen (utf8);
    out.writeInt ((int) length);
    out.write (utf8, length);
    out.writeByte (0);
    out.flush();
    return block;
}

void loadSessionText (HowlgateAudioProcessor& p, const juce::String& xmlText)
{
    loadSession (p, sessionEnvelope (xmlText));
}
} // namespace testsupport
