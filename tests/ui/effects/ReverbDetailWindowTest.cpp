// The reverb settings window: built hidden (on the desktop only where there is one), its knobs'
// writes, its content's layout and drawing.

#include "ReverbTestSupport.h"
#include "ui/UiPaint.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

using reverbtest::turn;

TEST (ReverbDetailWindow, BuiltHiddenWithItsTitleAndCloseButtonOnly)
{
    ReverbProcessor r;
    ReverbDetailWindow window (r);

    EXPECT_EQ (window.getName(), "Reverb Settings");
    EXPECT_FALSE (window.isVisible());
    // isOnDesktop must match displayAvailable(), so the test holds with or without a display; the
    // stronger check just below runs only where windows can be created.
    EXPECT_EQ (window.isOnDesktop(), ReverbDetailWindow::displayAvailable());
    if (uitest::canCreateWindows())
    {
        EXPECT_TRUE (window.isOnDesktop());
    }
    EXPECT_FALSE (window.isResizable());
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_NE (window.getCloseButton(), nullptr);
    EXPECT_EQ (window.getMinimiseButton(), nullptr);
    EXPECT_EQ (window.getMaximiseButton(), nullptr);
    EXPECT_EQ (window.getWidth(), 320);
    EXPECT_EQ (window.getHeight(), 180);
    EXPECT_LT (window.content().getHeight(), 180) << "the title bar comes out of the 180";
    EXPECT_EQ (window.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff111111));

    // Closing hides it and keeps its knobs where they were.
    turn (*window.content().wetKnob, 0.8);
    // Shown first so that the close button has something to hide; the wet knob turned to 0.8
    // beforehand must still read 0.8 after the close.
    window.setVisible (true);
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (window.content().wetKnob->slider.getValue(), 0.8);
}

// Each knob turn writes the engine fields straight away, with no tick or message loop in between.
TEST (ReverbDetailWindow, KnobsWriteTheSpringSettings)
{
    ReverbProcessor r;
    ReverbDetailWindow window (r);
    auto& c = window.content();

    EXPECT_EQ (c.roomKnob->slider.getValue(), 0.5);
    EXPECT_EQ (c.dampKnob->slider.getValue(), 0.5);
    EXPECT_EQ (c.wetKnob->slider.getValue(), 0.33);
    EXPECT_EQ (c.widthKnob->slider.getValue(), 1.0);

    // One damping turn writes two fields: damping 0.25 and tankTone 0.75, and the readout shows
    // the value as "0.25".
    turn (*c.dampKnob, 0.25);
    EXPECT_FLOAT_EQ (r.damping.load(), 0.25f);
    EXPECT_FLOAT_EQ (r.tankTone.load(), 0.75f);
    EXPECT_EQ (c.dampKnob->valueLabel.getText(), "0.25");

    // Width 0.5 sets both width fields to 0.5 and tankSpread to 0.03; tankSpread is read directly
    // rather than through load().
    turn (*c.widthKnob, 0.5);
    EXPECT_FLOAT_EQ (r.width.load(), 0.5f);
    EXPECT_FLOAT_EQ (r.tankWidth.load(), 0.5f);
    EXPECT_DOUBLE_EQ (r.tankSpread, 0.03);

    turn (*c.roomKnob, 0.9);
    EXPECT_FLOAT_EQ (r.roomSize.load(), 0.9f);
    EXPECT_FLOAT_EQ (r.tankDecay.load(), 0.9f);

    turn (*c.wetKnob, 0.1);
    EXPECT_FLOAT_EQ (r.wetLevel.load(), 0.1f);
}

TEST (ReverbDetailWindow, ContentLayoutAndDrawing)
{
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    ReverbProcessor r;
    ReverbDetailWindow::Content c (r);
    c.setSize (320, 180);

    // Four knobs, each 66 by 152 px, start at x = 16 and step 74 px (16, 90, 164, 238), so the
    // last ends at 304 and leaves 16 px on the right of 320.
    const juce::Rectangle<int> expected[] = { { 16, 14, 66, 152 }, { 90, 14, 66, 152 }, { 164, 14, 66, 152 }, { 238, 14, 66, 152 } };
    KnobComponent* knobs[] = { c.roomKnob.get(), c.dampKnob.get(), c.wetKnob.get(), c.widthKnob.get() };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (knobs[i]->getBounds(), expected[i]) << i;

    const auto img = uitest::snapshot (c);
    // The bottom-left pixel checks the content's own body fill, which is darker than the window's
    // 0xff111111 backdrop.
    EXPECT_EQ (img.getPixelAt (2, 170), juce::Colour (0xff0a0a0a));
    // The amber title sits in the top 28 px.
    bool amber = false;
    // Scans a 120 by 20 px patch for any pixel within 40 of the amber title colour; both loops
    // stop at the first hit.
    for (int x = 100; x < 220 && ! amber; ++x)
        for (int y = 4; y < 24 && ! amber; ++y)
            amber = uitest::channelDistance (img.getPixelAt (x, y), juce::Colour (0xffffb41f)) < 40;
    EXPECT_TRUE (amber);
    EXPECT_TRUE (uitest::writePng (img, uitest::testOutputDir ("gallery").getChildFile ("reverb-settings.png")));

    // Too narrow: the knobs stay; too low: nothing drawn.
    c.setSize (39, 180);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (knobs[i]->getBounds(), expected[i]) << i;

    // A fresh content only 19 px tall, with its knobs hidden, must leave every pixel transparent,
    // so only the content's own paint is tested.
    ReverbDetailWindow::Content small (r);
    small.setSize (200, 19);
    for (auto* knob : { small.roomKnob.get(), small.dampKnob.get(), small.wetKnob.get(), small.widthKnob.get() })
        knob->setVisible (false);
    EXPECT_TRUE (uitest::allTransparent (uitest::snapshot (small)));
}

// The panel builds its detail window hidden, and settingsButton has no click handler, so nothing
// in the panel opens the window.
TEST (ReverbDetailWindow, PanelOwnsOneAndNothingOpensIt)
{
    ReverbProcessor r;
    ReverbPanel panel (r);
    ASSERT_NE (panel.detailWindow, nullptr);
    EXPECT_FALSE (panel.detailWindow->isVisible());
    EXPECT_EQ (panel.detailWindow->isOnDesktop(), ReverbDetailWindow::displayAvailable());
    EXPECT_EQ (panel.settingsButton.onClick, nullptr);

    // Its knobs start at their own values, not the engine's.
    EXPECT_EQ (panel.detailWindow->content().roomKnob->slider.getValue(), 0.5);
}
