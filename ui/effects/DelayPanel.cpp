// The tape echo's panel, apart from its presets (DelayPresets.cpp): the controls built and
// wired to the echo, the time shown as milliseconds or as a division while synced, the panel
// following the engine, its layout expanded and collapsed, its drawing and its meter.
#include "ui/effects/DelayPanel.h"

#include "engine/DspHelpers.h"
#include "ui/effects/EffectPanelLayout.h"
#include "ui/kit/LookAndFeel.h"

#include <cmath>
#include <limits>

namespace
{
// Each tick of the timer, roughly 15 a second, copies the engine's state onto the controls, feeds
// the meter and checks the tempo readout (see timerCallback).
constexpr int refreshPeriodMs = 66;
constexpr int margin = EffectPanelLayout::margin;
// The height of the band in which mouseDown looks for the expand control: from the margin when
// expanded, centred vertically when compact, so with a height of 40 it spans y 7 to 33.
constexpr int headerMax = 26;
const juce::Colour accentColour (0xffefa403);
const juce::Colour cream (0xffe8dcc8);

// Applied through setAlpha to the whole panel, children included, so a switched-off echo draws
// everything at 40%.
constexpr float enabledAlpha = 1.0f, disabledAlpha = 0.4f;
// Passed as the TIME knob's mid-travel value in the knob table below.
constexpr double timeMidPoint = 500.0;

// Whole part of a value for display; values that are not numbers show as 0.
int truncForDisplay (double v)
{
    // Infinities clamp to the int limits. NaN fails both comparisons and gives 0.
    if (! std::isfinite (v))
        return v > 0.0 ? std::numeric_limits<int>::max() : (v < 0.0 ? std::numeric_limits<int>::min() : 0);
    // Casting a double outside int's range is undefined, so out-of-range values clamp first: 3e9
    // gives 2147483647. Others truncate toward zero: 375.9 gives 375, -2.7 gives -2.
    if (v >= (double) std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v <= (double) std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return (int) v;
}

using dsp::finiteOr;

// The default monospaced face, used for the tempo readout, the captions and the compact summary.
juce::Font monoFont (float size, int style)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), size, style);
}
} // namespace

//==============================================================================
DelayPanel::DelayPanel (DelayProcessor& d, BpmSync& b)
    : delay (d), bpmSync (b)
{
    startTimer (refreshPeriodMs);

    // The children in the order they are added, which is the order they are drawn in.
    buildKnobRow();
    buildOnSwitch();
    buildTapeCharacterButton();
    buildBandButtons();
    buildTapAndSync();
    buildSendButtons();
    buildPresetControls();
    buildDivisionControls();
    addAndMakeVisible (meter);

    // Every button but the preset arrows fires on the press.
    for (auto* button : { &onButton, &send1Button, &send2Button, &tapeCharacterButton, &saveButton, &loadButton,
                          &initButton, &lowButton, &midButton, &highButton, &tapButton, &syncButton })
        button->setTriggeredOnMouseDown (true);
    dotButton.setTriggeredOnMouseDown (true);
}

void DelayPanel::buildKnobRow()
{
    // What each knob writes is wired by wireKnobs.
    const qxt::KnobRow knobs[] = {
        // knob         caption     component ID  min  max     start  suffix mid-travel    writes
        { timeKnob,     "TIME",     "",           1.0, 1000.0, 375.0, "ms",  timeMidPoint, nullptr },
        { feedbackKnob, "FEEDBACK", "",           0.0, 1.15,   0.31,  "",    0.0,          nullptr },
        { wetKnob,      "WET",      "",           0.0, 1.0,    1.0,   "",    0.0,          nullptr },
        { toneKnob,     "TONE",     "",           0.0, 1.0,    0.0,   "",    0.0,          nullptr },
        { outputKnob,   "OUTPUT",   "",           0.0, 1.0,    1.0,   "",    0.0,          nullptr },
    };
    for (const auto& row : knobs)
        qxt::makeKnob (*this, row);

    timeKnob->slider.setTooltip ("Echo time in milliseconds (1-1000 ms). Ignored while SYNC is engaged.");
    feedbackKnob->slider.setTooltip ("Echo feedback. Past 100% = safe self-oscillation (sustained tape howl).");
    wetKnob->slider.setTooltip ("Echo wet level - amount of delayed signal in the output.");
    toneKnob->slider.setTooltip ("Echo tone - darkens the repeats (high-frequency damping in the feedback path). "
                                 "0 = bright, higher = darker.");
    outputKnob->slider.setTooltip ("Echo output level.");
    // Must follow the loop above, because it dereferences every knob the loop has made.
    wireKnobs();

    // The time-mode switch beside the knobs.
    addAndMakeVisible (modeSwitch);
    modeSwitch.onChange = [this] (bool on) { setSyncOn (on); };
}

