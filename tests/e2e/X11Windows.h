#pragma once

// The X server as the end-to-end runs ask it: the atoms a window manager registers, and the
// popup menus on the screen. Kept apart from the framework's headers (Xlib's macros clash).
namespace e2e
{
// Registers the atoms the framework needs to create its window on a server no window manager
// has prepared. Returns 1 when the display cannot be opened.
int registerWindowManagerAtoms();
// Prints one "x y width height" line, in screen coordinates, for each window named "menu" that
// is shown. Returns 1 when the display cannot be opened.
int printShownMenus();
// Takes the area "x y width height" of window `window` (its own coordinates) every 100 ms until
// three takes in a row are the same, within 5 s, and writes the last as a binary PPM picture: what
// the app shows once it has drawn its latest change, taken in milliseconds where a picture tool
// takes seconds on a busy machine. Returns 1 when the area did not settle or cannot be read.
int writeSettledArea (unsigned long window, int x, int y, int width, int height, const char* ppmPath);
} // namespace e2e
