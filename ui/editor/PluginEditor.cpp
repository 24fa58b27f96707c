// The editor window: it builds and places the siren, pad and effect panels in one design
// space scaled to the screen, runs the top bar (scale and settings menus, the lamps), and on
// its timer follows the engine after a state load, reads the held keys and routes them and
// the pads to the siren and the effects, and recalls and stores the four slots. MIDI learn
// and the window's own drawing live in EditorLearn.cpp and EditorPainting.cpp.
#include "ui/editor/PluginEditor.h"

#include "ui/editor/KeyTable.h"
#include "ui/kit/ButtonStyles.h"

#include <cmath>

namespace
{
// Design space: the siren row, the pads and the effect row stacked inside 8-unit margins.
constexpr int sirenExpandedHeight = 368, sirenCollapsedHeight = 192;
constexpr int fxExpandedHeight = 170, fxCollapsedHeight = 40;
constexpr int margin = 8;
constexpr int topStrip = 26, gap = 4;
constexpr int sirenRowExpanded = 216, sirenRowCollapsed = 40;
constexpr int sirenPanelMaxWidth = 1424, masterStripWidth = 80;
constexpr int padRowHeight = 84;

// Top-bar buttons in design units: x, y, width, height.
constexpr int learnBounds[] = { 1166, 9, 84, 20 };
constexpr int settingsBounds[] = { 1256, 9, 72, 20 };
constexpr int scaleBounds[] = { 1334, 9, 56, 20 };
constexpr int helpBounds[] = { 1396, 9, 24, 20 };

// The interface sizes of the scale menu, in percent, smallest first. The smallest is also the
// size a screen too small for any of them gets.
constexpr int scaleMenuIds[] = { 75, 90, 100, 110, 125, 150 };

static_assert (keytable::numBindings <= KeyEdges::maxKeys);

// Whether the window at scale s and at its tallest (both rows expanded), with what surrounds the
// editor, lies inside the area.
bool tallestWindowFits (float s, juce::Rectangle<int> area, juce::BorderSize<int> surround)
{
    using Editor = HowlgateAudioProcessorEditor;
    return juce::roundToInt (Editor::designWidth * (double) s) + surround.getLeftAndRight() <= area.getWidth()
        && juce::roundToInt (Editor::tallestDesignHeight * (double) s) + surround.getTopAndBottom() <= area.getHeight();
}

// Slot defaults: the transistor factory row of each slot, looked up by name.
constexpr const char* defaultSlotRows[] = { "CLASSIC WAIL", "BELLS ONE", "SIREN ALARM", "DEEP ALARM" };

// Ranges the instrument's own writers give the slot fields that reach the audio path as they
// are stored (glide, sends and the transistor sound).
namespace slotRange
{
constexpr float portaHi = 0.5f;
} // namespace slotRange

// A slot record as recall may use it: a number that is not finite takes the record's default,
// and the fields stored unclamped stay inside the range the instrument itself writes.
SlotSnapshot recallable (const SlotSnapshot& r)
{
    const SlotSnapshot d;
    SlotSnapshot s = r;
    TransistorSettings& transistorSound = s;
    transistorSound = r.keptInRange();

    const auto finite = [] (float v, float def) { return std::isfinite (v) ? v : def; };
    const auto within = [&finite] (float v, float def, float lo, float hi) { return juce::jlimit (lo, hi, finite (v, def)); };
    s.pitch = finite (r.pitch, d.pitch);
    s.rate = finite (r.rate, d.rate);
    s.depth = finite (r.depth, d.depth);
    s.tone = finite (r.tone, d.tone);
    s.porta = within (r.porta, d.porta, 0.0f, slotRange::portaHi);
    s.decayTime = finite (r.decayTime, d.decayTime);
    s.delaySend = within (r.delaySend, d.delaySend, 0.0f, 1.0f);
    s.reverbSend = within (r.reverbSend, d.reverbSend, 0.0f, 1.0f);
    s.volume = finite (r.volume, d.volume);
    s.tremRate = finite (r.tremRate, d.tremRate);
    s.tremDepth = finite (r.tremDepth, d.tremDepth);
    s.lfo2Rate = finite (r.lfo2Rate, d.lfo2Rate);
    s.lfo2Depth = finite (r.lfo2Depth, d.lfo2Depth);
    s.lfoStartPh = finite (r.lfoStartPh, d.lfoStartPh);
    return s;
}

void configureHeaderButton (juce::TextButton& button, const juce::String& tooltip)
{
    button.setComponentID ("header");
    button.setTooltip (tooltip); // also switches off the button's own tooltip generation
}

juce::Rectangle<int> scaled (const int (&b)[4], float s)
{
    return { juce::roundToInt ((float) b[0] * s), juce::roundToInt ((float) b[1] * s), juce::roundToInt ((float) b[2] * s),
             juce::roundToInt ((float) b[3] * s) };
}
} // namespace

