/*
 * Holds an image as RGB bytes, three per pixel and row after row, and loads or saves it as PNG
 * relative to the working directory. Two pixels count as the same when the root mean square of
 * their channel differences is within a fuzz percentage of 255. The counting functions compare an
 * area of one picture with an equal area of another. The patch count ignores edges moved by one
 * pixel and specks smaller than 3 x 3. colourBounds finds the box around every pixel near one
 * colour.
 */
#include "Pictures.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace e2e
{
namespace
{
// Mean of the squared channel differences, e.g. (10, 0, 0) against (0, 0, 0) gives 100 / 3, about
// 33.3.
double squaredDistance (const uint8_t* a, const uint8_t* b)
{
    double sum = 0.0;
    for (int c = 0; c < 3; ++c)
    {
        const double d = (double) a[c] - (double) b[c];
        sum += d * d;
    }
    return sum / 3.0;
}

bool within (double squared, double fuzzPercent)
{
    // For example, 5 % gives 12.75, so a mean square up to about 162.6 counts as within.
    const double fuzz = fuzzPercent / 100.0 * 255.0;
    return squared <= fuzz * fuzz;
}

// Pixel (x, y) of a mask of the given width and height, taken as its nearest pixel inside.
bool maskAt (const std::vector<uint8_t>& mask, int width, int height, int x, int y)
{
    // Clamping repeats the edge pixels outward, so a border pixel sees its missing neighbours as
    // copies of the nearest edge.
    x = std::clamp (x, 0, width - 1);
    y = std::clamp (y, 0, height - 1);
    return mask[(size_t) y * (size_t) width + (size_t) x] != 0;
}

// A 3 x 3 erosion (every = true) or dilation (every = false) of a mask.
std::vector<uint8_t> morph (const std::vector<uint8_t>& mask, int width, int height, bool every)
{
    std::vector<uint8_t> out (mask.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Starts from true for erosion, where one unset neighbour clears the pixel, and from
            // false for dilation, where one set neighbour sets it.
            bool result = every;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const bool set = maskAt (mask, width, height, x + dx, y + dy);
                    result = every ? (result && set) : (result || set);
                }
            out[(size_t) y * (size_t) width + (size_t) x] = result ? 1 : 0;
        }
    return out;
}
} // namespace

Picture Picture::cut (Area a) const
{
    Picture out;
    out.width = a.width;
    out.height = a.height;
    out.rgb.reserve ((size_t) a.width * (size_t) a.height * 3);
    for (int y = a.y; y < a.y + a.height; ++y)
        out.rgb.insert (out.rgb.end(), at (a.x, y), at (a.x, y) + 3 * a.width);
    return out;
}

bool savePng (const Picture& p, const std::string& path)
{
    if (p.width <= 0 || p.height <= 0)
        return false;
    juce::Image image (juce::Image::RGB, p.width, p.height, false);
    {
        // The write access ends with this scope, before the image is encoded.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
            {
                const auto* px = p.at (x, y);
                reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y))->setARGB (255, px[0], px[1], px[2]);
            }
    }
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    // FileOutputStream writes after any existing contents, so the old file is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

std::optional<Picture> loadPng (const std::string& path)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    const auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        return std::nullopt;
    Picture p;
    p.width = image.getWidth();
    p.height = image.getHeight();
    p.rgb.reserve ((size_t) p.width * (size_t) p.height * 3);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            // Reads any image format the loader returns and keeps only the red, green and blue
            // channels.
            const auto c = data.getPixelColour (x, y);
            p.rgb.insert (p.rgb.end(), { c.getRed(), c.getGreen(), c.getBlue() });
        }
    return p;
}

bool pixelsDiffer (const uint8_t* a, const uint8_t* b)
{
    // Differ when the distance exceeds 5 % of 255, i.e. a mean square above about 162.6.
    return ! within (squaredDistance (a, b), 5.0);
}

long countDiffering (const Picture& a, Area inA, const Picture& b, int bx, int by)
{
    long n = 0;
    for (int y = 0; y < inA.height; ++y)
        for (int x = 0; x < inA.width; ++x)
            n += pixelsDiffer (a.at (inA.x + x, inA.y + y), b.at (bx + x, by + y)) ? 1 : 0;
    return n;
}

// A pixel of a counts only when it differs from b's pixel and from each of its four neighbours, so
// an edge moved by one pixel is not counted. An opening (erode, then dilate) then drops any spot
// that no 3 x 3 block fits in: a lone pixel or a two-pixel line disappears, while a 3 x 3 block
// stays whole.
long countPatchesDiffering (const Picture& a, Area inA, const Picture& b, int bx, int by)
{
    const int w = inA.width, h = inA.height;
    if (w <= 0 || h <= 0)
        return 0;
    const Area inB { bx, by, w, h };
    // b's pixel beside (x, y) of the area, taken as the nearest one inside the area.
    const auto bAt = [&] (int x, int y) { return b.at (inB.x + std::clamp (x, 0, w - 1), inB.y + std::clamp (y, 0, h - 1)); };
    std::vector<uint8_t> mask ((size_t) w * (size_t) h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto* pa = a.at (inA.x + x, inA.y + y);
            mask[(size_t) y * (size_t) w + (size_t) x] = pixelsDiffer (pa, bAt (x, y)) && pixelsDiffer (pa, bAt (x, y - 1))
                                                                 && pixelsDiffer (pa, bAt (x, y + 1))
                                                                 && pixelsDiffer (pa, bAt (x - 1, y))
                                                                 && pixelsDiffer (pa, bAt (x + 1, y));
        }
    const auto opened = morph (morph (mask, w, h, true), w, h, false);
    return (long) std::count (opened.begin(), opened.end(), 1);
}

std::optional<Area> colourBounds (const Picture& p, uint8_t r, uint8_t g, uint8_t b, double fuzzPercent)
{
    const uint8_t wanted[3] = { r, g, b };
    // The bounds start inverted so that the first match sets all four; right still below 0 means
    // nothing matched.
    int left = p.width, top = p.height, right = -1, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (within (squaredDistance (p.at (x, y), wanted), fuzzPercent))
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    // E.g. matches only at x 4 to 6 on row 2 give (4 2 3 1).
    return Area { left, top, right - left + 1, bottom - top + 1 };
}
} // namespace e2e
