// Before the X headers, whose macros (None, Bool) clash with the framework's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ServerAutoRepeat.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace serverautorepeat
{
bool detectableAutoRepeatSet()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // The Xkb call is looked up in the X client library at run time. The library stays loaded
    // while xLib is in scope, which covers the call below.
    juce::DynamicLibrary xLib ("libX11.so.6");
    const auto getDetectable = (decltype (&XkbGetDetectableAutoRepeat)) xLib.getFunction ("XkbGetDetectableAutoRepeat");
    if (getDetectable == nullptr)
        return false;
    Bool supported = False;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // The return value is the current setting and `supported` says whether the server supports it
    // at all, so both must be True.
    return getDetectable (display, &supported) == True && supported == True;
#else
    return false;
#endif
}
} // namespace serverautorepeat
