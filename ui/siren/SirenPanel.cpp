// The siren panel's making and its moves: every control built and wired to the voice (the
// classic and transistor knobs, waves, modes, sends and the siren buttons), the platform's
// real popups behind the seams, the send buttons' mute, the switch between the two engines'
// controls, siren buttons pressed from MIDI, the panel following the engine after its state
// was replaced, the preset name shown, a transistor factory row applied and a slot filled.
// The layout, the drawing and the preset files live in SirenPanelLayout.cpp,
// SirenPanelScreen.cpp and SirenPanelPresets.cpp.
#include "ui/siren/SirenPanel.h"

#include <cmath>

namespace
{
const juce::Colour cream { 0xffe8dcc8 };
const juce::Colour knobThumb { 0xff74cc3e };

// The two never-shown modulation destination buttons form one radio group.
constexpr int modDestinationGroup = 66;

// A knob whose caption another control gives: its own name is not drawn.
void hideCaption (KnobComponent& knob)
{
    knob.nameLabel.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    knob.valueLabel.setColour (juce::Label::textColourId, cream);
}

// The entry of a twelve-step table that a stepped knob's position picks.
double entryAt (const double (&table)[12], double position)
{
    return table[juce::jlimit (0, 11, (int) position)];
}

int nearestIndex (const double (&table)[12], double value)
{
    int best = 0;
    for (int i = 1; i < 12; ++i)
        if (std::abs (value - table[i]) < std::abs (value - table[best]))
            best = i;
    return best;
}

void setColours (juce::TextButton& b, juce::uint32 background, juce::uint32 backgroundOn, juce::uint32 text,
                 juce::uint32 textOn)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (background));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (backgroundOn));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    b.setColour (juce::TextButton::textColourOnId, juce::Colour (textOn));
}
} // namespace

void SirenPanel::WaveButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (selected ? knobThumb : juce::Colour (0xff2c2c2c));
}

SirenPanel::LogoHotspot::LogoHotspot()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (juce::String ("Tolvane Siren  v") + JucePlugin_VersionString);
}

void SirenPanel::LogoHotspot::mouseDown (const juce::MouseEvent&)
{
    if (onPress)
        onPress();
}

int SirenPanel::nearestPitchIndex (double hz) { return nearestIndex (PITCH12, hz); }
int SirenPanel::nearestRateIndex (double hz) { return nearestIndex (RATE12, hz); }

juce::String SirenPanel::sendPercentText (double level)
{
    // The nearest whole percent, as every percent readout of the instrument shows it.
    return KnobComponent::formatPercent (level);
}

SirenPanel::SirenPanel (DubSirenSynth& s, AudioEngine& e, StartSound startSound)
    : synth (s), audioEngine (e)
{
    installRealPlatform();

    // The children in the order they are added, which is the order they are drawn and visited in.
    buildSlotButtons();
    buildEchoStrip();
    buildPlayButtons();
    buildSendButtons();
    buildOutputCaption();
    buildTransistorPanel();
    buildClassicKnobs();
    buildSendKnobs();
    buildLogoHotspot();
    buildWaveSelectors();
    buildClassicSwitches();
    buildOutputKnobAndMeter();
    buildPresetControls();
    buildEngineSwitch();

    if (startSound == StartSound::write)
    {
        writeStartSound();
        updateEngineUI();
        applyRuvoFactory (0);
    }
    else
    {
        refreshFromProcessor();
    }
    startTimer (50);
}

void SirenPanel::buildSlotButtons()
{
    // Never shown: the slot pads and right-clicks store the slots.
    for (int i = 0; i < 4; ++i)
    {
        setSlotButtons[i].setButtonText ("SET S" + juce::String (i + 1));
        setSlotButtons[i].setTooltip ("Assign current siren settings to S" + juce::String (i + 1) + " deck button");
        setSlotButtons[i].onClick = [this, i] { assignCurrentToSlot (i); };
        addAndMakeVisible (setSlotButtons[i]);
    }
}