juce::AudioProcessorEditor* createInstrumentEditor (HowlgateAudioProcessor& processor)
{
    return new HowlgateAudioProcessorEditor (processor);
}

//==============================================================================
HowlgateAudioProcessorEditor::HowlgateAudioProcessorEditor (HowlgateAudioProcessor& p)
    : HowlgateAudioProcessorEditor (p, EditorPlatform::framework())
{
}

HowlgateAudioProcessorEditor::HowlgateAudioProcessorEditor (HowlgateAudioProcessor& p, EditorPlatform seams)
    : juce::AudioProcessorEditor (p), audioProcessor (p), platform (std::move (seams))
{
    setLookAndFeel (&sharedLnf->lookAndFeel);
    setWantsKeyboardFocus (true);

    content.setVisible (true);
    addAndMakeVisible (content);

    // The panels' constructors write their start sound into the engine. A session restored
    // before this editor, or the sound of an earlier editor, must survive them.
    const bool keepEngineSound = audioProcessor.sessionRestored || audioProcessor.editorOpened;
    HowlgateAudioProcessor::EngineSnapshot soundBefore;
    if (keepEngineSound)
        soundBefore = audioProcessor.takeEngineSnapshot();

    sirenPanel = std::make_unique<SirenPanel> (audioProcessor.synth, audioProcessor.audioEngine,
                                               keepEngineSound ? SirenPanel::StartSound::keepEngine
                                                               : SirenPanel::StartSound::write);
    delayPanel = std::make_unique<DelayPanel> (audioProcessor.delay, audioProcessor.bpmSync);
    reverbPanel = std::make_unique<ReverbPanel> (audioProcessor.reverb);
    masterStrip = std::make_unique<MasterStrip> (audioProcessor.audioEngine);
    padBank = std::make_unique<PadBank>();
    for (auto* panel : std::initializer_list<juce::Component*> { sirenPanel.get(), delayPanel.get(), reverbPanel.get(),
                                                                 masterStrip.get(), padBank.get() })
        content.addAndMakeVisible (panel);

    auto& engine = audioProcessor.audioEngine;
    auto& synth = audioProcessor.synth;
    sirenPanel->onDelaySend = [&engine] (float v) { engine.delaySend.store (v); };
    sirenPanel->onReverbSend = [&engine] (float v) { engine.reverbSend.store (v); };
    masterStrip->getLevel = [&synth] { return synth.volume.load(); };
    masterStrip->setLevel = [&synth] (float v)
    {
        if (std::isfinite (v))
            synth.volume.store (juce::jlimit (0.0f, 1.0f, v));
    };
    delayPanel->getMeterLevel = [this] { return audioProcessor.delay.meterLevel.load (std::memory_order_relaxed); };
    reverbPanel->getMeterLevel = [this] { return audioProcessor.reverb.meterLevel.load (std::memory_order_relaxed); };
    sirenPanel->onExpandToggle = [this] { recalcSize(); };
    delayPanel->onExpandToggle = [this]
    {
        reverbPanel->expanded = fxExpanded = delayPanel->expanded;
        recalcSize();
    };
    reverbPanel->onExpandToggle = [this]
    {
        delayPanel->expanded = fxExpanded = reverbPanel->expanded;
        recalcSize();
    };
    sirenPanel->expanded = true;
    padBank->onPad = [this] (PadBank::PadId id, bool down) { routePad (id, down); };
    padBank->onSaveSlot = [this] (int slot) { saveSlot (slot); };
    padBank->showMenu = platform.showMenu;
    padBank->callAfterDelay = platform.callAfterDelay;

    if (keepEngineSound)
    {
        audioProcessor.putBackEngineSnapshot (soundBefore);
        refreshPanelsFromEngine();
    }

    configureHeaderButton (scaleButton, "Interface size");
    scaleButton.onClick = [this] { showScaleMenu(); };
    addAndMakeVisible (scaleButton);

    configureHeaderButton (helpButton, "Keys, MIDI map and quick tips");
    helpButton.onClick = [this]
    {
        helpOverlay.setVisible (! helpOverlay.isVisible());
        helpOverlay.toFront (false);
    };
    addAndMakeVisible (helpButton);

    configureHeaderButton (learnButton, "MIDI Learn: press, then click any knob or pad to arm it (it pulses red), "
                                        "then move a control on your MIDI gear. Stays on until you toggle it off. "
                                        "Right-click a control to clear its mapping.");
    learnButton.setClickingTogglesState (true);
    learnButton.onClick = [this] { setLearnMode (learnButton.getToggleState()); };
    addAndMakeVisible (learnButton);

    audioProcessor.midiLearn.onLearned = [this] (const juce::String& param, int cc, int channel)
    {
        handleLearned (param, cc, channel);
    };
    registerLearnTargets();
    DeckhallLookAndFeel::isMidiMapped = [this] (const juce::Component* c) { return isMidiMapped (c); };
    if (platform.standalone != nullptr)
        enableAllStandaloneMidiInputs (*platform.standalone);

    if (platform.standalone != nullptr && platform.standalone->windowFound())
    {
        configureHeaderButton (settingsButton, "Audio and MIDI device settings");
        settingsButton.onClick = [this] { showSettingsMenu(); };
        addAndMakeVisible (settingsButton);
    }

    content.addChildComponent (helpOverlay);

    sirenPanel->refreshFromProcessor();
    sirenPanel->onPresetNameShown = [this] (const juce::String& name) { audioProcessor.sirenPresetName = name; };
    delayPanel->onPresetNameShown = [this] (const juce::String& name) { audioProcessor.delayPresetName = name; };
    reverbPanel->onPresetNameShown = [this] (const juce::String& name) { audioProcessor.reverbPresetName = name; };
    if (keepEngineSound)
    {
        showStoredPresetName();
    }
    else
    {
        // A fresh processor plays the panels' start sounds, which their screens name; the
        // session keeps those names.
        sirenPanel->showActivePresetName();
        audioProcessor.delayPresetName = delayPanel->presetName;
        audioProcessor.reverbPresetName = reverbPanel->presetName;
    }

    startUpSlots();

    // The engine's shortest hold is one tick of this timer: a tap lasts as long as a tick.
    static_assert (timerMs == (int) HowlgateAudioProcessor::shortestHoldMs);
    startTimer (timerMs);

    fitScaleToScreen();
    recalcSize();

    audioProcessor.editorOpened = true;
    watchWindowKeys();
}

