// Draws the Tolvane wordmark into a 549 x 184 image with alpha and writes it as PNG: the
// letters in cream, a rising-and-diving siren sweep in amber underneath. The window shows it
// 13 pixels high, so the shapes are bold and few.

#include <juce_graphics/juce_graphics.h>
#include <cmath>
#include <iostream>

namespace
{
constexpr int width = 549, height = 184;
const juce::Colour cream (0xffe8dcc8), amber (0xffffb41f);

juce::Path wordmark (juce::Rectangle<float> box)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (juce::Font::getDefaultSansSerifFontName(), 200.0f, juce::Font::bold)
                              .withExtraKerningFactor (0.06f),
                          "TOLVANE", 0.0f, 0.0f);
    juce::Path letters;
    glyphs.createPath (letters);
    letters.applyTransform (letters.getTransformToScaleToFit (box, false));
    return letters;
}

// One slow rise and a fast dive, twice: the sound the instrument is made for.
juce::Path sweep (juce::Rectangle<float> box)
{
    juce::Path p;
    constexpr int steps = 400;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = (float) i / steps;
        const float phase = std::fmod (t * 2.0f, 1.0f);
        const float rise = phase < 0.8f ? phase / 0.8f : 1.0f - (phase - 0.8f) / 0.2f;
        const float y = box.getBottom() - box.getHeight() * (0.5f - 0.5f * std::cos (rise * juce::MathConstants<float>::pi));
        const float x = box.getX() + t * box.getWidth();
        if (i == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    return p;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: render_tolvane_logo OUTPUT.png\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI init;
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.setColour (cream);
        g.fillPath (wordmark ({ 4.0f, 4.0f, width - 8.0f, 122.0f }));

        g.setColour (amber);
        g.strokePath (sweep ({ 10.0f, 140.0f, width - 20.0f, 34.0f }),
                      juce::PathStrokeType (11.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
