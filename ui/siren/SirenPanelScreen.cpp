// Everything the siren panel draws itself: body, brand, frames, the screen with its display
// modes and previews, the collapsed strip, the frequency readout, the knob glow and the slot
// toast. All geometry comes from resized(); every sound value is read from the voice here.
//
// Whatever the voice holds, drawing stays bounded: traces have one point per pixel (or one
// per history entry), and values that are not numbers or lie far outside the controls' ranges
// are pulled back before they size a loop or a coordinate.

#include "ui/siren/SirenPanel.h"

#include "ui/siren/SirenMark.h"
#include "ui/kit/LookAndFeel.h"

#include <cmath>

namespace
{
using Rect = juce::Rectangle<float>;

// The two text colours of the brand: paintBrand draws the first run of each line in cream and the
// second in amber.
const juce::Colour cream { 0xffe8dcc8 };
const juce::Colour amber { 0xffef8c20 };

// v limited to lo..hi, with anything that is not a number landing on lo. Not dsp::limitTo:
// this one keeps a -0.0 at a lower bound of 0, which that one turns into +0.0.
double limit (double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
// Used wherever a voice value becomes a screen fraction (history entries, depth, pulse width), so
// a value that is not a number draws as 0 rather than reaching a coordinate.
double unit (double v) { return limit (v, 0.0, 1.0); }

// Fractional part in [0, 1), also for negative x: frac (-0.25) is 0.75.
double frac (double x) { return x - std::floor (x); }
// Remainder in [0, 2), the phase range lfoShape takes: frac2 (5.5) is 1.5 and frac2 (-0.5) is 1.5.
double frac2 (double x) { return x - 2.0 * std::floor (x / 2.0); }

// An RGB colour with alpha 0..1, the byte rounded to nearest with halves to even.
juce::Colour withAlpha (juce::uint32 rgb, double alpha)
{
    // The alpha is scaled and held inside 0..255 before rounding, and a NaN lands on 0. With 0.5
    // the product 127.5 rounds to 128, the even neighbour; 0.85 gives 216.75 and so 217. The mask
    // drops any top byte in rgb, so only the computed alpha reaches bits 24..31.
    const auto a = (juce::uint32) std::nearbyint (limit (alpha * 255.0, 0.0, 255.0));
    return juce::Colour ((a << 24) | (rgb & 0x00ffffffu));
}

// The LFO shapes over one cycle, phase p in [0, 2), values 0..1.
enum LfoShape
{
    // The classic voice's lfoWave is read straight into this numbering by stripModulationOf.
    lfoSine = 0,
    lfoTriangle = 1,
    lfoSaw = 2,
    lfoPulse = 3
};

// Any k that is not one of the four shapes, including an out-of-range lfoWave, draws as the sine.
double lfoShape (int k, double p)
{
    switch (k)
    {
        // Pulse is high over the first half of the cycle, saw rises from 0 to just under 1, and
        // triangle peaks at p = 1.
        case lfoPulse:    return p < 1.0 ? 1.0 : 0.0;
        case lfoSaw:      return p / 2.0;
        case lfoTriangle: return p < 1.0 ? p : 2.0 - p;
        // The sine starts at 0.5, reaches 1 at p = 0.5 and 0 at p = 1.5.
        default:          return std::sin (p * juce::MathConstants<double>::pi) * 0.5 + 0.5;
    }
}

// The transistor wave: a capacitor charging over the pulse width q, then discharging.
struct ChargeWave
{
    // Pulse width as a fraction of the cycle; paintScreen and the strip hold it inside 0..1 with
    // unit.
    double q = 0.5;

    double operator() (double f) const
    {
        // Decays from 1 at f = 0 to about 0.011 at f = q, since 4.5 time constants fit in each
        // segment. The 0.02 floor keeps the divisor above zero when q is 0; then f < q never holds
        // and the whole cycle is the second segment.
        if (f < q)
            return std::exp (-4.5 * f / juce::jmax (q, 0.02));
        // The second segment is the mirror image: it starts at -1 and climbs back towards 0 by the
        // end of the cycle.
        return -std::exp (-4.5 * (f - q) / juce::jmax (1.0 - q, 0.02));
    }
};

// A polyline; with steps on, a change of height between neighbours becomes a vertical edge.
struct Trace
{
    // Stepped traces are used for the pulse shape, whose jumps would otherwise draw as slanted
    // lines.
    explicit Trace (bool stepped = false) : steps (stepped) {}

    // The first point only starts the sub-path; every later point is joined to the one before.
    void add (double x, double y)
    {
        if (! started)
        {
            path.startNewSubPath ((float) x, (float) y);
            started = true;
        }
        else
        {
            // With steps on, (0, 5) then (1, 8) becomes a line to (1, 5) and then up to (1, 8): a
            // flat run followed by a vertical edge.
            if (steps && y != lastY)
                path.lineTo ((float) x, (float) lastY);
            path.lineTo ((float) x, (float) y);
        }
        // Kept for the next point's step test.
        lastY = y;
    }

    juce::Path path;
    bool steps = false;
    bool started = false;
    double lastY = 0.0;
};

// Mitered joins and butt ends keep the ends of a trace flush with the rectangle it was drawn for.
void stroke (juce::Graphics& g, const juce::Path& p, juce::uint32 colour, float thickness)
{
    g.setColour (juce::Colour (colour));
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// The same path twice: the wide faint stroke first, the fine bright one over it.
void stroke (juce::Graphics& g, const juce::Path& p, juce::uint32 wide, float wideThickness, juce::uint32 fine,
             float fineThickness)
{
    // The order matters: drawing the fine stroke second keeps the bright line on top of its glow.
    stroke (g, p, wide, wideThickness);
    stroke (g, p, fine, fineThickness);
}

// Filled rectangle, called with a width or height of 1 for the screen's rules and edges.
void line (juce::Graphics& g, juce::uint32 colour, float x, float y, float w, float h)
{
    g.setColour (juce::Colour (colour));
    g.fillRect (Rect (x, y, w, h));
}

// Two concentric ellipses centred on (x, y), the outer diameter first.
void dot (juce::Graphics& g, float x, float y, float outer, float inner)
{
    g.setColour (juce::Colour (0x666fc7b0));
    g.fillEllipse (x - outer / 2.0f, y - outer / 2.0f, outer, outer);
    g.setColour (juce::Colour (0xffbff0e0));
    g.fillEllipse (x - inner / 2.0f, y - inner / 2.0f, inner, inner);
}

// A wave trace over r: one point per pixel, the phase moving by `step` before every point.
juce::Path waveTrace (Rect r, double scale, double startPhase, double step, const ChargeWave& w)
{
    // Both loops run to the truncated width, so a rectangle narrower than one pixel yields an
    // empty path.
    Trace t;
    const int n = (int) r.getWidth();
    const double cy = r.getCentreY();
    double phase = startPhase;
    for (int i = 0; i < n; ++i)
    {
        // The phase moves before the first point too, so point 0 is drawn at startPhase + step.
        phase += step;
        // With the callers' scale of 0.42 and the wave's -1..1 output, the trace spans 42% of the
        // height above and below the centre.
        t.add (r.getX() + (float) i, cy - scale * r.getHeight() * w (frac (phase)));
    }
    return t.path;
}

// A history as a trace across r: entry 0 at the left edge, the newest at the right.
juce::Path historyTrace (Rect r, const float* history, bool closeAsArea)
{
    // Reads historySize entries from history, so the array must hold at least that many.
    juce::Path p;
    // As an area the outline starts at the bottom-left corner, so the filled region is everything
    // under the curve.
    if (closeAsArea)
        p.startNewSubPath (r.getX(), r.getBottom());
    for (int i = 0; i < SirenPanel::historySize; ++i)
    {
        // Dividing by historySize - 1 places entry 0 on the left edge and the last entry exactly
        // on the right edge.
        const float x = r.getX() + (float) i / (float) (SirenPanel::historySize - 1) * r.getWidth();
        // unit keeps a NaN or out-of-range entry on the bottom or top edge of r.
        const float y = r.getBottom() - (float) unit (history[i]) * r.getHeight();
        if (i == 0 && ! closeAsArea)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    // The area closes along the bottom edge back to its starting corner.
    if (closeAsArea)
    {
        p.lineTo (r.getRight(), r.getBottom());
        p.closeSubPath();
    }
    return p;
}

// Whether the transistor's sweep moves the voice at all: every route but OFF (a route the voice
// does not know plays as OFF).
bool sweepRuns (int route)
{
    // Any value outside these three, OFF or unknown, counts as not swept.
    return route == RuvoPanel::routeSquare || route == RuvoPanel::routeTriangle || route == RuvoPanel::routeBoth;
}

// What the collapsed strip traces, from the engine that plays.
struct StripModulation
{
    // Normalised depth; zero selects the tremolo or idle drawing in paintCollapsedStrip.
    double depth = 0.0;      // 0..1
    int shape = lfoPulse;
    double rate = 1.0;       // cycles across the strip
    bool pitch = true, level = false;
    bool chopped = false;    // the level switched between two steps
    float chopRate = 0.0f, chopDepth = 0.0f;
};

// The strip follows whichever engine plays, unlike paintScreen, which reads only the transistor
// fields.
StripModulation stripModulationOf (const DubSirenSynth& synth)
{
    StripModulation m;
    // The transistor branch returns early; the classic modDestFlags are not consulted and pitch
    // stays true.
    if (synth.engine.load() == (int) DubSirenSynth::Engine::transistor)
    {
        // The transistor sweep moves the pitch on every route but OFF. On SQ with almost no
        // depth its clock chops the level instead, between 0.05 and 1, at the sweep's rate.
        const int route = synth.ruRoute.load();
        const float depth = synth.ruDepth.load();
        const float rate = synth.ruRate.load();
        const bool swept = sweepRuns (route);
        // SQ with a depth below 0.25 counts as chopped, and then the pitch depth is zeroed so the
        // strip draws the gate pattern.
        m.chopped = route == RuvoPanel::routeSquare && depth < 0.25f;
        // Normalised by the top of the transistor depth range; the sweep being off also forces 0.
        m.depth = swept && ! m.chopped ? unit (depth / (double) TransistorRange::depth.hi) : 0.0;
        m.shape = route == RuvoPanel::routeTriangle ? lfoTriangle : lfoPulse;
        // Cycles across the strip: a rate of 5 gives 2.5, a rate of 0 gives 0.5 raised to 1, and
        // 10 gives 4.5 capped at 4.
        m.rate = limit (rate * 0.4 + 0.5, 1.0, 4.0);
        m.chopRate = rate;
        // With 0.95 the gate's low step sits at 0.05 of full level, the lower bound named above.
        m.chopDepth = 0.95f;
        return m;
    }

    // The classic engine's modulation fields.
    const float tremRate = synth.tremRate.load(), tremDepth = synth.tremDepth.load();
    const int destinations = synth.modDestFlags.load();
    // 48 matches range::modDepthHi, the deepest modulation a preset can load, so the panel's full
    // range maps onto 0..1.
    m.depth = unit (synth.modDepth.load() / 48.0);
    m.shape = synth.lfoWave.load();
    m.rate = limit (synth.modRate.load() * 0.4 + 0.5, 1.0, 4.0);
    // Tremolo counts only when both its rate and its depth exceed 0.01.
    m.chopped = tremRate > 0.01f && tremDepth > 0.01f;
    m.chopRate = tremRate;
    m.chopDepth = tremDepth;
    m.pitch = (destinations & SirenPanel::modToPitch) != 0;
    // A chopped level always shows the level trace, whatever the destination bits say.
    m.level = (destinations & SirenPanel::modToAmp) != 0 || m.chopped;
    // With neither destination set the strip still draws the pitch history, so it never shows an
    // empty view.
    if (! m.pitch && ! m.level)
        m.pitch = true;
    return m;
}

// What the screen is drawn from, read once per paint.
struct Screen
{
    // One of the LfoShape values; paintScreen picks triangle on the TRI route and pulse otherwise.
    int k = lfoPulse;     // LFO shape
    double d = 0.0;       // depth 0..1
    // Only the preview reads this; false flattens its LFO trace.
    bool swept = true;    // the sweep runs; off, the pitch holds
    // Raw knob value, not limited; each painter limits what it derives from it.
    double rate = 0.0;    // sweep speed in Hz
    ChargeWave wave;
    // Animation phase advanced elsewhere; the painters add it to their phases so the traces
    // scroll.
    double anim = 0.0;
    // Both point to historySize entries, as historyTrace and paintNoteLadder read.
    const float* pitch = nullptr;
    const float* level = nullptr;
};

// The history view of modes 0 and 2 and of the collapsed strip.
struct HistoryView
{
    // Brace-initialised by position in the painters: showPitch, showLevel, backdropAndLabels,
    // strip.
    bool showPitch = true;
    bool showLevel = false;
    bool backdropAndLabels = false; // mode 0 only
    bool strip = false;             // the collapsed strip's smaller marks
};

void paintHistory (juce::Graphics& g, Rect r, const Screen& s, const HistoryView& v)
{
    // The int casts snap the top and bottom rules to whole pixels.
    line (g, 0x1a00aa44, r.getX(), (float) (int) r.getBottom(), r.getWidth(), 1.0f);
    line (g, 0x1a00aa44, r.getX(), (float) (int) r.getY(), r.getWidth(), 1.0f);

    if (v.backdropAndLabels)
    {
        // The backdrop uses at least a quarter of the height so a shallow sweep still shows its
        // shape.
        const double m = juce::jmax (s.d, 0.25);
        const int n = (int) r.getWidth();
        Trace t (s.k == lfoPulse);
        for (int i = 0; i < n; ++i)
            t.add (r.getX() + (float) i, r.getBottom() - lfoShape (s.k, frac2 (4.0 * i / n)) * m * r.getHeight());
        stroke (g, t.path, 0x8c8fe0c8, 1.4f);
    }

    if (v.showLevel)
    {
        // Level is drawn as a filled area with an outline; the strip uses fainter and thinner
        // variants.
        g.setColour (juce::Colour (v.strip ? 0x1f33dd77 : 0x2e33dd77));
        g.fillPath (historyTrace (r, s.level, true));
        if (v.strip)
            stroke (g, historyTrace (r, s.level, false), 0xd933dd77, 1.1f);
        else
            stroke (g, historyTrace (r, s.level, false), 0xe633dd77, 1.3f);
    }

    if (v.showPitch)
        stroke (g, historyTrace (r, s.pitch, false), 0x2633dd77, 3.0f, 0xf233dd77, 1.5f);

    // The marker follows the pitch when that is shown, otherwise the level.
    const float newest = (float) unit ((v.showPitch ? s.pitch : s.level)[SirenPanel::historySize - 1]);
    // In the strip the edge line and marker sit one pixel inside the right edge.
    const float right = v.strip ? r.getRight() - 1.0f : r.getRight();
    line (g, 0x1affffff, (float) (int) right, r.getY(), 1.0f, r.getHeight());
    dot (g, right, r.getBottom() - newest * r.getHeight(), v.strip ? 8.0f : 10.0f, v.strip ? 5.0f : 6.0f);

    if (v.backdropAndLabels)
    {
        // HIGH and LOW label the top and bottom of the pitch history.
        g.setFont (juce::Font (qxt::Typography::family(), 8.0f, juce::Font::bold));
        g.setColour (juce::Colour (0x7333dd77));
        g.drawText ("HIGH", (int) r.getX() + 2, (int) r.getY() - 1, 44, 10, juce::Justification::centredLeft);
        g.setColour (juce::Colour (0x5933dd77));
        g.drawText ("LOW", (int) r.getX() + 2, (int) r.getBottom() - 9, 44, 10, juce::Justification::centredLeft);
    }
}

//==============================================================================
// Display modes, each into the screen's inner rectangle t while the voice sounds.

void paintPitchOverTime (juce::Graphics& g, Rect t, const Screen& s)
{
    // Pitch history with the LFO backdrop and labels, without the level area.
    paintHistory (g, t, s, { true, false, true, false });
}

void paintScrollingWaveform (juce::Graphics& g, Rect t, const Screen& s)
{
    // Cycles of the LFO across the width: rate 2 gives 1.3, and the result stays in 1..4.
    const double speed = limit (s.rate * 0.4 + 0.5, 1.0, 4.0);
    const int n = (int) t.getWidth();
    // Returning here also keeps the division by n below from meeting a zero width.
    if (n <= 0)
        return;

    Trace lfo;
    for (int i = 0; i < n; ++i)
        lfo.add (t.getX() + (float) i, t.getBottom()
                                   - lfoShape (s.k, frac2 (2.0 * ((double) i / n * speed + s.anim * speed))) * s.d
                                         * 0.95 * t.getHeight());
    stroke (g, lfo.path, 0x4c6fc7b0, 1.1f);

    // The step makes the whole width hold d * 6 + 4 charge cycles, so depth 0.5 gives 7 cycles and
    // depth 0 gives 4.
    stroke (g, waveTrace (t, 0.42, s.anim * speed, (s.d * 6.0 + 4.0) / n, s.wave), 0x2633dd77, 3.0f, 0xe633dd77, 1.3f);
}

void paintSplit (juce::Graphics& g, Rect t, const Screen& s)
{
    // The top band is 30% of the height less 2 pixels, never negative: a height of 60 gives 16.
    const float top = juce::jmax (0.0f, 0.3f * t.getHeight() - 2.0f);
    const Rect band (t.getX(), t.getY(), t.getWidth(), top);
    const int n = (int) t.getWidth();

    if (n > 0)
    {
        // Same wave as the scrolling mode but starting at anim without the speed factor.
        stroke (g, waveTrace (band, 0.42, s.anim, (s.d * 6.0 + 4.0) / n, s.wave), 0x2433dd77, 3.0f, 0xe033dd77, 1.2f);

        // The band's LFO swings at least 40% so it stays readable at low depth.
        const double m = juce::jmax (s.d, 0.4);
        const double cy = band.getCentreY();
        Trace lfo (s.k == lfoPulse);
        for (int i = 0; i < n; ++i)
            lfo.add (t.getX() + (float) i,
                     cy - 0.4 * top * (lfoShape (s.k, frac2 (2.0 * (2.0 * i / n + s.anim))) - 0.5) * 2.0 * m);
        stroke (g, lfo.path, 0x293a9aaa, 3.0f, 0xf23a9aaa, 1.5f);
    }

    // The lower history begins 4 pixels under the band, leaving a gap for the divider.
    const Rect lower (t.getX(), t.getY() + top + 4.0f, t.getWidth(), juce::jmax (0.0f, t.getHeight() - top - 4.0f));
    paintHistory (g, lower, s, { true, false, false, false });

    // The divider sits in the middle of that 4-pixel gap.
    line (g, 0x404a9080, t.getX(), (float) (int) (t.getY() + top + 2.0f), t.getWidth(), 1.0f);
    line (g, 0x29bff0e0, (float) ((int) (t.getX() + t.getWidth()) - 1), t.getY(), 1.0f, t.getHeight());
}

void paintClassic (juce::Graphics& g, Rect t, const Screen& s)
{
    // Below five pixels there is no room for the 2-pixel margins on both sides.
    const int n = (int) t.getWidth();
    if (n < 5)
        return;
    // Each trace starts 2 pixels in from the left and ends 2 pixels short of the right.
    const int count = n - 4;

    // Fewer LFO cycles than the scrolling mode: 0.3 * rate + 0.5, kept inside 1..3.
    const double speed = limit (0.3 * s.rate + 0.5, 1.0, 3.0);
    const double m = juce::jmax (s.d, 0.15);
    Trace sweep (s.k == lfoPulse);
    for (int i = 0; i < count; ++i)
        sweep.add (t.getX() + 2 + (float) i, (t.getBottom() - 3.0)
                                         - lfoShape (s.k, frac2 (2.0 * ((double) i / count * speed + s.anim * speed)))
                                               * m * 0.85 * t.getHeight());
    stroke (g, sweep.path, 0x4c6fc7b0, 1.2f);

    // Charge cycles across the width, kept inside 3..8: a rate of 5 gives 4.
    const double c = limit (s.rate * 0.4 + 2.0, 3.0, 8.0);
    const double cy = t.getCentreY();
    Trace wave;
    for (int i = 0; i < count; ++i)
        wave.add (t.getX() + 2 + (float) i, cy - s.wave (frac ((double) i / count * c + s.anim * c)) * s.d * 0.42 * t.getHeight());
    stroke (g, wave.path, 0x1f33dd77, 3.5f, 0xbf33dd77, 1.2f);
}

void paintNoteLadder (juce::Graphics& g, Rect t, const Screen& s, const SirenPanel::NoteScale& scale)
{
    const juce::Font labelFont (qxt::Typography::family(), 7.5f, juce::Font::plain);
    g.setFont (labelFont);
    // One rung per note between lo and hi; C rungs are brighter, and C and A rungs carry a name.
    for (int m = scale.lo; m <= scale.hi; ++m)
    {
        const int y = (int) scale.yOf (m, t);
        line (g, m % 12 == 0 ? 0x474a9080 : 0x1a4a9080, t.getX(), (float) y, t.getWidth(), 1.0f);
        if (m % 12 == 0 || m % 12 == 9)
        {
            g.setColour (juce::Colour (0x8c6fc7b0));
            g.drawText (SirenPanel::noteName (m), (int) t.getX() + 2, y - 5, 30, 10, juce::Justification::centredLeft);
        }
    }

    // The two green rules mark the sweep's bottom (base) and top notes.
    line (g, 0x4c33dd77, t.getX(), (float) (int) scale.yOf (scale.base, t), t.getWidth(), 1.0f);
    line (g, 0x4c33dd77, t.getX(), (float) (int) scale.yOf (scale.top, t), t.getWidth(), 1.0f);

    const double span = scale.top - scale.base;
    juce::Path notes;
    for (int i = 0; i < SirenPanel::historySize; ++i)
    {
        const float x = t.getX() + (float) i / (float) (SirenPanel::historySize - 1) * t.getWidth();
        // A history entry is a fraction of the sweep: 0.5 with base 60 and span 24 lands on note
        // 72.
        const float y = scale.yOf (unit (s.pitch[i]) * span + scale.base, t);
        if (i == 0)
            notes.startNewSubPath (x, y);
        else
            notes.lineTo (x, y);
    }
    stroke (g, notes, 0x2633dd77, 3.0f, 0xf233dd77, 1.6f);

    // The newest entry places the marker and names the note now sounding.
    const double now = unit (s.pitch[SirenPanel::historySize - 1]) * span + scale.base;
    const float nowY = scale.yOf (now, t);
    line (g, 0x1affffff, (float) (int) (t.getX() + t.getWidth()), t.getY(), 1.0f, t.getHeight());
    dot (g, t.getX() + t.getWidth(), nowY, 10.0f, 6.0f);

    // Rounded and kept in 0..127 before it is named.
    const int note = juce::jlimit (0, 127, (int) std::round (now));
    g.setFont (juce::Font (qxt::Typography::family(), 9.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xe633dd77));
    // The name is right-aligned just left of the marker, 12 pixels above it.
    g.drawText (SirenPanel::noteName (note), (int) (t.getX() + t.getWidth()) - 34, (int) nowY - 12, 32, 10,
                juce::Justification::centredRight);
}

// While the voice is silent: the shapes the current settings would draw. A sweep that is off
// holds the pitch, so its trace is the flat line at the base.
void paintPreview (juce::Graphics& g, Rect d, const Screen& s, int mode)
{
    // Inset 6 pixels left and right and 5 top and bottom.
    const Rect inner (d.getX() + 6.0f, d.getY() + 5.0f, d.getWidth() - 12.0f, d.getHeight() - 10.0f);
    // At least 8 points even on a very narrow screen, since the preview draws whether or not there
    // is room.
    const int n = juce::jmax ((int) inner.getWidth(), 8);
    // A sweep that is off yields 0, flattening the LFO trace; otherwise depth is raised to at
    // least the given floor.
    const auto amount = [&s] (double least) { return s.swept ? juce::jmax (s.d, least) : 0.0; };

    if (mode == SirenPanel::scrollingWaveform || mode == SirenPanel::classicView || mode == SirenPanel::splitView)
    {
        // The split mode's preview band follows paintSplit's 30%-less-2 top band; the other two
        // modes use the whole inner area.
        const Rect band = mode == SirenPanel::splitView
                              ? Rect (inner.getX(), inner.getY(), inner.getWidth(), 0.3f * inner.getHeight() - 2.0f)
                              : inner;
        const double m = amount (0.15);
        Trace lfo;
        for (int i = 0; i < n; ++i)
            lfo.add (inner.getX() + (float) i,
                     band.getBottom() - 0.9 * band.getHeight() * m * lfoShape (s.k, frac2 (4.0 * i / n)));
        stroke (g, lfo.path, 0x406fc7b0, 1.0f);

        const double cy = band.getCentreY();
        Trace wave;
        for (int i = 0; i < n; ++i)
            wave.add (inner.getX() + (float) i, cy - 0.4 * band.getHeight() * s.wave (frac (3.0 * i / n)));
        stroke (g, wave.path, 0x2633dd77, 3.0f, 0xe633dd77, 1.4f);
    }
    else if (mode == SirenPanel::pitchOverTime || mode == SirenPanel::noteLadder)
    {
        const double m = amount (0.3);
        Trace lfo (s.k == lfoPulse);
        for (int i = 0; i < n; ++i)
            lfo.add (inner.getX() + (float) i, inner.getBottom() - lfoShape (s.k, frac2 (4.0 * i / n)) * m * inner.getHeight());
        // Pitch and ladder modes preview only the LFO trace, with a glow; any other mode value
        // draws nothing here.
        stroke (g, lfo.path, 0x4c6fc7b0, 1.1f, 0x8c33dd77, 1.5f);
    }
}
} // namespace

//==============================================================================
juce::String SirenPanel::frequencyText (float hz)
{
    // A NaN or infinite value reads as 0 Hz.
    const double f = std::isfinite (hz) ? (double) hz : 0.0;
    // Below 1000 in magnitude the value shows whole hertz: 440.6 gives "441 Hz" and 999.6 gives
    // "1000 Hz"; from 1000 up it shows one decimal of kilohertz, so 2345 gives "2.3 kHz".
    if (std::abs (f) < 1000.0)
        return juce::String (juce::roundToInt (f)) + " Hz";
    return juce::String (f / 1000.0, 1) + " kHz";
}

float SirenPanel::readoutFrequency() const
{
    // While the gate is open or the envelope is still above silenceLevel, the readout follows the
    // frequency the voice plays.
    if (synth.active.load() || synth.envLevel.load() > silenceLevel)
        return synth.currentFreq.load();
    // When silent it shows the base pitch of whichever engine is selected.
    if (synth.engine.load() == (int) DubSirenSynth::Engine::transistor)
        return synth.ruPitch.load();
    return synth.pitch.load();
}

juce::String SirenPanel::noteName (int midiNote)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The double modulo keeps the pitch class in 0..11 for negative notes: -1 gives 11, B.
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    // The subtraction makes the division exact, so 60 names C4 and -1 names B-2.
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return juce::String (names[pitchClass]) + juce::String (octave);
}

SirenPanel::NoteScale SirenPanel::NoteScale::of (float ruPitch, float ruDepth)
{
    // The frequency and depth knobs end at 3000 Hz and 44 semitones; the ceilings here lie
    // beyond them, so they change nothing the panel can set and keep the rungs to a few dozen.
    NoteScale s;
    // The frequency is kept in 20..20000 Hz, with a NaN landing on 20, so the logarithm below
    // always gets a positive value.
    const double base = limit (ruPitch, 20.0, 20000.0);
    const double span = limit (ruDepth, 1.0, 48.0);
    // The note number of the base: 440 Hz gives 69 and 280 Hz about 61.18.
    s.base = 12.0 * std::log2 (base / 440.0) + 69.0;
    s.top = s.base + span;
    // One rung beyond each end: base 61.18 with span 24 gives top 85.18, lo 60, hi 87 and range
    // 27.
    s.lo = (int) std::floor (s.base) - 1;
    s.hi = (int) std::ceil (s.top) + 1;
    // range is the divisor in yOf and never falls below 2.
    s.range = juce::jmax (s.hi - s.lo, 2);
    return s;
}

SirenPanel::NoteScale SirenPanel::NoteScale::ofPlayingEngine (const DubSirenSynth& synth)
{
    // The transistor engine's frequency and depth; otherwise the classic pitch and modDepth.
    if (synth.engine.load() == (int) DubSirenSynth::Engine::transistor)
        return of (synth.ruPitch.load(), synth.ruDepth.load());
    return of (synth.pitch.load(), synth.modDepth.load());
}

float SirenPanel::NoteScale::yOf (double note, juce::Rectangle<float> r) const
{
    // Note lo lies on the bottom edge and lo + range on the top: with range 27, a note 13.5 above
    // lo lands at mid-height.
    return (float) (r.getBottom() - (note - lo) / range * r.getHeight());
}

float SirenPanel::NoteScale::positionOf (float hz) const
{
    // The negated test also sends a NaN to 0, since every comparison with NaN is false.
    if (! (hz > 0.0f))
        return 0.0f;
    const double note = 12.0 * std::log2 ((double) hz / 440.0) + 69.0;
    // 0 at the base note and 1 at the top, held inside 0..1; top - base is the span, at least 1,
    // so the division is defined.
    return (float) unit ((note - base) / (top - base));
}

std::pair<juce::Colour, juce::Colour> SirenPanel::accentBarColours (bool gated)
{
    // The bottom colour carries 40% of the top's alpha: 0.85 and 0.34 while gated, 0.3 and 0.12
    // otherwise.
    const double strength = gated ? 0.85 : 0.3;
    return { withAlpha (0xe5201c, strength), withAlpha (0x7a0e0a, strength * 0.4) };
}

//==============================================================================
void SirenPanel::paint (juce::Graphics& g)
{
    // Very small sizes draw nothing at all.
    if (getWidth() < 8 || getHeight() < 8)
        return;

    // gated means the gate is open; sounding also covers the release while the envelope is above
    // silenceLevel.
    const bool gated = synth.active.load();
    const bool sounding = gated || synth.envLevel.load() > silenceLevel;
    const bool screenShown = expanded && ! displayArea.isEmpty();

    paintBody (g, gated);
    paintBrand (g);
    if (expanded && presetButton.getWidth() > 0)
        paintPresetCluster (g);
    if (expanded && ! sendsSection.isEmpty())
        paintSendsFrame (g);

    if (screenShown)
    {
        paintScreenFrame (g);
        // The frame lies 2 pixels outside displayArea, as paintScreenFrame draws it.
        const float frameRight = (float) displayArea.getRight() + 2.0f;
        const float frameTop = (float) displayArea.getY() - 2.0f;
        // modeButtonArea is set during paint and read by paintModeButton and showDisplayModeMenu,
        // so the menu's anchor depends on a paint having run; it is emptied whenever the screen is
        // hidden.
        modeButtonArea = { (int) frameRight - 26, (int) frameTop + 5, 20, 13 };
    }
    else
    {
        modeButtonArea = {};
    }

    qxt::PanelChrome::Look marker;
    marker.expanded = expanded;
    marker.accent = juce::Colour (0xffe5201c);
    marker.showAccent = true;
    // The expand marker is painted before the collapsed return, so it shows in both states.
    qxt::PanelChrome::paintExpand (g, *this, marker);

    if (! expanded)
    {
        // Collapsed, only the strip is drawn over the body; the screen, readout and glow are
        // skipped.
        paintCollapsedStrip (g, sounding);
        return;
    }

    if (screenShown)
    {
        paintScreen (g, sounding);
        paintModeButton (g);
        paintFrequencyReadout (g, sounding);
    }
    // The send knobs glow only while the gate is open, not during the release.
    if (gated)
        paintKnobGlow (g);
}

void SirenPanel::paintOverChildren (juce::Graphics& g)
{
    // Painted over the children so the send knobs and buttons cannot cover the toast; flashSlot of
    // -1 means no toast is due.
    if (expanded && flashSlot >= 0 && getWidth() >= 8 && getHeight() >= 8)
        paintSlotToast (g);
}

void SirenPanel::paintBody (juce::Graphics& g, bool gated) const
{
    // The body changes only with the panel's size and the gate; the shared look and feel keeps
    // it as an image so that the scan lines are not drawn again at every repaint.
    const auto paintLayers = [this, gated] (juce::Graphics& layers)
    {
        // The body spans the whole component, read at the time the layers are drawn.
        const float W = (float) getWidth(), H = (float) getHeight();

        layers.setGradientFill (juce::ColourGradient (juce::Colour (0xff121212), 0.0f, 0.0f,
                                                      juce::Colour (0xff111111), 0.0f, H, false));
        layers.fillRoundedRectangle (0.0f, 0.0f, W, H, 5.0f);

        juce::RectangleList<float> scanLines;
        // A 1-pixel scan line every 2 pixels down the full height.
        for (int y = 0; y < getHeight(); y += 2)
            scanLines.addWithoutMerging ({ 0.0f, (float) y, W, 1.0f });
        layers.setColour (juce::Colour (0x07000000));
        layers.fillRectList (scanLines);

        layers.setColour (juce::Colour (0xff3a3028));
        layers.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 5.0f, 1.0f);
        // The inner outline appears only while gated.
        if (gated)
        {
            layers.setColour (juce::Colour (0x4033dd77));
            layers.drawRoundedRectangle (1.0f, 1.0f, W - 2.0f, H - 2.0f, 5.0f, 1.5f);
        }

        // The accent bar's gradient runs from top to bottom of a 4-pixel-wide bar, inset 6 pixels
        // at each end.
        const auto [top, bottom] = accentBarColours (gated);
        layers.setGradientFill (juce::ColourGradient (top, 2.0f, 6.0f, bottom, 2.0f, H - 6.0f, false));
        layers.fillRoundedRectangle (2.0f, 6.0f, 4.0f, H - 12.0f, 2.0f);
    };

    // The cache key string differs with the gate, matching the only input besides size that
    // changes the layers; without that look and feel the layers are drawn directly on every paint.
    if (auto* lnf = dynamic_cast<DeckhallLookAndFeel*> (&getLookAndFeel()))
        lnf->drawCachedLayers (g, *this, getLocalBounds().toFloat(), gated ? "siren body gated" : "siren body",
                               paintLayers);
    else
        paintLayers (g);
}

void SirenPanel::paintBrand (juce::Graphics& g) const
{
    int tx = 12;
    const auto& mark = SirenMarkData::image();
    if (mark.isValid())
    {
        // The mark is drawn 30 pixels high keeping its aspect ratio, and the text starts 8 pixels
        // past it: a 60 by 30 image gives a width of 60 and tx of 80.
        const int iw = juce::roundToInt (30.0 * mark.getWidth() / mark.getHeight());
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (mark, Rect (12.0f, 6.0f, (float) iw, 30.0f), juce::RectanglePlacement::centred);
        tx = iw + 20;
    }

    // Two lines, each two runs of colour; the second line centred under the first.
    juce::Font nameFont (qxt::Typography::family(), 16.0f, juce::Font::bold);
    nameFont.setExtraKerningFactor (0.05f);
    juce::Font modelFont (qxt::Typography::family(), 13.0f, juce::Font::bold);
    modelFont.setExtraKerningFactor (0.06f);

    auto width = [] (const juce::Font& f, const char* text) { return (int) std::ceil (f.getStringWidthFloat (text)); };
    auto run = [&g] (const juce::Font& f, const char* text, juce::Colour colour, int x, int y, int h, int w)
    {
        g.setFont (f);
        g.setColour (colour);
        // The four extra pixels give the measured width room so the ellipsis permitted by the last
        // argument does not cut a run short.
        g.drawText (text, x, y, w + 4, h, juce::Justification::centredLeft, true);
    };

    const int tol = width (nameFont, "TOL"), vane = width (nameFont, "VANE");
    const int siren = width (modelFont, "SIREN "), model = width (modelFont, "QX1");
    run (nameFont, "TOL", cream, tx, 7, 15, tol);
    run (nameFont, "VANE", amber, tx + tol, 7, 15, vane);

    // Half the difference in width centres the second line; a second line wider than the first
    // starts at tx, since the shift cannot go negative.
    const int shift = juce::jmax (0, ((tol + vane) - (siren + model)) / 2);
    run (modelFont, "SIREN ", cream, tx + shift, 23, 12, siren);
    run (modelFont, "QX1", amber, tx + shift + siren, 23, 12, model);
}

void SirenPanel::paintPresetCluster (juce::Graphics& g) const
{
    // The well surrounds both preset buttons when the second one has been laid out.
    auto u = presetButton.getBounds();
    if (! nextPresetButton.getBounds().isEmpty())
        u = u.getUnion (nextPresetButton.getBounds());

    // The well extends 3 pixels beyond the buttons on every side.
    const auto well = u.toFloat().expanded (3.0f);
    g.setColour (juce::Colour (0xff060504));
    g.fillRoundedRectangle (well, 4.0f);
    g.setColour (juce::Colour (0xff000000));
    g.drawRoundedRectangle (well.reduced (0.5f), 4.0f, 1.0f);
    line (g, 0x12ffffff, (float) u.getX(), (float) u.getY() - 2.0f, (float) u.getWidth(), 1.0f);
}

void SirenPanel::paintSendsFrame (juce::Graphics& g) const
{
    const auto r = sendsSection.toFloat();
    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (0x47e8dcc8));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
}