HowlgateAudioProcessorEditor::~HowlgateAudioProcessorEditor()
{
    unwatchWindowKeys();
    removeLearnHooks();
    setLookAndFeel (nullptr);
}

//==============================================================================
// Layout and scale

float HowlgateAudioProcessorEditor::currentScale() const
{
    const float s = audioProcessor.uiScale.load();
    return std::isfinite (s) && s > 0.0f ? s : 1.0f;
}

float HowlgateAudioProcessorEditor::fittedScale (float stored, juce::Rectangle<int> area, juce::BorderSize<int> surround)
{
    const auto fits = [&] (float s) { return tallestWindowFits (s, area, surround); };
    if (fits (stored))
        return stored;

    // The largest menu size below the stored one that fits; the smallest when none does.
    for (int i = juce::numElementsInArray (scaleMenuIds) - 1; i > 0; --i)
        if (const float s = (float) scaleMenuIds[i] / 100.0f; s < stored && fits (s))
            return s;
    return (float) scaleMenuIds[0] / 100.0f;
}

juce::Rectangle<int> HowlgateAudioProcessorEditor::windowFrameOnScreen (const juce::Component& window) const
{
    const auto bounds = window.getScreenBounds();
    return platform.windowFrame ? platform.windowFrame (window).addedTo (bounds) : bounds;
}

juce::BorderSize<int> HowlgateAudioProcessorEditor::windowSurround() const
{
    auto* window = getTopLevelComponent();
    if (window == nullptr || ! window->isOnDesktop())
        return {};

    const auto outer = windowFrameOnScreen (*window);
    const auto editor = getScreenBounds();
    return { juce::jmax (0, editor.getY() - outer.getY()), juce::jmax (0, editor.getX() - outer.getX()),
             juce::jmax (0, outer.getBottom() - editor.getBottom()), juce::jmax (0, outer.getRight() - editor.getRight()) };
}

std::optional<juce::Rectangle<int>> HowlgateAudioProcessorEditor::userAreaOfScreen() const
{
    if (auto* window = getTopLevelComponent(); window != nullptr && window->isOnDesktop() && platform.displayUserAreaFor)
        return platform.displayUserAreaFor (windowFrameOnScreen (*window));
    if (platform.mainDisplayUserArea)
        return platform.mainDisplayUserArea();
    return std::nullopt;
}

