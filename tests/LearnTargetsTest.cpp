/*
 * Tests the 25 MIDI-learn targets the processor registers: their names and kinds, the value curves
 * of the engine-only targets, host-parameter targets, toggles, momentary switches and note
 * bindings. bind leaves exactly one mapping, controller 1 on channel 0, and cc feeds a value to it
 * through processCC, which passes value / 127 to the target's setter. Host targets go through the
 * parameter tree, so the engine sees them only through the bridges. Engine targets write synth
 * atomics directly. Freeze and mute flip state without marking the engine dirty.
 */
#include <gtest/gtest.h>

#include "support/HostHarness.h"

#include <cmath>
#include <functional>
#include <limits>

using testsupport::HostHarness;

namespace
{
// Binds controller 1 on channel 0 to a target, as a completed learn would.
void bind (HowlgateAudioProcessor& p, const char* id, int mode = -1)
{
    // Clearing first means repeated binds in one test never leave an older mapping behind.
    p.midiLearn.mappings.clear();
    // Mode -1 is the default behaviour; a mode of 0 runs the target in toggle mode.
    ASSERT_TRUE (p.midiLearn.insertMapping ({ 0, 1, id, mode }));
}

void cc (HowlgateAudioProcessor& p, int value)
{
    // The arguments are controller, channel and value byte.
    p.midiLearn.processCC (1, 0, value);
}
} // namespace

// 25 targets: the 11 bridged ones, 6 switches, 6 engine-only ones, freeze and mute. Learn names
// may differ from the host names.
TEST (LearnTargets, TwentyFiveTargetsWithNamesAndKinds)
{
    enum Kind { continuous, momentary, toggle };
    struct Row { const char* id; const char* name; Kind kind; };
    const Row rows[] = {
        { "sirenVol", "Siren Level", continuous }, { "dlySend", "Delay Send", continuous },
        { "rvbSend", "Reverb Send", continuous }, { "kv2Pitch", "Frequency", continuous },
        { "kv2Speed", "Speed", continuous }, { "kv2Depth", "Depth", continuous },
        { "echoTime", "Echo Time", continuous }, { "echoFb", "Echo Feedback", continuous },
        { "echoWet", "Echo Wet", continuous }, { "spDecay", "Spring Decay", continuous },
        { "spMix", "Spring Mix", continuous }, { "gate", "Trigger", momentary },
        { "wailFast", "Wail Fast", momentary }, { "wailSlow", "Wail Slow", momentary },
        { "riseHold", "Rise", momentary }, { "diveHold", "Dive", momentary },
        { "crash", "Crash", momentary }, { "kv2Charge", "Charge", continuous },
        { "kv2Fall", "Fall", continuous }, { "kv2Shape", "Shape", continuous },
        { "kv2Tone", "Tone", continuous }, { "kv2Drive", "Drive", continuous },
        { "kv2Decay", "Decay", continuous }, { "inf", "Echo Freeze", toggle },
        { "mute", "Dry Mute", toggle },
    };
    HowlgateAudioProcessor p;
    // A fresh processor has its targets registered and no mappings yet.
    EXPECT_EQ (p.midiLearn.params.size(), 25u);
    EXPECT_TRUE (p.midiLearn.mappings.empty());
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        const auto it = p.midiLearn.params.find (r.id);
        ASSERT_NE (it, p.midiLearn.params.end());
        EXPECT_EQ (it->second.name, juce::String (r.name));
        // toggle and momentary are separate flags; a continuous target has neither set.
        EXPECT_EQ (it->second.toggle, r.kind == toggle);
        EXPECT_EQ (it->second.momentary, r.kind == momentary);
        EXPECT_TRUE ((bool) it->second.set);
        EXPECT_TRUE ((bool) it->second.get);
    }
}

