/*
 * Checks the state fields of DubSirenSynth after construction, prepare, reset, restartVoice and
 * the message-thread setters, then checks how render clears, clips and dispatches its output.
 * Field and expectFields turn values of mixed types into doubles, so a single call checks a whole
 * list of fields and names any that fail. scramble moves the restart fields away from their
 * restarted values, so each test can see which fields a call changed. setActive, setMode and
 * requestRestart only queue their restart. The queued work lands when applyPendingRequests runs,
 * which the tests call themselves or expect render to do before the first sample.
 */
#include <gtest/gtest.h>

#include "engine/DubSirenSynth.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Holds one named comparison. Both values become doubles, so a float expectation must be written
// as a float literal: 0.7f widens to exactly the same double as a stored 0.7f, while 0.7 would not
// match it.
struct Field
{
    template <typename Actual, typename Expected>
    Field (const char* n, Actual a, Expected e) : name (n), actual ((double) a), expected ((double) e) {}

    const char* name;
    double actual;
    double expected;
};

// EXPECT_DOUBLE_EQ accepts a difference of up to four units in the last place and keeps going
// after a failure, so one run reports every wrong field by name.
void expectFields (std::initializer_list<Field> fields)
{
    for (const auto& f : fields)
        EXPECT_DOUBLE_EQ (f.actual, f.expected) << f.name;
}

// Puts every restart-related field off its restarted value.
void scramble (DubSirenSynth& s)
{
    // Each value differs from what a restart sets. For example, glideFreq 777 differs from the 280
    // Hz default pitch and sweepDone true differs from false, so a field that still holds its
    // value here was left alone.
    s.lfoPhase = 1.7;
    s.lfo2Phase = 1.3;
    s.tremPhase = 0.6;
    s.stepIndex = 5;
    s.stepCounter = 99;
    s.sweepPos = 0.4;
    s.sweepDone = true;
    s.glideFreq = 777.0f;
    s.oscPhase = 0.25;
    s.subPhase = 0.75;
}

// Renders in blocks of at most block samples and cuts the last block short. For example, 660
// samples with block 256 render as 256, 256 and 148.
void renderVoice (DubSirenSynth& s, int numSamples, int block = 256)
{
    juce::AudioBuffer<float> buffer (2, block);
    for (int done = 0; done < numSamples; done += block)
        s.render (buffer, std::min (block, numSamples - done));
}
} // namespace

