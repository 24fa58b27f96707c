// MIDI learn on screen: the learn ids of the controls, learn mode on and off, arming and clearing
// by mouse, learning through rendered MIDI (toast, tag, flash), the editor's own targets across
// editors, and an armed control that is destroyed.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;
using testsupport::HostHarness;

namespace
{
// Walks every descendant of root depth first, but never root itself, and appends each one carrying
// id. A vector is used because one id can sit on several controls, for example a dial on two
// pages.
void collectById (juce::Component& root, const juce::String& id, std::vector<juce::Component*>& out)
{
    for (auto* child : root.getChildren())
    {
        if (child->getComponentID() == id)
            out.push_back (child);
        collectById (*child, id, out);
    }
}

// Opens a fresh editor for each test over the fixture's processor. learn() is the processor's
// MidiLearn, where the editor's targets are registered and the mappings are kept.
struct LearnScreen : ::testing::Test, EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;
    MidiLearn& learn() { return processor().midiLearn; }

    void SetUp() override { editor = open(); }

    // The MIDI LEARN button as a click leaves it: toggled, then its handler.
    void switchLearn (bool on)
    {
        // The toggle is set without a notification and onClick is then called directly, so the
        // handler finds the state that a real click would leave.
        editor->learnButton.setToggleState (on, juce::dontSendNotification);
        editor->learnButton.onClick();
    }

    // A press as the desktop hands it to the global listener.
    void press (juce::Component& c, bool rightButton = false)
    {
        // The editor has no learn mouse listener until learn mode has been switched on once, so a
        // press made any earlier stops here.
        ASSERT_NE (editor->learnMouseListener, nullptr);
        editor->learnMouseListener->mouseDown (editortest::mouseEvent (c, rightButton));
    }

    std::vector<juce::Component*> withId (const juce::String& id)
    {
        std::vector<juce::Component*> found;
        collectById (*editor, id, found);
        return found;
    }

    // One block with this MIDI, then the processor's timer, then the editor's.
    void play (const juce::MidiBuffer& midi)
    {
        // The block lets the processor see the MIDI. Its timer then runs before the editor's, so
        // whatever the processor passes on is already there when the editor ticks.
        host.renderBlock (-1, midi);
        host.runTimer();
        editor->timerCallback();
    }

    void bind (int channel, int cc, const char* param) { editortest::bind (learn(), channel, cc, param); }

    KnobComponent& levelKnob() { return *editor->masterStrip->levelKnob; }
    PadBank::Pad& pad (PadBank::PadId id) { return *editor->padBank->pads[id]; }

    // Only a tag placed on c itself counts. A tag on c's parent or on one of its children gives
    // nullopt.
    std::optional<HowlgateAudioProcessorEditor::LearnTag> tagOn (juce::Component& c)
    {
        for (auto& t : editor->learnTags (HowlgateAudioProcessorEditor::tagFont()))
            if (t.component == &c)
                return t;
        return std::nullopt;
    }

    // The learn visuals alone, over a plain grey window.
    juce::Image overlay()
    {
        // Only paintOverChildren draws over the grey, so any pixel that differs from plainGrey
        // belongs to the learn visuals: tags, outline, flash or toast.
        return uitest::paintInto (editor->getWidth(), editor->getHeight(), [this] (juce::Graphics& g)
        {
            g.fillAll (grey);
            editor->paintOverChildren (g);
        });
    }

    juce::Image plainGrey()
    {
        return uitest::paintInto (editor->getWidth(), editor->getHeight(), [] (juce::Graphics& g) { g.fillAll (grey); });
    }

    static inline const juce::Colour grey { 0xff808080 };
};
} // namespace

