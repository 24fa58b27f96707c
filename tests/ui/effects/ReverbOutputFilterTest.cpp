// The reverb panel's output filter: points, detents, the hand-over to the audio thread, the Q, STEP
// and the refresh that shows the stored filter without changing it.

#include "ReverbTestSupport.h"
#include "support/AppWrites.h"

#include <gtest/gtest.h>

using reverbtest::clickToggle;
using reverbtest::turn;

namespace
{
// Holds the two hand-over flags as one action left them, so both can be compared with a table row
// at once.
struct Flags
{
    bool dirty, reset;
};

// Each exchange (false) reads a flag and clears it in one atomic step. Calling this before an
// action throws away older requests, and calling it after reports only what that action raised.
Flags takeFlags (ReverbProcessor& r)
{
    return { r.outFiltDirty.exchange (false), r.outFiltResetState.exchange (false) };
}

// What the engine's filter holds, for comparing before and after.
struct StoredFilter
{
    // The atomics are loaded once each, and cutoff and resonance are plain floats read directly.
    // The snapshot therefore holds both the stored and the applied values and both flags.
    bool enabled, highPass, stepped, dirty, reset;
    float cutoff, applied, resonance, appliedResonance;

    explicit StoredFilter (const ReverbProcessor& r)
        : enabled (r.outFiltEnabled.load()), highPass (r.outFiltHighPass.load()), stepped (r.outFiltStepped.load()),
          dirty (r.outFiltDirty.load()), reset (r.outFiltResetState.load()), cutoff (r.outFiltCutoff),
          applied (r.outFiltAppliedCutoff.load()), resonance (r.outFiltResonance),
          appliedResonance (r.outFiltAppliedResonance.load())
    {
    }

    // Uses exact float equality, because a refresh must leave every value as it was, not merely
    // close to it. A NaN in any float field would make a snapshot unequal even to itself.
    bool operator== (const StoredFilter& o) const
    {
        return enabled == o.enabled && highPass == o.highPass && stepped == o.stepped && dirty == o.dirty
               && reset == o.reset && cutoff == o.cutoff && applied == o.applied && resonance == o.resonance
               && appliedResonance == o.appliedResonance;
    }
};
} // namespace

TEST (ReverbOutputFilter, NewPanelIsOpen)
{
    ReverbProcessor r;
    ReverbPanel panel (r);

    // In morph mode the centre of the knob's -1..1 travel is the open point.
    EXPECT_EQ (panel.revFilterKnob->slider.getValue(), 0.0);
    EXPECT_EQ (panel.getFilterMode(), ReverbPanel::FilterMode::morph);
    EXPECT_TRUE (panel.revFilterStepButton.getToggleState());
    EXPECT_EQ (panel.revFilterReadout.getText(), "OPEN");
    EXPECT_EQ (panel.revFilterQReadout.getText(), "0.71");
    // With STEP on, the interval is 0.125, which gives 17 detents from -1 to 1: eight low-pass
    // points, OPEN, then eight high-pass points.
    EXPECT_EQ (panel.revFilterKnob->slider.getInterval(), 0.125);
    EXPECT_FALSE (r.outFiltEnabled.load());
}

TEST (ReverbOutputFilter, MorphDetentsFromLowPassThroughOpenToHighPass)
{
    ReverbProcessor r;
    ReverbPanel panel (r);

    // Index 8 is the centre. The readout shows the 1030 Hz point as "1.0k".
    const char* expected[] = { "50 Hz LP", "120 Hz LP", "330 Hz LP", "1.0k LP", "2.2k LP", "3.3k LP", "4.7k LP", "8.1k LP",
                               "OPEN",
                               "50 Hz HP", "120 Hz HP", "330 Hz HP", "1.0k HP", "2.2k HP", "3.3k HP", "4.7k HP", "8.1k HP" };
    // Cutoffs of the eight labelled points. The low-pass half uses them as they are, and the
    // high-pass half uses them shifted by nine.
    const float hz[] = { 50, 120, 330, 1030, 2200, 3300, 4700, 8100 };

    for (int i = 0; i < 17; ++i)
    {
        // Position i lands on detent i: i = 0 gives -1.0 (50 Hz LP), i = 8 gives 0.0 (OPEN), and i
        // = 16 gives 1.0 (8.1k HP).
        const double position = -1.0 + 0.125 * i;
        SCOPED_TRACE (position);
        turn (*panel.revFilterKnob, position);

        EXPECT_EQ (panel.revFilterReadout.getText(), expected[i]);
        EXPECT_EQ (panel.revFilterKnob->valueLabel.getText(), expected[i]);
        EXPECT_EQ (r.outFiltEnabled.load(), i != 8);
        if (i < 8)
        {
            EXPECT_FALSE (r.outFiltHighPass.load());
            EXPECT_EQ (r.outFiltCutoff, hz[i]);
            // After a turn the stored and the applied cutoff match, so a turn writes both.
            EXPECT_EQ (r.outFiltAppliedCutoff.load(), hz[i]);
        }
        else if (i > 8)
        {
            EXPECT_TRUE (r.outFiltHighPass.load());
            // High-pass detent i uses hz[i - 9]. For example, i = 11 at position 0.375 expects 330
            // Hz.
            EXPECT_EQ (r.outFiltCutoff, hz[i - 9]);
        }
    }

    // Between detents the knob snaps to one.
    turn (*panel.revFilterKnob, 0.3);
    // 0.3 is 2.4 intervals from zero, so the nearest detent is 2 x 0.125 = 0.25.
    EXPECT_EQ (panel.revFilterKnob->slider.getValue(), 0.25);
}

