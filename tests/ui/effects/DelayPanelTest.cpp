// The echo panel's controls, refresh, layouts, drawing, expand marker and timer.

#include "DelayPanelFixture.h"
#include "ui/UiPaint.h"

#include <cmath>
#include <limits>

using delaytest::EchoPanel;

namespace
{
using Rect = juce::Rectangle<int>;

// Builds a synthetic single-click press at (x, y) in c's own coordinates. It has no modifier keys,
// zero pressure and tilt, and c as both event and originating component. The press position equals
// the event position and mouseWasDragged is false, so handlers see a plain click.
juce::MouseEvent pressAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> p ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(), 0.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}

// Normalised coefficients (b0, b1, b2, a1, a2) of the framework's designs, as the echo publishes them.
std::array<float, 5> design (bool highPass, double sr, float hz, float q)
{
    using AC = juce::dsp::IIR::ArrayCoefficients<float>;
    // ArrayCoefficients returns six values, b0, b1, b2, a0, a1, a2. Dividing by a0 (raw[3]) and
    // dropping it gives five normalised values, which expectFilter compares index by index with
    // the echo's filter.
    const auto raw = highPass ? AC::makeHighPass (sr, hz, q) : AC::makeLowPass (sr, hz, q);
    const float inv = 1.0f / raw[3];
    return { raw[0] * inv, raw[1] * inv, raw[2] * inv, raw[4] * inv, raw[5] * inv };
}

// Checks the filter's first five raw coefficients one at a time and reports the label and index on
// a mismatch. Every caller runs applyPendingCoefficients first so the filter holds the
// coefficients just requested.
void expectFilter (const DelayProcessor::Filter& f, const std::array<float, 5>& expected, const char* what)
{
    const float* c = f.coefficients->getRawCoefficients();
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ (c[k], expected[(size_t) k]) << what << " k=" << k;
}

// Every echo field a refresh could write by mistake.
std::vector<double> echoFields (const DelayProcessor& d)
{
    // Each atomic is widened to double so one vector equality covers floats, flags and sample
    // counts together. The order only has to agree between the two snapshots being compared.
    return { d.delayMs.load(), d.feedback.load(), d.feedbackRamp.load(), d.mix.load(), d.damp.load(), d.output.load(),
             d.hpFreq.load(), (double) d.hpOn.load(), d.lpFreq.load(), (double) d.lpOn.load(), (double) d.bandLow.load(),
             (double) d.bandMid.load(), (double) d.bandTop.load(), (double) d.send1.load(), (double) d.send2.load(),
             (double) d.enabled.load(), (double) d.freeze.load(), (double) d.sandHOn.load(), d.sandHRate.load(),
             d.sandHDepth.load(), d.wowRate.load(), d.wowDepth.load(), d.flutterRate.load(), d.flutterDepth.load(),
             d.saturation.load(), d.tapeLPFreq.load(), (double) d.delaySamples.load(), (double) d.sandHSamples.load() };
}
} // namespace

//==============================================================================
TEST_F (EchoPanel, ConstructionSwitchesTheEchoOnAndShowsTheDefaults)
{
    // The fixture's panel is destroyed before the echo is switched off, so the new panel's
    // constructor is what turns it back on.
    panel.reset();
    delay.enabled = false;
    panel = std::make_unique<DelayPanel> (delay, bpm);

    EXPECT_TRUE (delay.enabled.load());
    EXPECT_TRUE (panel->onButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);

    // 0.31 feedback reads as a whole percent, while mix, tone and output read as two-decimal
    // numbers.
    EXPECT_EQ (text (*panel->timeKnob), "375 ms");
    EXPECT_EQ (text (*panel->feedbackKnob), "31%");
    EXPECT_EQ (text (*panel->wetKnob), "1.00");
    EXPECT_EQ (text (*panel->toneKnob), "0.00");
    EXPECT_EQ (text (*panel->outputKnob), "1.00");
    EXPECT_NEAR (panel->timeKnob->slider.getSkewFactor(), 0.998557, 1.0e-6);
    for (auto* k : { panel->timeKnob.get(), panel->feedbackKnob.get(), panel->outputKnob.get() })
    {
        EXPECT_TRUE (k->nameOnTop);
        EXPECT_EQ (k->slider.getComponentID(), "dots");
    }

    EXPECT_FALSE (panel->lowButton.getToggleState());
    EXPECT_TRUE (panel->midButton.getToggleState());
    EXPECT_TRUE (panel->highButton.getToggleState());
    // Nineteen divisions; id 12 is selected at construction and reads as the dotted eighth.
    EXPECT_EQ (panel->divisionBox.getNumItems(), 19);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);
    EXPECT_EQ (panel->divisionBox.getText(), "1/8 D");
    EXPECT_EQ (panel->bpmLabel.getText(), "-- BPM");
    EXPECT_EQ (panel->bpmLabel.getName(), "bpml");
    EXPECT_EQ (panel->presetScreen.getButtonText(), "PRESET");
    EXPECT_EQ (panel->presetIndex, -1);
    EXPECT_FALSE (panel->syncOn);
    EXPECT_FALSE (panel->expanded);
    EXPECT_EQ (panel->onButton.getComponentID(), "delay_on");
    EXPECT_EQ (panel->tapButton.getComponentID(), "delay_tap");

}