// Only these callbacks write to the echo. setKnob changes a knob without notification, so values
// copied from the engine are not written back to it.
void DelayPanel::wireKnobs()
{
    timeKnob->formatValue = timeText;
    timeKnob->updateValueLabel();
    timeKnob->slider.onValueChange = [this]
    {
        // While synced, TIME holds a division ID rather than milliseconds, and the echo time is
        // worked out from the tempo.
        if (syncOn)
        {
            const double v = timeKnob->slider.getValue();
            // The value is clamped to 1..numDivisions and truncated: 4.7 selects division 4, and
            // 0.5 selects 1.
            const int id = (int) juce::jlimit (1.0, (double) numDivisions, v >= 1.0 ? v : 1.0);
            // Set without notification, so divisionChanged is not called as well. The
            // recalculation below happens once.
            if (divisionBox.getSelectedId() != id)
                divisionBox.setSelectedId (id, juce::dontSendNotification);
            updateDelayFromBpm();
        }
        else
        {
            delay.setDelayMs ((float) timeKnob->slider.getValue());
        }
        timeKnob->updateValueLabel();
    };

    feedbackKnob->slider.onValueChange = [this]
    {
        delay.setFeedback ((float) feedbackKnob->slider.getValue());
        feedbackKnob->updateValueLabel();
    };
    feedbackKnob->formatValue = [] (double v) { return KnobComponent::formatPercent (v); };
    feedbackKnob->updateValueLabel();

    wetKnob->slider.onValueChange = [this]
    {
        delay.mix.store (juce::jlimit (0.0f, 1.0f, (float) wetKnob->slider.getValue()));
        wetKnob->updateValueLabel();
    };
    toneKnob->slider.onValueChange = [this]
    {
        // Stored before updateDamp so that the update reads the new value. The same order holds
        // for the band flags and updateBandFilter.
        delay.damp.store (juce::jlimit (0.0f, 1.0f, (float) toneKnob->slider.getValue()));
        delay.updateDamp();
        toneKnob->updateValueLabel();
    };
    outputKnob->slider.onValueChange = [this]
    {
        delay.output.store (juce::jlimit (0.0f, 1.0f, (float) outputKnob->slider.getValue()));
        outputKnob->updateValueLabel();
    };
}

void DelayPanel::buildOnSwitch()
{
    // The panel starts with the echo switched on.
    addAndMakeVisible (onButton);
    onButton.setComponentID ("delay_on");
    onButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff9800));
    onButton.setTooltip ("Enable/disable the tape delay effect");
    onButton.setClickingTogglesState (true);
    // The engine flag is set too, so panel and engine agree before the first tick copies one into
    // the other.
    onButton.setToggleState (true, juce::dontSendNotification);
    delay.enabled.store (true);
    // With clicking toggling the state, the state has already flipped when onClick runs, so it
    // reads the new setting.
    onButton.onClick = [this]
    {
        const bool on = onButton.getToggleState();
        delay.setEnabled (on);
        setEchoEnabledLook (on);
    };
}

void DelayPanel::buildTapeCharacterButton()
{
    addAndMakeVisible (tapeCharacterButton);
    tapeCharacterButton.setTooltip ("Open the Tape Character window (wow, flutter, drive, head response and S+H).");
    tapeCharacterButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffaaaaaa));
    tapeCharacterButton.onClick = [this] { openTapeCharacter(); };
}

