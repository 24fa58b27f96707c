// The spring reverb's panel, whole: its controls built and wired to the reverb (spring knobs,
// CRASH, the bands, the output filter with its modes and steps, the quick slots), the panel
// following the engine, the factory presets and their arrows, the preset menu with INIT,
// the preset files (saved through the shared PresetSave flow, read by a full and a short
// reader, deleted after a question), and its layout, drawing and meter.
#include "ui/effects/ReverbPanel.h"

#include <cmath>
#include <initializer_list>

#include "ui/effects/ReverbControls.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PresetFiles.h"

using ReverbWrites::clampSafe;

const ReverbPanel::Preset ReverbPanel::PRESETS[ReverbPanel::numPresets] =
{
    { "WATERHOUSE",       0.62f, 0.75f, 0.45f, 0.5f,  0.63f, 0.35f },
    { "ONE SPRING",       0.7f,  0.82f, 0.45f, 0.65f, 0.83f, 0.3f },
    { "BLACK ARK SPLASH", 0.45f, 0.45f, 0.5f,  0.5f,  0.5f,  0.45f },
    { "TIGHT TANK",       0.35f, 0.35f, 0.35f, 0.35f, 0.27f, 0.15f },
    { "CRASH READY",      0.8f,  0.7f,  0.55f, 0.6f,  0.72f, 0.75f },
};

const float ReverbPanel::STEP_HZ[ReverbPanel::numFilterSteps] = { 50.0f, 120.0f, 330.0f, 1030.0f,
                                                                   2200.0f, 3300.0f, 4700.0f, 8100.0f };

namespace
{
constexpr const char* presetExtension = "qxverb";
constexpr const char* presetRoot = "ReverbPreset";

constexpr float crashIntensity = 2.4f;
constexpr float dimmedAlpha = 0.4f;

constexpr float minFilterHz = 38.0f;
constexpr float maxFilterHz = 20000.0f;
constexpr float minFilterQ = 0.1f;
constexpr float maxFilterQ = 10.0f;
constexpr float defaultFilterQ = 0.707f;

// Below this distance from the centre the MORPH travel is open.
constexpr double morphOpenZone = 0.03;

constexpr int filterModeRadioGroup = 0x52564d44;
constexpr int quickSlotRadioGroup = 0x52565153;

// Rounds to the nearest whole number, a tie to the even one.
int roundHalfEven (float v)
{
    return (int) std::nearbyint (v);
}

juce::Font monospaced (float size, int style)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), size, style);
}

void setToggle (juce::Button& b, bool on)
{
    b.setToggleState (on, juce::dontSendNotification);
}
} // namespace

//==============================================================================
ReverbPanel::ReverbPanel (ReverbProcessor& r)
    : reverb (r)
{
    showMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> done)
    {
        juce::PopupMenu copy (menu);
        copy.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetScreen), std::move (done));
    };

    chooseFile = [this] (bool forSave, std::function<void (const juce::File&)> done)
    {
        fileChooser = std::make_unique<juce::FileChooser> (forSave ? "Save Reverb Preset" : "Load Reverb Preset",
                                                           PresetFiles::folder(),
                                                           juce::String ("*.") + presetExtension, true);
        const int browserFlags = (forSave ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                          | juce::FileBrowserComponent::canSelectFiles;
        fileChooser->launchAsync (browserFlags, [done] (const juce::FileChooser& fc) { done (fc.getResult()); });
    };

    askToConfirm = [] (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                       std::function<void (bool)> done)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, confirmText,
                                            "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([done] (int result)
                                                                                 { done (result == 1); }));
    };

    showAlert = [] (const juce::String& title, const juce::String& message) { PresetFiles::showAlert ({ title, message }); };

    detailWindow = std::make_unique<ReverbDetailWindow> (reverb);

    addAndMakeVisible (meter);
    buildPresetControls();

    startTimer (66);

    onButton.setComponentID ("reverb_on");
    onButton.setTriggeredOnMouseDown (true);
    onButton.setTooltip ("Enable/disable the spring reverb effect");
    onButton.setClickingTogglesState (true);
    setToggle (onButton, true);
    onButton.onClick = [this]
    {
        reverb.enabled.store (onButton.getToggleState());
        setEnabledLook (onButton.getToggleState());
    };
    addAndMakeVisible (onButton);
    reverb.enabled.store (true);

    settingsButton.setTooltip ("Open the extended reverb settings window.");
    settingsButton.setVisible (false);

    struct Band { juce::TextButton& button; std::atomic<bool>& field; bool initial; const char* tooltip; };
    const Band bands[] = {
        { lowButton, reverb.bandLow, false, "Send the LOW crossover band into the reverb." },
        { midButton, reverb.bandMid, true, "Send the MID crossover band into the reverb." },
        { highButton, reverb.bandTop, true, "Send the HIGH crossover band into the reverb." },
    };
    for (const auto& band : bands)
    {
        addAndMakeVisible (band.button);
        band.button.setTriggeredOnMouseDown (true);
        band.button.setClickingTogglesState (true);
        setToggle (band.button, band.initial);
        band.button.setTooltip (band.tooltip);
        auto* button = &band.button;
        auto* field = &band.field;
        band.button.onClick = [this, button, field]
        {
            field->store (button->getToggleState());
            deriveBandFilter();
        };
    }

    struct Send { juce::TextButton& button; std::atomic<bool>& field; const char* tooltip; };
    const Send sends[] = {
        { send1Button, reverb.send1, "Send Deck 1 into the reverb." },
        { send2Button, reverb.send2, "Send Deck 2 into the reverb." },
    };
    for (const auto& send : sends)
    {
        addAndMakeVisible (send.button);
        send.button.setTriggeredOnMouseDown (true);
        send.button.setClickingTogglesState (true);
        send.button.setTooltip (send.tooltip);
        auto* button = &send.button;
        auto* field = &send.field;
        send.button.onClick = [button, field] { field->store (button->getToggleState()); };
    }

    buildSpringKnobs();
    buildCrashButton();
    buildOutputFilter();

    // The output filter starts off with a neutral Q, whatever the engine held.
    reverb.outFiltResonance = defaultFilterQ;
    reverb.outFiltAppliedResonance.store (defaultFilterQ);
    reverb.outFiltEnabled.store (false);

    buildQuickSlots();
    applyPreset (1);
    syncKnobsToPreset (1);
    setToggle (dubSpringButton, true);
    presetIndex = 1;
}

