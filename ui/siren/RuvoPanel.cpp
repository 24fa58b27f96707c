#include "ui/siren/RuvoPanel.h"

RuvoPanel::RuvoPanel (DubSirenSynth& s) : synth (s)
{
    auto make = [this] (const char* caption, const char* id, double min, double max, double start, const char* suffix)
    {
        auto knob = std::make_unique<KnobComponent> (caption, min, max, start, suffix);
        knob->slider.setComponentID (id);
        addAndMakeVisible (*knob);
        return knob;
    };
    frequencyKnob = make ("FREQUENCY", "siren_pitch", 40.0, 2200.0, 250.0, "Hz");
    depthKnob = make ("DEPTH", "siren_mod_depth", 0.0, 44.0, 17.5, "st");
    speedKnob = make ("SPEED", "siren_rate", 0.03, 30.0, 1.23, "Hz");
    chargeKnob = make ("CHARGE", "siren_charge", 5.0, 12000.0, 100.0, "ms");
    fallKnob = make ("FALL", "siren_fall", 5.0, 12000.0, 440.0, "ms");
    shapeKnob = make ("SHAPE", "siren_shape", 0.08, 0.97, 0.47, "");
    toneKnob = make ("TONE", "siren_tone", 500.0, 8000.0, 4000.0, "Hz");
    driveKnob = make ("DRIVE", "siren_drive", 1.0, 8.0, 4.0, "");
    decayKnob = make ("DECAY", "siren_decay", 0.01, 5.0, 0.3, "s");
}

RuvoPanel::~RuvoPanel() = default;

void RuvoPanel::paint (juce::Graphics&) {}

void RuvoPanel::resized() {}

void RuvoPanel::refresh()
{
    auto show = [] (KnobComponent& knob, float value)
    {
        knob.slider.setValue (value, juce::dontSendNotification);
        knob.updateValueLabel();
    };
    show (*frequencyKnob, synth.ruPitch.load());
    show (*depthKnob, synth.ruDepth.load());
    show (*speedKnob, synth.ruRate.load());
    show (*chargeKnob, synth.ruCharge.load());
    show (*fallKnob, synth.ruFall.load());
    show (*shapeKnob, synth.ruPW.load());
    show (*toneKnob, synth.ruTone.load());
    show (*driveKnob, synth.ruDrive.load());
    show (*decayKnob, synth.decay.load());
    repaint();
}
