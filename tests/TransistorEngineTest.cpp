/*
 * Tests the transistor voice of DubSirenSynth by driving it with atomic setting stores, rendering
 * it through a one-channel VoiceFixture, and reading its internal fields after each sample. The
 * usual order in a test is to store settings, call prepare when the ramps must start at the new
 * values, call setActive(true), then render or trace. Each expected number is derived from the
 * settings: pitch extremes, clock periods, per-sample ramp steps, time-constant levels and
 * harmonic ratios. Later tests feed hostile values, check the denormal mode and allocation count
 * around render, and run the voice through the host processor at 48 kHz.
 */
#include <gtest/gtest.h>

#include "support/SignalAnalysis.h"
#include "support/VoiceFixture.h"

#include "engine/DubSirenSynth.h"
#include "engine/SirenData.h"
#include "support/AllocationCounter.h"
#include "support/HostHarness.h"

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

using testsupport::toneMagnitude;

using testsupport::allFinite;
using testsupport::peakOf;

// A transistor voice rendered directly.
struct Transistor : testsupport::VoiceFixture
{
    // The 44100 default matches the literal 44100 that most expectations below are worked out
    // with.
    explicit Transistor (double sampleRate = 44100.0) : VoiceFixture (1, sampleRate) {}

    // Rounds to the nearest sample, so 0.09 s at 44100 Hz gives 3969 samples.
    int samples (double seconds) const { return (int) std::lround (seconds * rate); }

    // Renders one sample at a time and records something about the voice after each.
    std::vector<double> trace (int n, const std::function<double (const DubSirenSynth&)>& probe,
                               std::vector<float>* out = nullptr)
    {
        // One slot per rendered sample: values[i] holds the state after i + 1 samples, which is
        // why the ramp expectations below use k + 1.
        std::vector<double> values ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Rendering a single sample per call lets the probe see every intermediate state
            // instead of only the state at the end of a block.
            s.render (buffer, 1);
            values[(size_t) i] = probe (s);
            // Only sample 0 of channel 0 is recorded, and it is appended, so out may already hold
            // earlier samples.
            if (out != nullptr)
                out->push_back (buffer.getSample (0, 0));
        }
        return values;
    }

    std::vector<double> freqTrace (int n)
    {
        // currentFreq is atomic, so it is read with load().
        return trace (n, [] (const DubSirenSynth& v) { return (double) v.currentFreq.load(); });
    }
};

double minOf (const std::vector<double>& v, size_t from = 0)
{
    // On an empty range (from >= size) this returns 1e300 unchanged. maxOf mirrors it with -1e300.
    double m = 1.0e300;
    for (size_t i = from; i < v.size(); ++i)
        m = std::min (m, v[i]);
    return m;
}

double maxOf (const std::vector<double>& v, size_t from = 0)
{
    double m = -1.0e300;
    for (size_t i = from; i < v.size(); ++i)
        m = std::max (m, v[i]);
    return m;
}
} // namespace

// Route TRI at the defaults: the capacitor swings between about 0.06 and 0.984, so the
// pitch swings between about 276 and 680 Hz, once per 1/1.23 s, and falls in a straight
// line at 1 / 0.44 per second.
TEST (TransistorEngine, DefaultTriangleSweep)
{
    Transistor v;
    v.s.setActive (true);
    const int n = v.samples (6.0);
    std::vector<double> charge;
    charge.reserve ((size_t) n);
    const auto f = v.trace (n, [&] (const DubSirenSynth& s)
    {
        charge.push_back (s.transistor.chargeLevel);
        return (double) s.currentFreq.load();
    });

    // Skipping the first 2 s leaves the start-up charge-up out of the min/max figures.
    const size_t settled = (size_t) v.samples (2.0);
    EXPECT_NEAR (minOf (f, settled), 276.0, 3.0);
    EXPECT_NEAR (maxOf (f, settled), 680.0, 3.0);
    EXPECT_NEAR (minOf (charge, settled), 0.06, 0.01);
    EXPECT_NEAR (maxOf (charge, settled), 0.984, 0.003);
    // 250 * 2^(17.5/12) is about 687 Hz. No sample, start-up included, may pass the full-depth
    // pitch, and the pitch never drops below the 250 Hz base.
    EXPECT_LT (maxOf (f), 250.0 * std::pow (2.0, 17.5 / 12.0));
    EXPECT_GT (minOf (f), 249.9);

    // peaks one clock cycle apart
    std::vector<size_t> peaks;
    // i starts at settled, which is at least 1, so charge[i - 1] is valid. The strict rise with >=
    // on the right counts a flat top once.
    for (size_t i = settled; i + 1 < f.size(); ++i)
        if (charge[i] > charge[i - 1] && charge[i] >= charge[i + 1])
            peaks.push_back (i);
    ASSERT_GE (peaks.size(), 3u);
    // (double) 1.23f uses the float rate the voice runs at: 44100 / 1.23 gives about 35854 samples
    // per cycle.
    const double cycle = 44100.0 / (double) 1.23f;
    for (size_t k = 1; k < peaks.size(); ++k)
        EXPECT_NEAR ((double) (peaks[k] - peaks[k - 1]), cycle, 1.5);

    // straight fall after a peak
    const double fallStep = 1.0 / (0.44 * 44100.0);
    for (size_t i = peaks[0] + 1; i < peaks[0] + 5000; ++i)
        ASSERT_NEAR (charge[i - 1] - charge[i], fallStep, 1.0e-12) << i;
}

