#include <gtest/gtest.h>

#include "engine/SpringReverb.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A streamed pair of tanks lets the stage work of short blocks wait and gathers it into
// longer passes. What it puts out, and where it stands once finished, must be what the
// tanks give one sample at a time, with the write side's faint states let go exactly at
// the block ends where the reverb asks for it.

using Tank = SpringReverbST1::Tank;

namespace
{
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// The reverb's letting go at a block end, applied to a tank run one sample at a time.
void letWriteSideGo (Tank& t, float floor)
{
    for (float* v : { &t.toneState, &t.blockX1, &t.blockY1 })
        if (std::abs (*v) < floor)
            *v = 0.0f;
}

// The first state in which two tanks differ, or nullptr.
const char* firstStateDifference (const Tank& x, const Tank& y)
{
    if (x.writeIndex != y.writeIndex)
        return "write position";
    if (x.modRng != y.modRng || bitsOf (x.modNoise) != bitsOf (y.modNoise))
        return "wander";
    if (x.crashRng != y.crashRng || bitsOf (x.crashEnvLong) != bitsOf (y.crashEnvLong))
        return "crash";
    for (const auto& [a, b, name] : { std::tuple { x.feedbackSample, y.feedbackSample, "loop feedback" },
                                      std::tuple { x.inHpState, y.inHpState, "input high-pass" },
                                      std::tuple { x.toneState, y.toneState, "tone low-pass" },
                                      std::tuple { x.blockX1, y.blockX1, "DC blocker input" },
                                      std::tuple { x.blockY1, y.blockY1, "DC blocker output" } })
        if (bitsOf (a) != bitsOf (b))
            return name;
    for (size_t i = 0; i < x.delayLine.size(); ++i)
        if (bitsOf (x.delayLine[i]) != bitsOf (y.delayLine[i]))
            return "delay line";
    for (int s = 0; s < x.numStages; ++s)
    {
        const auto& p = x.allpasses[(size_t) s];
        const auto& q = y.allpasses[(size_t) s];
        if (p.index != q.index)
            return "stage ring position";
        for (int k = 0; k < p.stretch; ++k)
            if (bitsOf (p.xHistory[k]) != bitsOf (q.xHistory[k]) || bitsOf (p.yHistory[k]) != bitsOf (q.yHistory[k]))
                return "stage ring";
    }
    return nullptr;
}
} // namespace

