// The Tape Character call-out: opened through the panel's seam, its eight knobs over the tape fields.

#include "DelayPanelFixture.h"

namespace
{
using Idx = TapeCharacterContent::KnobIndex;

// Fixture for the Tape Character call-out, built on the echo-panel fixture: `rec.callOuts` holds
// each call-out the panel opens. The helpers open the content, read its eight readouts and
// snapshot the eight tape fields of `delay` that those knobs drive.
class TapeCharacter : public delaytest::EchoPanel
{
protected:
    // Presses the panel button and takes the newest recorded call-out as `TapeCharacterContent`.
    // The reference points into `rec.callOuts`, so it is valid only until that list is cleared.
    TapeCharacterContent& open()
    {
        press (panel->tapeCharacterButton);
        EXPECT_FALSE (rec.callOuts.empty());
        auto* content = dynamic_cast<TapeCharacterContent*> (rec.callOuts.back().get());
        EXPECT_NE (content, nullptr);
        return *content;
    }

    // Value-label texts in knob order, so `shown[Idx::x]` is one knob's readout, and comparing two
    // arrays compares all eight readouts at once.
    static juce::StringArray readouts (const TapeCharacterContent& c)
    {
        juce::StringArray s;
        for (auto& k : c.knobs)
            s.add (k->valueLabel.getText());
        return s;
    }

    // Loads the atomics in the same order as the knobs (drive is `saturation`, head LP is
    // `tapeLPFreq`), so a whole-vector compare shows whether anything was written.
    std::vector<float> tapeFields() const
    {
        return { delay.wowRate.load(), delay.wowDepth.load(), delay.flutterRate.load(), delay.flutterDepth.load(),
                 delay.saturation.load(), delay.tapeLPFreq.load(), delay.sandHRate.load(), delay.sandHDepth.load() };
    }
};
} // namespace

// Two rows of four 148x80 knobs. The first row sits at y 40 under MODULATION and the second at y
// 140 under SATURATION / FILTER. For example, HEAD LP at i 5 gives x (5 % 4) * 148 = 148 and y
// 140.
TEST_F (TapeCharacter, ContentLayoutAndLooks)
{
    auto& c = open();
    EXPECT_EQ (c.getWidth(), 600);
    EXPECT_EQ (c.getHeight(), 220);
    EXPECT_EQ (c.title.getText(), "TAPE CHARACTER");
    EXPECT_EQ (c.title.getBounds(), juce::Rectangle<int> (0, 0, 600, 22));
    EXPECT_EQ (c.modulationLabel.getText(), "MODULATION");
    EXPECT_EQ (c.modulationLabel.getBounds(), juce::Rectangle<int> (0, 26, 600, 14));
    EXPECT_EQ (c.saturationLabel.getText(), "SATURATION / FILTER");
    EXPECT_EQ (c.saturationLabel.getBounds(), juce::Rectangle<int> (0, 126, 600, 14));

    const char* captions[] = { "WOW RATE", "WOW DEPTH", "FLUTTER RATE", "FLUTTER DEPTH",
                               "DRIVE", "HEAD LP", "S+H RATE", "S+H DEPTH" };
    // Upper end of each knob in knob order. HEAD LP's 20000 is why later tests see "20.0k" for
    // larger values.
    const double tops[] = { 3, 2, 15, 0.5, 4, 20000, 20, 500 };
    for (int i = 0; i < 8; ++i)
    {
        auto& k = *c.knobs[(size_t) i];
        EXPECT_EQ (k.nameLabel.getText(), captions[i]);
        EXPECT_EQ (k.getBounds(), juce::Rectangle<int> ((i % 4) * 148, i < 4 ? 40 : 140, 148, 80));
        EXPECT_DOUBLE_EQ (k.slider.getMaximum(), tops[i]);
        EXPECT_TRUE (k.nameOnTop);
        EXPECT_EQ (k.slider.getComponentID(), "dots");
    }
    // HEAD LP is checked for a skew and, with S+H RATE, for its lower end. The 0.1 minimum is why
    // turning S+H RATE to 0 writes 0.1.
    EXPECT_NEAR (c.knobs[Idx::headLP]->slider.getSkewFactor(), 0.444854, 1e-6);
    EXPECT_DOUBLE_EQ (c.knobs[Idx::sandHRate]->slider.getMinimum(), 0.1);
    EXPECT_DOUBLE_EQ (c.knobs[Idx::headLP]->slider.getMinimum(), 1000.0);
}

