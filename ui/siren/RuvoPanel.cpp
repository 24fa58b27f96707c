/*
 * Builds the siren panel: nine knobs in oscillator, contour and voice groups, a column of
 * sweep-route cells, and hold buttons and a volume knob kept at zero size. Knob moves write into
 * the DubSirenSynth's atomics, either through a transistor field's setter or through a given
 * lambda. refresh reads every value back without notifications, so nothing is written in return.
 * The route cells light from synth.ruRoute after a click and on refresh, and resized stores the
 * caption and route rectangles that paint draws around.
 */
#include "ui/siren/RuvoPanel.h"
#include "ui/kit/PanelKit.h"

namespace
{
// Cell i takes name and tooltip i, and paint picks its glyph by comparing its index with the route
// constants, so these arrays follow that order.
const char* const routeNames[RuvoPanel::numRoutes] = { "OFF", "SQ", "TRI", "BOTH" };
const char* const routeTips[RuvoPanel::numRoutes] = { "Sweep off",
                                                      "Square sweep - hard up/down siren",
                                                      "Triangle sweep - smooth rise and fall",
                                                      "Both - square and triangle combined" };

// The oscillator colour tints only its caption rules; the other two also colour their group's knob
// thumbs.
const juce::Colour oscillatorColour { 0xff74cc3e };
const juce::Colour contourColour { 0xffcc9020 };
const juce::Colour voiceColour { 0xffcf6418 };

// Layout constants of the panel.
constexpr int topStrip = 16;
constexpr int sideInset = 10;
constexpr int routeColumnWidth = 58;
constexpr int routeColumnGap = 6;
constexpr int captionHeight = 13;
constexpr int maxKnobHeight = 110;
constexpr int maxKnobWidth = 122;
constexpr int groupGap = 16;
constexpr int routeRowHeight = 24;
constexpr int routeRowGap = 4;
constexpr int maxRouteHeight = 108;

juce::Font captionFont()
{
    juce::Font f (qxt::Typography::family(), 9.0f, juce::Font::bold);
    f.setExtraKerningFactor (0.12f);
    return f;
}

// A stored route out of range lights the nearest end cell rather than none.
int clampRoute (int route)
{
    return juce::jlimit ((int) RuvoPanel::routeOff, (int) RuvoPanel::routeBoth, route);
}
} // namespace

//==============================================================================
RuvoPanel::RouteCell::RouteCell()
{
    // All cells share one component ID; their index tells them apart.
    setComponentID ("siren_route");
}

// Hover repaints drive the outline an unselected cell shows under the mouse.
void RuvoPanel::RouteCell::mouseEnter (const juce::MouseEvent&) { repaint(); }
void RuvoPanel::RouteCell::mouseExit (const juce::MouseEvent&) { repaint(); }

