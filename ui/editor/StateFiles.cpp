#include "ui/editor/StateFiles.h"

#include "engine/GuardedFileIo.h"
#include "engine/SafeXml.h"

#include <cstdint>
#include <cstring>

namespace
{
// The key and the titles the standalone holder uses for the same operations.
const char* const lastStateFileKey = "lastStateFile";

void rememberFile (juce::PropertySet* settings, const juce::File& file)
{
    if (settings != nullptr)
        settings->setValue (lastStateFileKey, file.getFullPathName());
}

// The root element of a state in the framework's envelope for XML ("VC2!", the text's length as
// a 32-bit little-endian number, the text), read through the one safe reader; empty when the
// bytes hold no such document. The processor's own reader of its state (ProcessorSession.cpp)
// opens the same envelope: one reader shared by both would be better.
juce::String rootElementOf (const juce::MemoryBlock& state)
{
    constexpr juce::uint32 envelopeMagic = 0x21324356;
    constexpr size_t headerBytes = 8;
    if (state.getSize() <= headerBytes || juce::ByteOrder::littleEndianInt (state.getData()) != envelopeMagic)
        return {};

    const auto announced = (int32_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (state.getData(), 4));
    if (announced <= 0)
        return {};

    const auto* text = static_cast<const char*> (state.getData()) + headerBytes;
    const auto length = ::strnlen (text, juce::jmin ((size_t) announced, state.getSize() - headerBytes));
    const auto document = SafeXml::parse (juce::String::fromUTF8 (text, (int) length));
    return document != nullptr ? document->getTagName() : juce::String();
}

// Whether `data` is a state this processor wrote: one whose document has the root its own has.
bool isSavedStateOf (juce::AudioProcessor& processor, const juce::MemoryBlock& data)
{
    juce::MemoryBlock own;
    processor.getStateInformation (own);
    const auto root = rootElementOf (data);
    return root.isNotEmpty() && root.equalsIgnoreCase (rootElementOf (own));
}
} // namespace

void saveStateToChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                            const juce::File& file, const AlertShower& showAlert)
{
    rememberFile (settings, file);

    juce::MemoryBlock data;
    processor.getStateInformation (data);

    guardedio::BackgroundWriter::forTheApp().write (file, std::move (data), [file, showAlert] (const juce::Result& result)
    {
        if (result.failed() && showAlert)
            juce::MessageManager::callAsync ([file, showAlert, reason = result.getErrorMessage()]
            {
                showAlert ("Error whilst saving", "The state could not be saved to \"" + file.getFullPathName() + "\": " + reason + ".");
            });
    });
}

void loadStateFromChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                              const juce::File& file, const AlertShower& showAlert)
{
    rememberFile (settings, file);

    juce::MemoryBlock data;
    auto result = guardedio::readRegularFile (file, data);
    if (result.wasOk() && ! isSavedStateOf (processor, data))
        result = juce::Result::fail ("it is not a saved state of " + processor.getName());

    if (result.failed())
    {
        if (showAlert)
            showAlert ("Error whilst loading",
                       "The state could not be read from \"" + file.getFullPathName() + "\": " + result.getErrorMessage() + ".");
        return;
    }

    processor.setStateInformation (data.getData(), (int) data.getSize());
}
