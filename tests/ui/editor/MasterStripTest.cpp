// The siren level strip: layout, the level readout, following the engine and the peak meter.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"
#include "ui/editor/MasterStrip.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
// Fixture: a strip built on a real AudioEngine whose level is read from engineLevel and written to
// stored, so each test sets what the strip reads and sees every level it writes.
struct LevelStrip : ::testing::Test
{
    AudioEngine engine;
    MasterStrip strip { engine };
    float engineLevel = 0.75f;
    std::vector<float> stored;

    void SetUp() override
    {
        // With the timer stopped, each test drives the strip by calling timerCallback itself, so
        // the number of ticks, and with it the peak decay, is exactly what the test performs.
        strip.stopTimer();
        strip.getLevel = [this] { return engineLevel; };
        strip.setLevel = [this] (float v) { stored.push_back (v); };
    }

    juce::Slider& slider() { return strip.levelKnob->slider; }
};
} // namespace

TEST_F (LevelStrip, KnobAndMeterGeometry)
{
    strip.setSize (80, 216);
    // At 216 high the knob fills the lower 96 rows from y 116 and the meter the 96 rows from y 16,
    // both 66 wide and inset by 7.
    EXPECT_EQ (strip.levelKnob->getBounds(), juce::Rectangle<int> (7, 116, 66, 96));
    EXPECT_EQ (strip.meterArea, juce::Rectangle<int> (7, 16, 66, 96));

    // With too little height the knob gets empty bounds and the meter is laid out alone, 64 by 22
    // at (8, 15).
    strip.setSize (80, 40);
    EXPECT_TRUE (strip.levelKnob->getBounds().isEmpty());
    EXPECT_EQ (strip.meterArea, juce::Rectangle<int> (8, 15, 64, 22));

    strip.setSize (80, 139);
    EXPECT_TRUE (strip.levelKnob->getBounds().isEmpty()) << "below 140 only the meter shows";
}

TEST_F (LevelStrip, KnobIdentityAndReadout)
{
    EXPECT_EQ (strip.levelKnob->getComponentID(), "siren_volume");
    EXPECT_EQ (slider().getComponentID(), "dots");
    // -2.5 dB is how a gain of 0.75 reads: 20 x log10 (0.75) is about -2.50, shown with one
    // decimal.
    EXPECT_EQ (strip.levelKnob->valueLabel.getText(), "-2.5 dB");

    // 0.001 is the lowest gain given a number (-60.0 dB). 0.0005, about -66 dB, reads -inf just as
    // zero and NaN do.
    const struct { double v; const char* text; } cases[] = {
        { 0.0, "-inf" }, { 0.0005, "-inf" }, { 0.001, "-60.0 dB" }, { 0.5, "-6.0 dB" }, { 1.0, "0.0 dB" },
        { std::numeric_limits<double>::quiet_NaN(), "-inf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MasterStrip::levelText (c.v), c.text) << c.v;
}

TEST_F (LevelStrip, TurningTheKnobStoresTheLevel)
{
    // A synchronous notification stores at once and in order, so two moves give exactly two stored
    // values, and the readout follows the last one: 0.5 reads -6.0 dB.
    slider().setValue (0.0, juce::sendNotificationSync);
    slider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (stored, (std::vector<float> { 0.0f, 0.5f }));
    EXPECT_EQ (strip.levelKnob->valueLabel.getText(), "-6.0 dB");
}

TEST_F (LevelStrip, FollowsTheEngineButNotWhileDraggedNorForTinyChanges)
{
    engineLevel = 0.3f;
    strip.timerCallback();
    EXPECT_NEAR (slider().getValue(), 0.3, 1e-6);
    EXPECT_TRUE (stored.empty()) << "following never writes back";

    // A change of 0.0009 is too small to move the knob, which stays at 0.3.
    engineLevel = 0.3009f;
    strip.timerCallback();
    EXPECT_NEAR (slider().getValue(), 0.3, 1e-6);

    slider().mouseDown (editortest::mouseEvent (slider()));
    ASSERT_TRUE (strip.levelKnobHeld());
    engineLevel = 0.9f;
    strip.timerCallback();
    EXPECT_NEAR (slider().getValue(), 0.3, 1e-6) << "a drag keeps the knob under the hand";

    slider().mouseUp (editortest::mouseEvent (slider()));
    strip.timerCallback();
    EXPECT_NEAR (slider().getValue(), 0.9, 1e-6);
}

TEST_F (LevelStrip, PeaksFallBy082PerTick)
{
    // After the meters drop to zero, the second tick leaves each peak at its first reading times
    // 0.82, that is 0.41 and 0.205.
    engine.meterL.store (0.5f);
    engine.meterR.store (0.25f);
    strip.timerCallback();
    engine.meterL.store (0.0f);
    engine.meterR.store (0.0f);
    strip.timerCallback();
    EXPECT_FLOAT_EQ (strip.peakL, 0.5f * 0.82f);
    EXPECT_FLOAT_EQ (strip.peakR, 0.25f * 0.82f);
}

TEST_F (LevelStrip, FullScaleLightsFifteenOfSeventeenSegments)
{
    DeckhallLookAndFeel lnf;
    strip.setLookAndFeel (&lnf);
    strip.setSize (80, 216);

    // Bars of 85 pixels: 17 segments of 5. A segment counts as lit when two of its rows differ
    // from the unlit fill (a scale rule may cross one row).
    const auto litSegments = [&] (float peak)
    {
        strip.peakL = peak;
        const auto img = uitest::snapshot (strip);
        int lit = 0;
        // Meter top 16 plus height 96 gives the bottom row 112. Segment i spans the 5 rows above
        // bottom - 5i, and its rows top+1 and top+2 are sampled at x 17.
        const int bottom = 16 + 96;
        for (int i = 0; i < 17; ++i)
        {
            const int top = bottom - (i + 1) * 5;
            const juce::Colour unlit (0xff12100b);
            if (img.getPixelAt (7 + 2 + 8, top + 1) != unlit && img.getPixelAt (7 + 2 + 8, top + 2) != unlit)
                ++lit;
        }
        return lit;
    };

    EXPECT_EQ (litSegments (1.0f), 15);
    EXPECT_EQ (litSegments (0.001f), 0) << "-60 dB lights nothing";
    EXPECT_EQ (litSegments (std::numeric_limits<float>::quiet_NaN()), 0);
    // lnf is a local object, so the strip has to let go of it before it is destroyed at the end of
    // the test.
    strip.setLookAndFeel (nullptr);
}
