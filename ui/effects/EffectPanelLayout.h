#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

#include "ui/kit/PanelKit.h"
#include "ui/kit/VUMeter.h"

// What the echo's and the reverb's panels lay out alike. Inside a 6-px margin they stack a header
// (the on switch and, expanded, the preset screen with its arrows), a control row with the LOW,
// MID and HIGH band buttons, and a knob row with the level meter at its right.
struct EffectPanelLayout
{
    static constexpr int margin = 6;
    static constexpr int markerZoneWidth = 28;

    EffectPanelLayout (int width, int height)
        : headerHeight (juce::jmin (26, height - 2 * margin)),
          headerWidth (juce::jmax (0, width - 2 * margin - markerZoneWidth))
    {
        const int body = height - 2 * margin - headerHeight;
        const int gap = juce::jmin (2, body);
        rowTop = margin + headerHeight + gap;
        rowHeight = juce::jmin (22, body - gap);
        const int knobGap = juce::jmin (4, body - gap - rowHeight);
        knobTop = rowTop + rowHeight + knobGap;
        knobY = knobTop + 4;
        knobRoom = body - gap - rowHeight - knobGap;
    }

    // The header strip left of the expand marker, its buttons 1 px in from its top and bottom.
    qxt::CellRow header() const { return { margin, margin + headerWidth, margin + 1, headerHeight - 2 }; }

    // After the on switch: the preset screen and its arrows.
    static void layoutPresetGroup (qxt::CellRow& header, juce::Component& screen, juce::Component& prev,
                                   juce::Component& next)
    {
        header.skip (10);
        screen.setBounds (header.take (120));
        header.skip (6);
        prev.setBounds (header.take (18));
        next.setBounds (header.take (18));
    }

    // Controls that take no place in this layout: they keep their values but show nowhere.
    static void hide (std::initializer_list<juce::Component*> components)
    {
        for (auto* c : components)
            c->setBounds ({});
    }

    // LOW, MID and HIGH side by side from x: 38 px each, 2 px apart.
    static void layoutBands (juce::Component& low, juce::Component& mid, juce::Component& high, int x, int y, int h)
    {
        low.setBounds (x, y, 38, h);
        mid.setBounds (x + 40, y, 38, h);
        high.setBounds (x + 80, y, 38, h);
    }

    // A knob's dial size for columns this wide: up to 66 px, with 32 px of the row left for its
    // labels and 12 px between columns; never below 20.
    int knobSize (int columnWidth) const
    {
        const int s = juce::jmin (66, knobRoom - 32, columnWidth - 12);
        return s < 21 ? 20 : s;
    }

    // A knob of dial size s centred in the column that starts at x: the dial with its name above
    // and its value below.
    juce::Rectangle<int> knobIn (int x, int columnWidth, int s) const
    {
        return { x + (columnWidth - s) / 2, knobY, s, s + 32 };
    }

    // The level meter in the column at x beside knobs of dial size s: its caption in line with the
    // knobs' names, the meter under it with a segment every 5 px.
    void layoutMeter (VUMeter& meter, juce::Rectangle<int>& captionArea, int x, int width, int s) const
    {
        captionArea = { x, knobY, width, 14 };
        meter.setBounds (x, knobY + 14, width, s + 18);
        meter.segmentPitch = 5.0f;
        meter.repaint();
    }

    int headerHeight, headerWidth;
    int rowTop, rowHeight;
    int knobTop, knobY, knobRoom;
};
