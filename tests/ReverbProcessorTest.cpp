/*
 * Tests for the reverb, each building its own processor, preparing it for a rate and block size,
 * running process over silent or synthetic buffers and comparing public fields with values worked
 * out in the test. Every test keeps the same order: prepare first, then change settings or kick,
 * then process sub-blocks, so settings read only at prepare must be written before it. A kick from
 * another thread stays pending until the next process call, and a siren send waits in sendBuffer
 * until process consumes it; several tests rely on that delay. The last tests run process under an
 * AllocationCounter and inside HostHarness to show that processing allocates nothing.
 */
#include <gtest/gtest.h>

#include "engine/ReverbProcessor.h"
#include "support/AllocationCounter.h"
#include "support/HostHarness.h"

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Gives a reverb already prepared, so a test can only change fields that are read after prepare;
// tests that need tankSpread or a starting wet level build their own and set them before prepare.
std::unique_ptr<ReverbProcessor> preparedReverb (double rate = 44100.0, int block = 256)
{
    auto r = std::make_unique<ReverbProcessor>();
    r->prepare (rate, block);
    return r;
}

// Runs `blocks` sub-blocks of silence through the reverb and returns what it added per channel.
std::vector<std::vector<float>> renderSilence (ReverbProcessor& r, int blocks, int block, int channels = 2)
{
    // One growing vector per channel; each pass appends block samples, so the result holds blocks
    // × block samples per channel.
    std::vector<std::vector<float>> out ((size_t) channels);
    juce::AudioBuffer<float> buf (channels, block);
    for (int b = 0; b < blocks; ++b)
    {
        // Cleared before every call so the reverb gets silent input and what is copied out is its
        // own output; process keeps the buffer's contents and adds to them, so without this each
        // block would also carry the previous block's samples.
        buf.clear();
        r.process (buf, block);
        for (int c = 0; c < channels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buf.getReadPointer (c), buf.getReadPointer (c) + block);
    }
    return out;
}

// Largest absolute sample, or 0 for an empty vector.
float peak (const std::vector<float>& v)
{
    float p = 0.0f;
    for (float s : v)
        p = std::max (p, std::abs (s));
    return p;
}
} // namespace

TEST (ReverbProcessor, Defaults)
{
    ReverbProcessor r;
    // Before prepare, nothing is sized: sendBuffer has no samples, as checked at the end.
    EXPECT_FALSE (r.prepared);
    // 5 is only the unprepared value; prepare replaces it from the rate, giving 8 at 44.1 kHz.
    EXPECT_EQ (r.tankStretch, 5);
    // The tank controls start as derived from roomSize, damping, width and dispersion.
    EXPECT_DOUBLE_EQ (r.tankSpread, 0.04);
    EXPECT_FLOAT_EQ (r.dwell.load(), 0.25f);
    EXPECT_FLOAT_EQ (r.tankDecay.load(), 0.92f);
    EXPECT_FLOAT_EQ (r.tankTone.load(), 0.82f);
    EXPECT_FLOAT_EQ (r.tankWidth.load(), 1.0f);
    EXPECT_FLOAT_EQ (r.tankDispersion.load(), 0.62f / 0.9f);
    EXPECT_FLOAT_EQ (r.roomSize.load(), 0.92f);
    EXPECT_FLOAT_EQ (r.wetLevel.load(), 0.8f);
    EXPECT_FLOAT_EQ (r.kickLevel.load(), 1.0f);
    EXPECT_TRUE (r.enabled.load());
    EXPECT_FALSE (r.bandLow.load());
    EXPECT_TRUE (r.bandMid.load());
    EXPECT_TRUE (r.bandTop.load());
    EXPECT_TRUE (r.bandHpOn.load());
    EXPECT_FLOAT_EQ (r.bandHpFreq.load(), 200.0f);
    EXPECT_FLOAT_EQ (r.outFiltAppliedCutoff.load(), 20000.0f);
    EXPECT_FLOAT_EQ (r.shapeHiA.coef, 0.5f);
    EXPECT_EQ (r.sendBuffer.getNumSamples(), 0);
}

