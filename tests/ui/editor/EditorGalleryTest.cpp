// Pictures of the whole editor at 100 % (effect rows collapsed and expanded, learn mode, the quick
// guide), of the pad row and of the level strip, for a person to look at:
// $TOLVANE_TEST_TMP/gallery/editor-*.png.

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
