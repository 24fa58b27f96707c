// The siren panel played as a performer plays it, heard through the processor: TRIGGER
// pressed with the mouse sounds the transistor sweep, its release lets the voice decay, and
// SPIN throws the echo and pulls it back.

#include "ui/UiPaint.h"
#include "SirenRig.h"
#include "support/FactoryRows.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

using sirentest::PanelRig;

namespace
{
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

int factoryRow (const char* name)
{
    return testsupport::factoryRowIndex (RuvoPanel::RUVO_PRESETS, RuvoPanel::NUM_RUVO_PRESETS, name);
}

// The first 16 ms of a tap, rendered a millisecond at a time: the output and the running
// frequency at the end of each millisecond. Then the tap is let go and the voice rings out.
struct Tap
{
    std::vector<float> audio;
    std::vector<float> hz;
};

Tap tap16ms (PanelRig& rig)
{
    Tap t;
    const int perMs = (int) std::lround (rig.host.sampleRate() / 1000.0);
    rig.panel->setSirenButtonFromMidi ("siren_trigger", true);
    for (int ms = 0; ms < 16; ++ms)
    {
        const auto& block = rig.host.renderBlock (perMs);
        t.audio.insert (t.audio.end(), block.getReadPointer (0), block.getReadPointer (0) + perMs);
        t.hz.push_back (rig.synth().currentFreq.load());
    }
    rig.panel->setSirenButtonFromMidi ("siren_trigger", false);
    rig.host.renderSeconds (1.0);
    return t;
}

// Where the output changes sign after it first sounds: the pulse's edges, heard dry.
std::vector<size_t> signChanges (const std::vector<float>& x)
{
    std::vector<size_t> at;
    size_t onset = 0;
    while (onset < x.size() && x[onset] == 0.0f)
        ++onset;
    for (size_t i = onset + 1; i < x.size(); ++i)
        if ((x[i - 1] > 0.0f) != (x[i] > 0.0f))
            at.push_back (i - onset);
    return at;
}
} // namespace

// Stepping from one factory sound to the next with the arrows: the first tap after the step
// holds the new sound's pitch from its first millisecond, as the same sound tapped again does;
// nothing glides over from the sound before. Both sends at 0, so the voice is heard dry and the
// output's sign changes are the pulse's edges. Each row's sound holds its pitch (route OFF, or
// a square too shallow to sweep).
TEST (SirenPanelAudio, TheFirstNoteAfterAPresetStepStartsAtItsOwnPitch)
{
    const struct
    {
        const char* from;
        const char* to;
        double width;  // the pulse width the voice plays
    } steps[] = {
        { "DOT HI", "DEEP PULSER", 0.47 },
        { "DEEP PULSER", "DOT HI", 0.47 },
        { "DUB RAY TWO", "DUB RAY ONE", 0.47 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.from) + " -> " + step.to);
        PanelRig rig;
        auto& p = *rig.panel;
        p.delaySendKnob->slider.setValue (0.0, juce::sendNotificationSync);
        p.reverbSendKnob->slider.setValue (0.0, juce::sendNotificationSync);

        const int from = factoryRow (step.from), to = factoryRow (step.to);
        p.applyRuvoFactory (from);
        tap16ms (rig);
        ASSERT_EQ (rig.synth().envLevel.load(), 0.0f) << "the voice has rung out";

        (to == from + 1 ? p.nextPresetButton : p.prevPresetButton).onClick();
        ASSERT_EQ (p.presetButton.getButtonText(), step.to);
        const auto first = tap16ms (rig);
        const auto again = tap16ms (rig);

        const double hz = RuvoPanel::RUVO_PRESETS[to].ruPitch;
        for (size_t ms = 0; ms < first.hz.size(); ++ms)
            EXPECT_NEAR (first.hz[ms], hz, 0.001 * hz) << "after " << ms + 1 << " ms";

        // A note takes its oscillator from where the last one left it, so its edges may fall
        // anywhere in the first cycle; from there on they lie as far apart as the same sound
        // tapped again puts them: a pulse of this width at this pitch from the first edge on.
        const auto edges = signChanges (first.audio), cleanEdges = signChanges (again.audio);
        const double sampleRate = rig.host.sampleRate();
        ASSERT_GE (edges.size(), 2u);
        ASSERT_GE (cleanEdges.size(), 2u);
        EXPECT_LE ((double) edges.front() / sampleRate, 1.0 / hz + 0.2e-3) << "an edge within the first cycle";
        const auto gap = [] (const std::vector<size_t>& e, size_t i) { return (double) e[i + 1] - (double) e[i]; };
        const double high = step.width * sampleRate / hz, low = (1.0 - step.width) * sampleRate / hz;
        for (size_t i = 0; i + 1 < edges.size(); ++i)
        {
            const double g = gap (edges, i);
            EXPECT_TRUE (std::fabs (g - high) <= 2.0 || std::fabs (g - low) <= 2.0) << "edges " << i << " and " << i + 1 << " are " << g << " apart";
        }
        for (size_t i = 0; i + 1 < cleanEdges.size(); ++i)
        {
            const double g = gap (cleanEdges, i);
            EXPECT_TRUE (std::fabs (g - high) <= 2.0 || std::fabs (g - low) <= 2.0) << "tapped again: edges " << i << " and " << i + 1 << " are " << g << " apart";
        }
    }
}