// A new voice must carry these values before prepare is called. The transistor voice already
// assumes 44100 Hz, as the voice itself does.
TEST (VoiceRecord, Defaults)
{
    DubSirenSynth s;
    const auto& t = s.transistor;
    expectFields ({
        { "sampleRate", s.sampleRate, 44100.0 }, { "oscPhase", s.oscPhase, 0.0 },
        { "lfoPhase", s.lfoPhase, 0.0 }, { "subPhase", s.subPhase, 0.0 }, { "tremPhase", s.tremPhase, 0.0 },
        { "filterBand", s.filterBand, 0.0 }, { "filterLow", s.filterLow, 0.0 },
        { "envLevel", s.envLevel.load(), 0.0 }, { "ampGain", s.ampGain, 1.0 },
        { "active", s.active.load(), 0.0 }, { "dubFxOn", s.dubFxOn.load(), 0.0 },
        { "waveform", (double) s.waveform.load(), 3.0 }, { "modDestFlags", (double) s.modDestFlags.load(), 1.0 },
        { "mode", (double) s.mode.load(), 2.0 }, { "pitch", s.pitch.load(), 280.0 },
        { "volume", s.volume.load(), 0.7f }, { "modRate", s.modRate.load(), 0.5 },
        { "modDepth", s.modDepth.load(), 24.0 }, { "tone", s.tone.load(), 0.5 }, { "drive", s.drive, 2.8f },
        { "porta", s.porta.load(), 0.08f }, { "tremRate", s.tremRate.load(), 0.0 },
        { "tremDepth", s.tremDepth.load(), 0.0 }, { "decay", s.decay.load(), 0.3f },
        { "subOn", s.subOn.load(), 0.0 }, { "lfoWave", (double) s.lfoWave.load(), 0.0 },
        { "lfo2On", s.lfo2On.load(), 1.0 }, { "lfo2Rate", s.lfo2Rate.load(), 5.0 },
        { "lfo2Depth", s.lfo2Depth.load(), 0.0 }, { "lfo2Phase", s.lfo2Phase, 0.0 },
        { "lfoRetrig", s.lfoRetrig.load(), 1.0 }, { "lfoStartPh", s.lfoStartPh.load(), 0.0 },
        { "bend", s.bend.load(), 0.0 }, { "engine", (double) s.engine.load(), 1.0 },
        { "ruPitch", s.ruPitch.load(), 250.0 }, { "ruDepth", s.ruDepth.load(), 17.5 },
        { "ruRate", s.ruRate.load(), 1.23f }, { "ruCharge", s.ruCharge.load(), 100.0 },
        { "ruFall", s.ruFall.load(), 440.0 }, { "ruPW", s.ruPW.load(), 0.5 },
        { "ruTone", s.ruTone.load(), 4000.0 }, { "ruDrive", s.ruDrive.load(), 0.5 },
        { "ruLevel", s.ruLevel, 0.8f }, { "ruWailRange", s.ruWailRange, 24.0 },
        { "ruRoute", (double) s.ruRoute.load(), 2.0 }, { "wailFast", s.wailFast.load(), 0.0 },
        { "wailSlow", s.wailSlow.load(), 0.0 }, { "riseHold", s.riseHold.load(), 0.0 },
        { "diveHold", s.diveHold.load(), 0.0 }, { "ruGate", s.ruGate.load(), 0.0 },
        { "ruRetrigger", s.ruRetrigger.load(), 0.0 }, { "ruWasActive", s.ruWasActive, 0.0 },
        { "manualBend", s.manualBend, 0.0 }, { "glideFreq", s.glideFreq, 280.0 },
        { "currentFreq", s.currentFreq.load(), 280.0 }, { "currentLevel", s.currentLevel.load(), 1.0 },
        { "stepIndex", (double) s.stepIndex, 0.0 }, { "stepCounter", (double) s.stepCounter, 0.0 },
        { "sweepPos", s.sweepPos, 0.0 }, { "sweepDone", s.sweepDone, 0.0 },
        // transistor voice
        { "tv.pitchRamp", t.pitchRamp.getCurrentValue(), 0.0 }, { "tv.toneRamp", t.toneRamp.getTargetValue(), 0.0 },
        { "tv.sampleRate", t.sampleRate, 44100.0 }, { "tv.lfoPhase", t.lfoPhase, 0.0 },
        { "tv.oscPhase", t.oscPhase, 0.0 }, { "tv.chargeLevel", t.chargeLevel, 0.0 },
        { "tv.squareLevel", t.squareLevel, 0.0 }, { "tv.wailLevel", t.wailLevel, 0.0 },
        { "tv.gateLevel", t.gateLevel, 0.0 }, { "tv.chopLevel", t.chopLevel, 1.0 },
        { "tv.bendOctaves", t.bendOctaves, 0.0 }, { "tv.relaxFalling", t.relaxFalling, 0.0 },
        { "tv.toneState", t.toneState, 0.0 }, { "tv.airState", t.airState, 0.0 },
        { "tv.prevDriven", t.prevDriven, 0.0 }, { "tv.lowCutState", t.lowCutState, 0.0 },
        { "tv.bodyState", t.bodyState, 0.0 }, { "tv.bodyCoef", t.bodyCoef, 0.0 },
        { "tv.gateCoef", t.gateCoef, 0.0 }, { "tv.lowCutCoef", t.lowCutCoef, 0.999 },
        { "tv.lastWailFast", t.lastWailFast, 1.0 }, { "tv.freq", t.freq, 250.0 },
        { "tv.prevHeld", t.prevHeld, 0.0 },
    });

    // The eight step pitches are compared one by one with exact float equality.
    const float steps[] = { 519.0f, 689.0f, 848.0f, 432.0f, 300.0f, 735.0f, 832.0f, 496.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (DubSirenSynth::STEP_PITCHES[i], steps[i]) << i;
}

// A ramp's length is seen by how many rendered samples it takes to reach a new target.
TEST (VoiceRecord, RampLengthsFollowTheRate)
{
    // The sample counts are the same lengths of time at both rates. 720 and 1440 samples at 48000
    // Hz are 15 ms and 30 ms, and 661 and 1323 samples are close to the same times at 44100 Hz.
    struct Case { double rate; int shortRamp; int toneRamp; };
    for (const Case c : { Case { 44100.0, 661, 1323 }, Case { 48000.0, 720, 1440 } })
    {
        DubSirenSynth s;
        s.prepare (c.rate);
        s.active.store (true);
        renderVoice (s, 1, 1); // the note sounds; a move from here on glides
        s.ruPitch.store (500.0f);
        s.ruTone.store (800.0f);
        auto& tv = s.transistor;

        // One sample short of the ramp length the pitch ramp must still be moving. The next sample
        // must land it exactly on 500, so an off-by-one in the ramp length fails one of the two
        // checks.
        renderVoice (s, c.shortRamp - 1, 1);
        EXPECT_TRUE (tv.pitchRamp.isSmoothing()) << c.rate;
        renderVoice (s, 1, 1);
        EXPECT_FALSE (tv.pitchRamp.isSmoothing()) << c.rate;
        EXPECT_EQ (tv.pitchRamp.getCurrentValue(), 500.0);

        // The tone ramp has already run shortRamp samples, so only toneRamp minus shortRamp
        // samples remain. One fewer than that must leave it still smoothing.
        renderVoice (s, c.toneRamp - c.shortRamp - 1, 1);
        EXPECT_TRUE (tv.toneRamp.isSmoothing()) << c.rate;
        renderVoice (s, 1, 1);
        EXPECT_FALSE (tv.toneRamp.isSmoothing()) << c.rate;
        EXPECT_EQ (tv.toneRamp.getCurrentValue(), 800.0);
    }
}

TEST (VoiceRecord, PrepareSetsRatesRampsAndClearsState)
{
    // host is the rate passed to prepare and voiceRate is what the transistor voice must adopt.
    // Zero, negative, NaN and infinite rates all fall back to 44100 Hz.
    struct Case { double host; double voiceRate; };
    const Case cases[] = { { 48000.0, 48000.0 }, { 0.0, 44100.0 }, { -5.0, 44100.0 },
                           { std::numeric_limits<double>::quiet_NaN(), 44100.0 },
                           { std::numeric_limits<double>::infinity(), 44100.0 } };
    for (const auto& c : cases)
    {
        DubSirenSynth s;
        scramble (s);
        s.ruPitch.store (1000.0f);
        s.ruDrive.store (3.0f);
        s.transistor.chargeLevel = 0.5;
        s.transistor.chopLevel = 0.2;
        s.transistor.lastWailFast = false;
        s.transistor.prevHeld = true;
        s.transistor.relaxFalling = true;
        s.transistor.freq = 333.0f;
        s.filterBand = 1.0f;
        s.tremPhase = 0.6;
        s.envLevel.store (0.4f);
        s.ampGain = 0.3f;
        s.manualBend = 0.5f;
        s.currentFreq.store (123.0f);
        s.prepare (c.host);

        const auto& t = s.transistor;
        // NaN never equals itself, so a stored NaN can only be checked with isnan.
        if (std::isnan (c.host))
            EXPECT_TRUE (std::isnan (s.sampleRate));
        else
            EXPECT_EQ (s.sampleRate, c.host); // stored unchanged
        EXPECT_EQ (t.sampleRate, c.voiceRate);
        // The expected coefficients are computed from the rate the transistor voice adopted, not
        // from the host rate. They are a 6 ms decay for the gate, a 450 Hz low cut and a 200 Hz
        // body filter.
        const double R = c.voiceRate;
        expectFields ({
            { "gateCoef", t.gateCoef, std::exp (-1.0 / (0.006 * R)) },
            { "lowCutCoef", t.lowCutCoef, std::exp (-2.0 * juce::MathConstants<double>::pi * 450.0 / R) },
            { "bodyCoef", t.bodyCoef, 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 200.0 / R) },
            { "pitchRamp", t.pitchRamp.getCurrentValue(), 1000.0 },
            { "driveRamp", t.driveRamp.getCurrentValue(), 3.0 },
            { "levelRamp", t.levelRamp.getCurrentValue(), 0.8f },
            { "rangeRamp", t.rangeRamp.getCurrentValue(), 24.0 },
            { "toneRamp", t.toneRamp.getCurrentValue(), 4000.0 },
            { "chargeLevel", t.chargeLevel, 0.0 }, { "chopLevel", t.chopLevel, 1.0 },
            { "lastWailFast", t.lastWailFast, 1.0 }, { "prevHeld", t.prevHeld, 0.0 },
            { "relaxFalling", t.relaxFalling, 0.0 },
            { "oscPhase", s.oscPhase, 0.0 }, { "lfoPhase", s.lfoPhase, 0.0 }, { "subPhase", s.subPhase, 0.0 },
            { "glideFreq", s.glideFreq, 280.0 }, { "filterBand", s.filterBand, 0.0 },
            // left as they were
            { "tremPhase", s.tremPhase, 0.6 }, { "envLevel", s.envLevel.load(), 0.4f },
            { "ampGain", s.ampGain, 0.3f }, { "lfo2Phase", s.lfo2Phase, 1.3 },
            { "stepIndex", (double) s.stepIndex, 5.0 }, { "sweepDone", s.sweepDone, 1.0 },
            { "manualBend", s.manualBend, 0.5f }, { "tv.freq", t.freq, 333.0f },
            { "currentFreq", s.currentFreq.load(), 123.0f },
        });
        // prepare jumps the ramps to the current settings rather than gliding. The 1000 Hz pitch
        // stored beforehand is therefore already reached, with no smoothing left.
        EXPECT_FALSE (t.pitchRamp.isSmoothing());
    }
}

// reset clears the classic voice and sets glideFreq from the current pitch (440 here). It also
// raises ruRetrigger, which the transistor voice consumes on its next render.
TEST (VoiceRecord, ResetClearsTheVoiceAndRaisesTheTransistorRestart)
{
    DubSirenSynth s;
    s.prepare (44100.0);
    scramble (s);
    s.pitch.store (440.0f);
    s.filterBand = 2.0f;
    s.filterLow = -1.0f;
    s.envLevel.store (0.8f);
    s.ampGain = 0.4f;
    s.lfo2Phase = 1.5;
    s.reset();
    expectFields ({
        { "oscPhase", s.oscPhase, 0.0 }, { "lfoPhase", s.lfoPhase, 0.0 }, { "subPhase", s.subPhase, 0.0 },
        { "tremPhase", s.tremPhase, 0.0 }, { "ruRetrigger", s.ruRetrigger.load(), 1.0 },
        { "glideFreq", s.glideFreq, 440.0 }, { "stepIndex", (double) s.stepIndex, 0.0 },
        { "stepCounter", (double) s.stepCounter, 0.0 }, { "filterBand", s.filterBand, 0.0 },
        { "filterLow", s.filterLow, 0.0 }, { "envLevel", s.envLevel.load(), 0.0 }, { "ampGain", s.ampGain, 1.0 },
        { "sweepPos", s.sweepPos, 0.0 }, { "sweepDone", s.sweepDone, 0.0 },
        { "lfo2Phase", s.lfo2Phase, 1.5 }, // not part of a reset
    });

    // The transistor voice's next render starts from a restarted sweep and wail.
    s.prepare (44100.0);
    // These transistor fields are set away from rest before the second reset. The render that
    // follows must start the sweep and the wail again from zero.
    s.transistor.lfoPhase = 0.7;
    s.transistor.chargeLevel = 0.9;
    s.transistor.wailLevel = 0.5;
    s.transistor.prevHeld = true;
    s.ruWasActive = true;
    s.active.store (true);
    s.reset();
    renderVoice (s, 1, 1);
    EXPECT_FALSE (s.ruRetrigger.load());
    // Starting from a zero phase, one sample at the default ruRate of 1.23 advances the phase by
    // 1.23 / 44100. This holds only if the retrigger cleared the 0.7 first.
    EXPECT_NEAR (s.transistor.lfoPhase, 1.23 / 44100.0, 1e-9);
    EXPECT_LT (s.transistor.chargeLevel, 0.01);
    EXPECT_EQ (s.transistor.wailLevel, 0.0);
}

