#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>

#include "engine/AudioEngine.h"
#include "engine/DelayProcessor.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/PanelKit.h"
#include "ui/kit/PresetFiles.h"
#include "ui/kit/PresetKit.h"
#include "ui/kit/VUMeter.h"

struct EffectPanelLayout;

// The tape echo's panel: five knobs, the DELAY switch, the input bands, tap tempo with the
// MS/SYNC time-mode switch, the preset screen with its arrows and the Tape Character call-out.
// It lays out a compact strip or the full panel, forwards the performer's moves to the echo
// through the echo's own operations, and follows the echo on its 66 ms timer. Everything here
// runs on the message thread.
//
// Popups are reached through the seams at the end of the class and the preset kit's; tests install
// their own and call the handlers with the result a popup would have given.
class DelayPanel : public juce::Component,
                   public juce::Timer
{
public:
    DelayPanel (DelayProcessor& delay, BpmSync& bpm);
    ~DelayPanel() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Moves the controls to the echo's values; writes nothing into the echo.
    void refreshFromProcessor();
    // With a tempo above 0: the echo time from the tempo and the division, and the tempo label.
    void updateDelayFromBpm();
    // Turns the TIME knob into the division selector (true) or back into milliseconds (false).
    void setTimeSyncMode (bool sync);
    // The time-mode switch's move: SYNC, the switch and the TIME knob all take the new mode.
    void setSyncOn (bool on);
    // Makes every control show the echo's value, where something other than the control itself
    // changed it (INIT, SPIN, a loaded state, the host); run by each tick.
    void followEngine();
    // The TIME readout: whole milliseconds below a second, seconds with two decimals from there.
    static juce::String timeText (double ms);

    //==============================================================================
    // The two-position "MS" / "SYNC" switch beside the knobs.
    class DelayTimeModeSwitch : public juce::Component
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

        bool syncMode = false;
        std::function<void (bool)> onChange;
    };

    // One factory echo sound.
    struct FactoryRow
    {
        const char* name;
        float delayMs, feedback, mix, damp, output;
    };
    static constexpr int numFactoryRows = 12;
    static const FactoryRow DLY_FACTORY[numFactoryRows];

    // Note divisions: item ID i + 1 is divisionNames[i], lasting divMultipliers[i] of a whole note.
    static constexpr int numDivisions = 19;
    static constexpr int defaultDivisionId = 12;  // "1/8 D"
    static const float divMultipliers[numDivisions];
    static const char* const divisionNames[numDivisions];

    // Preset menu item numbers.
    enum PresetMenuItem
    {
        itemSave = PresetKit::saveItem,
        itemLoad = PresetKit::loadItem,
        itemInit = PresetKit::initItem,
        itemFileBase = 100,
        itemDeleteBase = 600,
        itemFactoryBase = 800
    };

    static constexpr PresetFiles::MenuNumbers presetMenuNumbers { itemFileBase, itemDeleteBase, itemFactoryBase,
                                                                  numFactoryRows };

    static constexpr const char* presetExtension = "qxdelay";
    static constexpr const char* presetRoot = "DelayPreset";

    //==============================================================================
    // Presets.
    void applyDelayFactory (int index);
    void stepPreset (bool forward);
    // What a menu result does; files is the list the menu was built from.
    void handlePresetMenuResult (int result, const juce::Array<juce::File>& files);
    void initPreset();
    // The DelayPreset element of the echo's current settings.
    std::unique_ptr<juce::XmlElement> createPresetXml() const;
    // A file the save dialog returned (empty: cancelled): the shared preset save (PresetSave.h)
    // with the echo's sound as it is now.
    void saveChosenFile (const juce::File& chosen);
    // The full reader (LOAD) and the short one (the menu's saved presets).
    void loadPresetFile (const juce::File& file);
    void loadPresetFromMenu (const juce::File& file);

    // Tap tempo, timed at the press.
    void tap();

    // The compact strip's one-line summary of the echo.
    juce::String compactSummary() const;
    // Segments of the compact strip's twelve lit at a level (negative or not a number: none).
    static int litSegments (float level);
    // The level the meters show: the engine's, while the effect is on; 0 while it is off.
    float outputLevel() const;
    qxt::StripRepaintGate repaintGate;

    //==============================================================================
    std::function<float()> getMeterLevel;
    std::function<void()> onExpandToggle;
    std::function<void()> onTempoRequest;
    bool expanded = false;
    DelayProcessor& delay;
    BpmSync& bpmSync;

    std::unique_ptr<KnobComponent> timeKnob, feedbackKnob, wetKnob, toneKnob, outputKnob;
    VUMeter meter;
    juce::Rectangle<int> outputCaptionArea;
    juce::TextButton onButton { "DELAY" };
    juce::TextButton send1Button { "SEND 1" }, send2Button { "SEND 2" };
    juce::TextButton tapeCharacterButton { "TAPE CHARACTER" };
    juce::TextButton saveButton { "SAVE" }, loadButton { "LOAD" }, initButton { "INIT" };
    juce::TextButton presetScreen { "PRESET" };
    qxt::StepArrowButton prevPresetButton, nextPresetButton;
    int presetIndex = -1;
    juce::String presetName;
    juce::TextButton lowButton { "LOW" }, midButton { "MID" }, highButton { "HIGH" };
    juce::TextButton tapButton { "TAP" };
    juce::TextButton syncButton { "SYNC" };
    DelayTimeModeSwitch modeSwitch;
    juce::Label bpmLabel;
    juce::ComboBox divisionBox;
    juce::ToggleButton dotButton { "DOT" };
    bool syncOn = false;
    std::unique_ptr<juce::FileChooser> fileChooser;

    //==============================================================================
    // Seams. Empty means the real thing: the framework's high-resolution millisecond counter and a
    // call-out box at the TAPE CHARACTER button.
    std::function<double()> clockMs;
    std::function<void (std::unique_ptr<juce::Component> content, juce::Rectangle<int> target)> showCallOut;
    // The preset menu, its choosers and questions; tests answer them through presetKit.popups.
    PresetKit presetKit { *this, presetScreen, fileChooser, presetKind(), presetItems() };

    // The 16 / 14 + ".." name rule, applied to the preset screen.
    void showPresetName (const juce::String& name);
    // Names a sound that came from elsewhere than the panel's own presets (a restored state) on
    // the preset screen; an empty name shows the plain screen. Changes no sound.
    void showRecalledPresetName (const juce::String& name);
    // Told the name of the sound every time the preset screen is set (empty: none, as after INIT).
    std::function<void (const juce::String&)> onPresetNameShown;

