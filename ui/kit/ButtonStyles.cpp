// How the look and feel paints a button: the face and the caption of each style (the siren
// buttons, the slot-assign keys, the SPIN and DUB lamps, buttons inside an alert, headers, the
// large DELAY and REVERB captions, the default face) and the glow a control shows in MIDI
// learn. drawButtonBackground and drawButtonText at the end pick the style for a button.
#include "ButtonStyles.h"
#include "LookAndFeel.h"
#include "PanelKit.h"

#include <cmath>

namespace
{
using juce::Colour;
using juce::ColourGradient;
using juce::Graphics;
using juce::Rectangle;

// The alpha byte here is zero, but every use goes through learnColour, which replaces the alpha
// before painting.
constexpr juce::uint32 learnPurple = 0x00aa44ff;

// Not dsp::limitTo: jlimit passes a NaN through, where that one lands it on lo.
float clampf (float v, float lo, float hi)  { return juce::jlimit (lo, hi, v); }

// Negative sizes are clamped to zero. An inset larger than the button, such as w - 9 on a 5 px
// button (-4), gives an empty rectangle rather than a flipped one.
Rectangle<float> rect (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

// The int is cast to a byte. Every caller in this file passes a literal between 0x08 and 0xf2.
Colour withAlphaByte (Colour c, int alpha)  { return c.withAlpha ((juce::uint8) alpha); }

Colour learnColour (float alpha)
{
    const auto a = juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, alpha));
    return Colour (learnPurple).withAlpha ((juce::uint8) a);
}

ColourGradient radial (Colour inner, juce::Point<float> centre, Colour outer, float radius)
{
    // A radius of zero would divide by zero inside the renderer; such areas are empty anyway.
    return ColourGradient (inner, centre, outer, centre.translated (juce::jmax (radius, 0.01f), 0.0f), true);
}

// Both ends share one x, so the colour changes only with y. The last argument false makes the
// gradient linear rather than radial.
ColourGradient vertical (Colour top, float x, float y0, Colour bottom, float y1)
{
    return ColourGradient (top, x, y0, bottom, x, y1, false);
}

// One-pixel horizontal lines at the integer part of y = first, first + 2, ... while y < limit.
void scanLines (Graphics& g, Colour colour, float first, float limit, float left, float right)
{
    g.setColour (colour);
    // The cast truncates. With first 5.5 and limit 10, lines land at rows 5, 7 and 9, and 11.5
    // ends the loop. If first is already at or past limit, nothing is drawn.
    for (float y = first; y < limit; y += 2.0f)
        g.drawHorizontalLine ((int) y, left, right);
}

void clipToRounded (Graphics& g, Rectangle<float> r, float corner)
{
    // This intersects the current clip with the rounded shape. Callers wrap it in a
    // ScopedSaveState so the clip is undone when their block ends.
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    g.reduceClipRegion (p);
}

bool sizeOutOfRange (const juce::Component& c)
{
    // Both drawButtonBackground and drawButtonText return at once when this holds. A button under
    // 3 px or over 4000 px in either dimension therefore paints neither face nor caption.
    const int w = c.getWidth(), h = c.getHeight();
    return w < 3 || h < 3 || w > 4000 || h > 4000;
}

bool insideAlert (const juce::Component& c)
{
    // Any AlertWindow ancestor counts, at any depth. Both draw methods test this first, so it wins
    // over every ID- or text-based style.
    return c.findParentComponentOfClass<juce::AlertWindow>() != nullptr;
}

bool isPrimaryAlertButton (const juce::Button& b)
{
    // The comparison ignores case, so "ok" and "SAVE" also get the primary face. Every other
    // caption in an alert gets the secondary face.
    const auto t = b.getButtonText();
    return t.equalsIgnoreCase ("Save") || t.equalsIgnoreCase ("OK");
}

// A button property holding a positive finite number, or `fallback` when it holds none.
float positiveNumberProperty (const juce::Button& button, const juce::Identifier& name, float fallback)
{
    // A property that is not set reads as a void var. It fails the type test and yields the
    // fallback, as do string or bool values, even numeric text.
    const auto& prop = button.getProperties()[name];
    if (prop.isInt() || prop.isInt64() || prop.isDouble())
    {
        // Reading through double covers int, int64 and double alike. A zero, negative, infinite or
        // NaN value falls through to the fallback.
        const auto v = (float) (double) prop;
        if (std::isfinite (v) && v > 0.0f)
            return v;
    }
    return fallback;
}

Colour lnfColour (const juce::Component& c, int id)
{
    // When a button has no colour of its own for an ID, its findColour returns this same value.
    // Comparing with it tells whether the button's colour was set apart from the default.
    return c.getLookAndFeel().findColour (id);
}

