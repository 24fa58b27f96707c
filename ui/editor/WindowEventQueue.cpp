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

// By default X repeats a held key as a release and a press at one server time, every 40 ms or
// so. Detectable auto-repeat makes the server send only the presses, so that the window sees
// the key go up once, when it really does. The request holds for the connection that makes it:
// it is made again when the framework's connection is a new one. The framework loads libX11 at
// run time and has no binding for the call; it is looked up in the same library.
bool askForDetectableAutoRepeat()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    static ::Display* askedOn = nullptr;
    static bool granted = false;
    if (display == askedOn)
        return granted;

    using SetDetectableAutoRepeat = decltype (&XkbSetDetectableAutoRepeat);
    static juce::DynamicLibrary xLib ("libX11.so.6");
    static const auto setDetectable = (SetDetectableAutoRepeat) xLib.getFunction ("XkbSetDetectableAutoRepeat");

    askedOn = display;
    granted = false;
    if (setDetectable != nullptr)
    {
        Bool supported = False;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        granted = setDetectable (display, True, &supported) == True && supported == True;
    }
    return granted;
#else
    return false;
#endif
}
} // namespace editorseams