private:
    // The preset screen's and arrows' looks and handlers, set again by every layout pass.
    void applyPresetControlSettings();
    void openPresetMenu();
    void saveClicked();
    void loadClicked();
    void openTapeCharacter();

    void setEchoEnabledLook (bool on);
    void divisionChanged();
    // An echo time a preset or INIT has just set: TIME shows it. A synced echo leaves SYNC, for
    // it no longer runs the division.
    void showTimeOnKnob (float ms);
    // TIME shows what the echo runs: the division while synced, the echo time otherwise.
    void showEchoTime();
    // Leaves SYNC when something other than the tempo has set the echo time.
    void leaveSyncIfTimeChanged();
    void setKnob (KnobComponent& knob, double value);
    juce::Rectangle<int> summaryArea() const;
    juce::String tempoText() const;
    void setScreenText (const juce::String& text);
    // The echo kind and what its own menu items do.
    static PresetKit::Kind presetKind();
    PresetKit::Panel presetItems();

    // The constructor's steps, each making one group of controls and wiring it to the echo.
    void buildKnobRow();
    void wireKnobs();
    void buildOnSwitch();
    void buildTapeCharacterButton();
    void buildBandButtons();
    void buildTapAndSync();
    void buildSendButtons();
    void buildPresetControls();
    void buildDivisionControls();

    // The expanded panel's rows under the header.
    void layoutControlRow (const EffectPanelLayout& layout);
    void layoutKnobRow (const EffectPanelLayout& layout);
    std::array<KnobComponent*, 5> knobs() const;

    // The echo time the tempo gave the echo while synced (or the time it kept on entering SYNC
    // without a tempo).
    float syncedEchoMs = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPanel)
};
