#pragma once

#include <juce_graphics/juce_graphics.h>

// The instrument's logo: the project's own 549 x 184 artwork with alpha, embedded as PNG.
namespace QuilloLogoData
{
extern const char* const& data;
extern const int& dataSize;

// Decoded on first use and kept until the program ends; invalid when the bytes do not decode.
const juce::Image& image();
} // namespace QuilloLogoData