void SirenPanel::paintScreenFrame (juce::Graphics& g) const
{
    // Expanded by the same 2 pixels that paint uses to place the mode button and
    // paintFrequencyReadout uses for the readout.
    const auto frame = displayArea.toFloat().expanded (2.0f);
    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (juce::Colour (0x664a9080));
    g.drawRoundedRectangle (frame.reduced (0.5f), 4.0f, 1.0f);
}

void SirenPanel::paintScreen (juce::Graphics& g, bool sounding) const
{
    const auto d = displayArea.toFloat();

    // Under 21 pixels wide the background and grid are skipped, but the traces are still drawn.
    if (displayArea.getWidth() >= 21)
    {
        g.setColour (juce::Colour (0xff050805));
        g.fillRoundedRectangle (d, 3.0f);
        g.setColour (juce::Colour (0xcc1a1208));
        g.drawRoundedRectangle (d.reduced (0.5f), 3.0f, 0.8f);
        g.setColour (juce::Colour (0x4c001a00));
        g.fillRoundedRectangle (d.reduced (1.0f), 2.5f);

        // Horizontal rules at the quarters and vertical rules at the sixths, the centre one of
        // each brighter.
        for (float k : { 0.25f, 0.5f, 0.75f })
            line (g, k == 0.5f ? 0x2e00aa44 : 0x1400aa44, d.getX() + 2.0f, (float) (int) (d.getY() + d.getHeight() * k),
                  d.getWidth() - 4.0f, 1.0f);
        for (int k : { 1, 2, 3, 4, 5 })
            line (g, k == 3 ? 0x2e00aa44 : 0x1400aa44, (float) (int) (d.getX() + d.getWidth() * (float) k / 6.0f),
                  d.getY() + 2.0f, 1.0f, d.getHeight() - 4.0f);
    }

    Screen s;
    // The screen always reads the transistor fields, whichever engine is selected.
    const int route = synth.ruRoute.load();
    s.k = route == RuvoPanel::routeTriangle ? lfoTriangle : lfoPulse;
    s.swept = sweepRuns (route);
    // Normalised by the top of the transistor depth range and held inside 0..1.
    s.d = unit (synth.ruDepth.load() / (double) TransistorRange::depth.hi);
    s.rate = synth.ruRate.load();
    s.wave.q = unit (synth.ruPW.load());
    s.anim = animPhase;
    s.pitch = pitchHistory;
    s.level = levelHistory;

    // A silent voice shows the preview of the current mode instead of the histories.
    if (! sounding)
    {
        paintPreview (g, d, s, displayMode);
        return;
    }

    // The painters draw into an area inset 2 pixels left and right and 4 top and bottom.
    const Rect t (d.getX() + 2.0f, d.getY() + 4.0f, d.getWidth() - 4.0f, d.getHeight() - 8.0f);
    switch (displayMode)
    {
        case pitchOverTime:     paintPitchOverTime (g, t, s); break;
        case scrollingWaveform: paintScrollingWaveform (g, t, s); break;
        case splitView:         paintSplit (g, t, s); break;
        case classicView:       paintClassic (g, t, s); break;
        case noteLadder:        paintNoteLadder (g, t, s, NoteScale::ofPlayingEngine (synth)); break;
        // A mode value outside the five draws only the background.
        default: break;
    }
}