void SirenPanel::buildEchoStrip()
{
    // Laid out at zero size: its switches carry the echo's on state and INF, and SPIN throws its feedback.
    if (audioEngine.delay != nullptr)
    {
        miniDelay = std::make_unique<MiniDelayControls> (*audioEngine.delay, "DELAY");
        addAndMakeVisible (*miniDelay);
    }
}

void SirenPanel::buildPlayButtons()
{
    // TRIGGER sounds while pressed: its press and release arrive in mouseDown and mouseUp.
    triggerButton.setComponentID ("siren_trigger");
    triggerButton.setTooltip ("Hold-to-play: siren sounds while button is pressed");
    triggerButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffcf4418));
    triggerButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcf6418));
    triggerButton.addMouseListener (this, false);
    addAndMakeVisible (triggerButton);

    // HOLD latches on the press.
    holdButton.setComponentID ("siren_hold");
    holdButton.setTooltip ("Latch: click once to start, click again to stop");
    holdButton.setClickingTogglesState (true);
    holdButton.setTriggeredOnMouseDown (true);
    setColours (holdButton, 0xffcc2020, 0xffcc2020, 0xffcc4033, 0xff000000);
    holdButton.onClick = [this]
    {
        holdLatched = holdButton.getToggleState();
        synth.holdGate (DubSirenSynth::heldByLatch, holdLatched);
    };
    addAndMakeVisible (holdButton);

    // SPIN is never shown: it is played through setSirenButtonFromMidi only.
    spinButton.setComponentID ("siren_spin");
    spinButton.setTooltip ("Hold: spin the echo feedback for a dub throw; release to pull back");
    addAndMakeVisible (spinButton);
}

void SirenPanel::buildSendButtons()
{
    // A mute that remembers the knob's level; both start on.
    struct SendButton
    {
        juce::TextButton& button;
        const char* id;
        const char* tip;
        juce::uint32 colours[4];
        std::unique_ptr<KnobComponent>& knob;
        double& saved;
        std::atomic<float>& muted;
    };
    for (auto& b : { SendButton { delaySendButton, "siren_delaysend", "Send the siren to the delay (echo).",
                                  { 0xff2c2c2c, 0xfff2ecdc, 0xffe8dcc8, 0xff0a0a0a }, delaySendKnob, savedDelaySend,
                                  audioEngine.mutedDelaySend },
                     SendButton { reverbSendButton, "siren_reverbsend", "Send the siren to the reverb.",
                                  { 0xff143a1e, 0xff33dd77, 0xff33dd77, 0xff0a140a }, reverbSendKnob, savedReverbSend,
                                  audioEngine.mutedReverbSend } })
    {
        b.button.setComponentID (b.id);
        b.button.setTooltip (b.tip);
        b.button.setClickingTogglesState (true);
        setColours (b.button, b.colours[0], b.colours[1], b.colours[2], b.colours[3]);
        b.button.setToggleState (true, juce::dontSendNotification);
        // The knobs are built further down; the click reaches them through the owning pointer.
        b.button.onClick = [this, &button = b.button, &knob = b.knob, &saved = b.saved, &muted = b.muted]
        { sendButtonClicked (button, *knob, saved, muted); };
        addAndMakeVisible (b.button);
    }
}

void SirenPanel::buildOutputCaption()
{
    outputLabel.setText ("OUTPUT", juce::dontSendNotification);
    outputLabel.setJustificationType (juce::Justification::centred);
    outputLabel.setFont (juce::Font (qxt::Typography::family(), 10.0f, juce::Font::bold));
    outputLabel.setColour (juce::Label::textColourId, cream);
    outputLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (outputLabel);
}

void SirenPanel::buildTransistorPanel()
{
    // Shown by updateEngineUI while the transistor engine is selected.
    ruvoPanel = std::make_unique<RuvoPanel> (synth);
    addChildComponent (*ruvoPanel);
}

