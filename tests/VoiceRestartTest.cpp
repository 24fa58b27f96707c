// The voice's restart over the sounds of both engines: wherever the sweep stands and whatever the
// voice plays, restarting it (a press while held, or a new note in the release tail) never
// makes the output jump in one sample, and the sweep is back at its start at once.

#include <gtest/gtest.h>

#include "support/LoneStep.h"
#include "support/VoiceFixture.h"

#include <functional>
#include <string>
#include <vector>

using testsupport::VoiceFixture;

namespace
{
constexpr double rate = 48000.0;

struct Sound
{
    const char* name;
    int engine;
    std::function<void (DubSirenSynth&)> set;
};

std::vector<Sound> sounds()
{
    using Route = DubSirenSynth::Route;
    const auto route = [] (Route r, float depth, float clockRate, float width)
    {
        return [=] (DubSirenSynth& s)
        {
            s.ruRoute = (int) r;
            s.ruDepth = depth;
            s.ruRate = clockRate;
            s.ruPW = width;
        };
    };
    const auto classic = [] (int wave, int mode)
    {
        return [=] (DubSirenSynth& s)
        {
            s.waveform = wave;
            s.setMode (mode);
            s.modRate = 3.0f;
            s.lfoStartPh = 0.4f;
        };
    };
    return {
        { "transistor, triangle sweep", 1, route (Route::triangle, 17.5f, 1.23f, 0.5f) },
        { "transistor, square sweep, narrow pulse", 1, route (Route::square, 24.0f, 3.0f, 0.2f) },
        { "transistor, both, fast", 1, route (Route::both, 30.0f, 7.0f, 0.7f) },
        { "transistor, gated square", 1, route (Route::square, 0.1f, 6.0f, 0.5f) },
        { "transistor, no sweep", 1, route (Route::off, 0.0f, 1.0f, 0.5f) },
        { "classic, pulse, LFO sweep", 0, classic (3, 2) },
        { "classic, saw, rising sweep", 0, classic (2, 5) },
        { "classic, sine, step sequence", 0, classic (0, 6) },
        { "classic, triangle, one-shot rise", 0, classic (1, 7) },
    };
}

// How far along its sweep the voice is (the transistor's clock, the classic LFO from its start).
double sweepPosition (const DubSirenSynth& s, int engine)
{
    return engine == 1 ? s.transistor.lfoPhase : std::fabs (s.lfoPhase - (double) s.lfoStartPh.load());
}
} // namespace

TEST (VoiceRestart, NoSoundOfEitherEngineStepsAtARestartAndTheSweepStartsAgain)
{
    constexpr int whileHeld = -1;
    for (const auto& sound : sounds())
    {
        for (const int ms : { 1, 10, 40, 150, 300, whileHeld })
        {
            // Held so long the sweep stands far from its start; let go for `ms`, or still held.
            for (const int heldMs : { 437, 611 })
            {
                SCOPED_TRACE (std::string (sound.name) + ", held " + std::to_string (heldMs) + " ms, "
                              + (ms == whileHeld ? std::string ("restarted while held") : std::to_string (ms) + " ms into the release"));
                VoiceFixture v (sound.engine, rate);
                sound.set (v.s);
                v.s.setActive (true);
                auto out = v.render (heldMs * 48, 48);
                if (ms != whileHeld)
                {
                    v.s.setActive (false);
                    const auto tail = v.render (ms * 48, 48);
                    out.insert (out.end(), tail.begin(), tail.end());
                }
                const double before = sweepPosition (v.s, sound.engine);
                const size_t pressAt = out.size();

                // A new note from the release, a press of the trigger while held: the one restart.
                if (ms == whileHeld)
                    v.s.requestRestart();
                else
                    v.s.setActive (true);
                const auto after = v.render (48, 48);
                out.insert (out.end(), after.begin(), after.end());
                EXPECT_LT (sweepPosition (v.s, sound.engine), 0.01) << "the sweep starts again (it stood at " << before << ")";
                const auto rest = v.render (2400, 48);
                out.insert (out.end(), rest.begin(), rest.end());

                const size_t from = pressAt - 480;
                const auto step = testsupport::firstLoneStep (out.data() + from, out.size() - from);
                EXPECT_FALSE (step.found()) << "a lone step " << (long) ((ptrdiff_t) (from + (size_t) step.at) - (ptrdiff_t) pressAt)
                                            << " samples after the restart: " << step.from << " -> " << step.to;
            }
        }
    }
}
