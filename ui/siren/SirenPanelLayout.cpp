// The siren panel's geometry, its own mouse handling and its 50 ms tick.

#include "ui/siren/SirenPanel.h"

#include "ui/kit/LookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Header height of each state; the expand marker's zone at the header's right end.
constexpr int expandedHeaderHeight = 30;
constexpr int collapsedHeaderHeight = 26;
constexpr int markerZoneWidth = 28;
constexpr int brandWidth = 196;

// The expanded header's group: the preset button, 8 px, an arrow, 2 px and the other arrow, 272 px
// in all, centred on the panel with 7 px to spare on either side.
constexpr int presetGroupWidth = 272;
constexpr int presetGroupSpan = presetGroupWidth + 14;
constexpr int presetButtonWidth = 218;
constexpr int expandedArrowWidth = 22;

// The collapsed header's group of cells: preset button, arrows, TRIGGER and HOLD.
constexpr int collapsedGroupSpan = 270;

// The expanded body: the gap under the header, the display column's share of the width and the
// sends column.
constexpr int bodyGap = 10;
constexpr float displayShare = 0.2f;
constexpr int sendsColumnWidth = 152;
constexpr int sendsBlockHeight = 142;

// 0..1 with anything that is not a number landing on 0.
float unit (float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

// A cell whose negative sizes count as 0.
juce::Rectangle<int> cell (int x, int y, int w, int h) { return { x, y, juce::jmax (0, w), juce::jmax (0, h) }; }
} // namespace

//==============================================================================
void SirenPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 20 || H < 20)
        return;

    const int aw = W - 12, ah = H - 12;
    const int hh = juce::jmin (expanded ? expandedHeaderHeight : collapsedHeaderHeight, ah);

    delaySendButton.setBounds ({});
    reverbSendButton.setBounds ({});
    logoHotspot.setBounds (12, 6, brandWidth, 30);

    if (expanded)
    {
        layoutExpandedHeader (hh);
        layoutExpandedBody (aw, ah, hh);
    }
    else
    {
        layoutCollapsedHeader (aw, hh);

        displayArea = {};
        oscSection = {};
        modSection = {};
        sendsSection = {};
        for (auto* c : std::initializer_list<juce::Component*> { delaySendKnob.get(), reverbSendKnob.get(),
                                                                 ruvoPanel.get() })
            c->setBounds ({});
    }

    layoutClassicControls();
}

void SirenPanel::layoutExpandedHeader (int hh)
{
    const int left = (getWidth() - presetGroupSpan) / 2 + 7;
    qxt::CellRow group (left, left + presetGroupWidth, 9, juce::jmax (hh, 8) - 8);
    presetButton.setBounds (group.take (presetButtonWidth));
    group.skip (8);
    prevPresetButton.setBounds (group.take (expandedArrowWidth));
    group.skip (2);
    nextPresetButton.setBounds (group.take (expandedArrowWidth));

    // TRIGGER and HOLD show in the collapsed header only.
    triggerButton.setBounds ({});
    holdButton.setBounds ({});
    miniDisplayArea = {};
}

void SirenPanel::layoutCollapsedHeader (int aw, int hh)
{
    // Right of the brand mark and left of the marker zone, the group sits at the right end.
    const int rest = juce::jmax (0, aw - markerZoneWidth - brandWidth);
    qxt::CellRow strip (6 + brandWidth + juce::jmax (0, rest - collapsedGroupSpan), 6 + aw - markerZoneWidth, 6, hh);

    presetButton.setBounds (strip.take (92).reduced (1));
    strip.skip (2);
    prevPresetButton.setBounds (strip.take (16).reduced (1));
    nextPresetButton.setBounds (strip.take (16).reduced (1));
    strip.skip (8);
    triggerButton.setBounds (strip.take (72).reduced (0, 1));
    strip.skip (4);
    holdButton.setBounds (strip.take (52).reduced (0, 1));

    // The strip display fills 80 % of the room between the brand mark and the preset button.
    const int H = getHeight();
    const int a = presetButton.getX() - 202;
    const int mw = (int) ((float) a * 0.8f);
    const int mh = (int) ((float) (H - 4) * 0.8f);
    miniDisplayArea = mw < 21 ? juce::Rectangle<int>() : juce::Rectangle<int> (brandWidth + (a - mw) / 2,
                                                                             2 + (H - 4 - mh) / 2, mw, mh);
}

