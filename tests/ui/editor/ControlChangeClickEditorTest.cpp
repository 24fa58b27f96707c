// Every control a performer touches in the editor, changed as the app changes it while sound
// flows, reaches the output without a lone one-sample step: every knob and switch of the three
// panels (the transistor panel, the echo strip, the echo panel with its tape character, the spring
// panel with its settings window and output filter, the master strip), every key and pad, the
// editor's learn targets played by a learned controller, and a slot stored at another level. Each
// on both engines, while the siren sounds and in the echo's tail, at block sizes 32, 256 and 1024,
// the change meeting the sound at places inside a block.
//
// The knobs and switches are found by walking the editor's components, so one added later is
// changed here too; the buttons that open a menu, a file chooser or a window are left out.

#include "EditorTestSupport.h"
#include "support/ControlChangeRig.h"
#include "ui/editor/KeyTable.h"
#include "ui/effects/ReverbDetailWindow.h"
#include "ui/effects/TapeCharacter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace testsupport::controlchange;
using editortest::EditorFixture;

namespace
{
// The app on a processor of the setting's block size, its editor open on the setting's engine,
// the tape character's call-out kept when it opens.
struct App : EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> tapeCharacter;

    explicit App (const Setting& s) : EditorFixture (s.blockSize)
    {
        processor().synth.setEngine (s.engine);
        editor = open();
        editor->delayPanel->showCallOut = [this] (std::unique_ptr<juce::Component> c, juce::Rectangle<int>) { tapeCharacter = std::move (c); };
        editor->delayPanel->tapeCharacterButton.onClick();
        // A fresh editor starts the transistor voice; the classic one is what a restored session plays.
        processor().synth.setEngine (s.engine);
        editor->sirenPanel->updateEngineUI();
        tick (*editor);
        processor().delay.enabled.store (true);
        if (s.sound == Sound::echoTail)
            processor().synth.decay.store (tailVoiceDecay);
    }

    void messageThread()
    {
        tick (*editor);
        host.runTimer();
    }

    void key (int code, bool down) { EditorFixture::key (*editor, code, down); }

    // Whatever a performer could reach: the editor's content, the spring panel's settings window
    // and the tape character's call-out.
    std::vector<juce::Component*> roots()
    {
        std::vector<juce::Component*> r { editor.get(), &editor->reverbPanel->detailWindow->content() };
        if (tapeCharacter != nullptr)
            r.push_back (tapeCharacter.get());
        return r;
    }

    // The buttons that open a menu, a chooser or a window, change the interface only, or mirror
    // the engine without being pressed; TRIGGER and BEND are played by the mouse (rows of their own).
    std::set<const juce::Component*> notPlayed()
    {
        auto& s = *editor->sirenPanel;
        auto& d = *editor->delayPanel;
        auto& r = *editor->reverbPanel;
        std::set<const juce::Component*> out { &editor->scaleButton, &editor->helpButton, &editor->learnButton,
                                               &editor->settingsButton, &s.presetButton, &s.saveButton, &s.loadButton,
                                               &s.engineButton, &s.engine2Button, &s.triggerButton, &s.bendButton,
                                               &d.presetScreen, &d.saveButton, &d.loadButton, &d.tapeCharacterButton,
                                               &d.tapButton, &r.presetScreen, &r.saveButton, &r.loadButton, &r.settingsButton };
        for (auto& b : s.setSlotButtons)
            out.insert (&b);
        return out;
    }
};

template <typename T>
void collect (juce::Component& c, std::vector<T*>& out)
{
    for (auto* child : c.getChildren())
    {
        // Out of sight or of no size: no performer reaches it.
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        if (auto* t = dynamic_cast<T*> (child))
            out.push_back (t);
        collect (*child, out);
    }
}

template <typename T>
std::vector<T*> controls (App& app)
{
    std::vector<T*> out;
    const auto skip = app.notPlayed();
    for (auto* root : app.roots())
        collect (*root, out);
    out.erase (std::remove_if (out.begin(), out.end(), [&] (T* t) { return skip.count (t) > 0; }), out.end());
    return out;
}

