// The siren's DELAY and REVERB send buttons show their sends after a slot, an INIT, a preset and
// a loaded state, and a button's mute keeps the level it mutes, also across a restart.

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"

#include <gtest/gtest.h>
#include <functional>

namespace
{
using editortest::EditorFixture;

// A toggling button clicked: its state flips and its click action runs.
void click (juce::Button& b) { b.setToggleState (! b.getToggleState(), juce::sendNotificationSync); }

struct Send
{
    const char* name;
    juce::TextButton SirenPanel::*button;
    std::unique_ptr<KnobComponent> SirenPanel::*knob;
    std::atomic<float> AudioEngine::*level;
    std::atomic<float> AudioEngine::*mutedLevel;
    const char* keptAttribute;
};
const Send delaySend { "DELAY", &SirenPanel::delaySendButton, &SirenPanel::delaySendKnob, &AudioEngine::delaySend,
                       &AudioEngine::mutedDelaySend, "mutedDelaySend" };
const Send reverbSend { "REVERB", &SirenPanel::reverbSendButton, &SirenPanel::reverbSendKnob, &AudioEngine::reverbSend,
                        &AudioEngine::mutedReverbSend, "mutedReverbSend" };

struct App
{
    EditorFixture f;
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;

    App() { editor = f.open(); }

    // A restart: a new processor restores the saved state before its editor opens, as the
    // wrapper does.
    explicit App (const juce::MemoryBlock& state)
    {
        f.processor().setStateInformation (state.getData(), (int) state.getSize());
        editor = f.open();
        editor->timerCallback();
    }

    SirenPanel& panel() { return *editor->sirenPanel; }
    juce::TextButton& button (const Send& s) { return panel().*s.button; }
    KnobComponent& knob (const Send& s) { return *(panel().*s.knob); }
    float level (const Send& s) { return (f.processor().audioEngine.*s.level).load(); }

    // What the performer sees and hears of one send: button lit, knob text, level sent.
    void expectShows (const Send& s, bool lit, const char* text, float sent)
    {
        SCOPED_TRACE (s.name);
        EXPECT_EQ (button (s).getToggleState(), lit);
        EXPECT_EQ (knob (s).valueLabel.getText(), text);
        EXPECT_NEAR (knob (s).slider.getValue(), sent, 1e-6);
        EXPECT_NEAR (level (s), sent, 1e-6);
    }

    void turn (const Send& s, double v) { knob (s).slider.setValue (v, juce::sendNotificationSync); }

    // Whether a mute holds on the send, and whether a save now would keep a muted level for it.
    bool muteHolds (const Send& s) { return (f.processor().audioEngine.*s.mutedLevel).load() >= 0.0f; }
    bool savedWithAKeptLevel (const Send& s)
    {
        const auto block = testsupport::saveSession (f.processor());
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        const auto* siren = xml != nullptr ? xml->getChildByName ("Siren") : nullptr;
        return siren != nullptr && siren->hasAttribute (s.keptAttribute);
    }
};

// A mouse event on the knob's dial at `at`, for a press that started at `from`.
juce::MouseEvent dialEvent (juce::Slider& dial, juce::Point<float> at, juce::Point<float> from)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &dial, &dial, now, from, now, 1, at != from);
}

// The dial dragged straight up by `pixels`, as the mouse does it.
void dragUp (juce::Slider& dial, float pixels)
{
    const auto from = dial.getLocalBounds().getCentre().toFloat();
    const auto to = from.translated (0.0f, -pixels);
    dial.mouseDown (dialEvent (dial, from, from));
    dial.mouseDrag (dialEvent (dial, to, from));
    dial.mouseUp (dialEvent (dial, to, from));
}

// Text typed into the knob's readout and closed with Return.
void typeInto (KnobComponent& knob, const juce::String& text)
{
    constexpr int returnKeyMessage = 0x10003002;
    knob.valueLabel.showEditor();
    auto* editor = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, false);
    static_cast<juce::Component*> (editor)->handleCommandMessage (returnKeyMessage);
}
} // namespace

