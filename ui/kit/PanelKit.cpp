/*
 * Draws shared panel pieces and builds knobs for panels. makeKnob turns a KnobRow into a visible
 * KnobComponent whose changes go to the row's write callback. PanelChrome, lcdPill,
 * StepArrowButton and the mode-switch painters draw chrome from plain parameters, and the vertical
 * switch reuses the horizontal body under a rotation. StripRepaintGate remembers the state it last
 * saw and turns each new state into the smallest set of areas to repaint, so it must see every
 * update in order. RetroPanelChrome::getPresetsInDir lists the regular files of one extension in
 * the preset folder, sorted by path.
 */
#include "PanelKit.h"
#include "KnobComponent.h"
#include "PresetFiles.h"

#include "engine/GuardedFileIo.h"

#include <algorithm>
#include <cmath>

namespace qxt
{
namespace
{
using juce::Colour;
using juce::ColourGradient;
using juce::Rectangle;

Rectangle<float> rect (float x, float y, float w, float h)
{
    // Negative widths or heights clamp to zero, so callers can subtract insets without checks and
    // get an empty rectangle instead.
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

juce::uint8 towardWhite (juce::uint8 c)
{
    // Moves a channel a fifth of the way toward 255: 0 becomes 51 and 100 becomes 131.
    return (juce::uint8) juce::roundToInt (255.0f - 0.8f * (255.0f - (float) c));
}

void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

ColourGradient radialFrom (Colour inner, float cx, float cy, float radius)
{
    // The gradient runs from inner at the centre to clear at radius. The 0.01 floor keeps its two
    // points apart when radius is zero.
    return ColourGradient (inner, cx, cy, juce::Colours::transparentBlack, cx + juce::jmax (radius, 0.01f), cy, true);
}
} // namespace

//==============================================================================
KnobComponent& makeKnob (juce::Component& owner, const KnobRow& row)
{
    // Assigning row.knob replaces any knob the row held before.
    row.knob = std::make_unique<KnobComponent> (row.caption, row.min, row.max, row.start, row.suffix);
    auto& knob = *row.knob;
    owner.addAndMakeVisible (knob);
    // nameOnTop is set before resized(), so the first layout already places the name above the
    // knob.
    knob.nameOnTop = true;
    knob.resized();
    knob.applyDottedScale ({});
    // A non-empty component ID is applied to the knob; an empty one is skipped.
    if (*row.componentId != 0)
        knob.setComponentID (row.componentId);
    // A positive midPoint skews the slider so that value sits at mid-travel. Zero or a negative
    // value leaves the skew untouched.
    if (row.midPoint > 0.0)
        knob.slider.setSkewFactorFromMidPoint (row.midPoint);
    if (row.write)
        knob.slider.onValueChange = [&knob, write = row.write]
        {
            // The new value reaches the row's callback before the label refreshes. The handler
            // holds the knob by reference and its own copy of write.
            write (knob.slider.getValue());
            knob.updateValueLabel();
        };
    return knob;
}

//==============================================================================
const juce::String& Typography::family()
{
    // The name is built on the first call and shared by every font made from family() afterwards.
    static const juce::String name ("Helvetica Neue");
    return name;
}

juce::Font Typography::panelTitle()
{
    return juce::Font (family(), 14.0f, juce::Font::bold).withExtraKerningFactor (0.04f);
}

//==============================================================================
void lcdPill (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour, float insetX, float insetY)
{
    // A rectangle under 2 px either way draws nothing.
    if (r.getWidth() < 2.0f || r.getHeight() < 2.0f)
        return;

    const auto i = rect (r.getX() + insetX, r.getY() + insetY,
                         r.getWidth() - 2.0f * insetX, r.getHeight() - 2.0f * insetY);

    // Insets past the middle collapse the well to nothing; a gradient over zero height is undefined.
    if (i.isEmpty())
        return;

    // The corner radius is 35% of the well's height: a 20 px well gets 7 px corners.
    const float c = 0.35f * i.getHeight();

    g.setGradientFill (ColourGradient (Colour (0xff0b0905), 0.0f, i.getY(), Colour (0xff15110a), 0.0f, i.getBottom(), false));
    g.fillRoundedRectangle (i, c);

    g.setColour (Colour (0x33000000));
    g.drawLine (i.getX() + c, i.getY() + 0.8f, i.getX() + i.getWidth() - c, i.getY() + 0.8f, 0.8f);

    g.setColour (Colour (0xb2383838));
    // The outline is inset 0.4 px so the 1 px stroke stays inside the well.
    g.drawRoundedRectangle (rect (i.getX() + 0.4f, i.getY() + 0.4f, i.getWidth() - 0.8f, i.getHeight() - 0.8f), c, 1.0f);
}

//==============================================================================
void PanelChrome::paintBody (juce::Graphics& g, const juce::Component& panel, const Look& look)
{
    const int w = panel.getWidth(), h = panel.getHeight();

    // A panel under 4 px either way draws nothing.
    if (w < 4 || h < 4)
        return;

    const auto fw = (float) w, fh = (float) h;

    g.setColour (Colour (0xff0a0a0a));
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 6.0f);
    g.setColour (Colour (0xff3a3028));
    // The half-pixel inset puts the 1 px border on whole pixels.
    g.drawRoundedRectangle (0.5f, 0.5f, fw - 1.0f, fh - 1.0f, 6.0f, 1.0f);