// A caption with a soft glow: four passes widened by 2, three by 1, then the text itself.
void glowText (Graphics& g, const juce::String& text, float w, float h, Colour accent, Colour top)
{
    // Each pass is centred in a rectangle grown equally on every side, so the text centre stays at
    // (w/2, h/2). The repeated translucent passes build up alpha before the full-strength top
    // pass.
    g.setColour (withAlphaByte (accent, 0x33));
    for (int i = 0; i < 4; ++i)
        g.drawText (text, rect (-2.0f, -2.0f, w + 4.0f, h + 4.0f), juce::Justification::centred, false);

    g.setColour (withAlphaByte (accent, 0x6b));
    for (int i = 0; i < 3; ++i)
        g.drawText (text, rect (-1.0f, -1.0f, w + 2.0f, h + 2.0f), juce::Justification::centred, false);

    g.setColour (top);
    g.drawText (text, rect (0.0f, 0.0f, w, h), juce::Justification::centred, false);
}

struct SirenAccent { const char* id; juce::uint32 argb; };

// The lookup scans this table in order, and IDs must match exactly, including case. Some entries
// share an accent.
constexpr SirenAccent sirenAccents[] =
{
    { "siren_trigger", 0xffff4040 },
    { "siren_hold",    0xffe08040 },
    { "siren_retrig",  0xfff0f0f0 },
    { "siren_manual",  0xff3a9aaa },
    { "siren_bend",    0xff9a5fd8 },
    { "siren_engine",  0xfff0f0f0 },
    { "siren_engine2", 0xfff0f0f0 },
    { "siren_wailf",   0xffcf4418 },
    { "siren_wails",   0xffe08040 },
    { "siren_rise",    0xff7fc24a },
    { "siren_dive",    0xff6fa8dc },
    { "siren_route",   0xffe8dcc8 },
};

// The pointer refers to the static table and stays valid for the whole program. It is nullptr for
// an unlisted ID, which isHowlgateBtn uses as its test.
const SirenAccent* findSirenAccent (const juce::String& id)
{
    for (const auto& s : sirenAccents)
        if (id == s.id)
            return &s;
    return nullptr;
}
} // namespace

//==============================================================================
juce::Font buttonCaptionFont (float size, float kerning)
{
    // JUCE treats the kerning factor as a multiple of the font height. At size 12 with 0.06, that
    // adds about 0.72 px between characters.
    return juce::Font (qxt::Typography::family(), size, juce::Font::bold).withExtraKerningFactor (kerning);
}

bool isHowlgateBtn (const juce::Button& button)
{
    return findSirenAccent (button.getComponentID()) != nullptr;
}

juce::Colour howlgateAccent (const juce::Button& button)
{
    // The grey fallback is reached only when this is called for a button whose ID is not in the
    // table.
    if (auto* s = findSirenAccent (button.getComponentID()))
        return Colour (s->argb);
    return Colour (0xffaaaaaa);
}

bool isKeyFlushBtn (const juce::Button& button)
{
    // The prefix test is case-sensitive. "SET S1" matches, but "Set S1" falls to a later style.
    return button.getButtonText().startsWith ("SET S");
}

// The button is ignored, so every slot-assign key shares one accent.
juce::Colour keyFlushAccent (const juce::Button&)
{
    return Colour (0xff888888);
}

bool isStyle3Btn (const juce::Button& button)
{
    const auto t = button.getButtonText();
    return t == "SPIN" || t == "DUB";
}

juce::Colour style3Accent (const juce::Button& button)
{
    // "DUB" gets its own accent. Any other text, in practice "SPIN", gets the second one.
    return Colour (button.getButtonText() == "DUB" ? 0xffff3b3b : 0xffe08040);
}

// All the tests are exact and case-sensitive, apart from the "Show advanced" prefix. For example,
// "TAP" gives the grey accent and "CRASH" falls through to the final fallback. paintDefaultFace
// treats that fallback specially when it comes from the text.
juce::Colour getIndustrialAccent (const juce::String& text)
{
    if (text == "Bluetooth MIDI" || text.startsWith ("Show advanced"))
        return Colour (0xffaaaaaa);

    for (auto* t : { "DELAY", "SAVE", "LOAD", "INF", "GATE", "SETTINGS" })
        if (text == t)
            return Colour (0xffe8dcc8);

    if (text == "STEP")
        return Colour (0xff33dd77);

    for (auto* t : { "ON", "LOW", "MID", "HIGH", "TAP", "SYNC", "TAPE CHARACTER" })
        if (text == t)
            return Colour (0xffaaaaaa);

    if (text == "Test")
        return Colour (0xffe8dcc8);

    return Colour (0xffff9800);
}

bool isTransportButton (const juce::String& text)
{
    // Only "LOAD" counts. When lit, it gets the dim lamp with a halo in the face and the glowing
    // caption in paintDefaultText.
    return text == "LOAD";
}

bool isMomentaryButton (const juce::String& text)
{
    // These captions light while the mouse is down, even though their toggle state stays off.
    return text == "CRASH" || text == "MIDI LEARN";
}

