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

// A transistor-voice setting without a host parameter, moved along the curve its row names
// across its knob's travel.
struct TransistorTarget
{
    const char* id;
    const char* name;
    const TransistorField& field;
};

// A controller's 0..1 onto the field.
float fieldFromControl (const TransistorField& f, float v)
{
    const float lo = (float) f.travel.lo, hi = (float) f.travel.hi;
    if (f.learn == TransistorField::LearnCurve::exponential)
        return lo * std::pow (hi / lo, dsp::limitTo (v, 0.0f, 1.0f));
    return lo + (hi - lo) * v;
}

// The field back onto 0..1, for toggle mode.
float controlFromField (const TransistorField& f, float x)
{
    const float lo = (float) f.travel.lo, hi = (float) f.travel.hi;
    if (f.learn == TransistorField::LearnCurve::exponential)
        return std::log (juce::jmax (x, lo) / lo) / std::log (hi / lo);
    return (x - lo) / (hi - lo);
}

constexpr TransistorTarget transistorTargets[] = {
    { "kv2Charge", "Charge", transistorField ("ruCharge") },
    { "kv2Fall", "Fall", transistorField ("ruFall") },
    { "kv2Shape", "Shape", transistorField ("ruPW") },
    { "kv2Tone", "Tone", transistorField ("ruTone") },
    { "kv2Drive", "Drive", transistorField ("ruDrive") },
};

constexpr bool everyTargetHasItsOwnCurve()
{
    for (const auto& t : transistorTargets)
        if (t.field.learn != TransistorField::LearnCurve::straight && t.field.learn != TransistorField::LearnCurve::exponential)
            return false;
    return true;
}
static_assert (everyTargetHasItsOwnCurve(), "a field learned through its host parameter has no target of its own");

// The voice's decay, which the transistor panel also shows: a straight line, clamped.
float decayFromControl (float v) { return dsp::limitTo (0.01f + (5.0f - 0.01f) * v, 0.01f, 5.0f); }
float decayToControl (float s) { return (s - 0.01f) / 4.99f; }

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
    for (const auto& target : transistorTargets)
    {
        const auto& f = target.field;
        midiLearn.registerParam (
            target.id, target.name,
            [this, &f] (float v)
            {
                if (! std::isfinite (v))
                    return;
                f.voice.set (synth, fieldFromControl (f, v));
                engineDirty.store (true);
            },
            [this, &f] { return controlFromField (f, (float) f.voice.get (synth)); },
            false, false);
    }

    midiLearn.registerParam (
        "kv2Decay", "Decay",
        [this] (float v)
        {
            if (! std::isfinite (v))
                return;
            synth.decay.store (decayFromControl (v));
            engineDirty.store (true);
        },
        [this] { return decayToControl (synth.decay.load()); },
        false, false);

    for (const auto& target : engineSwitches)
        midiLearn.registerParam (
            target.id, target.name,
            [this, set = target.set] (float v) { set (*this, v > 0.5f); },
            [this, get = target.get] { return get (*this) ? 1.0f : 0.0f; },
            true, false);
}
