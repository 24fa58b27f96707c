// The spring reverb's panel: its controls built and wired to the reverb (spring knobs, CRASH,
// the bands, the quick slots), the panel following the engine, and its layout, drawing and
// meter. Its output filter is in ReverbOutputFilter.cpp, its sounds and preset files in
// ReverbPresets.cpp.
#include "ui/effects/ReverbPanel.h"

#include <cmath>
#include <initializer_list>

#include "ui/effects/EffectPanelLayout.h"
#include "ui/effects/ReverbControls.h"
#include "ui/effects/ReverbPanelParts.h"
#include "ui/kit/LookAndFeel.h"

using ReverbWrites::clampSafe;

// These are the factory spring sounds: a name and six values per row, indexed by presetIndex. The
// constructor starts on row 1.
const ReverbPanel::Preset ReverbPanel::PRESETS[ReverbPanel::numPresets] =
{
    { "WATERHOUSE",       0.62f, 0.75f, 0.45f, 0.5f,  0.63f, 0.35f },
    { "ONE SPRING",       0.7f,  0.82f, 0.45f, 0.65f, 0.83f, 0.3f },
    { "BLACK ARK SPLASH", 0.45f, 0.45f, 0.5f,  0.5f,  0.5f,  0.45f },
    { "TIGHT TANK",       0.35f, 0.35f, 0.35f, 0.35f, 0.27f, 0.15f },
    { "CRASH READY",      0.8f,  0.7f,  0.55f, 0.6f,  0.72f, 0.75f },
};

// These are the output filter's cutoff points in ascending order. A low-pass step k reads
// STEP_HZ[numFilterSteps - k], so k = 1 is 8100 Hz. A high-pass step k reads STEP_HZ[k - 1], so k
// = 1 is 50 Hz.
const float ReverbPanel::STEP_HZ[ReverbPanel::numFilterSteps] = { 50.0f, 120.0f, 330.0f, 1030.0f,
                                                                   2200.0f, 3300.0f, 4700.0f, 8100.0f };

using namespace ReverbPanelParts;

namespace
{
// Each CRASH press hands this fixed strength to the reverb's kick.
constexpr float crashIntensity = 2.4f;
// This is the panel's opacity while the reverb is switched off. It dims the panel and all its
// children.
constexpr float dimmedAlpha = 0.4f;

// The two groups have distinct IDs, so the filter-mode buttons and the quick slots each toggle
// only among themselves.
constexpr int filterModeRadioGroup = 0x52564d44;
constexpr int quickSlotRadioGroup = 0x52565153;

juce::Font monospaced (float size, int style)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), size, style);
}
} // namespace

