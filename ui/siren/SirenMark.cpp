#include "ui/siren/SirenMark.h"

#include <cmath>

namespace
{
juce::Image drawMark()
{
    constexpr float s = (float) SirenMarkData::size;
    constexpr float c = s / 2.0f;

    juce::Image img (juce::Image::ARGB, SirenMarkData::size, SirenMarkData::size, true,
                     juce::SoftwareImageType());
    juce::Graphics g (img);

    auto disc = [&g] (float r, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillEllipse (c - r, c - r, 2.0f * r, 2.0f * r);
    };

    // The ring: red, gold and green bands, each a disc over the last, with a dark gap between.
    disc (62.0f, juce::Colour (0xffd42a1e));
    disc (55.0f, juce::Colour (0xff0a0a0a));
    disc (53.0f, juce::Colour (0xfff0b323));
    disc (46.0f, juce::Colour (0xff0a0a0a));
    disc (44.0f, juce::Colour (0xff2f9e4f));
    disc (37.0f, juce::Colour (0xff101010));

    // Light thrown by the lamp: six short beams above its dome.
    g.setColour (juce::Colour (0xccffd27a));
    for (int i = 0; i < 6; ++i)
    {
        const float angle = juce::MathConstants<float>::pi * (0.1f + 0.16f * (float) i);
        const float dx = std::cos (angle), dy = -std::sin (angle);
        g.drawLine (c + dx * 21.0f, 66.0f + dy * 21.0f, c + dx * 31.0f, 66.0f + dy * 31.0f, 3.0f);
    }

    // The dome, lit from its top left.
    juce::Path dome;
    dome.addPieSegment (c - 16.0f, 50.0f, 32.0f, 32.0f, -juce::MathConstants<float>::halfPi,
                        juce::MathConstants<float>::halfPi, 0.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffb347), c - 8.0f, 54.0f,
                                             juce::Colour (0xffc2261a), c + 10.0f, 66.0f, true));
    g.fillPath (dome);
    g.setColour (juce::Colour (0x99fff4dc));
    g.fillEllipse (c - 9.0f, 55.0f, 6.0f, 4.0f);

    // The base the dome stands on.
    g.setColour (juce::Colour (0xff3a3028));
    g.fillRoundedRectangle (c - 20.0f, 66.0f, 40.0f, 8.0f, 2.0f);
    g.setColour (juce::Colour (0xffe8dcc8));
    g.fillRect (c - 20.0f, 66.0f, 40.0f, 1.5f);
    g.setColour (juce::Colour (0xff1e1914));
    g.fillRoundedRectangle (c - 14.0f, 74.0f, 28.0f, 6.0f, 1.5f);

    return img;
}
} // namespace

const juce::Image& SirenMarkData::image()
{
    static const juce::Image mark = drawMark();
    return mark;
}
