#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "engine/DelayProcessor.h"
#include "ui/kit/KnobComponent.h"

// The siren panel's compact echo strip. It is laid out at zero size: what the rest of the
// instrument uses are its echo on switch, its freeze switch and the feedback that SPIN restores.
class MiniDelayControls : public juce::Component,
                          public juce::Timer
{
public:
    MiniDelayControls (DelayProcessor& delay, const juce::String& title);
    ~MiniDelayControls() override;

    void paint (juce::Graphics&) override {}
    void resized() override {}
    void timerCallback() override;

    DelayProcessor& delay;
    juce::String title;
    juce::TextButton enableButton { "ON" };
    std::unique_ptr<KnobComponent> feedbackKnob;
    juce::TextButton freezeButton { "INF" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniDelayControls)
};
