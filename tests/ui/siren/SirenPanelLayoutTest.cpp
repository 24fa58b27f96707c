// The siren panel's geometry in both states, its expand marker, the logo hotspot and the
// 50 ms tick that records the screen's histories.

#include "SirenRig.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using sirentest::mouseEventOn;
using sirentest::PanelRig;

namespace
{
using R = juce::Rectangle<int>;

// Turns a rectangle into its text form, so a failed comparison prints both bounds as readable
// numbers rather than two opaque objects.
std::string str (R r) { return r.toString().toStdString(); }
} // namespace

TEST (SirenPanelLayout, ExpandedAtTheDesignWidth)
{
    PanelRig rig;
    rig.place (true);
    auto& p = *rig.panel;

    // Each row pairs a control's actual bounds with the bounds expected at 1424 px wide; an empty
    // expected rectangle means the control takes no space in the expanded state.
    const struct { const char* name; R actual, expected; } cells[] = {
        { "preset button", p.presetButton.getBounds(), { 576, 9, 218, 22 } },
        { "previous", p.prevPresetButton.getBounds(), { 802, 9, 22, 22 } },
        { "next", p.nextPresetButton.getBounds(), { 826, 9, 22, 22 } },
        { "trigger", p.triggerButton.getBounds(), {} },
        { "hold", p.holdButton.getBounds(), {} },
        { "display", p.displayArea, { 1138, 48, 278, 160 } },
        { "mini display", p.miniDisplayArea, {} },
        { "sends", p.sendsSection, { 978, 46, 152, 164 } },
        { "delay knob", p.delaySendKnob->getBounds(), { 986, 107, 66, 84 } },
        { "reverb knob", p.reverbSendKnob->getBounds(), { 1056, 107, 66, 84 } },
        { "oscillator", p.oscSection, { 6, 46, 497, 164 } },
        { "modulation", p.modSection, { 513, 46, 459, 164 } },
        { "transistor panel", p.ruvoPanel->getBounds(), { 6, 39, 966, 171 } },
        { "logo", p.logoHotspot.getBounds(), { 12, 6, 196, 30 } },
        { "echo strip", p.miniDelay->getBounds(), {} },
        { "spin", p.spinButton.getBounds(), {} },
        { "output knob", p.volumeKnob->getBounds(), {} },
        { "preset screen", p.presetScreen.getBounds(), {} },
        { "re-trigger", p.retrigButton.getBounds(), {} },
    };
    for (const auto& c : cells)
        EXPECT_EQ (str (c.actual), str (c.expected)) << c.name;

    // The send buttons are as wide as their captions need (within half the section), centred
    // over their knobs, 24 px above them.
    const int half = 66;
    for (auto* b : { &p.delaySendButton, &p.reverbSendButton })
    {
        SCOPED_TRACE (b->getButtonText());
        const int w = juce::jmin (DeckhallLookAndFeel::tightButtonWidth (b->getButtonText(), 20), half - 2);
        const int knobX = b == &p.delaySendButton ? 986 : 1056;
        // y 83 is the knob's top, 107, less 24. The 20 px height leaves 4 px between button and
        // knob.
        EXPECT_EQ (str (b->getBounds()), str ({ knobX + (half - w) / 2, 83, w, 20 }));
    }
    // The echo strip has empty bounds when expanded, and its enable button is hidden with it.
    EXPECT_FALSE (p.miniDelay->enableButton.isVisible());

    // The transistor panel lies over the classic sections and in front of their controls.
    EXPECT_EQ (p.getIndexOfChildComponent (p.ruvoPanel.get()), p.getNumChildComponents() - 1);
}

TEST (SirenPanelLayout, CollapsedAtTheDesignWidth)
{
    PanelRig rig;
    // Laid out expanded first, so each empty expectation below shows that collapsing takes away
    // the bounds the expanded layout had given.
    rig.place (true);
    rig.place (false);
    auto& p = *rig.panel;

    const struct { const char* name; R actual, expected; } cells[] = {
        { "preset button", p.presetButton.getBounds(), { 1121, 7, 90, 24 } },
        { "previous", p.prevPresetButton.getBounds(), { 1215, 7, 14, 24 } },
        { "next", p.nextPresetButton.getBounds(), { 1231, 7, 14, 24 } },
        { "trigger", p.triggerButton.getBounds(), { 1254, 7, 72, 24 } },
        { "hold", p.holdButton.getBounds(), { 1330, 7, 52, 24 } },
        { "mini display", p.miniDisplayArea, { 288, 6, 735, 28 } },
        { "display", p.displayArea, {} },
        { "sends", p.sendsSection, {} },
        { "oscillator", p.oscSection, {} },
        { "modulation", p.modSection, {} },
        { "delay button", p.delaySendButton.getBounds(), {} },
        { "reverb button", p.reverbSendButton.getBounds(), {} },
        { "delay knob", p.delaySendKnob->getBounds(), {} },
        { "reverb knob", p.reverbSendKnob->getBounds(), {} },
        { "transistor panel", p.ruvoPanel->getBounds(), {} },
        { "logo", p.logoHotspot.getBounds(), { 12, 6, 196, 30 } },
    };
    for (const auto& c : cells)
        EXPECT_EQ (str (c.actual), str (c.expected)) << c.name;
}

