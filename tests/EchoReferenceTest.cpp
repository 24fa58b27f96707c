#include <gtest/gtest.h>

#include "engine/DelayProcessor.h"
#include "reference/EchoLoopReference.h"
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

// The tape echo rendered twice over the same scenes: once by DelayProcessor (spans, passes,
// vector lanes, the quiet shortcut) and once by the per-sample reference in tests/reference,
// which follows what the echo does one sample at a time. Every output sample must match bit
// for bit, and so must the echo's state, its tape and its staged input after every block. A
// failure names the first sample that differs, the first stage whose state differs after
// that block, and what every stage of the reference computed for that sample.
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Event
{
    double seconds;
    std::function<void (DelayProcessor&)> apply;
};

struct Scene
{
    std::string name;
    double rate;
    double seconds;
    std::function<void (DelayProcessor&)> setUp;  // before prepare
    std::vector<Event> events;
    unsigned blockSeed = 11;      // block lengths 1 .. maxBlock from this seed; 0 gives blocks of maxBlock
    int maxBlock = 700;
    double inputStops = 1.0e9;    // seconds; the echo hears nothing after this
    double inputResumes = 1.0e9;  // and again from this
    int outChannels = 2;
    int startSample = 0;          // where in the output buffer each block adds its echo
    float leastPeak = 0.01f;      // the scene is loud enough to tell a silent echo from its own
};

// A failing case names its scene rather than printing the scene's bytes.
void PrintTo (const Scene& scene, std::ostream* out) { *out << scene.name; }

// ---- The echo's state, stage by stage, in the order the loop computes it ----

struct StateField
{
    const char* stage;
    const char* field;
    double value;
};