// A free-running relaxation sweep (route TRI, rate at most 0.1) cycles in about
// 4.18 x charge + 0.97 x fall milliseconds, whatever the rate.
TEST (TransistorEngine, RelaxationSweepCycle)
{
    struct Case { float charge; float fall; float rate; };
    for (const Case c : { Case { 100.0f, 440.0f, 0.1f }, Case { 100.0f, 440.0f, 0.03f },
                          Case { 50.0f, 1000.0f, 0.05f }, Case { 300.0f, 200.0f, 0.1f } })
    {
        Transistor v;
        v.s.ruCharge.store (c.charge);
        v.s.ruFall.store (c.fall);
        v.s.ruRate.store (c.rate);
        v.s.prepare (44100.0); // ramps start at the new rate
        v.s.setActive (true);
        // ln(0.985 / 0.015) is about 4.18. For charge 100 and fall 440 this gives 418.5 + 426.8,
        // about 845 ms.
        const double expectedMs = std::log (0.985 / 0.015) * c.charge + 0.97 * c.fall;
        // 3.5 expected cycles, about 130,000 samples in the first case, guarantee at least three
        // rising edges of relaxFalling.
        const int n = (int) (44100.0 * expectedMs * 3.5 / 1000.0);
        const auto falling = v.trace (n, [] (const DubSirenSynth& s) { return s.transistor.relaxFalling ? 1.0 : 0.0; });
        std::vector<int> starts;
        for (int i = 1; i < n; ++i)
            if (falling[(size_t) i] > 0.5 && falling[(size_t) i - 1] < 0.5)
                starts.push_back (i);
        ASSERT_GE (starts.size(), 3u) << c.charge;
        // Starting at k = 2 drops the first interval, which begins from the power-on state rather
        // than a full cycle.
        for (size_t k = 2; k < starts.size(); ++k)
        {
            const double ms = (starts[k] - starts[k - 1]) * 1000.0 / 44100.0;
            EXPECT_NEAR (ms, expectedMs, 0.1) << c.charge << " " << c.fall << " " << c.rate;
        }
    }

    // just above 0.1 the clock drives the capacitor again
    Transistor clocked;
    // A rate of 0.11 is just past the 0.1 limit, so relaxFalling must stay false for all 3 s.
    clocked.s.ruRate.store (0.11f);
    clocked.s.prepare (44100.0);
    clocked.s.setActive (true);
    const auto falling = clocked.trace (clocked.samples (3.0),
                                        [] (const DubSirenSynth& s) { return s.transistor.relaxFalling ? 1.0 : 0.0; });
    EXPECT_EQ (maxOf (falling), 0.0);
}

