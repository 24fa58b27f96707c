// The siren panel's four slots: what an assignment stores, that a recalled slot sounds as it
// did, that every field survives the session document, and the toast that announces it.

#include "SirenRig.h"
#include "ui/UiPaint.h"
#include "ui/editor/EditorTestSupport.h"
#include "support/SoundFields.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

using sirentest::PanelRig;
using testsupport::fieldsOf;

namespace
{
// The editor opening over the panel: it moves the controls to the voice and names the preset.
void openEditor (PanelRig& rig)
{
    rig.panel->refreshFromProcessor();
    rig.panel->showActivePresetName();
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

} // namespace

TEST (SirenSlots, AssignOutsideTheFourDoesNothing)
{
    PanelRig rig;
    int calls = 0;
    rig.panel->onSlotAssigned = [&calls] (int) { ++calls; };
    for (int slot : { 4, -1, 100 })
        rig.panel->assignCurrentToSlot (slot);

    for (const auto& s : rig.panel->slots)
        EXPECT_EQ (fieldsOf (s), fieldsOf (SlotSnapshot {}));
    EXPECT_EQ (rig.panel->flashSlot, -1);
    EXPECT_EQ (calls, 0);
}

TEST (SirenSlots, SavedRightAfterTheEditorOpened)
{
    PanelRig rig;
    openEditor (rig);
    std::vector<int> announced;
    rig.panel->onSlotAssigned = [&announced] (int slot) { announced.push_back (slot); };
    rig.panel->assignCurrentToSlot (1);

    const auto& s = rig.panel->slots[1];
    SlotSnapshot expected;
    expected.valid = true;
    expected.pitch = 150.0f;  // the classic start sound the panel writes
    expected.rate = 0.35f;
    expected.depth = 24.0f;
    expected.tone = 0.35f;
    expected.porta = 0.08f;
    expected.decayTime = 0.3f;
    expected.delaySend = 1.0f;
    expected.reverbSend = 0.75f;
    expected.volume = 0.7f;   // row 0's level
    expected.lfoWave = 0;
    expected.engine = 1;
    expected.ruPW = 0.47f;
    EXPECT_EQ (fieldsOf (s), fieldsOf (expected));

    EXPECT_EQ (fieldsOf (rig.panel->slots[0]), fieldsOf (SlotSnapshot {}));
    EXPECT_EQ (rig.panel->flashSlot, 1);
    EXPECT_EQ (rig.panel->flashUntil, rig.platform.now + 1500);
    EXPECT_EQ (announced, std::vector<int> { 1 });
    EXPECT_EQ (rig.synth().ruPitch.load(), 250.0f); // nothing in the voice changed

    // Again, later, with another sound: only the second is kept and the toast starts over.
    rig.platform.now += 700;
    rig.panel->applyRuvoFactory (17);
    rig.panel->assignCurrentToSlot (1);
    EXPECT_EQ (rig.panel->slots[1].ruPitch, 790.0f);
    EXPECT_EQ (rig.panel->slots[1].volume, 0.55f);
    EXPECT_EQ (rig.panel->flashUntil, rig.platform.now + 1500);
}

TEST (SirenSlots, TheSetButtonsAssignTheirSlot)
{
    PanelRig rig;
    rig.panel->setSlotButtons[3].onClick();
    EXPECT_TRUE (rig.panel->slots[3].valid);
    EXPECT_FALSE (rig.panel->slots[2].valid);
}

// Through the editor as the performer plays it: the sound is stored in S1, and later, after the
// sound has moved on, the S1 pad recalls and plays it.
TEST (SirenSlots, ARecalledSlotSoundsAsItWasSaved)
{
    // Half a second held, then 1.5 s of release, through the echo and the reverb at the sends
    // the sound has.
    auto play = [] (editortest::EditorFixture& fx, HowlgateAudioProcessorEditor& editor, PadBank::PadId pad)
    {
        fx.processor().delay.random.setSeed (99);
        editor.routePad (pad, true);
        auto out = fx.host.renderSeconds (0.5);
        editor.routePad (pad, false);
        const auto tail = fx.host.renderSeconds (1.5);
        out.insert (out.end(), tail.begin(), tail.end());
        return out;
    };

    // The performer turns the level down to 0.2 and the transistor DECAY up to 2 s, saves S1.
    editortest::EditorFixture saved;
    auto savedEditor = saved.open();
    auto& panel = *savedEditor->sirenPanel;
    saved.processor().synth.volume.store (0.2f);
    panel.ruvoPanel->decayKnob->slider.setValue (2.0, juce::sendNotificationSync);
    panel.assignCurrentToSlot (0);
    const auto slot = panel.slots[0];
    EXPECT_EQ (slot.volume, 0.2f);
    EXPECT_EQ (slot.decayTime, 2.0f);
    const auto reference = play (saved, *savedEditor, PadBank::TRIGGER);

    // Elsewhere the sound has moved on: another row, level, release and sends. The S1 pad
    // plays S1.
    editortest::EditorFixture later;
    auto laterEditor = later.open();
    laterEditor->sirenPanel->applyRuvoFactory (5);
    later.processor().synth.volume.store (0.9f);
    later.processor().synth.decay.store (0.05f);
    laterEditor->sirenPanel->delaySendKnob->slider.setValue (0.1, juce::sendNotificationSync);
    laterEditor->sirenPanel->reverbSendKnob->slider.setValue (0.0, juce::sendNotificationSync);
    laterEditor->sirenPanel->slots[0] = slot;
    const auto replay = play (later, *laterEditor, PadBank::S1);

    const size_t held = 24000, end = reference.size();
    const double heldLevel = rms (reference, 4800, held);
    const double tailLevel = rms (reference, held + 24000, end);
    EXPECT_GT (heldLevel, 0.01);
    EXPECT_GT (tailLevel, heldLevel * 0.05) << "a 2 s release still rings a second later";
    ASSERT_EQ (replay.size(), reference.size());
    EXPECT_TRUE (replay == reference) << "first difference at sample "
                                      << std::mismatch (reference.begin(), reference.end(), replay.begin()).first - reference.begin();
}

TEST (SirenSlots, EveryFieldSurvivesTheSessionDocument)
{
    PanelRig rig;
    openEditor (rig);
    auto& v = rig.synth();
    auto& p = *rig.panel;
    v.pitch.store (440.0f);
    v.modRate.store (2.5f);
    p.depthKnob->slider.setValue (12.0, juce::sendNotificationSync);
    p.toneKnob->slider.setValue (0.6, juce::sendNotificationSync);
    p.glideKnob->slider.setValue (0.2, juce::sendNotificationSync);
    v.decay.store (1.5f);
    p.delaySendKnob->slider.setValue (0.4, juce::sendNotificationSync);
    p.reverbSendKnob->slider.setValue (0.6, juce::sendNotificationSync);
    v.volume.store (0.55f);
    v.tremRate.store (4.5f);
    v.tremDepth.store (0.3f);
    v.modDestFlags.store (4);
    v.waveform.store (2);
    v.lfoWave.store (3);
    v.setMode (5);
    v.subOn.store (true);
    v.lfo2On.store (false);
    v.lfo2Rate.store (7.0f);
    v.lfo2Depth.store (2.0f);
    v.lfoRetrig.store (false);
    v.lfoStartPh.store (0.75f);
    testsupport::distinctSound (3).store (v);
    p.assignCurrentToSlot (2);

    // Every field differs from the default, so a field the document dropped would show.
    const auto stored = fieldsOf (p.slots[2]);
    const auto defaults = fieldsOf (SlotSnapshot {});
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_NE (stored[i], defaults[i]) << "field " << i;

    // The editor's pad menu copies the panel's slots into the processor for the session.
    for (int i = 0; i < 4; ++i)
        rig.proc().slots[i] = p.slots[i];
    rig.proc().slotsPresent = true;
    juce::MemoryBlock state;
    rig.proc().getStateInformation (state);

    testsupport::HostHarness other;
    other.processor().setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (fieldsOf (other.processor().slots[2]), stored);
    EXPECT_TRUE (other.processor().slotsPresent);
}

//==============================================================================
namespace
{
// The panel's own drawing, under and over its children (which are left out).
juce::Image paintPanel (SirenPanel& p)
{
    return uitest::paintInto (p.getWidth(), p.getHeight(), [&p] (juce::Graphics& g)
    {
        p.paint (g);
        p.paintOverChildren (g);
    });
}

// A point inside the toast box, above its text.
bool toastShown (const juce::Image& img)
{
    const auto c = img.getPixelAt (img.getWidth() / 2, img.getHeight() - 35);
    return (int) c.getGreen() > (int) c.getRed() + 2;
}
} // namespace

TEST (SirenSlots, ToastLastsOneAndAHalfSeconds)
{
    PanelRig rig;
    rig.place (true);
    rig.panel->assignCurrentToSlot (2);

    const struct { juce::uint32 after; bool shown; } steps[] = {
        { 0, true }, { 1000, true }, { 1300, true }, { 1500, false }, { 1600, false },
    };
    const auto start = rig.platform.now;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.after);
        rig.platform.now = start + s.after;
        const auto img = paintPanel (*rig.panel);
        EXPECT_EQ (toastShown (img), s.shown);
        EXPECT_EQ (rig.panel->flashSlot, s.shown ? 2 : -1);
    }
}

TEST (SirenSlots, ToastIsDrawnOverTheTransistorPanel)
{
    PanelRig rig;
    rig.place (true);
    rig.panel->assignCurrentToSlot (3);
    EXPECT_TRUE (toastShown (uitest::snapshot (*rig.panel)));
}

TEST (SirenSlots, ToastWaitsWhileCollapsed)
{
    PanelRig rig;
    rig.place (false);
    const auto start = rig.platform.now;
    rig.panel->assignCurrentToSlot (0);

    rig.platform.now = start + 600;
    paintPanel (*rig.panel);
    EXPECT_EQ (rig.panel->flashSlot, 0) << "not shown, not ended";

    rig.place (true);
    rig.platform.now = start + 1200;
    EXPECT_TRUE (toastShown (paintPanel (*rig.panel)));

    // Fading: the box is fainter in its last 350 ms.
    rig.platform.now = start + 1000;
    const auto full = paintPanel (*rig.panel).getPixelAt (712, 181);
    rig.platform.now = start + 1400;
    const auto faded = paintPanel (*rig.panel).getPixelAt (712, 181);
    EXPECT_GT (std::abs ((int) full.getGreen() - (int) full.getRed()),
               std::abs ((int) faded.getGreen() - (int) faded.getRed()));
}
