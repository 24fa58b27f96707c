// The classic voice's SUB switch and its modulation destinations (pitch, tone filter, level) met
// while the voice sounds: whatever writes them (the siren panel's buttons, a slot, a preset, a
// session), the sound moves from the old setting to the new one over a ramp, never at once. Judged
// on the voice's output against the same voice left at the old setting: in the first millisecond
// after the switch the two may part only by a small share of what the switch changes once its
// ramp has run.

#include <gtest/gtest.h>

#include "support/VoiceFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testsupport::VoiceFixture;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 32;
constexpr int settleSamples = 9000;  // the voice's attack and its first sweep, before any switch
// How long after a switch the two renders are compared, and how far apart the new setting takes
// them once its ramp has run.
constexpr int earlySamples = 48;                         // 1 ms
constexpr int rampedSamples = (int) (0.05 * rate);       // well past any ramp
using Setter = std::function<void (DubSirenSynth&)>;

struct Row
{
    std::string name;
    Setter sound;  // the voice, with the old setting
    Setter change;
};

Setter classicSound (int flags, bool sub)
{
    return [=] (DubSirenSynth& s)
    {
        s.waveform = (int32_t) DubSirenSynth::Wave::pulse;
        s.mode = (int32_t) DubSirenSynth::PitchMode::lfoSweep;
        s.modRate = 2.0f;
        s.modDepth = 12.0f;
        s.tone = 0.6f;
        s.volume = 0.9f;
        s.modDestFlags = flags;
        s.subOn = sub;
    };
}

// No glide: the glide would smooth a pitch that jumped at once.
Setter withoutGlide (Setter sound)
{
    return [=] (DubSirenSynth& s)
    {
        sound (s);
        s.porta = 0.0f;
    };
}

Setter flagsTo (int flags) { return [=] (DubSirenSynth& s) { s.modDestFlags = flags; }; }
Setter subTo (bool on) { return [=] (DubSirenSynth& s) { s.subOn = on; }; }

std::vector<Row> rows()
{
    using S = DubSirenSynth;
    return {
        { "SUB on", classicSound (S::modToPitch, false), subTo (true) },
        { "SUB off", classicSound (S::modToPitch, true), subTo (false) },
        { "LFO to the pitch off", withoutGlide (classicSound (S::modToPitch, false)), flagsTo (0) },
        { "LFO to the pitch on", withoutGlide (classicSound (0, false)), flagsTo (S::modToPitch) },
        { "LFO to the tone filter on", classicSound (S::modToPitch, false), flagsTo (S::modToPitch | S::modToFilter) },
        { "LFO to the tone filter off", classicSound (S::modToPitch | S::modToFilter, false), flagsTo (S::modToPitch) },
        { "LFO to the level on", classicSound (S::modToPitch, false), flagsTo (S::modToPitch | S::modToLevel) },
        { "LFO to the level off", classicSound (S::modToPitch | S::modToLevel, false), flagsTo (S::modToPitch) },
        { "every destination at once", classicSound (S::modToPitch, false),
          [] (DubSirenSynth& s) { s.modDestFlags = S::modToFilter | S::modToLevel; s.subOn = true; } },
    };
}

// The voice sounding, the change made (or not) between blocks after `lead` extra samples.
std::vector<float> render (const Row& row, int lead, bool changed, int after)
{
    VoiceFixture voice ((int) DubSirenSynth::Engine::classic, rate);
    row.sound (voice.s);
    voice.s.prepare (rate);
    voice.s.setActive (true);
    auto out = voice.render (settleSamples + lead, block);
    if (changed)
        row.change (voice.s);
    const auto rest = voice.render (after, block);
    out.insert (out.end(), rest.begin(), rest.end());
    return out;
}

float largestGap (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    float gap = 0.0f;
    for (size_t i = from; i < to; ++i)
        gap = std::max (gap, std::abs (a[i] - b[i]));
    return gap;
}
} // namespace

TEST (ClassicSwitchRamp, SubAndDestinationsReachTheSoundOverARamp)
{
    for (const auto& row : rows())
        for (const int lead : { 0, 5, 13, 101, 257, 1999 })
        {
            const auto changed = render (row, lead, true, rampedSamples + 480);
            const auto left = render (row, lead, false, rampedSamples + 480);
            const auto at = (size_t) (settleSamples + lead);
            const float early = largestGap (changed, left, at, at + earlySamples);
            const float settled = largestGap (changed, left, at + rampedSamples, at + rampedSamples + 480);
            ASSERT_GT (settled, 0.02f) << row.name << ": the change is heard once its ramp has run";
            EXPECT_LT (early, 0.15f * settled) << row.name << ", " << lead << " samples in: the first millisecond parts by "
                                               << early << " of the " << settled << " the change makes";
        }
}

