#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <map>

// The instrument's one look and feel. It is installed as the framework default while an editor
// exists, so it also draws the windows the standalone app opens by itself (settings, alerts).
// Beyond the inherited colour table it holds only images of unmoving layers (drawCachedLayers), a
// cache of message-thread drawing. The MIDI-learn state that every painter consults is static so
// that controls can ask without a reference to the editor.
class DeckhallLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Sets the instrument's default colours (see applyDefaultColours).
    DeckhallLookAndFeel();
    ~DeckhallLookAndFeel() override;

    // The 31 default colours of the window, set in a fixed order.
    static void applyDefaultColours (juce::LookAndFeel& lnf);

    //==============================================================================
    // MIDI-learn state, written by the editor on the message thread and read while painting.

    // Learn mode is on.
    inline static bool midiLearnActive = false;
    // The control currently armed for learning. Only ever compared by address, never dereferenced.
    inline static juce::Component* learnArmedComponent = nullptr;
    // Tells whether a control already has a MIDI mapping; empty when no editor installed one.
    inline static std::function<bool (const juce::Component*)> isMidiMapped;

    // Whether a control should show the pulsing learn glow right now. The flag takes no part in
    // the answer; it is kept so that callers can pass their own state without a second overload.
    static bool shouldShowLearnGlow (const juce::Component& component, bool unused = false);

    // Alpha factor of the learn glow pulse at a given millisecond time:
    // 0.45 + 0.35 sin(0.006 t), between 0.10 and 0.80 with a period of about 1.05 s.
    static float learnGlowPulse (double timeMs);
    // The pulse at paintClockMs().
    static float learnGlowPulseNow();

    // The time, in ms, that everything drawn in motion (the learn glow, the lit meter segments'
    // pulse) is drawn at: the framework's high-resolution counter, or paintClock's time where one
    // is set, so that tests can draw a picture at a time they choose.
    static double paintClockMs();
    inline static std::function<double()> paintClock;

    // Width of a text button that fits its caption: the text's width in the interface family,
    // bold, size clamp(0.55 height, 9, 12), truncated, plus 24.
    static int tightButtonWidth (const juce::String& text, int height);

    //==============================================================================
    // Text buttons: style chosen by component ID, text and ancestors (see ButtonStyles.h).
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    // Toggle buttons and tick boxes (settings dialog check boxes, list rows).
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool highlighted, bool down) override;

    // Alert windows: built as the base class does, with every text button styled as "header".
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    //==============================================================================
    // Pictures that stay put from one repaint to the next (a knob's body and scale, a panel's
    // body) are drawn from images painted once. `paint` draws into `area` of `component`, with the
    // area's top left corner as its origin; `key` names everything the picture depends on besides
    // the area's size and the context's pixel scale and phase, which are added here. The image
    // is painted at the pixel scale, placed within its pixels as the area lies on the device, so
    // that drawing it copies whole pixels and 150 % stays as crisp as 100 %. It differs from
    // painting directly only by rounding where translucent layers overlap.
    void drawCachedLayers (juce::Graphics&, const juce::Component& component, juce::Rectangle<float> area,
                           const juce::String& key, const std::function<void (juce::Graphics&)>& paint);

    // Off, drawCachedLayers paints directly every time (for comparing the two).
    bool layerCacheEnabled = true;

    //==============================================================================
    // >>> CONTROLS BLOCK >>>
    // Reserved for the controls: slider drawing, menus, combo boxes, labels, tooltips, window chrome
    // and the lit meter segment. Their declarations go here; their bodies live in
    // LookAndFeelControls.cpp.

    // Knobs: knurled body, grooved face, pointer, and either the arc scale or, for sliders whose
    // component ID is "dots", the dotted scale; then the learn glow and the disabled veil. All but
    // the value arc, the pointer, the glow and the veil come from drawCachedLayers.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos,
                           float start, float end, juce::Slider&) override;

    // Popup menus (every menu and every combo box list).
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // Combo boxes and labels (including the knobs' "valueLabel" readouts).
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    // Tooltips: sized to their wrapped text and placed away from the mouse toward the area's middle.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Document window title bars, their buttons, and call-out boxes.
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY,
                                        int titleBarW, int titleBarH, juce::Button* minimiseButton,
                                        juce::Button* maximiseButton, juce::Button* closeButton,
                                        bool positionTitleBarButtonsOnLeft) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path& outline,
                                   juce::Image& cachedImage) override;

    // One lit segment of a level meter, shared by the meter and the siren level strip.
    static void drawLitMeterSeg (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c);
    // <<< CONTROLS BLOCK <<<

private:
    // A whole editor needs a few dozen images per scale (a large one per panel body, small ones
    // for knobs and pads); the limit only keeps resizing and dragging from piling them up.
    static constexpr size_t maxCachedLayers = 256;
    std::map<juce::String, juce::Image> layerImages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckhallLookAndFeel)
};

// Process-wide holder of the shared look and feel, reached through
// juce::SharedResourcePointer<DeckhallSharedLnf>. The first holder installs the look and feel as the
// framework default; when the last one goes, the default is reset before the look and feel dies.
// The editor may alias it (using SharedLnf = DeckhallSharedLnf).
struct DeckhallSharedLnf
{
    DeckhallSharedLnf();
    ~DeckhallSharedLnf();

    DeckhallLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (DeckhallSharedLnf)
};