// Where a control sits, and what it reads: "echo panel FEEDBACK".
std::string nameOf (const juce::Component& c)
{
    std::string where;
    juce::String label;
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (auto* k = dynamic_cast<const KnobComponent*> (p); k != nullptr && label.isEmpty())
            label = k->nameLabel.getText().isNotEmpty() ? k->nameLabel.getText() : k->getComponentID();
        if (where.empty())
        {
            if (dynamic_cast<const RuvoPanel*> (p) != nullptr) where = "transistor panel";
            else if (dynamic_cast<const MiniDelayControls*> (p) != nullptr) where = "echo strip";
            else if (dynamic_cast<const SirenPanel*> (p) != nullptr) where = "siren panel";
            else if (dynamic_cast<const DelayPanel*> (p) != nullptr) where = "echo panel";
            else if (dynamic_cast<const ReverbPanel*> (p) != nullptr) where = "spring panel";
            else if (dynamic_cast<const MasterStrip*> (p) != nullptr) where = "master strip";
            else if (dynamic_cast<const ReverbDetailWindow::Content*> (p) != nullptr) where = "spring settings";
            else if (dynamic_cast<const TapeCharacterContent*> (p) != nullptr) where = "tape character";
        }
    }
    if (auto* b = dynamic_cast<const juce::Button*> (&c))
        label = b->getButtonText().isNotEmpty() ? b->getButtonText() : c.getComponentID();
    if (label.isEmpty())
        label = c.getComponentID();
    return (where.empty() ? std::string ("editor") : where) + " " + label.toStdString();
}

// A click as the framework hands it on: a button that toggles takes its new state (a radio button
// only turns on), any other is clicked.
void click (juce::Button& b)
{
    if (b.getClickingTogglesState())
    {
        const bool on = b.getRadioGroupId() != 0 || ! b.getToggleState();
        if (on != b.getToggleState())
        {
            b.setToggleState (on, juce::sendNotificationSync);
            return;
        }
    }
    if (b.onClick)
        b.onClick();
}

struct Row
{
    std::string name;
    std::function<void (App&)> setUp;  // before the sound starts
    std::function<void (App&, juce::MidiBuffer&, int position)> change;
};

using PlayedBy = HowlgateAudioProcessorEditor::PlayedBy;
constexpr int learnChannel = 0, firstLearnCc = 20;
const char* const editorTargets[] = { "ui_hold", "ui_spin", "ui_slot1", "ui_slot2", "ui_slot3", "ui_slot4" };

// The siren's level as the master strip sets it, and slots 1 and 2 stored 8 dB apart.
constexpr float slotLevelLoud = 0.8f, slotLevelQuiet = 0.8f * 0.398f;
void storeSlotsApart (App& a)
{
    auto& level = *a.editor->masterStrip->levelKnob;
    level.slider.setValue (slotLevelLoud, juce::sendNotificationSync);
    a.editor->saveSlot (0);
    level.slider.setValue (slotLevelQuiet, juce::sendNotificationSync);
    a.editor->saveSlot (1);
}

