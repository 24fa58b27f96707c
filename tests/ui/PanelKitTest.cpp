#include "UiPaint.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PanelKit.h"

#include <gtest/gtest.h>

namespace
{
using juce::Colour;

struct Box { int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1; bool empty() const { return x1 < 0; } };

template <typename Pred>
Box boundsWhere (const juce::Image& img, Pred pred, juce::Rectangle<int> area)
{
    Box b;
    area = area.getIntersection (img.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pred (img.getPixelAt (x, y)))
            {
                b.x0 = juce::jmin (b.x0, x); b.y0 = juce::jmin (b.y0, y);
                b.x1 = juce::jmax (b.x1, x); b.y1 = juce::jmax (b.y1, y);
            }
    return b;
}

bool litOrange (Colour c)   { return c.getAlpha() > 0xc0 && c.getRed() > 200 && c.getGreen() < 190 && c.getBlue() < 90; }
bool brightText (Colour c)  { return c.getAlpha() > 0x80 && c.getRed() > 0x90 && c.getGreen() > 0x90; }

juce::Image paintPanel (int w, int h, const qxt::PanelChrome::Look& look, bool expand = false)
{
    juce::Component panel;
    panel.setSize (w, h);
    return uitest::paintInto (juce::jmax (w, 1), juce::jmax (h, 1), [&] (juce::Graphics& g)
    {
        if (expand) qxt::PanelChrome::paintExpand (g, panel, look);
        else        qxt::PanelChrome::paintBody (g, panel, look);
    });
}
} // namespace

TEST (PanelKit, LcdPill)
{
    // Too small, or insets that swallow it: nothing.
    EXPECT_TRUE (uitest::allTransparent (uitest::paintInto (40, 10, [] (juce::Graphics& g)
                 { qxt::lcdPill (g, { 0.0f, 0.0f, 40.0f, 1.5f }, {}, 0.0f, 0.0f); })));
    EXPECT_TRUE (uitest::allTransparent (uitest::paintInto (40, 20, [] (juce::Graphics& g)
                 { qxt::lcdPill (g, { 0.0f, 0.0f, 40.0f, 20.0f }, {}, 25.0f, 11.0f); })));

    // A well: the dark gradient inside, nothing in the inset margin; the colour argument changes nothing.
    const auto paint = [] (Colour c)
    {
        return uitest::paintInto (100, 30, [c] (juce::Graphics& g) { qxt::lcdPill (g, { 0.0f, 0.0f, 100.0f, 30.0f }, c, 10.0f, 5.0f); });
    };
    const auto img = paint (Colour (0xffff0000));
    EXPECT_TRUE (uitest::sameImage (img, paint (Colour (0xff00ff00))));

    // Inner (10, 5, 80, 20): at its middle row the gradient is half-way from 0b0905 to 15110a.
    EXPECT_LE (uitest::channelDistance (img.getPixelAt (50, 15), Colour (0xff100d07)), 1);
    EXPECT_EQ (img.getPixelAt (5, 15).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (50, 2).getAlpha(), 0);
}

TEST (PanelKit, BodyAndAccentStripe)
{
    qxt::PanelChrome::Look look;
    look.showAccent = true;
    look.accent = Colour (0xff804020);

    struct Row { int h; bool active; bool drawn; bool stripe; juce::uint32 stripeColour; };
    const Row rows[] =
    {
        { 3,  false, false, false, 0 },
        { 16, false, true,  false, 0 },
        { 17, false, true,  true,  0xff512a17 }, // accent at alpha 0x99 over the body
        { 17, true,  true,  true,  0xff99664d }, // each channel moved a fifth of the way to white
        { 80, true,  true,  true,  0xff99664d },
    };

    for (const auto& row : rows)
    {
        look.active = row.active;
        const auto img = paintPanel (100, row.h, look);

        if (! row.drawn)
        {
            EXPECT_TRUE (uitest::allTransparent (img)) << row.h;
            continue;
        }

        EXPECT_LE (uitest::channelDistance (img.getPixelAt (50, row.h / 2), Colour (0xff0a0a0a)), 0) << row.h;

        const auto stripePx = img.getPixelAt (2, row.h / 2);
        if (row.stripe)
            EXPECT_LE (uitest::channelDistance (stripePx, Colour (row.stripeColour)), 1) << row.h << " active " << row.active;
        else
            EXPECT_LE (uitest::channelDistance (stripePx, Colour (0xff0a0a0a)), 0) << row.h;
    }

    // No stripe unless asked for.
    look.showAccent = false;
    EXPECT_LE (uitest::channelDistance (paintPanel (100, 40, look).getPixelAt (2, 20), Colour (0xff0a0a0a)), 0);
}

TEST (PanelKit, TitleAreaWidth)
{
    qxt::PanelChrome::Look look;
    look.title = "A VERY LONG PANEL TITLE THAT NEVER FITS ANYWHERE";

    // The title area is (12, 4, max(w, 120) - 80, 22).
    for (int w : { 100, 200 })
    {
        const auto img = paintPanel (w, 60, look);
        const auto box = boundsWhere (img, brightText, { 0, 0, w, 30 });
        ASSERT_FALSE (box.empty()) << w;
        EXPECT_GE (box.x0, 12);
        EXPECT_LE (box.x1, 12 + juce::jmax (w, 120) - 80) << w;
    }

    look.title = {};
    const auto none = paintPanel (200, 60, look);
    EXPECT_TRUE (boundsWhere (none, brightText, { 0, 0, 200, 30 }).empty());
}

