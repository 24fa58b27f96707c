// Pictures of the whole editor at 100 % (effect rows collapsed and expanded), of the pad row and
// of the level strip, for a person to look at: $TOLVANE_TEST_TMP/gallery/editor-*.png.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>

namespace
{
void save (const juce::Image& img, const char* name)
{
    ASSERT_TRUE (img.isValid());
    EXPECT_TRUE (uitest::writePng (img, uitest::testOutputDir ("gallery").getChildFile (name)));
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

TEST (EditorGallery, PadRowAndLevelStrip)
{
    DeckhallLookAndFeel lnf;

    PadBank bank;
    bank.setLookAndFeel (&lnf);
    bank.setSize (1508, 84);
    for (auto id : { PadBank::S2, PadBank::HOLD, PadBank::RISE, PadBank::MUTE })
        bank.pads[id]->lit = true;
    save (uitest::snapshot (bank), "editor-padbank.png");
    bank.setLookAndFeel (nullptr);

    AudioEngine engine;
    MasterStrip strip (engine);
    strip.stopTimer();
    strip.setLookAndFeel (&lnf);
    strip.setSize (80, 216);
    strip.peakL = 0.9f;
    strip.peakR = 0.3f;
    strip.levelKnob->slider.setValue (0.5, juce::sendNotificationSync);
    const auto tall = uitest::snapshot (strip);
    strip.setSize (80, 40);
    const auto shortStrip = uitest::snapshot (strip);
    save (tall, "editor-masterstrip.png");
    save (shortStrip, "editor-masterstrip-collapsed.png");
    strip.setLookAndFeel (nullptr);
}
