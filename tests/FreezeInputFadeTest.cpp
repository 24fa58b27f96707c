// INF closes the tape's input when pressed and opens it again when let go, each over a short fade:
// what the tape takes in from a sounding siren never stops or starts in one sample. Judged where
// the step would be born, on the samples the loop writes onto the tape around the press and the
// release: the heads soften a one-sample cut over a couple of samples before it is heard, enough
// to hide it from the lone-step rule on the output, not from the frozen loop, which goes on
// playing it every round.
//
// The siren is a sine sent through the whole band, so the tape's intake is smooth until INF moves
// it; the loop's own writes around the press (its feedback rising to hold, its colour, drive and
// limiter moving to the frozen ones) are smooth too. Each row is one place of the press and the
// release in the sine's cycle and in the block, at each block size.

#include <gtest/gtest.h>

#include "engine/DelayProcessor.h"
#include "support/LoneStep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;
constexpr double sineHz = 220.0;
constexpr float sineLevel = 0.5f;

// As the INF pad, its MIDI note and a learned switch move the loop: engaging holds quickly,
// letting go glides back to the set feedback.
constexpr float pressFeedbackRamp = 0.05f;
constexpr float releaseFeedbackRamp = 2.2f;

// The siren sounds into the echo this long before the first press can land, so the loop has
// repeated it a few times.
constexpr double soundingSeconds = 0.8;
// Judged around each move: from a little before it (the tape as it was) to the end of the longest
// fade any change may take.
constexpr int judgedBefore = 64;
constexpr double judgedAfterSeconds = 0.02;
constexpr size_t judgedAfter = (size_t) (judgedAfterSeconds * rate);
// The tape's intake is loud just before the press, so a row that finds no step found it on a
// sounding tape.
constexpr float loudOnTape = 0.3f;

struct Scene
{
    const char* name;
    std::function<void (DelayProcessor&)> set;
};

std::vector<Scene> scenes()
{
    return {
        { "the start echo", [] (DelayProcessor&) {} },
        // The loop driven hard and fed back near its limit, so the drive and the limiter move from
        // the running ones to the frozen ones along with the input.
        { "a hot loop",
          [] (DelayProcessor& d)
          {
              d.saturation.store (4.0f);
              d.setFeedback (1.0f);
          } },
        // An echo shorter than the fade: the loop reads back what it wrote while the input closed.
        { "a 5 ms echo", [] (DelayProcessor& d) { d.setDelayMs (5.0f); } },
    };
}

// Where INF lands: the first block is `lead` samples long (so the blocks after it meet the sine at
// another phase); INF is pressed before the first block that starts at soundingSeconds + lead or
// later, and let go before the first that starts `holdSeconds` after that, as the audio thread
// takes a switch between blocks.
struct Moment
{
    int lead;
    double holdSeconds;
};

struct Tape
{
    std::vector<float> written[2];  // every sample the loop wrote onto the tape, in order
    size_t pressedAt = 0, releasedAt = 0;
};

Tape render (const Scene& scene, int block, const Moment& moment)
{
    DelayProcessor d;
    d.bandLow.store (true);  // the whole band: the tape takes the sine in as it is sent
    d.updateBandFilter();
    scene.set (d);
    d.prepare (rate);

    const auto pressAt = (size_t) (soundingSeconds * rate) + (size_t) moment.lead;
    const auto releaseAt = pressAt + (size_t) (moment.holdSeconds * rate);
    // The release lands up to a block late; the judged samples after it are all rendered.
    const auto total = releaseAt + (size_t) block + judgedAfter;

    // A quarter cycle apart, so wherever INF lands one channel is far from a zero crossing, where
    // a cut in one sample would be too small to tell from the sine's own steps.
    std::vector<float> siren[2];
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < total + (size_t) block; ++i)
            siren[c].push_back (sineLevel * (float) std::sin (twoPi * sineHz * (double) i / rate + 0.25 * twoPi * c));

    Tape t;
    juce::AudioBuffer<float> out (2, std::max (block, moment.lead));
    bool pressed = false, released = false;
    size_t done = 0;
    while (done < total)
    {
        if (! pressed && done >= pressAt)
        {
            d.feedbackRamp.store (pressFeedbackRamp);
            d.freeze.store (true);
            pressed = true;
            t.pressedAt = done;
        }
        if (pressed && ! released && done >= releaseAt)
        {
            d.feedbackRamp.store (releaseFeedbackRamp);
            d.freeze.store (false);
            released = true;
            t.releasedAt = done;
        }
        // The first block ends where the lead puts the block grid, the rest are `block` long.
        const int n = done == 0 && moment.lead > 0 ? moment.lead : block;
        const int from = d.writePos;
        d.stageInput (siren[0].data() + done, siren[1].data() + done, n, 1.0f);
        out.clear();
        d.processLoop (out, 0, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                t.written[c].push_back (d.delayLine.getSample (c, (from + i) % d.bufferLength));
        done += (size_t) n;
    }
    return t;
}

float peakBefore (const std::vector<float>& x, size_t at)
{
    float peak = 0.0f;
    for (size_t i = at - (size_t) (rate / sineHz); i < at; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// The first lone step either channel of the tape took in around `at`; empty when there is none.
std::string stepAround (const Tape& t, size_t at)
{
    const size_t first = at - (size_t) judgedBefore;
    const auto length = (size_t) judgedBefore + judgedAfter;
    for (int c = 0; c < 2; ++c)
    {
        const auto step = testsupport::firstLoneStep (t.written[c].data() + first, length);
        if (step.found())
            return "channel " + std::to_string (c) + ", "
                   + std::to_string ((std::ptrdiff_t) (first + (size_t) step.at) - (std::ptrdiff_t) at)
                   + " samples after it: " + std::to_string (step.from) + " -> " + std::to_string (step.to);
    }
    return {};
}
} // namespace

TEST (FreezeInputFade, TheTapeTakesTheSirenInAndLetsItGoWithoutAStep)
{
    // Leads spread the press over the sine's cycle (about 218 samples) and the block; the holds
    // put the release elsewhere in both.
    const Moment moments[] = { { 0, 0.3 }, { 13, 0.517 }, { 61, 0.25 }, { 97, 0.41 }, { 151, 0.333 }, { 389, 0.6 } };
    for (const auto& scene : scenes())
        for (const int block : { 32, 256, 1024 })
            for (const auto& moment : moments)
            {
                const Tape t = render (scene, block, moment);
                const std::string where = std::string (scene.name) + ", block " + std::to_string (block) + ", lead "
                                          + std::to_string (moment.lead) + ", held "
                                          + std::to_string (moment.holdSeconds) + " s";
                for (int c = 0; c < 2; ++c)
                    ASSERT_GT (peakBefore (t.written[c], t.pressedAt), loudOnTape) << where << ", channel " << c;
                EXPECT_EQ (stepAround (t, t.pressedAt), "") << where << ": INF pressed";
                EXPECT_EQ (stepAround (t, t.releasedAt), "") << where << ": INF let go";
            }
}
