// The transistor engine's panel: knobs and what they write, the route column, the refresh
// that writes nothing, its layout rectangles and its drawing.

#include "ui/UiPaint.h"
#include "SirenRig.h"
#include "support/SoundFields.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/siren/RuvoPanel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace
{
// Every field the panel can write, to compare before and after: the transistor sound, then the
// release and the level.
std::vector<double> voiceFieldsOf (const DubSirenSynth& s)
{
    // Appended after the transistor fields because the panel's decay and volume knobs write these
    // two voice fields as well.
    auto values = testsupport::valuesOf (s);
    values.push_back (s.decay.load());
    values.push_back (s.volume.load());
    return values;
}

// Gives the index of the one selected cell, or -10 minus the count when none or several are lit:
// no cell gives -10 and two give -12, so neither can match a real index from 0 to 3.
int litCells (const RuvoPanel& panel)
{
    int lit = -1, count = 0;
    for (auto* cell : panel.routeCells)
        if (cell->selected)
        {
            lit = cell->index;
            ++count;
        }
    return count == 1 ? lit : -10 - count;
}
} // namespace

TEST (RuvoPanel, KnobsCarryTheirIdsRangesSkewsAndColours)
{
    DubSirenSynth synth;
    RuvoPanel panel (synth);

    // One row per knob: component ID, range, start value, skew, thumb colour and value suffix; a
    // skew of 1.0 marks a linear knob.
    const struct
    {
        KnobComponent* knob;
        const char* id;
        double min, max, start;
        double skew;
        juce::uint32 thumb;
        const char* suffix;
    } knobs[] = {
        { panel.frequencyKnob.get(), "siren_pitch", 40, 2200, 250, 0.386853, 0xff74cc3e, "Hz" },
        { panel.depthKnob.get(), "siren_mod_depth", 0, 44, 17.5, 1.0, 0xff74cc3e, "st" },
        { panel.speedKnob.get(), "siren_rate", 0.03, 30, 1.23, 0.254631, 0xff74cc3e, "Hz" },
        { panel.chargeKnob.get(), "siren_charge", 5, 12000, 100, 0.187071, 0xffcc9020, "ms" },
        { panel.fallKnob.get(), "siren_fall", 5, 12000, 440, 0.187071, 0xffcc9020, "ms" },
        { panel.shapeKnob.get(), "siren_shape", 0.08, 0.97, 0.47, 1.0, 0xffcc9020, "" },
        { panel.toneKnob.get(), "siren_tone", 500, 8000, 4000, 1.0, 0xffcf6418, "Hz" },
        { panel.driveKnob.get(), "siren_drive", 1, 8, 4, 1.0, 0xffcf6418, "" },
        { panel.decayKnob.get(), "siren_decay", 0.01, 5, 0.3, 1.0, 0xffcf6418, "s" },
        { panel.volumeKnob.get(), "siren_volume", 0, 1, 0.7, 1.0, 0xff74cc3e, "" },
    };
    // Every knob also uses the "dots" slider ID, puts its name on top, is a direct child of the
    // panel and has a one-sided skew.
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.id);
        EXPECT_EQ (k.knob->getComponentID(), k.id);
        EXPECT_EQ (k.knob->slider.getComponentID(), "dots");
        EXPECT_TRUE (k.knob->nameOnTop);
        EXPECT_EQ (k.knob->getParentComponent(), &panel);
        EXPECT_EQ (k.knob->slider.getMinimum(), k.min);
        EXPECT_EQ (k.knob->slider.getMaximum(), k.max);
        EXPECT_DOUBLE_EQ (k.knob->slider.getValue(), k.start);
        EXPECT_NEAR (k.knob->slider.getSkewFactor(), k.skew, 1e-6);
        EXPECT_FALSE (k.knob->slider.isSymmetricSkew());
        EXPECT_EQ (k.knob->slider.findColour (juce::Slider::thumbColourId), juce::Colour (k.thumb));
        EXPECT_EQ (k.knob->suffix, k.suffix);
    }

    // The four hold buttons carry their text and ID, and each tooltip starts with "Hold: ".
    const struct { juce::TextButton* b; const char* text; const char* id; } holds[] = {
        { &panel.wailFastButton, "FAST", "siren_wailf" }, { &panel.wailSlowButton, "SLOW", "siren_wails" },
        { &panel.riseButton, "RISE", "siren_rise" },      { &panel.diveButton, "DIVE", "siren_dive" },
    };
    for (const auto& h : holds)
    {
        EXPECT_EQ (h.b->getButtonText(), h.text);
        EXPECT_EQ (h.b->getComponentID(), h.id);
        EXPECT_TRUE (h.b->getTooltip().startsWith ("Hold: "));
    }

    const char* tips[] = { "Sweep off", "Square sweep - hard up/down siren", "Triangle sweep - smooth rise and fall",
                           "Both - square and triangle combined" };
    const char* labels[] = { "OFF", "SQ", "TRI", "BOTH" };
    // Asserted rather than expected, so the indexed loop below never reads past the cells.
    ASSERT_EQ (panel.routeCells.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (panel.routeCells[i]->index, i);
        EXPECT_EQ (panel.routeCells[i]->label, labels[i]);
        EXPECT_EQ (panel.routeCells[i]->getTooltip(), tips[i]);
        EXPECT_EQ (panel.routeCells[i]->getComponentID(), "siren_route");
    }
}