//==============================================================================
ReverbPanel::ReverbPanel (ReverbProcessor& r)
    : reverb (r)
{
    // The detail window is built once here, hidden, and owned through the unique_ptr.
    detailWindow = std::make_unique<ReverbDetailWindow> (reverb);

    addAndMakeVisible (meter);
    buildPresetControls();

    // The timer fires every 66 ms, about 15 times a second. Each tick mirrors the engine and feeds
    // the meter.
    startTimer (66);

    onButton.setComponentID ("reverb_on");
    onButton.setTriggeredOnMouseDown (true);
    onButton.setTooltip ("Enable/disable the spring reverb effect");
    onButton.setClickingTogglesState (true);
    setToggle (onButton, true);
    // This is the only place the on switch writes the engine's enabled flag and the panel's dimmed
    // look together.
    onButton.onClick = [this]
    {
        reverb.enabled.store (onButton.getToggleState());
        setEnabledLook (onButton.getToggleState());
    };
    addAndMakeVisible (onButton);
    // The engine is switched on directly to match the toggle set above; onClick is not relied on
    // for this.
    reverb.enabled.store (true);

    settingsButton.setTooltip ("Open the extended reverb settings window.");
    settingsButton.setVisible (false);

    // Each row binds a band button to its engine flag. LOW starts off; MID and HIGH start on.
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
        // The lambda captures plain pointers to the button and the flag. The local table row it
        // came from ends with the constructor.
        auto* button = &band.button;
        auto* field = &band.field;
        band.button.onClick = [this, button, field]
        {
            field->store (button->getToggleState());
            // After any band flag changes, the engine recomputes its band filter from all three
            // flags.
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
        // A send only stores its flag; no filter or other setting is derived from it.
        send.button.onClick = [button, field] { field->store (button->getToggleState()); };
    }

    // The knobs and the output filter must exist before the resonance is written and before the
    // preset below is applied and synced to them.
    buildSpringKnobs();
    buildCrashButton();
    buildOutputFilter();

    // The output filter starts off with a neutral Q, whatever the engine held.
    reverb.outFiltResonance = defaultFilterQ;
    reverb.outFiltAppliedResonance.store (defaultFilterQ);
    reverb.outFiltEnabled.store (false);

    buildQuickSlots();
    // Row 1 of PRESETS is the starting sound. The DUB quick slot (slot 1 in buildQuickSlots) is
    // lit to match, and presetIndex points at the same row.
    applyPreset (1);
    syncKnobsToPreset (1);
    setToggle (dubSpringButton, true);
    presetIndex = 1;
    // The screen names the spring sound the panel starts, as the menu ticks it.
    presetName = PRESETS[presetIndex].name;
    setPresetScreenText (presetName);
}

ReverbPanel::~ReverbPanel()
{
    // The timer is stopped first so that no tick runs on a panel whose members are being
    // destroyed.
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

    // The previous-preset arrow points up and steps by -1; the next-preset arrow points down and
    // steps by +1.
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
    // BOING starts from the engine's current dispersion, where the other knobs start at fixed
    // values. A non-number becomes 0.
    float boingInitial = reverb.dispersion;
    if (! std::isfinite (boingInitial))
        boingInitial = 0.0f;

    // Each knob writes its setting with the tank control derived from it.
    const auto writes = [this] (void (*write) (ReverbProcessor&, float))
    { return [this, write] (double v) { write (reverb, (float) v); }; };
    // TONE is the complement of damping. For example, TONE 0.7 stores a damping of 0.3, and the
    // tank tone becomes 1 - 0.3 = 0.7.
    const auto writeTone = [this] (double v) { ReverbWrites::damping (reverb, 1.0f - (float) v); };

    const qxt::KnobRow knobs[] = {
        // knob      caption  component ID  min  max  start         suffix mid-travel writes
        { decayKnob, "DECAY", "",           0.0, 1.0, 0.75,         "",    0.0, writes (ReverbWrites::decay) },
        { toneKnob,  "TONE",  "",           0.0, 1.0, 0.7,          "",    0.0, writeTone },
        { mixKnob,   "MIX",   "",           0.0, 1.0, 0.45,         "",    0.0, writes (ReverbWrites::wet) },
        { widthKnob, "WIDTH", "",           0.0, 1.0, 0.9,          "",    0.0, writes (ReverbWrites::width) },
        { boingKnob, "BOING", "",           0.0, 0.9, boingInitial, "",    0.0, writes (ReverbWrites::dispersion) },
        { dwellKnob, "DWELL", "",           0.0, 1.0, 0.35,         "",    0.0, writes (ReverbWrites::dwell) },
    };
    for (const auto& row : knobs)
        qxt::makeKnob (*this, row);

    // BOING shows its share of the full dispersion travel.
    boingKnob->formatValue = [] (double v) { return juce::String (v / 0.9, 2); };
    // The label is refreshed so the new formatter applies at once, not only after the first move.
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
    // The button does not latch: each press fires one crash.
    crashButton.setClickingTogglesState (false);
    crashButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffcf4418));
    crashButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcf6418));
    crashButton.onClick = [this] { crash(); };
}

