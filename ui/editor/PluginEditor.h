#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <bitset>
#include <memory>
#include <vector>

#include "engine/PluginProcessor.h"
#include "ui/editor/EditorSeams.h"
#include "ui/editor/KeyEdges.h"
#include "ui/editor/MasterStrip.h"
#include "ui/editor/PadBank.h"
#include "ui/effects/DelayPanel.h"
#include "ui/effects/ReverbPanel.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/siren/SirenPanel.h"

// The instrument's window content. Panels are laid out in a design space 1524 units wide and
// drawn through a uniform scale (the processor's uiScale); the four top-bar buttons sit outside
// that transform, in window pixels. The editor keeps nothing that must outlive it: scale, slots
// and learn mappings live in the processor.
//
// Members are public: the tests, the learn visuals and the painting read them directly.
class HowlgateAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    using SharedLnf = DeckhallSharedLnf;

    // The quick guide over the whole content, in design units; a click on it closes it.
    class HelpOverlay : public juce::Component
    {
    public:
        static constexpr int numColumns = 3;
        static constexpr int rowHeight = 20;

        struct ColumnLayout
        {
            juce::Rectangle<int> title;
            std::vector<juce::Rectangle<int>> rows; // one per text row; empty ones are not drawn
        };
        struct Layout
        {
            juce::Rectangle<int> title;
            ColumnLayout columns[numColumns];
        };

        // Where the title, the column titles and every row go in an overlay of w x h.
        static Layout layoutFor (int w, int h);
        // The texts of column 0 (KEYS), 1 (MIDI) or 2 (TIPS), top to bottom.
        static juce::StringArray rowsOf (int column);
        // The keys a row of the KEYS column names ("W / S"), from the editor's key table.
        static juce::String keysOfRow (int row);

        void mouseDown (const juce::MouseEvent&) override { setVisible (false); }
        void paint (juce::Graphics& g) override;
    };

    // Handed every mouse press of the application while learn mode is on: arms or clears the
    // control under the press.
    class LearnMouseListener : public juce::MouseListener
    {
    public:
        explicit LearnMouseListener (HowlgateAudioProcessorEditor* o) : owner (o) {}
        void mouseDown (const juce::MouseEvent& e) override;

        HowlgateAudioProcessorEditor* owner;
    };

    // Told of every key change the editor's window reports, whichever control has the focus:
    // the keys are read at once, so that a press and a release handled in one pass of the event
    // loop, between two ticks, each still act once. It never takes a key from the controls.
    class WindowKeyWatcher : public juce::KeyListener
    {
    public:
        explicit WindowKeyWatcher (HowlgateAudioProcessorEditor& o) : owner (o) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;

        HowlgateAudioProcessorEditor& owner;
    };

    // A binding tag over a mapped control, in editor coordinates.
    struct LearnTag
    {
        juce::Component* component;
        juce::String text;
        juce::Rectangle<float> box;
    };

    explicit HowlgateAudioProcessorEditor (HowlgateAudioProcessor& p);
    HowlgateAudioProcessorEditor (HowlgateAudioProcessor& p, EditorPlatform platform);
    ~HowlgateAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    // The learn visuals over the panels: flash, toast, binding tags and the armed outline.
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    // Every 33 ms: engine changes into the panels, tempo, MIDI lamp, pad lamps, keys, and then
    // the window events the platform holds back.
    void timerCallback() override;
    // The key watcher moves to the window the editor is shown in.
    void parentHierarchyChanged() override;

    // Design height, content transform, window size, scale text and panel layout.
    void recalcSize();
    void showScaleMenu();
    void handleScaleMenuResult (int result);
    // SETTINGS: the standalone window's own options, from the editor's top bar.
    void showSettingsMenu();
    void handleSettingsMenuResult (int result);
    // What "Reset to default state" asks before it wipes the sound, the slots and the mappings.
    static PresetPopups::Question resetQuestion();

    // The ways a pad is played; each holds a momentary pad on its own.
    enum class PlayedBy { pad, key, learn };
    static constexpr int numWaysToPlay = 3;
    // One performance action of a pad, a key or a learned control.
    void routePad (PadBank::PadId id, bool down, PlayedBy by = PlayedBy::pad);
    // The pad menu's "Save current siren to S"n: the current sound into slot 0..3.
    void saveSlot (int slot);
    // The stored sound of one slot into the voice and the siren panel's controls.
    void recallSlot (const SlotSnapshot& r);

    // MIDI learn on screen. The learn id of a control: the first component ID known on the way
    // from it up through its parents; empty when none is.
    juce::String learnParamIdFor (const juce::Component* comp) const;
    // The MIDI LEARN button's click: learn mode on or off.
    void setLearnMode (bool on);
    // After MidiLearn bound the armed target: flash, toast, and learn mode stays on.
    void handleLearned (const juce::String& param, int cc, int channel);
    // Whether some mapping drives this control's learn target.
    bool isMidiMapped (const juce::Component* comp) const;
    // The armed control while it still exists; a destroyed one is forgotten.
    juce::Component* armedComponent();
    // The tags paintOverChildren draws in learn mode, measured with `font`.
    std::vector<LearnTag> learnTags (const juce::Font& font) const;
    // The toast's box for the current toast text.
    juce::Rectangle<float> toastBounds() const;
    // "<name>  ->  CC n  ch c", or "NOTE n" for a note.
    static juce::String toastTextFor (const juce::String& name, int cc, int channel);
    // "CC7" for a controller, "N36" for a note.
    static juce::String tagTextFor (int cc);
    static juce::Font toastFont();
    static juce::Font tagFont();

    // The scale stored for the window: uiScale, or 1 when that is not a usable number.
    float currentScale() const;
    // The scale the window was last laid out at. Painting and the top bar use it, so that a
    // scale stored since (by a loaded state) never shows half applied before recalcSize.
    float layoutScale = 1.0f;
    // The scale that fits a display's user area, starting from a stored scale: the stored one
    // when the window holds the editor at its tallest inside the area with `surround` (what the
    // window adds around the editor: title bar, borders, the window system's frame), else the
    // largest menu size below it that does, else the smallest menu size.
    static float fittedScale (float stored, juce::Rectangle<int> area, juce::BorderSize<int> surround);
    // The stored scale fitted to the screen with the window around the editor, the window laid
    // out at it and moved inside the screen as little as it takes. The window the editor is put
    // in places itself before it knows what it holds: start-up and a reset call this after.
    void fitWindowToScreen();
    // What the scale menu's pick says when the screen gives less than was picked, or when the
    // window at the size shown is not whole on the screen (shownFits false: the smallest size
    // does not fit either and only the window's top-left corner is kept on the screen).
    static juce::String scaleNotFittedText (int pickedPercent, int shownPercent, bool shownFits);
    // The default sound of slot 0..3: the named transistor factory row with the slot defaults.
    static SlotSnapshot defaultSlot (int slot);

    static constexpr int designWidth = 1524;
    static constexpr int tallestDesignHeight = 538;
    static constexpr int timerMs = 33;
    static constexpr int midiLampTicksOnActivity = 8;
    static constexpr int learnFlashMs = 550;
    static constexpr int toastMs = 2200;
    static constexpr int toastFadeMs = 400;
    static constexpr juce::uint32 learnModeButtonColour = 0xffaa44ff;
    // Ids of the SETTINGS menu, as the standalone window's options menu numbers them.
    enum SettingsItem { audioMidiSettings = 1, saveState, loadState, resetState };

    std::unique_ptr<LearnMouseListener> learnMouseListener;
    bool learnListenerInstalled = false;
    juce::WeakReference<juce::Component> learnFlashTarget;
    // What the look and feel knows as learnArmedComponent, held so that it is never used once
    // the control is destroyed.
    juce::WeakReference<juce::Component> learnArmed;
    juce::uint32 learnFlashUntilMs = 0;
    juce::String toastText;
    juce::uint32 toastUntilMs = 0;
    HowlgateAudioProcessor& audioProcessor;
    EditorPlatform platform;
    juce::SharedResourcePointer<SharedLnf> sharedLnf;
    juce::TooltipWindow tooltipWindow { this, 600 };
    juce::Component content;
    std::unique_ptr<SirenPanel> sirenPanel;
    std::unique_ptr<DelayPanel> delayPanel;
    std::unique_ptr<ReverbPanel> reverbPanel;
    std::unique_ptr<MasterStrip> masterStrip;
    std::unique_ptr<PadBank> padBank;
    bool fxExpanded = false;
    juce::TextButton scaleButton { "100%" };
    juce::TextButton helpButton { "?" };
    juce::TextButton learnButton { "MIDI LEARN" };
    juce::TextButton settingsButton { "SETTINGS" };
    bool optionsHidden = false;
    HelpOverlay helpOverlay;
    int midiLampTicks = 0;
    bool midiLampOn = false;
    // The keys' presses and releases as acted on, in the order of the key table.
    KeyEdges keyEdges;
    // The momentary pads held now: one bit per pad and way of playing it.
    std::bitset<(size_t) PadBank::numPads * numWaysToPlay> heldPads;
    // Whether any way of playing it holds a momentary pad.
    bool holdsPad (PadBank::PadId id) const;
    WindowKeyWatcher windowKeyWatcher { *this };
    juce::WeakReference<juce::Component> keyWatchedWindow;

