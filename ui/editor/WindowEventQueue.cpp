// The framework's window system and event loop are reached here through their X11 interfaces,
// which only this file sees: the X headers' macros stay out of the rest of the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/editor/EditorSeams.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace editorseams
{
// The event loop hands X events to the windows only when the display connection's socket turns
// readable. Every round trip to the server (a focus query, a pointer query, a repaint) reads
// whatever the server has sent into Xlib's own queue, where the socket no longer shows it. Those
// events go to the framework's own handler of the connection, the one the loop would call.
void dispatchQueuedWindowEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return;
    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11->xEventsQueued (display, QueuedAlready);
    }
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
#endif
}
} // namespace editorseams
