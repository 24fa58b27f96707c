#include "ui/siren/MiniDelayControls.h"

MiniDelayControls::MiniDelayControls (DelayProcessor& d, const juce::String& t)
    : delay (d), title (t)
{
    enableButton.setClickingTogglesState (true);
    enableButton.setToggleState (delay.enabled.load(), juce::dontSendNotification);
    // The performer's switch: during a throw it is the setting, as the echo panel's ON is.
    enableButton.onClick = [this] { delay.setEnabled (enableButton.getToggleState()); };
    addAndMakeVisible (enableButton);

    feedbackKnob = std::make_unique<KnobComponent> ("FDBK", 0.0, 0.95, 0.35, "");
    addAndMakeVisible (*feedbackKnob);

    freezeButton.setClickingTogglesState (true);
    freezeButton.setToggleState (delay.freeze.load(), juce::dontSendNotification);
    freezeButton.onClick = [this]
    {
        const bool frozen = freezeButton.getToggleState();
        // The ramp goes first so the audio thread never sees the new freeze with the old glide.
        if (frozen)
            delay.feedbackRamp.store (0.05f);
        else if (delay.freeze.load())
            delay.feedbackRamp.store (2.2f);
        delay.freeze.store (frozen);
    };
    addAndMakeVisible (freezeButton);

    startTimer (100);
}

MiniDelayControls::~MiniDelayControls()
{
    stopTimer();
}

void MiniDelayControls::timerCallback()
{
    if (delay.enabled.load() != enableButton.getToggleState())
        enableButton.setToggleState (delay.enabled.load(), juce::dontSendNotification);
    if (delay.freeze.load() != freezeButton.getToggleState())
        freezeButton.setToggleState (delay.freeze.load(), juce::dontSendNotification);
}
