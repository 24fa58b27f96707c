// INF pressed while the siren sounds into the echo, judged on the sum a performer hears: the dry
// siren and the echo it feeds. The frozen loop's first repeats are what the tape held at the press,
// the siren's own edges; heard with less of the heads' colour than the running echo, such an edge
// can meet an edge of the dry siren within a sample and sum to a lone step that the running echo
// never makes. So each press is judged against the same sound left alone: from the press to the
// end of the first repeats, no lone step that the unpressed sound does not also make there.
//
// The heard level of a freeze moves too (its trim): with the echo heard alone, on a smooth voice,
// a level that jumped at the press would be a lone step wherever the echo is not near zero.

#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/LoneStep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testsupport::HostHarness;

namespace
{
using P = HowlgateAudioProcessor;

constexpr double rate = 48000.0;
// The presses: the first once the echo has repeated the siren a few times, then spread so that
// each meets another part of the sweep and another place in the block.
constexpr double firstPressSeconds = 0.8, pressSpacingSeconds = 0.413;
constexpr int presses = 10;
// From the press to the end of its first repeats (at the start sound's 375 ms echo).
constexpr double judgedSeconds = 0.9;

struct Scene
{
    const char* name;
    std::function<void (P&)> set;
};

// The sound as the app plays INF into the echo: the siren held, its echo on, the springs' send
// muted (the INF gestures of the click counts leave only the dry voice and the echo).
void intoTheEcho (P& p)
{
    p.delay.setEnabled (true);
    p.audioEngine.reverbSend.store (0.0f);
}

// The classic voice's start sound, as its panel writes it.
void classicStartSound (P& p)
{
    p.synth.setEngine ((int) DubSirenSynth::Engine::classic);
    p.synth.pitch.store (150.0f);
    p.synth.modRate.store (0.35f);
    p.synth.tone.store (0.35f);
    p.synth.volume.store (0.75f);
}

std::vector<Scene> scenes()
{
    return {
        { "the start sound", [] (P&) {} },
        // Heard nearer the dry siren's level, where the two meet edge to edge most often.
        { "the start sound, its echo heard louder", [] (P& p) { p.delay.output.store (1.3f); } },
        { "the classic voice's start sound", classicStartSound },
    };
}

// As the INF pad and the learned switch press it: engaging holds quickly.
void pressInf (P& p)
{
    p.delay.feedbackRamp.store (0.05f);
    p.delay.freeze.store (true);
}

struct Render
{
    std::vector<float> channel[2];
    size_t pressedAt = 0;  // the first sample of the block the press landed before
};

// The scene held for `seconds`, INF pressed between the blocks at `pressSeconds` (none when negative).
Render render (const Scene& scene, int block, double pressSeconds, double seconds, bool dryMuted = false)
{
    HostHarness h (rate, block);
    P& p = h.processor();
    intoTheEcho (p);
    scene.set (p);
    p.audioEngine.dryMute.store (dryMuted);
    p.synth.holdGate (DubSirenSynth::heldByTrigger, true);
    Render r;
    bool pressed = pressSeconds < 0.0;
    while (r.channel[0].size() < (size_t) (seconds * rate))
    {
        if (! pressed && r.channel[0].size() >= (size_t) (pressSeconds * rate))
        {
            pressInf (p);
            pressed = true;
            r.pressedAt = r.channel[0].size();
        }
        const auto& out = h.renderBlock (block);
        for (int c = 0; c < 2; ++c)
            r.channel[c].insert (r.channel[c].end(), out.getReadPointer (c), out.getReadPointer (c) + block);
    }
    return r;
}

// The first lone step of `pressed` from its press on, over judgedSeconds, that `alone` (the same
// sound never pressed) does not make at the same sample; empty when there is none.
std::string newStep (const Render& pressed, const Render& alone)
{
    constexpr std::ptrdiff_t reach = 6;
    for (int c = 0; c < 2; ++c)
    {
        const auto& x = pressed.channel[c];
        const auto from = (std::ptrdiff_t) pressed.pressedAt;
        const auto to = std::min ((std::ptrdiff_t) (pressed.pressedAt + (size_t) (judgedSeconds * rate)),
                                  (std::ptrdiff_t) x.size() - reach - 1);
        for (std::ptrdiff_t i = from; i < to; ++i)
            if (testsupport::loneStepAt (x.data(), i) && ! testsupport::loneStepAt (alone.channel[c].data(), i))
                return "channel " + std::to_string (c) + ", " + std::to_string ((double) (i - from) / rate)
                       + " s after the press: " + std::to_string (x[(size_t) i - 1]) + " -> "
                       + std::to_string (x[(size_t) i]);
    }
    return {};
}
} // namespace

TEST (FreezeWhileSounding, APressBringsNoLoneStepTheSoundLeftAloneDoesNotHave)
{
    for (const auto& scene : scenes())
        for (const int block : { 32, 256, 1024 })
        {
            const double lastPress = firstPressSeconds + pressSpacingSeconds * (presses - 1);
            const Render alone = render (scene, block, -1.0, lastPress + judgedSeconds + 0.1);
            int stepped = 0;
            for (int k = 0; k < presses; ++k)
            {
                const double at = firstPressSeconds + pressSpacingSeconds * k;
                const std::string step = newStep (render (scene, block, at, at + judgedSeconds + 0.1), alone);
                stepped += step.empty() ? 0 : 1;
                EXPECT_EQ (step, "") << scene.name << ", block " << block << ", INF pressed at " << at << " s";
            }
            EXPECT_EQ (stepped, 0) << scene.name << ", block " << block << ": presses that stepped, of " << presses;
        }
}

// The echo alone (the dry voice muted) on a smooth, dull voice, loud: a heard level that took the
// freeze's trim at once would step by 0.15 of the echo at the press.
TEST (FreezeWhileSounding, TheHeardTrimMovesAndNeverJumps)
{
    const Scene smooth { "a sine siren's echo heard alone",
                         [] (P& p)
                         {
                             classicStartSound (p);
                             p.synth.waveform.store ((int32_t) DubSirenSynth::Wave::sine);
                             p.synth.tone.store (0.1f);
                             p.synth.modDepth.store (0.0f);  // a steady 150 Hz: its own steps are small
                             p.synth.volume.store (1.0f);
                             p.delay.setFeedback (0.7f);
                             p.delay.bandLow.store (true);  // the whole band into the echo
                             p.delay.updateBandFilter();
                         } };
    for (const int block : { 32, 256, 1024 })
        for (int k = 0; k < presses; ++k)
        {
            const double at = firstPressSeconds + pressSpacingSeconds * k;
            const Render r = render (smooth, block, at, at + 0.1, true);
            for (int c = 0; c < 2; ++c)
            {
                const auto& x = r.channel[c];
                float peak = 0.0f;
                for (size_t i = r.pressedAt; i < r.pressedAt + (size_t) (0.02 * rate); ++i)
                    peak = std::max (peak, std::abs (x[i]));
                ASSERT_GT (peak, 0.25f) << "the echo is loud where its trim moves";
                const auto step = testsupport::firstLoneStep (x.data() + r.pressedAt - 64, (size_t) (0.08 * rate));
                EXPECT_FALSE (step.found()) << "block " << block << ", INF pressed at " << at << " s, channel " << c
                                            << ": " << step.from << " -> " << step.to;
            }
        }
}