TEST_F (EchoPanel, EveryButtonButTheArrowsFiresOnThePress)
{
    int clicks = 0;
    // Clicks are counted after mouseDown but before mouseUp, so 1 means the button acts on the
    // press and 0 means the press alone does nothing. The release is still sent so the button is
    // not left held.
    auto pressOnly = [&clicks] (juce::Button& b)
    {
        clicks = 0;
        b.onClick = [&clicks] { ++clicks; };
        static_cast<juce::Component&> (b).mouseDown (pressAt (b, 1, 1));
        const int seen = clicks;
        static_cast<juce::Component&> (b).mouseUp (pressAt (b, 1, 1));
        return seen;
    };

    for (juce::Button* b : std::initializer_list<juce::Button*> {
             &panel->onButton, &panel->send1Button, &panel->send2Button, &panel->tapeCharacterButton,
             &panel->saveButton, &panel->loadButton, &panel->initButton, &panel->presetScreen, &panel->lowButton,
             &panel->midButton, &panel->highButton, &panel->tapButton, &panel->syncButton, &panel->dotButton })
        EXPECT_EQ (pressOnly (*b), 1) << b->getButtonText();

    // The preset arrows only get bounds in the expanded layout, so that layout is applied before
    // they are pressed.
    layOut (752, 170, true);
    EXPECT_EQ (pressOnly (panel->prevPresetButton), 0);
    EXPECT_EQ (pressOnly (panel->nextPresetButton), 0);
}

TEST_F (EchoPanel, DelaySwitchDimsTheWholePanel)
{
    // Each press flips both the echo's enabled flag and the panel alpha, between 1.0 and 0.4.
    press (panel->onButton);
    EXPECT_FALSE (delay.enabled.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);

    press (panel->onButton);
    EXPECT_TRUE (delay.enabled.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);

    delay.enabled = false;
    // A refresh brings the switch and the dimming in line with an echo turned off from elsewhere.
    panel->refreshFromProcessor();
    EXPECT_FALSE (panel->onButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);
}

TEST_F (EchoPanel, FeedbackAndSummaryShowTheNearestWholePercent)
{
    // The same value reads the same on the knob and in the compact summary.
    struct Row { float feedback; const char* shown; };
    // Rounding is to the nearest whole percent: 0.666 gives 67%, 0.994 gives 99% and 0.996 gives
    // 100%. Values above 1, such as 1.15, show past 100%.
    const Row rows[] = { { 0.0f, "0%" }, { 0.31f, "31%" }, { 1.15f, "115%" }, { 0.9f, "90%" }, { 0.7f, "70%" },
                         { 0.666f, "67%" }, { 0.994f, "99%" }, { 0.996f, "100%" } };
    for (const auto& row : rows)
    {
        delay.feedback = row.feedback;
        // Mix gets the same value, so the WET part that ends the summary must show the same
        // percentage text.
        delay.mix = row.feedback;
        panel->refreshFromProcessor();
        EXPECT_EQ (text (*panel->feedbackKnob), row.shown) << row.feedback;
        const auto summary = panel->compactSummary();
        EXPECT_TRUE (summary.contains (juce::String ("FB ") + row.shown)) << summary;
        EXPECT_TRUE (summary.endsWith (juce::String ("WET ") + row.shown)) << summary;
    }
}