void HowlgateAudioProcessorEditor::keepWindowOnScreen()
{
    auto* window = getTopLevelComponent();
    if (window == nullptr || ! window->isOnDesktop() || ! platform.displayUserAreaFor)
        return;
    const auto outer = windowFrameOnScreen (*window);
    const auto area = platform.displayUserAreaFor (outer);
    if (! area.has_value())
        return;

    // A window wider or taller than the area (only at the smallest scale on a tiny screen)
    // keeps its top left corner, with the title bar and the first controls, inside it.
    const auto inside = [] (int pos, int size, int lo, int hi) { return juce::jlimit (lo, juce::jmax (lo, hi - size), pos); };
    const int x = inside (outer.getX(), outer.getWidth(), area->getX(), area->getRight());
    const int y = inside (outer.getY(), outer.getHeight(), area->getY(), area->getBottom());
    if (x != outer.getX() || y != outer.getY())
        window->setTopLeftPosition (window->getX() + x - outer.getX(), window->getY() + y - outer.getY());
}

bool HowlgateAudioProcessorEditor::fitScaleToScreen()
{
    const auto area = userAreaOfScreen();
    if (! area.has_value())
        return true;

    const auto surround = windowSurround();
    const float stored = audioProcessor.uiScale.load();
    const float fitted = fittedScale (currentScale(), *area, surround);
    if (fitted != stored)
        audioProcessor.uiScale.store (fitted);
    return tallestWindowFits (fitted, *area, surround);
}

void HowlgateAudioProcessorEditor::fitWindowToScreen()
{
    fitScaleToScreen();
    recalcSize();
}

void HowlgateAudioProcessorEditor::applyStoredScale()
{
    fitScaleToScreen();
    if (currentScale() != layoutScale)
        recalcSize();
}

void HowlgateAudioProcessorEditor::recalcSize()
{
    const float s = currentScale();
    layoutScale = s;
    const int fxHeight = fxExpanded ? fxExpandedHeight : fxCollapsedHeight;
    const int sirenHeight = sirenPanel->expanded ? sirenExpandedHeight : sirenCollapsedHeight;
    const int h = fxHeight + sirenHeight;

    content.setBounds (0, 0, designWidth, h);
    content.setTransform (juce::AffineTransform::scale (s));
    setSize (juce::roundToInt (designWidth * (double) s), juce::roundToInt (h * (double) s));

    const auto scaleText = juce::String (juce::roundToInt (s * 100.0)) + "%";
    if (scaleButton.getButtonText() != scaleText)
    {
        scaleButton.setButtonText (scaleText);
        scaleButton.repaint();
    }

    auto area = content.getLocalBounds().reduced (margin);
    area.removeFromTop (topStrip + gap);

    auto sirenRow = area.removeFromTop (sirenPanel->expanded ? sirenRowExpanded : sirenRowCollapsed);
    sirenPanel->setBounds (sirenRow.removeFromLeft (juce::jmin (area.getWidth(), sirenPanelMaxWidth)));
    sirenRow.removeFromLeft (gap);
    masterStrip->setBounds (sirenRow.removeFromLeft (masterStripWidth));

    area.removeFromTop (gap);
    padBank->setBounds (area.removeFromTop (padRowHeight));

    area.removeFromTop (gap);
    const auto fxRow = area.removeFromTop (fxHeight);
    const int half = fxRow.getWidth() / 2;
    delayPanel->setBounds (fxRow.getX(), fxRow.getY(), juce::jmax (half - 2, 0), fxRow.getHeight());
    reverbPanel->setBounds (fxRow.getX() + half, fxRow.getY(), fxRow.getWidth() - half, fxRow.getHeight());

    helpOverlay.setBounds (0, 0, designWidth, h);

    resized();
    repaint();

    // The window has taken the new size by now: a window that grew keeps all of itself on the
    // screen.
    keepWindowOnScreen();
}

void HowlgateAudioProcessorEditor::resized()
{
    const float s = layoutScale;
    settingsButton.setBounds (scaled (settingsBounds, s));
    learnButton.setBounds (scaled (learnBounds, s));
    scaleButton.setBounds (scaled (scaleBounds, s));
    helpButton.setBounds (scaled (helpBounds, s));

    // Their captions are sized in design units too, so that the whole top bar scales as one.
    for (auto* button : { &settingsButton, &learnButton, &scaleButton, &helpButton })
        button->getProperties().set (headerScaleProperty, s);
}

void HowlgateAudioProcessorEditor::showScaleMenu()
{
    const int current = juce::roundToInt (layoutScale * 100.0);
    juce::PopupMenu menu;
    for (int id : scaleMenuIds)
        menu.addItem (id, juce::String (id) + "%", true, id == current);

    juce::Component::SafePointer<HowlgateAudioProcessorEditor> safeThis (this);
    platform.showMenu (menu, scaleButton, [safeThis] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleScaleMenuResult (result);
    });
}

