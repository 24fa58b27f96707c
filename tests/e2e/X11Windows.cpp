#include "X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace e2e
{
int registerWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}

namespace
{
// A window can go between the question for the tree and the question for its name: that is no
// error here (Xlib's own handler would end the program).
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

// The window's name as a window manager shows it: its UTF-8 _NET_WM_NAME, else WM_NAME in
// whatever encoding it was set.
std::string nameOf (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 256, False,
                            AnyPropertyType, &type, &format, &count, &after, &data) == Success
        && data != nullptr)
    {
        // Up to a terminating zero, where a client counted one in.
        name = std::string (reinterpret_cast<const char*> (data), count).c_str();
        XFree (data);
        if (! name.empty())
            return name;
    }
    XTextProperty text;
    if (XGetWMName (display, window, &text) != 0 && text.value != nullptr)
    {
        name = std::string (reinterpret_cast<const char*> (text.value), text.nitems).c_str();
        XFree (text.value);
    }
    return name;
}

void printMenusUnder (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        const Window child = children[i];
        XWindowAttributes attributes;
        if (nameOf (display, child) == "menu" && XGetWindowAttributes (display, child, &attributes) != 0
            && attributes.map_state == IsViewable)
        {
            int x = 0, y = 0;
            Window unused = 0;
            XTranslateCoordinates (display, child, root, 0, 0, &x, &y, &unused);
            std::printf ("%d %d %d %d\n", x, y, attributes.width, attributes.height);
        }
        printMenusUnder (display, child);
    }
    if (children != nullptr)
        XFree (children);
}
} // namespace

int printShownMenus()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;
    XSetErrorHandler (ignoreError);
    printMenusUnder (display, DefaultRootWindow (display));
    XCloseDisplay (display);
    return 0;
}
} // namespace e2e
