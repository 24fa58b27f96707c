// The siren panel's own controls: what its construction writes, TRIGGER, HOLD, SPIN and the
// send buttons, the engine switch, the refresh from the voice and the transistor presets.

#include "SirenRig.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using sirentest::click;
using sirentest::PanelRig;

// Every value is compared exactly, so each expected float must be the very value construction
// stores. ruPitch 250, ruRoute 2, ruPW 0.47 and volume 0.7 are the "CLASSIC WAIL" row 0 values
// that FactoryRowsHoldTheDesignedValues also checks. ruDrive 4 is the drive that every factory
// load in these files sets.
TEST (SirenPanel, FreshProcessorGetsTheStartSound)
{
    PanelRig rig;
    auto& s = rig.synth();

    // Engine 1 is the engine that shows the transistor panel and hides the classic pitch knob,
    // which the visibility checks below expect.
    EXPECT_EQ (s.engine.load(), 1);
    EXPECT_EQ (s.ruPitch.load(), 250.0f);
    EXPECT_EQ (s.ruDrive.load(), 4.0f);
    EXPECT_EQ (s.ruPW.load(), 0.47f);
    EXPECT_EQ (s.ruRoute.load(), 2);
    EXPECT_EQ (s.volume.load(), 0.7f);
    EXPECT_EQ (s.pitch.load(), 150.0f);
    EXPECT_EQ (s.modRate.load(), 0.35f);
    EXPECT_EQ (s.modDepth.load(), 24.0f);
    EXPECT_EQ (s.tone.load(), 0.35f);
    EXPECT_EQ (s.mode.load(), 2);
    EXPECT_EQ (s.lfoWave.load(), 0);
    EXPECT_EQ (s.tremRate.load(), 0.0f);
    EXPECT_EQ (s.tremDepth.load(), 0.0f);
    EXPECT_TRUE (rig.delay().enabled.load());
    EXPECT_EQ (rig.panel->presetButton.getButtonText(), "CLASSIC WAIL");
    EXPECT_EQ (rig.panel->currentPresetName, "CLASSIC WAIL");
    EXPECT_EQ (rig.panel->ruvoPresetIndex, 0);

    // The sends are not the panel's to write at construction.
    EXPECT_EQ (rig.proc().audioEngine.delaySend.load(), 1.0f);
    EXPECT_EQ (rig.proc().audioEngine.reverbSend.load(), 0.75f);

    // Controls start as built: pulse wave and sine LFO selected, sends on, transistor panel shown.
    EXPECT_TRUE (rig.panel->waveButtons[SirenPanel::wavePulse]->selected);
    EXPECT_TRUE (rig.panel->lfoWaveButtons[SirenPanel::waveSine]->selected);
    EXPECT_TRUE (rig.panel->delaySendButton.getToggleState());
    EXPECT_TRUE (rig.panel->reverbSendButton.getToggleState());
    EXPECT_TRUE (rig.panel->ruvoPanel->isVisible());
    EXPECT_FALSE (rig.panel->pitchKnob->isVisible());
    EXPECT_TRUE (rig.panel->engineButton.getToggleState());
    EXPECT_FALSE (rig.panel->engine2Button.getToggleState());
    // The panel's 50 ms timer runs from construction on. ALatchedHoldOutlastsEveryOtherSource
    // calls its callback directly instead of waiting for it.
    EXPECT_TRUE (rig.panel->isTimerRunning());
    EXPECT_EQ (rig.panel->getTimerInterval(), 50);
}

// Right after construction, with no timer callback run, both the delay's flag and the mini delay
// strip's enable button read on.
TEST (SirenPanel, ConstructionSwitchesAnEchoThatWasOffOn)
{
    testsupport::HostHarness host;
    auto& p = host.processor();
    p.delay.enabled.store (false);
    SirenPanel panel (p.synth, p.audioEngine);
    EXPECT_TRUE (p.delay.enabled.load());
    EXPECT_TRUE (panel.miniDelay->enableButton.getToggleState());
}