void HowlgateAudioProcessorEditor::handleScaleMenuResult (int result)
{
    if (result <= 0)
        return;
    // A size the screen cannot hold is fitted to it, as a loaded one and the one at start-up,
    // and the performer is told why the window is smaller than picked. On a screen narrower or
    // lower than the window at its smallest size, the smallest does not fit either, whichever
    // size was picked: the note says so rather than read as if the window were whole on the
    // screen. The note asks the fit itself, so the two never disagree.
    const float picked = (float) result / 100.0f;
    audioProcessor.uiScale.store (picked);
    const bool whole = fitScaleToScreen();
    recalcSize();
    if (layoutScale >= picked && whole)
        return;

    showToast (scaleNotFittedText (result, juce::roundToInt (layoutScale * 100.0f), whole));
}

juce::String HowlgateAudioProcessorEditor::scaleNotFittedText (int pickedPercent, int shownPercent, bool shownFits)
{
    const auto picked = juce::String (pickedPercent) + "%";
    const auto shown = juce::String (shownPercent) + "%";
    if (shownFits)
        return picked + " does not fit this screen: the window is at " + shown;

    const auto cornerKept = ": the window is at " + shown + " with its top-left corner on the screen";
    if (pickedPercent == shownPercent)
        return picked + ", the smallest size, does not fit this screen" + cornerKept;
    return picked + " does not fit this screen, nor does " + shown + ", the smallest size" + cornerKept;
}

void HowlgateAudioProcessorEditor::showToast (const juce::String& text)
{
    toastText = text;
    toastUntilMs = nowMs() + (juce::uint32) toastMs;
    repaint();
}

void fitOpenEditorToScreen (juce::AudioProcessor& processor)
{
    if (auto* editor = dynamic_cast<HowlgateAudioProcessorEditor*> (processor.getActiveEditor()))
        editor->fitWindowToScreen();
}

//==============================================================================
// Standalone window

void HowlgateAudioProcessorEditor::showSettingsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioMidiSettings, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (saveState, "Save current state...");
    menu.addItem (loadState, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (resetState, "Reset to default state");

    juce::Component::SafePointer<HowlgateAudioProcessorEditor> safeThis (this);
    platform.showMenu (menu, settingsButton, [safeThis] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleSettingsMenuResult (result);
    });
}

void HowlgateAudioProcessorEditor::handleSettingsMenuResult (int result)
{
    auto wrapper = platform.standalone;
    if (wrapper == nullptr)
        return;

    switch (result)
    {
        case audioMidiSettings: wrapper->showAudioSettingsDialog(); break;
        case saveState: wrapper->saveStateToFile(); break;
        case loadState: wrapper->loadStateFromFile(); break;
        case resetState: askToReset (wrapper); break;
        default: break;
    }
}

PresetPopups::Question HowlgateAudioProcessorEditor::resetQuestion()
{
    return { "Reset to default state",
             "The sound, the four slots, every MIDI mapping and the interface size go back to how the "
             "instrument starts. What is set now is lost.",
             "Reset" };
}

void HowlgateAudioProcessorEditor::askToReset (std::shared_ptr<StandaloneWrapper> wrapper)
{
    // Without a way to ask, nothing is wiped.
    if (! platform.confirm)
        return;

    // The answer may come after this editor has gone; the wrapper finds the window again.
    platform.confirm (resetQuestion(), [wrapper = std::move (wrapper)] (bool reset)
    {
        // Deletes the editor that asked.
        if (reset)
            wrapper->resetToDefaultState();
    });
}