void SirenPanel::paintModeButton (juce::Graphics& g) const
{
    const auto r = modeButtonArea.toFloat();
    g.setColour (juce::Colour (0xd90a0a0a));
    g.fillRoundedRectangle (r, 3.5f);
    g.setColour (juce::Colour (0x994a9080));
    g.drawRoundedRectangle (r, 3.5f, 0.9f);

    // A downward-pointing triangle 7 pixels wide near the button's left side.
    const float cx = r.getX() + 10.0f, cy = r.getY() + 6.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 3.5f, cy - 2.0f, cx + 3.5f, cy - 2.0f, cx, cy + 3.0f);
    g.setColour (juce::Colour (0xff33dd77));
    g.fillPath (arrow);
}

void SirenPanel::paintFrequencyReadout (juce::Graphics& g, bool sounding) const
{
    // The readout ends 12 pixels inside the frame's right edge and sits 22 pixels above its
    // bottom.
    const float frameRight = (float) displayArea.getRight() + 2.0f;
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.0f, juce::Font::bold));
    g.setColour (juce::Colour (sounding ? 0xf233dd77 : 0x7333dd77));
    g.drawText (frequencyText (readoutFrequency()), (int) frameRight - 100,
                (int) ((float) displayArea.getBottom() + 2.0f) - 22, 88, 14, juce::Justification::centredRight);
}

