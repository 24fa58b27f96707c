#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>

#include "engine/DubSirenSynth.h"
#include "engine/SirenData.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/PanelKit.h"

// The transistor engine's controls: nine knobs in three groups and the sweep-route column.
// Every control writes its voice field at once; the panel follows the voice only when
// refresh() is called.
class RuvoPanel : public juce::Component
{
public:
    // Values of DubSirenSynth::ruRoute, which are also the route cells' indices.
    enum Route
    {
        routeOff = 0,
        routeSquare = 1,
        routeTriangle = 2,
        routeBoth = 3,
        numRoutes = 4
    };

    // One lamp of the sweep-route column. A press with any mouse button selects its route.
    class RouteCell : public juce::Component,
                      public juce::SettableTooltipClient
    {
    public:
        RouteCell();

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

        juce::String label;
        int index = -1;
        bool selected = false;
        std::function<void()> onClick;
        juce::Colour accent { 0xff74cc3e };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RouteCell)
    };

    explicit RuvoPanel (DubSirenSynth& synth);
    ~RuvoPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Sets the knobs and route cells from the voice; writes nothing into it.
    void refresh();

    // Stores route `route` into the voice, then lights the cell of the route read back.
    void selectRoute (int route);

    // The transistor factory sounds: the engine's one table.
    static constexpr const RuvoPresetRow* RUVO_PRESETS = TRANSISTOR_PRESETS;
    static constexpr int NUM_RUVO_PRESETS = kNumTransistorPresets;

    DubSirenSynth& synth;
    std::unique_ptr<KnobComponent> frequencyKnob, depthKnob, speedKnob, toneKnob, chargeKnob,
        fallKnob, shapeKnob, decayKnob, driveKnob;
    juce::OwnedArray<RouteCell> routeCells;

    juce::Rectangle<int> routeArea, oscillatorCaption, contourCaption, voiceCaption;

    // Built but laid out at zero size: the holds are played from the pads, keys, notes and host
    // switches, and the siren level from the master strip.
    juce::TextButton wailFastButton { "FAST" }, wailSlowButton { "SLOW" }, riseButton { "RISE" },
        diveButton { "DIVE" };
    std::unique_ptr<KnobComponent> volumeKnob;

private:
    // The knobs that show a transistor field, each with its field's row.
    struct FieldKnob
    {
        std::unique_ptr<KnobComponent>* knob;
        const TransistorField* field;
    };
    std::vector<FieldKnob> fieldKnobs;

    // The kit's row for a knob that moves `field` over its travel; writes the field as it is
    // unless `write` says otherwise. Remembers the pair for refresh().
    qxt::KnobRow fieldKnob (std::unique_ptr<KnobComponent>& knob, const char* caption, const char* componentId,
                            const char* suffix, const TransistorField& field, std::function<void (double)> write = {});

    // The four route cells, marked from the voice.
    void buildRouteCells();
    // The hold buttons and the level knob: built, never laid out.
    void buildHiddenControls();
    void markRouteFromVoice();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoPanel)
};
