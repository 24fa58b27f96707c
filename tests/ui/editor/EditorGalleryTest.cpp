// Pictures of the whole editor at 100 % (effect rows collapsed and expanded, learn mode, the quick
// guide), of the pad row and of the level strip, for a person to look at
// ($TOLVANE_TEST_TMP/gallery/editor-*.png), each checked for what it must show.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
void save (const juce::Image& img, const char* name)
{
    ASSERT_TRUE (img.isValid());
    EXPECT_TRUE (uitest::writePng (img, uitest::testOutputDir ("gallery").getChildFile (name)));
}

// How far apart two colours lie on the colour wheel, 0..0.5.
float hueDistance (juce::Colour a, juce::Colour b)
{
    const float d = std::abs (a.getHue() - b.getHue());
    return juce::jmin (d, 1.0f - d);
}

// Whether text or a light mark is drawn somewhere in the area.
bool hasLightInk (const juce::Image& img, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (img.getPixelAt (x, y).getPerceivedBrightness() > 0.4f)
                return true;
    return false;
}
} // namespace

TEST (EditorGallery, WholeEditorCollapsedAndExpanded)
{
    editortest::EditorFixture f;
    auto editor = f.open();
    editor->padBank->pads[PadBank::TRIGGER]->lit = true;
    editor->padBank->pads[PadBank::INF]->lit = true;

    const auto collapsed = uitest::snapshot (*editor);
    EXPECT_EQ (collapsed.getWidth(), 1524);
    EXPECT_EQ (collapsed.getHeight(), 408);
    save (collapsed, "editor-100-collapsed.png");

    editor->delayPanel->expanded = true;
    editor->delayPanel->onExpandToggle();
    const auto expanded = uitest::snapshot (*editor);
    EXPECT_EQ (expanded.getHeight(), 538);
    save (expanded, "editor-100-expanded.png");

    // The lit TRIGGER pad glows in its own colour; an unlit pad stays dark.
    const auto padCentre = [&] (PadBank::PadId id)
    {
        auto* pad = editor->padBank->pads[id];
        return expanded.getPixelAt (editor->padBank->getX() + pad->getBounds().getCentreX(),
                                    editor->padBank->getY() + pad->getY() + 8);
    };
    EXPECT_GT (padCentre (PadBank::TRIGGER).getRed(), 150);
    EXPECT_LT (padCentre (PadBank::FAST).getRed(), 60);
}

TEST (EditorGallery, WholeEditorInLearnModeAndWithTheQuickGuide)
{
    editortest::EditorFixture f;
    auto editor = f.open();
    editor->delayPanel->expanded = true;
    editor->delayPanel->onExpandToggle();
    editor->midiLampOn = true;

    auto& learn = f.processor().midiLearn;
    const struct { int cc; const char* param; } bindings[] = { { 7, "sirenVol" }, { 164, "gate" }, { 21, "kv2Pitch" },
                                                               { 165, "ui_slot1" }, { 22, "kv2Charge" } };
    for (const auto& b : bindings)
        editortest::bind (learn, 0, b.cc, b.param);

    editor->learnButton.setToggleState (true, juce::dontSendNotification);
    editor->learnButton.onClick();
    editor->learnMouseListener->mouseDown (editortest::mouseEvent (*editor->sirenPanel->ruvoPanel->fallKnob));
    editor->toastText = HowlgateAudioProcessorEditor::toastTextFor ("Siren Level", 7, 0);
    editor->toastUntilMs = f.clockMs + 2200;

    const auto learning = uitest::snapshot (*editor);
    EXPECT_EQ (learning.getWidth(), 1524);
    save (learning, "editor-100-learn.png");

    // The toast's body covers the panels under it.
    const auto toast = editor->toastBounds();
    EXPECT_LT (learning.getPixelAt ((int) toast.getX() + 6, (int) toast.getBottom() - 6).getBrightness(), 0.2f);

    editor->learnButton.setToggleState (false, juce::dontSendNotification);
    editor->learnButton.onClick();
    editor->toastText = {};
    editor->helpButton.onClick();
    ASSERT_TRUE (editor->helpOverlay.isVisible());
    save (uitest::snapshot (*editor), "editor-100-help.png");

    editor->delayPanel->expanded = false;
    editor->sirenPanel->expanded = false;
    editor->delayPanel->onExpandToggle();
    ASSERT_EQ (editor->getHeight(), 232);
    save (uitest::snapshot (*editor), "editor-100-help-smallest.png");
}