// Selects on press, not on release.
void RuvoPanel::RouteCell::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void RuvoPanel::RouteCell::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Never negative, so a cell under 3 px gives an empty body.
    const float bw = juce::jmax (0.0f, w - 3.0f), bh = juce::jmax (0.0f, h - 3.0f);
    const juce::Rectangle<float> b (1.5f, 1.5f, bw, bh);

    if (selected)
    {
        // Three translucent layers, each 1.6 px tighter; their alpha adds up where they overlap,
        // so the glow is densest next to the face.
        const auto glow = accent.withAlpha ((juce::uint8) 0x1a);
        g.setColour (glow);
        g.fillRoundedRectangle (b.expanded (4.8f), 7.3f);
        g.fillRoundedRectangle (b.expanded (3.2f), 5.7f);
        g.fillRoundedRectangle (b.expanded (1.6f), 4.1f);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (selected ? 0xff1e1c1a : 0xff1c1814), 0.0f, b.getY(),
                                             juce::Colour (selected ? 0xff141210 : 0xff120f0a), 0.0f, b.getBottom(),
                                             false));
    g.fillRoundedRectangle (b, 2.5f);

    if (selected)
    {
        const auto centre = b.getCentre();
        // Radial face: bright at the centre, 80 % brightness at 55 % of the radius, dark at 0.65
        // of the body width.
        juce::ColourGradient face (accent.brighter (1.1f), centre,
                                   accent.withMultipliedBrightness (0.28f), centre.translated (0.65f * bw, 0.0f),
                                   true);
        face.addColour (0.55, accent.withMultipliedBrightness (0.8f));
        g.setGradientFill (face);
        g.fillRoundedRectangle (b, 2.5f);

        {
            // The clip to the rounded outline ends with this scope, so the border and content
            // below draw unclipped.
            juce::Graphics::ScopedSaveState saved (g);
            juce::Path outline;
            outline.addRoundedRectangle (b, 2.5f);
            g.reduceClipRegion (outline);
            g.setColour (juce::Colour (0x18000000));
            // Dark 1 px scanlines every 2 px, snapped to whole pixels.
            for (float row = 2.5f; row < b.getBottom(); row += 2.0f)
                g.fillRect (b.getX(), (float) (int) row, bw, 1.0f);
        }

        g.setColour (accent.brighter (0.6f).withAlpha ((juce::uint8) 0x8c));
        g.drawLine (3.5f, 2.7f, bw - 0.5f, 2.7f, 1.1f);
    }
    else if (isMouseOver())
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x38));
        g.drawRoundedRectangle (b, 2.5f, 0.8f);
    }

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (b.reduced (0.5f), 2.5f, 1.0f);

    // Dark content on the bright selected face, light content on the dark unselected one.
    const juce::Colour content (selected ? 0xff141008 : 0xbfe8dcc8);

    // The off cell shows its label; the others draw their waveform instead.
    if (index == routeOff)
    {
        g.setColour (content);
        g.setFont (juce::Font (qxt::Typography::family(), 10.0f, juce::Font::bold));
        g.drawText (label, getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    // The glyph box spans 52 % × 36 % of the cell, starting 24 % in and 32 % down; xm and ym are
    // its middle.
    const float x0 = 0.24f * w, y0 = 0.32f * h, gw = 0.52f * w, gh = 0.36f * h;
    const float x1 = x0 + gw, xm = x0 + gw / 2.0f, y1 = y0 + gh, ym = y0 + gh / 2.0f;
    const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    auto polyline = [] (std::initializer_list<juce::Point<float>> points)
    {
        juce::Path p;
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        return p;
    };

    // One cycle from mid height: top at a quarter, bottom at three quarters, back to the middle.
    const auto triangle = polyline ({ { x0, ym }, { x0 + gw / 4.0f, y0 }, { x0 + 3.0f * gw / 4.0f, y1 }, { x1, ym } });

    g.setColour (content);
    if (index == routeSquare)
    {
        g.strokePath (polyline ({ { x0, y1 }, { x0, y0 }, { xm, y0 }, { xm, y1 }, { x1, y1 }, { x1, y0 } }), stroke);
    }
    else if (index == routeTriangle)
    {
        g.strokePath (triangle, stroke);
    }
    else if (index == routeBoth)
    {
        // The square without its last rise, with the triangle stroked over it in a second colour.
        g.strokePath (polyline ({ { x0, y1 }, { x0, y0 }, { xm, y0 }, { xm, y1 }, { x1, y1 } }), stroke);
        g.setColour (juce::Colour (selected ? 0xff5a3608 : 0xffe0a437));
        g.strokePath (triangle, stroke);
    }
}

//==============================================================================
RuvoPanel::RuvoPanel (DubSirenSynth& s) : synth (s)
{
    // CHARGE and FALL are one contour: a move of either stores both, as the knobs show them.
    const auto writeContour = [this] (double)
    {
        // Both are read from the knobs, not from the argument, so moving one also rewrites the
        // other with what its knob shows.
        synth.ruCharge.store ((float) chargeKnob->slider.getValue());
        synth.ruFall.store ((float) fallKnob->slider.getValue());
    };
    // Clamped to the knob's own 0.01 to 5 s range.
    const auto writeDecay = [this] (double v) { synth.decay.store (juce::jlimit (0.01f, 5.0f, (float) v)); };

    // In the order they are added; resized() places them in their three groups. A transistor
    // knob's range, start and mid-travel are its field's travel.
    const qxt::KnobRow knobs[] = {
        //        knob           caption      component ID       suffix field
        fieldKnob (frequencyKnob, "FREQUENCY", "siren_pitch",     "Hz", transistorField ("ruPitch")),
        fieldKnob (depthKnob,     "DEPTH",     "siren_mod_depth", "st", transistorField ("ruDepth")),
        fieldKnob (speedKnob,     "SPEED",     "siren_rate",      "Hz", transistorField ("ruRate")),
        fieldKnob (toneKnob,      "TONE",      "siren_tone",      "Hz", transistorField ("ruTone")),
        fieldKnob (chargeKnob,    "CHARGE",    "siren_charge",    "ms", transistorField ("ruCharge"), writeContour),
        fieldKnob (fallKnob,      "FALL",      "siren_fall",      "ms", transistorField ("ruFall"), writeContour),
        fieldKnob (shapeKnob,     "SHAPE",     "siren_shape",     "",   transistorField ("ruPW")),
        // The voice's own decay: min, max, start, no mid-travel.
        { decayKnob, "DECAY", "siren_decay", 0.01, 5.0, 0.3, "s", 0.0, writeDecay },
        fieldKnob (driveKnob,     "DRIVE",     "siren_drive",     "",   transistorField ("ruDrive")),
    };
    // The whole table is built first, so fieldKnob has registered every row before makeKnob runs
    // on any of them.
    for (const auto& row : knobs)
        qxt::makeKnob (*this, row);

    // Each group's knobs wear its colour; the oscillator's is the kit's default green.
    for (auto* k : { chargeKnob.get(), fallKnob.get(), shapeKnob.get() })
        k->slider.setColour (juce::Slider::thumbColourId, contourColour);
    for (auto* k : { toneKnob.get(), driveKnob.get(), decayKnob.get() })
        k->slider.setColour (juce::Slider::thumbColourId, voiceColour);

    buildRouteCells();
    buildHiddenControls();
}

void RuvoPanel::buildRouteCells()
{
    for (int i = 0; i < numRoutes; ++i)
    {
        auto* cell = routeCells.add (new RouteCell());
        cell->label = routeNames[i];
        cell->index = i;
        cell->setTooltip (routeTips[i]);
        cell->onClick = [this, i] { selectRoute (i); };
        addAndMakeVisible (*cell);
    }
    // Lights the route the synth holds when the panel is built.
    markRouteFromVoice();
}

void RuvoPanel::buildHiddenControls()
{
    struct HoldButton
    {
        juce::TextButton& button;
        const char* id;
        const char* tip;
    };
    for (auto& b : { HoldButton { wailFastButton, "siren_wailf", "Hold: fast manual wail -- sounds while held" },
                     HoldButton { wailSlowButton, "siren_wails", "Hold: slow manual wail -- sounds while held" },
                     HoldButton { riseButton, "siren_rise", "Hold: ride the pitch up an octave, release to glide back" },
                     HoldButton { diveButton, "siren_dive", "Hold: dive the pitch down an octave, release to glide back" } })
    {
        b.button.setComponentID (b.id);
        b.button.setTooltip (b.tip);
        addAndMakeVisible (b.button);
    }

    // Its writes are clamped to 0..1.
    qxt::makeKnob (*this, { volumeKnob, "VOLUME", "siren_volume", 0.0, 1.0, 0.7, "", 0.0,
                            [this] (double v) { synth.volume.store (juce::jlimit (0.0f, 1.0f, (float) v)); } });
}

RuvoPanel::~RuvoPanel() = default;

qxt::KnobRow RuvoPanel::fieldKnob (std::unique_ptr<KnobComponent>& knob, const char* caption, const char* componentId,
                                   const char* suffix, const TransistorField& field, std::function<void (double)> write)
{
    // Keeps the address of the knob's holder, not the knob, so refresh reads whatever knob the
    // holder has at that time. The field is kept by address too and is captured by reference in
    // the default writer, so it has to outlive the panel.
    fieldKnobs.push_back ({ &knob, &field });
    // With no writer given, a move goes to the synth through the field's voice setter.
    if (! write)
        write = [this, &field] (double v) { field.voice.set (synth, v); };
    const auto& t = field.travel;
    return { knob, caption, componentId, t.lo, t.hi, t.start, suffix, t.mid, std::move (write) };
}

void RuvoPanel::selectRoute (int route)
{
    // The synth is written first, and the cells light from what it then holds.
    synth.ruRoute.store (route);
    markRouteFromVoice();
}

void RuvoPanel::markRouteFromVoice()
{
    // Every cell is set and repainted, so the previously lit cell goes dark.
    const int lit = clampRoute (synth.ruRoute.load());
    for (auto* cell : routeCells)
    {
        cell->selected = cell->index == lit;
        cell->repaint();
    }
}

void RuvoPanel::refresh()
{
    auto show = [] (KnobComponent& knob, float value)
    {
        // Without notification, showing a value does not write it back to the synth, so the label
        // is updated by hand.
        knob.slider.setValue (value, juce::dontSendNotification);
        knob.updateValueLabel();
    };
    for (const auto& shown : fieldKnobs)
        show (**shown.knob, (float) shown.field->voice.get (synth));
    show (*decayKnob, synth.decay.load());
    show (*volumeKnob, synth.volume.load());
    markRouteFromVoice();
    repaint();
}

//==============================================================================
void RuvoPanel::resized()
{
    const int W = getWidth(), H = getHeight();

    // Example, a 900 × 160 panel: strip 16, innerY 20, iw 880, ih 136, innerBottom 156.
    const int strip = juce::jmin (topStrip, H);
    const int innerY = strip + 4;
    const int iw = juce::jmax (0, W - 2 * sideInset);
    const int ih = juce::jmax (0, H - strip - 8);
    const int innerBottom = innerY + ih;

    const int columnWidth = juce::jmin (routeColumnWidth, iw);
    const int columnGap = juce::jmin (routeColumnGap, iw);
    // The column sits at the right of the content with its gap on its left side: here columnX is
    // 838 and columnW is 52.
    const int columnX = sideInset + iw - columnWidth + columnGap;
    const int columnW = juce::jmax (0, columnWidth - columnGap);

    // Knobs are at most 110 px high and centred in the space below the caption line: here kh is
    // 110 and y0 = 20 + 13 + 6 = 39.
    const int kh = juce::jmin (maxKnobHeight, juce::jmax (1, ih - captionHeight));
    const int y0 = innerY + captionHeight + juce::jmax (0, (ih - captionHeight - kh) / 2);

    // Rows are 24 px with 4 px gaps, so four rows fill exactly the 108 px cap; a shorter area
    // leaves later cells smaller or empty.
    routeArea = { columnX, juce::jmin (y0, innerBottom), columnW,
                  juce::jmin (maxRouteHeight, juce::jmax (0, innerBottom - y0)) };

    auto rows = routeArea;
    for (auto* cell : routeCells)
    {
        // Each cell is inset 7 px at the sides and 2 px top and bottom within its row.
        cell->setBounds (rows.removeFromTop (routeRowHeight).reduced (7, 2));
        rows.removeFromTop (routeRowGap);
    }

    const int kwArea = iw - columnWidth;
    // Nine knob widths and two group gaps share the 822 px left of the column: kw = (822 - 32) / 9
    // = 87, and the row starts at 10 + (790 - 783) / 2 = 13.
    const int kw = juce::jmin (maxKnobWidth, juce::jmax (1, (kwArea - 2 * groupGap) / 9));
    int x = sideInset + (kwArea - 2 * groupGap - 9 * kw) / 2;

    KnobComponent* const groups[3][3] = { { frequencyKnob.get(), depthKnob.get(), speedKnob.get() },
                                          { chargeKnob.get(), fallKnob.get(), shapeKnob.get() },
                                          { toneKnob.get(), driveKnob.get(), decayKnob.get() } };
    juce::Rectangle<int>* const captions[3] = { &oscillatorCaption, &contourCaption, &voiceCaption };

    for (int g = 0; g < 3; ++g)
    {
        *captions[g] = { x, y0 - captionHeight, 3 * kw, captionHeight };
        for (int k = 0; k < 3; ++k)
            groups[g][k]->setBounds (x + k * kw, y0, kw, kh);
        x += 3 * kw + groupGap;
    }

    // These are given empty bounds, so they take no room on screen.
    for (auto* hidden : std::initializer_list<juce::Component*> { &wailFastButton, &wailSlowButton, &riseButton,
                                                                  &diveButton, volumeKnob.get() })
        hidden->setBounds ({});
}

void RuvoPanel::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setColour (juce::Colour (0xff020604));
    // The body starts 7 px below the top edge; the outline follows it half a pixel in.
    g.fillRoundedRectangle (0.0f, 7.0f, W, juce::jmax (0.0f, H - 7.0f), 4.0f);
    g.setColour (juce::Colour (0x47e8dcc8));
    g.drawRoundedRectangle (0.5f, 7.5f, W - 1.0f, H - 8.0f, 4.0f, 1.0f);

    const auto font = captionFont();
    const juce::Colour captionColour (0x8ce8dcc8);
    g.setFont (font);

    // SWEEP heads the route column on the oscillator caption's line, once resized has laid out
    // both.
    if (! routeArea.isEmpty() && ! oscillatorCaption.isEmpty())
    {
        g.setColour (captionColour);
        g.drawText ("SWEEP", juce::Rectangle<int> (routeArea.getX(), oscillatorCaption.getY(), routeArea.getWidth(),
                                                   oscillatorCaption.getHeight()),
                    juce::Justification::centred, true);
    }

    struct Caption
    {
        const juce::Rectangle<int>& area;
        const char* text;
        juce::Colour rule;
    };
    for (const auto& c : { Caption { oscillatorCaption, "OSCILLATOR", oscillatorColour.withAlpha ((juce::uint8) 0x4c) },
                           Caption { contourCaption, "CONTOUR", contourColour.withAlpha ((juce::uint8) 0x4c) },
                           Caption { voiceCaption, "VOICE", voiceColour.withAlpha ((juce::uint8) 0x4c) } })
    {
        const auto& r = c.area;
        if (r.isEmpty())
            continue;

        const int tw = (int) font.getStringWidthFloat (c.text);
        // The rules leave a gap of the text width plus 14 px around the centre and stop 8 px short
        // of each end; text 60 px wide leaves 37 px clear on either side of the centre.
        const int gapHalf = (tw + 14) / 2;
        const int cx = r.getX() + r.getWidth() / 2, cy = r.getY() + r.getHeight() / 2;

        g.setColour (c.rule);
        // A rule is drawn only where its length would be positive.
        if (cx - gapHalf > r.getX() + 8)
            g.fillRect (r.getX() + 8, cy, cx - gapHalf - (r.getX() + 8), 1);
        if (r.getRight() - 8 > cx + gapHalf)
            g.fillRect (cx + gapHalf, cy, r.getRight() - 8 - (cx + gapHalf), 1);

        g.setColour (captionColour);
        g.drawText (c.text, r, juce::Justification::centred, true);
    }
}
