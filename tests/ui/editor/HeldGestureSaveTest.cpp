// A held pad or key is playing, not a setting: whatever writes the performer's sounds away (the
// session, a slot store, the siren's, the echo's and the reverb's preset) while a gesture acts
// writes exactly what it writes once the gesture has ended.

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"

#include <gtest/gtest.h>

namespace
{
using editortest::EditorFixture;

juce::String documentText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Everything the writers write, taken at one moment.
struct Written
{
    juce::String session, echoPreset, sirenPreset, reverbPreset;
};

// How a gesture is played: a pad of the row (key 0), or a held key of the computer keyboard.
struct Gesture
{
    const char* name;
    PadBank::PadId pad;
    int key;
};

const Gesture gestures[] = {
    { "TRIGGER pad", PadBank::TRIGGER, 0 }, { "FAST pad", PadBank::FAST, 0 },   { "SLOW pad", PadBank::SLOW, 0 },
    { "RISE pad", PadBank::RISE, 0 },       { "DIVE pad", PadBank::DIVE, 0 },   { "SPIN pad", PadBank::SPIN, 0 },
    { "CRASH pad", PadBank::CRASH, 0 },     { "S2 pad", PadBank::S2, 0 },       { "SPACE key", PadBank::TRIGGER, ' ' },
    { "W key", PadBank::FAST, 'W' },        { "S key", PadBank::SLOW, 'S' },    { "R key", PadBank::RISE, 'R' },
    { "D key", PadBank::DIVE, 'D' },        { "E key", PadBank::SPIN, 'E' },    { "C key", PadBank::CRASH, 'C' },
    { "2 key", PadBank::S2, '2' },
};

struct Rig
{
    EditorFixture f;
    std::unique_ptr<HowlgateAudioProcessorEditor> editor = f.open();

    // The performer's echo: FEEDBACK turned to 67 %, the value a throw must leave in every file.
    Rig()
    {
        editor->delayPanel->feedbackKnob->slider.setValue (0.67, juce::sendNotificationSync);
        playOn();
    }

    // A fifth of a second of the running app: audio blocks, the processor's timer (the host
    // parameters follow the engine) and the editor's ticks (the held keys are read).
    void playOn()
    {
        for (int i = 0; i < 4; ++i)
        {
            f.host.renderSeconds (0.05);
            f.processor().timerCallback();
            f.tick (*editor);
        }
    }

    void play (const Gesture& g, bool down)
    {
        if (g.key == 0)
            editor->routePad (g.pad, down);
        else if (down)
            f.keys->down.insert (g.key);
        else
            f.keys->down.erase (g.key);
        playOn();
    }

    // The slot store as the pad menu's save entry makes it, then every writer.
    Written write()
    {
        editor->padBank->onSaveSlot (0);
        return { documentText (testsupport::saveSession (f.processor())),
                 editor->delayPanel->createPresetXml()->toString(),
                 editor->sirenPanel->createPresetXml().toString(),
                 editor->reverbPanel->createPresetXml()->toString() };
    }
};
} // namespace

TEST (HeldGestureSave, WhatIsWrittenWhileAGestureActsIsWhatIsWrittenAfterIt)
{
    for (const auto& g : gestures)
    {
        SCOPED_TRACE (g.name);
        Rig rig;
        rig.play (g, true);
        const auto during = rig.write();
        rig.play (g, false);
        const auto after = rig.write();

        EXPECT_EQ (during.session, after.session);
        EXPECT_EQ (during.echoPreset, after.echoPreset);
        EXPECT_EQ (during.sirenPreset, after.sirenPreset);
        EXPECT_EQ (during.reverbPreset, after.reverbPreset);
    }
}