TEST (ReverbOutputFilter, PointsRoundTiesToEven)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    using Mode = ReverbPanel::FilterMode;

    // One expected point per row: a knob position x in a given mode, and the active flag, filter
    // type and frequency computed for it.
    struct Row { Mode mode; double x; bool active; bool highPass; float hz; };
    // In low-pass mode, -1 is 50 Hz, 0 is the fifth point (2200 Hz) and +1 is open. In high-pass
    // mode, open sits at -1, 0 is 1030 Hz and +1 is 8100 Hz. Inactive points still carry a type
    // and a frequency, and these rows pin which ones.
    const Row rows[] = {
        { Mode::morph, 0.0625, false, true, 38.0f },     // 8 x 0.0625 = 0.5 -> 0
        { Mode::morph, 0.1875, true, true, 120.0f },     // 1.5 -> 2
        { Mode::morph, -0.1875, true, false, 4700.0f },  // 1.5 -> 2 from the top
        { Mode::morph, 0.0299, false, false, 20000.0f },
        { Mode::morph, -0.0625, false, false, 20000.0f },
        { Mode::lowPass, -1.0, true, false, 50.0f },
        { Mode::lowPass, 1.0, false, false, 20000.0f },
        { Mode::lowPass, 0.0, true, false, 2200.0f },
        { Mode::highPass, -1.0, false, true, 38.0f },
        { Mode::highPass, 1.0, true, true, 8100.0f },
        { Mode::highPass, 0.0, true, true, 1030.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.x) + " mode " + juce::String ((int) row.mode));
        // The unshown mode buttons are the only other way the mode changes.
        juce::Button& button = row.mode == Mode::morph ? panel.revFilterMorphButton
                             : row.mode == Mode::lowPass ? panel.revFilterLpButton : panel.revFilterHpButton;
        // A synchronous notification runs the button's handlers before the next line, so the mode
        // has already switched when it is asserted. The ASSERT stops the test rather than
        // comparing points in the wrong mode.
        button.setToggleState (true, juce::sendNotificationSync);
        ASSERT_EQ (panel.getFilterMode(), row.mode);

        // The point is computed for a position without turning the knob, so this line writes
        // nothing to the engine.
        const auto p = panel.computeRevFilterPoint (row.x);
        EXPECT_EQ (p.active, row.active);
        EXPECT_EQ (p.highPass, row.highPass);
        EXPECT_EQ (p.hz, row.hz);
    }
}

TEST (ReverbOutputFilter, ModeButtonSwitchesTheFilterOff)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // In morph mode, -0.5 is the 2.2k low-pass detent, an active point.
    turn (*panel.revFilterKnob, -0.5);
    ASSERT_TRUE (r.outFiltEnabled.load());

    panel.revFilterLpButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (r.outFiltEnabled.load());
    // Switching to low-pass mode moves the knob to +1, which is the open point in that mode, so
    // the filter goes off with it.
    EXPECT_EQ (panel.revFilterKnob->slider.getValue(), 1.0);
    EXPECT_EQ (panel.revFilterReadout.getText(), "OPEN");
}