TEST_F (EchoPanel, TimeReadsOneWayWhateverTheModeWas)
{
    // A fresh panel and one that went through SYNC and back show the same text for the same time.
    struct Row { double ms; const char* shown; };
    // Unlike feedback, milliseconds are cut, not rounded: 5.5 shows 5 ms and 999.9 shows 999 ms.
    // From 1000 ms the text switches to seconds with two decimals.
    const Row rows[] = { { 1.0, "1 ms" }, { 5.5, "5 ms" }, { 375.0, "375 ms" }, { 999.9, "999 ms" }, { 1000.0, "1.00 s" } };

    auto roundTripped = std::make_unique<DelayPanel> (delay, bpm);
    // The timer is stopped so no tick can change the second panel between a knob turn and its
    // check.
    roundTripped->stopTimer();
    // onChange true then false takes this panel into SYNC and back out. Its time text must then
    // match the fresh panel's.
    roundTripped->modeSwitch.onChange (true);
    roundTripped->modeSwitch.onChange (false);

    for (const auto& row : rows)
    {
        turn (*panel->timeKnob, row.ms);
        EXPECT_EQ (text (*panel->timeKnob), row.shown);
        turn (*roundTripped->timeKnob, row.ms);
        EXPECT_EQ (text (*roundTripped->timeKnob), row.shown);
    }
}

TEST_F (EchoPanel, KnobsWriteTheEcho)
{
    turn (*panel->timeKnob, 375.0);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);
    // 375 ms gives 18000 samples and 1000 ms gives 48000, so 48 samples per millisecond. The
    // sample-and-hold length follows the delay length.
    EXPECT_EQ (delay.delaySamples.load(), 18000);
    EXPECT_EQ (delay.sandHSamples.load(), 18000);
    EXPECT_EQ (text (*panel->timeKnob), "375 ms");

    turn (*panel->timeKnob, 1000.0);
    EXPECT_EQ (delay.delaySamples.load(), 48000);

    // The ramp starts at a value the knob never writes, so reading 0.05 afterwards proves the
    // feedback knob resets it.
    delay.feedbackRamp = 2.2f;
    turn (*panel->feedbackKnob, 0.9);
    EXPECT_FLOAT_EQ (delay.feedback.load(), 0.9f);
    EXPECT_FLOAT_EQ (delay.feedbackRamp.load(), 0.05f);
    EXPECT_EQ (text (*panel->feedbackKnob), "90%");

    turn (*panel->wetKnob, 0.25);
    EXPECT_FLOAT_EQ (delay.mix.load(), 0.25f);
    EXPECT_EQ (text (*panel->wetKnob), "0.25");

    turn (*panel->outputKnob, 0.5);
    EXPECT_FLOAT_EQ (delay.output.load(), 0.5f);

    // TONE rebuilds the damping filter at the cutoff the echo derives from it.
    turn (*panel->toneKnob, 0.6);
    EXPECT_FLOAT_EQ (delay.damp.load(), 0.6f);
    // The damping filter must match a Q 0.707 low-pass at dampCutoff() for the new tone value.
    delay.applyPendingCoefficients();
    expectFilter (delay.dampFilter[0], design (false, delaytest::sampleRate, delay.dampCutoff(), 0.707f), "damp");
}