// Route SQ with depth below 0.25 holds the pitch and chops the level between 0.05 and 1
// at the rate, with duty ruPW.
TEST (TransistorEngine, GatedSquareChops)
{
    Transistor v;
    v.s.ruRoute.store (1);
    v.s.ruDepth.store (0.2f);
    v.s.ruRate.store (4.0f);
    v.s.ruPW.store (0.3f);
    v.s.prepare (44100.0);
    v.s.setActive (true);
    // Half a second of warm-up lets the rate and width ramps reach their targets before measuring.
    v.render (v.samples (0.5));

    std::vector<float> out;
    std::vector<double> clock;
    const int n = v.samples (1.0);
    const auto f = v.trace (n, [&] (const DubSirenSynth& s)
    {
        clock.push_back (s.transistor.lfoPhase);
        return (double) s.transistor.chopLevel;
    }, &out);

    int on = 0;
    double onEnergy = 0.0, offEnergy = 0.0;
    int onCount = 0, offCount = 0;
    for (int i = 0; i < n; ++i)
    {
        on += f[(size_t) i] > 0.5 ? 1 : 0;
        const double c = clock[(size_t) i];
        const double e = (double) out[(size_t) i] * out[(size_t) i];
        // The windows split the clock phase into a chopped-on part (0.05 to 0.25, inside width
        // 0.3) and an off part (0.4 to 0.95), keeping clear of the edges at 0 and 0.3.
        if (c > 0.05 && c < 0.25)
        {
            onEnergy += e;
            ++onCount;
        }
        else if (c > 0.4 && c < 0.95)
        {
            offEnergy += e;
            ++offCount;
        }
    }
    // The share of samples with chopLevel above 0.5 must equal ruPW = 0.3 to within 1%.
    EXPECT_NEAR ((double) on / n, 0.3, 0.01);
    std::vector<int> risingEdges;
    for (int i = 1; i < n; ++i)
        if (f[(size_t) i] > 0.5 && f[(size_t) i - 1] <= 0.5)
            risingEdges.push_back (i);
    ASSERT_GE (risingEdges.size(), 3u);
    for (size_t k = 1; k < risingEdges.size(); ++k) // one chop per clock cycle at 4 Hz
        EXPECT_NEAR (risingEdges[k] - risingEdges[k - 1], 44100.0 / 4.0, 1.0);
    EXPECT_GT (minOf (f), 0.0);
    // chopLevel dips below 1e-6 but never reaches exactly 0. The output RMS ratio checked next is
    // 0.05.
    EXPECT_LT (minOf (f), 1.0e-6);
    EXPECT_GT (maxOf (f), 1.0 - 1.0e-6);
    const double ratio = std::sqrt ((offEnergy / offCount) / (onEnergy / onCount));
    EXPECT_NEAR (ratio, 0.05, 0.01);
    // Below depth 0.25 the pitch is exactly the 250 Hz base, both in the display value and in the
    // voice.
    EXPECT_EQ (v.s.currentFreq.load(), 250.0f);
    EXPECT_EQ (v.s.transistor.freq, 250.0f);

    // the chopped pulse is fixed at width 0.47: a small second harmonic, which a square
    // would not have
    const double secondOverFirst = toneMagnitude (out, 500.0, 44100.0) / toneMagnitude (out, 250.0, 44100.0);
    EXPECT_GT (secondOverFirst, 0.05);
    EXPECT_LT (secondOverFirst, 0.2);

    // from 0.25 the square sweeps the pitch instead
    Transistor swept;
    swept.s.ruRoute.store (1);
    swept.s.ruDepth.store (0.25f);
    swept.s.ruRate.store (4.0f);
    swept.s.prepare (44100.0);
    swept.s.setActive (true);
    const auto sf = swept.freqTrace (swept.samples (1.0));
    // Depth 0.25 gives 250 * 2^(0.25/12), about 253.64 Hz at the top. From sample 20000 on, the
    // bottom is back at 250.
    EXPECT_NEAR (maxOf (sf), 250.0 * std::pow (2.0, 0.25 / 12.0), 0.05);
    EXPECT_NEAR (minOf (sf, 20000), 250.0, 0.05);
}

TEST (TransistorEngine, RoutesShapeThePitch)
{
    struct Case { int route; double lo; double hi; };
    // About 687 Hz, the top of the full sweep used by route 1.
    const double full = 250.0 * std::pow (2.0, 17.5 / 12.0);
    const Case cases[] = {
        { 0, 250.0, 250.0 }, { 5, 250.0, 250.0 },
        { 1, 250.0, full },    // smoothed square reaches both ends
        { 3, 263.0, 683.5 },   // mean of capacitor and square
    };
    for (const auto& c : cases)
    {
        Transistor v;
        v.s.ruRoute.store (c.route);
        v.s.setActive (true);
        // Two seconds of settling come before the two traced seconds, so only the steady swing is
        // measured.
        v.render (v.samples (2.0));
        const auto f = v.freqTrace (v.samples (2.0));
        // Route 3 averages two signals and gets a looser 1.5 Hz tolerance.
        EXPECT_NEAR (minOf (f), c.lo, c.route == 3 ? 1.5 : 0.5) << c.route;
        EXPECT_NEAR (maxOf (f), c.hi, c.route == 3 ? 1.5 : 0.5) << c.route;
    }
}

