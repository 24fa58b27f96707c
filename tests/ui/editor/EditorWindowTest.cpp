// The editor window: sizes at each scale, the panel layout, the scale menu, the first fit to the
// main display, the top bar as plug-in and standalone, the reset's question, and the sound kept
// when the editor opens.

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <optional>

namespace juce
{
// The framework's own step of its message loop (Linux); returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using editortest::EditorFixture;

namespace
{
// Builds an expected rectangle from x, y, width and height for the bounds comparisons.
juce::Rectangle<int> bounds (int x, int y, int w, int h) { return { x, y, w, h }; }

// Holds no editor. Each test sets standalone, display or the stored scale first and then opens its
// own editor, because platform() reads those fixture fields when the editor is built.
struct EditorWindow : ::testing::Test, EditorFixture
{
};
} // namespace

TEST_F (EditorWindow, SizeAndScaleTextFollowTheStoredScale)
{
    // The design size is 1524 by 408, scaled and rounded to the nearest pixel. For example, 1.1
    // gives 1676.4 by 448.8, which become 1676 by 449, and 0.9 gives 1371.6 by 367.2, which become
    // 1372 by 367.
    const struct { float scale; int w, h; const char* text; } cases[] = {
        { 1.0f, 1524, 408, "100%" }, { 1.1f, 1676, 449, "110%" }, { 0.9f, 1372, 367, "90%" }, { 1.25f, 1905, 510, "125%" },
    };
    for (const auto& c : cases)
    {
        // The scale is stored before open because the editor reads it when it is built. With no
        // display set, no fit changes it.
        processor().uiScale.store (c.scale);
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.w) << c.scale;
        EXPECT_EQ (editor->getHeight(), c.h) << c.scale;
        EXPECT_EQ (editor->scaleButton.getButtonText(), c.text);
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (c.scale));
    }
}

TEST_F (EditorWindow, ScaleMenuTicksTheCurrentSizeAndAppliesAChoice)
{
    auto editor = open();
    editor->scaleButton.onClick();
    ASSERT_GE (menus.shown, 1);
    EXPECT_EQ (menus.target, &editor->scaleButton);

    const auto items = menus.items();
    const std::vector<std::pair<int, juce::String>> expected = { { 75, "75%" }, { 90, "90%" }, { 100, "100%" },
                                                                 { 110, "110%" }, { 125, "125%" }, { 150, "150%" } };
    EXPECT_EQ (items, expected);
    EXPECT_TRUE (menus.ticked (100));
    EXPECT_FALSE (menus.ticked (125));

    // A result of 0 means the menu was dismissed, so the size and the stored scale stay at 100%.
    menus.onResult (0);
    EXPECT_EQ (editor->getWidth(), 1524);
    EXPECT_FLOAT_EQ (processor().uiScale.load(), 1.0f);

    menus.onResult (125);
    EXPECT_EQ (editor->getWidth(), 1905);
    EXPECT_EQ (editor->getHeight(), 510);
    EXPECT_EQ (editor->scaleButton.getButtonText(), "125%");
    EXPECT_FLOAT_EQ (processor().uiScale.load(), 1.25f);
    // At 125% the help button moves with the scale: 1396 by 9 by 24 by 20 becomes 1745, 11.25
    // rounded to 11, 30 and 25.
    EXPECT_EQ (editor->helpButton.getBounds(), bounds (1745, 11, 30, 25));
}