TEST (SirenSendButtons, ASlotShowsItsSendsAndTheNextClickMutesWhatSounded)
{
    // DELAY and REVERB clicked off, REVERB on again, then key 1: the default S1 sends 50 % to
    // the echo and nothing to the reverb.
    App app;
    click (app.button (delaySend));
    click (app.button (reverbSend));
    click (app.button (reverbSend));
    app.expectShows (delaySend, false, "0%", 0.0f);
    app.expectShows (reverbSend, true, "75%", 0.75f);

    app.editor->routePad (PadBank::S1, true);
    app.editor->routePad (PadBank::S1, false);
    app.expectShows (delaySend, true, "50%", 0.5f);
    app.expectShows (reverbSend, false, "0%", 0.0f);

    click (app.button (delaySend));
    app.expectShows (delaySend, false, "0%", 0.0f);
    click (app.button (delaySend));
    app.expectShows (delaySend, true, "50%", 0.5f);

    // REVERB brings back the level its own mute kept.
    click (app.button (reverbSend));
    app.expectShows (reverbSend, true, "75%", 0.75f);
}

// A muted send (button dark, 0 %) follows the performer's own move: the level set sounds, the
// button lights, the mute ends with the move itself (a save made before the panel's next tick
// keeps no muted level), and the next clicks mute and unmute around that level, not the one
// muted before.
TEST (SirenSendButtons, AMoveOnAMutedSendEndsTheMuteAtItsLevel)
{
    const char* const hostIds[] = { "dlySend", "rvbSend" };
    const struct
    {
        const char* what;
        std::function<void (App&, const Send&, const char* hostId)> move;
        float level;
        const char* text;
    } moves[] = {
        { "a knob dragged 40 px up", [] (App& a, const Send& s, const char*) { dragUp (a.knob (s).slider, 40.0f); },
          0.16f, "16%" },
        { "0.7 typed into the readout", [] (App& a, const Send& s, const char*) { typeInto (a.knob (s), "0.7"); },
          0.7f, "70%" },
        { "a host value", [] (App& a, const Send&, const char* id)
          {
              a.f.processor().apvts.getParameter (id)->setValueNotifyingHost (0.3f);
              a.f.tick (*a.editor);
          },
          0.3f, "30%" },
        { "a learned controller", [] (App& a, const Send&, const char* id)
          {
              editortest::bind (a.f.processor().midiLearn, 0, 20, id);
              a.f.host.renderBlock (-1, testsupport::HostHarness::controller (20, 127, 1));
              a.f.host.runTimer();
              a.f.tick (*a.editor);
          },
          1.0f, "100%" },
    };
    for (const auto& m : moves)
        for (int which : { 0, 1 })
        {
            const auto& send = which == 0 ? delaySend : reverbSend;
            SCOPED_TRACE (juce::String (m.what) + ", " + send.name);
            App app;
            app.turn (send, 0.4);
            click (app.button (send));
            app.expectShows (send, false, "0%", 0.0f);

            ASSERT_TRUE (app.muteHolds (send));
            m.move (app, send, hostIds[which]);
            EXPECT_FALSE (app.muteHolds (send)) << "the move ended the mute";
            EXPECT_FALSE (app.savedWithAKeptLevel (send));
            app.expectShows (send, true, m.text, m.level);

            click (app.button (send));
            app.expectShows (send, false, "0%", 0.0f);
            const auto kept = testsupport::saveSession (app.f.processor());
            click (app.button (send));
            app.expectShows (send, true, m.text, m.level);

            // The level muted here is the one a restart brings back.
            App after (kept);
            after.expectShows (send, false, "0%", 0.0f);
            click (after.button (send));
            after.expectShows (send, true, m.text, m.level);
        }
}

TEST (SirenSendButtons, INITAndFactorySoundsLeaveTheSendsAsTheyAre)
{
    App app;
    app.turn (reverbSend, 0.3);
    click (app.button (reverbSend));

    app.panel().handlePresetMenuResult (SirenPanel::initItem, {});
    app.panel().handlePresetMenuResult (SirenPanel::factoryItemBase + 5, {});
    app.editor->timerCallback();
    app.expectShows (reverbSend, false, "0%", 0.0f);
    app.expectShows (delaySend, true, "100%", 1.0f);

    click (app.button (reverbSend));
    app.expectShows (reverbSend, true, "30%", 0.3f);
}

