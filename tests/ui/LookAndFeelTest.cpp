/*
 * These tests check the shared look and feel: when the MIDI-learn glow is shown and how it pulses,
 * its default colour table, and how one shared instance becomes the process-wide default while
 * held. They also check how toggle buttons, tick boxes and alert windows are drawn. The learn
 * state lives in static members of DeckhallLookAndFeel, so the table test that sets it relies on
 * LearnStateGuard to clear it. Drawing checks call the look and feel directly into images and
 * sample pixels at points worked out from the drawn geometry. Alert-window tests skip themselves
 * where no windows can be created.
 */
#include "UiPaint.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// Keeps the process-wide learn state from leaking between tests.
struct LearnStateGuard
{
    // This runs when the test's scope ends, even after failed EXPECTs. It clears all three
    // statics, so later tests start with learn off, nothing armed and no mapping hook.
    ~LearnStateGuard()
    {
        DeckhallLookAndFeel::midiLearnActive = false;
        DeckhallLookAndFeel::learnArmedComponent = nullptr;
        DeckhallLookAndFeel::isMidiMapped = nullptr;
    }
};

// root
//  +- presetScreen ("preset_screen")
//  |   +- insideScreen
//  +- armed
//  |   +- insideArmed
//  +- plain
struct Tree
{
    // Only presetScreen has a component ID. The others are told apart by identity and by their
    // place in the tree.
    juce::Component root, presetScreen, insideScreen, armed, insideArmed, plain;

    Tree()
    {
        // This ID marks the subtree in which no glow is shown, for the screen itself and for
        // insideScreen alike.
        presetScreen.setComponentID ("preset_screen");
        root.addChildComponent (presetScreen);
        presetScreen.addChildComponent (insideScreen);
        root.addChildComponent (armed);
        armed.addChildComponent (insideArmed);
        root.addChildComponent (plain);
    }
};
} // namespace

TEST (LookAndFeel, ShouldShowLearnGlowTable)
{
    LearnStateGuard guard;
    Tree t;

    // none leaves the hook null. The other three install lambdas that record the component they
    // are asked about.
    enum class Hook { none, mapsPlainOnly, mapsEverything, mapsNothing };
    enum class Target { root, presetScreen, insideScreen, armed, insideArmed, plain };

    struct Row { const char* what; bool learn; bool armSet; Hook hook; Target target; bool expected; };

    // With learn off, nothing glows. With learn on, the preset screen and everything inside it
    // never glow, even when the hook says unmapped. The armed control and its children never glow
    // either. Everything else glows unless the hook reports it mapped. insideArmed does glow when
    // nothing is armed.
    const Row rows[] =
    {
        { "learn off, no hook",                       false, false, Hook::none,           Target::plain,        false },
        { "learn off, hook says unmapped",            false, false, Hook::mapsNothing,    Target::plain,        false },
        { "learn off, armed set",                     false, true,  Hook::none,           Target::plain,        false },
        { "learn on, no hook, plain",                 true,  false, Hook::none,           Target::plain,        true  },
        { "learn on, no hook, top level",             true,  false, Hook::none,           Target::root,         true  },
        { "learn on, the preset screen itself",       true,  false, Hook::none,           Target::presetScreen, false },
        { "learn on, inside the preset screen",       true,  false, Hook::mapsNothing,    Target::insideScreen, false },
        { "learn on, the armed control",              true,  true,  Hook::none,           Target::armed,        false },
        { "learn on, inside the armed control",       true,  true,  Hook::mapsNothing,    Target::insideArmed,  false },
        { "learn on, armed elsewhere",                true,  true,  Hook::none,           Target::plain,        true  },
        { "learn on, nothing armed, inside armed",    true,  false, Hook::none,           Target::insideArmed,  true  },
        { "learn on, mapped",                         true,  false, Hook::mapsPlainOnly,  Target::plain,        false },
        { "learn on, unmapped beside a mapped one",   true,  false, Hook::mapsPlainOnly,  Target::insideArmed,  true  },
        { "learn on, hook maps everything",           true,  false, Hook::mapsEverything, Target::root,         false },
        { "learn on, hook maps nothing",              true,  false, Hook::mapsNothing,    Target::plain,        true  },
    };

    for (const auto& row : rows)
    {
        // Holds the last component the hook was called with. It stays null if the hook is not
        // called, in which case the check below is skipped.
        const juce::Component* asked = nullptr;

        DeckhallLookAndFeel::midiLearnActive = row.learn;
        DeckhallLookAndFeel::learnArmedComponent = row.armSet ? &t.armed : nullptr;

        switch (row.hook)
        {
            case Hook::none:           DeckhallLookAndFeel::isMidiMapped = nullptr; break;
            // This hook answers yes only for t.plain, so insideArmed in the same row counts as
            // unmapped and glows.
            case Hook::mapsPlainOnly:  DeckhallLookAndFeel::isMidiMapped = [&] (const juce::Component* c) { asked = c; return c == &t.plain; }; break;
            case Hook::mapsEverything: DeckhallLookAndFeel::isMidiMapped = [&] (const juce::Component* c) { asked = c; return true; }; break;
            case Hook::mapsNothing:    DeckhallLookAndFeel::isMidiMapped = [&] (const juce::Component* c) { asked = c; return false; }; break;
        }

        juce::Component* target = nullptr;
        switch (row.target)
        {
            case Target::root:         target = &t.root; break;
            case Target::presetScreen: target = &t.presetScreen; break;
            case Target::insideScreen: target = &t.insideScreen; break;
            case Target::armed:        target = &t.armed; break;
            case Target::insideArmed:  target = &t.insideArmed; break;
            case Target::plain:        target = &t.plain; break;
        }

        // The flag argument takes no part in the answer.
        for (bool flag : { false, true })
            EXPECT_EQ (DeckhallLookAndFeel::shouldShowLearnGlow (*target, flag), row.expected) << row.what << ", flag " << flag;

        // When the hook decides, it is asked about the control itself.
        if (row.learn && row.hook != Hook::none && asked != nullptr)
        {
            EXPECT_EQ (asked, target) << row.what;
        }
    }
}