TEST (PanelKit, ExpandMarkerPosition)
{
    qxt::PanelChrome::Look look;
    const auto grey = [] (Colour c) { return c.getAlpha() > 0x60; };

    struct Row { bool expanded; int h; int top; };
    const Row rows[] = { { false, 41, 10 }, { false, 100, 40 }, { true, 100, 6 } };

    for (const auto& row : rows)
    {
        look.expanded = row.expanded;
        const auto img = paintPanel (200, row.h, look, true);
        const auto box = boundsWhere (img, grey, img.getBounds());
        ASSERT_FALSE (box.empty());
        // Centred in (w - 28, top, 20, 20).
        EXPECT_NEAR ((box.x0 + box.x1) / 2.0, 200 - 28 + 10, 2.0) << row.h;
        EXPECT_NEAR ((box.y0 + box.y1) / 2.0, row.top + 10, 3.0) << row.h;
        EXPECT_GE (box.x0, 172);
        EXPECT_LE (box.x1, 192);

        // "-" is one flat bar; "+" also has a vertical stroke.
        EXPECT_EQ (box.y1 - box.y0 < 4, row.expanded) << row.h;
    }
}

TEST (PanelKit, StepArrowColourAndDirection)
{
    DeckhallLookAndFeel lnf;

    struct Row { const char* id; bool down; bool highlighted; };
    const Row rows[] = { { "preset_screen", false, false }, { "preset_screen", true, true }, { "", false, false }, { "", true, false } };

    for (const auto& row : rows)
    {
        qxt::StepArrowButton b;
        b.setLookAndFeel (&lnf);
        b.setComponentID (row.id);
        b.pointsDown = row.down;
        b.setSize (40, 40);

        const auto img = uitest::paintInto (40, 40, [&] (juce::Graphics& g) { b.paintButton (g, row.highlighted, false); });

        // At y = 24 the up triangle is nearly full width and the down one is at its tip.
        const auto wide = img.getPixelAt (row.down ? 14 : 14, row.down ? 15 : 24);
        const auto tip  = img.getPixelAt (14, row.down ? 24 : 15);

        const bool screen = juce::String (row.id) == "preset_screen";
        if (screen)
        {
            // Green over the LCD screen face: 33dd77 at 75 % (or full when highlighted) over 020604.
            const auto want = row.highlighted ? Colour (0xff33dd77) : Colour (0xff27a85a);
            EXPECT_LE (uitest::channelDistance (wide, want), 3) << row.id << row.down;
        }
        else
        {
            EXPECT_GT (wide.getRed(), 0x60);
            EXPECT_NEAR ((int) wide.getRed(), (int) wide.getBlue(), 3);
            EXPECT_NEAR ((int) wide.getGreen(), (int) wide.getBlue(), 3);
        }
        EXPECT_LT (tip.getGreen(), wide.getGreen()) << "direction " << row.down;

        b.setLookAndFeel (nullptr);
    }
}

TEST (PanelKit, ModeSwitchLamp)
{
    for (bool lit : { false, true })
    {
        const auto img = uitest::paintInto (40, 40, [lit] (juce::Graphics& g) { qxt::paintModeSwitchLamp (g, 20.0f, 20.0f, 6.0f, lit); });
        const auto body = img.getPixelAt (21, 21);
        const auto halo = img.getPixelAt (20, 29); // 1.5 r from the centre

        if (lit)
        {
            EXPECT_TRUE (litOrange (body)) << body.toDisplayString (true);
            EXPECT_GT (halo.getAlpha(), 0);
        }
        else
        {
            EXPECT_LT (juce::jmax (body.getRed(), body.getGreen(), body.getBlue()), 0x25);
            EXPECT_EQ (halo.getAlpha(), 0);
        }
    }
}

