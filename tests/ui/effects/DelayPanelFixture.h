#pragma once

// A prepared echo at 48 kHz, a tempo holder and the echo panel over them, with every popup seam
// replaced by a recorder, so tests drive the panel's handlers with the result a popup would give.

#include "support/MessageLoop.h"
#include "support/TemporaryHome.h"
#include "ui/effects/DelayPanel.h"
#include "ui/effects/TapeCharacter.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace delaytest
{
constexpr double sampleRate = 48000.0;

struct Recorders
{
    // The last menu shown and what it answers to.
    std::optional<juce::PopupMenu> menu;
    std::function<void (int)> menuResult;
    // Chooser requests: true for SAVE, false for LOAD.
    std::vector<bool> chooserRequests;
    std::function<void (const juce::File&)> chooserResult;
    // Alerts asked: title, message, OK button text.
    struct Question { juce::String title, message, okText; };
    std::vector<Question> questions;
    std::function<void (bool)> answer;
    // Warnings shown: title and message.
    std::vector<std::pair<juce::String, juce::String>> alerts;
    // Call-outs opened.
    std::vector<std::unique_ptr<juce::Component>> callOuts;
    double now = 100000.0;
};

inline void installRecorders (DelayPanel& panel, Recorders& r)
{
    panel.clockMs = [&r] { return r.now; };
    auto& presets = panel.presetKit.popups;
    presets.showMenu = [&r] (const juce::PopupMenu& m, std::function<void (int)> done)
    {
        r.menu = m;
        r.menuResult = std::move (done);
    };
    presets.chooseFile = [&r] (const PresetPopups::ChooserRequest& request, std::function<void (const juce::File&)> done)
    {
        r.chooserRequests.push_back (request.forSaving());
        r.chooserResult = std::move (done);
    };
    presets.confirm = [&r] (const PresetPopups::Question& q, std::function<void (bool)> done)
    {
        r.questions.push_back ({ q.title, q.message, q.confirmText });
        r.answer = std::move (done);
    };
    presets.tell = [&r] (const PresetFiles::Alert& a) { r.alerts.emplace_back (a.title, a.message); };
    panel.showCallOut = [&r] (std::unique_ptr<juce::Component> content, juce::Rectangle<int>)
    {
        r.callOuts.push_back (std::move (content));
    };
}

using ::TemporaryHome;

class EchoPanel : public ::testing::Test
{
protected:
    EchoPanel()
    {
        delay.prepare (sampleRate);
    }

    void SetUp() override
    {
        panel = std::make_unique<DelayPanel> (delay, bpm);
        panel->stopTimer();  // ticks are called by hand
        installRecorders (*panel, rec);
    }

    void TearDown() override
    {
        rec.callOuts.clear();
        panel.reset();
    }

    void layOut (int w, int h, bool expanded)
    {
        panel->expanded = expanded;
        panel->setBounds (0, 0, w, h);
        panel->resized();
    }

    // Turns a knob as the performer would: its change handler runs.
    static void turn (KnobComponent& knob, double v)
    {
        knob.slider.setValue (v, juce::sendNotificationSync);
    }

    static juce::String text (const KnobComponent& knob) { return knob.valueLabel.getText(); }

    // A click as the framework delivers it: posted, then handled by the message loop.
    static void press (juce::Button& b)
    {
        b.triggerClick();
        deliverPendingMessages();
    }

    // Delivers the framework's pending asynchronous messages (the division list reports a change
    // that way).
    static void deliverPendingMessages();

    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    DelayProcessor delay;
    BpmSync bpm;
    Recorders rec;
    std::unique_ptr<DelayPanel> panel;
};
} // namespace delaytest

inline void delaytest::EchoPanel::deliverPendingMessages()
{
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
