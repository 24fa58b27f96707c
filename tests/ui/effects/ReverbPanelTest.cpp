// The reverb panel's controls, what they write into the engine, its layout and its drawing.

#include "ReverbTestSupport.h"
#include "ui/UiPaint.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>
#include <cmath>

using reverbtest::clickToggle;
using reverbtest::turn;

namespace
{
// An engine holding a sound quite unlike the panel's start sound.
void fillWithSessionSound (ReverbProcessor& r)
{
    // Every value here differs from what ONE SPRING writes, so the construction test can tell that
    // each field was overwritten.
    r.enabled.store (false);
    r.roomSize.store (0.2f);
    r.tankDecay.store (0.2f);
    r.damping.store (0.9f);
    r.tankTone.store (0.1f);
    r.wetLevel.store (0.1f);
    r.width.store (0.1f);
    r.tankWidth.store (0.1f);
    r.tankSpread = 0.022;
    r.dispersion = 0.5f;
    // Kept at dispersion / 0.9, the same relation the panel keeps between these two fields.
    r.tankDispersion.store (0.5f / 0.9f);
    r.dwell.store (0.9f);
    // The filter is on as a 330 Hz high-pass with Q 5, so construction can be seen switching it
    // off and resetting both resonance fields.
    r.outFiltEnabled.store (true);
    r.outFiltHighPass.store (true);
    r.outFiltCutoff = 330.0f;
    r.outFiltResonance = 5.0f;
    r.outFiltAppliedResonance.store (5.0f);
}

juce::StringArray knobTexts (const ReverbPanel& p)
{
    // The order is DECAY, TONE, MIX, WIDTH, BOING, DWELL, which the expected arrays below follow.
    return { p.decayKnob->valueLabel.getText(), p.toneKnob->valueLabel.getText(), p.mixKnob->valueLabel.getText(),
             p.widthKnob->valueLabel.getText(), p.boingKnob->valueLabel.getText(), p.dwellKnob->valueLabel.getText() };
}
} // namespace

TEST (ReverbPanelControls, ConstructionPutsOneSpringOverWhatTheEngineHeld)
{
    ReverbProcessor r;
    fillWithSessionSound (r);
    ReverbPanel panel (r);

    // Construction writes the ONE SPRING sound over the engine and switches the reverb on.
    EXPECT_TRUE (r.enabled.load());
    EXPECT_FLOAT_EQ (r.roomSize.load(), 0.7f);
    EXPECT_FLOAT_EQ (r.tankDecay.load(), 0.7f);
    // TONE is stored inverted: a TONE of 0.82 gives damping 0.18 and tankTone 0.82.
    EXPECT_FLOAT_EQ (r.damping.load(), 1.0f - 0.82f);
    EXPECT_NEAR (r.tankTone.load(), 0.82f, 1e-6);
    EXPECT_FLOAT_EQ (r.wetLevel.load(), 0.45f);
    EXPECT_FLOAT_EQ (r.width.load(), 0.65f);
    EXPECT_FLOAT_EQ (r.tankWidth.load(), 0.65f);
    // tankSpread is 0.02 + 0.02 x width, so 0.02 + 0.02 x 0.65 = 0.033.
    EXPECT_NEAR (r.tankSpread, 0.033, 1e-8);
    EXPECT_FLOAT_EQ (r.dispersion, 0.83f);
    // tankDispersion is dispersion / 0.9, so 0.83 / 0.9 = 0.9222.
    EXPECT_NEAR (r.tankDispersion.load(), 0.9222f, 1e-4);
    EXPECT_FLOAT_EQ (r.dwell.load(), 0.3f);

    // The output filter ends up off, and both resonance fields hold 0.707, which the readout shows
    // as "0.71".
    EXPECT_FALSE (r.outFiltEnabled.load());
    EXPECT_FLOAT_EQ (r.outFiltResonance, 0.707f);
    EXPECT_FLOAT_EQ (r.outFiltAppliedResonance.load(), 0.707f);

    // BOING's label shows tankDispersion, 0.9222 rounded to 0.92, not the dispersion of 0.83.
    EXPECT_EQ (knobTexts (panel), juce::StringArray ({ "0.70", "0.82", "0.45", "0.65", "0.92", "0.30" }));
    // Index 1 in the factory table is ONE SPRING, the item ticked in the preset menu.
    EXPECT_EQ (panel.presetIndex, 1);
    EXPECT_EQ (panel.presetName, "ONE SPRING") << "the screen names the sound the menu ticks";
    EXPECT_EQ (panel.presetScreen.getButtonText(), "ONE SPRING");
    EXPECT_TRUE (panel.dubSpringButton.getToggleState());
    EXPECT_TRUE (panel.onButton.getToggleState());
    EXPECT_EQ (panel.getAlpha(), 1.0f);
    EXPECT_FALSE (panel.expanded);

    // BOING's double-click goes back to what the engine held when the knob was built.
    EXPECT_FLOAT_EQ ((float) panel.boingKnob->slider.getDoubleClickReturnValue(), 0.5f);

    // The detail window exists from the start but stays hidden, and the settings button has no
    // parent at all.
    EXPECT_TRUE (panel.detailWindow != nullptr);
    EXPECT_FALSE (panel.detailWindow->isVisible());
    EXPECT_FALSE (panel.settingsButton.isVisible());
    EXPECT_EQ (panel.settingsButton.getParentComponent(), nullptr);
    // Controls carry identifiers: CRASH has a midiParam property and REVERB has a component ID.
    EXPECT_EQ (panel.crashButton.getProperties()["midiParam"].toString(), "reverb_crash");
    EXPECT_EQ (panel.onButton.getComponentID(), "reverb_on");
}