TEST (ReverbOutputFilter, HandOverFlagsPerTransition)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // Cleared first, so each active row shows that its turn sets the stepped flag again.
    r.outFiltStepped.store (false);

    struct Row { const char* what; double position; bool enabled; Flags flags; };
    // Dirty follows every turn that leaves the filter active. Reset is added only when the filter
    // comes from open or changes type, and a turn to open raises neither. Positions map as in the
    // detent test: -0.75 is 330 Hz LP, 0.5 is 1.0k HP, 0.75 is 3.3k HP and 0.25 is 120 Hz HP.
    const Row rows[] = {
        { "open -> 330 Hz LP", -0.75, true, { true, true } },
        { "LP -> LP", -0.5, true, { true, false } },
        { "LP -> HP", 0.5, true, { true, true } },
        { "HP -> HP", 0.75, true, { true, false } },
        { "active -> open", 0.0, false, { false, false } },
        { "open -> HP again", 0.25, true, { true, true } },
    };

    // Drops the flags raised while the panel was built, so the first row sees only its own turn.
    takeFlags (r);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Kept for the row that turns to open, which must leave the last active point in place.
        const float cutoffBefore = r.outFiltCutoff;
        const bool highPassBefore = r.outFiltHighPass.load();

        turn (*panel.revFilterKnob, row.position);
        const auto flags = takeFlags (r);
        EXPECT_EQ (r.outFiltEnabled.load(), row.enabled);
        EXPECT_EQ (flags.dirty, row.flags.dirty);
        EXPECT_EQ (flags.reset, row.flags.reset);

        if (row.enabled)
        {
            EXPECT_TRUE (r.outFiltStepped.load());
            EXPECT_EQ (r.outFiltAppliedCutoff.load(), r.outFiltCutoff);
        }
        else
        {
            // Only the switch: the last active point stays stored.
            EXPECT_EQ (r.outFiltCutoff, cutoffBefore);
            EXPECT_EQ (r.outFiltHighPass.load(), highPassBefore);
        }
    }
}

TEST (ReverbOutputFilter, QKnobWritesBothFieldsWithoutARequest)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // Clears the flags, so the dirty checks below see only what the Q knob raises.
    takeFlags (r);

    for (const auto& [q, text] : { std::pair<double, const char*> { 10.0, "10.00" }, { 0.1, "0.10" }, { 1.5, "1.50" } })
    {
        turn (*panel.revFilterQKnob, q);
        EXPECT_FLOAT_EQ (r.outFiltResonance, (float) q);
        EXPECT_FLOAT_EQ (r.outFiltAppliedResonance.load(), (float) q);
        EXPECT_EQ (panel.revFilterQReadout.getText(), text);
        EXPECT_FALSE (r.outFiltDirty.load());
    }

    // The travel's middle shows 1.5.
    EXPECT_NEAR (panel.revFilterQKnob->slider.proportionOfLengthToValue (0.5), 1.5, 1e-9);
}

TEST (ReverbOutputFilter, StepChangesDetentsAndTheOpenFlagOnly)
{
    ReverbProcessor r;
    ReverbPanel panel (r);

    turn (*panel.revFilterKnob, -0.5);   // 2.2k LP, active
    // Turning STEP off sets the interval to 0, so the knob moves continuously.
    clickToggle (panel.revFilterStepButton);
    EXPECT_FALSE (panel.revFilterStepButton.getToggleState());
    EXPECT_TRUE (r.outFiltStepped.load()) << "an active point drives the filter stepped";
    EXPECT_EQ (panel.revFilterKnob->slider.getInterval(), 0.0);

    turn (*panel.revFilterKnob, 0.0);    // open
    clickToggle (panel.revFilterStepButton);
    EXPECT_TRUE (r.outFiltStepped.load());
    clickToggle (panel.revFilterStepButton);
    EXPECT_FALSE (r.outFiltStepped.load()) << "open: STEP's own state is stored";

    // With STEP off the knob sweeps freely; turning it on again snaps it to a detent.
    turn (*panel.revFilterKnob, -0.3);
    EXPECT_EQ (panel.revFilterKnob->slider.getValue(), -0.3);
    clickToggle (panel.revFilterStepButton);
    // -0.3 is -2.4 intervals, and the nearest whole number is -2. The knob therefore snaps to
    // -0.25, which is detent 6, the 4.7k low-pass point.
    EXPECT_EQ (panel.revFilterKnob->slider.getValue(), -0.25);
    EXPECT_EQ (panel.revFilterReadout.getText(), "4.7k LP");
}

