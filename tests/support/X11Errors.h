#pragma once

#include <dlfcn.h>

namespace testsupport
{
// The framework ignores X errors in the app (it installs a handler of its own when it runs as a
// standalone application), but installs none in a test program, where Xlib's default handler
// ends the process on the first error. Test programs share one X server: a window of one that
// goes while another asks about it (the window that has the keyboard focus, looked up as the
// focus moves) is a BadWindow error in the other, about a window it never owned. A test that
// puts windows on the desktop does as the app does.
inline void ignoreXErrorsAsTheAppDoes()
{
    [[maybe_unused]] static const bool installed = []
    {
        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler"));
        if (setHandler == nullptr)
            return false;
        setHandler ([] (void*, void*) { return 0; });
        return true;
    }();
}
} // namespace testsupport
