#include "ui/editor/SessionSettings.h"

#include "engine/SafeXml.h"
#include "engine/GuardedFileIo.h"


SessionSettings::SessionSettings (juce::File f, guardedio::BackgroundWriter& w) : file (std::move (f)), writer (w) {}

void SessionSettings::setValuesFromFile (const juce::StringPairArray& values)
{
    const juce::ScopedLock sl (getLock());
    getAllProperties() = values;
}

void SessionSettings::propertyChanged()
{
    ++changes;
}

void SessionSettings::keepFileUntouched (const juce::String& reason)
{
    untouchedReason = reason;
}

namespace
{
// The framework's layout: one VALUE per key in the order the keys arrived; a value that is itself
// a document is kept as a child element, anything else as the "val" attribute. Which is which is
// decided by the one safe reader, so no stored text can stall a save.
juce::String fileTextFor (const juce::StringPairArray& props)
{
    juce::XmlElement doc ("PROPERTIES");
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);
        const auto& value = props.getAllValues()[i];
        if (auto child = SafeXml::parse (value))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", value);
    }
    return doc.toString();
}
} // namespace

juce::StringPairArray SessionSettings::currentValues()
{
    const juce::ScopedLock sl (getLock());
    return getAllProperties();
}

juce::String SessionSettings::createFileText()
{
    return fileTextFor (currentValues());
}

void SessionSettings::save()
{
    auto values = currentValues();
    std::shared_ptr<const juce::MemoryBlock> contentInFile;
    if (latest != nullptr && values.getAllKeys() == latestValues.getAllKeys()
        && values.getAllValues() == latestValues.getAllValues())
    {
        switch (latest->state())
        {
            // What the latest save is putting in the file is no loss: another save of the same
            // values would only wait behind it on a disk that holds it.
            case guardedio::PendingWrite::State::waiting:
            case guardedio::PendingWrite::State::placing:
                return;
            // Someone else may have removed or replaced the file since: it is looked at, and
            // written again unless it still holds exactly what the latest save put there.
            case guardedio::PendingWrite::State::placed:
                contentInFile = latest->content();
                break;
            case guardedio::PendingWrite::State::failed:
            case guardedio::PendingWrite::State::withdrawn:
                break;
        }
    }

    const auto number = ++savesHandedOver;
    if (isKeptUntouched())
    {
        latest = nullptr;
        const std::lock_guard<std::mutex> hold (outcome->lock);
        outcome->saveNumber = number;
        outcome->result = juce::Result::fail (untouchedReason);
        return;
    }

    auto report = [report = outcome, number, written = changes] (const juce::Result& result)
    {
        const std::lock_guard<std::mutex> hold (report->lock);
        report->saveNumber = number;
        report->changesWritten = written;
        report->result = result;
    };
    latestValues = values;
    if (contentInFile != nullptr)
    {
        latest = writer.writeUnlessHeld (file, juce::MemoryBlock (*contentInFile), std::move (report), true,
                                         guardedio::BackgroundWriter::ReadOnlyTarget::keep);
        return;
    }

    // Only the values are copied here: making the text of a large file takes seconds on a busy
    // machine, which the writer's thread spends instead of the window.
    auto makeText = [values = std::move (values)] (juce::MemoryBlock& content)
    {
        const auto text = fileTextFor (values);
        const auto size = (juce::int64) text.getNumBytesAsUTF8();
        // A file the next start would refuse is no save.
        if (size > guardedio::maxReadBytes)
            return juce::Result::fail ("the settings would take " + juce::String (size) + " bytes, more than the "
                                       + juce::String (guardedio::maxReadBytes) + " bytes a start reads");
        content = juce::MemoryBlock (text.toRawUTF8(), (size_t) size);
        return juce::Result::ok();
    };
    // The file may hold these values already (a quit with nothing changed since the start).
    latest = writer.writeUnlessHeld (file, std::move (makeText), std::move (report), true,
                                     guardedio::BackgroundWriter::ReadOnlyTarget::keep);
}

std::optional<juce::Result> SessionSettings::takeSaveOutcome()
{
    const std::lock_guard<std::mutex> hold (outcome->lock);
    // Earlier saves that a later one replaced are never reported: only the latest counts.
    if (outcome->saveNumber != savesHandedOver || savesTaken == savesHandedOver)
        return std::nullopt;

    savesTaken = savesHandedOver;
    if (outcome->result.wasOk())
        changesAtSave = outcome->changesWritten;
    return outcome->result;
}
