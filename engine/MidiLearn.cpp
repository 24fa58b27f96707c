#include "engine/MidiLearn.h"

void MidiLearn::registerParam (const juce::String& id, const juce::String& name,
                               std::function<void (float)> set, std::function<float()> get,
                               bool toggle, bool momentary)
{
    params.insert_or_assign (id, Parameter { name, std::move (set), std::move (get), toggle, momentary });
}

void MidiLearn::processCC (int cc, int channel, int value)
{
    // MIDI only delivers channels 0..15 and sources 0..255; anything else would land on
    // another source's key, so it is not an event this class can place.
    if (! isMappable (channel, cc))
        return;

    if (learning && learnTarget.isNotEmpty())
    {
        // Releases (note-offs, controllers at 0) keep the target armed.
        if (value < 1)
            return;

        for (auto it = mappings.begin(); it != mappings.end();)
        {
            if (it->second.param == learnTarget)
                it = mappings.erase (it);
            else
                ++it;
        }

        const juce::String learned = learnTarget;
        mappings.insert_or_assign (mappingKey (channel, cc), Mapping { channel, cc, learned, -1, false, false });

        learning = false;
        learnTarget = {};
        learnActive = false;

        if (onLearned)
            onLearned (learned, cc, channel);
        return;  // the binding event itself is not applied
    }

    auto found = mappings.find (mappingKey (channel, cc));
    if (found == mappings.end())
        found = mappings.find (mappingKey (-1, cc));
    if (found == mappings.end())
        return;

    auto& mapping = found->second;
    const auto target = params.find (mapping.param);
    if (target == params.end())
        return;

    const bool isNote = mapping.cc > 127;
    const bool on = isNote ? value >= 1 : value >= 64;
    const bool rising = on && (! mapping.hasPrev || ! mapping.prevOn);
    const bool falling = ! on && mapping.hasPrev && mapping.prevOn;
    mapping.hasPrev = true;
    mapping.prevOn = on;

    enum class Mode { toggle, momentary, trigger, continuous };
    Mode mode = Mode::continuous;
    if (mapping.mode < 0)
        mode = target->second.toggle ? Mode::toggle
             : target->second.momentary ? Mode::momentary
                                        : Mode::continuous;
    else if (mapping.mode == 0)
        mode = Mode::toggle;
    else if (mapping.mode == 1)
        mode = Mode::momentary;
    else if (mapping.mode == 3)
        mode = Mode::trigger;

    // Copies, so that a setter which re-registers or removes targets cannot pull the
    // function out from under its own call.
    const auto set = target->second.set;
    const auto get = target->second.get;
    if (! set)
        return;

    switch (mode)
    {
        case Mode::toggle:
            if (rising && get)
                set (get() > 0.5f ? 0.0f : 1.0f);
            break;
        case Mode::trigger:
            if (rising)
                set (1.0f);
            break;
        case Mode::momentary:
            if (rising)
                set (1.0f);
            else if (falling)
                set (0.0f);
            break;
        case Mode::continuous:
            if (! (isNote && value < 1))
                set ((float) value / 127.0f);
            break;
    }
}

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
