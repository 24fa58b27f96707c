// The siren panel's drawing: the screen's display modes and their menu, the note ladder, the
// frequency readout, the collapsed strip, the brand mark, drawing that stays bounded whatever
// the voice holds, and a gallery of every mode for a person to look at.

#include "SirenRig.h"
#include "ui/UiPaint.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/siren/SirenMark.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>

using sirentest::mouseEventOn;
using sirentest::PanelRig;

namespace
{
juce::Image paintPanel (SirenPanel& p)
{
    return uitest::paintInto (p.getWidth(), p.getHeight(), [&p] (juce::Graphics& g) { p.paint (g); });
}

// Ticked item ids of a flat menu.
std::vector<int> ticked (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ids.push_back (it.getItem().itemID);
    return ids;
}

// The voice sounding for a while, the panel ticking along so that its histories fill.
void play (PanelRig& rig, int ticks)
{
    rig.panel->setSirenButtonFromMidi ("siren_trigger", true);
    for (int i = 0; i < ticks; ++i)
    {
        rig.host.renderSeconds (0.05);
        rig.panel->timerCallback();
    }
}
} // namespace

TEST (SirenScreen, NoteLadderScale)
{
    const auto s = SirenPanel::NoteScale::of (280.0f, 24.0f);
    EXPECT_NEAR (s.base, 61.18, 0.01);
    EXPECT_EQ (s.lo, 60);
    EXPECT_EQ (s.hi, 87);
    EXPECT_EQ (s.range, 27.0);

    juce::StringArray labels;
    for (int m = s.lo; m <= s.hi; ++m)
        if (m % 12 == 0 || m % 12 == 9)
            labels.add (SirenPanel::noteName (m));
    EXPECT_EQ (labels, juce::StringArray ({ "C4", "A4", "C5", "A5", "C6" }));

    // The rung at the bottom note lies on the bottom edge, the top one on the top edge.
    const juce::Rectangle<float> r (10.0f, 20.0f, 100.0f, 54.0f);
    EXPECT_FLOAT_EQ (s.yOf (60, r), 74.0f);
    EXPECT_FLOAT_EQ (s.yOf (87, r), 20.0f);

    // A sweep of no depth still spans two notes; hostile values keep the rungs to a few dozen.
    EXPECT_EQ (SirenPanel::NoteScale::of (440.0f, 0.0f).range, 3.0);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (auto [pitch, depth] : { std::pair { 280.0f, 1.0e9f }, { nan, nan }, { inf, inf }, { -inf, -inf },
                                 { 1.0e30f, 24.0f }, { 0.0f, 24.0f } })
    {
        const auto h = SirenPanel::NoteScale::of (pitch, depth);
        EXPECT_TRUE (std::isfinite (h.base) && std::isfinite (h.top)) << pitch << " " << depth;
        EXPECT_LE (h.hi - h.lo, 60) << pitch << " " << depth;
        EXPECT_GE (h.range, 2.0);
    }
}

TEST (SirenScreen, NoteNamesAndFrequencyText)
{
    const struct { int note; const char* name; } notes[] = {
        { 60, "C4" }, { 69, "A4" }, { 61, "C#4" }, { 0, "C-1" }, { 127, "G9" }, { 11, "B-1" },
    };
    for (const auto& n : notes)
        EXPECT_EQ (SirenPanel::noteName (n.note), n.name);

    const struct { float hz; const char* text; } readouts[] = {
        { 999.6f, "1000 Hz" }, { 1000.0f, "1.0 kHz" }, { 1234.5f, "1.2 kHz" }, { 2345.0f, "2.3 kHz" },
        { 440.4f, "440 Hz" },  { 0.0f, "0 Hz" },       { 27.5f, "28 Hz" },
        { std::numeric_limits<float>::quiet_NaN(), "0 Hz" }, { std::numeric_limits<float>::infinity(), "0 Hz" },
    };
    for (const auto& r : readouts)
        EXPECT_EQ (SirenPanel::frequencyText (r.hz), r.text) << r.hz;
}

TEST (SirenScreen, AccentBarAlphaRoundsHalvesToEven)
{
    const auto gated = SirenPanel::accentBarColours (true);
    const auto idle = SirenPanel::accentBarColours (false);
    EXPECT_EQ (gated.first.getARGB(), 0xd9e5201cu);
    EXPECT_EQ (gated.second.getARGB(), 0x577a0e0au);
    EXPECT_EQ (idle.first.getARGB(), 0x4ce5201cu); // 255 x 0.3 = 76.5 -> 76
    EXPECT_EQ (idle.second.getARGB(), 0x1f7a0e0au);
}