void SirenPanel::buildClassicKnobs()
{
    // Never shown (updateEngineUI shows them only for the classic engine); slots, preset files
    // and the session read their values. PITCH and MOD RATE step through the note and rate tables.
    using qxt::storeInto;
    const auto storeEntry = [] (std::atomic<float>& field, const double (&table)[12])
    { return [&field, &table] (double v) { field.store ((float) entryAt (table, v)); }; };

    const qxt::KnobRow knobs[] = {
        // knob        caption      component ID       min   max   start suffix mid-travel writes
        { pitchKnob,   "PITCH",     "siren_pitch",     0.0,  11.0, 6.0,  "",    0.0, storeEntry (synth.pitch, PITCH12) },
        { rateKnob,    "MOD RATE",  "siren_rate",      0.0,  11.0, 5.0,  "",    0.0, storeEntry (synth.modRate, RATE12) },
        { depthKnob,   "MOD DEPTH", "siren_mod_depth", 0.0,  24.0, 24.0, "st",  0.0, storeInto (synth.modDepth) },
        { toneKnob,    "TONE",      "siren_tone",      0.0,  1.0,  0.5,  "",    0.0, storeInto (synth.tone) },
        { glideKnob,   "GLIDE",     "siren_glide",     0.0,  0.5,  0.08, "",    0.0, storeInto (synth.porta) },
        { decayKnob,   "DECAY",     "siren_decay",     0.01, 5.0,  0.3,  "",    0.5, storeInto (synth.decay) },
        { wobRateKnob, "WOB RATE",  "siren_wob_rate",  0.1,  30.0, 5.0,  "Hz",  0.0, storeInto (synth.lfo2Rate) },
        { wobbleKnob,  "WOBBLE",    "siren_wobble",    0.0,  12.0, 0.0,  "st",  0.0, storeInto (synth.lfo2Depth) },
    };
    for (const auto& row : knobs)
        qxt::makeKnob (*this, row);

    for (auto* k : { pitchKnob.get(), rateKnob.get(), depthKnob.get() })
        k->slider.setRange (k->slider.getMinimum(), k->slider.getMaximum(), 1.0);
    pitchKnob->formatValue = [] (double v) { return juce::String (entryAt (PITCH12, v), 0) + " Hz"; };
    rateKnob->formatValue = [] (double v) { return juce::String (entryAt (RATE12, v), 2) + " Hz"; };
    for (auto* k : { pitchKnob.get(), rateKnob.get() })
        k->updateValueLabel();
}

void SirenPanel::buildSendKnobs()
{
    // A move reaches the engine through the editor's callback, and a level above 0 ends the send's mute.
    const auto sendWrite = [] (juce::TextButton& button, std::atomic<float>& muted, std::function<void (float)>& send)
    {
        return [&button, &muted, &send] (double v)
        {
            sendKnobMoved (button, muted, v);
            if (send)
                send ((float) v);
        };
    };

    // The send buttons above them are their captions.
    const qxt::KnobRow knobs[] = {
        // knob           caption   component ID      min  max  start suffix mid-travel writes
        { delaySendKnob,  "DELAY",  "siren_dly_send", 0.0, 1.0, 1.0,  "",    0.0,
          sendWrite (delaySendButton, audioEngine.mutedDelaySend, onDelaySend) },
        { reverbSendKnob, "REVERB", "siren_rvb_send", 0.0, 1.0, 0.75, "",    0.0,
          sendWrite (reverbSendButton, audioEngine.mutedReverbSend, onReverbSend) },
    };
    for (const auto& row : knobs)
    {
        auto& knob = qxt::makeKnob (*this, row);
        knob.formatValue = [] (double v) { return sendPercentText (v); };
        knob.updateValueLabel();
        hideCaption (knob);
    }
    delaySendKnob->slider.setTooltip ("How much siren is sent to the delay effect");
    reverbSendKnob->slider.setTooltip ("How much siren is sent to the reverb effect");
}