void DelayPanel::buildBandButtons()
{
    struct BandRow
    {
        juce::TextButton& button;
        std::atomic<bool>& field;
        bool initial;
        const char* tooltip;
    };
    // LOW starts off; MID and HIGH start on.
    const BandRow bands[] = {
        { lowButton,  delay.bandLow, false, "Send the LOW crossover band into the delay." },
        { midButton,  delay.bandMid, true,  "Send the MID crossover band into the delay." },
        { highButton, delay.bandTop, true,  "Send the HIGH crossover band into the delay." },
    };
    for (const auto& band : bands)
    {
        addAndMakeVisible (band.button);
        band.button.setClickingTogglesState (true);
        band.button.setToggleState (band.initial, juce::dontSendNotification);
        band.button.setTooltip (band.tooltip);
        // Pointers to the button and the flag are captured, not `band`, because the `bands` array
        // is local and is gone before any click.
        auto* field = &band.field;
        auto* button = &band.button;
        band.button.onClick = [this, field, button]
        {
            field->store (button->getToggleState());
            delay.updateBandFilter();
        };
    }
}

void DelayPanel::buildTapAndSync()
{
    addAndMakeVisible (tapButton);
    tapButton.setComponentID ("delay_tap");
    tapButton.setTooltip ("Tap tempo - tap repeatedly to set the echo time by ear.");
    tapButton.onClick = [this] { tap(); };

    // Never laid out: it mirrors the time-mode switch.
    addAndMakeVisible (syncButton);
    syncButton.setClickingTogglesState (true);
    syncButton.setToggleState (false, juce::dontSendNotification);
    syncButton.setTooltip ("Lock the echo time to the tempo instead of free-running milliseconds.");
    // Turning sync off only records the mode; the echo keeps whatever time it last had.
    syncButton.onClick = [this]
    {
        syncOn = syncButton.getToggleState();
        if (! syncOn)
            return;
        // The time now set is recorded as the synced one. Without this, leaveSyncIfTimeChanged
        // would compare against an older value and could drop sync on the very next tick.
        syncedEchoMs = delay.delayMs.load();
        // When a tempo request is hooked up, the readout shows that it is waiting and the time
        // follows when tempoText changes. Otherwise the time is set at once from the tempo already
        // known.
        if (onTempoRequest != nullptr)
        {
            bpmLabel.setText ("...detecting", juce::dontSendNotification);
            onTempoRequest();
        }
        else
        {
            bpmLabel.setText ({}, juce::dontSendNotification);
            updateDelayFromBpm();
        }
    };
}

void DelayPanel::buildSendButtons()
{
    // Never laid out: the timer copies the echo's send flags into them, and the frame reads them.
    for (auto* send : { &send1Button, &send2Button })
    {
        addAndMakeVisible (*send);
        send->setClickingTogglesState (true);
        send->setToggleState (false, juce::dontSendNotification);
    }
    // Repaints because the panel's active look, drawn in paint, reads these two buttons.
    send1Button.onClick = [this] { delay.send1.store (send1Button.getToggleState()); repaint(); };
    send2Button.onClick = [this] { delay.send2.store (send2Button.getToggleState()); repaint(); };
}

void DelayPanel::buildPresetControls()
{
    // SAVE, LOAD and INIT are never laid out: the preset menu reaches them.
    addAndMakeVisible (saveButton);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (initButton);
    saveButton.setTooltip ("Save the current delay settings as a preset file.");
    loadButton.setTooltip ("Load a delay preset from a file.");
    initButton.setTooltip ("Reset the delay to its default (init) settings.");
    saveButton.onClick = [this] { saveClicked(); };
    loadButton.onClick = [this] { loadClicked(); };
    initButton.onClick = [this] { initPreset(); };

    addAndMakeVisible (presetScreen);
    addAndMakeVisible (prevPresetButton);
    addAndMakeVisible (nextPresetButton);
    prevPresetButton.pointsDown = false;
    nextPresetButton.pointsDown = true;
    // Also run by every resized, which shows the preset screen and arrows again after a compact
    // layout hid them.
    applyPresetControlSettings();
}