ReverbPanel::~ReverbPanel()
{
    stopTimer();
}

void ReverbPanel::buildPresetControls()
{
    addAndMakeVisible (saveButton);
    saveButton.onClick = [this] { chooseSaveFile(); };

    presetScreen.setComponentID ("preset_screen");
    presetScreen.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff020604));
    presetScreen.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff33dd77));
    presetScreen.setTooltip ("Browse and select a built-in reverb preset.");
    presetScreen.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetScreen);

    struct Arrow { qxt::StepArrowButton& button; bool down; const char* tooltip; int delta; };
    const Arrow arrows[] = { { prevPresetButton, false, "Previous preset", -1 },
                             { nextPresetButton, true, "Next preset", +1 } };
    for (const auto& arrow : arrows)
    {
        arrow.button.pointsDown = arrow.down;
        arrow.button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0f0b05));
        arrow.button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe8dcc8));
        arrow.button.setTooltip (arrow.tooltip);
        const int delta = arrow.delta;
        arrow.button.onClick = [this, delta] { stepPreset (delta); };
        addAndMakeVisible (arrow.button);
    }

    addAndMakeVisible (loadButton);
    loadButton.onClick = [this] { chooseLoadFile(); };
    addAndMakeVisible (initButton);
    initButton.onClick = [this] { initToDefault(); };
}

void ReverbPanel::buildSpringKnobs()
{
    float boingInitial = reverb.dispersion;
    if (! std::isfinite (boingInitial))
        boingInitial = 0.0f;

    decayKnob = ReverbControls::makeKnob (*this, "DECAY", 0.0, 1.0, 0.75);
    toneKnob = ReverbControls::makeKnob (*this, "TONE", 0.0, 1.0, 0.7);
    mixKnob = ReverbControls::makeKnob (*this, "MIX", 0.0, 1.0, 0.45);
    widthKnob = ReverbControls::makeKnob (*this, "WIDTH", 0.0, 1.0, 0.9);
    boingKnob = ReverbControls::makeKnob (*this, "BOING", 0.0, 0.9, boingInitial);
    dwellKnob = ReverbControls::makeKnob (*this, "DWELL", 0.0, 1.0, 0.35);

    // Each knob: what its value writes, then its own text follows.
    const auto onChange = [] (KnobComponent& knob, std::function<void (float)> write)
    {
        knob.slider.onValueChange = [&knob, write]
        {
            write ((float) knob.slider.getValue());
            knob.updateValueLabel();
        };
    };
    onChange (*decayKnob, [this] (float v) { ReverbWrites::decay (reverb, v); });
    onChange (*toneKnob, [this] (float v) { ReverbWrites::damping (reverb, 1.0f - v); });
    onChange (*mixKnob, [this] (float v) { ReverbWrites::wet (reverb, v); });
    onChange (*widthKnob, [this] (float v) { ReverbWrites::width (reverb, v); });
    onChange (*boingKnob, [this] (float v) { ReverbWrites::dispersion (reverb, v); });
    onChange (*dwellKnob, [this] (float v) { ReverbWrites::dwell (reverb, v); });

    // BOING shows its share of the full dispersion travel.
    boingKnob->formatValue = [] (double v) { return juce::String (v / 0.9, 2); };
    boingKnob->updateValueLabel();

    dwellKnob->slider.setTooltip ("Drive into the tank - clean through to filthy. The dub knob.");
    boingKnob->slider.setTooltip ("Spring dispersion - the metallic chirp / 'boing' of the Velmo spring tank");
    decayKnob->slider.setTooltip ("Decay - how long the tank rings, from a short splash to a long wash.");
    toneKnob->slider.setTooltip ("Tone - low is the dark, gooey valve tank; high is a brighter modern spring.");
    mixKnob->slider.setTooltip ("Mix - the wet return level from the spring tank.");
    widthKnob->slider.setTooltip ("Stereo width of the reverb tail - low = narrow/mono, high = wide.");
}

void ReverbPanel::buildCrashButton()
{
    addAndMakeVisible (crashButton);
    crashButton.setTriggeredOnMouseDown (true);
    crashButton.setTooltip ("Strike the tank - the dub reverb crash.");
    crashButton.getProperties().set ("midiParam", "reverb_crash");
    crashButton.setClickingTogglesState (false);
    crashButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffcf4418));
    crashButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcf6418));
    crashButton.onClick = [this] { crash(); };
}