TEST_F (EditorWindow, PanelRectanglesForEveryExpandCombination)
{
    auto editor = open();
    ASSERT_TRUE (editor->sirenPanel->expanded);
    ASSERT_FALSE (editor->fxExpanded);

    for (bool sirenOpen : { true, false })
    {
        for (bool fxOpen : { false, true })
        {
            editor->sirenPanel->expanded = sirenOpen;
            editor->delayPanel->expanded = fxOpen;
            // Only the delay panel's toggle callback is run. The reverb panel and the editor's
            // fxExpanded must follow the delay panel's flag.
            editor->delayPanel->onExpandToggle();

            // Open panels are 216 tall for the siren and 170 for the effects, and closed panels
            // are 40. The window adds 152 of fixed rows and margins, so with both open it is 216 +
            // 152 + 170 = 538.
            const int r = sirenOpen ? 216 : 40;
            const int e = fxOpen ? 170 : 40;
            const int h = (sirenOpen ? 368 : 192) + (fxOpen ? 170 : 40);
            SCOPED_TRACE (juce::String ("siren ") + (sirenOpen ? "open" : "closed") + ", effects " + (fxOpen ? "open" : "closed"));

            EXPECT_EQ (editor->getHeight(), h);
            EXPECT_EQ (editor->content.getBounds(), bounds (0, 0, 1524, h));
            EXPECT_EQ (editor->sirenPanel->getBounds(), bounds (8, 38, 1424, r));
            EXPECT_EQ (editor->masterStrip->getBounds(), bounds (1436, 38, 80, r));
            // The pad row is 84 tall and sits 4 below the siren panel. The effects row sits
            // another 4 lower, at 42 + r + 84 + 4 = r + 130.
            EXPECT_EQ (editor->padBank->getBounds(), bounds (8, 42 + r, 1508, 84));
            EXPECT_EQ (editor->delayPanel->getBounds(), bounds (8, r + 130, 752, e));
            EXPECT_EQ (editor->reverbPanel->getBounds(), bounds (762, r + 130, 754, e));
            EXPECT_EQ (editor->helpOverlay.getBounds(), bounds (0, 0, 1524, h));
            EXPECT_EQ (editor->reverbPanel->expanded, fxOpen);
            EXPECT_EQ (editor->fxExpanded, fxOpen);
        }
    }
}

TEST_F (EditorWindow, EitherEffectArrowMovesBothPanelsAndTheHeightBy130)
{
    auto editor = open();
    editor->reverbPanel->expanded = true;
    editor->reverbPanel->onExpandToggle();
    EXPECT_TRUE (editor->delayPanel->expanded);
    // 538 is the siren's 368 plus the open effects' 170. Closing them again gives 368 + 40 = 408,
    // a change of 130.
    EXPECT_EQ (editor->getHeight(), 538);

    editor->delayPanel->expanded = false;
    editor->delayPanel->onExpandToggle();
    EXPECT_FALSE (editor->reverbPanel->expanded);
    EXPECT_EQ (editor->getHeight(), 408);
}

TEST_F (EditorWindow, FirstFitToTheMainDisplay)
{
    // Not in a window yet, the editor fits itself alone: no margin is kept for a frame it does
    // not know (the window fits again once it holds the editor).
    const struct { float stored; std::optional<juce::Rectangle<int>> area; float expected; } cases[] = {
        { 1.5f, juce::Rectangle<int> (0, 0, 1920, 1050), 1.25f },
        { 1.5f, juce::Rectangle<int> (0, 0, 1904, 1050), 1.1f },
        { 1.0f, juce::Rectangle<int> (0, 0, 1530, 600), 1.0f },
        { 1.0f, juce::Rectangle<int> (0, 0, 1530, 537), 0.9f },
        { 1.0f, juce::Rectangle<int> (0, 25, 1440, 875), 0.9f },
        { 0.9f, juce::Rectangle<int> (0, 0, 1300, 700), 0.75f },
        { 0.75f, juce::Rectangle<int> (0, 0, 800, 600), 0.75f },
        { 1.25f, juce::Rectangle<int> (0, 0, 2560, 1415), 1.25f },
        { 2.0f, juce::Rectangle<int> (0, 0, 2400, 1000), 1.5f },
        { 1.5f, std::nullopt, 1.5f },
    };
    for (const auto& c : cases)
    {
        processor().uiScale.store (c.stored);
        display = c.area;
        auto editor = open();
        EXPECT_FLOAT_EQ (processor().uiScale.load(), c.expected) << "stored " << c.stored;
    }

    processor().uiScale.store (1.0f);
    // 1524 is wider than 1440, so 0.9 is chosen, giving 1371.6 by 367.2, rounded to 1372 by 367.
    display = juce::Rectangle<int> (0, 0, 1440, 875);
    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 1372);
    EXPECT_EQ (editor->getHeight(), 367);
}

