#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

#include "engine/ReverbProcessor.h"
#include "ui/effects/ReverbDetailWindow.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/PanelKit.h"
#include "ui/kit/PresetFiles.h"
#include "ui/kit/PresetKit.h"
#include "ui/kit/VUMeter.h"

struct EffectPanelLayout;

// The spring reverb's panel: the six spring knobs, the on switch, the input bands, CRASH, the
// output filter, the factory presets and the reverb preset files.
//
// Everything runs on the message thread. Controls write the engine's fields one atomic store at a
// time; what the audio thread runs (the crash kick, the output filter's targets) goes through the
// engine's requests. A refresh from the engine only shows: it writes nothing back.
class ReverbPanel : public juce::Component,
                    public juce::Timer
{
public:
    //==============================================================================
    // One factory spring sound. The table keeps the tone; the engine and the files keep damping.
    struct Preset
    {
        const char* name;
        float decay, tone, mix, width, dispersion, dwell;
    };

    static constexpr int numPresets = 5;
    static const Preset PRESETS[numPresets];

    // The output filter's points in Hz, lowest first.
    static constexpr int numFilterSteps = 8;
    static const float STEP_HZ[numFilterSteps];

    // How the output filter knob's travel maps to points: both halves around an open centre, or
    // all low-pass, or all high-pass.
    enum class FilterMode { morph, lowPass, highPass };

    struct RevFilterPoint
    {
        float hz;
        bool highPass;
        bool active;
    };

    // Item IDs of the preset menu.
    enum PresetMenuItem
    {
        menuSave = PresetKit::saveItem,
        menuLoad = PresetKit::loadItem,
        menuInit = PresetKit::initItem,
        menuFactoryBase = 10,
        menuFileBase = 200,
        menuDeleteBase = 700
    };

    // The numbers the menu's file items take.
    static constexpr PresetFiles::MenuNumbers presetMenuNumbers { menuFileBase, menuDeleteBase, menuFactoryBase,
                                                                  numPresets };

    static constexpr juce::uint32 accentColour = 0xffffb41f;

    //==============================================================================
    explicit ReverbPanel (ReverbProcessor& reverb);
    ~ReverbPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // Moves the controls to the reverb's values.
    void refreshFromProcessor();
    // Makes the spring knobs and the switches show the reverb's values, where something other
    // than the control itself changed them (INIT, a loaded state, the host); run by each tick.
    void followEngine();

    // Recomputes the input band filter after a band switch field changed.
    void deriveBandFilter();

    // Strikes both springs; every call is one kick at full level.
    void crash();

    //==============================================================================
    // Output filter.
    RevFilterPoint computeRevFilterPoint (double position) const;
    void applyRevFilterCutoff();
    void updateRevFilterStepInterval();
    FilterMode getFilterMode() const;
    static juce::String revFilterText (const RevFilterPoint& point);

    //==============================================================================
    // Factory presets.
    void applyPreset (int index);
    void syncKnobsToPreset (int index);
    void stepPreset (int delta);

    //==============================================================================
    // Preset menu and files (the preset kit, PresetKit.h, with the reverb's items). The handlers
    // take the result a menu, chooser or alert gave.
    void showPresetMenu();
    void handlePresetMenuResult (int result, const juce::Array<juce::File>& files);

    void initToDefault();
    void chooseSaveFile();
    void chooseLoadFile();
    // A file the save dialog returned (empty: cancelled): the shared preset save (PresetSave.h)
    // with the reverb's sound as it is now.
    void saveChosenFile (const juce::File& chosen);
    std::unique_ptr<juce::XmlElement> createPresetXml() const;
    // The full reader: spring, bands, on switch and output filter, then a refresh.
    void loadPresetFile (const juce::File& file);
    // The menu's reader: the spring settings only.
    void loadSpringFromFile (const juce::File& file);

    // The collapsed header's text and how many of its twelve level segments are lit.
    juce::String readoutText() const;
    static int litSegments (float level);
    // The level the meters show: the engine's, while the effect is on; 0 while it is off.
    float outputLevel() const;
    qxt::StripRepaintGate repaintGate;

    //==============================================================================
    std::function<float()> getMeterLevel;
    std::function<void()> onExpandToggle;
    bool expanded = false;
    ReverbProcessor& reverb;

    juce::TextButton onButton { "REVERB" };
    juce::TextButton send1Button { "SEND 1" }, send2Button { "SEND 2" };
    juce::TextButton settingsButton { "SETTINGS [+]" };
    juce::TextButton lowButton { "LOW" }, midButton { "MID" }, highButton { "HIGH" };

    juce::TextButton saveButton { "SAVE" }, loadButton { "LOAD" }, initButton { "INIT" };
    juce::TextButton presetScreen { "PRESET" };
    qxt::StepArrowButton prevPresetButton, nextPresetButton;
    juce::String presetName;
    // Names a sound that came from elsewhere than the panel's own presets (a restored state) on
    // the preset screen; an empty name shows the plain screen. Changes no sound.
    void showRecalledPresetName (const juce::String& name);
    // Told the name of the sound every time the preset screen is set (empty: none, as after INIT).
    std::function<void (const juce::String&)> onPresetNameShown;
    juce::TextButton shortSpringButton { "SHORT SPRING" }, dubSpringButton { "DUB SPRING" },
        deepSpringButton { "DEEP SPRING" };
    int presetIndex = -1;

    std::unique_ptr<KnobComponent> decayKnob, toneKnob, mixKnob, widthKnob, boingKnob, dwellKnob;
    juce::TextButton crashButton { "CRASH" };

    std::unique_ptr<KnobComponent> revFilterKnob, revFilterQKnob;
    juce::TextButton revFilterMorphButton { "MORPH" }, revFilterLpButton { "LP" }, revFilterHpButton { "HP" };
    juce::TextButton revFilterStepButton { "STEP" };
    juce::Label revFilterReadout, revFilterTitleLabel, revFilterQLabel, revFilterQReadout;

    std::unique_ptr<ReverbDetailWindow> detailWindow;
    VUMeter meter;
    juce::Rectangle<int> outputCaptionArea;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Rectangle<int> filterDividerArea;
    // The preset menu, its choosers and questions; where the panel meets the platform's pop-ups.
    // Tests answer them through presetKit.popups.
    PresetKit presetKit { *this, presetScreen, fileChooser, presetKind(), presetItems() };

private:
    // The expanded body's knob area, `area` wide from x `left`, and its seven columns.
    struct Columns
    {
        int left, area, width;
        int x (int column) const { return left + column * width; }
    };
    void layoutBandRow (const EffectPanelLayout& layout, Columns columns);
    void layoutOutputFilter (const EffectPanelLayout& layout, Columns columns, int knobSize);

    void buildPresetControls();
    void buildSpringKnobs();
    void buildCrashButton();
    void buildOutputFilter();
    void buildQuickSlots();

    void setEnabledLook (bool on);
    void setFilterMode (FilterMode mode);
    void selectFilterMode (FilterMode mode, double position);
    void showFilterPoint (const RevFilterPoint& point);
    void restoreOutputFilter();
    void setPresetScreenText (const juce::String& text);
    void writeKnob (KnobComponent& knob, double value);
    juce::Rectangle<int> readoutArea() const;
    void quickSlot (int index);
    // The reverb kind and what its own menu items do.
    static PresetKit::Kind presetKind();
    PresetKit::Panel presetItems();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPanel)
};
