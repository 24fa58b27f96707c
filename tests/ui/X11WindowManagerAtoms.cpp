// On a bare X server (xvfb-run with no window manager) the framework finds WM_PROTOCOLS and its
// friends missing, and its window creation then fails with a fatal BadAtom error. A window manager
// would have registered them; this stands in for it. Before main() runs, and so before the framework
// opens its own connection, it registers those atoms and keeps its connection open for the life of
// the process, so that the server does not reset and forget them. Without a display it does nothing.

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        const char* displayName = std::getenv ("DISPLAY");
        if (displayName == nullptr || *displayName == 0)
            return;

        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;

        using OpenFn = void* (*) (const char*);
        using InternFn = unsigned long (*) (void*, const char*, int);
        using SyncFn = int (*) (void*, int);

        auto openDisplay = reinterpret_cast<OpenFn> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternFn> (dlsym (x11, "XInternAtom"));
        auto sync = reinterpret_cast<SyncFn> (dlsym (x11, "XSync"));
        if (openDisplay == nullptr || internAtom == nullptr || sync == nullptr)
            return;

        display = openDisplay (displayName);
        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);

        sync (display, 0);
        // The connection stays open on purpose (see above); the process exit closes it.
    }

    void* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace
