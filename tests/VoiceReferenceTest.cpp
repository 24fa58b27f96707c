/*
 * Renders each scene twice, through DubSirenSynth::render and through renderReference, which wraps
 * the per-sample reference engines in the same level, engine-crossfade and request handling that
 * render applies. compare drives both voices block by block, with block lengths from a seeded
 * generator. Timed events are applied to both voices before the block in which they fall. After
 * each block, compare checks all 600 samples of both channels bit for bit, then the state snapshot
 * from stateOf. The first mismatch is reported with the reference's per-sample trace.
 * transistorScenes and classicScenes build the parameter lists for two test suites, and
 * expectSameAsReference also demands that each scene, unless marked silent, make audible output.
 */
#include <gtest/gtest.h>

#include "engine/DubSirenSynth.h"
#include "reference/ClassicVoiceReference.h"
#include "reference/TransistorVoiceReference.h"
#include "support/BitHash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Both siren voices rendered twice over the same scenes: once by the engine and once by the
// per-sample reference in tests/reference, which follows the voice's definition with none of
// the engine's caches, settled-ramp shortcuts or vector lanes. Every output sample must match
// bit for bit, and so must the voice's state after every block. A failure names the first
// sample that differs, the first stage whose state differs after that block, and what every
// stage of the reference computed for that sample.
namespace
{
// NaN and infinity are written into settings and state by the hostile scenes.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// An event fires at the sample nearest seconds times the scene's rate. It is applied to both
// voices so they stay in step.
struct Event
{
    double seconds;
    std::function<void (DubSirenSynth&)> apply;
};

// One scripted run. rate is the clock for event times and total length, while the rate the voice
// is prepared with is set inside setUp. The two can differ, as in the scenes prepared at rate 0.
struct Scene
{
    std::string name;
    double rate;
    double seconds;
    std::function<void (DubSirenSynth&)> setUp;  // before prepare
    std::vector<Event> events;
    unsigned blockSeed = 7;  // block lengths 1 .. maxBlock from this seed; 0 gives blocks of maxBlock
    // 700 is above bufferLength, so random blocks longer than the buffer also test that render
    // cuts them to fit.
    int maxBlock = 700;
    bool silent = false;     // a voice that cannot render (no usable rate) matches trivially
};

// A failing case names its scene rather than printing the scene's bytes.
void PrintTo (const Scene& scene, std::ostream* out) { *out << scene.name; }

constexpr int bufferLength = 600;  // a block asked to be longer renders only this much

// ---- The voice's state, stage by stage, in the order the voice computes it ----

struct StateField
{
    // stage groups fields for the failure text; field names the exact value.
    const char* stage;
    const char* field;
    double value;
};

// The order of this list decides which difference is reported first, so it follows the voice's own
// order of computation. Flags become 1 or 0. For ramps, the current value and, where listed, the
// target are both compared, so two ramps at the same value heading to different targets still show
// as different.
std::vector<StateField> stateOf (const DubSirenSynth& v)
{
    const auto& t = v.transistor;
    const auto ramp = [] (const Ramp<double>& r) { return r.getCurrentValue(); };
    const auto target = [] (const Ramp<double>& r) { return r.getTargetValue(); };
    return {
        // transistor voice
        { "ramps", "pitchRamp", ramp (t.pitchRamp) },   { "ramps", "pitchRamp target", target (t.pitchRamp) },
        { "ramps", "depthRamp", ramp (t.depthRamp) },   { "ramps", "depthRamp target", target (t.depthRamp) },
        { "ramps", "rateRamp", ramp (t.rateRamp) },     { "ramps", "rateRamp target", target (t.rateRamp) },
        { "ramps", "widthRamp", ramp (t.widthRamp) },   { "ramps", "widthRamp target", target (t.widthRamp) },
        { "ramps", "levelRamp", ramp (t.levelRamp) },   { "ramps", "driveRamp", ramp (t.driveRamp) },
        { "ramps", "driveRamp target", target (t.driveRamp) }, { "ramps", "rangeRamp", ramp (t.rangeRamp) },
        { "ramps", "toneRamp", ramp (t.toneRamp) },     { "ramps", "toneRamp target", target (t.toneRamp) },
        { "route", "squareShare", ramp (t.squareShare) }, { "route", "chargeShare", ramp (t.chargeShare) },
        { "route", "narrowing", ramp (t.narrowing) },   { "route", "chopping", ramp (t.chopping) },
        { "transistor gate flags", "ruGate", v.ruGate.load() ? 1.0 : 0.0 },
        { "transistor gate flags", "ruWasActive", v.ruWasActive ? 1.0 : 0.0 },
        { "transistor gate flags", "prevHeld", t.prevHeld ? 1.0 : 0.0 },
        { "sweep clock", "transistor.lfoPhase", t.lfoPhase },
        { "capacitor", "relaxFalling", t.relaxFalling ? 1.0 : 0.0 },
        { "capacitor", "chargeLevel", t.chargeLevel },
        { "clock square", "squareLevel", t.squareLevel },
        { "wail", "wailLevel", t.wailLevel },
        { "wail", "lastWailFast", t.lastWailFast ? 1.0 : 0.0 },
        { "bend", "bendOctaves", t.bendOctaves },
        { "pitch", "transistor.freq", (double) t.freq },
        { "chopper", "chopLevel", t.chopLevel },
        { "pulse oscillator", "transistor.oscPhase", t.oscPhase },
        { "drive", "prevDriven", t.prevDriven },
        { "body", "lowCutState", t.lowCutState },
        { "body", "bodyState", t.bodyState },
        { "tone", "toneState", t.toneState },
        { "air", "airState", t.airState },
        { "transistor gate", "gateLevel", t.gateLevel },
        // classic voice
        { "LFO", "lfoPhase", v.lfoPhase },
        { "wobble LFO", "lfo2Phase", v.lfo2Phase },
        { "pitch mode", "manualBend", (double) v.manualBend },
        { "pitch mode", "stepIndex", (double) v.stepIndex },
        { "pitch mode", "stepCounter", (double) v.stepCounter },
        { "pitch mode", "sweepPos", v.sweepPos },
        { "pitch mode", "sweepDone", v.sweepDone ? 1.0 : 0.0 },
        { "glide", "glideFreq", (double) v.glideFreq },
        { "tremolo", "tremPhase", v.tremPhase },
        { "amplitude", "ampGain", (double) v.ampGain },
        { "tone filter", "filterBand", (double) v.filterBand },
        { "tone filter", "filterLow", (double) v.filterLow },
        { "oscillator", "oscPhase", v.oscPhase },
        { "sub oscillator", "subPhase", v.subPhase },
        // both
        { "level", "volumeRamp", (double) v.volumeRamp.getCurrentValue() },
        { "level", "volumeRamp target", (double) v.volumeRamp.getTargetValue() },
        { "engine switch", "engine heard", (double) v.engineFade.heard },
        { "engine switch", "crossfade samples left", (double) v.engineFade.samplesLeft },
        { "envelope", "envLevel", (double) v.envLevel.load() },
        { "read-outs", "currentFreq", (double) v.currentFreq.load() },
        { "read-outs", "currentLevel", (double) v.currentLevel.load() },
    };
}

// Bit for bit, except that a NaN matches any NaN: which NaN an operation on two NaNs passes on
// follows the order the compiler puts the operands in, which means nothing.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0 || (a != a && b != b); }

// Both snapshots come from stateOf, so entries line up index by index. The first index whose bits
// differ is formatted with 17 significant digits, enough for two different doubles to print
// differently. An empty string means every field matched.
std::string firstStateDifference (const DubSirenSynth& engine, const DubSirenSynth& reference)
{
    const auto a = stateOf (engine);
    const auto b = stateOf (reference);
    for (size_t k = 0; k < a.size(); ++k)
        if (! sameBits (a[k].value, b[k].value))
        {
            char text[256];
            std::snprintf (text, sizeof text, "%s (%s: engine %.17g, reference %.17g)", a[k].stage, a[k].field,
                           a[k].value, b[k].value);
            return text;
        }
    return {};
}

// ---- Rendering ----

struct ReferenceTrace
{
    // Per-sample records kept by the reference engines for one block. They are used only to
    // explain the first differing sample.
    std::vector<reference::TransistorSample> transistor;
    std::vector<reference::ClassicSample> classic;
};

// One engine's reference render, its trace kept.
void renderReferenceEngine (DubSirenSynth& v, DubSirenSynth::Engine which, juce::AudioBuffer<float>& buffer,
                            int numSamples, ReferenceTrace& trace)
{
    // Any engine other than transistor goes to the classic reference, matching how renderReference
    // maps engine numbers.
    if (which == DubSirenSynth::Engine::transistor)
        reference::renderTransistor (v, buffer, numSamples, &trace.transistor);
    else
        reference::renderClassic (v, buffer, numSamples, &trace.classic);
}

// What DubSirenSynth::render does around its engines, with the reference engines inside: the
// level taken at once by a voice that starts from silence, and the crossfade of an engine
// switched while the voice sounds, both engines rendered from the same envelope and level in
// pieces of at most fadePiece samples.
void renderReference (DubSirenSynth& v, juce::AudioBuffer<float>& buffer, int numSamples, ReferenceTrace& trace)
{
    using Engine = DubSirenSynth::Engine;
    // Queued requests land before anything else, as they do in the engine, so a restart affects
    // the first sample of this block.
    v.applyPendingRequests();
    // The whole buffer is cleared, not just numSamples, because compare checks all 600 samples. A
    // negative count stays negative after the min, which leaves both render paths below with
    // nothing to do.
    buffer.clear();
    numSamples = std::min (numSamples, buffer.getNumSamples());
    trace.transistor.clear();
    trace.classic.clear();

    // A non-finite volume falls back to 0.7 and a finite one is clamped to plus or minus 1000. For
    // example, infinity gives 0.7 and 1e9 gives 1000.
    const float volume = std::isfinite (v.volume.load()) ? std::clamp (v.volume.load(), -1000.0f, 1000.0f) : 0.7f;
    const bool sounding = v.envLevel.load() > 1.0e-5f;
    // Snaps the classic voice's smoothed settings straight to their current values: tone (0.5 if
    // not finite), the waveform with no fade left, the sub level and the three modulation shares.
    // Each share is 1 or 0 according to its bit in modDestFlags.
    const auto jumpClassic = [&v]
    {
        v.classicTone.jumpTo (std::isfinite (v.tone.load()) ? v.tone.load() : 0.5f);
        v.waveFade.heard = v.waveform.load();
        v.waveFade.samplesLeft = 0;
        const int32_t flags = v.modDestFlags.load();
        v.subLevel.jumpTo (v.subOn.load() ? DubSirenSynth::subFullLevel : DubSirenSynth::subQuietLevel);
        v.pitchShare.jumpTo ((flags & DubSirenSynth::modToPitch) != 0 ? 1.0f : 0.0f);
        v.filterShare.jumpTo ((flags & DubSirenSynth::modToFilter) != 0 ? 1.0f : 0.0f);
        v.levelShare.jumpTo ((flags & DubSirenSynth::modToLevel) != 0 ? 1.0f : 0.0f);
    };
    // A sounding voice glides to the new level. A silent one takes it at once and snaps the
    // classic ramps too, so a note started from silence has no fade-in from stale values.
    if (sounding)
        v.volumeRamp.aim (volume);
    else
    {
        v.volumeRamp.jumpTo (volume);
        jumpClassic();
    }

    auto& fade = v.engineFade;
    // Only the transistor's number selects it, and any other value, even out of range, means
    // classic.
    const auto wanted = v.engine.load() == (int) Engine::transistor ? Engine::transistor : Engine::classic;
    // A silent voice switches with no crossfade. A switch during a fade turns the fade round by
    // taking length minus samplesLeft. With a length of 480 and 100 left, 380 are left afterwards,
    // so the engine that had weight 380/480 keeps that weight as the new outgoing one. Only a
    // fresh fade re-aims the incoming engine's ramps.
    if (wanted != fade.heard)
    {
        if (! sounding)
            fade.samplesLeft = 0;
        else if (fade.samplesLeft > 0)
            fade.samplesLeft = fade.length - fade.samplesLeft;
        else
        {
            fade.samplesLeft = fade.length;
            if (wanted == Engine::transistor)
                reference::aimTransistorRamps (v, true);
            else
                jumpClassic();
        }
        fade.from = fade.heard;
        fade.heard = wanted;
    }

    // Mono scratch buffers hold one piece of each engine's output before they are mixed.
    juce::AudioBuffer<float> out (1, DubSirenSynth::fadePiece), in (1, DubSirenSynth::fadePiece);
    ReferenceTrace outTrace;
    int done = 0;
    // Each piece is bounded by what is left of the block, of the fade and of fadePiece.
    while (fade.samplesLeft > 0 && done < numSamples)
    {
        const int length = std::min ({ numSamples - done, fade.samplesLeft, DubSirenSynth::fadePiece });
        // Rendering the outgoing engine advances the envelope and the level ramp. Both are saved
        // here and restored before the incoming engine renders, so the two engines start each
        // piece from the same envelope and level.
        const float envelope = v.envLevel.load();
        const auto level = v.volumeRamp;
        out.clear();
        renderReferenceEngine (v, fade.from, out, length, outTrace);
        v.envLevel.store (envelope);
        v.volumeRamp = level;
        in.clear();
        ReferenceTrace inTrace;
        renderReferenceEngine (v, fade.heard, in, length, inTrace);
        for (int i = 0; i < length; ++i)
        {
            --fade.samplesLeft;
            // The count is decremented first, so the first sample of a fresh fade already carries
            // weight 1/length and the last carries 1. For a length of 4 the weights are 0.25, 0.5,
            // 0.75 and 1.
            const float weight = (float) (fade.length - fade.samplesLeft) / (float) fade.length;
            const float mixed = out.getSample (0, i) * (1.0f - weight) + in.getSample (0, i) * weight;
            // The mixed mono sample is written to every channel.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, done + i, mixed);
        }
        // Only the incoming engine's trace is kept; the outgoing engine's records in outTrace are
        // dropped.
        trace.transistor.insert (trace.transistor.end(), inTrace.transistor.begin(), inTrace.transistor.end());
        trace.classic.insert (trace.classic.end(), inTrace.classic.begin(), inTrace.classic.end());
        done += length;
    }
    if (done < numSamples)
    {
        // This AudioBuffer refers to the caller's channel data starting at done rather than
        // copying it, so the rest of the block renders straight into place.
        juce::AudioBuffer<float> rest (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), done, numSamples - done);
        ReferenceTrace restTrace;
        renderReferenceEngine (v, fade.heard, rest, numSamples - done, restTrace);
        trace.transistor.insert (trace.transistor.end(), restTrace.transistor.begin(), restTrace.transistor.end());
        trace.classic.insert (trace.classic.end(), restTrace.classic.begin(), restTrace.classic.end());
    }
}

// offset is the sample's position within the block. Offsets past what this block rendered, such as
// the cleared tail of the buffer, have no trace.
std::string describeSample (const ReferenceTrace& trace, int offset)
{
    if (offset < (int) trace.transistor.size())
        return "transistor reference at that sample:\n" + trace.transistor[(size_t) offset].describe();
    if (offset < (int) trace.classic.size())
        return "classic reference at that sample:\n" + trace.classic[(size_t) offset].describe();
    return "(no reference trace for that sample)";
}

// Renders the scene through both and returns an empty string when they agree throughout,
// otherwise where and how they first part.
std::string compare (const Scene& scene, float& peak)
{
    // Both voices are built the same way and given the same setUp, so any later difference comes
    // from rendering.
    auto engineVoice = std::make_unique<DubSirenSynth>();
    auto referenceVoice = std::make_unique<DubSirenSynth>();
    for (auto* v : { engineVoice.get(), referenceVoice.get() })
        scene.setUp (*v);

    juce::AudioBuffer<float> engineOut (2, bufferLength), referenceOut (2, bufferLength);
    ReferenceTrace trace;

    // For example, 0.6 s at 48000 Hz gives 28800 samples.
    const int total = (int) std::lround (scene.seconds * scene.rate);
    std::uint32_t lcg = scene.blockSeed;
    size_t nextEvent = 0;
    int block = 0;

    for (int done = 0; done < total; ++block)
    {
        // Events land at the start of the first block that begins at or after their sample, so an
        // event inside a block waits for the next block boundary. Several events due together are
        // applied in list order.
        while (nextEvent < scene.events.size() && done >= (int) std::lround (scene.events[nextEvent].seconds * scene.rate))
        {
            scene.events[nextEvent].apply (*engineVoice);
            scene.events[nextEvent].apply (*referenceVoice);
            ++nextEvent;
        }

        int length = scene.maxBlock;
        if (scene.blockSeed != 0)
        {
            // A 32-bit linear congruential step whose wrap on overflow is well defined for
            // unsigned ints. The bits from 8 upward, taken modulo maxBlock plus one, give a length
            // of 1 to maxBlock, for example 1 to 700 by default.
            lcg = lcg * 1664525u + 1013904223u;
            length = 1 + (int) ((lcg >> 8) % (unsigned) scene.maxBlock);
        }
        // The last block is trimmed so the run ends exactly at total.
        length = std::min (length, total - done);

        engineVoice->render (engineOut, length);
        renderReference (*referenceVoice, referenceOut, length, trace);

        // All 600 samples are compared, not just length. So stray writes past the rendered length
        // and any failure to clear the buffer also show up.
        for (int i = 0; i < bufferLength; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float e = engineOut.getSample (ch, i);
                const float r = referenceOut.getSample (ch, i);
                if (! sameBits (e, r))
                {
                    char text[256];
                    std::snprintf (text, sizeof text,
                                   "first sample that differs: %d (block %d of %d samples, offset %d, channel %d): "
                                   "engine %.9g (0x%08x), reference %.9g (0x%08x)\n",
                                   done + i, block, length, i, ch, (double) e, bitsOf (e), (double) r, bitsOf (r));
                    // The state is already one whole block past the bad sample, so the first
                    // differing stage is a lead rather than proof of the cause.
                    const auto stage = firstStateDifference (*engineVoice, *referenceVoice);
                    return text + ("first stage whose state differs after that block: " + (stage.empty() ? "none" : stage))
                           + "\n" + describeSample (trace, i);
                }
            }
        // The peak is taken from channel 0 of the reference's rendered samples only.
        for (int i = 0; i < std::min (length, bufferLength); ++i)
            peak = std::max (peak, std::abs (referenceOut.getSample (0, i)));

        // State is compared even when the output agrees, so a difference in a stage that is not
        // yet audible fails at the block where it first appears.
        const auto stage = firstStateDifference (*engineVoice, *referenceVoice);
        if (! stage.empty())
            return "the output agrees up to sample " + std::to_string (done + length) + " but after block "
                   + std::to_string (block) + " the state differs, first at stage " + stage;

        done += length;
    }
    return {};
}

// ---- Scenes ----

std::function<void (DubSirenSynth&)> voiceOn (int engine, double rate, std::function<void (DubSirenSynth&)> settings = {})
{
    // The engine is chosen before the scene's settings, and prepare comes after them, so prepare's
    // ramp jumps start from the scene's values rather than the defaults. setActive comes last and
    // queues the first restart.
    return [engine, rate, settings] (DubSirenSynth& v)
    {
        v.setEngine (engine);
        if (settings)
            settings (v);
        v.prepare (rate);
        v.setActive (true);
    };
}

std::vector<Scene> transistorScenes()
{
    std::vector<Scene> scenes;
    // Every scene added here runs the transistor engine (1), for 0.6 s at 48000 Hz unless told
    // otherwise.
    const auto add = [&scenes] (std::string name, std::function<void (DubSirenSynth&)> settings,
                                std::vector<Event> events, double seconds = 0.6, double rate = 48000.0)
    {
        scenes.push_back ({ std::move (name), rate, seconds, voiceOn (1, rate, std::move (settings)), std::move (events) });
    };

    // Every route, each with its settings moving halfway.
    for (const int route : { 0, 1, 2, 3, 5, -1 })
        add ("route_" + std::to_string (route < 0 ? 9 : route),
             [route] (DubSirenSynth& v) { v.ruRoute = route; v.ruRate = 4.0f; },
             { { 0.3, [] (DubSirenSynth& v) { v.ruPitch = 410.0f; v.ruDepth = 9.0f; v.ruPW = 0.3f; } } });

    // Route 1 with a tiny depth; the width, depth and rate change while it plays.
    add ("gated_square_chops_and_leaves",
         [] (DubSirenSynth& v) { v.ruRoute = 1; v.ruDepth = 0.1f; v.ruPW = 0.3f; v.ruRate = 6.0f; },
         { { 0.2, [] (DubSirenSynth& v) { v.ruPW = 0.7f; } },
           { 0.35, [] (DubSirenSynth& v) { v.ruDepth = 0.3f; } },
           { 0.5, [] (DubSirenSynth& v) { v.ruDepth = 0.1f; v.ruRate = 11.0f; } } });

    // A very slow rate with short charge and fall times; the rate is then raised and lowered again
    // later.
    add ("relaxation_sweep_then_clocked",
         [] (DubSirenSynth& v) { v.ruRoute = 2; v.ruRate = 0.05f; v.ruCharge = 20.0f; v.ruFall = 60.0f; },
         { { 0.5, [] (DubSirenSynth& v) { v.ruRate = 0.2f; } }, { 0.7, [] (DubSirenSynth& v) { v.ruRate = 0.1f; } } },
         0.9);

    // The fast wail is held from the start and let go at 0.3 s.
    add ("wail_fast_hold_and_release", {},
         { { 0.0, [] (DubSirenSynth& v) { v.wailFast = true; } }, { 0.3, [] (DubSirenSynth& v) { v.wailFast = false; } } },
         0.7);
    add ("wail_slow_hold_and_release", [] (DubSirenSynth& v) { v.ruRoute = 0; },
         { { 0.0, [] (DubSirenSynth& v) { v.wailSlow = true; } }, { 0.5, [] (DubSirenSynth& v) { v.wailSlow = false; } } },
         1.3);
    add ("wail_fast_and_slow_together", [] (DubSirenSynth& v) { v.ruRoute = 3; },
         { { 0.1, [] (DubSirenSynth& v) { v.wailSlow = true; } },
           { 0.2, [] (DubSirenSynth& v) { v.wailFast = true; } },
           { 0.4, [] (DubSirenSynth& v) { v.wailFast = false; } },
           { 0.6, [] (DubSirenSynth& v) { v.wailSlow = false; } } },
         0.9);
    // The gate is closed at the same moment the fast wail is held, to test whether the wail keeps
    // the transistor voice sounding.
    add ("wail_holds_the_voice_with_the_gate_closed", {},
         { { 0.1, [] (DubSirenSynth& v) { v.setActive (false); v.wailFast = true; } },
           { 0.5, [] (DubSirenSynth& v) { v.wailFast = false; } } },
         1.0);

    // The rise hold, then the dive hold, then both together, before both are let go.
    add ("rise_dive_and_both", [] (DubSirenSynth& v) { v.ruRoute = 0; },
         { { 0.0, [] (DubSirenSynth& v) { v.riseHold = true; } },
           { 0.4, [] (DubSirenSynth& v) { v.riseHold = false; v.diveHold = true; } },
           { 0.8, [] (DubSirenSynth& v) { v.riseHold = true; } },
           { 1.0, [] (DubSirenSynth& v) { v.riseHold = false; v.diveHold = false; } } },
         1.4);

    // Holds kept for seconds: the wail and the bend come to rest at their tops (a fixed
    // point of their smoothing a little short of 1), where the voice runs them as constants,
    // and leave it again when let go.
    add ("holds_kept_until_they_rest", [] (DubSirenSynth& v) { v.ruRoute = 3; },
         { { 0.0, [] (DubSirenSynth& v) { v.wailFast = true; v.riseHold = true; } },
           { 6.0, [] (DubSirenSynth& v) { v.riseHold = false; v.diveHold = true; } },
           { 6.3, [] (DubSirenSynth& v) { v.wailFast = false; v.diveHold = false; } } },
         6.6, 22050.0);

    // Settings moving faster than their ramps settle, and the un-ramped ones between them.
    {
        // Sixty events every 5 ms cover the first 0.3 s, each faster than the ramps settle. Pitch
        // and depth move every time, while the modulo tests give each other setting its own
        // irregular subset of events.
        std::vector<Event> moves;
        for (int k = 0; k < 60; ++k)
            moves.push_back ({ 0.005 * k, [k] (DubSirenSynth& v)
                               {
                                   v.ruPitch = 200.0f + 37.0f * (float) (k % 7);
                                   v.ruDepth = (float) (k % 5) * 4.5f;
                                   if (k % 3 == 0) v.ruRate = 0.5f + (float) k * 0.2f;
                                   if (k % 4 == 1) v.ruPW = 0.2f + 0.1f * (float) (k % 6);
                                   if (k % 5 == 2) v.ruDrive = (float) (k % 8);
                                   if (k % 6 == 3) v.ruTone = 300.0f + 500.0f * (float) (k % 9);
                                   if (k % 7 == 4) v.ruCharge = 5.0f + 20.0f * (float) (k % 4);
                                   if (k % 9 == 5) v.ruFall = 30.0f + 90.0f * (float) (k % 5);
                                   // k % 4 keeps the route within 0 to 3.
                                   if (k % 11 == 6) v.ruRoute = k % 4;
                               } });
        add ("ramps_moving_all_the_time", [] (DubSirenSynth& v) { v.ruRoute = 3; }, moves, 0.6);
    }
    // Settings, holds and routes change at uneven times at 44100 Hz, with ramps and holds
    // overlapping.
    add ("moving_settings_with_holds",
         [] (DubSirenSynth& v) { v.ruRoute = 3; },
         { { 0.10, [] (DubSirenSynth& v) { v.ruPitch = 420.0f; v.ruDepth = 6.0f; } },
           { 0.21, [] (DubSirenSynth& v) { v.ruCharge = 35.0f; v.ruFall = 120.0f; v.wailFast = true; } },
           { 0.33, [] (DubSirenSynth& v) { v.ruRate = 4.5f; v.ruPW = 0.3f; v.ruDrive = 3.0f; } },
           { 0.47, [] (DubSirenSynth& v) { v.ruTone = 1500.0f; v.wailFast = false; v.wailSlow = true; } },
           { 0.60, [] (DubSirenSynth& v) { v.riseHold = true; v.ruCharge = 250.0f; } },
           { 0.74, [] (DubSirenSynth& v) { v.riseHold = false; v.diveHold = true; v.ruRoute = 1; v.ruDepth = 0.1f; } },
           { 0.86, [] (DubSirenSynth& v) { v.diveHold = false; v.ruRoute = 2; v.ruRate = 0.05f; } },
           { 1.00, [] (DubSirenSynth& v) { v.ruRoute = 3; v.ruRate = 2.0f; v.ruTone = 9000.0f; v.ruDrive = 0.5f; } } },
         1.2, 44100.0);

    // Gate changes, a restart request, on and off in the same event, a reset followed by on, and a
    // retrigger flag stored directly. A short decay lets each release die away between them.
    add ("gate_off_on_retrigger_and_ring_out", [] (DubSirenSynth& v) { v.decay = 0.05f; },
         { { 0.20, [] (DubSirenSynth& v) { v.setActive (false); } },
           { 0.24, [] (DubSirenSynth& v) { v.setActive (true); } },
           { 0.40, [] (DubSirenSynth& v) { v.requestRestart(); } },
           { 0.45, [] (DubSirenSynth& v) { v.setActive (false); } },
           { 0.62, [] (DubSirenSynth& v) { v.setActive (true); v.setActive (false); } },
           { 0.80, [] (DubSirenSynth& v) { v.reset(); v.setActive (true); } },
           { 0.90, [] (DubSirenSynth& v) { v.ruRetrigger = true; } } },
         1.0);

    // NaN, infinities, huge and negative values and an out-of-range route. Most go into settings,
    // but envLevel is written directly, and both render paths must still agree bit for bit.
    add ("hostile_settings",
         [] (DubSirenSynth& v) { v.ruPitch = nan; v.ruTone = 0.0f; v.ruCharge = nan; v.ruFall = 0.0f; },
         { { 0.05, [] (DubSirenSynth& v) { v.ruDepth = 1.0e30f; v.ruRate = -50.0f; v.volume = inf; } },
           { 0.10, [] (DubSirenSynth& v) { v.ruRate = inf; v.ruPW = nan; v.ruDrive = 1.0e6f; v.decay = nan; } },
           { 0.15, [] (DubSirenSynth& v) { v.ruTone = -100.0f; v.ruCharge = -5.0f; v.ruFall = inf; v.ruRoute = 42; } },
           { 0.20, [] (DubSirenSynth& v) { v.ruPitch = 1.0e9f; v.ruDepth = -inf; v.ruPW = 5.0f; v.volume = 1.0e9f; } },
           { 0.25, [] (DubSirenSynth& v) { v.ruRoute = 1; v.ruDepth = nan; v.ruDrive = nan; v.volume = -3.0f; } },
           { 0.30, [] (DubSirenSynth& v) { v.envLevel = nan; v.ruFall = -1.0f; v.ruTone = nan; } },
           { 0.35, [] (DubSirenSynth& v) { v.decay = 100.0f; v.setActive (false); v.ruRate = 0.0f; } },
           { 0.45, [] (DubSirenSynth& v) { v.setActive (true); v.ruPitch = -20.0f; v.volume = 2.4f; } } },
         0.55);

    // A high drive and a volume of 3 push the output past full scale.
    add ("clipping_drive", [] (DubSirenSynth& v) { v.ruDrive = 8.0f; v.volume = 3.0f; }, {}, 0.3);

    // The same scene at three rates, so coefficients derived from the rate are checked at each.
    add ("rate_44100", {}, { { 0.2, [] (DubSirenSynth& v) { v.wailFast = true; } } }, 0.5, 44100.0);
    add ("rate_96000", {}, { { 0.2, [] (DubSirenSynth& v) { v.wailFast = true; } } }, 0.5, 96000.0);
    add ("rate_22050", {}, { { 0.2, [] (DubSirenSynth& v) { v.wailFast = true; } } }, 0.5, 22050.0);
    // The voice is prepared at 0 or NaN while the scene clock runs at 44100. These scenes are not
    // marked silent, because the transistor voice falls back to 44100 Hz and still sounds.
    scenes.push_back ({ "prepared_at_rate_0", 44100.0, 0.2, voiceOn (1, 0.0), {} });
    scenes.push_back ({ "prepared_at_a_nan_rate", 44100.0, 0.2, voiceOn (1, std::nan ("")), {} });

    // Block lengths: one sample at a time, exactly a chunk, a chunk and one, and short blocks.
    for (const int block : { 1, 64, 256, 257, 512 })
    {
        // blockSeed 0 makes every block exactly maxBlock long. One-sample blocks run only 0.08 s,
        // which is still 3840 blocks.
        Scene s { "blocks_of_" + std::to_string (block), 48000.0, block == 1 ? 0.08 : 0.4,
                  voiceOn (1, 48000.0, [] (DubSirenSynth& v) { v.ruRoute = 3; }),
                  { { 0.03, [] (DubSirenSynth& v) { v.ruPitch = 300.0f; v.wailFast = true; } },
                    { 0.06, [] (DubSirenSynth& v) { v.ruTone = 900.0f; v.wailFast = false; } } } };
        s.blockSeed = 0;
        s.maxBlock = block;
        scenes.push_back (s);
    }

    // Switches both ways while sounding, with a wail hold taken on during the switch to the
    // transistor engine.
    add ("engine_switches_back_and_forth", {},
         { { 0.15, [] (DubSirenSynth& v) { v.setEngine (0); } },
           { 0.30, [] (DubSirenSynth& v) { v.setEngine (1); v.wailFast = true; } },
           { 0.45, [] (DubSirenSynth& v) { v.setEngine (0); } },
           { 0.50, [] (DubSirenSynth& v) { v.setEngine (1); } } },
         0.7);

    // The level moved while the voice sounds, and an engine switched back before its crossfade
    // ends, with blocks short enough to land inside it.
    add ("level_moves_while_sounding", [] (DubSirenSynth& v) { v.volume = 0.7f; },
         { { 0.10, [] (DubSirenSynth& v) { v.volume = 0.25f; } },
           { 0.105, [] (DubSirenSynth& v) { v.volume = 1.0f; } },
           { 0.30, [] (DubSirenSynth& v) { v.volume = 2.4f; } } },
         0.4);
    {
        // The switch back comes 6 ms after the first switch, and blocks of at most 90 samples let
        // events land inside the crossfade. The last switch happens after the gate has closed.
        Scene s { "engine_switched_back_inside_its_crossfade", 48000.0, 0.4, voiceOn (1, 48000.0),
                  { { 0.100, [] (DubSirenSynth& v) { v.setEngine (0); } },
                    { 0.106, [] (DubSirenSynth& v) { v.setEngine (1); } },
                    { 0.200, [] (DubSirenSynth& v) { v.setEngine (0); v.volume = 0.3f; } },
                    { 0.300, [] (DubSirenSynth& v) { v.setActive (false); } },
                    { 0.330, [] (DubSirenSynth& v) { v.setEngine (1); } } } };
        s.blockSeed = 11;
        s.maxBlock = 90;
        scenes.push_back (s);
    }
    return scenes;
}