void SirenPanel::buildLogoHotspot()
{
    logoHotspot.onPress = [this]
    {
        if (platform.openUrl)
            platform.openUrl (juce::URL (projectPageUrl));
    };
    addAndMakeVisible (logoHotspot);
}

void SirenPanel::buildWaveSelectors()
{
    // Never shown, like the classic knobs. The sub selector toggles; the others pick one of four.
    const char* const waveIds[5] = { "siren_wave_sine", "siren_wave_tri", "siren_wave_saw", "siren_wave_pulse",
                                     "siren_sub" };
    for (int i = 0; i < 5; ++i)
    {
        auto* b = waveButtons[i] = ownedWaveButtons.add (new WaveButton (waveIds[i]));
        b->setComponentID (waveIds[i]);
        b->onClick = [this, i]
        {
            if (i == subSelector)
            {
                waveButtons[i]->selected = ! waveButtons[i]->selected;
                synth.subOn.store (waveButtons[i]->selected);
            }
            else
            {
                for (int k = 0; k < subSelector; ++k)
                    waveButtons[k]->selected = k == i;
                synth.waveform.store (i);
            }
            repaint();
        };
        addAndMakeVisible (*b);
    }
    const char* const lfoIds[4] = { "siren_lfo_sine", "siren_lfo_tri", "siren_lfo_saw", "siren_lfo_pulse" };
    for (int i = 0; i < 4; ++i)
    {
        auto* b = lfoWaveButtons[i] = ownedWaveButtons.add (new WaveButton (lfoIds[i]));
        b->setComponentID (lfoIds[i]);
        b->onClick = [this, i]
        {
            for (int k = 0; k < 4; ++k)
                lfoWaveButtons[k]->selected = k == i;
            synth.lfoWave.store (i);
            repaint();
        };
        addAndMakeVisible (*b);
    }
    lfoWaveButtons[waveSine]->selected = true;
    waveButtons[wavePulse]->selected = true;
}

void SirenPanel::buildClassicSwitches()
{
    // Never shown, like the classic knobs: modulation destination, RE-TRIGGER, MAN and BEND.
    auto writeModDest = [this]
    {
        synth.modDestFlags.store ((modPitchButton.getToggleState() ? modToPitch : 0)
                                  | (modAmpButton.getToggleState() ? modToAmp : 0));
    };
    modPitchButton.setComponentID ("siren_mod_pitch");
    modAmpButton.setComponentID ("siren_mod_amp");
    for (auto* b : { &modPitchButton, &modAmpButton })
    {
        b->setClickingTogglesState (true);
        b->setRadioGroupId (modDestinationGroup);
        b->onClick = writeModDest;
        addAndMakeVisible (*b);
    }
    modPitchButton.setToggleState (true, juce::dontSendNotification);

    retrigButton.setComponentID ("siren_retrig");
    retrigButton.setClickingTogglesState (true);
    retrigButton.setToggleState (true, juce::dontSendNotification);
    retrigButton.onClick = [this] { synth.lfoRetrig.store (retrigButton.getToggleState()); };
    addAndMakeVisible (retrigButton);

    manualButton.setComponentID ("siren_manual");
    manualButton.setClickingTogglesState (true);
    manualButton.onClick = [this]
    {
        if (manualButton.getToggleState())
        {
            savedMode = synth.mode.load();
            synth.setMode (manualMode);
        }
        else
        {
            synth.setMode (savedMode >= 0 ? savedMode : defaultMode);
        }
    };
    addAndMakeVisible (manualButton);

    // Pressed and released in mouseDown and mouseUp.
    bendButton.setComponentID ("siren_bend");
    bendButton.addMouseListener (this, false);
    addAndMakeVisible (bendButton);
}

void SirenPanel::buildOutputKnobAndMeter()
{
    // Never shown: the master strip sets the siren's level. The timer feeds the meter from the knob.
    auto& knob = qxt::makeKnob (*this, { volumeKnob, "OUTPUT", "siren_volume", 0.0, 1.0, 0.75, "", 0.0,
                                         qxt::storeInto (synth.volume) });
    hideCaption (knob);
    addAndMakeVisible (levelMeter);
}

