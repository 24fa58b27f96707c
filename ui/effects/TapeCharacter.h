#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>

#include "engine/DelayProcessor.h"
#include "ui/kit/KnobComponent.h"

// The content of the Tape Character call-out: eight knobs over the echo's tape model, taking the
// echo's values once when built and writing them back while they are turned. It holds the echo,
// not the panel, so it may outlive the panel inside its call-out box.
class TapeCharacterContent : public juce::Component
{
public:
    explicit TapeCharacterContent (DelayProcessor& delay);
    ~TapeCharacterContent() override;

    static constexpr int contentWidth = 600, contentHeight = 220;

    enum KnobIndex { wowRate, wowDepth, flutterRate, flutterDepth, drive, headLP, sandHRate, sandHDepth, numKnobs };

    DelayProcessor& delay;
    juce::Label title, modulationLabel, saturationLabel;
    std::array<std::unique_ptr<KnobComponent>, numKnobs> knobs;

    // Rebuilds the tape-head filters after HEAD LP moved; the echo's own operation unless replaced.
    std::function<void()> rebuildTapeFilters;

private:
    void knobMoved (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeCharacterContent)
};
