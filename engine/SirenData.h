#pragma once

#include "engine/DubSirenSynth.h"
#include "engine/FieldAccess.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

// The ranges of the transistor engine's settings as the instrument's own writers produce them
// (its knobs, host parameters, learn targets and factory rows), the pitch widened to the voice's
// own and the drive to the 0.5 the voice starts with. What a file or a slot record holds is kept
// inside them before it reaches the voice, so values the instrument wrote read back unchanged.
namespace TransistorRange
{
struct Span
{
    float lo, hi;
};
constexpr Span pitch { 30.0f, 3000.0f };
constexpr Span depth { 0.0f, 44.0f };
constexpr Span rate { 0.03f, 30.0f };
constexpr Span time { 5.0f, 12000.0f };  // charge and fall, ms
constexpr Span pulseWidth { 0.08f, 0.97f };
constexpr Span tone { 500.0f, 8000.0f };
constexpr Span drive { 0.5f, 8.0f };
constexpr Span route { 0.0f, 3.0f };     // a DubSirenSynth::Route
} // namespace TransistorRange

// The transistor engine's sound as the instrument keeps it: in a slot record, a siren preset
// file and the session's Siren element. A plain value for the message thread, taken from the
// voice's atomics by load and put back by store; the audio thread reads the atomics themselves.
// The defaults are a stored sound's; the voice itself starts with a pulse width and a drive of
// 0.5 until a sound is set.
struct TransistorSettings
{
    float ruPitch = 250.0f;   // Hz
    float ruDepth = 17.5f;    // sweep depth, semitones
    float ruRate = 1.23f;     // sweep speed, Hz
    float ruCharge = 100.0f;  // sweep charge time, ms
    float ruFall = 440.0f;    // sweep fall time, ms
    float ruPW = 0.47f;       // pulse width
    float ruTone = 4000.0f;   // Hz
    float ruDrive = 4.0f;
    int32_t ruRoute = static_cast<int32_t> (DubSirenSynth::Route::triangle);

    static TransistorSettings load (const DubSirenSynth& synth) noexcept;
    void store (DubSirenSynth& synth) const noexcept;

    // Every field inside its range; a number that is not finite takes the field's default.
    TransistorSettings keptInRange() const noexcept;
};

// One factory preset of the transistor engine. The table carries no drive: the drive's field
// row gives every factory sound kTransistorPresetDrive.
struct RuvoPresetRow
{
    const char* name;
    int32_t route;  // a DubSirenSynth::Route
    float ruPitch;
    float ruDepth;
    float ruRate;
    float ruCharge;
    float ruFall;
    float ruPW;
    float ruTone;
    float volume;
};

constexpr float kTransistorPresetDrive = 4.0f;

// The transistor sound's fields, one row each, in the order every document stores them. A new
// field is a member above, its atomic in the voice and one row here; everything that copies,
// stores, reads or checks the sound walks these rows, and the knob, the host parameter and the
// learn target that move a field take their numbers from its row.
struct TransistorField
{
    enum class Kind
    {
        real,  // written as a number
        whole  // an integer setting
    };

    // How the performer moves the field: the knob's travel, which the field's host parameter
    // shares exactly. Doubles, so that a knob's ends read as they are written here.
    struct Travel
    {
        double lo, hi;
        double start;  // where the knob and the host parameter start: the stored default
        double mid;    // the value at the middle of the travel; 0: linear
    };

    // How a learned controller's 0..1 reaches the field.
    enum class LearnCurve
    {
        none,         // no learn target of its own
        parameter,    // through its host parameter, along the travel and its skew
        straight,     // lo + (hi - lo) x v, v as it comes (toggle mode may give more than 1)
        exponential   // lo x (hi / lo)^v, v kept to 0..1
    };

    const char* name;                            // the attribute in slot records, preset files and the session
    fields::Access<TransistorSettings> setting;  // its member in TransistorSettings
    fields::Access<DubSirenSynth> voice;         // its atomic in the voice
    fields::Access<RuvoPresetRow> factory;       // what a factory row gives it (get only; none: the stored default)
    TransistorRange::Span range;                 // what files and slots are kept inside
    Travel travel;                               // inside `range`, narrower where the voice goes further
    LearnCurve learn;                            // a controller's curve, which need not be the knob's skew
    Kind kind = Kind::real;

    double byDefault() const { return setting.get (TransistorSettings {}); }
};

namespace transistorfactory
{
// The factory rows carry no drive: every one plays at the preset drive.
constexpr double presetDrive (const RuvoPresetRow&) { return kTransistorPresetDrive; }
} // namespace transistorfactory