TEST_F (EchoPanel, RefreshShowsEndStopsAndWritesNothing)
{
    // 1500 ms is past the knob's 1000 ms top. The knob stops at 1000 while the echo keeps 1500 ms
    // and 72000 samples, so the refresh must not write the clamped knob value back.
    delay.setDelayMs (1500.0f);
    delay.feedback = 0.5f;
    delay.mix = 0.3f;
    delay.damp = 0.7f;
    delay.output = 0.8f;
    delay.bandLow = true;
    delay.bandMid = false;
    delay.bandTop = false;
    delay.send1 = true;
    const auto before = echoFields (delay);

    panel->refreshFromProcessor();

    // Equality of the whole snapshot shows the refresh wrote no echo field, not even the derived
    // sample counts.
    EXPECT_EQ (echoFields (delay), before);
    EXPECT_DOUBLE_EQ (panel->timeKnob->slider.getValue(), 1000.0);
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 1500.0f);
    EXPECT_EQ (delay.delaySamples.load(), 72000);
    EXPECT_NEAR (panel->feedbackKnob->slider.getValue(), 0.5, 1e-7);
    EXPECT_NEAR (panel->wetKnob->slider.getValue(), 0.3, 1e-7);
    EXPECT_NEAR (panel->toneKnob->slider.getValue(), 0.7, 1e-7);
    EXPECT_NEAR (panel->outputKnob->slider.getValue(), 0.8, 1e-7);
    EXPECT_TRUE (panel->lowButton.getToggleState());
    EXPECT_FALSE (panel->midButton.getToggleState());
    EXPECT_FALSE (panel->highButton.getToggleState());
    EXPECT_TRUE (panel->send1Button.getToggleState());
    EXPECT_FALSE (panel->send2Button.getToggleState());

    // Values no writer of the system produces still leave the knobs on numbers.
    delay.feedback = std::numeric_limits<float>::quiet_NaN();
    delay.mix = std::numeric_limits<float>::infinity();
    panel->refreshFromProcessor();
    // Only finiteness is checked; which number the knobs fall back to is left open.
    EXPECT_TRUE (std::isfinite (panel->feedbackKnob->slider.getValue()));
    EXPECT_TRUE (std::isfinite (panel->wetKnob->slider.getValue()));
}

TEST_F (EchoPanel, EveryBandCombinationReachesTheBandFilter)
{
    struct Row { bool low, mid, top; bool hpOn; float hpFreq; bool lpOn; float lpFreq; };
    // The rows show how the bands pick the filters, with 200 Hz and 4500 Hz as the edges between
    // low, mid and top. An enabled span gets a high-pass at its lower edge and a low-pass at its
    // upper edge, and an outer band adds no filter on its outer side. Low with top, like all three
    // bands, turns both filters off. No band at all leaves only a 20 kHz high-pass.
    const Row rows[] = {
        { false, false, false, true,  20000.0f, false, 0.0f },
        { true,  false, false, false, 0.0f,     true,  200.0f },
        { false, true,  false, true,  200.0f,   true,  4500.0f },
        { false, false, true,  true,  4500.0f,  false, 0.0f },
        { true,  true,  false, false, 0.0f,     true,  4500.0f },
        { true,  false, true,  false, 0.0f,     false, 0.0f },
        { false, true,  true,  true,  200.0f,   false, 0.0f },
        { true,  true,  true,  false, 0.0f,     false, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.low ? "L" : "-") + (row.mid ? "M" : "-") + (row.top ? "T" : "-"));
        // Only buttons whose state differs are pressed, so each row starts from the previous row's
        // state and the row order decides which press sequences run.
        for (auto [button, wanted] : { std::pair { &panel->lowButton, row.low }, std::pair { &panel->midButton, row.mid },
                                       std::pair { &panel->highButton, row.top } })
            if (button->getToggleState() != wanted)
                press (*button);

        EXPECT_EQ (delay.bandLow.load(), row.low);
        EXPECT_EQ (delay.bandMid.load(), row.mid);
        EXPECT_EQ (delay.bandTop.load(), row.top);
        EXPECT_EQ (delay.hpOn.load(), row.hpOn);
        EXPECT_EQ (delay.lpOn.load(), row.lpOn);
        // Frequency and coefficients are checked only for filters the row turns on; a filter that
        // is off is not inspected.
        delay.applyPendingCoefficients();
        if (row.hpOn)
        {
            EXPECT_FLOAT_EQ (delay.hpFreq.load(), row.hpFreq);
            expectFilter (delay.hpFilter[0], design (true, delaytest::sampleRate, row.hpFreq, 0.707f), "high-pass");
        }
        if (row.lpOn)
        {
            EXPECT_FLOAT_EQ (delay.lpFreq.load(), row.lpFreq);
            expectFilter (delay.lpFilter[0], design (false, delaytest::sampleRate, row.lpFreq, 0.707f), "low-pass");
        }
    }
}