    // The accent bar needs at least 17 px of height. It runs down the left edge, 4 px from top and
    // bottom, brightened by towardWhite when active and set to alpha 0x99 otherwise.
    if (look.showAccent && h >= 17)
    {
        const auto a = look.accent;
        g.setColour (look.active ? Colour (towardWhite (a.getRed()), towardWhite (a.getGreen()),
                                           towardWhite (a.getBlue()), a.getAlpha())
                                 : a.withAlpha ((juce::uint8) 0x99));
        g.fillRoundedRectangle (1.0f, 4.0f, 3.0f, juce::jmax (1.0f, fh - 8.0f), 1.5f);
    }

    if (look.title.isNotEmpty())
    {
        g.setFont (Typography::panelTitle());
        g.setColour (Colour (0xffe8dcc8));
        // The title box is 22 px high, starting at (12, 4). Its width is max(w, 120) − 80: 220 px
        // on a 300 px panel, and never below 40.
        g.drawText (look.title, juce::Rectangle<int> (12, 4, juce::jmax (w, 120) - 80, 22),
                    juce::Justification::centredLeft, true);
    }
}

void PanelChrome::paintExpand (juce::Graphics& g, const juce::Component& panel, const Look& look)
{
    const int w = panel.getWidth(), h = panel.getHeight();
    // Expanded panels put the sign near the top (y = 6). Collapsed ones centre its 20 px box
    // vertically.
    const int y = look.expanded ? 6 : (h - 20) / 2;

    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.setColour (Colour (0xffaaaaaa));
    // The 20 px sign box ends 8 px from the right edge.
    g.drawText (look.expanded ? "-" : "+", juce::Rectangle<int> (w - 28, y, 20, 20), juce::Justification::centred, false);
}

//==============================================================================
void StepArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The look and feel draws the usual button background first, and the arrow goes on top.
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const auto w = (float) getWidth(), h = (float) getHeight();
    // The triangle spans the middle 40% of the width and 26% of the height. pointsDown decides
    // which edge is flat.
    const float left = 0.30f * w, right = 0.70f * w, mid = 0.50f * w;
    const float top = 0.37f * h, bottom = 0.63f * h;

    juce::Path tri;
    if (pointsDown)
        tri.addTriangle (left, top, right, top, mid, bottom);
    else
        tri.addTriangle (left, bottom, right, bottom, mid, top);

    // The ID "preset_screen" gives the arrow its own colour. Hover raises its alpha from 75% to
    // full.
    const auto rgb = getComponentID() == "preset_screen" ? Colour (0xff33dd77) : Colour (0xffaaaaaa);
    g.setColour (rgb.withAlpha (highlighted ? 1.0f : 0.75f));
    g.fillPath (tri);
}

//==============================================================================
void paintModeSwitchLamp (juce::Graphics& g, float cx, float cy, float r, bool lit)
{
    // When lit, two soft halos (2.6r and 1.7r, each fading to clear) are drawn first, under the
    // lamp.
    if (lit)
    {
        g.setGradientFill (radialFrom (Colour (0x3ddc5005), cx, cy, 2.6f * r));
        fillCircle (g, cx, cy, 2.6f * r);
        g.setGradientFill (radialFrom (Colour (0x85ff6408), cx, cy, 1.7f * r));
        fillCircle (g, cx, cy, 1.7f * r);
    }

    // Each state has three stops, light, mid and dark, for the radial gradient below.
    const Colour body[3] = { Colour (lit ? 0xffffa032 : 0xff1e1c18),
                             Colour (lit ? 0xffdc5005 : 0xff141210),
                             Colour (lit ? 0xff5a1600 : 0xff0a0908) };

    // The gradient is centred 0.3r up and left of the lamp's centre, so the lamp looks lit from
    // that side.
    ColourGradient grad (body[0], cx - 0.3f * r, cy - 0.3f * r, body[2], cx + 0.95f * r, cy + 0.95f * r, true);
    grad.addColour (0.5, body[1]);
    g.setGradientFill (grad);
    fillCircle (g, cx, cy, r);

    g.setColour (Colour (0xd9000000));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 0.5f);

    if (lit)
    {
        g.setColour (Colour (0x61ffd278));
        // A small highlight up and to the left is drawn only when the lamp is lit.
        g.fillEllipse (cx - 0.58f * r, cy - 0.6f * r, 0.6f * r, 0.6f * r);
    }
}