//==============================================================================
void paintOuterLearnGlow (Graphics& g, const juce::Button& button)
{
    // p from learnGlowPulseNow scales both ring alphas, and learnColour clamps the results. The
    // inner ring sits on the button edge. The fainter one lies 2.5 px outside the bounds and shows
    // only where the caller's clip allows.
    if (! DeckhallLookAndFeel::shouldShowLearnGlow (button))
        return;

    // The pulse is sampled at paint time, so the glow changes only as often as the button is
    // repainted.
    const auto p = DeckhallLookAndFeel::learnGlowPulseNow();
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    g.setColour (learnColour (p * 0.5f));
    g.drawRoundedRectangle (rect (0.5f, 0.5f, w - 1.0f, h - 1.0f), 5.0f, 2.0f);
    g.setColour (learnColour (p * 0.18f));
    g.drawRoundedRectangle (rect (-2.5f, -2.5f, w + 5.0f, h + 5.0f), 7.5f, 1.5f);
}

void paintInnerLearnGlow (Graphics& g, const juce::Button& button)
{
    if (! DeckhallLookAndFeel::shouldShowLearnGlow (button))
        return;

    const auto p = DeckhallLookAndFeel::learnGlowPulseNow();
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    // Both rings are inset, at 1 and 2.5 px, so this glow stays inside the button. It is drawn
    // last in paintDefaultFace, over the lamp.
    g.setColour (learnColour (p * 0.8f));
    g.drawRoundedRectangle (rect (1.0f, 1.0f, w - 2.0f, h - 2.0f), 2.0f, 2.0f);
    g.setColour (learnColour (p * 0.35f));
    g.drawRoundedRectangle (rect (2.5f, 2.5f, w - 5.0f, h - 5.0f), 2.0f, 1.5f);
}

void paintCaptionLearnGlow (Graphics& g, const juce::Button& button)
{
    if (! DeckhallLookAndFeel::shouldShowLearnGlow (button))
        return;

    const auto p = DeckhallLookAndFeel::learnGlowPulseNow();
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    // Called after paintDefaultText, so these rings lie over the caption. The outer one reaches 2
    // px past the bounds.
    g.setColour (learnColour (p * 0.45f));
    g.drawRoundedRectangle (rect (0.5f, 0.5f, w - 1.0f, h - 1.0f), 3.0f, 2.0f);
    g.setColour (learnColour (p * 0.15f));
    g.drawRoundedRectangle (rect (-2.0f, -2.0f, w + 4.0f, h + 4.0f), 5.0f, 1.5f);
}

//==============================================================================
void paintAlertButtonFace (Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // For example, with h = 30, r = min(0.32 * 26, 7) = 7. With h = 20, r = 5.12.
    const float sw = juce::jmax (0.0f, w - 4.0f), sh = juce::jmax (0.0f, h - 4.0f);
    const float r = juce::jmin (0.32f * (h - 4.0f), 7.0f);

    g.setColour (Colour (0x40000000));
    // The shadow is the face shape drawn 1.2 px lower, so it peeks out beneath the face drawn
    // next.
    g.fillRoundedRectangle (2.0f, 3.2f, sw, sh, r);

    if (isPrimaryAlertButton (button))
    {
        auto base = Colour (0xffe8930f);
        // Pressed takes precedence over hover. Each state shifts the same base before the
        // top-to-bottom gradient is built from it.
        if (down)             base = base.darker (0.14f);
        else if (highlighted) base = base.brighter (0.1f);

        g.setGradientFill (vertical (base.brighter (0.08f), 0.0f, 2.0f, base.darker (0.24f), h - 2.0f));
        g.fillRoundedRectangle (2.0f, 2.0f, sw, sh, r);

        g.setColour (Colour (0x38ffffff));
        g.drawLine (5.0f, 3.3f, w - 5.0f, 3.3f, 0.9f);

        g.setColour (Colour (0x66000000));
        g.drawRoundedRectangle (rect (2.5f, 2.5f, w - 5.0f, h - 5.0f), r, 1.0f);
    }
    else
    {
        // The secondary face is a translucent fill: darker when pressed, lighter on hover, faint
        // otherwise.
        g.setColour (Colour (down ? 0x33000000 : highlighted ? 0x1affffff : 0x0bffffff));
        g.fillRoundedRectangle (2.0f, 2.0f, sw, sh, r);

        g.setColour (Colour (highlighted ? 0x99e8dcc8 : 0x57e8dcc8));
        g.drawRoundedRectangle (rect (2.5f, 2.5f, w - 5.0f, h - 5.0f), r, 1.0f);
    }
}

void paintAlertButtonText (Graphics& g, juce::TextButton& button, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    // The font size is 0.4h clamped to 12..15. With h = 30 it is 12; with h = 40 it would be 16,
    // so 15. The caption drops 1 px while pressed.
    g.setFont (buttonCaptionFont (clampf (0.4f * h, 12.0f, 15.0f), 0.02f));
    g.setColour (Colour (isPrimaryAlertButton (button) ? 0xff1c1206 : 0xebe8dcc8));
    g.drawText (button.getButtonText(), rect (0.0f, down ? 1.0f : 0.0f, w, h), juce::Justification::centred, false);
}