//==============================================================================
TEST_F (EchoPanel, ExpandedLayout)
{
    struct Row { int w; Rect time, feedback, low, tape, meter, caption, modeSwitch, preset, prev, next; };
    // The two widths are two pixels apart. The left-hand controls stay put, the knob row, band and
    // tape buttons move by one pixel, and the meter and its caption, 72 px from the right edge,
    // move by both.
    const Row rows[] = {
        { 752, { 96, 64, 66, 98 }, { 210, 64, 66, 98 }, { 344, 35, 38, 20 }, { 474, 35, 120, 20 }, { 680, 78, 52, 84 },
          { 680, 64, 52, 14 }, { 32, 64, 29, 86 }, { 86, 7, 120, 24 }, { 212, 7, 18, 24 }, { 230, 7, 18, 24 } },
        { 750, { 95, 64, 66, 98 }, { 209, 64, 66, 98 }, { 343, 35, 38, 20 }, { 473, 35, 120, 20 }, { 678, 78, 52, 84 },
          { 678, 64, 52, 14 }, { 32, 64, 29, 86 }, { 86, 7, 120, 24 }, { 212, 7, 18, 24 }, { 230, 7, 18, 24 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.w);
        layOut (row.w, 170, true);
        EXPECT_EQ (panel->onButton.getBounds(), Rect (6, 7, 70, 24));
        EXPECT_EQ (panel->presetScreen.getBounds(), row.preset);
        EXPECT_EQ (panel->prevPresetButton.getBounds(), row.prev);
        EXPECT_EQ (panel->nextPresetButton.getBounds(), row.next);
        EXPECT_EQ (panel->tapButton.getBounds(), Rect (12, 35, 34, 20));
        EXPECT_EQ (panel->bpmLabel.getBounds(), Rect (52, 34, 56, 22));
        EXPECT_EQ (panel->lowButton.getBounds(), row.low);
        // The band buttons sit 40 px apart on one row.
        EXPECT_EQ (panel->midButton.getBounds(), row.low.translated (40, 0));
        EXPECT_EQ (panel->highButton.getBounds(), row.low.translated (80, 0));
        EXPECT_EQ (panel->tapeCharacterButton.getBounds(), row.tape);
        EXPECT_EQ (panel->timeKnob->getBounds(), row.time);
        EXPECT_EQ (panel->feedbackKnob->getBounds(), row.feedback);
        // WET, TONE and OUTPUT repeat the FEEDBACK knob every 114 px, so at width 752 they start
        // at 324, 438 and 552.
        EXPECT_EQ (panel->wetKnob->getBounds(), row.feedback.translated (114, 0));
        EXPECT_EQ (panel->toneKnob->getBounds(), row.feedback.translated (228, 0));
        EXPECT_EQ (panel->outputKnob->getBounds(), row.feedback.translated (342, 0));
        EXPECT_EQ (panel->meter.getBounds(), row.meter);
        EXPECT_FLOAT_EQ (panel->meter.segmentPitch, 5.0f);
        EXPECT_EQ (panel->outputCaptionArea, row.caption);
        EXPECT_EQ (panel->modeSwitch.getBounds(), row.modeSwitch);

        // Controls the expanded layout does not show are given empty bounds.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &panel->saveButton, &panel->loadButton, &panel->initButton, &panel->send1Button, &panel->send2Button,
                 &panel->syncButton, &panel->dotButton, &panel->divisionBox })
            EXPECT_TRUE (c->getBounds().isEmpty()) << c->getName();

        // Settings every pass applies to the preset screen and arrows.
        EXPECT_EQ (panel->presetScreen.getComponentID(), "preset_screen");
        EXPECT_EQ (panel->presetScreen.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff020604));
        EXPECT_EQ (panel->presetScreen.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff33dd77));
        EXPECT_EQ (panel->prevPresetButton.getProperties()["midiParam"].toString(), "delay_preset_prev");
        EXPECT_EQ (panel->nextPresetButton.getProperties()["midiParam"].toString(), "delay_preset_next");
        EXPECT_EQ (panel->nextPresetButton.getTooltip(), "Next preset");
    }
}