namespace
{
// The horizontal switch body in area a: a dark housing, a lamp at each end, a slot between them and
// a lever resting over the active half of the slot (left = off, right = on).
void paintSwitchBody (juce::Graphics& g, Rectangle<float> a, bool on)
{
    const float L = a.getWidth(), T = a.getHeight();

    // A body under 2 px either way draws nothing.
    if (L < 2.0f || T < 2.0f)
        return;

    const float cy = a.getCentreY();
    const float corner = juce::jmin (0.3f * T, 4.0f);

    g.setGradientFill (ColourGradient (Colour (0xff1a1714), 0.0f, a.getY(), Colour (0xff0c0a08), 0.0f, a.getBottom(), false));
    g.fillRoundedRectangle (a, corner);
    g.setColour (Colour (0xff3a3028));
    g.drawRoundedRectangle (a.reduced (0.5f), corner, 1.0f);

    // End caps hold the lamps; they never take more than a third of the length each.
    const float cap = juce::jmin (T, L / 3.0f);
    // Lamps of radius 0.28·cap sit in the middle of each end cap; the left lamp lights when off
    // and the right when on. For example, L = 60 and T = 16 give cap 16, lamp radius 4.48, a 28 px
    // slot starting at x + 16, and a 14 px lever.
    const float lampR = 0.28f * cap;
    paintModeSwitchLamp (g, a.getX() + 0.5f * cap, cy, lampR, ! on);
    paintModeSwitchLamp (g, a.getRight() - 0.5f * cap, cy, lampR, on);

    const float slotX = a.getX() + cap, slotLen = L - 2.0f * cap;
    // The slot is 34% of the body's thickness and centred, with a faint light line along its
    // bottom edge.
    const auto slot = rect (slotX, cy - 0.17f * T, slotLen, 0.34f * T);
    g.setColour (Colour (0xff050403));
    g.fillRoundedRectangle (slot, 0.5f * slot.getHeight());
    g.setColour (Colour (0x14ffffff));
    g.drawHorizontalLine ((int) slot.getBottom(), slot.getX() + 1.0f, slot.getRight() - 1.0f);

    // The lever covers half the slot, left or right by state. It is 72% as thick as the body and
    // trimmed 0.5 px at each side.
    const auto lever = rect (slotX + (on ? 0.5f * slotLen : 0.0f), cy - 0.36f * T, 0.5f * slotLen, 0.72f * T).reduced (0.5f, 0.0f);
    const float leverCorner = juce::jmin (2.5f, 0.25f * lever.getHeight());
    g.setGradientFill (ColourGradient (Colour (0xff5e5850), 0.0f, lever.getY(), Colour (0xff24201c), 0.0f, lever.getBottom(), false));
    g.fillRoundedRectangle (lever, leverCorner);
    g.setColour (Colour (0xff000000));
    g.drawRoundedRectangle (lever, leverCorner, 0.8f);

    // Grip ridges across the lever.
    g.setColour (Colour (0x40000000));
    // Three ridges sit at the lever's quarter points, each covering the middle half of its height.
    for (int i = 1; i <= 3; ++i)
    {
        const float x = lever.getX() + lever.getWidth() * (float) i / 4.0f;
        g.drawLine (x, lever.getY() + 0.25f * lever.getHeight(), x, lever.getBottom() - 0.25f * lever.getHeight(), 0.8f);
    }
}
} // namespace

void paintModeSwitch (juce::Graphics& g, float width, float height, bool on)
{
    paintSwitchBody (g, rect (0.0f, 0.0f, width, height), on);
}

void paintModeSwitchVertical (juce::Graphics& g, float width, float height, bool on)
{
    if (width < 2.0f || height < 2.0f)
        return;

    // s is the height of the label band at each end: 18% of the height, at most 12 px. The body
    // gets the rest, at least 16 px; a height of 80 gives s = 12 and a 56 px body.
    const float s = juce::jmin (0.18f * height, 12.0f);
    const float length = juce::jmax (height - 2.0f * s, 16.0f);
    // The body's thickness, which becomes its width on screen after rotation, is 66% of the width.
    const float thickness = 0.66f * width;
    const float cx = 0.5f * width, cy = 0.5f * height;

    {
        // Turning clockwise by a quarter puts the body's off (left) end at the top.
        juce::Graphics::ScopedSaveState save (g);
        // Rotating about the area's centre keeps the body, laid out horizontally around (cx, cy),
        // centred after the turn.
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, cx, cy));
        paintSwitchBody (g, rect (cx - 0.5f * length, cy - 0.5f * thickness, length, thickness), on);
    }

    // The font follows the band's size, at least 7 px.
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), juce::jmax (0.82f * s, 7.0f), juce::Font::bold));
    // The active state's label is bright and the other is dim: MS at the top when off, SYNC at the
    // bottom when on.
    g.setColour (Colour (on ? 0x59a09682 : 0xffffffff));
    g.drawText ("MS", rect (0.0f, 0.0f, width, s), juce::Justification::centred, false);
    g.setColour (Colour (on ? 0xffffffff : 0x59a09682));
    g.drawText ("SYNC", rect (0.0f, height - s, width, s), juce::Justification::centred, false);
}

