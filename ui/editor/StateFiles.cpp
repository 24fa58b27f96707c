#include "ui/editor/StateFiles.h"

#include "engine/GuardedFileIo.h"
#include "engine/SafeXml.h"
#include "ui/editor/SessionSettings.h"
#include "ui/editor/StateSaveRecord.h"

#include <optional>

namespace
{
// The key and the titles the standalone holder uses for the same operations.
const char* const lastStateFileKey = "lastStateFile";

void rememberFile (juce::PropertySet* settings, const juce::File& file)
{
    if (settings != nullptr)
        settings->setValue (lastStateFileKey, file.getFullPathName());
}

// The root element's name of a state's document; empty when the bytes hold none.
juce::String rootElementOf (const juce::MemoryBlock& state)
{
    const auto document = SafeXml::parseStateEnvelope (state.getData(), (int) state.getSize());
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

// A state save as the record of saves under way sees it. Both steps run on the writer's thread,
// one after the other: the folder is listed before the temporary is made there, and taken off
// once the save has ended, also when it failed or was given up. Only a crash leaves it listed.
struct ListedSave
{
    // None for settings the app's start never reads (a host's, a test's own): nothing would
    // clear what such a record lists.
    std::optional<StateSaveRecord> record;
    juce::File folder;
    bool listed = false;

    void begin (const juce::File& target)
    {
        if (! record)
            return;
        folder = StateSaveRecord::folderOfTemporary (target);
        listed = record->noteStarted (folder);
    }

    void end() const
    {
        if (listed)
            record->noteEnded (folder);
    }
};

// The record beside the app's own settings file, which its next start reads.
std::optional<StateSaveRecord> stateSaveRecordFor (juce::PropertySet* settings)
{
    if (const auto* session = dynamic_cast<SessionSettings*> (settings))
        return StateSaveRecord (StateSaveRecord::besideSettings (session->getFile()));
    return std::nullopt;
}
} // namespace

juce::File proposedStateFile (const juce::String& lastStateFile, bool forSaving, const juce::String& processorName,
                              const juce::File& documents, const juce::File& home)
{
    if (juce::File::isAbsolutePath (lastStateFile))
    {
        const juce::File last (lastStateFile);
        if (last.isDirectory())
            return last;
        if (const auto folder = last.getParentDirectory(); folder.isDirectory())
            return forSaving || last.existsAsFile() ? last : folder;
    }

    // Given a folder that is not there, a chooser takes its last part for the file name.
    auto folder = juce::File::getCurrentWorkingDirectory();
    for (const auto& candidate : { documents, home })
    {
        if (candidate.isDirectory())
        {
            folder = candidate;
            break;
        }
    }
    return forSaving ? folder.getChildFile (juce::File::createLegalFileName (processorName + " state")) : folder;
}

juce::File proposedStateFile (const juce::PropertySet* settings, bool forSaving, const juce::String& processorName)
{
    return proposedStateFile (settings != nullptr ? settings->getValue (lastStateFileKey) : juce::String(), forSaving,
                              processorName, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                              juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

void saveStateToChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                            const juce::File& file, const AlertShower& showAlert)
{
    saveStateToChosenFile (processor, settings, file, showAlert, guardedio::BackgroundWriter::forTheApp());
}

void saveStateToChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                            const juce::File& file, const AlertShower& showAlert, guardedio::BackgroundWriter& writer)
{
    rememberFile (settings, file);

    juce::MemoryBlock data;
    processor.getStateInformation (data);

    auto save = std::make_shared<ListedSave>();
    save->record = stateSaveRecordFor (settings);

    auto make = [file, save, content = std::move (data)] (juce::MemoryBlock& out) mutable
    {
        save->begin (file);
        out.swapWith (content);
        return juce::Result::ok();
    };
    writer.write (file, std::move (make), [file, showAlert, save] (const juce::Result& result)
    {
        save->end();
        if (result.failed() && ! guardedio::BackgroundWriter::wasWithdrawn (result) && showAlert)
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