//==============================================================================
void paintHowlgateFace (Graphics& g, juce::Button& button, bool lit)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto a = howlgateAccent (button);

    {
        // This clips the body and lamp to the button's bounds. The save ends before
        // paintOuterLearnGlow, which runs with the caller's clip.
        Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (button.getLocalBounds());

        const auto b = rect (0.5f, 0.5f, w - 1.0f, h - 1.0f);
        g.setGradientFill (vertical (Colour (0xff1e1c1a), 0.0f, b.getY(), Colour (0xff141210), b.getBottom()));
        g.fillRoundedRectangle (b, 2.0f);

        g.setColour (Colour (0xcc000000));
        g.fillRoundedRectangle (rect (3.5f, 3.5f, w - 7.0f, h - 7.0f), 2.5f);

        // The lamp is inset 4.5 px inside a dark well inset 3.5 px, leaving a thin dark rim around
        // it.
        const auto L = rect (4.5f, 4.5f, w - 9.0f, h - 9.0f);
        const auto c = L.getCentre();

        if (lit)
        {
            // When lit, the lamp is painted in three layers: solid accent, then a radial highlight
            // reaching 0.62 of the lamp width, then a warm sheen fading from the lamp top to its
            // centre.
            g.setColour (a.withMultipliedBrightness (0.92f));
            g.fillRoundedRectangle (L, 1.5f);

            g.setGradientFill (radial (withAlphaByte (a.brighter (0.4f), 0x5c), c, a.withAlpha ((juce::uint8) 0),
                                       0.62f * L.getWidth()));
            g.fillRoundedRectangle (L, 1.5f);

            g.setGradientFill (ColourGradient (Colour (0x20ffc864), c.x, 4.5f, juce::Colours::transparentBlack, c.x, c.y, false));
            g.fillRoundedRectangle (L, 1.5f);

            g.setColour (Colour (0x50000000));
            g.drawRoundedRectangle (rect (5.0f, 5.0f, w - 10.0f, h - 10.0f), 1.5f, 1.0f);
        }
        else
        {
            g.setColour (Colour (0xff161412));
            g.fillRoundedRectangle (L, 1.5f);

            // The unlit lamp keeps only a faint accent tint, reaching half the lamp height from
            // its centre.
            g.setGradientFill (radial (withAlphaByte (a, 0x08), c, juce::Colours::transparentBlack, L.getHeight() / 2.0f));
            g.fillRoundedRectangle (L, 1.5f);
        }
    }

    paintOuterLearnGlow (g, button);
}

void paintHowlgateText (Graphics& g, juce::TextButton& button, bool lit)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto text = button.getButtonText();

    // The size is 0.38h clamped to 8..12, then shrunk to fit w - 16 with a floor of 6.5. For
    // example, h = 30 gives 11.4; text 80 px wide with w = 76 leaves room 60, so 11.4 * 60 / 80 =
    // 8.55.
    auto size = clampf (0.38f * h, 8.0f, 12.0f);
    auto font = buttonCaptionFont (size, 0.06f);
    const auto textWidth = font.getStringWidthFloat (text);
    const auto room = w - 16.0f;

    // When room is zero or less, no shrink is tried, and the caption keeps its clamped size.
    if (room > 0.0f && textWidth > room)
    {
        size = juce::jmax (6.5f, size * room / textWidth);
        font = buttonCaptionFont (size, 0.06f);
    }

    g.setFont (font);

    // A lit lamp takes plain black text. Only the unlit caption gets the accent glow, clipped to
    // the bounds.
    if (lit)
    {
        g.setColour (Colour (0xff000000));
        g.drawText (text, rect (0.0f, 0.0f, w, h), juce::Justification::centred, false);
        return;
    }

    Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (button.getLocalBounds());
    const auto a = howlgateAccent (button);
    glowText (g, text, w, h, a, a);
}

//==============================================================================
namespace
{
bool keyFlushLit (const juce::Button& button, bool down)
{
    // A toggle state that is true lights the key only when the button is toggleable in one of
    // these two ways. Otherwise only a press lights it.
    const bool toggleable = button.getClickingTogglesState() || button.isToggleable();
    return down || (toggleable && button.getToggleState());
}
} // namespace