TEST_F (LearnScreen, EveryLearnableControlMapsToItsTarget)
{
    // A component id may be found on several controls. Every copy, and every direct child of each
    // copy, must give the same learn id, so a press on any part of a knob learns the knob's
    // target.
    const struct { const char* componentId; const char* learnId; } knobs[] = {
        { "siren_pitch", "kv2Pitch" },   { "siren_rate", "kv2Speed" },    { "siren_mod_depth", "kv2Depth" },
        { "siren_volume", "sirenVol" },  { "siren_charge", "kv2Charge" }, { "siren_fall", "kv2Fall" },
        { "siren_shape", "kv2Shape" },   { "siren_tone", "kv2Tone" },     { "siren_drive", "kv2Drive" },
        { "siren_decay", "kv2Decay" },   { "siren_dly_send", "dlySend" }, { "siren_rvb_send", "rvbSend" },
    };
    for (const auto& k : knobs)
    {
        const auto found = withId (k.componentId);
        ASSERT_FALSE (found.empty()) << k.componentId;
        for (auto* c : found)
        {
            EXPECT_EQ (editor->learnParamIdFor (c), k.learnId) << k.componentId;
            for (auto* part : c->getChildren())
                EXPECT_EQ (editor->learnParamIdFor (part), k.learnId) << k.componentId << " inside";
        }
    }

    // The targets are listed in PadId order, from 0 up to numPads - 1. Each one must also be
    // registered exactly once among the learn parameters.
    const char* padTargets[PadBank::numPads] = { "ui_slot1", "ui_slot2", "ui_slot3", "ui_slot4", "gate",
                                                 "ui_hold",  "wailFast", "wailSlow", "riseHold", "diveHold",
                                                 "ui_spin",  "inf",      "crash",    "mute" };
    for (int i = 0; i < PadBank::numPads; ++i)
    {
        EXPECT_EQ (editor->learnParamIdFor (&pad ((PadBank::PadId) i)), padTargets[i]) << PadBank::cids[i];
        EXPECT_EQ (learn().params.count (padTargets[i]), 1u) << padTargets[i] << " is registered";
    }

    // Null, a whole panel and the hold button all give an empty id, so pressing them learns
    // nothing.
    EXPECT_EQ (editor->learnParamIdFor (nullptr), "");
    EXPECT_EQ (editor->learnParamIdFor (editor->delayPanel.get()), "");
    EXPECT_EQ (editor->learnParamIdFor (&editor->sirenPanel->holdButton), "") << "siren_hold is no learn id";
}

TEST_F (LearnScreen, TheEditorsOwnTargets)
{
    // Hold is a toggle target; spin and the four slots are momentary.
    const struct { const char* id; const char* name; bool toggle, momentary; } targets[] = {
        { "ui_hold", "Siren Hold", true, false }, { "ui_spin", "Echo Spin", false, true },
        { "ui_slot1", "Slot S1", false, true },   { "ui_slot2", "Slot S2", false, true },
        { "ui_slot3", "Slot S3", false, true },   { "ui_slot4", "Slot S4", false, true },
    };
    for (const auto& t : targets)
    {
        const auto it = learn().params.find (t.id);
        ASSERT_NE (it, learn().params.end()) << t.id;
        EXPECT_EQ (it->second.name, t.name);
        EXPECT_EQ (it->second.toggle, t.toggle) << t.id;
        EXPECT_EQ (it->second.momentary, t.momentary) << t.id;
    }

    // Setting ui_hold drives the siren's hold button, and get reads the value back.
    auto& hold = learn().params.at ("ui_hold");
    hold.set (1.0f);
    EXPECT_TRUE (editor->sirenPanel->holdButton.getToggleState());
    EXPECT_FLOAT_EQ (hold.get(), 1.0f);
    hold.set (0.0f);
    EXPECT_FLOAT_EQ (hold.get(), 0.0f);

    auto& spin = learn().params.at ("ui_spin");
    spin.set (1.0f);
    EXPECT_TRUE (editor->sirenPanel->spinHeld);
    EXPECT_FLOAT_EQ (spin.get(), 1.0f);
    spin.set (0.0f);
    EXPECT_FALSE (editor->sirenPanel->spinHeld);

    // A slot target plays its slot: recall on the press, the trigger held until the release.
    editor->sirenPanel->slots[2].ruPitch = 777.0f;
    learn().params.at ("ui_slot3").set (1.0f);
    EXPECT_FLOAT_EQ (processor().synth.ruPitch.load(), 777.0f);
    EXPECT_TRUE (processor().synth.active.load());
    // On release the trigger button goes off at once, but the synth only goes quiet after audio is
    // rendered, here four blocks.
    learn().params.at ("ui_slot3").set (0.0f);
    EXPECT_FALSE (editor->sirenPanel->triggerButton.getToggleState());
    host.renderSamples (4 * host.blockSize());
    EXPECT_FALSE (processor().synth.active.load());
    EXPECT_FLOAT_EQ (learn().params.at ("ui_slot3").get(), 0.0f);
}

