// Tempo sync, the time-mode switch, the division list and tap tempo of the echo panel.

#include "DelayPanelFixture.h"

#include <cmath>

namespace
{
// Fixture for tempo tests. `enterSync` clicks the mode switch, and `tapAt` places taps on the
// recorder's clock before pressing tap.
class EchoTempo : public delaytest::EchoPanel
{
protected:
    void enterSync()
    {
        // A plain one-click mouse-down on the switch. Each call flips the mode, so tests call it a
        // second time to leave sync.
        panel->modeSwitch.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                                       juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                       &panel->modeSwitch, &panel->modeSwitch, juce::Time(), {},
                                                       juce::Time(), 1, false));
    }

    void tapAt (double ms)
    {
        // `rec.now` is set before the press, so the tap is seen `ms` after a fixed 100000 base;
        // the tests reason only in differences between taps.
        rec.now = 100000.0 + ms;
        press (panel->tapButton);
    }
};
} // namespace

TEST_F (EchoTempo, DivisionTable)
{
    const char* names[] = { "1/1", "1/1 D", "1/1 T", "3/4", "1/2", "1/2 D", "1/2 T", "1/4", "1/4 D", "1/4 T",
                            "1/8", "1/8 D", "1/8 T", "1/16", "1/16 D", "1/16 T", "1/32", "1/32 D", "1/32 T" };
    const double fractions[] = { 1, 1.5, 2.0 / 3, 0.75, 0.5, 0.75, 1.0 / 3, 0.25, 0.375, 1.0 / 6, 0.125, 0.1875,
                                 1.0 / 12, 0.0625, 0.09375, 1.0 / 24, 0.03125, 0.046875, 1.0 / 48 };
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ (panel->divisionBox.getItemId (i), i + 1);
        EXPECT_EQ (panel->divisionBox.getItemText (i), names[i]);
        // Compared after the cast to float, exactly.
        EXPECT_EQ (DelayPanel::divMultipliers[i], (float) fractions[i]) << names[i];
    }
}

TEST_F (EchoTempo, TempoAndDivisionGiveTheEchoTime)
{
    enterSync();
    struct Row { double bpm; int id; double ms; const char* shown; };
    // Time is fraction * 4 * 60000 / bpm. For example, 120 BPM at 1/8 D gives 0.1875 * 4 * 500 =
    // 375 ms, and 300 BPM at 1/32 T gives 800 / 48 = 16.67 ms. Results are kept within 1 to 1000
    // ms.
    const Row rows[] = {
        { 120.0, 12, 375.0, "1/8 D" },
        { 120.0, 8, 500.0, "1/4" },
        { 60.0, 5, 1000.0, "1/2" },      // 2000 ms, clamped
        { 30.0, 1, 1000.0, "1/1" },      // 8000 ms, clamped
        { 300.0, 19, 200.0 / 12.0, "1/32 T" },
        { 120.0, 0, 1000.0, "1/1" },     // no division reads as "1/1"
        { 100000.0, 19, 1.0, "1/32 T" }, // below 1 ms gives 1
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.bpm) + " / " + juce::String (row.id));
        bpm.bpm = row.bpm;
        panel->divisionBox.setSelectedId (row.id, juce::dontSendNotification);
        panel->updateDelayFromBpm();
        EXPECT_FLOAT_EQ (delay.delayMs.load(), (float) row.ms);
        // The sample count follows `msToSamples` of the new time, and the S+H period is set to the
        // same count.
        EXPECT_EQ (delay.delaySamples.load(), delay.msToSamples (delay.delayMs.load()));
        EXPECT_EQ (delay.sandHSamples.load(), delay.delaySamples.load());
        EXPECT_EQ (text (*panel->timeKnob), row.shown);
        // BPM readout with one decimal.
        EXPECT_EQ (panel->bpmLabel.getText(), juce::String (row.bpm, 1) + " BPM");
    }

    // With no tempo nothing changes.
    bpm.bpm = 0.0;
    // With tempo 0 neither the time nor the label changes; the "x" proves the label was not
    // rewritten.
    panel->bpmLabel.setText ("x", juce::dontSendNotification);
    delay.setDelayMs (123.0f);
    panel->updateDelayFromBpm();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 123.0f);
    EXPECT_EQ (panel->bpmLabel.getText(), "x");
}

TEST_F (EchoTempo, ModeRoundTripWithoutTempo)
{
    turn (*panel->timeKnob, 375.0);
    enterSync();
    EXPECT_TRUE (panel->syncOn);
    EXPECT_TRUE (panel->modeSwitch.syncMode);
    EXPECT_TRUE (panel->syncButton.getToggleState());
    EXPECT_EQ (text (*panel->timeKnob), "1/8 D");
    // In sync the knob becomes a 1 to 19 integer-step division selector.
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getValue(), 12.0);
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getMaximum(), 19.0);
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getInterval(), 1.0);
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getSkewFactor(), 1.0);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f) << "no tempo: the time stays";

    enterSync();
    EXPECT_FALSE (panel->syncOn);
    EXPECT_FALSE (panel->syncButton.getToggleState());
    EXPECT_EQ (text (*panel->timeKnob), "375 ms");
    // Leaving sync restores the 0 to 1000 ms continuous, skewed range.
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getMaximum(), 1000.0);
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getInterval(), 0.0);
    EXPECT_NEAR (panel->timeKnob->slider.getSkewFactor(), 0.998557, 1.0e-6);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);

    delay.setDelayMs (1000.0f);
    // At 1000 ms the free-running readout switches to seconds.
    panel->setTimeSyncMode (false);
    EXPECT_EQ (text (*panel->timeKnob), "1.00 s");
}

