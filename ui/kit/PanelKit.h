#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>

class KnobComponent;

// The small kit every panel is built from: body and title chrome, the LCD well, the preset step
// arrows, the two-position mode switches, the interface font family and the preset folder.
// Everything is stateless drawing or measuring on the message thread.
namespace qxt
{

struct Typography
{
    // "Helvetica Neue": the one font family of the whole interface.
    static const juce::String& family();
    // Panel titles: family(), 14, bold, extra kerning 0.04.
    static juce::Font panelTitle();
};

// An LCD well behind values: r shrunk by the insets, dark vertical gradient, a shade line under the
// top edge and a thin outline. The colour argument does not affect the drawing.
void lcdPill (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float insetX, float insetY);

struct PanelChrome
{
    // How a panel's chrome looks in one paint; filled on the stack by the panel's paint.
    struct Look
    {
        juce::String title;      // drawn only when not empty
        bool expanded = false;   // selects the "-" (expanded) or "+" (collapsed) marker
        bool active = false;     // the panel's effect is in use: brightens the accent stripe
        juce::Colour accent;     // colour of the left accent stripe
        bool showAccent = false; // draw the accent stripe
    };

    // Body, outline, accent stripe and title. Call first in a panel's paint.
    static void paintBody (juce::Graphics& g, const juce::Component& panel, const Look& look);
    // Expand/collapse marker. Call after the panel's own content.
    static void paintExpand (juce::Graphics& g, const juce::Component& panel, const Look& look);
};

// A text button drawn as the current look and feel's button face with a triangle on it:
// up for the previous preset, down for the next. No caption.
class StepArrowButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~StepArrowButton() override = default;

    bool pointsDown = false;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

// One lamp of a mode switch, centred at (cx, cy) with radius r.
void paintModeSwitchLamp (juce::Graphics& g, float cx, float cy, float r, bool lit);

// A horizontal two-position switch body filling (0, 0, width, height): off to the left, on to the
// right, the lever over the active side and a lamp per position, the active one lit.
void paintModeSwitch (juce::Graphics& g, float width, float height, bool on);

// The upright variant in a width x height area: "MS" over the top, "SYNC" under the bottom and the
// switch body between them turned so that its off end is at the top.
void paintModeSwitchVertical (juce::Graphics& g, float width, float height, bool on);

// Decides what an effect panel's timer tick must draw again: the whole panel when its chrome
// changed (the layout or the send flags), the compact strip's level segments while any is lit
// (they pulse) and once more when they go dark, and the summary line when its text changed. What
// did not change is not drawn again, so an idle window costs next to nothing.
struct StripRepaintGate
{
    enum Area { nothing = 0, levelStrip = 1, summaryLine = 2, wholePanel = 4 };

    // The areas (a combination of Area) that this tick's state asks for, against the last tick's.
    int areasToRepaint (bool expanded, bool active, int litSegments, const juce::String& summary);

    // Asks the panel to repaint those areas; summaryArea is where its paint puts the summary line.
    void repaintChanged (juce::Component& panel, bool expanded, bool active, int litSegments,
                         const juce::String& summary, juce::Rectangle<int> summaryArea);

    // The compact strip's track and its twelve segments in a panel of that size.
    static juce::Rectangle<int> levelStripArea (int width, int height);

    bool known = false;
    bool lastExpanded = false, lastActive = false;
    int lastLit = 0;
    juce::String lastSummary;
};

// A strip handed out from the left, cell by cell: each cell takes the width asked for, or what is
// left of the strip when that is less (nothing once it is used up), so a narrow panel squeezes its
// last cells instead of letting them run past the strip's end.
struct CellRow
{
    CellRow (int left, int right, int top, int height) : x (left), end (right), y (top), h (height) {}

    juce::Rectangle<int> take (int width)
    {
        const int w = juce::jlimit (0, juce::jmax (0, end - x), width);
        const juce::Rectangle<int> cell (x, y, w, h);
        x += w;
        return cell;
    }
    void skip (int width) { take (width); }

    int x, end, y, h;
};

// One row of a panel's knob table. Every knob of the panels has its caption on top and the
// dotted scale; a move runs `write` with the knob's value, then the knob's own text follows.
struct KnobRow
{
    std::unique_ptr<KnobComponent>& knob;
    const char* caption;
    const char* componentId;             // empty: no ID of its own
    double min, max, start;
    const char* suffix;
    double midPoint;                     // the value at the middle of the travel; 0: linear
    std::function<void (double)> write;  // empty: the panel wires the knob itself
};

// Makes the row's knob, adds it to `owner` as a visible child and returns it.
KnobComponent& makeKnob (juce::Component& owner, const KnobRow& row);

// A knob row's writer that stores the knob's value into a voice or engine field as it is.
inline std::function<void (double)> storeInto (std::atomic<float>& field)
{
    return [&field] (double v) { field.store ((float) v); };
}

struct RetroPanelChrome
{
    // Every regular file directly in the preset folder (user application data / "Tolvane" /
    // "Presets") whose name matches "*." + ext, sorted by full path ignoring case. Creates the folder
    // when missing. Returns nothing for an extension that could reach beyond one plain file suffix
    // (path separators, wildcards, pattern lists, quotes); ext is given without the dot.
    static juce::Array<juce::File> getPresetsInDir (const juce::String& ext);
};

} // namespace qxt