// The throw sounds at 110 % while every writer keeps the 67 % it returns to, the periodic save
// and the host parameter included; a second hold (the key with the pad) changes none of it, and
// the throw ends with the last of the two.
TEST (HeldGestureSave, AThrowIsHeardButTheFeedbackSetIsKept)
{
    Rig rig;
    auto& p = rig.f.processor();
    rig.play ({ "SPIN pad", PadBank::SPIN, 0 }, true);
    rig.play ({ "E key", PadBank::SPIN, 'E' }, true);

    ASSERT_FLOAT_EQ (p.delay.feedback.load(), 1.1f);
    rig.editor->delayPanel->timerCallback();
    EXPECT_EQ (rig.editor->delayPanel->feedbackKnob->valueLabel.getText(), "110%");

    const auto saved = testsupport::saveSession (p);
    testsupport::HostHarness restartedHost;
    auto& restarted = restartedHost.processor();
    testsupport::loadSession (restarted, saved);
    EXPECT_FLOAT_EQ (restarted.delay.feedback.load(), 0.67f);
    EXPECT_NEAR (restarted.apvts.getRawParameterValue ("echoFb")->load(), 0.67f, 1.0e-6f);
    EXPECT_NEAR (p.apvts.getRawParameterValue ("echoFb")->load(), 0.67f, 1.0e-6f);

    const auto preset = rig.editor->delayPanel->createPresetXml();
    EXPECT_FLOAT_EQ ((float) preset->getDoubleAttribute ("feedback"), 0.67f);

    rig.play ({ "E key", PadBank::SPIN, 'E' }, false);
    EXPECT_FLOAT_EQ (p.delay.feedback.load(), 1.1f) << "the pad still holds the throw";
    rig.play ({ "SPIN pad", PadBank::SPIN, 0 }, false);
    EXPECT_FLOAT_EQ (p.delay.feedback.load(), 0.67f);
    EXPECT_FALSE (p.delay.throwHeld());
}

// A slot press is a recall, not a gesture: the slot's sound becomes the sound, the screen shows
// it, and a save keeps it, while the slot is still held and after it is let go, through the pad
// and through the key. A restart from either save plays the slot's sound, not the one before.
TEST (HeldGestureSave, ASlotPressIsARecallThatASaveKeeps)
{
    const Gesture slotPresses[] = { { "S2 pad", PadBank::S2, 0 }, { "2 key", PadBank::S2, '2' } };
    for (const auto& g : slotPresses)
    {
        SCOPED_TRACE (g.name);
        Rig rig;
        auto& synth = rig.f.processor().synth;
        synth.ruPitch.store (200.0f);
        synth.ruDrive.store (2.0f);
        auto slot = HowlgateAudioProcessorEditor::defaultSlot (1);
        slot.ruPitch = 512.0f;
        slot.ruDrive = 6.0f;
        rig.editor->sirenPanel->slots[1] = slot;

        const auto expectSlotSound = [] (const char* when, DubSirenSynth& s)
        {
            EXPECT_FLOAT_EQ (s.ruPitch.load(), 512.0f) << when;
            EXPECT_FLOAT_EQ (s.ruDrive.load(), 6.0f) << when;
        };

        rig.play (g, true);
        expectSlotSound ("heard while held", synth);
        EXPECT_EQ (rig.editor->sirenPanel->presetButton.getButtonText(), "S2");
        EXPECT_EQ (rig.editor->sirenPanel->ruvoPanel->frequencyKnob->slider.getValue(), 512.0);
        const auto during = rig.write();
        const auto savedDuring = testsupport::saveSession (rig.f.processor());

        rig.play (g, false);
        expectSlotSound ("heard after the release", synth);
        const auto savedAfter = testsupport::saveSession (rig.f.processor());
        EXPECT_EQ (during.session, documentText (savedAfter));

        const auto preset = juce::parseXML (during.sirenPreset);
        ASSERT_NE (preset, nullptr);
        EXPECT_FLOAT_EQ ((float) preset->getDoubleAttribute ("ruPitch"), 512.0f) << "a preset saved while held";

        for (const auto* saved : { &savedDuring, &savedAfter })
        {
            SCOPED_TRACE (saved == &savedDuring ? "restarted from the save made while held" : "restarted from the later save");
            editortest::Restarted restarted (*saved);
            expectSlotSound ("after the restart", restarted.f.processor().synth);
            EXPECT_EQ (restarted.editor->sirenPanel->ruvoPanel->frequencyKnob->slider.getValue(), 512.0);
        }
    }
}
