#include "ui/editor/QuilloLogo.h"

#include "TolvaneLogoData.h"

namespace QuilloLogoData
{
// References, so that no start-up order between the two files matters.
const char* const& data = TolvaneLogoBinary::tolvanelogo_png;
const int& dataSize = TolvaneLogoBinary::tolvanelogo_pngSize;

const juce::Image& image()
{
    static const juce::Image logo = juce::ImageFileFormat::loadFrom (data, (size_t) dataSize);
    return logo;
}
} // namespace QuilloLogoData
