#include "engine/PluginProcessor.h"

#include <limits>

// Audio thread, once per host block (the merge again where a shortest hold ends inside one).
// Everything here reads events in place and writes only atomics, the processor's own members
// and the fixed learn ring: no lock, no allocation.

namespace
{
using P = HowlgateAudioProcessor;

// The fixed note map, on any channel.
namespace note
{
constexpr int trigger = 36;          // so is every note from firstUpperTrigger up
constexpr int firstUpperTrigger = 48;
constexpr int wailFast = 38;
constexpr int wailSlow = 40;
constexpr int rise = 41;
constexpr int dive = 43;
constexpr int crash = 45;            // crash strength by velocity
constexpr int freeze = 47;           // held: the echo loop freezes
} // namespace note

// Crash strength of the pads, the keys and the crash switch; the crash note scales by velocity.
constexpr float kFullCrash = 2.4f;

// A controller or a note, the only events the instrument plays.
struct Event
{
    bool isController;
    bool isNoteOn;
    int channel;
    int number;  // controller or note number
    int value;   // controller value or velocity
};

bool parse (const juce::MidiMessageMetadata& meta, Event& event) noexcept
{
    if (meta.numBytes < 3 || meta.data == nullptr)
        return false;

    const int status = meta.data[0] & 0xf0;
    const int data2 = meta.data[2] & 0x7f;
    const bool isController = status == 0xb0;
    const bool isNoteOn = status == 0x90 && data2 > 0;
    const bool isNoteOff = status == 0x80 || (status == 0x90 && data2 == 0);
    event = { isController, isNoteOn, meta.data[0] & 0x0f, meta.data[1] & 0x7f, data2 };
    return isController || isNoteOn || isNoteOff;
}

// MIDI learn sees every controller and note first; a full ring drops the event for learning
// only. Notes go in as number + 128, a note-off with value 0.
void queueForLearn (P& p, const Event& e) noexcept
{
    if (p.learnFifo.getFreeSpace() <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    p.learnFifo.prepareToWrite (1, start1, size1, start2, size2);
    const int slot = size1 > 0 ? start1 : start2;
    if (size1 + size2 > 0)
    {
        p.learnEvents[slot] = e.isController ? P::LearnEvent { e.number, e.channel, e.value }
                                             : P::LearnEvent { e.number + 128, e.channel, e.isNoteOn ? e.value : 0 };
        p.learnFifo.finishedWrite (1);
    }
}

bool isTriggerNote (int n) noexcept { return n == note::trigger || n >= note::firstUpperTrigger; }

void playNote (P& p, const Event& e) noexcept
{
    const int n = e.number;
    const bool on = e.isNoteOn;
    if (isTriggerNote (n))
    {
        if (on)
            ++p.midiTriggerCount;
        else if (p.midiTriggerCount > 0)
            --p.midiTriggerCount;
    }
    else if (n == note::wailFast) p.midiWailFast = on;
    else if (n == note::wailSlow) p.midiWailSlow = on;
    else if (n == note::rise) p.midiRiseHold = on;
    else if (n == note::dive) p.midiDiveHold = on;
    else if (n == note::crash)
    {
        if (on)
            p.reverb.kick (juce::jlimit (0.05f, 1.0f, (float) e.value * (1.0f / 127.0f)) * 1.8f + 0.6f);
    }
    else if (n == note::freeze)
    {
        auto& d = p.delay;
        if (on)
        {
            d.feedbackRamp.exchange (0.05f);
            d.freeze.exchange (true);
        }
        else
        {
            // Letting go of a freeze fades the loop back slowly; engaging it is quick.
            if (d.freeze.load())
                d.feedbackRamp.exchange (2.2f);
            d.freeze.exchange (false);
        }
    }
}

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

void openOrClose (P& p, bool on) noexcept
{
    const bool was = p.synth.active.exchange (on);
    if (on && ! was && p.synth.lfoRetrig.load())
        p.synth.restartVoice();
}
} // namespace

void HowlgateAudioProcessor::handleMidiAndControls (juce::MidiBuffer& midi)
{
    if (! midi.isEmpty())
        midiActivity.store (true);

    bool triggerPressed = false;
    for (const auto meta : midi)
    {
        Event event;
        if (! parse (meta, event))
            continue;
        queueForLearn (*this, event);
        if (! event.isController)
        {
            playNote (*this, event);
            if (event.isNoteOn)
            {
                startShortestHold (event.number);
                triggerPressed = triggerPressed || isTriggerNote (event.number);
            }
        }
    }

    // The gate switch is pressed as a key is (a learned TRIGGER controller plays it).
    const bool gateSwitch = switchOn (gateParam);
    triggerPressed = triggerPressed || (gateSwitch && ! prevGateSwitch);
    prevGateSwitch = gateSwitch;

    takePlayedControls();
    mergeControls();

    // Every press of a trigger restarts the voice, also one that finds the gate open already
    // (held by another source), as a press of the panel's trigger does. A press that opened the
    // gate restarted it in the merge; doing it again before any sample changes nothing.
    if (triggerPressed && synth.active.load() && synth.lfoRetrig.load())
        synth.restartVoice();

    // Crash: a rising crash switch, else a pad or key request (which then waits a block).
    const bool c = switchOn (crashParam);
    if (c && ! prevCrashParam)
        reverb.kick (kFullCrash);
    else if (crashRequest.load (std::memory_order_relaxed) && crashRequest.exchange (false))
        reverb.kick (kFullCrash);
    prevCrashParam = c;
}

//==============================================================================
// What the editor plays

std::atomic<bool>& HowlgateAudioProcessor::uiHoldFlag (UiHold hold) noexcept
{
    switch (hold)
    {
        case UiHold::wailSlow: return uiWailSlow;
        case UiHold::rise: return uiRiseHold;
        case UiHold::dive: return uiDiveHold;
        case UiHold::wailFast: break;
    }
    return uiWailFast;
}

void HowlgateAudioProcessor::playUiHold (UiHold hold, bool down) noexcept
{
    if (down)
        uiHoldPresses.fetch_or (1u << (int) hold);
    uiHoldFlag (hold).store (down);
}

// Each press since the last block is heard from this block on for at least the shortest hold,
// whether or not its release has come already.
void HowlgateAudioProcessor::takePlayedControls() noexcept
{
    auto& p = played;
    p.held[PlayedControls::gate] = synth.gateHeldFromPanel();
    if (synth.takeGatePress())
        p.pressLeft[PlayedControls::gate] = p.shortestHoldSamples;

    const uint32_t presses = uiHoldPresses.load (std::memory_order_relaxed) != 0 ? uiHoldPresses.exchange (0) : 0;
    for (const auto hold : { UiHold::wailFast, UiHold::wailSlow, UiHold::rise, UiHold::dive })
    {
        const int source = PlayedControls::source (hold);
        p.held[source] = uiHoldFlag (hold).load();
        if ((presses & (1u << (int) hold)) != 0)
            p.pressLeft[source] = p.shortestHoldSamples;
    }
}

// A trigger or hold note is a press too: let go within the same block, it is still heard.
void HowlgateAudioProcessor::startShortestHold (int noteNumber) noexcept
{
    auto& p = played;
    const auto start = [&p] (int source) { p.pressLeft[source] = p.shortestHoldSamples; };
    if (isTriggerNote (noteNumber))
        start (PlayedControls::gate);
    else if (noteNumber == note::wailFast) start (PlayedControls::source (UiHold::wailFast));
    else if (noteNumber == note::wailSlow) start (PlayedControls::source (UiHold::wailSlow));
    else if (noteNumber == note::rise) start (PlayedControls::source (UiHold::rise));
    else if (noteNumber == note::dive) start (PlayedControls::source (UiHold::dive));
}

int HowlgateAudioProcessor::PlayedControls::samplesToNextEnd() const noexcept
{
    int next = std::numeric_limits<int>::max();
    for (int left : pressLeft)
        if (left > 0)
            next = juce::jmin (next, left);
    return next;
}

bool HowlgateAudioProcessor::PlayedControls::pass (int numSamples) noexcept
{
    bool ended = false;
    for (int& left : pressLeft)
    {
        if (left <= 0)
            continue;
        left = juce::jmax (0, left - numSamples);
        ended = ended || left == 0;
    }
    return ended;
}

// The holds: host switch OR the editor (held, or within a press's shortest hold) OR note.
// The gate is open while any source holds it: the gate switch, a trigger note, a hold, or the
// siren panel (its trigger, its TRIGGER button, the HOLD latch). Only the merged gate's edges
// are written, so a gate set elsewhere stays until the next edge.
void HowlgateAudioProcessor::mergeControls() noexcept
{
    using PC = PlayedControls;
    const bool wailFast = switchOn (wailFastParam) || played.holds (PC::source (UiHold::wailFast)) || midiWailFast;
    const bool wailSlow = switchOn (wailSlowParam) || played.holds (PC::source (UiHold::wailSlow)) || midiWailSlow;
    const bool rise = switchOn (riseHoldParam) || played.holds (PC::source (UiHold::rise)) || midiRiseHold;
    const bool dive = switchOn (diveHoldParam) || played.holds (PC::source (UiHold::dive)) || midiDiveHold;
    storeIfChanged (synth.wailFast, wailFast);
    storeIfChanged (synth.wailSlow, wailSlow);
    storeIfChanged (synth.riseHold, rise);
    storeIfChanged (synth.diveHold, dive);

    const bool open = switchOn (gateParam) || midiTriggerCount > 0 || wailFast || wailSlow || rise || dive
                      || played.holds (PC::gate);
    if (open != prevGateOpen)
        openOrClose (*this, open);
    prevGateOpen = open;
}
