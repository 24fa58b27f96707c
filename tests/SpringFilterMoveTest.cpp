// The springs' output filter moved while they ring, through the reverb panel's own knob: down and
// up each side, through OPEN, across the middle from low-pass to high-pass, in from OPEN and out
// to it, on detents and in free travel, at several resonances, a new point every block or several
// points between two blocks, at block sizes 32, 256 and 1024. The sum a performer hears (the dry
// siren, its echo and the springs) and the springs heard alone must not gain a lone one-sample
// step that the same scene with the filter left where it stood, or standing where the move ends,
// does not make at the same sample.
//
// A move's writes can also land while the audio thread is inside a block; the last test races a
// writer against the springs to show no block starts a switch where its crossfade is not set up.

#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/LoneStep.h"
#include "ui/effects/ReverbPanel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using testsupport::HostHarness;

namespace
{
using P = HowlgateAudioProcessor;

constexpr double rate = 48000.0;
// The move starts while the siren is held and sounding into the echo and the springs; it is
// judged from just before its first point to judgedMs after its last.
constexpr double moveStartMs = 150.0, judgedMs = 80.0, afterMs = 150.0;
constexpr int transistorEngine = 1;

enum class Scene { wholeSum, springsAlone };
enum class Travel { detents, free };
// How often the panel writes a new point: once per host block, or several times between two.
enum class Pace { everyBlock, fourPerBlock };

struct Move
{
    const char* name;
    std::vector<double> through;  // the knob's positions (MORPH), moved through in straight lines
};

std::vector<Move> moves()
{
    return {
        { "down the low-pass side", { -0.125, -1.0 } },
        { "up the low-pass side", { -1.0, -0.125 } },
        { "up the high-pass side", { 0.125, 1.0 } },
        { "down the high-pass side", { 1.0, 0.125 } },
        { "through OPEN, low-pass to high-pass", { -0.375, 0.375 } },
        { "across the middle, high-pass to low-pass", { 0.25, -0.25 } },
        { "in from OPEN", { 0.0, -0.5 } },
        { "out to OPEN", { -0.5, 0.0 } },
        { "the whole travel and back across the middle", { -0.125, -1.0, 1.0, -0.5 } },
        { "to and fro over OPEN", { -0.125, 0.125, -0.125, 0.125, -0.125 } },
    };
}

// The knob positions a move writes, one per panel write: detents one filter point apart, free
// travel in small steps (several writes land on the same point).
std::vector<double> positionsOf (const Move& m, Travel travel)
{
    const double stride = travel == Travel::detents ? 0.125 : 0.04;
    std::vector<double> out { m.through.front() };
    for (size_t k = 1; k < m.through.size(); ++k)
    {
        const double from = m.through[k - 1], to = m.through[k];
        const int steps = std::max (1, (int) std::ceil (std::abs (to - from) / stride - 1.0e-9));
        for (int s = 1; s <= steps; ++s)
            out.push_back (from + (to - from) * s / steps);
    }
    return out;
}

struct Setting
{
    Scene scene;
    Travel travel;
    Pace pace;
    float q;
    int block;
    int lead;  // samples rendered ahead of the scene: the move meets the sound at another phase
};

std::string describe (const Setting& s)
{
    return std::string (s.scene == Scene::wholeSum ? "whole sum" : "springs alone") + ", "
           + (s.travel == Travel::detents ? "detents" : "free travel") + ", "
           + (s.pace == Pace::everyBlock ? "a point every block" : "four points a block") + ", Q "
           + juce::String (s.q, 3).toStdString() + ", block " + std::to_string (s.block) + ", lead " + std::to_string (s.lead);
}

struct Render
{
    std::vector<float> channel[2];
    size_t moveFrom = 0, moveTo = 0;  // the first sample after the move's first write, and after its last
    // Where the filter stands at the end: on or open, and the coefficients it runs with.
    bool filterOn = false;
    std::array<float, 5> coefficients {};
};

// What the renders compare: the move as the knob makes it, or the filter held at one position
// for as long.
struct Plan
{
    std::vector<double> positions;
    bool moving;
    double heldAt = 0.0;
};

Render render (const Setting& s, const Plan& plan)
{
    HostHarness h (rate, s.block);
    P& p = h.processor();
    ReverbPanel panel (p.reverb);
    p.synth.setEngine (transistorEngine);
    p.delay.setEnabled (s.scene == Scene::wholeSum);
    p.audioEngine.dryMute.store (s.scene == Scene::springsAlone);
    p.delay.random.setSeed (0x5eed);

    const bool stepOn = panel.revFilterStepButton.getToggleState();
    if (stepOn != (s.travel == Travel::detents))
        panel.revFilterStepButton.setToggleState (! stepOn, juce::sendNotificationSync);
    panel.revFilterQKnob->slider.setValue (s.q, juce::sendNotificationSync);
    panel.revFilterKnob->slider.setValue (plan.moving ? plan.positions.front() : plan.heldAt, juce::sendNotificationSync);

    Render r;
    const auto keep = [&r] (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < 2; ++c)
            r.channel[c].insert (r.channel[c].end(), b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples());
    };
    const auto msNow = [&] { return (double) ((int) r.channel[0].size() - s.lead) * 1000.0 / rate; };

