// The echo and the springs switched off, and on again, while their tails ring: the siren let go
// with a short release, then the switch pressed at many moments of the tail (and while the
// release still sounds), off for a while or for good, at block sizes 32, 256 and 1024. A step
// written onto the tape or into the springs at the press would come back a loop later, away from
// any block boundary, so the whole stretch of several echo repeats after the press is judged. No
// lone one-sample step may appear that the same scene makes by itself, left alone or with the
// switched effect off throughout.

#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/LoneStep.h"

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testsupport::HostHarness;

namespace
{
using P = HowlgateAudioProcessor;

constexpr double rate = 48000.0;
constexpr double echoMs = 120.0;
constexpr double letGoMs = 100.0, judgedMs = 500.0;
constexpr float shortRelease = 0.05f;
constexpr int transistorEngine = 1;

enum class Effect { echo, springs };
enum class Switching { none, offThroughout, pressed };

struct Press
{
    Effect effect;
    double atMs;     // the press that switches it off
    double backMs;   // how long it stays off; 0 for good
};

void switchEffect (P& p, Effect e, bool on)
{
    if (e == Effect::echo)
        p.delay.setEnabled (on);
    else
        p.reverb.enabled.store (on);
}

struct Render
{
    std::vector<float> channel[2];
};

// The siren with a short release into a ringing echo and the springs, each on or off.
void setUpScene (P& p, bool echoOn, bool springsOn)
{
    p.synth.setEngine (transistorEngine);
    p.synth.decay.store (shortRelease);
    p.delay.setEnabled (echoOn);
    p.delay.setDelayMs ((float) echoMs);
    p.delay.setFeedback (0.85f);
    p.delay.random.setSeed (0x5eed);
    p.reverb.enabled.store (springsOn);
}

Render render (const Press& press, Switching how, int block, int lead)
{
    HostHarness h (rate, block);
    P& p = h.processor();
    setUpScene (p, true, true);
    if (how == Switching::offThroughout)
        switchEffect (p, press.effect, false);

    Render r;
    const auto msNow = [&] { return (double) ((int) r.channel[0].size() - lead) * 1000.0 / rate; };
    const auto keep = [&r] (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < 2; ++c)
            r.channel[c].insert (r.channel[c].end(), b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples());
    };
    if (lead > 0)
        keep (h.renderBlock (lead));
    p.synth.holdGate (DubSirenSynth::heldByTrigger, true);
    bool letGo = false, pressed = false, back = false;
    while (msNow() < press.atMs + judgedMs + 20.0)
    {
        if (! letGo && msNow() >= letGoMs)
        {
            p.synth.holdGate (DubSirenSynth::heldByTrigger, false);
            letGo = true;
        }
        if (how == Switching::pressed && ! pressed && msNow() >= press.atMs)
        {
            switchEffect (p, press.effect, false);
            pressed = true;
        }
        if (how == Switching::pressed && pressed && ! back && press.backMs > 0.0 && msNow() >= press.atMs + press.backMs)
        {
            switchEffect (p, press.effect, true);
            back = true;
        }
        keep (h.renderBlock (block));
    }
    return r;
}

std::string stepNotIn (const Render& pressed, const std::vector<Render>& alone, size_t from, size_t to)
{
    constexpr size_t reach = 6;
    to = std::min (to, pressed.channel[0].size() - reach - 1);
    for (size_t i = from; i < to; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const auto& x = pressed.channel[c];
            if (! testsupport::loneStepAt (x.data(), (std::ptrdiff_t) i))
                continue;
            bool sounds = false;
            for (const auto& a : alone)
                sounds = sounds || testsupport::loneStepAt (a.channel[c].data(), (std::ptrdiff_t) i);
            if (! sounds)
                return "channel " + std::to_string (c) + " at sample " + std::to_string (i) + ": "
                       + std::to_string (x[i - 1]) + " -> " + std::to_string (x[i]);
        }
    return {};
}
} // namespace

TEST (EffectSwitchTail, SwitchingAnEffectOffOrOnWhileItsTailRingsAddsNoLoneStep)
{
    struct Block
    {
        int size;
        std::vector<int> leads;
    };
    const Block blocks[] = { { 32, { 0, 13 } }, { 256, { 0, 97, 201 } }, { 1024, { 0, 389, 811 } } };
    int turn = 0;
    for (const auto effect : { Effect::echo, Effect::springs })
        for (const auto& b : blocks)
            for (const double backMs : { 0.0, 8.0, 30.0, 200.0 })
                // From the release's last moments to deep in the tail, a few ms apart from row to row.
                for (double atMs = letGoMs + 20.0; atMs < 900.0; atMs += 61.0)
                {
                    const int lead = b.leads[(size_t) turn++ % b.leads.size()];
                    const Press press { effect, atMs, backMs };
                    const Render pressed = render (press, Switching::pressed, b.size, lead);
                    const auto from = (size_t) lead + (size_t) (atMs * 0.001 * rate) - (size_t) (0.002 * rate);
                    const auto to = from + (size_t) (judgedMs * 0.001 * rate);
                    // The tail is there to be heard where the press meets it.
                    float tail = 0.0f;
                    for (size_t i = from; i < from + (size_t) (0.1 * rate); ++i)
                        tail = std::max (tail, std::abs (pressed.channel[0][i]));
                    ASSERT_GT (tail, 0.1f) << atMs << " ms";
                    std::string heard = stepNotIn (pressed, {}, from, to);
                    if (! heard.empty())
                        heard = stepNotIn (pressed, { render (press, Switching::none, b.size, lead),
                                                      render (press, Switching::offThroughout, b.size, lead) },
                                           from, to);
                    EXPECT_EQ (heard, "") << (effect == Effect::echo ? "echo" : "springs") << " off at " << atMs
                                          << " ms, " << (backMs > 0.0 ? "on again " + std::to_string (backMs) + " ms later" : "for good")
                                          << ", block " << b.size << ", lead " << lead;
                }
}

namespace
{
// The tail of the same scene, both switches as given, from the press of the gate to tailMs; with
// a flipper, its writes run while the blocks render, from flipFromMs on.
constexpr double tailMs = 1500.0, flipFromMs = letGoMs + 20.0;

struct Flipper
{
    P& p;
    std::atomic<bool> flipping { false }, running { true };
    std::atomic<long> flips { 0 };
    std::thread writer;

    explicit Flipper (P& proc) : p (proc), writer ([this] { run(); }) {}
    ~Flipper()
    {
        running.store (false);
        writer.join();
    }

    void run()
    {
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> pause (0, 20000), which (0, 1);
        bool echoOn = true, springsOn = true;
        while (running.load (std::memory_order_relaxed))
        {
            for (volatile int k = pause (rng); k > 0; k = k - 1)
            {
            }
            if (! flipping.load (std::memory_order_relaxed))
                continue;
            if (which (rng) == 0)
                p.delay.setEnabled (echoOn = ! echoOn);
            else
                p.reverb.enabled.store (springsOn = ! springsOn);
            flips.fetch_add (1);
        }
    }
};

Render tail (bool echoOn, bool springsOn, bool flipped, int* blocksMetMidway = nullptr)
{
    constexpr int block = 256;
    HostHarness h (rate, block);
    P& p = h.processor();
    setUpScene (p, echoOn, springsOn);

    Render r;
    std::optional<Flipper> flipper;
    if (flipped)
        flipper.emplace (p);
    const auto msNow = [&r] { return (double) r.channel[0].size() * 1000.0 / rate; };
    p.synth.holdGate (DubSirenSynth::heldByTrigger, true);
    while (msNow() < tailMs)
    {
        if (msNow() >= letGoMs)
            p.synth.holdGate (DubSirenSynth::heldByTrigger, false);
        if (flipper && msNow() >= flipFromMs)
            flipper->flipping.store (true);
        const long before = flipper ? flipper->flips.load() : 0;
        const auto& b = h.renderBlock (block);
        if (flipper && blocksMetMidway != nullptr && flipper->flipping.load() && flipper->flips.load() != before)
            ++*blocksMetMidway;
        for (int c = 0; c < 2; ++c)
            r.channel[c].insert (r.channel[c].end(), b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples());
    }
    return r;
}
} // namespace

// A press lands wherever the audio thread happens to be, between two of its readings of a switch
// as well. A writer flips both switches at random moments while the tails render; the tails, left
// alone and with either effect or both off throughout, hold no lone step, so neither may the
// flipped render. Rendered again until enough blocks had a flip land while they ran.
TEST (EffectSwitchTail, SwitchesFlippedWhileBlocksRunAddNoLoneStep)
{
    const auto from = (size_t) (flipFromMs * 0.001 * rate);
    for (const bool echoOn : { true, false })
        for (const bool springsOn : { true, false })
        {
            const Render alone = tail (echoOn, springsOn, false);
            ASSERT_EQ (stepNotIn (alone, {}, from, alone.channel[0].size()), "")
                << "the tail steps by itself, echo " << echoOn << ", springs " << springsOn;
        }

    constexpr int enoughBlocks = 300, mostRenders = 200;
    int metMidway = 0;
    for (int k = 0; k < mostRenders && metMidway < enoughBlocks; ++k)
    {
        const Render flipped = tail (true, true, true, &metMidway);
        ASSERT_EQ (stepNotIn (flipped, {}, from, flipped.channel[0].size()), "") << "render " << k;
    }
    ASSERT_GE (metMidway, enoughBlocks) << "the writer never ran beside the render";
}