TEST (ReverbProcessor, PrepareSizesTanksForTheRate)
{
    struct Row { double rate; double tankRate; int stretch; };
    const Row rows[] = { { 44100.0, 44100.0, 8 }, { 48000.0, 48000.0, 9 }, { 96000.0, 96000.0, 17 },
                         { 0.0, 44100.0, 8 }, { -5.0, 44100.0, 8 }, { 192000.0, 192000.0, 24 } };
    for (const auto& row : rows)
    {
        auto r = preparedReverb (row.rate, 100);
        EXPECT_TRUE (r->prepared);
        EXPECT_DOUBLE_EQ (r->tankSampleRate, row.tankRate);
        EXPECT_EQ (r->tankStretch, row.stretch) << row.rate;
        EXPECT_EQ (r->tankA.allpasses[0].stretch, row.stretch);
        // Index 127 on tankB shows each tank holds at least 128 allpass stages, while tankA runs
        // only 80 of them.
        EXPECT_EQ (r->tankB.allpasses[127].stretch, row.stretch);
        EXPECT_EQ (r->tankA.numStages, 80);
        // Loop delays 53.76 ms and 58.24 ms with the default spread (width 1).
        EXPECT_NEAR (r->tankA.delaySamples, 0.05376 * row.tankRate, 1.0e-2);
        EXPECT_NEAR (r->tankB.delaySamples, 0.05824 * row.tankRate, 1.0e-2);
        // Each tank's modulation generator starts from its own fixed seed after prepare, so
        // renders repeat exactly and the two tanks modulate differently.
        EXPECT_EQ (r->tankA.modRng, 0x9e3779b9u);
        EXPECT_EQ (r->tankB.modRng, 0x85ebca6bu);
        EXPECT_EQ (r->wetBuffer.getNumChannels(), 2);
        EXPECT_EQ (r->wetBuffer.getNumSamples(), 100);
        EXPECT_EQ (r->sendBuffer.getNumChannels(), 2);
        // The input is mono: the sends are summed into one channel before the tanks.
        EXPECT_EQ (r->inputBuffer.getNumChannels(), 1);
        EXPECT_EQ (r->inputBuffer.getNumSamples(), 100);
        // The output filter keeps the rate exactly as given, so for the 0 and −5 rows it differs
        // from tankSampleRate.
        EXPECT_DOUBLE_EQ (r->outFiltSampleRate, row.rate);
        // One-pole coefficient 1 − exp(−2π f / rate) from the tank rate: at 44100 Hz and 5200 Hz,
        // exp(−0.7409) ≈ 0.4767, giving about 0.523.
        EXPECT_FLOAT_EQ (r->shapeHiA.coef, (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 5200.0 / row.tankRate)));
        EXPECT_FLOAT_EQ (r->shapeLoB.coef, (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 180.0 / row.tankRate)));
    }
}

TEST (ReverbProcessor, SpreadSetsTheLoopDelaysAtPrepare)
{
    auto r = std::make_unique<ReverbProcessor>();
    // Written before prepare because the spread is only applied there.
    r->tankSpread = 0.04;
    r->prepare (48000.0, 64);
    EXPECT_NEAR (r->tankA.delaySamples, 0.056 * 0.96 * 48000.0, 1.0e-2);
    EXPECT_NEAR (r->tankB.delaySamples, 0.056 * 1.04 * 48000.0, 1.0e-2);

    // A broken spread must not break the delay lines.
    r->tankSpread = std::numeric_limits<double>::quiet_NaN();
    r->prepare (48000.0, 64);
    // A NaN spread puts A at 0.05432 s, which is 0.056 × 0.97, the value a spread of 0.03 would
    // give; only tank A is checked.
    EXPECT_NEAR (r->tankA.delaySamples, 0.05432 * 48000.0, 1.0e-2);
}

TEST (ReverbProcessor, BandSwitchesDeriveTheInputFilter)
{
    struct Row { bool lo, mid, top; bool allOff, hpOn; float hpFreq; bool lpOn; float lpFreq; };
    // "unchanged" frequencies are checked against a marker written before the call.
    const float keep = -1.0f;
    const Row rows[] = {
        { false, false, false, true, false, keep, false, keep },
        { false, false, true, false, true, 4000.0f, false, keep },
        { false, true, false, false, true, 200.0f, true, 4000.0f },
        { false, true, true, false, true, 200.0f, false, keep },
        { true, false, false, false, false, keep, true, 200.0f },
        { true, false, true, false, false, keep, false, keep },
        { true, true, false, false, false, keep, true, 4000.0f },
        { true, true, true, false, false, keep, false, keep },
    };
    // One processor serves every row, so each row also proves the on flags are rewritten rather
    // than carried over from the row before; both frequencies are reset to the marker first.
    ReverbProcessor r;
    for (const auto& row : rows)
    {
        r.bandHpFreq = keep;
        r.bandLpFreq = keep;
        r.bandLow = row.lo;
        r.bandMid = row.mid;
        r.bandTop = row.top;
        r.updateBandFilter();
        const auto label = ::testing::Message() << row.lo << row.mid << row.top;
        EXPECT_EQ (r.bandAllOff.load(), row.allOff) << label;
        EXPECT_EQ (r.bandHpOn.load(), row.hpOn) << label;
        EXPECT_EQ (r.bandHpFreq.load(), row.hpFreq) << label;
        EXPECT_EQ (r.bandLpOn.load(), row.lpOn) << label;
        EXPECT_EQ (r.bandLpFreq.load(), row.lpFreq) << label;
    }
}

TEST (ReverbProcessor, SirenSendThreshold)
{
    struct Row { float level; bool sends; };
    // Levels up to 0.01 are ignored, 0.011 is taken, and NaN is refused, so a broken level never
    // marks a send pending.
    const Row rows[] = { { 0.0f, false }, { 0.01f, false }, { 0.011f, true }, { 0.75f, true },
                         { std::numeric_limits<float>::quiet_NaN(), false } };

    juce::AudioBuffer<float> siren (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        siren.setSample (0, i, 0.5f);
        siren.setSample (1, i, -0.25f);
    }

    for (const auto& row : rows)
    {
        // A fresh reverb for every row, because sends taken in one sub-block add up, as the next
        // test shows.
        auto r = preparedReverb (48000.0, 64);
        r->takeSirenSend (siren, 64, row.level);
        EXPECT_EQ (r->sendPending.load(), row.sends) << row.level;
        const float want0 = row.sends ? 0.5f * row.level : 0.0f;
        const float want1 = row.sends ? -0.25f * row.level : 0.0f;
        // Samples at both ends of the block and on both channels confirm the send is stored as
        // siren × level: 0.5 × 0.75 = 0.375 on the left for the 0.75 row.
        EXPECT_EQ (r->sendBuffer.getSample (0, 63), want0) << row.level;
        EXPECT_EQ (r->sendBuffer.getSample (1, 0), want1) << row.level;
    }

    // A send longer than the buffer is not taken at all.
    auto r = preparedReverb (48000.0, 32);
    // The reverb holds 32 samples, so a 64-sample send is refused whole rather than cut short.
    r->takeSirenSend (siren, 64, 0.5f);
    EXPECT_FALSE (r->sendPending.load());
}

