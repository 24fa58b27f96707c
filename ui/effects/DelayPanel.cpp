#include "ui/effects/DelayPanel.h"

// A first frame of the echo panel: the members the editor uses. Controls, layout, tempo and
// presets come with the panel's own work.

DelayPanel::DelayPanel (DelayProcessor& d, BpmSync& b) : delay (d), bpmSync (b)
{
    bpmLabel.setText ("-- BPM", juce::dontSendNotification);
    addAndMakeVisible (bpmLabel);
    startTimer (66);
}

DelayPanel::~DelayPanel()
{
    stopTimer();
}

void DelayPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1a));
}

void DelayPanel::resized()
{
    bpmLabel.setBounds (getLocalBounds().removeFromTop (24).removeFromRight (80));
}

void DelayPanel::timerCallback() {}

void DelayPanel::refreshFromProcessor() {}

void DelayPanel::updateDelayFromBpm()
{
    if (bpmSync.bpm <= 0.0)
        return;
    bpmLabel.setText (juce::String (bpmSync.bpm, 1) + " BPM", juce::dontSendNotification);
}
