#include "engine/PluginProcessor.h"
#include "engine/DspHelpers.h"
#include "engine/HostParameters.h"

#include <cmath>

namespace
{
// A controller's position reaches a target as value / 127 or exactly 0 or 1 (MidiLearn never
// makes a -0 or a NaN from a MIDI byte), so the clamps below give the same bits as any other
// clamp of that input would.

// A controller drives a host parameter through its normalised position, so the parameter's
// own range and skew shape the response; the tree listener carries it on to the engine.
void registerHostTarget (MidiLearn& learn, juce::AudioProcessorValueTreeState& tree,
                         const char* id, const char* name, bool momentary)
{
    auto* param = tree.getParameter (id);
    if (param == nullptr)
        return;

    learn.registerParam (
        id, name,
        [param, momentary] (float v)
        {
            const float x = momentary ? (v > 0.5f ? 1.0f : 0.0f) : dsp::limitTo (v, 0.0f, 1.0f);
            param->setValue (x);
            param->sendValueChangedMessageToListeners (x);
        },
        [param] { return param->getValue(); },
        false, momentary);
}

// A transistor-voice setting without a host parameter, moved along its own curve: `toField`
// maps a controller's 0..1 onto the field, `toControl` maps the field back for toggle mode.
struct EngineTarget
{
    const char* id;
    const char* name;
    std::atomic<float> DubSirenSynth::*field;
    float (*toField) (float);
    float (*toControl) (float);
};

// Exponential time knob: 5 ms at 0, 12 s at 1.
float timeFromControl (float v) { return 5.0f * std::pow (2400.0f, dsp::limitTo (v, 0.0f, 1.0f)); }
float timeToControl (float ms) { return std::log (juce::jmax (ms, 5.0f) / 5.0f) / std::log (2400.0f); }

// Pulse width, straight across the voice's usable span.
float shapeFromControl (float v) { return 0.08f + (0.97f - 0.08f) * v; }
float shapeToControl (float w) { return (w - 0.08f) / (0.97f - 0.08f); }

// Four octaves of tone up from 500 Hz.
float toneFromControl (float v) { return 500.0f * std::pow (2.0f, 4.0f * dsp::limitTo (v, 0.0f, 1.0f)); }
float toneToControl (float hz) { return std::log (juce::jmax (hz, 500.0f) / 500.0f) / std::log (16.0f); }

float driveFromControl (float v) { return 1.0f + 7.0f * v; }
float driveToControl (float d) { return (d - 1.0f) / 7.0f; }

float decayFromControl (float v) { return dsp::limitTo (0.01f + (5.0f - 0.01f) * v, 0.01f, 5.0f); }
float decayToControl (float s) { return (s - 0.01f) / 4.99f; }

const EngineTarget engineTargets[] = {
    { "kv2Charge", "Charge", &DubSirenSynth::ruCharge, timeFromControl, timeToControl },
    { "kv2Fall", "Fall", &DubSirenSynth::ruFall, timeFromControl, timeToControl },
    { "kv2Shape", "Shape", &DubSirenSynth::ruPW, shapeFromControl, shapeToControl },
    { "kv2Tone", "Tone", &DubSirenSynth::ruTone, toneFromControl, toneToControl },
    { "kv2Drive", "Drive", &DubSirenSynth::ruDrive, driveFromControl, driveToControl },
    { "kv2Decay", "Decay", &DubSirenSynth::decay, decayFromControl, decayToControl },
};

using P = HowlgateAudioProcessor;

// An engine switch without a host parameter, which a controller flips in toggle mode.
struct EngineSwitch
{
    const char* id;
    const char* name;
    void (*set) (P&, bool on);
    bool (*get) (const P&);
};

// Engaging holds the loop quickly; releasing fades the feedback back in slowly.
void setEchoFreeze (P& p, bool on)
{
    auto& d = p.delay;
    if (on)
        d.feedbackRamp.store (0.05f);
    else if (d.freeze.load())
        d.feedbackRamp.store (2.2f);
    d.freeze.store (on);
}

const EngineSwitch engineSwitches[] = {
    { "inf", "Echo Freeze", setEchoFreeze, [] (const P& p) { return p.delay.freeze.load(); } },
    { "mute", "Dry Mute", [] (P& p, bool on) { p.audioEngine.dryMute.store (on); },
      [] (const P& p) { return p.audioEngine.dryMute.load(); } },
};
} // namespace

void HowlgateAudioProcessor::registerLearnParams()
{
    for (const auto& row : host::parameters())
        registerHostTarget (midiLearn, apvts, row.id, row.learnName, false);

    for (const auto& row : host::switches())
        registerHostTarget (midiLearn, apvts, row.id, row.name, true);

    // Values that are not finite are ignored.
    for (const auto& target : engineTargets)
    {
        auto& field = synth.*target.field;
        midiLearn.registerParam (
            target.id, target.name,
            [this, &field, toField = target.toField] (float v)
            {
                if (! std::isfinite (v))
                    return;
                field.store (toField (v));
                engineDirty.store (true);
            },
            [&field, toControl = target.toControl] { return toControl (field.load()); },
            false, false);
    }

    for (const auto& target : engineSwitches)
        midiLearn.registerParam (
            target.id, target.name,
            [this, set = target.set] (float v) { set (*this, v > 0.5f); },
            [this, get = target.get] { return get (*this) ? 1.0f : 0.0f; },
            true, false);
}