void DelayPanel::buildDivisionControls()
{
    // The tempo readout beside TAP.
    addAndMakeVisible (bpmLabel);
    bpmLabel.setName ("bpml");
    bpmLabel.setText ("-- BPM", juce::dontSendNotification);
    bpmLabel.setFont (monoFont (11.0f, juce::Font::bold));
    bpmLabel.setColour (juce::Label::textColourId, cream);
    bpmLabel.setJustificationType (juce::Justification::centred);

    // The division list and DOT are never laid out: TIME picks the division while synced.
    addAndMakeVisible (divisionBox);
    // Item IDs run from 1 because a combo box treats ID 0 as nothing selected. The same 1-based ID
    // is what TIME holds while synced.
    for (int i = 0; i < numDivisions; ++i)
        divisionBox.addItem (divisionNames[i], i + 1);
    divisionBox.setSelectedId (defaultDivisionId, juce::dontSendNotification);
    divisionBox.setTooltip ("Note division used when SYNC is on - sets the echo time as a musical fraction of the "
                            "tempo (1/4, 1/8, dotted, etc.).");
    divisionBox.onChange = [this] { divisionChanged(); };

    addAndMakeVisible (dotButton);
    dotButton.setTooltip ("Dotted note - lengthens the synced echo division by half (e.g. 1/8 becomes a dotted 1/8).");
    // Unsynced, DOT only keeps its state, and takes effect when a synced time is next worked out.
    dotButton.onClick = [this]
    {
        if (syncOn)
            updateDelayFromBpm();
    };
}

DelayPanel::~DelayPanel()
{
    // Stops the ticks before the members they read are destroyed.
    stopTimer();
}

//==============================================================================
void DelayPanel::setEchoEnabledLook (bool on)
{
    setAlpha (on ? enabledAlpha : disabledAlpha);
}

void DelayPanel::setKnob (KnobComponent& knob, double value)
{
    knob.slider.setValue (value, juce::dontSendNotification);
    knob.updateValueLabel();
}

// Keeps three records of the mode in step: syncOn, the hidden SYNC button and the switch's drawn
// state.
void DelayPanel::setSyncOn (bool on)
{
    syncOn = on;
    syncButton.setToggleState (on, juce::dontSendNotification);
    modeSwitch.syncMode = on;
    modeSwitch.repaint();
    setTimeSyncMode (on);
}

void DelayPanel::showTimeOnKnob (float ms)
{
    // While synced, this leaves sync mode instead of putting milliseconds on the knob.
    if (syncOn)
        setSyncOn (false);
    else
        setKnob (*timeKnob, finiteOr (ms, 375.0));
}

void DelayPanel::showEchoTime()
{
    // Synced, the knob shows the selected division ID: division 3 puts the knob at 3.
    if (syncOn)
        setKnob (*timeKnob, divisionBox.getSelectedId());
    else
        setKnob (*timeKnob, finiteOr (delay.delayMs.load(), 375.0));
}

void DelayPanel::leaveSyncIfTimeChanged()
{
    // Anything but the tempo that set the echo time (the host, a loaded state) leaves the
    // division silent, so the knob can no longer show one.
    if (syncOn && delay.delayMs.load() != syncedEchoMs)
        setSyncOn (false);
}

void DelayPanel::followEngine()
{
    // Six engine flags are copied onto their buttons each tick, without notification, so none of
    // the click handlers runs.
    for (auto [button, field] : { std::pair { &send1Button, &delay.send1 }, std::pair { &send2Button, &delay.send2 },
                                  std::pair { &lowButton, &delay.bandLow }, std::pair { &midButton, &delay.bandMid },
                                  std::pair { &highButton, &delay.bandTop }, std::pair { &onButton, &delay.enabled } })
        button->setToggleState (field->load(), juce::dontSendNotification);
    setEchoEnabledLook (delay.enabled.load());

    // During SPIN's throw the knob shows the throw's feedback; a move made then is the setting
    // the release returns to, so while the performer holds the knob it shows their move.
    if (! feedbackKnob->slider.isMouseButtonDown())
        feedbackKnob->followValue (delay.feedback.load());
    wetKnob->followValue (delay.mix.load());
    toneKnob->followValue (delay.damp.load());
    outputKnob->followValue (delay.output.load());
    leaveSyncIfTimeChanged();
    // While synced the knob holds a division ID, so no milliseconds are copied onto it.
    if (! syncOn)
        timeKnob->followValue (delay.delayMs.load());
}

// Left-to-right order. layoutKnobRow places the knobs in cells in this order.
std::array<KnobComponent*, 5> DelayPanel::knobs() const
{
    return { timeKnob.get(), feedbackKnob.get(), wetKnob.get(), toneKnob.get(), outputKnob.get() };
}

