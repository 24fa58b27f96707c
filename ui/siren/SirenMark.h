#pragma once

#include <juce_graphics/juce_graphics.h>

// The instrument's brand mark: a siren lamp in a three-colour ring, 128 x 128 pixels.
namespace SirenMarkData
{
constexpr int size = 128;

// The mark, drawn on first use and kept until the process ends.
const juce::Image& image();
} // namespace SirenMarkData
