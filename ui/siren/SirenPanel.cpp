#include "ui/siren/SirenPanel.h"

#include <cmath>

// A first frame of the siren panel: the members the editor uses, with the playing controls
// (trigger, hold, spin) real. Layout, drawing, presets and files come with the panel's own work.

void SirenPanel::WaveButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (selected ? juce::Colour (0xff74cc3e) : juce::Colour (0xff2c2c2c));
}

SirenPanel::SirenPanel (DubSirenSynth& s, AudioEngine& e)
    : synth (s), audioEngine (e)
{
    triggerButton.setComponentID ("siren_trigger");
    triggerButton.addMouseListener (this, false);
    addAndMakeVisible (triggerButton);

    holdButton.setComponentID ("siren_hold");
    holdButton.setClickingTogglesState (true);
    holdButton.setTriggeredOnMouseDown (true);
    holdButton.onClick = [this]
    {
        holdLatched = holdButton.getToggleState();
        if (holdLatched)
            synth.setActive (true);
        else
            synth.active.store (false);
    };
    addAndMakeVisible (holdButton);

    spinButton.setComponentID ("siren_spin");
    addChildComponent (spinButton);

    if (audioEngine.delay != nullptr)
    {
        miniDelay = std::make_unique<MiniDelayControls> (*audioEngine.delay, "DELAY");
        addAndMakeVisible (*miniDelay);
    }

    ruvoPanel = std::make_unique<RuvoPanel> (synth);
    addChildComponent (*ruvoPanel);

    auto make = [this] (const char* caption, const char* id, double min, double max, double start, const char* suffix)
    {
        auto knob = std::make_unique<KnobComponent> (caption, min, max, start, suffix);
        knob->setComponentID (id);
        addChildComponent (*knob);
        return knob;
    };
    pitchKnob = make ("PITCH", "siren_pitch", 0.0, 11.0, 6.0, "");
    rateKnob = make ("MOD RATE", "siren_rate", 0.0, 11.0, 5.0, "");
    depthKnob = make ("MOD DEPTH", "siren_mod_depth", 0.0, 24.0, 24.0, "st");
    toneKnob = make ("TONE", "siren_tone", 0.0, 1.0, 0.5, "");
    glideKnob = make ("GLIDE", "siren_glide", 0.0, 0.5, 0.08, "");
    decayKnob = make ("DECAY", "siren_decay", 0.01, 5.0, 0.3, "");
    wobRateKnob = make ("WOB RATE", "siren_wob_rate", 0.1, 30.0, 5.0, "Hz");
    wobbleKnob = make ("WOBBLE", "siren_wobble", 0.0, 12.0, 0.0, "st");
    volumeKnob = make ("OUTPUT", "siren_volume", 0.0, 1.0, 0.75, "");
    delaySendKnob = make ("DELAY", "siren_dly_send", 0.0, 1.0, 1.0, "");
    reverbSendKnob = make ("REVERB", "siren_rvb_send", 0.0, 1.0, 0.75, "");
    delaySendKnob->setVisible (true);
    reverbSendKnob->setVisible (true);
    delaySendKnob->slider.onValueChange = [this]
    {
        if (onDelaySend)
            onDelaySend ((float) delaySendKnob->slider.getValue());
        delaySendKnob->updateValueLabel();
    };
    reverbSendKnob->slider.onValueChange = [this]
    {
        if (onReverbSend)
            onReverbSend ((float) reverbSendKnob->slider.getValue());
        reverbSendKnob->updateValueLabel();
    };

    const char* waveIds[] = { "siren_wave_sine", "siren_wave_tri", "siren_wave_saw", "siren_wave_pulse", "siren_sub" };
    for (int i = 0; i < 5; ++i)
    {
        waveButtons[i] = ownedWaveButtons.add (new WaveButton (waveIds[i]));
        waveButtons[i]->setComponentID (waveIds[i]);
        addChildComponent (*waveButtons[i]);
    }
    const char* lfoIds[] = { "siren_lfo_sine", "siren_lfo_tri", "siren_lfo_saw", "siren_lfo_pulse" };
    for (int i = 0; i < 4; ++i)
    {
        lfoWaveButtons[i] = ownedWaveButtons.add (new WaveButton (lfoIds[i]));
        lfoWaveButtons[i]->setComponentID (lfoIds[i]);
        addChildComponent (*lfoWaveButtons[i]);
    }

    addChildComponent (levelMeter);
    addAndMakeVisible (presetScreen);

    updateEngineUI();
    applyRuvoFactory (0);
    startTimer (50);
}

SirenPanel::~SirenPanel()
{
    stopTimer();
}

void SirenPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &triggerButton)
    {
        synth.active.store (false);
        synth.setActive (true);
    }
}

void SirenPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &triggerButton && ! holdLatched)
        synth.active.store (false);
}

void SirenPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1a));
}

void SirenPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto header = area.removeFromTop (28);
    presetScreen.setBounds (header.removeFromLeft (200));
    triggerButton.setBounds (header.removeFromLeft (90));
    holdButton.setBounds (header.removeFromLeft (90));
    if (expanded)
    {
        auto sends = area.removeFromRight (160);
        delaySendKnob->setBounds (sends.removeFromLeft (80));
        reverbSendKnob->setBounds (sends);
        ruvoPanel->setBounds (area);
    }
    else
    {
        delaySendKnob->setBounds ({});
        reverbSendKnob->setBounds ({});
        ruvoPanel->setBounds ({});
    }
}

