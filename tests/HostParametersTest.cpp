/*
 * Tests the processor's host parameter layer: the 17-parameter table, the eleven bridges that tie
 * tree parameters to engine atomics, programs, host tempo and the MIDI-learn queue. A host change
 * runs parameterChanged, which calls a bridge's setter, writes the engine field and raises
 * engineDirty. The timer tick runs the other way: it copies engine values back into the tree while
 * syncingToHost is set, so those writes run no setter. The same tick takes up a host tempo seen
 * during renderBlock and hands queued learn events from learnFifo to midiLearn. Each test builds a
 * fresh processor or HostHarness, so no state carries over between tests.
 */
#include <gtest/gtest.h>

#include "support/HostHarness.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <vector>

using testsupport::HostHarness;

namespace
{
// Counts the parameter tree's notifications per id.
struct TreeSpy : juce::AudioProcessorValueTreeState::Listener
{
    // Notifications counted per id; the map's size tells how many distinct parameters changed, not
    // how many times.
    std::map<juce::String, int> changes;
    void parameterChanged (const juce::String& id, float) override { ++changes[id]; }
};

// The order must match p.bridges, which the bridge test checks index by index; other tests listen
// on exactly these ids.
const char* const kBridgedIds[] = { "dlySend", "rvbSend", "sirenVol", "kv2Pitch", "kv2Speed", "kv2Depth",
                                    "echoTime", "echoFb", "echoWet", "spDecay", "spMix" };
} // namespace

// One shared index walks the float rows and then the switches, so the parameters must come in this
// exact order: eleven floats, then six bools.
TEST (HostParameters, TableOfParameters)
{
    // centre is the plain value expected at normalised 0.5, and 0 skips that check; skew 1 means a
    // linear range.
    struct Row { const char* id; const char* name; float lo; float hi; float def; float centre; float skew; };
    const Row rows[] = {
        { "dlySend", "Siren Delay Send", 0.0f, 1.0f, 1.0f, 0.0f, 1.0f },
        { "rvbSend", "Siren Reverb Send", 0.0f, 1.0f, 0.75f, 0.0f, 1.0f },
        { "sirenVol", "Siren Volume", 0.0f, 1.0f, 0.7f, 0.0f, 1.0f },
        { "kv2Pitch", "Siren Frequency", 40.0f, 2200.0f, 250.0f, 400.0f, 0.386852801f },
        { "kv2Speed", "Siren Speed", 0.03f, 30.0f, 1.23f, 2.0f, 0.254631013f },
        { "kv2Depth", "Siren Depth", 0.0f, 44.0f, 17.5f, 0.0f, 1.0f },
        { "echoTime", "Echo Time", 10.0f, 2000.0f, 375.0f, 375.0f, 0.408697069f },
        { "echoFb", "Echo Feedback", 0.0f, 1.15f, 0.31f, 0.0f, 1.0f },
        { "echoWet", "Echo Wet", 0.0f, 1.0f, 1.0f, 0.0f, 1.0f },
        { "spDecay", "Spring Decay", 0.0f, 1.0f, 0.5f, 0.0f, 1.0f },
        { "spMix", "Spring Mix", 0.0f, 1.0f, 0.33f, 0.0f, 1.0f },
    };
    // Each switch is an AudioParameterBool, checked for its id, its name and an off start.
    const char* const switches[][2] = { { "gate", "Trigger" }, { "wailFast", "Wail Fast" }, { "wailSlow", "Wail Slow" },
                                        { "riseHold", "Rise" }, { "diveHold", "Dive" }, { "crash", "Crash" } };

    HowlgateAudioProcessor p;
    const auto& all = p.getParameters();
    // 17 is the 11 float rows plus the 6 switches.
    ASSERT_EQ (all.size(), 17);

    int index = 0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        // The dynamic_cast gives null when the parameter at this position has another type, and
        // the ASSERT stops before it is used.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (all[index++]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, juce::String (r.id));
        EXPECT_EQ (param->getName (100), juce::String (r.name));
        EXPECT_TRUE (param->getLabel().isEmpty());
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, r.lo);
        EXPECT_EQ (range.end, r.hi);
        // Interval 0 makes the range continuous, with no snapping steps.
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_FLOAT_EQ (range.skew, r.skew);
        EXPECT_FLOAT_EQ (param->get(), r.def);
        // getDefaultValue is normalised, so it is reached through the base-class pointer and
        // converted back to a plain value before the compare.
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), r.def);
        // The skew must place the centre at 0.5. For echoTime, ln 0.5 / ln((375 − 10) / 1990) =
        // −0.6931 / −1.6959 ≈ 0.4087, which is the row's skew.
        if (r.centre > 0.0f)
        {
            // The reverse check uses a tolerance relative to the centre, 1e-5 of it, so large
            // centres such as 400 Hz get a wider absolute margin.
            EXPECT_NEAR (param->convertTo0to1 (r.centre), 0.5f, 1.0e-6f);
            EXPECT_NEAR (param->convertFrom0to1 (0.5f), r.centre, r.centre * 1.0e-5f);
        }
    }
    for (const auto& s : switches)
    {
        SCOPED_TRACE (s[0]);
        auto* param = dynamic_cast<juce::AudioParameterBool*> (all[index++]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, juce::String (s[0]));
        EXPECT_EQ (param->getName (100), juce::String (s[1]));
        EXPECT_FALSE (param->get());
    }
}