TEST_F (LearnScreen, LearnModeOnAndOff)
{
    // A new standalone with two devices needs an editor opened after it is set, and opening that
    // editor enables both devices.
    standalone = std::make_shared<editortest::FakeStandalone>();
    standalone->devices = { "usb-1", "usb-2" };
    editor.reset();
    editor = open();
    EXPECT_EQ (standalone->enabled, (std::vector<juce::String> { "usb-1", "usb-2" })) << "opening the editor";
    EXPECT_EQ (editor->learnMouseListener, nullptr);

    standalone->enabled.clear();
    // The list is cleared first, so the three devices that follow show that learn mode enables
    // every device, including one added after the editor opened.
    standalone->devices.push_back ("usb-3"); // plugged in later
    switchLearn (true);
    EXPECT_TRUE (DeckhallLookAndFeel::midiLearnActive);
    EXPECT_TRUE (learn().learnActive);
    EXPECT_TRUE (editor->learnListenerInstalled);
    EXPECT_EQ (standalone->enabled, (std::vector<juce::String> { "usb-1", "usb-2", "usb-3" }));
    // While learn mode is on, the button is filled with this colour. Switching learn mode off
    // removes the colour rather than setting another one.
    EXPECT_EQ (editor->learnButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffaa44ff));
    auto* listener = editor->learnMouseListener.get();
    ASSERT_NE (listener, nullptr);

    press (pad (PadBank::RISE));
    ASSERT_TRUE (learn().learning);

    // Switching learn mode off also disarms the control: learning stops, the target is emptied and
    // the look and feel forgets the armed component.
    switchLearn (false);
    EXPECT_FALSE (DeckhallLookAndFeel::midiLearnActive);
    EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, nullptr);
    EXPECT_FALSE (learn().learnActive);
    EXPECT_FALSE (learn().learning);
    EXPECT_EQ (learn().learnTarget, "");
    EXPECT_FALSE (editor->learnListenerInstalled);
    EXPECT_FALSE (editor->learnButton.isColourSpecified (juce::TextButton::buttonColourId));

    switchLearn (true);
    EXPECT_EQ (editor->learnMouseListener.get(), listener) << "the same listener is used again";
    switchLearn (false);
}

TEST_F (LearnScreen, WhatAPressArms)
{
    switchLearn (true);
    auto* classicPitch = editor->sirenPanel->pitchKnob.get();
    auto* frequency = editor->sirenPanel->ruvoPanel->frequencyKnob.get();

    // Each case gives the component pressed, the component that must end up armed, and the learn
    // target that must follow. The cases run in a row, so each press re-arms over the one before
    // it.
    const struct
    {
        const char* what;
        juce::Component* pressed;
        juce::Component* armed;
        const char* target;
    } cases[] = {
        // The siren's dials all carry the dotted scale's id "dots", so they are armed on their own.
        { "the LEVEL dial arms only the dial", &levelKnob().slider, &levelKnob().slider, "sirenVol" },
        { "a transistor dial arms only the dial", &frequency->slider, &frequency->slider, "kv2Pitch" },
        { "a classic dial arms only the dial", &classicPitch->slider, &classicPitch->slider, "kv2Pitch" },
        { "a value label arms only the label", &frequency->valueLabel, &frequency->valueLabel, "kv2Pitch" },
        { "a part without an id arms its knob", &frequency->nameLabel, frequency, "kv2Pitch" },
        { "a pad arms itself", &pad (PadBank::HOLD), &pad (PadBank::HOLD), "ui_hold" },
    };
    for (const auto& c : cases)
    {
        press (*c.pressed);
        EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, c.armed) << c.what;
        EXPECT_EQ (editor->armedComponent(), c.armed) << c.what;
        EXPECT_TRUE (learn().learning) << c.what;
        EXPECT_EQ (learn().learnTarget, c.target) << c.what;
    }

    // Presses that arm nothing and leave the armed control as it was.
    for (auto* ignored : std::initializer_list<juce::Component*> { &editor->delayPanel->onButton, editor->delayPanel.get(),
                                                                   &editor->learnButton, &editor->helpButton })
    {
        press (*ignored);
        EXPECT_EQ (learn().learnTarget, "ui_hold");
        EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, &pad (PadBank::HOLD));
    }

    // A control outside this editor's window is not its business.
    juce::Component elsewhere;
    // elsewhere has no parent and lies in no editor window, so its learnable id does not get it
    // armed.
    elsewhere.setComponentID ("siren_pitch");
    elsewhere.setSize (10, 10);
    press (elsewhere);
    EXPECT_EQ (learn().learnTarget, "ui_hold");

    // A target that is not registered is armed on screen but does not learn.
    learn().learning = false;
    learn().learnTarget = {};
    // With mute removed from the learn parameters, the MUTE pad is still outlined as armed, but no
    // learning starts.
    learn().params.erase ("mute");
    press (pad (PadBank::MUTE));
    EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, &pad (PadBank::MUTE));
    EXPECT_FALSE (learn().learning);
    EXPECT_EQ (learn().learnTarget, "");
}

