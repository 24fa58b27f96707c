// The look and feel's controls: rotary sliders, popup menus, combo boxes, labels, tooltips,
// document window chrome, call-out boxes and the lit meter segment.

#include "LookAndFeel.h"
#include "PanelKit.h"

#include <cmath>

namespace
{
using juce::Colour;
using juce::ColourGradient;
using juce::Rectangle;

constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The point at angle a (clockwise from 12 o'clock) and radius r around (cx, cy).
juce::Point<float> polar (float cx, float cy, float a, float r)
{
    // Angle 0 gives the point straight above the centre, and angles grow clockwise on screen
    // because y grows downward: a = π/2 with r = 10 gives (cx + 10, cy). addCentredArc measures
    // angles the same way, so arcs and radials agree.
    return { cx + r * std::sin (a), cy - r * std::cos (a) };
}

// Fills the circle of radius r around (cx, cy) by passing its bounding square to the ellipse call.
void fillCircle (juce::Graphics& g, float cx, float cy, float r)
{
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
}

// The outline counterpart of fillCircle. The stroke is centred on radius r, so it reaches r +
// width/2 outward.
void strokeCircle (juce::Graphics& g, float cx, float cy, float r, float width)
{
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, width);
}

// A radial segment at angle a between radii r1 and r2, flat ends.
void radial (juce::Graphics& g, float cx, float cy, float a, float r1, float r2, float width)
{
    // Both ends lie on the same ray, so the segment points at the centre. With r1 = 0 it becomes a
    // spoke from the centre itself, as the pointer uses.
    g.drawLine (juce::Line<float> (polar (cx, cy, a, r1), polar (cx, cy, a, r2)), width);
}

Colour grey (int level, juce::uint8 alpha)
{
    // Builds a grey with equal red, green and blue. level is cast to a byte, so callers keep it in
    // 0..255; the knurl's levels stay within 26..44.
    return Colour ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level, alpha);
}

Colour withAlphaByte (Colour c, juce::uint8 alpha)
{
    // Keeps c's colour channels and replaces only its alpha, whatever alpha c had before.
    return Colour (c.getRed(), c.getGreen(), c.getBlue(), alpha);
}

// The five colours of the dotted scale, derived from the accent.
struct DotPalette
{
    // glow and halo are wide translucent strokes under a lit tick, core is the tick itself,
    // highlight is a thin bright centre line, and unlit colours the ticks that are off.
    Colour glow, halo, core, highlight, unlit;

    explicit DotPalette (Colour c)
    {
        // The exact default accent that drawRotarySlider falls back to gets fixed colours. Any
        // other colour, even one a single bit off, takes the computed path below.
        if (c.getARGB() == 0xff74cc3e)
        {
            glow = Colour (0x1c328c28);
            halo = Colour (0x4c55b437);
            core = c;
            highlight = Colour (0x9ebeeba5);
            unlit = Colour (0xff2c461c);
            return;
        }

        // Moves a channel 37.5% of the way toward 255. k = 0 gives 95 (255 − 159.375 = 95.625,
        // truncated), and k = 200 gives 220.
        auto lighten = [] (juce::uint8 k) { return (juce::uint8) (int) (255.0f - 0.625f * (255.0f - (float) k)); };

        // Glow and halo keep the accent's colour and differ only in alpha, so they stack as a soft
        // fade around the core.
        glow = withAlphaByte (c, 0x1c);
        halo = withAlphaByte (c, 0x4c);
        core = c;
        highlight = Colour (lighten (c.getRed()), lighten (c.getGreen()), lighten (c.getBlue()), (juce::uint8) 0x9e);
        // The unlit tick is the accent forced opaque, scaled to 34% brightness and 90% saturation,
        // then given alpha 0xe6, so off ticks still carry a trace of the accent.
        unlit = withAlphaByte (withAlphaByte (c, 0xff).withMultipliedBrightness (0.34f)
                                                      .withMultipliedSaturation (0.9f), 0xe6);
    }
};

// The tip's text as one left-justified, vertically centred, word-wrapped paragraph.
juce::TextLayout layoutTooltip (const juce::String& text, Colour colour, float maxWidth)
{
    // getTooltipBounds uses this layout to measure and drawTooltip uses it to draw, so both wrap
    // the text alike as long as the widths they pass agree.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, juce::Font (qxt::Typography::family(), 12.5f, juce::Font::plain), colour);

    juce::TextLayout layout;
    // The height limit is so large that only maxWidth shapes the layout, and the text grows
    // downward as it wraps.
    layout.createLayout (s, maxWidth, 10000000.0f);
    return layout;
}
} // namespace