void SirenPanel::layoutExpandedBody (int aw, int ah, int hh)
{
    // From the right: the display column, the sends column, then the two sections the
    // transistor panel covers.
    const int gap = juce::jmin (bodyGap, ah - hh);
    const int y1 = 6 + hh + gap;
    const int rh = ah - hh - gap;

    const int lw = (int) ((float) aw * displayShare);
    displayArea = cell (6 + aw - lw + 2, y1 + 2, lw - 4, rh - 4);
    const int bw = aw - lw - 6;

    const int cw = juce::jmin (sendsColumnWidth, bw);
    sendsSection = cell (6 + bw - cw, y1, cw, rh);
    layoutSends (rh);

    const int rem2 = bw - cw - 6;
    const int w1 = (int) ((float) (rem2 - 10) * 0.52f);
    const int w2 = rem2 - 10 - w1;
    oscSection = cell (6, y1, w1, rh);
    modSection = cell (16 + w1, y1, w2, rh);

    if (miniDelay != nullptr)
    {
        miniDelay->setBounds ({});
        miniDelay->enableButton.setVisible (false);
    }

    auto cover = oscSection.isEmpty() ? modSection
                                      : (modSection.isEmpty() ? oscSection : oscSection.getUnion (modSection));
    ruvoPanel->setBounds (cell (cover.getX(), cover.getY() - 7, cover.getWidth(), cover.getHeight() + 7));
    ruvoPanel->toFront (false);
}

void SirenPanel::layoutSends (int rh)
{
    // Two columns side by side in a block up to 142 px high, centred in the section: each a send
    // button, as narrow as its caption allows, over its knob.
    const int half = (juce::jmax (sendsSection.getWidth(), 16) - 20) / 2;
    const int m = juce::jmax (rh, 34);
    const int block = juce::jmin (sendsBlockHeight, m);
    const int top = sendsSection.getY() + juce::jmax (0, (m - block) / 2);

    struct SendColumn
    {
        juce::TextButton& button;
        KnobComponent& knob;
        int x;
    };
    for (const auto& c : { SendColumn { delaySendButton, *delaySendKnob, sendsSection.getX() + 8 },
                           SendColumn { reverbSendButton, *reverbSendKnob, sendsSection.getX() + 12 + half } })
    {
        const int w = juce::jmin (DeckhallLookAndFeel::tightButtonWidth (c.button.getButtonText(), 20), half - 2);
        c.button.setBounds (cell (c.x + (half - w) / 2, top + 26, w, 20));
        c.knob.setBounds (cell (c.x, top + 50, half, block - 58));
    }
}

void SirenPanel::layoutClassicControls()
{
    // The classic engine's controls sit in rows under the transistor panel; updateEngineUI shows
    // them only while the classic engine is selected.
    if (! expanded)
    {
        for (auto* k : { pitchKnob.get(), rateKnob.get(), depthKnob.get(), toneKnob.get(), glideKnob.get(),
                         decayKnob.get(), wobRateKnob.get(), wobbleKnob.get() })
            k->setBounds ({});
        for (auto* b : waveButtons)
            b->setBounds ({});
        for (auto* b : lfoWaveButtons)
            b->setBounds ({});
        for (auto* b : { &modPitchButton, &modAmpButton, &retrigButton, &manualButton, &bendButton })
            b->setBounds ({});
        return;
    }

    auto osc = oscSection.reduced (6);
    auto waveRow = osc.removeFromBottom (24);
    const int knobW = osc.getWidth() / 4;
    for (auto* k : { pitchKnob.get(), toneKnob.get(), glideKnob.get(), decayKnob.get() })
        k->setBounds (osc.removeFromLeft (knobW));
    const int waveW = waveRow.getWidth() / 5;
    for (auto* b : waveButtons)
        b->setBounds (waveRow.removeFromLeft (waveW).reduced (2));

    auto mod = modSection.reduced (6);
    auto buttonRow = mod.removeFromBottom (24);
    auto lfoRow = mod.removeFromBottom (24);
    const int modKnobW = mod.getWidth() / 4;
    for (auto* k : { rateKnob.get(), depthKnob.get(), wobRateKnob.get(), wobbleKnob.get() })
        k->setBounds (mod.removeFromLeft (modKnobW));
    const int lfoW = lfoRow.getWidth() / 4;
    for (auto* b : lfoWaveButtons)
        b->setBounds (lfoRow.removeFromLeft (lfoW).reduced (2));
    const int buttonW = buttonRow.getWidth() / 5;
    for (auto* b : { &modPitchButton, &modAmpButton, &retrigButton, &manualButton, &bendButton })
        b->setBounds (buttonRow.removeFromLeft (buttonW).reduced (2));

    if (synth.engine.load() == 1)
        for (auto* b : { &retrigButton, &manualButton, &bendButton })
            b->setBounds ({});
}

