#include "PanelKit.h"

namespace qxt
{

const juce::String& Typography::family()
{
    static const juce::String name ("Helvetica Neue");
    return name;
}

juce::Font Typography::panelTitle()
{
    return juce::Font (family(), 14.0f, juce::Font::bold).withExtraKerningFactor (0.04f);
}

void lcdPill (juce::Graphics&, juce::Rectangle<float>, juce::Colour, float, float) {}
void PanelChrome::paintBody (juce::Graphics&, const juce::Component&, const Spec&) {}
void PanelChrome::paintExpand (juce::Graphics&, const juce::Component&, const Spec&) {}
void StepArrowButton::paintButton (juce::Graphics&, bool, bool) {}
void paintModeSwitchLamp (juce::Graphics&, float, float, float, bool) {}
void paintModeSwitch (juce::Graphics&, float, float, bool) {}
void paintModeSwitchVertical (juce::Graphics&, float, float, bool) {}

juce::File RetroPanelChrome::getPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolvane").getChildFile ("Presets");
}

juce::Array<juce::File> RetroPanelChrome::getPresetsInDir (const juce::String&) { return {}; }

} // namespace qxt