void paintKeyFlushFace (Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The key is inset 2.5 px on every side.
    const float sw = w - 5.0f, sh = h - 5.0f;

    // Keys under 4 px in either dimension paint nothing, not even the learn glow. For example, w =
    // 8 gives sw = 3.
    if (sw < 4.0f || sh < 4.0f)
        return;

    const auto a = keyFlushAccent (button);
    // The radius is 16% of the shorter side, capped at 5. For example, sw = 40 and sh = 20 give
    // 3.2.
    const float r = juce::jmin (0.16f * juce::jmin (sw, sh), 5.0f);
    // on is the raw toggle state and only drives the tint below. lit, which needs toggleability,
    // drives the pressed look.
    const bool on = button.getToggleState();
    const bool lit = keyFlushLit (button, down);

    {
        juce::Path shadow;
        // A lit key gets a tighter, paler shadow just under it. An unlit key gets a deeper one
        // offset 7 px down, reading as raised.
        if (lit) shadow.addRoundedRectangle (rect (3.0f, 4.0f, w - 6.0f, h - 5.0f), r);
        else     shadow.addRoundedRectangle (rect (4.0f, 7.0f, w - 8.0f, h - 5.0f), r);
        g.setColour (Colour (lit ? 0x30000000 : 0x58000000));
        g.fillPath (shadow);
    }

    const auto keyArea = rect (2.5f, 2.5f, sw, sh);
    juce::Path key;
    key.addRoundedRectangle (keyArea, r);

    if (lit)
    {
        // The lit key is a flat dark gradient, with 13% of the accent mixed into the bottom
        // colour.
        g.setGradientFill (vertical (Colour (0xff1c1c1a), 0.0f, 2.5f,
                                     Colour (0xff141412).interpolatedWith (a, 0.13f), h - 2.5f));
    }
    else
    {
        // The unlit key has a three-stop gradient, with a middle stop at 48% giving a rounded top.
        auto grad = vertical (Colour (0xff343432), 0.0f, 2.5f, Colour (0xff1e1e1c), h - 2.5f);
        grad.addColour (0.48, Colour (0xff2c2c2a));
        g.setGradientFill (grad);
    }
    g.fillPath (key);

    {
        Graphics::ScopedSaveState save (g);
        // Everything up to the end of this block is clipped to the key shape, so shading and bevel
        // lines cannot cross its rounded corners.
        g.reduceClipRegion (key);

        // The centre sits slightly below the middle, at 52% of the height. The radius is 64% of
        // the key width.
        const juce::Point<float> centre (2.5f + 0.5f * sw, 2.5f + 0.52f * sh);
        const float radius = 0.64f * sw;

        auto shade = radial (Colour (0x44000000), centre, juce::Colours::transparentBlack, radius);
        shade.addColour (0.55, Colour (0x1a000000));
        g.setGradientFill (shade);
        g.fillRect (keyArea);

        if (highlighted || on)
        {
            // The tint alpha is 0x42 when on and lit, 0x2e when on but not lit, and 0x12 on hover
            // alone.
            const int alpha = on ? (lit ? 0x42 : 0x2e) : 0x12;
            g.setGradientFill (radial (withAlphaByte (a, alpha), centre, juce::Colours::transparentBlack, radius));
            g.fillRect (keyArea);
        }

        // The top, left, bottom and right bevel lines follow in that order. When lit, the top
        // turns dark and the bottom thickens, so the key reads as pressed in.
        g.setColour (Colour (lit ? 0x16000000 : 0x16ffffff));
        g.drawLine (2.5f + r, 4.5f, w - 2.5f - r, 4.5f, lit ? 0.8f : 2.2f);

        g.setColour (Colour (lit ? 0x0c000000 : 0x08ffffff));
        g.drawLine (5.0f, 2.5f + r, 5.0f, h - 2.5f - r, 1.5f);

        g.setColour (Colour (lit ? 0xa4000000 : 0x88000000));
        g.drawLine (2.5f + r, h - 4.5f, w - 2.5f - r, h - 4.5f, lit ? 2.2f : 1.5f);

        g.setColour (Colour (0x70000000));
        g.drawLine (w - 5.0f, 2.5f + r, w - 5.0f, h - 2.5f - r, 1.5f);

        if (lit)
        {
            // The lit key also gets an inner shadow over its upper half, fading downward.
            g.setGradientFill (vertical (Colour (0x46000000), 0.0f, 2.5f,
                                         juce::Colours::transparentBlack, 2.5f + 0.5f * sh));
            g.fillRect (rect (2.5f, 2.5f, sw, 0.5f * sh));
        }
    }

    // The outline is stroked after the clip is restored, so its full width straddles the key edge.
    g.setColour (Colour (0xff080806));
    g.strokePath (key, juce::PathStrokeType (0.9f));

    g.setColour (Colour (lit ? 0x10000000 : 0x08ffffff));
    g.drawLine (2.5f + r, 3.0f, w - 2.5f - r, 3.0f, 0.7f);

    paintOuterLearnGlow (g, button);
}

void paintKeyFlushText (Graphics& g, juce::TextButton& button, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const bool lit = keyFlushLit (button, down);
    // The caption drops 1.5 px while lit to follow the pressed key. Its shadow copy sits 1 px
    // lower still.
    const float o = lit ? 1.5f : 0.0f;

    // The size is 0.35h clamped to 8..12.5. The true arguments below let drawText shorten a
    // caption that is too wide with an ellipsis.
    g.setFont (buttonCaptionFont (clampf (0.35f * h, 8.0f, 12.5f), 0.05f));

    g.setColour (Colour (0x55000000));
    g.drawText (button.getButtonText(), rect (0.0f, 1.0f + o, w, h), juce::Justification::centred, true);

    g.setColour (Colour (0xffb8b4ac).withAlpha (lit ? 1.0f : 0.8f));
    g.drawText (button.getButtonText(), rect (0.0f, o, w, h), juce::Justification::centred, true);
}