TEST (SirenPanelLayout, NarrowAndTinyPanels)
{
    // A narrow collapsed header runs out of room: cells shrink to nothing instead of going
    // negative, and the strip display is dropped.
    PanelRig rig;
    // Collapsed at only 300 px wide, far below the design width of 1424.
    rig.place (false, 300);
    auto& p = *rig.panel;
    for (auto* c : std::initializer_list<juce::Component*> { &p.presetButton, &p.prevPresetButton,
                                                             &p.nextPresetButton, &p.triggerButton, &p.holdButton })
    {
        EXPECT_GE (c->getWidth(), 0);
        // 300 - 6 - 28 + 1 = 267: no header cell may reach past x 267, which keeps the right end
        // of the header clear.
        EXPECT_LE (c->getRight(), 300 - 6 - 28 + 1);
    }
    // The strip display is left empty when the header has no room for it.
    EXPECT_TRUE (p.miniDisplayArea.isEmpty());

    // Below 20 x 20 the previous layout stays.
    rig.place (true);
    const auto before = p.presetButton.getBounds();
    // 19 px is under the 20 px minimum, so the layout is not redone. The preset button and display
    // keep the expanded bounds from the design width.
    p.setBounds (0, 0, 19, 216);
    EXPECT_EQ (p.presetButton.getBounds(), before);
    EXPECT_EQ (str (p.displayArea), str ({ 1138, 48, 278, 160 }));
}

TEST (SirenPanelLayout, ExpandMarkerHitZone)
{
    // Each case presses at one point and says whether that press should flip the panel's state.
    const struct
    {
        bool expanded;
        int x, y;
        bool toggles;
    } cases[] = {
        // Expanded: the zone starts at y 4; collapsed at (40 - 26) / 2 = 7.
        { true, 1424 - 30, 4, true },   { true, 1424 - 7, 29, true }, { true, 1424 - 6, 4, false },
        { true, 1424 - 31, 4, false },  { true, 1424 - 30, 3, false }, { true, 1424 - 30, 30, false },
        { false, 1424 - 30, 7, true },  { false, 1424 - 6, 7, false }, { false, 1424 - 31, 7, false },
        { false, 1424 - 30, 6, false }, { false, 1424 - 30, 32, true },
    };

    // A fresh rig for each case, so each press starts from a known state.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.expanded ? "expanded " : "collapsed ") << c.x << "," << c.y);
        PanelRig rig;
        rig.place (c.expanded);
        int toggles = 0;
        // Counts the editor's callback. A press inside the zone fires it exactly once.
        rig.panel->onExpandToggle = [&] { ++toggles; };

        rig.panel->mouseDown (mouseEventOn (*rig.panel, { (float) c.x, (float) c.y }));
        EXPECT_EQ (toggles, c.toggles ? 1 : 0);
        // The state flips only on a toggle: an expanded panel that toggles is now collapsed.
        EXPECT_EQ (rig.panel->expanded, c.expanded != c.toggles);
        if (c.toggles) // laid out again for the new state at once: TRIGGER shows only collapsed
        {
            // TRIGGER has bounds only in the collapsed state, so a panel that was expanded and
            // toggled must now show it.
            EXPECT_EQ (rig.panel->triggerButton.getBounds().isEmpty(), ! c.expanded);
        }
    }

    // A press that another component received is not the marker's, wherever it lands.
    PanelRig rig;
    rig.place (true);
    // The event is made on the hold button, at a point that lies inside the marker zone. It must
    // neither toggle the panel nor start the voice.
    rig.panel->mouseDown (mouseEventOn (rig.panel->holdButton, { 1394.0f, 4.0f }));
    EXPECT_TRUE (rig.panel->expanded);
    EXPECT_FALSE (rig.synth().active.load());

    // Without the editor's callback the panel still toggles and lays itself out.
    rig.panel->mouseDown (mouseEventOn (*rig.panel, { 1394.0f, 4.0f }));
    EXPECT_FALSE (rig.panel->expanded);
    EXPECT_FALSE (rig.panel->triggerButton.getBounds().isEmpty());
}