inline constexpr TransistorField transistorFields[] = {
    { "ruPitch", fields::field<&TransistorSettings::ruPitch>, fields::field<&DubSirenSynth::ruPitch>,
      fields::field<&RuvoPresetRow::ruPitch>, TransistorRange::pitch, { 40.0, 2200.0, 250.0, 400.0 },
      TransistorField::LearnCurve::parameter },
    { "ruDepth", fields::field<&TransistorSettings::ruDepth>, fields::field<&DubSirenSynth::ruDepth>,
      fields::field<&RuvoPresetRow::ruDepth>, TransistorRange::depth, { 0.0, 44.0, 17.5, 0.0 },
      TransistorField::LearnCurve::parameter },
    { "ruRate", fields::field<&TransistorSettings::ruRate>, fields::field<&DubSirenSynth::ruRate>,
      fields::field<&RuvoPresetRow::ruRate>, TransistorRange::rate, { 0.03, 30.0, 1.23, 2.0 },
      TransistorField::LearnCurve::parameter },
    { "ruCharge", fields::field<&TransistorSettings::ruCharge>, fields::field<&DubSirenSynth::ruCharge>,
      fields::field<&RuvoPresetRow::ruCharge>, TransistorRange::time, { 5.0, 12000.0, 100.0, 300.0 },
      TransistorField::LearnCurve::exponential },
    { "ruFall", fields::field<&TransistorSettings::ruFall>, fields::field<&DubSirenSynth::ruFall>,
      fields::field<&RuvoPresetRow::ruFall>, TransistorRange::time, { 5.0, 12000.0, 440.0, 300.0 },
      TransistorField::LearnCurve::exponential },
    { "ruPW", fields::field<&TransistorSettings::ruPW>, fields::field<&DubSirenSynth::ruPW>,
      fields::field<&RuvoPresetRow::ruPW>, TransistorRange::pulseWidth, { 0.08, 0.97, 0.47, 0.0 },
      TransistorField::LearnCurve::straight },
    { "ruTone", fields::field<&TransistorSettings::ruTone>, fields::field<&DubSirenSynth::ruTone>,
      fields::field<&RuvoPresetRow::ruTone>, TransistorRange::tone, { 500.0, 8000.0, 4000.0, 0.0 },
      TransistorField::LearnCurve::exponential },
    { "ruDrive", fields::field<&TransistorSettings::ruDrive>, fields::field<&DubSirenSynth::ruDrive>,
      { transistorfactory::presetDrive, nullptr }, TransistorRange::drive, { 1.0, 8.0, 4.0, 0.0 },
      TransistorField::LearnCurve::straight },
    // Set by the route cells, not a knob: its travel is the cells'.
    { "ruRoute", fields::field<&TransistorSettings::ruRoute>, fields::field<&DubSirenSynth::ruRoute>,
      fields::field<&RuvoPresetRow::route>, TransistorRange::route, { 0.0, 3.0, 2.0, 0.0 },
      TransistorField::LearnCurve::none, TransistorField::Kind::whole },
};

constexpr size_t numTransistorFields = std::size (transistorFields);
static_assert (sizeof (TransistorSettings) == numTransistorFields * sizeof (float),
               "every member of TransistorSettings has its row in transistorFields");

namespace transistorrow
{
constexpr bool sameName (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}
} // namespace transistorrow

// The row of the field called `name`. A name with no row does not compile where the look-up is a
// constant expression, and stops the program where it is not.
constexpr size_t transistorFieldIndex (const char* name)
{
    for (size_t i = 0; i < numTransistorFields; ++i)
        if (transistorrow::sameName (transistorFields[i].name, name))
            return i;
    throw "no transistor field has this name";
}

constexpr const TransistorField& transistorField (const char* name) { return transistorFields[transistorFieldIndex (name)]; }

// One stored siren sound (slots S1..S4). The attributes of the session document's Slot element
// follow the fields below in order, then the transistor sound's in the order of its table.
struct SlotSnapshot : TransistorSettings
{
    bool valid = false;
    float pitch = 150.0f;
    float rate = 0.35f;
    float depth = 24.0f;
    float tone = 0.3f;
    float porta = 0.08f;
    float decayTime = 0.3f;
    float delaySend = 0.5f;
    float reverbSend = 0.0f;
    float volume = 0.75f;
    float tremRate = 0.0f;
    float tremDepth = 0.0f;
    int32_t modFlags = DubSirenSynth::modToPitch;
    int32_t wave = static_cast<int32_t> (DubSirenSynth::Wave::pulse);
    int32_t lfoWave = static_cast<int32_t> (DubSirenSynth::Wave::triangle);
    int32_t mode = static_cast<int32_t> (DubSirenSynth::PitchMode::lfoSweep);
    bool subOn = false;
    bool lfo2On = true;
    float lfo2Rate = 5.0f;
    float lfo2Depth = 0.0f;
    bool lfoRetrig = true;
    float lfoStartPh = 0.0f;
    int32_t engine = static_cast<int32_t> (DubSirenSynth::Engine::classic);
};

constexpr int kNumTransistorPresets = 27;
extern const RuvoPresetRow TRANSISTOR_PRESETS[kNumTransistorPresets];

// The sound of a factory row: its route and seven sweep and tone settings, with the preset drive.
TransistorSettings transistorPresetSound (const RuvoPresetRow& row);

// The index of the first factory row called `name`, or -1 when no row is.
int transistorPresetIndex (const char* name);

// Writes transistor factory row `index` (0..26) into the voice: its sound and its level (at
// most 1). Leaves the engine selector, the classic settings, the decay and the sends alone.
// Other indices change nothing.
void applyTransistorPreset (DubSirenSynth& synth, int index);

// Positions of the classic PITCH and MOD RATE knobs.
extern const double PITCH12[12];
extern const double RATE12[12];