// FAST reaches about 0.63 of its span at 90 ms and releases in a straight line in 0.26 s;
// after SLOW the release takes 0.65 s.
TEST (TransistorEngine, ManualWail)
{
    Transistor v;
    v.s.ruRoute.store (0);
    v.s.setActive (true);
    v.s.wailFast.store (true);
    // Block size 1 makes the 90 ms point exact: after one time constant the level is 1 - e^-1,
    // about 0.632. The pitch is then 250 * (1 + 3 * 0.632), about 724 Hz.
    v.render (v.samples (0.09), 1);
    EXPECT_NEAR (v.s.transistor.wailLevel, 1.0 - std::exp (-1.0), 2.0e-3);
    EXPECT_NEAR (v.s.currentFreq.load(), 250.0 * (1.0 + 3.0 * (1.0 - std::exp (-1.0))), 1.0);

    struct Case { bool fast; bool slow; double holdSeconds; double releaseSeconds; };
    for (const Case c : { Case { true, false, 1.5, 0.26 }, Case { false, true, 12.0, 0.65 },
                          Case { true, true, 1.5, 0.26 } })
    {
        Transistor w;
        w.s.ruRoute.store (0);
        w.s.setActive (true);
        w.s.wailFast.store (c.fast);
        w.s.wailSlow.store (c.slow);
        // The hold times are long enough to pass 0.99. SLOW needs 12 s, FAST 1.5 s.
        w.render (w.samples (c.holdSeconds));
        const double top = w.s.transistor.wailLevel;
        EXPECT_GT (top, 0.99);
        // With both held, lastWailFast is true and the release takes FAST's 0.26 s.
        EXPECT_EQ (w.s.transistor.lastWailFast, c.fast);
        w.s.wailFast.store (false);
        w.s.wailSlow.store (false);
        const auto wail = w.trace (w.samples (c.releaseSeconds * 1.2),
                                   [] (const DubSirenSynth& s) { return s.transistor.wailLevel; });
        // For 0.26 s the step is 1 / 11466, about 8.7e-5 per sample. wail[0] lies one step below
        // top, and wail[1000] lies 1001 steps below.
        const double step = 1.0 / (c.releaseSeconds * 44100.0);
        EXPECT_NEAR (top - wail[0], step, 1.0e-12);
        EXPECT_NEAR (wail[1000], top - 1001 * step, 1.0e-9);
        // Searching for an exact 0.0 requires the release to land on zero rather than go below it.
        // For 0.26 s it should land about top * 11466 samples in.
        const int zeroAt = (int) (std::find (wail.begin(), wail.end(), 0.0) - wail.begin());
        EXPECT_NEAR (zeroAt, top * c.releaseSeconds * 44100.0, 2.0);
        EXPECT_NEAR (w.s.currentFreq.load(), 250.0f, 1.0e-3f);
    }
}

// Rise and dive bend by up to an octave with a 180 ms time constant; rise wins.
TEST (TransistorEngine, RiseAndDive)
{
    struct Case { bool rise; bool dive; double octaves; };
    // After one 180 ms time constant the bend reaches 1 - e^-1 of a full octave, about 0.632.
    const double k = 1.0 - std::exp (-1.0);
    for (const Case c : { Case { true, false, k }, Case { false, true, -k }, Case { true, true, k },
                          Case { false, false, 0.0 } })
    {
        Transistor v;
        v.s.ruRoute.store (0);
        v.s.setActive (true);
        v.s.riseHold.store (c.rise);
        v.s.diveHold.store (c.dive);
        v.render (v.samples (0.18));
        EXPECT_NEAR (v.s.transistor.bendOctaves, c.octaves, 2.0e-3);
        // 250 * 2^0.632 is about 387 Hz, and a dive gives about 161 Hz. With both held the rise
        // value wins.
        EXPECT_NEAR (v.s.currentFreq.load(), 250.0 * std::pow (2.0, c.octaves), 0.5) << c.rise << c.dive;
    }

    // back within 0.0001 octave of 0 the bend is not applied at all
    Transistor r;
    r.s.ruRoute.store (0);
    r.s.setActive (true);
    r.s.riseHold.store (true);
    r.render (r.samples (1.0));
    r.s.riseHold.store (false);
    // Two seconds is about 11 time constants: the bend is tiny but non-zero, yet currentFreq must
    // be exactly 250.
    r.render (r.samples (2.0));
    ASSERT_LT (std::abs (r.s.transistor.bendOctaves), 1.0e-4);
    ASSERT_GT (std::abs (r.s.transistor.bendOctaves), 0.0);
    EXPECT_EQ (r.s.currentFreq.load(), 250.0f);
}

