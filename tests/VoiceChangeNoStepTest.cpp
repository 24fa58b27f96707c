// Every setting a performer can change while the siren sounds, on both engines: changed back and
// forth between blocks, at several block sizes and at several places in the sound, the voice's
// output never jumps in one sample (a lone step, the click an ear hears).

#include <gtest/gtest.h>

#include "support/LoneStep.h"
#include "support/VoiceFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testsupport::VoiceFixture;

namespace
{
constexpr double rate = 48000.0;
using Setter = std::function<void (DubSirenSynth&)>;
using Route = DubSirenSynth::Route;
using Wave = DubSirenSynth::Wave;
using PitchMode = DubSirenSynth::PitchMode;

struct Change
{
    std::string name;
    int engine;    // the engine the voice starts on
    Setter sound;  // the sound it plays, before it is prepared
    Setter a, b;   // the two settings the performer moves between
};

// The transistor sounds the rows start from: a sweep that moves the pulse width, and the gated
// square that chops the level.
Setter transistorSound (Route route, float depth = 17.5f, float clockRate = 3.0f)
{
    return [=] (DubSirenSynth& s)
    {
        s.ruRoute = (int) route;
        s.ruDepth = depth;
        s.ruRate = clockRate;
        s.ruPW = 0.5f;
        s.ruTone = 8000.0f;
        s.ruDrive = 1.0f;
        s.volume = 0.9f;
    };
}

Setter classicSound (Wave wave, PitchMode mode = PitchMode::lfoSweep)
{
    return [=] (DubSirenSynth& s)
    {
        s.waveform = (int) wave;
        s.mode = (int) mode;
        s.modRate = 2.0f;
        s.modDepth = 12.0f;
        s.tone = 0.9f;
        s.volume = 0.9f;
    };
}

template <typename T>
Setter store (std::atomic<T> DubSirenSynth::*field, T value)
{
    return [=] (DubSirenSynth& s) { (s.*field).store (value); };
}

Setter engineTo (DubSirenSynth::Engine e) { return [e] (DubSirenSynth& s) { s.setEngine ((int) e); }; }
Setter modeTo (PitchMode m) { return [m] (DubSirenSynth& s) { s.setMode ((int) m); }; }
Setter routeTo (Route r) { return store (&DubSirenSynth::ruRoute, (int32_t) r); }

std::vector<Change> changes()
{
    using S = DubSirenSynth;
    const auto triangle = transistorSound (Route::triangle);
    const auto square = transistorSound (Route::square);
    const auto gated = transistorSound (Route::square, 0.1f, 6.0f);
    const auto pulse = classicSound (Wave::pulse);
    const auto saw = classicSound (Wave::saw);

    const auto transistor = [] (std::string name, Setter sound, Setter a, Setter b)
    { return Change { "transistor " + name, (int) S::Engine::transistor, sound, a, b }; };
    const auto classic = [] (std::string name, Setter sound, Setter a, Setter b)
    { return Change { "classic " + name, (int) S::Engine::classic, sound, a, b }; };

    return {
        transistor ("level 0.7 / 0.25", triangle, store (&S::volume, 0.7f), store (&S::volume, 0.25f)),
        transistor ("level 1.0 / 0.25", square, store (&S::volume, 1.0f), store (&S::volume, 0.25f)),
        transistor ("route SQ / TRI", square, routeTo (Route::square), routeTo (Route::triangle)),
        transistor ("route TRI / OFF", triangle, routeTo (Route::triangle), routeTo (Route::off)),
        transistor ("route BOTH / SQ", triangle, routeTo (Route::both), routeTo (Route::square)),
        transistor ("route gated SQ / TRI", gated, routeTo (Route::square), routeTo (Route::triangle)),
        transistor ("route gated SQ / OFF", gated, routeTo (Route::square), routeTo (Route::off)),
        transistor ("depth across the chopper's edge", gated, store (&S::ruDepth, 0.1f), store (&S::ruDepth, 8.0f)),
        transistor ("pitch", triangle, store (&S::ruPitch, 250.0f), store (&S::ruPitch, 900.0f)),
        transistor ("depth", triangle, store (&S::ruDepth, 17.5f), store (&S::ruDepth, 40.0f)),
        transistor ("rate", square, store (&S::ruRate, 3.0f), store (&S::ruRate, 20.0f)),
        transistor ("rate into the free-running sweep", triangle, store (&S::ruRate, 3.0f), store (&S::ruRate, 0.05f)),
        transistor ("charge", triangle, store (&S::ruCharge, 100.0f), store (&S::ruCharge, 5.0f)),
        transistor ("fall", triangle, store (&S::ruFall, 440.0f), store (&S::ruFall, 5.0f)),
        transistor ("width", square, store (&S::ruPW, 0.5f), store (&S::ruPW, 0.9f)),
        transistor ("width of the gated square", gated, store (&S::ruPW, 0.3f), store (&S::ruPW, 0.9f)),
        transistor ("tone", triangle, store (&S::ruTone, 8000.0f), store (&S::ruTone, 500.0f)),
        transistor ("drive", square, store (&S::ruDrive, 1.0f), store (&S::ruDrive, 8.0f)),
        transistor ("decay", triangle, store (&S::decay, 0.3f), store (&S::decay, 3.0f)),
        transistor ("wail fast", triangle, store (&S::wailFast, false), store (&S::wailFast, true)),
        transistor ("wail slow", square, store (&S::wailSlow, false), store (&S::wailSlow, true)),
        transistor ("rise", triangle, store (&S::riseHold, false), store (&S::riseHold, true)),
        transistor ("dive", square, store (&S::diveHold, false), store (&S::diveHold, true)),
        transistor ("engine to classic", transistorSound (Route::triangle), engineTo (S::Engine::transistor),
                    engineTo (S::Engine::classic)),

        classic ("level 0.7 / 0.25", pulse, store (&S::volume, 0.7f), store (&S::volume, 0.25f)),
        classic ("level 1.0 / 0.25", saw, store (&S::volume, 1.0f), store (&S::volume, 0.25f)),
        classic ("wave pulse / sine", pulse, store (&S::waveform, (int32_t) Wave::pulse), store (&S::waveform, (int32_t) Wave::sine)),
        classic ("wave saw / triangle", saw, store (&S::waveform, (int32_t) Wave::saw), store (&S::waveform, (int32_t) Wave::triangle)),
        classic ("wave sine / saw", pulse, store (&S::waveform, (int32_t) Wave::sine), store (&S::waveform, (int32_t) Wave::saw)),
        classic ("sub", pulse, store (&S::subOn, false), store (&S::subOn, true)),
        classic ("mode sweep / steady", pulse, modeTo (PitchMode::lfoSweep), modeTo (PitchMode::steady)),
        classic ("mode falling / steps", saw, modeTo (PitchMode::fallingSweep), modeTo (PitchMode::stepSequence)),
        classic ("mode rising / one-shot", pulse, modeTo (PitchMode::risingSweep), modeTo (PitchMode::oneShotRise)),
        classic ("LFO wave sine / pulse", pulse, store (&S::lfoWave, (int32_t) Wave::sine), store (&S::lfoWave, (int32_t) Wave::pulse)),
        classic ("mod to pitch / all", saw, store (&S::modDestFlags, S::modToPitch),
                 store (&S::modDestFlags, S::modToPitch | S::modToFilter | S::modToLevel)),
        classic ("mod to filter / level", pulse, store (&S::modDestFlags, S::modToFilter), store (&S::modDestFlags, S::modToLevel)),
        classic ("tone", saw, store (&S::tone, 0.9f), store (&S::tone, 0.1f)),
        classic ("pitch", pulse, store (&S::pitch, 280.0f), store (&S::pitch, 900.0f)),
        classic ("depth", saw, store (&S::modDepth, 12.0f), store (&S::modDepth, 36.0f)),
        classic ("rate", pulse, store (&S::modRate, 2.0f), store (&S::modRate, 12.0f)),
        classic ("tremolo", pulse, store (&S::tremDepth, 0.0f),
                 [] (DubSirenSynth& s) { s.tremRate = 8.0f; s.tremDepth = 0.9f; }),
        classic ("glide", saw, store (&S::porta, 0.08f), store (&S::porta, 0.0f)),
        classic ("decay", pulse, store (&S::decay, 0.3f), store (&S::decay, 3.0f)),
        classic ("wobble", saw, store (&S::lfo2Depth, 0.0f), [] (DubSirenSynth& s) { s.lfo2Depth = 3.0f; s.lfo2Rate = 9.0f; }),
        classic ("wobble switch", saw, store (&S::lfo2On, true),
                 [] (DubSirenSynth& s) { s.lfo2On = false; s.lfo2Depth = 3.0f; }),
        classic ("bend", classicSound (Wave::pulse, PitchMode::manual), store (&S::bend, false), store (&S::bend, true)),
        classic ("engine to transistor", pulse, engineTo (S::Engine::classic), engineTo (S::Engine::transistor)),
    };
}

struct Run
{
    std::vector<float> out;
    std::vector<size_t> changedAt;  // the samples at which a change reached the voice
};

// The voice sounds its settings `a`, then moves to `b` and back eight times, in blocks of
// `block`. `lead` delays every change by that many samples, so the same change meets the sound
// at another place in its cycle (and in the transistor's chunks).
Run render (const Change& change, int block, int lead)
{
    VoiceFixture voice (change.engine, rate);
    voice.buffer.setSize (2, block);
    change.sound (voice.s);
    change.a (voice.s);
    voice.s.prepare (rate);
    voice.s.setActive (true);

    Run run;
    const auto play = [&] (int samples)
    {
        const auto blocks = (samples + block - 1) / block;
        const auto got = voice.render (blocks * block, block);
        run.out.insert (run.out.end(), got.begin(), got.end());
    };
    play (9000 + lead);
    for (int k = 0; k < 8; ++k)
    {
        (k % 2 == 0 ? change.b : change.a) (voice.s);
        run.changedAt.push_back (run.out.size());
        play (2400 + 611 * k);
    }
    return run;
}

struct Case
{
    Change change;
    int block;
};

void PrintTo (const Case& c, std::ostream* out) { *out << c.change.name << ", blocks of " << c.block; }

class VoiceChange : public testing::TestWithParam<Case> {};

TEST_P (VoiceChange, ReachesTheSoundWithoutALoneStep)
{
    const auto& c = GetParam();
    for (const int lead : { 0, 13, 101 })
    {
        const auto run = render (c.change, c.block, lead);
        // The attack's first samples are left out: the envelope starts the sound there.
        const size_t from = 1000;
        const auto step = testsupport::firstLoneStep (run.out.data() + from, run.out.size() - from);
        if (step.found())
        {
            const auto at = (size_t) step.at + from;
            const auto after = std::upper_bound (run.changedAt.begin(), run.changedAt.end(), at);
            const auto since = after == run.changedAt.begin() ? -1 : (long) (at - *(after - 1));
            ADD_FAILURE() << "lead " << lead << ": a lone step of " << std::abs (step.to - step.from) << " ("
                          << step.from << " to " << step.to << ") at sample " << at << ", " << since
                          << " samples after a change";
        }
        // A change that silenced the voice would pass trivially.
        float peak = 0.0f;
        for (size_t i = run.changedAt.back(); i < run.out.size(); ++i)
            peak = std::max (peak, std::abs (run.out[i]));
        EXPECT_GT (peak, 0.05f) << "lead " << lead << ": the voice fell silent";
    }
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const auto& change : changes())
        for (const int block : { 32, 256, 1024 })
            all.push_back ({ change, block });
    return all;
}

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char ch : info.param.change.name)
        name += std::isalnum ((unsigned char) ch) ? ch : '_';
    return name + "_blocks_of_" + std::to_string (info.param.block);
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Settings, VoiceChange, testing::ValuesIn (cases()), caseName);

