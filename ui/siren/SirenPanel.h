#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/AudioEngine.h"
#include "engine/DubSirenSynth.h"
#include "engine/SirenData.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/PanelKit.h"
#include "ui/kit/PresetFiles.h"
#include "ui/kit/PresetKit.h"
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

    // What the screen shows, numbered as the display-mode menu's items count them.
    enum DisplayMode
    {
        pitchOverTime = 0,
        scrollingWaveform = 1,
        splitView = 2,
        classicView = 4,
        noteLadder = 5
    };

    // The page the logo opens: the project's own placeholder page.
    static constexpr const char* projectPageUrl = "https://tolvane.example/siren";

    // Siren preset files.
    static constexpr const char* presetExtension = "qxsiren";
    static constexpr const char* presetRoot = "SirenPreset";

    // Item numbers of the siren preset menu.
    enum PresetMenuItem
    {
        saveItem = PresetKit::saveItem,
        loadItem = PresetKit::loadItem,
        initItem = PresetKit::initItem,
        savedItemBase = 100,
        deleteItemBase = 600,
        factoryItemBase = 900
    };
    // The numbers the menu's file items take.
    static constexpr PresetFiles::MenuNumbers presetMenuNumbers { savedItemBase, deleteItemBase, factoryItemBase,
                                                                  kNumTransistorPresets };

    // The voice counts as sounding while its gate is open or its envelope is above this.
    static constexpr float silenceLevel = 0.00001f;

    // Entries in each of the screen's histories, one per timer tick.
    static constexpr int historySize = 256;
    // How long the "S1  ASSIGNED" toast stays after a slot assignment.
    static constexpr juce::uint32 slotToastMs = 1500;

    // Where the panel meets the desktop. Each starts as the real thing; tests replace them and
    // answer with a result instead of opening a popup, a dialog or a browser.
    struct Platform
    {
        // Shows a pop-up menu; the callback gets the chosen item, 0 when dismissed.
        std::function<void (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)>)> showMenu;
        std::function<void (const juce::URL&)> openUrl;
        // Milliseconds of the framework's millisecond counter.
        std::function<juce::uint32()> millisecondCounter;
    };

    // Whether the constructor writes the panel's start sound into the voice and the echo, as for
    // a fresh processor, or leaves a sound the engine already holds as it is.
    enum class StartSound
    {
        write,
        keepEngine
    };

    SirenPanel (DubSirenSynth& synth, AudioEngine& audioEngine, StartSound startSound = StartSound::write);
    ~SirenPanel() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    // The slot toast, over the transistor panel that covers the middle of the body.
    void paintOverChildren (juce::Graphics& g) override;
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
    // Names a sound that came from elsewhere than the panel's own presets on the preset screen:
    // a slot ("S1".."S4") or a restored state. Changes no sound.
    void showRecalledPresetName (const juce::String& name);
    // Loads transistor factory row `index` (0..26) and selects the transistor engine.
    void applyRuvoFactory (int index);
    // Fills slot 0..3 from what is heard now; other numbers are ignored.
    void assignCurrentToSlot (int slot);

    // ---- Siren preset menu and files (the preset kit, PresetKit.h, with the siren's items) ----
    // Lists the preset folder and shows the menu; its result goes to handlePresetMenuResult
    // with that same list.
    void showPresetMenu();
    void handlePresetMenuResult (int result, const juce::Array<juce::File>& files);
    // The SAVE and LOAD click actions: a file chooser, then savePresetTo or loadPresetFromChooser.
    void openSaveChooser();
    void openLoadChooser();
    // A file the save chooser returned: the sound as it is now goes to it with the preset
    // extension, after asking when that file exists already.
    void savePresetTo (const juce::File& chosen);
    // The file's whole text: the classic sound, the two sends, then the transistor sound and
    // the engine selector.
    juce::XmlElement createPresetXml() const;
    // The load chooser's reader: the pitch and modulation settings, the sends, the transistor
    // sound and the engine.
    void loadPresetFromChooser (const juce::File& file);
    // The menu's reader: every setting of the file; restarts the sweep mode.
    void loadPresetFile (const juce::File& file);

    // ---- Screen ----
    juce::PopupMenu buildDisplayModeMenu() const;
    void showDisplayModeMenu();
    void handleDisplayModeResult (int result);

    // The frequency readout: "440 Hz" below 1000 Hz, "1.2 kHz" from there.
    static juce::String frequencyText (float hz);
    // The frequency the readout names: the running one while the voice sounds; while it is
    // silent, like the preview, what the settings make of the next note: the base frequency of
    // the engine that plays, where every note starts (not the last note's last value).
    float readoutFrequency() const;
    // "C4" for MIDI note 60.
    static juce::String noteName (int midiNote);

    // The note ladder's scale for a base frequency and a sweep depth: fractional base and top
    // notes and the whole notes from lo to hi that the rungs cover.
    struct NoteScale
    {
        double base = 0.0, top = 0.0;
        int lo = 0, hi = 0;
        double range = 2.0;

        static NoteScale of (float ruPitch, float ruDepth);
        // The sweep of the engine that plays: the transistor's pitch and depth, or the classic
        // engine's while that one is selected.
        static NoteScale ofPlayingEngine (const DubSirenSynth& synth);
        float yOf (double note, juce::Rectangle<float> r) const;
        // Where a frequency lies between the base and top notes, 0..1; anything that is not a
        // positive number lands on 0.
        float positionOf (float hz) const;
    };

    // Top and bottom colours of the accent bar at the left edge, brighter while the gate is open.
    static std::pair<juce::Colour, juce::Colour> accentBarColours (bool gated);

    Platform platform;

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
    // Told every name the preset screen shows.
    std::function<void (const juce::String&)> onPresetNameShown;
    bool expanded = false;
    bool holdLatched = false;
    bool spinHeld = false;
    double savedDelaySend = 1.0;
    double savedReverbSend = 0.75;
    int savedMode = -1;
    SlotSnapshot slots[4];
    int ruvoPresetIndex = 0;
    juce::String currentPresetName;

    // Layout (resized) and screen state (timer, paint, mode menu).
    // What the last tick drew, so that a tick draws again only what changed.
    void repaintChangedParts (bool gated, bool sounding);
    bool paintedStateKnown = false, paintedGated = false, paintedSounding = false;
    // What the screen and its readout are drawn from besides the histories, as bit patterns
    // (a value that is not a number still compares equal to itself): the whole transistor sound,
    // whichever of its settings the sweep's preview draws, then the frequency the readout names
    // and the display mode.
    static constexpr size_t soundWords = sizeof (TransistorSettings) / sizeof (std::uint32_t);
    using ScreenInputs = std::array<std::uint32_t, soundWords + 2>;
    ScreenInputs screenInputs() const;
    ScreenInputs paintedScreenInputs {};
    // The screen's frame, the mode button and the readout lie within this margin around it.
    static constexpr int screenFrameMargin = 4;

    juce::Rectangle<int> displayArea, miniDisplayArea, oscSection, modSection, sendsSection, modeButtonArea;
    float pitchHistory[historySize] = {};
    float levelHistory[historySize] = {};
    int historyCount = 0;
    bool wasGated = false;
    float animPhase = 0.0f;
    int displayMode = splitView;
    int flashSlot = -1;
    juce::uint32 flashUntil = 0;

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
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<RuvoPanel> ruvoPanel;
    // The preset menu, its choosers and questions; tests answer them through presetKit.popups.
    PresetKit presetKit { *this, presetButton, fileChooser, presetKind(), presetItems() };