void ReverbPanel::buildOutputFilter()
{
    // The cutoff knob spans -1..1 and starts at the centre of its travel.
    revFilterKnob = ReverbControls::makeKnob (*this, juce::String(), -1.0, 1.0, 0.0);
    revFilterKnob->slider.setTooltip ("Output filter frequency - sweeps the reverb tone filter (low-pass on the "
                                      "left, high-pass on the right in MORPH mode).");
    // The label text is the filter point the position gives in the current mode, so the same
    // position reads differently in MORPH, LP and HP.
    revFilterKnob->formatValue = [this] (double v) { return revFilterText (computeRevFilterPoint (v)); };
    // Only moves that notify reach the engine. The panel's own setValue calls with
    // dontSendNotification leave the filter untouched.
    revFilterKnob->slider.onValueChange = [this] { applyRevFilterCutoff(); };
    revFilterKnob->updateValueLabel();

    revFilterQKnob = ReverbControls::makeKnob (*this, juce::String(), minFilterQ, maxFilterQ, defaultFilterQ);
    // The skew puts Q 1.5 at the middle of the dial's travel, and a double-click returns the dial
    // to the default Q.
    revFilterQKnob->slider.setSkewFactorFromMidPoint (1.5);
    revFilterQKnob->slider.setDoubleClickReturnValue (true, defaultFilterQ);
    revFilterQKnob->slider.setTooltip ("Output filter Q: 0.1=flat, 0.707=Butterworth, 10=resonant");
    revFilterQKnob->formatValue = [] (double v) { return juce::String (v, 2); };
    revFilterQKnob->slider.onValueChange = [this]
    {
        const double q = revFilterQKnob->slider.getValue();
        // The engine gets the Q clamped to minFilterQ..maxFilterQ, while the readout shows the
        // slider's value.
        const float stored = clampSafe ((float) q, minFilterQ, maxFilterQ);
        reverb.outFiltResonance = stored;
        reverb.outFiltAppliedResonance.store (stored);
        revFilterQReadout.setText (juce::String (q, 2), juce::dontSendNotification);
        revFilterQKnob->updateValueLabel();
    };
    revFilterQKnob->updateValueLabel();

    // Each mode button carries the knob position it jumps to. Each of these is the open end of its
    // mode: LP at 1.0 gives (1 - 1) * 0.5 = 0 steps, and HP at -1.0 gives (-1 + 1) * 0.5 = 0
    // steps. The selection itself also switches the engine's filter off.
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
        // The order matters here. The flag is stored, the knob is re-ranged for the new stepping,
        // and then the cutoff is sent again from the possibly snapped position.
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

    // With STEP on, MORPH snaps to 0.125, which rounds (v * 8) to one filter point per snap. LP
    // and HP snap to 0.25, since their steps are round(4 * (1 - x)) or round(4 * (x + 1)).
    updateRevFilterStepInterval();
}

void ReverbPanel::buildQuickSlots()
{
    // The slot index passed to quickSlot follows this order: SHORT is 0, DUB is 1, DEEP is 2.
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
    // The engine reads the band flags itself; the panel only triggers the update.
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
    // A non-finite engine value leaves the knob where it was, but its label is still refreshed.
    if (std::isfinite (value))
        knob.slider.setValue (value, juce::dontSendNotification);
    knob.updateValueLabel();
}