void HowlgateAudioProcessorEditor::hideStandaloneOptionsButton()
{
    auto* top = getTopLevelComponent();
    if (top == nullptr || top == this)
        return;

    for (auto* child : top->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Options")
            button->setVisible (false);
    optionsHidden = true;
}

//==============================================================================
// Timer and keyboard

void HowlgateAudioProcessorEditor::showStoredPresetName()
{
    // A session from before names were kept names the factory row.
    if (audioProcessor.sirenPresetName.isNotEmpty())
        sirenPanel->showRecalledPresetName (audioProcessor.sirenPresetName);
    else
        sirenPanel->showActivePresetName();

    // The echo and the reverb have no row of their own to name: a state that keeps no name for
    // them shows their plain screens, never the name of the sound it replaced.
    delayPanel->showRecalledPresetName (audioProcessor.delayPresetName);
    reverbPanel->showRecalledPresetName (audioProcessor.reverbPresetName);
}

void HowlgateAudioProcessorEditor::refreshPanelsFromEngine()
{
    sirenPanel->refreshFromProcessor();
    delayPanel->refreshFromProcessor();
    reverbPanel->refreshFromProcessor();
    if (masterStrip->getLevel)
        masterStrip->followLevel (masterStrip->getLevel());
}

void HowlgateAudioProcessorEditor::setLamp (PadBank::PadId id, bool on)
{
    auto* pad = padBank->pads[(int) id];
    if (pad != nullptr && pad->lit != on)
    {
        pad->lit = on;
        pad->repaint();
    }
}

bool HowlgateAudioProcessorEditor::toggleLamp (PadBank::PadId id)
{
    auto* pad = padBank->pads[(int) id];
    if (pad == nullptr)
        return false;
    pad->lit = ! pad->lit;
    pad->repaint();
    return pad->lit;
}

bool HowlgateAudioProcessorEditor::typingIntoTextField() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return dynamic_cast<juce::TextEditor*> (focused) != nullptr && isParentOf (focused);
}

void HowlgateAudioProcessorEditor::timerCallback()
{
    if (! optionsHidden)
        hideStandaloneOptionsButton();

    const bool stateLoaded = audioProcessor.stateChanged.exchange (false);
    const bool refresh = stateLoaded || audioProcessor.engineDirty.exchange (false);
    if (stateLoaded)
    {
        applyStoredScale();
        takeOverStoredSlots();
    }
    if (refresh)
        refreshPanelsFromEngine();
    if (stateLoaded)
        showStoredPresetName();

    if (audioProcessor.tempoChanged.exchange (false))
    {
        const double bpm = delayPanel->bpmSync.bpm;
        const bool hasTempo = std::isfinite (bpm) && bpm > 0.0;
        delayPanel->bpmLabel.setText (hasTempo ? juce::String (bpm, 1) + " BPM" : juce::String ("-- BPM"),
                                      juce::dontSendNotification);
        if (delayPanel->syncOn && hasTempo)
            delayPanel->updateDelayFromBpm();
    }

    if (audioProcessor.midiActivity.exchange (false))
        midiLampTicks = midiLampTicksOnActivity;
    else if (midiLampTicks > 0)
        --midiLampTicks;
    if (const bool on = midiLampTicks > 0; on != midiLampOn)
    {
        midiLampOn = on;
        repaint (getLocalBounds().getIntersection ({ 0, 0, getWidth(), juce::roundToInt (40.0 * layoutScale) }));
    }

    setLamp (PadBank::TRIGGER, audioProcessor.synth.active.load());
    setLamp (PadBank::HOLD, sirenPanel->holdButton.getToggleState());
    setLamp (PadBank::SPIN, sirenPanel->spinHeld);
    setLamp (PadBank::INF, audioProcessor.delay.freeze.load());
    setLamp (PadBank::MUTE, audioProcessor.audioEngine.dryMute.load());

    armedComponent(); // a control destroyed while armed is forgotten before anything compares it
    if (audioProcessor.midiLearn.learnActive || learnFlashTarget != nullptr || toastText.isNotEmpty())
        repaint();

    pollKeys();

    // Last, because what the events do may close the window and delete this editor.
    if (const auto keys = platform.keys)
        keys->dispatchPendingEvents();
}

//==============================================================================
// Computer keyboard

bool HowlgateAudioProcessorEditor::WindowKeyWatcher::keyPressed (const juce::KeyPress&, juce::Component*)
{
    owner.pollKeys();
    return false;
}

bool HowlgateAudioProcessorEditor::WindowKeyWatcher::keyStateChanged (bool, juce::Component*)
{
    owner.pollKeys();
    return false;
}

void HowlgateAudioProcessorEditor::parentHierarchyChanged()
{
    watchWindowKeys();
}

// Key changes travel from the focused control up to the window; watching the window itself sees
// those that no control kept, also while no control of the editor has the focus.
void HowlgateAudioProcessorEditor::watchWindowKeys()
{
    auto* window = getTopLevelComponent();
    if (window == keyWatchedWindow.get())
        return;
    unwatchWindowKeys();
    window->addKeyListener (&windowKeyWatcher);
    keyWatchedWindow = window;
}

void HowlgateAudioProcessorEditor::unwatchWindowKeys()
{
    if (auto* window = keyWatchedWindow.get())
        window->removeKeyListener (&windowKeyWatcher);
    keyWatchedWindow = nullptr;
}

