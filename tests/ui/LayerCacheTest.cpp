// Pictures drawn from the look and feel's cached layer images against the same pictures painted
// directly. The two may differ only by rounding where translucent layers overlap (the cached
// layers are composed on a transparent image first), a few levels per channel; a stale image, a
// missed scale or an image landing between pixels (and so resampled) would differ by far more.

#include "UiPaint.h"
#include "editor/EditorTestSupport.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// Largest per-channel difference allowed between composing translucent layers on a transparent
// image and composing them straight onto the backdrop: up to 17 levels on the anti-aliased edges
// of glowing ticks at 150 %. A cached knob half a pixel off differs by 40 and more.
constexpr int roundingTolerance = 24;

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    EXPECT_EQ (a.getBounds(), b.getBounds());
    int largest = 0;
    for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
            largest = juce::jmax (largest, uitest::channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));
    return largest;
}

struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff111111)); }
};

// One knob on a backdrop, painted with the cache on and off.
struct KnobScene
{
    DeckhallLookAndFeel lnf;
    Backdrop backdrop;
    juce::Slider slider;

    KnobScene (bool dotted, double min, double max, double value, juce::Point<int> at, int size)
    {
        backdrop.setLookAndFeel (&lnf);
        backdrop.setSize (size + 2 * at.x, size + 2 * at.y);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (min, max);
        slider.setValue (value, juce::dontSendNotification);
        if (dotted)
        {
            slider.setComponentID ("dots");
            slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffb41f));
        }
        slider.setBounds (at.x, at.y, size, size);
        backdrop.addAndMakeVisible (slider);
    }

    ~KnobScene() { backdrop.setLookAndFeel (nullptr); }

    juce::Image paint (float scale, bool cached)
    {
        lnf.layerCacheEnabled = cached;
        return uitest::snapshot (backdrop, scale);
    }
};

struct KnobCase
{
    const char* what;
    bool dotted;
    double min, max, value;
    juce::Point<int> at; // odd offsets put the knob between device pixels at 150 %
    int size;
    float scale;
};

TEST (LayerCache, KnobsMatchDirectPaintingAtEveryScaleAndPlace)
{
    const KnobCase cases[] = {
        { "arc, 100 %", false, 0.0, 1.0, 0.7, { 20, 20 }, 72, 1.0f },
        { "arc, 150 %, half pixel", false, 0.0, 1.0, 0.7, { 13, 7 }, 72, 1.5f },
        { "arc, 125 %, quarter pixel", false, 0.0, 1.0, 0.3, { 13, 7 }, 51, 1.25f },
        { "dots, 100 %", true, 0.0, 1.0, 0.6, { 20, 20 }, 60, 1.0f },
        { "dots, 150 %, half pixel", true, 0.0, 1.0, 0.6, { 21, 15 }, 60, 1.5f },
        { "dots around zero, 150 %", true, -1.0, 1.0, -0.4, { 20, 20 }, 45, 1.5f },
        { "small arc, 200 %", false, 0.0, 1.0, 1.0, { 9, 9 }, 30, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KnobScene scene (c.dotted, c.min, c.max, c.value, c.at, c.size);
        const auto direct = scene.paint (c.scale, false);
        const auto cached = scene.paint (c.scale, true);
        EXPECT_LE (largestDifference (cached, direct), roundingTolerance);
    }
}

TEST (LayerCache, ChangingWhatTheLayersShowPaintsThemAgain)
{
    // Each step changes something drawn into the cached image: the lit ticks, the size, the
    // enabled state (a veil over it), the scale. Every picture must match direct painting.
    KnobScene scene (true, 0.0, 1.0, 0.1, { 20, 20 }, 60);
    const std::function<void()> steps[] = {
        [] {},
        [&] { scene.slider.setValue (0.9, juce::dontSendNotification); },
        [&] { scene.slider.setBounds (20, 20, 48, 48); },
        [&] { scene.slider.setComponentID ({}); },
        [&] { scene.slider.setEnabled (false); },
    };

    int step = 0;
    for (const auto& change : steps)
    {
        SCOPED_TRACE ("step " + std::to_string (step++));
        change();
        for (const float scale : { 1.0f, 1.5f })
        {
            const auto cached = scene.paint (scale, true);
            const auto direct = scene.paint (scale, false);
            EXPECT_LE (largestDifference (cached, direct), roundingTolerance) << "at scale " << scale;
        }
    }
}

TEST (LayerCache, WholeEditorMatchesDirectPaintingAt100And150Percent)
{
    // The siren panel's body, the pads (one of them lit) and every knob of the window.
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        editortest::EditorFixture f;
        f.processor().uiScale.store (scale);
        auto editor = f.open();
        editor->padBank->pads[PadBank::TRIGGER]->lit = true;

        auto& lnf = dynamic_cast<DeckhallLookAndFeel&> (juce::LookAndFeel::getDefaultLookAndFeel());
        const auto paint = [&] (bool cached)
        {
            lnf.layerCacheEnabled = cached;
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            return image;
        };

        const auto direct = paint (false);
        const auto cached = paint (true);
        const auto again = paint (true);
        lnf.layerCacheEnabled = true;

        EXPECT_LE (largestDifference (cached, direct), roundingTolerance);
        EXPECT_TRUE (uitest::sameImage (again, cached));

        // For a person to judge the sharpness at 150 %: $TOLVANE_TEST_TMP/gallery/editor-*-cached.png.
        const auto name = "editor-" + juce::String (juce::roundToInt (100.0f * scale)) + "-cached.png";
        EXPECT_TRUE (uitest::writePng (cached, uitest::testOutputDir ("gallery").getChildFile (name)));
    }
}
} // namespace
