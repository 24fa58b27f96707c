/*
 * Answers the end-to-end runs' questions of the X server through Xlib: it creates window manager
 * atoms, walks the window tree for shown windows named "menu", and grabs pictures of a window.
 * Each public function opens its own display connection and closes it before returning. Most do
 * this through withDisplay, which also installs ignoreError so that windows vanishing mid-query
 * fail quietly. take converts an XImage of any true-colour layout to the RGB Picture of
 * Pictures.h. The waiting functions repeat take after a fixed pause until the picture meets their
 * test or they run out of tries.
 */
#include "X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    // With only_if_exists False, XInternAtom creates each atom the server does not know yet.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);
    // The sync waits until the server has handled every request before the connection closes.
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
    // The length is counted in 32-bit units, so at most 1024 bytes of the name are read. A
    // property of any type is read as bytes.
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

void printMenusUnder (Display* display, Window window, Window inWindow, int windowWidth, int windowHeight)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // A window that has gone since its parent was listed fails here, and its subtree is skipped.
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        const Window child = children[i];
        XWindowAttributes attributes;
        // Only mapped, viewable windows named "menu" print; a window whose attributes cannot be
        // read is left out.
        if (nameOf (display, child) == "menu" && XGetWindowAttributes (display, child, &attributes) != 0
            && attributes.map_state == IsViewable)
        {
            int x = 0, y = 0;
            Window unused = 0;
            // Coordinates go to inWindow when one is given, otherwise to the root returned by
            // XQueryTree.
            XTranslateCoordinates (display, child, inWindow != 0 ? inWindow : root, 0, 0, &x, &y, &unused);
            int right = x + attributes.width, bottom = y + attributes.height;
            if (inWindow != 0)
            {
                x = std::max (x, 0);
                y = std::max (y, 0);
                right = std::min (right, windowWidth);
                bottom = std::min (bottom, windowHeight);
            }
            if (right > x && bottom > y)
                std::printf ("%d %d %d %d\n", x, y, right - x, bottom - y);
        }
        // The walk descends into every child, menus included, depth first, so menus nested in
        // other windows are found too.
        printMenusUnder (display, child, inWindow, windowWidth, windowHeight);
    }
    if (children != nullptr)
        XFree (children);
}
} // namespace

int printShownMenus (unsigned long inWindow)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;
    XSetErrorHandler (ignoreError);
    int width = 0, height = 0;
    XWindowAttributes attributes;
    // With inWindow 0, width and height stay 0; printMenusUnder then does no clipping, so they are
    // never read.
    if (inWindow != 0)
    {
        if (XGetWindowAttributes (display, static_cast<Window> (inWindow), &attributes) == 0)
        {
            XCloseDisplay (display);
            return 1;
        }
        width = attributes.width;
        height = attributes.height;
    }
    printMenusUnder (display, DefaultRootWindow (display), static_cast<Window> (inWindow), width, height);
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
    // The shift stops at the mask's lowest set bit; the zero mask has already returned, so the
    // loop always ends.
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long top = mask >> shift;
    // Scaling by 255 / top spreads any channel width over 0..255. With the 5-bit mask 0xf800,
    // shift is 11 and top is 31, so 31 gives 255 and 16 gives 131.
    return static_cast<uint8_t> (((pixel >> shift) & top) * 255 / top);
}

// The area of the window as it is now (the whole window without one); none when the server
// refused it (a window being unmapped or moved off the screen).
std::optional<Picture> take (Display* display, Window window, std::optional<Area> area = std::nullopt)
{
    if (! area)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return std::nullopt;
        // The whole window is asked for in its own coordinates, from 0, 0.
        area = Area { 0, 0, attributes.width, attributes.height };
    }
    if (area->width <= 0 || area->height <= 0)
        return std::nullopt;
    XImage* image = XGetImage (display, window, area->x, area->y, static_cast<unsigned> (area->width),
                               static_cast<unsigned> (area->height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    Picture p;
    p.width = area->width;
    p.height = area->height;
    p.rgb.resize (static_cast<size_t> (p.width * p.height * 3));
    auto* out = p.rgb.data();
    // The usual true-colour layout read straight from the bytes; any other through Xlib.
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
                       && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int row = 0; row < p.height; ++row)
    {
        // Rows are located by bytes_per_line, since the server may pad each row beyond its pixels.
        const auto* line = reinterpret_cast<const uint8_t*> (image->data) + (size_t) row * (size_t) image->bytes_per_line;
        for (int column = 0; column < p.width; ++column, out += 3)
        {
            if (plain)
            {
                // In the little-endian 32-bit layout a pixel's bytes are blue, green, red and an
                // unused one, so red is the third.
                out[0] = line[4 * column + 2];
                out[1] = line[4 * column + 1];
                out[2] = line[4 * column];
                continue;
            }
            const unsigned long pixel = XGetPixel (image, column, row);
            out[0] = channel (pixel, image->red_mask);
            out[1] = channel (pixel, image->green_mask);
            out[2] = channel (pixel, image->blue_mask);
        }
    }
    XDestroyImage (image);
    return p;
}

