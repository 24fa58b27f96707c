#pragma once

// The picture arithmetic of the end-to-end runs: pictures of the app's window compared area by
// area. Plain RGB, so that the X server's side (X11Windows.h) can fill one without the
// framework's headers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e
{
struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator== (const Area& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // row by row, three bytes a pixel

    const uint8_t* at (int x, int y) const { return rgb.data() + 3 * ((size_t) y * (size_t) width + (size_t) x); }
    Area whole() const { return { 0, 0, width, height }; }
    bool holds (Area a) const
    {
        return a.width > 0 && a.height > 0 && a.x >= 0 && a.y >= 0 && a.x + a.width <= width && a.y + a.height <= height;
    }
    // The pixels of `a`, which the picture must hold.
    Picture cut (Area a) const;
};

bool savePng (const Picture& p, const std::string& path);
std::optional<Picture> loadPng (const std::string& path);

// Whether two pixels differ by more than a trace: their colours more than 5 % of full scale
// apart, as the root mean square of the three channels' differences.
bool pixelsDiffer (const uint8_t* a, const uint8_t* b);

// The pixels of area `inA` of `a` that differ by more than a trace from the area of the same
// size at (bx, by) of `b`. Both pictures must hold their areas.
long countDiffering (const Picture& a, Area inA, const Picture& b, int bx, int by);

// Like countDiffering, but only pixels that differ from `b` where they are and one pixel up,
// down, left and right of it, and that lie in a patch of at least 3 x 3 such pixels. The
// framework draws a glyph whose baseline falls on half a pixel on the row that rounding to even
// gives, counted from the top of the area being painted, so the same text can sit a pixel apart
// when an area is painted alone (under a closed menu) and when the whole window is; over a
// shaded button that leaves specks along the letters. What is left of a menu is a patch of its
// body.
long countPatchesDiffering (const Picture& a, Area inA, const Picture& b, int bx, int by);

// The smallest area that holds every pixel within `fuzzPercent` of the colour (r, g, b), as the
// root mean square of the channels' differences; none when no pixel is.
std::optional<Area> colourBounds (const Picture& p, uint8_t r, uint8_t g, uint8_t b, double fuzzPercent);
} // namespace e2e
