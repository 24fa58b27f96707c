// The reverb panel's sounds: the factory presets and their arrows, the preset menu with INIT,
// and the "qxverb" preset files (saved through the shared PresetSave flow, read by a full and a
// short reader, deleted after a question).
#include "ui/effects/ReverbPanel.h"

#include <cmath>

#include "ui/effects/ReverbControls.h"
#include "ui/effects/ReverbPanelParts.h"
#include "ui/kit/PresetFiles.h"

using ReverbWrites::clampSafe;
using namespace ReverbPanelParts;

//==============================================================================
// Factory presets

void ReverbPanel::applyPreset (int index)
{
    // An index outside the table writes nothing. This includes the -1 that presetIndex holds when
    // no factory sound is chosen.
    if (index < 0 || index >= numPresets)
        return;

    const auto& p = PRESETS[index];
    // The table keeps tone, but the engine takes damping, so tone is turned around on the way in:
    // a preset tone of 0.7 is written as damping 0.3.
    ReverbWrites::spring (reverb, p.decay, 1.0f - p.tone, p.mix, p.width, p.dispersion, p.dwell);
}

void ReverbPanel::syncKnobsToPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;

    // The knobs take the table's values directly, so the tone knob shows tone, not the damping
    // that applyPreset wrote.
    const auto& p = PRESETS[index];
    writeKnob (*decayKnob, p.decay);
    writeKnob (*toneKnob, p.tone);
    writeKnob (*mixKnob, p.mix);
    writeKnob (*widthKnob, p.width);
    writeKnob (*boingKnob, p.dispersion);
    writeKnob (*dwellKnob, p.dwell);
}

void ReverbPanel::stepPreset (int delta)
{
    // The index wraps both ways, and jmax counts "no preset" (-1) as 0. Example: at 0 with delta
    // -1, (0 - 1) % 5 is -1, then +5 gives 4, the last preset. From -1 with delta +1 it lands on
    // 1, not 0.
    presetIndex = ((juce::jmax (presetIndex, 0) + delta) % numPresets + numPresets) % numPresets;
    // The engine is written first, then the knobs, then the name and screen.
    applyPreset (presetIndex);
    syncKnobsToPreset (presetIndex);
    presetName = PRESETS[presetIndex].name;
    setPresetScreenText (presetName);
}

void ReverbPanel::quickSlot (int index)
{
    // The index is stored without a range check, and presetName and the preset screen are left as
    // they are.
    presetIndex = index;
    applyPreset (index);
    syncKnobsToPreset (index);
}

// Every caller has named the sound in presetName first.
void ReverbPanel::setPresetScreenText (const juce::String& text)
{
    // The button text changes only when it differs. The listener is told every time, and it gets
    // the full presetName, not the possibly shortened screen text.
    if (presetScreen.getButtonText() != text)
        presetScreen.setButtonText (text);
    if (onPresetNameShown)
        onPresetNameShown (presetName);
}

void ReverbPanel::showRecalledPresetName (const juce::String& name)
{
    presetName = name;
    // An empty name shows the plain screen text. Otherwise the screen shows the short form of the
    // name, while presetName keeps it whole.
    setPresetScreenText (name.isEmpty() ? juce::String (unnamedScreenText) : PresetFiles::shortName (name));
}

//==============================================================================
// Preset menu

PresetKit::Kind ReverbPanel::presetKind()
{
    // The file extension, the word the kit shows for this effect, the menu's item numbers and the
    // factory names taken from PRESETS.
    return { presetExtension, "Reverb", presetMenuNumbers, PresetKit::namesOf (PRESETS, numPresets) };
}

PresetKit::Panel ReverbPanel::presetItems()
{
    PresetKit::Panel items;
    // The menu ticks the factory row equal to presetIndex, so -1 ticks none.
    items.tickedFactory = [this] { return presetIndex; };
    items.init = [this]
    {
        initToDefault();
        // INIT clears the name, so onPresetNameShown receives an empty string.
        presetName.clear();
        setPresetScreenText (unnamedScreenText);
    };
    items.applyFactory = [this] (int row)
    {
        presetIndex = row;
        applyPreset (presetIndex);
        syncKnobsToPreset (presetIndex);
        presetName = PRESETS[presetIndex].name;
        setPresetScreenText (presetName);
    };
    // A file picked from the menu changes only the spring; a file picked in the chooser goes
    // through the full reader.
    items.readFromMenu = [this] (const juce::File& f) { loadSpringFromFile (f); };
    items.readFromChooser = [this] (const juce::File& f) { loadPresetFile (f); };
    items.sound = [this] { return createPresetXml(); };
    return items;
}