private:
    // Moves the sends in and out of mute: off remembers the knob's level (in the panel and in
    // the engine's mute memory) and drops it to 0, on brings the remembered level back.
    void sendButtonClicked (juce::TextButton& button, KnobComponent& knob, double& saved, std::atomic<float>& muted);
    // A send knob turned (a drag, a typed value, a double-click) to a level above 0 while its
    // button is off: the button lights and the mute is over.
    static void sendKnobMoved (juce::TextButton& button, std::atomic<float>& muted, double level);
    // A send button as the refresh shows it: lit while its send sounds.
    static void showSendButton (juce::TextButton& button, float level, std::atomic<float>& muted, double& saved);

    void installRealPlatform();
    // The constructor's steps, each making one group of controls and wiring it to the voice.
    void buildSlotButtons();
    void buildEchoStrip();
    void buildPlayButtons();
    void buildSendButtons();
    void buildOutputCaption();
    void buildTransistorPanel();
    void buildClassicKnobs();
    void buildSendKnobs();
    void buildLogoHotspot();
    void buildWaveSelectors();
    void buildClassicSwitches();
    void buildOutputKnobAndMeter();
    void buildPresetControls();
    void buildEngineSwitch();
    // The start sound of a fresh processor: the classic voice's fields and the echo switched on.
    void writeStartSound();
    void showPresetName (const juce::String& name);
    // Both preset readers: the chooser's takes the pitch, modulation and tone settings and the
    // sends; the menu's (everySetting) takes the whole file.
    void readPresetFile (const juce::File& file, bool everySetting);
    // The siren kind and what its own menu items do.
    static PresetKit::Kind presetKind();
    PresetKit::Panel presetItems();
    void layoutExpandedHeader (int hh);
    void layoutCollapsedHeader (int aw, int hh);
    void layoutExpandedBody (int aw, int ah, int hh);
    // The send buttons and knobs inside sendsSection, for a body rh high.
    void layoutSends (int rh);
    void layoutClassicControls();
    void recordHistory (bool gated, bool sounding);

    // Paint stages, top to bottom.
    void paintBody (juce::Graphics& g, bool gated) const;
    void paintBrand (juce::Graphics& g) const;
    void paintPresetCluster (juce::Graphics& g) const;
    void paintSendsFrame (juce::Graphics& g) const;
    void paintScreenFrame (juce::Graphics& g) const;
    void paintScreen (juce::Graphics& g, bool sounding) const;
    void paintModeButton (juce::Graphics& g) const;
    void paintFrequencyReadout (juce::Graphics& g, bool sounding) const;
    void paintCollapsedStrip (juce::Graphics& g, bool sounding) const;
    void paintKnobGlow (juce::Graphics& g) const;
    void paintSlotToast (juce::Graphics& g);

    juce::OwnedArray<WaveButton> ownedWaveButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SirenPanel)
};