// This is a full refresh from the engine. The knobs are set without notification, so nothing is
// written back. The toggles and the dimmed look follow, then the output filter is shown from its
// stored state.
void ReverbPanel::refreshFromProcessor()
{
    writeKnob (*decayKnob, reverb.roomSize.load());
    // TONE shows 1 - damping, the inverse of writeTone.
    writeKnob (*toneKnob, 1.0 - reverb.damping.load());
    writeKnob (*mixKnob, reverb.wetLevel.load());
    writeKnob (*widthKnob, reverb.width.load());
    // Dispersion is read as a plain field, not through an atomic load.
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
    // On each tick, all six toggles mirror their engine flags, so changes made outside the panel
    // show up within about 66 ms.
    for (auto [button, field] : { std::pair { &send1Button, &reverb.send1 }, std::pair { &send2Button, &reverb.send2 },
                                  std::pair { &lowButton, &reverb.bandLow }, std::pair { &midButton, &reverb.bandMid },
                                  std::pair { &highButton, &reverb.bandTop }, std::pair { &onButton, &reverb.enabled } })
        setToggle (*button, field->load());
    setEnabledLook (reverb.enabled.load());

    // Unlike refreshFromProcessor, this goes through followValue and leaves the output filter
    // alone.
    decayKnob->followValue (reverb.roomSize.load());
    toneKnob->followValue (1.0 - (double) reverb.damping.load());
    mixKnob->followValue (reverb.wetLevel.load());
    widthKnob->followValue (reverb.width.load());
    boingKnob->followValue (reverb.dispersion);
    dwellKnob->followValue (reverb.dwell.load());
}

//==============================================================================
// Layout and drawing

void ReverbPanel::resized()
{
    // Below 20 px on either side, every control keeps its previous bounds.
    if (getWidth() < 20 || getHeight() < 20)
        return;

    const EffectPanelLayout layout (getWidth(), getHeight());
    auto header = layout.header();
    // The on switch takes the first 80 px of the header, and the preset group follows it.
    onButton.setBounds (header.take (80));
    if (expanded)
        EffectPanelLayout::layoutPresetGroup (header, presetScreen, prevPresetButton, nextPresetButton);
    else
        EffectPanelLayout::hide ({ &presetScreen, &prevPresetButton, &nextPresetButton });

    // Never laid out: SETTINGS, SAVE, LOAD and INIT (the preset menu reaches what they do), the sends
    // the timer mirrors, the quick slots and the filter-mode toggles.
    EffectPanelLayout::hide ({ &settingsButton, &saveButton, &loadButton, &initButton, &send1Button, &send2Button,
                               &shortSpringButton, &dubSpringButton, &deepSpringButton, &revFilterMorphButton,
                               &revFilterLpButton, &revFilterHpButton });

    // When collapsed, every body control is sized to nothing and keeps its value.
    if (! expanded)
    {
        EffectPanelLayout::hide ({ decayKnob.get(), toneKnob.get(), mixKnob.get(), widthKnob.get(), boingKnob.get(),
                                   dwellKnob.get(), &crashButton, &lowButton, &midButton, &highButton, &meter,
                                   revFilterKnob.get(), revFilterQKnob.get(), &revFilterStepButton, &revFilterReadout,
                                   &revFilterTitleLabel, &revFilterQLabel, &revFilterQReadout });
        return;
    }

    // The body: the meter column, 52 px wide and 14 px in from the right edge, and 6 px left of it
    // the knob area, whose seven columns (six spring knobs, then the output filter) leave its last
    // 40 px free.
    const int meterX = getWidth() - EffectPanelLayout::margin - 14 - 52;
    const int area = meterX - 6 - EffectPanelLayout::margin;
    const Columns columns { EffectPanelLayout::margin, area, (area - 40) / 7 };
    // For example, at 160 px high, knobRoom is 94, so s = min(66, 94 - 32, 96 - 12) = 62.
    const int s = layout.knobSize (columns.width);

    layoutBandRow (layout, columns);
    KnobComponent* spring[] = { decayKnob.get(), toneKnob.get(), mixKnob.get(),
                                widthKnob.get(), boingKnob.get(), dwellKnob.get() };
    for (int i = 0; i < 6; ++i)
        spring[i]->setBounds (layout.knobIn (columns.x (i), columns.width, s));
    layoutOutputFilter (layout, columns, s);

    // The meter's caption area is stored here because paint draws the OUTPUT caption into it.
    layout.layoutMeter (meter, outputCaptionArea, meterX, 52, s);
}

