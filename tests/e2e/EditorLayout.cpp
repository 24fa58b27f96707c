/*
 * Builds the real editor with no display and prints, as shell assignments on standard output,
 * where its controls sit in editor coordinates. It first prints the folded layout. It then finds
 * the echo panel's expand marker by pressing along the panel and folding it back after each hit,
 * and presses the marker once more to unfold the panel for the last positions. The search must
 * leave the panel folded; otherwise the later press would fold it instead.
 */
#include "EditorLayout.h"

#include "ui/editor/PluginEditor.h"

#include <cstdio>

namespace e2e
{
namespace
{
// Maps c's own bounds through its parents into editor coordinates. For example, a 40 x 40 pad at
// (10, 20) inside a panel at (100, 200) gives (110 220 40 40).
juce::Rectangle<int> inEditor (const juce::Component& editor, const juce::Component& c)
{
    return editor.getLocalArea (&c, c.getLocalBounds());
}

void printPoint (const char* name, juce::Point<int> p)
{
    std::printf ("%s=(%d %d)\n", name, p.x, p.y);
}

void printArea (const char* name, juce::Rectangle<int> r)
{
    std::printf ("%s=(%d %d %d %d)\n", name, r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

// A left-button press at `at`, in c's coordinates, with c as both event component and originator,
// one click, stamped now. It is handed straight to mouseDown rather than dispatched through the
// desktop.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<int> at)
{
    const auto now = juce::Time::getCurrentTime();
    const auto pos = at.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, pos, now, 1, false);
}

// The echo panel's expand marker is drawn and hit-tested by the panel alone: the middle of the
// points along its folded row, right half, whose press unfolds the panel. Each hit is undone.
std::optional<juce::Point<int>> findExpandMarker (HowlgateAudioProcessorEditor& editor)
{
    auto& panel = *editor.delayPanel;
    // Only the middle row is searched, from the centre to the right edge.
    const int y = panel.getHeight() / 2;
    int first = -1, last = -1;
    for (int x = panel.getWidth() / 2; x < panel.getWidth(); ++x)
    {
        panel.mouseDown (pressAt (panel, { x, y }));
        if (panel.expanded)
        {
            if (first < 0)
                first = x;
            last = x;
            // Folded again by a press on the unfolded panel's marker.
            for (int yy = 0; yy < panel.getHeight() && panel.expanded; ++yy)
                panel.mouseDown (pressAt (panel, { x, yy }));
        }
    }
    if (first < 0)
        return std::nullopt;
    // The centre of the run of hits, e.g. hits from 300 to 316 give x = 308, converted into editor
    // coordinates.
    return editor.getLocalPoint (&panel, juce::Point<int> ((first + last) / 2, y));
}
} // namespace

int printLayout()
{
    // Declared before the editor, so it outlives the editor that refers to it.
    HowlgateAudioProcessor processor;
    // No display and no standalone window: the editor keeps the stored scale of 100 %.
    EditorPlatform platform = EditorPlatform::framework();
    // An empty user area reports no display, so the editor keeps its stored scale.
    platform.mainDisplayUserArea = [] { return std::optional<juce::Rectangle<int>>(); };
    platform.standalone = nullptr;
    HowlgateAudioProcessorEditor editor (processor, platform);

    // The folded height. The unfolded height is printed later as EDITOR_H_EXPANDED.
    std::printf ("EDITOR_W=%d\nEDITOR_H_FOLDED=%d\n", editor.getWidth(), editor.getHeight());

    auto& pads = editor.padBank->pads;
    printPoint ("PAD_S1", inEditor (editor, *pads[PadBank::S1]).getCentre());
    printPoint ("PAD_S2", inEditor (editor, *pads[PadBank::S2]).getCentre());
    printPoint ("PAD_TRIGGER", inEditor (editor, *pads[PadBank::TRIGGER]).getCentre());
    printPoint ("PAD_HOLD", inEditor (editor, *pads[PadBank::HOLD]).getCentre());
    printArea ("PAD_HOLD_AREA", inEditor (editor, *pads[PadBank::HOLD]));
    printArea ("PAD_INF_AREA", inEditor (editor, *pads[PadBank::INF]));
    printPoint ("SCALE_BUTTON", inEditor (editor, editor.scaleButton).getCentre());
    printPoint ("HELP_BUTTON", inEditor (editor, editor.helpButton).getCentre());

    auto& siren = *editor.sirenPanel;
    printPoint ("DELAY_SEND_BUTTON", inEditor (editor, siren.delaySendButton).getCentre());
    printPoint ("REVERB_SEND_BUTTON", inEditor (editor, siren.reverbSendButton).getCentre());
    printPoint ("REVERB_SEND_READOUT", inEditor (editor, siren.reverbSendKnob->valueLabel).getCentre());
    printArea ("REVERB_SEND_AREA", inEditor (editor, *siren.reverbSendKnob));
    printPoint ("DELAY_SEND_READOUT", inEditor (editor, siren.delaySendKnob->valueLabel).getCentre());
    printPoint ("PRESET_PREV", inEditor (editor, siren.prevPresetButton).getCentre());
    printPoint ("PRESET_NEXT", inEditor (editor, siren.nextPresetButton).getCentre());
    printArea ("SIREN_PRESET_SCREEN", inEditor (editor, siren.presetScreen));

    printPoint ("TONE_READOUT", inEditor (editor, siren.ruvoPanel->toneKnob->valueLabel).getCentre());
    printPoint ("DEPTH_READOUT", inEditor (editor, siren.ruvoPanel->depthKnob->valueLabel).getCentre());

    // The sweep route's lamps, by the route each selects.
    auto& routes = siren.ruvoPanel->routeCells;
    printPoint ("ROUTE_SQUARE", inEditor (editor, *routes[RuvoPanel::routeSquare]).getCentre());
    printPoint ("ROUTE_TRIANGLE", inEditor (editor, *routes[RuvoPanel::routeTriangle]).getCentre());

    auto& level = *editor.masterStrip->levelKnob;
    printPoint ("LEVEL_DIAL", inEditor (editor, level.slider).getCentre());
    printArea ("LEVEL_DIAL_AREA", inEditor (editor, level));
    printPoint ("LEVEL_READOUT", inEditor (editor, level.valueLabel).getCentre());

    // The search leaves the panel folded, so the positions printed so far still hold.
    const auto marker = findExpandMarker (editor);
    if (! marker)
    {
        std::fprintf (stderr, "the echo panel's expand marker was not found\n");
        // Fails before any unfolded position is printed, so a run never reads half a layout.
        return 1;
    }
    printPoint ("FX_MARKER", *marker);

    // Unfolded: the echo panel's preset screen, which names its sound and opens its menu.
    editor.delayPanel->mouseDown (pressAt (*editor.delayPanel, editor.delayPanel->getLocalPoint (&editor, *marker)));
    // The press at the marker, converted back into panel coordinates, has unfolded the panel, and
    // every line from here on relies on that layout.
    std::printf ("EDITOR_H_EXPANDED=%d\n", editor.getHeight());
    printPoint ("ECHO_PRESET_BUTTON", inEditor (editor, editor.delayPanel->presetScreen).getCentre());
    printArea ("ECHO_PRESET_SCREEN", inEditor (editor, editor.delayPanel->presetScreen));
    printPoint ("SPRING_FILTER_DIAL", inEditor (editor, editor.reverbPanel->revFilterKnob->slider).getCentre());
    printPoint ("SPRING_MIX_READOUT", inEditor (editor, editor.reverbPanel->mixKnob->valueLabel).getCentre());
    return 0;
}
} // namespace e2e
