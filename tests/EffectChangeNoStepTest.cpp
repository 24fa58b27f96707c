// The effects and the master stage played while sound flows: every echo, spring, send and
// master control changed while the siren sounds and while only the echo and the springs ring
// on, between host blocks and by MIDI arriving inside a block, at the block sizes hosts run.
// None of them may reach the output as a lone one-sample step on either channel.
//
// Each change is judged over the stretch it can still be heard in: the ramp itself and one
// trip round the echo's loop after it, since a step written onto the tape comes back a loop
// later. The same scene rendered with nothing changed must be clean over that stretch too, so
// that a step found belongs to the change.

#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/LoneStep.h"

#include <functional>
#include <string>
#include <vector>

using testsupport::HostHarness;

namespace
{
using P = HowlgateAudioProcessor;

constexpr double rate = 48000.0;
constexpr double echoMs = 120.0;
// Where the change lands, from the gate's press: while the siren is held, or once it has been let
// go (at tailLetGoSeconds, with a short release) and only the echo and the springs ring on. A
// step is looked for over the longest ramp, one echo repeat and some room after it.
constexpr double soundingChangeSeconds = 0.15, tailLetGoSeconds = 0.1, tailChangeSeconds = 0.42;
constexpr double judgedSeconds = 0.2;
constexpr float tailVoiceDecay = 0.05f;

// A learned controller for the rows that a controller plays.
constexpr int learnedCC = 20;

// The scene: the echo on with a short time and a loop that keeps a tail, the springs on.
void setScene (P& p, DubSirenSynth::Engine engine, bool tail)
{
    p.synth.setEngine ((int) engine);
    if (tail)
        p.synth.decay.store (tailVoiceDecay);
    p.delay.setEnabled (true);
    p.delay.setDelayMs ((float) echoMs);
    p.delay.setFeedback (0.6f);
    p.reverb.enabled.store (true);
}

void setHost (P& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void setFreeze (P& p, bool on)
{
    // As the INF pad and the learned switch do: engaging holds quickly, releasing fades back.
    if (on)
        p.delay.feedbackRamp.store (0.05f);
    else if (p.delay.freeze.load())
        p.delay.feedbackRamp.store (2.2f);
    p.delay.freeze.store (on);
}

// An echo whose loop grows on what it repeats and is heard above its usual level: where the
// frozen loop's heard trim, colour and drive differ most from the running loop's, so a freeze
// that switched them at once would step by up to 0.08 while the siren sounds.
void loudEcho (P& p)
{
    p.delay.setFeedback (1.05f);
    p.delay.output.store (1.2f);
}

void setEchoBands (P& p, bool low, bool mid, bool top)
{
    p.delay.bandLow.store (low);
    p.delay.bandMid.store (mid);
    p.delay.bandTop.store (top);
    p.delay.updateBandFilter();
}

void setSpringBands (P& p, bool low, bool mid, bool top)
{
    p.reverb.bandLow.store (low);
    p.reverb.bandMid.store (mid);
    p.reverb.bandTop.store (top);
    p.reverb.updateBandFilter();
}

void setOutputFilter (P& p, bool on, bool highPass, float cutoff)
{
    auto& r = p.reverb;
    if (! r.outFiltEnabled.exchange (on) && on)
        r.outFiltResetState.store (true);
    if (r.outFiltHighPass.exchange (highPass) != highPass)
        r.outFiltResetState.store (true);
    r.outFiltCutoff = cutoff;
    r.outFiltAppliedCutoff.store (cutoff);
    r.outFiltDirty.store (true);
}

// One control: what the scene holds before (set at the start), and the change made while
// sound flows. A row a controller can play names the learn target it is bound to.
struct Row
{
    const char* name;
    std::function<void (P&)> before;
    std::function<void (P&)> change;
    const char* learnTarget = nullptr;
    int controllerValue = 0;  // the controller's value that makes the change
};

std::vector<Row> rows()
{
    const auto nothing = [] (P&) {};
    return {
        // The echo.
        // INF meets a loud echo.
        { "INF on", loudEcho, [] (P& p) { setFreeze (p, true); }, "inf", 127 },
        { "INF off", [] (P& p) { loudEcho (p); setFreeze (p, true); }, [] (P& p) { setFreeze (p, false); }, "inf", 0 },
        { "echo wet 1 to 0.1", nothing, [] (P& p) { setHost (p, "echoWet", 0.1f); }, "echoWet", 13 },
        { "echo wet 0.1 to 1", [] (P& p) { setHost (p, "echoWet", 0.1f); }, [] (P& p) { setHost (p, "echoWet", 1.0f); },
          "echoWet", 127 },
        { "echo output 1 to 0.2", nothing, [] (P& p) { p.delay.output.store (0.2f); } },
        { "echo time 120 to 400 ms", nothing, [] (P& p) { setHost (p, "echoTime", 400.0f); } },
        { "echo feedback 0.6 to 1.1", nothing, [] (P& p) { setHost (p, "echoFb", 1.1f); } },
        { "echo tone dark", nothing, [] (P& p) { p.delay.damp.store (1.0f); p.delay.updateDamp(); } },
        { "echo bands all", nothing, [] (P& p) { setEchoBands (p, true, true, true); } },
        { "echo bands low only", nothing, [] (P& p) { setEchoBands (p, true, false, false); } },
        { "echo off", nothing, [] (P& p) { p.delay.setEnabled (false); } },
        { "echo on", [] (P& p) { p.delay.setEnabled (false); }, [] (P& p) { p.delay.setEnabled (true); } },
        { "wow depth 0.4 to 2 ms", nothing, [] (P& p) { p.delay.wowDepth.store (2.0f); } },
        { "flutter depth to 0.5 ms", nothing, [] (P& p) { p.delay.flutterDepth.store (0.5f); } },
        { "wow rate to 3 Hz", nothing, [] (P& p) { p.delay.wowRate.store (3.0f); } },
        { "tape drive 1.5 to 4", nothing, [] (P& p) { p.delay.saturation.store (4.0f); } },
        { "tape drive 1.5 to 0", nothing, [] (P& p) { p.delay.saturation.store (0.0f); } },
        { "head low-pass to 1 kHz", nothing, [] (P& p) { p.delay.tapeLPFreq.store (1000.0f); p.delay.updateTapeFilters(); p.delay.updateDamp(); } },
        { "sample-and-hold on", nothing, [] (P& p) { p.delay.sandHOn.store (true); } },
        { "sample-and-hold off", [] (P& p) { p.delay.sandHOn.store (true); }, [] (P& p) { p.delay.sandHOn.store (false); } },
        { "SPIN pressed", nothing, [] (P& p) { p.delay.beginThrow(); } },
        { "SPIN let go", [] (P& p) { p.delay.beginThrow(); }, [] (P& p) { p.delay.endThrow(); } },

        // The springs.
        { "spring mix 0.33 to 1", nothing, [] (P& p) { setHost (p, "spMix", 1.0f); }, "spMix", 127 },
        { "spring mix 1 to 0", [] (P& p) { setHost (p, "spMix", 1.0f); }, [] (P& p) { setHost (p, "spMix", 0.0f); } },
        { "spring decay to 1", nothing, [] (P& p) { setHost (p, "spDecay", 1.0f); } },
        { "spring tone", nothing, [] (P& p) { p.reverb.damping.store (0.9f); p.reverb.tankTone.store (0.1f); } },
        { "spring width 1 to 0", nothing, [] (P& p) { p.reverb.width.store (0.0f); p.reverb.tankWidth.store (0.0f); } },
        { "spring dispersion", nothing, [] (P& p) { p.reverb.dispersion = 0.0f; p.reverb.tankDispersion.store (0.0f); } },
        { "spring drive", nothing, [] (P& p) { p.reverb.dwell.store (1.0f); } },
        { "spring bands low only", nothing, [] (P& p) { setSpringBands (p, true, false, false); } },
        { "spring off", nothing, [] (P& p) { p.reverb.enabled.store (false); } },
        { "spring on", [] (P& p) { p.reverb.enabled.store (false); }, [] (P& p) { p.reverb.enabled.store (true); } },
        { "spring filter on", nothing, [] (P& p) { setOutputFilter (p, true, false, 800.0f); } },
        { "spring filter off", [] (P& p) { setOutputFilter (p, true, false, 800.0f); },
          [] (P& p) { setOutputFilter (p, false, false, 800.0f); } },
        { "spring filter low to high", [] (P& p) { setOutputFilter (p, true, false, 800.0f); },
          [] (P& p) { setOutputFilter (p, true, true, 800.0f); } },
        { "spring filter detent", [] (P& p) { setOutputFilter (p, true, false, 6000.0f); p.reverb.outFiltStepped.store (true); },
          [] (P& p) { setOutputFilter (p, true, false, 300.0f); } },
        // The panel marks the request before it stores the cutoff: the audio thread can take the
        // request first and meet the new cutoff only in the filter's glide.
        { "spring filter detent met in the glide", [] (P& p) { setOutputFilter (p, true, false, 6000.0f); p.reverb.outFiltStepped.store (true); },
          [] (P& p) { p.reverb.outFiltCutoff = 300.0f; p.reverb.outFiltAppliedCutoff.store (300.0f); } },
        { "spring main sends", nothing, [] (P& p) { p.reverb.send1.store (true); } },
        { "CRASH", nothing, [] (P& p) { p.reverb.kick (1.0f); } },

        // The siren's sends and the dry mute.
        { "echo send 1 to 0", nothing, [] (P& p) { setHost (p, "dlySend", 0.0f); }, "dlySend", 0 },
        { "echo send 0 to 1", [] (P& p) { setHost (p, "dlySend", 0.0f); }, [] (P& p) { setHost (p, "dlySend", 1.0f); } },
        { "reverb send 0.75 to 0", nothing, [] (P& p) { setHost (p, "rvbSend", 0.0f); }, "rvbSend", 0 },
        { "reverb send 0 to 1", [] (P& p) { setHost (p, "rvbSend", 0.0f); }, [] (P& p) { setHost (p, "rvbSend", 1.0f); } },
        { "dry mute", nothing, [] (P& p) { p.audioEngine.dryMute.store (true); }, "mute", 127 },

        // The master stage.
        { "master level 1 to 0.3", nothing, [] (P& p) { p.audioEngine.masterGain = 0.3f; } },
        { "limiter ceiling 0.977 to 0.2", nothing, [] (P& p) { p.limiter.ceiling.store (0.2f); } },
        { "limiter ceiling 0.2 to 0.977", [] (P& p) { p.limiter.ceiling.store (0.2f); }, [] (P& p) { p.limiter.ceiling.store (0.977f); } },
        { "limiter off", [] (P& p) { p.limiter.ceiling.store (0.2f); }, [] (P& p) { p.limiter.enabled.store (false); } },
        // The limiting is never switched on while sound flows: no control and no document
        // switches it off, and switched on it guards at once.
        { "limiter attack 0.5 to 5 ms", [] (P& p) { p.limiter.ceiling.store (0.2f); }, [] (P& p) { p.limiter.attackMs.store (5.0f); } },
        { "limiter release", [] (P& p) { p.limiter.ceiling.store (0.2f); },
          [] (P& p) { p.limiter.releaseMs.store (10.0f); p.limiter.releaseCoef.store (BrickwallLimiter::releaseCoefFor (10.0f, rate)); } },
    };
}

enum class Moment { sounding, tail };
enum class Way { betweenBlocks, midiInsideBlock };

struct Case
{
    DubSirenSynth::Engine engine;
    Moment moment;
    int block;
};

struct Rendered
{
    std::vector<float> channel[2];
    int changeAt = 0;  // the first sample of the block the change lands in
};

// The scene through the processor, the change (if any) made in the block that starts first at
// or after its moment. `lead` samples rendered before the scene starts move the change to
// another phase of the sound, and a MIDI change sits that far into its block.
Rendered render (const Case& c, const Row* row, Way way, int lead, bool effectsOn = true)
{
    const int offset = lead % c.block;
    HostHarness h (rate, c.block);
    P& p = h.processor();
    const bool tail = c.moment == Moment::tail;
    setScene (p, c.engine, tail);
    if (! effectsOn)
    {
        p.delay.setEnabled (false);
        p.reverb.enabled.store (false);
    }
    if (row != nullptr)
    {
        row->before (p);
        if (row->learnTarget != nullptr)
        {
            MidiLearn::Mapping m;
            m.cc = learnedCC;
            m.param = row->learnTarget;
            p.midiLearn.mappings[MidiLearn::mappingKey (-1, learnedCC)] = m;
        }
    }

    const double changeSeconds = tail ? tailChangeSeconds : soundingChangeSeconds;
    const int total = (int) (rate * (changeSeconds + judgedSeconds)) + c.block;
    const int changeBlock = ((int) (rate * changeSeconds) + c.block - 1) / c.block;
    const int releaseBlock = tail ? ((int) (rate * tailLetGoSeconds) + c.block - 1) / c.block : -1;
    Rendered r;
    if (lead > 0)
        h.renderBlock (lead);
    p.synth.holdGate (DubSirenSynth::heldByTrigger, true);
    for (int b = 0, done = 0; done < total; ++b, done += c.block)
    {
        if (b == releaseBlock)
            p.synth.holdGate (DubSirenSynth::heldByTrigger, false);
        juce::MidiBuffer midi;
        if (row != nullptr && b == changeBlock)
        {
            r.changeAt = done;
            if (way == Way::betweenBlocks || row->learnTarget == nullptr)
                row->change (p);
            else if (std::string (row->learnTarget) == "inf")
                midi.addEvent (row->controllerValue > 0 ? juce::MidiMessage::noteOn (1, 47, (juce::uint8) 100)
                                                         : juce::MidiMessage::noteOff (1, 47),
                               offset);
            else
                midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedCC, row->controllerValue), offset);
        }
        // The INF row's controller starts out held, as the pad would be.
        if (row != nullptr && b == 0 && way == Way::midiInsideBlock && std::string (row->name) == "INF off")
            midi.addEvent (juce::MidiMessage::noteOn (1, 47, (juce::uint8) 100), 0);
        const auto& out = h.renderBlock (c.block, midi);
        // A learned controller reaches its target through the message thread's next tick.
        if (row != nullptr && b == changeBlock && way == Way::midiInsideBlock)
            h.runTimer();
        for (int ch = 0; ch < 2; ++ch)
            r.channel[ch].insert (r.channel[ch].end(), out.getReadPointer (ch), out.getReadPointer (ch) + c.block);
    }
    if (row == nullptr)
        r.changeAt = changeBlock * c.block;
    return r;
}

