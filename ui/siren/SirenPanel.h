#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

#include "engine/AudioEngine.h"
#include "engine/DubSirenSynth.h"
#include "engine/SirenData.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/PanelKit.h"
#include "ui/kit/VUMeter.h"
#include "ui/siren/MiniDelayControls.h"
#include "ui/siren/RuvoPanel.h"

// The siren section of the editor: plays and shapes the siren. The editor reads and writes
// several members directly (slots, knobs, hold and spin state), so they are public.
class SirenPanel : public juce::Component,
                   public juce::Timer
{
public:
    // A wave or LFO-wave selector, drawn lit while selected.
    class WaveButton : public juce::Button
    {
    public:
        explicit WaveButton (const juce::String& name) : juce::Button (name) {}
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
        bool selected = false;
    };

    // The clickable area over the painted brand mark. It paints nothing; a press with any
    // mouse button runs onPress.
    class LogoHotspot : public juce::Component,
                        public juce::SettableTooltipClient
    {
    public:
        LogoHotspot();
        void mouseDown (const juce::MouseEvent&) override;
        std::function<void()> onPress;
    };

    // Values of DubSirenSynth::waveform and DubSirenSynth::lfoWave, which are also the
    // indices of the wave and LFO-wave selectors; the sub selector follows the four waves.
    enum Wave
    {
        waveSine = 0,
        waveTriangle = 1,
        waveSaw = 2,
        wavePulse = 3,
        subSelector = 4
    };

    // Sweep modes of the classic voice that the panel itself writes.
    static constexpr int manualMode = 1;
    static constexpr int defaultMode = 2;

    // Bits of DubSirenSynth::modDestFlags.
    static constexpr int modToPitch = 1 << 0;
    static constexpr int modToAmp = 1 << 2;

    SirenPanel (DubSirenSynth& synth, AudioEngine& audioEngine);
    ~SirenPanel() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Shows the selected engine's controls and the engine buttons' states. Changes no sound.
    void updateEngineUI();
    // Presses, releases or sets the control with this component ID as a click would.
    void setSirenButtonFromMidi (const juce::String& componentID, bool down);
    // Moves the controls to the voice's values; writes nothing into the voice.
    void refreshFromProcessor();
    // The current factory preset's name on the preset screen. Changes no sound.
    void showActivePresetName();
    // Loads transistor factory row `index` (0..26) and selects the transistor engine.
    void applyRuvoFactory (int index);
    // Fills slot 0..3 from what is heard now; other numbers are ignored.
    void assignCurrentToSlot (int slot);

    // Index of the PITCH12 (or RATE12) entry nearest to hz; the lower index wins a tie.
    static int nearestPitchIndex (double hz);
    static int nearestRateIndex (double hz);

    // Text of the send knobs' readouts: the level in whole percent.
    static juce::String sendPercentText (double level);

    DubSirenSynth& synth;
    AudioEngine& audioEngine;
    std::function<void()> onExpandToggle;
    std::function<void (float)> onDelaySend;
    std::function<void (float)> onReverbSend;
    std::function<void (int)> onSlotAssigned;
    bool expanded = false;
    bool holdLatched = false;
    bool spinHeld = false;
    double savedDelaySend = 1.0;
    double savedReverbSend = 0.75;
    int savedMode = -1;
    SlotSnapshot slots[4];
    int ruvoPresetIndex = 0;
    juce::String currentPresetName;

    juce::TextButton triggerButton { "TRIGGER" };
    juce::TextButton holdButton { "HOLD" };
    juce::TextButton spinButton { "SPIN" };
    juce::TextButton delaySendButton { "DELAY" };
    juce::TextButton reverbSendButton { "REVERB" };
    juce::TextButton modPitchButton { "PITCH" };
    juce::TextButton modAmpButton { "AMP" };
    juce::TextButton retrigButton { "RE-TRIGGER" };
    juce::TextButton manualButton { "MAN" };
    juce::TextButton bendButton { "BEND" };
    juce::TextButton engineButton { "QX1" };
    juce::TextButton engine2Button { "QX2" };
    juce::Label outputLabel;
    juce::Label presetScreen;
    VUMeter levelMeter;

    // Shows the active preset's name and opens the siren preset menu.
    juce::TextButton presetButton { "PRESET" };
    qxt::StepArrowButton prevPresetButton, nextPresetButton;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton loadButton { "LOAD" };
    juce::TextButton initButton { "INIT" };
    juce::TextButton setSlotButtons[4];
    LogoHotspot logoHotspot;

    std::unique_ptr<KnobComponent> pitchKnob, rateKnob, depthKnob, toneKnob, glideKnob, decayKnob,
        wobRateKnob, wobbleKnob, volumeKnob, delaySendKnob, reverbSendKnob;
    WaveButton* waveButtons[5] = {};
    WaveButton* lfoWaveButtons[4] = {};

    std::unique_ptr<MiniDelayControls> miniDelay;
    std::unique_ptr<RuvoPanel> ruvoPanel;

private:
    // Moves the sends in and out of mute: off remembers the knob's level and drops it to 0,
    // on brings the remembered level back.
    void sendButtonClicked (juce::TextButton& button, KnobComponent& knob, double& saved);

    juce::OwnedArray<WaveButton> ownedWaveButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SirenPanel)
};
