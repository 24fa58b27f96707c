// The compact echo strip: its two switches and what they write into the echo, and the timer
// that keeps them in step with it.

#include "ui/siren/MiniDelayControls.h"

#include <gtest/gtest.h>

// Built over an echo with enable off, freeze on and a 0.7 ramp, the strip takes both switch states
// from the echo, leaves its feedback knob at the 0.35 start instead of the echo's ramp, and
// changes none of the three fields.
TEST (MiniDelayControls, BuildsWithTheEchosStateAndWritesNothing)
{
    DelayProcessor d;
    d.enabled.store (false);
    d.freeze.store (true);
    d.feedbackRamp.store (0.7f);
    MiniDelayControls strip (d, "DELAY");

    EXPECT_EQ (strip.title, "DELAY");
    EXPECT_FALSE (strip.enableButton.getToggleState());
    EXPECT_TRUE (strip.freezeButton.getToggleState());
    EXPECT_EQ (strip.enableButton.getButtonText(), "ON");
    EXPECT_EQ (strip.freezeButton.getButtonText(), "INF");
    EXPECT_EQ (strip.feedbackKnob->slider.getMinimum(), 0.0);
    EXPECT_EQ (strip.feedbackKnob->slider.getMaximum(), 0.95);
    EXPECT_EQ (strip.feedbackKnob->slider.getValue(), 0.35);
    EXPECT_FALSE (d.enabled.load());
    EXPECT_TRUE (d.freeze.load());
    EXPECT_EQ (d.feedbackRamp.load(), 0.7f);
    EXPECT_EQ (strip.getTimerInterval(), 100);
}

TEST (MiniDelayControls, FreezeSwitchSetsTheGlideThenTheFlag)
{
    // Each row sets the freeze flag the strip is built with, which becomes the switch's state, and
    // then the flag the echo has when the switch moves, so the two can disagree; rampAfter is the
    // glide expected after the switch is set to setTo.
    const struct
    {
        const char* name;
        bool echoFrozen, buttonOn, setTo;
        float rampAfter;
        bool frozenAfter;
    } cases[] = {
        { "freeze", false, false, true, 0.05f, true },
        { "release a freeze", true, true, false, 2.2f, false },
        { "off while the echo is not frozen", false, true, false, 0.9f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayProcessor d;
        d.freeze.store (c.buttonOn);
        MiniDelayControls strip (d, "DELAY");
        // Changed only after construction so the switch keeps buttonOn; in the third row the
        // switch shows on while the echo is already unfrozen, and turning it off leaves the 0.9
        // ramp alone.
        d.freeze.store (c.echoFrozen);
        d.feedbackRamp.store (0.9f);

        strip.freezeButton.setToggleState (c.setTo, juce::sendNotificationSync);
        EXPECT_EQ (d.feedbackRamp.load(), c.rampAfter);
        EXPECT_EQ (d.freeze.load(), c.frozenAfter);
    }
}

TEST (MiniDelayControls, TimerMirrorsTheEchoWithoutWriting)
{
    DelayProcessor d;
    MiniDelayControls strip (d, "DELAY");
    int handlerRuns = 0;
    // Counting handlers in place of the strip's own proves that mirroring sets the toggles without
    // firing their click actions.
    strip.enableButton.onClick = [&] { ++handlerRuns; };
    strip.freezeButton.onClick = [&] { ++handlerRuns; };

    // MIDI note 47 or the delay panel changed the echo behind the strip's back.
    d.freeze.store (true);
    d.enabled.store (false);
    d.feedbackRamp.store (0.3f);
    // Called directly in place of waiting out the 100 ms timer.
    strip.timerCallback();
    EXPECT_TRUE (strip.freezeButton.getToggleState());
    EXPECT_FALSE (strip.enableButton.getToggleState());
    EXPECT_EQ (handlerRuns, 0);
    EXPECT_EQ (d.feedbackRamp.load(), 0.3f);
}

TEST (MiniDelayControls, ReleasingAMirroredFreezeGlidesBack)
{
    DelayProcessor d;
    MiniDelayControls strip (d, "DELAY");
    d.freeze.store (true);
    // The freeze is mirrored into the switch first, so turning it off is a real change and takes
    // the same 2.2 glide as the release row above.
    strip.timerCallback();
    strip.freezeButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (d.freeze.load());
    EXPECT_EQ (d.feedbackRamp.load(), 2.2f);

    // The ON switch: setting the state it already has runs nothing.
    d.enabled.store (false);
    strip.timerCallback();
    strip.enableButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (d.enabled.load());
    // The switch still shows on, so setting it on again changes nothing and runs no handler;
    // enabled stays false until a timer tick mirrors it.
    d.enabled.store (false); // behind its back, not yet mirrored
    strip.enableButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (d.enabled.load());
}
