#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

#include "engine/AudioEngine.h"
#include "ui/kit/KnobComponent.h"

// The narrow strip right of the siren panel: the siren's LEVEL knob and, above it, a stereo peak
// meter of the output. The knob reaches the engine only through getLevel and setLevel, which the
// editor installs.
class MasterStrip : public juce::Component,
                    public juce::Timer
{
public:
    explicit MasterStrip (AudioEngine& engine);
    ~MasterStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // "-inf" below 0.001, else the level in dB with one decimal and " dB".
    static juce::String levelText (double v);

    // The knob moves to `v` (without calling setLevel back) unless the performer is dragging it
    // or it is already within 0.001 of it.
    void followLevel (float v);
    // The performer holds the LEVEL knob with the mouse.
    bool levelKnobHeld() const { return dragging; }

    // Per-tick fall of the displayed peaks once the output goes quiet.
    static constexpr float peakFall = 0.82f;
    static constexpr int tickMs = 33;

    std::function<float()> getLevel;
    std::function<void (float)> setLevel;
    AudioEngine& engine;
    std::unique_ptr<KnobComponent> levelKnob;
    juce::Rectangle<int> meterArea;
    float peakL = 0.0f, peakR = 0.0f;

    // The meter's bars below their L/R labels, and how many of a bar's segments a peak lights.
    juce::Rectangle<int> meterBars() const;
    static int segmentCount (const juce::Rectangle<int>& bars);
    static int litSegments (float peak, int segments);

private:
    // Segments lit at the last paint of the meter: a tick draws the meter again only when they change.
    int shownLit[2] = { -1, -1 };

    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterStrip)
};