// Controller bytes map through fixed curves on x = v / 127.
TEST (LearnTargets, EngineCurves)
{
    using Field = std::function<float (HowlgateAudioProcessor&)>;
    const Field charge = [] (auto& p) { return p.synth.ruCharge.load(); };
    const Field fall = [] (auto& p) { return p.synth.ruFall.load(); };
    const Field shape = [] (auto& p) { return p.synth.ruPW.load(); };
    const Field tone = [] (auto& p) { return p.synth.ruTone.load(); };
    const Field drive = [] (auto& p) { return p.synth.ruDrive.load(); };
    const Field decay = [] (auto& p) { return p.synth.decay.load(); };

    struct Case { const char* id; int value; Field field; double expected; };
    // Charge and fall follow 5 × 2400^x ms: 64 gives 5 × 2400^0.504 ≈ 252.57. Tone follows 500 ×
    // 2^(4x), so 32 gives about 1005.5 Hz. Shape and decay are linear.
    const Case cases[] = {
        { "kv2Charge", 64, charge, 5.0 * std::pow (2400.0, 64.0 / 127.0) },  // about 252.57 ms
        { "kv2Charge", 0, charge, 5.0 },
        { "kv2Charge", 127, charge, 12000.0 },
        { "kv2Fall", 64, fall, 5.0 * std::pow (2400.0, 64.0 / 127.0) },
        { "kv2Fall", 127, fall, 12000.0 },
        { "kv2Shape", 0, shape, 0.08 },
        { "kv2Shape", 127, shape, 0.97 },
        { "kv2Shape", 64, shape, 0.08 + 0.89 * 64.0 / 127.0 },
        { "kv2Tone", 0, tone, 500.0 },
        { "kv2Tone", 127, tone, 8000.0 },
        { "kv2Tone", 32, tone, 500.0 * std::pow (2.0, 4.0 * 32.0 / 127.0) },
        { "kv2Drive", 0, drive, 1.0 },
        { "kv2Drive", 127, drive, 8.0 },
        { "kv2Decay", 0, decay, 0.01 },
        { "kv2Decay", 127, decay, 5.0 },
        { "kv2Decay", 100, decay, 0.01 + 4.99 * 100.0 / 127.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " at " << c.value);
        HowlgateAudioProcessor p;
        bind (p, c.id);
        cc (p, c.value);
        // The tolerance is relative, 3e-6 of the expected value.
        EXPECT_NEAR (c.field (p), c.expected, 3.0e-6 * c.expected);
        EXPECT_TRUE (p.engineDirty.load());
    }
}

// 5 × e^(7.7832 × 0.50394) = 5 × 50.51 ≈ 252.57.
TEST (LearnTargets, ChargeAtCentreIsAbout252Ms)
{
    HowlgateAudioProcessor p;
    bind (p, "kv2Charge");
    cc (p, 64);
    EXPECT_NEAR (p.synth.ruCharge.load(), 252.57f, 0.01f);
}

