#pragma once

#include "engine/DubSirenSynth.h"

#include <cstdint>

// One stored siren sound (slots S1..S4). Field order is the order of the session
// document's Slot attributes.
struct SlotSnapshot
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
    float ruPitch = 250.0f;
    float ruDepth = 17.5f;
    float ruRate = 1.23f;
    float ruCharge = 100.0f;
    float ruFall = 440.0f;
    float ruPW = 0.47f;
    float ruTone = 4000.0f;
    float ruDrive = 4.0f;
    int32_t ruRoute = static_cast<int32_t> (DubSirenSynth::Route::triangle);
};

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
} // namespace TransistorRange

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

// Writes transistor factory row `index` (0..26) into the voice: route, the seven sweep and tone
// settings, the preset drive and the row's level (at most 1). Leaves the engine selector, the
// classic settings, the decay and the sends alone. Other indices change nothing.
void applyTransistorPreset (DubSirenSynth& synth, int index);

// Positions of the classic PITCH and MOD RATE knobs.
extern const double PITCH12[12];
extern const double RATE12[12];
