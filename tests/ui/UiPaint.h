#pragma once

// Helpers for tests that paint components into images without a display.

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <dlfcn.h>

namespace uitest
{

// Paints the component (with its children) into a fresh transparent image.
inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// A blank ARGB image and a painter into it.
template <typename Fn>
juce::Image paintInto (int w, int h, Fn&& fn)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (img);
        fn (g);
    }
    return img;
}

inline bool allTransparent (const juce::Image& img)
{
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Largest per-channel difference between two colours.
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

// Alert windows are top-level windows: they need a display to lay themselves out on, and the
// framework's X11 window creation fails fatally (BadAtom) on a bare X server where no window
// manager has ever registered WM_PROTOCOLS. Tests that build one skip when either is missing.
inline bool canCreateWindows()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;

    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        return false;

    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    using OpenFn = void* (*) (const char*);
    using CloseFn = int (*) (void*);
    using InternFn = unsigned long (*) (void*, const char*, int);

    auto openDisplay = reinterpret_cast<OpenFn> (dlsym (x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseFn> (dlsym (x11, "XCloseDisplay"));
    auto internAtom = reinterpret_cast<InternFn> (dlsym (x11, "XInternAtom"));

    bool ok = false;
    if (openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr)
    {
        if (void* display = openDisplay (displayName))
        {
            ok = internAtom (display, "WM_PROTOCOLS", 1) != 0; // only if it exists
            closeDisplay (display);
        }
    }

    dlclose (x11);
    return ok;
}

// Where test output images go: $TOLVANE_TEST_TMP (set by CTest) or the system temp folder.
inline juce::File testOutputDir (const juce::String& sub)
{
    juce::File base;
    if (const char* env = std::getenv ("TOLVANE_TEST_TMP"); env != nullptr && *env != 0)
        base = juce::File (juce::String::fromUTF8 (env));
    else
        base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolvane-test-tmp");

    auto dir = base.getChildFile (sub);
    dir.createDirectory();
    return dir;
}

inline bool writePng (const juce::Image& img, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (img, out);
}

} // namespace uitest