TEST (VoiceRecord, RestartVoiceClampsStartPhase)
{
    // start is lfoStartPh and expected is the phase restartVoice must set. The cases show a clamp
    // to 0 to 2: 2.7 becomes 2, -0.5 becomes 0, NaN becomes 0, and 1.25 and 2.0 pass through.
    struct Case { float start; double expected; };
    const Case cases[] = { { 2.7f, 2.0 }, { -0.5f, 0.0 }, { 1.25f, 1.25 }, { 2.0f, 2.0 },
                           { std::numeric_limits<float>::quiet_NaN(), 0.0 } };
    for (const auto& c : cases)
    {
        DubSirenSynth s;
        scramble (s);
        s.pitch.store (330.0f);
        s.lfoStartPh.store (c.start);
        s.restartVoice();
        expectFields ({
            { "lfoPhase", s.lfoPhase, c.expected }, { "lfo2Phase", s.lfo2Phase, 0.0 },
            { "tremPhase", s.tremPhase, 0.0 }, { "stepIndex", (double) s.stepIndex, 0.0 },
            { "stepCounter", (double) s.stepCounter, 0.0 }, { "sweepPos", s.sweepPos, 0.0 },
            { "sweepDone", s.sweepDone, 0.0 }, { "glideFreq", s.glideFreq, 330.0 },
            // untouched by a restart
            { "oscPhase", s.oscPhase, 0.25 }, { "subPhase", s.subPhase, 0.75 },
        });
    }
}

