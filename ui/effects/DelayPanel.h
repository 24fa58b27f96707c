#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "engine/AudioEngine.h"
#include "engine/DelayProcessor.h"

// The tape echo's panel.
class DelayPanel : public juce::Component,
                   public juce::Timer
{
public:
    DelayPanel (DelayProcessor& delay, BpmSync& bpm);
    ~DelayPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Moves the controls to the echo's values; writes nothing into the echo.
    void refreshFromProcessor();
    // With a tempo above 0: the echo time from the tempo and the division, and the tempo label.
    void updateDelayFromBpm();

    DelayProcessor& delay;
    BpmSync& bpmSync;
    bool expanded = false;
    bool syncOn = false;
    std::function<void()> onExpandToggle;
    std::function<float()> getMeterLevel;
    std::function<void()> onTempoRequest;
    juce::Label bpmLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPanel)
};
