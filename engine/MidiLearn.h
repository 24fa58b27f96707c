#pragma once

#include <juce_core/juce_core.h>

// Learn targets by id and the controller/note mappings that drive them.
class MidiLearn
{
public:
};