//==============================================================================
namespace
{
// The number of ticks on the dotted scale. litTicksAt keeps one bit per tick in a 64-bit mask, so
// this count must stay at 64 or below.
constexpr int dotTicks = 33;

// A knob's radii, all in proportion to the body radius R: the grooved face F inside the knurl and
// the dotted scale's outer end S.
struct KnobRadii
{
    // All three radii scale with R. For R = 20 the face reaches 16.4 and the dotted scale's long
    // ticks end at 30.22.
    explicit KnobRadii (float bodyRadius) : R (bodyRadius), F (0.82f * R), S (1.511f * R) {}

    float R, F, S;
};

// What a knob's scale shows besides the value arc and the pointer: the arc scale's unlit track,
// or the dotted scale's ticks, lit or not, and its zero marker.
struct ScaleLook
{
    // start and end are the slider's rotary angles. accent, litTicks and zeroPoint are filled in
    // only for the dotted scale.
    bool dotted = false;
    float start = 0.0f, end = 0.0f;
    Colour accent;
    juce::uint64 litTicks = 0; // bit i: tick i is lit
    float zeroPoint = -1.0f;   // where zero lies on a range around it, 0..1; negative otherwise

    // Builds a text key from every field that changes the cached picture. The arc scale's key
    // holds only the angles, so moving the value never alters it. The dotted key adds the accent,
    // the lit mask and the zero point, so it differs whenever a tick lights or goes out or the
    // colour changes.
    juce::String key() const
    {
        juce::String k (dotted ? "dots " : "arc ");
        k << start << " " << end;
        if (dotted)
            k << " " << juce::String::toHexString ((juce::int64) accent.getARGB()) << " "
              << juce::String::toHexString ((juce::int64) litTicks) << " " << zeroPoint;
        return k;
    }
};

// The ticks lit at value position pos: from the start up to the value or, with a zero point z,
// between zero and the value.
juce::uint64 litTicksAt (float pos, float z)
{
    // The tolerance lets a value sitting on a tick's position still light that tick despite float
    // rounding. With pos = 0.4999, tick 16 (t = 0.5) is still lit.
    constexpr float tol = 0.01f;
    juce::uint64 lit = 0;

    for (int i = 0; i < dotTicks; ++i)
    {
        // Tick i sits at fraction i/32 of the sweep, so tick 0 is at the start angle and tick 32
        // at the end.
        const float t = (float) i / (float) (dotTicks - 1);
        bool on;
        // Without a zero point, every tick up to the value lights: pos = 0.5 lights ticks 0..16,
        // and pos = 0 still lights tick 0. With a zero point, the run goes from zero toward the
        // value on either side: z = 0.5 and pos = 0.25 light ticks 8..16, because only those have
        // 0.24 ≤ t ≤ 0.51.
        if (z < 0.0f)
            on = t <= pos + tol;
        else if (pos >= z)
            on = z - tol <= t && t <= pos + tol;
        else
            on = pos - tol <= t && t <= z + tol;

        // Bit i stands for tick i, the layout that ScaleLook::litTicks holds and paintDottedScale
        // reads.
        if (on)
            lit |= (juce::uint64) 1 << i;
    }
    return lit;
}

// How far the cached layers reach from the centre: the drop shadow or the arc track with its
// round caps, or the dotted scale's zero marker, and a pixel for anti-aliasing.
float cachedLayersExtent (float R, bool dotted)
{
    // The shadow disc reaches 0.11·R past the body, at least 4 px. paintDropShadow fills the same
    // radius.
    const float shadow = R + juce::jmax (0.11f * R, 4.0f);
    // For the dotted scale, the farthest mark is the zero marker's outer end (S + 0.06·R) plus
    // room for its width. For the arc scale, it is the track's radius plus 2 px for half of its 4
    // px stroke. With R = 40: the shadow reaches 44.4, the dotted scale 63.24 (64.24 in all), and
    // the arc 44.4 (45.4 in all).
    const float scale = dotted ? KnobRadii (R).S + 0.07f * R : R + juce::jmax (0.06f * R, 2.0f) + 2.0f;
    return juce::jmax (shadow, scale) + 1.0f;
}

void paintDropShadow (juce::Graphics& g, float cx, float cy, float R)
{
    // Uses the same radius as cachedLayersExtent, so the layer area always holds the whole shadow.
    const float Rs = R + juce::jmax (0.11f * R, 4.0f);
    // A radial gradient that is clear at the centre and at Rs, with one dark stop added just
    // inside the body's edge. The body covers the inner part, so only the falloff from there out
    // to Rs shows.
    ColourGradient shadow (Colour (0x00000000), cx, cy, Colour (0x00000000), cx + Rs, cy, true);
    // The stop is clamped into 0.01..0.99 so it stays strictly between the two end stops. At R =
    // 4, Rs = 8 and the stop sits at 2/8 = 0.25.
    shadow.addColour (juce::jlimit (0.01, 0.99, (double) ((R - 2.0f) / Rs)), Colour (0xf0000000));
    g.setGradientFill (shadow);
    fillCircle (g, cx, cy, Rs);
}

void paintBody (juce::Graphics& g, float cx, float cy, float R)
{
    // A diagonal gradient runs from the body's top-left corner to its bottom-right, with darker
    // stops in the middle.
    ColourGradient body (Colour (0xff464646), cx - R, cy - R, Colour (0xff323232), cx + R, cy + R, false);
    body.addColour (0.35, Colour (0xff222222));
    body.addColour (0.65, Colour (0xff181818));
    g.setGradientFill (body);
    fillCircle (g, cx, cy, R);
}

void paintKnurl (juce::Graphics& g, float cx, float cy, float R)
{
    // The ridge count follows the circumference at 1.7 per pixel of radius, but stays within
    // 48..160: R = 20 gives 48 and R = 60 gives 102.
    const int n = (int) juce::jlimit (48.0f, 160.0f, 1.7f * R);
    for (int i = 0; i < n; ++i)
    {
        const float a = twoPi * (float) i / (float) n;
        // |sin 5a| repeats ten times round the circle, so ridge brightness swells and fades ten
        // times, between grey levels 26 and 44.
        g.setColour (grey ((int) (26.0f + 18.0f * std::abs (std::sin (5.0f * a))), 0xff));
        // Ridges span 0.905R to 0.992R, outside the rim (0.882R) and the face (0.82R), which makes
        // them the knurled band at the edge.
        radial (g, cx, cy, a, 0.905f * R, 0.992f * R, 0.6f);
    }
}

void paintRim (juce::Graphics& g, float cx, float cy, float R)
{
    // A thick dark stroke and then a thin faint one on the same circle make the rim read as a
    // groove with a slight edge light.
    g.setColour (Colour (0xff020604));
    strokeCircle (g, cx, cy, 0.882f * R, 2.2f);
    g.setColour (Colour (0x405a5a5a));
    strokeCircle (g, cx, cy, 0.882f * R, 0.4f);
}

// The face: grooves and a faint sheen, clipped to its circle.
void paintFace (juce::Graphics& g, float cx, float cy, float F)
{
    // Saving the state restores the clip on return, so the face's clip does not cut off the scale
    // drawn after it.
    juce::Graphics::ScopedSaveState saved (g);

    juce::Path faceClip;
    faceClip.addEllipse (cx - F, cy - F, 2.0f * F, 2.0f * F);
    g.reduceClipRegion (faceClip);

    g.setColour (Colour (0xff1e1e1e));
    fillCircle (g, cx, cy, F);

    // The groove count follows the face size at half a groove per pixel, clamped to 12..38.
    // Grooves are spaced evenly from F/m out to F.
    const int m = (int) juce::jlimit (12.0f, 38.0f, 0.5f * F);
    for (int i = 1; i <= m; ++i)
    {
        // Groove brightness wanders with sin(0.72·i), giving grey levels 24..33 at alpha 0x70.
        const int level = 16 + (int) (8.0f + 9.0f * (0.5f + 0.5f * std::sin (0.72f * (float) i)));
        g.setColour (grey (level, 0x70));
        strokeCircle (g, cx, cy, (float) i * F / (float) m, 0.42f);
    }

    // The sheen's centre sits up and to the left of the face's centre. Its 1.1F radius and its
    // clear stop at 0.6 keep it a faint spot.
    const float sx = cx - 0.3f * F, sy = cy - 0.32f * F;
    ColourGradient sheen (Colour (0x0dffffff), sx, sy, Colour (0x00ffffff), sx + 1.1f * F, sy, true);
    sheen.addColour (0.6, Colour (0x00ffffff));
    g.setGradientFill (sheen);
    fillCircle (g, cx, cy, F);
}

// Radius of the arc scale's track and value arc.
float arcRadius (float R)
{
    // The track and the value arc sit just outside the body, 0.06R out with at least 2 px.
    // cachedLayersExtent repeats this formula.
    return R + juce::jmax (0.06f * R, 2.0f);
}

juce::PathStrokeType roundStroke (float width)
{
    // Rounded caps make each end of the stroke stick out by half its width past the arc's end
    // angles.
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

void paintArcTrack (juce::Graphics& g, float cx, float cy, float R, float start, float end)
{
    const float Rr = arcRadius (R);
    juce::Path track;
    // This is the whole sweep from start to end; drawRotarySlider draws the value arc over it at
    // the same radius.
    track.addCentredArc (cx, cy, Rr, Rr, 0.0f, start, end, true);
    g.setColour (Colour (0xff0a0806));
    g.strokePath (track, roundStroke (4.0f));
}

// The dotted scale: every fourth tick longer, lit ones glowing, and on a range around zero a
// marker at zero.
void paintDottedScale (juce::Graphics& g, float cx, float cy, float R, const ScaleLook& look)
{
    const KnobRadii k (R);
    const DotPalette pal (look.accent);
    const float inner = 1.149f * R;

    for (int i = 0; i < dotTicks; ++i)
    {
        const float t = (float) i / (float) (dotTicks - 1);
        // Ticks are spread linearly between the start and end angles, at the same fractions that
        // litTicksAt tests.
        const float a = look.start + t * (look.end - look.start);
        // Every tick starts at 1.149R. Major ticks (0, 4, …, 32, nine in all) reach S = 1.511R;
        // the rest stop at 1.255R.
        const bool major = i % 4 == 0;
        const float outer = major ? k.S : 1.255f * R;
        // Widths scale with R but keep a floor, 1.6 px for major ticks and 1 px for minor ones, so
        // small knobs stay legible.
        const float w = major ? juce::jmax (0.0383f * R, 1.6f) : juce::jmax (0.0213f * R, 1.0f);

        // A lit tick is four strokes drawn widest first, so each lies over the last: glow, halo,
        // core, then highlight.
        if ((look.litTicks >> i) & 1)
        {
            g.setColour (pal.glow);      radial (g, cx, cy, a, inner, outer, w + 0.106f * R);
            g.setColour (pal.halo);      radial (g, cx, cy, a, inner, outer, w + 0.043f * R);
            g.setColour (pal.core);      radial (g, cx, cy, a, inner, outer, w);
            g.setColour (pal.highlight); radial (g, cx, cy, a, inner, outer, 0.36f * w);
        }
        else
        {
            g.setColour (pal.unlit);
            radial (g, cx, cy, a, inner, outer, w);
        }
    }

    // The marker is drawn after the ticks, so it lies over those around zero. Its outer end at S +
    // 0.06R reaches past the longest ticks.
    if (look.zeroPoint >= 0.0f)
    {
        const float a = look.start + look.zeroPoint * (look.end - look.start);
        const float wz = juce::jmax (0.045f * R, 1.8f);
        const float outer = k.S + 0.06f * R;

        g.setColour (pal.halo);      radial (g, cx, cy, a, inner, outer, wz + 0.05f * R);
        g.setColour (pal.core);      radial (g, cx, cy, a, inner, outer, wz);
        g.setColour (pal.highlight); radial (g, cx, cy, a, inner, outer, 0.4f * wz);
    }
}

// Everything under the value arc and the pointer. It changes only with the knob's size and look,
// and for the dotted scale when a tick lights up or goes out.
void paintCachedLayers (juce::Graphics& g, float cx, float cy, float R, const ScaleLook& look)
{
    // Layers go back to front: shadow, body, knurl, rim and face, then the scale, each over the
    // last.
    paintDropShadow (g, cx, cy, R);
    paintBody (g, cx, cy, R);
    paintKnurl (g, cx, cy, R);
    paintRim (g, cx, cy, R);
    // The face uses radius F rather than R, so the knurl band and the rim around it stay visible.
    paintFace (g, cx, cy, KnobRadii (R).F);

    if (look.dotted)
        paintDottedScale (g, cx, cy, R, look);
    else
        paintArcTrack (g, cx, cy, R, look.start, look.end);
}

void paintValueArc (juce::Graphics& g, float cx, float cy, float R, float pos, float start, float value, Colour C)
{
    // At or below 1.2% of the sweep no arc is drawn, so a knob at its minimum shows only the
    // track.
    if (pos <= 0.012f)
        return;

    const float Rr = arcRadius (R);
    juce::Path arc;
    arc.addCentredArc (cx, cy, Rr, Rr, 0.0f, start, value, true);

    // A wide faint stroke under a narrow strong one gives the arc a soft glow.
    g.setColour (withAlphaByte (C, 0x2e));
    g.strokePath (arc, roundStroke (6.0f));
    g.setColour (withAlphaByte (C, 0xf2));
    g.strokePath (arc, roundStroke (3.0f));
}

// The pointer at angle v, widest first.
void paintPointer (juce::Graphics& g, float cx, float cy, float R, float v)
{
    // The pointer stops just inside the face's edge, at 0.99F.
    const float tip = 0.99f * KnobRadii (R).F;
    g.setColour (Colour (0x17fff8b9)); radial (g, cx, cy, v, 0.0f, tip, juce::jmax (0.128f * R, 3.0f));
    g.setColour (Colour (0x33faeeb9)); radial (g, cx, cy, v, 0.0f, tip, juce::jmax (0.064f * R, 2.0f));
    g.setColour (Colour (0xf7f4ecc8)); radial (g, cx, cy, v, 0.0f, tip, juce::jmax (0.04f * R, 1.6f));
    // The brightest core line is shortened by 1 px at each end, so the wider layers under it frame
    // it.
    g.setColour (Colour (0x7afffff0)); radial (g, cx, cy, v, 1.0f, tip - 1.0f, juce::jmax (0.0138f * R, 1.0f));
}
} // namespace

//==============================================================================
void DeckhallLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                            float start, float end, juce::Slider& slider)
{
    // A side under 3 px or over 4000 px draws nothing.
    if (width < 3 || height < 3 || width > 4000 || height > 4000)
        return;

    const float cx = (float) x + (float) width / 2.0f;
    const float cy = (float) y + (float) height / 2.0f;
    // r0 is half the shorter side, so the knob fits a non-square area. The body takes 0.63·r0,
    // which leaves room for the scale: in a 100 × 80 area, r0 = 40, R = 25.2 and the dotted scale
    // ends at 38.08.
    const float r0 = (float) juce::jmin (width, height) * 0.5f;

    if (r0 <= 4.0f)
        return;

    const KnobRadii k (0.63f * r0);
    const float R = k.R;
    // v is the pointer's angle: pos 0 gives start, pos 1 gives end, and values in between are
    // linear.
    const float v = start + pos * (end - start);

    // The slider's own thumb colour wins over the look and feel's. A colour whose ARGB is zero
    // falls back to the default accent.
    auto C = slider.isColourSpecified (juce::Slider::thumbColourId) ? slider.findColour (juce::Slider::thumbColourId)
                                                                   : findColour (juce::Slider::thumbColourId);
    if (C.getARGB() == 0)
        C = Colour (0xff74cc3e);

    ScaleLook look;
    // The component ID "dots" chooses the dotted scale. Any other ID, including an empty one, gets
    // the arc scale.
    look.dotted = slider.getComponentID() == "dots";
    look.start = start;
    look.end = end;
    if (look.dotted)
    {
        const double lo = slider.getMinimum(), hi = slider.getMaximum();
        look.accent = C;
        // A zero point exists only when the range straddles zero: −12..12 gives 0.5 and −6..18
        // gives 0.25. A range that ends at zero or never crosses it gets −1.
        look.zeroPoint = lo < 0.0 && hi > 0.0 ? (float) ((0.0 - lo) / (hi - lo)) : -1.0f;
        // The lit mask depends on pos and is part of look.key(), so the key passed below differs
        // whenever a tick lights or goes out.
        look.litTicks = litTicksAt (pos, look.zeroPoint);
    }

    // The painter is told the centre is (extent, extent), the middle of a 2·extent square. The
    // square itself is placed around (cx, cy) in the slider's coordinates.
    const float extent = cachedLayersExtent (R, look.dotted);
    // The key combines R with look.key(), so a change of size or of scale look gives a different
    // key.
    drawCachedLayers (g, slider, { cx - extent, cy - extent, 2.0f * extent, 2.0f * extent },
                      "knob " + juce::String (R) + " " + look.key(),
                      [&] (juce::Graphics& layers) { paintCachedLayers (layers, extent, extent, R, look); });

    // The dotted scale shows the value through its lit ticks, so only the arc scale gets a value
    // arc.
    if (! look.dotted)
        paintValueArc (g, cx, cy, R, pos, start, v, C);

    paintPointer (g, cx, cy, R, v);

    if (shouldShowLearnGlow (slider, true))
    {
        // q scales both rings' alpha, so the glow pulses with it. The inner ring sits 4 px beyond
        // the dotted scale's long ticks and the outer ring 3 px further out.
        const float q = learnGlowPulseNow();
        const float G = k.S + 4.0f;

        g.setColour (Colour (0xff00aaff).withAlpha (0.55f * q));
        strokeCircle (g, cx, cy, G, 2.5f);
        g.setColour (Colour (0xff00aaff).withAlpha (0.18f * q));
        strokeCircle (g, cx, cy, G + 3.0f, 1.5f);
    }

    // The disabled veil goes over everything, the learn glow included.
    if (! slider.isEnabled())
    {
        g.setColour (Colour (0x8c111111));
        // The veil's radius is S + 0.1R. At R = 40 that is 64.44, level with the inner learn ring.
        fillCircle (g, cx, cy, k.S + 0.1f * R);
    }
}