TEST (SirenScreen, ModeButtonAndMenu)
{
    PanelRig rig;
    rig.place (true);
    auto& p = *rig.panel;
    EXPECT_EQ (p.displayMode, SirenPanel::splitView);

    const auto img = paintPanel (p);
    EXPECT_EQ (p.modeButtonArea, juce::Rectangle<int> (1392, 51, 20, 13));
    const auto arrow = img.getPixelAt (1402, 56); // inside the drawn triangle
    EXPECT_GT (arrow.getGreen(), 150);
    EXPECT_LT (arrow.getRed(), 120);

    // Any mouse button in the button opens the menu; the current mode is the one ticked.
    p.mouseDown (mouseEventOn (p, { 1395.0f, 55.0f }, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (rig.platform.menus.size(), 1u);
    EXPECT_EQ (ticked (rig.platform.menus.back().menu), std::vector<int> { 3 });

    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (rig.platform.menus.back().menu); it.next();)
        items.add (it.getItem().isSeparator ? "---" : juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_EQ (items, juce::StringArray ({ "1 Pitch over time", "2 Scrolling waveform", "3 Split: wave + pitch",
                                           "5 Note ladder", "---", "4 Classic (original)" }));

    const struct { int item, mode; } results[] = { { 4, 4 }, { 0, 4 }, { 1, 0 }, { 2, 1 }, { 5, 5 }, { 3, 2 }, { 6, 2 } };
    for (const auto& r : results)
    {
        rig.platform.choose (r.item);
        EXPECT_EQ (p.displayMode, r.mode) << r.item;
    }
    p.handleDisplayModeResult (4);
    EXPECT_EQ (ticked (p.buildDisplayModeMenu()), std::vector<int> { 4 });

    // Outside the button nothing opens; collapsed there is no button at all.
    p.mouseDown (mouseEventOn (p, { 1391.0f, 55.0f }));
    EXPECT_EQ (rig.platform.menus.size(), 1u);
    rig.place (false);
    paintPanel (p);
    EXPECT_TRUE (p.modeButtonArea.isEmpty());
    p.mouseDown (mouseEventOn (p, { 1395.0f, 36.0f })); // below the marker zone
    EXPECT_EQ (rig.platform.menus.size(), 1u);

    // A result that arrives after the panel is gone is dropped.
    auto done = rig.platform.menus.back().done;
    rig.panel.reset();
    done (1);
}

TEST (SirenScreen, BrandMarkIsDrawnOnce)
{
    const auto& mark = SirenMarkData::image();
    EXPECT_EQ (&mark, &SirenMarkData::image());
    EXPECT_EQ (mark.getWidth(), 128);
    EXPECT_EQ (mark.getHeight(), 128);
    EXPECT_EQ (mark.getPixelAt (0, 0).getAlpha(), 0);      // round, on a clear ground
    EXPECT_EQ (mark.getPixelAt (64, 3).getAlpha(), 255);   // the outer ring
    uitest::writePng (mark, uitest::testOutputDir ("gallery").getChildFile ("siren_mark.png"));

    // Scaled into the header at the left, the wordmark beside it.
    PanelRig rig;
    rig.place (true);
    const auto img = paintPanel (*rig.panel);
    EXPECT_GT (img.getPixelAt (27, 7).getRed(), 150); // the ring's red top, 30 px high from y 6
}

//==============================================================================
TEST (SirenScreen, CollapsedStripFaintLineWhenNothingModulates)
{
    // The transistor sweep switched off, or the classic engine with no depth and no tremolo.
    for (int engine : { 1, 0 })
    {
        SCOPED_TRACE (engine);
        PanelRig rig;
        rig.place (false);
        auto& s = rig.synth();
        s.setEngine (engine);
        s.ruRoute.store (RuvoPanel::routeOff);
        s.modDepth.store (0.0f);
        s.active.store (true);
        ASSERT_EQ (rig.panel->miniDisplayArea, juce::Rectangle<int> (288, 6, 735, 28));

        const auto img = paintPanel (*rig.panel);
        const auto lineColour = img.getPixelAt (600, 20);
        const auto fill = img.getPixelAt (600, 14);
        EXPECT_EQ (uitest::channelDistance (fill, juce::Colour (0xff020604)), 0);
        EXPECT_EQ (uitest::channelDistance (img.getPixelAt (600, 26), fill), 0);
        // 0x33dd77 at alpha 0.22 over the strip's fill.
        EXPECT_NEAR (lineColour.getGreen(), 6 + (0xdd - 6) * 0.22, 3.0);
        EXPECT_NEAR (lineColour.getRed(), 2 + (0x33 - 2) * 0.22, 3.0);
    }
}

TEST (SirenScreen, CollapsedStripTracesWhatIsModulated)
{
    // Level history at 0.5, pitch history at 0.9: Q is (290, 8, 731, 24), so the level area
    // reaches y 20 and the pitch trace runs at y 10.4. The gate pattern's lower step lies at y 33
    // or below (for a depth of 0.95), its upper one at y 9.
    enum Drawn { pitchOnly, levelOnly, pitchAndLevel, gatePattern };
    const struct
    {
        const char* what;
        int engine;
        int route;
        float ruDepth;
        int classicFlags;
        Drawn drawn;
    } cases[] = {
        { "transistor, triangle sweep", 1, RuvoPanel::routeTriangle, 24.0f, SirenPanel::modToAmp, pitchOnly },
        { "transistor, square sweep", 1, RuvoPanel::routeSquare, 24.0f, SirenPanel::modToAmp, pitchOnly },
        { "transistor, both", 1, RuvoPanel::routeBoth, 24.0f, SirenPanel::modToAmp, pitchOnly },
        { "transistor, square clock chopping the level", 1, RuvoPanel::routeSquare, 0.1f, SirenPanel::modToPitch,
          gatePattern },
        { "classic, level", 0, RuvoPanel::routeTriangle, 24.0f, SirenPanel::modToAmp, levelOnly },
        { "classic, pitch", 0, RuvoPanel::routeTriangle, 24.0f, SirenPanel::modToPitch, pitchOnly },
        { "classic, nothing named", 0, RuvoPanel::routeTriangle, 24.0f, 0, pitchOnly },
        { "classic, both", 0, RuvoPanel::routeTriangle, 24.0f, SirenPanel::modToPitch | SirenPanel::modToAmp,
          pitchAndLevel },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig rig;
        rig.place (false);
        auto& s = rig.synth();
        auto& p = *rig.panel;
        s.setEngine (c.engine);
        s.ruRoute.store (c.route);
        s.ruDepth.store (c.ruDepth);
        s.ruRate.store (8.0f);
        s.modDestFlags.store (c.classicFlags);
        s.modDepth.store (24.0f);
        s.active.store (true);
        std::fill (std::begin (p.levelHistory), std::end (p.levelHistory), 0.5f);
        std::fill (std::begin (p.pitchHistory), std::end (p.pitchHistory), 0.9f);

        const auto img = paintPanel (p);
        const auto fill = juce::Colour (0xff020604);
        const bool areaFilled = uitest::channelDistance (img.getPixelAt (600, 27), fill) > 10;
        const bool pitchTraced = uitest::channelDistance (img.getPixelAt (600, 10), fill) > 40;
        EXPECT_EQ (areaFilled, c.drawn == levelOnly || c.drawn == pitchAndLevel);
        EXPECT_EQ (pitchTraced, c.drawn == pitchOnly || c.drawn == pitchAndLevel);

        int gateSteps = 0;
        for (int x = 300; x < 1010; ++x)
            gateSteps += img.getPixelAt (x, 9).getGreen() > 120 && img.getPixelAt (x + 1, 9).getGreen() <= 120 ? 1 : 0;
        EXPECT_EQ (gateSteps >= 3, c.drawn == gatePattern) << gateSteps;
    }
}

TEST (SirenScreen, NoteLadderNamesTheNoteTheReadoutShows)
{
    // The transistor's default sweep, 250 Hz and 17.5 st: the ladder runs from note 58 to 78.
    // The classic fields (150 Hz, 24 st) left as the panel's construction writes them.
    const struct
    {
        float running;
        const char* note;
        const char* readout;
    } cases[] = { { 527.0f, "C5", "527 Hz" }, { 650.0f, "E5", "650 Hz" }, { 300.0f, "D4", "300 Hz" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.running);
        PanelRig rig;
        rig.place (true);
        auto& s = rig.synth();
        auto& p = *rig.panel;
        s.ruPitch.store (250.0f);
        s.ruDepth.store (17.5f);
        p.handleDisplayModeResult (5);
        s.active.store (true);
        s.envLevel.store (1.0f);
        s.currentFreq.store (c.running);
        for (int i = 0; i < 40; ++i)
            p.timerCallback();

        const auto scale = SirenPanel::NoteScale::ofPlayingEngine (s);
        const double shown = p.pitchHistory[255] * (scale.top - scale.base) + scale.base;
        EXPECT_EQ (SirenPanel::noteName ((int) std::round (shown)), c.note);
        EXPECT_EQ (SirenPanel::frequencyText (s.currentFreq.load()), c.readout);

        // The now dot sits on that note's height, below the sweep's top line.
        const auto d = p.displayArea.toFloat();
        const juce::Rectangle<float> t (d.getX() + 2.0f, d.getY() + 4.0f, d.getWidth() - 4.0f, d.getHeight() - 8.0f);
        const double expectedY = scale.yOf (12.0 * std::log2 (c.running / 440.0) + 69.0, t);
        const auto img = paintPanel (p);
        double sum = 0.0;
        int rows = 0;
        for (int y = (int) t.getY(); y < (int) t.getBottom(); ++y)
        {
            const auto px = img.getPixelAt ((int) t.getRight() - 1, y);
            if (px.getRed() > 150 && px.getGreen() > 200 && px.getBlue() > 170)
            {
                sum += y + 0.5;
                ++rows;
            }
        }
        ASSERT_GT (rows, 0) << "no now dot";
        EXPECT_NEAR (sum / rows, expectedY, 1.5);
        EXPECT_GT (sum / rows, scale.yOf (scale.top, t) + 3.0) << "pinned to the top line";

        if (c.running == 527.0f)
        {
            DeckhallLookAndFeel lnf;
            p.setLookAndFeel (&lnf);
            EXPECT_TRUE (uitest::writePng (uitest::snapshot (p), uitest::testOutputDir ("gallery").getChildFile (
                                                                     "siren_note_ladder_527hz.png")));
            p.setLookAndFeel (nullptr);
        }
    }
}

TEST (SirenScreen, SilentPreviewIsDrawnAgainWhenWhatItShowsChanges)
{
    using sirentest::RepaintRecorder;

    const struct
    {
        const char* what;
        std::function<void (SirenPanel&)> before, change;
    } cases[] = {
        { "SHAPE from 0.47 to 0.08",
          [] (SirenPanel& p) { p.ruvoPanel->shapeKnob->slider.setValue (0.47, juce::sendNotificationSync); },
          [] (SirenPanel& p) { p.ruvoPanel->shapeKnob->slider.setValue (0.08, juce::sendNotificationSync); } },
        { "the next factory sound by the arrow", [] (SirenPanel&) {},
          [] (SirenPanel& p) { p.nextPresetButton.onClick(); } },
        { "the route from square to triangle", [] (SirenPanel& p) { p.ruvoPanel->selectRoute (RuvoPanel::routeSquare); },
          [] (SirenPanel& p) { p.ruvoPanel->selectRoute (RuvoPanel::routeTriangle); } },
        { "DEPTH", [] (SirenPanel&) {},
          [] (SirenPanel& p) { p.ruvoPanel->depthKnob->slider.setValue (40.0, juce::sendNotificationSync); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig rig;
        rig.place (true);
        auto& p = *rig.panel;
        p.setVisible (true);
        auto& recorder = RepaintRecorder::installOn (p);
        c.before (p);
        p.timerCallback();
        p.timerCallback();
        recorder.areas.clear();

        // Silent and unchanged: the tick asks for nothing.
        p.timerCallback();
        EXPECT_TRUE (recorder.areas.isEmpty()) << recorder.areas.getBounds().toString();

        const auto shown = paintPanel (p).getClippedImage (p.displayArea);
        c.change (p);
        recorder.areas.clear();
        p.timerCallback();
        EXPECT_TRUE (recorder.areas.containsRectangle (p.displayArea)) << recorder.areas.getBounds().toString();
        EXPECT_FALSE (uitest::sameImage (shown, paintPanel (p).getClippedImage (p.displayArea)))
            << "the preview itself does not change";

        recorder.areas.clear();
        p.timerCallback();
        EXPECT_TRUE (recorder.areas.isEmpty()) << "asked again with nothing changed";
    }
}

// Silent, the screen previews the sweep the engine will play. With the sweep OFF the pitch holds:
// the sweep trace is one flat line at the preview's base, in every display mode. The pulse routes
// (SQ, BOTH) step between two heights and the triangle climbs. BELLS ONE: a shallow square sweep.
TEST (SirenScreen, SilentPreviewHoldsThePitchWhileTheSweepIsOff)
{
    // Where the sweep trace is told from what else the screen draws: drawn alone (modes 0 and 5)
    // it is the brightest thing there; under the wave (modes 1, 2 and 4) it is the only blue-green
    // one. Both measured against the screen's own dark fill.
    const auto alone = [] (juce::Colour c, juce::Colour fill) { return c.getGreen() - fill.getGreen() > 40; };
    const auto underWave = [] (juce::Colour c, juce::Colour fill)
    {
        const int green = c.getGreen() - fill.getGreen(), blue = c.getBlue() - fill.getBlue();
        return green > 8 && blue > 0.8 * green;
    };

    const struct
    {
        int item;       // display-mode menu item
        bool withWave;  // the wave is drawn over the sweep
    } modes[] = { { 1, false }, { 2, true }, { 3, true }, { 4, true }, { 5, false } };
    const struct
    {
        const char* what;
        int route;
        bool steady;
    } routes[] = {
        { "OFF", RuvoPanel::routeOff, true },
        { "SQ", RuvoPanel::routeSquare, false },
        { "BOTH", RuvoPanel::routeBoth, false },
        { "TRI", RuvoPanel::routeTriangle, false },
    };

    for (const auto& mode : modes)
        for (const auto& route : routes)
        {
            SCOPED_TRACE (juce::String ("menu item ") + juce::String (mode.item) + ", route " + route.what);
            PanelRig rig;
            rig.place (true);
            auto& p = *rig.panel;
            p.applyRuvoFactory (1);
            ASSERT_EQ (p.presetButton.getButtonText(), "BELLS ONE");
            p.ruvoPanel->selectRoute (route.route);
            p.handleDisplayModeResult (mode.item);
            ASSERT_FALSE (rig.synth().active.load());

            const auto img = paintPanel (p);
            const auto fill = img.getPixelAt (p.displayArea.getX() + 3, p.displayArea.getY() + 3);
            ASSERT_LT (fill.getGreen(), 20) << "the screen's dark fill";

            // The rows the trace crosses in the left 60 % of the preview (clear of the mode button
            // and the readout), each counted once it holds five of its pixels.
            const juce::Rectangle<float> preview = p.displayArea.toFloat().reduced (6.0f, 5.0f);
            const float base = mode.item == 3 ? preview.getY() + 0.3f * preview.getHeight() - 2.0f : preview.getBottom();
            int top = 1 << 20, bottom = -1;
            for (int y = p.displayArea.getY() + 1; y < p.displayArea.getBottom() - 1; ++y)
            {
                int hits = 0;
                for (int x = (int) preview.getX() + 2; x < (int) (preview.getX() + 0.6f * preview.getWidth()); ++x)
                {
                    const auto c = img.getPixelAt (x, y);
                    hits += (mode.withWave ? underWave (c, fill) : alone (c, fill)) ? 1 : 0;
                }
                if (hits >= 5)
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
            }
            ASSERT_GE (bottom, 0) << "no sweep trace found";
            if (route.steady)
            {
                EXPECT_LE (bottom - top, 1) << "a flat line, rows " << top << " to " << bottom;
                EXPECT_NEAR (bottom, base, 1.0) << "at the preview's base";
            }
            else
            {
                EXPECT_GE (bottom - top, 4) << "a sweep, rows " << top << " to " << bottom;
            }
        }
}

TEST (SirenScreen, PreviewWhileSilentTraceWhileSounding)
{
    PanelRig rig;
    rig.place (true);
    auto& p = *rig.panel;
    for (int mode : { 0, 1, 2, 4, 5 })
    {
        SCOPED_TRACE (mode);
        p.handleDisplayModeResult (mode == 0 ? 1 : mode == 1 ? 2 : mode == 2 ? 3 : mode);
        rig.synth().active.store (false);
        rig.synth().envLevel.store (0.0f);
        const auto silent = paintPanel (p);
        rig.synth().active.store (true);
        const auto sounding = paintPanel (p);
        EXPECT_FALSE (uitest::sameImage (silent, sounding));

        // Something green is drawn on the screen either way.
        int lit = 0;
        for (const auto* img : { &silent, &sounding })
            for (int y = p.displayArea.getY(); y < p.displayArea.getBottom(); ++y)
                for (int x = p.displayArea.getX(); x < p.displayArea.getRight(); x += 3)
                    lit += img->getPixelAt (x, y).getGreen() > 90 ? 1 : 0;
        EXPECT_GT (lit, 20);
    }
}

TEST (SirenScreen, DrawingIsBoundedWhateverTheVoiceHolds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    PanelRig rig;
    auto& s = rig.synth();
    auto& p = *rig.panel;

    for (float v : { 1.0e9f, nan, inf, -inf, -1.0e9f, 1.0e-30f })
    {
        SCOPED_TRACE (v);
        for (auto* f : { &s.ruDepth, &s.ruPitch, &s.ruRate, &s.ruPW, &s.modDepth, &s.modRate, &s.tremRate,
                         &s.tremDepth, &s.currentFreq, &s.currentLevel, &s.pitch })
            f->store (v);
        s.lfoWave.store ((int) 1e9);
        s.active.store (true);
        std::fill (std::begin (p.pitchHistory), std::end (p.pitchHistory), v);
        std::fill (std::begin (p.levelHistory), std::end (p.levelHistory), v);
        p.timerCallback();

        for (bool expanded : { true, false })
            for (int item : { 1, 2, 3, 4, 5 })
            {
                rig.place (expanded);
                p.handleDisplayModeResult (item);
                const auto img = paintPanel (p);
                EXPECT_FALSE (uitest::allTransparent (img));
            }
    }
}

//==============================================================================
TEST (SirenScreen, GalleryOfEveryMode)
{
    DeckhallLookAndFeel lnf;
    const auto dir = uitest::testOutputDir ("gallery");

    struct Shot
    {
        const char* name;
        bool expanded;
        int item;      // display-mode menu item
        bool sounding;
        int route;     // transistor sweep route
    };
    const Shot shots[] = {
        { "siren_mode0_pitch_over_time", true, 1, true, 2 },
        { "siren_mode1_scrolling_waveform", true, 2, true, 2 },
        { "siren_mode2_split", true, 3, true, 2 },
        { "siren_mode2_split_pulse", true, 3, true, 1 },
        { "siren_mode4_classic", true, 4, true, 2 },
        { "siren_mode5_note_ladder", true, 5, true, 2 },
        { "siren_mode0_preview", true, 1, false, 1 },
        { "siren_mode1_preview", true, 2, false, 2 },
        { "siren_mode2_preview", true, 3, false, 2 },
        { "siren_mode2_preview_sweep_off", true, 3, false, 0 },
        { "siren_mode4_preview", true, 4, false, 1 },
        { "siren_mode5_preview", true, 5, false, 2 },
        { "siren_collapsed_history", false, 3, true, 2 },
        { "siren_collapsed_wave", false, 2, true, 2 },
        { "siren_collapsed_silent", false, 3, false, 2 },
    };

    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        PanelRig rig;
        rig.panel->setLookAndFeel (&lnf);
        rig.place (shot.expanded);
        rig.panel->handleDisplayModeResult (shot.item);
        rig.synth().ruRoute.store (shot.route);
        rig.panel->ruvoPanel->refresh();
        if (shot.sounding)
            play (rig, 60);
        if (shot.sounding && shot.expanded && shot.item == 3 && shot.route == 2)
            rig.panel->assignCurrentToSlot (0); // with the slot toast

        const auto img = uitest::snapshot (*rig.panel);
        EXPECT_TRUE (uitest::writePng (img, dir.getChildFile (juce::String (shot.name) + ".png")));
        rig.panel->setLookAndFeel (nullptr);
    }

    // The gate pattern of the collapsed strip: the square clock chopping the level.
    PanelRig rig;
    rig.panel->setLookAndFeel (&lnf);
    rig.place (false);
    rig.synth().ruRoute.store (RuvoPanel::routeSquare);
    rig.synth().ruDepth.store (0.0f);
    rig.synth().ruRate.store (8.0f);
    play (rig, 20);
    EXPECT_TRUE (uitest::writePng (uitest::snapshot (*rig.panel), dir.getChildFile ("siren_collapsed_chopped.png")));
    rig.panel->setLookAndFeel (nullptr);
}