void DelayPanel::refreshFromProcessor()
{
    // Unlike followEngine, this sets FEEDBACK even while it is held.
    setKnob (*feedbackKnob, finiteOr (delay.feedback.load(), 0.31));
    setKnob (*wetKnob, finiteOr (delay.mix.load(), 1.0));
    setKnob (*toneKnob, finiteOr (delay.damp.load(), 0.0));
    setKnob (*outputKnob, finiteOr (delay.output.load(), 1.0));
    // Runs before showEchoTime so that a time changed from outside drops sync first, and the knob
    // then shows milliseconds, not a division.
    leaveSyncIfTimeChanged();
    showEchoTime();

    send1Button.setToggleState (delay.send1.load(), juce::dontSendNotification);
    send2Button.setToggleState (delay.send2.load(), juce::dontSendNotification);
    lowButton.setToggleState (delay.bandLow.load(), juce::dontSendNotification);
    midButton.setToggleState (delay.bandMid.load(), juce::dontSendNotification);
    highButton.setToggleState (delay.bandTop.load(), juce::dontSendNotification);
    const bool on = delay.enabled.load();
    onButton.setToggleState (on, juce::dontSendNotification);

    setEchoEnabledLook (on);
    repaint();
}

//==============================================================================
void DelayPanel::applyPresetControlSettings()
{
    presetScreen.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff020604));
    presetScreen.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff33dd77));
    presetScreen.setComponentID ("preset_screen");
    presetScreen.setTooltip ("Save, load or reset delay presets");
    presetScreen.onClick = [this] { openPresetMenu(); };
    presetScreen.setVisible (true);
    presetScreen.setTriggeredOnMouseDown (true);

    for (auto* arrow : { &prevPresetButton, &nextPresetButton })
    {
        arrow->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0f0b05));
        arrow->setColour (juce::TextButton::textColourOffId, cream);
        arrow->setVisible (true);
    }
    prevPresetButton.setTooltip ("Previous preset");
    nextPresetButton.setTooltip ("Next preset");
    prevPresetButton.onClick = [this] { stepPreset (false); };
    nextPresetButton.onClick = [this] { stepPreset (true); };
    prevPresetButton.getProperties().set ("midiParam", "delay_preset_prev");
    nextPresetButton.getProperties().set ("midiParam", "delay_preset_next");
}

void DelayPanel::resized()
{
    // A panel too small to lay out keeps the bounds it last had.
    if (getWidth() < 20 || getHeight() < 20)
        return;

    applyPresetControlSettings();
    // These controls are reached only through other controls or menus, so every layout hides them.
    EffectPanelLayout::hide ({ &saveButton, &loadButton, &initButton, &send1Button, &send2Button, &syncButton, &dotButton,
                               &divisionBox });

    const EffectPanelLayout layout (getWidth(), getHeight());
    auto header = layout.header();
    onButton.setBounds (header.take (70));

    if (expanded)
    {
        EffectPanelLayout::layoutPresetGroup (header, presetScreen, prevPresetButton, nextPresetButton);
        layoutControlRow (layout);
        layoutKnobRow (layout);
        return;
    }

    // The compact strip shows DELAY alone; the time-mode switch keeps its place below the strip.
    EffectPanelLayout::hide ({ &presetScreen, &prevPresetButton, &nextPresetButton, &tapeCharacterButton, &lowButton,
                               &midButton, &highButton, &tapButton, &bpmLabel, &meter });
    for (auto* k : knobs())
        EffectPanelLayout::hide ({ k });
}

