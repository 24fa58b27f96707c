// The echo's running loop limiter has two forms: a soft tanh while the loop gain is above the
// line where the loop would grow for ever, and a plain clamp below it. The loop gain glides
// whenever the feedback moves (the FEEDBACK knob, a host value, a learned controller and an echo
// preset all set it the same way; SPIN's press and release; INF's press and release), so such a
// move takes the limiter from one form to the other while sound flows. The forms give a loud
// sample other values, so the change must reach the tape, and from there the output, without a
// step.
//
// Judged against the same sound left alone (the feedback never moved): on what the loop writes
// onto the tape, where a step is born and then goes round every repeat, and on the heard echo.
// The heads' low-pass spreads a step on the tape over two or three samples before it is heard,
// even opened to their brightest: enough to hide it from the lone-step rule on the output, not
// from an ear.

#include <gtest/gtest.h>

#include "engine/DelayProcessor.h"
#include "reference/EchoLoopReference.h"
#include "support/LoneStep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;
// The siren sent in is a sine near this, at a whole number of cycles to the echo time, so what
// it sends adds up with what the loop brings round and the loop grows loud.
constexpr double aroundHz = 220.0;
constexpr float sineLevel = 0.7f;

// The loop gain above which the limiter takes its tanh form.
constexpr float tanhFormAbove = 0.99f;
// The longest a change may take to reach the output (a ramp or a crossfade).
constexpr double longestFadeSeconds = 0.02;
// The two forms differ by more than this where the loop is loud.
constexpr float formsDifferClearly = 0.05f;
// A value along a crossfade may round past either end by this much.
constexpr float roundingRoom = 1.0e-6f;

// The feedback ramps INF's switches set.
constexpr float infPressRamp = 0.05f;
constexpr float infReleaseRamp = 2.2f;

// Feedback settings either side of the line: a loop that grows until the limiter holds it, and
// one that dies away.
constexpr float growingFeedback = 1.05f;
constexpr float dyingFeedback = 0.6f;
// Just below the line: INF's quick ramp takes the loop gain across it while the tape's input is
// still closing, so the running limiter is still heard in part.
constexpr float justBelowFeedback = 0.989f;
// The start echo's feedback.
constexpr float startFeedback = 0.31f;

// The sound flows this long, and a few trips round the echo more, before the move, so the loop
// is as loud as it gets.
constexpr double soundingSeconds = 0.3;
constexpr int soundingTrips = 4;
// How long before the move one that needs it makes its first gesture (INF held before it is let
// go): short, so the frozen loop is still loud when it runs on.
constexpr double earlierSeconds = 0.1;
// Judged after the block in which the loop gain crossed the line: the longest fade and a few
// trips round the shorter echoes.
constexpr double judgedPastCrossingSeconds = 0.1;
// The tape is loud where the gain crosses: at this level the two forms already differ by 0.044,
// above the smallest step the lone-step rule looks for.
constexpr float loudOnTape = 0.5f;

// The sine's frequency near aroundHz at a whole number of cycles to the echo's time.
double inStepWithTheLoop (const DelayProcessor& d)
{
    const double echoSeconds = d.delaySamples.load() / rate;
    return std::max (1.0, std::round (aroundHz * echoSeconds)) / echoSeconds;
}

struct Move
{
    const char* name;
    std::function<void (DelayProcessor&)> before;  // the setting the sound starts with
    std::function<void (DelayProcessor&)> move;    // made between two blocks while it sounds
    bool falls;                                    // the loop gain falls through the line
    std::function<void (DelayProcessor&)> earlier = [] (DelayProcessor&) {};  // earlierSeconds before it
};

void setFreeze (DelayProcessor& d, bool on)
{
    // As INF's pad, key, note and learned switch do: engaging holds quickly, letting go glides back.
    d.feedbackRamp.store (on ? infPressRamp : infReleaseRamp);
    d.freeze.store (on);
}