TEST_F (EchoPanel, CompactLayoutShowsOnlyDelayAndKeepsTheSwitchWhereItWas)
{
    // In the compact layout only the DELAY switch keeps a size; every other child has empty
    // bounds.
    layOut (752, 40, false);
    EXPECT_EQ (panel->onButton.getBounds(), Rect (6, 7, 70, 24));
    for (auto* child : panel->getChildren())
        if (child != &panel->onButton)
        {
            EXPECT_TRUE (child->getBounds().isEmpty()) << child->getComponentID() << " " << child->getName();
        }

    // The compact pass does not move the mode switch. Bounds from an expanded pass survive it,
    // while the preset screen and knobs are emptied.
    layOut (752, 170, true);
    const auto switchBounds = panel->modeSwitch.getBounds();
    layOut (752, 40, false);
    EXPECT_EQ (panel->modeSwitch.getBounds(), switchBounds);
    EXPECT_TRUE (panel->presetScreen.getBounds().isEmpty());
    EXPECT_TRUE (panel->timeKnob->getBounds().isEmpty());
}

TEST_F (EchoPanel, TinyAndCrampedPanels)
{
    layOut (752, 170, true);
    const auto before = panel->timeKnob->getBounds();
    // Width 19 or height 19 is under the 20 px limit, so the layout pass is skipped and the time
    // knob keeps its expanded bounds.
    layOut (19, 170, true);
    EXPECT_EQ (panel->timeKnob->getBounds(), before) << "under 20 px nothing is laid out";
    layOut (752, 19, false);
    EXPECT_EQ (panel->timeKnob->getBounds(), before);

    struct Row { int w, h; };
    // At these cramped sizes the layout keeps floors: band buttons at x 196 or beyond, a tape
    // button at least 80 px wide, and knobs 20 to 66 px wide. Each knob is 32 px taller than wide,
    // so 66 wide gives the 98 px height of the expanded layout.
    for (const auto& row : { Row { 300, 170 }, Row { 200, 120 }, Row { 752, 90 }, Row { 400, 60 }, Row { 20, 20 } })
    {
        SCOPED_TRACE (juce::String (row.w) + "x" + juce::String (row.h));
        layOut (row.w, row.h, true);
        EXPECT_GE (panel->lowButton.getX(), 196);
        EXPECT_GE (panel->tapeCharacterButton.getWidth(), 80);
        const int s = panel->timeKnob->getWidth();
        EXPECT_GE (s, 20);
        EXPECT_LE (s, 66);
        EXPECT_EQ (panel->timeKnob->getHeight(), s + 32);
        // Below a 30 px knob the mode switch is set to 62 px high.
        if (s < 30)
        {
            EXPECT_EQ (panel->modeSwitch.getHeight(), 62);
        }
        // The preset screen may shrink to nothing, but its width must not go negative.
        EXPECT_GE (panel->presetScreen.getWidth(), 0);
    }
}

TEST_F (EchoPanel, ExpandMarkerHotArea)
{
    int toggles = 0;
    panel->onExpandToggle = [&toggles] { ++toggles; };

    struct Row { bool expanded; int x, y; bool toggles; };
    const int W = 752;
    // At width 752 the compact panel's marker toggles for x from W-30 to W-7 and y from 7 to 32.
    // One pixel further out on any side does not. The expanded panel's area runs from y 6 to 31.
    const Row rows[] = {
        { false, W - 30, 7, true },  { false, W - 31, 7, false }, { false, W - 7, 7, true },
        { false, W - 6, 7, false },  { false, W - 20, 6, false }, { false, W - 20, 32, true },
        { false, W - 20, 33, false }, { true, W - 30, 6, true },  { true, W - 30, 5, false },
        { true, W - 30, 31, true },  { true, W - 30, 32, false }, { false, 100, 20, false },
    };

    for (const auto& row : rows)
    {
        layOut (W, row.expanded ? 170 : 40, row.expanded);
        toggles = 0;
        panel->mouseDown (pressAt (*panel, row.x, row.y));
        // The flag flips exactly when the row expects a toggle, so the expected state is the old
        // state XOR the toggle.
        EXPECT_EQ (panel->expanded, row.expanded != row.toggles) << row.x << "," << row.y;
        EXPECT_EQ (toggles, row.toggles ? 1 : 0);
    }

    // A toggle lays the panel out again.
    layOut (W, 170, false);
    // A press in the area of a collapsed but 170 px tall panel expands it. The knobs gaining
    // bounds shows the toggle ran a new layout pass.
    panel->mouseDown (pressAt (*panel, W - 30, 72));
    EXPECT_TRUE (panel->expanded);
    EXPECT_FALSE (panel->timeKnob->getBounds().isEmpty());
}