TEST (RuvoPanel, KnobsWriteTheirFields)
{
    DubSirenSynth synth;
    RuvoPanel panel (synth);
    // Decay and volume land in the voice's shared fields; the others land in the ru-prefixed
    // fields; each label shows the value through formatDefault with the knob's suffix.
    const struct { KnobComponent* knob; double value; std::atomic<float>* field; float stored; } cases[] = {
        { panel.frequencyKnob.get(), 1200.0, &synth.ruPitch, 1200.0f },
        { panel.depthKnob.get(), 30.0, &synth.ruDepth, 30.0f },
        { panel.speedKnob.get(), 5.5, &synth.ruRate, 5.5f },
        { panel.shapeKnob.get(), 0.9, &synth.ruPW, 0.9f },
        { panel.toneKnob.get(), 2500.0, &synth.ruTone, 2500.0f },
        { panel.driveKnob.get(), 6.0, &synth.ruDrive, 6.0f },
        { panel.decayKnob.get(), 2.0, &synth.decay, 2.0f },
        { panel.volumeKnob.get(), 0.2, &synth.volume, 0.2f },
    };
    for (const auto& c : cases)
    {
        c.knob->slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.field->load(), c.stored) << c.knob->getComponentID();
        EXPECT_EQ (c.knob->valueLabel.getText(), KnobComponent::formatDefault (c.value, c.knob->suffix));
    }
}

// Either knob stores both fields from the two knobs' current values, so a value written behind the
// panel is overwritten: ruFall 3000 goes back to the fall knob's 440 when charge moves, and
// ruCharge 7 goes back to 800 when fall moves.
TEST (RuvoPanel, ChargeAndFallAreWrittenTogetherFromBothKnobs)
{
    DubSirenSynth synth;
    RuvoPanel panel (synth);
    synth.ruFall.store (3000.0f);
    ASSERT_EQ (panel.fallKnob->slider.getValue(), 440.0);

    panel.chargeKnob->slider.setValue (800.0, juce::sendNotificationSync);
    EXPECT_EQ (synth.ruCharge.load(), 800.0f);
    EXPECT_EQ (synth.ruFall.load(), 440.0f);

    synth.ruCharge.store (7.0f);
    panel.fallKnob->slider.setValue (2000.0, juce::sendNotificationSync);
    EXPECT_EQ (synth.ruCharge.load(), 800.0f);
    EXPECT_EQ (synth.ruFall.load(), 2000.0f);
}

