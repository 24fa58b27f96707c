#include "ui/editor/SessionSettings.h"

#include "engine/SafeXml.h"
#include "engine/GuardedFileIo.h"

#include <cmath>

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

juce::String SessionSettings::createFileText()
{
    // The framework's layout: one VALUE per key in the order the keys arrived; a value that is
    // itself a document is kept as a child element, anything else as the "val" attribute. Which
    // is which is decided by the one safe reader, so no stored text can stall a save.
    juce::XmlElement doc ("PROPERTIES");
    {
        const juce::ScopedLock sl (getLock());
        const auto& props = getAllProperties();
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
    }
    return doc.toString();
}

void SessionSettings::save()
{
    const auto number = ++savesHandedOver;
    if (isKeptUntouched())
    {
        const std::lock_guard<std::mutex> hold (outcome->lock);
        outcome->saveNumber = number;
        outcome->result = juce::Result::fail (untouchedReason);
        return;
    }

    const auto text = createFileText();
    writer.write (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()),
                  [report = outcome, number, written = changes] (const juce::Result& result)
                  {
                      const std::lock_guard<std::mutex> hold (report->lock);
                      report->saveNumber = number;
                      report->changesWritten = written;
                      report->result = result;
                  },
                  true, guardedio::BackgroundWriter::ReadOnlyTarget::keep);
}

bool SessionSettings::isSaving() const
{
    const std::lock_guard<std::mutex> hold (outcome->lock);
    return outcome->saveNumber != savesHandedOver;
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

juce::Result SessionSettings::saveAndWait (int timeoutMs)
{
    save();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (isSaving())
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0 || ! writer.waitUntilIdle ((int) std::ceil (left)))
            break;
    }
    if (auto result = takeSaveOutcome())
        return *result;
    return juce::Result::fail ("the disk did not finish writing within " + juce::String (timeoutMs / 1000.0, 1) + " s");
}