TEST (ReverbPanelControls, SpringKnobsWriteTheEngine)
{
    ReverbProcessor r;
    ReverbPanel panel (r);

    struct Row
    {
        const char* what;
        // Held by reference, so each row turns the panel's own knob.
        KnobComponent& knob;
        double value;
        // Runs after the turn. It captures the engine by reference and checks the fields that knob
        // writes.
        std::function<void()> check;
        const char* text;
    };
    // WIDTH writes tankSpread as 0.02 + 0.02 x width, giving 0.02, 0.03 and 0.04. BOING's knob
    // value is the dispersion itself, while its label and tankDispersion show dispersion / 0.9:
    // 0.9 gives 1.00 and 0.45 gives 0.50. TONE 0.3 gives damping 0.7.
    const Row rows[] = {
        { "DECAY", *panel.decayKnob, 0.4, [&] { EXPECT_FLOAT_EQ (r.roomSize.load(), 0.4f); EXPECT_FLOAT_EQ (r.tankDecay.load(), 0.4f); }, "0.40" },
        { "TONE", *panel.toneKnob, 0.3, [&] { EXPECT_FLOAT_EQ (r.damping.load(), 0.7f); EXPECT_NEAR (r.tankTone.load(), 0.3f, 1e-6); }, "0.30" },
        { "MIX", *panel.mixKnob, 0.6, [&] { EXPECT_FLOAT_EQ (r.wetLevel.load(), 0.6f); }, "0.60" },
        { "WIDTH 0", *panel.widthKnob, 0.0, [&] { EXPECT_EQ (r.width.load(), 0.0f); EXPECT_EQ (r.tankWidth.load(), 0.0f); EXPECT_DOUBLE_EQ (r.tankSpread, 0.02); }, "0.00" },
        { "WIDTH 0.5", *panel.widthKnob, 0.5, [&] { EXPECT_EQ (r.tankWidth.load(), 0.5f); EXPECT_DOUBLE_EQ (r.tankSpread, 0.03); }, "0.50" },
        { "WIDTH 1", *panel.widthKnob, 1.0, [&] { EXPECT_EQ (r.tankWidth.load(), 1.0f); EXPECT_DOUBLE_EQ (r.tankSpread, 0.04); }, "1.00" },
        { "BOING end", *panel.boingKnob, 0.9, [&] { EXPECT_FLOAT_EQ (r.dispersion, 0.9f); EXPECT_FLOAT_EQ (r.tankDispersion.load(), 1.0f); }, "1.00" },
        { "BOING half", *panel.boingKnob, 0.45, [&] { EXPECT_FLOAT_EQ (r.dispersion, 0.45f); EXPECT_FLOAT_EQ (r.tankDispersion.load(), 0.5f); }, "0.50" },
        { "DWELL", *panel.dwellKnob, 0.8, [&] { EXPECT_FLOAT_EQ (r.dwell.load(), 0.8f); }, "0.80" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        turn (row.knob, row.value);
        row.check();
        EXPECT_EQ (row.knob.valueLabel.getText(), row.text);
    }

    // A later refresh shows TONE at what was turned.
    panel.refreshFromProcessor();
    // The refresh reads TONE back from damping 0.7 as 1 - 0.7 = 0.30.
    EXPECT_EQ (panel.toneKnob->valueLabel.getText(), "0.30");
}

// The derivation itself is the engine's (its own tests hold the eight-row table); here each switch's
// click writes its field and derives again, in a walk through the rows the performer can reach.
TEST (ReverbPanelControls, BandSwitchesDeriveTheInputFilter)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // Odd frequencies show whether each step writes a frequency or leaves it. 111 Hz stays until
    // the first step that turns the high-pass on.
    r.bandHpFreq.store (111.0f);
    r.bandLpFreq.store (222.0f);

    // Each step holds the button to click, the three switch states expected after it, and the
    // eight band fields the engine should then hold.
    struct Step { juce::Button& click; bool low, mid, top; bool allOff, hpOn; float hpHz; bool lpOn; float lpHz; };
    // The rows derive the filter as follows. All three on gives no filter, and LOW alone gives a
    // 200 Hz low-pass. None on gives allOff with the frequencies kept, and MID alone gives a
    // 200..4000 Hz band. MID with HIGH gives a 200 Hz high-pass, and HIGH alone gives a 4000 Hz
    // high-pass.
    const Step steps[] = {
        // From LOW off, MID on, HIGH on:
        { panel.lowButton, true, true, true, false, false, 111.0f, false, 222.0f },      // full range
        { panel.midButton, true, false, true, false, false, 111.0f, false, 222.0f },     // LOW + HIGH: no notch
        { panel.highButton, true, false, false, false, false, 111.0f, true, 200.0f },    // low-pass 200
        { panel.lowButton, false, false, false, true, false, 111.0f, false, 200.0f },    // nothing, frequencies kept
        { panel.midButton, false, true, false, false, true, 200.0f, true, 4000.0f },     // band 200 .. 4000
        { panel.highButton, false, true, true, false, true, 200.0f, false, 4000.0f },    // high-pass 200
        { panel.midButton, false, false, true, false, true, 4000.0f, false, 4000.0f },   // high-pass 4000
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String ((int) s.low) + juce::String ((int) s.mid) + juce::String ((int) s.top));
        clickToggle (s.click);
        EXPECT_EQ (r.bandLow.load(), s.low);
        EXPECT_EQ (r.bandMid.load(), s.mid);
        EXPECT_EQ (r.bandTop.load(), s.top);
        EXPECT_EQ (r.bandAllOff.load(), s.allOff);
        EXPECT_EQ (r.bandHpOn.load(), s.hpOn);
        EXPECT_EQ (r.bandHpFreq.load(), s.hpHz);
        EXPECT_EQ (r.bandLpOn.load(), s.lpOn);
        EXPECT_EQ (r.bandLpFreq.load(), s.lpHz);
    }
}