void ReverbPanel::showPresetMenu() { presetKit.showMenu(); }

void ReverbPanel::handlePresetMenuResult (int r, const juce::Array<juce::File>& files) { presetKit.handle (r, files); }

void ReverbPanel::initToDefault()
{
    // These match FileSpring's defaults for a file with no values: room 0.75, damp 0.3, wet 0.45,
    // width 0.9.
    ReverbWrites::decay (reverb, 0.75f);
    ReverbWrites::damping (reverb, 0.3f);
    ReverbWrites::wet (reverb, 0.45f);
    ReverbWrites::width (reverb, 0.9f);
    reverb.send1.store (false);
    reverb.send2.store (false);

    // Each band field is stored and then followed by its own deriveBandFilter, one derivation per
    // switch change.
    reverb.bandLow.store (false);
    deriveBandFilter();
    reverb.bandMid.store (true);
    deriveBandFilter();
    reverb.bandTop.store (true);
    deriveBandFilter();

    // Dispersion, DWELL and the output filter stay, and so do their controls.
    writeKnob (*decayKnob, 0.75);
    // The tone knob shows 1 - damping, so damping 0.3 shows as 0.7.
    writeKnob (*toneKnob, 0.7);
    writeKnob (*mixKnob, 0.45);
    writeKnob (*widthKnob, 0.9);

    // The on switch, the engine's field and the panel's look are all set to on.
    setToggle (onButton, true);
    reverb.enabled.store (true);
    setEnabledLook (true);
}

//==============================================================================
// Preset files

void ReverbPanel::chooseSaveFile() { presetKit.save(); }

void ReverbPanel::chooseLoadFile() { presetKit.load(); }

std::unique_ptr<juce::XmlElement> ReverbPanel::createPresetXml() const
{
    auto e = std::make_unique<juce::XmlElement> (presetRoot);
    // Numbers are written as double attributes and flags as 1 or 0. The readers below take them
    // back through PresetFiles.
    const auto number = [&e] (const char* name, float v) { e->setAttribute (name, (double) v); };
    const auto flag = [&e] (const char* name, bool v) { e->setAttribute (name, v ? 1 : 0); };

    number ("room", reverb.roomSize.load());
    number ("damp", reverb.damping.load());
    number ("wet", reverb.wetLevel.load());
    number ("width", reverb.width.load());
    number ("dispersion", reverb.dispersion);
    number ("dwell", reverb.dwell.load());
    flag ("bandLow", reverb.bandLow.load());
    flag ("bandMid", reverb.bandMid.load());
    flag ("bandTop", reverb.bandTop.load());
    flag ("enabled", reverb.enabled.load());
    flag ("outFiltEnabled", reverb.outFiltEnabled.load());
    flag ("outFiltHighPass", reverb.outFiltHighPass.load());
    number ("outFiltCutoff", reverb.outFiltCutoff);
    number ("outFiltResonance", reverb.outFiltResonance);
    return e;
}

void ReverbPanel::saveChosenFile (const juce::File& chosen) { presetKit.saveTo (chosen); }

namespace
{
// The spring settings as a file gives them: every value the panel's own ranges can hold, every
// missing or unreadable number its default.
struct FileSpring
{
    float room, damp, wet, width, dispersion, dwell;

    explicit FileSpring (const juce::XmlElement& e)
    {
        const auto read = [&e] (const char* name, double fallback) { return (float) PresetFiles::number (e, name, fallback); };
        // Room, damp, wet and width are clamped to 0..1 after falling back to their defaults.
        // Dispersion and dwell are passed on as read.
        room = clampSafe (read ("room", 0.75), 0.0f, 1.0f);
        damp = clampSafe (read ("damp", 0.3), 0.0f, 1.0f);
        wet = clampSafe (read ("wet", 0.45), 0.0f, 1.0f);
        width = clampSafe (read ("width", 0.9), 0.0f, 1.0f);
        dispersion = read ("dispersion", 0.62);
        dwell = read ("dwell", 0.35);
    }

