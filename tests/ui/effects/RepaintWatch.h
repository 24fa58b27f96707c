#pragma once

// Stands in for the window a component lives in. It records every area the component (or one of
// its children) asks to have drawn again, and keeps "the screen": the picture the framework would
// leave behind by painting exactly those areas and nothing else. A tick that skips a repaint it
// needed leaves the screen showing something other than what the component would draw now.

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>

namespace uitest
{
class RepaintWatch
{
public:
    // Puts the component into a frame of its own at (0, 0), its current size, and paints it once.
    explicit RepaintWatch (juce::Component& c) : watched (c)
    {
        frame.setBounds (c.getLocalBounds());
        frame.addAndMakeVisible (watched);
        watched.setTopLeftPosition (0, 0);
        frame.setVisible (true);
        frame.setCachedComponentImage (new Recorder (requested));
        screenImage = juce::Image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        requested.clear();
        requested.add (watched.getLocalBounds());
        paintRequested();
    }

    ~RepaintWatch()
    {
        frame.setCachedComponentImage (nullptr);
        frame.removeChildComponent (&watched);
    }

    // Paints onto the screen what was asked for since the last call, as the framework would on
    // its next frame, and returns those areas.
    juce::RectangleList<int> paintRequested()
    {
        auto areas = requested;
        requested.clear();
        areas.clipTo (watched.getLocalBounds());
        if (! areas.isEmpty())
        {
            juce::Graphics g (screenImage);
            g.reduceClipRegion (areas);
            paintFresh (g);
        }
        return areas;
    }

    // What the component draws now, whatever it asked for.
    juce::Image freshPicture() const
    {
        juce::Image img (juce::Image::ARGB, screenImage.getWidth(), screenImage.getHeight(), true);
        juce::Graphics g (img);
        paintFresh (g);
        return img;
    }

    // The same for one area only (the children outside it are not painted at all).
    juce::Image freshPicture (juce::Rectangle<int> area) const
    {
        juce::Image img (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (img);
        g.setOrigin (-area.getPosition());
        g.reduceClipRegion (area);
        paintFresh (g);
        return img;
    }

    // Whether the screen shows, over that area, what the component draws now.
    bool screenIsFresh (juce::Rectangle<int> area) const
    {
        area = area.getIntersection (watched.getLocalBounds());
        return looksTheSame (screenImage.getClippedImage (area), freshPicture (area));
    }

    // Pictures of the same drawing. The software renderer may round an anti-aliased edge one
    // level differently when it paints only part of a component; anything that changed shows
    // by far more than that.
    static bool looksTheSame (const juce::Image& a, const juce::Image& b)
    {
        if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = juce::jmax (std::abs ((int) p.getRed() - (int) q.getRed()),
                                          std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                          std::abs ((int) p.getBlue() - (int) q.getBlue()),
                                          std::abs ((int) p.getAlpha() - (int) q.getAlpha()));
                if (d > renderingSlack)
                    return false;
            }
        return true;
    }

    static constexpr int renderingSlack = 2;

    const juce::Image& screen() const { return screenImage; }

    // A copy of the screen's part over a child of the watched component.
    juce::Image screenOver (const juce::Component& child) const
    {
        return screenImage.getClippedImage (watched.getLocalArea (&child, child.getLocalBounds())).createCopy();
    }

private:
    struct Recorder : juce::CachedComponentImage
    {
        explicit Recorder (juce::RectangleList<int>& r) : areas (r) {}
        void paint (juce::Graphics&) override {}
        // Recorded, then stopped here: nothing above the frame needs to hear of it.
        bool invalidateAll() override { areas.add ({ 0, 0, 1 << 20, 1 << 20 }); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
        void releaseResources() override {}
        juce::RectangleList<int>& areas;
    };

    // The backdrop is the editor's dark body; the component's own opacity is applied, as the
    // framework does when it composes the window.
    void paintFresh (juce::Graphics& g) const
    {
        g.fillAll (juce::Colour (0xff111111));
        watched.paintEntireComponent (g, false);
    }

    juce::Component& watched;
    juce::Component frame;
    juce::RectangleList<int> requested;
    juce::Image screenImage;
};
} // namespace uitest
