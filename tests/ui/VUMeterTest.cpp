// The level meter: ballistics under a fake clock, geometry, segment lighting and the lit segment.

#include "UiPaint.h"
#include "effects/RepaintWatch.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/VUMeter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
using juce::Colour;

// A meter whose ticks are driven by hand with a clock the test advances.
struct ClockedMeter
{
    VUMeter meter;
    double nowMs = 10000.0;

    ClockedMeter()
    {
        meter.stopTimer();
        meter.clockMs = [this] { return nowMs; };
    }

    void tick (double ms = 10.0)
    {
        nowMs += ms;
        meter.timerCallback();
    }

    void set (float level)
    {
        meter.levelL = level;
        meter.levelR = level;
    }
};

//==============================================================================
TEST (VUMeter, BarRisesInstantlyAndFallsWithA130msTimeConstant)
{
    ClockedMeter m;
    m.set (1.0f);
    m.tick();
    EXPECT_FLOAT_EQ (m.meter.displayL, 1.0f);
    EXPECT_FLOAT_EQ (m.meter.displayR, 1.0f);

    m.set (0.0f);
    for (int i = 0; i < 13; ++i)
        m.tick (10.0);

    EXPECT_NEAR (m.meter.displayL, std::exp (-1.0), 1e-4);
    EXPECT_FLOAT_EQ (m.meter.displayL, m.meter.displayR);

    // A rise from a lower bar is instant too.
    m.set (0.5f);
    m.tick();
    EXPECT_FLOAT_EQ (m.meter.displayL, 0.5f);

    // Tiny values snap to zero.
    m.set (0.0f);
    for (int i = 0; i < 400; ++i)
        m.tick (10.0);
    EXPECT_EQ (m.meter.displayL, 0.0f);
}

TEST (VUMeter, PeakHoldsHalfASecondThenFallsOrGoesOut)
{
    // Over a quieter sound still on the scale the peak falls with a 400 ms time constant once its
    // hold has run out; in silence (below -48 dB) it goes out when the hold runs out, and what
    // it then holds is too quiet for a marker.
    struct Row { float after; float peakAfter400ms; bool marked; };
    const Row rows[] = { { 0.01f, (float) std::exp (-1.0), true }, { 0.003f, 0.003f, false }, { 0.0f, 0.0f, false } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.after);
        ClockedMeter m;
        m.set (1.0f);
        m.tick();
        EXPECT_FLOAT_EQ (m.meter.peakL, 1.0f);
        EXPECT_FLOAT_EQ (m.meter.peakHoldL, 0.5f);

        m.set (row.after);
        for (int i = 0; i < 49; ++i)
            m.tick (10.0);
        EXPECT_FLOAT_EQ (m.meter.peakL, 1.0f) << "held after 0.49 s";

        // The hold runs out after 50 ticks of 10 ms (give or take the rounding of the last one).
        int ticks = 49;
        while (m.meter.peakL == 1.0f && ticks < 60)
        {
            m.tick (10.0);
            ++ticks;
        }
        EXPECT_GE (ticks, 50);
        EXPECT_LE (ticks, 52);

        const int fallStart = ticks - 1; // the last tick that held
        while (ticks < fallStart + 40)
        {
            m.tick (10.0);
            ++ticks;
        }
        EXPECT_NEAR (m.meter.peakL, row.peakAfter400ms, 1e-4);
        EXPECT_EQ (VUMeter::barPicture (m.meter.displayL, m.meter.peakL, 40).peakSegment >= 0, row.marked);
    }
}

TEST (VUMeter, ConstantLevelKeepsRenewingTheHold)
{
    ClockedMeter m;
    m.set (0.3f);
    for (int i = 0; i < 100; ++i)
        m.tick (10.0);
    EXPECT_FLOAT_EQ (m.meter.peakHoldL, 0.5f);
    EXPECT_FLOAT_EQ (m.meter.peakL, 0.3f);
    EXPECT_FLOAT_EQ (m.meter.displayL, 0.3f);
}

