#include "engine/MidiLearn.h"

void MidiLearn::registerParam (const juce::String& id, const juce::String& name,
                               std::function<void (float)> set, std::function<float()> get,
                               bool toggle, bool momentary)
{
    params.insert_or_assign (id, Parameter { name, std::move (set), std::move (get), toggle, momentary });
}

void MidiLearn::processCC (int, int, int) {}

bool MidiLearn::insertMapping (Mapping m)
{
    if (! isMappable (m.ch, m.cc))
        return false;
    m.hasPrev = false;
    m.prevOn = false;
    const int key = mappingKey (m.ch, m.cc);
    mappings.insert_or_assign (key, std::move (m));
    return true;
}
