/*
 * Holds the transistor engine's factory sounds and the classic knob positions, and moves a
 * transistor sound between the voice's atomics and the plain TransistorSettings value. Every
 * conversion walks the transistorFields rows, so each field is read, written, checked or taken
 * from a factory row through its own accessors, in the table's order. A factory preset reaches the
 * voice as a whole sound built from its row, followed by a separate volume write.
 */
#include "engine/SirenData.h"

#include <cmath>
#include <cstring>

namespace
{
// What sweeps each row's pitch.
constexpr int32_t routeOff = static_cast<int32_t> (DubSirenSynth::Route::off);
constexpr int32_t routeSquare = static_cast<int32_t> (DubSirenSynth::Route::square);
constexpr int32_t routeTriangle = static_cast<int32_t> (DubSirenSynth::Route::triangle);
} // namespace

// Rows are indexed in this order by transistorPresetIndex and applyTransistorPreset, so "CLASSIC
// WAIL" is 0 and "DIVE" is 11; a row carries no drive.
const RuvoPresetRow TRANSISTOR_PRESETS[kNumTransistorPresets] = {
    { "CLASSIC WAIL", routeTriangle, 250.0f, 17.5f, 1.23f, 100.0f, 440.0f, 0.47f, 4000.0f, 0.7f },
    { "BELLS ONE", routeSquare, 255.0f, 5.9f, 7.2f, 20.0f, 20.0f, 0.47f, 4000.0f, 0.62f },
    { "BELLS TWO", routeSquare, 274.0f, 10.3f, 7.2f, 20.0f, 20.0f, 0.47f, 4000.0f, 0.62f },
    { "BELLS THREE", routeSquare, 314.0f, 16.4f, 7.2f, 20.0f, 20.0f, 0.47f, 4200.0f, 0.6f },
    { "SIREN ALARM", routeSquare, 255.0f, 5.9f, 1.45f, 30.0f, 30.0f, 0.47f, 4000.0f, 0.65f },
    { "ALARM FAST", routeSquare, 255.0f, 5.9f, 3.3f, 25.0f, 25.0f, 0.47f, 4000.0f, 0.65f },
    { "DEEP ALARM", routeTriangle, 75.0f, 6.5f, 1.46f, 80.0f, 300.0f, 0.47f, 3200.0f, 0.72f },
    { "DEEP PULSER", routeSquare, 92.0f, 0.0f, 3.2f, 10.0f, 10.0f, 0.97f, 3200.0f, 0.72f },
    { "DOT HI", routeSquare, 560.0f, 0.0f, 7.2f, 15.0f, 15.0f, 0.48f, 4600.0f, 0.58f },
    { "DOT MID", routeSquare, 249.0f, 0.0f, 7.2f, 15.0f, 15.0f, 0.48f, 4000.0f, 0.65f },
    { "DOT LOW", routeSquare, 114.0f, 0.0f, 7.2f, 15.0f, 15.0f, 0.44f, 3400.0f, 0.72f },
    { "DIVE", routeTriangle, 44.0f, 18.7f, 0.05f, 200.0f, 10400.0f, 0.47f, 3400.0f, 0.7f },
    { "DIP N RISE", routeTriangle, 50.0f, 43.5f, 0.05f, 3000.0f, 6000.0f, 0.47f, 3800.0f, 0.66f },
    { "DUB RAY ONE", routeOff, 183.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3600.0f, 0.7f },
    { "DUB RAY TWO", routeOff, 405.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 4000.0f, 0.66f },
    { "SPECTRE TRAIN", routeTriangle, 346.0f, 7.2f, 1.5f, 90.0f, 320.0f, 0.47f, 4000.0f, 0.64f },
    { "SPECTRE LOW", routeTriangle, 158.0f, 6.8f, 1.47f, 110.0f, 300.0f, 0.47f, 3500.0f, 0.7f },
    { "SKY RISER", routeTriangle, 790.0f, 17.1f, 0.05f, 5000.0f, 3000.0f, 0.47f, 4800.0f, 0.55f },
    { "GROUND RISER", routeTriangle, 42.0f, 35.5f, 0.05f, 3500.0f, 3000.0f, 0.47f, 3600.0f, 0.68f },
    { "RED CANNON", routeSquare, 86.0f, 0.0f, 7.2f, 10.0f, 10.0f, 0.95f, 3200.0f, 0.72f },
    { "RAY BLASTER", routeTriangle, 155.0f, 4.6f, 3.3f, 40.0f, 100.0f, 0.47f, 3600.0f, 0.68f },
    { "RAY BLASTER 2", routeTriangle, 331.0f, 5.7f, 3.25f, 45.0f, 110.0f, 0.47f, 4000.0f, 0.64f },
    { "PULSE WAVE HI", routeTriangle, 248.0f, 11.8f, 1.5f, 90.0f, 320.0f, 0.47f, 4000.0f, 0.66f },
    { "PULSE WAVE", routeTriangle, 116.0f, 11.1f, 1.47f, 90.0f, 320.0f, 0.47f, 3400.0f, 0.7f },
    { "PURE TONE HI", routeOff, 311.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 4000.0f, 0.66f },
    { "PURE TONE LOW", routeOff, 254.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3800.0f, 0.68f },
    { "PURE TONE MID", routeOff, 272.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3900.0f, 0.67f },
};