void ReverbPanel::layoutBandRow (const EffectPanelLayout& layout, Columns columns)
{
    // LOW, MID and HIGH centred over the knob area, CRASH 12 px after them; all 18 px high in the
    // middle of the row.
    const int rowY = layout.rowTop + (layout.rowHeight - 18) / 2;
    // 118 px is the band group's width: three 38 px buttons with two 2 px gaps. CRASH starts 118 +
    // 12 = 130 px after x0.
    const int x0 = columns.left + (columns.area - 118) / 2;
    EffectPanelLayout::layoutBands (lowButton, midButton, highButton, x0, rowY, 18);
    crashButton.setBounds (x0 + 130, rowY, 58, 18);
}

void ReverbPanel::layoutOutputFilter (const EffectPanelLayout& layout, Columns columns, int s)
{
    // The seventh column: its title over it in the band row, STEP at the top, the cutoff dial
    // under STEP and the Q dial at the column's right edge, their own captions and readouts
    // standing in for the knobs' labels, and a divider in front of it.
    const int fx = columns.x (6), colW = columns.width;
    // The Q dial is 28 px wide and starts 12 px before the next column's x, at the output filter
    // column's right edge.
    const int qx = columns.x (7) - 12;
    // Both readouts sit one line below the dials, at the same height.
    const int readoutY = layout.knobY + s + 17;

    revFilterTitleLabel.setBounds (fx - 15, layout.rowTop + (layout.rowHeight - 20) / 2, colW + 70, 20);

    // STEP's width is the look-and-feel's tight width for the text at 20 px, plus 16 px of
    // padding.
    const int sw = DeckhallLookAndFeel::tightButtonWidth ("STEP", 20) + 16;
    revFilterStepButton.setBounds (fx + (colW - sw) / 2, layout.knobTop + 1, sw, 20);
    // STEP is raised above its siblings without taking keyboard focus.
    revFilterStepButton.toFront (false);

    // The cutoff dial is the smaller of the column less 4 px and the spring dial less 7 px, but
    // never below 20. For example, with colW 96 and s 62, it comes to 55 px.
    int d = juce::jmin (colW - 4, s - 7);
    if (d < 21)
        d = 20;
    const auto dialOnly = [] (KnobComponent& knob, juce::Rectangle<int> bounds)
    {
        knob.setBounds (bounds);
        // The knob's own labels are hidden, and the slider is stretched over the whole knob, so
        // the bounds given are the dial's.
        knob.nameLabel.setVisible (false);
        knob.valueLabel.setVisible (false);
        knob.slider.setBounds (knob.getLocalBounds());
    };
    dialOnly (*revFilterKnob, { fx + (colW - d) / 2, layout.knobTop + 26 + (s - 7 - d) / 2, d, d });
    dialOnly (*revFilterQKnob, { qx, layout.knobY + s - 15, 28, 28 });
    revFilterQLabel.setBounds (qx - 6, layout.knobY + s - 35, 40, 20);
    revFilterQReadout.setBounds (qx - 6, readoutY, 40, 15);
    // The cutoff readout ends where the Q readout begins: the column's full width would run
    // under the Q readout beside it.
    revFilterReadout.setBounds (fx, readoutY, juce::jmax (0, revFilterQReadout.getX() - fx), 15);

    filterDividerArea = { fx - 3, layout.knobY, 1, s + 32 };
}

juce::String ReverbPanel::readoutText() const
{
    // The readout parts are separated by a bullet with two spaces on each side.
    const juce::String sep = juce::String ("  ") + juce::String::charToString ((juce::juce_wchar) 0x2022) + "  ";
    return "DECAY " + KnobComponent::formatPercent (reverb.roomSize.load()) + sep
         + "DAMP " + KnobComponent::formatPercent (reverb.damping.load()) + sep
         + "WET " + KnobComponent::formatPercent (reverb.wetLevel.load());
}

