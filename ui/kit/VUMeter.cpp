/*
 * Turns the linear levels in levelL/levelR into two segment bars with held peaks. Each 60 Hz tick
 * advances the bars' fall and the peaks' hold and decay by the time elapsed, then repaints only
 * when either bar's BarPicture has changed. geometryFor sizes the bars from the component's size
 * and segmentPitch, levelToSegments places a level on the -48..+6 dB scale, and barPicture rounds
 * that into whole segments. Painting and the repaint test share these, so the test compares what
 * is actually drawn.
 */
#include "VUMeter.h"
#include "LookAndFeel.h"

#include <cmath>

VUMeter::VUMeter()
{
    startTimerHz (60);
}

VUMeter::~VUMeter()
{
    stopTimer();
}

void VUMeter::resized() {}

//==============================================================================
void VUMeter::timerCallback()
{
    // The first tick has no earlier time, so it assumes one 60 Hz frame.
    const double now = clockMs != nullptr ? clockMs() : juce::Time::getMillisecondCounterHiRes();
    double dt = lastTickMs > 0.0 ? (now - lastTickMs) / 1000.0 : 1.0 / 60.0;
    lastTickMs = now;
    // A stalled message thread advances the ballistics by at most 0.1 s.
    dt = juce::jlimit (0.001, 0.1, dt);

    // Exponential fall with time constants of 130 ms for the bar and 400 ms for the peak, so the
    // speed does not depend on the tick rate: at dt ≈ 0.0167 s barCoef ≈ 0.12, and the bar closes
    // 12 % of its gap each tick.
    const float barCoef = (float) (1.0 - std::exp (-dt / 0.13));
    const float peakCoef = (float) (1.0 - std::exp (-dt / 0.4));

    const auto before = picture();

    auto channel = [&] (float level, float& shown, float& peak, float& hold)
    {
        // Rises show at once; only falls are smoothed.
        if (level > shown)
            shown = level;
        else
            shown += (level - shown) * barCoef;

        if (shown < 0.0001f)
            shown = 0.0f;

        // A level at or above the marker lifts it and restarts its 0.5 s hold, which dt counts
        // down before any decay.
        if (level >= peak)
        {
            peak = level;
            hold = 0.5f;
        }
        else if (hold > 0.0f)
        {
            hold -= (float) dt;
        }
        else if (levelToSegments (level, 1) <= 0.0f)
        {
            // Silence: the marker goes out with its hold. Drifting down for seconds more over a
            // dark bar, it would read as sound still coming.
            peak = 0.0f;
        }
        else if (peak > 0.0001f)
        {
            peak -= peak * peakCoef;
            if (peak < 0.0001f)
                peak = 0.0f;
        }
    };

    // A level that is not finite reads as silence; otherwise it would stay in the bar for good.
    auto finiteLevel = [] (float v) { return std::isfinite (v) ? v : 0.0f; };

    channel (finiteLevel (levelL.load()), displayL, peakL, peakHoldL);
    channel (finiteLevel (levelR.load()), displayR, peakR, peakHoldR);

    // A bar can fall for a long time below the smallest step anyone would call a movement and
    // still put out its last segment, so the picture itself decides.
    if (picture() != before)
        repaint();
}

VUMeter::BarPicture VUMeter::barPicture (float shown, float peak, int n)
{
    BarPicture p;
    if (n <= 0)
        return p;

    // Lit segments round up and the marker takes the segment its level falls in: with n = 40 a
    // level of 0.5 (about -6 dB) maps to 31.1, so 32 segments light and the marker sits in segment
    // 31.
    const float lit = levelToSegments (shown, n);
    p.lit = lit > 0.0f ? juce::jmin (n, (int) std::ceil (lit)) : 0;

    const float held = levelToSegments (peak, n);
    p.peakSegment = held > 0.0f ? juce::jlimit (0, n - 1, (int) held) : -1;
    return p;
}

std::pair<VUMeter::BarPicture, VUMeter::BarPicture> VUMeter::picture() const
{
    const auto geo = geometryFor (getWidth(), getHeight(), segmentPitch);
    if (! geo)
        return {};
    return { barPicture (displayL, peakL, geo->segments), barPicture (displayR, peakR, geo->segments) };
}