TEST (SirenPanelLayout, LogoOpensTheProjectPage)
{
    PanelRig rig;
    auto& logo = rig.panel->logoHotspot;
    EXPECT_EQ (logo.getTooltip(), "Tolvane Siren  v1.0.0");
    EXPECT_EQ (logo.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_TRUE (logo.isVisible());

    logo.mouseDown (mouseEventOn (logo));
    // A right-button press opens the page as well, so both presses count.
    logo.mouseDown (mouseEventOn (logo, {}, juce::ModifierKeys::rightButtonModifier));
    // The rig's platform records each URL it is asked to open, in order.
    ASSERT_EQ (rig.platform.openedUrls.size(), 2u);
    EXPECT_EQ (rig.platform.openedUrls[0], SirenPanel::projectPageUrl);
    EXPECT_EQ (rig.platform.openedUrls[1], SirenPanel::projectPageUrl);
}

//==============================================================================
TEST (SirenPanelTimer, FirstTickAfterTheGateOpensStartsAFreshHistory)
{
    PanelRig rig;
    auto& s = rig.synth();
    auto& p = *rig.panel;

    // Old contents from an earlier note.
    std::fill (std::begin (p.pitchHistory), std::end (p.pitchHistory), 0.7f);
    std::fill (std::begin (p.levelHistory), std::end (p.levelHistory), 0.2f);
    // Stale values and a stale count stand in for a note that has ended.
    p.historyCount = 40;

    // A transistor sweep of two octaves from 250 Hz: 500 Hz lies halfway, in notes.
    s.ruPitch.store (250.0f);
    s.ruDepth.store (24.0f);
    s.active.store (true);
    s.currentFreq.store (500.0f);
    s.currentLevel.store (0.6f);
    // 500 Hz is 12 × log2(500 / 250) = 12 semitones above the base: 12 of 24, position 0.5.
    p.timerCallback();

    EXPECT_EQ (p.historyCount, 1);
    // The newest entry is always written at index 255, the end of the 256-slot history.
    EXPECT_FLOAT_EQ (p.pitchHistory[255], 0.5f);
    EXPECT_FLOAT_EQ (p.levelHistory[255], 0.6f);
    // A fresh history puts 0 in the pitch slots and 1 in the level slots. None of the stale 0.7 or
    // 0.2 values remain.
    EXPECT_EQ (p.pitchHistory[254], 0.0f);
    EXPECT_EQ (p.levelHistory[0], 1.0f);
    EXPECT_TRUE (p.wasGated);

    // The level is kept within 0..1.
    s.currentLevel.store (3.0f);
    p.timerCallback();
    EXPECT_EQ (p.historyCount, 2);
    // The level 3.0 is clamped to 1. The previous newest pitch has moved one slot left, to 254.
    EXPECT_EQ (p.levelHistory[255], 1.0f);
    EXPECT_FLOAT_EQ (p.pitchHistory[254], 0.5f);

    // The gate stays open: no new clearing, the count keeps growing up to 256.
    for (int i = 0; i < 300; ++i)
        p.timerCallback();
    // 302 ticks in all, but the count stops at 256, the history's length.
    EXPECT_EQ (p.historyCount, 256);
}

TEST (SirenPanelTimer, PitchPositionIsMeasuredAgainstTheSweepThatPlays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Engine 1 is the transistor sweep, measured from ruPitch over ruDepth. Engine 0 is the
    // classic one, measured from pitch over modDepth.
    const struct
    {
        const char* what;
        int engine;
        float ruPitch, ruDepth, pitch, modDepth, running, position;
    } cases[] = {
        // The classic fields (150 Hz, 24 st) would put 650 Hz above the top and 375 Hz halfway.
        { "transistor defaults, above the classic top", 1, 250.0f, 17.5f, 150.0f, 24.0f, 650.0f,
          (float) (12.0 * std::log2 (650.0 / 250.0) / 17.5) },
        { "a note halfway in notes, not in hertz", 1, 250.0f, 24.0f, 150.0f, 24.0f, 375.0f,
          (float) (12.0 * std::log2 (1.5) / 24.0) },
        { "beyond the sweep's top (a wail)", 1, 250.0f, 24.0f, 150.0f, 24.0f, 9000.0f, 1.0f },
        { "below the base", 1, 250.0f, 24.0f, 150.0f, 24.0f, 100.0f, 0.0f },
        { "no depth, at the base", 1, 250.0f, 0.0f, 150.0f, 24.0f, 250.0f, 0.0f },
        { "a running frequency that is not a number", 1, 250.0f, 24.0f, 150.0f, 24.0f, nan, 0.0f },
        { "hostile settings: 20 Hz and 48 st", 1, nan, 1.0e9f, 150.0f, 24.0f, 100.0f,
          (float) ((12.0 * std::log2 (100.0 / 20.0)) / 48.0) },
        { "the classic engine selected", 0, 250.0f, 24.0f, 150.0f, 24.0f, 300.0f, 0.5f },
    };
    // For example, in the first case: 12 × log2(650 / 250) ≈ 16.54 semitones of 17.5, which gives
    // about 0.945.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig rig;
        auto& s = rig.synth();
        // Each case sets the engine and both sets of fields, so the test shows which set the
        // position is measured against.
        s.setEngine (c.engine);
        s.ruPitch.store (c.ruPitch);
        s.ruDepth.store (c.ruDepth);
        s.pitch.store (c.pitch);
        s.modDepth.store (c.modDepth);
        s.active.store (true);
        s.currentFreq.store (c.running);
        rig.panel->timerCallback();
        // Hostile settings fall back to 20 Hz and 48 semitones: 12 × log2(100 / 20) ≈ 27.86, and
        // 27.86 / 48 ≈ 0.580. Positions are clamped to 0..1, and a running frequency that is not a
        // number gives 0.
        EXPECT_NEAR (rig.panel->pitchHistory[255], c.position, 1.0e-5);
    }
}

