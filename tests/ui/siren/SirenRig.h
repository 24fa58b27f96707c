#pragma once

// A siren panel built over a prepared processor's engine objects, with the send callbacks
// the editor installs, plus small helpers to press its controls the way the framework does.

#include "support/HostHarness.h"
#include "ui/siren/SirenPanel.h"

#include <memory>

namespace sirentest
{
// A toggling button clicked: its state flips and its click action runs.
inline void click (juce::Button& b)
{
    b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
}

// A left-button mouse event received by `c`.
inline juce::MouseEvent mouseEventOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, {},
                             now, 1, false);
}

struct PanelRig
{
    explicit PanelRig (double rate = 48000.0, int block = 256) : host (rate, block)
    {
        auto& p = host.processor();
        panel = std::make_unique<SirenPanel> (p.synth, p.audioEngine);
        panel->onDelaySend = [&p] (float v) { p.audioEngine.delaySend.exchange (v); };
        panel->onReverbSend = [&p] (float v) { p.audioEngine.reverbSend.exchange (v); };
    }

    HowlgateAudioProcessor& proc() { return host.processor(); }
    DubSirenSynth& synth() { return host.processor().synth; }
    DelayProcessor& delay() { return host.processor().delay; }

    // TRIGGER pressed and released with the mouse: the panel hears it as the button's listener.
    void pressTrigger() { panel->mouseDown (mouseEventOn (panel->triggerButton)); }
    void releaseTrigger() { panel->mouseUp (mouseEventOn (panel->triggerButton)); }

    testsupport::HostHarness host;
    std::unique_ptr<SirenPanel> panel;
};
} // namespace sirentest
