// The framework's held keys against a real display: a key event that a round trip to the server
// has already read into Xlib's queue is handled when the editor's seam asks for it, not when the
// next bytes reach the socket.

// Before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/editor/EditorSeams.h"
#include "ui/UiPaint.h"

#if JUCE_LINUX || JUCE_BSD

namespace
{
// Xlib's KeyPress event type: the framework's headers take the name back for its own class.
constexpr int xKeyPressEvent = 2;
} // namespace

TEST (WindowEventQueue, AKeyEventAlreadyReadFromTheServerIsHandledWhenTheEditorAsks)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    juce::Component window;
    window.setSize (120, 80);
    window.addToDesktop (0);
    window.setVisible (true);

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ASSERT_NE (windowSystem, nullptr);
    auto* display = windowSystem->getDisplay();
    ASSERT_NE (display, nullptr);
    auto* x11 = juce::X11Symbols::getInstance();
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

    const auto keys = EditorPlatform::framework().keys;
    keys->dispatchPendingEvents(); // whatever showing the window left behind

    // The server sends the event back to this client; the sync's round trip then reads it into
    // Xlib's queue, as the editor's focus query or a repaint does in the app.
    const auto arrive = [&] (int type)
    {
        XEvent event {};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = handle;
        event.xkey.keycode = x11->xKeysymToKeycode (display, XK_space);
        event.xkey.same_screen = True;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xSendEvent (display, handle, False, NoEventMask, &event);
        x11->xSync (display, False);
    };
    const auto queued = [&]
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return x11->xEventsQueued (display, QueuedAlready);
    };

    arrive (xKeyPressEvent);
    ASSERT_GT (queued(), 0);
    EXPECT_FALSE (juce::KeyPress::isKeyCurrentlyDown (' ')) << "read from the server, not handled yet";
    keys->dispatchPendingEvents();
    EXPECT_EQ (queued(), 0);
    EXPECT_TRUE (juce::KeyPress::isKeyCurrentlyDown (' '));

    arrive (KeyRelease);
    ASSERT_GT (queued(), 0);
    EXPECT_TRUE (juce::KeyPress::isKeyCurrentlyDown (' '));
    keys->dispatchPendingEvents();
    EXPECT_FALSE (juce::KeyPress::isKeyCurrentlyDown (' ')) << "the release must not wait for the next key";
}

#endif
