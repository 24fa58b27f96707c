// The interface size scales the whole window as one: the top bar's captions are given in the
// editor's design units, as the panels inside the scaled content are, and keep their size
// relative to their buttons at every scale (pictures: $TOLVANE_TEST_TMP/gallery/editor-topbar-*.png).

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>

namespace
{
using editortest::EditorFixture;

// The box around the pixels of `img` inside `area` that `ink` picks; empty when none.
juce::Rectangle<int> inkBox (const juce::Image& img, juce::Rectangle<int> area, bool (*ink) (juce::Colour))
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (ink (img.getPixelAt (x, y)))
            {
                const juce::Rectangle<int> px (x, y, 1, 1);
                box = any ? box.getUnion (px) : px;
                any = true;
            }
    return box;
}

// A header caption: light text on a dark face.
bool captionInk (juce::Colour c) { return c.getPerceivedBrightness() > 0.5f; }

} // namespace

TEST (InterfaceScale, TopBarCaptionsScaleWithTheirButtons)
{
    // Captions that read the same at every size (the size button's does not).
    juce::TextButton HowlgateAudioProcessorEditor::*const elements[] = { &HowlgateAudioProcessorEditor::learnButton,
                                                                         &HowlgateAudioProcessorEditor::settingsButton,
                                                                         &HowlgateAudioProcessorEditor::helpButton };

    juce::Rectangle<int> atDesignSize[juce::numElementsInArray (elements)];
    for (const float s : { 1.0f, 0.75f, 1.5f })
    {
        SCOPED_TRACE (s);
        EditorFixture f;
        f.standalone = std::make_shared<editortest::FakeStandalone>();
        f.processor().uiScale.store (s);
        auto editor = f.open();
        const auto img = uitest::snapshot (*editor);
        EXPECT_TRUE (uitest::writePng (img.getClippedImage ({ 0, 0, img.getWidth(), juce::roundToInt (38 * s) }),
                                       uitest::testOutputDir ("gallery").getChildFile (
                                           "editor-topbar-" + juce::String (juce::roundToInt (s * 100)) + ".png")));

        for (int i = 0; i < juce::numElementsInArray (elements); ++i)
        {
            auto& button = (*editor).*elements[i];
            SCOPED_TRACE (button.getButtonText());
            const auto box = inkBox (img, button.getBounds(), captionInk);
            ASSERT_FALSE (box.isEmpty());
            if (s == 1.0f)
            {
                atDesignSize[i] = box;
                continue;
            }
            // Antialiasing and the glyphs' pixel grid allow a pixel either way, plus the rounding.
            const auto& design = atDesignSize[i];
            EXPECT_NEAR (box.getHeight(), design.getHeight() * s, 1.5) << box.toString() << " at 100 %: " << design.toString();
            EXPECT_NEAR (box.getWidth(), design.getWidth() * s, 2.0) << box.toString() << " at 100 %: " << design.toString();
        }
    }
}