TEST (TransistorEngine, PitchStaysWithin20To7500Hz)
{
    struct Case { float pitch; float depth; int route; bool fast; bool rise; bool dive; float expected; };
    // Cases 1 and 2 push far above 7500 and must end exactly there. Case 3 dives 30 Hz to 15, and
    // case 4 starts at 5; both must end at exactly 20.
    for (const Case c : { Case { 2200.0f, 44.0f, 3, true, true, false, 7500.0f },
                          Case { 2200.0f, 0.0f, 0, true, false, false, 7500.0f },
                          Case { 30.0f, 0.0f, 0, false, false, true, 20.0f },
                          Case { 5.0f, 0.0f, 0, false, false, false, 20.0f } })
    {
        Transistor v;
        v.s.ruPitch.store (c.pitch);
        v.s.ruDepth.store (c.depth);
        v.s.ruRoute.store (c.route);
        v.s.setActive (true);
        v.s.wailFast.store (c.fast);
        v.s.riseHold.store (c.rise);
        v.s.diveHold.store (c.dive);
        const auto f = v.freqTrace (v.samples (3.0));
        EXPECT_GE (minOf (f), 20.0);
        EXPECT_LE (maxOf (f), 7500.0);
        EXPECT_EQ (f.back(), (double) c.expected) << c.pitch;
    }
}

// Pitch and tone changes arrive as straight ramps: 15 ms for the pitch, 30 ms for the tone.
TEST (TransistorEngine, ChangesRampInStraightLines)
{
    Transistor v;
    v.s.ruRoute.store (0);
    v.s.ruTone.store (500.0f);
    v.s.prepare (44100.0);
    v.s.setActive (true);
    // Rendering 1000 samples first lets the start-up ramps finish, so both traced ramps start from
    // their old values.
    v.render (1000);
    v.s.ruPitch.store (500.0f);
    v.s.ruTone.store (8000.0f);
    const auto tone = std::make_shared<std::vector<double>>();
    const auto f = v.trace (1400, [tone] (const DubSirenSynth& s)
    {
        tone->push_back (s.transistor.toneRamp.getCurrentValue());
        return (double) s.currentFreq.load();
    });
    for (int k : { 0, 100, 330, 659 })
        EXPECT_NEAR (f[(size_t) k], 250.0 + 250.0 * (k + 1) / 661.0, 1.0e-3) << k;
    EXPECT_EQ (f[660], 500.0);
    for (int k : { 0, 661, 1321 })
        EXPECT_NEAR ((*tone)[(size_t) k], 500.0 + 7500.0 * (k + 1) / 1323.0, 1.0e-6) << k;
    EXPECT_EQ ((*tone)[1322], 8000.0);
}

