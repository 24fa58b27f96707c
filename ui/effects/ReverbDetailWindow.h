#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "engine/ReverbProcessor.h"
#include "ui/kit/KnobComponent.h"

// A small window with the spring reverb's four main settings. The reverb panel builds it once,
// hidden, and owns it. Its knobs start at their own initial values and only ever write the engine.
class ReverbDetailWindow : public juce::DocumentWindow
{
public:
    class Content : public juce::Component
    {
    public:
        explicit Content (ReverbProcessor& reverb);
        ~Content() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        ReverbProcessor& reverb;
        std::unique_ptr<KnobComponent> roomKnob, dampKnob, wetKnob, widthKnob;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    static constexpr int contentWidth = 320;
    static constexpr int contentHeight = 180;

    // Goes on the desktop only when there is a display to put it on; either way it stays hidden.
    explicit ReverbDetailWindow (ReverbProcessor& reverb);
    ~ReverbDetailWindow() override;

    // Hides the window; it keeps its knobs and their values.
    void closeButtonPressed() override;

    Content& content();

    static bool displayAvailable();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbDetailWindow)
};