void SirenPanel::paintCollapsedStrip (juce::Graphics& g, bool sounding) const
{
    // No strip area means nothing is drawn, not even its frame.
    if (miniDisplayArea.isEmpty())
        return;

    const auto m = miniDisplayArea.toFloat();
    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (m, 4.0f);
    g.setColour (juce::Colour (0x664a9080));
    g.drawRoundedRectangle (m.reduced (0.5f), 4.0f, 1.0f);

    // A silent voice leaves the strip as an empty frame.
    if (! sounding)
        return;

    const auto mod = stripModulationOf (synth);
    Screen s;
    s.d = mod.depth;
    s.k = mod.shape;
    s.wave.q = unit (synth.ruPW.load());
    s.anim = animPhase;
    s.pitch = pitchHistory;
    s.level = levelHistory;
    const double r = mod.rate;
    const bool showPitch = mod.pitch, showLevel = mod.level;
    const bool tremolo = mod.chopped;
    const float tremRate = mod.chopRate, tremDepth = mod.chopDepth;

    const Rect q = m.reduced (2.0f);

    // The cases are tried in order: with depth, the wave modes draw LFO and wave and the others
    // the histories; without depth, a chopped level draws the gate; otherwise an idle line.
    if (s.d > 0.01 && (displayMode == scrollingWaveform || displayMode == classicView))
    {
        const int n = (int) q.getWidth();
        // Also keeps the division by n from meeting a zero width.
        if (n <= 0)
            return;
        const double amount = juce::jmax (s.d, 0.4);
        const double cy = q.getCentreY();
        Trace lfo (s.k == lfoPulse);
        for (int i = 0; i < n; ++i)
            lfo.add (q.getX() + (float) i,
                     cy - 0.4 * q.getHeight() * (lfoShape (s.k, frac2 (2.0 * ((double) i / n * r + s.anim))) - 0.5) * 2.0
                              * amount);
        stroke (g, lfo.path, 0xf23a9aaa, 1.2f);
        stroke (g, waveTrace (q, 0.42, s.anim, (s.d * 6.0 + 4.0) / n, s.wave), 0x2433dd77, 2.5f, 0xe633dd77, 1.2f);
    }
    else if (s.d > 0.01)
    {
        paintHistory (g, q, s, { showPitch, showLevel, false, true });
    }
    else if (tremolo)
    {
        // The tremolo as a gate pattern between a high and a low level.
        const int n = (int) m.getWidth();
        if (n < 5)
            return;
        const int count = n - 4;
        // Gate cycles across the strip, held inside 3..10: a tremolo rate of 10 gives 6.
        const double c = limit (tremRate * 0.6, 3.0, 10.0);
        const double upper = m.getY() + 0.12 * m.getHeight();
        // The low step drops from the middle at depth 0 to the bottom edge at depth 1; 0.95 puts
        // it at 97.5% of the height.
        const double lower = m.getY() + 0.5 * m.getHeight() * (1.0 + unit (tremDepth));
        Trace gate (true);
        for (int i = 0; i < count; ++i)
            gate.add (m.getX() + 2 + (float) i, frac ((double) i / count * c + s.anim) < 0.5 ? upper : lower);
        stroke (g, gate.path, 0x1a33dd77, 2.5f, 0xb233dd77, 1.0f);
    }
    else
    {
        // The idle line's alpha wavers between 0.20 and 0.24 as anim advances.
        g.setColour (withAlpha (0x33dd77, 0.22 + 0.02 * std::sin (31.0 * s.anim)));
        g.fillRect (Rect (m.getX() + 2.0f, (float) (int) (m.getY() + m.getHeight() / 2.0f), m.getWidth() - 4.0f, 1.0f));
    }
}