std::vector<Scene> classicScenes()
{
    std::vector<Scene> scenes;
    const auto add = [&scenes] (std::string name, std::function<void (DubSirenSynth&)> settings,
                                std::vector<Event> events, double seconds = 0.4, double rate = 48000.0)
    {
        // Every scene added here runs the classic engine (0), for 0.4 s at 48000 Hz unless told
        // otherwise.
        scenes.push_back ({ std::move (name), rate, seconds, voiceOn (0, rate, std::move (settings)), std::move (events) });
    };

    // Every pitch mode with every waveform; the LFO shape and the modulation destinations
    // change as it plays, and the bend moves in the manual mode.
    const int modes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 9, -1 };
    // 7 is an out-of-range waveform, as -1 and 9 are out-of-range modes.
    const int waveforms[] = { 0, 1, 2, 3, 7 };
    // Ten modes by five waveforms make 50 scenes.
    for (const int mode : modes)
        for (const int waveform : waveforms)
        {
            std::vector<Event> events;
            // 8 is an out-of-range LFO shape.
            const int lfoWaves[] = { 0, 1, 2, 3, 8 };
            for (int k = 0; k < 5; ++k)
                events.push_back ({ 0.05 * k, [lfoWave = lfoWaves[k], flags = (mode + waveform + k) & 7] (DubSirenSynth& v)
                                    {
                                        v.lfoWave = lfoWave;
                                        v.modDestFlags = flags;
                                        v.bend = ! v.bend.load();
                                    } });
            // Mode -1 is named 8, because a minus sign is not allowed in a test name, and 8 is not
            // otherwise in the list.
            add ("mode_" + std::to_string (mode < 0 ? 8 : mode) + "_waveform_" + std::to_string (waveform),
                 [mode, waveform] (DubSirenSynth& v)
                 {
                     v.mode = mode;
                     v.waveform = waveform;
                     v.modRate = 3.0f;
                     v.modDepth = 12.0f;
                     // The sub oscillator is on for even waveforms only, so both states meet every
                     // mode.
                     v.subOn = waveform % 2 == 0;
                 },
                 events, 0.25);
        }

    // All three destinations are on while tremolo depth and rate move through tiny, large and zero
    // values.
    add ("tremolo_and_amplitude_modulation", [] (DubSirenSynth& v) { v.modDestFlags = 7; v.tremRate = 6.0f; v.tremDepth = 0.5f; },
         { { 0.1, [] (DubSirenSynth& v) { v.tremDepth = 0.005f; } },
           { 0.2, [] (DubSirenSynth& v) { v.tremDepth = 1.7f; v.tremRate = 30.0f; } },
           { 0.3, [] (DubSirenSynth& v) { v.tremRate = 0.0f; } } });
    // The wobble LFO is turned off and on, then given tiny and negative depths.
    add ("wobble_on_off_and_tiny", [] (DubSirenSynth& v) { v.lfo2Depth = 2.0f; v.lfo2Rate = 7.0f; },
         { { 0.1, [] (DubSirenSynth& v) { v.lfo2On = false; } },
           { 0.2, [] (DubSirenSynth& v) { v.lfo2On = true; v.lfo2Depth = 0.0005f; } },
           { 0.3, [] (DubSirenSynth& v) { v.lfo2Depth = -3.0f; v.lfo2Rate = 40.0f; } } });
    // Glide times of 0.08 s, zero and 0.5 s, each paired with a large pitch jump.
    add ("glide_times_and_pitch_jumps", [] (DubSirenSynth& v) { v.porta = 0.08f; v.mode = 0; },
         { { 0.1, [] (DubSirenSynth& v) { v.pitch = 900.0f; } },
           { 0.2, [] (DubSirenSynth& v) { v.porta = 0.0f; v.pitch = 150.0f; } },
           { 0.3, [] (DubSirenSynth& v) { v.porta = 0.5f; v.pitch = 2000.0f; } } });
    // Step rates that are fast, zero, negative, slow and very fast.
    add ("step_sequence_rates", [] (DubSirenSynth& v) { v.setMode (6); v.modRate = 40.0f; },
         { { 0.1, [] (DubSirenSynth& v) { v.modRate = 0.0f; } },
           { 0.15, [] (DubSirenSynth& v) { v.modRate = -2.0f; } },
           { 0.2, [] (DubSirenSynth& v) { v.modRate = 1.0f; } },
           { 0.3, [] (DubSirenSynth& v) { v.modRate = 200.0f; } } });
    // The one-shot rise runs for 2.1 s at 22050 Hz before setMode restarts it.
    add ("one_shot_rise_completes_and_restarts", [] (DubSirenSynth& v) { v.mode = 7; v.modDepth = 19.0f; },
         { { 2.1, [] (DubSirenSynth& v) { v.setMode (7); } } }, 2.3, 22050.0);
    // Gate cycling, mode changes and restarts at once, a NaN start phase, and a start phase of 5
    // applied directly by restartVoice.
    add ("retrigger_restart_and_mode_change", [] (DubSirenSynth& v) { v.lfoRetrig = true; v.lfoStartPh = 1.3f; v.decay = 0.05f; },
         { { 0.05, [] (DubSirenSynth& v) { v.setActive (false); } },
           { 0.09, [] (DubSirenSynth& v) { v.setActive (true); } },
           { 0.15, [] (DubSirenSynth& v) { v.setMode (5); v.requestRestart(); } },
           { 0.20, [] (DubSirenSynth& v) { v.requestRestart(); v.lfoStartPh = nan; } },
           { 0.25, [] (DubSirenSynth& v) { v.setActive (false); v.setActive (true); } },
           { 0.30, [] (DubSirenSynth& v) { v.lfoStartPh = 5.0f; v.restartVoice(); } },
           { 0.35, [] (DubSirenSynth& v) { v.setActive (false); } } });
    // Pitches near and above half the sample rate, and one very low pitch.
    add ("high_and_low_pitches", [] (DubSirenSynth& v) { v.mode = 0; v.pitch = 8000.0f; v.waveform = 2; },
         { { 0.1, [] (DubSirenSynth& v) { v.pitch = 12000.0f; } },
           { 0.2, [] (DubSirenSynth& v) { v.pitch = 30000.0f; } },
           { 0.3, [] (DubSirenSynth& v) { v.pitch = 5.0f; } } });
    // NaN, infinite and huge values and out-of-range waveform, mode and LFO shape. Later events
    // write NaN and infinity into the running state itself.
    add ("hostile_settings", [] (DubSirenSynth& v) { v.pitch = nan; v.modRate = nan; v.tone = -5.0f; v.porta = nan; },
         { { 0.04, [] (DubSirenSynth& v) { v.pitch = inf; v.volume = 1.0e9f; v.modDepth = inf; v.decay = 0.0f; } },
           { 0.08, [] (DubSirenSynth& v) { v.pitch = -50.0f; v.modRate = 1.0e30f; v.tone = 100.0f; v.porta = -1.0f; } },
           { 0.12, [] (DubSirenSynth& v) { v.pitch = 1.0e9f; v.lfo2Rate = inf; v.lfo2Depth = nan; v.decay = nan; } },
           { 0.16, [] (DubSirenSynth& v) { v.tremRate = nan; v.tremDepth = 1.0e9f; v.waveform = 99; v.mode = 99; } },
           { 0.20, [] (DubSirenSynth& v) { v.tremRate = 1.0e9f; v.tremDepth = -1.0f; v.lfoWave = -5; v.porta = 1.0e-9f; } },
           { 0.24, [] (DubSirenSynth& v) { v.glideFreq = nan; v.ampGain = inf; v.manualBend = nan; v.envLevel = nan; } },
           { 0.28, [] (DubSirenSynth& v) { v.oscPhase = 7.5; v.lfoPhase = -3.0; v.filterBand = nan; v.subPhase = inf; } },
           { 0.32, [] (DubSirenSynth& v) { v.pitch = 280.0f; v.mode = 2; v.lfo2Rate = -9.0f; v.lfo2Depth = 1.0e9f; } } });
    // The level drops and rises again within 5 ms, then goes above 1.
    add ("level_moves_while_sounding", [] (DubSirenSynth& v) { v.volume = 0.7f; v.waveform = 2; },
         { { 0.10, [] (DubSirenSynth& v) { v.volume = 0.25f; } },
           { 0.105, [] (DubSirenSynth& v) { v.volume = 1.0f; } },
           { 0.30, [] (DubSirenSynth& v) { v.volume = 2.4f; } } });
    // Waves chosen while the last change still fades in (a third wave waits, the one fading out
    // turns the fade round), and the sub octave and the destinations switched inside their ramps.
    add ("waves_and_switches_inside_their_fades", [] (DubSirenSynth& v) { v.waveform = 3; v.tone = 1.0f; v.porta = 0.0f; },
         { { 0.100, [] (DubSirenSynth& v) { v.waveform = 2; v.subOn = true; } },
           { 0.103, [] (DubSirenSynth& v) { v.waveform = 0; v.modDestFlags = 7; } },
           { 0.106, [] (DubSirenSynth& v) { v.waveform = 1; v.subOn = false; } },
           { 0.150, [] (DubSirenSynth& v) { v.waveform = 3; v.modDestFlags = 2; } },
           { 0.154, [] (DubSirenSynth& v) { v.waveform = 1; v.modDestFlags = 5; } },
           { 0.200, [] (DubSirenSynth& v) { v.waveform = 2; } },
           { 0.2005, [] (DubSirenSynth& v) { v.waveform = 0; v.subOn = true; } },
           { 0.2012, [] (DubSirenSynth& v) { v.waveform = 3; } } });
    scenes.back().maxBlock = 48;  // each change meets the voice in a block of its own
    // The release after the gate closes must follow the reference down to silence.
    add ("release_to_silence", [] (DubSirenSynth& v) { v.decay = 0.1f; },
         { { 0.1, [] (DubSirenSynth& v) { v.setActive (false); } } }, 0.3);
    // The classic voice prepared at rate 0 is expected to produce nothing. It is marked silent so
    // the peak check does not fail it.
    Scene unprepared { "prepared_at_rate_0", 44100.0, 0.1, voiceOn (0, 0.0), {} };
    unprepared.silent = true;
    scenes.push_back (unprepared);

    // Fixed block lengths with tremolo and all destinations on.
    for (const int block : { 1, 64, 512 })
    {
        Scene s { "blocks_of_" + std::to_string (block), 48000.0, block == 1 ? 0.05 : 0.3,
                  voiceOn (0, 48000.0, [] (DubSirenSynth& v) { v.modDestFlags = 7; v.tremRate = 5.0f; v.tremDepth = 0.4f; }),
                  {} };
        s.blockSeed = 0;
        s.maxBlock = block;
        scenes.push_back (s);
    }
    return scenes;
}