// Each getter must return the normalised value its setter was given, to within 1e-5.
TEST (LearnTargets, EngineGettersInvertTheirSetters)
{
    HowlgateAudioProcessor p;
    for (const char* id : { "kv2Charge", "kv2Fall", "kv2Shape", "kv2Tone", "kv2Drive", "kv2Decay" })
    {
        SCOPED_TRACE (id);
        const auto& target = p.midiLearn.params.at (id);
        for (float v : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
        {
            target.set (v);
            EXPECT_NEAR (target.get(), v, 1.0e-5f);
        }
    }
}

// In toggle mode a press moves the target to whichever end lies away from where it is now.
TEST (LearnTargets, EngineTargetInToggleModeFlipsBetweenEnds)
{
    // A session mapping may run any target in toggle mode.
    HowlgateAudioProcessor p;
    // Mode 0 puts this mapping in toggle mode.
    bind (p, "kv2Tone", 0);
    cc (p, 127);
    // 4000 Hz is x = log2(8) / 4 = 0.75, above 0.5, so the first press goes to the bottom, 500 Hz.
    EXPECT_FLOAT_EQ (p.synth.ruTone.load(), 500.0f) << "4000 Hz sits above the middle of the curve";
    cc (p, 0);
    cc (p, 127);
    EXPECT_FLOAT_EQ (p.synth.ruTone.load(), 8000.0f);
}

// Engine setters clamp x to 0..1 before the curve and ignore non-finite input.
TEST (LearnTargets, EngineSettersClampWhereTheCurveSaysAndIgnoreNonFinite)
{
    HowlgateAudioProcessor p;
    auto& params = p.midiLearn.params;
    // 3.0 clamps to 1, giving 12000 ms; −1 gives 500 Hz, and 2.0 gives the top decay, 5.
    params.at ("kv2Charge").set (3.0f);
    EXPECT_FLOAT_EQ (p.synth.ruCharge.load(), 12000.0f);
    params.at ("kv2Tone").set (-1.0f);
    EXPECT_FLOAT_EQ (p.synth.ruTone.load(), 500.0f);
    params.at ("kv2Decay").set (2.0f);
    EXPECT_FLOAT_EQ (p.synth.decay.load(), 5.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* id : { "kv2Charge", "kv2Fall", "kv2Shape", "kv2Tone", "kv2Drive", "kv2Decay" })
    {
        SCOPED_TRACE (id);
        const float before = params.at (id).get();
        // NaN leaves each engine target exactly as it was.
        params.at (id).set (nan);
        EXPECT_FLOAT_EQ (params.at (id).get(), before);
    }
}

// echoTime is a host target, so the controller sets the normalised parameter, and the bridge then
// converts through the skew.
TEST (LearnTargets, EchoTimeGoesThroughTheSkewedParameterToTheEcho)
{
    HostHarness host (48000.0, 512);
    auto& p = host.processor();
    bind (p, "echoTime");
    cc (p, 64);
    auto* param = p.apvts.getParameter ("echoTime");
    // The parameter holds 64/127 ≈ 0.5039 unchanged.
    EXPECT_FLOAT_EQ (param->getValue(), 64.0f / 127.0f);

    // 10 + 1990 x p^(1/skew), skew for a centre of 375.
    const double skew = std::log (0.5) / std::log (365.0 / 1990.0);
    // ln 0.50394 / 0.4087 ≈ −1.677, and e^(−1.677) ≈ 0.187; 0.187 × 1990 + 10 ≈ 382.07 ms.
    const double expectedMs = 10.0 + 1990.0 * std::pow (64.0 / 127.0, 1.0 / skew);
    EXPECT_NEAR (p.delay.delayMs.load(), expectedMs, 1.0e-3);
    // The delay length in samples is derived from delayMs.
    EXPECT_NEAR (p.delay.delayMs.load(), 382.07, 0.05);
    EXPECT_EQ (p.delay.delaySamples.load(), p.delay.msToSamples (p.delay.delayMs.load()));
    EXPECT_TRUE (p.engineDirty.load());
}

// A full controller reaches the range top and 0 reaches the range start, for example 2200 and 40
// Hz for kv2Pitch.
TEST (LearnTargets, ContinuousHostTargetsFollowTheController)
{
    struct Case { const char* id; std::function<float (HowlgateAudioProcessor&)> field; float atFull; float atZero; };
    const Case cases[] = {
        { "sirenVol", [] (auto& p) { return p.synth.volume.load(); }, 1.0f, 0.0f },
        { "dlySend", [] (auto& p) { return p.audioEngine.delaySend.load(); }, 1.0f, 0.0f },
        { "rvbSend", [] (auto& p) { return p.audioEngine.reverbSend.load(); }, 1.0f, 0.0f },
        { "kv2Pitch", [] (auto& p) { return p.synth.ruPitch.load(); }, 2200.0f, 40.0f },
        { "kv2Speed", [] (auto& p) { return p.synth.ruRate.load(); }, 30.0f, 0.03f },
        { "kv2Depth", [] (auto& p) { return p.synth.ruDepth.load(); }, 44.0f, 0.0f },
        { "echoFb", [] (auto& p) { return p.delay.feedback.load(); }, 1.15f, 0.0f },
        { "echoWet", [] (auto& p) { return p.delay.mix.load(); }, 1.0f, 0.0f },
        { "spDecay", [] (auto& p) { return p.reverb.roomSize.load(); }, 1.0f, 0.0f },
        { "spMix", [] (auto& p) { return p.reverb.wetLevel.load(); }, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        HowlgateAudioProcessor p;
        bind (p, c.id);
        cc (p, 127);
        // The tolerance is relative to the full value, with an absolute floor of 1e-5.
        EXPECT_NEAR (c.field (p), c.atFull, 1.0e-5f * std::max (1.0f, c.atFull));
        cc (p, 0);
        EXPECT_NEAR (c.field (p), c.atZero, 1.0e-6f);
    }
}

// Host targets clamp to 0..1, and unlike the engine targets they turn NaN into 0.
TEST (LearnTargets, HostTargetsClampTheirInput)
{
    HowlgateAudioProcessor p;
    p.midiLearn.params.at ("kv2Depth").set (4.0f);
    EXPECT_FLOAT_EQ (p.apvts.getParameter ("kv2Depth")->getValue(), 1.0f);
    p.midiLearn.params.at ("kv2Depth").set (std::numeric_limits<float>::quiet_NaN());
    // NaN lands as normalised 0 and reaches the engine as depth 0.
    EXPECT_FLOAT_EQ (p.apvts.getParameter ("kv2Depth")->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (p.synth.ruDepth.load(), 0.0f);

    // The gate switch reads 0.7 as on and 0.5 as off.
    auto& gate = p.midiLearn.params.at ("gate");
    gate.set (0.7f);
    EXPECT_FLOAT_EQ (p.gateParam->load(), 1.0f);
    gate.set (0.5f);
    EXPECT_FLOAT_EQ (p.gateParam->load(), 0.0f);
}

// Freeze flips on presses and swaps the feedback ramp, without marking the engine dirty.
TEST (LearnTargets, FreezeToggle)
{
    HowlgateAudioProcessor p;
    auto& d = p.delay;
    bind (p, "inf");

    d.feedbackRamp = 1.0f;
    cc (p, 127);
    EXPECT_TRUE (d.freeze.load());
    // Freezing sets the short 0.05 ramp.
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.05f);
    EXPECT_FALSE (p.engineDirty.load());

    cc (p, 0);
    EXPECT_TRUE (d.freeze.load()) << "a toggle acts on presses only";
    cc (p, 127);
    EXPECT_FALSE (d.freeze.load());
    // Unfreezing sets the long 2.2 ramp.
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 2.2f);

    d.feedbackRamp = 0.3f;
    p.midiLearn.params.at ("inf").set (0.0f);
    // set(0) while already off changes nothing, the ramp included.
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.3f) << "off while off leaves the ramp";
    EXPECT_FALSE (p.engineDirty.load());
}