// setActive from the message thread hands the restart to the audio thread, which takes
// it before the next sample it renders.
TEST (VoiceRecord, SetActiveRestartsOnlyOnARisingEdgeWithRetrigger)
{
    // Only the first case restarts. That needs all three: the voice was off, retrigger is on and
    // the call turns it on.
    struct Case { bool wasActive; bool retrig; bool on; bool restarts; };
    const Case cases[] = {
        { false, true, true, true },
        { true, true, true, false },   // already active: nothing changes
        { false, false, true, false }, // no retrigger: the gate opens, the state is kept
        { true, true, false, false },
        { false, true, false, false },
    };
    for (const auto& c : cases)
    {
        DubSirenSynth s;
        s.active.store (c.wasActive);
        s.lfoRetrig.store (c.retrig);
        s.lfoStartPh.store (0.5f);
        scramble (s);
        s.setActive (c.on);
        EXPECT_EQ (s.active.load(), c.on);
        // setActive stores active at once but only queues the restart. Nothing restarts until the
        // queue is applied.
        s.applyPendingRequests();
        // A restart shows as the start phase 0.5, a zero step counter, glideFreq back at the 280
        // Hz pitch and the sweep not done. All four must hold together.
        const bool restarted = s.lfoPhase == 0.5 && s.stepCounter == 0 && s.glideFreq == 280.0f && ! s.sweepDone;
        EXPECT_EQ (restarted, c.restarts) << c.wasActive << c.retrig << c.on;
        if (! c.restarts)
        {
            // Without a restart, every scrambled value must survive untouched, including the step
            // index and the sweep position.
            EXPECT_EQ (s.lfoPhase, 1.7);
            EXPECT_EQ (s.glideFreq, 777.0f);
            EXPECT_EQ (s.stepIndex, 5);
            EXPECT_EQ (s.sweepPos, 0.4);
        }
    }
}

