// The dry mute as a performer plays it: M switches the dry siren off or on while the voice
// sounds, rings out or rests, with the echo and the springs in any state. A sounding siren
// fades out over 12 ms; a resting one has nothing to fade, so a note played after M is muted
// from its first sample instead of being heard dry for the length of the fade.
//
// Each scene is rendered twice through the whole processor: as played, and with the dry siren
// muted from the very start (or never muted, when the gesture ends unmuted). The two differ
// only by what the dry path let through, since the sends, the echo and the springs never look
// at the mute (the limiter, whose gain would carry the difference on, is kept out of the
// comparison).

#include <gtest/gtest.h>

#include "support/HostHarness.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testsupport::HostHarness;

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;  // the block size the app runs with on JACK
// The dry fade's length.
constexpr int fadeSamples = (int) (0.012 * rate);

using Action = std::function<void (HowlgateAudioProcessor&, juce::MidiBuffer&)>;

struct Step
{
    double ms;
    Action act;
    bool isMute = false;  // a press of M
};

Step at (double ms, Action act) { return { ms, std::move (act), false }; }

Step mutePress (double ms)
{
    return { ms, [] (HowlgateAudioProcessor& p, juce::MidiBuffer&) { p.audioEngine.dryMute.store (! p.audioEngine.dryMute.load()); },
             true };
}

// The trigger as the panel holds the gate for SPACE or the TRIGGER pad, and as a MIDI note.
Action pressTrigger()
{
    return [] (HowlgateAudioProcessor& p, juce::MidiBuffer&) { p.synth.holdGate (DubSirenSynth::heldByTrigger, true); };
}
Action releaseTrigger()
{
    return [] (HowlgateAudioProcessor& p, juce::MidiBuffer&) { p.synth.holdGate (DubSirenSynth::heldByTrigger, false); };
}
Action noteOn()
{
    return [] (HowlgateAudioProcessor&, juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0); };
}
Action noteOff()
{
    return [] (HowlgateAudioProcessor&, juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOff (1, 36), 0); };
}
Action latchHold (bool on)
{
    return [on] (HowlgateAudioProcessor& p, juce::MidiBuffer&) { p.synth.holdGate (DubSirenSynth::heldByLatch, on); };
}

struct Scene
{
    std::string name;
    double seconds;
    std::function<void (HowlgateAudioProcessor&)> setUp;  // the sound, before the first block
    std::vector<Step> steps;                              // in time order
};

struct Rendered
{
    std::vector<float> out;
    bool soundingAtLastMute = false;  // the voice had sounded up to the block that took the last M in
};

// The scene as played, or its reference: the same without M, muted or not from the start.
enum class Play { asPlayed, mutedThroughout, neverMuted };