TEST_F (EditorWindow, ALoadedStateAppliesItsSizeWholeFittedToTheScreen)
{
    // A state saved at 150 % (or hand-edited to 1e9, which reads as 2), loaded from SETTINGS
    // into a window at 100 %: at the next tick window, content, button text and menu tick agree,
    // fitted to the screen as at start-up.
    const struct
    {
        const char* what;
        const char* uiScale;
        std::optional<juce::Rectangle<int>> screen;
        float expected;
    } cases[] = {
        { "150 % on a screen that holds it", "1.5", juce::Rectangle<int> (0, 0, 2560, 1440), 1.5f },
        { "150 % on a 1920 x 1080 screen", "1.5", juce::Rectangle<int> (0, 0, 1920, 1080), 1.25f },
        { "150 % on a 1900 x 1080 screen", "1.5", juce::Rectangle<int> (0, 0, 1900, 1080), 1.1f },
        { "a hand-made 1e9", "1e9", juce::Rectangle<int> (0, 0, 2560, 1440), 1.5f },
        { "150 % with no display to fit to", "1.5", std::nullopt, 1.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        // The editor opens at 100% on a 1920 screen. The display is then swapped before the state
        // is loaded, so the fit on load must use the new screen.
        f.display = juce::Rectangle<int> (0, 0, 1920, 1080);
        auto editor = f.open();
        ASSERT_EQ (editor->getWidth(), 1524);
        f.display = c.screen;

        const auto state = testsupport::sessionEnvelope (juce::String ("<HowlgateSession><Master uiScale=\"") + c.uiScale
                                                         + "\"/></HowlgateSession>");
        f.processor().setStateInformation (state.getData(), (int) state.getSize());
        // Loading the state alone does not resize the window. The change shows only once the tick
        // has run.
        editor->timerCallback();

        const float s = c.expected;
        EXPECT_FLOAT_EQ (f.processor().uiScale.load(), s);
        EXPECT_EQ (editor->getWidth(), juce::roundToInt (1524 * s));
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (s));
        EXPECT_EQ (editor->scaleButton.getButtonText(), juce::String (juce::roundToInt (s * 100.0f)) + "%");
        // The scale button follows the same scale from its design rectangle 1334, 9, 56, 20. At
        // 1.1 that is 1467.4, 9.9, 61.6 and 22, rounded to 1467, 10, 62 and 22.
        EXPECT_EQ (editor->scaleButton.getBounds(), juce::Rectangle<int> (juce::roundToInt (1334 * s), juce::roundToInt (9 * s),
                                                                          juce::roundToInt (56 * s), juce::roundToInt (20 * s)));
        editor->scaleButton.onClick();
        const int menuId = juce::roundToInt (s * 100.0f);
        EXPECT_TRUE (f.menus.ticked (menuId)) << menuId;

        // The picture: the header stripes (design y 34..36) lie above the siren panel, not under it.
        const auto sirenTop = editor->getLocalArea (editor->sirenPanel.get(), editor->sirenPanel->getLocalBounds()).getY();
        EXPECT_NEAR (sirenTop, 38 * s, 1.0);
        const auto img = editor->createComponentSnapshot (editor->getLocalBounds());
        // The sampled row is mid-stripe. A red value above 60 there means the stripe is drawn and
        // not hidden under the siren panel.
        const auto stripe = img.getPixelAt (600, (int) std::floor (35.5 * s));
        EXPECT_GT (stripe.getRed(), 60) << "the siren panel covers the stripes";
    }
}

TEST_F (EditorWindow, TopBarAsPlugInHasNoSettingsButton)
{
    auto editor = open();
    // With no standalone wrapper the settings button is never added, while the learn, scale and
    // help buttons stay at their design positions.
    EXPECT_EQ (editor->settingsButton.getParentComponent(), nullptr);
    EXPECT_EQ (editor->learnButton.getParentComponent(), editor.get());
    EXPECT_EQ (editor->learnButton.getBounds(), bounds (1166, 9, 84, 20));
    EXPECT_EQ (editor->scaleButton.getBounds(), bounds (1334, 9, 56, 20));
    EXPECT_EQ (editor->helpButton.getBounds(), bounds (1396, 9, 24, 20));
    for (auto* b : { &editor->learnButton, &editor->scaleButton, &editor->helpButton })
    {
        EXPECT_EQ (b->getComponentID(), "header");
        EXPECT_TRUE (b->isVisible());
    }
    EXPECT_EQ (editor->helpButton.getTooltip(), "Keys, MIDI map and quick tips");
    EXPECT_EQ (editor->scaleButton.getTooltip(), "Interface size");
}