void SirenPanel::buildPresetControls()
{
    // SAVE, LOAD and INIT are never shown (the preset menu offers what they do), nor is the label
    // presetScreen: presetButton shows the preset's name and opens the menu.
    saveButton.onClick = [this] { openSaveChooser(); };
    loadButton.onClick = [this] { openLoadChooser(); };
    for (auto* b : { &saveButton, &loadButton, &initButton })
        addAndMakeVisible (*b);
    presetButton.setComponentID ("preset_screen");
    presetButton.setTooltip ("Save, load or reset siren presets");
    presetButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetButton);

    // The arrows step through the transistor rows, the only factory table the panel carries;
    // the index moves before the row is applied.
    struct Arrow
    {
        qxt::StepArrowButton& button;
        bool pointsDown;
        const char* tip;
        const char* midiParam;
        int step;
    };
    for (auto& a : { Arrow { prevPresetButton, false, "Previous preset", "siren_preset_prev", -1 },
                     Arrow { nextPresetButton, true, "Next preset", "siren_preset_next", +1 } })
    {
        a.button.pointsDown = a.pointsDown;
        a.button.setTooltip (a.tip);
        a.button.getProperties().set ("midiParam", a.midiParam);
        a.button.onClick = [this, step = a.step]
        {
            ruvoPresetIndex = (ruvoPresetIndex + kNumTransistorPresets + step) % kNumTransistorPresets;
            applyRuvoFactory (ruvoPresetIndex);
        };
        addAndMakeVisible (a.button);
    }
    presetScreen.setText ("PRESET: DEEP  v", juce::dontSendNotification);
    addAndMakeVisible (presetScreen);
}

void SirenPanel::buildEngineSwitch()
{
    // Never pressed: its states mirror the engine selector (updateEngineUI).
    engineButton.setComponentID ("siren_engine");
    engineButton.setTooltip ("QX1 -- the KV-2 transistor dub-siren model.");
    engine2Button.setComponentID ("siren_engine2");
    engine2Button.setTooltip ("QX2 -- the original Tolvane siren engine.");
    addAndMakeVisible (engineButton);
    addAndMakeVisible (engine2Button);
}

void SirenPanel::writeStartSound()
{
    // The classic voice's start sound; setMode also hands the LFO and sweep restart to the audio thread.
    synth.lfoWave.store (waveSine);
    synth.pitch.store (150.0f);
    synth.modRate.store (0.35f);
    synth.modDepth.store (24.0f);
    synth.tone.store (0.35f);
    synth.volume.store (0.75f);
    synth.setMode (defaultMode);
    synth.tremRate.store (0.0f);
    synth.tremDepth.store (0.0f);

    // Switched on with notification, so the strip's own handler switches the echo on.
    if (miniDelay != nullptr)
        miniDelay->enableButton.setToggleState (true, juce::sendNotificationSync);
}

SirenPanel::~SirenPanel()
{
    stopTimer();
    triggerButton.removeMouseListener (this);
    bendButton.removeMouseListener (this);
}

void SirenPanel::installRealPlatform()
{
    platform.showMenu = [] (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                            std::function<void (int)> done) { menu.showMenuAsync (options, std::move (done)); };

    platform.openUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    platform.millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };
}

void SirenPanel::sendButtonClicked (juce::TextButton& button, KnobComponent& knob, double& saved, std::atomic<float>& muted)
{
    if (button.getToggleState())
    {
        muted.store (AudioEngine::notMuted);
        knob.slider.setValue (saved, juce::sendNotificationSync);
    }
    else
    {
        saved = knob.slider.getValue();
        muted.store ((float) saved);
        knob.slider.setValue (0.0, juce::sendNotificationSync);
    }
}