//==============================================================================
void paintStyle3Bg (Graphics& g, juce::Button& button, bool lit)
{
    // Nothing here clips to the bounds. The lit halo deliberately spreads 3.5 px past them, and
    // drawButtonBackground adds the learn glow afterwards.
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto a = style3Accent (button);
    const auto b = rect (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    const auto L = rect (4.5f, 4.5f, w - 9.0f, h - 9.0f);
    const auto c = L.getCentre();

    g.setGradientFill (vertical (Colour (0xff1e1c1a), 0.0f, b.getY(), Colour (0xff141210), b.getBottom()));
    g.fillRoundedRectangle (b, 2.0f);
    g.setColour (Colour (0xcc000000));
    g.fillRoundedRectangle (rect (3.5f, 3.5f, w - 7.0f, h - 7.0f), 2.5f);

    if (lit)
    {
        // The lamp runs from a bright centre to a dim edge at 0.65 of its width, with a middle
        // stop at 55%.
        auto lamp = radial (a.brighter (0.45f), c, a.withMultipliedBrightness (0.28f), 0.65f * L.getWidth());
        lamp.addColour (0.55, a.withMultipliedBrightness (0.7f));
        g.setGradientFill (lamp);
        g.fillRoundedRectangle (L, 1.5f);

        {
            Graphics::ScopedSaveState save (g);
            clipToRounded (g, L, 1.5f);
            // Starting at 5.5, the lines fall on rows 5, 7, 9 and so on, clipped to the lamp.
            scanLines (g, Colour (0x18000000), 5.5f, h - 4.5f, 4.5f, w - 4.5f);
        }

        g.setGradientFill (ColourGradient (Colour (0x26ffc864), c.x, 4.5f, juce::Colours::transparentBlack, c.x, c.y, false));
        g.fillRoundedRectangle (L, 1.5f);

        // The halo is centred on the body, with radius 1.1 * (h - 1), and is painted into a rect
        // 3.5 px larger on each side.
        g.setGradientFill (radial (withAlphaByte (a, 0x4c), b.getCentre(), juce::Colours::transparentBlack, 1.1f * (h - 1.0f)));
        g.fillRoundedRectangle (rect (-3.5f, -3.5f, w + 7.0f, h + 7.0f), 6.0f);
    }
    else
    {
        g.setColour (Colour (0xff161412));
        g.fillRoundedRectangle (L, 1.5f);

        g.setGradientFill (radial (withAlphaByte (a, 0x0f), c, juce::Colours::transparentBlack, L.getHeight() / 2.0f));
        g.fillRoundedRectangle (L, 1.5f);
    }
}

void paintStyle3Text (Graphics& g, juce::Button& button, bool lit)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto text = button.getButtonText();

    // The size is 0.4h clamped to 9..13. For example, h = 26 gives 10.4.
    g.setFont (buttonCaptionFont (clampf (0.4f * h, 9.0f, 13.0f), 0.06f));

    if (lit)
    {
        g.setColour (Colour (0xff000000));
        g.drawText (text, rect (0.0f, 0.0f, w, h), juce::Justification::centred, false);
        return;
    }

    const auto a = style3Accent (button);
    glowText (g, text, w, h, a, a);
}