    if (s.lead > 0)
        keep (h.renderBlock (s.lead));
    p.synth.holdGate (DubSirenSynth::heldByTrigger, true);
    while (msNow() < moveStartMs)
        keep (h.renderBlock (s.block));

    const size_t perBlock = s.pace == Pace::everyBlock ? 1 : 4;
    r.moveFrom = r.channel[0].size();
    for (size_t k = 1; k < plan.positions.size();)
    {
        for (size_t w = 0; w < perBlock && k < plan.positions.size(); ++w, ++k)
            if (plan.moving)
                panel.revFilterKnob->slider.setValue (plan.positions[k], juce::sendNotificationSync);
        r.moveTo = r.channel[0].size();
        keep (h.renderBlock (s.block));
    }
    const double endMs = msNow() + afterMs;
    while (msNow() < endMs)
        keep (h.renderBlock (s.block));
    r.filterOn = p.reverb.outFiltEnabled.load();
    const float* c = p.reverb.outFilterL.coefficients->getRawCoefficients();
    std::copy (c, c + 5, r.coefficients.begin());
    return r;
}

// The first lone step of the moved render over its judged stretch that none of the still
// renders makes at the same sample; empty when there is none.
std::string stepNotIn (const Render& moved, const std::vector<Render>& still)
{
    constexpr std::ptrdiff_t reach = 6;
    const auto from = (std::ptrdiff_t) moved.moveFrom - (std::ptrdiff_t) (0.002 * rate);
    const auto to = std::min ((std::ptrdiff_t) (moved.moveTo + (size_t) (judgedMs * 0.001 * rate)),
                              (std::ptrdiff_t) moved.channel[0].size() - reach - 1);
    for (std::ptrdiff_t i = from; i < to; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const auto& x = moved.channel[c];
            if (! testsupport::loneStepAt (x.data(), i))
                continue;
            bool sounds = false;
            for (const auto& calm : still)
                sounds = sounds || testsupport::loneStepAt (calm.channel[c].data(), i);
            if (sounds)
                continue;
            return "channel " + std::to_string (c) + ", " + std::to_string (i - (std::ptrdiff_t) moved.moveFrom)
                   + " samples after the move began: " + std::to_string (x[(size_t) i - 1]) + " -> "
                   + std::to_string (x[(size_t) i]) + " (step " + std::to_string (std::abs (x[(size_t) i] - x[(size_t) i - 1]))
                   + ")";
        }
    return {};
}

std::vector<Setting> settings (Scene scene)
{
    struct Block
    {
        int size;
        std::vector<int> leads;
    };
    const Block blocks[] = { { 32, { 0, 13 } }, { 256, { 0, 97, 201 } }, { 1024, { 0, 389, 811 } } };
    std::vector<Setting> out;
    size_t turnOver = 0;
    for (const auto travel : { Travel::detents, Travel::free })
        for (const auto pace : { Pace::everyBlock, Pace::fourPerBlock })
            for (const float q : { 0.707f, 3.0f, 10.0f })
                for (const auto& b : blocks)
                    out.push_back ({ scene, travel, pace, q, b.size, b.leads[turnOver++ % b.leads.size()] });
    return out;
}

