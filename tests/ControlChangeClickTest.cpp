// Every change a host or a MIDI controller makes while sound flows reaches the output without a
// lone one-sample step: each host parameter and switch moved by the host, each learn target moved
// by a learned controller through processBlock, each note of the fixed note map, and the engine
// switched, on both engines, while the siren sounds and in the echo's tail, at block sizes 32, 256
// and 1024 and at places inside a block. (The editor's knobs, keys and pads: ControlChangeClickEditorTest.)

#include <gtest/gtest.h>

#include "engine/HostParameters.h"
#include "support/ControlChangeRig.h"

#include <functional>
#include <string>
#include <vector>

using namespace testsupport::controlchange;
using testsupport::HostHarness;

namespace
{
using Proc = HowlgateAudioProcessor;

struct Row
{
    std::string name;
    std::function<void (Proc&)> setUp;  // before the sound starts
    std::function<void (Proc&, juce::MidiBuffer&, int position)> change;
};

void hostValue (Proc& p, const char* id, float normalised)
{
    p.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

constexpr int learnChannel = 0;  // MIDI channel 1
constexpr int firstLearnCc = 20;

// Binds every learn target the processor offers to a controller of its own, from firstLearnCc on,
// in the order of their ids.
std::vector<juce::String> learnIds()
{
    HostHarness h (rate, 32);
    std::vector<juce::String> ids;
    for (const auto& [id, target] : h.processor().midiLearn.params)
        ids.push_back (id);
    return ids;
}

void bindAll (Proc& p, const std::vector<juce::String>& ids)
{
    int cc = firstLearnCc;
    for (const auto& id : ids)
    {
        MidiLearn::Mapping m;
        m.ch = learnChannel;
        m.cc = cc++;
        m.param = id;
        p.midiLearn.insertMapping (m);
    }
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    const auto nothing = [] (Proc&) {};

    // The host moves each parameter far one way and far the other.
    for (const auto& param : host::parameters())
        for (const float to : { 0.05f, 0.95f })
            out.push_back ({ std::string ("host ") + param.id + " to " + juce::String (to, 2).toStdString(), nothing,
                             [id = param.id, to] (Proc& p, juce::MidiBuffer&, int) { hostValue (p, id, to); } });

    for (const auto& sw : host::switches())
    {
        out.push_back ({ std::string ("host switch ") + sw.id + " on", nothing,
                         [id = sw.id] (Proc& p, juce::MidiBuffer&, int) { hostValue (p, id, 1.0f); } });
        out.push_back ({ std::string ("host switch ") + sw.id + " off", [id = sw.id] (Proc& p) { hostValue (p, id, 1.0f); },
                         [id = sw.id] (Proc& p, juce::MidiBuffer&, int) { hostValue (p, id, 0.0f); } });
    }

    // A learned controller through processBlock, at its place in the block; the processor's timer
    // hands it to its target.
    const auto ids = learnIds();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int cc = firstLearnCc + (int) i;
        for (const int value : { 10, 120 })
            out.push_back ({ "learned controller " + ids[i].toStdString() + " to " + std::to_string (value),
                             [ids] (Proc& p) { bindAll (p, ids); },
                             [cc, value] (Proc&, juce::MidiBuffer& m, int at)
                             { m.addEvent (juce::MidiMessage::controllerEvent (learnChannel + 1, cc, value), at); } });
    }

    // The fixed note map: each note pressed, and each let go.
    const std::pair<int, const char*> notes[] = { { 36, "trigger" }, { 38, "wail fast" }, { 40, "wail slow" }, { 41, "rise" },
                                                  { 43, "dive" },    { 45, "crash" },     { 47, "freeze" } };
    for (const auto& [number, what] : notes)
    {
        out.push_back ({ std::string ("note ") + what + " on", nothing,
                         [n = number] (Proc&, juce::MidiBuffer& m, int at)
                         { m.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), at); } });
        out.push_back ({ std::string ("note ") + what + " off",
                         [n = number] (Proc& p)
                         {
                             juce::MidiBuffer m;
                             m.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
                             juce::AudioBuffer<float> b (2, 1);
                             b.clear();
                             p.processBlock (b, m);
                         },
                         [n = number] (Proc&, juce::MidiBuffer& m, int at) { m.addEvent (juce::MidiMessage::noteOff (1, n), at); } });
    }

    out.push_back ({ "engine switched to the other", nothing,
                     [] (Proc& p, juce::MidiBuffer&, int) { p.synth.setEngine (p.synth.engine.load() == transistor ? classic : transistor); } });
    return out;
}

// The scene every row starts from: the engine chosen, the echo on, and in the tail a short release.
void prepareScene (Proc& p, const Setting& s)
{
    p.synth.setEngine (s.engine);
    p.delay.enabled.store (true);
    if (s.sound == Sound::echoTail)
        p.synth.decay.store (tailVoiceDecay);
}

void runTable (int engine)
{
    const auto table = rows();
    for (const auto& setting : everySetting())
    {
        if (setting.engine != engine)
            continue;
        for (const auto& row : table)
        {
            HostHarness h (rate, setting.blockSize);
            auto& p = h.processor();
            prepareScene (p, setting);
            row.setUp (p);
            Rig rig (h, setting, [&h] { h.runTimer(); });
            auto heard = rig.play ([&] (juce::MidiBuffer& m, int at) { row.change (p, m, at); });
            if (heard.step.found())
            {
                // The same scene with nothing changed: a step it makes too is the sound's own.
                HostHarness calmHost (rate, setting.blockSize);
                prepareScene (calmHost.processor(), setting);
                row.setUp (calmHost.processor());
                Rig calm (calmHost, setting, [&calmHost] { calmHost.runTimer(); });
                calm.play (Rig::noChange);
                heard = rig.stepsNotIn (&calm);
            }
            EXPECT_FALSE (heard.step.found()) << "CLICK | " << row.name << " | " << describe (setting) << " | " << stepText (heard);
        }
    }
}
} // namespace

TEST (ControlChangeClick, HostAndMidiChangesOnTheTransistorVoice) { runTable (transistor); }

TEST (ControlChangeClick, HostAndMidiChangesOnTheClassicVoice) { runTable (classic); }