TEST (SirenPanelAudio, TriggerPlaysTheTransistorSweepAndReleaseDecays)
{
    PanelRig rig;
    auto& s = rig.synth();

    rig.pressTrigger();
    EXPECT_TRUE (s.active.load());
    rig.host.renderSeconds (1.5);

    // The first factory row sweeps between about 276 and 680 Hz, as the engine's own default.
    float lo = 1.0e9f, hi = 0.0f;
    std::vector<float> playing;
    for (int b = 0; b < 3000; ++b)
    {
        const auto& block = rig.host.renderBlock (32);
        playing.insert (playing.end(), block.getReadPointer (0), block.getReadPointer (0) + 32);
        lo = std::min (lo, s.currentFreq.load());
        hi = std::max (hi, s.currentFreq.load());
    }
    EXPECT_NEAR (lo, 276.0f, 4.0f);
    EXPECT_NEAR (hi, 680.0f, 4.0f);
    EXPECT_TRUE (s.ruGate.load());
    EXPECT_EQ (s.envLevel.load(), 1.0f);
    const double playingLevel = rms (playing, 0, playing.size());
    EXPECT_GT (playingLevel, 0.05);
    EXPECT_TRUE (testsupport::allFinite (playing));

    rig.releaseTrigger();
    // The voice's release is 0.3 s; after 0.5 s it is silent.
    const auto tail = rig.host.renderSeconds (0.5);
    EXPECT_FALSE (s.active.load()) << "the engine closed the gate at the release";
    EXPECT_EQ (s.envLevel.load(), 0.0f);
    // The first 10 ms still carry the voice; what follows falls away with the echo and springs.
    const auto after = rig.host.renderSeconds (4.0);
    EXPECT_GT (rms (tail, 0, 480), 0.5 * playingLevel);
    EXPECT_LT (rms (after, after.size() - 24000, after.size()), 0.05 * playingLevel);
}

TEST (SirenPanelAudio, SpinThrowsTheEchoAndPullsItBack)
{
    // The same short note twice, once with SPIN held after it; the echo alone is heard
    // (no reverb send), so the tails compare the echo loop.
    auto play = [] (bool spin, std::vector<float>& heldTail, DelayProcessor** echo)
    {
        auto rig = std::make_unique<PanelRig>();
        rig->panel->reverbSendKnob->slider.setValue (0.0, juce::sendNotificationSync);
        rig->panel->setSirenButtonFromMidi ("siren_trigger", true);
        rig->host.renderSeconds (0.15);
        rig->panel->setSirenButtonFromMidi ("siren_trigger", false);
        if (spin)
            rig->panel->setSirenButtonFromMidi ("siren_spin", true);
        rig->host.renderSeconds (2.5);
        heldTail = rig->host.renderSeconds (0.5);
        if (echo != nullptr)
            *echo = &rig->delay();
        return rig;
    };

    std::vector<float> plainTail, spunTail;
    auto plain = play (false, plainTail, nullptr);
    DelayProcessor* d = nullptr;
    auto spun = play (true, spunTail, &d);

    // While SPIN is held the loop runs at 1.1: the repeats do not die away.
    EXPECT_TRUE (d->enabled.load());
    EXPECT_FLOAT_EQ (d->feedbackSmoother.getTargetValue(), 1.1f);
    const double plainLevel = rms (plainTail, 0, plainTail.size());
    const double spunLevel = rms (spunTail, 0, spunTail.size());
    EXPECT_GT (spunLevel, 0.02);
    EXPECT_GT (spunLevel, 20.0 * plainLevel);
    EXPECT_TRUE (testsupport::allFinite (spunTail));

    // Released: the loop glides down to the feedback it had before, over 1.6 s, not at once.
    const float before = plain->delay().feedback.load();
    spun->panel->setSirenButtonFromMidi ("siren_spin", false);
    spun->host.renderSeconds (0.4);
    EXPECT_FLOAT_EQ (d->appliedFeedbackRamp, 1.6f);
    EXPECT_FLOAT_EQ (d->feedbackSmoother.getTargetValue(), before);
    const float midGlide = d->feedbackSmoother.getCurrentValue();
    EXPECT_GT (midGlide, before + 0.5f * (1.1f - before)); // 0.4 s of a 1.6 s glide from 1.1
    EXPECT_LT (midGlide, 1.1f);
    spun->host.renderSeconds (1.3);
    EXPECT_FLOAT_EQ (d->feedbackSmoother.getCurrentValue(), before);
    const auto pulledBack = spun->host.renderSeconds (4.0);
    EXPECT_LT (rms (pulledBack, pulledBack.size() - 24000, pulledBack.size()), 0.1 * spunLevel);
}

TEST (SirenPanelAudio, Gallery)
{
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    PanelRig rig;
    auto& panel = *rig.panel;
    auto dir = uitest::testOutputDir ("gallery");

    panel.expanded = true;
    panel.setSize (1424, 216);
    const auto expandedImg = uitest::snapshot (panel);
    EXPECT_TRUE (uitest::writePng (expandedImg, dir.getChildFile ("siren_panel_expanded_1424x216.png")));
    EXPECT_FALSE (panel.ruvoPanel->getBounds().isEmpty());
    EXPECT_FALSE (panel.delaySendKnob->getBounds().isEmpty());
    EXPECT_TRUE (panel.triggerButton.getBounds().isEmpty());

    panel.expanded = false;
    panel.setSize (1424, 40);
    const auto collapsedImg = uitest::snapshot (panel);
    EXPECT_TRUE (uitest::writePng (collapsedImg, dir.getChildFile ("siren_panel_collapsed_1424x40.png")));
    EXPECT_FALSE (panel.triggerButton.getBounds().isEmpty());
    EXPECT_TRUE (panel.ruvoPanel->getBounds().isEmpty());
    EXPECT_FALSE (uitest::allTransparent (collapsedImg));
}