TEST_F (LearnScreen, PressesOutsideLearnModeDoNothing)
{
    // Switching on once creates the listener, and it outlives the switch back off. The press below
    // therefore reaches it, and the listener itself must ignore it.
    switchLearn (true);
    switchLearn (false);
    press (pad (PadBank::RISE));
    EXPECT_FALSE (learn().learning);
    EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, nullptr);
}

TEST_F (LearnScreen, ARightClickErasesOneMappingAndStaysInLearnMode)
{
    // Two mappings for the level, CC 8 and CC 7 on channel 0, and one for the gate. A right click
    // on the level dial removes only the level mapping that comes first in key order.
    bind (0, 8, "sirenVol");
    bind (0, 7, "sirenVol");
    bind (0, 9, "gate");

    switchLearn (true);
    press (levelKnob().slider);
    ASSERT_TRUE (learn().learning);

    press (levelKnob().slider, true);
    EXPECT_EQ (learn().mappings.count (MidiLearn::mappingKey (0, 7)), 0u) << "the first in key order goes";
    EXPECT_EQ (learn().mappings.count (MidiLearn::mappingKey (0, 8)), 1u);
    EXPECT_EQ (learn().mappings.count (MidiLearn::mappingKey (0, 9)), 1u);
    EXPECT_TRUE (learn().learnActive);
    EXPECT_FALSE (learn().learning);
    EXPECT_EQ (learn().learnTarget, "");
    EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, nullptr);

    press (pad (PadBank::FAST), true); // nothing mapped: erases nothing, still disarms
    EXPECT_EQ (learn().mappings.size(), 2u);
    EXPECT_TRUE (learn().learnActive);
}

TEST_F (LearnScreen, LearningTheLevelFromARenderedController)
{
    switchLearn (true);
    press (levelKnob().slider);
    ASSERT_TRUE (learn().learning);

    // The learn finishes within one play: a toast lasting 2200 ms and a flash lasting 550 ms, both
    // timed from the current clockMs.
    play (HostHarness::controller (7, 100, 1));

    EXPECT_EQ (editor->toastText, "Siren Level  ->  CC 7  ch 1");
    EXPECT_EQ (editor->toastUntilMs, clockMs + 2200);
    EXPECT_EQ (editor->learnFlashTarget.get(), &levelKnob().slider);
    EXPECT_EQ (editor->learnFlashUntilMs, clockMs + 550);
    EXPECT_TRUE (learn().learnActive) << "learn mode stays on for the next control";
    EXPECT_FALSE (learn().learning);
    EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, nullptr);

    const auto tag = tagOn (levelKnob());
    ASSERT_TRUE (tag.has_value());
    EXPECT_EQ (tag->text, "CC7");
    EXPECT_FALSE (tagOn (levelKnob().slider)) << "the dial carries its knob's id: one tag, on the knob";
    EXPECT_FALSE (tagOn (levelKnob().valueLabel));
    EXPECT_TRUE (editor->isMidiMapped (&levelKnob()));
    EXPECT_TRUE (editor->isMidiMapped (&levelKnob().valueLabel));
    EXPECT_FALSE (editor->isMidiMapped (&pad (PadBank::TRIGGER)));

    // The tag sits in the knob's top-right corner, in window pixels.
    const auto knob = editor->getLocalArea (&levelKnob(), levelKnob().getLocalBounds()).toFloat();
    // The tag is 13 high and sits one pixel inside the knob's right edge and one pixel below its
    // top.
    EXPECT_FLOAT_EQ (tag->box.getRight(), knob.getRight() - 1.0f);
    EXPECT_FLOAT_EQ (tag->box.getY(), knob.getY() + 1.0f);
    EXPECT_FLOAT_EQ (tag->box.getHeight(), 13.0f);
    const auto pixels = overlay();
    const auto fill = pixels.getPixelAt ((int) tag->box.getX() + 2, (int) tag->box.getCentreY());
    EXPECT_GT (fill.getBlue(), fill.getRed() + 20) << "the tag's dark blue body";

    // The mapping drives the level, and the LEVEL knob follows.
    play (HostHarness::controller (7, 64, 1));
    // The learned controller maps its value linearly: 64 gives 64 / 127, about 0.504.
    EXPECT_NEAR (processor().synth.volume.load(), 64.0f / 127.0f, 1e-4f);
    // Another editor tick brings the LEVEL dial to the new value.
    editor->timerCallback();
    EXPECT_NEAR (levelKnob().slider.getValue(), 64.0 / 127.0, 1e-4);
}