//==============================================================================
void SirenPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
    {
        const int W = getWidth(), H = getHeight();
        const int y0 = expanded ? 4 : (H - 26) / 2;
        const auto p = e.getPosition();
        if (p.x >= W - 30 && p.x < W - 6 && p.y >= y0 && p.y < y0 + 26)
        {
            expanded = ! expanded;
            if (onExpandToggle)
                onExpandToggle();
            resized();
            repaint();
        }
        else if (! modeButtonArea.isEmpty() && modeButtonArea.contains (p))
        {
            showDisplayModeMenu();
        }
    }
    else if (e.eventComponent == &triggerButton)
    {
        // Every press restarts the voice while RE-TRIGGER is on, also while HOLD keeps it sounding.
        synth.holdGate (DubSirenSynth::heldByTriggerButton, true);
    }
    else if (e.eventComponent == &bendButton)
    {
        synth.bend.store (true);
    }
}

void SirenPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &triggerButton)
    {
        synth.holdGate (DubSirenSynth::heldByTriggerButton, false);
    }
    else if (e.eventComponent == &bendButton)
    {
        synth.bend.store (false);
    }
}

//==============================================================================
void SirenPanel::timerCallback()
{
    const bool gated = synth.active.load();
    const bool sounding = gated || synth.envLevel.load() > silenceLevel;

    if (sounding)
    {
        // A rate that is not a number leaves the animation where it is.
        const float step = (synth.modRate.load() * 0.05f + 0.6f) / 20.0f;
        if (std::isfinite (step))
        {
            animPhase += step;
            if (animPhase >= 1.0f)
                animPhase -= 1.0f;
            if (! (animPhase >= 0.0f && animPhase < 1.0f))
                animPhase -= std::floor (animPhase);
            if (! (animPhase >= 0.0f && animPhase < 1.0f))
                animPhase = 0.0f;
        }
    }

    recordHistory (gated, sounding);

    const float level = gated ? (float) volumeKnob->slider.getValue() * 0.8f : 0.0f;
    levelMeter.levelL.store (level);
    levelMeter.levelR.store (level);

    repaintChangedParts (gated, sounding);
}

SirenPanel::ScreenInputs SirenPanel::screenInputs() const
{
    ScreenInputs inputs {};
    const auto sound = TransistorSettings::load (synth);
    std::memcpy (inputs.data(), &sound, sizeof sound);
    const float readout = readoutFrequency();
    std::memcpy (&inputs[soundWords], &readout, sizeof readout);
    inputs[soundWords + 1] = (std::uint32_t) displayMode;
    return inputs;
}

void SirenPanel::repaintChangedParts (bool gated, bool sounding)
{
    // The gate and the sounding state colour the body, the accent bar, the knob glow and the
    // readout, and a slot toast fades over the children: those draw the whole panel. Otherwise
    // only the screen moves: while the voice sounds, and when what its silent preview or its
    // readout are drawn from has changed (a knob, a factory sound, the route). A silent panel
    // where nothing changed is not drawn again.
    const auto inputs = screenInputs();
    if (! paintedStateKnown || gated != paintedGated || sounding != paintedSounding || flashSlot >= 0)
        repaint();
    else if (sounding || inputs != paintedScreenInputs)
        repaint ((expanded ? displayArea : miniDisplayArea).expanded (screenFrameMargin));

    paintedStateKnown = true;
    paintedGated = gated;
    paintedSounding = sounding;
    paintedScreenInputs = inputs;
}

void SirenPanel::recordHistory (bool gated, bool sounding)
{
    if (gated && ! wasGated)
    {
        std::fill (std::begin (pitchHistory), std::end (pitchHistory), 0.0f);
        std::fill (std::begin (levelHistory), std::end (levelHistory), 1.0f);
        historyCount = 0;
    }
    wasGated = gated;

    if (! sounding)
        return;

    // Where the running frequency sits in the sweep of the engine that plays, in notes, so
    // that the note ladder puts it on the note the readout names.
    const float pos = NoteScale::ofPlayingEngine (synth).positionOf (synth.currentFreq.load());

    std::move (std::begin (pitchHistory) + 1, std::end (pitchHistory), std::begin (pitchHistory));
    std::move (std::begin (levelHistory) + 1, std::end (levelHistory), std::begin (levelHistory));
    pitchHistory[historySize - 1] = pos;
    levelHistory[historySize - 1] = unit (synth.currentLevel.load());
    historyCount = juce::jmin (historySize, historyCount + 1);
}