//==============================================================================
TEST_F (EchoPanel, CompactSummaryAndLevelStrip)
{
    // The summary shows the time in milliseconds, feedback 0.31 as 31% and mix 1.0 as 100%.
    EXPECT_EQ (panel->compactSummary(), juce::CharPointer_UTF8 ("TIME 375ms  \xe2\x80\xa2  FB 31%  \xe2\x80\xa2  WET 100%"));

    delay.delayMs = 374.9f;
    delay.feedback = 1.15f;
    delay.mix = 0.333f;
    // As on the TIME knob, 374.9 ms is cut to 374, while feedback 1.15 and mix 0.333 round to 115%
    // and 33%.
    EXPECT_EQ (panel->compactSummary(), juce::CharPointer_UTF8 ("TIME 374ms  \xe2\x80\xa2  FB 115%  \xe2\x80\xa2  WET 33%"));

    struct Row { float level; int lit; };
    // The strip has 12 segments: it is full at 0.4 and half lit at 0.2. Levels above 0.4 stay at
    // 12, and negative and NaN levels light none.
    const Row rows[] = { { 0.0f, 0 }, { 0.04f, 1 }, { 0.2f, 6 }, { 0.4f, 12 }, { 3.0f, 12 }, { -0.5f, 0 },
                         { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& row : rows)
        EXPECT_EQ (DelayPanel::litSegments (row.level), row.lit) << row.level;

    // The pixels: lit segments are drawn at least at alpha 0.4, the rest at 0.25.
    const int W = 752, H = 40;
    layOut (W, H, false);
    for (const auto& row : rows)
    {
        // NaN fails both comparisons, so it is skipped along with 3.0 and -0.5; only levels from 0
        // to 0.4 are drawn and counted.
        if (! (row.level >= 0.0f && row.level <= 0.4f))
            continue;
        panel->getMeterLevel = [&row] { return row.level; };
        const auto img = uitest::snapshot (*panel);
        int litSeen = 0;
        for (int i = 0; i < 12; ++i)
        {
            // Segments are sampled 9 px apart from x = W-167, 3 px into each, on the middle row. A
            // red or green channel above 68 counts as lit.
            const auto px = img.getPixelAt (W - 167 + 9 * i + 3, H / 2);
            const int strongest = juce::jmax (px.getRed(), px.getGreen());
            litSeen += strongest > 68 ? 1 : 0;
        }
        EXPECT_EQ (litSeen, row.lit) << row.level;
    }
}

TEST_F (EchoPanel, DrawingBoundsAndTheActiveStripe)
{
    layOut (752, 40, false);

    auto stripeRed = [this]
    {
        const auto img = uitest::snapshot (*panel);
        // The red of x 1 and 2 on the middle row is read and the stronger one kept, so a one-pixel
        // shift of the stripe does not break the check.
        return juce::jmax (img.getPixelAt (1, 20).getRed(), img.getPixelAt (2, 20).getRed());
    };
    const int idle = stripeRed();
    delay.send1 = true;
    // The tick copies the send flag to its button, and the lit stripe must then be more than 40
    // steps redder than when idle.
    panel->timerCallback();
    EXPECT_TRUE (panel->send1Button.getToggleState());
    const int active = stripeRed();
    EXPECT_GT (active, idle + 40) << "a send flag lights the accent stripe";

    // The panel's own drawing; its children keep the bounds of the last layout.
    for (auto [w, h] : { std::pair { 7, 40 }, std::pair { 40, 7 } })
    {
        // Only the panel's own paint runs, into a fresh image. At 7 px in either direction it must
        // leave every pixel transparent.
        panel->setBounds (0, 0, w, h);
        EXPECT_TRUE (uitest::allTransparent (uitest::paintInto (w, h, [this] (juce::Graphics& g) { panel->paint (g); })));
    }
}

TEST_F (EchoPanel, TimerFollowsSendsMeterAndTempo)
{
    float level = 0.3f;
    // The meter source is read on each tick and its value goes to both meter channels.
    panel->getMeterLevel = [&level] { return level; };
    delay.send2 = true;
    panel->timerCallback();
    EXPECT_TRUE (panel->send2Button.getToggleState());
    EXPECT_FLOAT_EQ (panel->meter.levelL.load(), 0.3f);
    EXPECT_FLOAT_EQ (panel->meter.levelR.load(), 0.3f);

    // With no source set, the meter drops to zero rather than keeping the last level.
    panel->getMeterLevel = nullptr;
    panel->timerCallback();
    EXPECT_FLOAT_EQ (panel->meter.levelL.load(), 0.0f);

    // Free running: the readout follows the tempo, the echo time stays.
    bpm.bpm = 120.0;
    // When free running, a new tempo only changes the readout, shown with one decimal.
    panel->timerCallback();
    EXPECT_EQ (panel->bpmLabel.getText(), "120.0 BPM");
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 375.0f);

    // Synced: a new tempo text recomputes the echo time; the same text does not.
    panel->modeSwitch.mouseDown (pressAt (panel->modeSwitch, 1, 1));
    ASSERT_TRUE (panel->syncOn);
    bpm.bpm = 100.0;
    panel->timerCallback();
    EXPECT_EQ (panel->bpmLabel.getText(), "100.0 BPM");
    // Division 12 is a dotted eighth: at 100 BPM an eighth is 300 ms and the dot makes it 450 ms.
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 450.0f);

    // An echo time set by something other than the tempo (the host) sounds: the tick leaves SYNC
    // and TIME shows it.
    delay.setDelayMs (222.0f);
    // The tick finds an echo time that no longer matches the division, so it leaves SYNC and keeps
    // the 222 ms.
    panel->timerCallback();
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 222.0f);
    EXPECT_FALSE (panel->syncOn);
    EXPECT_EQ (text (*panel->timeKnob), "222 ms");

    bpm.bpm = 0.0;
    // A tempo of 0 reads "-- BPM" and leaves the echo time untouched.
    panel->timerCallback();
    EXPECT_EQ (panel->bpmLabel.getText(), "-- BPM");
    EXPECT_FLOAT_EQ (delay.delayMs.load(), 222.0f);
}

