#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "engine/DubSirenSynth.h"
#include "engine/SirenData.h"
#include "ui/kit/KnobComponent.h"

// The transistor engine's controls: nine knobs and the sweep-route column.
class RuvoPanel : public juce::Component
{
public:
    explicit RuvoPanel (DubSirenSynth& synth);
    ~RuvoPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Sets the knobs and route cells from the voice; writes nothing into it.
    void refresh();

    // The transistor factory sounds: the engine's one table.
    static constexpr const RuvoPresetRow* RUVO_PRESETS = TRANSISTOR_PRESETS;
    static constexpr int NUM_RUVO_PRESETS = kNumTransistorPresets;

    DubSirenSynth& synth;
    std::unique_ptr<KnobComponent> frequencyKnob, depthKnob, speedKnob, toneKnob, chargeKnob,
        fallKnob, shapeKnob, decayKnob, driveKnob;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoPanel)
};