TEST_F (LearnScreen, LearningANoteOnAPad)
{
    switchLearn (true);
    press (pad (PadBank::TRIGGER));
    play (HostHarness::noteOn (36, 100, 1));

    EXPECT_EQ (editor->toastText, "Trigger  ->  NOTE 36  ch 1");
    const auto tag = tagOn (pad (PadBank::TRIGGER));
    ASSERT_TRUE (tag.has_value());
    EXPECT_EQ (tag->text, "N36");
}

TEST_F (LearnScreen, OneBindingTagsBothPitchKnobs)
{
    // Channel 2, CC 21 is bound to the pitch before learn mode starts. Engine 1 shows the
    // transistor page, so only its frequency dial is on screen.
    bind (2, 21, "kv2Pitch");
    switchLearn (true);

    auto& panel = *editor->sirenPanel;
    auto& frequency = *panel.ruvoPanel->frequencyKnob;
    auto& classicPitch = *panel.pitchKnob;
    ASSERT_EQ (processor().synth.engine.load(), 1);
    ASSERT_TRUE (tagOn (frequency));
    EXPECT_EQ (tagOn (frequency)->text, "CC21");
    EXPECT_FALSE (tagOn (classicPitch)) << "the classic page is hidden: no tag";

    // Both on screen at once: both carry the binding.
    classicPitch.setVisible (true);
    classicPitch.setBounds (20, 60, 60, 90);
    EXPECT_TRUE (tagOn (classicPitch));
    EXPECT_TRUE (tagOn (frequency));

    switchLearn (false);
    EXPECT_TRUE (uitest::sameImage (overlay(), plainGrey())) << "no tags outside learn mode";
}

TEST_F (LearnScreen, ToastTexts)
{
    // Numbers from 128 up stand for notes: 164 gives NOTE 36 and tag 128 gives N0. The channel is
    // printed one higher, so 15 reads ch 16 and -1 reads ch 0.
    EXPECT_EQ (HowlgateAudioProcessorEditor::toastTextFor ("Siren Level", 7, 0), "Siren Level  ->  CC 7  ch 1");
    EXPECT_EQ (HowlgateAudioProcessorEditor::toastTextFor ("Trigger", 164, 15), "Trigger  ->  NOTE 36  ch 16");
    EXPECT_EQ (HowlgateAudioProcessorEditor::toastTextFor ("Rise", 0, -1), "Rise  ->  CC 0  ch 0");
    EXPECT_EQ (HowlgateAudioProcessorEditor::tagTextFor (127), "CC127");
    EXPECT_EQ (HowlgateAudioProcessorEditor::tagTextFor (128), "N0");

    // A target learned while the editor's table has no entry for it is named by its id.
    learn().learnActive = true;
    // No editor entry exists for ghost, so its id is used as its name.
    editor->handleLearned ("ghost", 3, 4);
    EXPECT_EQ (editor->toastText, "ghost  ->  CC 3  ch 5");
}