// Two suites of the same test, so the transistor and classic scenes are reported apart.
class TransistorReference : public testing::TestWithParam<Scene> {};
class ClassicReference : public testing::TestWithParam<Scene> {};

// Matching output is not enough on its own. Unless the scene is marked silent, its reference
// output must also peak above 0.01, so two voices that both stay quiet do not pass.
void expectSameAsReference (const Scene& scene)
{
    float peak = 0.0f;
    const auto difference = compare (scene, peak);
    EXPECT_TRUE (difference.empty()) << difference;
    if (! scene.silent)
    {
        EXPECT_GT (peak, 0.01f) << "a silent scene would match just as well";
    }
}

// Each scene's name becomes its test's name, so names must be unique within a suite and free of
// characters a test name cannot hold.
std::string sceneName (const testing::TestParamInfo<Scene>& info) { return info.param.name; }
} // namespace

TEST_P (TransistorReference, EngineRendersTheReferenceBitForBit) { expectSameAsReference (GetParam()); }
TEST_P (ClassicReference, EngineRendersTheReferenceBitForBit) { expectSameAsReference (GetParam()); }

// ValuesIn copies the scenes once, when the tests are registered; each test then renders its own
// scene.
INSTANTIATE_TEST_SUITE_P (Scenes, TransistorReference, testing::ValuesIn (transistorScenes()), sceneName);
INSTANTIATE_TEST_SUITE_P (Scenes, ClassicReference, testing::ValuesIn (classicScenes()), sceneName);