TEST (LookAndFeel, LearnGlowPulseRange)
{
    // The expected values fit 0.45 + 0.35 · sin(0.006 t). At 0 that gives the midpoint 0.45, at
    // quarter the top 0.80, and at 3 × quarter the bottom 0.10.
    const double quarter = juce::MathConstants<double>::halfPi / 0.006; // sin = 1
    EXPECT_NEAR (DeckhallLookAndFeel::learnGlowPulse (0.0), 0.45f, 1e-6f);
    EXPECT_NEAR (DeckhallLookAndFeel::learnGlowPulse (quarter), 0.80f, 1e-5f);
    EXPECT_NEAR (DeckhallLookAndFeel::learnGlowPulse (3.0 * quarter), 0.10f, 1e-5f);

    // Stepping by 7.3 over 5000 lands on many phases. Every sample must stay within 0.10 to 0.80,
    // with a margin for float rounding.
    for (double t = 0.0; t < 5000.0; t += 7.3)
    {
        const auto p = DeckhallLookAndFeel::learnGlowPulse (t);
        EXPECT_GE (p, 0.0999f);
        EXPECT_LE (p, 0.8001f);
    }
}

TEST (LookAndFeel, DefaultColours)
{
    using namespace juce;
    // These are the exact ARGB values expected from a freshly built look and feel. A mismatch is
    // named by the colour ID, streamed in hex.
    const struct { int id; uint32 argb; } expected[] =
    {
        { ResizableWindow::backgroundColourId, 0xff111111 }, { Label::textColourId, 0xffe8dcc8 },
        { Label::backgroundColourId, 0x00000000 },           { ComboBox::backgroundColourId, 0xff121212 },
        { ComboBox::outlineColourId, 0xff3a3028 },           { ComboBox::textColourId, 0xffe8dcc8 },
        { ComboBox::arrowColourId, 0xffffb41f },             { PopupMenu::backgroundColourId, 0xff0a0a0a },
        { PopupMenu::textColourId, 0xffe8dcc8 },             { PopupMenu::highlightedBackgroundColourId, 0x4c8a8a8a },
        { ScrollBar::thumbColourId, 0xff3a3028 },            { Slider::thumbColourId, 0xffffb41f },
        { Slider::trackColourId, 0x66ffb41f },               { TextButton::buttonColourId, 0xff121212 },
        { TextButton::buttonOnColourId, 0x40ffb41f },        { TextButton::textColourOffId, 0xffe8dcc8 },
        { TextButton::textColourOnId, 0xffffb41f },          { ListBox::backgroundColourId, 0xff111111 },
        { ListBox::outlineColourId, 0xff3a3028 },            { TableHeaderComponent::backgroundColourId, 0xff121212 },
        { TableHeaderComponent::textColourId, 0xffe8dcc8 },  { TableHeaderComponent::outlineColourId, 0xff3a3028 },
        { ScrollBar::backgroundColourId, 0xff111111 },       { AlertWindow::backgroundColourId, 0xff0a0a0a },
        { AlertWindow::textColourId, 0xffe8dcc8 },           { AlertWindow::outlineColourId, 0x8c888888 },
        { TextEditor::backgroundColourId, 0xff111111 },      { TextEditor::textColourId, 0xffffb41f },
        { TextEditor::highlightColourId, 0x4cffb41f },       { TextEditor::outlineColourId, 0xff3a3028 },
        { TextEditor::focusedOutlineColourId, 0xb2ffb41f },
    };

    DeckhallLookAndFeel lnf;
    for (const auto& e : expected)
        EXPECT_EQ (lnf.findColour (e.id).getARGB(), e.argb) << "colour id 0x" << String::toHexString (e.id);
}

