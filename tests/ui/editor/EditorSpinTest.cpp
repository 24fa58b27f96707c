// SPIN played from the pad row, heard through the processor: the throw lets go back to the
// feedback the performer had set on the echo's FEEDBACK knob.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace
{
using editortest::EditorFixture;

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

struct Played
{
    float engineFeedback = 0.0f, glidedFeedback = 0.0f;
    double knob = 0.0;
    juce::String knobText;
    std::vector<float> laterNoteTail;
};

// FEEDBACK turned to `feedback`; a short note; SPIN held for 2 s after it (or not) and let go;
// the glide; 14 s for the loop to die away; then the same short note again and its echo tail.
// Every run keeps the same timeline, so the tape's wow and flutter stand at the same phase.
Played play (double feedback, bool spin)
{
    EditorFixture f;
    auto editor = f.open();
    auto& host = f.host;
    auto& d = f.processor().delay;

    editor->delayPanel->feedbackKnob->slider.setValue (feedback, juce::sendNotificationSync);
    editor->sirenPanel->reverbSendKnob->slider.setValue (0.0, juce::sendNotificationSync); // the echo alone

    const auto note = [&]
    {
        editor->routePad (PadBank::TRIGGER, true);
        host.renderSeconds (0.15);
        editor->routePad (PadBank::TRIGGER, false);
    };

    note();
    if (spin)
        editor->routePad (PadBank::SPIN, true);
    host.renderSeconds (2.0);
    if (spin)
        editor->routePad (PadBank::SPIN, false);
    host.renderSeconds (1.7);

    Played p;
    p.engineFeedback = d.feedback.load();
    p.glidedFeedback = d.feedbackSmoother.getCurrentValue();
    editor->delayPanel->timerCallback();
    p.knob = editor->delayPanel->feedbackKnob->slider.getValue();
    p.knobText = editor->delayPanel->feedbackKnob->valueLabel.getText();

    host.renderSeconds (14.0);
    note();
    p.laterNoteTail = host.renderSeconds (2.0);
    return p;
}
} // namespace

TEST (EditorSpin, ReleaseGlidesBackToThePerformersFeedback)
{
    const auto spun = play (0.67, true);
    const auto neverThrown = play (0.67, false);
    const auto stripDefault = play (0.35, false);

    EXPECT_FLOAT_EQ (spun.engineFeedback, 0.67f);
    EXPECT_FLOAT_EQ (spun.glidedFeedback, 0.67f);
    EXPECT_NEAR (spun.knob, 0.67, 1.0e-6);
    EXPECT_EQ (spun.knobText, "67%");

    // The later note's repeats after its first second (0.375 s apart) decay as in an echo that
    // was never thrown; at the strip's 0.35 they would be a fraction of that.
    const size_t from = 48000, to = spun.laterNoteTail.size();
    const double heard = rms (spun.laterNoteTail, from, to);
    const double reference = rms (neverThrown.laterNoteTail, from, to);
    ASSERT_GT (reference, 1.0e-3);
    EXPECT_NEAR (heard / reference, 1.0, 0.02);
    EXPECT_GT (heard / rms (stripDefault.laterNoteTail, from, to), 2.0);
}