void ReverbPanel::buildOutputFilter()
{
    revFilterKnob = ReverbControls::makeKnob (*this, juce::String(), -1.0, 1.0, 0.0);
    revFilterKnob->slider.setTooltip ("Output filter frequency - sweeps the reverb tone filter (low-pass on the "
                                      "left, high-pass on the right in MORPH mode).");
    revFilterKnob->formatValue = [this] (double v) { return revFilterText (computeRevFilterPoint (v)); };
    revFilterKnob->slider.onValueChange = [this] { applyRevFilterCutoff(); };
    revFilterKnob->updateValueLabel();

    revFilterQKnob = ReverbControls::makeKnob (*this, juce::String(), minFilterQ, maxFilterQ, defaultFilterQ);
    revFilterQKnob->slider.setSkewFactorFromMidPoint (1.5);
    revFilterQKnob->slider.setDoubleClickReturnValue (true, defaultFilterQ);
    revFilterQKnob->slider.setTooltip ("Output filter Q: 0.1=flat, 0.707=Butterworth, 10=resonant");
    revFilterQKnob->formatValue = [] (double v) { return juce::String (v, 2); };
    revFilterQKnob->slider.onValueChange = [this]
    {
        const double q = revFilterQKnob->slider.getValue();
        const float stored = clampSafe ((float) q, minFilterQ, maxFilterQ);
        reverb.outFiltResonance = stored;
        reverb.outFiltAppliedResonance.store (stored);
        revFilterQReadout.setText (juce::String (q, 2), juce::dontSendNotification);
        revFilterQKnob->updateValueLabel();
    };
    revFilterQKnob->updateValueLabel();

    struct Mode { juce::TextButton& button; FilterMode mode; double position; };
    const Mode modes[] = { { revFilterMorphButton, FilterMode::morph, 0.0 },
                           { revFilterLpButton, FilterMode::lowPass, 1.0 },
                           { revFilterHpButton, FilterMode::highPass, -1.0 } };
    for (const auto& m : modes)
    {
        addAndMakeVisible (m.button);
        m.button.setClickingTogglesState (true);
        m.button.setRadioGroupId (filterModeRadioGroup, juce::dontSendNotification);
        const auto mode = m.mode;
        const double position = m.position;
        m.button.onClick = [this, mode, position] { selectFilterMode (mode, position); };
    }
    setFilterMode (FilterMode::morph);

    revFilterStepButton.setClickingTogglesState (true);
    setToggle (revFilterStepButton, true);
    revFilterStepButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff6ed080));
    revFilterStepButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0a140a));
    revFilterStepButton.setTooltip ("Stepped filter - jump between fixed filter points instead of a smooth sweep.");
    revFilterStepButton.onClick = [this]
    {
        reverb.outFiltStepped.store (revFilterStepButton.getToggleState());
        updateRevFilterStepInterval();
        applyRevFilterCutoff();
    };
    addAndMakeVisible (revFilterStepButton);

    const auto cream = juce::Colour (0xfff2ecdc);
    for (auto* readout : { &revFilterReadout, &revFilterQReadout })
    {
        readout->setComponentID ("valueLabel");
        readout->setFont (monospaced (10.0f, juce::Font::plain));
        readout->setColour (juce::Label::textColourId, cream);
        readout->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*readout);
    }
    revFilterReadout.setText ("OPEN", juce::dontSendNotification);
    revFilterQReadout.setText ("0.71", juce::dontSendNotification);

    revFilterTitleLabel.setText ("OUTPUT FILTER", juce::dontSendNotification);
    revFilterTitleLabel.setFont (juce::Font (qxt::Typography::family(), 10.0f, juce::Font::bold));
    revFilterTitleLabel.setColour (juce::Label::textColourId, juce::Colour (0xd9e8dcc8));
    revFilterTitleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (revFilterTitleLabel);

    revFilterQLabel.setText ("Q", juce::dontSendNotification);
    revFilterQLabel.setFont (monospaced (10.0f, juce::Font::bold));
    revFilterQLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8dcc8));
    revFilterQLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (revFilterQLabel);

    updateRevFilterStepInterval();
}

void ReverbPanel::buildQuickSlots()
{
    juce::TextButton* slots[] = { &shortSpringButton, &dubSpringButton, &deepSpringButton };
    for (int i = 0; i < 3; ++i)
    {
        auto& b = *slots[i];
        addAndMakeVisible (b);
        b.setClickingTogglesState (true);
        b.setRadioGroupId (quickSlotRadioGroup, juce::dontSendNotification);
        b.setTooltip ("Quick-recall reverb preset slot.");
        b.onClick = [this, i] { quickSlot (i); };
    }
}

//==============================================================================
void ReverbPanel::deriveBandFilter()
{
    reverb.updateBandFilter();
}

void ReverbPanel::crash()
{
    reverb.kick (crashIntensity);
}

void ReverbPanel::setEnabledLook (bool on)
{
    setAlpha (on ? 1.0f : dimmedAlpha);
}

void ReverbPanel::writeKnob (KnobComponent& knob, double value)
{
    if (std::isfinite (value))
        knob.slider.setValue (value, juce::dontSendNotification);
    knob.updateValueLabel();
}

void ReverbPanel::refreshFromProcessor()
{
    writeKnob (*decayKnob, reverb.roomSize.load());
    writeKnob (*toneKnob, 1.0 - reverb.damping.load());
    writeKnob (*mixKnob, reverb.wetLevel.load());
    writeKnob (*widthKnob, reverb.width.load());
    writeKnob (*boingKnob, reverb.dispersion);
    writeKnob (*dwellKnob, reverb.dwell.load());

    setToggle (send1Button, reverb.send1.load());
    setToggle (send2Button, reverb.send2.load());
    setToggle (lowButton, reverb.bandLow.load());
    setToggle (midButton, reverb.bandMid.load());
    setToggle (highButton, reverb.bandTop.load());
    const bool on = reverb.enabled.load();
    setToggle (onButton, on);
    setEnabledLook (on);

    restoreOutputFilter();
    repaint();
}