TEST (ReverbProcessor, TwoSendsInOneSubBlockAddUp)
{
    auto r = preparedReverb (48000.0, 16);
    juce::AudioBuffer<float> siren (2, 16);
    siren.clear();
    siren.setSample (0, 3, 1.0f);
    r->takeSirenSend (siren, 16, 0.5f);
    r->takeSirenSend (siren, 16, 0.25f);
    // 1.0 × 0.5 + 1.0 × 0.25: the second send adds onto the first while it is still pending.
    EXPECT_FLOAT_EQ (r->sendBuffer.getSample (0, 3), 0.75f);
}

TEST (ReverbProcessor, InputStageMixesSendAndMainThroughTheBands)
{
    const double rate = 44100.0;
    const int n = 64;
    juce::AudioBuffer<float> out (2, n);

    // All bands on: everything passes. send1 with stereo: (L + R) / 2 of the main output,
    // plus the siren send averaged over its two channels.
    {
        auto r = preparedReverb (rate, n);
        r->bandLow = r->bandMid = r->bandTop = true;
        r->updateBandFilter();
        r->send1 = true;
        juce::AudioBuffer<float> siren (2, n);
        for (int i = 0; i < n; ++i)
        {
            out.setSample (0, i, 0.01f * (float) i);
            out.setSample (1, i, -0.3f);
            siren.setSample (0, i, 1.0f);
            siren.setSample (1, i, 0.5f);
        }
        r->takeSirenSend (siren, n, 0.2f);
        r->process (out, n);
        // At i = 10 the main part is (0.1 − 0.3) × 0.5 = −0.1 and the send part is (1 × 0.2 + 0.5
        // × 0.2) / 2 = 0.15, so the input is 0.05; the comparison is exact.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (r->inputBuffer.getSample (0, i), (0.01f * (float) i + -0.3f) * 0.5f + (0.2f + 0.1f) / 2.0f) << i;
        // Process consumes the pending send and clears its buffer, so a send is never played
        // twice.
        EXPECT_FALSE (r->sendPending.load());
        EXPECT_TRUE (r->sendBuffer.hasBeenCleared());
    }

    // The default bands run only the 200 Hz high-pass: a DC step decays by k per sample.
    // LOW alone runs only the 200 Hz low-pass: a DC step rises as 1 - (1 - g)^(i+1).
    {
        auto hp = preparedReverb (rate, n);
        auto lp = preparedReverb (rate, n);
        lp->bandLow = true;
        lp->bandMid = lp->bandTop = false;
        lp->updateBandFilter();
        // With send2 and a one-channel buffer the input gets that channel at full level, as the
        // high-pass's first sample of 1.0 shows.
        hp->send2 = lp->send2 = true;

        juce::AudioBuffer<float> a (1, n), b (1, n);
        for (int i = 0; i < n; ++i)
        {
            a.setSample (0, i, 1.0f);
            b.setSample (0, i, 1.0f);
        }
        hp->process (a, n);
        lp->process (b, n);

        // g = 2π·200/44100 ≈ 0.0285 and k ≈ 0.9715: the high-pass gives 1 at sample 0 and about
        // 0.749 at sample 10, the low-pass g at sample 0 and about 0.251 at sample 9; the
        // tolerance allows for the rounded 2π.
        const float k = 1.0f - 6.2832f * 200.0f / 44100.0f;
        const float g = 6.2832f * 200.0f / 44100.0f;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR (hp->inputBuffer.getSample (0, i), std::pow (k, (float) i), 2.0e-5f) << i;
            EXPECT_NEAR (lp->inputBuffer.getSample (0, i), 1.0f - std::pow (1.0f - g, (float) (i + 1)), 2.0e-5f) << i;
        }
    }

    // No send switch: the main output does not reach the springs.
    {
        // No send switch is on by default, so the 0.7 written to the output never reaches the
        // input buffer.
        auto r = preparedReverb (rate, n);
        for (int i = 0; i < n; ++i)
            out.setSample (0, i, 0.7f);
        r->process (out, n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (r->inputBuffer.getSample (0, i), 0.0f);
    }
}