//==============================================================================
void DeckhallLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Fills the whole menu with a slight top-to-bottom gradient.
    g.setGradientFill (ColourGradient (Colour (0xff131313), 0.0f, 0.0f, Colour (0xff111111), 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);

    g.setColour (Colour (0xe63a3028));
    g.drawRect (0, 0, width, height, 1);

    // A second, faint border sits one pixel inside the outer one. jmax stops a negative size on
    // menus under 2 px.
    g.setColour (Colour (0x1affb41f));
    g.drawRect (1, 1, juce::jmax (0, width - 2), juce::jmax (0, height - 2), 1);
}

void DeckhallLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String&, const juce::Drawable*,
                                             const juce::Colour*)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        g.setColour (Colour (0xcc3a3028));
        // The separator is a 1 px line at mid-height, inset 10 px from each side.
        g.fillRect (Rectangle<float> ((float) x + 10.0f, (float) y + (float) h / 2.0f, (float) juce::jmax (w - 20, 0), 1.0f));
        return;
    }

    // hh leaves 1 px above and below for the highlight and the text.
    const int hh = juce::jmax (h - 2, 0);

    // Only enabled items show a hover highlight: a translucent rounded fill inset 4 px, with a 3
    // px solid bar at its left edge.
    if (isActive && isHighlighted)
    {
        g.setColour (Colour (0x2effb41f));
        g.fillRoundedRectangle (Rectangle<int> (x + 4, y + 1, juce::jmax (w - 8, 0), hh).toFloat(), 4.0f);
        g.setColour (Colour (0xffffb41f));
        g.fillRect (x + 4, y + 1, 3, hh);
    }

    // Disabled items get a dim translucent colour whatever their highlight state.
    const Colour textColour (! isActive ? 0x997a6b58 : (isHighlighted ? 0xffeadfcd : 0xffe8dcc8));
    g.setFont (getPopupMenuFont());

    // Ticked and unticked items share one text column: a 16 px tick column, then 4 px of gap.
    Rectangle<int> box (x + 16, y + 1, juce::jmax (w - 32, 0), hh);
    // Because the box starts 16 px in, the tick column covers 16..32 px and the text starts 36 px
    // from the item's left. The box ends 16 px from the right edge.
    const auto tickColumn = box.removeFromLeft (16);
    box.removeFromLeft (4);

    if (isTicked)
    {
        // The check mark drops 4 px and then rises 9 px above mid-height, 11 px wide inside the 16
        // px column.
        const float tx = (float) tickColumn.getX();
        const float yc = (float) tickColumn.getCentreY();

        juce::Path tick;
        tick.startNewSubPath (tx, yc);
        tick.lineTo (tx + 4.0f, yc + 4.0f);
        tick.lineTo (tx + 11.0f, yc - 5.0f);

        g.setColour (Colour (0xffffb41f));
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (textColour);
    g.drawText (text, box, juce::Justification::centredLeft, true);

    if (hasSubMenu)
    {
        // This places the chevron's left edge. For w = 200, d = 176 and ax = x + 178, so the 5 px
        // chevron ends 17 px from the right edge. Items 24 px wide or less put it at x + 12.
        const int d = juce::jmax (w - 24, 0);
        const float ax = (float) (x + d - juce::jmin (d, 10) + 12);
        const float ay = (float) (y + h / 2);

        juce::Path chevron;
        chevron.startNewSubPath (ax, ay - 4.0f);
        chevron.lineTo (ax + 5.0f, ay);
        chevron.lineTo (ax, ay + 4.0f);

        // The chevron takes the current colour, which is the item's text colour.
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

juce::Font DeckhallLookAndFeel::getPopupMenuFont()
{
    return juce::Font (qxt::Typography::family(), 14.0f, juce::Font::plain);
}

void DeckhallLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                     int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // Separators get half the standard height, or 10 px when no standard height is given.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    const auto font = getPopupMenuFont();
    // Without a standard height, the item is 1.3 font heights tall: 14 × 1.3 = 18.2, rounded to
    // 18.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (font.getHeight() * 1.3f);
    // The 72 px added to the text covers the 36 px before the text and the 16 px right inset, with
    // room left for the submenu chevron.
    idealWidth = font.getStringWidth (text) + 72;
}

//==============================================================================
void DeckhallLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                        int, int, int, int, juce::ComboBox& box)
{
    // A side outside 5..4000 px draws nothing.
    if (width < 5 || height < 5 || width > 4000 || height > 4000)
        return;

    // The half-pixel inset centres the 0.8 px border on pixel centres, so the edges are not
    // clipped.
    const Rectangle<float> b (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    // Pressing darkens the base slightly. The gradient then brightens its top and darkens its
    // bottom by 6%.
    const Colour base (isButtonDown ? 0xff0f0f0f : 0xff121212);

    g.setGradientFill (ColourGradient (base.brighter (0.06f), 0.0f, b.getY(), base.darker (0.06f), 0.0f, b.getBottom(), false));
    g.fillRoundedRectangle (b, 4.0f);

    g.setColour (Colour (0x993a3028));
    g.drawRoundedRectangle (b, 4.0f, 0.8f);

    const float fw = (float) width, mid = (float) height / 2.0f;
    juce::Path arrow;
    // A down-pointing triangle 7 px wide and 6 px high, 7 to 14 px from the right edge and centred
    // vertically.
    arrow.addTriangle (fw - 14.0f, mid - 3.0f, fw - 7.0f, mid - 3.0f, fw - 10.5f, mid + 3.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Font DeckhallLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (qxt::Typography::family(), 11.0f, juce::Font::bold);
}

void DeckhallLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled in every state, including while an editor is open.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        // Disabled labels draw their text and outline at half alpha.
        const float k = label.isEnabled() ? 1.0f : 0.5f;

        juce::Font font;
        Colour colour;

        // The ID "valueLabel" replaces the label's own font and text colour with a fixed bold 11
        // px monospaced font and a fixed colour.
        if (label.getComponentID() == "valueLabel")
        {
            font = juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold);
            colour = Colour (0xffe8dcc8).withMultipliedAlpha (k);
        }
        else
        {
            font = label.getFont();
            colour = label.findColour (juce::Label::textColourId).withMultipliedAlpha (k);
        }

        g.setColour (colour);
        g.setFont (font);

        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // The line limit is how many font heights fit the text area, at least one: a 30 px area
        // with an 11 px font allows 2 lines.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        // Sets the outline colour for the rectangle drawn after the branches.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (k));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    // A 1 px rectangle is drawn around the bounds in every state, in the colour set last.
    g.drawRect (label.getLocalBounds(), 1);
}