TEST (VUMeter, TickLengthsAreLimited)
{
    // A late tick advances by at most 0.1 s; the first tick counts as 1/60 s.
    const struct { double firstGapMs; double expected; } cases[] = {
        { 500.0, std::exp (-0.1 / 0.13) },
        { 0.0, std::exp (-0.001 / 0.13) },
        { 20.0, std::exp (-0.02 / 0.13) },
    };

    for (const auto& c : cases)
    {
        ClockedMeter m;
        m.set (1.0f);
        m.tick();
        m.set (0.0f);
        m.tick (c.firstGapMs);
        EXPECT_NEAR (m.meter.displayL, c.expected, 1e-5) << c.firstGapMs;
    }

    ClockedMeter fresh;
    fresh.meter.displayL = 1.0f;
    fresh.meter.timerCallback();
    EXPECT_NEAR (fresh.meter.displayL, std::exp (-1.0 / 60.0 / 0.13), 1e-5) << "first tick";
}

TEST (VUMeter, NonFiniteLevelsNeitherStickNorSpread)
{
    ClockedMeter m;
    m.meter.levelL = std::numeric_limits<float>::quiet_NaN();
    m.meter.levelR = 0.5f;
    m.tick();
    EXPECT_FLOAT_EQ (m.meter.displayR, 0.5f);
    EXPECT_TRUE (std::isfinite (m.meter.displayL));
    EXPECT_TRUE (std::isfinite (m.meter.peakL));

    m.meter.levelL = std::numeric_limits<float>::infinity();
    m.tick();
    m.meter.levelL = 0.25f;
    m.tick();
    EXPECT_FLOAT_EQ (m.meter.displayL, 0.25f);
    EXPECT_FLOAT_EQ (m.meter.peakL, 0.25f);
    EXPECT_EQ (VUMeter::levelToSegments (std::numeric_limits<float>::quiet_NaN(), 40), 0.0f);
}

