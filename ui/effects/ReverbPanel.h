#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "engine/ReverbProcessor.h"

// The spring reverb's panel.
class ReverbPanel : public juce::Component,
                    public juce::Timer
{
public:
    explicit ReverbPanel (ReverbProcessor& reverb);
    ~ReverbPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Moves the controls to the reverb's values.
    void refreshFromProcessor();

    ReverbProcessor& reverb;
    bool expanded = false;
    std::function<void()> onExpandToggle;
    std::function<float()> getMeterLevel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPanel)
};