TEST (ReverbProcessor, AllBandsOffSilencesInputButStillRingsAndCrashes)
{
    const int n = 128;
    auto quiet = preparedReverb (44100.0, n);
    auto fed = preparedReverb (44100.0, n);
    // Both reverbs get identical settings and the same kick, so their tanks differ only if input
    // gets through.
    for (auto* r : { quiet.get(), fed.get() })
    {
        r->bandLow = r->bandMid = r->bandTop = false;
        r->updateBandFilter();
        r->send1 = true;
        r->kick (2.4f);
    }

    juce::AudioBuffer<float> a (2, n), b (2, n);
    juce::Random rng (7);
    float loudest = 0.0f;
    // a stays silent while b gets fresh noise in [−1, 1) every block.
    for (int block = 0; block < 100; ++block)
    {
        a.clear();
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, rng.nextFloat() * 2.0f - 1.0f);

        quiet->process (a, n);
        fed->process (b, n);
        // What the reverb adds is the same with or without loud input.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // Exact equality of the wet signals proves the input is shut off completely while
                // the tanks go on ringing from the kick.
                ASSERT_EQ (fed->wetBuffer.getSample (c, i), quiet->wetBuffer.getSample (c, i));
                // With silent input, the output is the wet signal alone, added onto the cleared
                // buffer.
                ASSERT_EQ (a.getSample (c, i), quiet->wetBuffer.getSample (c, i));
                loudest = std::max (loudest, std::abs (a.getSample (c, i)));
            }
    }
    EXPECT_GT (loudest, 0.05f); // the crash sounds
}

TEST (ReverbProcessor, WidthZeroGivesIdenticalChannels)
{
    const int n = 200;
    auto narrow = preparedReverb (48000.0, n);
    auto wide = preparedReverb (48000.0, n);
    // Width is read per sub-block, so changing it after prepare is enough.
    narrow->width = 0.0f;
    narrow->kick (2.4f);
    wide->kick (2.4f);

    const auto a = renderSilence (*narrow, 40, n);
    const auto b = renderSilence (*wide, 40, n);
    int different = 0;
    for (size_t i = 0; i < a[0].size(); ++i)
    {
        ASSERT_EQ (a[0][i], a[1][i]) << i;
        different += b[0][i] != b[1][i] ? 1 : 0;
    }
    EXPECT_GT (peak (a[0]), 0.01f);
    // The wide reverb must differ between channels in more than 1000 of its 8000 samples, so the
    // narrow result is not just a quiet spring.
    EXPECT_GT (different, 1000);
}

TEST (ReverbProcessor, WetFadesInLinearlyOverFifteenMilliseconds)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const int n = 512;
        // 661 samples at 44.1 kHz, 720 at 48 kHz.
        const int steps = (int) std::floor (0.015 * rate);
        auto full = std::make_unique<ReverbProcessor>();
        auto fade = std::make_unique<ReverbProcessor>();
        // Set before prepare so each smoother starts at its level: the full one plays at 1 from
        // the first sample and the faded one stays silent.
        full->wetLevel = 1.0f;
        fade->wetLevel = 0.0f;
        full->prepare (rate, n);
        fade->prepare (rate, n);
        full->kick (2.4f);
        fade->kick (2.4f);

        // Let the crash through the loop delay first; the faded one stays silent meanwhile.
        const auto warmFull = renderSilence (*full, 10, n);
        const auto warmFade = renderSilence (*fade, 10, n);
        EXPECT_EQ (peak (warmFade[0]), 0.0f);
        EXPECT_GT (peak (warmFull[0]), 0.0f);

        // This starts a linear ramp to 1 over steps samples: sample i of the faded reverb is (i +
        // 1)/steps of the full one, 1/661 of it at the first sample at 44.1 kHz.
        fade->wetLevel = 1.0f;
        const auto a = renderSilence (*full, 4, n);
        const auto b = renderSilence (*fade, 4, n);
        int checked = 0;
        for (size_t i = 0; i < a[0].size(); ++i)
        {
            // Near-silent samples are skipped because their ratio would mostly show rounding.
            if (std::abs (a[0][i]) < 1.0e-3f)
                continue;
            const float ramp = (int) i < steps ? (float) (i + 1) / (float) steps : 1.0f;
            // Once the ramp is over the two match bit for bit, which shows the muted reverb's
            // tanks ran exactly as the loud one's did.
            if ((int) i >= steps)
                ASSERT_EQ (b[0][i], a[0][i]) << i;
            else
                ASSERT_NEAR (b[0][i] / a[0][i], ramp, 1.0e-4f) << i;
            ++checked;
        }
        EXPECT_GT (checked, steps);
    }
}

TEST (ReverbProcessor, MonoOutputGetsTheMidAndOnlyChannelZero)
{
    const int n = 128;
    auto mono = preparedReverb (44100.0, n);
    auto stereo = preparedReverb (44100.0, n);
    mono->kick (2.4f);
    stereo->kick (2.4f);
    const auto m = renderSilence (*mono, 30, n, 1);
    const auto s = renderSilence (*stereo, 30, n, 2);
    for (size_t i = 0; i < m[0].size(); ++i)
        ASSERT_NEAR (m[0][i], (s[0][i] + s[1][i]) * 0.5f, 1.0e-6f) << i;
    EXPECT_GT (peak (m[0]), 0.01f);
}