void SirenPanel::sendKnobMoved (juce::TextButton& button, std::atomic<float>& muted, double level)
{
    // The performer's own level on a muted send ends the mute: the send sounds at it, the
    // button lights, and the next mute keeps this level, not the one muted before.
    if (level > 0.0 && ! button.getToggleState())
    {
        button.setToggleState (true, juce::dontSendNotification);
        muted.store (AudioEngine::notMuted);
    }
}

void SirenPanel::showSendButton (juce::TextButton& button, float level, std::atomic<float>& muted, double& saved)
{
    // A mute holds only while its send sits at 0, and the button then brings back the level it
    // keeps. A send that sounds again (a slot, a preset, a loaded state, a controller) has
    // ended the mute: the level the performer hears is the one the next mute keeps.
    const bool sounds = level > 0.0f;
    button.setToggleState (sounds, juce::dontSendNotification);
    if (sounds)
        muted.store (AudioEngine::notMuted);
    else if (const float kept = muted.load(); kept >= 0.0f)
        saved = kept;
}

//==============================================================================
void SirenPanel::updateEngineUI()
{
    const int e = synth.engine.load();
    const bool transistor = e == 1;

    engineButton.setToggleState (transistor, juce::dontSendNotification);
    engine2Button.setToggleState (! transistor, juce::dontSendNotification);

    const bool classic = ! transistor;
    for (auto* k : { pitchKnob.get(), rateKnob.get(), depthKnob.get(), toneKnob.get(), glideKnob.get(),
                     decayKnob.get(), wobRateKnob.get(), wobbleKnob.get() })
        k->setVisible (classic);
    for (auto* b : waveButtons)
        b->setVisible (classic);
    for (auto* b : lfoWaveButtons)
        b->setVisible (classic);
    for (auto* b : { &modPitchButton, &modAmpButton, &retrigButton, &manualButton, &bendButton })
        b->setVisible (classic);

    if (ruvoPanel != nullptr)
    {
        ruvoPanel->setVisible (transistor);
        if (transistor)
            ruvoPanel->refresh();
    }

    resized();
    repaint();
}

void SirenPanel::setSirenButtonFromMidi (const juce::String& id, bool down)
{
    // The gate stays open while anything else still holds it (the other of these two, the
    // panel's TRIGGER button, a MIDI note, a hold): the engine closes it when nothing does.
    if (id == "siren_trigger")
    {
        triggerButton.setToggleState (down, juce::dontSendNotification);
        // Every press restarts the voice, also while it sounds (the engine's one restart, which
        // never jumps).
        synth.holdGate (DubSirenSynth::heldByTrigger, down);
        triggerButton.repaint();
    }
    else if (id == "siren_hold")
    {
        holdButton.setToggleState (down, juce::dontSendNotification);
        holdLatched = down;
        synth.holdGate (DubSirenSynth::heldByLatch, down);
        holdButton.repaint();
    }
    else if (id == "siren_spin")
    {
        if (miniDelay != nullptr)
        {
            auto& delay = miniDelay->delay;
            if (down)
            {
                // The throw first notes the echo as the performer left it, then switches it on
                // as the throw's own: not through the strip's handler, which is the performer's.
                delay.beginThrow();
                delay.enabled.store (true);
                miniDelay->enableButton.setToggleState (true, juce::dontSendNotification);
            }
            else if (spinHeld)
            {
                // Back to the performer's feedback, not to the hidden strip's knob.
                delay.endThrow();
            }
        }
        spinButton.setToggleState (down, juce::dontSendNotification);
        spinHeld = down;
        spinButton.repaint();
    }
}

