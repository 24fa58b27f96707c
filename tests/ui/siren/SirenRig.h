#pragma once

// A siren panel built over a prepared processor's engine objects, with the send callbacks
// the editor installs, plus small helpers to press its controls the way the framework does.

#include "support/HostHarness.h"
#include "ui/siren/SirenPanel.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sirentest
{
// A toggling button clicked: its state flips and its click action runs.
inline void click (juce::Button& b)
{
    b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
}

// A mouse event received by `c` at `position` (in c's coordinates), left button by default.
inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position = {},
                                      int buttons = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (buttons), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, position, now, 1, false);
}

// Stands in for the desktop: remembers every menu, chooser, question and page the panel asks
// for, so a test can answer with a result. Nothing opens.
struct FakePlatform
{
    struct Menu
    {
        juce::PopupMenu menu;
        std::function<void (int)> done;
    };
    std::vector<Menu> menus;

    juce::String chooserTitle;
    bool chooserForSave = false;
    std::function<void (const juce::File&)> chooserDone;

    juce::String confirmTitle, confirmMessage, confirmButton;
    std::function<void (bool)> confirmDone;

    // Warnings shown: title and message.
    std::vector<std::pair<juce::String, juce::String>> alerts;

    std::vector<juce::String> openedUrls;
    juce::uint32 now = 1000000;

    void install (SirenPanel& panel)
    {
        auto& p = panel.platform;
        p.showMenu = [this] (juce::PopupMenu m, const juce::PopupMenu::Options&, std::function<void (int)> done)
        { menus.push_back ({ std::move (m), std::move (done) }); };

        auto& presets = panel.presetKit.popups;
        presets.showMenu = [this] (const juce::PopupMenu& m, std::function<void (int)> done)
        { menus.push_back ({ m, std::move (done) }); };
        presets.chooseFile = [this] (const PresetPopups::ChooserRequest& request, std::function<void (const juce::File&)> done)
        {
            chooserTitle = request.title;
            chooserForSave = request.forSaving();
            chooserDone = std::move (done);
        };
        presets.confirm = [this] (const PresetPopups::Question& q, std::function<void (bool)> done)
        {
            confirmTitle = q.title;
            confirmMessage = q.message;
            confirmButton = q.confirmText;
            confirmDone = std::move (done);
        };
        presets.tell = [this] (const PresetFiles::Alert& a) { alerts.emplace_back (a.title, a.message); };
        p.openUrl = [this] (const juce::URL& url) { openedUrls.push_back (url.toString (true)); };
        p.millisecondCounter = [this] { return now; };
    }

    // The last menu's answer.
    void choose (int item)
    {
        auto done = menus.back().done;
        done (item);
    }
};

// Installed as a component's cached image, it records the areas the component asks to have
// repainted (the framework hands every repaint request to it) and paints nothing itself.
struct RepaintRecorder : juce::CachedComponentImage
{
    // Owned by the component from here on.
    static RepaintRecorder& installOn (juce::Component& c)
    {
        auto* r = new RepaintRecorder();
        c.setCachedComponentImage (r);
        return *r;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add ({ 0, 0, 1 << 20, 1 << 20 });
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> areas;
};

struct PanelRig
{
    explicit PanelRig (double rate = 48000.0, int block = 256) : host (rate, block)
    {
        auto& p = host.processor();
        panel = std::make_unique<SirenPanel> (p.synth, p.audioEngine);
        panel->onDelaySend = [&p] (float v) { p.audioEngine.delaySend.exchange (v); };
        panel->onReverbSend = [&p] (float v) { p.audioEngine.reverbSend.exchange (v); };
        platform.install (*panel);
    }

    // The panel as the editor places it: expanded at the design width, or collapsed.
    void place (bool expanded, int width = 1424)
    {
        panel->expanded = expanded;
        panel->setBounds (0, 0, width, expanded ? 216 : 40);
        panel->resized();
    }

    HowlgateAudioProcessor& proc() { return host.processor(); }
    DubSirenSynth& synth() { return host.processor().synth; }
    DelayProcessor& delay() { return host.processor().delay; }

    // TRIGGER pressed and released with the mouse: the panel hears it as the button's listener.
    void pressTrigger() { panel->mouseDown (mouseEventOn (panel->triggerButton)); }
    void releaseTrigger() { panel->mouseUp (mouseEventOn (panel->triggerButton)); }

    testsupport::HostHarness host;
    FakePlatform platform;
    std::unique_ptr<SirenPanel> panel;
};
} // namespace sirentest