TEST_F (EditorWindow, HelpButtonTogglesTheOverlayAboveThePanels)
{
    auto editor = open();
    EXPECT_FALSE (editor->helpOverlay.isVisible());
    // The overlay is a child of the scaled content, so it scales with the panels it covers.
    EXPECT_EQ (editor->helpOverlay.getParentComponent(), &editor->content);

    editor->helpButton.onClick();
    EXPECT_TRUE (editor->helpOverlay.isVisible());
    // Being the last child of the content puts the overlay above every panel.
    EXPECT_EQ (editor->content.getChildren().getLast(), &editor->helpOverlay);

    editor->helpButton.onClick();
    EXPECT_FALSE (editor->helpOverlay.isVisible());

    editor->helpButton.onClick();
    editortest::click (editor->helpOverlay);
    EXPECT_FALSE (editor->helpOverlay.isVisible()) << "a click on the guide closes it";
}

TEST_F (EditorWindow, SettingsTakesTheRoleOfTheStandaloneOptions)
{
    standalone = std::make_shared<editortest::FakeStandalone>();
    auto editor = open();
    ASSERT_EQ (editor->settingsButton.getParentComponent(), editor.get());
    // In the standalone app, the settings button takes the slot between learn and scale.
    EXPECT_EQ (editor->settingsButton.getBounds(), bounds (1256, 9, 72, 20));
    EXPECT_EQ (editor->settingsButton.getTooltip(), "Audio and MIDI device settings");

    editor->settingsButton.onClick();
    EXPECT_EQ (menus.target, &editor->settingsButton);
    const std::vector<std::pair<int, juce::String>> expected = { { 1, "Audio/MIDI Settings..." },
                                                                 { 2, "Save current state..." },
                                                                 { 3, "Load a saved state..." },
                                                                 { 4, "Reset to default state" } };
    EXPECT_EQ (menus.items(), expected);

    // Result 0 is a dismissed menu and does nothing. Results 1 to 3 reach the wrapper in order.
    // Result 4, the reset, is left out because it asks a question first.
    for (int result : { 0, 1, 2, 3 })
        menus.onResult (result);
    EXPECT_EQ (standalone->calls, (std::vector<juce::String> { "settings", "save", "load" }));
}

// The reset wipes the sound, the four slots, every mapping and the interface size, and the session keeps the loss
// seconds later: it asks first, and only the confirming button resets. Cancel, Escape and
// closing the box all answer no.
TEST_F (EditorWindow, ResetToTheDefaultStateAsksFirst)
{
    standalone = std::make_shared<editortest::FakeStandalone>();
    auto editor = open();
    editor->settingsButton.onClick();
    // Each pick of the reset item asks a new question, and the capture keeps only the newest
    // answer callback.
    const auto pickReset = [this] { menus.onResult (HowlgateAudioProcessorEditor::resetState); };

    pickReset();
    ASSERT_EQ (confirms.asked.size(), 1u);
    const auto& q = confirms.asked.back();
    EXPECT_EQ (q.title, "Reset to default state");
    EXPECT_EQ (q.confirmText, "Reset");
    for (const char* named : { "sound", "four slots", "every MIDI mapping", "interface size" })
        EXPECT_TRUE (q.message.contains (named)) << "the question names what goes: " << named;
    EXPECT_TRUE (standalone->calls.empty()) << "nothing is reset while the question is open";

    confirms.answer (false);
    EXPECT_TRUE (standalone->calls.empty()) << "Cancel resets nothing";

    // The answer may come after the editor has gone.
    pickReset();
    ASSERT_EQ (confirms.asked.size(), 2u);
    // The editor is destroyed before the answer arrives. The reset must still reach the wrapper,
    // which the fixture keeps alive.
    editor.reset();
    confirms.answer (true);
    EXPECT_EQ (standalone->calls, (std::vector<juce::String> { "reset" }));
}