TEST (RuvoPanel, RouteCellsStoreAndReadBack)
{
    DubSirenSynth synth;
    synth.ruRoute.store (3);
    RuvoPanel panel (synth);
    EXPECT_EQ (litCells (panel), 3); // marked from the voice at construction

    // Clicking the cell that is already lit keeps route 1 and still lights exactly one cell.
    panel.routeCells[1]->mouseDown (sirentest::mouseEventOn (*panel.routeCells[1]));
    EXPECT_EQ (synth.ruRoute.load(), 1);
    EXPECT_EQ (litCells (panel), 1);
    panel.routeCells[1]->mouseDown (sirentest::mouseEventOn (*panel.routeCells[1]));
    EXPECT_EQ (synth.ruRoute.load(), 1);
    EXPECT_EQ (litCells (panel), 1);

    // Out-of-range routes show as the nearest end and stay stored as they are.
    const struct { int route; int lit; } cases[] = { { 7, 3 }, { -4, 0 }, { 2, 2 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        // Only refresh reads the route: 7 lights cell 3 and -4 lights cell 0, while the stored
        // value stays as written.
        synth.ruRoute.store (c.route);
        panel.refresh();
        EXPECT_EQ (litCells (panel), c.lit) << c.route;
        EXPECT_EQ (synth.ruRoute.load(), c.route);
    }
}

// Every value is stored outside its knob's range, so refresh has to clamp what it shows while
// leaving the voice untouched.
TEST (RuvoPanel, RefreshShowsTheVoiceAndWritesNothing)
{
    DubSirenSynth synth; // ruDrive 0.5, as before any preset
    synth.ruPitch.store (3000.0f);
    synth.ruCharge.store (2.0f);
    synth.decay.store (9.0f);
    synth.volume.store (0.2f);
    synth.ruRoute.store (7);
    RuvoPanel panel (synth);
    const auto before = voiceFieldsOf (synth);

    panel.refresh();

    EXPECT_EQ (voiceFieldsOf (synth), before);
    // Shown values sit at the range ends: drive 0.5 shows as the minimum 1, pitch 3000 as 2200,
    // charge 2 as 5 and decay 9 as the maximum 5.
    EXPECT_EQ (panel.driveKnob->slider.getValue(), 1.0);
    EXPECT_EQ (panel.frequencyKnob->slider.getValue(), 2200.0);
    EXPECT_EQ (panel.chargeKnob->slider.getValue(), 5.0);
    EXPECT_EQ (panel.decayKnob->slider.getValue(), 5.0);
    EXPECT_NEAR (panel.volumeKnob->slider.getValue(), 0.2, 1e-6);
    // The label follows the clamped knob value, 2200 shown as "2.2k Hz", not the stored 3000.
    EXPECT_EQ (panel.frequencyKnob->valueLabel.getText(), "2.2k Hz");
    EXPECT_EQ (litCells (panel), 3);
    EXPECT_EQ (synth.ruDrive.load(), 0.5f);

    // The engine keeps its value until the knob is moved.
    panel.decayKnob->slider.setValue (2.5, juce::sendNotificationSync);
    EXPECT_EQ (synth.decay.load(), 2.5f);
}

TEST (RuvoPanel, LayoutAtTheSirenPanelsBoundsAndTheNarrowExample)
{
    DubSirenSynth synth;
    RuvoPanel panel (synth);

    // Each case gives the panel size, knob width, height and top, the nine knob x positions, the
    // caption width, the route column, and its cell x, width and four tops.
    struct Case
    {
        int w, h;
        int kw, kh, y0;
        int knobX[9];
        int captionW;
        juce::Rectangle<int> routeArea;
        int cellX, cellW, cellY[4];
    };
    // At 966 wide the knobs are 95 apart in groups of three, with 16 px more between groups (200 +
    // 95 + 16 = 311); each caption spans its group (3 × 95 = 285); cells sit 7 px inside the route
    // column (904 + 7 = 911), 38 wide, starting 2 px below its top and 28 px apart.
    const Case cases[] = {
        { 966, 171, 95, 110, 45, { 10, 105, 200, 311, 406, 501, 612, 707, 802 }, 285, { 904, 45, 52, 108 },
          911, 38, { 47, 75, 103, 131 } },
        { 700, 170, 65, 110, 44, { 12, 77, 142, 223, 288, 353, 434, 499, 564 }, 195, { 638, 44, 52, 108 },
          645, 38, { 46, 74, 102, 130 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        panel.setSize (c.w, c.h);
        KnobComponent* order[9] = { panel.frequencyKnob.get(), panel.depthKnob.get(), panel.speedKnob.get(),
                                    panel.chargeKnob.get(), panel.fallKnob.get(), panel.shapeKnob.get(),
                                    panel.toneKnob.get(), panel.driveKnob.get(), panel.decayKnob.get() };
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ (order[i]->getBounds(), juce::Rectangle<int> (c.knobX[i], c.y0, c.kw, c.kh)) << i;

        // Each caption is a 13 px strip just above the knob row, starting at the first knob of its
        // group.
        EXPECT_EQ (panel.oscillatorCaption, juce::Rectangle<int> (c.knobX[0], c.y0 - 13, c.captionW, 13));
        EXPECT_EQ (panel.contourCaption, juce::Rectangle<int> (c.knobX[3], c.y0 - 13, c.captionW, 13));
        EXPECT_EQ (panel.voiceCaption, juce::Rectangle<int> (c.knobX[6], c.y0 - 13, c.captionW, 13));
        EXPECT_EQ (panel.routeArea, c.routeArea);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel.routeCells[i]->getBounds(), juce::Rectangle<int> (c.cellX, c.cellY[i], c.cellW, 20)) << i;

        // In this layout the checked hold buttons and the volume knob get empty bounds, so they
        // take no space in the row.
        for (juce::Component* hidden : { (juce::Component*) &panel.wailFastButton, (juce::Component*) &panel.diveButton,
                                         (juce::Component*) panel.volumeKnob.get() })
            EXPECT_TRUE (hidden->getBounds().isEmpty());
    }
}

TEST (RuvoPanel, LayoutTooSmallStillGivesEveryKnobAPixel)
{
    DubSirenSynth synth;
    RuvoPanel panel (synth);
    // Zero, too-short and too-narrow sizes: knobs keep at least one pixel and the route column and
    // cells never get negative sizes.
    for (auto size : { juce::Point<int> (40, 30), juce::Point<int> (0, 0), juce::Point<int> (3, 200) })
    {
        panel.setSize (size.x, size.y);
        EXPECT_GE (panel.frequencyKnob->getWidth(), 1);
        EXPECT_GE (panel.decayKnob->getHeight(), 1);
        EXPECT_GE (panel.routeArea.getHeight(), 0);
        for (auto* cell : panel.routeCells)
            EXPECT_GE (cell->getWidth(), 0);
        // Painting a degenerate panel must not fail.
        uitest::snapshot (panel);
    }
}

TEST (RuvoPanel, DrawsBodyCaptionRulesAndLitRoute)
{
    // Held for the test's duration so the panel paints with the shared look and feel.
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    DubSirenSynth synth;
    synth.ruRoute.store (RuvoPanel::routeTriangle);
    RuvoPanel panel (synth);
    panel.setSize (966, 171);
    const auto img = uitest::snapshot (panel);
    uitest::writePng (img, uitest::testOutputDir ("gallery").getChildFile ("ruvo_panel_966x171.png"));

    // The top 7 px stay unpainted; the body is the dark fill.
    EXPECT_EQ (img.getPixelAt (400, 3).getAlpha(), 0);
    // Allows a distance of 2 per channel from the expected body colour.
    EXPECT_LE (uitest::channelDistance (img.getPixelAt (5, 160), juce::Colour (0xff020604)), 2);

    // The OSCILLATOR rule: a faint green line left of the caption at the caption's middle row.
    const auto& cap = panel.oscillatorCaption;
    // The rule is compared with the pixel at the caption's top row in the same column, which has
    // to be at least 20 less green.
    const auto rule = img.getPixelAt (cap.getX() + 12, cap.getCentreY());
    const auto above = img.getPixelAt (cap.getX() + 12, cap.getY());
    EXPECT_GT (rule.getGreen(), above.getGreen() + 20);

    // The lit TRI cell glows in its accent; the unlit SQ cell stays dark.
    // (Sampled beside the glyph, which crosses the cell's centre.)
    const auto lit = img.getPixelAt (panel.routeCells[2]->getX() + 6, panel.routeCells[2]->getBounds().getCentreY());
    const auto dark = img.getPixelAt (panel.routeCells[1]->getX() + 4, panel.routeCells[1]->getY() + 4);
    EXPECT_GT (lit.getGreen(), 100);
    EXPECT_LT (dark.getGreen(), 60);
}

// Each knob that shows a transistor field, found by what refresh() puts on it, spans the
// field's travel: the same range, start and mid-travel as the field's host parameter and what
// its learn target reaches. The route has the cells, not a knob.
TEST (RuvoPanel, EachFieldsKnobSpansItsRowsTravel)
{
    for (const auto& f : transistorFields)
    {
        SCOPED_TRACE (f.name);
        DubSirenSynth synth;
        RuvoPanel panel (synth);
        // Refreshing first records what each knob shows for the voice's starting values.
        panel.refresh();

        std::vector<KnobComponent*> knobs;
        std::vector<double> before;
        for (auto* child : panel.getChildren())
            if (auto* knob = dynamic_cast<KnobComponent*> (child))
            {
                knobs.push_back (knob);
                before.push_back (knob->slider.getValue());
            }

        // A value on the travel that no knob starts at.
        const double shown = f.travel.lo + 0.3125 * (f.travel.hi - f.travel.lo);
        f.voice.set (synth, shown);
        panel.refresh();

        std::vector<KnobComponent*> moved;
        for (size_t k = 0; k < knobs.size(); ++k)
            if (knobs[k]->slider.getValue() != before[k])
                moved.push_back (knobs[k]);

        // A whole field moves no knob.
        if (f.kind == TransistorField::Kind::whole)
        {
            EXPECT_TRUE (moved.empty());
            continue;
        }
        // Exactly one knob may change, so the field is matched to its knob by what it shows, not
        // by name.
        ASSERT_EQ (moved.size(), 1u);
        auto& slider = moved[0]->slider;
        EXPECT_EQ (slider.getMinimum(), f.travel.lo);
        EXPECT_EQ (slider.getMaximum(), f.travel.hi);
        // Compared with the float-rounded value, since the voice stores the field as a float and
        // the knob reads that back.
        EXPECT_DOUBLE_EQ (slider.getValue(), (float) shown);
        // A field with a mid value must reach it at half the knob's travel; one without must have
        // a linear knob.
        if (f.travel.mid > 0.0)
            EXPECT_NEAR (slider.proportionOfLengthToValue (0.5), f.travel.mid, f.travel.mid * 1.0e-9);
        else
            EXPECT_EQ (slider.getSkewFactor(), 1.0);

        // A fresh panel's knob starts at the row's start.
        RuvoPanel fresh (synth);
        for (auto* child : fresh.getChildren())
        {
            auto* knob = dynamic_cast<KnobComponent*> (child);
            if (knob != nullptr && knob->getComponentID() == moved[0]->getComponentID())
            {
                EXPECT_EQ (knob->slider.getValue(), f.travel.start);
            }
        }
    }
}