TEST (SirenSendButtons, APresetFileShowsItsSends)
{
    App app;
    app.turn (delaySend, 0.4);
    click (app.button (delaySend));

    // The file sends 60 % to the echo and nothing to the reverb.
    juce::TemporaryFile file ("." + juce::String (SirenPanel::presetExtension));
    auto xml = app.panel().createPresetXml();
    xml.setAttribute ("dly", 0.6);
    xml.setAttribute ("rvb", 0.0);
    ASSERT_TRUE (xml.writeTo (file.getFile()));

    for (bool fromMenu : { true, false })
    {
        SCOPED_TRACE (fromMenu ? "menu" : "chooser");
        if (fromMenu)
            app.panel().loadPresetFile (file.getFile());
        else
            app.panel().loadPresetFromChooser (file.getFile());
        app.expectShows (delaySend, true, "60%", 0.6f);
        app.expectShows (reverbSend, false, "0%", 0.0f);
    }

    // The file's level is the one a mute now keeps.
    click (app.button (delaySend));
    click (app.button (delaySend));
    app.expectShows (delaySend, true, "60%", 0.6f);
}

TEST (SirenSendButtons, ALoadedStateShowsItsSendsByTheNextTick)
{
    const struct
    {
        const char* what;
        const char* siren;
        bool lit;
        const char* text;
        float sent;
        float afterClick;
    } cases[] = {
        { "a muted send with its kept level", R"(delaySend="0" mutedDelaySend="0.3")", false, "0%", 0.0f, 0.3f },
        { "a sounding send", R"(delaySend="0.5")", true, "50%", 0.5f, 0.0f },
        { "a silent send from before mutes were kept", R"(delaySend="0")", false, "0%", 0.0f, 0.8f },
        { "a kept level beside a send that sounds", R"(delaySend="0.5" mutedDelaySend="0.3")", true, "50%", 0.5f, 0.0f },
        { "a kept level that is not a number", R"(delaySend="0" mutedDelaySend="nan")", false, "0%", 0.0f, 0.8f },
        { "a kept level above the range", R"(delaySend="0" mutedDelaySend="7")", false, "0%", 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        App app;
        // The panel's own memory before the load: 80 %, muted.
        app.turn (delaySend, 0.8);
        click (app.button (delaySend));
        click (app.button (delaySend));

        const auto state = testsupport::sessionEnvelope (juce::String ("<HowlgateSession><Siren ") + c.siren
                                                         + "/></HowlgateSession>");
        app.f.processor().setStateInformation (state.getData(), (int) state.getSize());
        app.editor->timerCallback();
        app.expectShows (delaySend, c.lit, c.text, c.sent);

        click (app.button (delaySend));
        EXPECT_NEAR (app.level (delaySend), c.afterClick, 1e-6);
        EXPECT_EQ (app.button (delaySend).getToggleState(), ! c.lit);
    }
}

TEST (SirenSendButtons, AMutedSendKeepsItsLevelAcrossARestart)
{
    juce::MemoryBlock state;
    {
        App before;
        before.turn (reverbSend, 0.3);
        click (before.button (reverbSend));
        before.expectShows (reverbSend, false, "0%", 0.0f);
        state = testsupport::saveSession (before.f.processor());
    }

    App after (state);
    after.expectShows (reverbSend, false, "0%", 0.0f);
    click (after.button (reverbSend));
    after.expectShows (reverbSend, true, "30%", 0.3f);
    click (after.button (reverbSend));
    click (after.button (reverbSend));
    after.expectShows (reverbSend, true, "30%", 0.3f);

    // Back on, the send holds no mute, and the next document keeps none.
    const auto again = testsupport::saveSession (after.f.processor());
    App third (again);
    third.expectShows (reverbSend, true, "30%", 0.3f);
}

TEST (SirenSendButtons, TheDocumentCarriesAKeptLevelOnlyWhileItsMuteHolds)
{
    App app;
    const auto sirenElement = [&app]
    {
        const auto block = testsupport::saveSession (app.f.processor());
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr && xml->getChildByName ("Siren") != nullptr ? *xml->getChildByName ("Siren")
                                                                         : juce::XmlElement ("none");
    };

    auto siren = sirenElement();
    EXPECT_FALSE (siren.hasAttribute ("mutedDelaySend"));
    EXPECT_FALSE (siren.hasAttribute ("mutedReverbSend"));

    app.turn (delaySend, 0.25);
    click (app.button (delaySend));
    siren = sirenElement();
    EXPECT_DOUBLE_EQ (siren.getDoubleAttribute ("mutedDelaySend", -1.0), (double) 0.25f);
    EXPECT_DOUBLE_EQ (siren.getDoubleAttribute ("delaySend", -1.0), 0.0);
    EXPECT_FALSE (siren.hasAttribute ("mutedReverbSend"));

    click (app.button (delaySend));
    EXPECT_FALSE (sirenElement().hasAttribute ("mutedDelaySend"));
}
