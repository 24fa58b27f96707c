/*
 * Keeps learn targets by id, binds the armed target to the next source that sends a value of 1 or
 * more, and routes later controller and note values to the bound target's setter. processCC looks
 * up the mapping for the exact channel first, then the any-channel one. Each mapping's hasPrev and
 * prevOn turn the values into rising and falling edges for the toggle, trigger and momentary
 * plays.
 */
#include "engine/MidiLearn.h"

void MidiLearn::registerParam (const juce::String& id, const juce::String& name,
                               std::function<void (float)> set, std::function<float()> get,
                               bool toggle, bool momentary)
{
    // Registering an id again replaces its name, functions and kind.
    params.insert_or_assign (id, Parameter { name, std::move (set), std::move (get), toggle, momentary });
}

void MidiLearn::bindLearnTarget (int cc, int channel)
{
    // Drops every mapping already driving the armed target, so after binding it answers only this
    // source.
    for (auto it = mappings.begin(); it != mappings.end();)
    {
        if (it->second.param == learnTarget)
            it = mappings.erase (it);
        else
            ++it;
    }

    // Copied before learnTarget is cleared, because both the mapping and the callback still need
    // it.
    const juce::String learned = learnTarget;
    // The learned mapping keeps the event's own channel, not -1, and replaces whatever mapping
    // held that key.
    mappings.insert_or_assign (mappingKey (channel, cc), Mapping { channel, cc, learned, automaticMode, false, false });

    learning = false;
    learnTarget = {};
    learnActive = false;

    if (onLearned)
        onLearned (learned, cc, channel);
}

MidiLearn::Play MidiLearn::playOf (const Mapping& m, const Parameter& target) noexcept
{
    switch (m.mode)
    {
        // A target marked as both toggle and momentary plays as a toggle.
        case automaticMode: return target.toggle ? Play::toggle : target.momentary ? Play::momentary : Play::continuous;
        case toggleMode: return Play::toggle;
        case momentaryMode: return Play::momentary;
        case triggerMode: return Play::trigger;
        default: return Play::continuous;
    }
}

void MidiLearn::processCC (int cc, int channel, int value)
{
    // MIDI only delivers channels 0..15 and sources 0..255; anything else would land on
    // another source's key, so it is not an event this class can place.
    if (! isMappable (channel, cc))
        return;

    if (learning && learnTarget.isNotEmpty())
    {
        // Releases (note-offs, controllers at 0) keep the target armed; the binding event
        // itself is not applied.
        if (value >= 1)
            bindLearnTarget (cc, channel);
        return;
    }

    // Channel 3, cc 7 tries key 3*256+7+256 = 1031, then the any-channel key 263.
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
    // A controller is on from 64, so 63 is off; a note is on at any velocity of 1 or more.
    const bool on = isNote ? value >= 1 : value >= 64;
    // The first event after loading or binding counts as rising if it is on.
    const bool rising = on && (! mapping.hasPrev || ! mapping.prevOn);
    const bool falling = ! on && mapping.hasPrev && mapping.prevOn;
    mapping.hasPrev = true;
    mapping.prevOn = on;

    const auto play = playOf (mapping, target->second);

    // Copies, so that a setter which re-registers or removes targets cannot pull the
    // function out from under its own call.
    const auto set = target->second.set;
    const auto get = target->second.get;
    if (! set)
        return;

    switch (play)
    {
        case Play::toggle:
            // Flips the target from its current value, so nothing happens without a getter.
            if (rising && get)
                set (get() > 0.5f ? 0.0f : 1.0f);
            break;
        case Play::trigger:
            if (rising)
                set (1.0f);
            break;
        case Play::momentary:
            if (rising)
                set (1.0f);
            else if (falling)
                set (0.0f);
            break;
        case Play::continuous:
            // A note's release leaves a continuous target where it was; a controller at 64 sends
            // 64/127, about 0.504.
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