// Each bridge must carry the tree's own parameter object and both accessors set.
TEST (HostParameters, ElevenBridgesInTableOrderWithTheirParameters)
{
    HowlgateAudioProcessor p;
    ASSERT_EQ (p.bridges.size(), 11u);
    for (size_t i = 0; i < 11; ++i)
    {
        EXPECT_STREQ (p.bridges[i].paramID, kBridgedIds[i]);
        // This compares pointers, so the bridge must hold the tree's parameter object itself, not
        // a copy of it.
        EXPECT_EQ (p.bridges[i].param, p.apvts.getParameter (kBridgedIds[i]));
        // The casts to bool test only that get and set hold a callable.
        EXPECT_TRUE ((bool) p.bridges[i].get);
        EXPECT_TRUE ((bool) p.bridges[i].set);
    }
}

// The spring's engine values, 0.92 and 0.8, differ from the parameter defaults 0.5 and 0.33. The
// first timer tick has to mirror them.
TEST (HostParameters, EngineAgreesWithDefaultsExceptTheSpring)
{
    HowlgateAudioProcessor p;
    for (auto& b : p.bridges)
    {
        SCOPED_TRACE (b.paramID);
        const float engine = b.get();
        const float def = b.param->convertFrom0to1 (b.param->getDefaultValue());
        // The tolerance is 1e-5 times the larger of 1 and the default, so small defaults get an
        // absolute 1e-5.
        if (juce::String (b.paramID) == "spDecay")
            EXPECT_FLOAT_EQ (engine, 0.92f);
        else if (juce::String (b.paramID) == "spMix")
            EXPECT_FLOAT_EQ (engine, 0.8f);
        else
            EXPECT_NEAR (engine, def, 1.0e-5f * std::max (1.0f, def));
    }
}

