// The siren preset menu and the siren preset files: the classic sound, the two sends, the
// transistor sound and the engine selector (read back always as the transistor engine), saved to
// and loaded from the preset folder, and the transistor factory rows picked from the menu.

#include "ui/siren/SirenPanel.h"

#include "ui/kit/PresetFiles.h"

#include <cmath>
#include <limits>

namespace
{
// v limited to lo..hi. Numbers read through PresetFiles::number are finite already.
double within (double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

float real (const juce::XmlElement& e, const char* name, double fallback, double lo, double hi)
{
    return (float) within (PresetFiles::number (e, name, fallback), lo, hi);
}

int whole (const juce::XmlElement& e, const char* name, int fallback, int lo, int hi)
{
    return (int) within (std::trunc (PresetFiles::number (e, name, fallback)), lo, hi);
}

// The destination bits the classic voice knows (pitch, amplitude and the one between them);
// the session document keeps the same three.
int modDestFlagsOf (const juce::XmlElement& e)
{
    constexpr int knownBits = 7;
    const double v = std::trunc (PresetFiles::number (e, "modDestFlags", SirenPanel::modToPitch));
    const auto i = (int) within (v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return i & knownBits;
}

// Ranges of the values the panel and the session can give the voice. Fields a file could
// otherwise hand over unchecked (glide, flags, mode, the sends) are kept inside them too.
namespace range
{
constexpr double pitchLo = 30.0, pitchHi = 3000.0;
constexpr double modRateLo = 0.01, modRateHi = 30.0;
constexpr double modDepthHi = 48.0;
constexpr double portaHi = 0.5;
constexpr double decayLo = 0.01, decayHi = 5.0;
constexpr double tremRateHi = 30.0;
constexpr double lfo2RateLo = 0.1, lfo2RateHi = 30.0;
constexpr double lfo2DepthHi = 12.0;
constexpr double startPhaseHi = 2.0;
constexpr int waveHi = 3, modeHi = 7;
} // namespace range

// A transistor field, only when the file has it: files written before they were part of a
// preset leave the transistor sound as it is. A number that is not finite counts as missing.
// The voice plays the transistor engine whatever the file's `engine` says: no control selects
// the classic engine, so a file that did would sound one engine while the panel shows the other.
void readTransistorSound (const juce::XmlElement& e, DubSirenSynth& synth)
{
    for (const auto& f : transistorFields)
    {
        if (! e.hasAttribute (f.name))
            continue;
        double v = PresetFiles::number (e, f.name, f.voice.get (synth));
        if (f.kind == TransistorField::Kind::whole)
            v = std::trunc (v);
        f.voice.set (synth, within (v, f.range.lo, f.range.hi));
    }
    constexpr auto transistor = (int) DubSirenSynth::Engine::transistor;
    if (synth.engine.load() != transistor)
        synth.setEngine (transistor);
}

// Hands a send level read from a file to the editor's callback, kept inside 0..1.
void sendLevel (const std::function<void (float)>& callback, const juce::XmlElement& e, const char* name)
{
    if (callback)
        callback (real (e, name, 0.0, 0.0, 1.0));
}
} // namespace

//==============================================================================
PresetKit::Kind SirenPanel::presetKind()
{
    return { presetExtension, "Siren", presetMenuNumbers, PresetKit::namesOf (RuvoPanel::RUVO_PRESETS, kNumTransistorPresets) };
}

PresetKit::Panel SirenPanel::presetItems()
{
    PresetKit::Panel items;
    items.tickedFactory = [this] { return ruvoPresetIndex; };
    items.init = [this]
    {
        // INIT is the first factory sound, and the screen names it as it names any other.
        applyRuvoFactory (0);
    };
    items.applyFactory = [this] (int row) { applyRuvoFactory (row); };
    items.readFromMenu = [this] (const juce::File& f) { loadPresetFile (f); };
    items.readFromChooser = [this] (const juce::File& f) { loadPresetFromChooser (f); };
    items.sound = [this] { return std::make_unique<juce::XmlElement> (createPresetXml()); };
    return items;
}

void SirenPanel::showPresetMenu() { presetKit.showMenu(); }

void SirenPanel::handlePresetMenuResult (int result, const juce::Array<juce::File>& files) { presetKit.handle (result, files); }

void SirenPanel::openSaveChooser() { presetKit.save(); }

void SirenPanel::openLoadChooser() { presetKit.load(); }

juce::XmlElement SirenPanel::createPresetXml() const
{
    juce::XmlElement xml (presetRoot);
    auto number = [&xml] (const char* name, float v) { xml.setAttribute (name, (double) v); };
    auto onOff = [&xml] (const char* name, bool v) { xml.setAttribute (name, v ? 1 : 0); };

    number ("pitch", synth.pitch.load());
    number ("modRate", synth.modRate.load());
    number ("modDepth", synth.modDepth.load());
    number ("tone", synth.tone.load());
    number ("porta", synth.porta.load());
    number ("decay", synth.decay.load());
    number ("volume", synth.volume.load());
    xml.setAttribute ("modDestFlags", (int) synth.modDestFlags.load());
    xml.setAttribute ("mode", (int) synth.mode.load());
    xml.setAttribute ("wave", (int) synth.waveform.load());
    onOff ("subOn", synth.subOn.load());
    xml.setAttribute ("lfoWave", (int) synth.lfoWave.load());
    number ("tremRate", synth.tremRate.load());
    number ("tremDepth", synth.tremDepth.load());
    onOff ("lfo2On", synth.lfo2On.load());
    number ("lfo2Rate", synth.lfo2Rate.load());
    number ("lfo2Depth", synth.lfo2Depth.load());
    onOff ("lfoRetrig", synth.lfoRetrig.load());
    number ("lfoStartPh", synth.lfoStartPh.load());
    number ("dly", (float) delaySendKnob->slider.getValue());
    number ("rvb", (float) reverbSendKnob->slider.getValue());
    for (const auto& f : transistorFields)
    {
        if (f.kind == TransistorField::Kind::whole)
            xml.setAttribute (f.name, (int) f.voice.get (synth));
        else
            number (f.name, (float) f.voice.get (synth));
    }
    xml.setAttribute ("engine", (int) synth.engine.load());
    return xml;
}

void SirenPanel::savePresetTo (const juce::File& chosen) { presetKit.saveTo (chosen); }

void SirenPanel::loadPresetFromChooser (const juce::File& file) { readPresetFile (file, false); }

void SirenPanel::loadPresetFile (const juce::File& file) { readPresetFile (file, true); }

void SirenPanel::readPresetFile (const juce::File& file, bool everySetting)
{
    const auto xml = PresetFiles::read (file, presetRoot);
    if (xml == nullptr)
        return;
    const auto& e = *xml;

    synth.pitch.store (real (e, "pitch", 280.0, range::pitchLo, range::pitchHi));
    synth.modRate.store (real (e, "modRate", 0.5, range::modRateLo, range::modRateHi));
    synth.modDepth.store (real (e, "modDepth", 24.0, 0.0, range::modDepthHi));
    synth.tone.store (real (e, "tone", 0.5, 0.0, 1.0));

    if (everySetting)
    {
        synth.porta.store (real (e, "porta", 0.08, 0.0, range::portaHi));
        synth.decay.store (real (e, "decay", 0.3, range::decayLo, range::decayHi));
        synth.volume.store (real (e, "volume", 0.7, 0.0, 1.0));
    }

    synth.tremRate.store (real (e, "tremRate", 0.0, 0.0, range::tremRateHi));
    synth.tremDepth.store (real (e, "tremDepth", 0.0, 0.0, 1.0));

    if (everySetting)
    {
        synth.waveform.store (whole (e, "wave", wavePulse, 0, range::waveHi));
        synth.modDestFlags.store (modDestFlagsOf (e));
        // Even a file without a mode restarts the LFO and the sweep.
        synth.setMode (whole (e, "mode", synth.mode.load(), 0, range::modeHi));
        synth.subOn.store (PresetFiles::flag (e, "subOn", false));
        synth.lfoWave.store (whole (e, "lfoWave", waveSine, 0, range::waveHi));
        synth.lfo2On.store (PresetFiles::flag (e, "lfo2On", true));
        synth.lfo2Rate.store (real (e, "lfo2Rate", 5.0, range::lfo2RateLo, range::lfo2RateHi));
        synth.lfo2Depth.store (real (e, "lfo2Depth", 0.0, 0.0, range::lfo2DepthHi));
        synth.lfoRetrig.store (PresetFiles::flag (e, "lfoRetrig", true));
        synth.lfoStartPh.store (real (e, "lfoStartPh", 0.0, 0.0, range::startPhaseHi));
    }
    else
    {
        // The chooser's reader leaves the release, the level, the mode and the second LFO
        // as they are.
        synth.porta.store (real (e, "porta", 0.08, 0.0, range::portaHi));
        synth.modDestFlags.store (modDestFlagsOf (e));
        synth.waveform.store (whole (e, "wave", wavePulse, 0, range::waveHi));
    }

    sendLevel (onDelaySend, e, "dly");
    sendLevel (onReverbSend, e, "rvb");

    readTransistorSound (e, synth);

    currentPresetName = file.getFileNameWithoutExtension();
    showPresetName (PresetFiles::shortName (currentPresetName));
    refreshFromProcessor();
}