void ReverbPanel::followEngine()
{
    for (auto [button, field] : { std::pair { &send1Button, &reverb.send1 }, std::pair { &send2Button, &reverb.send2 },
                                  std::pair { &lowButton, &reverb.bandLow }, std::pair { &midButton, &reverb.bandMid },
                                  std::pair { &highButton, &reverb.bandTop }, std::pair { &onButton, &reverb.enabled } })
        setToggle (*button, field->load());
    setEnabledLook (reverb.enabled.load());

    decayKnob->followValue (reverb.roomSize.load());
    toneKnob->followValue (1.0 - (double) reverb.damping.load());
    mixKnob->followValue (reverb.wetLevel.load());
    widthKnob->followValue (reverb.width.load());
    boingKnob->followValue (reverb.dispersion);
    dwellKnob->followValue (reverb.dwell.load());
}

//==============================================================================
// Output filter

ReverbPanel::FilterMode ReverbPanel::getFilterMode() const
{
    if (revFilterLpButton.getToggleState())
        return FilterMode::lowPass;
    if (revFilterHpButton.getToggleState())
        return FilterMode::highPass;
    return FilterMode::morph;
}

void ReverbPanel::setFilterMode (FilterMode mode)
{
    setToggle (revFilterMorphButton, mode == FilterMode::morph);
    setToggle (revFilterLpButton, mode == FilterMode::lowPass);
    setToggle (revFilterHpButton, mode == FilterMode::highPass);
}

void ReverbPanel::selectFilterMode (FilterMode mode, double position)
{
    setFilterMode (mode);
    reverb.outFiltEnabled.store (false);
    if (revFilterKnob != nullptr)
    {
        revFilterKnob->slider.setValue (position, juce::dontSendNotification);
        showFilterPoint (computeRevFilterPoint (revFilterKnob->slider.getValue()));
    }
}

ReverbPanel::RevFilterPoint ReverbPanel::computeRevFilterPoint (double x) const
{
    const RevFilterPoint openLow { maxFilterHz, false, false };
    const RevFilterPoint openHigh { minFilterHz, true, false };

    if (! std::isfinite (x))
        return openLow;

    // k counts filter points away from the open end of the travel.
    const auto steps = [] (double v) { return juce::jmin (numFilterSteps, roundHalfEven ((float) v * 8.0f)); };
    const auto lowPassAt = [] (int k) { return RevFilterPoint { STEP_HZ[numFilterSteps - k], false, true }; };
    const auto highPassAt = [] (int k) { return RevFilterPoint { STEP_HZ[k - 1], true, true }; };

    switch (getFilterMode())
    {
        case FilterMode::lowPass:
        {
            const int k = steps (juce::jlimit (0.0, 1.0, (1.0 - x) * 0.5));
            return k <= 0 ? openLow : lowPassAt (k);
        }
        case FilterMode::highPass:
        {
            const int k = steps (juce::jlimit (0.0, 1.0, (x + 1.0) * 0.5));
            return k <= 0 ? openHigh : highPassAt (k);
        }
        case FilterMode::morph:
            break;
    }

    if (std::abs (x) < morphOpenZone)
        return openLow;

    if (x < 0.0)
    {
        const int k = steps (-x);
        return k <= 0 ? openLow : lowPassAt (k);
    }

    const int k = steps (x);
    return k <= 0 ? openHigh : highPassAt (k);
}

juce::String ReverbPanel::revFilterText (const RevFilterPoint& p)
{
    if (! p.active)
        return "OPEN";

    const juce::String kind = p.highPass ? " HP" : " LP";
    if (p.hz >= 1000.0f)
        return juce::String (p.hz / 1000.0f, 1) + "k" + kind;
    return juce::String ((int) p.hz) + " Hz" + kind;
}

void ReverbPanel::showFilterPoint (const RevFilterPoint& p)
{
    revFilterKnob->updateValueLabel();
    revFilterReadout.setText (revFilterText (p), juce::dontSendNotification);
}

// The audio thread takes the targets when it sees outFiltDirty, and switches the filter in only
// with the last exchange, so it never runs a point whose cutoff is still on its way.
void ReverbPanel::applyRevFilterCutoff()
{
    if (revFilterKnob == nullptr)
        return;

    const auto p = computeRevFilterPoint (revFilterKnob->slider.getValue());

    if (! p.active)
    {
        reverb.outFiltEnabled.store (false);
    }
    else
    {
        const bool wasHighPass = reverb.outFiltHighPass.exchange (p.highPass);
        reverb.outFiltDirty.store (true);
        if (wasHighPass != p.highPass)
            reverb.outFiltResetState.store (true);
        reverb.outFiltStepped.store (true);

        const float cutoff = clampSafe (p.hz, minFilterHz, maxFilterHz);
        reverb.outFiltCutoff = cutoff;
        reverb.outFiltAppliedCutoff.store (cutoff);
        reverb.outFiltDirty.store (true);

        if (! reverb.outFiltEnabled.exchange (true))
        {
            reverb.outFiltDirty.store (true);
            reverb.outFiltResetState.store (true);
        }
    }

    showFilterPoint (p);
}

void ReverbPanel::updateRevFilterStepInterval()
{
    if (revFilterKnob == nullptr)
        return;

    double interval = 0.0;
    if (revFilterStepButton.getToggleState())
        interval = getFilterMode() == FilterMode::morph ? 0.125 : 0.25;

    auto& slider = revFilterKnob->slider;
    const double value = slider.getValue();
    slider.setRange (-1.0, 1.0, interval);
    slider.setValue (value, juce::dontSendNotification);
}

