// The tempo side of the echo panel: note divisions, the MS / SYNC time mode and tap tempo.

#include "ui/effects/DelayPanel.h"

#include <cmath>

namespace
{
// Presses 3 s or more apart start a new count. The tempo averages at most the last four intervals.
constexpr double tapWindowMs = 3000.0;
constexpr int maxTapIntervals = 4;
// Synced echo times are clamped to 1..1000 ms. DOT lengthens the division by 1.5.
constexpr double syncedMinMs = 1.0, syncedMaxMs = 1000.0;
constexpr double dottedFactor = 1.5;
} // namespace

// Fractions of a whole note; "D" dotted (x 1.5), "T" triplet (x 2/3).
const float DelayPanel::divMultipliers[numDivisions] = {
    1.0f,      1.5f,      2.0f / 3.0f,
    0.75f,
    0.5f,      0.75f,     1.0f / 3.0f,
    0.25f,     0.375f,    1.0f / 6.0f,
    0.125f,    0.1875f,   1.0f / 12.0f,
    0.0625f,   0.09375f,  1.0f / 24.0f,
    0.03125f,  0.046875f, 1.0f / 48.0f,
};

// Listed in the same order as divMultipliers, so division id 12 is index 11, "1/8 D".
const char* const DelayPanel::divisionNames[numDivisions] = {
    "1/1",  "1/1 D",  "1/1 T",
    "3/4",
    "1/2",  "1/2 D",  "1/2 T",
    "1/4",  "1/4 D",  "1/4 T",
    "1/8",  "1/8 D",  "1/8 T",
    "1/16", "1/16 D", "1/16 T",
    "1/32", "1/32 D", "1/32 T",
};

void DelayPanel::updateDelayFromBpm()
{
    const int id = divisionBox.getSelectedId();
    const double bpm = bpmSync.bpm;
    // Written as "not above 0" so that zero, negative or NaN tempos all leave the echo and label
    // untouched.
    if (! (bpm > 0.0))
        return;

    // Id 0 (nothing selected) uses the first division; ids above 19 use the last one.
    const int index = id <= 0 ? 0 : juce::jmin (id, numDivisions) - 1;
    // At 120 BPM a beat is 500 ms and a whole note 2000 ms, so "1/8 D" (0.1875) gives 375 ms, and
    // 562.5 ms with DOT. At 60 BPM "1/1" gives 4000 ms, which is clamped to 1000.
    double t = 60000.0 / bpm * 4.0 * (double) divMultipliers[index];
    if (dotButton.getToggleState())
        t *= dottedFactor;
    delay.setDelayMs ((float) juce::jlimit (syncedMinMs, syncedMaxMs, t));
    // syncedEchoMs is read back from the echo, so it holds what setDelayMs kept.
    syncedEchoMs = delay.delayMs.load();

    showEchoTime();
    bpmLabel.setText (juce::String (bpm, 1) + " BPM", juce::dontSendNotification);
}

void DelayPanel::setTimeSyncMode (bool sync)
{
    auto& slider = timeKnob->slider;

    if (sync)
    {
        // A missing or out-of-range division falls back to "1/8 D".
        int id = divisionBox.getSelectedId();
        if (id < 1 || id > numDivisions)
            id = defaultDivisionId;

        // Until a tempo arrives the echo keeps its time, and that time is still the synced one.
        syncedEchoMs = delay.delayMs.load();

        // The value is set before the range narrows to 1..19 in whole steps, and again once the
        // formatter is in place, so the label shows the division name.
        slider.setSkewFactor (1.0, false);
        slider.setValue (id, juce::dontSendNotification);
        slider.setRange (1.0, (double) numDivisions, 1.0);

        timeKnob->formatValue = [this] (double v)
        {
            // Knob value v maps to item index v - 1, clamped to 0..18; a non-finite v shows the
            // first item. For example, 12 shows item 11.
            const int index = std::isfinite (v) ? (int) juce::jlimit (0.0, (double) numDivisions - 1.0, v - 1.0) : 0;
            return divisionBox.getItemText (index);
        };
        timeKnob->updateValueLabel();
        slider.setValue (id, juce::dontSendNotification);
        if (divisionBox.getSelectedId() != id)
            divisionBox.setSelectedId (id, juce::dontSendNotification);
        timeKnob->updateValueLabel();

        // With no tempo and a requester, the label shows "...detecting" and a tempo is asked for,
        // while the echo keeps its time. With no requester, updateDelayFromBpm returns without a
        // tempo.
        if (! (bpmSync.bpm > 0.0) && onTempoRequest != nullptr)
        {
            bpmLabel.setText ("...detecting", juce::dontSendNotification);
            onTempoRequest();
            return;
        }
        updateDelayFromBpm();
        return;
    }

    // Milliseconds mode: 1..1000 ms, continuous, with 500 ms at the knob's centre.
    slider.setRange (1.0, 1000.0, 0.0);
    slider.setSkewFactorFromMidPoint (500.0);
    timeKnob->formatValue = timeText;
    timeKnob->updateValueLabel();
    showEchoTime();
}

juce::String DelayPanel::timeText (double ms)
{
    // For example, 1250 gives "1.25 s". Below a second the int cast truncates, so 999.7 gives "999
    // ms".
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";
    return juce::String ((int) ms) + " ms";
}

void DelayPanel::divisionChanged()
{
    // Outside SYNC the choice is only kept until SYNC is next switched on.
    if (! syncOn)
        return;
    setKnob (*timeKnob, divisionBox.getSelectedId());
    updateDelayFromBpm();
}

void DelayPanel::tap()
{
    const double now = clockMs != nullptr ? clockMs() : juce::Time::getMillisecondCounterHiRes();
    auto& intervals = bpmSync.tapIntervals;

    const double interval = now - bpmSync.lastTapMs;

    // lastTapMs of 0 means no earlier tap. A gap of 3 s or more clears the intervals, so that
    // press only starts the timing.
    if (bpmSync.lastTapMs > 0.0 && interval < tapWindowMs)
    {
        // Two presses at one clock reading would make an infinite tempo: the second one only
        // restarts the timing.
        if (interval > 0.0)
        {
            intervals.add (interval);
            while (intervals.size() > maxTapIntervals)
                intervals.remove (0);

            double sum = 0.0;
            for (auto i : intervals)
                sum += i;
            // For example, intervals of 500, 510, 490 and 500 ms average 500 ms, which gives 120
            // BPM.
            bpmSync.bpm = 60000.0 / (sum / intervals.size());
        }
    }
    else
    {
        intervals.clear();
    }

    // Every press becomes the new reference, including one that cleared the count.
    bpmSync.lastTapMs = now;
    bpmLabel.setText (tempoText(), juce::dontSendNotification);

    // The echo is re-timed only while synced; otherwise the tap only updates the tempo and its
    // label.
    if (syncOn)
        updateDelayFromBpm();
}

//==============================================================================
void DelayPanel::DelayTimeModeSwitch::mouseDown (const juce::MouseEvent&)
{
    // Each press flips the mode, reports the new one, then repaints.
    syncMode = ! syncMode;
    if (onChange != nullptr)
        onChange (syncMode);
    repaint();
}

void DelayPanel::DelayTimeModeSwitch::paint (juce::Graphics& g)
{
    qxt::paintModeSwitchVertical (g, (float) getWidth(), (float) getHeight(), syncMode);
}