//==============================================================================
TEST_F (EchoPanel, GalleryPictures)
{
    // Every picture goes into this output folder, and each write must succeed.
    const auto dir = uitest::testOutputDir ("gallery");
    panel->getMeterLevel = [] { return 0.2f; };

    layOut (752, 40, false);
    EXPECT_TRUE (uitest::writePng (uitest::snapshot (*panel), dir.getChildFile ("delay_panel_compact.png")));

    layOut (752, 170, true);
    // A tick first, so the meter and send states in the picture come from the sources.
    panel->timerCallback();
    EXPECT_TRUE (uitest::writePng (uitest::snapshot (*panel), dir.getChildFile ("delay_panel_expanded.png")));

    panel->modeSwitch.mouseDown (pressAt (panel->modeSwitch, 1, 1));
    EXPECT_TRUE (uitest::writePng (uitest::snapshot (*panel), dir.getChildFile ("delay_panel_expanded_sync.png")));

    TapeCharacterContent content (delay);
    auto img = uitest::paintInto (content.getWidth(), content.getHeight(), [&content] (juce::Graphics& g)
    {
        // The background is filled first so the content draws over an opaque backdrop. Passing
        // false to paintEntireComponent keeps its alpha level in effect.
        g.fillAll (juce::Colour (0xff1c1814));
        content.paintEntireComponent (g, false);
    });
    EXPECT_TRUE (uitest::writePng (img, dir.getChildFile ("delay_tape_character.png")));
}