//==============================================================================
void paintDefaultFace (Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto text = button.getButtonText();
    const bool on = button.getToggleState();

    // The preset screen ignores its toggle, hover and accent. It draws a dark strip from 11% to
    // 89% of the height with scan lines and an edge that brightens while pressed. It returns
    // before the learn glow.
    if (button.getComponentID() == "preset_screen")
    {
        const auto screen = rect (0.0f, 0.11f * h, w, 0.78f * h);
        g.setColour (Colour (0xff020604));
        g.fillRoundedRectangle (screen, 3.0f);

        // For example, h = 40 puts the strip from 4.4 to 35.6, with lines on rows 5, 7, ... 35.
        scanLines (g, Colour (0x12000000), 0.11f * h + 1.5f, 0.89f * h, 1.0f, w - 1.0f);

        const auto edge = rect (0.5f, 0.11f * h + 0.5f, w - 1.0f, 0.78f * h - 1.0f);
        g.setColour (Colour (down ? 0x6600aa22 : 0x3800aa22));
        g.drawRoundedRectangle (edge, 3.0f, 0.8f);
        g.setColour (Colour (0x0d00ff44));
        g.drawRoundedRectangle (edge, 3.0f, 1.0f);
        return;
    }

    const auto own = button.findColour (juce::TextButton::buttonColourId);
    // A transparent face colour paints no face at all. drawButtonText still draws the caption.
    if (own.isTransparent())
        return;

    Colour base;
    bool fromText = false;

    // An unchanged face colour takes its accent from the text. A custom face colour is used
    // itself, and one whose brightest channel is under 89.25 is brightened while off. For example,
    // 0xff202040 peaks at 0x40 = 64, so it is brightened.
    if (own == lnfColour (button, juce::TextButton::buttonColourId))
    {
        base = getIndustrialAccent (text);
        fromText = true;
    }
    else
    {
        base = own;
        const auto brightest = juce::jmax (own.getRed(), own.getGreen(), own.getBlue());
        if (! on && (float) brightest < 0.35f * 255.0f)
            base = own.brighter (1.8f);
    }

    if (on)
    {
        const auto ownOn = button.findColour (juce::TextButton::buttonOnColourId);
        // A custom on-colour replaces the base while on. fromText is then cleared, so the
        // fallback-outline rule below no longer applies.
        if (! ownOn.isTransparent() && ownOn != lnfColour (button, juce::TextButton::buttonOnColourId))
        {
            base = ownOn;
            fromText = false;
        }
    }

    const bool transport = isTransportButton (text);
    const bool lit = on || (isMomentaryButton (text) && down);

    g.setGradientFill (vertical (Colour (lit ? 0xff1e1c1a : 0xff161412), w / 2.0f, 0.0f,
                                 Colour (lit ? 0xff141210 : 0xff0e0c0a), h));
    g.fillRoundedRectangle (rect (0.0f, 0.0f, w, h), 2.0f);

    // The bevel is inverted when lit, dark at top and left, so the button reads as pressed in.
    if (lit)
    {
        g.setColour (Colour (0xb2000000)); g.drawHorizontalLine (1, 2.0f, w - 2.0f);
        g.setColour (Colour (0x80000000)); g.drawVerticalLine (1, 2.0f, h - 2.0f);
        g.setColour (Colour (0x0affffff)); g.drawHorizontalLine ((int) h - 1, 2.0f, w - 2.0f);
    }
    else
    {
        g.setColour (Colour (0x0dffffff)); g.drawHorizontalLine (1, 2.0f, w - 2.0f);
        g.setColour (Colour (0x08ffffff)); g.drawVerticalLine (1, 2.0f, h - 2.0f);
        g.setColour (Colour (0xb2000000)); g.drawHorizontalLine ((int) h - 1, 2.0f, w - 2.0f);
        g.setColour (Colour (0x99000000)); g.drawVerticalLine ((int) w - 1, 2.0f, h - 2.0f);
    }

    g.setColour (Colour (0xcc000000));
    g.fillRoundedRectangle (rect (3.0f, 3.0f, w - 6.0f, h - 6.0f), 2.5f);

    // The lamp is inset 4 px, one inside the dark well filled just above.
    const auto L = rect (4.0f, 4.0f, w - 8.0f, h - 8.0f);
    const auto c = L.getCentre();

    // This clips the scan lines to the rounded lamp. The save restores the clip before painting
    // continues.
    const auto linesInLamp = [&] (Colour colour)
    {
        Graphics::ScopedSaveState save (g);
        clipToRounded (g, L, 1.5f);
        scanLines (g, colour, 5.0f, h - 4.0f, 4.0f, w - 4.0f);
    };

    // Lit LOAD stays dark, with a faint accent tint and denser lines. Its glow is a halo over the
    // whole button, kept within the bounds.
    if (lit && transport)
    {
        g.setColour (Colour (0xff161412));
        g.fillRoundedRectangle (L, 1.5f);

        g.setGradientFill (radial (withAlphaByte (base, 0x24), c, juce::Colours::transparentBlack, L.getHeight() / 2.0f));
        g.fillRoundedRectangle (L, 1.5f);

        linesInLamp (Colour (0x38000000));

        g.setGradientFill (radial (withAlphaByte (base, 0x47), { w / 2.0f, h / 2.0f }, juce::Colours::transparentBlack, 1.1f * h));
        g.fillRoundedRectangle (rect (0.0f, 0.0f, w, h), 2.0f);
    }
    else if (lit)
    {
        // Other lit buttons get a bright lamp. Their halo reaches 4 px beyond the bounds.
        auto lamp = radial (base.brighter (1.1f), c, base.withMultipliedBrightness (0.28f), 0.65f * L.getWidth());
        lamp.addColour (0.55, base.withMultipliedBrightness (0.8f));
        g.setGradientFill (lamp);
        g.fillRoundedRectangle (L, 1.5f);

        linesInLamp (Colour (0x18000000));

        g.setGradientFill (ColourGradient (Colour (0x14ffc864), c.x, 4.0f, juce::Colours::transparentBlack, c.x, c.y, false));
        g.fillRoundedRectangle (L, 1.5f);

        g.setGradientFill (radial (withAlphaByte (base, 0x29), { w / 2.0f, h / 2.0f }, juce::Colours::transparentBlack, 1.1f * h));
        g.fillRoundedRectangle (rect (-4.0f, -4.0f, w + 8.0f, h + 8.0f), 6.0f);
    }
    else
    {
        g.setGradientFill (vertical (Colour (0xff221e18), c.x, 4.0f, Colour (0xff181410), h - 4.0f));
        g.fillRoundedRectangle (L, 1.5f);

        // The orange fallback accent is the common case; its outline would make every plain button loud.
        const bool plainOrange = fromText && base == Colour (0xffff9800);
        // The "DELAY" caption also skips the accent outline.
        if (! plainOrange && text != "DELAY")
        {
            g.setColour (withAlphaByte (base, 0x2e));
            g.drawRoundedRectangle (L, 1.5f, 0.8f);
        }

        linesInLamp (Colour (0x22000000));
    }

    // The hover sheen applies only to an unlit button that is not pressed.
    if (highlighted && ! down && ! lit)
    {
        g.setColour (Colour (0x0cffffff));
        g.fillRoundedRectangle (L, 1.5f);
    }

    g.setColour (Colour (0xff000000));
    g.drawRoundedRectangle (rect (0.5f, 0.5f, w - 1.0f, h - 1.0f), 2.0f, 1.0f);

    // The inner glow comes last so it lies over the lamp and the outline.
    paintInnerLearnGlow (g, button);
}

