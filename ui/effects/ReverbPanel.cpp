#include "ui/effects/ReverbPanel.h"

// A first frame of the reverb panel: the members the editor uses. Controls, layout, output
// filter and presets come with the panel's own work.

ReverbPanel::ReverbPanel (ReverbProcessor& r) : reverb (r)
{
    startTimer (66);
}

ReverbPanel::~ReverbPanel()
{
    stopTimer();
}

void ReverbPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1a));
}

void ReverbPanel::resized() {}

void ReverbPanel::timerCallback() {}

void ReverbPanel::refreshFromProcessor() {}
