#include "engine/PluginProcessor.h"
#include "engine/DspHelpers.h"
#include "engine/HostParameters.h"

#include <atomic>
#include <cmath>

namespace
{
using P = HowlgateAudioProcessor;
using fields::field;
using fields::storedBy;

template <auto member>
constexpr auto sirenField = field<&P::synth, member>;

// A value from the host reaches a bridge through the parameter's range, whose snap (below) puts
// it inside lo .. hi, never at -0 and never NaN: the clamps here only guard the engine's own
// range, and cannot change a value the host gives.
void storeSirenVolume (P& p, double v) { p.synth.volume.store (dsp::limitTo ((float) v, 0.0f, 1.0f)); }
void storeEchoTime (P& p, double v) { p.delay.setDelayMs ((float) v); }
void storeEchoFeedback (P& p, double v) { p.delay.setFeedback ((float) v); }
// The host is shown, and keeps, the feedback the performer set: SPIN's throw is playing.
double performerEchoFeedback (const P& p) { return p.delay.performerFeedback(); }
void storeEchoWet (P& p, double v) { p.delay.mix.store (dsp::limitTo ((float) v, 0.0f, 1.0f)); }

// The panel's spring decay, and the tank's, which follows it.
void storeSpringDecay (P& p, double v)
{
    p.reverb.roomSize.store ((float) v);
    p.reverb.tankDecay.store (dsp::limitTo ((float) v, 0.0f, 1.0f));
}

// A transistor field's own parameter: its range, start and skew are the field's knob's travel.
template <size_t i>
struct TransistorVoiceField
{
    static double get (const P& p) { return transistorFields[i].voice.get (p.synth); }
    static void set (P& p, double v) { transistorFields[i].voice.set (p.synth, v); }
};

template <size_t i>
host::Parameter transistorParameter (const char* id, const char* name, const char* learnName)
{
    static_assert (transistorFields[i].learn == TransistorField::LearnCurve::parameter,
                   "a controller learned on the field moves its host parameter");
    const auto& travel = transistorFields[i].travel;
    return { id, name, learnName, (float) travel.lo, (float) travel.hi, (float) travel.start, (float) travel.mid,
             { &TransistorVoiceField<i>::get, &TransistorVoiceField<i>::set } };
}

// In the order the host lists them. The engine field is what the bridge mirrors: a host change
// stores into it, and the processor's timer shows the host what it holds.
const host::Parameter hostParameterRows[] = {
    { "dlySend", "Siren Delay Send", "Delay Send", 0.0f, 1.0f, 1.0f, 0.0f,
      field<&P::audioEngine, &AudioEngine::delaySend> },
    { "rvbSend", "Siren Reverb Send", "Reverb Send", 0.0f, 1.0f, 0.75f, 0.0f,
      field<&P::audioEngine, &AudioEngine::reverbSend> },
    { "sirenVol", "Siren Volume", "Siren Level", 0.0f, 1.0f, 0.7f, 0.0f,
      storedBy (sirenField<&DubSirenSynth::volume>, storeSirenVolume) },
    transistorParameter<transistorFieldIndex ("ruPitch")> ("kv2Pitch", "Siren Frequency", "Frequency"),
    transistorParameter<transistorFieldIndex ("ruRate")> ("kv2Speed", "Siren Speed", "Speed"),
    transistorParameter<transistorFieldIndex ("ruDepth")> ("kv2Depth", "Siren Depth", "Depth"),
    { "echoTime", "Echo Time", "Echo Time", 10.0f, 2000.0f, 375.0f, 375.0f,
      storedBy (field<&P::delay, &DelayProcessor::delayMs>, storeEchoTime) },
    { "echoFb", "Echo Feedback", "Echo Feedback", 0.0f, 1.15f, 0.31f, 0.0f,
      { performerEchoFeedback, storeEchoFeedback } },
    { "echoWet", "Echo Wet", "Echo Wet", 0.0f, 1.0f, 1.0f, 0.0f,
      storedBy (field<&P::delay, &DelayProcessor::mix>, storeEchoWet) },
    { "spDecay", "Spring Decay", "Spring Decay", 0.0f, 1.0f, 0.5f, 0.0f,
      storedBy (field<&P::reverb, &ReverbProcessor::roomSize>, storeSpringDecay) },
    { "spMix", "Spring Mix", "Spring Mix", 0.0f, 1.0f, 0.33f, 0.0f,
      field<&P::reverb, &ReverbProcessor::wetLevel> },
};

const host::Switch hostSwitchRows[] = {
    { "gate", "Trigger" }, { "wailFast", "Wail Fast" }, { "wailSlow", "Wail Slow" },
    { "riseHold", "Rise" }, { "diveHold", "Dive" }, { "crash", "Crash" },
};

// A continuous host parameter that a host cannot make non-finite. The framework's float
// parameter stores whatever its range makes of a normalised value, and a NaN passes every step
// of that unchanged: the parameter would hold NaN for good (no comparison of the mirroring step
// is true for it) and the next session would write it. The range's snap to a legal value is the
// last step every incoming value takes, so there a NaN becomes the value the parameter already
// holds, exactly, and nothing downstream sees a change. (An infinite normalised value never gets
// that far: the framework clamps it into 0..1 first.)
class HostFloatParameter final : public juce::AudioParameterFloat
{
public:
    explicit HostFloatParameter (const host::Parameter& row)
        : juce::AudioParameterFloat (juce::ParameterID { row.id, 1 }, row.name,
                                     rangeFor (this, row.lo, row.hi, row.centre), row.def)
    {
    }

private:
    static juce::NormalisableRange<float> rangeFor (const HostFloatParameter* self, float lo, float hi, float centre)
    {
        // The framework's own snap for a continuous range, with NaN kept out.
        auto snap = [self] (float start, float end, float v)
        {
            if (std::isnan (v))
                return self->get();
            return (v <= start || end <= start) ? start : (v >= end ? end : v);
        };

        juce::NormalisableRange<float> range (lo, hi, nullptr, nullptr, snap);
        if (centre > 0.0f)
            range.setSkewForCentre (centre);
        return range;
    }
};

// A switch that a host cannot make non-finite. The framework's switch stores the normalised value
// it is given as it is, so a NaN or an infinity would stay in it and reach the host, the control
// merge and the session. Its change hook runs inside every write, so there such a value is put
// back to the one held before, which is always finite.
class HostSwitchParameter final : public juce::AudioParameterBool
{
public:
    explicit HostSwitchParameter (const host::Switch& row)
        : juce::AudioParameterBool (juce::ParameterID { row.id, 1 }, row.name, false)
    {
    }

private:
    std::atomic<float> held { 0.0f };