//==============================================================================
int StripRepaintGate::areasToRepaint (bool expanded, bool active, int litSegments, const juce::String& summary)
{
    // The expanded panel draws neither the strip nor the summary; its controls repaint themselves.
    const int lit = expanded ? 0 : litSegments;
    // While the panel is expanded, zero lit segments and empty text are stored, so those values
    // never drive partial repaints of an expanded panel.
    const auto& text = expanded ? juce::String() : summary;

    int areas = nothing;
    // The first call, and any change of expanded or active, asks for the whole panel. Otherwise
    // only the changed parts are requested: with 3 lit, every call asks for the strip; going from
    // 3 to 0 asks once more, then not again while the count stays 0.
    if (! known || expanded != lastExpanded || active != lastActive)
        areas = wholePanel;
    else
    {
        // Lit segments pulse, so they are drawn again on every tick.
        if (lit != lastLit || lit > 0)
            areas |= levelStrip;
        if (text != lastSummary)
            areas |= summaryLine;
    }

    // State is stored after every call, whatever was returned, so the next call compares against
    // this one.
    known = true;
    lastExpanded = expanded;
    lastActive = active;
    lastLit = lit;
    lastSummary = text;
    return areas;
}

void StripRepaintGate::repaintChanged (juce::Component& panel, bool expanded, bool active, int litSegments,
                                       const juce::String& summary, juce::Rectangle<int> summaryArea)
{
    const int areas = areasToRepaint (expanded, active, litSegments, summary);
    // The whole panel already covers the strip and the summary, so nothing more is needed.
    if ((areas & wholePanel) != 0)
    {
        panel.repaint();
        return;
    }
    if ((areas & levelStrip) != 0)
        panel.repaint (levelStripArea (panel.getWidth(), panel.getHeight()));
    if ((areas & summaryLine) != 0)
        panel.repaint (summaryArea);
}

juce::Rectangle<int> StripRepaintGate::levelStripArea (int width, int height)
{
    // The strip is 112 × 5, starting 168 px from the right and centred vertically, widened to
    // whole pixels: w = 400 and h = 40 give (232, 17, 112, 6).
    return juce::Rectangle<float> ((float) width - 168.0f, (float) height * 0.5f - 2.5f, 112.0f, 5.0f)
        .getSmallestIntegerContainer();
}

//==============================================================================
namespace
{
// One plain suffix: anything else could turn the wildcard into a pattern list (';' ','), a match-all
// ('*' '?'), a quoted token or a path.
bool isPlainExtension (const juce::String& ext)
{
    // Empty text fails as well, so an empty extension lists nothing.
    return ext.isNotEmpty()
        && ext.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.");
}
} // namespace

juce::Array<juce::File> RetroPanelChrome::getPresetsInDir (const juce::String& ext)
{
    const auto folder = PresetFiles::folder();

    PresetFiles::prepareFolder(); // a failure shows up as an empty listing below

    juce::Array<juce::File> result;

    // A rejected extension or a missing folder returns an empty list.
    if (! isPlainExtension (ext) || ! folder.isDirectory())
        return result;

    // Only the folder itself is searched, not its subfolders, for names matching "*." + ext.
    result = folder.findChildFiles (juce::File::findFiles, false, "*." + ext, juce::File::FollowSymlinks::yes);
    // The framework lists whatever is not a folder: pipes, devices and links that lead nowhere
    // too. A menu must never offer one, as reading it could block the window.
    result.removeIf ([] (const juce::File& f) { return ! guardedio::isRegularFile (f); });

    if (result.size() >= 2)
    {
        std::sort (result.begin(), result.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto& pa = a.getFullPathName();
            const auto& pb = b.getFullPathName();
            // Case-insensitive order comes first, so "apple" sorts before "Banana" even though
            // plain comparison puts 'B' before 'a'.
            const int c = pa.compareIgnoreCase (pb);
            // Names equal but for case still get one fixed order.
            return c != 0 ? c < 0 : pa.compare (pb) < 0;
        });
    }

    return result;
}

} // namespace qxt
