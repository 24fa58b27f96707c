// Paints every button style and kit element into PNG files so that a person can look at them.
// The images land in $TOLVANE_TEST_TMP/gallery (or the system temp folder).

#include "UiPaint.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PanelKit.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// Hands painting to fn, when one is set, and passes itself so the lambda can read its size and
// look-and-feel.
struct PainterComponent : juce::Component
{
    std::function<void (juce::Graphics&, PainterComponent&)> fn;
    void paint (juce::Graphics& g) override { if (fn) fn (g, *this); }
};

// Draws each row label in a 92-pixel column starting at x 8. rowNames and rowY are parallel
// arrays, filled together by Gallery::row.
struct Canvas : juce::Component
{
    juce::StringArray rowNames;
    juce::Array<int> rowY;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff111111));
        g.setFont (juce::Font (11.0f));
        g.setColour (juce::Colour (0xff7a6b58));
        for (int i = 0; i < rowNames.size(); ++i)
            g.drawText (rowNames[i], 8, rowY[i], 92, 30, juce::Justification::centredLeft, true);
    }
};

// Lays components out left to right in rows on the canvas and keeps them alive in owned. Members
// are destroyed in reverse order, so the components go before the canvas and the destructor
// detaches the look-and-feel.
class Gallery
{
public:
    explicit Gallery (DeckhallLookAndFeel& l) : lnf (l)
    {
        canvas.setLookAndFeel (&lnf);
        canvas.setSize (980, 560);
    }

    ~Gallery() { canvas.setLookAndFeel (nullptr); }

    // Moves down by the tallest item of the previous row plus 10. With the starting values (y 0,
    // rowHeight -10), the first row lands at y 0. A row of 30-high buttons then puts the next row
    // at 40, and rowHeight drops back to a minimum of 30.
    void row (const juce::String& name)
    {
        y += rowHeight + 10;
        x = 100;
        rowHeight = 30;
        canvas.rowNames.add (name);
        canvas.rowY.add (y);
    }

    // The id goes into the component ID. The toggle state is set without notification, so no
    // listener runs.
    juce::TextButton& button (const juce::String& text, const juce::String& id, bool on,
                              int w = 64, int h = 30, bool toggleable = false)
    {
        auto b = std::make_unique<juce::TextButton> (text);
        b->setComponentID (id);
        b->setClickingTogglesState (toggleable);
        b->setToggleState (on, juce::dontSendNotification);
        return place (std::move (b), w, h);
    }

    // Each item moves x right by its width plus an 8-pixel gap, and the row grows to its tallest
    // item. The returned reference stays valid after the vector grows, because only the unique_ptr
    // moves.
    template <typename C>
    C& place (std::unique_ptr<C> c, int w, int h)
    {
        c->setBounds (x, y, w, h);
        x += w + 8;
        rowHeight = juce::jmax (rowHeight, h);
        auto& ref = *c;
        canvas.addAndMakeVisible (ref);
        owned.push_back (std::move (c));
        return ref;
    }

    PainterComponent& painter (int w, int h, std::function<void (juce::Graphics&, PainterComponent&)> fn)
    {
        auto p = std::make_unique<PainterComponent>();
        p->fn = std::move (fn);
        return place (std::move (p), w, h);
    }

    DeckhallLookAndFeel& lnf;
    Canvas canvas;
    std::vector<std::unique_ptr<juce::Component>> owned;
    // Starting at x 100 leaves room for the label column, which ends at 8 + 92.
    int x = 100, y = 0, rowHeight = -10;
};

// sirenIds and sirenTexts are parallel arrays of 12 entries each, indexed together in the loops
// below.
const char* const sirenIds[] = { "siren_trigger", "siren_hold", "siren_retrig", "siren_manual",
                                 "siren_bend", "siren_engine", "siren_engine2", "siren_wailf",
                                 "siren_wails", "siren_rise", "siren_dive", "siren_route" };
const char* const sirenTexts[] = { "TRIG", "HOLD", "RETRIG", "MANUAL", "BEND", "CLASSIC", "TRANS",
                                   "WAIL F", "WAIL S", "RISE", "DIVE", "ROUTE" };
} // namespace