TEST_F (TapeCharacter, AfterInitShowsTheTapeDefaultsAndKeepsWowAndFlutter)
{
    delay.wowRate = 2.5f;
    delay.flutterDepth = 0.3f;
    // The Init preset result is fed straight to the panel's menu handler. The readouts then show
    // the reset drive, head LP and S+H values, while the wow rate and flutter depth set just
    // before survive.
    panel->handlePresetMenuResult (DelayPanel::itemInit, {});

    const auto shown = readouts (open());
    EXPECT_EQ (shown[Idx::wowRate], "2.50");
    EXPECT_EQ (shown[Idx::flutterDepth], "0.30");
    EXPECT_EQ (shown[Idx::drive], "1.50");
    EXPECT_EQ (shown[Idx::headLP], "4.5k");
    EXPECT_EQ (shown[Idx::sandHRate], "0.10");
    EXPECT_EQ (shown[Idx::sandHDepth], "0.00");
}

TEST_F (TapeCharacter, HeadLowPassRebuildsTheTapeFiltersOncePerChange)
{
    auto& c = open();
    int rebuilds = 0;
    // The hook is replaced to count calls but still rebuilds the filters, so the coefficient check
    // below sees a real rebuild.
    c.rebuildTapeFilters = [&rebuilds, this] { ++rebuilds; delay.updateTapeFilters(); };

    // A value far past the range lands on the knob's 20000 top. That is one change, so one
    // rebuild.
    turn (*c.knobs[Idx::headLP], 1.0e9);
    EXPECT_FLOAT_EQ (delay.tapeLPFreq.load(), 20000.0f);
    EXPECT_EQ (rebuilds, 1);
    EXPECT_EQ (c.knobs[Idx::headLP]->valueLabel.getText(), "20.0k");

    // The rebuilt head filter is the one the echo designs for 20 kHz.
    delay.applyPendingCoefficients();
    using AC = juce::dsp::IIR::ArrayCoefficients<float>;
    // `ArrayCoefficients` holds b0, b1, b2, a0, a1, a2. The filter's stored b0 is normalised by
    // a0, hence `raw[0] / raw[3]`, for the 20 kHz, Q 0.6 design.
    const auto raw = AC::makeLowPass (delaytest::sampleRate, 20000.0f, 0.6f);
    EXPECT_FLOAT_EQ (delay.tapeLPFilter[0].coefficients->getRawCoefficients()[0], raw[0] / raw[3]);

    // A second change rebuilds again, so there is one rebuild per change, not only the first.
    turn (*c.knobs[Idx::headLP], 3000.0);
    EXPECT_EQ (rebuilds, 2);

    // The other seven write their fields and rebuild nothing.
    struct Row { Idx knob; double value; std::atomic<float> DelayProcessor::*field; float expected; };
    // Out-of-range rows show each knob's clamp. Wow depth 5 lands on 2, flutter depth -1 on 0, and
    // S+H rate 0 on 0.1.
    const Row rows[] = {
        { Idx::wowRate, 1.25, &DelayProcessor::wowRate, 1.25f },
        { Idx::wowDepth, 5.0, &DelayProcessor::wowDepth, 2.0f },
        { Idx::flutterRate, 9.0, &DelayProcessor::flutterRate, 9.0f },
        { Idx::flutterDepth, -1.0, &DelayProcessor::flutterDepth, 0.0f },
        { Idx::drive, 3.5, &DelayProcessor::saturation, 3.5f },
        { Idx::sandHRate, 0.0, &DelayProcessor::sandHRate, 0.1f },
        { Idx::sandHDepth, 250.0, &DelayProcessor::sandHDepth, 250.0f },
    };
    for (const auto& row : rows)
    {
        turn (*c.knobs[row.knob], row.value);
        // Streaming the caption names the failing knob in the test output.
        EXPECT_FLOAT_EQ ((delay.*row.field).load(), row.expected) << c.knobs[row.knob]->nameLabel.getText();
    }
    // Still two after seven more changes: only HEAD LP triggers a rebuild.
    EXPECT_EQ (rebuilds, 2);
}

