// What the performer sets while SPIN throws the echo is the setting: the throw keeps sounding,
// its release glides to the new value, and the session (saved during the throw or after it) holds
// it. What the throw itself switched on, a switched-off echo, is the throw's while it is held.

#include "EditorTestSupport.h"
#include "ui/effects/ReverbTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using editortest::EditorFixture;
using testsupport::HostHarness;

// The editor on a running processor; FEEDBACK at the performer's 67 %.
struct Rig
{
    EditorFixture f;
    std::unique_ptr<HowlgateAudioProcessorEditor> editor = f.open();

    Rig()
    {
        editor->delayPanel->feedbackKnob->slider.setValue (0.67, juce::sendNotificationSync);
        playOn (0.2);
    }

    HowlgateAudioProcessor& processor() { return f.processor(); }
    DelayProcessor& delay() { return f.processor().delay; }

    // The running app for a while: audio blocks, the processor's timer (learned controllers,
    // host parameters following the engine), the editor's ticks, and the timers of the echo
    // panel and of the compact strip that carries SPIN's ON switch.
    void playOn (double seconds)
    {
        for (double t = 0.0; t < seconds; t += 0.05)
        {
            f.host.renderSeconds (0.05);
            f.processor().timerCallback();
            f.tick (*editor);
            editor->delayPanel->timerCallback();
            editor->sirenPanel->miniDelay->timerCallback();
        }
    }

    void spin (bool down)
    {
        editor->routePad (PadBank::SPIN, down);
        playOn (0.1);
    }
};

// A session as a restart reads it back.
struct Kept
{
    float feedback, hostFeedback;
    bool echoOn;
};

Kept keptBy (const juce::MemoryBlock& session)
{
    HostHarness restarted;
    auto& p = restarted.processor();
    testsupport::loadSession (p, session);
    return { p.delay.feedback.load(), p.apvts.getRawParameterValue ("echoFb")->load(), p.delay.enabled.load() };
}

int factoryRow (const char* name)
{
    for (int i = 0; i < DelayPanel::numFactoryRows; ++i)
        if (juce::String (DelayPanel::DLY_FACTORY[i].name) == name)
            return i;
    return -1;
}
} // namespace

TEST (ThrowSettings, FeedbackSetDuringAThrowIsWhatTheReleaseGlidesToAndTheSessionKeeps)
{
    auto* const echoFb = [] {
        static HowlgateAudioProcessor reference;
        return reference.apvts.getParameter ("echoFb");
    }();
    const float learned = echoFb->convertFrom0to1 (100.0f / 127.0f);

    const int dub = factoryRow ("1/8 DUB");
    ASSERT_GE (dub, 0);

    const struct
    {
        const char* name;
        std::function<void (Rig&)> move;
        float set;
    } rows[] = {
        { "FEEDBACK knob", [] (Rig& r) { r.editor->delayPanel->feedbackKnob->slider.setValue (0.82, juce::sendNotificationSync); },
          0.82f },
        { "echo preset \"1/8 DUB\"", [dub] (Rig& r) { r.editor->delayPanel->handlePresetMenuResult (DelayPanel::itemFactoryBase + dub, {}); },
          DelayPanel::DLY_FACTORY[dub].feedback },
        { "host value",
          [] (Rig& r)
          {
              auto* param = r.processor().apvts.getParameter ("echoFb");
              param->setValueNotifyingHost (param->convertTo0to1 (0.9f));
          },
          0.9f },
        { "learned controller",
          [] (Rig& r)
          {
              editortest::bind (r.processor().midiLearn, 0, 20, "echoFb");
              r.f.host.renderBlock (-1, HostHarness::controller (20, 100));
          },
          learned },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Rig rig;
        auto& d = rig.delay();
        rig.spin (true);
        row.move (rig);
        rig.playOn (0.5);

        // The throw goes on at its own feedback, and the screen shows it.
        EXPECT_FLOAT_EQ (d.feedback.load(), DelayProcessor::throwFeedback);
        EXPECT_FLOAT_EQ (d.feedbackSmoother.getCurrentValue(), DelayProcessor::throwFeedback);
        EXPECT_EQ (rig.editor->delayPanel->feedbackKnob->valueLabel.getText(), "110%");

        const auto during = keptBy (testsupport::saveSession (rig.processor()));
        EXPECT_FLOAT_EQ (during.feedback, row.set);
        EXPECT_NEAR (during.hostFeedback, row.set, 1.0e-6f);
        EXPECT_NEAR (rig.processor().apvts.getRawParameterValue ("echoFb")->load(), row.set, 1.0e-6f);

        // Let go: 1.6 s of glide to what was set, and the knob follows.
        rig.spin (false);
        rig.playOn (1.7);
        EXPECT_FLOAT_EQ (d.feedback.load(), row.set);
        EXPECT_FLOAT_EQ (d.feedbackSmoother.getCurrentValue(), row.set);
        EXPECT_NEAR (rig.editor->delayPanel->feedbackKnob->slider.getValue(), row.set, 1.0e-6);
        EXPECT_FLOAT_EQ (keptBy (testsupport::saveSession (rig.processor())).feedback, row.set);
    }
}

