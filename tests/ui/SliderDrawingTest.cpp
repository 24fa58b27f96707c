// Rotary knob drawing: guards, the two scales, the pointer, the learn glow and the disabled veil,
// checked on the pixels painted into an image.

#include "UiPaint.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
using juce::Colour;

// A 200 x 200 slider area drawn in the middle of a 340 x 340 image, so that the glow and veil,
// which reach past the slider's own bounds, stay inside the picture.
constexpr int imageSize = 340;
constexpr int area = 200;
constexpr int offset = (imageSize - area) / 2;
constexpr float cx = imageSize / 2.0f, cy = imageSize / 2.0f;
constexpr float R = 0.63f * area * 0.5f;
constexpr float F = 0.82f * R;
constexpr float S = 1.511f * R;

class SliderDrawing : public ::testing::Test
{
protected:
    DeckhallLookAndFeel lnf;
    juce::Component parent;
    juce::Slider slider;

    void SetUp() override
    {
        slider.setLookAndFeel (&lnf);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setSize (area, area);
        parent.addAndMakeVisible (slider);
    }

    void TearDown() override
    {
        DeckhallLookAndFeel::midiLearnActive = false;
        DeckhallLookAndFeel::learnArmedComponent = nullptr;
        DeckhallLookAndFeel::isMidiMapped = nullptr;
        DeckhallLookAndFeel::paintClock = nullptr;
        slider.setLookAndFeel (nullptr);
    }

    float startAngle() const { return slider.getRotaryParameters().startAngleRadians; }
    float endAngle() const { return slider.getRotaryParameters().endAngleRadians; }

    juce::Image draw (float pos, int w = area, int h = area)
    {
        return uitest::paintInto (imageSize, imageSize, [&] (juce::Graphics& g)
        {
            lnf.drawRotarySlider (g, (imageSize - w) / 2, (imageSize - h) / 2, w, h, pos,
                                  startAngle(), endAngle(), slider);
        });
    }

    static Colour at (const juce::Image& img, float angle, float radius)
    {
        return img.getPixelAt (juce::roundToInt (cx + radius * std::sin (angle)),
                               juce::roundToInt (cy - radius * std::cos (angle)));
    }

    // The brightest pixel (by its strongest colour channel) within one pixel of a point.
    static Colour brightestNear (const juce::Image& img, float angle, float radius)
    {
        const int px = juce::roundToInt (cx + radius * std::sin (angle));
        const int py = juce::roundToInt (cy - radius * std::cos (angle));
        Colour best;
        int bestLevel = -1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const auto c = img.getPixelAt (px + dx, py + dy);
                const int level = juce::jmax ((int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
                if (level > bestLevel)
                {
                    bestLevel = level;
                    best = c;
                }
            }
        return best;
    }

    // Lit state of each of the 33 scale ticks, read halfway along the minor tick length.
    std::vector<bool> litTicks (const juce::Image& img, int threshold = 150)
    {
        std::vector<bool> lit;
        for (int i = 0; i <= 32; ++i)
        {
            const float a = startAngle() + (float) i / 32.0f * (endAngle() - startAngle());
            const auto c = brightestNear (img, a, 1.2f * R);
            lit.push_back (juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) > threshold);
        }
        return lit;
    }

    static std::vector<bool> ticksLitBetween (int first, int last)
    {
        std::vector<bool> v (33, false);
        for (int i = first; i <= last; ++i)
            v[(size_t) i] = true;
        return v;
    }
};

TEST_F (SliderDrawing, AreasTooSmallOrTooLargeDrawNothingAtAll)
{
    // Learn glow on and the knob disabled, so that nothing could be drawn by accident either.
    DeckhallLookAndFeel::midiLearnActive = true;
    parent.setEnabled (false);

    const struct { int w, h; bool drawn; } cases[] = {
        { 2, 100, false }, { 100, 2, false }, { 8, 8, false }, { 8, 200, false }, { 200, 8, false },
        { 4001, 100, false }, { 100, 4001, false }, { 9, 9, true }, { 200, 200, true },
    };

    for (const auto& c : cases)
    {
        const auto img = uitest::paintInto (300, 300, [&] (juce::Graphics& g)
        {
            lnf.drawRotarySlider (g, 10, 10, c.w, c.h, 0.5f, startAngle(), endAngle(), slider);
        });
        EXPECT_EQ (! uitest::allTransparent (img), c.drawn) << c.w << " x " << c.h;
    }
}