// The rows of one engine: what the editor shows on it decides which knobs and switches there are.
std::vector<Row> rowsFor (int engine)
{
    std::vector<Row> out;
    App probe ({ engine, 256, 0, Sound::sounding });
    const auto nothing = [] (App&) {};

    const auto sliders = controls<juce::Slider> (probe);
    for (size_t i = 0; i < sliders.size(); ++i)
        for (const double to : { 0.05, 0.95 })
            out.push_back ({ nameOf (*sliders[i]) + " knob to " + juce::String (to, 2).toStdString() + " of its travel", nothing,
                             [i, to] (App& a, juce::MidiBuffer&, int)
                             {
                                 auto* s = controls<juce::Slider> (a)[i];
                                 s->setValue (s->proportionOfLengthToValue (to), juce::sendNotificationSync);
                             } });

    const auto buttons = controls<juce::Button> (probe);
    for (size_t i = 0; i < buttons.size(); ++i)
        out.push_back ({ nameOf (*buttons[i]) + " clicked", nothing,
                         [i] (App& a, juce::MidiBuffer&, int) { click (*controls<juce::Button> (a)[i]); } });

    const auto boxes = controls<juce::ComboBox> (probe);
    for (size_t i = 0; i < boxes.size(); ++i)
        out.push_back ({ nameOf (*boxes[i]) + " box to its last item", nothing,
                         [i] (App& a, juce::MidiBuffer&, int)
                         {
                             auto* b = controls<juce::ComboBox> (a)[i];
                             b->setSelectedItemIndex (b->getNumItems() - 1, juce::sendNotificationSync);
                         } });

    if (engine == transistor)
        for (int route = 0; route < RuvoPanel::numRoutes; ++route)
            out.push_back ({ "transistor panel SWEEP route " + std::to_string (route), nothing,
                             [route] (App& a, juce::MidiBuffer&, int) { a.editor->sirenPanel->ruvoPanel->routeCells[route]->onClick(); } });

    out.push_back ({ "echo panel MS/SYNC switch", nothing,
                     [] (App& a, juce::MidiBuffer&, int)
                     {
                         auto& sw = a.editor->delayPanel->modeSwitch;
                         sw.mouseDown (editortest::mouseEvent (sw));
                     } });

    // Played by the mouse: TRIGGER and BEND sound while pressed.
    for (const bool bend : { false, true })
    {
        const std::string what = bend ? "siren panel BEND" : "siren panel TRIGGER";
        const auto button = [bend] (App& a) -> juce::Component& { return bend ? a.editor->sirenPanel->bendButton : a.editor->sirenPanel->triggerButton; };
        out.push_back ({ what + " pressed", nothing,
                         [button] (App& a, juce::MidiBuffer&, int) { a.editor->sirenPanel->mouseDown (editortest::mouseEvent (button (a))); } });
        out.push_back ({ what + " let go", [button] (App& a) { a.editor->sirenPanel->mouseDown (editortest::mouseEvent (button (a))); },
                         [button] (App& a, juce::MidiBuffer&, int) { a.editor->sirenPanel->mouseUp (editortest::mouseEvent (button (a))); } });
    }

    // Every key and every pad: pressed, and a held one let go.
    for (const auto& b : keytable::bindings)
    {
        const auto key = keytable::nameOf (b.code).toStdString();
        out.push_back ({ "key " + key + " pressed", nothing, [code = b.code] (App& a, juce::MidiBuffer&, int) { a.key (code, true); } });
        out.push_back ({ "key " + key + " let go", [code = b.code] (App& a) { a.key (code, true); },
                         [code = b.code] (App& a, juce::MidiBuffer&, int) { a.key (code, false); } });
    }
    for (int pad = 0; pad < PadBank::numPads; ++pad)
    {
        const auto id = (PadBank::PadId) pad;
        const std::string name = std::string ("pad ") + PadBank::defs[pad].label;
        out.push_back ({ name + " pressed", nothing, [id] (App& a, juce::MidiBuffer&, int) { a.editor->routePad (id, true); } });
        out.push_back ({ name + " let go", [id] (App& a) { a.editor->routePad (id, true); },
                         [id] (App& a, juce::MidiBuffer&, int) { a.editor->routePad (id, false); } });
    }

    // The editor's learn targets, played by a learned controller through processBlock.
    for (int i = 0; i < (int) std::size (editorTargets); ++i)
        for (const int value : { 127, 0 })
            out.push_back ({ std::string ("learned controller ") + editorTargets[i] + " to " + std::to_string (value),
                             [i, value] (App& a)
                             {
                                 editortest::bind (a.processor().midiLearn, learnChannel, firstLearnCc + i, editorTargets[i]);
                                 if (value == 0)
                                     a.processor().midiLearn.processCC (firstLearnCc + i, learnChannel, 127);
                             },
                             [i, value] (App&, juce::MidiBuffer& m, int at)
                             { m.addEvent (juce::MidiMessage::controllerEvent (learnChannel + 1, firstLearnCc + i, value), at); } });

    // A slot stored at another level than what sounds, as the performer reported it.
    for (const bool toQuiet : { true, false })
        out.push_back ({ std::string ("slot ") + (toQuiet ? "S2 at -8 dB pressed over S1" : "S1 at 0 dB pressed over S2"),
                         [toQuiet] (App& a)
                         {
                             storeSlotsApart (a);
                             a.editor->routePad (toQuiet ? PadBank::S1 : PadBank::S2, true);
                             a.editor->routePad (toQuiet ? PadBank::S1 : PadBank::S2, false);
                         },
                         [toQuiet] (App& a, juce::MidiBuffer&, int)
                         {
                             a.key (toQuiet ? '2' : '1', true);
                             a.key (toQuiet ? '2' : '1', false);
                         } });
    return out;
}

void runTable (int engine)
{
    const auto table = rowsFor (engine);
    for (size_t r = 0; r < table.size(); ++r)
    {
        const auto& row = table[r];
        for (const auto& setting : settingsForRow (engine, r))
        {
            App app (setting);
            row.setUp (app);
            Rig rig (app.host, setting, [&app] { app.messageThread(); });
            auto heard = rig.play ([&] (juce::MidiBuffer& m, int at) { row.change (app, m, at); });
            if (heard.step.found())
            {
                // The same scene with nothing changed: a step it makes too is the sound's own.
                App calmApp (setting);
                row.setUp (calmApp);
                Rig calm (calmApp.host, setting, [&calmApp] { calmApp.messageThread(); });
                calm.play (Rig::noChange);
                heard = rig.stepsNotIn (&calm);
            }
            EXPECT_FALSE (heard.step.found()) << "CLICK | " << row.name << " | " << describe (setting) << " | " << stepText (heard);
        }
    }
}
} // namespace

TEST (ControlChangeClickEditor, EveryControlOnTheTransistorVoice) { runTable (transistor); }

TEST (ControlChangeClickEditor, EveryControlOnTheClassicVoice) { runTable (classic); }