//==============================================================================
juce::Rectangle<int> DeckhallLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                            juce::Rectangle<int> parentArea)
{
    // The colour plays no part in measuring. 320 px is the widest the text column may get.
    const auto layout = layoutTooltip (tipText, juce::Colours::black, 320.0f);
    // Adds 23 px and 15 px of padding. drawTooltip lays the text out in w − 22 by h − 14 from (11,
    // 7), which leaves 1 px spare each way, so the text wraps no narrower than it was measured.
    const int W = (int) layout.getWidth() + 23;
    const int H = (int) layout.getHeight() + 15;

    // The tip goes on the side of the cursor with more room: 18 px right of it in the area's left
    // half, otherwise ending 12 px left of it. With the area spanning 0..1000, W = 200 and the
    // cursor at 900, x = 688.
    const int x = screenPos.x <= parentArea.getCentreX() ? screenPos.x + 18 : screenPos.x - W - 12;
    // The vertical rule matches: 10 px below the cursor in the top half, otherwise ending 8 px
    // above it.
    const int y = screenPos.y <= parentArea.getCentreY() ? screenPos.y + 10 : screenPos.y - H - 8;

    // Fit inside the area; when the tip is larger than the area, its left and top edges win.
    const int fw = juce::jmin (W, parentArea.getWidth());
    const int fh = juce::jmin (H, parentArea.getHeight());
    // Continuing that example, fx = max(0, min(688, 800)) = 688. With the cursor at 50 and W =
    // 1200 in the same area, fw = 1000 and fx = 0.
    const int fx = juce::jmax (parentArea.getX(), juce::jmin (x, parentArea.getRight() - fw));
    const int fy = juce::jmax (parentArea.getY(), juce::jmin (y, parentArea.getBottom() - fh));

    return { fx, fy, fw, fh };
}

void DeckhallLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float w = (float) width, h = (float) height;

    g.setColour (Colour (0xff0a0a0a));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    g.setColour (Colour (0x80888888));
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 5.0f, 1.0f);

    g.setColour (Colour (0xffef8c20));
    // A 2.5 px wide accent bar runs down the left side, 3.5 px from top and bottom.
    g.fillRoundedRectangle (2.5f, 3.5f, 2.5f, juce::jmax (h - 7.0f, 0.0f), 1.0f);

    // The wrap width here equals the measured layout width plus 1.
    const auto layout = layoutTooltip (text, Colour (0xffe8dcc8), w - 22.0f);
    layout.draw (g, Rectangle<float> (11.0f, 7.0f, w - 22.0f, h - 14.0f));
}

//==============================================================================
void DeckhallLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                      int titleSpaceX, int titleSpaceW, const juce::Image*,
                                                      bool drawTitleTextOnLeft)
{
    const float fw = (float) w, fh = (float) h;

    g.setGradientFill (ColourGradient (Colour (0xff151515), 0.0f, 0.0f, Colour (0xff111111), 0.0f, fh, false));
    g.fillRect (0, 0, w, h);

    g.setColour (Colour (0xb23a3028));
    // A 1 px line runs along the bar's bottom edge.
    g.fillRect (0, h - 1, w, 1);

    const auto title = window.getName().toUpperCase();
    // The font size is 55% of the bar height, at most 20: a 26 px bar gives 14.3.
    const juce::Font font (qxt::Typography::family(), juce::jmin (0.55f * fh, 20.0f), juce::Font::bold);

    g.setColour (Colour (0xf2e8dcc8));
    g.setFont (font);

    if (drawTitleTextOnLeft)
    {
        // With left-aligned text, the title sits 4 px into the space the buttons leave, without
        // letter spacing.
        g.drawText (title, titleSpaceX + 4, 0, titleSpaceW, h, juce::Justification::centredLeft, true);
        return;
    }

    // Letter-spaced and centred on the whole bar, whatever space the buttons leave.
    constexpr float spacing = 2.2f;
    const float fontH = font.getHeight();

    juce::Array<float> widths;
    // Each character is measured once and the widths are summed with a gap between neighbours.
    // Starting at −spacing leaves n − 1 gaps for n characters: "AB" with widths 10 and 9 gives
    // 21.2.
    float total = -spacing;
    for (auto ch : title)
    {
        const float wc = font.getStringWidthFloat (juce::String::charToString (ch));
        widths.add (wc);
        total += wc + spacing;
    }

    // Drawing starts half the total left of the bar's centre; for that example, at fw/2 − 10.6.
    float cx = fw / 2.0f - total / 2.0f;
    // Each letter gets a box one font height tall, centred vertically in the bar.
    const float top = fh / 2.0f - fontH / 2.0f;
    int i = 0;

    for (auto ch : title)
    {
        // i walks the widths in the same order as the measuring loop filled them.
        const float wc = widths[i++];
        g.drawText (juce::String::charToString (ch), Rectangle<float> (cx, top, wc, fontH),
                    juce::Justification::centred, false);
        cx += wc + spacing;
    }
}