TEST (HostParameters, HostChangesReachTheEngine)
{
    // spDecay appears twice because one host value drives both roomSize and tankDecay.
    struct Case { const char* id; float value; std::function<float (HowlgateAudioProcessor&)> field; float expected; };
    const Case cases[] = {
        { "dlySend", 0.25f, [] (auto& p) { return p.audioEngine.delaySend.load(); }, 0.25f },
        { "rvbSend", 0.4f, [] (auto& p) { return p.audioEngine.reverbSend.load(); }, 0.4f },
        { "sirenVol", 0.9f, [] (auto& p) { return p.synth.volume.load(); }, 0.9f },
        { "kv2Pitch", 1234.0f, [] (auto& p) { return p.synth.ruPitch.load(); }, 1234.0f },
        { "kv2Speed", 7.5f, [] (auto& p) { return p.synth.ruRate.load(); }, 7.5f },
        { "kv2Depth", 30.0f, [] (auto& p) { return p.synth.ruDepth.load(); }, 30.0f },
        { "echoTime", 10.0f, [] (auto& p) { return p.delay.delayMs.load(); }, 10.0f },
        { "echoFb", 1.1f, [] (auto& p) { return p.delay.feedback.load(); }, 1.1f },
        { "echoWet", 0.2f, [] (auto& p) { return p.delay.mix.load(); }, 0.2f },
        { "spDecay", 0.3f, [] (auto& p) { return p.reverb.roomSize.load(); }, 0.3f },
        { "spDecay", 0.3f, [] (auto& p) { return p.reverb.tankDecay.load(); }, 0.3f },
        { "spMix", 0.6f, [] (auto& p) { return p.reverb.wetLevel.load(); }, 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        HostHarness host;
        auto& p = host.processor();
        auto* param = p.apvts.getParameter (c.id);
        // The host hands over normalised values, so the plain value is converted first. The engine
        // is read right away, which works only because the listener runs at once, on this thread.
        param->setValueNotifyingHost (param->convertTo0to1 (c.value));
        EXPECT_NEAR (c.field (p), c.expected, 1.0e-4f * std::max (1.0f, c.expected));
        // Every bridged setter raises engineDirty.
        EXPECT_TRUE (p.engineDirty.load());
    }
}

TEST (HostParameters, EchoTimeFromTheHostMovesTheDelayLength)
{
    // 48 kHz, so 10 ms is 10 × 48000 / 1000 = 480 samples.
    HostHarness host (48000.0, 512);
    auto& p = host.processor();
    auto* param = p.apvts.getParameter ("echoTime");
    // Normalised 0 is the range start, 10 ms.
    param->setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 10.0f);
    // The sample-and-hold length follows the same 480 as the delay length.
    EXPECT_EQ (p.delay.delaySamples.load(), 480);
    EXPECT_EQ (p.delay.sandHSamples.load(), 480);
    EXPECT_EQ (p.delay.delaySamples.load(), p.delay.msToSamples (10.0));
}

// A host feedback change must replace any running ramp with the short one.
TEST (HostParameters, FeedbackFromTheHostUsesTheShortRamp)
{
    HowlgateAudioProcessor p;
    // Starting from the long ramp, 2.2, shows that the setter itself writes the 0.05.
    p.delay.feedbackRamp = 2.2f;
    // parameterChanged is called directly with a plain value, the form the tree's listeners
    // receive.
    p.parameterChanged ("echoFb", 0.5f);
    EXPECT_FLOAT_EQ (p.delay.feedback.load(), 0.5f);
    EXPECT_FLOAT_EQ (p.delay.feedbackRamp.load(), 0.05f);
}

TEST (HostParameters, ParameterChangedIgnoresOwnMirroringUnknownIdsAndNonFiniteValues)
{
    HowlgateAudioProcessor p;
    // With syncingToHost set, the change counts as the processor's own mirroring: volume keeps its
    // 0.7 default and engineDirty stays down.
    p.syncingToHost = true;
    p.parameterChanged ("sirenVol", 0.1f);
    EXPECT_FLOAT_EQ (p.synth.volume.load(), 0.7f);
    EXPECT_FALSE (p.engineDirty.load());
    p.syncingToHost = false;

    // gate is a switch, not a bridge, and "nope" matches nothing; neither may mark the engine
    // dirty.
    p.parameterChanged ("gate", 1.0f);
    p.parameterChanged ("nope", 1.0f);
    EXPECT_FALSE (p.engineDirty.load());

    // NaN and infinity both leave pitch at its default 250 and delay send at 1.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        p.parameterChanged ("kv2Pitch", bad);
        p.parameterChanged ("dlySend", bad);
        EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 250.0f);
        EXPECT_FLOAT_EQ (p.audioEngine.delaySend.load(), 1.0f);
    }
}

// All eleven bridged ids are watched, so the count shows exactly which ids the first tick wrote.
TEST (HostParameters, FirstTickMirrorsTheSpringAndNothingElse)
{
    HostHarness host;
    auto& p = host.processor();
    TreeSpy spy;
    for (auto* id : kBridgedIds)
        p.apvts.addParameterListener (id, &spy);

    // Only the spring values differ from the tree at this point, so exactly two ids change.
    // Mirroring runs no setter, and syncingToHost is down again afterwards.
    host.runTimer();
    EXPECT_NEAR (p.apvts.getRawParameterValue ("spDecay")->load(), 0.92f, 1.0e-6f);
    EXPECT_NEAR (p.apvts.getRawParameterValue ("spMix")->load(), 0.8f, 1.0e-6f);
    EXPECT_EQ (spy.changes.size(), 2u);
    EXPECT_FALSE (p.engineDirty.load()) << "mirroring runs no setter";
    EXPECT_FALSE (p.syncingToHost.load());

    spy.changes.clear();
    // With nothing differing any more, a second tick must send no notifications.
    host.runTimer();
    EXPECT_TRUE (spy.changes.empty());
    for (auto* id : kBridgedIds)
        p.apvts.removeParameterListener (id, &spy);
}

