#include "X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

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

namespace
{
// One channel of a pixel as 0..255, whatever the visual's mask for it.
uint8_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<uint8_t> (((pixel >> shift) & top) * 255 / top);
}

// The area as RGB bytes, row by row; empty when the server refused it (a window being unmapped
// or moved off the screen).
std::vector<uint8_t> takeArea (Display* display, Window window, int x, int y, int width, int height)
{
    std::vector<uint8_t> rgb;
    XImage* image = XGetImage (display, window, x, y, static_cast<unsigned> (width), static_cast<unsigned> (height),
                               AllPlanes, ZPixmap);
    if (image == nullptr)
        return rgb;
    rgb.reserve (static_cast<size_t> (width * height * 3));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const unsigned long pixel = XGetPixel (image, column, row);
            rgb.push_back (channel (pixel, image->red_mask));
            rgb.push_back (channel (pixel, image->green_mask));
            rgb.push_back (channel (pixel, image->blue_mask));
        }
    XDestroyImage (image);
    return rgb;
}
} // namespace

int writeSettledArea (unsigned long window, int x, int y, int width, int height, const char* ppmPath)
{
    if (width <= 0 || height <= 0)
        return 1;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;
    XSetErrorHandler (ignoreError);
    // Three takes alike over 200 ms: a drag's last repaint, late on a busy machine, is not
    // mistaken for the end when the first two takes both fall before it.
    std::vector<uint8_t> previous, latest;
    int alike = 0;
    for (int take = 0; take < 50 && alike < 2; ++take)
    {
        if (take > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        latest = takeArea (display, static_cast<Window> (window), x, y, width, height);
        alike = ! latest.empty() && latest == previous ? alike + 1 : 0;
        previous = latest;
    }
    const bool settled = alike == 2;
    XCloseDisplay (display);
    if (! settled)
    {
        std::fprintf (stderr, "the area %d %d %d %d did not settle within 5 s\n", x, y, width, height);
        return 1;
    }
    std::ofstream out (ppmPath, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    out.write (reinterpret_cast<const char*> (latest.data()), static_cast<std::streamsize> (latest.size()));
    return out ? 0 : 1;
}
} // namespace e2e