// The glide after the release is the throw's own: from 1.1 down to what was set, over 1.6 s,
// with nothing of the move heard before the release.
TEST (ThrowSettings, TheReleaseGlidesFromTheThrowToTheMoveOverItsRamp)
{
    Rig rig;
    auto& d = rig.delay();
    rig.spin (true);
    rig.editor->delayPanel->feedbackKnob->slider.setValue (0.82, juce::sendNotificationSync);
    rig.playOn (0.5);
    ASSERT_FLOAT_EQ (d.feedbackSmoother.getCurrentValue(), 1.1f);

    rig.editor->routePad (PadBank::SPIN, false);
    rig.f.host.renderSeconds (0.8);
    const float halfway = d.feedbackSmoother.getCurrentValue();
    EXPECT_NEAR (halfway, 1.1f + (0.82f - 1.1f) * 0.8f / 1.6f, 0.01f);
}

// SPIN switches a switched-off echo on for the throw. A save meanwhile keeps the echo as the
// performer left it; after the release the echo stays on, as the throw left it. A switch the
// performer makes during the throw is the setting.
TEST (ThrowSettings, TheEchoTheThrowSwitchesOnIsTheThrows)
{
    const struct
    {
        const char* name;
        bool onBefore;
        int clicksDuring;
        bool onTheStrip;  // the clicks on the siren's compact echo strip, else on the echo panel's ON
        bool heardDuring, keptDuring, onAfter;
    } rows[] = {
        { "echo off", false, 0, false, true, false, true },
        { "echo on", true, 0, false, true, true, true },
        { "echo off, switched off during the throw", false, 1, false, false, false, false },
        { "echo off, switched off and on again during the throw", false, 2, false, true, true, true },
        { "echo off, the strip's ON switched off during the throw", false, 1, true, false, false, false },
        { "echo off, the strip's ON switched off and on again", false, 2, true, true, true, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Rig rig;
        auto& d = rig.delay();
        auto& onButton = rig.editor->delayPanel->onButton;
        if (! row.onBefore)
            reverbtest::clickToggle (onButton);
        rig.playOn (0.2);
        ASSERT_EQ (d.enabled.load(), row.onBefore);

        rig.spin (true);
        for (int i = 0; i < row.clicksDuring; ++i)
        {
            reverbtest::clickToggle (row.onTheStrip ? rig.editor->sirenPanel->miniDelay->enableButton : onButton);
            rig.playOn (0.1);
        }
        EXPECT_EQ (d.enabled.load(), row.heardDuring);
        EXPECT_EQ (onButton.getToggleState(), row.heardDuring);

        const auto during = keptBy (testsupport::saveSession (rig.processor()));
        EXPECT_EQ (during.echoOn, row.keptDuring);
        EXPECT_EQ (rig.editor->delayPanel->createPresetXml()->getIntAttribute ("enabled"), row.keptDuring ? 1 : 0);
        EXPECT_FLOAT_EQ (during.feedback, 0.67f);

        rig.spin (false);
        rig.playOn (0.2);
        EXPECT_EQ (d.enabled.load(), row.onAfter);
        EXPECT_EQ (keptBy (testsupport::saveSession (rig.processor())).echoOn, row.onAfter);
    }
}