std::vector<Move> moves()
{
    const auto growing = [] (DelayProcessor& d) { d.setFeedback (growingFeedback); };
    const auto dying = [] (DelayProcessor& d) { d.setFeedback (dyingFeedback); };
    return {
        { "FEEDBACK turned down", growing, dying, true },
        { "FEEDBACK turned up", dying, growing, false },
        { "SPIN pressed", dying, [] (DelayProcessor& d) { d.beginThrow(); }, false },
        { "SPIN let go", [] (DelayProcessor& d) { d.setFeedback (dyingFeedback); d.beginThrow(); },
          [] (DelayProcessor& d) { d.endThrow(); }, true },
        { "INF pressed", [] (DelayProcessor& d) { d.setFeedback (justBelowFeedback); },
          [] (DelayProcessor& d) { setFreeze (d, true); }, false },
        // Held on a loop grown loud, the feedback set back to the start echo's meanwhile.
        { "INF let go", growing, [] (DelayProcessor& d) { setFreeze (d, false); }, true,
          [] (DelayProcessor& d)
          {
              setFreeze (d, true);
              d.setFeedback (startFeedback);
          } },
    };
}

struct Heads
{
    const char* name;
    float lowPassHz;
};

// The heads as the echo starts, and opened up to the brightest the panel sets.
constexpr Heads headsChoices[] = { { "start heads", 4500.0f }, { "open heads", 20000.0f } };

struct Render
{
    std::vector<float> tape[2];   // every sample the loop wrote onto the tape, in order
    std::vector<float> heard[2];  // the heard echo
    size_t movedAt = 0;           // the first sample of the block the move landed before
    size_t crossedAt = 0;         // the first sample of the block in which the loop gain crossed
    float loudest = 0.0f;         // the loudest the tape was in the cycle before that block
};

// The sine sent through the whole band into the echo, in blocks of `block` after a first block
// of `lead`; the move made before the first block once the sound has flowed (not made when
// `moved` is false, the same sound left alone). Rendered up to judgedPastCrossingSeconds after
// the block in which the loop gain crossed the line, or to `stopAt` when it is given.
Render render (const Move& m, const Heads& heads, float echoMs, int block, int lead, bool moved, size_t stopAt = 0)
{
    DelayProcessor d;
    d.bandLow.store (true);
    d.updateBandFilter();
    d.tapeLPFreq.store (heads.lowPassHz);
    d.updateTapeFilters();
    d.setDelayMs (echoMs);
    m.before (d);
    d.prepare (rate);

    const auto earlierAt = (size_t) ((soundingSeconds + soundingTrips * echoMs * 0.001) * rate);
    const auto moveAt = earlierAt + (size_t) (earlierSeconds * rate) + (size_t) lead;
    // Every move here crosses within its ramp, the longest of which is INF's release.
    const auto longest = moveAt + (size_t) ((infReleaseRamp + judgedPastCrossingSeconds) * rate) + (size_t) block;
    const auto judged = (size_t) (judgedPastCrossingSeconds * rate);
    size_t total = stopAt > 0 ? stopAt : longest;

    // A quarter cycle apart, so one channel is near its peak wherever the crossing lands.
    const double sineHz = inStepWithTheLoop (d);
    Render r;
    std::vector<float> siren[2];
    for (int c = 0; c < 2; ++c)
    {
        siren[c].reserve (total + (size_t) block);
        r.tape[c].reserve (total + (size_t) block);
        r.heard[c].reserve (total + (size_t) block);
        for (size_t i = 0; i < total + (size_t) block; ++i)
            siren[c].push_back (sineLevel * (float) std::sin (twoPi * sineHz * (double) i / rate + 0.25 * twoPi * c));
    }

    juce::AudioBuffer<float> out (2, std::max (block, lead));
    bool gestured = false, done = false, crossed = false;
    for (size_t at = 0; at < total;)
    {
        if (! gestured && at >= earlierAt)
        {
            m.earlier (d);
            gestured = true;
        }
        if (! done && at >= moveAt)
        {
            if (moved)
                m.move (d);
            done = true;
            r.movedAt = at;
        }
        const int n = at == 0 && lead > 0 ? lead : block;
        const int from = d.writePos;
        d.stageInput (siren[0].data() + at, siren[1].data() + at, n, 1.0f);
        out.clear();
        d.processLoop (out, 0, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                r.tape[c].push_back (d.delayLine.getSample (c, (from + i) % d.bufferLength));
                r.heard[c].push_back (out.getSample (c, i));
            }
        const float gain = d.feedbackSmoother.getCurrentValue();
        if (done && ! crossed && (m.falls ? gain <= tanhFormAbove : gain > tanhFormAbove))
        {
            crossed = true;
            r.crossedAt = at;
            total = std::min (total, at + (size_t) n + judged);
        }
        at += (size_t) n;
    }
    if (! crossed)
        r.crossedAt = r.movedAt;
    for (int c = 0; c < 2; ++c)
        for (size_t i = r.crossedAt - (size_t) (rate / aroundHz); i < r.crossedAt; ++i)
            r.loudest = std::max (r.loudest, std::abs (r.tape[c][i]));
    return r;
}