TEST_F (EchoTempo, SyncedKnobSelectsTheDivision)
{
    bpm.bpm = 120.0;
    enterSync();
    // Entering sync at 120 BPM applies the 1/8 D division at once: 375 ms.
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);

    turn (*panel->timeKnob, 8.0);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 8);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 500.0f);
    EXPECT_EQ (text (*panel->timeKnob), "1/4");

    // The knob snaps 12.7 to its step 13; the handler itself truncates what it is given.
    turn (*panel->timeKnob, 12.7);
    // Compared against the knob's own value, whatever step it snapped to.
    EXPECT_EQ (panel->divisionBox.getSelectedId(), (int) panel->timeKnob->slider.getValue());

    // Leaving sync keeps the last synced time and shows it in milliseconds.
    turn (*panel->timeKnob, 8.0);
    enterSync();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 500.0f);
    EXPECT_EQ (text (*panel->timeKnob), "500 ms");
}

TEST_F (EchoTempo, EnteringSyncWithoutASelectionTakesTheDefaultDivision)
{
    panel->divisionBox.setSelectedId (42, juce::dontSendNotification);
    // 42 is not an item, so the box reads as no selection.
    ASSERT_EQ (panel->divisionBox.getSelectedId(), 0);
    enterSync();
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);
    EXPECT_EQ (text (*panel->timeKnob), "1/8 D");
}

TEST_F (EchoTempo, TapTempo)
{
    struct Row { const char* what; std::vector<double> taps; juce::String readout; double tempo; };
    // Tempo is 60000 over the mean of the last four intervals at most. For example, six taps give
    // 500, 500, 500, 500, 300; dropping the oldest leaves a mean of 450, so 133.3 BPM. A first tap
    // alone gives no tempo.
    const Row rows[] = {
        { "first tap", { 0 }, "-- BPM", 0.0 },
        { "steady 500 ms", { 0, 500 }, "120.0 BPM", 120.0 },
        { "three intervals", { 0, 500, 1000, 1500 }, "120.0 BPM", 120.0 },
        { "oldest of five dropped", { 0, 500, 1000, 1500, 2000, 2300 }, "133.3 BPM", 60000.0 / 450.0 },
        { "fast taps", { 0, 100, 200 }, "600.0 BPM", 600.0 },
        { "just inside the window", { 0, 2999 }, "20.0 BPM", 60000.0 / 2999.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Fresh tap state and label per row, so rows don't leak into each other.
        bpm = BpmSync();
        panel->bpmLabel.setText ("-- BPM", juce::dontSendNotification);
        for (double t : row.taps)
            tapAt (t);
        EXPECT_NEAR (bpm.bpm, row.tempo, 1e-9);
        EXPECT_EQ (panel->bpmLabel.getText(), row.readout);
        EXPECT_LE (bpm.tapIntervals.size(), 4);
    }
}

TEST_F (EchoTempo, TapGapRestartsTheSeriesAndKeepsTheTempo)
{
    tapAt (0);
    tapAt (500);
    ASSERT_DOUBLE_EQ (bpm.bpm, 120.0);

    // A gap of 3000 ms or more restarts the series but keeps the last tempo. A gap of 2999 ms
    // still counts, as in the last tap row.
    tapAt (3500);  // exactly 3000 ms later
    EXPECT_DOUBLE_EQ (bpm.bpm, 120.0);
    EXPECT_TRUE (bpm.tapIntervals.isEmpty());
    EXPECT_EQ (panel->bpmLabel.getText(), "120.0 BPM");

    tapAt (4500);
    // One 1000 ms interval after the restart gives 60 BPM.
    EXPECT_DOUBLE_EQ (bpm.bpm, 60.0) << "a new average";

    // Two presses at one clock reading never make an infinite tempo.
    tapAt (4500);
    EXPECT_DOUBLE_EQ (bpm.bpm, 60.0);
}

TEST_F (EchoTempo, TapMovesTheEchoOnlyWhileSynced)
{
    tapAt (0);
    tapAt (500);
    // Taps set the tempo while free running but leave the echo at its 375 ms.
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);
    turn (*panel->timeKnob, 200.0);

    tapAt (1000);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 200.0f) << "free running";

    enterSync();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);
    tapAt (1250);
    // At 160 BPM, 1/8 D gives 0.1875 * 4 * 375 = 281.25 ms.
    tapAt (1500);  // intervals 500, 500, 250, 250: mean 375 ms, 160 BPM
    EXPECT_DOUBLE_EQ (bpm.bpm, 160.0);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 281.25f);
    EXPECT_EQ (panel->bpmLabel.getText(), "160.0 BPM");
}

TEST_F (EchoTempo, DivisionReportReappliesTheTempoWhileSynced)
{
    bpm.bpm = 120.0;
    // Division changes arrive asynchronously. While free running their delivery leaves the time
    // alone.
    panel->divisionBox.setSelectedId (8, juce::sendNotificationAsync);
    deliverPendingMessages();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f) << "free running: nothing";

    enterSync();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 500.0f);
    panel->divisionBox.setSelectedId (11, juce::sendNotificationAsync);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 500.0f) << "the report comes later";
    deliverPendingMessages();
    // Once delivered in sync, 1/8 at 120 BPM gives 250 ms.
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 250.0f);
    EXPECT_EQ (text (*panel->timeKnob), "1/8");
}

TEST_F (EchoTempo, DotLengthensTheSyncedTime)
{
    bpm.bpm = 120.0;
    panel->divisionBox.setSelectedId (11, juce::dontSendNotification);
    enterSync();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 250.0f);
    // The dot toggles the synced time between 1/8 (250 ms) and its dotted length (375 ms).
    press (panel->dotButton);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);
    press (panel->dotButton);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 250.0f);
}