TEST (PanelKit, ModeSwitchesShowTheActivePosition)
{
    // Horizontal: off lights the left lamp, on the right one.
    for (bool on : { false, true })
    {
        const auto img = uitest::paintInto (80, 24, [on] (juce::Graphics& g) { qxt::paintModeSwitch (g, 80.0f, 24.0f, on); });
        const bool left = ! boundsWhere (img, litOrange, { 0, 0, 40, 24 }).empty();
        const bool right = ! boundsWhere (img, litOrange, { 40, 0, 40, 24 }).empty();
        EXPECT_EQ (left, ! on);
        EXPECT_EQ (right, on);
    }

    // Vertical: "MS" on top, "SYNC" at the bottom; the active label is white and its lamp lit.
    const int w = 30, h = 100;
    const float s = juce::jmin (0.18f * (float) h, 12.0f);
    const int strip = (int) s;

    for (bool on : { false, true })
    {
        const auto img = uitest::paintInto (w, h, [on] (juce::Graphics& g) { qxt::paintModeSwitchVertical (g, (float) w, (float) h, on); });

        const auto whiteIn = [&] (juce::Rectangle<int> area)
        {
            return ! boundsWhere (img, [] (Colour c) { return c.getAlpha() > 0xc0 && c.getRed() > 0xf0 && c.getBlue() > 0xf0; }, area).empty();
        };
        EXPECT_EQ (whiteIn ({ 0, 0, w, strip }), ! on) << "MS active when off";
        EXPECT_EQ (whiteIn ({ 0, h - strip, w, strip }), on) << "SYNC active when on";
        EXPECT_TRUE (! whiteIn ({ 0, 0, w, strip }) || ! whiteIn ({ 0, h - strip, w, strip }));

        const bool upper = ! boundsWhere (img, litOrange, { 0, strip, w, h / 2 - strip }).empty();
        const bool lower = ! boundsWhere (img, litOrange, { 0, h / 2, w, h / 2 - strip }).empty();
        EXPECT_EQ (upper, ! on);
        EXPECT_EQ (lower, on);

        // The solid body keeps within 0.66 w across (only the lamp's soft halo reaches beyond).
        const auto body = boundsWhere (img, [] (Colour c) { return c.getAlpha() > 0xe0; }, { 0, strip, w, h - 2 * strip });
        EXPECT_GE (body.x0, (int) (0.5f * w - 0.33f * w) - 3);
        EXPECT_LE (body.x1, (int) (0.5f * w + 0.33f * w) + 3);
    }
}

TEST (PanelKit, TightButtonWidth)
{
    struct Row { int height; float size; };
    const Row rows[] = { { 0, 9.0f }, { 10, 9.0f }, { 20, 11.0f }, { 30, 12.0f }, { 200, 12.0f } };

    for (const auto& row : rows)
    {
        const juce::Font font (qxt::Typography::family(), row.size, juce::Font::bold);
        for (auto* text : { "SAVE", "TAPE CHARACTER", "" })
            EXPECT_EQ (DeckhallLookAndFeel::tightButtonWidth (text, row.height),
                       (int) font.getStringWidthFloat (text) + 24) << text << " at " << row.height;
    }

    EXPECT_EQ (DeckhallLookAndFeel::tightButtonWidth ({}, 20), 24);
    EXPECT_GT (DeckhallLookAndFeel::tightButtonWidth ("TAPE CHARACTER", 20), DeckhallLookAndFeel::tightButtonWidth ("TAP", 20));
}

TEST (PanelKit, Typography)
{
    EXPECT_EQ (qxt::Typography::family(), "Helvetica Neue");
    EXPECT_EQ (&qxt::Typography::family(), &qxt::Typography::family());

    const auto title = qxt::Typography::panelTitle();
    EXPECT_EQ (title.getTypefaceName(), "Helvetica Neue");
    EXPECT_FLOAT_EQ (title.getHeight(), 14.0f);
    EXPECT_TRUE (title.isBold());
    EXPECT_FLOAT_EQ (title.getExtraKerningFactor(), 0.04f);
}

//==============================================================================
// An effect panel's tick draws again only what changed: the whole panel for a new layout or send
// flags, the level strip while segments are lit (they pulse) and once when they go dark, the
// summary line when its text changed.
TEST (StripRepaintGate, DrawsOnlyWhatChanged)
{
    using G = qxt::StripRepaintGate;
    struct Tick
    {
        bool expanded, active;
        int lit;
        const char* summary;
        int areas;
    };
    const Tick ticks[] = {
        { false, false, 0, "TIME 375ms", G::wholePanel },   // first tick
        { false, false, 0, "TIME 375ms", G::nothing },      // idle
        { false, false, 0, "TIME 375ms", G::nothing },
        { false, false, 0, "TIME 374ms", G::summaryLine },
        { false, false, 3, "TIME 374ms", G::levelStrip },   // sounding: pulsing
        { false, false, 3, "TIME 374ms", G::levelStrip },
        { false, false, 2, "TIME 370ms", G::levelStrip | G::summaryLine },
        { false, false, 0, "TIME 370ms", G::levelStrip },   // back to silence: drawn once more
        { false, false, 0, "TIME 370ms", G::nothing },
        { false, true, 0, "TIME 370ms", G::wholePanel },    // a send flag lights the chrome
        { true, true, 0, "", G::wholePanel },               // expanded
        { true, true, 5, "", G::nothing },                  // the expanded panel shows no strip
        { true, false, 5, "", G::wholePanel },
        { false, false, 0, "TIME 370ms", G::wholePanel },   // collapsed again
    };

    G gate;
    int i = 0;
    for (const auto& t : ticks)
        EXPECT_EQ (gate.areasToRepaint (t.expanded, t.active, t.lit, t.summary), t.areas) << "tick " << i++;

    // The strip's area holds its track and segments, as the panels draw them at (W - 168, H / 2 - 2.5).
    EXPECT_EQ (G::levelStripArea (752, 40), juce::Rectangle<int> (584, 17, 112, 6));
    EXPECT_EQ (G::levelStripArea (754, 41), juce::Rectangle<int> (586, 18, 112, 5));
}