void SirenPanel::timerCallback()
{
    if (holdLatched && ! synth.active.load())
    {
        holdLatched = false;
        holdButton.setToggleState (false, juce::dontSendNotification);
    }
}

void SirenPanel::updateEngineUI()
{
    const bool transistor = synth.engine.load() == 1;
    ruvoPanel->setVisible (transistor);
    engineButton.setToggleState (transistor, juce::dontSendNotification);
    engine2Button.setToggleState (! transistor, juce::dontSendNotification);
    ruvoPanel->refresh();
    resized();
}

void SirenPanel::setSirenButtonFromMidi (const juce::String& id, bool down)
{
    if (id == "siren_trigger")
    {
        triggerButton.setToggleState (down, juce::dontSendNotification);
        if (down)
        {
            synth.active.store (false);
            synth.setActive (true);
        }
        else if (! holdLatched)
        {
            synth.active.store (false);
        }
    }
    else if (id == "siren_hold")
    {
        holdButton.setToggleState (down, juce::dontSendNotification);
        holdLatched = down;
        if (down)
            synth.setActive (true);
        else
            synth.active.store (false);
    }
    else if (id == "siren_spin")
    {
        if (miniDelay != nullptr)
        {
            auto& delay = miniDelay->delay;
            if (down)
            {
                miniDelay->enableButton.setToggleState (true, juce::sendNotificationSync);
                delay.feedbackRamp.store (0.05f);
                delay.feedback.store (1.1f);
            }
            else
            {
                delay.feedbackRamp.store (1.6f);
                delay.feedback.store (juce::jlimit (0.0f, 1.15f, (float) miniDelay->feedbackKnob->slider.getValue()));
            }
        }
        spinButton.setToggleState (down, juce::dontSendNotification);
        spinHeld = down;
    }
}

void SirenPanel::refreshFromProcessor()
{
    delaySendKnob->slider.setValue (audioEngine.delaySend.load(), juce::dontSendNotification);
    reverbSendKnob->slider.setValue (audioEngine.reverbSend.load(), juce::dontSendNotification);
    updateEngineUI();
    repaint();
}

void SirenPanel::showActivePresetName()
{
    const int index = juce::jlimit (0, kNumTransistorPresets - 1, ruvoPresetIndex);
    presetScreen.setText (RuvoPanel::RUVO_PRESETS[index].name, juce::dontSendNotification);
}

void SirenPanel::applyRuvoFactory (int index)
{
    if (index < 0 || index >= kNumTransistorPresets)
        return;
    const auto& row = RuvoPanel::RUVO_PRESETS[index];
    synth.ruRoute.store (row.route);
    synth.ruPitch.store (row.ruPitch);
    synth.ruDepth.store (row.ruDepth);
    synth.ruRate.store (row.ruRate);
    synth.ruCharge.store (row.ruCharge);
    synth.ruFall.store (row.ruFall);
    synth.ruPW.store (row.ruPW);
    synth.ruTone.store (row.ruTone);
    synth.volume.store (row.volume);
    synth.ruDrive.store (kTransistorPresetDrive);
    if (synth.engine.load() != 1)
        synth.setEngine (1);
    updateEngineUI();
    showActivePresetName();
}

void SirenPanel::assignCurrentToSlot (int slot)
{
    if (slot < 0 || slot > 3)
        return;
    auto& s = slots[slot];
    s.valid = true;
    s.pitch = synth.pitch.load();
    s.rate = synth.modRate.load();
    s.depth = synth.modDepth.load();
    s.tone = synth.tone.load();
    s.porta = synth.porta.load();
    s.decayTime = synth.decay.load();
    s.delaySend = (float) delaySendKnob->slider.getValue();
    s.reverbSend = (float) reverbSendKnob->slider.getValue();
    s.volume = synth.volume.load();
    s.modFlags = synth.modDestFlags.load();
    s.wave = synth.waveform.load();
    s.lfoWave = synth.lfoWave.load();
    s.mode = synth.mode.load();
    s.subOn = synth.subOn.load();
    s.tremRate = synth.tremRate.load();
    s.tremDepth = synth.tremDepth.load();
    s.lfo2On = synth.lfo2On.load();
    s.lfo2Rate = synth.lfo2Rate.load();
    s.lfo2Depth = synth.lfo2Depth.load();
    s.lfoRetrig = synth.lfoRetrig.load();
    s.lfoStartPh = synth.lfoStartPh.load();
    s.engine = synth.engine.load();
    s.ruPitch = synth.ruPitch.load();
    s.ruDepth = synth.ruDepth.load();
    s.ruRate = synth.ruRate.load();
    s.ruCharge = synth.ruCharge.load();
    s.ruFall = synth.ruFall.load();
    s.ruPW = synth.ruPW.load();
    s.ruTone = synth.ruTone.load();
    s.ruDrive = synth.ruDrive.load();
    s.ruRoute = synth.ruRoute.load();
    repaint();
    if (onSlotAssigned)
        onSlotAssigned (slot);
}
