// Before the X headers, whose macros (None, Bool) clash with the framework's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace queuedevents
{
#if JUCE_LINUX || JUCE_BSD
// Fills in an Expose event by hand and sends it to the window over the framework's own connection.
// The round trip afterwards is what leaves the event queued rather than in flight.
bool queueExposure (void* nativeWindowHandle, juce::Rectangle<int> physicalArea)
{
    // getInstanceWithoutCreating gives null before the framework has set up its window system, so
    // nothing here opens a connection of its own.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || nativeWindowHandle == nullptr)
        return false;

    // The native handle carries the X window ID in the pointer's bits.
    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindowHandle;
    XEvent event {};
    event.xexpose.type = Expose;
    event.xexpose.display = display;
    event.xexpose.window = window;
    event.xexpose.x = physicalArea.getX();
    event.xexpose.y = physicalArea.getY();
    event.xexpose.width = physicalArea.getWidth();
    event.xexpose.height = physicalArea.getHeight();

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Propagate is False, so the event goes to the window itself, for clients that select
    // ExposureMask on it.
    x11->xSendEvent (display, window, False, ExposureMask, &event);
    // XSync flushes the request and waits until the server has handled it, reading any events that
    // arrive meanwhile into Xlib's queue.
    x11->xSync (display, False);
    return true;
}

int eventsQueued()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only what Xlib already holds, without flushing or reading the
    // connection, so taking the count leaves the queue as it was.
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

int takeExposuresQueued (void* nativeWindowHandle)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || nativeWindowHandle == nullptr)
        return 0;

    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindowHandle;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    int exposures = 0;
    XEvent event {};
    // Each call removes one matching Expose for this window and returns False at once when none is
    // left, so the loop drains them without blocking.
    while (juce::X11Symbols::getInstance()->xCheckTypedWindowEvent (display, window, Expose, &event))
        ++exposures;
    return exposures;
}
#else
// Without Xlib nothing is sent and nothing is ever counted as queued.
bool queueExposure (void*, juce::Rectangle<int>) { return false; }
int eventsQueued() { return 0; }
int takeExposuresQueued (void*) { return 0; }
#endif
} // namespace queuedevents
