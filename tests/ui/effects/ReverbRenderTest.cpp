// The reverb panel against a running processor: CRASH pressed while the audio thread renders, and
// the output filter heard in the return.

#include "ReverbTestSupport.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
float peakIn (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Energy above about 1 kHz: the signal through a second-order high-pass at 1 kHz.
double energyAbove1k (const std::vector<float>& x, double rate)
{
    juce::dsp::IIR::Filter<float> hp (juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 1000.0));
    double energy = 0.0;
    for (float s : x)
    {
        const float y = hp.processSample (s);
        energy += (double) y * y;
    }
    return energy;
}

// A second with CRASH pressed at its start, on a processor whose siren is silent.
std::vector<float> crashReturn (bool lowPass50)
{
    testsupport::HostHarness host;
    ReverbPanel panel (host.processor().reverb);
    if (lowPass50)
        reverbtest::turn (*panel.revFilterKnob, -1.0);

    host.renderSeconds (0.1);
    panel.crashButton.onClick();
    return host.renderSeconds (1.0);
}
} // namespace

TEST (ReverbPanelRender, CrashPressesLandWhileTheAudioThreadRenders)
{
    testsupport::HostHarness host;
    auto& reverb = host.processor().reverb;
    ReverbPanel panel (reverb);
    const int block = host.blockSize();

    std::vector<float> out ((size_t) (60.0 * host.sampleRate()), 0.0f);
    const int maxBlocks = (int) out.size() / block;
    std::atomic<int> rendered { 0 };
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        for (int b = 0; b < maxBlocks && ! stop.load(); ++b)
        {
            const auto& buffer = host.renderBlock();
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + block, out.begin() + (ptrdiff_t) b * block);
            rendered.store (b + 1);
        }
    });

    const auto waitFor = [&] (int blocks) { while (rendered.load() < blocks && rendered.load() < maxBlocks) std::this_thread::yield(); };
    const int gap = (int) (1.5 * host.sampleRate()) / block;

    // Each press: the blocks finished before it, and those finished once the audio thread had taken it.
    struct Press { int before, taken; };
    std::vector<Press> presses;
    waitFor (20);
    for (int i = 0; i < 4; ++i)
    {
        const int before = rendered.load();
        panel.crashButton.onClick();
        EXPECT_FLOAT_EQ (reverb.crashKickLevel.load(), 2.4f);
        while (reverb.crashKickPending.load() && rendered.load() < maxBlocks)
            std::this_thread::yield();
        presses.push_back ({ before, rendered.load() + 1 });
        waitFor (presses.back().taken + gap);
    }
    stop.store (true);
    audio.join();
    ASSERT_LT (rendered.load(), maxBlocks);

    // Each burst rises out of a quiet tail after its press, within the tank's latency of the block
    // that took it.
    const size_t burst = (size_t) (0.25 * host.sampleRate());
    const size_t latency = (size_t) (0.2 * host.sampleRate());
    std::vector<float> peaks;
    for (const auto& p : presses)
    {
        SCOPED_TRACE (juce::String (p.before) + ".." + juce::String (p.taken));
        const size_t from = (size_t) p.before * (size_t) block, to = (size_t) p.taken * (size_t) block + latency;
        size_t onset = from;
        while (onset < to && std::abs (out[onset]) < 0.05f)
            ++onset;
        ASSERT_LT (onset, to) << "no burst where the press landed";

        EXPECT_LT (peakIn (out, from - std::min (from, (size_t) block), from), 0.02f) << "quiet before the press";
        peaks.push_back (peakIn (out, onset, onset + burst));
    }
    for (float p : peaks)
        EXPECT_NEAR (p, peaks[0], 0.5f * peaks[0]) << "every press strikes at full level";
}

TEST (ReverbPanelRender, LowPassAt50HzTakesTheTopOffTheReturn)
{
    const auto open = crashReturn (false);
    const auto filtered = crashReturn (true);

    const double openEnergy = energyAbove1k (open, 48000.0);
    ASSERT_GT (openEnergy, 1.0e-3);
    EXPECT_LT (energyAbove1k (filtered, 48000.0), 1.0e-3 * openEnergy);
    EXPECT_TRUE (testsupport::allFinite (filtered));
}
