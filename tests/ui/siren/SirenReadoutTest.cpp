// The frequency readout under the siren screen while the voice is silent: like the preview above
// it, it shows what the settings make of the next note, not the last note's last frequency.

#include "SirenRig.h"
#include "support/SessionBlocks.h"
#include "ui/UiPaint.h"
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using sirentest::PanelRig;

namespace
{
constexpr int deepPulser = 7; // 92 Hz, DEPTH 0 st

// A note played and released, then rendered until the voice is silent again: the running
// frequency keeps where the note ended.
void playANoteAndLetItDie (PanelRig& rig)
{
    rig.panel->setSirenButtonFromMidi ("siren_trigger", true);
    rig.host.renderSeconds (0.4);
    rig.panel->setSirenButtonFromMidi ("siren_trigger", false);
    rig.host.renderSeconds (6.0);
    rig.panel->timerCallback();
}

juce::Image readoutPixels (SirenPanel& p)
{
    const auto full = uitest::paintInto (p.getWidth(), p.getHeight(), [&p] (juce::Graphics& g) { p.paint (g); });
    const auto d = p.displayArea;
    return full.getClippedImage ({ d.getRight() + 2 - 100, d.getBottom() + 2 - 22, 88, 14 });
}
} // namespace

TEST (SirenReadout, WhileSilentItNamesTheSettingsAfterAPresetStepAndAKnobMove)
{
    const struct
    {
        const char* what;
        std::function<void (SirenPanel&)> change;
        const char* shown;
    } cases[] = {
        { "the arrow steps to DEEP PULSER",
          [] (SirenPanel& p)
          {
              p.ruvoPresetIndex = deepPulser - 1;
              p.nextPresetButton.onClick();
          },
          "92 Hz" },
        { "FREQUENCY turned to 640 Hz",
          [] (SirenPanel& p) { p.ruvoPanel->frequencyKnob->slider.setValue (640.0, juce::sendNotificationSync); },
          "640 Hz" },
        { "FREQUENCY turned to 1500 Hz", [] (SirenPanel& p)
          { p.ruvoPanel->frequencyKnob->slider.setValue (1500.0, juce::sendNotificationSync); },
          "1.5 kHz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig rig;
        rig.place (true);
        auto& p = *rig.panel;
        p.setVisible (true);
        playANoteAndLetItDie (rig);
        const float lastNote = rig.synth().currentFreq.load();
        ASSERT_FALSE (rig.synth().active.load());
        ASSERT_LE (rig.synth().envLevel.load(), SirenPanel::silenceLevel);
        ASSERT_NE (SirenPanel::frequencyText (lastNote), c.shown) << "the note ended where the case wants to land";

        auto& recorder = sirentest::RepaintRecorder::installOn (p);
        c.change (p);
        recorder.areas.clear();
        p.timerCallback();

        EXPECT_EQ (SirenPanel::frequencyText (p.readoutFrequency()), c.shown);
        EXPECT_TRUE (recorder.areas.containsRectangle (p.displayArea)) << "the readout is not drawn again";

        // What is drawn follows the settings alone: a different stale value draws the same,
        // a different frequency setting does not.
        const auto shown = readoutPixels (p);
        rig.synth().currentFreq.store (lastNote * 2.0f + 50.0f);
        EXPECT_TRUE (uitest::sameImage (shown, readoutPixels (p)));
        rig.synth().ruPitch.store (rig.synth().ruPitch.load() + 100.0f);
        EXPECT_FALSE (uitest::sameImage (shown, readoutPixels (p)));
    }
}

TEST (SirenReadout, WhileTheVoiceSoundsItNamesTheRunningFrequency)
{
    PanelRig rig;
    rig.place (true);
    auto& s = rig.synth();
    s.ruPitch.store (92.0f);
    s.active.store (true);
    s.currentFreq.store (359.0f);
    EXPECT_EQ (SirenPanel::frequencyText (rig.panel->readoutFrequency()), "359 Hz");

    // Still sounding while the release dies away.
    s.active.store (false);
    s.envLevel.store (0.01f);
    EXPECT_EQ (SirenPanel::frequencyText (rig.panel->readoutFrequency()), "359 Hz");
}

TEST (SirenReadout, ARestartShowsTheRestoredSoundNotTheStartValue)
{
    editortest::EditorFixture before;
    {
        auto editor = before.open();
        auto& panel = *editor->sirenPanel;
        panel.ruvoPresetIndex = deepPulser - 1;
        panel.nextPresetButton.onClick();
        ASSERT_EQ (before.processor().synth.ruPitch.load(), 92.0f);
    }
    const auto state = testsupport::saveSession (before.processor());

    // A new processor restores the state before its editor opens, as the wrapper does; the
    // voice has not played since.
    editortest::EditorFixture after;
    after.processor().setStateInformation (state.getData(), (int) state.getSize());
    auto editor = after.open();
    editor->timerCallback();
    ASSERT_FALSE (after.processor().synth.active.load());
    EXPECT_EQ (SirenPanel::frequencyText (editor->sirenPanel->readoutFrequency()), "92 Hz");
}