TEST (LookAndFeel, SharedInstanceIsDefaultWhileHeld)
{
    using Shared = juce::SharedResourcePointer<DeckhallSharedLnf>;

    // This is kept after its holder is gone only to compare addresses and is never dereferenced.
    DeckhallLookAndFeel* first = nullptr;
    {
        Shared a;
        first = &a->lookAndFeel;
        // While the shared resource is held, its look and feel is the process-wide default.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first);

        {
            Shared b; // a second editor shares the same instance
            // A second holder gets the same object. Releasing it while the first holder lives
            // leaves the default unchanged.
            EXPECT_EQ (&b->lookAndFeel, first);
        }
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first);

        // A component using the default look and feel meanwhile.
        juce::TextButton button ("SAVE");
        // A component with no look and feel of its own resolves to the shared one.
        EXPECT_EQ (&button.getLookAndFeel(), first);
    }

    // The last holder went: the default no longer refers to the destroyed look and feel.
    auto& fallback = juce::LookAndFeel::getDefaultLookAndFeel();
    // Once the last holder is gone, the default must be some other look and feel, so nothing keeps
    // pointing at the destroyed instance.
    EXPECT_EQ (dynamic_cast<DeckhallLookAndFeel*> (&fallback), nullptr);

    {
        Shared again;
        // Holding it again builds a fresh instance, which becomes the default and carries the same
        // colours as before.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &again->lookAndFeel);
        EXPECT_EQ (again->lookAndFeel.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff121212u);
        EXPECT_EQ (again->lookAndFeel.findColour (juce::Slider::thumbColourId).getARGB(), 0xffffb41fu);
    }
}