// The box itself: Return and Escape are Cancel's, the keyboard focus goes to Cancel, closing the
// box cancels, and only a click on "Reset" confirms.
TEST (ResetQuestionBox, OnlyTheConfirmingButtonConfirms)
{
    const auto question = HowlgateAudioProcessorEditor::resetQuestion();
    // Finds a direct child TextButton by its text, or returns null when there is none.
    const auto button = [] (juce::Component& box, const juce::String& text) -> juce::Button*
    {
        for (auto* child : box.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    };

    const struct
    {
        const char* way;
        std::function<void (juce::Component&)> answer;
        bool confirmed;
    } rows[] = {
        { "Return", [] (juce::Component& box) { box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, false },
        { "Escape", [] (juce::Component& box) { box.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
        { "the close button", [] (juce::Component& box) { box.getPeer()->handleUserClosingWindow(); }, false },
        { "Cancel", [button] (juce::Component& box) { button (box, "Cancel")->triggerClick(); }, false },
        { "Reset", [button, question] (juce::Component& box) { button (box, question.confirmText)->triggerClick(); }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.way);
        auto box = editorseams::cancelFirstBox (question);
        auto* cancel = button (*box, "Cancel");
        auto* confirm = button (*box, question.confirmText);
        ASSERT_NE (cancel, nullptr);
        ASSERT_NE (confirm, nullptr);
        EXPECT_EQ (box->getNumButtons(), 2);
        // The confirming button never takes keyboard focus, so a key sent to the focused control
        // cannot press Reset.
        EXPECT_FALSE (confirm->getWantsKeyboardFocus());
        EXPECT_EQ (box->createKeyboardFocusTraverser()->getDefaultComponent (box.get()), cancel) << "the focus starts on Cancel";

        std::optional<int> result;
        // The modal callback arrives through the message loop, so the loop below runs until the
        // result is set or 1000 steps have passed.
        box->enterModalState (false, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), false);
        row.answer (*box);
        for (int i = 0; i < 1000 && ! result.has_value(); ++i)
            juce::dispatchNextMessageOnSystemQueue (true);
        ASSERT_TRUE (result.has_value()) << "the box closed";
        // A result of 1 is the only answer that confirms, and only the Reset row expects it.
        EXPECT_EQ (*result == 1, row.confirmed);
    }
}

TEST_F (EditorWindow, StandaloneWithoutItsWindowShowsNoSettings)
{
    standalone = std::make_shared<editortest::FakeStandalone>();
    // The wrapper exists, but its window was not found, so there is nothing for the settings menu
    // to act on.
    standalone->found = false;
    auto editor = open();
    EXPECT_EQ (editor->settingsButton.getParentComponent(), nullptr);
}

TEST_F (EditorWindow, TheWindowsOwnOptionsButtonIsHiddenOnce)
{
    auto editor = open();
    // The editor has no parent yet, so there is no window to search and nothing is marked hidden.
    editor->timerCallback();
    EXPECT_FALSE (editor->optionsHidden) << "not inside a window yet";

    juce::Component window;
    juce::TextButton options ("Options"), other ("Other");
    juce::Component holder;
    juce::TextButton nested ("Options");
    holder.addAndMakeVisible (nested);
    // Two direct children are buttons, one named "Options" and one not, and a third holds another
    // "Options" one level down.
    for (auto* c : std::initializer_list<juce::Component*> { &options, &other, &holder })
        window.addAndMakeVisible (c);
    window.addAndMakeVisible (*editor);

    editor->timerCallback();
    EXPECT_TRUE (editor->optionsHidden);
    EXPECT_FALSE (options.isVisible());
    EXPECT_TRUE (other.isVisible());
    EXPECT_TRUE (nested.isVisible()) << "only direct children of the window are searched";
    // The stack-built children and the editor are detached before these locals go out of scope.
    window.removeAllChildren();
}

//==============================================================================
// The sound of a restored session survives the panels' start sound.

namespace
{
// Three values the tests expect a restored session to keep and a fresh processor to lose to the
// panels' start sound.
void setRestorableSound (HowlgateAudioProcessor& p)
{
    p.delay.enabled.store (false);
    p.synth.ruPitch.store (3000.0f);
    p.synth.volume.store (0.2f);
}
} // namespace

TEST_F (EditorWindow, ARestoredSessionKeepsItsSoundAcrossTwoEditors)
{
    {
        testsupport::HostHarness other;
        setRestorableSound (other.processor());
        // The sound reaches this processor only through a saved and reloaded session, which marks
        // it as restored.
        testsupport::loadSession (processor(), testsupport::saveSession (other.processor()));
    }
    ASSERT_TRUE (processor().sessionRestored);

    // A second editor is opened after the first is gone, to check that the start sound is skipped
    // on every opening and not just the first.
    for (int round = 0; round < 2; ++round)
    {
        auto editor = open();
        EXPECT_FALSE (processor().delay.enabled.load()) << "editor " << round;
        EXPECT_FLOAT_EQ (processor().synth.ruPitch.load(), 3000.0f) << "editor " << round;
        EXPECT_FLOAT_EQ (processor().synth.volume.load(), 0.2f) << "editor " << round;
        EXPECT_TRUE (processor().editorOpened);
        EXPECT_NEAR (editor->masterStrip->levelKnob->slider.getValue(), 0.2, 1e-6) << "the panels show it";
    }
}

TEST (EditorSecondOpening, LeavesEveryFieldTheFreezeTheEngineTheModeAndTheRunningSweep)
{
    // Two processors live the same life: an editor opened and closed, a sound made, the echo
    // frozen, the classic engine selected (as a host could leave it) in a sweep mode of its own,
    // the voice sounding. Then one of them opens a second editor while it plays: nothing of the
    // engine may differ from its twin's, and the two go on sounding the same, bit for bit.
    struct Life
    {
        EditorFixture f;

        Life()
        {
            auto& p = f.processor();
            // Opens and at once destroys an editor, so the editor opened later is a second
            // opening.
            f.open().reset();
            setRestorableSound (p);
            p.delay.enabled.store (true);
            p.delay.setFeedback (0.67f);
            p.delay.freeze.store (true);
            p.reverb.outFiltEnabled.store (true);
            p.synth.setEngine (0);
            p.synth.setMode (5);
            p.synth.modRate.store (3.0f);
            p.synth.tremRate.store (4.0f);
            p.synth.tremDepth.store (0.5f);
            p.synth.setActive (true);
            // Rendering 0.4 seconds moves the sweep on, so a restarted sweep would show in
            // lfoPhase.
            f.host.renderSeconds (0.4);
        }
    };

    Life reopened, twin;
    auto& p = reopened.f.processor();
    auto& q = twin.f.processor();
    ASSERT_GT (p.synth.lfoPhase, 0.1) << "the rising sweep runs";

    auto second = reopened.f.open();

    // The two sessions must be byte for byte equal after the second opening.
    EXPECT_EQ (testsupport::saveSession (p), testsupport::saveSession (q)) << "a field the session writes differs";
    EXPECT_TRUE (p.delay.freeze.load());
    EXPECT_EQ (p.synth.engine.load(), 0);
    EXPECT_EQ (p.synth.mode.load(), 5);

    const auto heard = reopened.f.host.renderSeconds (0.3);
    const auto reference = twin.f.host.renderSeconds (0.3);
    EXPECT_EQ (p.synth.lfoPhase, q.synth.lfoPhase) << "the sweep started again";
    // The rendered buffers are compared exactly, so any change to engine state by the second
    // editor fails the test.
    EXPECT_TRUE (heard == reference) << "the second editor changed what sounds";
    EXPECT_FALSE (p.delay.freeze.load() != q.delay.freeze.load());
}

TEST_F (EditorWindow, AFreshProcessorGetsThePanelsStartSound)
{
    setRestorableSound (processor()); // not a session: the panels' start sound replaces it
    auto editor = open();

    // The reference builds the three panels alone on its own processor and copies their preset
    // names, which the session also writes. Opening the editor must leave the same session.
    testsupport::HostHarness reference;
    setRestorableSound (reference.processor());
    {
        auto& p = reference.processor();
        SirenPanel siren (p.synth, p.audioEngine);
        DelayPanel delay (p.delay, p.bpmSync);
        ReverbPanel reverb (p.reverb);
        // The editor keeps the names the screens show with the session.
        p.sirenPresetName = siren.presetButton.getButtonText();
        p.delayPresetName = delay.presetName;
        p.reverbPresetName = reverb.presetName;
    }
    EXPECT_EQ (processor().sirenPresetName, "CLASSIC WAIL");
    EXPECT_EQ (processor().reverbPresetName, "ONE SPRING");
    EXPECT_EQ (testsupport::saveSession (processor()), testsupport::saveSession (reference.processor()));
}