// The timer copies an engine value into the tree only when it differs by more than a dead band.
TEST (HostParameters, MirroringDeadBand)
{
    HostHarness host;
    auto& p = host.processor();
    host.runTimer();

    // A gap of 0.002 stays inside the dead band, so the tree keeps 1.0.
    p.audioEngine.delaySend = 0.998f;
    host.runTimer();
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("dlySend")->load(), 1.0f);

    // A gap of 0.01 is mirrored. The engine keeps 0.99, since mirroring never writes back to it.
    p.audioEngine.delaySend = 0.99f;
    host.runTimer();
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("dlySend")->load(), 0.99f);
    EXPECT_FLOAT_EQ (p.audioEngine.delaySend.load(), 0.99f);
}

// An engine value outside the parameter range is shown clamped in the tree and left untouched in
// the engine.
TEST (HostParameters, EngineValueAboveTheRangeShowsTheTopAndIsLeftAlone)
{
    HostHarness host;
    auto& p = host.processor();
    host.runTimer();
    TreeSpy spy;
    p.apvts.addParameterListener ("kv2Pitch", &spy);

    // 3000 is above the 2200 top of kv2Pitch.
    p.synth.ruPitch = 3000.0f;
    host.runTimer();
    // Normalised 1 and plain 2200 show the clamped top, while the engine stays at 3000.
    EXPECT_FLOAT_EQ (p.apvts.getParameter ("kv2Pitch")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("kv2Pitch")->load(), 2200.0f);
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 3000.0f);
    EXPECT_EQ (spy.changes["kv2Pitch"], 1);

    // The engine still differs from the tree's 2200, yet later ticks must not notify again: one
    // notification per move.
    host.runTimer();
    host.runTimer();
    EXPECT_EQ (spy.changes["kv2Pitch"], 1);
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 3000.0f);
    p.apvts.removeParameterListener ("kv2Pitch", &spy);
}

// There are 28 programs, and any index outside 0..27, including INT_MIN, reads as INIT.
TEST (HostParameters, ProgramNames)
{
    HowlgateAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 28);
    const char* const names[] = {
        "INIT", "CLASSIC WAIL", "BELLS ONE", "BELLS TWO", "BELLS THREE", "SIREN ALARM", "ALARM FAST",
        "DEEP ALARM", "DEEP PULSER", "DOT HI", "DOT MID", "DOT LOW", "DIVE", "DIP N RISE", "DUB RAY ONE",
        "DUB RAY TWO", "SPECTRE TRAIN", "SPECTRE LOW", "SKY RISER", "GROUND RISER", "RED CANNON",
        "RAY BLASTER", "RAY BLASTER 2", "PULSE WAVE HI", "PULSE WAVE", "PURE TONE HI", "PURE TONE LOW",
        "PURE TONE MID",
    };
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ (p.getProgramName (i), juce::String (names[i])) << i;
    for (int i : { -1, 28, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (p.getProgramName (i), juce::String ("INIT")) << i;

    // Renaming is ignored: the table names stay fixed.
    p.changeProgramName (3, "MINE");
    EXPECT_EQ (p.getProgramName (3), juce::String ("BELLS TWO"));
}

// Selecting program 1 must overwrite values that were set to something else beforehand.
TEST (HostParameters, ProgramOneAppliesTheClassicWailToTheTransistorEngine)
{
    HowlgateAudioProcessor p;
    // The synth starts on engine 0 with all three switches on, so the program must switch the
    // engine and clear them.
    p.synth.setEngine (0);
    p.synth.ruGate = true;
    p.synth.wailFast = true;
    p.synth.wailSlow = true;
    p.synth.ruDrive = 0.5f;
    p.synth.ruPW = 0.9f;
    p.synth.ruRoute = 0;
    p.synth.volume = 0.2f;

    // The program sets route 2 and its own values. Volume goes back to 0.7, the engine goes to 1
    // and the gate and wails are cleared.
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_EQ (p.synth.ruRoute.load(), 2);
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 250.0f);
    EXPECT_FLOAT_EQ (p.synth.ruDepth.load(), 17.5f);
    EXPECT_FLOAT_EQ (p.synth.ruRate.load(), 1.23f);
    EXPECT_FLOAT_EQ (p.synth.ruCharge.load(), 100.0f);
    EXPECT_FLOAT_EQ (p.synth.ruFall.load(), 440.0f);
    EXPECT_FLOAT_EQ (p.synth.ruPW.load(), 0.47f);
    EXPECT_FLOAT_EQ (p.synth.ruTone.load(), 4000.0f);
    EXPECT_FLOAT_EQ (p.synth.ruDrive.load(), 4.0f);
    EXPECT_FLOAT_EQ (p.synth.volume.load(), 0.7f);
    EXPECT_EQ (p.synth.engine.load(), 1);
    EXPECT_FALSE (p.synth.ruGate.load());
    EXPECT_FALSE (p.synth.wailFast.load());
    EXPECT_FALSE (p.synth.wailSlow.load());
    // stateChanged marks that a program was applied.
    EXPECT_TRUE (p.stateChanged.load());
}