bool HowlgateAudioProcessorEditor::isKeyDown (int code) const
{
    auto& keys = *platform.keys;
    if (code < 'A' || code > 'Z')
        return keys.isKeyDown (code);
    return keys.isKeyDown (code) || keys.isKeyDown (code - 'A' + 'a');
}

void HowlgateAudioProcessorEditor::pollKeys()
{
    // Keys typed into a text field (a knob's value readout) never play the instrument.
    const bool focused = platform.keys != nullptr && platform.keys->windowHasFocus (*this) && ! typingIntoTextField();
    if (platform.keys != nullptr)
        keyEdges.setReleasesMayBeAutoRepeat (platform.keys->heldKeysRepeatAsReleases());
    const juce::uint32 now = nowMs();

    for (int key = 0; key < keytable::numBindings; ++key)
    {
        const auto pad = keytable::bindings[key].pad;
        const bool latching = PadBank::defs[pad].latching;
        const auto act = [this, pad, latching] (bool down)
        {
            if (latching)
            {
                if (down)
                    routePad (pad, toggleLamp (pad), PlayedBy::key);
                return;
            }
            routePad (pad, down, PlayedBy::key);
            setLamp (pad, holdsPad (pad));
        };

        // Without focus every key lets go; a latch key's latch stays as it is.
        if (focused)
            keyEdges.read (key, isKeyDown (keytable::bindings[key].code), now, act);
        else
            keyEdges.readWithoutFocus (key, act);
    }
}

//==============================================================================
// Pads and slots

void HowlgateAudioProcessorEditor::routePad (PadBank::PadId id, bool down, PlayedBy by)
{
    if (! juce::isPositiveAndBelow ((int) id, PadBank::numPads))
        return;

    // A momentary pad is held while any way of playing it holds it (its key and the mouse, say):
    // only the last release acts.
    if (! PadBank::defs[id].latching)
    {
        heldPads.set ((size_t) by * PadBank::numPads + (size_t) id, down);
        if (! down && holdsPad (id))
        {
            setLamp (id, true);  // still held another way (its key, say): it stays lit
            return;
        }
    }

    using Hold = HowlgateAudioProcessor::UiHold;
    auto& p = audioProcessor;
    switch (id)
    {
        case PadBank::S1:
        case PadBank::S2:
        case PadBank::S3:
        case PadBank::S4:
            if (down)
            {
                if (const auto& r = sirenPanel->slots[(int) id]; r.valid)
                {
                    recallSlot (r);
                    sirenPanel->showRecalledPresetName ("S" + juce::String ((int) id + 1));
                }
            }
            playTrigger (down);
            break;
        case PadBank::TRIGGER: playTrigger (down); break;
        case PadBank::HOLD: sirenPanel->setSirenButtonFromMidi ("siren_hold", down); break;
        case PadBank::FAST: p.playUiHold (Hold::wailFast, down); break;
        case PadBank::SLOW: p.playUiHold (Hold::wailSlow, down); break;
        case PadBank::RISE: p.playUiHold (Hold::rise, down); break;
        case PadBank::DIVE: p.playUiHold (Hold::dive, down); break;
        case PadBank::SPIN: sirenPanel->setSirenButtonFromMidi ("siren_spin", down); break;
        case PadBank::INF: setEchoFreeze (down); break;
        case PadBank::CRASH:
            if (down)
                p.crashRequest.store (true);
            break;
        case PadBank::MUTE: p.audioEngine.dryMute.store (down); break;
        default: break;
    }
}

bool HowlgateAudioProcessorEditor::holdsPad (PadBank::PadId id) const
{
    for (int way = 0; way < numWaysToPlay; ++way)
        if (heldPads.test ((size_t) way * PadBank::numPads + (size_t) id))
            return true;
    return false;
}

// The siren's trigger is held while TRIGGER or a slot pad is: every press reaches the siren
// panel (a press restarts the voice), and the trigger lets go when the last of them does.
void HowlgateAudioProcessorEditor::playTrigger (bool down)
{
    const bool anyHeld = holdsPad (PadBank::TRIGGER) || holdsPad (PadBank::S1) || holdsPad (PadBank::S2)
                         || holdsPad (PadBank::S3) || holdsPad (PadBank::S4);
    if (down || ! anyHeld)
        sirenPanel->setSirenButtonFromMidi ("siren_trigger", down);
}

void HowlgateAudioProcessorEditor::setEchoFreeze (bool on)
{
    if (sirenPanel->miniDelay == nullptr)
        return;

    // The strip's INF button may still show an older freeze (a MIDI note or a learned control
    // changed it since its last look); its handler must run for the wanted state all the same.
    auto& button = sirenPanel->miniDelay->freezeButton;
    if (button.getToggleState() == on)
        button.setToggleState (! on, juce::dontSendNotification);
    button.setToggleState (on, juce::sendNotificationSync);
}

