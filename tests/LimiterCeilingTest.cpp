#include <gtest/gtest.h>

#include "engine/BrickwallLimiter.h"
#include "support/HostHarness.h"
#include "support/SessionBlocks.h"
#include "support/LimiterRelease.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using testsupport::HostHarness;

// The ceiling is a wall: whatever the ceiling, attack and release, no sample leaves the
// limiter above it, not by a millionth and not by the rounding of the last multiplication.
// Every check here compares floats exactly.
namespace
{
struct Stereo
{
    std::vector<float> l, r;
};

// Through the limiter in sub-blocks of 1 to 300 samples, as the processor hands them over.
void run (BrickwallLimiter& lim, Stereo& s, bool mono = false, unsigned blockSeed = 1)
{
    std::mt19937 rng (blockSeed);
    std::uniform_int_distribution<int> blockLen (1, 300);
    const int n = (int) s.l.size();
    for (int pos = 0; pos < n;)
    {
        const int len = std::min (n - pos, blockLen (rng));
        lim.process (s.l.data() + pos, mono ? nullptr : s.r.data() + pos, len);
        pos += len;
    }
}

// Noise whose level jumps every 997 samples anywhere up to `maxPeak`, with lone full-level
// spikes: the gain keeps falling and releasing, so the averaged gain a loud sample leaves with
// keeps mixing in released gains, the moment a sample would pass the ceiling were the average
// trusted alone.
Stereo loudNoise (int n, float maxPeak, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    Stereo s { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    float level = maxPeak;
    for (int i = 0; i < n; ++i)
    {
        if (i % 997 == 0)
            level = maxPeak * std::abs (uni (rng));
        s.l[(size_t) i] = level * uni (rng);
        s.r[(size_t) i] = level * uni (rng);
        if (i % 613 == 300)
            s.r[(size_t) i] = uni (rng) > 0.0f ? maxPeak : -maxPeak;
    }
    return s;
}

float largest (const std::vector<float>& v)
{
    float p = 0.0f;
    for (const float x : v)
        p = std::max (p, std::abs (x));
    return p;
}

float largest (const Stereo& s) { return std::max (largest (s.l), largest (s.r)); }

// The loudest sample of either channel over `seconds` of the whole processor, a note played at
// the start.
float loudestAfterANote (HostHarness& h, double seconds)
{
    float peak = 0.0f;
    const int blocks = (int) std::ceil (seconds * h.sampleRate() / h.blockSize());
    for (int b = 0; b < blocks; ++b)
    {
        const auto& out = h.renderBlock (-1, b == 0 ? HostHarness::noteOn (48, 127) : juce::MidiBuffer());
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                peak = std::max (peak, std::abs (out.getSample (ch, i)));
    }
    return peak;
}

BrickwallLimiter& set (BrickwallLimiter& lim, double rate, float ceiling, float attackMs, float releaseMs)
{
    lim.ceiling = ceiling;
    lim.attackMs = attackMs;
    lim.prepare (rate);
    testsupport::setLimiterRelease (lim, releaseMs);
    return lim;
}

// The ceilings a session can hold (a tiny one, the reader's default, the factory 0.977, full
// scale) against the attack and release ranges the session reader allows.
struct Settings
{
    float attackMs, releaseMs;
};
constexpr float kCeilings[] = { 1.0e-3f, 0.5f, 0.977f, 0.98f, 1.0f };
constexpr Settings kSettings[] = { { 0.1f, 10.0f }, { 0.5f, 100.0f }, { 50.0f, 1000.0f },
                                   { 0.1f, 1000.0f }, { 50.0f, 10.0f }, { 2.0f, 30.0f } };
} // namespace

TEST (LimiterCeiling, LoudNoiseNeverLeavesAboveTheCeiling)
{
    unsigned seed = 1;
    for (const float ceiling : kCeilings)
        for (const auto& s : kSettings)
            for (const bool mono : { false, true })
            {
                const double rate = seed % 2 == 0 ? 48000.0 : 44100.0;
                SCOPED_TRACE (testing::Message() << "ceiling " << ceiling << ", attack " << s.attackMs << " ms, release "
                                                 << s.releaseMs << " ms, " << rate << " Hz" << (mono ? ", mono" : ""));
                BrickwallLimiter lim;
                set (lim, rate, ceiling, s.attackMs, s.releaseMs);
                Stereo x = loudNoise ((int) rate, 8.0f, seed);
                run (lim, x, mono, seed++);

                const float peak = mono ? largest (x.l) : largest (x);
                EXPECT_LE (peak, ceiling);
                EXPECT_GT (peak, 0.9f * ceiling); // it limits, it does not mute
            }
}

// A level held long enough for the averaged gain to settle comes out at ceiling / level times
// the level, rounded twice: a rising staircase of many levels meets the roundings that land a
// float above the ceiling (no release is ever under way here).
TEST (LimiterCeiling, HeldLevelsComeOutAtTheCeilingNotAbove)
{
    for (const float ceiling : kCeilings)
    {
        SCOPED_TRACE (ceiling);
        BrickwallLimiter lim;
        set (lim, 48000.0, ceiling, 0.5f, 100.0f);
        constexpr int steps = 3000, hold = 200;
        Stereo x { std::vector<float> ((size_t) (steps * hold)), std::vector<float> ((size_t) (steps * hold)) };
        for (int k = 0; k < steps; ++k)
        {
            const float level = ceiling * (1.0f + 0.0023f * (float) (k + 1));
            for (int i = 0; i < hold; ++i)
            {
                x.l[(size_t) (k * hold + i)] = level;
                x.r[(size_t) (k * hold + i)] = -0.5f * level;
            }
        }
        run (lim, x);

        EXPECT_LE (largest (x), ceiling);
        // Each held level, once its gain has settled and before the next level is in sight,
        // comes out at the ceiling to within a float or two.
        for (int k = 1; k <= steps; ++k)
        {
            const float out = std::abs (x.l[(size_t) (k * hold - 1)]);
            ASSERT_GE (out, ceiling * (1.0f - 3.0e-7f)) << "level " << k - 1;
        }
    }
}

// A ceiling set lower while audio runs comes down over 20 ms, as a straight line from the old
// ceiling, and holds at every sample on the way for the samples already in the look-ahead, both
// while the gain rests (quiet input passing straight through) and while it is working.
float aboveTheCeilingInForce (const Stereo& s, float from, float to, double rate)
{
    juce::LinearSmoothedValue<double> inForce (from);
    inForce.reset ((int) std::floor (0.02 * rate));
    inForce.setTargetValue (to);
    float worst = -1.0f;
    for (size_t i = 0; i < s.l.size(); ++i)
    {
        const auto ceiling = (float) inForce.getNextValue();
        worst = std::max ({ worst, std::abs (s.l[i]) - ceiling, std::abs (s.r[i]) - ceiling });
    }
    return worst;
}

TEST (LimiterCeiling, ALoweredCeilingComesDownAndHoldsForWhatIsAlreadyInTheLookAhead)
{
    for (const bool working : { false, true })
    {
        SCOPED_TRACE (working ? "gain working" : "gain at rest");
        BrickwallLimiter lim;
        set (lim, 48000.0, 1.0f, 0.5f, 100.0f);
        Stereo before = working ? loudNoise (48000, 4.0f, 9) : Stereo { std::vector<float> (48000, 0.9f),
                                                                         std::vector<float> (48000, -0.8f) };
        run (lim, before);
        ASSERT_LE (largest (before), 1.0f);

        lim.ceiling = 0.25f;
        Stereo after { std::vector<float> (4800, 0.2f), std::vector<float> (4800, -0.1f) };
        run (lim, after, false, 3);
        EXPECT_LE (aboveTheCeilingInForce (after, 1.0f, 0.25f, 48000.0), 0.0f);
        // The ceiling came down, not at once: what was in the look-ahead leaves above 0.25.
        if (! working)
        {
            EXPECT_GT (std::abs (after.l[10]), 0.25f);
        }
        const Stereo settled { std::vector<float> (after.l.begin() + 960, after.l.end()),
                               std::vector<float> (after.r.begin() + 960, after.r.end()) };
        EXPECT_LE (largest (settled), 0.25f);
        if (! working)
        {
            // Once the look-ahead has emptied, the quiet input passes unchanged.
            EXPECT_EQ (after.l.back(), 0.2f);
            EXPECT_EQ (after.r.back(), -0.1f);
        }
    }

    // Switched on with loud samples in the look-ahead: the ceiling holds at once.
    BrickwallLimiter lim;
    set (lim, 48000.0, 0.977f, 0.5f, 100.0f);
    lim.enabled = false;
    Stereo loud { std::vector<float> (2000, 3.0f), std::vector<float> (2000, 3.0f) };
    run (lim, loud);
    lim.enabled = true;
    Stereo quiet { std::vector<float> (2000, 0.5f), std::vector<float> (2000, 0.5f) };
    run (lim, quiet);
    EXPECT_LE (largest (quiet), 0.977f);
}

// A ceiling moved while a steady loud sound flows: the limiter's gain follows the ceilings the
// samples went in under, a look-ahead earlier, so every sample leaving while the ceiling comes
// down needs its own cap at the ceiling in force, the first of each sub-block and chunk as much
// as any. Sub-blocks as the processor hands them over, of one size or of many.
TEST (LimiterCeiling, EverySampleHoldsTheCeilingInForceWhileItMoves)
{
    struct Row
    {
        float from, to, level;
        int block;       // 0: lengths of 1 to 300 samples, as `run` hands them over
        int spikeEvery;  // 0: `level` throughout; else lone spikes of `level` in a quiet 0.1
    };
    const Row rows[] = { { 0.977f, 0.2f, 0.9f, 32, 0 },  { 0.977f, 0.2f, 0.9f, 256, 0 }, { 0.977f, 0.2f, 0.9f, 1024, 0 },
                         { 0.977f, 0.2f, 0.9f, 0, 0 },   { 0.977f, 0.5f, 3.0f, 1024, 0 }, { 0.2f, 0.977f, 3.0f, 1024, 0 },
                         { 0.5f, 0.25f, 0.45f, 300, 0 }, { 1.0f, 1.0e-3f, 0.99f, 0, 0 },
                         // A small rise whose float steps, added up, would carry the ceiling in force
                         // past it for its last 480 samples; each spike leaves at the ceiling in force.
                         { 0.819373608f, 0.819402277f, 3.0f, 256, 200 }, { 0.819373608f, 0.819402277f, 3.0f, 0, 200 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("ceiling " + std::to_string (row.from) + " to " + std::to_string (row.to) + ", level "
                      + std::to_string (row.level) + ", block " + std::to_string (row.block));
        BrickwallLimiter lim;
        set (lim, 48000.0, row.from, 0.5f, 100.0f);
        const auto steady = [&row] (int n)
        {
            Stereo s { std::vector<float> ((size_t) n, row.level), std::vector<float> ((size_t) n, -row.level) };
            for (int i = 0; row.spikeEvery > 0 && i < n; ++i)
                if (i % row.spikeEvery != 0)
                    s.l[(size_t) i] = s.r[(size_t) i] = 0.1f;
            return s;
        };
        const auto through = [&] (Stereo& s)
        {
            if (row.block == 0)
                run (lim, s, false, 5);
            else
                for (size_t pos = 0; pos < s.l.size(); pos += (size_t) row.block)
                    lim.process (s.l.data() + pos, s.r.data() + pos, (int) std::min ((size_t) row.block, s.l.size() - pos));
        };
        Stereo before = steady (9216);
        through (before);

        lim.ceiling = row.to;
        Stereo after = steady (4096);
        through (after);
        EXPECT_LE (aboveTheCeilingInForce (after, row.from, row.to, 48000.0), 0.0f);
        // The ceiling in force runs from the one setting to the other and never beyond either.
        EXPECT_LE (largest (after), std::max (row.from, row.to));
        // The sound is held down to the ceiling on the way, not far below it.
        EXPECT_GT (largest (after), std::min ({ row.from, row.to, row.level }) * 0.9f);
    }
}

// The loudest session: the siren at full volume, echo feedback 1.15, both sends and both wet
// levels at 1, through the whole processor for six seconds. A ceiling above 1 reads as 1.
TEST (LimiterCeiling, LoudSessionThroughTheWholeChain)
{
    struct Case
    {
        const char* text;
        float ceiling;
    };
    const Case cases[] = { { "1", 1.0f }, { "1e9", 1.0f }, { "0.977", 0.977f }, { "0.5", 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        HostHarness h (48000.0, 512);
        auto& p = h.processor();
        testsupport::loadSessionText (p, juce::String ("<HowlgateSession><Limiter ceiling=\"") + c.text + "\"/>"
                                             "<Delay feedback=\"1.15\" mix=\"1\"/>"
                                             "<Reverb wetLevel=\"1\"/>"
                                             "<Siren volume=\"1\" delaySend=\"1\" reverbSend=\"1\"/>"
                                             "</HowlgateSession>");
        ASSERT_EQ (p.limiter.ceiling.load(), c.ceiling);

        const float peak = loudestAfterANote (h, 6.0);
        EXPECT_LE (peak, c.ceiling);
        EXPECT_GT (peak, 0.95f * c.ceiling);
    }
}

// A ceiling below the smallest normal float, from a session document or stored straight into
// the limiter as any other writer would: the audio thread takes subnormal floats as 0, so such
// a ceiling must be the lowest one, the same for the reader and the audio thread, or the audio
// thread would find no ceiling at all; the wall holds for it.
TEST (LimiterCeiling, SubnormalCeilingsAreTheLowestCeilingAndHold)
{
    constexpr float lowest = std::numeric_limits<float>::min();
    struct Case
    {
        const char* name;
        const char* documentText;  // null: stored straight into the limiter
        float stored;
    };
    const Case cases[] = {
        { "document 1e-40", "1e-40", 0.0f },
        { "document 1e-38", "1e-38", 0.0f },
        { "document smallest subnormal", "1.401298464324817e-45", 0.0f },
        { "stored 1e-40", nullptr, 1.0e-40f },
        { "stored smallest subnormal", nullptr, std::numeric_limits<float>::denorm_min() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostHarness h (48000.0, 512);
        auto& p = h.processor();
        testsupport::loadSessionText (p, "<HowlgateSession><Delay feedback=\"1.15\" mix=\"1\"/><Reverb wetLevel=\"1\"/>"
                                         "<Siren volume=\"1\" delaySend=\"1\" reverbSend=\"1\"/></HowlgateSession>");
        if (c.documentText != nullptr)
        {
            testsupport::loadSessionText (p, juce::String ("<HowlgateSession><Limiter ceiling=\"") + c.documentText
                                                 + "\"/></HowlgateSession>");
            EXPECT_EQ (p.limiter.ceiling.load(), lowest);
        }
        else
        {
            p.limiter.ceiling = c.stored;
        }

        const float peak = loudestAfterANote (h, 2.0);
        EXPECT_LE (peak, lowest);
    }
}