// Each press and release flips dryMute once. Sends, freeze and engineDirty stay as they were.
TEST (LearnTargets, MuteFlipsOnlyTheDryMute)
{
    HowlgateAudioProcessor p;
    bind (p, "mute");
    const float delaySend = p.audioEngine.delaySend.load();
    const float reverbSend = p.audioEngine.reverbSend.load();
    for (bool expected : { true, false, true })
    {
        cc (p, 127);
        cc (p, 0);
        EXPECT_EQ (p.audioEngine.dryMute.load(), expected);
    }
    EXPECT_FALSE (p.engineDirty.load());
    EXPECT_FALSE (p.delay.freeze.load());
    EXPECT_EQ (p.audioEngine.delaySend.load(), delaySend);
    EXPECT_EQ (p.audioEngine.reverbSend.load(), reverbSend);
}

// In learn mode a note binds the armed target, and after that the note's on and off drive it.
TEST (LearnTargets, GateLearnedToAPadNoteOpensAndClosesTheVoice)
{
    HostHarness host;
    auto& p = host.processor();

    // Arm "gate" and hit pad note 37 (which the fixed note map leaves alone) on channel 10.
    p.midiLearn.learnActive = true;
    // learnActive, learning and learnTarget together arm the learn for "gate".
    p.midiLearn.learning = true;
    p.midiLearn.learnTarget = "gate";
    // Channel 10 is passed as the third argument; note 37 at velocity 100.
    host.renderBlock (-1, HostHarness::noteOn (37, 100, 10));
    host.renderBlock (-1, HostHarness::noteOff (37, 10));
    // The mapping appears only after the timer tick.
    host.runTimer();
    ASSERT_EQ (p.midiLearn.mappings.size(), 1u);
    EXPECT_EQ (p.midiLearn.mappings.begin()->first, 9 * 256 + 165 + 256);
    // Neither the binding note-on nor its note-off may open the gate.
    EXPECT_FLOAT_EQ (p.gateParam->load(), 0.0f) << "the binding note is not applied";

    host.renderBlock (-1, HostHarness::noteOn (37, 100, 10));
    host.runTimer();
    EXPECT_FLOAT_EQ (p.gateParam->load(), 1.0f);
    // synth.active follows the gate only after a block is rendered.
    host.renderBlock();
    EXPECT_TRUE (p.synth.active.load());

    host.renderBlock (-1, HostHarness::noteOff (37, 10));
    host.runTimer();
    EXPECT_FLOAT_EQ (p.gateParam->load(), 0.0f);
    host.renderBlock();
    EXPECT_FALSE (p.synth.active.load());

    // Another channel is not bound.
    host.renderBlock (-1, HostHarness::noteOn (37, 100, 11));
    // The mapping holds channel 10 only, so the same note on channel 11 does nothing.
    host.runTimer();
    EXPECT_FLOAT_EQ (p.gateParam->load(), 0.0f);
}

// A crash kicks the tank once per press; holding it only lets the envelope decay.
TEST (LearnTargets, CrashTargetKicksOncePerPress)
{
    HostHarness host;
    auto& p = host.processor();
    bind (p, "crash");
    cc (p, 127);
    host.renderBlock();
    EXPECT_FLOAT_EQ (p.reverb.tankA.crashLevel, 2.4f);
    const float env = p.reverb.tankA.crashEnvLong;
    // Still held, the next block lowers the envelope rather than kicking again.
    host.renderBlock();
    EXPECT_LT (p.reverb.tankA.crashEnvLong, env);
    cc (p, 0);
    host.renderBlock();
    // Release, then press again: a new kick.
    cc (p, 127);
    host.renderBlock();
    // The new kick starts the envelope from the same value as the first.
    EXPECT_FLOAT_EQ (p.reverb.tankA.crashEnvLong, env);
}