TEST_F (TapeCharacter, ReopeningShowsTheSameValuesAndWritesNothing)
{
    delay.tapeLPFreq = 50000.0f;  // beyond the knob: shown at its end, left alone
    delay.sandHDepth = 42.0f;
    const auto before = tapeFields();

    const auto first = readouts (open());
    // Clearing destroys the first content, which is why `first` is a copied string array and not a
    // reference.
    rec.callOuts.clear();  // closing destroys the content
    const auto second = readouts (open());

    EXPECT_EQ (first, second);
    EXPECT_EQ (first[Idx::headLP], "20.0k");
    // Exact float compare, so even clamping 50000 down to 20000 on open would fail here.
    EXPECT_EQ (tapeFields(), before);
}

// The double-click value is taken from the field when the call-out opens. After moving away to
// 0.5, turning back to it restores 2.25.
TEST_F (TapeCharacter, DoubleClickValueIsTheOpeningValue)
{
    delay.saturation = 2.25f;
    auto& c = open();
    EXPECT_DOUBLE_EQ (c.knobs[Idx::drive]->slider.getDoubleClickReturnValue(), 2.25);
    turn (*c.knobs[Idx::drive], 0.5);
    turn (*c.knobs[Idx::drive], c.knobs[Idx::drive]->slider.getDoubleClickReturnValue());
    EXPECT_FLOAT_EQ (delay.saturation.load(), 2.25f);
}

TEST_F (TapeCharacter, ContentOutlivesThePanel)
{
    auto& c = open();
    // With the panel gone, a knob turn still reaches `delay`.
    panel.reset();
    turn (*c.knobs[Idx::drive], 3.0);
    EXPECT_FLOAT_EQ (delay.saturation.load(), 3.0f);
}

TEST_F (TapeCharacter, OpensAtTheInterfaceScale)
{
    // The editor scales its content with a transform; the call-out is a window of its own and has
    // to take that scale itself. The box the framework builds around the content then grows with
    // it, bubble border included.
    layOut (752, 170, true);
    // Box width at scale 1, the base for the other scales.
    int boxWidthAt100 = 0;

    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // A fresh transformed parent per pass. The panel is removed at the end of each pass so the
        // next parent can take it.
        juce::Component editorContent;
        editorContent.setBounds (0, 0, 752, 170);
        editorContent.setTransform (juce::AffineTransform::scale (scale));
        editorContent.addAndMakeVisible (*panel);

        rec.callOuts.clear();
        press (panel->tapeCharacterButton);
        // The list was cleared just before, so exactly one call-out means this press made it.
        ASSERT_EQ (rec.callOuts.size(), 1u);
        auto& content = *rec.callOuts.back();
        // The content keeps its own 600 width; the scale shows only in the area the box sees.
        EXPECT_EQ (content.getWidth(), 600);

        juce::Component desk;
        desk.setBounds (0, 0, 4000, 3000);
        {
            // The box is built against a large desk at a small target. The inner scope destroys it
            // before the next pass clears the content.
            juce::CallOutBox box (content, { 1500, 100, 120, 20 }, &desk);
            const auto shown = box.getLocalArea (&content, content.getLocalBounds());
            // For example, at 1.5 the box sees 900 by 330.
            EXPECT_EQ (shown.getWidth(), juce::roundToInt (600.0f * scale));
            EXPECT_EQ (shown.getHeight(), juce::roundToInt (220.0f * scale));
            if (scale == 1.0f)
                boxWidthAt100 = box.getWidth();
            else
                EXPECT_NEAR (box.getWidth(), boxWidthAt100 * scale, 2.0);
        }
        editorContent.removeChildComponent (panel.get());
    }
}