void SirenPanel::paintKnobGlow (juce::Graphics& g) const
{
    // The same glow for both send knobs; a knob under 10 pixels wide is skipped.
    for (auto* knob : { delaySendKnob.get(), reverbSendKnob.get() })
    {
        const auto b = knob->getBounds().toFloat();
        if (b.getWidth() < 10.0f)
            continue;
        const float cx = b.getCentreX(), cy = b.getCentreY();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x15ff9800), cx, cy, juce::Colour (0x00d49a1e), cx,
                                                 b.getBottom(), true));
        // The ellipse is 10% wider than the knob and 90% of its height, so the glow spills past
        // the sides.
        g.fillEllipse (cx - 0.55f * b.getWidth(), b.getY(), 1.1f * b.getWidth(), 0.9f * b.getHeight());
    }
}

void SirenPanel::paintSlotToast (juce::Graphics& g)
{
    const juce::uint32 now = platform.millisecondCounter();
    // Subtracting as unsigned and reading the result as signed keeps the test right across a wrap
    // of the millisecond counter: with flashUntil 5 and now 4294967295 the remainder is 6.
    const auto remaining = (juce::int32) (flashUntil - now);
    if (remaining <= 0)
    {
        // Clearing the slot stops paintOverChildren from calling this again.
        flashSlot = -1;
        return;
    }

    // Full strength until the last 350 ms, then a linear fade: 175 ms left gives 0.5.
    const float a = juce::jmin (1.0f, (float) remaining / 350.0f);
    // Slots are shown one-based, so slot 0 reads S1.
    const juce::String text = "S" + juce::String (flashSlot + 1) + "  ASSIGNED";
    const juce::Font font (13.0f, juce::Font::bold);
    const float tw = juce::jmax (font.getStringWidthFloat (text), 86.0f);
    // At least 86 pixels of text plus 34 of padding, centred horizontally, with its bottom 10
    // pixels above the panel's bottom.
    const Rect box (((float) getWidth() - (tw + 34.0f)) / 2.0f, (float) getHeight() - 38.0f, tw + 34.0f, 28.0f);

    g.setColour (withAlpha (0x0e1a0e, 0.92 * a));
    g.fillRoundedRectangle (box, 7.0f);
    g.setColour (withAlpha (0x22dd66, 0.9 * a));
    g.drawRoundedRectangle (box, 7.0f, 1.5f);
    g.setFont (font);
    g.setColour (withAlpha (0xffffff, a));
    g.drawText (text, box, juce::Justification::centred, false);
}