TEST_F (LearnScreen, ToastBoxSize)
{
    // The box is at least 200 wide; above that it is the text width plus 44, and the two rules
    // meet at 156. It is 34 high, 72 above the bottom edge and centred, with the same numbers at
    // scale 1.0 and 1.25.
    const auto font = HowlgateAudioProcessorEditor::toastFont();
    for (float scale : { 1.0f, 1.25f })
    {
        processor().uiScale.store (scale);
        editor.reset();
        editor = open();
        editor->toastText = "Dive";
        ASSERT_LT (font.getStringWidthFloat (editor->toastText), 156.0f);
        auto box = editor->toastBounds();
        EXPECT_FLOAT_EQ (box.getWidth(), 200.0f);
        EXPECT_FLOAT_EQ (box.getHeight(), 34.0f);
        EXPECT_FLOAT_EQ (box.getY(), (float) editor->getHeight() - 72.0f) << "72 above the bottom at " << scale;
        EXPECT_FLOAT_EQ (box.getX(), (float) ((editor->getWidth() - 200) / 2));

        editor->toastText = "Slot S4  ->  NOTE 127  ch 16   and a long tail to make it wide";
        const float tw = font.getStringWidthFloat (editor->toastText);
        ASSERT_GT (tw, 156.0f);
        box = editor->toastBounds();
        EXPECT_FLOAT_EQ (box.getWidth(), tw + 44.0f);
    }
}

TEST_F (LearnScreen, FlashAndToastOutliveLearnModeAndTheToastFades)
{
    switchLearn (true);
    press (pad (PadBank::CRASH));
    play (HostHarness::controller (20, 127, 3));
    ASSERT_EQ (editor->toastText, "Crash  ->  CC 20  ch 3");
    switchLearn (false);

    const auto box = editor->toastBounds();
    // The sample point is 4 pixels into the toast and level with its middle.
    const int fx = (int) box.getX() + 4, fy = (int) box.getCentreY();
    // The toast body over the grey: 0e1a0e at 0.92 times the fade.
    const auto expectedRed = [] (float alpha) { return 128.0f * (1.0f - alpha) + 14.0f * alpha; };

    // Right after the learn, the toast's red is 128 x 0.08 + 14 x 0.92, about 23.
    auto image = overlay();
    EXPECT_NEAR (image.getPixelAt (fx, fy).getRed(), expectedRed (0.92f), 2.0f) << "full strength";
    const auto padArea = editor->getLocalArea (&pad (PadBank::CRASH), pad (PadBank::CRASH).getLocalBounds());
    const auto flashEdge = image.getPixelAt (padArea.getX() + 1, padArea.getCentreY());
    EXPECT_GT (flashEdge.getGreen(), flashEdge.getRed() + 20) << "the green flash, learn mode off or not";
    const auto tag = tagOn (pad (PadBank::CRASH));
    ASSERT_TRUE (tag.has_value());
    const auto underTag = image.getPixelAt ((int) tag->box.getX() + 2, (int) tag->box.getCentreY());
    // Once learn mode is off, the tag's place shows the flash's green and no blue tag body.
    EXPECT_GT (underTag.getGreen(), underTag.getBlue()) << "but no tag once learn mode is off";

    // At 1800 ms the toast is still at full strength, so its fade takes only the last 400 ms. The
    // flash, which lasts 550 ms, is already gone.
    clockMs += 2200 - 400;
    EXPECT_NEAR (overlay().getPixelAt (fx, fy).getRed(), expectedRed (0.92f), 2.0f) << "still opaque 400 ms before the end";
    EXPECT_EQ (editor->learnFlashTarget.get(), nullptr) << "the flash ended after 550 ms";

    // At 2000 ms the toast is half faded: red is 128 x 0.54 + 14 x 0.46, about 76.
    clockMs += 200;
    EXPECT_NEAR (overlay().getPixelAt (fx, fy).getRed(), expectedRed (0.46f), 2.0f) << "half way through the fade";

    // At 2200 ms nothing is drawn any more and the toast text has been emptied.
    clockMs += 200;
    EXPECT_TRUE (uitest::sameImage (overlay(), plainGrey()));
    EXPECT_EQ (editor->toastText, "");
}

