#include "ui/editor/StateFiles.h"

#include "engine/GuardedFileIo.h"

namespace
{
// The key and the titles the standalone holder uses for the same operations.
const char* const lastStateFileKey = "lastStateFile";

void rememberFile (juce::PropertySet* settings, const juce::File& file)
{
    if (settings != nullptr)
        settings->setValue (lastStateFileKey, file.getFullPathName());
}
} // namespace

void saveStateToChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                            const juce::File& file, const AlertShower& showAlert)
{
    rememberFile (settings, file);

    juce::MemoryBlock data;
    processor.getStateInformation (data);

    if (const auto result = guardedio::replaceAtomically (file, data.getData(), data.getSize()); result.failed())
        if (showAlert)
            showAlert ("Error whilst saving",
                       "The state could not be saved to \"" + file.getFullPathName() + "\": " + result.getErrorMessage() + ".");
}

void loadStateFromChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                              const juce::File& file, const AlertShower& showAlert)
{
    rememberFile (settings, file);

    juce::MemoryBlock data;
    if (const auto result = guardedio::readRegularFile (file, data); result.failed())
    {
        if (showAlert)
            showAlert ("Error whilst loading",
                       "The state could not be read from \"" + file.getFullPathName() + "\": " + result.getErrorMessage() + ".");
        return;
    }

    // The processor reads its document through the one safe reader and ignores what is not one.
    if (data.getSize() > 0)
        processor.setStateInformation (data.getData(), (int) data.getSize());
}