TEST (ReverbProcessor, DisabledConsumesTheSendAndAddsNothing)
{
    const int n = 64;
    auto r = preparedReverb (44100.0, n);
    // Switched off, the springs fade out over the wet level's ramp (15 ms) and then rest.
    r->enabled = false;
    // 12 × 64 = 768 samples, past the 661-sample fade at 44.1 kHz, so the springs are resting.
    renderSilence (*r, 12, n);
    // A marker value: a disabled process must leave the meter alone.
    r->meterLevel = 0.3f;

    juce::AudioBuffer<float> siren (2, n);
    siren.clear();
    siren.setSample (0, 5, 1.0f);
    r->takeSirenSend (siren, n, 0.5f);
    ASSERT_TRUE (r->sendPending.load());

    juce::AudioBuffer<float> out (2, n);
    out.clear();
    out.setSample (1, 9, 0.25f);
    r->process (out, n);

    EXPECT_FALSE (r->sendPending.load());
    EXPECT_EQ (r->sendBuffer.getSample (0, 5), 0.0f);
    EXPECT_EQ (r->meterLevel.load(), 0.3f);
    // The main signal passes through unchanged and nothing is added to either channel.
    EXPECT_EQ (out.getSample (1, 9), 0.25f);
    EXPECT_EQ (out.getMagnitude (0, 0, n), 0.0f);
}

TEST (ReverbProcessor, KickFromAnyThreadLandsOnBothTanks)
{
    const int n = 32;
    auto r = preparedReverb (44100.0, n);

    // Message-thread kick: pending until the audio thread's next sub-block.
    std::thread ([&] { r->kick (2.4f); }).join();
    EXPECT_TRUE (r->crashKickPending.load());
    EXPECT_EQ (r->tankA.crashLevel, 0.0f);

    renderSilence (*r, 1, n);
    EXPECT_FALSE (r->crashKickPending.load());
    EXPECT_FLOAT_EQ (r->tankA.crashLevel, 2.4f);
    EXPECT_FLOAT_EQ (r->tankB.crashLevel, 2.4f);
    // The envelopes started at 1 before the first sample of the sub-block.
    EXPECT_NEAR (r->tankA.crashEnvLong, std::pow (r->tankA.crashDecayLong, (float) n), 1.0e-5f);
    EXPECT_NEAR (r->tankB.crashEnvShort, std::pow (r->tankB.crashDecayShort, (float) n), 1.0e-5f);

    // A kick while the reverb is off (once its fade-out has run) is kept in the tanks and
    // sounds when it comes back.
    r->enabled = false;
    // 21 × 32 = 672 samples, just past the 661-sample fade, so the tanks are resting when the kick
    // comes.
    renderSilence (*r, 21, n);
    r->kick (0.69f);
    renderSilence (*r, 3, n);
    // The envelope still reads 1: the kick was applied, but the resting tanks did not process a
    // sample.
    EXPECT_EQ (r->tankA.crashEnvLong, 1.0f);
    EXPECT_FLOAT_EQ (r->tankB.crashLevel, 0.69f);

    // Broken levels are ignored.
    r->kick (std::numeric_limits<float>::infinity());
    EXPECT_FALSE (r->crashKickPending.load());
}

TEST (ReverbProcessor, KicksRacingWithTheAudioThreadAreNeverLost)
{
    const int n = 64;
    auto r = preparedReverb (48000.0, n);
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buf (2, n);
        while (running.load())
        {
            buf.clear();
            r->process (buf, n);
        }
    });

    // Levels cycle through 0.5, 0.75, 1.0 and 1.25 while the audio thread keeps taking requests.
    for (int k = 0; k < 2000; ++k)
        r->kick (0.5f + (float) (k % 4) * 0.25f);
    r->kick (1.5f);
    running = false;
    audio.join();

    // Whatever was taken in flight, the last request reaches the tanks.
    renderSilence (*r, 1, n);
    EXPECT_FLOAT_EQ (r->tankA.crashLevel, 1.5f);
    EXPECT_FLOAT_EQ (r->tankB.crashLevel, 1.5f);
    EXPECT_FALSE (r->crashKickPending.load());
}