Rendered render (const Scene& scene, Play play)
{
    HostHarness h (rate, hostBlock);
    auto& p = h.processor();
    p.limiter.enabled.store (false);
    if (play == Play::mutedThroughout)
    {
        p.audioEngine.dryMute.store (true);
        p.prepareToPlay (rate, hostBlock);  // muted before the first sample, with no fade
    }
    if (scene.setUp)
        scene.setUp (p);

    const int total = (int) std::lround (scene.seconds * rate);
    Rendered r;
    r.out.reserve ((size_t) total);
    size_t next = 0;
    for (int pos = 0; pos < total; pos += hostBlock)
    {
        // A press made during a block is taken in at the start of the next one.
        const bool sounding = p.synth.envLevel.load() > 1.0e-5f;
        juce::MidiBuffer midi;
        for (; next < scene.steps.size() && scene.steps[next].ms * rate / 1000.0 <= pos; ++next)
        {
            if (scene.steps[next].isMute)
                r.soundingAtLastMute = sounding;
            if (play == Play::asPlayed || ! scene.steps[next].isMute)
                scene.steps[next].act (p, midi);
        }
        const auto& block = h.renderBlock (juce::jmin (hostBlock, total - pos), midi);
        r.out.insert (r.out.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
    }
    return r;
}

struct Leak
{
    float peak = 0.0f;
    int first = -1, last = -1;  // samples, -1 when nothing leaked
};

Leak leakAfter (const std::vector<float>& played, const std::vector<float>& muted, int from)
{
    Leak l;
    for (size_t i = (size_t) juce::jmax (0, from); i < played.size(); ++i)
    {
        const float d = std::abs (played[i] - muted[i]);
        if (d <= 1.0e-6f)
            continue;
        l.peak = juce::jmax (l.peak, d);
        if (l.first < 0)
            l.first = (int) i;
        l.last = (int) i;
    }
    return l;
}

// The limiter delays everything by its look-ahead, also while it is switched off.
int latency()
{
    static const int samples = HostHarness (rate, hostBlock).processor().getLatencySamples();
    return samples;
}

double ms (int samples) { return samples * 1000.0 / rate; }

// The sound variants every gesture below is played in.
struct Sound
{
    const char* name;
    std::function<void (HowlgateAudioProcessor&)> setUp;
};

std::vector<Sound> sounds()
{
    return {
        { "as constructed", {} },
        { "echo off", [] (HowlgateAudioProcessor& p) { p.delay.enabled.store (false); } },
        { "echo of 150 ms at feedback 0.95",
          [] (HowlgateAudioProcessor& p)
          {
              p.delay.setDelayMs (150.0f);
              p.delay.setFeedback (0.95f);
          } },
        { "echo frozen", [] (HowlgateAudioProcessor& p) { p.delay.freeze.store (true); } },
        { "both sends at 0",
          [] (HowlgateAudioProcessor& p)
          {
              p.audioEngine.delaySend.store (0.0f);
              p.audioEngine.reverbSend.store (0.0f);
          } },
        { "classic engine", [] (HowlgateAudioProcessor& p) { p.synth.setEngine (0); } },
    };
}

struct Gesture
{
    const char* name;
    double seconds;
    std::vector<Step> steps;
};

std::vector<Gesture> gestures()
{
    std::vector<Gesture> g = {
        { "M while the siren sounds", 1.2, { at (0, pressTrigger()), mutePress (400), at (1000, releaseTrigger()) } },
        { "M twice while the siren sounds", 1.2,
          { at (0, pressTrigger()), mutePress (400), mutePress (600), at (1000, releaseTrigger()) } },
        { "four taps of M in silence, SPACE after", 1.0,
          { mutePress (100), mutePress (250), mutePress (400), mutePress (550), at (700, pressTrigger()),
            at (900, releaseTrigger()) } },
        { "M in silence, SPACE 150 ms later", 0.9,
          { mutePress (300), at (450, pressTrigger()), at (700, releaseTrigger()) } },
        { "M in silence, MIDI trigger note 150 ms later", 0.9, { mutePress (300), at (450, noteOn()), at (700, noteOff()) } },
        { "M and SPACE in the same block", 0.6, { mutePress (300), at (301, pressTrigger()), at (500, releaseTrigger()) } },
        { "M in the release tail, SPACE again 150 ms later", 1.2,
          { at (0, pressTrigger()), at (300, releaseTrigger()), mutePress (330), at (480, pressTrigger()),
            at (800, releaseTrigger()) } },
        { "M long after the tail, SPACE 150 ms later", 3.0,
          { at (0, pressTrigger()), at (200, releaseTrigger()), mutePress (2500), at (2650, pressTrigger()),
            at (2900, releaseTrigger()) } },
        { "M toggled three times in silence, SPACE after", 0.9,
          { mutePress (300), mutePress (320), mutePress (340), at (490, pressTrigger()), at (700, releaseTrigger()) } },
        { "HOLD latched, M toggled eight times 30 ms apart", 1.6,
          { at (0, latchHold (true)), mutePress (300), mutePress (330), mutePress (360), mutePress (390), mutePress (420),
            mutePress (450), mutePress (480), mutePress (510), at (1300, latchHold (false)) } },
        { "HOLD latched, M toggled eight times 30 ms apart then once more", 1.6,
          { at (0, latchHold (true)), mutePress (300), mutePress (330), mutePress (360), mutePress (390), mutePress (420),
            mutePress (450), mutePress (480), mutePress (510), mutePress (540), at (1300, latchHold (false)) } },
        { "HOLD latched, M, HOLD off and on again 150 ms later", 1.2,
          { at (0, latchHold (true)), mutePress (300), at (310, latchHold (false)), at (460, latchHold (true)),
            at (900, latchHold (false)) } },
        { "M, then taps of SPACE", 1.5,
          { mutePress (100), at (250, pressTrigger()), at (300, releaseTrigger()), at (600, pressTrigger()),
            at (650, releaseTrigger()), at (950, pressTrigger()), at (1000, releaseTrigger()) } },
    };

    // M at every stage of a release tail: the tail may end while the dry fade runs.
    for (int k = 0; k <= 12; ++k)
    {
        const double m = 250.0 + 150.0 * k;
        g.push_back ({ "M during or after the tail", (m + 400.0) / 1000.0,
                       { at (0, pressTrigger()), at (200, releaseTrigger()), mutePress (m), at (m + 150.0, pressTrigger()),
                         at (m + 350.0, releaseTrigger()) } });
    }
    return g;
}

double lastMuteMs (const Gesture& g)
{
    double last = 0.0;
    for (const auto& s : g.steps)
        if (s.isMute)
            last = s.ms;
    return last;
}

int muteCount (const Gesture& g)
{
    int n = 0;
    for (const auto& s : g.steps)
        n += s.isMute ? 1 : 0;
    return n;
}
} // namespace