    // This goes through the same spring write as the factory presets, with damp in the slot where
    // applyPreset passes 1 - tone.
    void write (ReverbProcessor& r) const { ReverbWrites::spring (r, room, damp, wet, width, dispersion, dwell); }
};
} // namespace

// The output filter goes in through the audio thread's requests: a filter switched in or turned
// around starts from a clean memory, and a new target is taken at once.
void ReverbPanel::loadPresetFile (const juce::File& file)
{
    // A default File leaves everything unchanged, and so does one that does not read as a reverb
    // preset.
    if (file == juce::File())
        return;
    const auto xml = PresetFiles::read (file, presetRoot);
    if (xml == nullptr)
        return;

    FileSpring (*xml).write (reverb);

    reverb.bandLow.store (PresetFiles::flag (*xml, "bandLow", false));
    deriveBandFilter();
    reverb.bandMid.store (PresetFiles::flag (*xml, "bandMid", true));
    deriveBandFilter();
    reverb.bandTop.store (PresetFiles::flag (*xml, "bandTop", true));
    deriveBandFilter();

    // Only the engine field is set here; the on switch follows in refreshFromProcessor below.
    reverb.enabled.store (PresetFiles::flag (*xml, "enabled", true));

    const bool filterOn = PresetFiles::flag (*xml, "outFiltEnabled", false);
    // exchange returns the previous value, so the filter memory is reset only when the filter goes
    // from off to on. Turning it off, or leaving it on, keeps the memory.
    if (! reverb.outFiltEnabled.exchange (filterOn) && filterOn)
    {
        reverb.outFiltDirty.store (true);
        reverb.outFiltResetState.store (true);
    }

    const bool highPass = PresetFiles::flag (*xml, "outFiltHighPass", false);
    // The filter is always marked dirty, but its memory is cleared only when the direction flips
    // between low-pass and high-pass.
    const bool wasHighPass = reverb.outFiltHighPass.exchange (highPass);
    reverb.outFiltDirty.store (true);
    if (wasHighPass != highPass)
        reverb.outFiltResetState.store (true);

    // A missing cutoff means fully open (20000 Hz). A stored 50000 becomes 20000, and 10 becomes
    // 38.
    const float cutoff = clampSafe ((float) PresetFiles::number (*xml, "outFiltCutoff", maxFilterHz), minFilterHz, maxFilterHz);
    reverb.outFiltCutoff = cutoff;
    // Setting the applied value too makes the audio thread start at the new cutoff instead of
    // moving toward it from the old one.
    reverb.outFiltAppliedCutoff.store (cutoff);
    reverb.outFiltDirty.store (true);

    const float q = clampSafe ((float) PresetFiles::number (*xml, "outFiltResonance", defaultFilterQ), minFilterQ, maxFilterQ);
    reverb.outFiltResonance = q;
    reverb.outFiltAppliedResonance.store (q);

    // The refresh runs after every field is written, so the controls show the loaded sound as a
    // whole.
    refreshFromProcessor();

    // presetName keeps the file's full name, and presetIndex is left as it was.
    presetName = file.getFileNameWithoutExtension();
    setPresetScreenText (PresetFiles::shortName (presetName));
}

void ReverbPanel::loadSpringFromFile (const juce::File& file)
{
    const auto xml = PresetFiles::read (file, presetRoot);
    if (xml == nullptr)
        return;

    const FileSpring spring (*xml);
    spring.write (reverb);

    // The knobs take the clamped values. Tone shows 1 - damp, so damp 0.3 shows as 0.7.
    writeKnob (*dwellKnob, spring.dwell);
    writeKnob (*decayKnob, spring.room);
    writeKnob (*boingKnob, spring.dispersion);
    writeKnob (*toneKnob, 1.0 - spring.damp);
    writeKnob (*mixKnob, spring.wet);
    writeKnob (*widthKnob, spring.width);

    presetName = file.getFileNameWithoutExtension();
    setPresetScreenText (PresetFiles::shortName (presetName));
}
