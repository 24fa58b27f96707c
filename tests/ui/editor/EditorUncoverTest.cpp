// A window of ours that closes over the editor (a menu, an alert, a file chooser, a call-out)
// leaves the area it covered to be painted again. These run real windows on the display and let
// the message loop and the editor's own timer run as in the app.

#include "EditorTestSupport.h"
#include "../UiPaint.h"

#include <gtest/gtest.h>

namespace juce
{
// The framework's own step of its message loop (Linux); returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using editortest::EditorFixture;

// The editor, recording the areas it is asked to paint.
class PaintRecordingEditor : public HowlgateAudioProcessorEditor
{
public:
    using HowlgateAudioProcessorEditor::HowlgateAudioProcessorEditor;

    void paint (juce::Graphics& g) override
    {
        painted.add (g.getClipBounds());
        HowlgateAudioProcessorEditor::paint (g);
    }

    juce::RectangleList<int> painted;
};

// A plain opaque window, as a popup menu's is: temporary, without a title bar.
struct Popup : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::magenta);
        ++paints;
    }
    int paints = 0;
};

// Runs the message loop (timers, window events) until `done` or `ms` have passed.
template <typename Done>
bool runUntil (Done done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

struct OnScreen
{
    EditorFixture f;
    std::unique_ptr<PaintRecordingEditor> editor;

    OnScreen()
    {
        editor = std::make_unique<PaintRecordingEditor> (f.processor(), f.platform());
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~OnScreen()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }
};

TEST (EditorUncover, TheAreaAClosedPopupCoveredIsPaintedAgain)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    OnScreen s;
    auto& editor = *s.editor;
    ASSERT_TRUE (runUntil ([&] { return ! editor.painted.isEmpty(); }, 3000)) << "the editor was never painted";
    runUntil ([] { return false; }, 200); // first paints of every panel settle

    // Over the pad row, where nothing animates while the siren is silent.
    const auto pads = editor.getLocalArea (editor.padBank.get(), editor.padBank->getLocalBounds());
    const juce::Rectangle<int> covered (pads.getX() + 120, pads.getY() + 10, 220, 60);

    auto popup = std::make_unique<Popup>();
    popup->setOpaque (true);
    popup->setBounds (editor.localAreaToGlobal (covered));
    popup->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    popup->setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return popup->paints > 0; }, 3000)) << "the popup was never shown";
    runUntil ([] { return false; }, 100);

    editor.painted.clear();
    popup.reset();

    EXPECT_TRUE (runUntil ([&] { return editor.painted.containsRectangle (covered); }, 500))
        << "painted after the popup closed: " << editor.painted.getBounds().toString();
}
} // namespace
