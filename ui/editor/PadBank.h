#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "ui/editor/EditorSeams.h"

// The row of fourteen performance pads under the siren panel. The row does no engine work: it
// reports presses and latches through onPad and the slot-save menu through onSaveSlot, and the
// editor lights the pads from the engine's state through `pads`.
class PadBank : public juce::Component
{
public:
    enum PadId
    {
        S1 = 0, S2, S3, S4, TRIGGER, HOLD, FAST, SLOW, RISE, DIVE, SPIN, INF, CRASH, MUTE
    };
    static constexpr int numPads = 14;
    static constexpr int numGroups = 4;
    // How long a pad stays lit after a slot was saved on it.
    static constexpr int flashMs = 280;

    // A pad's key hint and the key its tooltip names come from the editor's key table.
    struct PadDef
    {
        const char* label;
        juce::uint32 colour;
        bool latching;
        const char* tooltip;
    };
    static const PadDef defs[numPads];
    static const char* const cids[numPads];
    static const char* const capNames[numGroups];

    // One pad: momentary (lit while held) or latching (each click toggles it).
    class Pad : public juce::Component,
                public juce::SettableTooltipClient
    {
    public:
        Pad (PadId id, const PadDef& def);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        // Label height: 13 for pads at least 56 high, 11.5 below.
        static float labelFontHeight (int padHeight) { return padHeight >= 56 ? 13.0f : 11.5f; }

        PadId id;
        juce::String label;
        juce::String keyHint;
        juce::Colour colour;
        bool latching;
        bool lit = false;
        std::function<void (PadId, bool)> onPress;
        std::function<void (PadId)> onRightClick;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pad)
    };

    PadBank();
    ~PadBank() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Lights the pad now and puts it out flashMs later (unless the pad is gone by then).
    void flash (PadId id);

    std::function<void (PadId, bool)> onPad;
    std::function<void (int)> onSaveSlot;
    int dividerX[numGroups - 1] = {};
    juce::Rectangle<int> captionBounds[numGroups];
    juce::OwnedArray<Pad> pads;

    // Platform seams; the editor hands in its own.
    MenuShower showMenu = editorseams::asyncMenuShower();
    DelayedCall callAfterDelay = editorseams::timerDelayedCall();

    // A pad's tooltip, naming the key that plays it.
    static juce::String tooltipFor (PadId id);
    // The slot pads' one-item menu: "Save current siren to S" + the slot number.
    static juce::PopupMenu slotMenuFor (PadId id);
    // What the slot menu's result does: item 1 saves into the slot and flashes the pad.
    void handleSlotMenuResult (PadId id, int result);

private:
    void showSlotMenu (PadId id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadBank)
};
