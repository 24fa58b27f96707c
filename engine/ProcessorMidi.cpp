#include "engine/PluginProcessor.h"

namespace
{
bool switchOn (const std::atomic<float>* raw) noexcept
{
    return raw != nullptr && raw->load() > 0.5f;
}

// Writes a flag only when it changes: most blocks leave the holds as they are, and an
// unconditional store would fence every block.
void storeIfChanged (std::atomic<bool>& flag, bool value) noexcept
{
    if (flag.load (std::memory_order_relaxed) != value)
        flag.store (value);
}

// Crash strength of the pads, the keys and the crash switch; note 45 scales by velocity.
constexpr float kFullCrash = 2.4f;
} // namespace

// Audio thread, once per host block. Reads events in place and writes only atomics, its own
// members and the fixed learn ring: no lock, no allocation.
void HowlgateAudioProcessor::handleMidiAndControls (juce::MidiBuffer& midi)
{
    if (! midi.isEmpty())
        midiActivity.store (true);

    for (const auto meta : midi)
    {
        if (meta.numBytes < 3 || meta.data == nullptr)
            continue;

        const int status = meta.data[0] & 0xf0;
        const int channel = meta.data[0] & 0x0f;
        const int data1 = meta.data[1] & 0x7f;
        const int data2 = meta.data[2] & 0x7f;

        const bool isController = status == 0xb0;
        const bool isNoteOn = status == 0x90 && data2 > 0;
        const bool isNoteOff = status == 0x80 || (status == 0x90 && data2 == 0);
        if (! (isController || isNoteOn || isNoteOff))
            continue;

        // MIDI learn sees every controller and note first; a full ring drops the event for
        // learning only.
        if (learnFifo.getFreeSpace() > 0)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            learnFifo.prepareToWrite (1, start1, size1, start2, size2);
            const int slot = size1 > 0 ? start1 : start2;
            if (size1 + size2 > 0)
            {
                learnEvents[slot] = isController ? LearnEvent { data1, channel, data2 }
                                                 : LearnEvent { data1 + 128, channel, isNoteOn ? data2 : 0 };
                learnFifo.finishedWrite (1);
            }
        }

        if (isController)
            continue;

        // The fixed note map, on any channel.
        const int note = data1;
        if (note == 36 || note >= 48)
        {
            if (isNoteOn)
                ++midiTriggerCount;
            else if (midiTriggerCount > 0)
                --midiTriggerCount;
        }
        else if (note == 38) midiWailFast = isNoteOn;
        else if (note == 40) midiWailSlow = isNoteOn;
        else if (note == 41) midiRiseHold = isNoteOn;
        else if (note == 43) midiDiveHold = isNoteOn;
        else if (note == 45)
        {
            if (isNoteOn)
            {
                const float intensity = juce::jlimit (0.05f, 1.0f, (float) data2 * (1.0f / 127.0f)) * 1.8f + 0.6f;
                reverb.kick (intensity);
            }
        }
        else if (note == 47)
        {
            if (isNoteOn)
            {
                delay.feedbackRamp.exchange (0.05f);
                delay.freeze.exchange (true);
            }
            else
            {
                // Letting go of a freeze fades the loop back slowly; engaging it is quick.
                if (delay.freeze.load())
                    delay.feedbackRamp.exchange (2.2f);
                delay.freeze.exchange (false);
            }
        }
    }

    // Holds: host switch OR pad/key OR note, recomputed every block.
    const bool wailFast = switchOn (wailFastParam) || uiWailFast.load() || midiWailFast;
    const bool wailSlow = switchOn (wailSlowParam) || uiWailSlow.load() || midiWailSlow;
    const bool rise = switchOn (riseHoldParam) || uiRiseHold.load() || midiRiseHold;
    const bool dive = switchOn (diveHoldParam) || uiDiveHold.load() || midiDiveHold;
    storeIfChanged (synth.wailFast, wailFast);
    storeIfChanged (synth.wailSlow, wailSlow);
    storeIfChanged (synth.riseHold, rise);
    storeIfChanged (synth.diveHold, dive);

    // Gate edges: each source acts only when it changes, so a gate set elsewhere stays until
    // the next edge. Order: gate switch, trigger notes, holds (holds only with both others off).
    const bool g = switchOn (gateParam);
    const bool t = midiTriggerCount > 0;
    const bool h = wailFast || wailSlow || rise || dive;

    auto openOrClose = [this] (bool on)
    {
        const bool was = synth.active.exchange (on);
        if (on && ! was && synth.lfoRetrig.load())
            synth.restartVoice();
    };

    if (g != prevGateParam)
        openOrClose (g);
    if (t != prevMidiTrigger)
        openOrClose (t);
    if (h != prevAnyHold && ! g && ! t)
        openOrClose (h);

    prevGateParam = g;
    prevMidiTrigger = t;
    prevAnyHold = h;

    // Crash: a rising crash switch, else a pad or key request (which then waits a block).
    const bool c = switchOn (crashParam);
    if (c && ! prevCrashParam)
        reverb.kick (kFullCrash);
    else if (crashRequest.load (std::memory_order_relaxed) && crashRequest.exchange (false))
        reverb.kick (kFullCrash);
    prevCrashParam = c;
}