    void valueChanged (bool) override
    {
        // Through the base interface: the framework keeps its own setter private.
        juce::AudioProcessorParameter& self = *this;
        const float v = self.getValue();
        if (std::isfinite (v))
            held.store (v);
        else
            self.setValue (held.load());  // finite, so this comes back here only once
    }
};
} // namespace

namespace host
{
Table<Parameter> parameters() { return { hostParameterRows, std::size (hostParameterRows) }; }
Table<Switch> switches() { return { hostSwitchRows, std::size (hostSwitchRows) }; }
} // namespace host

juce::AudioProcessorValueTreeState::ParameterLayout HowlgateAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : host::parameters())
        layout.add (std::make_unique<HostFloatParameter> (row));
    for (const auto& row : host::switches())
        layout.add (std::make_unique<HostSwitchParameter> (row));
    return layout;
}

void HowlgateAudioProcessor::buildBridges()
{
    bridges.clear();
    bridges.reserve (host::parameters().count);
    for (const auto& row : host::parameters())
    {
        const auto& engine = row.engine;
        bridges.push_back ({ row.id, [this, &engine] { return (float) engine.get (*this); },
                             [this, &engine] (float v) { engine.set (*this, v); },
                             apvts.getParameter (row.id) });
    }

    for (auto& b : bridges)
        apvts.addParameterListener (b.paramID, this);
}

void HowlgateAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The mirroring step below already holds this value in the engine.
    if (syncingToHost.load())
        return;

    // A host that sends a non-finite value leaves the engine where it is.
    if (! std::isfinite (newValue))
        return;

    for (auto& b : bridges)
    {
        if (parameterID == b.paramID)
        {
            if (b.set)
                b.set (newValue);
            engineDirty.store (true);
            return;
        }
    }
}

namespace
{
// Every learn event queued so far, oldest first, released together afterwards.
void drainLearnQueue (P& p)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    const int ready = p.learnFifo.getNumReady();
    p.learnFifo.prepareToRead (ready, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
    {
        const auto ev = p.learnEvents[start1 + i];
        p.midiLearn.processCC (ev.number, ev.channel, ev.value);
    }
    for (int i = 0; i < size2; ++i)
    {
        const auto ev = p.learnEvents[start2 + i];
        p.midiLearn.processCC (ev.number, ev.channel, ev.value);
    }
    p.learnFifo.finishedRead (size1 + size2);
}

// Shows the host what the engine plays. The dead band spares the host a notification for
// every change too small to matter.
void showEngineToHost (P& p)
{
    for (auto& b : p.bridges)
    {
        if (b.param == nullptr || ! b.get)
            continue;

        const float engineValue = b.get();
        if (! std::isfinite (engineValue))
            continue;

        const float v = b.param->convertTo0to1 (engineValue);
        if (std::abs (v - b.param->getValue()) > 0.004f)
        {
            p.syncingToHost.store (true);
            b.param->setValueNotifyingHost (v);
            p.syncingToHost.store (false);
        }
    }
}
} // namespace

void HowlgateAudioProcessor::timerCallback()
{
    // Learn first, so that a value a controller sets is shown to the host in this same tick.
    drainLearnQueue (*this);

    // Host tempo. The dead band keeps a tap tempo in force until the host really moves.
    const double hostTempo = hostBpm.load();
    if (hostTempo > 0.0 && std::abs (hostTempo - lastHostBpm) > 0.01)
    {
        bpmSync.bpm = juce::jlimit (20.0, 300.0, hostTempo);
        lastHostBpm = hostTempo;
        tempoChanged.store (true);
    }

    showEngineToHost (*this);
}

int HowlgateAudioProcessor::getNumPrograms() { return 1 + kNumTransistorPresets; }
int HowlgateAudioProcessor::getCurrentProgram() { return currentProgram; }

void HowlgateAudioProcessor::setCurrentProgram (int index)
{
    const int n = juce::jlimit (0, kNumTransistorPresets, index);
    currentProgram = n;
    if (n == 0)
        return;

    applyTransistorPreset (synth, n - 1);
    synth.setEngine (1);
    sirenPresetName = TRANSISTOR_PRESETS[n - 1].name;
    stateChanged.store (true);
}

const juce::String HowlgateAudioProcessor::getProgramName (int index)
{
    if (index >= 1 && index <= kNumTransistorPresets)
        return TRANSISTOR_PRESETS[index - 1].name;
    return "INIT";
}

void HowlgateAudioProcessor::changeProgramName (int, const juce::String&) {}