TEST_F (LearnScreen, TheArmedOutlineIsDrawnRoundTheArmedControl)
{
    switchLearn (true);
    press (pad (PadBank::DIVE));
    const auto r = editor->getLocalArea (&pad (PadBank::DIVE), pad (PadBank::DIVE).getLocalBounds());

    clockMs = 0; // sin (0) = 0: the outline at 0.85 x 0.5
    const auto image = overlay();
    const auto edge = image.getPixelAt (r.getX(), r.getCentreY());
    // The outline is drawn at 0.85 x 0.5 = 0.425 over grey 128. Red rises by 127 x 0.425 to about
    // 182, and green falls by 77 x 0.425 to about 95.
    EXPECT_NEAR (edge.getRed(), 128 + 127 * 0.425, 3);
    EXPECT_NEAR (edge.getGreen(), 128 - 77 * 0.425, 3);
    EXPECT_EQ (image.getPixelAt (r.getCentreX(), r.getCentreY()), grey) << "an outline, not a fill";

    switchLearn (false);
    EXPECT_TRUE (uitest::sameImage (overlay(), plainGrey())) << "gone with learn mode";
}

TEST_F (LearnScreen, ADestroyedArmedControlIsNeverDrawn)
{
    switchLearn (true);
    // A control made only for this test is added to the editor's content with a learnable id,
    // armed, and then destroyed while still armed.
    auto doomed = std::make_unique<juce::Component>();
    doomed->setComponentID ("siren_shape");
    doomed->setBounds (600, 300, 40, 40);
    editor->content.addAndMakeVisible (*doomed);
    press (*doomed);
    ASSERT_EQ (DeckhallLookAndFeel::learnArmedComponent, doomed.get());

    doomed.reset();
    EXPECT_TRUE (uitest::sameImage (overlay(), plainGrey())) << "no outline for a control that is gone";
    EXPECT_EQ (DeckhallLookAndFeel::learnArmedComponent, nullptr) << "the look and feel forgets it too";
    EXPECT_EQ (editor->armedComponent(), nullptr);
}

TEST (LearnAcrossEditors, TheEditorsTargetsGoWithItAndTheirMappingsStay)
{
    EditorFixture f;
    auto& learn = f.processor().midiLearn;
    {
        // The editor lives only inside this scope. The learn completes on the render and the
        // processor's timer alone, before the editor is destroyed.
        auto editor = f.open();
        editor->learnButton.setToggleState (true, juce::dontSendNotification);
        editor->learnButton.onClick();
        editor->learnMouseListener->mouseDown (editortest::mouseEvent (*editor->padBank->pads[PadBank::HOLD]));
        f.host.renderBlock (-1, HostHarness::controller (30, 127, 2));
        f.host.runTimer();
        ASSERT_EQ (learn.mappings.size(), 1u);
        ASSERT_EQ (learn.mappings.begin()->second.param, "ui_hold");
    }

    // Without the editor none of its ui_ targets stays registered, 25 learn parameters remain, and
    // the mapping is kept.
    for (const auto& [id, param] : learn.params)
        EXPECT_FALSE (id.startsWith ("ui_")) << id;
    EXPECT_EQ (learn.params.size(), 25u);
    EXPECT_EQ (learn.mappings.size(), 1u) << "the mapping survives the editor";
    EXPECT_FALSE (learn.onLearned);
    EXPECT_FALSE (learn.learnActive);
    EXPECT_FALSE (DeckhallLookAndFeel::midiLearnActive);
    EXPECT_FALSE (DeckhallLookAndFeel::isMidiMapped);

    // Without an editor the controller reaches nothing.
    f.host.renderBlock (-1, HostHarness::controller (30, 0, 2));
    f.host.renderBlock (-1, HostHarness::controller (30, 127, 2));
    f.host.runTimer();

    auto editor = f.open();
    ASSERT_FALSE (editor->sirenPanel->holdButton.getToggleState());
    f.host.renderBlock (-1, HostHarness::controller (30, 0, 2));
    f.host.renderBlock (-1, HostHarness::controller (30, 127, 2));
    f.host.runTimer();
    EXPECT_TRUE (editor->sirenPanel->holdButton.getToggleState()) << "the new editor's target takes the mapping";
}
