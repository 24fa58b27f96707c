#pragma once

#include "engine/FieldAccess.h"

#include <cstddef>

class HowlgateAudioProcessor;

// The host parameters, each named once: the parameter layout, the bridges to the engine and the
// learn targets that move them are all built from these tables, in this order.
namespace host
{
// A continuous parameter bridged to an engine field.
struct Parameter
{
    const char* id;
    const char* name;       // as the host lists it
    const char* learnName;  // as the learn list shows it
    float lo, hi, def;
    float centre;           // above 0: the range is skewed to put this value at its middle
    fields::Access<HowlgateAudioProcessor> engine;
};

// A switch the performer plays: a gate or a hold, the same name for the host and the learn list.
struct Switch
{
    const char* id;
    const char* name;
};

template <typename Row>
struct Table
{
    const Row* first;
    size_t count;

    const Row* begin() const { return first; }
    const Row* end() const { return first + count; }
};

Table<Parameter> parameters();
Table<Switch> switches();
} // namespace host