// The first lone step of `x` from the move on that `alone` (the same sound, never moved) does not
// make at the same sample; empty when there is none.
std::string newStep (const std::vector<float>& x, const std::vector<float>& alone, const Render& moved)
{
    constexpr std::ptrdiff_t reach = 6;
    const auto end = (std::ptrdiff_t) std::min (x.size(), alone.size()) - reach - 1;
    for (auto i = (std::ptrdiff_t) moved.movedAt; i < end; ++i)
        if (testsupport::loneStepAt (x.data(), i) && ! testsupport::loneStepAt (alone.data(), i))
            return std::to_string (i - (std::ptrdiff_t) moved.movedAt) + " samples after the move ("
                   + std::to_string (i - (std::ptrdiff_t) moved.crossedAt) + " after the crossing's block): "
                   + std::to_string (x[(size_t) i - 1]) + " -> " + std::to_string (x[(size_t) i]);
    return {};
}
} // namespace

TEST (LoopLimiterCrossing, AFeedbackMoveThroughTheLineAddsNoStepToTheTapeOrTheEcho)
{
    for (const auto& m : moves())
        for (const auto& heads : headsChoices)
            for (const float echoMs : { 5.0f, 40.0f, 375.0f })
                for (const auto& [block, lead] : { std::pair { 32, 13 }, std::pair { 256, 97 }, std::pair { 1024, 389 } })
                {
                    const Render moved = render (m, heads, echoMs, block, lead, true);
                    const Render alone = render (m, heads, echoMs, block, lead, false, moved.tape[0].size());
                    const std::string where = std::string (m.name) + ", " + heads.name + ", echo "
                                              + std::to_string ((int) echoMs) + " ms, block " + std::to_string (block)
                                              + ", lead " + std::to_string (lead);
                    ASSERT_GT (moved.loudest, loudOnTape) << where;
                    for (int c = 0; c < 2; ++c)
                    {
                        EXPECT_EQ (newStep (moved.tape[c], alone.tape[c], moved), "")
                            << where << ", channel " << c << ": on the tape";
                        EXPECT_EQ (newStep (moved.heard[c], alone.heard[c], moved), "")
                            << where << ", channel " << c << ": heard";
                    }
                }
}

