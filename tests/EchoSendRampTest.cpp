// The siren's echo send moved while the siren sounds into the echo: what the tape takes in moves to
// the new send over a ramp, never in one sample. Judged where the step would be born, on the input
// the echo stages for its loop (the heads soften a step there over a few samples before it is heard,
// enough to hide it from the lone-step rule, not from an ear), for each block size and place in the
// block.

#include <gtest/gtest.h>

#include "engine/DelayProcessor.h"
#include "support/LoneStep.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

struct Row
{
    const char* name;
    float before, after;
};

// The staged input, sample by sample, of a 220 Hz sine sent in blocks of `block`, the send moved
// from `before` to `after` between the blocks at `changeAt` samples (rounded up to a block).
std::vector<float> stagedInput (const Row& row, int block, int lead)
{
    DelayProcessor d;
    d.bandLow = true;  // the whole band: the staged input is the siren times the send
    d.updateBandFilter();
    d.prepare (rate);

    const int total = (int) (0.2 * rate) + lead;
    const int changeAt = (int) (0.1 * rate) + lead;
    std::vector<float> siren ((size_t) total + (size_t) block), staged;
    for (size_t i = 0; i < siren.size(); ++i)
        siren[i] = 0.5f * (float) std::sin (twoPi * 220.0 * (double) i / rate);

    // The first block is `lead` samples long, longer than a block at the smaller sizes.
    juce::AudioBuffer<float> out (2, std::max (block, lead));
    for (int done = 0; done < total;)
    {
        const int n = done < lead ? lead - done : block;
        const float send = done >= changeAt ? row.after : row.before;
        const int from = d.writePos;
        d.stageInput (siren.data() + done, siren.data() + done, n, send);
        for (int i = 0; i < n; ++i)
            staged.push_back (d.inputLine.getSample (0, (from + i) % d.bufferLength));
        out.clear();
        d.processLoop (out, 0, n);
        done += n;
    }
    return staged;
}
} // namespace

TEST (EchoSendRamp, WhatTheTapeTakesInNeverStepsWhenTheSendMoves)
{
    const Row rows[] = {
        { "send 1 to 0", 1.0f, 0.0f },
        { "send 0 to 1", 0.0f, 1.0f },
        { "send 0.2 to 0.9", 0.2f, 0.9f },
        { "send 1 to 0.5", 1.0f, 0.5f },
    };
    for (const auto& row : rows)
        for (const int block : { 32, 256, 1024 })
            for (const int lead : { 0, 13, 97, 389 })
            {
                const auto staged = stagedInput (row, block, lead);
                const auto step = testsupport::firstLoneStep (staged);
                EXPECT_FALSE (step.found()) << row.name << ", block " << block << ", lead " << lead << ": at " << step.at
                                            << ", " << step.from << " -> " << step.to;
            }
}