TEST (ReverbProcessor, OutputFilterGlidesOrJumps)
{
    const int n = 64; // four chunks of 16
    auto expectGlide = [] (float from, float to, int chunks)
    {
        // Each 16-sample chunk moves the cutoff 40 % of the way still to go, so after k chunks
        // 0.6^k of the distance remains.
        float c = from;
        for (int k = 0; k < chunks; ++k)
            c = c + (to - c) * 0.4f;
        return c;
    };

    // Gliding: 40 % of the remaining distance every 16 samples.
    {
        auto r = preparedReverb (44100.0, n);
        r->outFiltEnabled = true;
        r->outFiltAppliedCutoff = 1000.0f;
        renderSilence (*r, 1, n);
        EXPECT_FLOAT_EQ (r->outFiltCurrentCutoff, expectGlide (20000.0f, 1000.0f, 4));
        // After four chunks 0.6^4 = 0.1296 of 19000 Hz remains: 2462.4 Hz, so the cutoff is near
        // 3462.4 Hz.
        EXPECT_NEAR (r->outFiltCurrentCutoff, 1000.0f + 19000.0f * 0.1296f, 0.05f);
        renderSilence (*r, 1, n);
        EXPECT_FLOAT_EQ (r->outFiltCurrentCutoff, expectGlide (20000.0f, 1000.0f, 8));
    }

    // A dirty request jumps at the start of the next sub-block, and is taken once.
    {
        auto r = preparedReverb (44100.0, n);
        r->outFiltEnabled = true;
        r->outFiltAppliedCutoff = 1000.0f;
        r->outFiltAppliedResonance = 4.0f;
        r->outFiltDirty = true;
        // The reset request is also taken once, alongside the dirty one.
        r->outFiltResetState = true;
        renderSilence (*r, 1, n);
        EXPECT_EQ (r->outFiltCurrentCutoff, 1000.0f);
        EXPECT_EQ (r->outFiltCurrentResonance, 4.0f);
        EXPECT_FALSE (r->outFiltDirty.load());
        EXPECT_FALSE (r->outFiltResetState.load());
    }

    // STEP mode: the cutoff jumps, Q still glides.
    {
        auto r = preparedReverb (44100.0, n);
        r->outFiltEnabled = true;
        r->outFiltStepped = true;
        r->outFiltAppliedCutoff = 500.0f;
        r->outFiltAppliedResonance = 10.0f;
        // One 16-sample sub-block is one chunk: Q moves 0.4 of the way from 0.707, to 0.707 +
        // 9.293 × 0.4 ≈ 4.424.
        renderSilence (*r, 1, 16);
        EXPECT_EQ (r->outFiltCurrentCutoff, 500.0f);
        EXPECT_FLOAT_EQ (r->outFiltCurrentResonance, 0.707f + (10.0f - 0.707f) * 0.4f);
    }

    // Off: requests wait, nothing moves.
    {
        auto r = preparedReverb (44100.0, n);
        r->outFiltAppliedCutoff = 1000.0f;
        r->outFiltDirty = true;
        renderSilence (*r, 2, n);
        EXPECT_TRUE (r->outFiltDirty.load());
        // Disabled, the filter keeps its 20000 Hz start and the dirty request waits for it to be
        // switched on.
        EXPECT_EQ (r->outFiltCurrentCutoff, 20000.0f);
    }

    // Limits: 38 .. 20000 Hz and Q 0.1 .. 10.
    {
        auto r = preparedReverb (44100.0, n);
        r->outFiltEnabled = true;
        r->outFiltStepped = true;
        r->outFiltAppliedCutoff = 5.0f;
        r->outFiltAppliedResonance = 50.0f;
        r->outFiltDirty = true;
        renderSilence (*r, 1, n);
        // 5 Hz is raised to 38 Hz and a Q of 50 is lowered to 10.
        EXPECT_EQ (r->outFiltCurrentCutoff, 38.0f);
        EXPECT_EQ (r->outFiltCurrentResonance, 10.0f);
    }
}

TEST (ReverbProcessor, OutputFilterCoefficientsFollowTypeAndStayBelowNyquist)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    auto normalised = [] (std::array<float, 6> c)
    {
        // Divides by a0, stored at index 3, and drops it, leaving b0, b1, b2, a1, a2 as the filter
        // keeps them.
        return std::array<float, 5> { c[0] / c[3], c[1] / c[3], c[2] / c[3], c[4] / c[3], c[5] / c[3] };
    };
    auto expectCoefficients = [] (const ReverbProcessor& r, const std::array<float, 5>& want)
    {
        for (const auto* f : { &r.outFilterL, &r.outFilterR })
        {
            ASSERT_EQ (f->coefficients->coefficients.size(), 5);
            for (int i = 0; i < 5; ++i)
                EXPECT_FLOAT_EQ (f->coefficients->coefficients[i], want[(size_t) i]) << i;
        }
    };

    struct Row { double rate; bool highPass; float cutoff; float q; float designed; };
    const Row rows[] = {
        { 44100.0, false, 1000.0f, 0.707f, 1000.0f },
        { 44100.0, true, 250.0f, 3.0f, 250.0f },
        { 44100.0, false, 20000.0f, 0.707f, 20000.0f },
        { 32000.0, false, 20000.0f, 0.707f, 0.49f * 32000.0f }, // below Nyquist at low rates
        { 22050.0, true, 15000.0f, 2.0f, 0.49f * 22050.0f },
    };
    for (const auto& row : rows)
    {
        auto r = preparedReverb (row.rate, 32);
        r->outFiltEnabled = true;
        r->outFiltHighPass = row.highPass;
        r->outFiltAppliedCutoff = row.cutoff;
        r->outFiltAppliedResonance = row.q;
        r->outFiltDirty = true;
        renderSilence (*r, 1, 32);
        // The cutoff keeps the requested value; only the designed filter is held below Nyquist.
        EXPECT_EQ (r->outFiltCurrentCutoff, row.cutoff);
        const auto want = row.highPass ? Design::makeHighPass (row.rate, row.designed, row.q)
                                       : Design::makeLowPass (row.rate, row.designed, row.q);
        expectCoefficients (*r, normalised (want));
    }
}