TEST (Gallery, PaintsEveryStyleToPng)
{
    DeckhallLookAndFeel lnf;
    Gallery gal (lnf);

    gal.row ("siren off");
    // Twelve 64-wide buttons with 8-pixel gaps run from x 100 to x 964, which fits inside the
    // 980-wide canvas.
    for (int i = 0; i < 12; ++i)
        gal.button (sirenTexts[i], sirenIds[i], false);

    gal.row ("siren on");
    for (int i = 0; i < 12; ++i)
        gal.button (sirenTexts[i], sirenIds[i], true);

    gal.row ("keys / lamps");
    gal.button ("SET S1", {}, false, 56, 34, true);
    gal.button ("SET S2", {}, true, 56, 34, true);
    gal.button ("SET S3", {}, false, 56, 34, false);
    gal.button ("SPIN", {}, false);
    gal.button ("SPIN", {}, true);
    gal.button ("DUB", {}, false);
    gal.button ("DUB", {}, true);

    gal.row ("default off");
    // Only "MIDI LEARN" is longer than 6 characters, so it alone gets width 84 and the rest get
    // 56.
    for (auto* t : { "SAVE", "LOAD", "PITCH", "STEP", "INF", "TAP", "CRASH", "MIDI LEARN", "S+H" })
        gal.button (t, {}, false, juce::String (t).length() > 6 ? 84 : 56, 28);
    gal.button ("DELAY", {}, false, 70, 30);
    gal.button ("REVERB", {}, false, 78, 30);

    gal.row ("default on");
    for (auto* t : { "SAVE", "LOAD", "PITCH", "STEP", "INF", "TAP", "CRASH", "MIDI LEARN", "S+H" })
        gal.button (t, {}, true, juce::String (t).length() > 6 ? 84 : 56, 28);
    gal.button ("DELAY", {}, true, 70, 30);
    gal.button ("REVERB", {}, true, 78, 30);

    gal.row ("own colours");
    // The colour is set through the returned reference, after the button has been placed.
    gal.button ("SEND 1", {}, false).setColour (juce::TextButton::buttonColourId, juce::Colour (0xff203040));
    gal.button ("SEND 1", {}, true).setColour (juce::TextButton::buttonColourId, juce::Colour (0xff203040));
    gal.button ("ON", {}, false).setColour (juce::TextButton::buttonColourId, juce::Colour (0xffd04040));
    gal.button ("ON", {}, true).setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff40c0d0));
    gal.button ("HIDDEN", {}, false).setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    gal.button ("LOW", {}, false).setColour (juce::TextButton::textColourOffId, juce::Colour (0xff66ccff));

    gal.row ("header");
    gal.button ("SETTINGS", "header", false, 84, 26);
    gal.button ("MIDI LEARN", "header", true, 96, 26);
    gal.button ("HELP", "header", false, 60, 26);
    gal.button ("100%", "header", false, 60, 26);

    gal.row ("preset screen");
    gal.button ("INIT", "preset_screen", false, 140, 34);
    {
        // Arrow buttons are placed with and without the preset_screen ID, each pointing up and
        // down.
        auto up = std::make_unique<qxt::StepArrowButton>();
        up->setComponentID ("preset_screen");
        gal.place (std::move (up), 24, 34);
        auto down = std::make_unique<qxt::StepArrowButton>();
        down->setComponentID ("preset_screen");
        down->pointsDown = true;
        gal.place (std::move (down), 24, 34);
        auto plainUp = std::make_unique<qxt::StepArrowButton>();
        gal.place (std::move (plainUp), 24, 24);
        auto plainDown = std::make_unique<qxt::StepArrowButton>();
        plainDown->pointsDown = true;
        gal.place (std::move (plainDown), 24, 24);
    }
    gal.painter (120, 30, [] (juce::Graphics& g, PainterComponent& c)
    {
        // Fills the whole 120x30 area and draws the readout text centred on it.
        qxt::lcdPill (g, c.getLocalBounds().toFloat(), {}, 2.0f, 3.0f);
        g.setColour (juce::Colour (0xffffb41f));
        g.setFont (juce::Font (qxt::Typography::family(), 13.0f, juce::Font::bold));
        g.drawText ("375 ms", c.getLocalBounds(), juce::Justification::centred);
    });

    gal.row ("learn glow");
    {
        // Only the buttons marked "glowDemo" count as unmapped, so only they pulse.
        for (auto* t : { "SAVE", "PITCH" })
            gal.button (t, {}, false).getProperties().set ("glowDemo", true);
        gal.button ("TRIG", "siren_trigger", false).getProperties().set ("glowDemo", true);
        gal.button ("SET S1", {}, false, 56, 34, true).getProperties().set ("glowDemo", true);
        gal.button ("DUB", {}, false).getProperties().set ("glowDemo", true);
        gal.button ("INIT", "preset_screen", false, 90, 30).getProperties().set ("glowDemo", true);
        // This button lacks the property, so getWithDefault returns false and it counts as mapped.
        gal.button ("SAVE", {}, false); // mapped: no glow
    }

    gal.row ("switches");
    for (bool on : { false, true })
        gal.painter (70, 26, [on] (juce::Graphics& g, PainterComponent& c)
                     { qxt::paintModeSwitch (g, (float) c.getWidth(), (float) c.getHeight(), on); });
    for (bool on : { false, true })
        gal.painter (30, 96, [on] (juce::Graphics& g, PainterComponent& c)
                     { qxt::paintModeSwitchVertical (g, (float) c.getWidth(), (float) c.getHeight(), on); });
    for (bool lit : { false, true })
        gal.painter (30, 30, [lit] (juce::Graphics& g, PainterComponent&)
                     { qxt::paintModeSwitchLamp (g, 15.0f, 15.0f, 5.0f, lit); });
    for (bool on : { false, true })
    {
        auto t = std::make_unique<juce::ToggleButton> (on ? "Enabled input" : "Disabled input");
        t->setToggleState (on, juce::dontSendNotification);
        gal.place (std::move (t), 120, 24);
    }
    gal.painter (120, 24, [] (juce::Graphics& g, PainterComponent& c)
    {
        auto& l = c.getLookAndFeel();
        // The flags are ticked, enabled, highlighted and down, giving four combinations across
        // 30-pixel steps.
        l.drawTickBox (g, c, 0, 2, 20, 20, true, true, false, false);
        l.drawTickBox (g, c, 30, 2, 20, 20, true, false, false, false);
        l.drawTickBox (g, c, 60, 2, 20, 20, false, true, false, false);
        l.drawTickBox (g, c, 90, 2, 20, 20, false, true, true, false);
    });

    gal.row ("panels");
    for (bool active : { false, true })
    {
        auto p = std::make_unique<PainterComponent>();
        p->fn = [active] (juce::Graphics& g, PainterComponent& c)
        {
            qxt::PanelChrome::Look look;
            look.title = active ? "TAPE ECHO" : "SPRING REVERB";
            look.expanded = active;
            look.active = active;
            look.accent = juce::Colour (0xffffb41f);
            look.showAccent = true;
            qxt::PanelChrome::paintBody (g, c, look);
            qxt::lcdPill (g, { 14.0f, 34.0f, (float) c.getWidth() - 28.0f, 26.0f }, {}, 0.0f, 0.0f);
            qxt::PanelChrome::paintExpand (g, c, look);
        };
        gal.place (std::move (p), 220, 80);
    }
    // The same accent-only body is drawn at two heights, one pixel apart.
    for (int h : { 16, 17 })
    {
        auto p = std::make_unique<PainterComponent>();
        p->fn = [] (juce::Graphics& g, PainterComponent& c)
        {
            qxt::PanelChrome::Look look;
            look.accent = juce::Colour (0xffff4040);
            look.showAccent = true;
            qxt::PanelChrome::paintBody (g, c, look);
        };
        gal.place (std::move (p), 60, h);
    }

    // These are static settings shared by every DeckhallLookAndFeel. They stay set only for the
    // snapshots and are reset before the files are written.
    DeckhallLookAndFeel::midiLearnActive = true;
    DeckhallLookAndFeel::isMidiMapped = [] (const juce::Component* c)
    {
        return ! (bool) c->getProperties().getWithDefault ("glowDemo", false);
    };

    const auto image = uitest::snapshot (gal.canvas, 1.5f);
    // Close-ups of the button rows and of the kit rows, for judging edges and lamps.
    const auto buttonsZoom = gal.canvas.createComponentSnapshot ({ 100, 0, 560, 230 }, true, 3.0f);
    const auto kitZoom = gal.canvas.createComponentSnapshot ({ 100, 280, 460, 200 }, true, 3.0f);

    DeckhallLookAndFeel::midiLearnActive = false;
    DeckhallLookAndFeel::isMidiMapped = nullptr;

    const auto dir = uitest::testOutputDir ("gallery");
    EXPECT_TRUE (uitest::writePng (image, dir.getChildFile ("buttons_and_kit.png")));
    EXPECT_TRUE (uitest::writePng (buttonsZoom, dir.getChildFile ("buttons_zoom.png")));
    EXPECT_TRUE (uitest::writePng (kitZoom, dir.getChildFile ("kit_zoom.png")));
    // Besides each write succeeding, the full image must contain at least one non-transparent
    // pixel.
    EXPECT_FALSE (uitest::allTransparent (image));
}