const double PITCH12[12] = { 82.41, 98.0, 110.0, 139.0, 165.0, 196.0,
                             220.0, 277.0, 330.0, 392.0, 440.0, 523.25 };

const double RATE12[12] = { 0.33, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0 };

// Each field's voice atomic is read and written into a default value, so a field with no row stays
// at its default.
TransistorSettings TransistorSettings::load (const DubSirenSynth& synth) noexcept
{
    TransistorSettings s;
    for (const auto& f : transistorFields)
        f.setting.set (s, f.voice.get (synth));
    return s;
}

void TransistorSettings::store (DubSirenSynth& synth) const noexcept
{
    for (const auto& f : transistorFields)
        f.voice.set (synth, f.setting.get (*this));
}

// Each field's result is built fresh from its own row, so the fields are checked independently of
// one another.
TransistorSettings TransistorSettings::keptInRange() const noexcept
{
    TransistorSettings s;
    for (const auto& f : transistorFields)
    {
        const double v = f.setting.get (*this);
        // The finite test comes first because a clamp would not bring a NaN into range; an
        // infinity also takes the default. Example: ruPitch 5000 becomes 3000, ruPitch NaN becomes
        // 250.
        f.setting.set (s, std::isfinite (v) ? juce::jlimit ((double) f.range.lo, (double) f.range.hi, v) : f.byDefault());
    }
    return s;
}

TransistorSettings transistorPresetSound (const RuvoPresetRow& row)
{
    TransistorSettings s;
    // A field whose factory accessor has no getter keeps the stored default; the drive's getter
    // gives every row kTransistorPresetDrive (4).
    for (const auto& f : transistorFields)
        if (f.factory.get != nullptr)
            f.setting.set (s, f.factory.get (row));
    return s;
}

int transistorPresetIndex (const char* name)
{
    // A linear search with an exact, case-sensitive match; with duplicate names the lower index
    // wins.
    for (int i = 0; i < kNumTransistorPresets; ++i)
        if (std::strcmp (TRANSISTOR_PRESETS[i].name, name) == 0)
            return i;
    return -1;
}

void applyTransistorPreset (DubSirenSynth& synth, int index)
{
    // An index outside 0..26 leaves the voice untouched.
    if (index < 0 || index >= kNumTransistorPresets)
        return;

    const auto& row = TRANSISTOR_PRESETS[index];
    // Every transistor field is written, the route and the preset drive included.
    transistorPresetSound (row).store (synth);
    // The volume is not a transistor field, so it is written separately; a row above 1 would play
    // at 1.
    synth.volume.store (row.volume < 1.0f ? row.volume : 1.0f);
}