TEST (ReverbOutputFilter, RefreshWithTheFilterOffShowsOpenAndWritesNothing)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    // 0.5 is the 1.0k high-pass detent. The engine's filter is then switched off behind the panel.
    turn (*panel.revFilterKnob, 0.5);
    r.outFiltEnabled.store (false);
    // The flags are cleared before the snapshot, so a flag raised by the refresh would make the
    // comparison fail.
    takeFlags (r);
    const StoredFilter before (r);

    panel.refreshFromProcessor();
    EXPECT_EQ (panel.getFilterMode(), ReverbPanel::FilterMode::morph);
    EXPECT_EQ (panel.revFilterKnob->slider.getValue(), 0.0);
    EXPECT_EQ (panel.revFilterReadout.getText(), "OPEN");
    EXPECT_TRUE (StoredFilter (r) == before);
}

// Refreshes show the point nearest the stored filter and leave the engine's filter as it is; a
// preset save and load carries it through unchanged as well.
TEST (ReverbOutputFilter, RefreshShowsTheStoredFilterWithoutChangingIt)
{
    // createTempFile gives an unused path, which is then made a directory so all rows share one
    // folder.
    const auto tempDir = juce::File::createTempFile ("reverb-filter");
    ASSERT_TRUE (tempDir.createDirectory());

    struct Row { bool highPass; float cutoff; const char* shown; ReverbPanel::FilterMode mode; };
    // A cutoff between points shows the nearest point: 1000 Hz shows as 1.0k. 20000 Hz high-pass
    // shows the top high-pass point, 8.1k, while 20000 Hz low-pass shows OPEN. The mode follows
    // the stored type.
    const Row rows[] = {
        { false, 330.0f, "330 Hz LP", ReverbPanel::FilterMode::lowPass },
        { true, 120.0f, "120 Hz HP", ReverbPanel::FilterMode::highPass },
        { true, 8100.0f, "8.1k HP", ReverbPanel::FilterMode::highPass },
        { false, 1000.0f, "1.0k LP", ReverbPanel::FilterMode::lowPass },
        { true, 50.0f, "50 Hz HP", ReverbPanel::FilterMode::highPass },
        { true, 20000.0f, "8.1k HP", ReverbPanel::FilterMode::highPass },
        { false, 20000.0f, "OPEN", ReverbPanel::FilterMode::lowPass },
        { false, 8100.0f, "8.1k LP", ReverbPanel::FilterMode::lowPass },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shown + juce::String (" from ") + juce::String (row.cutoff));
        // A fresh engine and panel per row, so nothing carries over between rows.
        ReverbProcessor r;
        ReverbPanel panel (r);

        // The filter is written straight into the engine, bypassing the panel. Stepped is false,
        // so a refresh that set it would show in the snapshot.
        r.outFiltEnabled.store (true);
        r.outFiltHighPass.store (row.highPass);
        r.outFiltCutoff = row.cutoff;
        r.outFiltAppliedCutoff.store (row.cutoff);
        r.outFiltResonance = 2.0f;
        r.outFiltAppliedResonance.store (2.0f);
        r.outFiltStepped.store (false);
        takeFlags (r);
        const StoredFilter before (r);

        // A hundred refreshes show that repeated refreshes do not creep the stored cutoff towards
        // the shown point.
        for (int i = 0; i < 100; ++i)
            panel.refreshFromProcessor();

        EXPECT_TRUE (StoredFilter (r) == before);
        EXPECT_EQ (panel.revFilterReadout.getText(), row.shown);
        EXPECT_EQ (panel.getFilterMode(), row.mode);
        EXPECT_EQ (panel.revFilterQReadout.getText(), "2.00");

        const auto file = tempDir.getChildFile ("filter.qxverb");
        // Deleting first means the save finds no file to replace and goes ahead without asking.
        file.deleteFile();
        panel.saveChosenFile (file);
        // The save's write is finished before the load reads the file.
        testsupport::finishAppWrites();
        panel.loadPresetFile (file);
        takeFlags (r);
        EXPECT_EQ (r.outFiltEnabled.load(), true);
        EXPECT_EQ (r.outFiltHighPass.load(), row.highPass);
        EXPECT_EQ (r.outFiltCutoff, row.cutoff);
        EXPECT_EQ (r.outFiltAppliedCutoff.load(), row.cutoff);
        EXPECT_EQ (r.outFiltResonance, 2.0f);
        EXPECT_EQ (panel.revFilterReadout.getText(), row.shown);
    }

    tempDir.deleteRecursively();
}