//==============================================================================
std::optional<VUMeter::Geometry> VUMeter::geometryFor (int width, int height, float segmentPitch)
{
    // Content is inset 2 px on each side, so drawing needs at least 6 × 24 px.
    if (width < 4 || height < 20)
        return std::nullopt;

    Geometry geo;
    geo.iw = (float) juce::jmax (width - 4, 0);
    geo.ih = (float) juce::jmax (height - 4, 0);

    if (geo.iw < 2.0f || geo.ih < 20.0f)
        return std::nullopt;

    geo.scaleW = juce::jlimit (24.0f, 30.0f, 0.38f * geo.iw);
    geo.barW = juce::jlimit (3.0f, 9.0f, (geo.iw - geo.scaleW) * 0.5f - 1.0f);

    if (segmentPitch > 0.5f)
    {
        // Fewer than 5 becomes 4, so segments is at least 4 and paintBar's n - 1 is never zero.
        int n = juce::jmin (40, (int) (geo.ih / segmentPitch));
        geo.segments = n < 5 ? 4 : n;
    }
    else
    {
        geo.segments = 40;
    }

    const float n = (float) geo.segments;
    // One pixel of each pitch is the gap: ih 200 with 33 segments gives segH ≈ 5.06 and pitch ≈
    // 6.06.
    geo.segH = juce::jmax (1.0f, (geo.ih - n) / n);
    geo.pitch = geo.segH + 1.0f;
    return geo;
}

float VUMeter::levelToSegments (float level, int n)
{
    if (level < 0.00004f)
        return 0.0f;

    const float dB = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;

    if (dB < -48.0f)
        return 0.0f;

    // The 54 dB span maps linearly onto n: 0 dB on 40 segments is 48 × 40 / 54 ≈ 35.6.
    return (juce::jmin (dB, 6.0f) + 48.0f) * (float) n / 54.0f;
}

juce::Rectangle<float> VUMeter::segmentRect (const Geometry& geo, float barX, int i)
{
    // i counts up from the content's bottom edge at ih + 2.
    return { barX + 1.0f, geo.ih + 2.0f - (float) (i + 1) * geo.pitch, geo.barW - 2.0f, geo.segH };
}

void VUMeter::paintBar (juce::Graphics& g, const Geometry& geo, float x, float shown, float peak) const
{
    const int n = geo.segments;

    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (x, 2.0f, geo.barW, geo.ih, 2.0f);

    const auto shows = barPicture (shown, peak, n);

    for (int i = 0; i < n; ++i)
    {
        // Above 95 % of the bar's height red, above 88 % orange, above 72 % amber, else green.
        const float f = (float) i / (float) (n - 1);
        const juce::Colour colour (f > 0.95f ? 0xffdd3030 : f > 0.88f ? 0xffd06028 : f > 0.72f ? 0xffcc9020 : 0xff3cb43c);
        const auto r = segmentRect (geo, x, i);

        if (i < shows.lit)
        {
            DeckhallLookAndFeel::drawLitMeterSeg (g, r, colour);
        }
        else
        {
            g.setColour (juce::Colour (0xff12100b));
            g.fillRect (r);
        }
    }

    // The marker is drawn over its segment whether that segment is lit or not.
    if (const int p = shows.peakSegment; p >= 0)
    {
        const float f = (float) p / (float) (n - 1);
        g.setColour (juce::Colour (f > 0.95f ? 0xd9cc2020 : f > 0.72f ? 0xd9eebb44 : 0xd933dd77));
        g.fillRect (segmentRect (geo, x, p));
    }
}

void VUMeter::paint (juce::Graphics& g)
{
    const auto geometry = geometryFor (getWidth(), getHeight(), segmentPitch);

    if (! geometry)
        return;

    const auto& geo = *geometry;

    paintBar (g, geo, 2.0f, displayL, peakL);
    paintBar (g, geo, geo.iw + 2.0f - geo.barW, displayR, peakR);

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.0f, juce::Font::bold));

    const float scaleX = geo.barW + 3.0f;
    const float scaleRight = scaleX + geo.scaleW;

    static constexpr struct { float dB; const char* text; } marks[] =
    {
        { 0.0f, "0" }, { -6.0f, "-6" }, { -12.0f, "-12" }, { -18.0f, "-18" },
        { -24.0f, "-24" }, { -36.0f, "-36" }, { -48.0f, "-48" },
    };

    for (const auto& mark : marks)
    {
        // The levelToSegments mapping applied to the mark's dB; the mark sits s pitches above the
        // content's bottom, raised by half a segment.
        const float s = (juce::jmin (mark.dB, 6.0f) + 48.0f) * (float) geo.segments / 54.0f;
        const int y = (int) (geo.ih + 2.0f - s * geo.pitch - geo.segH / 2.0f);

        g.setColour (juce::Colour (0x8cbbbbbb));
        g.fillRect (juce::Rectangle<float> (scaleX, (float) y, 2.5f, 1.0f));
        g.fillRect (juce::Rectangle<float> (scaleRight - 2.5f, (float) y, 2.5f, 1.0f));

        g.setColour (juce::Colour (0xd1aaaaaa));
        g.drawText (mark.text, juce::Rectangle<int> ((int) scaleX - 3, y - 5, (int) geo.scaleW + 6, 11),
                    juce::Justification::centred, false);
    }
}