// The filtered wet signal is y = filter(x), then tanh(y / max(1, sqrt(0.5 Q))): checked against
// a framework filter run on the unfiltered wet signal of an identical reverb.
TEST (ReverbProcessor, OutputFilterSaturationIsCompensatedForHighQ)
{
    struct Row { bool highPass; float cutoff; float q; };
    const Row rows[] = { { false, 20000.0f, 0.707f }, { false, 3000.0f, 2.0f }, { false, 800.0f, 10.0f },
                         { true, 300.0f, 10.0f }, { true, 1500.0f, 4.5f } };
    const int n = 128;
    for (const auto& row : rows)
    {
        auto plain = preparedReverb (44100.0, n);
        auto filtered = preparedReverb (44100.0, n);
        filtered->outFiltEnabled = true;
        filtered->outFiltHighPass = row.highPass;
        filtered->outFiltAppliedCutoff = row.cutoff;
        filtered->outFiltAppliedResonance = row.q;
        filtered->outFiltDirty = true;
        plain->kick (2.4f);
        filtered->kick (2.4f);

        using Design = juce::dsp::IIR::ArrayCoefficients<float>;
        // The reference runs on the plain reverb's wet signal; both reverbs share every setting
        // but the output filter, so their tanks produce the same signal.
        juce::dsp::IIR::Filter<float> refL (new juce::dsp::IIR::Coefficients<float> (
            row.highPass ? Design::makeHighPass (44100.0, row.cutoff, row.q) : Design::makeLowPass (44100.0, row.cutoff, row.q)));
        // Shares the left filter's coefficients but keeps its own state for the right channel.
        juce::dsp::IIR::Filter<float> refR (refL.coefficients);
        // Q 0.707 and 2 give a divisor of 1, Q 4.5 gives 1.5 and Q 10 gives √5 ≈ 2.236.
        const float divisor = std::max (1.0f, std::sqrt (0.5f * row.q));

        float loudest = 0.0f;
        for (int b = 0; b < 30; ++b)
        {
            // One sub-block each in turn keeps the reverbs and reference filters in step sample
            // for sample.
            renderSilence (*plain, 1, n);
            renderSilence (*filtered, 1, n);
            for (int i = 0; i < n; ++i)
            {
                const float wantL = std::tanh (refL.processSample (plain->wetBuffer.getSample (0, i)) / divisor);
                const float wantR = std::tanh (refR.processSample (plain->wetBuffer.getSample (1, i)) / divisor);
                ASSERT_NEAR (filtered->wetBuffer.getSample (0, i), wantL, 1.0e-6f) << row.q << " " << b << " " << i;
                ASSERT_NEAR (filtered->wetBuffer.getSample (1, i), wantR, 1.0e-6f);
                loudest = std::max (loudest, std::abs (wantL));
            }
        }
        EXPECT_GT (loudest, 1.0e-3f);
    }
}

TEST (ReverbProcessor, OutputFilterShapesTheSound)
{
    // A 200 Hz low-pass leaves far less high-frequency energy than the open filter.
    const int n = 256;
    auto open = preparedReverb (48000.0, n);
    auto dark = preparedReverb (48000.0, n);
    dark->outFiltEnabled = true;
    dark->outFiltAppliedCutoff = 200.0f;
    dark->outFiltDirty = true;
    open->kick (2.4f);
    dark->kick (2.4f);
    const auto a = renderSilence (*open, 60, n);
    const auto b = renderSilence (*dark, 60, n);

    // The sum of squared differences between neighbouring samples acts as a rough high-pass
    // measure of energy.
    auto hfEnergy = [] (const std::vector<float>& v)
    {
        double e = 0.0;
        for (size_t i = 1; i < v.size(); ++i)
            e += (double) (v[i] - v[i - 1]) * (v[i] - v[i - 1]);
        return e;
    };
    auto energy = [] (const std::vector<float>& v)
    {
        double e = 0.0;
        for (float s : v)
            e += (double) s * s;
        return e;
    };
    // The share of high frequencies drops well below the open filter's.
    EXPECT_LT (hfEnergy (b[0]) / energy (b[0]), hfEnergy (a[0]) / energy (a[0]) * 0.3);
    EXPECT_GT (peak (b[0]), 1.0e-3f);
}

TEST (ReverbProcessor, MeterFollowsPeaksAndFallsAfterRelease)
{
    const int n = 128;
    auto r = preparedReverb (44100.0, n);
    r->kick (2.4f);

    juce::AudioBuffer<float> buf (2, n);
    float meter = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        buf.clear();
        r->process (buf, n);
        const float p = std::max (buf.getMagnitude (0, 0, n), buf.getMagnitude (1, 0, n));
        // The meter is a one-pole follower updated once per sub-block: 0.85 of its old value plus
        // 0.15 of the block's peak over both channels.
        meter = 0.85f * meter + 0.15f * p;
        ASSERT_FLOAT_EQ (r->meterLevel.load(), meter) << b;
    }
    ASSERT_GT (meter, 0.0f);

    // After release the springs are silent: the meter falls by 0.85 per sub-block while on,
    // and holds while off.
    r->release();
    for (int b = 0; b < 5; ++b)
    {
        buf.clear();
        r->process (buf, n);
        meter *= 0.85f;
        EXPECT_EQ (buf.getMagnitude (0, n), 0.0f);
        EXPECT_FLOAT_EQ (r->meterLevel.load(), meter);
    }
    // Switched off, the springs run on through the fade-out and the meter falls on with them;
    // once they rest, it holds.
    r->enabled = false;
    // Six 128-sample blocks span the 661-sample fade, during which the meter keeps decaying; the
    // three blocks after it must leave the meter unchanged.
    for (int b = 0; b < 6; ++b)
    {
        buf.clear();
        r->process (buf, n);
        meter *= 0.85f;
        EXPECT_FLOAT_EQ (r->meterLevel.load(), meter) << b;
    }
    renderSilence (*r, 3, n);
    EXPECT_FLOAT_EQ (r->meterLevel.load(), meter);
}