void paintHeaderText (Graphics& g, juce::TextButton& button)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The size limits are in the editor's design units: at another interface size they scale
    // with the button, so the caption keeps its place in it.
    const float k = positiveNumberProperty (button, headerScaleProperty, 1.0f);
    // For example, with k = 1.5 the limits become 15..19.5, so h = 30 gives 0.4 * 30 = 12, raised
    // to 15.
    g.setFont (buttonCaptionFont (clampf (0.4f * h, 10.0f * k, 13.0f * k), 0.06f));
    g.setColour (Colour (button.getToggleState() ? 0xff111111 : 0xd9f0e6d0));
    g.drawText (button.getButtonText(), rect (0.0f, 0.0f, w, h), juce::Justification::centred, true);
}

void paintLargeText (Graphics& g, juce::TextButton& button)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The size is fixed at 13 regardless of height. Only wide DELAY and REVERB buttons reach this
    // function.
    g.setFont (buttonCaptionFont (13.0f, 0.06f));
    g.setColour (Colour (button.getToggleState() ? 0xff000000 : 0xffe8dcc8));
    g.drawText (button.getButtonText(), rect (0.0f, 0.0f, w, h), juce::Justification::centred, true);
}

void paintDefaultText (Graphics& g, juce::TextButton& button)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto text = button.getButtonText();

    const float scale = positiveNumberProperty (button, "fontScale", 1.0f);
    // The scale applies after the clamp, so the result can leave 9..13. For example, h = 30 with
    // 1.2 gives 12 * 1.2 = 14.4.
    g.setFont (buttonCaptionFont (clampf (0.4f * h, 9.0f, 13.0f) * scale, 0.06f));

    const auto a = getIndustrialAccent (text);
    // The momentary test reads the button's own mouse state rather than a flag passed in, since
    // this function takes none.
    const bool lit = button.getToggleState() || (isMomentaryButton (text) && button.isMouseButtonDown());

    if (lit && isTransportButton (text))
    {
        // Lit LOAD gets the glowing caption, with a brighter, nearly opaque top pass.
        glowText (g, text, w, h, a, withAlphaByte (a.brighter (0.5f), 0xf2));
    }
    else if (lit)
    {
        g.setColour (Colour (0xeb000000));
        g.drawText (text, rect (0.0f, 0.0f, w, h), juce::Justification::centred, false);
    }
    else
    {
        const auto own = button.findColour (juce::TextButton::textColourOffId);
        // A custom off text colour replaces the accent. Either one is drawn at alpha 0x94.
        const bool useOwn = ! own.isTransparent() && own != lnfColour (button, juce::TextButton::textColourOffId);
        g.setColour (withAlphaByte (useOwn ? own : a, 0x94));
        g.drawText (text, rect (0.0f, 0.0f, w, h), juce::Justification::centred, false);
    }
}

//==============================================================================
void DeckhallLookAndFeel::drawButtonBackground (Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
{
    if (sizeOutOfRange (button))
        return;

    if (insideAlert (button))
        paintAlertButtonFace (g, button, highlighted, down);
    else if (isHowlgateBtn (button))
        paintHowlgateFace (g, button, button.getToggleState() || down);
    else if (isKeyFlushBtn (button))
        paintKeyFlushFace (g, button, highlighted, down);
    else if (isStyle3Btn (button))
    {
        paintStyle3Bg (g, button, button.getToggleState() || down);
        // paintStyle3Bg paints no learn glow of its own, so it is added here.
        paintOuterLearnGlow (g, button);
    }
    else
        paintDefaultFace (g, button, highlighted, down);
}

// Here the lamp text is tested before the siren ID, unlike in drawButtonBackground. Hover is
// ignored. The header style is picked by component ID. DELAY and REVERB get the large caption only
// at widths of 66 and 74 px or more; narrower ones use the default caption.
void DeckhallLookAndFeel::drawButtonText (Graphics& g, juce::TextButton& button, bool, bool down)
{
    if (sizeOutOfRange (button))
        return;

    const auto text = button.getButtonText();
    const auto w = button.getWidth();

    if (insideAlert (button))
        paintAlertButtonText (g, button, down);
    else if (isStyle3Btn (button))
        paintStyle3Text (g, button, button.getToggleState() || down);
    else if (isHowlgateBtn (button))
        paintHowlgateText (g, button, button.getToggleState() || down);
    else if (isKeyFlushBtn (button))
        paintKeyFlushText (g, button, down);
    else if (button.getComponentID() == "header")
        paintHeaderText (g, button);
    else if ((text == "DELAY" && w >= 66) || (text == "REVERB" && w >= 74))
        paintLargeText (g, button);
    else
    {
        paintDefaultText (g, button);

        // An invisible button (transparent face colour) shows its caption but never a glow.
        if (! button.findColour (juce::TextButton::buttonColourId).isTransparent())
            paintCaptionLearnGlow (g, button);
    }
}