// The first lone step of either channel over the judged stretch, as text; empty when none.
std::string loneStepIn (const Rendered& r)
{
    const int from = std::max (0, r.changeAt - 16);
    const int to = std::min ((int) r.channel[0].size(), r.changeAt + (int) (rate * judgedSeconds));
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto step = testsupport::firstLoneStep (r.channel[ch].data() + from, (std::size_t) (to - from));
        if (step.found())
            return "channel " + std::to_string (ch) + " at " + std::to_string (from + step.at - r.changeAt)
                   + " samples from the change: " + std::to_string (step.from) + " -> " + std::to_string (step.to)
                   + " (step " + std::to_string (std::abs (step.to - step.from)) + ")";
    }
    return {};
}

std::string describe (const Case& c)
{
    return std::string (c.engine == DubSirenSynth::Engine::classic ? "QX2" : "QX1")
           + (c.moment == Moment::sounding ? ", siren sounding" : ", echo tail") + ", block " + std::to_string (c.block);
}

void PrintTo (const Case& c, std::ostream* os) { *os << describe (c); }

class EffectChangeNoStep : public ::testing::TestWithParam<Case>
{
};

TEST_P (EffectChangeNoStep, NoControlReachesTheOutputAsALoneStep)
{
    const Case c = GetParam();
    const Rendered steady = render (c, nullptr, Way::betweenBlocks, 0);
    ASSERT_EQ (loneStepIn (steady), "") << describe (c) << ": the scene steps with nothing changed";
    // Nor does the siren alone, which a change that takes an effect away lays bare.
    ASSERT_EQ (loneStepIn (render (c, nullptr, Way::betweenBlocks, 0, false)), "")
        << describe (c) << ": the dry siren steps by itself";

    // The scene carries sound where it is judged: the siren or the echo's tail.
    float peak = 0.0f;
    for (int i = steady.changeAt; i < steady.changeAt + (int) (0.1 * rate); ++i)
        peak = std::max (peak, std::abs (steady.channel[0][(size_t) i]));
    ASSERT_GT (peak, 0.1f) << describe (c);

    const std::vector<int> leads = c.block == 32 ? std::vector<int> { 0, 13 }
                                   : c.block == 256 ? std::vector<int> { 0, 97, 201 } : std::vector<int> { 0, 389, 811 };
    for (const auto& row : rows())
        for (const int lead : leads)
        {
            const std::string between = loneStepIn (render (c, &row, Way::betweenBlocks, lead));
            EXPECT_EQ (between, "") << row.name << ", between blocks, lead " << lead << ", " << describe (c);
            if (row.learnTarget == nullptr)
                continue;
            const std::string inside = loneStepIn (render (c, &row, Way::midiInsideBlock, lead + 1));
            EXPECT_EQ (inside, "") << row.name << ", by MIDI at " << (lead + 1) % c.block << ", " << describe (c);
        }
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const auto engine : { DubSirenSynth::Engine::transistor, DubSirenSynth::Engine::classic })
        for (const auto moment : { Moment::sounding, Moment::tail })
            for (const int block : { 32, 256, 1024 })
                all.push_back ({ engine, moment, block });
    return all;
}

INSTANTIATE_TEST_SUITE_P (EveryEffectControl, EffectChangeNoStep, ::testing::ValuesIn (cases()),
                          [] (const ::testing::TestParamInfo<Case>& param)
                          {
                              const Case& c = param.param;
                              return std::string (c.engine == DubSirenSynth::Engine::classic ? "QX2" : "QX1")
                                     + (c.moment == Moment::sounding ? "Sounding" : "Tail") + "Block"
                                     + std::to_string (c.block);
                          });
} // namespace
