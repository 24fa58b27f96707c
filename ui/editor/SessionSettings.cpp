#include "ui/editor/SessionSettings.h"

#include "engine/SafeXml.h"
#include "engine/GuardedFileIo.h"

SessionSettings::SessionSettings (juce::File f) : file (std::move (f)) {}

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

juce::Result SessionSettings::save()
{
    if (untouchedReason.isNotEmpty())
        return juce::Result::fail (untouchedReason);

    if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
        return juce::Result::fail ("cannot create the folder " + file.getParentDirectory().getFullPathName() + ": "
                                   + folder.getErrorMessage());

    const auto countBefore = changes;
    const auto text = createFileText();
    const auto result = guardedio::replaceAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (result.wasOk())
        changesAtSave = countBefore;
    return result;
}