// The pad row shows each pad's face in its own rectangle, the lit pads in their own colour and the
// others dark, with each group's caption over it.
TEST (EditorGallery, PadRowShowsLitPadsInTheirColourAndTheOthersDark)
{
    DeckhallLookAndFeel lnf;

    PadBank bank;
    bank.setLookAndFeel (&lnf);
    bank.setSize (1508, 84);
    for (auto id : { PadBank::S2, PadBank::HOLD, PadBank::RISE, PadBank::MUTE })
        bank.pads[id]->lit = true;
    const auto row = uitest::snapshot (bank);
    save (row, "editor-padbank.png");

    for (int i = 0; i < PadBank::numPads; ++i)
    {
        const auto& pad = *bank.pads[i];
        SCOPED_TRACE (pad.label);
        const auto r = pad.getBounds();

        // Between the caption and the key hint, where a lit pad glows brightest.
        const auto face = row.getPixelAt (r.getCentreX(), r.getY() + 38);
        if (pad.lit)
        {
            EXPECT_GT (face.getBrightness(), 0.5f) << face.toString();
            EXPECT_LT (hueDistance (face, pad.colour), 0.04f) << face.toString();
        }
        else
        {
            EXPECT_LT (face.getBrightness(), 0.15f) << face.toString();
        }

        // The face fills the pad's rectangle; the gap left of it stays empty unless the pad there glows.
        EXPECT_EQ (row.getPixelAt (r.getX() + 4, r.getCentreY()).getAlpha(), 255);
        if (i == 0 || ! bank.pads[i - 1]->lit)
        {
            EXPECT_EQ (row.getPixelAt (r.getX() - 3, r.getCentreY()).getAlpha(), 0);
        }
    }
    for (const auto& caption : bank.captionBounds)
        EXPECT_TRUE (hasLightInk (row, caption)) << caption.toString();
    bank.setLookAndFeel (nullptr);
}

// The level strip lights each channel's bar to its peak, green with amber near the top; collapsed
// to the header's height it shows the bars alone, still each to its peak.
TEST (EditorGallery, LevelStripShowsEachChannelsPeak)
{
    DeckhallLookAndFeel lnf;
    AudioEngine engine;
    MasterStrip strip (engine);
    strip.stopTimer();
    strip.setLookAndFeel (&lnf);
    strip.setSize (80, 216);
    strip.peakL = 0.9f;  // -0.9 dB
    strip.peakR = 0.3f;  // -10.5 dB
    strip.levelKnob->slider.setValue (0.5, juce::sendNotificationSync);
    const auto tall = uitest::snapshot (strip);
    save (tall, "editor-masterstrip.png");

    // Seventeen segments of 5 px span -48 to +6 dB: -0.9 dB lights fifteen, -10.5 dB twelve.
    const auto bars = strip.meterBars();
    ASSERT_EQ (bars, juce::Rectangle<int> (7, 27, 66, 85));
    const auto segmentInk = [&] (int channel, int segment)
    {
        return tall.getPixelAt (bars.getX() + channel * (bars.getWidth() / 2) + 10, bars.getBottom() - 5 * segment - 3);
    };
    const auto litCount = [&] (int channel)
    {
        int lit = 0;
        for (int i = 0; i < 17; ++i)
            lit += segmentInk (channel, i) != juce::Colour (0xff12100b) ? 1 : 0;
        return lit;
    };
    EXPECT_EQ (litCount (0), 15);
    EXPECT_EQ (litCount (1), 12);
    const auto amber = segmentInk (0, 14), green = segmentInk (1, 11);
    EXPECT_GT (amber.getRed(), amber.getGreen()) << amber.toString();
    EXPECT_GT (amber.getGreen(), amber.getBlue()) << amber.toString();
    EXPECT_GT (green.getGreen(), 2 * green.getRed()) << green.toString();

    // The knob sits under the bars.
    EXPECT_TRUE (hasLightInk (tall, strip.levelKnob->getBounds()));

    strip.setSize (80, 40);
    const auto collapsed = uitest::snapshot (strip);
    save (collapsed, "editor-masterstrip-collapsed.png");
    // Its bars are too short for whole segments: the louder channel's column carries more light.
    const auto collapsedBars = strip.meterBars();
    const auto columnLight = [&] (int channel)
    {
        int sum = 0;
        const int x = collapsedBars.getX() + channel * (collapsedBars.getWidth() / 2) + 10;
        for (int y = collapsedBars.getY(); y < collapsedBars.getBottom(); ++y)
        {
            const auto c = collapsed.getPixelAt (x, y);
            sum += c.getRed() + c.getGreen() + c.getBlue();
        }
        return sum;
    };
    const int emptyColumn = collapsedBars.getHeight() * (0x02 + 0x06 + 0x04);
    EXPECT_GT (columnLight (1), 4 * emptyColumn) << "the quieter channel is lit too";
    EXPECT_GT (columnLight (0), columnLight (1));
    strip.setLookAndFeel (nullptr);
}