TEST (SirenPanelTimer, SilentVoiceAddsNothingAndHoldsTheAnimation)
{
    PanelRig rig;
    auto& s = rig.synth();
    auto& p = *rig.panel;

    s.active.store (true);
    p.timerCallback();
    const float phase = p.animPhase;
    // One 50 ms tick from phase 0 gives (0.35 × 0.05 + 0.6) / 20 = 0.030875.
    EXPECT_NEAR (phase, (0.35f * 0.05f + 0.6f) / 20.0f, 1e-6);

    // Released, envelope still ringing: it keeps recording.
    s.active.store (false);
    // The gate is closed but the envelope is at 0.01, which still counts as sounding.
    s.envLevel.store (0.01f);
    p.timerCallback();
    EXPECT_EQ (p.historyCount, 2);
    EXPECT_GT (p.animPhase, phase);

    // Silent: nothing moves.
    s.envLevel.store (0.00001f);
    const float still = p.animPhase;
    const float newest = p.pitchHistory[255];
    // A planted value shows that the newest slot is not rewritten while the voice is silent.
    p.pitchHistory[255] = 0.25f;
    p.timerCallback();
    EXPECT_EQ (p.historyCount, 2);
    EXPECT_EQ (p.animPhase, still);
    EXPECT_EQ (p.pitchHistory[255], 0.25f);
    (void) newest;
}

TEST (SirenPanelTimer, AnimationWrapsAndSurvivesRatesThatAreNotNumbers)
{
    PanelRig rig;
    auto& s = rig.synth();
    auto& p = *rig.panel;
    s.active.store (true);

    // Each rate, including NaN, infinity and 1e30, must keep the phase wrapped into [0, 1) on
    // every tick.
    for (float rate : { 30.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f })
    {
        SCOPED_TRACE (rate);
        s.modRate.store (rate);
        for (int i = 0; i < 50; ++i)
        {
            p.timerCallback();
            ASSERT_GE (p.animPhase, 0.0f);
            ASSERT_LT (p.animPhase, 1.0f);
        }
    }

    // Hostile values never put a non-number into the histories.
    s.ruPitch.store (std::numeric_limits<float>::quiet_NaN());
    s.ruDepth.store (1.0e9f);
    s.currentFreq.store (std::numeric_limits<float>::quiet_NaN());
    s.currentLevel.store (-std::numeric_limits<float>::infinity());
    p.timerCallback();
    // A NaN frequency is recorded as position 0, and a level of minus infinity is clamped to 0.
    EXPECT_EQ (p.pitchHistory[255], 0.0f);
    EXPECT_EQ (p.levelHistory[255], 0.0f);
}

TEST (SirenPanelTimer, MeterFollowsTheGate)
{
    PanelRig rig;
    auto& p = *rig.panel;
    p.volumeKnob->slider.setValue (0.5, juce::dontSendNotification);
    rig.synth().active.store (true);
    p.timerCallback();
    // With the gate open and the output knob at 0.5, both meter channels read 0.4.
    EXPECT_FLOAT_EQ (p.levelMeter.levelL.load(), 0.4f);
    EXPECT_FLOAT_EQ (p.levelMeter.levelR.load(), 0.4f);
    rig.synth().active.store (false);
    p.timerCallback();
    // Closing the gate drops the meter to 0 on the next tick.
    EXPECT_EQ (p.levelMeter.levelL.load(), 0.0f);
}