// Shows the stored filter: the mode of its type and the point of that mode nearest its cutoff.
// Only the performer's own moves write the filter, so nothing here goes to the engine.
void ReverbPanel::restoreOutputFilter()
{
    if (revFilterQKnob != nullptr)
    {
        float q = reverb.outFiltResonance;
        if (! std::isfinite (q))
            q = defaultFilterQ;
        revFilterQKnob->slider.setValue (q, juce::dontSendNotification);
        revFilterQKnob->updateValueLabel();
        revFilterQReadout.setText (juce::String (revFilterQKnob->slider.getValue(), 2), juce::dontSendNotification);
    }

    if (revFilterKnob == nullptr)
        return;

    if (! reverb.outFiltEnabled.load())
    {
        setFilterMode (FilterMode::morph);
        revFilterKnob->slider.setValue (0.0, juce::dontSendNotification);
        revFilterKnob->updateValueLabel();
        revFilterReadout.setText ("OPEN", juce::dontSendNotification);
        return;
    }

    const bool highPass = reverb.outFiltHighPass.load();
    const float cutoff = clampSafe (reverb.outFiltCutoff, minFilterHz, maxFilterHz);

    // Points k = 0 (the open end) .. 8 of the mode, compared on a log scale.
    const auto pointHz = [highPass] (int k)
    {
        if (k == 0)
            return highPass ? minFilterHz : maxFilterHz;
        return highPass ? STEP_HZ[k - 1] : STEP_HZ[numFilterSteps - k];
    };
    int nearest = 0;
    for (int k = 1; k <= numFilterSteps; ++k)
        if (std::abs (std::log (cutoff / pointHz (k))) < std::abs (std::log (cutoff / pointHz (nearest))))
            nearest = k;

    setFilterMode (highPass ? FilterMode::highPass : FilterMode::lowPass);
    const double position = highPass ? nearest / 4.0 - 1.0 : 1.0 - nearest / 4.0;
    revFilterKnob->slider.setValue (position, juce::dontSendNotification);
    showFilterPoint (computeRevFilterPoint (revFilterKnob->slider.getValue()));
}

//==============================================================================
// Factory presets

void ReverbPanel::applyPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;

    const auto& p = PRESETS[index];
    ReverbWrites::spring (reverb, p.decay, 1.0f - p.tone, p.mix, p.width, p.dispersion, p.dwell);
}

void ReverbPanel::syncKnobsToPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;

    const auto& p = PRESETS[index];
    writeKnob (*decayKnob, p.decay);
    writeKnob (*toneKnob, p.tone);
    writeKnob (*mixKnob, p.mix);
    writeKnob (*widthKnob, p.width);
    writeKnob (*boingKnob, p.dispersion);
    writeKnob (*dwellKnob, p.dwell);
}

void ReverbPanel::stepPreset (int delta)
{
    presetIndex = ((juce::jmax (presetIndex, 0) + delta) % numPresets + numPresets) % numPresets;
    applyPreset (presetIndex);
    syncKnobsToPreset (presetIndex);
    presetName = PRESETS[presetIndex].name;
    setPresetScreenText (presetName);
}

void ReverbPanel::quickSlot (int index)
{
    presetIndex = index;
    applyPreset (index);
    syncKnobsToPreset (index);
}

// Every caller has named the sound in presetName first.
void ReverbPanel::setPresetScreenText (const juce::String& text)
{
    if (presetScreen.getButtonText() != text)
        presetScreen.setButtonText (text);
    if (onPresetNameShown)
        onPresetNameShown (presetName);
}

void ReverbPanel::showRecalledPresetName (const juce::String& name)
{
    presetName = name;
    setPresetScreenText (PresetFiles::shortName (name));
}

//==============================================================================
// Preset menu

juce::PopupMenu ReverbPanel::buildPresetMenu (const juce::Array<juce::File>& files) const
{
    juce::PopupMenu menu;
    menu.addItem (menuSave, "Save Preset...");
    menu.addItem (menuLoad, "Load Preset...");
    menu.addSeparator();
    menu.addItem (menuInit, "Reset to Default (INIT)");
    menu.addSeparator();

    juce::PopupMenu factory;
    for (int i = 0; i < numPresets; ++i)
        factory.addItem (menuFactoryBase + i, PRESETS[i].name, true, i == presetIndex);
    menu.addSubMenu ("Factory Presets", factory);

    PresetFiles::addSavedPresets (menu, files, presetMenuNumbers);
    return menu;
}

void ReverbPanel::showPresetMenu()
{
    const auto files = qxt::RetroPanelChrome::getPresetsInDir (presetExtension);

    juce::Component::SafePointer<ReverbPanel> safe (this);
    showMenu (buildPresetMenu (files), [safe, files] (int result)
    {
        if (safe != nullptr)
            safe->handlePresetMenuResult (result, files);
    });
}

void ReverbPanel::handlePresetMenuResult (int r, const juce::Array<juce::File>& files)
{
    const int n = PresetFiles::listedFiles (files.size(), presetMenuNumbers);

    if (r == menuInit)
    {
        initToDefault();
        presetName.clear();
        setPresetScreenText ("PRESET");
    }
    else if (r == menuLoad)
    {
        chooseLoadFile();
    }
    else if (r == menuSave)
    {
        chooseSaveFile();
    }
    else if (r >= menuFactoryBase && r < menuFactoryBase + numPresets)
    {
        presetIndex = r - menuFactoryBase;
        applyPreset (presetIndex);
        syncKnobsToPreset (presetIndex);
        presetName = PRESETS[presetIndex].name;
        setPresetScreenText (presetName);
    }
    else if (r >= menuFileBase && r < menuFileBase + n)
    {
        loadSpringFromFile (files[r - menuFileBase]);
    }
    else if (r >= menuDeleteBase && r < menuDeleteBase + n)
    {
        confirmDelete (files[r - menuDeleteBase]);
    }
}