// Index 0 and negative indexes land on INIT, which writes nothing.
TEST (HostParameters, ProgramIndexesAreClampedAndInitChangesNothing)
{
    for (int index : { 0, -5 })
    {
        HowlgateAudioProcessor p;
        p.setCurrentProgram (5);
        // stateChanged is cleared after program 5, so a later true could only come from INIT.
        p.stateChanged = false;
        p.synth.ruPitch = 999.0f;
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 0) << index;
        EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 999.0f);
        EXPECT_FALSE (p.stateChanged.load());
    }

    HowlgateAudioProcessor p;
    // 40 is clamped to 27, the last table entry.
    p.setCurrentProgram (40);
    EXPECT_EQ (p.getCurrentProgram(), 27);
    // The last entry is compared field by field with what the engine received.
    const auto& last = TRANSISTOR_PRESETS[kNumTransistorPresets - 1];
    EXPECT_STREQ (last.name, "PURE TONE MID");
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), last.ruPitch);
    EXPECT_FLOAT_EQ (p.synth.ruTone.load(), last.ruTone);
    EXPECT_EQ (p.synth.ruRoute.load(), last.route);

    // The engine stays on the transistor side without clearing its flags a second time.
    p.synth.wailFast = true;
    p.setCurrentProgram (2);
    EXPECT_TRUE (p.synth.wailFast.load());
}

