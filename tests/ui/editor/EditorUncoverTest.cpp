// A window of ours that closes over the editor (a menu, an alert, a file chooser, a call-out)
// leaves the area it covered to be painted again. The framework destroys such a window and then
// waits for the server, a round trip that reads the exposure of the area underneath into Xlib's
// own queue; its event loop only wakes for new bytes on the connection. This runs a real editor on
// the display with the framework's own event hand-over and lets the message loop and the editor's
// timer run as in the app.

#include "EditorTestSupport.h"
#include "QueuedWindowEvents.h"
#include "../UiPaint.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_BSD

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

// Held keys as the tests fake them, with the framework's own hand-over of queued window events.
struct FrameworkEventHandOver : editortest::FakeKeys
{
    void dispatchPendingEvents() override { editorseams::dispatchQueuedWindowEvents(); }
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
        auto platform = f.platform();
        platform.keys = std::make_shared<FrameworkEventHandOver>();
        editor = std::make_unique<PaintRecordingEditor> (f.processor(), platform);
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

TEST (EditorUncover, AnExposureWaitingInXlibsQueueIsPaintedByTheNextTick)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    OnScreen s;
    auto& editor = *s.editor;
    ASSERT_TRUE (runUntil ([&] { return ! editor.painted.isEmpty(); }, 3000)) << "the editor was never painted";
    runUntil ([] { return false; }, 300); // first paints of every panel settle

    // Over the pad row, where nothing animates while the siren is silent.
    const auto pads = editor.getLocalArea (editor.padBank.get(), editor.padBank->getLocalBounds());
    const juce::Rectangle<int> uncovered (pads.getX() + 120, pads.getY() + 10, 220, 60);
    const auto physical = (uncovered.toFloat() * (float) editor.getPeer()->getPlatformScaleFactor()).getSmallestIntegerContainer();

    // What the server sends when a window over this area goes, read into Xlib's queue by a round
    // trip, as the framework's own wait after destroying a window does.
    editor.painted.clear();
    ASSERT_TRUE (queuedevents::queueExposure (editor.getPeer()->getNativeHandle(), physical));
    ASSERT_GT (queuedevents::eventsQueued(), 0) << "the exposure should wait in Xlib's queue, as after a closed menu";

    // The next tick hands it over; left alone it would wait for good, so a generous limit still
    // tells the two apart on a busy machine.
    EXPECT_TRUE (runUntil ([&] { return editor.painted.containsRectangle (uncovered); }, 1000))
        << "painted after the exposure: " << editor.painted.getBounds().toString();
    EXPECT_EQ (queuedevents::takeExposuresQueued (editor.getPeer()->getNativeHandle()), 0);
}
} // namespace

#endif