void DelayPanel::layoutControlRow (const EffectPanelLayout& layout)
{
    // TAP and the tempo readout at the left; LOW, MID and HIGH from 26 px left of the middle (taken
    // no further left than 222), and TAPE CHARACTER after them, 120 px wide where the panel has room.
    const int rowY = layout.rowTop, rowH = layout.rowHeight;
    tapButton.setBounds (12, rowY + 1, 34, rowH - 2);
    bpmLabel.setBounds (52, rowY, 56, rowH);

    // The band group starts 26 px left of this point, which is never less than 222. An inner width
    // of 500 puts LOW at 224; an inner width of 300 gives 150, raised to 222, so LOW starts at
    // 196.
    const int c = juce::jmax ((getWidth() - 2 * margin) / 2, 222);
    EffectPanelLayout::layoutBands (lowButton, midButton, highButton, c - 26, rowY + 1, rowH - 2);

    const int W = getWidth();
    const int tapeX = highButton.getRight() + 12;
    // TAPE CHARACTER takes 120 px when 120 plus the 12 px gap fits 10 px short of the right edge.
    // Otherwise it takes what is left, but never less than 80: W 400 with HIGH ending at 300 gives
    // max(78, 80) = 80.
    const int tapeW = highButton.getRight() + 132 <= W - 10 ? 120 : juce::jmax (W - 10 - tapeX, 80);
    tapeCharacterButton.setBounds (tapeX, rowY + 1, tapeW, rowH - 2);
}

void DelayPanel::layoutKnobRow (const EffectPanelLayout& layout)
{
    for (auto* k : knobs())
        if (k->slider.getSliderStyle() != juce::Slider::RotaryHorizontalVerticalDrag)
            k->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    // Five knob cells centred in what the meter column (52 px, 14 px in from the right) leaves; the
    // cells are 48 px wider than the knobs where that fits.
    int rest = juce::jmax (getWidth() - 2 * margin - 14, 0);
    const int meterW = juce::jmin (52, rest);
    rest -= meterW;
    const int meterX = margin + rest;
    const int kw = juce::jmax (rest - 4, 0);
    const int s = layout.knobSize (kw / 5);
    const int cell = 5 * (s + 48) > kw ? kw / 5 : s + 48;
    const int o = (kw - 5 * cell) / 2;

    const auto all = knobs();
    for (int i = 0; i < (int) all.size(); ++i)
        all[(size_t) i]->setBounds (layout.knobIn (22 + o + i * cell, cell, s));

    layout.layoutMeter (meter, outputCaptionArea, meterX, meterW, s);

    // Height is s + 32 capped at 86, or 62 for knobs under 30 px: s = 60 gives 86.
    modeSwitch.setBounds (32, layout.knobY, 29, s >= 30 ? juce::jmin (s + 32, 86) : 62);
}

//==============================================================================
void DelayPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 8 || H < 8)
        return;

    qxt::PanelChrome::Look look;
    look.expanded = expanded;
    // The body shows the active look while either send is on. The expand control is drawn with
    // active false in every case.
    look.active = send1Button.getToggleState() || send2Button.getToggleState();
    look.accent = accentColour;
    look.showAccent = true;
    qxt::PanelChrome::paintBody (g, *this, look);
    look.active = false;
    qxt::PanelChrome::paintExpand (g, *this, look);

    if (expanded)
    {
        // The OUTPUT caption is drawn only once the meter has a usable size.
        if (meter.getWidth() >= 5 && meter.getHeight() >= 9)
        {
            auto font = monoFont (7.5f, juce::Font::bold);
            font.setExtraKerningFactor (0.14f);
            g.setFont (font);
            g.setColour (juce::Colour (0xccaaaaaa));
            g.drawText ("OUTPUT", outputCaptionArea, juce::Justification::centred, false);
        }
        // Placed 86 px left of LOW, and only when LOW has been laid out.
        if (lowButton.getWidth() > 0)
        {
            g.setFont (monoFont (10.0f, juce::Font::bold));
            g.setColour (juce::Colour (0xbfaaaaaa));
            g.drawText ("INPUT FILTER", lowButton.getX() - 86, lowButton.getY(), 80, lowButton.getHeight(),
                        juce::Justification::centredRight, true);
        }
        return;
    }

    // Compact: a pulsing twelve-segment level strip and a one-line summary of the echo.
    const float level = outputLevel();
    const double w = W, hMid = H * 0.5;

    g.setColour (juce::Colour (0xff030403));
    // A 112 px track whose twelve 7 px segments, on a 9 px pitch, run from W − 167 to W − 61.
    g.fillRoundedRectangle (juce::Rectangle<double> (w - 168.0, hMid - 2.5, 112.0, 5.0).toFloat(), 2.0f);

    // Lit segments swing in alpha between 0.4 and 1.0 as the paint clock advances. Unlit ones stay
    // at 0.25.
    const double pulse = 0.7 + 0.3 * std::sin (0.008 * DeckhallLookAndFeel::paintClockMs());
    const int lit = litSegments (level);
    for (int i = 0; i < 12; ++i)
    {
        // The first nine, the next two and the last segment each take a colour of their own.
        const juce::Colour colour (i < 9 ? 0xff3cb43c : (i < 11 ? 0xffcc9020 : 0xffd06028));
        g.setColour (colour.withAlpha ((float) (i < lit ? pulse : 0.25)));
        g.fillRoundedRectangle (juce::Rectangle<double> (w - 167.0 + 9.0 * i, hMid - 1.5, 7.0, 3.0).toFloat(), 0.8f);
    }

    g.setColour (juce::Colour (0xd9e8dcc8));
    g.setFont (monoFont (12.0f, juce::Font::plain));
    g.drawText (compactSummary(), summaryArea(), juce::Justification::centred, true);
}