// The engine, the LFO phase, the sweep position and the done flag are placed by hand before the
// panel exists, so any reset seen afterwards comes from construction.
TEST (SirenPanel, ConstructionRestartsTheLfoAndSweepOnTheAudioThread)
{
    testsupport::HostHarness host;
    auto& p = host.processor();
    p.synth.setEngine (0);
    p.synth.lfoPhase = 1.3;
    p.synth.sweepPos = 0.6;
    p.synth.sweepDone = true;
    SirenPanel panel (p.synth, p.audioEngine);

    // The panel never writes the running state itself; the next block takes the reset.
    EXPECT_EQ (p.synth.lfoPhase, 1.3);
    // One rendered block is enough for the reset to land: the sweep is back at 0 and no longer
    // done, and the LFO is within 0.001 of its start instead of at 1.3.
    host.renderBlock (1);
    EXPECT_EQ (p.synth.sweepPos, 0.0);
    EXPECT_FALSE (p.synth.sweepDone);
    EXPECT_LT (p.synth.lfoPhase, 0.001);
}

// The same script runs once for each send. The ternaries pick that case's button, knob and engine
// send, and a fresh rig per case keeps the first case's level out of the second.
TEST (SirenPanel, SendButtonsMuteAroundTheLevelLastSet)
{
    struct Case
    {
        const char* name;
        bool reverb;
    };
    for (auto c : { Case { "delay", false }, Case { "reverb", true } })
    {
        SCOPED_TRACE (c.name);
        PanelRig rig;
        auto& button = c.reverb ? rig.panel->reverbSendButton : rig.panel->delaySendButton;
        auto& knob = c.reverb ? *rig.panel->reverbSendKnob : *rig.panel->delaySendKnob;
        auto& send = c.reverb ? rig.proc().audioEngine.reverbSend : rig.proc().audioEngine.delaySend;

        // With sendNotificationSync the slider's listeners run before setValue returns, so the
        // send can be checked on the next line.
        knob.slider.setValue (0.4, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (send.load(), 0.4f);

        // Muting writes 0 to the send and "0%" to the readout, yet the knob keeps 0.4, which the
        // unmute then reads back.
        click (button); // off
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (send.load(), 0.0f);
        EXPECT_EQ (knob.valueLabel.getText(), "0%");

        click (button); // on
        EXPECT_FLOAT_EQ (send.load(), 0.4f);
        EXPECT_EQ (knob.valueLabel.getText(), "40%");

        // A knob move while muted writes its level at once and lights the button again.
        click (button); // off, then the knob moves while muted: the mute is over
        knob.slider.setValue (0.7, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (send.load(), 0.7f);
        EXPECT_TRUE (button.getToggleState());

        // This mute and unmute brings back 0.7, the knob's latest level, not the 0.4 from before
        // the first mute.
        click (button); // off and on again: the level set last comes back
        EXPECT_EQ (send.load(), 0.0f);
        click (button);
        EXPECT_FLOAT_EQ (send.load(), 0.7f);
        EXPECT_DOUBLE_EQ (knob.slider.getValue(), 0.7);
    }
}

// The readout rounds to the nearest percent. 0.999 shows "100%" where cutting off would show
// "99%". 0.45f, which as a double is a little under 0.45, still shows "45%". 0.004 is 0.4 percent
// and shows "0%".
TEST (SirenPanel, SendKnobTextAndUninstalledCallback)
{
    const struct { double level; const char* text; } cases[] = {
        { 0.0, "0%" }, { 0.999, "100%" }, { 1.0, "100%" }, { 0.29, "29%" }, { 0.4, "40%" }, { 0.45f, "45%" }, { 0.004, "0%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SirenPanel::sendPercentText (c.level), c.text) << c.level;

    // Before the editor installs its callbacks a knob move only changes the readout.
    testsupport::HostHarness host;
    auto& p = host.processor();
    SirenPanel panel (p.synth, p.audioEngine);
    panel.delaySendKnob->slider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (panel.delaySendKnob->valueLabel.getText(), "25%");
    EXPECT_EQ (p.audioEngine.delaySend.load(), 1.0f);
}

// Each row gives a knob's ID, its slider's range and the value a double-click returns to. Every
// knob must also share the "dots" slider ID, the name on top and one thumb colour.
TEST (SirenPanel, KnobsShareOneLookAndCarryTheirIds)
{
    PanelRig rig;
    auto& p = *rig.panel;
    const struct { KnobComponent* knob; const char* id; double min, max, start; } knobs[] = {
        { p.pitchKnob.get(), "siren_pitch", 0, 11, 6 },       { p.rateKnob.get(), "siren_rate", 0, 11, 5 },
        { p.depthKnob.get(), "siren_mod_depth", 0, 24, 24 },  { p.toneKnob.get(), "siren_tone", 0, 1, 0.5 },
        { p.glideKnob.get(), "siren_glide", 0, 0.5, 0.08 },   { p.decayKnob.get(), "siren_decay", 0.01, 5, 0.3 },
        { p.wobRateKnob.get(), "siren_wob_rate", 0.1, 30, 5 }, { p.wobbleKnob.get(), "siren_wobble", 0, 12, 0 },
        { p.volumeKnob.get(), "siren_volume", 0, 1, 0.75 },   { p.delaySendKnob.get(), "siren_dly_send", 0, 1, 1 },
        { p.reverbSendKnob.get(), "siren_rvb_send", 0, 1, 0.75 },
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.id);
        EXPECT_EQ (k.knob->getComponentID(), k.id);
        EXPECT_EQ (k.knob->slider.getComponentID(), "dots");
        EXPECT_TRUE (k.knob->nameOnTop);
        EXPECT_EQ (k.knob->slider.findColour (juce::Slider::thumbColourId), juce::Colour (0xff74cc3e));
        EXPECT_EQ (k.knob->slider.getMinimum(), k.min);
        EXPECT_EQ (k.knob->slider.getMaximum(), k.max);
        EXPECT_DOUBLE_EQ (k.knob->slider.getDoubleClickReturnValue(), k.start);
    }
    // These three knobs draw their names in a fully transparent colour, so the label exists but is
    // not seen.
    for (auto* k : { p.delaySendKnob.get(), p.reverbSendKnob.get(), p.volumeKnob.get() })
        EXPECT_EQ (k->nameLabel.findColour (juce::Label::textColourId).getAlpha(), 0);
    // The decay slider runs from 0.01 to 5, so a linear scale would put its midpoint at 2.505;
    // landing on 0.5 means the scale is skewed.
    EXPECT_NEAR (p.decayKnob->slider.proportionOfLengthToValue (0.5), 0.5, 1e-9);
}

//==============================================================================
// Presses by component ID, as the editor's keys, pads and learned controls make them.

namespace
{
struct Step
{
    const char* id;
    bool down;
};

// The state a case must end in: whether the voice sounds, whether HOLD is latched, and whether the
// HOLD and TRIGGER buttons are lit.
struct Expect
{
    bool active, holdLatched, holdLit, triggerLit;
};
} // namespace

// Each case replays its steps on a fresh rig. IDs match exactly and with case, so upper case,
// mixed case, a trailing space, an empty ID and an unknown ID are all ignored. Sent by ID, HOLD
// follows its key: its release unlatches, and the gate then stays open only while TRIGGER is still
// down.
TEST (SirenPanel, TriggerAndHoldByIdDriveTheGate)
{
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        Expect after;
    } cases[] = {
        { "trigger press opens", { { "siren_trigger", true } }, { true, false, false, true } },
        { "trigger release closes", { { "siren_trigger", true }, { "siren_trigger", false } }, { false, false, false, false } },
        { "release while held keeps sounding",
          { { "siren_hold", true }, { "siren_trigger", true }, { "siren_trigger", false } }, { true, true, true, false } },
        { "hold press opens", { { "siren_hold", true } }, { true, true, true, false } },
        { "hold release leaves the gate to the held trigger",
          { { "siren_trigger", true }, { "siren_hold", true }, { "siren_hold", false } }, { true, false, false, true } },
        { "wrong case does nothing", { { "SIREN_TRIGGER", true }, { "Siren_Hold", true }, { "siren_trigger ", true } },
          { false, false, false, false } },
        { "empty and unknown ids do nothing", { { "", true }, { "siren_nothing", true } }, { false, false, false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PanelRig rig;
        for (const auto& s : c.steps)
            rig.panel->setSirenButtonFromMidi (s.id, s.down);
        rig.host.renderSeconds (0.05); // past a press's shortest hold: the engine closes what nothing holds
        EXPECT_EQ (rig.synth().active.load(), c.after.active);
        EXPECT_EQ (rig.panel->holdLatched, c.after.holdLatched);
        EXPECT_EQ (rig.panel->holdButton.getToggleState(), c.after.holdLit);
        EXPECT_EQ (rig.panel->triggerButton.getToggleState(), c.after.triggerLit);
        EXPECT_FALSE (rig.panel->spinHeld);
    }
}

TEST (SirenPanel, SpinThrowsTheEchoAndPullsBackToTheFeedbackItFound)
{
    PanelRig rig;
    auto& d = rig.delay();
    d.enabled.store (false);
    d.setFeedback (0.8f);
    rig.panel->miniDelay->timerCallback(); // the strip has seen the echo go off

    // The press turns the echo on, lights SPIN and the strip's button, and throws the feedback to
    // 1.1 over a 0.05 ramp, keeping the 0.8 it found.
    rig.panel->setSirenButtonFromMidi ("siren_spin", true);
    EXPECT_TRUE (rig.panel->spinHeld);
    EXPECT_TRUE (rig.panel->spinButton.getToggleState());
    EXPECT_TRUE (d.enabled.load());
    EXPECT_TRUE (rig.panel->miniDelay->enableButton.getToggleState());
    EXPECT_FLOAT_EQ (d.feedback.load(), 1.1f);
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.05f);

    // A second press while held (key and pad together) keeps what the first one found.
    rig.panel->setSirenButtonFromMidi ("siren_spin", true);

    // The release returns the feedback to the 0.8 the first press found, over a longer 1.6 ramp.
    // Had the second press stored what it found, the feedback would stay at 1.1.
    rig.panel->setSirenButtonFromMidi ("siren_spin", false);
    EXPECT_FALSE (rig.panel->spinHeld);
    EXPECT_FALSE (rig.panel->spinButton.getToggleState());
    EXPECT_TRUE (d.enabled.load()); // the echo stays on
    EXPECT_FLOAT_EQ (d.feedback.load(), 0.8f); // not the hidden strip's 0.35
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 1.6f);

    // A release without a press, and a wrongly cased SPIN, leave the echo alone.
    d.setFeedback (0.5f);
    rig.panel->setSirenButtonFromMidi ("siren_spin", false);
    rig.panel->setSirenButtonFromMidi ("Siren_Spin", true);
    // Only the unpaired release and the miscased press ran after setFeedback, so the 0.5 and the
    // 0.05 ramp seen here are what setFeedback left.
    EXPECT_FALSE (rig.panel->spinHeld);
    EXPECT_FLOAT_EQ (d.feedback.load(), 0.5f);
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.05f);
}

// Every press restarts the sweep at its start phase, also one that finds the gate open; the
// envelope takes its attack from where it stands, so a voice that sounds goes on sounding.
TEST (SirenPanel, TriggerByIdRestartsTheSweepEveryPressWithoutSilencingTheVoice)
{
    PanelRig rig;
    auto& s = rig.synth();
    // A start phase of 0.5 lets a restart be told apart from a phase that merely reads 0.
    s.lfoStartPh.store (0.5f);

    rig.panel->setSirenButtonFromMidi ("siren_trigger", true);
    rig.host.renderSeconds (0.2);
    EXPECT_GT (s.envLevel.load(), 0.99f);
    EXPECT_NEAR (s.lfoPhase, 0.5, 1.0e-3); // LFO restarted at its start phase

    // No audio runs between blocks here, so the test may place the voice state itself.
    s.lfo2Phase = 0.3;
    s.lfoPhase = 1.7;
    const double sweepPhase = s.transistor.lfoPhase;
    // The sweep must have moved off 0 already, or the later check below 0.001 would pass without
    // any restart.
    ASSERT_GT (sweepPhase, 0.01);

    rig.panel->setSirenButtonFromMidi ("siren_trigger", true); // again, without a release
    EXPECT_DOUBLE_EQ (s.lfoPhase, 1.7); // nothing written from this thread
    // The block after the second press carries out its restart. It resets the LFO, the second LFO
    // and the transistor sweep together, while the envelope stays where it stands.
    rig.host.renderBlock (24);
    EXPECT_GT (s.envLevel.load(), 0.99f); // the voice is not silenced
    EXPECT_NEAR (s.lfoPhase, 0.5, 1.0e-3); // restarted at the start phase
    EXPECT_LT (s.lfo2Phase, 0.01); // with the second LFO
    EXPECT_LT (s.transistor.lfoPhase, 0.001); // and the transistor's sweep
    EXPECT_TRUE (s.active.load());
}

// HOLD is latched first, so the gate is already open when the mouse presses TRIGGER. The press
// still restarts the LFO. One block lands it exactly on 0.25, a float that converts to the double
// 0.25 with no error.
TEST (SirenPanel, TriggerMouseRestartsTheLfoEveryPressEvenWhileHeld)
{
    PanelRig rig;
    auto& s = rig.synth();
    s.lfoStartPh.store (0.25f);
    click (rig.panel->holdButton);
    ASSERT_TRUE (rig.panel->holdLatched);
    rig.host.renderSeconds (0.1);
    s.lfoPhase = 1.5;

    rig.pressTrigger();
    rig.host.renderBlock (1);
    EXPECT_DOUBLE_EQ (s.lfoPhase, 0.25);
    EXPECT_GT (s.envLevel.load(), 0.9f); // the mouse press does not reset the envelope

    rig.releaseTrigger();
    EXPECT_TRUE (s.active.load()); // HOLD keeps it
}

// Latching HOLD while TRIGGER is down must not restart the LFO, which keeps its placed 1.5.
// Unlatching leaves the gate to TRIGGER, so the voice sounds until TRIGGER is released and 50 ms
// of audio have run.
TEST (SirenPanel, HoldClickedWhileTriggerHeldDoesNotRestart)
{
    PanelRig rig;
    auto& s = rig.synth();
    rig.pressTrigger();
    rig.host.renderSeconds (0.1);
    s.lfoPhase = 1.5;
    click (rig.panel->holdButton);
    rig.host.renderBlock (1);
    EXPECT_DOUBLE_EQ (s.lfoPhase, 1.5);
    EXPECT_TRUE (rig.panel->holdLatched);

    click (rig.panel->holdButton); // unlatched: the held TRIGGER keeps the gate open
    rig.host.renderSeconds (0.05);
    EXPECT_TRUE (s.active.load());
    rig.releaseTrigger();
    rig.host.renderSeconds (0.05);
    EXPECT_FALSE (s.active.load());
}

// Nothing but the performer ends the latch: the trigger's presses and releases, by ID and with
// the mouse, leave it latched and sounding, and so does the panel's timer.
TEST (SirenPanel, ALatchedHoldOutlastsEveryOtherSource)
{
    PanelRig rig;
    click (rig.panel->holdButton);
    rig.panel->setSirenButtonFromMidi ("siren_trigger", true);
    rig.panel->setSirenButtonFromMidi ("siren_trigger", false);
    rig.pressTrigger();
    rig.releaseTrigger();
    rig.host.renderSeconds (0.1);
    rig.panel->timerCallback();
    EXPECT_TRUE (rig.synth().active.load());
    EXPECT_TRUE (rig.panel->holdLatched);
    EXPECT_TRUE (rig.panel->holdButton.getToggleState());
}

//==============================================================================
TEST (SirenPanel, RefreshMovesControlsToTheVoiceAndWritesNothing)
{
    struct Case
    {
        float pitch, modRate, depth;
        int pitchIndex, rateIndex;
        double depthShown;
    };
    const Case cases[] = {
        { 300.0f, 0.35f, 30.0f, 7, 0, 24.0 },  // 277 is 23 Hz away, 330 is 30
        { 104.0f, 0.625f, 12.0f, 1, 1, 12.0 }, // ties go to the lower index
        { 10000.0f, 100.0f, -3.0f, 11, 11, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pitch);
        PanelRig rig;
        auto& s = rig.synth();
        s.pitch.store (c.pitch);
        s.modRate.store (c.modRate);
        s.modDepth.store (c.depth);
        s.waveform.store (1);
        s.subOn.store (true);
        s.lfoWave.store (2);
        s.modDestFlags.store (SirenPanel::modToAmp);
        s.mode.store (SirenPanel::manualMode);
        s.lfoRetrig.store (false);
        s.lfo2Rate.store (7.5f);
        rig.proc().audioEngine.delaySend.store (0.3f);
        rig.proc().audioEngine.reverbSend.store (0.6f);

        rig.panel->refreshFromProcessor();

        auto& p = *rig.panel;
        EXPECT_EQ (p.pitchKnob->slider.getValue(), c.pitchIndex);
        EXPECT_EQ (p.rateKnob->slider.getValue(), c.rateIndex);
        EXPECT_EQ (p.depthKnob->slider.getValue(), c.depthShown);
        EXPECT_NEAR (p.wobRateKnob->slider.getValue(), 7.5, 1e-6);
        EXPECT_NEAR (p.delaySendKnob->slider.getValue(), 0.3, 1e-6);
        EXPECT_EQ (p.delaySendKnob->valueLabel.getText(), "30%");
        EXPECT_NEAR (p.reverbSendKnob->slider.getValue(), 0.6, 1e-6);
        EXPECT_TRUE (p.waveButtons[1]->selected);
        EXPECT_FALSE (p.waveButtons[3]->selected);
        EXPECT_TRUE (p.waveButtons[SirenPanel::subSelector]->selected);
        EXPECT_TRUE (p.lfoWaveButtons[2]->selected);
        EXPECT_FALSE (p.lfoWaveButtons[0]->selected);
        EXPECT_FALSE (p.modPitchButton.getToggleState());
        EXPECT_TRUE (p.modAmpButton.getToggleState());
        EXPECT_TRUE (p.manualButton.getToggleState());
        EXPECT_FALSE (p.retrigButton.getToggleState());

        // Nothing went back into the voice or the sends.
        EXPECT_EQ (s.pitch.load(), c.pitch);
        EXPECT_EQ (s.modDepth.load(), c.depth);
        EXPECT_EQ (s.mode.load(), SirenPanel::manualMode);
        EXPECT_EQ (s.modDestFlags.load(), SirenPanel::modToAmp);
        EXPECT_EQ (rig.proc().audioEngine.delaySend.load(), 0.3f);
        // The refresh leaves the preset name alone, even though the voice no longer matches
        // "CLASSIC WAIL".
        EXPECT_EQ (p.presetButton.getButtonText(), "CLASSIC WAIL");
    }
}

TEST (SirenPanel, UpdateEngineUiShowsOneEnginesControls)
{
    PanelRig rig;
    auto& p = *rig.panel;
    // Counts how many of six classic controls are visible: 6 means all shown, 0 means all hidden.
    auto classicShown = [&p]
    {
        int shown = 0;
        for (juce::Component* c : { (juce::Component*) p.pitchKnob.get(), (juce::Component*) p.wobbleKnob.get(),
                                    (juce::Component*) p.waveButtons[0], (juce::Component*) p.lfoWaveButtons[3],
                                    (juce::Component*) &p.modPitchButton, (juce::Component*) &p.bendButton })
            shown += c->isVisible() ? 1 : 0;
        return shown;
    };

    // Each of 0, 5 and -1 gets the classic controls and the second engine button, not just engine
    // 0.
    for (int engine : { 0, 5, -1 })
    {
        SCOPED_TRACE (engine);
        rig.synth().engine.store (engine);
        p.updateEngineUI();
        EXPECT_EQ (classicShown(), 6);
        EXPECT_FALSE (p.ruvoPanel->isVisible());
        EXPECT_FALSE (p.engineButton.getToggleState());
        EXPECT_TRUE (p.engine2Button.getToggleState());
    }

    // Engine 1 hides all six, shows the transistor panel with the stored 900 in its frequency
    // knob, and keeps TRIGGER visible.
    rig.synth().engine.store (1);
    rig.synth().ruPitch.store (900.0f);
    p.updateEngineUI();
    EXPECT_EQ (classicShown(), 0);
    EXPECT_TRUE (p.ruvoPanel->isVisible());
    EXPECT_EQ (p.ruvoPanel->frequencyKnob->slider.getValue(), 900.0);
    EXPECT_TRUE (p.engineButton.getToggleState());
    EXPECT_TRUE (p.triggerButton.isVisible()); // outside the engine's list
}

// The 27 factory rows are numbered 0 to 26, so 27 is the first index past the end. Row 4, engine 0
// and a ruPitch of 1234 are set first, so any write would show in the engine, the pitch, the index
// or the name.
TEST (SirenPanel, ApplyRuvoFactory)
{
    // Out of range: nothing at all changes.
    for (int index : { 27, -1, 1000 })
    {
        PanelRig rig;
        auto& s = rig.synth();
        rig.panel->applyRuvoFactory (4);
        s.setEngine (0);
        s.ruPitch.store (1234.0f);
        rig.panel->applyRuvoFactory (index);
        EXPECT_EQ (s.engine.load(), 0);
        EXPECT_EQ (s.ruPitch.load(), 1234.0f);
        EXPECT_EQ (rig.panel->ruvoPresetIndex, 4);
        EXPECT_EQ (rig.panel->presetButton.getButtonText(), "SIREN ALARM");
    }

    // With the transistor engine already selected the held wails stay.
    {
        PanelRig rig;
        auto& s = rig.synth();
        s.wailFast.store (true);
        s.wailSlow.store (true);
        s.ruGate.store (true);
        s.ruDrive.store (7.0f);
        // Row 11 "DIVE" puts a drive of 7 back to 4 and writes its fall of 10400 to the voice and
        // the fall knob. With engine 1 already chosen, both wails and the gate stay on.
        rig.panel->applyRuvoFactory (11);
        EXPECT_TRUE (s.wailFast.load());
        EXPECT_TRUE (s.wailSlow.load());
        EXPECT_TRUE (s.ruGate.load());
        EXPECT_EQ (s.ruDrive.load(), 4.0f);
        EXPECT_EQ (s.ruFall.load(), 10400.0f);
        EXPECT_EQ (rig.panel->ruvoPanel->fallKnob->slider.getValue(), 10400.0);
        EXPECT_EQ (rig.panel->presetButton.getButtonText(), "DIVE");
    }

    // From another engine: selected, wails and gate cleared, rise and dive kept, panel shown.
    {
        PanelRig rig;
        auto& s = rig.synth();
        s.setEngine (0);
        rig.panel->updateEngineUI();
        s.wailFast.store (true);
        s.wailSlow.store (true);
        s.ruGate.store (true);
        s.riseHold.store (true);
        s.diveHold.store (true);
        rig.panel->applyRuvoFactory (0);
        EXPECT_EQ (s.engine.load(), 1);
        EXPECT_FALSE (s.wailFast.load());
        EXPECT_FALSE (s.wailSlow.load());
        EXPECT_FALSE (s.ruGate.load());
        EXPECT_TRUE (s.riseHold.load());
        EXPECT_TRUE (s.diveHold.load());
        EXPECT_TRUE (rig.panel->ruvoPanel->isVisible());
        EXPECT_FALSE (rig.panel->pitchKnob->isVisible());
    }
}

// A few factory rows as the sound designer's table gives them, reached through the panel and
// through the host's program list.
TEST (SirenPanel, FactoryRowsHoldTheDesignedValues)
{
    const struct
    {
        int row;
        const char* name;
        int route;
        float pitch, depth, rate, charge, fall, pw, tone, volume;
    } rows[] = {
        { 0, "CLASSIC WAIL", 2, 250.0f, 17.5f, 1.23f, 100.0f, 440.0f, 0.47f, 4000.0f, 0.7f },
        { 7, "DEEP PULSER", 1, 92.0f, 0.0f, 3.2f, 10.0f, 10.0f, 0.97f, 3200.0f, 0.72f },
        { 12, "DIP N RISE", 2, 50.0f, 43.5f, 0.05f, 3000.0f, 6000.0f, 0.47f, 3800.0f, 0.66f },
        { 13, "DUB RAY ONE", 0, 183.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3600.0f, 0.7f },
        { 26, "PURE TONE MID", 0, 272.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3900.0f, 0.67f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        PanelRig viaPanel;
        viaPanel.synth().setEngine (0);
        viaPanel.panel->applyRuvoFactory (r.row);
        EXPECT_EQ (viaPanel.panel->presetButton.getButtonText(), r.name);

        testsupport::HostHarness viaHost;
        viaHost.processor().synth.setEngine (0);
        viaHost.processor().setCurrentProgram (r.row + 1);
        EXPECT_EQ (viaHost.processor().getProgramName (r.row + 1), r.name);

        // The same exact checks run on both voices, so the two paths must agree with the table and
        // with each other.
        for (auto* v : { &viaPanel.synth(), &viaHost.processor().synth })
        {
            EXPECT_EQ (v->engine.load(), 1);
            EXPECT_EQ (v->ruRoute.load(), r.route);
            EXPECT_EQ (v->ruPitch.load(), r.pitch);
            EXPECT_EQ (v->ruDepth.load(), r.depth);
            EXPECT_EQ (v->ruRate.load(), r.rate);
            EXPECT_EQ (v->ruCharge.load(), r.charge);
            EXPECT_EQ (v->ruFall.load(), r.fall);
            EXPECT_EQ (v->ruPW.load(), r.pw);
            EXPECT_EQ (v->ruTone.load(), r.tone);
            EXPECT_EQ (v->ruDrive.load(), 4.0f);
            EXPECT_EQ (v->volume.load(), r.volume);
        }
    }
}

// Only the shown name is clamped: 40 shows row 26's name and -3 shows row 0's, while
// ruvoPresetIndex keeps the stored value unclamped.
TEST (SirenPanel, ShowActivePresetNameClampsTheIndex)
{
    PanelRig rig;
    auto& p = *rig.panel;
    const struct { int index; const char* name; } cases[] = {
        { 26, "PURE TONE MID" }, { 40, "PURE TONE MID" }, { -3, "CLASSIC WAIL" }, { 7, "DEEP PULSER" },
    };
    for (const auto& c : cases)
    {
        p.ruvoPresetIndex = c.index;
        p.showActivePresetName();
        EXPECT_EQ (p.presetButton.getButtonText(), c.name);
        EXPECT_EQ (p.currentPresetName, c.name);
        EXPECT_EQ (p.ruvoPresetIndex, c.index);
    }
}