// After M mutes the dry siren, the output is what the sends make of the siren and nothing more,
// from the end of the fade that starts in the block after the press, or from that block when
// the voice rested. After M unmutes it, the output is the whole siren again, as if never muted.
TEST (DryMute, NothingOfTheDrySirenIsHeardAfterTheFade)
{
    for (const auto& sound : sounds())
    {
        for (const auto& gesture : gestures())
        {
            Scene scene { std::string (sound.name) + ", " + gesture.name, gesture.seconds, sound.setUp, gesture.steps };
            SCOPED_TRACE (scene.name + ", last M at " + std::to_string ((int) lastMuteMs (gesture)) + " ms");
            const bool endsMuted = muteCount (gesture) % 2 == 1;
            const auto played = render (scene, Play::asPlayed);
            const auto reference = render (scene, endsMuted ? Play::mutedThroughout : Play::neverMuted);

            // A sounding siren fades over 12 ms from the block that takes M in; a resting one
            // has nothing to fade.
            const int pressSample = (int) std::lround (lastMuteMs (gesture) * rate / 1000.0);
            const int takenAt = (pressSample + hostBlock - 1) / hostBlock * hostBlock;
            const int fadeEnd = takenAt + (played.soundingAtLastMute ? fadeSamples : 0) + latency();
            const auto leak = leakAfter (played.out, reference.out, fadeEnd);
            EXPECT_EQ (leak.first, -1) << (endsMuted ? "dry siren heard " : "dry siren missing ")
                                       << ms (leak.first - pressSample) << " to " << ms (leak.last - pressSample)
                                       << " ms after M, peak " << juce::Decibels::gainToDecibels (leak.peak, -200.0f)
                                       << " dBFS";
        }
    }
}

// The mute still fades a sounding voice: the dry siren fades out over 12 ms, one step a sample,
// starting in the block after M.
TEST (DryMute, TheSoundingSirenFadesOverTwelveMilliseconds)
{
    Scene scene { "fade", 0.8, {}, { at (0, pressTrigger()), mutePress (400) } };
    const auto played = render (scene, Play::asPlayed).out;
    const auto muted = render (scene, Play::mutedThroughout).out;
    const int takenAt = (int) std::ceil (0.4 * rate / hostBlock) * hostBlock + latency();
    const auto leak = leakAfter (played, muted, takenAt);
    ASSERT_GE (leak.first, takenAt) << "the fade starts where the press is taken in";
    EXPECT_LE (leak.last, takenAt + fadeSamples) << "the fade ends after 12 ms";

    // The dry siren alone (played minus muted) during the fade is the whole dry siren of a
    // render never muted, scaled by 1 - (k + 1) / 576 at the fade's k-th sample.
    const auto unmuted = render (scene, Play::neverMuted).out;
    for (int k = 0; k < fadeSamples; k += 37)
    {
        const size_t i = (size_t) (takenAt + k);
        const float dry = played[i] - muted[i];
        const float whole = unmuted[i] - muted[i];
        EXPECT_NEAR (dry, whole * (1.0f - (float) (k + 1) / (float) fadeSamples), 1.0e-4f) << "sample " << k << " of the fade";
    }
}
