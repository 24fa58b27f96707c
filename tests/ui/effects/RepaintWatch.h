#pragma once

// Stands in for the window a component lives in. It records every area the component (or one of
// its children) asks to have drawn again, and keeps "the screen": the picture the framework would
// leave behind by painting exactly those areas and nothing else. A tick that skips a repaint it
// needed leaves the screen showing something other than what the component would draw now.

#include <juce_gui_basics/juce_gui_basics.h>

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

    const juce::Image& screen() const { return screenImage; }

    // The screen's part over a child of the watched component.
    juce::Image screenOver (const juce::Component& child) const
    {
        return screenImage.getClippedImage (watched.getLocalArea (&child, child.getLocalBounds()));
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