TEST (LookAndFeel, ToggleButtonLampAndSizeGuard)
{
    DeckhallLookAndFeel lnf;

    struct Row { int w, h; bool on; bool drawn; juce::uint32 lamp; };
    // The lamp colour follows the toggle state. At 10 wide the lamp is still drawn, while 2 wide,
    // 2 high and 4001 high draw nothing at all.
    const Row rows[] =
    {
        { 120, 24, true,  true,  0xff33dd77 },
        { 120, 24, false, true,  0xff7a6b58 },
        { 10,  24, true,  true,  0xff33dd77 }, // narrower than its text inset: still a lamp, no crash
        { 2,   24, true,  false, 0 },
        { 120, 2,  true,  false, 0 },
        { 120, 4001, true, false, 0 },
    };

    for (const auto& row : rows)
    {
        juce::ToggleButton t ("Enabled input");
        t.setLookAndFeel (&lnf);
        t.setSize (row.w, row.h);
        t.setToggleState (row.on, juce::dontSendNotification);

        // The look and feel is called directly on an image of the button's size, so the pixels
        // come from drawToggleButton alone.
        const auto img = uitest::paintInto (row.w, row.h, [&] (juce::Graphics& g)
                                            { lnf.drawToggleButton (g, t, false, false); });

        if (! row.drawn)
        {
            EXPECT_TRUE (uitest::allTransparent (img)) << row.w << "x" << row.h;
        }
        else
        {
            // (7, h/2 - 1) lies wholly inside the 8-pixel lamp centred at (8, h/2).
            const auto px = img.getPixelAt (7, row.h / 2 - 1);
            // A distance of at most 1 allows only rounding inside the lamp's solid interior.
            EXPECT_LE (uitest::channelDistance (px, juce::Colour (row.lamp)), 1) << row.w << "x" << row.h << " on " << row.on;
        }

        t.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, ToggleTextStaysRightOfLamp)
{
    DeckhallLookAndFeel lnf;
    juce::ToggleButton t ("Enabled input");
    t.setSize (140, 24);
    t.setToggleState (true, juce::dontSendNotification);

    // No look and feel is set on the button; drawToggleButton is called on lnf directly.
    const auto img = uitest::paintInto (140, 24, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, t, false, false); });

    // Starts at 1000, so if nothing is drawn right of x = 13 the upper bound below fails.
    int leftmostText = 1000;
    for (int y = 0; y < 24; ++y)
        for (int x = 13; x < 140; ++x)
            if (img.getPixelAt (x, y).getAlpha() > 0)
                leftmostText = juce::jmin (leftmostText, x);

    // The text starts no earlier than 16, clear of the lamp, and before 40, not drifting far
    // right.
    EXPECT_GE (leftmostText, 16);
    EXPECT_LT (leftmostText, 40);
}

TEST (LookAndFeel, TickBoxStates)
{
    DeckhallLookAndFeel lnf;
    juce::Component c;
    c.setSize (24, 24);

    // Each call draws into a fresh 24 x 24 image with the box at (2, 2, 20, 20), never pressed.
    const auto paint = [&] (bool ticked, bool enabled, bool highlighted)
    {
        return uitest::paintInto (24, 24, [&] (juce::Graphics& g)
                                  { lnf.drawTickBox (g, c, 2.0f, 2.0f, 20.0f, 20.0f, ticked, enabled, highlighted, false); });
    };

    // Inside the box, away from the outline and tick: the fill colour.
    EXPECT_LE (uitest::channelDistance (paint (false, true, false).getPixelAt (7, 19), juce::Colour (0xff0d0d0d)), 1);

    // The tick takes amber when enabled and muted brown when not, at a point on its stroke.
    // r = (3, 3, 18, 18): the middle vertex is at (3 + 0.43 * 18, 3 + 0.72 * 18) = (10.7, 16.0).
    const auto enabledTick = paint (true, true, false).getPixelAt (10, 15);
    const auto disabledTick = paint (true, false, false).getPixelAt (10, 15);
    // A tolerance of 24 allows for anti-aliasing at (10, 15), one pixel above the vertex's 16.0.
    EXPECT_LE (uitest::channelDistance (enabledTick, juce::Colour (0xffffb41f)), 24);
    EXPECT_LE (uitest::channelDistance (disabledTick, juce::Colour (0xff7a6b58)), 24);

    // Unticked: highlight strengthens the outline; the enabled flag changes nothing.
    const auto plain = paint (false, true, false);
    const auto lit = paint (false, true, true);
    // (3, 12) lies on the left edge of r, so the red channel there rises with the highlighted
    // outline.
    EXPECT_GT (lit.getPixelAt (3, 12).getRed(), plain.getPixelAt (3, 12).getRed());
    // Unticked boxes must be identical pixel for pixel whether enabled or disabled.
    EXPECT_TRUE (uitest::sameImage (plain, paint (false, false, false)));

    // Pressed changes nothing.
    const auto pressed = uitest::paintInto (24, 24, [&] (juce::Graphics& g)
                                            { lnf.drawTickBox (g, c, 2.0f, 2.0f, 20.0f, 20.0f, true, true, false, true); });
    EXPECT_TRUE (uitest::sameImage (pressed, paint (true, true, false)));
}