//==============================================================================
juce::PopupMenu SirenPanel::buildDisplayModeMenu() const
{
    juce::PopupMenu menu;
    // Item IDs are not in menu order: the classic view keeps ID 4 but sits after the separator,
    // below the note ladder's 5.
    menu.addItem (1, "Pitch over time", true, displayMode == pitchOverTime);
    menu.addItem (2, "Scrolling waveform", true, displayMode == scrollingWaveform);
    menu.addItem (3, "Split: wave + pitch", true, displayMode == splitView);
    menu.addItem (5, "Note ladder", true, displayMode == noteLadder);
    menu.addSeparator();
    menu.addItem (4, "Classic (original)", true, displayMode == classicView);
    return menu;
}

void SirenPanel::showDisplayModeMenu()
{
    // The SafePointer lets the callback do nothing if the panel is deleted before the menu
    // returns.
    juce::Component::SafePointer<SirenPanel> safe (this);
    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
        localAreaToGlobal (modeButtonArea));
    platform.showMenu (buildDisplayModeMenu(), options, [safe] (int result)
    {
        if (safe != nullptr)
            safe->handleDisplayModeResult (result);
    });
}

void SirenPanel::handleDisplayModeResult (int result)
{
    // Items 1..3 are modes 0..2; items 4 and 5 are the modes of the same number.
    static constexpr int modeOfItem[6] = { -1, pitchOverTime, scrollingWaveform, splitView, classicView, noteLadder };
    // A dismissed menu reports 0 and leaves the mode as it is.
    if (result < 1 || result > 5)
        return;
    displayMode = modeOfItem[result];
    repaint();
}