// The ramps smooth a move made while the voice sounds. A note that starts from silence (the
// processor no longer runs a voice whose envelope has fallen to 1e-5) starts at its own settings,
// whatever the silent voice's ramps last pointed at.
TEST (TransistorEngine, ANoteFromSilenceStartsAtItsSettings)
{
    const struct
    {
        const char* what;
        bool silentFirst;  // the first note has rung out before the move
        double firstHz;    // the frequency after the next note's first sample
    } cases[] = {
        { "moved while silent", true, 92.0 },
        { "moved while the tail rings", false, 560.0 + (92.0 - 560.0) / 661.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Transistor v;
        v.s.ruRoute.store (0);
        v.s.ruPitch.store (560.0f);
        v.s.ruTone.store (4600.0f);
        v.s.prepare (44100.0);
        v.s.setActive (true);
        v.render (v.samples (0.2));
        v.s.setActive (false);
        if (c.silentFirst)
        {
            v.render (v.samples (0.5));
            // After 0.5 s of release the envelope must be exactly 0, the state in which a note
            // counts as starting from silence.
            ASSERT_EQ (v.s.envLevel.load(), 0.0f);
        }
        else
        {
            v.render (v.samples (0.05));
            ASSERT_GT (v.s.envLevel.load(), 0.5f);
        }

        v.s.ruPitch.store (92.0f);
        v.s.ruTone.store (3200.0f);
        v.s.setActive (true);
        // 0.016 s is 706 samples: longer than the 661-sample pitch ramp, so f.back() is on target,
        // but shorter than the 1323-sample tone ramp, which is still moving after a ringing tail.
        const auto f = v.freqTrace (v.samples (0.016));
        EXPECT_NEAR (f.front(), c.firstHz, 1.0e-3);
        EXPECT_NEAR (f.back(), 92.0, 1.0e-3);
        EXPECT_EQ (v.s.transistor.toneRamp.isSmoothing(), ! c.silentFirst);
    }
}

// 4 ms linear attack; linear release over decay while ruGate holds the 6 ms gate open.
TEST (TransistorEngine, EnvelopeAndGate)
{
    Transistor v;
    v.s.setActive (true);
    // A 4 ms attack is 176.4 samples. After 88 samples the envelope is 88 / 176.4, about 0.499,
    // and by sample 177 it is clamped at 1.
    v.render (88, 1);
    EXPECT_NEAR (v.s.envLevel.load(), 88.0f / 176.4f, 1.0e-4f);
    EXPECT_TRUE (v.s.ruGate.load());
    v.render (89, 1);
    EXPECT_EQ (v.s.envLevel.load(), 1.0f);
    EXPECT_EQ (v.s.currentLevel.load(), 1.0f);
    v.render (4000);
    EXPECT_NEAR (v.s.transistor.gateLevel, 1.0, 1.0e-6);

    v.s.setActive (false);
    const int release = v.samples (0.3);
    // Half of the 0.3 s release in 64-sample blocks should leave the envelope at about 0.5 with
    // the gate still open.
    v.render (release / 2, 64);
    EXPECT_NEAR (v.s.envLevel.load(), 0.5f, 3.0e-3f);
    EXPECT_TRUE (v.s.ruGate.load());
    EXPECT_GT (v.s.transistor.gateLevel, 0.999);
    int toClosed = release / 2;
    // Steps in 16-sample blocks until ruGate clears, capped at twice the release so a gate that
    // never closes cannot hang the test.
    while (v.s.ruGate.load() && toClosed < release * 2)
    {
        v.render (16, 16);
        toClosed += 16;
    }
    EXPECT_NEAR (toClosed, release, release * 0.003 + 32);
    EXPECT_LE (v.s.envLevel.load(), 0.0001f);
    // 40 ms after the gate closes, gateLevel must be under 0.002 and the envelope exactly 0.
    v.render (v.samples (0.04));
    EXPECT_LT (v.s.transistor.gateLevel, 0.002);
    EXPECT_EQ (v.s.envLevel.load(), 0.0f);
}

// A new note restarts the sweep; a hold that starts the voice keeps the wail, while the
// gate's own restart clears it.
TEST (TransistorEngine, NoteRestarts)
{
    Transistor v;
    v.s.setActive (true);
    v.render (v.samples (0.3));
    // Above 500 Hz after 0.3 s shows the sweep has moved well away from its start.
    EXPECT_GT (v.s.currentFreq.load(), 500.0f);
    v.s.setActive (false);
    v.render (v.samples (0.5));
    ASSERT_FALSE (v.s.ruGate.load());
    v.s.setActive (true);
    v.render (1, 1);
    // The clock phase restarts at 0 and advances one sample at 1.23 Hz, and the pitch is back near
    // the 250 Hz base.
    EXPECT_NEAR (v.s.transistor.lfoPhase, (double) 1.23f / 44100.0, 1.0e-12);
    EXPECT_NEAR (v.s.currentFreq.load(), 250.0f, 0.2f);

    // hold edge: sweep restarts, wail kept
    Transistor h;
    h.s.ruRoute.store (0);
    // This voice is never set active: pressing FAST starts it, and the preset mid-sweep state
    // shows what the start resets.
    h.s.transistor.wailLevel = 0.5;
    h.s.transistor.lastWailFast = true;
    h.s.transistor.lfoPhase = 0.4;
    h.s.transistor.chargeLevel = 0.7;
    h.s.wailFast.store (true);
    h.render (1, 1);
    // The wail keeps its 0.5 and takes one step of the 90 ms rise toward 1, while charge and clock
    // phase restart near zero.
    EXPECT_NEAR (h.s.transistor.wailLevel, 0.5 + 0.5 * (1.0 - std::exp (-1.0 / (0.09 * 44100.0))), 1.0e-12);
    EXPECT_LT (h.s.transistor.chargeLevel, 0.01);
    EXPECT_LT (h.s.transistor.lfoPhase, 0.001);

    // the gate's restart clears the wail too
    h.s.setActive (true);
    // A gate start on the already sounding voice clears the wail, and render consumes ruRetrigger.
    h.render (1, 1);
    EXPECT_LT (h.s.transistor.wailLevel, 0.001);
    EXPECT_FALSE (h.s.ruRetrigger.load());
}

// The pulse sounds at its frequency. Route OFF plays ruPW itself, so width 0.5 is a
// square with almost no second harmonic; any other route narrows the pulse by 0.18 while
// the sweep signal is 0 (route 5 sweeps nothing), and a 0.25 pulse has a strong one.
TEST (TransistorEngine, PulseSpectrum)
{
    struct Case { int route; float width; bool strongSecond; };
    for (const Case c : { Case { 0, 0.5f, false }, Case { 0, 0.25f, true }, Case { 5, 0.5f, true } })
    {
        Transistor v (48000.0);
        v.s.ruRoute.store (c.route);
        v.s.ruPitch.store (440.0f);
        v.s.ruPW.store (c.width);
        v.s.prepare (48000.0);
        v.s.setActive (true);
        // 4800 samples (0.1 s) of warm-up come before the 48000 measured samples.
        v.render (4800);
        const auto out = v.render (48000);
        const double first = toneMagnitude (out, 440.0, 48000.0);
        // 415 and 466 Hz sit about a semitone either side of 440, so the tone must be a clean 440
        // Hz line.
        EXPECT_GT (first, 10.0 * toneMagnitude (out, 415.0, 48000.0));
        EXPECT_GT (first, 10.0 * toneMagnitude (out, 466.0, 48000.0));
        const double secondOverFirst = toneMagnitude (out, 880.0, 48000.0) / first;
        if (c.strongSecond)
            EXPECT_GT (secondOverFirst, 0.3) << c.route << " " << c.width;
        else
            EXPECT_LT (secondOverFirst, 0.05) << c.route << " " << c.width;
    }
}

TEST (TransistorEngine, NeverExceedsUnityForAnyDrive)
{
    // A 5 x 3 x 2 grid: every combination must stay within unity and still sound above 0.05.
    for (float driveValue : { 0.5f, 1.0f, 4.0f, 8.0f, 500.0f })
        for (float vol : { 0.7f, 1.0f, 40.0f })
            for (int route : { 0, 2 })
            {
                Transistor v;
                v.s.ruDrive.store (driveValue);
                v.s.volume.store (vol);
                v.s.ruRoute.store (route);
                v.s.ruTone.store (8000.0f);
                v.s.setActive (true);
                v.s.wailFast.store (true);
                const auto out = v.render (v.samples (0.5));
                ASSERT_LE (peakOf (out), 1.0f) << driveValue << " " << vol;
                ASSERT_GT (peakOf (out), 0.05f) << driveValue << " " << vol;
            }
}

namespace
{
// Every number the transistor voice plays from, the level and the release included, set to v.
void everySetting (DubSirenSynth& s, float v)
{
    // Only fields of kind real take the value, each through the field's own voice setter.
    for (const auto& f : transistorFields)
        if (f.kind == TransistorField::Kind::real)
            f.voice.set (s, v);
    s.volume.store (v);
    s.decay.store (v);
}
} // namespace

TEST (TransistorEngine, HostileValuesStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; std::function<void (DubSirenSynth&)> apply; };
    const Case cases[] = {
        { "tone -100", [] (DubSirenSynth& s) { s.ruTone.store (-100.0f); } },
        { "tone 0", [] (DubSirenSynth& s) { s.ruTone.store (0.0f); } },
        { "depth 1e6", [] (DubSirenSynth& s) { s.ruDepth.store (1.0e6f); } },
        { "depth 1e6 both", [] (DubSirenSynth& s) { s.ruDepth.store (1.0e6f); s.ruRoute.store (3); } },
        { "pitch NaN", [=] (DubSirenSynth& s) { s.ruPitch.store (nan); } },
        { "pitch inf", [=] (DubSirenSynth& s) { s.ruPitch.store (inf); } },
        { "all NaN", [=] (DubSirenSynth& s)
          {
              everySetting (s, nan);
          } },
        { "all inf", [=] (DubSirenSynth& s)
          {
              everySetting (s, inf);
          } },
        { "all -inf", [=] (DubSirenSynth& s)
          {
              everySetting (s, -inf);
          } },
        { "drive 1e30", [] (DubSirenSynth& s) { s.ruDrive.store (1.0e30f); } },
        { "rate -1e9", [] (DubSirenSynth& s) { s.ruRate.store (-1.0e9f); s.ruRoute.store (1); } },
        { "charge and fall 0", [] (DubSirenSynth& s) { s.ruCharge.store (0.0f); s.ruFall.store (-5.0f); } },
        { "relax NaN charge", [=] (DubSirenSynth& s) { s.ruRate.store (0.05f); s.ruCharge.store (nan); } },
        { "gated square NaN width", [=] (DubSirenSynth& s) { s.ruRoute.store (1); s.ruDepth.store (0.0f); s.ruPW.store (nan); } },
        { "volume 1e30", [] (DubSirenSynth& s) { s.volume.store (1.0e30f); } },
        { "holds and odd route", [] (DubSirenSynth& s) { s.wailFast.store (true); s.riseHold.store (true); s.ruRoute.store (-9); } },
        { "host rate 0", [] (DubSirenSynth& s) { s.prepare (0.0); } },
        { "host rate -1", [] (DubSirenSynth& s) { s.prepare (-1.0); } },
    };
    // Each hostile case is applied before setActive(true) and rendered for 10 s. Output, pitch and
    // envelope must stay finite with a peak of at most 1.
    for (const auto& c : cases)
    {
        Transistor v;
        c.apply (v.s);
        v.s.setActive (true);
        const auto out = v.render (v.samples (10.0));
        ASSERT_TRUE (allFinite (out)) << c.name;
        EXPECT_LE (peakOf (out), 1.0f) << c.name;
        EXPECT_TRUE (std::isfinite (v.s.currentFreq.load())) << c.name;
        EXPECT_TRUE (std::isfinite (v.s.envLevel.load())) << c.name;

        // put right, it sounds again
        v.s.prepare (44100.0);
        // Default-constructed TransistorSettings restore every transistor setting before the
        // recovery render. The voice is not re-gated and is still active from before.
        TransistorSettings {}.store (v.s);
        v.s.volume.store (0.7f);
        v.s.decay.store (0.3f);
        const auto after = v.render (v.samples (0.5));
        EXPECT_TRUE (allFinite (after)) << c.name;
        EXPECT_GT (peakOf (after), 0.05f) << c.name << " recovers";
        EXPECT_TRUE (std::isfinite (v.s.transistor.toneState)) << c.name;
    }
}