void runTable (Scene scene)
{
    for (const auto& s : settings (scene))
        for (const auto& move : moves())
        {
            const auto positions = positionsOf (move, s.travel);
            const Render moved = render (s, { positions, true });
            const Render atTheEnd = render (s, { positions, false, positions.back() });
            std::string heard = stepNotIn (moved, {});
            if (! heard.empty())
                heard = stepNotIn (moved, { render (s, { positions, false, positions.front() }), atTheEnd });
            EXPECT_EQ (heard, "") << "CLICK | " << move.name << " | " << describe (s);
            // Nothing the move asked for is lost on the way: once it has ended, the filter is
            // the one the knob's last position names, as if it had stood there all along.
            EXPECT_EQ (moved.filterOn, atTheEnd.filterOn) << move.name << " | " << describe (s);
            if (atTheEnd.filterOn)
            {
                EXPECT_EQ (moved.coefficients, atTheEnd.coefficients) << move.name << " | " << describe (s);
            }
        }
}
} // namespace

TEST (SpringFilterMove, PanelMovesAddNoLoneStepToTheWholeSum) { runTable (Scene::wholeSum); }

TEST (SpringFilterMove, PanelMovesAddNoLoneStepToTheSpringsAlone) { runTable (Scene::springsAlone); }

// The panel's writes land wherever the audio thread happens to be; a detent's jump met partway
// through a block, where no crossfade is set up, would step. A writer flips the stepped cutoff
// between two low-pass points as fast as it can while the springs ring and render; however the
// two threads meet, the filtered springs go on without a lone step.
TEST (SpringFilterMove, PointsWrittenWhileABlockRunsWaitForTheNextBlock)
{
    constexpr int block = 256;
    // Rendered until this many blocks had a write land while they ran (a busy machine can keep
    // the writer waiting), within a bound that only a machine giving it no time at all reaches.
    constexpr int blocksMetMidway = 400;
    constexpr double mostSeconds = 300.0;
    ReverbProcessor r;
    r.prepare (rate, block);
    r.outFiltEnabled.store (true);
    r.outFiltStepped.store (true);
    r.outFiltAppliedCutoff.store (1030.0f);
    r.outFiltDirty.store (true);

    // A pulse into the springs as the siren sends it.
    juce::AudioBuffer<float> siren (2, block), out (2, block);
    float phase = 0.0f;
    const auto send = [&]
    {
        for (int i = 0; i < block; ++i)
        {
            phase += 300.0f / (float) rate;
            phase -= std::floor (phase);
            siren.setSample (0, i, phase < 0.5f ? 0.5f : -0.5f);
            siren.setSample (1, i, siren.getSample (0, i));
        }
        r.takeSirenSend (siren, block, 0.75f);
    };

    std::atomic<bool> writing { true }, started { false };
    std::atomic<long> writes { 0 };
    std::thread writer ([&]
    {
        started.store (true);
        for (long k = 0; writing.load (std::memory_order_relaxed); ++k)
        {
            r.outFiltAppliedCutoff.store ((k & 1) != 0 ? 330.0f : 1030.0f);
            r.outFiltDirty.store (true);
            writes.fetch_add (1, std::memory_order_relaxed);
        }
    });
    while (! started.load())
        std::this_thread::yield();

    std::vector<float> heard[2];
    int metMidway = 0;
    for (int b = 0; metMidway < blocksMetMidway && b < (int) (mostSeconds * rate) / block; ++b)
    {
        send();
        out.clear();
        const long before = writes.load();
        r.process (out, block);
        metMidway += writes.load() != before ? 1 : 0;
        for (int c = 0; c < 2; ++c)
            heard[c].insert (heard[c].end(), out.getReadPointer (c), out.getReadPointer (c) + block);
    }
    writing.store (false);
    writer.join();

    ASSERT_GE (metMidway, blocksMetMidway) << "the writer never ran beside the render";
    ASSERT_GT (testsupport::peakOf (heard[0]), 0.1f);
    for (int c = 0; c < 2; ++c)
    {
        const auto step = testsupport::firstLoneStep (heard[c]);
        EXPECT_FALSE (step.found()) << "channel " << c << " at sample " << step.at << " (" << step.at % block
                                    << " into its block): " << step.from << " -> " << step.to;
    }
}