TEST (ReverbPanelControls, ReverbSwitchDimsTheWholePanel)
{
    ReverbProcessor r;
    ReverbPanel panel (r);

    clickToggle (panel.onButton);
    EXPECT_FALSE (r.enabled.load());
    // Off dims the whole panel to alpha 0.4, and on brings it back to 1.0.
    EXPECT_FLOAT_EQ (panel.getAlpha(), 0.4f);

    clickToggle (panel.onButton);
    EXPECT_TRUE (r.enabled.load());
    EXPECT_FLOAT_EQ (panel.getAlpha(), 1.0f);
}

TEST (ReverbPanelControls, CrashRequestsAKickOfBothTanks)
{
    ReverbProcessor r;
    // prepare comes before the panel is built, and its block of 256 samples matches the buffer
    // passed to process.
    r.prepare (48000.0, 256);
    ReverbPanel panel (r);
    juce::AudioBuffer<float> out (2, 256);

    // Two levels show that the kick scales with kickLevel by 2.4: 1.0 gives 2.4 and 0.5 gives 1.2.
    for (float kickLevel : { 1.0f, 0.5f })
    {
        r.kickLevel.store (kickLevel);
        // Both tanks are zeroed, so the values after process can only come from this click.
        r.tankA.crashLevel = r.tankB.crashLevel = 0.0f;

        panel.crashButton.onClick();
        // The click only posts a request: a pending flag and a level, both in atomics.
        EXPECT_TRUE (r.crashKickPending.load());
        EXPECT_FLOAT_EQ (r.crashKickLevel.load(), kickLevel * 2.4f);
        // Nothing touches the tanks before the audio thread takes the request.
        EXPECT_EQ (r.tankA.crashLevel, 0.0f);

        out.clear();
        // process takes the request, clears the flag and kicks both tanks with the same level,
        // which starts their crash envelopes.
        r.process (out, 256);
        EXPECT_FALSE (r.crashKickPending.load());
        EXPECT_FLOAT_EQ (r.tankA.crashLevel, kickLevel * 2.4f);
        EXPECT_FLOAT_EQ (r.tankB.crashLevel, kickLevel * 2.4f);
        EXPECT_GT (r.tankA.crashEnvLong, 0.5f);
        EXPECT_GT (r.tankB.crashEnvShort, 0.0f);
    }
}