void ReverbPanel::initToDefault()
{
    ReverbWrites::decay (reverb, 0.75f);
    ReverbWrites::damping (reverb, 0.3f);
    ReverbWrites::wet (reverb, 0.45f);
    ReverbWrites::width (reverb, 0.9f);
    reverb.send1.store (false);
    reverb.send2.store (false);

    reverb.bandLow.store (false);
    deriveBandFilter();
    reverb.bandMid.store (true);
    deriveBandFilter();
    reverb.bandTop.store (true);
    deriveBandFilter();

    // Dispersion, DWELL and the output filter stay, and so do their controls.
    writeKnob (*decayKnob, 0.75);
    writeKnob (*toneKnob, 0.7);
    writeKnob (*mixKnob, 0.45);
    writeKnob (*widthKnob, 0.9);

    setToggle (onButton, true);
    reverb.enabled.store (true);
    setEnabledLook (true);
}

//==============================================================================
// Preset files

PresetSave::Flow ReverbPanel::saveFlow()
{
    return { this, presetExtension, [this] { return createPresetXml(); },
             { [this] (auto done) { chooseFile (true, std::move (done)); },
               [this] (auto&&... question) { askToConfirm (question...); },
               [this] (const PresetFiles::Alert& alert) { showAlert (alert.title, alert.message); } } };
}

void ReverbPanel::chooseSaveFile() { saveFlow().start(); }

void ReverbPanel::chooseLoadFile()
{
    juce::Component::SafePointer<ReverbPanel> safe (this);
    chooseFile (false, [safe] (const juce::File& f)
    {
        if (safe != nullptr)
            safe->loadPresetFile (f);
    });
}

std::unique_ptr<juce::XmlElement> ReverbPanel::createPresetXml() const
{
    auto e = std::make_unique<juce::XmlElement> (presetRoot);
    const auto number = [&e] (const char* name, float v) { e->setAttribute (name, (double) v); };
    const auto flag = [&e] (const char* name, bool v) { e->setAttribute (name, v ? 1 : 0); };

    number ("room", reverb.roomSize.load());
    number ("damp", reverb.damping.load());
    number ("wet", reverb.wetLevel.load());
    number ("width", reverb.width.load());
    number ("dispersion", reverb.dispersion);
    number ("dwell", reverb.dwell.load());
    flag ("bandLow", reverb.bandLow.load());
    flag ("bandMid", reverb.bandMid.load());
    flag ("bandTop", reverb.bandTop.load());
    flag ("enabled", reverb.enabled.load());
    flag ("outFiltEnabled", reverb.outFiltEnabled.load());
    flag ("outFiltHighPass", reverb.outFiltHighPass.load());
    number ("outFiltCutoff", reverb.outFiltCutoff);
    number ("outFiltResonance", reverb.outFiltResonance);
    return e;
}

void ReverbPanel::saveToChosenFile (const juce::File& chosen) { saveFlow().saveTo (chosen); }

namespace
{
// The spring settings as a file gives them: every value the panel's own ranges can hold, every
// missing or unreadable number its default.
struct FileSpring
{
    float room, damp, wet, width, dispersion, dwell;

    explicit FileSpring (const juce::XmlElement& e)
    {
        const auto read = [&e] (const char* name, double fallback) { return (float) PresetFiles::number (e, name, fallback); };
        room = clampSafe (read ("room", 0.75), 0.0f, 1.0f);
        damp = clampSafe (read ("damp", 0.3), 0.0f, 1.0f);
        wet = clampSafe (read ("wet", 0.45), 0.0f, 1.0f);
        width = clampSafe (read ("width", 0.9), 0.0f, 1.0f);
        dispersion = read ("dispersion", 0.62);
        dwell = read ("dwell", 0.35);
    }

    void write (ReverbProcessor& r) const { ReverbWrites::spring (r, room, damp, wet, width, dispersion, dwell); }
};
} // namespace

// The output filter goes in through the audio thread's requests: a filter switched in or turned
// around starts from a clean memory, and a new target is taken at once.
void ReverbPanel::loadPresetFile (const juce::File& file)
{
    if (file == juce::File())
        return;
    const auto xml = PresetFiles::read (file, presetRoot);
    if (xml == nullptr)
        return;

    FileSpring (*xml).write (reverb);

    reverb.bandLow.store (PresetFiles::flag (*xml, "bandLow", false));
    deriveBandFilter();
    reverb.bandMid.store (PresetFiles::flag (*xml, "bandMid", true));
    deriveBandFilter();
    reverb.bandTop.store (PresetFiles::flag (*xml, "bandTop", true));
    deriveBandFilter();

    reverb.enabled.store (PresetFiles::flag (*xml, "enabled", true));

    const bool filterOn = PresetFiles::flag (*xml, "outFiltEnabled", false);
    if (! reverb.outFiltEnabled.exchange (filterOn) && filterOn)
    {
        reverb.outFiltDirty.store (true);
        reverb.outFiltResetState.store (true);
    }

    const bool highPass = PresetFiles::flag (*xml, "outFiltHighPass", false);
    const bool wasHighPass = reverb.outFiltHighPass.exchange (highPass);
    reverb.outFiltDirty.store (true);
    if (wasHighPass != highPass)
        reverb.outFiltResetState.store (true);

    const float cutoff = clampSafe ((float) PresetFiles::number (*xml, "outFiltCutoff", maxFilterHz), minFilterHz, maxFilterHz);
    reverb.outFiltCutoff = cutoff;
    reverb.outFiltAppliedCutoff.store (cutoff);
    reverb.outFiltDirty.store (true);

    const float q = clampSafe ((float) PresetFiles::number (*xml, "outFiltResonance", defaultFilterQ), minFilterQ, maxFilterQ);
    reverb.outFiltResonance = q;
    reverb.outFiltAppliedResonance.store (q);

    refreshFromProcessor();

    presetName = file.getFileNameWithoutExtension();
    setPresetScreenText (PresetFiles::shortName (presetName));
}

