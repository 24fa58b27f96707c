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
} // namespace e2e