TEST (ReverbProcessor, ReleaseRestsTheSpringsAndSnapsTheWetLevel)
{
    const int n = 64;
    auto r = preparedReverb (44100.0, n);
    r->kick (2.4f);
    renderSilence (*r, 100, n);
    r->wetLevel = 0.2f;
    // Release sets the smoother straight to the new 0.2 target instead of ramping, and zeroes the
    // shaping filters and crash envelopes.
    r->release();
    EXPECT_EQ (r->shapeHiA.state, 0.0f);
    EXPECT_EQ (r->shapeLoB.state, 0.0f);
    EXPECT_EQ (r->tankA.crashEnvLong, 0.0f);
    EXPECT_EQ (r->wetSmoother.getCurrentValue(), 0.2f);
    EXPECT_FALSE (r->wetSmoother.isSmoothing());
}

TEST (ReverbProcessor, HostileSettingsKeepTheOutputFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int n = 96;
    auto r = preparedReverb (48000.0, n);
    r->send1 = true;
    r->outFiltEnabled = true;

    // Each value goes into every control at once, and at block 3, sample 7 into the input too,
    // which send1 carries to the springs.
    const float hostile[] = { nan, inf, -inf, 1.0e30f, -1.0e30f, -3.0f, 0.0f };
    juce::AudioBuffer<float> buf (2, n);
    juce::Random rng (3);
    for (float v : hostile)
    {
        r->dwell = v;
        r->tankDecay = v;
        r->tankTone = v;
        r->tankDispersion = v;
        r->width = v;
        r->wetLevel = v;
        r->outFiltAppliedCutoff = v;
        r->outFiltAppliedResonance = v;
        r->outFiltDirty = true;
        r->kick (2.4f);
        for (int b = 0; b < 20; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buf.setSample (c, i, b == 3 && i == 7 ? v : rng.nextFloat() - 0.5f);
            r->process (buf, n);
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (r->wetBuffer.getSample (0, i)) && std::isfinite (r->wetBuffer.getSample (1, i)))
                    << v << " block " << b << " sample " << i;
        }
    }

    // Back to sane values, the reverb still sounds.
    r->dwell = 0.25f;
    r->tankDecay = 0.55f;
    r->tankTone = 0.35f;
    r->tankDispersion = 0.62f;
    r->width = 1.0f;
    r->wetLevel = 0.8f;
    r->outFiltAppliedCutoff = 20000.0f;
    r->outFiltAppliedResonance = 0.707f;
    r->outFiltDirty = true;
    r->kick (2.4f);
    const auto out = renderSilence (*r, 50, n);
    EXPECT_GT (peak (out[0]), 1.0e-3f);
    EXPECT_TRUE (testsupport::allFinite (out[0]));
}

TEST (ReverbProcessor, ProcessAllocatesNothing)
{
    const int n = 256;
    auto r = preparedReverb (48000.0, n);
    r->send1 = true;
    r->outFiltEnabled = true;
    r->outFiltHighPass = true;
    // The siren has signal only on channel 0; its other channel stays at zero.
    juce::AudioBuffer<float> siren (2, n), buf (2, n);
    for (int i = 0; i < n; ++i)
        siren.setSample (0, i, std::sin (0.05f * (float) i));

    testsupport::AllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        // Every tenth block also kicks and asks for a new filter design with a state reset, so
        // those paths run inside the counted section.
        if (b % 10 == 0)
        {
            r->kick (2.4f);
            r->outFiltAppliedCutoff = 300.0f + 100.0f * (float) b;
            r->outFiltDirty = true;
            r->outFiltResetState = true;
        }
        buf.clear();
        r->takeSirenSend (siren, n, 0.5f);
        r->process (buf, n);
    }
    EXPECT_EQ (counter.count(), 0u);
}

// In the processor: the reverb runs every sub-block, rings after the voice, allocates nothing.
TEST (ReverbProcessor, RunsInsideTheProcessorWithoutAllocating)
{
    testsupport::HostHarness host (48000.0, 256);
    auto& p = host.processor();
    EXPECT_TRUE (p.reverb.prepared);
    // 9 matches the stretch that PrepareSizesTanksForTheRate expects at 48 kHz.
    EXPECT_EQ (p.reverb.tankStretch, 9);
    EXPECT_EQ (p.reverb.wetBuffer.getNumSamples(), 256);

    p.reverb.outFiltEnabled = true;
    p.reverb.send1 = true;
    p.reverb.kick (2.4f);
    // These first renders run before the counter exists, so the harness can grow its buffer for
    // 700-sample blocks without being counted.
    host.renderBlock();
    host.renderBlock (700); // the harness sizes its own buffer for the longer block

    std::vector<float> out;
    // Reserved ahead so the test's own collecting vector does not allocate inside the counted
    // section.
    out.reserve (40 * 700);
    {
        testsupport::AllocationCounter counter;
        // Host blocks longer than the prepared size run as several sub-blocks.
        for (int b = 0; b < 40; ++b)
        {
            // A second kick halfway through confirms a kick is also applied without allocating.
            if (b == 20)
                p.reverb.kick (1.5f);
            const auto& block = host.renderBlock (700);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 700);
        }
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_TRUE (testsupport::allFinite (out));
    EXPECT_GT (testsupport::peakOf (out), 1.0e-3f);
    EXPECT_GT (p.reverb.meterLevel.load(), 0.0f);
}