juce::Button* DeckhallLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // The thickness is measured in the shape's unit square. The button scales the shape to its own
    // size and keeps its proportions.
    constexpr float thickness = 0.16f;
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        // The two diagonals of the unit square form the close cross.
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
    }
    else if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        // Minimise is a single horizontal line at mid-height.
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
    }
    else
    {
        // No window of this instrument asks for a maximise button.
        return nullptr;
    }

    // The three colours are normal, hover and pressed. The window that asked for the button takes
    // ownership of it.
    auto* b = new juce::ShapeButton ({}, Colour (0xff7a6b58), Colour (0xffffb41f), Colour (0xffffc552));
    b->setShape (shape, false, true, false);
    return b;
}

void DeckhallLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY,
                                                         int titleBarW, int titleBarH, juce::Button*, juce::Button*,
                                                         juce::Button* closeButton, bool positionTitleBarButtonsOnLeft)
{
    // Only the close button is placed; when there is none, nothing happens.
    if (closeButton == nullptr)
        return;

    // The button is a square of span − 12 px, where span is the bar height capped at 30. A 30 px
    // bar gives an 18 px button, 6 px from top and bottom.
    const int span = juce::jmin (titleBarH, 30);
    const int s = juce::jmax (0, span - 12);
    // On the left the button starts 12 px in. On the right it starts span px from the end, which
    // leaves 12 px after it on a 30 px bar.
    const int x = positionTitleBarButtonsOnLeft ? titleBarX + 12 : titleBarX + titleBarW - span;
    const int y = titleBarY + (titleBarH - s) / 2;

    closeButton->setBounds (x, y, s, s);
}

void DeckhallLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& outline,
                                                    juce::Image&)
{
    g.setColour (Colour (0xff0a0a0a));
    g.fillPath (outline);

    g.setColour (Colour (0x8c888888));
    // Mitered joins keep the outline's corners and point sharp.
    g.strokePath (outline, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
void DeckhallLookAndFeel::drawLitMeterSeg (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    const auto top = c.brighter (0.3f);
    const auto bottom = c.darker (0.2f);

    // The gradient runs from the top edge to the vertical centre, so the lower half is a flat,
    // darker colour.
    g.setGradientFill (ColourGradient (top, r.getCentreX(), r.getY(), bottom, r.getCentreX(), r.getCentreY(), false));
    g.fillRect (r);

    // Segments smaller than 5 × 2.5 px get no highlight. Larger ones get a faint band over the top
    // 30% (at least 1 px), inset 0.6 px from the sides.
    if (r.getWidth() >= 5.0f && r.getHeight() >= 2.5f)
    {
        g.setColour (Colour (0x38ffffff));
        g.fillRect (Rectangle<float> (r.getX() + 0.6f, r.getY() + 0.5f, r.getWidth() - 1.2f,
                                      juce::jmax (1.0f, 0.3f * r.getHeight())));
    }
}