void HowlgateAudioProcessorEditor::recallSlot (const SlotSnapshot& stored)
{
    const auto r = recallable (stored);
    auto& synth = sirenPanel->synth;

    // The stored pitch snapped to the nearest equal-tempered semitone (A = 440 Hz).
    const double note = std::round (12.0 * std::log2 (std::max ((double) r.pitch, 1.0) / 440.0) + 69.0);
    const double snapped = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    synth.pitch.store (snapped < 30.0 ? 30.0f : (float) std::min (snapped, 3000.0));

    synth.modRate.store (juce::jlimit (0.01f, 30.0f, r.rate));
    synth.modDepth.store (juce::jlimit (0.0f, 48.0f, r.depth));
    synth.tone.store (juce::jlimit (0.0f, 1.0f, r.tone));
    synth.porta.store (r.porta);
    synth.decay.store (juce::jlimit (0.01f, 5.0f, r.decayTime));

    synth.modDestFlags.store (r.modFlags);
    synth.waveform.store (r.wave);
    synth.lfoWave.store (r.lfoWave);
    synth.setMode (r.mode);

    synth.subOn.store (r.subOn);
    synth.volume.store (juce::jlimit (0.0f, 1.0f, r.volume));
    synth.tremRate.store (juce::jlimit (0.0f, 30.0f, r.tremRate));
    synth.tremDepth.store (juce::jlimit (0.0f, 1.0f, r.tremDepth));
    synth.lfo2On.store (r.lfo2On);
    synth.lfo2Rate.store (juce::jlimit (0.1f, 30.0f, r.lfo2Rate));
    synth.lfo2Depth.store (juce::jlimit (0.0f, 12.0f, r.lfo2Depth));
    synth.lfoRetrig.store (r.lfoRetrig);
    synth.lfoStartPh.store (juce::jlimit (0.0f, 2.0f, r.lfoStartPh));

    if (sirenPanel->onDelaySend)
        sirenPanel->onDelaySend (r.delaySend);
    if (sirenPanel->onReverbSend)
        sirenPanel->onReverbSend (r.reverbSend);

    auto& panel = *sirenPanel;
    if (r.mode == 1 && panel.savedMode < 0)
        panel.savedMode = 2;

    const TransistorSettings& transistorSound = r;
    transistorSound.store (synth);

    // A slot always plays on the transistor engine, whatever engine it was saved with.
    if (synth.engine.load() != 1)
        synth.setEngine (1);

    // The panel shows what now sounds by its own refresh, the one rule for every control: the
    // knobs, selectors and toggles, the transistor panel and the send buttons.
    panel.refreshFromProcessor();
}

void HowlgateAudioProcessorEditor::saveSlot (int slot)
{
    sirenPanel->assignCurrentToSlot (slot);
    for (int i = 0; i < 4; ++i)
        audioProcessor.slots[i] = sirenPanel->slots[i];
    audioProcessor.slotsPresent = true;
}

SlotSnapshot HowlgateAudioProcessorEditor::defaultSlot (int slot)
{
    const int index = transistorPresetIndex (defaultSlotRows[juce::jlimit (0, 3, slot)]);
    const auto& row = RuvoPanel::RUVO_PRESETS[juce::jmax (index, 0)];

    // The classic fields keep the record's defaults; the slot plays the transistor row.
    SlotSnapshot s { transistorPresetSound (row) };
    s.valid = true;
    s.volume = row.volume;
    s.engine = 1;
    return s;
}

// A loaded document's slots replace the working copy, or the next slot save would write the
// slots from before the load over them.
void HowlgateAudioProcessorEditor::takeOverStoredSlots()
{
    if (! audioProcessor.slotsPresent)
        return;
    for (int i = 0; i < 4; ++i)
        sirenPanel->slots[i] = audioProcessor.slots[i];
    sirenPanel->repaint();
}

void HowlgateAudioProcessorEditor::startUpSlots()
{
    if (audioProcessor.slotsPresent)
    {
        for (int i = 0; i < 4; ++i)
            sirenPanel->slots[i] = audioProcessor.slots[i];
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            sirenPanel->slots[i] = defaultSlot (i);
        sirenPanel->repaint();
    }

    // Defaults the performer never saved stay out of the session document: slotsPresent is kept.
    for (int i = 0; i < 4; ++i)
        audioProcessor.slots[i] = sirenPanel->slots[i];
}