int ReverbPanel::litSegments (float level)
{
    // The level is scaled by 2.5, so 0.4 or more lights all 12 segments. For example, a level of
    // 0.2 gives a share of 0.5 and lights 6. A non-finite level lights none.
    const float share = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level * 2.5f) : 0.0f;
    return juce::roundToInt (share * 12.0f);
}

void ReverbPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 4 || H < 4)
        return;

    qxt::PanelChrome::Look look;
    look.expanded = expanded;
    // The body looks active while either deck sends into the reverb.
    look.active = send1Button.getToggleState() || send2Button.getToggleState();
    look.accent = juce::Colour (accentColour);
    look.showAccent = true;
    qxt::PanelChrome::paintBody (g, *this, look);

    // The expand marker is always drawn inactive, whatever the sends.
    look.active = false;
    qxt::PanelChrome::paintExpand (g, *this, look);

    if (expanded)
    {
        // The OUTPUT caption is drawn only when the meter has room of its own.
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
            // This is a vertical gradient, clear at both ends and faintly opaque in the middle, so
            // the divider fades out at its top and bottom.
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
            // The caption is right-aligned in 88 px that end 4 px left of the LOW button.
            g.drawText ("INPUT FILTER", lowButton.getX() - 92, lowButton.getY(), 88, lowButton.getHeight(),
                        juce::Justification::centredRight, true);
        }
        // The expanded view ends here. What follows is the collapsed strip's mini meter and
        // readout.
        return;
    }

    const float level = outputLevel();
    const float w = (float) W, midY = (float) H * 0.5f;

    g.setColour (juce::Colour (0xff030403));
    // The track is 112 px wide. The 12 segments start 1 px inside it and step by 9 px, so the last
    // one ends at w - 61, inside the track's end at w - 56.
    g.fillRoundedRectangle (w - 168.0f, midY - 2.5f, 112.0f, 5.0f, 2.0f);

    // The lit segments pulse between 0.4 and 1.0 opacity, driven by the look-and-feel's paint
    // clock.
    const float pulse = 0.7f + 0.3f * (float) std::sin (0.008 * DeckhallLookAndFeel::paintClockMs());
    const int lit = litSegments (level);
    for (int i = 0; i < 12; ++i)
    {
        // The first 9 segments are green, the next 2 amber and the last one red. Unlit segments
        // keep their colour at 0.25 opacity.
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
    // The expand marker's hit box is 24 x 26 px, 30 px in from the right. It is 6 px from the top
    // when expanded, and vertically centred when collapsed.
    const int top = expanded ? 6 : (getHeight() - 26) / 2;
    if (! juce::Rectangle<int> (getWidth() - 30, top, 24, 26).contains (e.getPosition()))
        return;

    expanded = ! expanded;
    // The owner hears of the toggle before the panel lays itself out again for the new state.
    if (onExpandToggle != nullptr)
        onExpandToggle();
    resized();
    repaint();
}

void ReverbPanel::timerCallback()
{
    followEngine();

    const float level = outputLevel();
    // Both meter channels get the same mono level.
    meter.levelL.store (level);
    meter.levelR.store (level);

    const bool active = send1Button.getToggleState() || send2Button.getToggleState();
    // The readout text is passed only when collapsed, since only the collapsed view draws it.
    repaintGate.repaintChanged (*this, expanded, active, litSegments (level), expanded ? juce::String() : readoutText(),
                                readoutArea());
}

juce::Rectangle<int> ReverbPanel::readoutArea() const
{
    // The readout area starts 110 px from the left and ends 30 px short of the right edge, where
    // the expand marker's hit box begins.
    return { 110, 0, getWidth() - 140, getHeight() };
}

// Without a getMeterLevel callback, the level is 0.
float ReverbPanel::outputLevel() const
{
    // A switched-off reverb is silent, but the engine leaves its meter field where it was.
    return reverb.enabled.load() && getMeterLevel != nullptr ? getMeterLevel() : 0.0f;
}