void SirenPanel::refreshFromProcessor()
{
    updateEngineUI();

    auto show = [] (KnobComponent* knob, double value)
    {
        if (knob == nullptr)
            return;
        knob->slider.setValue (value, juce::dontSendNotification);
        knob->updateValueLabel();
    };
    show (pitchKnob.get(), nearestPitchIndex (synth.pitch.load()));
    show (rateKnob.get(), nearestRateIndex (synth.modRate.load()));
    show (depthKnob.get(), synth.modDepth.load());
    show (toneKnob.get(), synth.tone.load());
    show (glideKnob.get(), synth.porta.load());
    show (decayKnob.get(), synth.decay.load());
    show (volumeKnob.get(), synth.volume.load());
    show (wobRateKnob.get(), synth.lfo2Rate.load());
    show (wobbleKnob.get(), synth.lfo2Depth.load());
    show (delaySendKnob.get(), audioEngine.delaySend.load());
    show (reverbSendKnob.get(), audioEngine.reverbSend.load());
    showSendButton (delaySendButton, audioEngine.delaySend.load(), audioEngine.mutedDelaySend, savedDelaySend);
    showSendButton (reverbSendButton, audioEngine.reverbSend.load(), audioEngine.mutedReverbSend, savedReverbSend);

    const int wave = synth.waveform.load();
    for (int i = 0; i < subSelector; ++i)
        waveButtons[i]->selected = wave == i;
    waveButtons[subSelector]->selected = synth.subOn.load();
    const int lfoWave = synth.lfoWave.load();
    for (int i = 0; i < 4; ++i)
        lfoWaveButtons[i]->selected = lfoWave == i;
    for (auto* b : waveButtons)
        b->repaint();
    for (auto* b : lfoWaveButtons)
        b->repaint();

    const int destinations = synth.modDestFlags.load();
    modPitchButton.setToggleState ((destinations & modToPitch) != 0, juce::dontSendNotification);
    modAmpButton.setToggleState ((destinations & modToAmp) != 0, juce::dontSendNotification);
    manualButton.setToggleState (synth.mode.load() == manualMode, juce::dontSendNotification);
    retrigButton.setToggleState (synth.lfoRetrig.load(), juce::dontSendNotification);

    repaint();
}

void SirenPanel::showActivePresetName()
{
    // Only the transistor engine has a factory table here, and it is the one always selected.
    if (synth.engine.load() != 1)
        return;

    currentPresetName = RuvoPanel::RUVO_PRESETS[juce::jlimit (0, kNumTransistorPresets - 1, ruvoPresetIndex)].name;
    showPresetName (currentPresetName);
}

void SirenPanel::showRecalledPresetName (const juce::String& name)
{
    currentPresetName = name;
    showPresetName (name);
}

void SirenPanel::showPresetName (const juce::String& name)
{
    if (presetButton.getButtonText() != name)
    {
        presetButton.setButtonText (name);
        presetButton.repaint();
    }
    if (onPresetNameShown)
        onPresetNameShown (name);
}

void SirenPanel::applyRuvoFactory (int index)
{
    if (index < 0 || index >= kNumTransistorPresets)
        return;

    ruvoPresetIndex = index;

    if (synth.engine.load() != 1)
    {
        synth.setEngine (1);
        updateEngineUI();
    }

    applyTransistorPreset (synth, index);

    ruvoPanel->refresh();

    currentPresetName = RuvoPanel::RUVO_PRESETS[index].name;
    showPresetName (currentPresetName);
}

void SirenPanel::assignCurrentToSlot (int slot)
{
    if (slot < 0 || slot > 3)
        return;

    auto& s = slots[slot];
    s = SlotSnapshot { TransistorSettings::load (synth) };
    s.valid = true;
    s.pitch = synth.pitch.load();
    s.rate = synth.modRate.load();
    s.depth = (float) depthKnob->slider.getValue();
    s.tone = (float) toneKnob->slider.getValue();
    s.porta = (float) glideKnob->slider.getValue();
    // The release and the level come from the voice, not from the hidden classic knobs: the
    // transistor panel and the master strip set them there, and a recalled slot must sound as
    // it did when it was saved.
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

    flashSlot = slot;
    flashUntil = platform.millisecondCounter() + slotToastMs;
    repaint();

    if (onSlotAssigned)
        onSlotAssigned (slot);
}
