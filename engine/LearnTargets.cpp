#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
float clampSafe (float v, float lo, float hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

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
            const float x = momentary ? (v > 0.5f ? 1.0f : 0.0f) : clampSafe (v, 0.0f, 1.0f);
            param->setValue (x);
            param->sendValueChangedMessageToListeners (x);
        },
        [param] { return param->getValue(); },
        false, momentary);
}
} // namespace

void HowlgateAudioProcessor::registerLearnParams()
{
    for (auto [id, name] : { std::pair { "sirenVol", "Siren Level" }, { "dlySend", "Delay Send" },
                             { "rvbSend", "Reverb Send" }, { "kv2Pitch", "Frequency" },
                             { "kv2Speed", "Speed" }, { "kv2Depth", "Depth" },
                             { "echoTime", "Echo Time" }, { "echoFb", "Echo Feedback" },
                             { "echoWet", "Echo Wet" }, { "spDecay", "Spring Decay" },
                             { "spMix", "Spring Mix" } })
        registerHostTarget (midiLearn, apvts, id, name, false);

    for (auto [id, name] : { std::pair { "gate", "Trigger" }, { "wailFast", "Wail Fast" },
                             { "wailSlow", "Wail Slow" }, { "riseHold", "Rise" },
                             { "diveHold", "Dive" }, { "crash", "Crash" } })
        registerHostTarget (midiLearn, apvts, id, name, true);

    // Engine fields without a host parameter. Values that are not finite are ignored.
    auto* self = this;
    auto* ru = &synth;

    // Exponential time knob: 5 ms at 0, 12 s at 1.
    auto timeTarget = [self] (std::atomic<float>& field)
    {
        return std::pair<std::function<void (float)>, std::function<float()>> {
            [self, &field] (float v)
            {
                if (! std::isfinite (v))
                    return;
                field.store (5.0f * std::pow (2400.0f, clampSafe (v, 0.0f, 1.0f)));
                self->engineDirty.store (true);
            },
            [&field] { return std::log (juce::jmax (field.load(), 5.0f) / 5.0f) / std::log (2400.0f); }
        };
    };

    auto charge = timeTarget (ru->ruCharge);
    midiLearn.registerParam ("kv2Charge", "Charge", std::move (charge.first), std::move (charge.second), false, false);
    auto fall = timeTarget (ru->ruFall);
    midiLearn.registerParam ("kv2Fall", "Fall", std::move (fall.first), std::move (fall.second), false, false);

    midiLearn.registerParam (
        "kv2Shape", "Shape",
        [self, ru] (float v)
        {
            if (! std::isfinite (v))
                return;
            ru->ruPW.store (0.08f + (0.97f - 0.08f) * v);
            self->engineDirty.store (true);
        },
        [ru] { return (ru->ruPW.load() - 0.08f) / (0.97f - 0.08f); },
        false, false);

    midiLearn.registerParam (
        "kv2Tone", "Tone",
        [self, ru] (float v)
        {
            if (! std::isfinite (v))
                return;
            ru->ruTone.store (500.0f * std::pow (2.0f, 4.0f * clampSafe (v, 0.0f, 1.0f)));
            self->engineDirty.store (true);
        },
        [ru] { return std::log (juce::jmax (ru->ruTone.load(), 500.0f) / 500.0f) / std::log (16.0f); },
        false, false);

    midiLearn.registerParam (
        "kv2Drive", "Drive",
        [self, ru] (float v)
        {
            if (! std::isfinite (v))
                return;
            ru->ruDrive.store (1.0f + 7.0f * v);
            self->engineDirty.store (true);
        },
        [ru] { return (ru->ruDrive.load() - 1.0f) / 7.0f; },
        false, false);

    midiLearn.registerParam (
        "kv2Decay", "Decay",
        [self, ru] (float v)
        {
            if (! std::isfinite (v))
                return;
            ru->decay.store (clampSafe (0.01f + (5.0f - 0.01f) * v, 0.01f, 5.0f));
            self->engineDirty.store (true);
        },
        [ru] { return (ru->decay.load() - 0.01f) / 4.99f; },
        false, false);

    midiLearn.registerParam (
        "inf", "Echo Freeze",
        [self] (float v)
        {
            auto& d = self->delay;
            const bool on = v > 0.5f;
            // Engaging holds the loop quickly; releasing fades the feedback back in slowly.
            if (on)
                d.feedbackRamp.store (0.05f);
            else if (d.freeze.load())
                d.feedbackRamp.store (2.2f);
            d.freeze.store (on);
        },
        [self] { return self->delay.freeze.load() ? 1.0f : 0.0f; },
        true, false);

    midiLearn.registerParam (
        "mute", "Dry Mute",
        [self] (float v) { self->audioEngine.dryMute.store (v > 0.5f); },
        [self] { return self->audioEngine.dryMute.load() ? 1.0f : 0.0f; },
        true, false);
}