void ReverbPanel::loadSpringFromFile (const juce::File& file)
{
    const auto xml = PresetFiles::read (file, presetRoot);
    if (xml == nullptr)
        return;

    const FileSpring spring (*xml);
    spring.write (reverb);

    writeKnob (*dwellKnob, spring.dwell);
    writeKnob (*decayKnob, spring.room);
    writeKnob (*boingKnob, spring.dispersion);
    writeKnob (*toneKnob, 1.0 - spring.damp);
    writeKnob (*mixKnob, spring.wet);
    writeKnob (*widthKnob, spring.width);

    presetName = file.getFileNameWithoutExtension();
    setPresetScreenText (PresetFiles::shortName (presetName));
}

void ReverbPanel::confirmDelete (const juce::File& file)
{
    askToConfirm ("Delete Preset", "Delete \"" + file.getFileNameWithoutExtension() + "\"?", "Delete",
                  [file] (bool confirmed)
                  {
                      if (confirmed)
                          file.deleteFile();
                  });
}

//==============================================================================
// Layout and drawing

void ReverbPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 20 || H < 20)
        return;

    const int aw = W - 12, ah = H - 12;
    const int hh = juce::jmin (26, ah);

    // The header strip left of the expand marker; each width is limited to what remains.
    int headerX = 6, headerLeft = juce::jmax (0, aw - 28);
    const auto takeHeader = [&] (int w)
    {
        const int taken = juce::jlimit (0, headerLeft, w);
        const int x = headerX;
        headerX += taken;
        headerLeft -= taken;
        return juce::Rectangle<int> (x, 7, taken, juce::jmax (0, hh - 2));
    };

    onButton.setBounds (takeHeader (80));

    const juce::Rectangle<int> none;
    if (expanded)
    {
        takeHeader (10);
        presetScreen.setBounds (takeHeader (120));
        takeHeader (6);
        prevPresetButton.setBounds (takeHeader (18));
        nextPresetButton.setBounds (takeHeader (18));
    }
    else
    {
        for (auto* c : std::initializer_list<juce::Component*> { &presetScreen, &prevPresetButton, &nextPresetButton })
            c->setBounds (none);
    }

    for (auto* c : { &settingsButton, &saveButton, &loadButton, &initButton })
        c->setBounds (none);

    for (auto* c : { &send1Button, &send2Button, &shortSpringButton, &dubSpringButton, &deepSpringButton,
                     &revFilterMorphButton, &revFilterLpButton, &revFilterHpButton })
        c->setBounds (none);

    if (! expanded)
    {
        for (auto* c : std::initializer_list<juce::Component*> {
                 decayKnob.get(), toneKnob.get(), mixKnob.get(), widthKnob.get(), boingKnob.get(), dwellKnob.get(),
                 &crashButton, &lowButton, &midButton, &highButton, &meter, revFilterKnob.get(),
                 revFilterQKnob.get(), &revFilterStepButton, &revFilterReadout, &revFilterTitleLabel,
                 &revFilterQLabel, &revFilterQReadout })
            c->setBounds (none);
        return;
    }

    const int g2 = juce::jmax (0, juce::jmin (2, ah - hh));
    const int bodyTop = 6 + hh + g2;
    const int bh = juce::jmax (0, ah - hh - g2);

    const int meterX = 6 + aw - 66;
    const int kw = aw - 72;

    const int rowH = juce::jmin (22, bh);
    const int rowY = bodyTop + (rowH - 18) / 2;
    const int x0 = 6 + (kw - 118) / 2;
    lowButton.setBounds (x0, rowY, 38, 18);
    midButton.setBounds (x0 + 40, rowY, 38, 18);
    highButton.setBounds (x0 + 80, rowY, 38, 18);
    crashButton.setBounds (x0 + 130, rowY, 58, 18);

    const int g4 = juce::jmax (0, juce::jmin (4, bh - rowH));
    const int knobTop = bodyTop + rowH + g4;
    const int colW = (kw - 40) / 7;
    int s = juce::jmin (66, bh - rowH - g4 - 32, colW - 12);
    if (s < 21)
        s = 20;
    const int knobY = knobTop + 4;

    KnobComponent* spring[] = { decayKnob.get(), toneKnob.get(), mixKnob.get(),
                                widthKnob.get(), boingKnob.get(), dwellKnob.get() };
    for (int i = 0; i < 6; ++i)
        spring[i]->setBounds (6 + i * colW + (colW - s) / 2, knobY, s, s + 32);

    // The output filter column: captions and readouts of its own stand in for the knobs' labels.
    const int fx = 6 * colW + 6;
    revFilterTitleLabel.setBounds (6 * colW - 9, bodyTop + (rowH - 20) / 2, colW + 70, 20);

    const int sw = DeckhallLookAndFeel::tightButtonWidth ("STEP", 20) + 16;
    revFilterStepButton.setBounds (fx + (colW - sw) / 2, knobTop + 1, sw, 20);
    revFilterStepButton.toFront (false);

    int d = juce::jmin (colW - 4, s - 7);
    if (d < 21)
        d = 20;
    const auto dialOnly = [] (KnobComponent& knob, juce::Rectangle<int> bounds)
    {
        knob.setBounds (bounds);
        knob.nameLabel.setVisible (false);
        knob.valueLabel.setVisible (false);
        knob.slider.setBounds (knob.getLocalBounds());
    };
    dialOnly (*revFilterKnob, { fx + (colW - d) / 2, knobTop + 26 + (s - 7 - d) / 2, d, d });
    dialOnly (*revFilterQKnob, { 7 * colW - 6, knobY + s - 15, 28, 28 });
    revFilterQLabel.setBounds (7 * colW - 12, knobY + s - 35, 40, 20);
    revFilterQReadout.setBounds (7 * colW - 12, knobY + s + 17, 40, 15);
    // The cutoff readout ends where the Q readout begins: the column's full width would run
    // under the Q readout beside it.
    revFilterReadout.setBounds (fx, knobY + s + 17, juce::jmax (0, revFilterQReadout.getX() - fx), 15);

    outputCaptionArea = { meterX, knobY, 52, 14 };
    meter.setBounds (meterX, knobTop + 18, 52, s + 18);
    meter.segmentPitch = 5.0f;
    meter.repaint();
    filterDividerArea = { 6 * colW + 3, knobY, 1, s + 32 };
}