TEST (VoiceRecord, SetEngineClearsHoldsOnlyOnAChange)
{
    struct Case { int from; int to; bool cleared; };
    // The holds are cleared only when the engine number changes. Going from 0 to 5 counts as a
    // change, and the raw value 5 is still stored as given.
    const Case cases[] = { { 1, 1, false }, { 1, 0, true }, { 0, 1, true }, { 0, 0, false }, { 0, 5, true } };
    for (const auto& c : cases)
    {
        DubSirenSynth s;
        s.engine.store (c.from);
        s.ruGate.store (true);
        s.wailFast.store (true);
        s.wailSlow.store (true);
        s.riseHold.store (true);
        s.setEngine (c.to);
        EXPECT_EQ (s.engine.load(), c.to);
        EXPECT_EQ (s.ruGate.load(), ! c.cleared) << c.from << "->" << c.to;
        EXPECT_EQ (s.wailFast.load(), ! c.cleared);
        EXPECT_EQ (s.wailSlow.load(), ! c.cleared);
        // riseHold was set like the others but must survive a switch. Only the gate and the two
        // wail flags are cleared.
        EXPECT_TRUE (s.riseHold.load()); // not one of the cleared flags
    }
}

TEST (VoiceRecord, SetModeRestartsLfoAndRise)
{
    DubSirenSynth s;
    scramble (s);
    // setMode stores the mode at once and queues a partial reset. The reset zeroes the LFO phase
    // and the sweep but leaves the step index, the wobble phase and the glide alone.
    s.setMode (7);
    EXPECT_EQ (s.mode.load(), 7); // readers see the new mode at once
    s.applyPendingRequests();
    expectFields ({
        { "lfoPhase", s.lfoPhase, 0.0 }, { "sweepPos", s.sweepPos, 0.0 }, { "sweepDone", s.sweepDone, 0.0 },
        { "stepIndex", (double) s.stepIndex, 5.0 }, { "lfo2Phase", s.lfo2Phase, 1.3 },
        { "glideFreq", s.glideFreq, 777.0 },
    });
}

// A mode change and a restart queued in the same block: the restart lands last, so the
// LFO starts at its start phase.
TEST (VoiceRecord, QueuedModeResetThenRestart)
{
    // The mode reset would set lfoPhase to 0, but both call orders must end at the start phase
    // 1.5. So when both are queued, applying them puts the restart after the mode reset.
    for (bool restartFirst : { false, true })
    {
        DubSirenSynth s;
        s.lfoStartPh.store (1.5f);
        scramble (s);
        if (restartFirst)
            s.requestRestart();
        s.setMode (4);
        if (! restartFirst)
            s.requestRestart();
        s.applyPendingRequests();
        EXPECT_EQ (s.lfoPhase, 1.5);
        EXPECT_EQ (s.stepIndex, 0);
        // each request is acted on once
        s.lfoPhase = 0.3;
        s.applyPendingRequests();
        EXPECT_EQ (s.lfoPhase, 0.3);
    }
}