TEST (SpringStream, MatchesTheTanksSampleBySampleWithTheLettingGoAtEachBlockEnd)
{
    struct Row
    {
        const char* what;
        double rate, delaySeconds;
        int stages, stretch;
        float floor;        // the write side's letting go at each block end
        int finishEvery;    // a finish asked for every so many blocks (0: only at the end)
    };
    const Row rows[] = {
        { "the instrument at 48 kHz", 48000.0, 0.05432, 80, 9, 1.0e-30f, 0 },
        { "the instrument at 44.1 kHz", 44100.0, 0.05768, 80, 8, 1.0e-30f, 0 },
        { "96 kHz, finishes between blocks", 96000.0, 0.056, 80, 17, 1.0e-30f, 5 },
        { "a floor that lets go often", 48000.0, 0.05432, 80, 9, 2.0e-3f, 0 },
        { "a floor that lets go often, finishes", 44100.0, 0.05, 33, 8, 2.0e-3f, 3 },
        { "a loop a little shorter than a pass", 48000.0, 0.004, 16, 9, 1.0e-4f, 0 },
        { "a loop of about ten samples", 48000.0, 10.0 / 48000.0, 20, 6, 1.0e-4f, 0 },
        { "stretch 1", 48000.0, 0.05, 80, 1, 1.0e-30f, 0 },
        { "stretch 24", 48000.0, 0.05, 64, 24, 1.0e-30f, 7 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto make = [&row] (double delayScale, unsigned seed)
        {
            auto t = std::make_unique<Tank>();
            t->prepare (row.rate, row.delaySeconds * delayScale, row.stages, row.stretch, seed);
            return t;
        };
        auto wantA = make (1.0, 77u), wantB = make (1.07, 78u);
        auto gotA = make (1.0, 77u), gotB = make (1.07, 78u);

        const int total = 24000;
        std::vector<float> in ((size_t) total), drive ((size_t) total), feedback ((size_t) total),
            coef ((size_t) total), tone ((size_t) total);
        std::uint32_t r = 4242u;
        const auto uniform = [&r]
        {
            r = r * 1664525u + 1013904223u;
            return (float) (r >> 8) / 16777216.0f;
        };
        for (int i = 0; i < total; ++i)
        {
            const bool moving = (i / 2500) % 2 == 1;
            in[(size_t) i] = (i / 6000) % 2 == 1 ? 0.0f : 1.6f * uniform() - 0.8f;
            drive[(size_t) i] = moving ? 1.0f + 19.0f * uniform() : 5.75f;
            feedback[(size_t) i] = moving ? 0.55f + 0.42f * uniform() : 0.9f;
            coef[(size_t) i] = moving ? 0.22f + 0.46f * uniform() : 0.6f;
            tone[(size_t) i] = moving ? 2500.0f + 2500.0f * uniform() : 4100.0f;
        }

        std::vector<float> wantOutA ((size_t) total), wantOutB ((size_t) total), gotOutA ((size_t) total),
            gotOutB ((size_t) total);
        int pos = 0;
        for (int block = 0; pos < total; ++block)
        {
            // Mostly the short blocks a pass gathers, with longer ones and single samples.
            const float pick = uniform();
            const int wanted = pick < 0.5f ? 32 : pick < 0.7f ? 1 + (int) (uniform() * 64.0f)
                                                              : 1 + (int) (uniform() * 700.0f);
            const int len = std::min (total - pos, wanted);
            if (block == 40)
                for (auto* t : { wantA.get(), wantB.get(), gotA.get(), gotB.get() })
                    t->kick (2.4f);

            for (int i = pos; i < pos + len; ++i)
            {
                const auto z = (size_t) i;
                wantOutA[z] = wantA->processSample (in[z], drive[z], feedback[z], coef[z], tone[z], false);
                wantOutB[z] = wantB->processSample (in[z], drive[z], feedback[z], coef[z], tone[z], false);
            }
            letWriteSideGo (*wantA, row.floor);
            letWriteSideGo (*wantB, row.floor);

            Tank::streamPair (*gotA, *gotB, in.data() + pos, gotOutA.data() + pos, gotOutB.data() + pos, len,
                              drive.data() + pos, feedback.data() + pos, coef.data() + pos, tone.data() + pos, false);
            Tank::letWriteTailsGo (*gotA, *gotB, row.floor);
            if (row.finishEvery > 0 && block % row.finishEvery == 0)
            {
                Tank::finishPair (*gotA, *gotB);
                ASSERT_EQ (firstStateDifference (*gotA, *wantA), nullptr) << "after block " << block;
                ASSERT_EQ (firstStateDifference (*gotB, *wantB), nullptr) << "after block " << block;
            }
            pos += len;
        }

        const auto firstDifference = [total] (const std::vector<float>& x, const std::vector<float>& y)
        {
            for (int i = 0; i < total; ++i)
                if (bitsOf (x[(size_t) i]) != bitsOf (y[(size_t) i]))
                    return i;
            return -1;
        };
        EXPECT_EQ (firstDifference (wantOutA, gotOutA), -1);
        EXPECT_EQ (firstDifference (wantOutB, gotOutB), -1);
        EXPECT_GT (*std::max_element (wantOutA.begin(), wantOutA.end()), 0.01f);

        Tank::finishPair (*gotA, *gotB);
        EXPECT_EQ (firstStateDifference (*gotA, *wantA), nullptr);
        EXPECT_EQ (firstStateDifference (*gotB, *wantB), nullptr);
    }
}

// While samples wait for the stages, a tank is not silent and does not let its tail go,
// whatever its state says: a check then would look at a state the waiting samples are
// about to change.
TEST (SpringStream, WaitingSamplesKeepATankFromSilenceAndLettingGo)
{
    auto a = std::make_unique<Tank>(), b = std::make_unique<Tank>();
    a->prepare (48000.0, 0.05432, 80, 9, 1u);
    b->prepare (48000.0, 0.05768, 80, 9, 2u);
    ASSERT_TRUE (a->isSilent());

    // One faint sample: everything the tank holds stays far below the floor.
    std::vector<float> in (32, 0.0f), outA (32), outB (32), drive (32, 5.75f), feedback (32, 0.9f),
        coef (32, 0.6f), tone (32, 4100.0f);
    in[0] = 1.0e-35f;
    Tank::streamPair (*a, *b, in.data(), outA.data(), outB.data(), 32, drive.data(), feedback.data(), coef.data(),
                      tone.data(), false);

    const bool waits = ! a->isSilent() && ! a->letTailGo (1.0e-30f);
    Tank::finishPair (*a, *b);
    if (a->isSilent())
    {
        GTEST_SKIP() << "this build takes every sample through at once";
    }
    EXPECT_TRUE (waits);
    EXPECT_TRUE (a->letTailGo (1.0e-30f)) << "finished, the faint tail can go";
    EXPECT_TRUE (a->isSilent());
}