TEST (Gallery, PaintsAlertWindowToPng)
{
    // The test is skipped, not failed, when no window can be created.
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "alert windows need a display with a window manager's atoms";

    DeckhallLookAndFeel lnf;
    // The window has two buttons and no associated component. Only this creation is asserted
    // before it is used.
    std::unique_ptr<juce::AlertWindow> aw (lnf.createAlertWindow ("Delete preset", "Delete \"Acid Wail\" for good?",
                                                                  "Delete", "Cancel", {},
                                                                  juce::MessageBoxIconType::NoIcon, 2, nullptr));
    ASSERT_NE (aw, nullptr);
    // The look-and-feel is attached explicitly and detached at the end, while lnf is still alive.
    aw->setLookAndFeel (&lnf);

    std::unique_ptr<juce::AlertWindow> ok (lnf.createAlertWindow ("Preset saved", "Saved as \"Dub Low\".", "OK", {}, {},
                                                                  juce::MessageBoxIconType::NoIcon, 1, nullptr));
    ok->setLookAndFeel (&lnf);

    const auto dir = uitest::testOutputDir ("gallery");
    // Both alerts are captured at scale 2.0.
    const auto a = uitest::snapshot (*aw, 2.0f);
    const auto b = uitest::snapshot (*ok, 2.0f);
    EXPECT_TRUE (uitest::writePng (a, dir.getChildFile ("alert_delete.png")));
    EXPECT_TRUE (uitest::writePng (b, dir.getChildFile ("alert_ok.png")));

    aw->setLookAndFeel (nullptr);
    ok->setLookAndFeel (nullptr);
}