std::vector<StateField> stateOf (const DelayProcessor& d)
{
    const auto filter = [] (const DelayProcessor::Filter& f, int k) { return (double) f.state[k]; };
    return {
        { "modulation clocks", "wowPhase", d.wowPhase },
        { "modulation clocks", "flutterPhase", d.flutterPhase },
        { "feedback ramp", "current", (double) d.feedbackSmoother.getCurrentValue() },
        { "feedback ramp", "target", (double) d.feedbackSmoother.getTargetValue() },
        { "feedback ramp", "appliedFeedbackRamp", (double) d.appliedFeedbackRamp },
        { "sample-and-hold", "sandHPhase", d.sandHPhase },
        { "sample-and-hold", "sandHSamples", (double) d.sandHSamples.load() },
        { "echo-time glide", "smoothedDelay", (double) d.smoothedDelay },
        { "input ramp", "current", (double) d.inputGain.getCurrentValue() },
        { "write head", "writePos", (double) d.writePos },
        { "head low-pass", "left 0", filter (d.tapeLPFilter[0], 0) }, { "head low-pass", "left 1", filter (d.tapeLPFilter[0], 1) },
        { "head low-pass", "right 0", filter (d.tapeLPFilter[1], 0) }, { "head low-pass", "right 1", filter (d.tapeLPFilter[1], 1) },
        { "head high-pass", "left 0", filter (d.tapeHPFilter[0], 0) }, { "head high-pass", "left 1", filter (d.tapeHPFilter[0], 1) },
        { "head high-pass", "right 0", filter (d.tapeHPFilter[1], 0) }, { "head high-pass", "right 1", filter (d.tapeHPFilter[1], 1) },
        { "damping", "left 0", filter (d.dampFilter[0], 0) },         { "damping", "left 1", filter (d.dampFilter[0], 1) },
        { "damping", "right 0", filter (d.dampFilter[1], 0) },        { "damping", "right 1", filter (d.dampFilter[1], 1) },
        { "input band high-pass", "left 0", filter (d.hpFilter[0], 0) }, { "input band high-pass", "left 1", filter (d.hpFilter[0], 1) },
        { "input band high-pass", "right 0", filter (d.hpFilter[1], 0) }, { "input band high-pass", "right 1", filter (d.hpFilter[1], 1) },
        { "input band low-pass", "left 0", filter (d.lpFilter[0], 0) },  { "input band low-pass", "left 1", filter (d.lpFilter[0], 1) },
        { "input band low-pass", "right 0", filter (d.lpFilter[1], 0) }, { "input band low-pass", "right 1", filter (d.lpFilter[1], 1) },
    };
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

std::string describeField (const StateField& a, const StateField& b)
{
    char text[256];
    std::snprintf (text, sizeof text, "%s (%s: engine %.17g, reference %.17g)", a.stage, a.field, a.value, b.value);
    return text;
}

std::string firstStateDifference (const DelayProcessor& engine, const DelayProcessor& reference)
{
    const auto a = stateOf (engine);
    const auto b = stateOf (reference);
    for (size_t k = 0; k < a.size(); ++k)
        if (! sameBits (a[k].value, b[k].value))
            return describeField (a[k], b[k]);

    // The rings: the tape the loop wrote, and the input still staged for it.
    const std::pair<const char*, const juce::AudioBuffer<float>*> rings[] = {
        { "tape", &engine.delayLine }, { "staged input", &engine.inputLine } };
    const juce::AudioBuffer<float>* referenceRings[] = { &reference.delayLine, &reference.inputLine };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
        {
            const float* x = rings[r].second->getReadPointer (c);
            const float* y = referenceRings[r]->getReadPointer (c);
            if (std::memcmp (x, y, sizeof (float) * (size_t) engine.bufferLength) == 0)
                continue;
            for (int k = 0; k < engine.bufferLength; ++k)
                if (bitsOf (x[k]) != bitsOf (y[k]))
                {
                    char text[256];
                    std::snprintf (text, sizeof text, "%s (channel %d, slot %d: engine %.9g, reference %.9g)",
                                   rings[r].first, c, k, (double) x[k], (double) y[k]);
                    return text;
                }
        }

    // Last, the meter, which follows from the heard echo.
    const StateField meters[] = { { "meter", "meterLevel", (double) engine.meterLevel.load() },
                                  { "meter", "meterLevel", (double) reference.meterLevel.load() } };
    return sameBits (meters[0].value, meters[1].value) ? std::string() : describeField (meters[0], meters[1]);
}

// ---- Rendering ----

// A tone with a little noise on each channel, the same for both renders.
struct Input
{
    std::vector<float> left, right;
    double phase = 0.0;
    std::uint32_t noise = 12345u;

    void fill (int length, double rate, bool on)
    {
        left.assign ((size_t) length, 0.0f);
        right.assign ((size_t) length, 0.0f);
        for (int i = 0; i < length && on; ++i)
        {
            phase += 220.0 / rate;
            noise = noise * 1664525u + 1013904223u;
            const float n = (float) (noise >> 8) / 16777216.0f - 0.5f;
            left[(size_t) i] = 0.8f * (float) std::sin (6.283185307179586 * phase) + 0.2f * n;
            right[(size_t) i] = 0.6f * (float) std::sin (6.283185307179586 * 1.5 * phase) - 0.3f * n;
        }
    }
};

std::unique_ptr<DelayProcessor> makeEcho (const Scene& scene)
{
    auto d = std::make_unique<DelayProcessor>();
    if (scene.setUp)
        scene.setUp (*d);
    d->prepare (scene.rate);
    d->random.setSeed (0x5eed);
    return d;
}

// Renders the scene through both and returns an empty string when they agree throughout,
// otherwise where and how they first part.
std::string compare (const Scene& scene, float& peak)
{
    const auto engineEcho = makeEcho (scene);
    const auto referenceEcho = makeEcho (scene);

    const int bufferLength = scene.startSample + scene.maxBlock;
    juce::AudioBuffer<float> engineOut (scene.outChannels, bufferLength), referenceOut (scene.outChannels, bufferLength);
    Input input;
    std::vector<reference::EchoSample> trace;

    const int total = (int) std::lround (scene.seconds * scene.rate);
    std::uint32_t lcg = scene.blockSeed;
    size_t nextEvent = 0;

    for (int done = 0, block = 0; done < total; ++block)
    {
        while (nextEvent < scene.events.size() && done >= (int) std::lround (scene.events[nextEvent].seconds * scene.rate))
        {
            scene.events[nextEvent].apply (*engineEcho);
            scene.events[nextEvent].apply (*referenceEcho);
            ++nextEvent;
        }

        int length = scene.maxBlock;
        if (scene.blockSeed != 0)
        {
            lcg = lcg * 1664525u + 1013904223u;
            length = 1 + (int) ((lcg >> 8) % (unsigned) scene.maxBlock);
        }
        length = std::min (length, total - done);

        // While the input is off the send is 0, as the processor's echo input then stages
        // nothing, so the loop can go quiet.
        const double now = done / scene.rate;
        const bool hearing = now < scene.inputStops || now >= scene.inputResumes;
        const float send = hearing ? 1.0f : 0.0f;
        input.fill (length, scene.rate, hearing);

        // Both render as the audio callback does, with denormals flushed.
        juce::ScopedNoDenormals noDenormals;
        engineOut.clear();
        referenceOut.clear();
        engineEcho->stageInput (input.left.data(), input.right.data(), length, send);
        engineEcho->processLoop (engineOut, scene.startSample, length);
        reference::stageEchoInput (*referenceEcho, input.left.data(), input.right.data(), length, send);
        reference::renderEchoLoop (*referenceEcho, referenceOut, scene.startSample, length, &trace);

        for (int i = 0; i < bufferLength; ++i)
            for (int ch = 0; ch < scene.outChannels; ++ch)
            {
                const float e = engineOut.getSample (ch, i);
                const float r = referenceOut.getSample (ch, i);
                peak = std::max (peak, std::abs (r));
                if (bitsOf (e) != bitsOf (r))
                {
                    const int offset = i - scene.startSample;
                    char text[256];
                    std::snprintf (text, sizeof text,
                                   "first sample that differs: %d (block %d of %d samples, offset %d, channel %d): "
                                   "engine %.9g, reference %.9g\n",
                                   done + offset, block, length, offset, ch, (double) e, (double) r);
                    const auto state = firstStateDifference (*engineEcho, *referenceEcho);
                    return text + ("first stage that differs after the block: " + (state.empty() ? "none" : state))
                           + "\n"
                           + (offset >= 0 && offset < (int) trace.size()
                                  ? "reference at that sample:\n" + trace[(size_t) offset].describe()
                                  : std::string ("(outside the block)"));
                }
            }

        const auto state = firstStateDifference (*engineEcho, *referenceEcho);
        if (! state.empty())
            return "the output agrees up to sample " + std::to_string (done + length) + " (block "
                   + std::to_string (block) + "), but afterwards this stage differs: " + state;
        done += length;
    }
    return {};
}

// ---- The scenes ----

// A short echo, so each scene hears many repeats.
void shortEcho (DelayProcessor& d) { d.setDelayMs (60.0f); }

std::vector<Scene> scenes()
{
    std::vector<Scene> list;
    const auto add = [&list] (std::string name, std::function<void (DelayProcessor&)> setUp,
                              std::vector<Event> events = {}, double seconds = 1.0, double rate = 48000.0)
    {
        list.push_back ({ std::move (name), rate, seconds, std::move (setUp), std::move (events) });
    };

    add ("as_it_starts", {});
    add ("no_wow_no_flutter", [] (DelayProcessor& d) { shortEcho (d); d.wowDepth = 0.0f; d.flutterDepth = 0.0f; });
    add ("deep_fast_wow_and_flutter",
         [] (DelayProcessor& d) { shortEcho (d); d.wowDepth = 2.0f; d.wowRate = 3.0f; d.flutterDepth = 0.5f; d.flutterRate = 15.0f; },
         { { 0.5, [] (DelayProcessor& d) { d.wowRate = 0.0f; d.flutterRate = 0.2f; } } });
    add ("sample_and_hold_on_and_off",
         [] (DelayProcessor& d) { shortEcho (d); d.sandHOn = true; d.sandHRate = 12.0f; d.sandHDepth = 40.0f; },
         { { 0.4, [] (DelayProcessor& d) { d.sandHRate = 20.0f; d.sandHDepth = 500.0f; } },
           { 0.7, [] (DelayProcessor& d) { d.sandHOn = false; } } });
    add ("saturation_in_the_loop",
         [] (DelayProcessor& d) { shortEcho (d); d.saturation = 4.0f; d.setFeedback (0.9f); d.output = 2.5f; },
         { { 0.5, [] (DelayProcessor& d) { d.saturation = 0.005f; } }, { 0.7, [] (DelayProcessor& d) { d.saturation = 1.0f; } } });
    add ("no_saturation", [] (DelayProcessor& d) { shortEcho (d); d.saturation = 0.0f; d.setFeedback (0.95f); });
    add ("high_feedback_hits_the_tape_clamp",
         [] (DelayProcessor& d) { d.setDelayMs (40.0f); d.setFeedback (1.15f); d.output = 2.5f; d.bandLow = true; d.hpOn = false; },
         { { 0.6, [] (DelayProcessor& d) { d.feedbackRamp = 0.3f; d.setFeedback (0.4f); d.feedbackRamp = 0.3f; } },
           { 0.7, [] (DelayProcessor& d) { d.setFeedback (1.1f); } } },
         1.2);
    add ("damping_in_and_out",
         [] (DelayProcessor& d) { shortEcho (d); d.damp = 0.8f; d.updateDamp(); d.setFeedback (0.8f); },
         { { 0.5, [] (DelayProcessor& d) { d.damp = 0.0f; d.updateDamp(); } },
           { 0.7, [] (DelayProcessor& d) { d.damp = 1.0f; d.tapeLPFreq = 9000.0f; d.updateTapeFilters(); d.updateDamp(); } } });
    // The band filters switched in, out and to other cutoffs while the echo is heard, and the
    // heads' filters moving while a freeze comes and goes.
    add ("bands_and_tone_moved_while_heard",
         [] (DelayProcessor& d) { shortEcho (d); d.setFeedback (0.9f); },
         { { 0.2, [] (DelayProcessor& d) { d.bandLow = true; d.bandMid = false; d.bandTop = false; d.updateBandFilter(); } },
           { 0.35, [] (DelayProcessor& d) { d.bandMid = true; d.bandTop = true; d.updateBandFilter(); } },
           { 0.36, [] (DelayProcessor& d) { d.bandLow = false; d.bandTop = false; d.updateBandFilter(); } },
           { 0.5, [] (DelayProcessor& d) { d.freeze = true; d.tapeLPFreq = 1500.0f; d.updateTapeFilters(); } },
           { 0.51, [] (DelayProcessor& d) { d.damp = 0.7f; d.updateDamp(); } },
           { 0.6, [] (DelayProcessor& d) { d.freeze = false; d.damp = 0.0f; d.updateDamp(); } } },
         0.8);

    // Every choice of the three input bands.
    for (int bands = 0; bands < 8; ++bands)
        add (bands == 0 ? std::string ("bands_none")
                        : "bands" + std::string ((bands & 1) ? "_low" : "") + ((bands & 2) ? "_mid" : "") + ((bands & 4) ? "_top" : ""),
             [bands] (DelayProcessor& d)
             {
                 shortEcho (d);
                 d.bandLow = (bands & 1) != 0;
                 d.bandMid = (bands & 2) != 0;
                 d.bandTop = (bands & 4) != 0;
                 d.updateBandFilter();
             },
             {}, 0.4);
    list[list.size() - 8].leastPeak = 0.001f;  // no band: only what passes a 20 kHz high-pass

    add ("echo_time_changes_mid_render", [] (DelayProcessor& d) { shortEcho (d); d.setFeedback (0.8f); },
         { { 0.2, [] (DelayProcessor& d) { d.setDelayMs (1.0f); } },
           { 0.35, [] (DelayProcessor& d) { d.setDelayMs (700.0f); } },
           { 0.5, [] (DelayProcessor& d) { d.setDelayMs (20.0f); } },
           { 0.9, [] (DelayProcessor& d) { d.setDelayMs (2000.0f); } } },
         1.3);
    // An echo of a sample or two, and wow deep enough to read ahead of the write head: passes
    // of a sample or two, and reads of slots the block itself writes.
    add ("echo_of_a_few_samples",
         [] (DelayProcessor& d) { d.delaySamples = 1; d.setFeedback (0.9f); d.wowDepth = 0.05f; d.wowRate = 3.0f; },
         { { 0.1, [] (DelayProcessor& d) { d.delaySamples = 3; d.wowDepth = 2.0f; } },
           { 0.2, [] (DelayProcessor& d) { d.delaySamples = 130; d.wowDepth = 0.0f; } } },
         0.3);
    add ("freeze_and_release", [] (DelayProcessor& d) { shortEcho (d); d.setFeedback (0.7f); d.saturation = 3.0f; },
         { { 0.3, [] (DelayProcessor& d) { d.freeze = true; } },
           { 0.6, [] (DelayProcessor& d) { d.freeze = false; d.feedbackRamp = 0.3f; } },
           { 0.8, [] (DelayProcessor& d) { d.freeze = true; d.output = 3.0f; } } });
    add ("hostile_settings", [] (DelayProcessor& d) { shortEcho (d); d.wowRate = nan; d.flutterDepth = inf; },
         { { 0.1, [] (DelayProcessor& d) { d.saturation = 1.0e30f; d.mix = inf; d.feedbackRamp = nan; } },
           { 0.2, [] (DelayProcessor& d) { d.mix = 1.0f; d.output = 1.0e30f; d.wowRate = -7.0f; d.wowDepth = 1.0e9f; } },
           { 0.3, [] (DelayProcessor& d) { d.output = 1.0f; d.wowDepth = 0.4f; d.feedback = nan; d.sandHOn = true;
                                           d.sandHRate = 1.0e30f; d.sandHDepth = nan; } },
           { 0.4, [] (DelayProcessor& d) { d.sandHRate = -3.0f; d.sandHDepth = 1.0e9f; d.flutterRate = inf; d.damp = nan; } },
           { 0.5, [] (DelayProcessor& d) { d.sandHOn = false; d.feedbackRamp = -1.0f; d.feedback = 1.15f; d.delayMs = nan; } } },
         0.6);
    // The input stops, the loop writes zeros until the whole tape holds them (the quiet
    // shortcut takes over, its clocks and glide still moving), then the input comes back.
    {
        Scene s { "goes_quiet_and_comes_back", 8000.0, 5.6,
                  [] (DelayProcessor& d) { d.setDelayMs (300.0f); d.setFeedback (0.0f); d.sandHOn = true; d.sandHRate = 3.0f; },
                  { { 4.6, [] (DelayProcessor& d) { d.sandHOn = false; d.setDelayMs (900.0f); } },
                    { 5.0, [] (DelayProcessor& d) { d.setFeedback (0.6f); } } } };
        s.inputStops = 0.2;
        s.inputResumes = 5.2;
        list.push_back (s);
    }
    add ("rate_44100", shortEcho, { { 0.3, [] (DelayProcessor& d) { d.sandHOn = true; } } }, 0.6, 44100.0);
    add ("rate_96000", shortEcho, { { 0.3, [] (DelayProcessor& d) { d.freeze = true; } } }, 0.6, 96000.0);
    {
        Scene s { "one_output_channel_at_an_offset", 48000.0, 0.4, shortEcho, {} };
        s.outChannels = 1;
        s.startSample = 17;
        list.push_back (s);
    }

    // Block lengths: one sample at a time, around a span's length, and long blocks.
    for (const int block : { 1, 7, 127, 128, 129, 512, 2048 })
    {
        Scene s { "blocks_of_" + std::to_string (block), 48000.0, block == 1 ? 0.1 : 0.4,
                  [] (DelayProcessor& d) { d.setDelayMs (30.0f); d.setFeedback (1.05f); d.sandHOn = true; d.sandHRate = 15.0f;
                                           d.sandHDepth = 20.0f; },
                  { { 0.05, [] (DelayProcessor& d) { d.freeze = true; } }, { 0.08, [] (DelayProcessor& d) { d.freeze = false; } } } };
        s.blockSeed = 0;
        s.maxBlock = block;
        list.push_back (s);
    }
    return list;
}

class EchoReference : public testing::TestWithParam<Scene> {};

std::string sceneName (const testing::TestParamInfo<Scene>& info) { return info.param.name; }
} // namespace

TEST_P (EchoReference, EngineRendersTheReferenceBitForBit)
{
    float peak = 0.0f;
    const auto difference = compare (GetParam(), peak);
    EXPECT_TRUE (difference.empty()) << difference;
    EXPECT_GT (peak, GetParam().leastPeak) << "a silent scene would match just as well";
}

INSTANTIATE_TEST_SUITE_P (Scenes, EchoReference, testing::ValuesIn (scenes()), sceneName);