// A program writes the engine, and the tree catches up on the next timer tick through the usual
// mirroring.
TEST (HostParameters, ProgramValuesAreMirroredOnTheNextTick)
{
    HostHarness host;
    auto& p = host.processor();
    host.runTimer();
    // DEEP PULSER should give pitch 92, depth 0, speed 3.2 and level 0.72 in the tree.
    p.setCurrentProgram (8);  // DEEP PULSER
    host.runTimer();
    EXPECT_NEAR (p.apvts.getRawParameterValue ("kv2Pitch")->load(), 92.0f, 1.0e-4f);
    EXPECT_NEAR (p.apvts.getRawParameterValue ("kv2Depth")->load(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (p.apvts.getRawParameterValue ("kv2Speed")->load(), 3.2f, 1.0e-5f);
    EXPECT_NEAR (p.apvts.getRawParameterValue ("sirenVol")->load(), 0.72f, 1.0e-6f);
}

// Each step reports a tempo, renders two blocks and runs one tick, then checks the stored bpm and
// whether tempoChanged was raised.
TEST (HostParameters, HostTempoTakeOver)
{
    // reported is nullopt when the host gives no tempo; available false means no position at all;
    // bpm 0 means nothing was ever stored.
    struct Step { std::optional<double> reported; bool available; double bpm; bool changed; };
    struct Case { const char* what; std::vector<Step> steps; };
    // Taken from the cases: a change of 0.008 is ignored and 0.02 is taken; 20 and 999 are
    // refused, while 20.5 and 998 pass; 600 and 998 are stored as 300; no tempo keeps the last
    // one.
    const Case cases[] = {
        { "a steady 140 is taken once", { { 140.0, true, 140.0, true }, { 140.0, true, 140.0, false }, { 140.0, true, 140.0, false } } },
        { "inside the dead band, then out of it", { { 140.0, true, 140.0, true }, { 140.008, true, 140.0, false }, { 140.02, true, 140.02, true } } },
        { "fast tempos are limited to 300", { { 600.0, true, 300.0, true } } },
        { "exactly 20 is never stored", { { 20.0, true, 0.0, false } } },
        { "exactly 999 is never stored", { { 999.0, true, 0.0, false } } },
        { "just inside the limits", { { 20.5, true, 20.5, true }, { 998.0, true, 300.0, true } } },
        { "no tempo reported", { { std::nullopt, true, 0.0, false } } },
        { "no position", { { 140.0, false, 0.0, false } } },
        { "a tempo, then none", { { 90.0, true, 90.0, true }, { std::nullopt, true, 90.0, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostHarness host;
        auto& p = host.processor();
        int n = 0;
        for (const auto& s : c.steps)
        {
            SCOPED_TRACE (n++);
            // The play head is replaced before each step, so the tempo seen in the blocks is this
            // step's.
            host.attachPlayHead (s.reported, s.available);
            host.renderBlock();
            host.renderBlock();
            // tempoChanged is cleared just before the tick, so the check sees only this tick's
            // take-over.
            p.tempoChanged = false;
            host.runTimer();
            EXPECT_DOUBLE_EQ (p.bpmSync.bpm, s.bpm);
            EXPECT_EQ (p.tempoChanged.load(), s.changed);
        }
    }
}

// A host tempo overwrites bpm only when the host's tempo moves.
TEST (HostParameters, TapTempoStaysUntilTheHostMoves)
{
    HostHarness host;
    auto& p = host.processor();
    host.attachPlayHead (120.0);
    host.renderBlock();
    host.runTimer();
    // A tapped 95 survives a tick while the host still says 120.
    p.bpmSync.bpm = 95.0;  // tapped
    host.renderBlock();
    host.runTimer();
    EXPECT_DOUBLE_EQ (p.bpmSync.bpm, 95.0);
    // The host moving to 121 takes over from the tapped tempo.
    host.attachPlayHead (121.0);
    host.renderBlock();
    host.runTimer();
    EXPECT_DOUBLE_EQ (p.bpmSync.bpm, 121.0);
}

// Events from several blocks must reach their targets in arrival order, with the queue fully
// drained by one tick.
TEST (HostParameters, TimerHandsQueuedEventsFromSeveralBlocksToLearnInOrder)
{
    HostHarness host;
    auto& p = host.processor();
    std::vector<std::pair<int, float>> seen;
    for (int i = 0; i < 3; ++i)
    {
        const juce::String id = "probe" + juce::String (i);
        // Arguments after the setter: no getter, then toggle off and momentary off.
        p.midiLearn.registerParam (id, id, [&seen, i] (float v) { seen.push_back ({ i, v }); }, nullptr, false, false);
        // The mapping fields are channel, controller, target id and mode, where -1 is the default
        // mode.
        p.midiLearn.insertMapping ({ 0, 20 + i, id, -1 });
    }

    // Block one carries controller 21 at sample 0, then controller 20 at sample 5, so target 1
    // comes first.
    juce::MidiBuffer twoEvents = HostHarness::controller (21, 10);
    twoEvents.addEvent (juce::MidiMessage::controllerEvent (1, 20, 30), 5);
    host.renderBlock (-1, twoEvents);
    host.renderBlock (-1, HostHarness::controller (22, 127));
    host.renderBlock (-1, HostHarness::controller (20, 0));
    // Four events are queued and none is delivered before the tick.
    EXPECT_EQ (p.learnFifo.getNumReady(), 4);

    host.runTimer();
    // Values arrive as the byte divided by 127: 10 gives 10/127 and 127 gives 1.
    const std::vector<std::pair<int, float>> expected = { { 1, 10.0f / 127.0f }, { 0, 30.0f / 127.0f },
                                                          { 2, 1.0f }, { 0, 0.0f } };
    EXPECT_EQ (seen, expected);
    EXPECT_EQ (p.learnFifo.getNumReady(), 0);
    // 255 free once empty shows nothing is left in the ring.
    EXPECT_EQ (p.learnFifo.getFreeSpace(), 255);
}

// The drain must deliver in order even when the events sit across the end of the ring's storage.
TEST (HostParameters, TimerDrainsAcrossTheEndOfTheRing)
{
    HostHarness host;
    auto& p = host.processor();
    std::vector<int> seen;
    // The setter turns v back into the byte by rounding v × 127.
    p.midiLearn.registerParam ("probe", "probe", [&seen] (float v) { seen.push_back ((int) std::lround (v * 127.0f)); },
                               nullptr, false, false);
    // This mapping uses channel -1 and receives controller 1 sent on MIDI channel 1.
    p.midiLearn.insertMapping ({ -1, 1, "probe", -1 });

    // Walk the ring positions forward so that the next batch wraps around the end.
    juce::MidiBuffer batch;
    // 200 events (values i % 128, to stay in MIDI range) move the read and write positions 200
    // slots in.
    for (int i = 0; i < 200; ++i)
        batch.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i);
    host.renderBlock (-1, batch);
    host.runTimer();
    seen.clear();

    batch.clear();
    // 100 more start 200 slots in and so run past the end of the 255-slot ring.
    for (int i = 0; i < 100; ++i)
        batch.addEvent (juce::MidiMessage::controllerEvent (1, 1, i), i);
    host.renderBlock (-1, batch);
    host.runTimer();
    ASSERT_EQ (seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (seen[(size_t) i], i);
}

// A learned controller drained during the timer must reach both the engine and the tree.
TEST (HostParameters, LearnSetterDuringTheTimerReachesTheEngine)
{
    HostHarness host;
    auto& p = host.processor();
    host.runTimer();
    p.midiLearn.insertMapping ({ 0, 7, "sirenVol", -1 });
    // engineDirty is cleared so its rise can only come from the learned change.
    p.engineDirty = false;
    host.renderBlock (-1, HostHarness::controller (7, 127));
    host.runTimer();
    EXPECT_FLOAT_EQ (p.synth.volume.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("sirenVol")->load(), 1.0f);
    EXPECT_TRUE (p.engineDirty.load());
}

// The audio thread pushes 2048 events while the main thread drains; the targets must see them in
// exact order.
TEST (HostParameters, LearnQueueCarriesEventsAcrossThreadsInOrder)
{
    HostHarness host (48000.0, 64);
    auto& p = host.processor();

    // Event i travels as controller i / 128 with value i % 128; targets record what arrives.
    constexpr int total = 16 * 128;
    std::vector<int> seen;
    seen.reserve (total);
    for (int c = 0; c < 16; ++c)
    {
        const juce::String id = "seq" + juce::String (c);
        p.midiLearn.registerParam (id, id, [&seen, c] (float v) { seen.push_back (c * 128 + (int) std::lround (v * 127.0f)); },
                                   nullptr, false, false);
        p.midiLearn.insertMapping ({ -1, c, id, -1 });
    }

    std::atomic<bool> done { false };
    // Each render carries one controller event. Controller i / 128 selects the target and value i
    // % 128 encodes the low part of i.
    std::thread audio ([&]
    {
        for (int i = 0; i < total; ++i)
        {
            // The audio thread waits for free space, so no event is dropped when the queue is
            // full.
            while (p.learnFifo.getFreeSpace() < 1)
                std::this_thread::yield();
            host.renderBlock (-1, HostHarness::controller (i / 128, i % 128));
        }
        done = true;
    });

    // done is read before the count. Once done is seen true, every push is already done, so a
    // count of 0 means the queue really is empty.
    while (! done.load() || p.learnFifo.getNumReady() > 0)
    {
        host.runTimer();
        std::this_thread::yield();
    }
    audio.join();

    ASSERT_EQ (seen.size(), (size_t) total);
    // seen[i] == i proves order across all sixteen targets.
    for (int i = 0; i < total; ++i)
        ASSERT_EQ (seen[(size_t) i], i);
}
