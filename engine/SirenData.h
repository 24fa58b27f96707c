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

// The transistor sound's fields, one row each, in the order every document stores them. A new
// field is a member above, its atomic in the voice and one row here; everything that copies,
// stores, reads or checks the sound walks these rows.
struct TransistorField
{
    enum class Kind
    {
        real,  // written as a number
        whole  // an integer setting
    };

    const char* name;                            // the attribute in slot records, preset files and the session
    fields::Access<TransistorSettings> setting;  // its member in TransistorSettings
    fields::Access<DubSirenSynth> voice;         // its atomic in the voice
    TransistorRange::Span range;
    Kind kind = Kind::real;

    double byDefault() const { return setting.get (TransistorSettings {}); }
};

inline constexpr TransistorField transistorFields[] = {
    { "ruPitch", fields::field<&TransistorSettings::ruPitch>, fields::field<&DubSirenSynth::ruPitch>, TransistorRange::pitch },
    { "ruDepth", fields::field<&TransistorSettings::ruDepth>, fields::field<&DubSirenSynth::ruDepth>, TransistorRange::depth },
    { "ruRate", fields::field<&TransistorSettings::ruRate>, fields::field<&DubSirenSynth::ruRate>, TransistorRange::rate },
    { "ruCharge", fields::field<&TransistorSettings::ruCharge>, fields::field<&DubSirenSynth::ruCharge>, TransistorRange::time },
    { "ruFall", fields::field<&TransistorSettings::ruFall>, fields::field<&DubSirenSynth::ruFall>, TransistorRange::time },
    { "ruPW", fields::field<&TransistorSettings::ruPW>, fields::field<&DubSirenSynth::ruPW>, TransistorRange::pulseWidth },
    { "ruTone", fields::field<&TransistorSettings::ruTone>, fields::field<&DubSirenSynth::ruTone>, TransistorRange::tone },
    { "ruDrive", fields::field<&TransistorSettings::ruDrive>, fields::field<&DubSirenSynth::ruDrive>, TransistorRange::drive },
    { "ruRoute", fields::field<&TransistorSettings::ruRoute>, fields::field<&DubSirenSynth::ruRoute>, TransistorRange::route,
      TransistorField::Kind::whole },
};

constexpr size_t numTransistorFields = std::size (transistorFields);
static_assert (sizeof (TransistorSettings) == numTransistorFields * sizeof (float),
               "every member of TransistorSettings has its row in transistorFields");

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

// One factory preset of the transistor engine. The table carries no drive: whoever
// applies a row sets the drive to kTransistorPresetDrive.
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

constexpr int kNumTransistorPresets = 27;
constexpr float kTransistorPresetDrive = 4.0f;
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