TEST (ReverbPanelControls, RefreshShowsTheEngineAndWritesNothing)
{
    ReverbProcessor r;
    ReverbPanel panel (r);

    // Each value is stored behind the panel, so the refresh has something new to show.
    r.roomSize.store (1.5f);   // outside the knob: shown at its end, kept in the engine
    r.damping.store (0.7f);
    r.wetLevel.store (0.2f);
    r.width.store (0.4f);
    r.dispersion = 0.45f;
    // A NaN dwell is not shown. DWELL keeps the 0.30 that ONE SPRING wrote at construction, and
    // the engine keeps the NaN.
    r.dwell.store (std::numeric_limits<float>::quiet_NaN());
    r.bandLow.store (true);
    r.bandMid.store (false);
    r.bandTop.store (false);
    r.enabled.store (false);
    r.send1.store (true);
    // With LOW alone on, the bands would derive a low-pass, so a high-pass left on shows they were
    // not derived.
    r.bandHpOn.store (true);  // a refresh does not derive the bands again

    // Saved so the checks can show that the refresh does not write the derived fields back.
    const auto before = r.tankTone.load();
    const double spreadBefore = r.tankSpread;
    panel.refreshFromProcessor();

    // DECAY shows its end, 1.00, for the stored 1.5. TONE shows 1 - 0.7, and BOING shows 0.45 /
    // 0.9 = 0.50.
    EXPECT_EQ (knobTexts (panel), juce::StringArray ({ "1.00", "0.30", "0.20", "0.40", "0.50", "0.30" }));
    EXPECT_EQ (r.roomSize.load(), 1.5f);
    EXPECT_EQ (r.tankTone.load(), before);
    EXPECT_EQ (r.tankSpread, spreadBefore);
    EXPECT_TRUE (std::isnan (r.dwell.load()));
    EXPECT_TRUE (r.bandHpOn.load());

    EXPECT_TRUE (panel.lowButton.getToggleState());
    EXPECT_FALSE (panel.midButton.getToggleState());
    EXPECT_FALSE (panel.highButton.getToggleState());
    EXPECT_FALSE (panel.onButton.getToggleState());
    EXPECT_TRUE (panel.send1Button.getToggleState());
    EXPECT_FALSE (panel.send2Button.getToggleState());
    // A reverb stored as off dims the panel on refresh, as a click would, without writing enabled.
    EXPECT_FLOAT_EQ (panel.getAlpha(), 0.4f);
    EXPECT_FALSE (r.enabled.load());
}

TEST (ReverbPanelControls, TimerMirrorsSendsAndFeedsTheMeter)
{
    ReverbProcessor r;
    ReverbPanel panel (r);

    // No meter source has been assigned here, and the tick leaves the meter at zero.
    panel.timerCallback();
    EXPECT_EQ (panel.meter.levelL.load(), 0.0f);

    r.send2.store (true);
    panel.getMeterLevel = [] { return 0.37f; };
    // A tick copies the engine's send state onto its button and feeds the one level to both meter
    // channels.
    panel.timerCallback();
    EXPECT_TRUE (panel.send2Button.getToggleState());
    EXPECT_FLOAT_EQ (panel.meter.levelL.load(), 0.37f);
    EXPECT_FLOAT_EQ (panel.meter.levelR.load(), 0.37f);
}

