#pragma once

// One change a performer makes, met by the sound at a chosen moment: the siren held and sounding,
// or let go with only the echo's tail left. The whole processor renders in host blocks of a chosen
// size; the change lands after a chosen number of extra samples (so it meets the sound at another
// phase, and a MIDI event at that position inside its block), and both channels are searched for
// a lone step from just before the change to `judgedMs` after it.
//
// The siren's own sound can hold a lone step with no change at all: a pulse edge of the dry
// voice meeting an edge of its echo and of the springs within a sample. A step the same scene
// also makes at the same sample with nothing changed is the sound's, not the change's; so is one
// long after the change, when every ramp (at most 20 ms, behind at most one tick of the message
// thread and the limiter's look-ahead) has run.

#include "support/HostHarness.h"
#include "support/LoneStep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace testsupport::controlchange
{
constexpr double rate = 48000.0;
constexpr int transistor = 1, classic = 0;

enum class Sound { sounding, echoTail };

struct Setting
{
    int engine;
    int blockSize;
    int offset;  // samples rendered ahead of the sound; also where a MIDI event sits in its block
    Sound sound;
};

inline std::string describe (const Setting& s)
{
    return std::string (s.engine == transistor ? "QX1" : "QX2") + ", "
           + (s.sound == Sound::sounding ? "while sounding" : "in the echo tail") + ", block "
           + std::to_string (s.blockSize) + ", offset " + std::to_string (s.offset);
}

// Every setting a control is changed in: both engines, the sound held and its echo tail, block
// sizes 32, 256 and 1024, each at the start of a block and at places inside it.
inline std::vector<Setting> everySetting()
{
    struct Block
    {
        int size;
        std::vector<int> offsets;
    };
    const Block blocks[] = { { 32, { 0, 13 } }, { 256, { 0, 97, 201 } }, { 1024, { 0, 389, 811 } } };
    std::vector<Setting> out;
    for (const int engine : { transistor, classic })
        for (const auto sound : { Sound::sounding, Sound::echoTail })
            for (const auto& b : blocks)
                for (const int offset : b.offsets)
                    out.push_back ({ engine, b.size, offset, sound });
    return out;
}

// The settings one row of a table is rendered in: both sounds at every block size on its engine,
// the place in the block turned on from row to row (and between the sounds), so that each control
// meets several places and every place is met across the table.
inline std::vector<Setting> settingsForRow (int engine, size_t rowIndex)
{
    std::vector<Setting> out, sameBlock;
    const auto pick = [&]
    {
        out.push_back (sameBlock[(rowIndex + (size_t) sameBlock.front().sound) % sameBlock.size()]);
        sameBlock.clear();
    };
    for (const auto& s : everySetting())
    {
        if (s.engine != engine)
            continue;
        if (! sameBlock.empty() && (sameBlock.front().blockSize != s.blockSize || sameBlock.front().sound != s.sound))
            pick();
        sameBlock.push_back (s);
    }
    pick();
    return out;
}

struct Heard
{
    LoneStep step;
    int channel = -1;
    long samplesAfterChange = 0;
};

// Where in the render the change meets the sound, in ms from the gate's press (the gate is let go
// at `tailLetGoMs` for the echo tail: by the change the voice has died and the first repeats sound).
constexpr double soundingChangeMs = 150.0, tailLetGoMs = 100.0, tailChangeMs = 420.0, afterMs = 150.0;
// How long after the change a step is the change's.
constexpr double judgedMs = 80.0;
// The voice's release in the tail, short so that only the echo is left at the change.
constexpr float tailVoiceDecay = 0.05f;

// The time the message thread gets between blocks: its timers, run about as often as in the app.
using MessageThread = std::function<void()>;
// The change itself: a message-thread call, or MIDI put into the block it lands in at `position`.
using Change = std::function<void (juce::MidiBuffer& midi, int position)>;

class Rig
{
public:
    Rig (HostHarness& h, const Setting& s, MessageThread m) : host (h), setting (s), messageThread (std::move (m))
    {
        host.processor().delay.random.setSeed (0x5eed);  // the sample-and-hold's steps, alike in every render
    }

    // A change that changes nothing: the scene as it sounds on its own.
    static void noChange (juce::MidiBuffer&, int) {}

    // Holds the sound; the processor's voice is held as the trigger (SPACE, the TRIGGER pad) holds it.
    void gate (bool held) { host.processor().synth.holdGate (DubSirenSynth::heldByTrigger, held); }

    Heard play (const Change& change)
    {
        gate (true);
        if (setting.offset > 0)
            keep (host.renderBlock (setting.offset));

        if (setting.sound == Sound::sounding)
            renderUntil (soundingChangeMs);
        else
        {
            renderUntil (tailLetGoMs);
            gate (false);
            renderUntil (tailChangeMs);
        }

        const auto changeAt = left.size();
        juce::MidiBuffer midi;
        change (midi, setting.offset % setting.blockSize);
        eventAt = changeAt + (size_t) (midi.isEmpty() ? 0 : setting.offset % setting.blockSize);
        block (midi);
        renderUntil (msNow() + afterMs);
        return stepsNotIn (nullptr);
    }

    // The lone steps of this render that the same scene rendered without the change (`calm`)
    // does not make at the same sample; from 2 ms before the change (whatever came before it is
    // the scene's) to judgedMs after it.
    Heard stepsNotIn (const Rig* calm) const
    {
        constexpr std::ptrdiff_t reach = 6;
        const auto from = (std::ptrdiff_t) (eventAt - (size_t) (0.002 * rate));
        const auto to = std::min ((std::ptrdiff_t) (eventAt + (size_t) (judgedMs * 0.001 * rate)),
                                  (std::ptrdiff_t) left.size() - reach - 1);
        Heard heard;
        for (std::ptrdiff_t i = from; i < to; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& x = ch == 0 ? left : right;
                if (! loneStepAt (x.data(), i))
                    continue;
                const auto& calmX = calm == nullptr ? x : (ch == 0 ? calm->left : calm->right);
                if (calm != nullptr && i < (std::ptrdiff_t) calmX.size() - reach && loneStepAt (calmX.data(), i))
                    continue;
                heard.step = { i, x[(size_t) i - 1], x[(size_t) i] };
                heard.channel = ch;
                heard.samplesAfterChange = (long) (i - (std::ptrdiff_t) eventAt);
                return heard;
            }
        return heard;
    }

    std::vector<float> left, right;

private:
    HostHarness& host;
    Setting setting;
    MessageThread messageThread;
    double sinceMessages = 0.0;
    size_t eventAt = 0;  // where the change meets the sound

    double msNow() const { return (double) ((int) left.size() - setting.offset) * 1000.0 / rate; }

    void keep (const juce::AudioBuffer<float>& b)
    {
        left.insert (left.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        right.insert (right.end(), b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples());
    }

    void block (const juce::MidiBuffer& midi = {})
    {
        keep (host.renderBlock (setting.blockSize, midi));
        sinceMessages += setting.blockSize * 1000.0 / rate;
        if (sinceMessages >= 33.0 && messageThread)
        {
            sinceMessages = 0.0;
            messageThread();
        }
    }

    void renderUntil (double ms)
    {
        while (msNow() < ms)
            block();
    }
};

inline std::string stepText (const Heard& h)
{
    if (! h.step.found())
        return "none";
    return "channel " + std::to_string (h.channel) + ", " + std::to_string (h.samplesAfterChange)
           + " samples after the change: " + std::to_string (h.step.from) + " -> " + std::to_string (h.step.to)
           + " (step " + std::to_string (std::fabs (h.step.to - h.step.from)) + ")";
}
} // namespace testsupport::controlchange
