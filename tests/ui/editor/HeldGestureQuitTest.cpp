// The app stopped by a signal while SPIN is held, after the periodic save ran during the throw:
// the settings file keeps the echo feedback the performer set, and the next start plays it.

#include "StandaloneAppSupport.h"
#include "ui/editor/AppQuit.h"
#include "ui/editor/SettingsCheck.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// The echo feedback and its host parameter as the session in a settings file restores them.
struct RestoredFeedback
{
    float engine = -1.0f, parameter = -1.0f;
};

RestoredFeedback restoredFrom (const juce::File& settingsFile)
{
    const auto check = checkSettingsFile (settingsFile);
    juce::MemoryBlock data;
    if (check.verdict != SettingsCheck::Verdict::usable || ! data.fromBase64Encoding (check.values["filterState"]))
        return {};
    HowlgateAudioProcessor p;
    p.setStateInformation (data.getData(), (int) data.getSize());
    return { p.delay.feedback.load(), p.apvts.getRawParameterValue ("echoFb")->load() };
}

struct HeldGestureQuit : ::testing::Test, apptest::AppFixture
{
    void TearDown() override
    {
        if (session != nullptr && session->getWindow() != nullptr)
            shutdown();
    }
};
} // namespace

TEST_F (HeldGestureQuit, ASignalDuringAThrowKeepsTheFeedbackSet)
{
    start();
    processor().timerCallback();
    session->keepSession();
    auto* editor = dynamic_cast<HowlgateAudioProcessorEditor*> (processor().getActiveEditor());
    ASSERT_NE (editor, nullptr);

    editor->delayPanel->feedbackKnob->slider.setValue (0.67, juce::sendNotificationSync);
    editor->routePad (PadBank::SPIN, true);
    ASSERT_FLOAT_EQ (processor().delay.feedback.load(), 1.1f);

    // Held for a few seconds: the processor's timer runs and the periodic save writes the file.
    for (int i = 0; i < 4; ++i)
    {
        processor().timerCallback();
        idle (1000);
    }
    const auto periodic = restoredFrom (settingsFile);
    EXPECT_FLOAT_EQ (periodic.engine, 0.67f);
    EXPECT_NEAR (periodic.parameter, 0.67f, 1.0e-6f);

    {
        QuitSignals signals ([this] { session->requestQuit(); });
        std::raise (SIGTERM);
        runQuit();
    }
    ASSERT_EQ (quitRequests, 1);
    EXPECT_EQ (shutdown(), 0);
    session = nullptr;

    const auto atQuit = restoredFrom (settingsFile);
    EXPECT_FLOAT_EQ (atQuit.engine, 0.67f);
    EXPECT_NEAR (atQuit.parameter, 0.67f, 1.0e-6f);
}