//==============================================================================
TEST (ReverbPanelLayout, ExpandedAt754x170)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // expanded is set before the bounds, so setBounds lays the panel out expanded.
    panel.expanded = true;
    panel.setBounds (0, 0, 754, 170);

    using R = juce::Rectangle<int>;
    struct Row { const char* what; juce::Component& c; R bounds; };
    // Knobs sit 90 pixels apart, starting at x 18. Rows with an empty rectangle are controls that
    // get no room in this view.
    const Row rows[] = {
        { "REVERB", panel.onButton, { 6, 7, 80, 24 } },
        { "preset screen", panel.presetScreen, { 96, 7, 120, 24 } },
        { "previous", panel.prevPresetButton, { 222, 7, 18, 24 } },
        { "next", panel.nextPresetButton, { 240, 7, 18, 24 } },
        { "LOW", panel.lowButton, { 282, 36, 38, 18 } },
        { "MID", panel.midButton, { 322, 36, 38, 18 } },
        { "HIGH", panel.highButton, { 362, 36, 38, 18 } },
        { "CRASH", panel.crashButton, { 412, 36, 58, 18 } },
        { "DECAY", *panel.decayKnob, { 18, 64, 66, 98 } },
        { "TONE", *panel.toneKnob, { 108, 64, 66, 98 } },
        { "MIX", *panel.mixKnob, { 198, 64, 66, 98 } },
        { "WIDTH", *panel.widthKnob, { 288, 64, 66, 98 } },
        { "BOING", *panel.boingKnob, { 378, 64, 66, 98 } },
        { "DWELL", *panel.dwellKnob, { 468, 64, 66, 98 } },
        { "OUTPUT FILTER", panel.revFilterTitleLabel, { 531, 35, 160, 20 } },
        { "filter dial", *panel.revFilterKnob, { 561, 86, 59, 59 } },
        { "filter readout", panel.revFilterReadout, { 546, 147, 72, 15 } },
        { "Q dial", *panel.revFilterQKnob, { 624, 115, 28, 28 } },
        { "Q", panel.revFilterQLabel, { 618, 95, 40, 20 } },
        { "Q readout", panel.revFilterQReadout, { 618, 147, 40, 15 } },
        { "meter", panel.meter, { 682, 78, 52, 84 } },
        { "SAVE", panel.saveButton, {} },
        { "LOAD", panel.loadButton, {} },
        { "INIT", panel.initButton, {} },
        { "SEND 1", panel.send1Button, {} },
        { "SEND 2", panel.send2Button, {} },
        { "SHORT SPRING", panel.shortSpringButton, {} },
        { "DUB SPRING", panel.dubSpringButton, {} },
        { "DEEP SPRING", panel.deepSpringButton, {} },
        { "MORPH", panel.revFilterMorphButton, {} },
        { "LP", panel.revFilterLpButton, {} },
        { "HP", panel.revFilterHpButton, {} },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.c.getBounds(), row.bounds) << row.what;

    // The caption and divider areas are kept as fields, and at this size the meter's segments are
    // 5 pixels apart.
    EXPECT_EQ (panel.outputCaptionArea, R (682, 64, 52, 14));
    EXPECT_EQ (panel.filterDividerArea, R (543, 64, 1, 98));
    EXPECT_EQ (panel.meter.segmentPitch, 5.0f);

    // STEP's width follows the font; it sits centred over the filter column.
    const int sw = DeckhallLookAndFeel::tightButtonWidth ("STEP", 20) + 16;
    EXPECT_EQ (panel.revFilterStepButton.getBounds(), R (546 + (90 - sw) / 2, 61, sw, 20));

    // The two filter knobs show their dials alone.
    for (auto* knob : { panel.revFilterKnob.get(), panel.revFilterQKnob.get() })
    {
        // The slider fills the whole knob, and both labels are hidden.
        EXPECT_EQ (knob->slider.getBounds(), knob->getLocalBounds());
        EXPECT_FALSE (knob->nameLabel.isVisible());
        EXPECT_FALSE (knob->valueLabel.isVisible());
    }
}