//==============================================================================
// The meter ticking at 60 Hz in a window: every change of its picture is asked for, so the screen
// never shows a segment the meter no longer draws; after silence the screen is dark within a
// second, whatever the level was; then the meter asks for nothing more.
TEST (VUMeter, TheScreenGoesDarkWithinASecondOfSilence)
{
    const DeckhallLookAndFeel lnf;
    const auto dir = uitest::testOutputDir ("gallery");

    for (float level : { 0.01f, 0.25f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (level);
        ClockedMeter m;
        m.meter.setSize (52, 84);  // as the effect panels place it
        m.meter.segmentPitch = 5.0f;
        uitest::RepaintWatch window (m.meter);
        const auto darkPicture = window.freshPicture();

        const double tickMs = 1000.0 / 60.0;
        const int silenceTick = 18;  // 0.3 s of sound first
        double darkAt = -1.0;
        m.set (level);
        for (int i = 0; i < 60 * 4; ++i)
        {
            if (i == silenceTick)
                m.set (0.0f);
            m.tick (tickMs);
            const bool asked = ! window.paintRequested().isEmpty();
            const double sinceSilence = (i - silenceTick + 1) * tickMs / 1000.0;

            if (! asked)
            {
                ASSERT_TRUE (uitest::sameImage (window.screen(), window.freshPicture()))
                    << "tick " << i << ": the picture changed without a repaint";
            }
            if (darkAt >= 0.0)
            {
                EXPECT_FALSE (asked) << "a dark meter asks for nothing, tick " << i;
            }
            else if (i >= silenceTick && uitest::sameImage (window.screen(), darkPicture))
            {
                darkAt = sinceSilence;
            }
        }

        EXPECT_GE (darkAt, 0.0) << "the screen never went dark";
        EXPECT_LE (darkAt, 1.0);
        if (level == 1.0f)
        {
            EXPECT_TRUE (uitest::writePng (window.screen(), dir.getChildFile ("meter_after_silence.png")));
        }
    }
}

//==============================================================================
TEST (VUMeter, Geometry)
{
    const struct { int w, h; float pitch; float scaleW, barW; int n; float segH; } cases[] = {
        { 40, 200, 0.0f, 24.0f, 5.0f, 40, 3.9f },
        { 40, 200, 5.0f, 24.0f, 5.0f, 39, (196.0f - 39.0f) / 39.0f },
        { 40, 200, 50.0f, 24.0f, 5.0f, 4, 48.0f },
        { 40, 200, 0.5f, 24.0f, 5.0f, 40, 3.9f },
        { 40, 200, 2.0f, 24.0f, 5.0f, 40, 3.9f },     // 98 segments would fit: at most 40
        { 40, 64, 12.0f, 24.0f, 5.0f, 5, 11.0f },      // 60 / 12 = 5 stays 5
        { 60, 300, 0.0f, 24.0f, 9.0f, 40, 6.4f },      // bar width capped at 9
        { 100, 300, 0.0f, 30.0f, 9.0f, 40, 6.4f },     // scale width capped at 30
        { 40, 30, 0.0f, 24.0f, 5.0f, 40, 1.0f },       // segments at least 1 px
        { 6, 24, 0.0f, 24.0f, 3.0f, 40, 1.0f },        // smallest meter that draws
    };

    for (const auto& c : cases)
    {
        const auto geo = VUMeter::geometryFor (c.w, c.h, c.pitch);
        ASSERT_TRUE (geo.has_value()) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ (geo->scaleW, c.scaleW) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ (geo->barW, c.barW) << c.w << " x " << c.h;
        EXPECT_EQ (geo->segments, c.n) << c.w << " x " << c.h << " pitch " << c.pitch;
        EXPECT_FLOAT_EQ (geo->segH, c.segH) << c.w << " x " << c.h << " pitch " << c.pitch;
        EXPECT_FLOAT_EQ (geo->pitch, c.segH + 1.0f);
    }

    for (auto size : { juce::Point<int> (5, 100), juce::Point<int> (40, 23), juce::Point<int> (3, 3) })
        EXPECT_FALSE (VUMeter::geometryFor (size.x, size.y, 0.0f).has_value()) << size.x << " x " << size.y;
}

TEST (VUMeter, LevelToSegments)
{
    const struct { float level; float expected; } cases[] = {
        { 1.0f, 48.0f * 40.0f / 54.0f },
        { 0.5f, (20.0f * std::log10 (0.5f) + 48.0f) * 40.0f / 54.0f },
        { 2.0f, 40.0f },
        { 100.0f, 40.0f },
        { 0.0039f, 0.0f },
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { 0.00003f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (VUMeter::levelToSegments (c.level, 40), c.expected, 1e-4f) << c.level;

    const float justAbove = VUMeter::levelToSegments (0.004f, 40);
    EXPECT_GT (justAbove, 0.0f);
    EXPECT_LT (justAbove, 1.0f);
}

//==============================================================================
class MeterPaint : public ::testing::Test
{
protected:
    DeckhallLookAndFeel lnf;
    VUMeter meter;

    void SetUp() override { meter.stopTimer(); }

    juce::Image paint (int w, int h)
    {
        meter.setSize (w, h);
        return uitest::paintInto (w, h, [&] (juce::Graphics& g) { meter.paint (g); });
    }

    // Lit state of each segment of the left bar, read at the middle of its rectangle.
    std::vector<bool> litSegments (const juce::Image& img, const VUMeter::Geometry& geo, float barX)
    {
        std::vector<bool> lit;
        for (int i = 0; i < geo.segments; ++i)
        {
            const auto r = VUMeter::segmentRect (geo, barX, i);
            const auto c = img.getPixelAt ((int) r.getCentreX(), (int) r.getCentreY());
            lit.push_back (juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) > 0x40);
        }
        return lit;
    }

    static int countLit (const std::vector<bool>& v)
    {
        int n = 0;
        for (bool b : v)
            n += b ? 1 : 0;
        return n;
    }
};

TEST_F (MeterPaint, UnityLevelLightsEightNinthsOfTheBar)
{
    const struct { float pitch; int n; int lit; } cases[] = {
        { 0.0f, 40, 36 },   // 35.56 segments: 36 are partly or fully lit
        { 5.0f, 39, 35 },   // 34.67
        { 7.0f, 28, 25 },   // 24.89
    };

    for (const auto& c : cases)
    {
        meter.segmentPitch = c.pitch;
        meter.displayL = meter.displayR = 1.0f;
        const auto img = paint (40, 200);
        const auto geo = *VUMeter::geometryFor (40, 200, c.pitch);
        ASSERT_EQ (geo.segments, c.n);

        for (float barX : { 2.0f, geo.iw + 2.0f - geo.barW })
        {
            const auto lit = litSegments (img, geo, barX);
            EXPECT_EQ (countLit (lit), c.lit) << "pitch " << c.pitch << " bar " << barX;
            EXPECT_TRUE (lit[0]);
            EXPECT_FALSE (lit[(size_t) c.n - 1]);
        }
    }
}

TEST_F (MeterPaint, SilenceLightsNothingAndTinyMetersDrawNothing)
{
    const auto img = paint (40, 200);
    const auto geo = *VUMeter::geometryFor (40, 200, 0.0f);
    EXPECT_EQ (countLit (litSegments (img, geo, 2.0f)), 0);

    const auto r = VUMeter::segmentRect (geo, 2.0f, 0);
    EXPECT_EQ (img.getPixelAt ((int) r.getCentreX(), (int) r.getCentreY()), Colour (0xff12100b));

    meter.displayL = meter.displayR = 1.0f;
    meter.peakL = meter.peakR = 1.0f;
    EXPECT_TRUE (uitest::allTransparent (paint (5, 200)));
    EXPECT_TRUE (uitest::allTransparent (paint (40, 23)));
    EXPECT_FALSE (uitest::allTransparent (paint (6, 24)));
}

TEST_F (MeterPaint, SegmentColoursRiseFromGreenToRed)
{
    meter.displayL = meter.displayR = 2.0f;
    const auto img = paint (40, 200);
    const auto geo = *VUMeter::geometryFor (40, 200, 0.0f);

    // The middle row of a segment is where its gradient reaches the darker colour.
    auto colourOf = [&] (int i)
    {
        const auto r = VUMeter::segmentRect (geo, 2.0f, i);
        return img.getPixelAt ((int) r.getCentreX(), (int) std::ceil (r.getCentreY()));
    };

    const struct { int segment; juce::uint32 base; } cases[] = {
        { 0, 0xff3cb43c }, { 28, 0xff3cb43c }, { 29, 0xffcc9020 }, { 34, 0xffcc9020 },
        { 35, 0xffd06028 }, { 37, 0xffd06028 }, { 38, 0xffdd3030 }, { 39, 0xffdd3030 },
    };

    for (const auto& c : cases)
        EXPECT_LE (uitest::channelDistance (colourOf (c.segment), Colour (c.base).darker (0.2f)), 6)
            << "segment " << c.segment << ": " << colourOf (c.segment).toDisplayString (true);
}

TEST_F (MeterPaint, PeakMarkerSitsOnTheSegmentOfThePeak)
{
    meter.peakL = 1.0f;   // 35.56 segments: marker on segment 35, f = 35/39 > 0.72
    meter.peakR = 0.1f;   // -20 dB: 20.74 segments, marker on 20, green
    const auto img = paint (40, 200);
    const auto geo = *VUMeter::geometryFor (40, 200, 0.0f);

    auto centre = [&] (float barX, int i)
    {
        const auto r = VUMeter::segmentRect (geo, barX, i);
        return img.getPixelAt ((int) r.getCentreX(), (int) r.getCentreY());
    };

    const float right = geo.iw + 2.0f - geo.barW;
    const auto unlit = Colour (0xff12100b);

    EXPECT_LE (uitest::channelDistance (centre (2.0f, 35), unlit.overlaidWith (Colour (0xd9eebb44))), 2);
    EXPECT_EQ (centre (2.0f, 34), unlit);
    EXPECT_EQ (centre (2.0f, 36), unlit);
    EXPECT_LE (uitest::channelDistance (centre (right, 20), unlit.overlaidWith (Colour (0xd933dd77))), 2);

    meter.peakL = 4.0f;   // pinned to the top segment, red
    const auto top = paint (40, 200);
    const auto r = VUMeter::segmentRect (geo, 2.0f, 39);
    EXPECT_LE (uitest::channelDistance (top.getPixelAt ((int) r.getCentreX(), (int) r.getCentreY()),
                                        unlit.overlaidWith (Colour (0xd9cc2020))), 2);
}

TEST_F (MeterPaint, APeakBelowTheScaleShowsNoMarker)
{
    // -60 dB lights no segment of the bar, so its peak has no segment to mark either.
    meter.peakL = 0.001f;
    meter.peakR = 0.004f;  // -47.96 dB: the bottom segment, like the bar
    const auto img = paint (40, 200);
    const auto geo = *VUMeter::geometryFor (40, 200, 0.0f);
    const auto bottom = [&] (float barX)
    {
        const auto r = VUMeter::segmentRect (geo, barX, 0);
        return img.getPixelAt ((int) r.getCentreX(), (int) r.getCentreY());
    };
    EXPECT_EQ (bottom (2.0f), Colour (0xff12100b));
    EXPECT_NE (bottom (geo.iw + 2.0f - geo.barW), Colour (0xff12100b));
}

TEST_F (MeterPaint, ZeroDecibelMarkSitsAtTheTopOfAUnityBar)
{
    const auto img = paint (40, 200);
    const auto geo = *VUMeter::geometryFor (40, 200, 0.0f);
    const float s = 48.0f * 40.0f / 54.0f;
    const int y = (int) (geo.ih + 2.0f - s * geo.pitch - geo.segH / 2.0f);
    const int tickX = (int) (geo.barW + 3.0f) + 1;

    EXPECT_GT (img.getPixelAt (tickX, y).getAlpha(), 0x60);
    EXPECT_EQ (img.getPixelAt (tickX, y - 2).getAlpha(), 0);

    // The -48 mark sits half a segment above the bar's bottom edge.
    const int y48 = (int) (geo.ih + 2.0f - geo.segH / 2.0f);
    EXPECT_GT (img.getPixelAt (tickX, y48).getAlpha(), 0x60);
}

//==============================================================================
TEST (LitMeterSeg, GradientAndGlossStrip)
{
    const Colour c (0xff3cb43c);

    const auto narrow = uitest::paintInto (3, 10, [&] (juce::Graphics& g)
        { DeckhallLookAndFeel::drawLitMeterSeg (g, { 0.0f, 0.0f, 3.0f, 10.0f }, c); });
    const auto wide = uitest::paintInto (10, 10, [&] (juce::Graphics& g)
        { DeckhallLookAndFeel::drawLitMeterSeg (g, { 0.0f, 0.0f, 10.0f, 10.0f }, c); });

    // Lighter at the top, the darker colour from the middle down.
    EXPECT_LE (uitest::channelDistance (narrow.getPixelAt (1, 8), c.darker (0.2f)), 1);
    EXPECT_LE (uitest::channelDistance (narrow.getPixelAt (1, 0), c.brighter (0.3f)), 12);
    EXPECT_GT (narrow.getPixelAt (1, 0).getGreen(), narrow.getPixelAt (1, 4).getGreen());

    // The gloss strip (3 px high here) brightens the top of wide segments only.
    EXPECT_GT (wide.getPixelAt (5, 1).getRed(), narrow.getPixelAt (1, 1).getRed() + 10);
    EXPECT_LE (uitest::channelDistance (wide.getPixelAt (5, 8), narrow.getPixelAt (1, 8)), 1);
    EXPECT_LE (uitest::channelDistance (wide.getPixelAt (5, 1),
                                        narrow.getPixelAt (1, 1).overlaidWith (Colour (0x38ffffff))), 2);
}
} // namespace