// Runs `body` with the display open and errors ignored; 1 when the display cannot be opened.
template <typename Body>
int withDisplay (Body&& body)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;
    // The handler is process-wide and stays installed after the display closes.
    XSetErrorHandler (ignoreError);
    const int result = body (display);
    XCloseDisplay (display);
    return result;
}

Window windowOrRoot (Display* display, unsigned long window)
{
    // A window id of 0 means the root window, which covers the whole screen.
    return window != 0 ? static_cast<Window> (window) : DefaultRootWindow (display);
}

void pause (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}
} // namespace

std::optional<Picture> takePicture (unsigned long window)
{
    std::optional<Picture> p;
    // The body's result is not used: takePicture reports failure by returning no picture.
    withDisplay ([&] (Display* display)
    {
        p = take (display, windowOrRoot (display, window));
        return 0;
    });
    return p;
}

int writeSettledPicture (unsigned long window, const std::vector<Area>& areas, const char* pngPath, bool areaOnly)
{
    std::optional<Picture> latest;
    const int settled = withDisplay ([&] (Display* display)
    {
        const Window w = windowOrRoot (display, window);
        // Three takes alike over 200 ms: a drag's last repaint, late on a busy machine, is not
        // mistaken for the end when the first two takes both fall before it. Only the areas are
        // taken until then, which is quick.
        std::vector<Picture> previous;
        int alike = 0;
        // Fifty rounds with 100 ms pauses bound the wait at about 5 s. alike counts rounds that
        // match the round before, so 2 means three takes alike.
        for (int n = 0; n < 50 && alike < 2; ++n)
        {
            if (n > 0)
                pause (100);
            std::vector<Picture> takes;
            for (const auto& a : areas)
                if (auto p = take (display, w, a))
                    takes.push_back (std::move (*p));
            if (areas.empty())
                if (auto p = take (display, w))
                    takes.push_back (std::move (*p));
            // A round in which any area could not be taken is incomplete and resets the count, so
            // a window unmapped for a moment never counts as settled.
            const bool complete = takes.size() == std::max<size_t> (areas.size(), 1);
            bool same = complete && takes.size() == previous.size();
            for (size_t i = 0; same && i < takes.size(); ++i)
                same = takes[i].width == previous[i].width && takes[i].rgb == previous[i].rgb;
            alike = same ? alike + 1 : 0;
            previous = std::move (takes);
        }
        if (alike < 2)
            return 1;
        // With areaOnly the picture is the first area's last take. Without areas, previous already
        // holds the whole window. Otherwise the whole window is taken once more, now that the
        // areas are still.
        latest = areaOnly || areas.empty() ? previous.front() : take (display, w);
        return latest ? 0 : 1;
    });
    if (settled != 0)
    {
        std::fprintf (stderr, "the window did not settle within 5 s\n");
        return 1;
    }
    return savePng (*latest, pngPath) ? 0 : 1;
}

int waitUntilDrawn (unsigned long window, int x, int y)
{
    return withDisplay ([&] (Display* display)
    {
        // Fifty tries with 200 ms pauses give about 10 s. A take that fails, or that does not hold
        // the pixel, counts as not yet drawn.
        for (int n = 0; n < 50; ++n)
        {
            if (n > 0)
                pause (200);
            const auto p = take (display, windowOrRoot (display, window));
            // holds keeps at within the picture.
            if (p && p->holds ({ x, y, 1, 1 }) && p->at (x, y)[0] > 10)
                return 0;
        }
        return 1;
    });
}

int waitChangedFrom (unsigned long window, const char* referencePng, long morePixels, const char* pngPath)
{
    const auto reference = loadPng (referencePng);
    if (! reference)
    {
        std::fprintf (stderr, "could not read %s\n", referencePng);
        return 1;
    }
    long changed = 0;
    std::optional<Picture> latest;
    const int result = withDisplay ([&] (Display* display)
    {
        for (int n = 0; n < 25; ++n)
        {
            if (n > 0)
                pause (200);
            latest = take (display, windowOrRoot (display, window));
            // A take of a different size from the reference is skipped without counting, so
            // changed keeps the count of the last comparable take.
            if (! latest || latest->width != reference->width || latest->height != reference->height)
                continue;
            changed = 0;
            // A pixel counts once when any of its three bytes differs; i + 2 < size keeps each
            // comparison to whole pixels.
            for (size_t i = 0; i + 2 < latest->rgb.size(); i += 3)
                changed += std::equal (latest->rgb.begin() + (long) i, latest->rgb.begin() + (long) i + 3,
                                       reference->rgb.begin() + (long) i) ? 0 : 1;
            if (changed > morePixels)
                return 0;
        }
        return 1;
    });
    // The last take is saved even when the wait failed, so the caller can see what the window
    // showed.
    if (latest)
        savePng (*latest, pngPath);
    // Printed on failure too: the count from the last comparison, or 0 if no take matched the
    // reference's size.
    std::printf ("%ld\n", changed);
    return result;
}
} // namespace e2e