// What each form does away from the line stays as it was: up to the sample at which the loop gain
// crosses, the running limiter is wholly the form it was; from the end of the longest fade after
// it, wholly the other; between, it lies between the two. Followed sample by sample in the echo's
// per-sample reference, which the engine renders bit for bit.
TEST (LoopLimiterCrossing, TheLimiterIsOneFormOrTheOtherOutsideTheFade)
{
    const int fade = (int) (longestFadeSeconds * rate);
    for (const float from : { growingFeedback, dyingFeedback })
    {
        const float to = from == growingFeedback ? dyingFeedback : growingFeedback;
        DelayProcessor d;
        d.bandLow.store (true);
        d.updateBandFilter();
        d.setDelayMs (5.0f);
        d.setFeedback (from);
        d.prepare (rate);

        std::vector<reference::EchoSample> trace, all;
        constexpr int block = 256;
        juce::AudioBuffer<float> out (2, block);
        std::vector<float> siren (block);
        const auto movedAt = (size_t) (soundingSeconds * rate);
        for (size_t at = 0; at < movedAt + (size_t) (infPressRamp * rate) + 4 * (size_t) fade; at += block)
        {
            if (at == movedAt - movedAt % block)
                d.setFeedback (to);
            for (int i = 0; i < block; ++i)
                siren[(size_t) i] = sineLevel * (float) std::sin (twoPi * inStepWithTheLoop (d) * (double) (at + (size_t) i) / rate);
            reference::stageEchoInput (d, siren.data(), siren.data(), block, 1.0f);
            out.clear();
            reference::renderEchoLoop (d, out, 0, block, &trace);
            all.insert (all.end(), trace.begin(), trace.end());
        }

        const auto crossing = std::find_if (all.begin(), all.end(), [from] (const reference::EchoSample& s)
                                            { return (s.feedback > tanhFormAbove) != (from > tanhFormAbove); });
        ASSERT_NE (crossing, all.end()) << from << " to " << to;
        const auto crossedAt = (size_t) (crossing - all.begin());
        size_t loudBetween = 0;
        for (size_t i = 0; i < all.size(); ++i)
        {
            const auto& s = all[i];
            const float was = reference::loopLimiter (s.driven[0], from, false);
            const float now = reference::loopLimiter (s.driven[0], to, false);
            const std::string where = std::to_string (from) + " to " + std::to_string (to) + ", "
                                      + std::to_string ((std::ptrdiff_t) i - (std::ptrdiff_t) crossedAt)
                                      + " samples from the crossing";
            if (i < crossedAt)
                ASSERT_EQ (s.limited[0], was) << where;
            else if (i >= crossedAt + (size_t) fade)
                ASSERT_EQ (s.limited[0], now) << where;
            else
            {
                ASSERT_GE (s.limited[0], std::min (was, now) - roundingRoom) << where;
                ASSERT_LE (s.limited[0], std::max (was, now) + roundingRoom) << where;
                if (std::abs (was - now) > formsDifferClearly)
                    ++loudBetween;
            }
        }
        EXPECT_GT (loudBetween, 0u) << "the fade met a loud loop, where the forms differ";
    }
}

// A silent loop skips its samples (the whole tape holds zeros), but the limiter's form still
// follows the loop gain through them: sound that comes back while the crossfade runs meets the
// form where the per-sample reference has it, bit for bit.
TEST (LoopLimiterCrossing, TheFormMovesOnWhileTheLoopIsSilent)
{
    constexpr int block = 256;
    // The whole tape has been written with zeros by then, so the loop runs its quiet shortcut.
    constexpr double silentSeconds = 4.2;
    const auto moveBlock = (int) (silentSeconds * rate) / block;
    // The sound comes back this many blocks after the move: the gain has crossed the line and
    // the crossfade is under way.
    constexpr int backAfterBlocks = 3;
    for (const float from : { growingFeedback, dyingFeedback })
    {
        const float to = from == growingFeedback ? dyingFeedback : growingFeedback;
        DelayProcessor engine, reference;
        for (auto* d : { &engine, &reference })
        {
            d->bandLow.store (true);
            d->updateBandFilter();
            d->setDelayMs (5.0f);
            d->setFeedback (from);
            d->prepare (rate);
        }
        juce::AudioBuffer<float> engineOut (2, block), referenceOut (2, block);
        std::vector<float> siren (block);
        float loudest = 0.0f;
        for (int b = 0; b < moveBlock + backAfterBlocks + 8; ++b)
        {
            if (b == moveBlock)
            {
                engine.setFeedback (to);
                reference.setFeedback (to);
            }
            const bool sounding = b >= moveBlock + backAfterBlocks;
            for (int i = 0; i < block; ++i)
                siren[(size_t) i] = sounding ? sineLevel * (float) std::sin (twoPi * aroundHz * (double) (b * block + i) / rate) : 0.0f;
            const float send = sounding ? 1.0f : 0.0f;

            juce::ScopedNoDenormals noDenormals;
            engineOut.clear();
            referenceOut.clear();
            engine.stageInput (siren.data(), siren.data(), block, send);
            engine.processLoop (engineOut, 0, block);
            reference::stageEchoInput (reference, siren.data(), siren.data(), block, send);
            reference::renderEchoLoop (reference, referenceOut, 0, block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    ASSERT_EQ (engineOut.getSample (c, i), referenceOut.getSample (c, i))
                        << from << " to " << to << ": block " << b - moveBlock << " after the move, sample " << i;
                    loudest = std::max (loudest, std::abs (engineOut.getSample (c, i)));
                }
        }
        EXPECT_GT (loudest, loudOnTape) << "the echo came back loud";
    }
}