int DelayPanel::litSegments (float level)
{
    // The level is scaled by 2.5, capped at 1, then scaled to 12 and rounded: 0.2 lights 6
    // segments, 0.4 or more lights all 12. Negative or NaN levels fail the test and light none.
    const double l = level > 0.0f ? (double) level : 0.0;
    return (int) std::round (juce::jmin (l * 2.5, 1.0) * 12.0);
}

juce::String DelayPanel::compactSummary() const
{
    // A U+2022 bullet with two spaces each side, giving for example "TIME 375ms  •  FB …  •  WET
    // …".
    const juce::String bullet = juce::String ("  ") + juce::String::charToString ((juce::juce_wchar) 0x2022) + "  ";
    return "TIME " + juce::String (truncForDisplay (delay.delayMs.load())) + "ms" + bullet
           + "FB " + KnobComponent::formatPercent (delay.feedback.load()) + bullet
           + "WET " + KnobComponent::formatPercent (delay.mix.load());
}

void DelayPanel::mouseDown (const juce::MouseEvent& e)
{
    const int W = getWidth(), H = getHeight();
    const int y0 = expanded ? margin : (H - headerMax) / 2;
    const auto p = e.getPosition();

    // The expand control's hit box is 24 px wide, from W − 30 to W − 6, and headerMax tall from
    // y0.
    if (p.x >= W - 30 && p.x < W - 6 && p.y >= y0 && p.y < y0 + headerMax)
    {
        expanded = ! expanded;
        // The callback runs before the layout, and the layout runs before the repaint, so the new
        // state is laid out before it is drawn.
        if (onExpandToggle != nullptr)
            onExpandToggle();
        resized();
        repaint();
    }
}

void DelayPanel::timerCallback()
{
    followEngine();

    const float level = outputLevel();
    // One level is sent to both meter channels.
    meter.levelL.store (level);
    meter.levelR.store (level);

    const auto text = tempoText();
    // The synced time is recalculated only when the readout's text changes and a tempo is known. A
    // change smaller than 0.1 BPM leaves it as it was.
    if (text != bpmLabel.getText())
    {
        bpmLabel.setText (text, juce::dontSendNotification);
        if (syncOn && bpmSync.bpm > 0.0)
            updateDelayFromBpm();
    }

    const bool active = send1Button.getToggleState() || send2Button.getToggleState();
    // The values that decide what paint draws are passed in. The summary is passed only in the
    // compact view, the only view that shows it.
    repaintGate.repaintChanged (*this, expanded, active, litSegments (level), expanded ? juce::String() : compactSummary(),
                                summaryArea());
}

juce::Rectangle<int> DelayPanel::summaryArea() const
{
    return { 110, 0, getWidth() - 180, getHeight() };
}

juce::String DelayPanel::tempoText() const
{
    // One decimal place: 120 shows as "120.0 BPM". Zero or a negative tempo shows "-- BPM".
    return bpmSync.bpm > 0.0 ? juce::String (bpmSync.bpm, 1) + " BPM" : juce::String ("-- BPM");
}

float DelayPanel::outputLevel() const
{
    // A switched-off echo is silent, but the engine leaves its meter field where it was.
    return delay.enabled.load() && getMeterLevel != nullptr ? getMeterLevel() : 0.0f;
}