TEST_F (SliderDrawing, UnipolarDottedScaleLightsTicksUpToTheValue)
{
    slider.setComponentID ("dots");
    slider.setRange (0.0, 1.0);

    const struct { float pos; int lastLit; } cases[] = {
        { 0.0f, 0 },      // only the first tick
        { 0.5f, 16 },
        { 0.49f, 16 },    // within the 0.01 tolerance of tick 16 (t = 0.5)
        { 0.47f, 15 },
        { 1.0f, 32 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (litTicks (draw (c.pos)), ticksLitBetween (0, c.lastLit)) << "pos " << c.pos;
}

TEST_F (SliderDrawing, BipolarDottedScaleLightsFromTheZeroPoint)
{
    slider.setComponentID ("dots");
    slider.setRange (-1.0, 1.0);

    const struct { float pos; int first, last; } cases[] = {
        { 0.5f, 16, 16 },  // at zero only the middle tick
        { 1.0f, 16, 32 },
        { 0.0f, 0, 16 },
        { 0.75f, 16, 24 },
        { 0.25f, 8, 16 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (litTicks (draw (c.pos)), ticksLitBetween (c.first, c.last)) << "pos " << c.pos;
}

TEST_F (SliderDrawing, BipolarZeroMarkerReachesPastTheMajorTicks)
{
    slider.setComponentID ("dots");

    // The marker runs to S + 0.06 R; the major tick at the same angle only to S.
    const float past = S + 0.04f * R;
    const float middle = startAngle() + 0.5f * (endAngle() - startAngle()); // tick 16, straight up

    slider.setRange (-1.0, 1.0);
    EXPECT_GT (brightestNear (draw (0.0f), middle, past).getRed(), 150);

    slider.setRange (0.0, 1.0);
    EXPECT_LT (brightestNear (draw (0.0f), middle, past).getAlpha(), 40);
}

TEST_F (SliderDrawing, TransparentAccentUsesTheFixedGreenPalette)
{
    slider.setComponentID ("dots");
    slider.setRange (0.0, 1.0);
    slider.setColour (juce::Slider::thumbColourId, Colour());

    const auto img = draw (0.0f);
    const auto first = brightestNear (img, startAngle(), 1.2f * R);
    EXPECT_GT (first.getGreen(), first.getRed());
    EXPECT_GT (first.getGreen(), 150);

    // An unlit major tick at full coverage is the fixed unlit colour.
    const float a = startAngle() + 0.5f * (endAngle() - startAngle());
    EXPECT_LE (uitest::channelDistance (at (img, a, 1.38f * R), Colour (0xff2c461c)), 3)
        << at (img, a, 1.38f * R).toDisplayString (true);
}

TEST_F (SliderDrawing, DerivedPaletteFollowsTheAccent)
{
    slider.setComponentID ("dots");
    slider.setRange (0.0, 1.0);
    slider.setColour (juce::Slider::thumbColourId, Colour (0xff2080ff));

    const auto img = draw (0.0f);
    const auto lit = brightestNear (img, startAngle(), 1.2f * R);
    EXPECT_GT (lit.getBlue(), lit.getRed());

    // Unlit: the accent's brightness times 0.34, saturation times 0.9, alpha 0xe6.
    const auto expected = Colour (0xff2080ff).withMultipliedBrightness (0.34f).withMultipliedSaturation (0.9f)
                                             .withAlpha ((juce::uint8) 0xe6);
    const float a = startAngle() + 0.5f * (endAngle() - startAngle());
    EXPECT_LE (uitest::channelDistance (at (img, a, 1.38f * R), expected), 3)
        << at (img, a, 1.38f * R).toDisplayString (true);
}

TEST_F (SliderDrawing, ArcScaleDrawsNoValueArcUpToThreshold)
{
    slider.setColour (juce::Slider::thumbColourId, Colour (0xffff0000));
    const float Rr = R + juce::jmax (0.06f * R, 2.0f);
    // Just after the start of the sweep, inside any value arc that is drawn at all.
    const float probe = startAngle() + 0.004f * (endAngle() - startAngle());

    const struct { float pos; bool arc; } cases[] = {
        { 0.0f, false }, { 0.012f, false }, { 0.013f, true }, { 0.5f, true },
    };

    for (const auto& c : cases)
    {
        const auto p = at (draw (c.pos), probe, Rr);
        EXPECT_EQ (p.getRed() > 150 && p.getGreen() < 60, c.arc) << "pos " << c.pos << ": " << p.toDisplayString (true);
    }

    // The value arc ends at the value: at half way, the last quarter of the sweep is track only.
    const auto half = draw (0.5f);
    EXPECT_GT (at (half, startAngle() + 0.4f * (endAngle() - startAngle()), Rr).getRed(), 150);
    EXPECT_LT (at (half, startAngle() + 0.75f * (endAngle() - startAngle()), Rr).getRed(), 40);
}

TEST_F (SliderDrawing, PointerFollowsTheValueAngle)
{
    const struct { float pos; } cases[] = { { 0.0f }, { 0.5f }, { 0.8f } };

    for (const auto& c : cases)
    {
        const auto img = draw (c.pos);
        const float v = startAngle() + c.pos * (endAngle() - startAngle());
        const auto onPointer = at (img, v, 0.6f * F);
        const auto opposite = at (img, v + juce::MathConstants<float>::pi, 0.6f * F);
        EXPECT_GT (onPointer.getRed(), 200) << "pos " << c.pos;
        EXPECT_LT (opposite.getRed(), 80) << "pos " << c.pos;
    }
}

TEST_F (SliderDrawing, LearnGlowDrawsTwoBlueRingsOutsideTheScale)
{
    const float gap = juce::MathConstants<float>::pi; // straight down, in the scale's gap
    const float G = S + 4.0f;

    auto ringBlue = [&] (const juce::Image& img, float radius) { return at (img, gap, radius); };

    const auto off = draw (0.5f);
    EXPECT_EQ (ringBlue (off, G).getAlpha(), 0);
    EXPECT_EQ (ringBlue (off, G + 3.0f).getAlpha(), 0);

    DeckhallLookAndFeel::midiLearnActive = true;
    const auto on = draw (0.5f);

    for (float radius : { G, G + 3.0f })
    {
        const auto c = ringBlue (on, radius);
        EXPECT_GT (c.getAlpha(), 0) << radius;
        EXPECT_GT (c.getBlue(), c.getRed()) << radius;
    }

    // A knob that already has a mapping does not glow.
    DeckhallLookAndFeel::isMidiMapped = [] (const juce::Component*) { return true; };
    EXPECT_EQ (ringBlue (draw (0.5f), G).getAlpha(), 0);
}

TEST_F (SliderDrawing, DisabledParentVeilsTheKnob)
{
    const float gap = juce::MathConstants<float>::pi;
    const float insideVeil = S + 0.08f * R;
    const float pointerRadius = 0.6f * F;

    const auto enabled = draw (0.5f);
    parent.setEnabled (false);
    const auto veiled = draw (0.5f);

    // Outside the knob's body, in the scale gap: nothing, then the veil colour.
    EXPECT_EQ (at (enabled, gap, insideVeil).getAlpha(), 0);
    EXPECT_LE (uitest::channelDistance (at (veiled, gap, insideVeil), Colour (0x8c111111)), 2);

    // The pointer is dimmed under the veil.
    EXPECT_GT (at (enabled, 0.0f, pointerRadius).getRed(), 200);
    EXPECT_LT (at (veiled, 0.0f, pointerRadius).getRed(), 140);
}

TEST_F (SliderDrawing, VeilCoversTheLearnGlow)
{
    DeckhallLookAndFeel::midiLearnActive = true;
    parent.setEnabled (false);

    // The inner glow ring (radius S + 4) lies under the veil (radius 1.611 R); the outer one
    // (S + 7) is just outside it and stays blue.
    // At the pulse's brightest, where the two orders differ most; a fixed time, so that a slow
    // drawing cannot move the pulse away from the one the expectation is computed for.
    const double brightest = 0.25 * juce::MathConstants<double>::twoPi / 0.006;
    DeckhallLookAndFeel::paintClock = [brightest] { return brightest; };
    const float gap = juce::MathConstants<float>::pi;
    const auto img = draw (0.5f);

    const auto inner = at (img, gap, S + 4.0f);
    const auto outer = at (img, gap, S + 7.0f);
    EXPECT_GT (outer.getBlue(), outer.getRed());

    // Blue minus red of the inner ring's pixel for the two possible orders of glow and veil.
    const double glowAlpha = 0.55 * DeckhallLookAndFeel::learnGlowPulse (brightest);
    const double veilAlpha = 0x8c / 255.0;
    const double alpha = veilAlpha + glowAlpha * (1.0 - veilAlpha);
    const double veilOnTop = 255.0 * glowAlpha * (1.0 - veilAlpha) / alpha;
    const double glowOnTop = 255.0 * glowAlpha / alpha;
    const double measured = (double) inner.getBlue() - (double) inner.getRed();

    EXPECT_LT (std::abs (measured - veilOnTop), std::abs (measured - glowOnTop))
        << "measured " << measured << ", veil on top " << veilOnTop << ", glow on top " << glowOnTop;
}
} // namespace