juce::String ReverbPanel::readoutText() const
{
    const juce::String sep = juce::String ("  ") + juce::String::charToString ((juce::juce_wchar) 0x2022) + "  ";
    return "DECAY " + KnobComponent::formatPercent (reverb.roomSize.load()) + sep
         + "DAMP " + KnobComponent::formatPercent (reverb.damping.load()) + sep
         + "WET " + KnobComponent::formatPercent (reverb.wetLevel.load());
}

int ReverbPanel::litSegments (float level)
{
    const float share = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level * 2.5f) : 0.0f;
    return juce::roundToInt (share * 12.0f);
}

void ReverbPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 4 || H < 4)
        return;

    qxt::PanelChrome::Spec spec;
    spec.expanded = expanded;
    spec.active = send1Button.getToggleState() || send2Button.getToggleState();
    spec.accent = juce::Colour (accentColour);
    spec.showAccent = true;
    qxt::PanelChrome::paintBody (g, *this, spec);

    spec.active = false;
    qxt::PanelChrome::paintExpand (g, *this, spec);

    if (expanded)
    {
        if (meter.getWidth() >= 5 && meter.getHeight() >= 9)
        {
            g.setColour (juce::Colour (0xcc999999));
            g.setFont (monospaced (7.5f, juce::Font::bold).withExtraKerningFactor (0.14f));
            g.drawText ("OUTPUT", outputCaptionArea, juce::Justification::centred, false);
        }

        if (filterDividerArea.getWidth() > 0 && filterDividerArea.getHeight() > 0)
        {
            const auto area = filterDividerArea.toFloat();
            const auto edge = juce::Colour (0x00f0e6d0);
            juce::ColourGradient gradient (edge, area.getCentreX(), area.getY(), edge, area.getCentreX(),
                                           area.getBottom(), false);
            gradient.addColour (0.5, juce::Colour (0x4cf0e6d0));
            g.setGradientFill (gradient);
            g.fillRect (area);
        }

        for (auto* readout : { &revFilterReadout, &revFilterQReadout })
            if (readout->getWidth() > 0)
                qxt::lcdPill (g, readout->getBounds().toFloat(), juce::Colour (0xff3a2d14),
                              0.08f * (float) readout->getWidth(), 1.5f);

        if (lowButton.getWidth() > 0)
        {
            g.setColour (juce::Colour (0xbfaaaaaa));
            g.setFont (monospaced (10.0f, juce::Font::bold));
            g.drawText ("INPUT FILTER", lowButton.getX() - 92, lowButton.getY(), 88, lowButton.getHeight(),
                        juce::Justification::centredRight, true);
        }
        return;
    }

    const float level = outputLevel();
    const float w = (float) W, midY = (float) H * 0.5f;

    g.setColour (juce::Colour (0xff030403));
    g.fillRoundedRectangle (w - 168.0f, midY - 2.5f, 112.0f, 5.0f, 2.0f);

    const float pulse = 0.7f + 0.3f * (float) std::sin (0.008 * juce::Time::getMillisecondCounterHiRes());
    const int lit = litSegments (level);
    for (int i = 0; i < 12; ++i)
    {
        const auto colour = juce::Colour (i < 9 ? 0xff3cb43c : (i < 11 ? 0xffcc9020 : 0xffd06028));
        g.setColour (colour.withAlpha (i < lit ? pulse : 0.25f));
        g.fillRoundedRectangle (w - 167.0f + 9.0f * (float) i, midY - 1.5f, 7.0f, 3.0f, 0.8f);
    }

    g.setColour (juce::Colour (0xd9e8dcc8));
    g.setFont (monospaced (12.0f, juce::Font::plain));
    g.drawText (readoutText(), readoutArea(), juce::Justification::centred, true);
}

void ReverbPanel::mouseDown (const juce::MouseEvent& e)
{
    const int top = expanded ? 6 : (getHeight() - 26) / 2;
    if (! juce::Rectangle<int> (getWidth() - 30, top, 24, 26).contains (e.getPosition()))
        return;

    expanded = ! expanded;
    if (onExpandToggle != nullptr)
        onExpandToggle();
    resized();
    repaint();
}

void ReverbPanel::timerCallback()
{
    followEngine();

    const float level = outputLevel();
    meter.levelL.store (level);
    meter.levelR.store (level);

    const bool active = send1Button.getToggleState() || send2Button.getToggleState();
    repaintGate.repaintChanged (*this, expanded, active, litSegments (level), expanded ? juce::String() : readoutText(),
                                readoutArea());
}

juce::Rectangle<int> ReverbPanel::readoutArea() const
{
    return { 110, 0, getWidth() - 140, getHeight() };
}

float ReverbPanel::outputLevel() const
{
    // A switched-off reverb is silent, but the engine leaves its meter field where it was.
    return reverb.enabled.load() && getMeterLevel != nullptr ? getMeterLevel() : 0.0f;
}
