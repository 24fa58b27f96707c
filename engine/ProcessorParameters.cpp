#include "engine/PluginProcessor.h"

#include <atomic>
#include <cmath>

namespace
{
// Clamp that sends NaN to the lower bound instead of passing it through.
float clampSafe (float v, float lo, float hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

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
    HostFloatParameter (const char* id, const char* name, float lo, float hi, float defaultValue, float centre)
        : juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name, rangeFor (this, lo, hi, centre), defaultValue)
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
    HostSwitchParameter (const char* id, const char* name)
        : juce::AudioParameterBool (juce::ParameterID { id, 1 }, name, false)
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

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                      float lo, float hi, float defaultValue,
                                                      float centre = 0.0f)
{
    return std::make_unique<HostFloatParameter> (id, name, lo, hi, defaultValue, centre);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout HowlgateAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat ("dlySend", "Siren Delay Send", 0.0f, 1.0f, 1.0f),
                makeFloat ("rvbSend", "Siren Reverb Send", 0.0f, 1.0f, 0.75f),
                makeFloat ("sirenVol", "Siren Volume", 0.0f, 1.0f, 0.7f),
                makeFloat ("kv2Pitch", "Siren Frequency", 40.0f, 2200.0f, 250.0f, 400.0f),
                makeFloat ("kv2Speed", "Siren Speed", 0.03f, 30.0f, 1.23f, 2.0f),
                makeFloat ("kv2Depth", "Siren Depth", 0.0f, 44.0f, 17.5f),
                makeFloat ("echoTime", "Echo Time", 10.0f, 2000.0f, 375.0f, 375.0f),
                makeFloat ("echoFb", "Echo Feedback", 0.0f, 1.15f, 0.31f),
                makeFloat ("echoWet", "Echo Wet", 0.0f, 1.0f, 1.0f),
                makeFloat ("spDecay", "Spring Decay", 0.0f, 1.0f, 0.5f),
                makeFloat ("spMix", "Spring Mix", 0.0f, 1.0f, 0.33f));

    for (auto [id, name] : { std::pair { "gate", "Trigger" }, { "wailFast", "Wail Fast" },
                             { "wailSlow", "Wail Slow" }, { "riseHold", "Rise" },
                             { "diveHold", "Dive" }, { "crash", "Crash" } })
        layout.add (std::make_unique<HostSwitchParameter> (id, name));
    return layout;
}

void HowlgateAudioProcessor::buildBridges()
{
    auto& s = synth;
    auto& d = delay;
    auto& r = reverb;
    auto& e = audioEngine;

    bridges.clear();
    bridges.reserve (11);
    bridges.push_back ({ "dlySend", [&e] { return e.delaySend.load(); },
                         [&e] (float v) { e.delaySend.store (v); } });
    bridges.push_back ({ "rvbSend", [&e] { return e.reverbSend.load(); },
                         [&e] (float v) { e.reverbSend.store (v); } });
    bridges.push_back ({ "sirenVol", [&s] { return s.volume.load(); },
                         [&s] (float v) { s.volume.store (clampSafe (v, 0.0f, 1.0f)); } });
    bridges.push_back ({ "kv2Pitch", [&s] { return s.ruPitch.load(); },
                         [&s] (float v) { s.ruPitch.store (v); } });
    bridges.push_back ({ "kv2Speed", [&s] { return s.ruRate.load(); },
                         [&s] (float v) { s.ruRate.store (v); } });
    bridges.push_back ({ "kv2Depth", [&s] { return s.ruDepth.load(); },
                         [&s] (float v) { s.ruDepth.store (v); } });
    bridges.push_back ({ "echoTime", [&d] { return d.delayMs.load(); },
                         [&d] (float v) { d.setDelayMs (v); } });
    bridges.push_back ({ "echoFb", [&d] { return d.feedback.load(); },
                         [&d] (float v) { d.setFeedback (v); } });
    bridges.push_back ({ "echoWet", [&d] { return d.mix.load(); },
                         [&d] (float v) { d.mix.store (clampSafe (v, 0.0f, 1.0f)); } });
    bridges.push_back ({ "spDecay", [&r] { return r.roomSize.load(); },
                         [&r] (float v)
                         {
                             r.roomSize.store (v);
                             r.tankDecay.store (clampSafe (v, 0.0f, 1.0f));
                         } });
    bridges.push_back ({ "spMix", [&r] { return r.wetLevel.load(); },
                         [&r] (float v) { r.wetLevel.store (v); } });

    for (auto& b : bridges)
        b.param = apvts.getParameter (b.paramID);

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

void HowlgateAudioProcessor::timerCallback()
{
    // 1. MIDI learn: every event queued so far, oldest first, released together afterwards.
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        const int ready = learnFifo.getNumReady();
        learnFifo.prepareToRead (ready, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
        {
            const auto ev = learnEvents[start1 + i];
            midiLearn.processCC (ev.number, ev.channel, ev.value);
        }
        for (int i = 0; i < size2; ++i)
        {
            const auto ev = learnEvents[start2 + i];
            midiLearn.processCC (ev.number, ev.channel, ev.value);
        }
        learnFifo.finishedRead (size1 + size2);
    }

    // 2. Host tempo. The dead band keeps a tap tempo in force until the host really moves.
    const double host = hostBpm.load();
    if (host > 0.0 && std::abs (host - lastHostBpm) > 0.01)
    {
        bpmSync.bpm = juce::jlimit (20.0, 300.0, host);
        lastHostBpm = host;
        tempoChanged.store (true);
    }

    // 3. Show the host what the engine plays.
    for (auto& b : bridges)
    {
        if (b.param == nullptr || ! b.get)
            continue;

        const float engineValue = b.get();
        if (! std::isfinite (engineValue))
            continue;

        const float v = b.param->convertTo0to1 (engineValue);
        if (std::abs (v - b.param->getValue()) > 0.004f)
        {
            syncingToHost.store (true);
            b.param->setValueNotifyingHost (v);
            syncingToHost.store (false);
        }
    }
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
    stateChanged.store (true);
}

const juce::String HowlgateAudioProcessor::getProgramName (int index)
{
    if (index >= 1 && index <= kNumTransistorPresets)
        return TRANSISTOR_PRESETS[index - 1].name;
    return "INIT";
}

void HowlgateAudioProcessor::changeProgramName (int, const juce::String&) {}