private:
    void askToReset (std::shared_ptr<StandaloneWrapper> wrapper);
    void registerLearnTargets();
    void removeLearnHooks();
    void setArmedComponent (juce::Component* c);
    // Visible itself and up through its parents to this editor: drawn in this window.
    bool shownInEditor (const juce::Component* c) const;
    juce::uint32 nowMs() const;
    double nowMsHiRes() const;
    // A loaded state brings its slots: the siren panel's working copy takes them over.
    void takeOverStoredSlots();
    void refreshPanelsFromEngine();
    // The siren preset name the processor keeps with the session on the preset screen.
    void showStoredPresetName();
    void startUpSlots();
    // The stored scale fitted to the user area of the screen the window is on (the main
    // display while the editor is not on the screen yet, as at start-up). Returns whether the
    // window at the fitted scale is whole on that screen (true without a display to fit to).
    bool fitScaleToScreen();
    // The user area fitScaleToScreen fits to, or nothing without a display.
    std::optional<juce::Rectangle<int>> userAreaOfScreen() const;
    // Where a window lies on the screen, the frame the window system draws around it included.
    juce::Rectangle<int> windowFrameOnScreen (const juce::Component& window) const;
    // What the top-level window adds around the editor on the screen; nothing while the editor
    // is not in a window on the desktop.
    juce::BorderSize<int> windowSurround() const;
    // Moves the top-level window, as little as it takes, so that it lies wholly inside the user
    // area of the screen it is on; nothing while the editor is not on the screen.
    void keepWindowOnScreen();
    // A loaded state's interface size: fitted, then window, content, button text and menu tick
    // change together.
    void applyStoredScale();
    // A note over the panels for a little while, drawn as the toast of a learned binding.
    void showToast (const juce::String& text);
    void hideStandaloneOptionsButton();
    void setLamp (PadBank::PadId id, bool on);
    bool toggleLamp (PadBank::PadId id);
    bool typingIntoTextField() const;
    // Sets the compact echo strip's INF button with notification, so that its handler sets the freeze.
    void setEchoFreeze (bool on);
    // Reads every played key and acts on what changed since the last reading; called at each
    // tick and at each key change the window reports.
    void pollKeys();
    // Whether a key of the key table is down now (focus aside).
    bool isKeyDown (int code) const;
    // The TRIGGER and slot pads' part in the siren's trigger.
    void playTrigger (bool down);
    void watchWindowKeys();
    void unwatchWindowKeys();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HowlgateAudioProcessorEditor)
};

// The processor's editor factory: the engine asks for its window without depending on the UI.
juce::AudioProcessorEditor* createInstrumentEditor (HowlgateAudioProcessor& processor);

// The processor's open editor, when it is this instrument's, fits its window to the screen.
void fitOpenEditorToScreen (juce::AudioProcessor& processor);