TEST (TransistorEngine, DenormalModeRestored)
{
    for (bool before : { false, true })
    {
        // The voice is rendered with denormals both allowed and disabled; render must leave the
        // flag as it found it.
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (before);
        Transistor v;
        v.s.setActive (true);
        v.render (1000);
        EXPECT_EQ (juce::FloatVectorOperations::areDenormalsDisabled(), before);
    }
    // Restores the allowed state so later tests in the same process see the default.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
}

TEST (TransistorEngine, RenderAllocatesNothing)
{
    Transistor v (48000.0);
    v.s.setActive (true);
    v.s.wailSlow.store (true);
    // A warm-up render before the counter keeps any first-use work out of the count.
    v.render (512);
    std::size_t count = 0;
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 100; ++i)
        {
            // A new pitch each block keeps the ramps moving throughout the counted renders.
            v.s.ruPitch.store (200.0f + (float) i);
            v.s.render (v.buffer, 512);
        }
        count = counter.count();
    }
    EXPECT_EQ (count, 0u);
}

// Through the processor at 48 kHz: the default sweep runs over its range, the output
// stays within +-1, and the voice stops being rendered once the release is over.
TEST (TransistorEngine, ThroughTheProcessor)
{
    testsupport::HostHarness h (48000.0, 256);
    auto& synth = h.processor().synth;
    // The test relies on the processor's synth starting with engine 1.
    ASSERT_EQ (synth.engine.load(), 1);
    synth.setActive (true);
    h.renderSeconds (1.5);
    float lo = 1.0e9f, hi = 0.0f;
    std::vector<float> out;
    // 3000 blocks of 32 samples is 96000 samples, 2 s at 48 kHz.
    for (int b = 0; b < 3000; ++b) // 2 s in short blocks, so the display value is read often
    {
        const auto& block = h.renderBlock (32);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
        lo = std::min (lo, synth.currentFreq.load());
        hi = std::max (hi, synth.currentFreq.load());
    }
    EXPECT_NEAR (lo, 276.0f, 4.0f);
    EXPECT_NEAR (hi, 680.0f, 4.0f);
    ASSERT_TRUE (testsupport::allFinite (out));
    EXPECT_LE (testsupport::peakOf (out), 1.0f);
    EXPECT_GT (testsupport::peakOf (out), 0.1f);

    synth.setActive (false);
    h.renderSeconds (0.4);
    EXPECT_EQ (synth.envLevel.load(), 0.0f);
    // After the release, oscPhase must not move over another 0.1 s, showing the processor no
    // longer renders the voice.
    const double phase = synth.transistor.oscPhase;
    h.renderSeconds (0.1);
    EXPECT_EQ (synth.transistor.oscPhase, phase);
}