TEST (LookAndFeel, AlertFonts)
{
    DeckhallLookAndFeel lnf;

    struct Row { juce::Font font; float height; bool bold; };
    const Row rows[] =
    {
        { lnf.getAlertWindowTitleFont(),   17.0f, true  },
        { lnf.getAlertWindowMessageFont(), 13.5f, false },
        { lnf.getAlertWindowFont(),        13.5f, false },
    };

    for (const auto& row : rows)
    {
        // All three alert fonts share one face; only the title is larger and bold.
        EXPECT_EQ (row.font.getTypefaceName(), "Helvetica Neue");
        EXPECT_FLOAT_EQ (row.font.getHeight(), row.height);
        EXPECT_EQ (row.font.isBold(), row.bold);
    }
}

TEST (LookAndFeel, AlertWindowButtonsAreHeaders)
{
    // On hosts without a usable display the test is skipped rather than failed.
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "alert windows need a display with a window manager's atoms";

    DeckhallLookAndFeel lnf;

    struct Row { const char* b1; const char* b2; const char* b3; int n; };
    const Row rows[] = { { "OK", "", "", 1 }, { "Delete", "Cancel", "", 2 }, { "Save", "Discard", "Cancel", 3 } };

    for (const auto& row : rows)
    {
        // The button count n matches the number of names given; empty names fill the unused slots.
        std::unique_ptr<juce::AlertWindow> aw (lnf.createAlertWindow ("Title", "Message", row.b1, row.b2, row.b3,
                                                                      juce::MessageBoxIconType::WarningIcon, row.n, nullptr));
        int buttons = 0;
        for (auto* child : aw->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
            {
                ++buttons;
                // Every created button carries the ID "header", whatever its text.
                EXPECT_EQ (b->getComponentID(), "header") << b->getButtonText();
            }
        // Only TextButton children are counted, so any extra or missing button shows as a
        // mismatch.
        EXPECT_EQ (buttons, row.n);
    }
}

TEST (LookAndFeel, AlertBoxBodyAndOutline)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "alert windows need a display with a window manager's atoms";

    DeckhallLookAndFeel lnf;
    std::unique_ptr<juce::AlertWindow> aw (lnf.createAlertWindow ("Delete preset", "Sure?", "Delete", "Cancel", {},
                                                                  juce::MessageBoxIconType::NoIcon, 2, nullptr));
    // The window is the same size as the painted image, so samples at x = 0 and y = 0 fall on the
    // box's border.
    aw->setSize (300, 140);
    juce::TextLayout layout;
    // drawAlertBox is called directly with an empty TextLayout, so the sampled pixels show body
    // and outline.
    const auto img = uitest::paintInto (300, 140, [&] (juce::Graphics& g)
                                        { lnf.drawAlertBox (g, *aw, { 20, 20, 260, 40 }, layout); });

    // (150, 100) lies inside the body, below the text area given as (20, 20, 260, 40).
    EXPECT_LE (uitest::channelDistance (img.getPixelAt (150, 100), juce::Colour (0xff0a0a0a)), 1);
    // The outline (8c888888 over the body) lifts the edge pixels above the body.
    EXPECT_GT (img.getPixelAt (150, 0).getRed(), 0x30);
    EXPECT_GT (img.getPixelAt (0, 70).getRed(), 0x30);
    // Rounded corner: the very corner pixel stays empty.
    EXPECT_EQ (img.getPixelAt (0, 0).getAlpha(), 0);
}