namespace
{
// The classic wave changed again while the last change still fades in, so three waves meet. The
// tone filter smooths the oscillator too much for a dropped wave to show as a lone step in the
// voice's output, so the crossfade is followed as the classic engine runs it, sample by sample:
// no wave's share of the sound may jump, and the newest wave is what sounds in the end.
struct WaveChanges
{
    std::string name;
    std::vector<int> waves;  // the first sounds; each next is asked for `apart` samples after the last
    int apart;
};

void PrintTo (const WaveChanges& c, std::ostream* out) { *out << c.name; }

class WaveChangedInsideTheCrossfade : public testing::TestWithParam<WaveChanges> {};

TEST_P (WaveChangedInsideTheCrossfade, MovesEveryWavesShareGraduallyAndEndsOnTheNewest)
{
    const auto& c = GetParam();
    constexpr int length = 480;  // 10 ms at 48 kHz
    Crossfade<int> fade { RampSeconds::quickFade, c.waves.front() };
    fade.prepare (48000.0);
    ASSERT_EQ (fade.length, length);

    std::array<float, 4> share {};
    share[(size_t) c.waves.front()] = 1.0f;
    const auto sample = [&] (int wanted, int at)
    {
        fade.follow (wanted);
        std::array<float, 4> now {};
        if (fade.samplesLeft > 0)
        {
            const float w = fade.nextWeight();
            now[(size_t) fade.heard] = w;
            now[(size_t) fade.from] += 1.0f - w;
        }
        else
            now[(size_t) fade.heard] = 1.0f;
        for (size_t wave = 0; wave < share.size(); ++wave)
            EXPECT_LE (std::abs (now[wave] - share[wave]), 1.0f / length + 1.0e-6f)
                << "wave " << wave << " at sample " << at << ": " << share[wave] << " to " << now[wave];
        share = now;
    };

    int at = 0;
    for (size_t k = 1; k < c.waves.size(); ++k)
        for (int i = 0; i < c.apart; ++i)
            sample (c.waves[k], at++);
    for (int i = 0; i < 2 * length; ++i)
        sample (c.waves.back(), at++);
    EXPECT_EQ (fade.heard, c.waves.back());
    EXPECT_EQ (fade.samplesLeft, 0);
    EXPECT_FLOAT_EQ (share[(size_t) c.waves.back()], 1.0f);
}

std::string waveChangesName (const testing::TestParamInfo<WaveChanges>& info)
{
    std::string name;
    for (const char ch : info.param.name)
        name += std::isalnum ((unsigned char) ch) ? ch : '_';
    return name;
}

constexpr int sine = (int) Wave::sine, triangle = (int) Wave::triangle, saw = (int) Wave::saw,
              pulse = (int) Wave::pulse;

INSTANTIATE_TEST_SUITE_P (
    Waves, WaveChangedInsideTheCrossfade,
    testing::Values (WaveChanges { "pulse saw sine, 96 apart", { pulse, saw, sine }, 96 },
                     WaveChanges { "saw triangle pulse, 479 apart", { saw, triangle, pulse }, 479 },
                     WaveChanges { "sine pulse saw triangle, 48 apart", { sine, pulse, saw, triangle }, 48 },
                     WaveChanges { "pulse sine back to pulse, 160 apart", { pulse, sine, pulse }, 160 },
                     WaveChanges { "sine saw sine saw pulse, 1 apart", { sine, saw, sine, saw, pulse }, 1 }),
    waveChangesName);
} // namespace
