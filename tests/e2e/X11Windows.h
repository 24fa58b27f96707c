#pragma once

// The X server as the end-to-end runs ask it: the atoms a window manager registers, the popup
// menus on the screen, and pictures of a window. Kept apart from the framework's headers (Xlib's
// macros clash).
#include "Pictures.h"

#include <vector>

namespace e2e
{
// Registers the atoms the framework needs to create its window on a server no window manager
// has prepared. Returns 1 when the display cannot be opened.
int registerWindowManagerAtoms();

// Prints one "x y width height" line for each window named "menu" that is shown: in screen
// coordinates, or with `inWindow` other than 0 in that window's coordinates, cut to the window
// (a menu wholly outside it is left out). Returns 1 when the display cannot be opened.
int printShownMenus (unsigned long inWindow);

// A picture of window `window` (0: the whole screen) as it is now; none when the server
// refused it (a window being unmapped or moved off the screen).
std::optional<Picture> takePicture (unsigned long window);

// Takes the areas of window `window` (its coordinates; none: the whole window) every 100 ms
// until they look the same in three takes in a row, within 5 s, and writes a picture to
// `pngPath`: of the one area with `areaOnly`, else of the whole window, taken once they have
// settled. What the app shows once it has drawn its latest change. Returns 1 when they did not
// settle or cannot be taken.
int writeSettledPicture (unsigned long window, const std::vector<Area>& areas, const char* pngPath, bool areaOnly);

// Waits up to 10 s for the pixel (x, y) of the window to be drawn (its red above 10): a
// just-started app on a loaded machine shows its window before it has painted there.
int waitUntilDrawn (unsigned long window, int x, int y);

// Waits up to 5 s for the window to differ from the picture `referencePng` in more than
// `morePixels` pixels (any difference at all counts), keeps the last take as `pngPath` and
// prints how many differ. Returns 1 when it did not change so far in time.
int waitChangedFrom (unsigned long window, const char* referencePng, long morePixels, const char* pngPath);
} // namespace e2e