TEST (ReverbPanelLayout, CollapsedShowsOnlyTheSwitch)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // Laid out expanded first, so collapsing must clear bounds that were already set.
    panel.expanded = true;
    panel.setBounds (0, 0, 754, 170);
    panel.expanded = false;
    panel.setBounds (0, 0, 754, 40);

    EXPECT_EQ (panel.onButton.getBounds(), juce::Rectangle<int> (6, 7, 80, 24));
    for (auto* child : panel.getChildren())
        if (child != &panel.onButton)
        {
            // Every child except REVERB must end with empty bounds. The message names any child
            // that did not.
            EXPECT_TRUE (child->getBounds().isEmpty()) << child->getName() << " " << child->getBounds().toString();
        }

    // The captions' areas keep their expanded values.
    EXPECT_EQ (panel.outputCaptionArea, juce::Rectangle<int> (682, 64, 52, 14));
}

TEST (ReverbPanelLayout, TooSmallKeepsThePreviousLayout)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // A proper layout comes first, so there is one to keep.
    panel.setBounds (0, 0, 754, 40);
    // At 19 pixels wide the layout is skipped, and the earlier bounds stay.
    panel.setBounds (0, 0, 19, 40);
    EXPECT_EQ (panel.onButton.getBounds(), juce::Rectangle<int> (6, 7, 80, 24));
}

TEST (ReverbPanelLayout, ExpandMarkerToggles)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    panel.setBounds (0, 0, 754, 40);
    int calls = 0;
    // Counts calls, so each toggle can be shown to report exactly once.
    panel.onExpandToggle = [&] { ++calls; };

    // Collapsed the marker area is (724, 7, 24, 26).
    reverbtest::mouseDownAt (panel, 723.0f, 7.0f);
    reverbtest::mouseDownAt (panel, 748.0f, 7.0f);
    reverbtest::mouseDownAt (panel, 724.0f, 6.0f);
    // The three clicks above fall just left of the area, on its right edge at 748 (which Rectangle
    // excludes), and just above it. None of them toggles.
    EXPECT_FALSE (panel.expanded);
    EXPECT_EQ (calls, 0);

    // The area's top-left pixel is a hit: the panel expands, reports, and lays out again at once.
    reverbtest::mouseDownAt (panel, 724.0f, 7.0f);
    EXPECT_TRUE (panel.expanded);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (panel.lowButton.getBounds().isEmpty()) << "laid out again at once";

    // Expanded it is (724, 6, 24, 26).
    reverbtest::mouseDownAt (panel, 747.0f, 31.0f);
    // The expanded area is one pixel higher, and (747, 31) is its last pixel, so that click
    // collapses the panel.
    EXPECT_FALSE (panel.expanded);
    EXPECT_EQ (calls, 2);
}

TEST (ReverbPanelLayout, FilterReadoutsSitApartAtEveryWidth)
{
    // The cutoff readout keeps the column's left edge and ends where the Q readout begins, and its
    // widest text still fits inside it, between the label's borders.
    ReverbProcessor r;
    ReverbPanel panel (r);
    panel.expanded = true;
    // The base width and two wider ones, each checked in turn.
    for (int w : { 754, 900, 1131 })
    {
        SCOPED_TRACE (w);
        panel.setBounds (0, 0, w, 170);
        const auto cutoff = panel.revFilterReadout.getBounds(), q = panel.revFilterQReadout.getBounds();
        EXPECT_FALSE (cutoff.intersects (q));
        EXPECT_EQ (cutoff.getRight(), q.getX());
        // The cutoff readout starts 3 pixels right of the divider.
        EXPECT_EQ (cutoff.getX(), panel.filterDividerArea.getX() + 3);
        EXPECT_EQ (q.getCentreX(), panel.revFilterQKnob->getBounds().getCentreX());

        // The label's border is subtracted from its width before the texts are measured against
        // it.
        const auto border = panel.revFilterReadout.getBorderSize();
        for (const char* widest : { "1030 Hz HP", "8.1k LP", "OPEN" })
            EXPECT_LE (panel.revFilterReadout.getFont().getStringWidthFloat (widest),
                       (float) (cutoff.getWidth() - border.getLeftAndRight()))
                << widest;
    }
}