// A restart asked for while the voice is silent lands before the first rendered sample:
// mode 2, sine LFO started at 0.5 plays the top of the sweep at once.
TEST (VoiceRecord, RestartLandsBeforeTheFirstSample)
{
    // The classic engine with porta 0 reaches its target frequency in one sample, so currentFreq
    // after a single sample shows whether the queued restart moved the LFO to 0.5 first. Without
    // retrigger the phase stays at 0 and the frequency differs.
    for (bool retrig : { true, false })
    {
        DubSirenSynth s;
        s.setEngine (0);
        s.prepare (44100.0);
        s.porta.store (0.0f);
        s.lfoStartPh.store (0.5f);
        s.lfoRetrig.store (retrig);
        s.setActive (true);
        renderVoice (s, 1, 1);
        EXPECT_NEAR (s.currentFreq.load(), retrig ? 1120.0f : 700.0f, 1.0f) << retrig;
    }
}

// Engine 1 with route 0 sounds the transistor voice's default 250 Hz. Every other engine number,
// including 7 and -1, renders the classic voice at the 1000 Hz pitch.
TEST (VoiceRecord, RenderClearsAndDispatchesByEngine)
{
    struct Case { int engine; float expectedFreq; };
    // route OFF transistor at 250 Hz versus a steady classic tone at 1000 Hz
    for (const Case c : { Case { 1, 250.0f }, Case { 0, 1000.0f }, Case { 7, 1000.0f }, Case { -1, 1000.0f } })
    {
        DubSirenSynth s;
        s.setEngine (c.engine);
        s.prepare (48000.0);
        s.setMode (0);
        s.pitch.store (1000.0f);
        s.porta.store (0.0f);
        s.ruRoute.store (0);
        s.setActive (true);

        juce::AudioBuffer<float> buffer (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 5.0f, 512);
        s.render (buffer, 400);
        EXPECT_NEAR (s.currentFreq.load(), c.expectedFreq, c.expectedFreq * 0.001f) << c.engine;
        // cleared past the rendered length; both channels carry the same mono voice
        EXPECT_EQ (buffer.getMagnitude (0, 400, 112), 0.0f);
        EXPECT_GT (buffer.getMagnitude (0, 0, 400), 0.0f);
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
    }
}

// A length far past the 64-sample buffer must be cut to fit it, and lengths of zero and -3 must
// render nothing. All three calls go to the same buffer.
TEST (VoiceRecord, RenderNeverWritesPastTheBuffer)
{
    for (int engine : { 0, 1 })
    {
        DubSirenSynth s;
        s.setEngine (engine);
        s.prepare (48000.0);
        s.setActive (true);
        juce::AudioBuffer<float> buffer (2, 64);
        s.render (buffer, 100000);
        s.render (buffer, 0);
        s.render (buffer, -3);
        EXPECT_LE (buffer.getMagnitude (0, 64), 1.0f);
    }
}

// Message-thread writers racing the renderer. Meaningful under the ThreadSanitizer
// build; elsewhere it checks that the voice keeps rendering finite audio.
TEST (VoiceRecord, MessageThreadRequestsRaceFreeWithRender)
{
    // One thread keeps toggling the gate, cycling through modes 0 to 7, switching engines every
    // third pass, queuing restarts and moving the pitch. Meanwhile this thread renders 400 blocks
    // of 256 samples.
    DubSirenSynth s;
    s.prepare (48000.0);
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            s.setActive ((i & 1) == 0);
            s.setMode (i % 8);
            s.setEngine ((i / 3) & 1);
            s.requestRestart();
            s.pitch.store (200.0f + (float) (i % 100));
            std::this_thread::yield();
        }
    });

    juce::AudioBuffer<float> buffer (2, 256);
    // Only channel 0 is checked; the test above shows that both channels carry the same samples.
    bool finite = true;
    for (int block = 0; block < 400; ++block)
    {
        s.render (buffer, 256);
        for (int i = 0; i < 256; ++i)
            finite = finite && std::isfinite (buffer.getSample (0, i));
    }
    // stop is atomic, so the writer sees it set and leaves its loop before join.
    stop.store (true);
    writer.join();
    EXPECT_TRUE (finite);
}