//==============================================================================
TEST (ReverbPanelDrawing, ReadoutInWholePercent)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // A bullet character with two spaces on each side separates the three parts.
    const juce::String bullet = juce::String ("  ") + juce::String::charToString ((juce::juce_wchar) 0x2022) + "  ";

    // The construction values 0.7, 0.18 and 0.45 show as 70, 18 and 45.
    EXPECT_EQ (panel.readoutText(), "DECAY 70%" + bullet + "DAMP 18%" + bullet + "WET 45%");

    r.roomSize.store (0.75f);
    r.damping.store (0.3f);
    // A non-finite value shows as 0%.
    r.wetLevel.store (std::numeric_limits<float>::infinity());
    EXPECT_EQ (panel.readoutText(), "DECAY 75%" + bullet + "DAMP 30%" + bullet + "WET 0%");

    // Nearest, not truncated: 0.7 is stored as 0.699999988.
    r.roomSize.store (0.7f);
    r.damping.store (0.666f);
    // 0.666 rounds up to 67, and 0.994 rounds down to 99.
    r.wetLevel.store (0.994f);
    EXPECT_EQ (panel.readoutText(), "DECAY 70%" + bullet + "DAMP 67%" + bullet + "WET 99%");
}

TEST (ReverbPanelDrawing, LevelLightsTheStrip)
{
    struct Row { float level; int lit; };
    // The rows fit twelve segments lit in proportion: 0.2 lights six and 0.4 lights all twelve.
    // Values past the top stay at twelve, while negative values and NaN light none.
    for (const auto& row : { Row { 0.0f, 0 }, Row { 0.2f, 6 }, Row { 0.4f, 12 }, Row { 3.0f, 12 }, Row { -1.0f, 0 },
                             Row { std::numeric_limits<float>::quiet_NaN(), 0 } })
        EXPECT_EQ (ReverbPanel::litSegments (row.level), row.lit) << row.level;

    ReverbProcessor r;
    ReverbPanel panel (r);
    panel.setBounds (0, 0, 754, 40);
    // The collapsed panel still shows the meter strip. The source returns 0.2, which lights six
    // segments.
    panel.getMeterLevel = [] { return 0.2f; };

    const auto img = uitest::snapshot (panel);
    // Segment i is centred at (587 + 9 i + 3.5, 20): 0..5 glow at the pulse (0.4 or more), 6..11 at 0.25.
    const auto green = [&] (int i) { return img.getPixelAt (590 + 9 * i, 20).getGreen(); };
    for (int i = 0; i < 6; ++i)
        EXPECT_GT (green (i), green (6) + 10) << i;
    // Unlit segments draw alike, and segment 9 is still drawn above black.
    EXPECT_EQ (green (6), green (8));
    EXPECT_GT (green (9), 0);
}

TEST (ReverbPanelDrawing, ExpandedBodyCaptionsAndDivider)
{
    // Holds the shared look-and-feel for the whole test, so the snapshot draws with it.
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    ReverbProcessor r;
    ReverbPanel panel (r);
    panel.expanded = true;
    panel.setBounds (0, 0, 754, 170);

    const auto img = uitest::snapshot (panel);
    // A body pixel three columns left of the divider at x 543, at the divider's mid-height of 113
    // (its area runs from 64 to 162).
    const auto body = img.getPixelAt (540, 113);
    EXPECT_GT (img.getPixelAt (543, 113).getBrightness(), body.getBrightness() + 0.05f) << "divider lit in its middle";
    // At y 65, near the divider's top, the colour is within 8 per channel of the body.
    EXPECT_LT (uitest::channelDistance (img.getPixelAt (543, 65), body), 8) << "divider fades out at its ends";

    // "INPUT FILTER" ends left of LOW.
    bool ink = false;
    // Searches the strip between x 190 and the LOW switch at x 282 for any bright caption pixel.
    for (int x = 190; x < 278 && ! ink; ++x)
        for (int y = 38; y < 52 && ! ink; ++y)
            ink = img.getPixelAt (x, y).getBrightness() > 0.4f;
    EXPECT_TRUE (ink);

    // Writes a gallery picture of the expanded panel. The compact panel with a meter level is
    // written after it.
    EXPECT_TRUE (uitest::writePng (img, uitest::testOutputDir ("gallery").getChildFile ("reverb-panel-expanded.png")));

    panel.expanded = false;
    panel.setBounds (0, 0, 754, 40);
    panel.getMeterLevel = [] { return 0.3f; };
    EXPECT_TRUE (uitest::writePng (uitest::snapshot (panel), uitest::testOutputDir ("gallery").getChildFile ("reverb-panel-compact.png")));
}
