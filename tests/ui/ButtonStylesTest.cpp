/*
 * Paints buttons through the look-and-feel into off-screen images and checks pixel colours, alpha
 * and glyph extents at chosen points. Each test builds buttons through make with the component ID,
 * text, size and toggle state that pick a style. It then paints the face, the caption or both with
 * the fixture's helpers. The fixture owns the look-and-feel and every button, so both outlive the
 * images painted from them. TearDown resets the look-and-feel's static learn-mode state that tests
 * change, because statics outlive the fixture and would otherwise carry over into later tests. The
 * last test calls the style-choice functions directly, without painting.
 */
#include "UiPaint.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PanelKit.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using juce::Colour;

class ButtonStyles : public ::testing::Test
{
protected:
    DeckhallLookAndFeel lnf;
    // Each button is held by unique_ptr so that its address stays fixed as the vector grows, since
    // tests keep references from make across later calls to make.
    std::vector<std::unique_ptr<juce::TextButton>> buttons;

    void TearDown() override
    {
        // These are static, so they are shared across fixtures; every test starts again with learn
        // mode off, no armed component and no mapping hook.
        DeckhallLookAndFeel::midiLearnActive = false;
        DeckhallLookAndFeel::learnArmedComponent = nullptr;
        DeckhallLookAndFeel::isMidiMapped = nullptr;
        // Detaches each button so that none still refers to lnf when the members are destroyed.
        for (auto& b : buttons)
            b->setLookAndFeel (nullptr);
    }

    // The toggle state is set without notification, so no listener runs. `toggleable` only decides
    // whether a click flips the state, which the key-flush caption test depends on.
    juce::TextButton& make (const juce::String& text, const juce::String& id, int w, int h,
                            bool on = false, bool toggleable = false)
    {
        buttons.push_back (std::make_unique<juce::TextButton> (text));
        auto& b = *buttons.back();
        b.setLookAndFeel (&lnf);
        b.setComponentID (id);
        b.setClickingTogglesState (toggleable);
        b.setToggleState (on, juce::dontSendNotification);
        b.setSize (w, h);
        return b;
    }

    // Paints the background only and passes an empty Colour as its colour argument; the tests give
    // colours to the button itself through its colour IDs.
    juce::Image face (juce::TextButton& b, bool highlighted = false, bool down = false)
    {
        return uitest::paintInto (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g)
                                  { lnf.drawButtonBackground (g, b, Colour(), highlighted, down); });
    }

    // Paints the caption only, with highlighting off; `down` is the pressed state, which the
    // caption tests expect to move the text.
    juce::Image caption (juce::TextButton& b, bool down = false)
    {
        return uitest::paintInto (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g)
                                  { lnf.drawButtonText (g, b, false, down); });
    }

    // Paints the face first and then the caption over it in the same image, so the glow checks see
    // everything the button draws.
    juce::Image both (juce::TextButton& b, bool down = false)
    {
        return uitest::paintInto (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g)
        {
            lnf.drawButtonBackground (g, b, Colour(), false, down);
            lnf.drawButtonText (g, b, false, down);
        });
    }
};

// Compares with uitest::channelDistance and prints both colours with their alpha when the check
// fails.
void expectNear (Colour actual, Colour expected, int tolerance, const std::string& what)
{
    EXPECT_LE (uitest::channelDistance (actual, expected), tolerance)
        << what << ": got " << actual.toDisplayString (true) << ", want " << expected.toDisplayString (true);
}

// The pixel with the highest alpha: on a caption drawn alone, a fully covered glyph pixel.
Colour strongestPixel (const juce::Image& img)
{
    // Starts fully transparent, so a blank image gives transparent black. On ties the first pixel
    // found in top-down, left-to-right order is kept.
    Colour best = Colour();
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = img.getPixelAt (x, y);
    return best;
}
} // namespace

// Each size is out of range on one axis only: 2 wide, 2 tall, 5000 tall, 4001 wide. Each style
// must paint nothing at any of them, face or caption.
TEST_F (ButtonStyles, SizeGuardDrawsNothing)
{
    struct Style { const char* text; const char* id; };
    const Style styles[] = { { "TRIG", "siren_trigger" }, { "SET S1", "" }, { "DUB", "" }, { "SAVE", "" },
                             { "SETTINGS", "header" }, { "INIT", "preset_screen" }, { "DELAY", "" } };
    const std::pair<int, int> sizes[] = { { 2, 30 }, { 60, 2 }, { 20, 5000 }, { 4001, 20 } };

    DeckhallLookAndFeel::midiLearnActive = true; // glows are guarded too

    for (const auto& s : styles)
        for (const auto& [w, h] : sizes)
        {
            // Made lit (on = true), so the lit variants are held to the same guard.
            auto& b = make (s.text, s.id, w, h, true);
            EXPECT_TRUE (uitest::allTransparent (both (b))) << s.text << " " << w << "x" << h;
        }
}

TEST_F (ButtonStyles, SirenFaceColours)
{
    // Unlit: body gradient at the left edge, the dark lamp (a faint accent wash) in the middle.
    auto& off = make ("TRIG", "siren_trigger", 60, 30, false);
    const auto offImg = face (off);
    // On a 60x30 button, (2,15) lies on the body near the left edge and (29,14) near the lamp's
    // centre; the tolerance of 2 allows only rounding.
    expectNear (offImg.getPixelAt (2, 15), Colour (0xff191715), 2, "unlit body");
    expectNear (offImg.getPixelAt (29, 14), Colour (0xff1d1513), 2, "unlit lamp");

    // Lit: the lamp takes the accent; its centre is the accent at 92 % brightness under a brighter wash.
    struct Row { const char* id; juce::uint32 centre; };
    // Each siren ID has its own accent. A tolerance of 6 leaves room for the brighter wash laid
    // over the lamp.
    const Row lit[] = { { "siren_trigger", 0xfff25151 }, { "siren_hold", 0xffd8874f }, { "siren_dive", 0xff78a8d3 } };

    for (const auto& row : lit)
    {
        auto& b = make ("X", row.id, 60, 30, true);
        expectNear (face (b).getPixelAt (29, 14), Colour (row.centre), 6, row.id);
    }

    // Pressed lights it as well.
    expectNear (face (off, false, true).getPixelAt (29, 14), Colour (0xfff25151), 6, "pressed trigger");
}

TEST_F (ButtonStyles, HeaderFaceColours)
{
    auto& off = make ("SETTINGS", "header", 84, 30, false);
    auto& on = make ("SETTINGS", "header", 84, 30, true);

    // Left part of the lamp, on an even row between scan lines: the unlit lamp gradient.
    expectNear (face (off).getPixelAt (6, 14), Colour (0xff1d1914), 3, "unlit header lamp");
    // Lit: the cream accent lamp, darker towards its edge.
    const auto litPx = face (on).getPixelAt (6, 14);
    // The lit lamp darkens towards its edge, so this pixel is checked only by bounds: red and
    // green high, blue below red.
    EXPECT_GT (litPx.getRed(), 110);
    EXPECT_GT (litPx.getGreen(), 100);
    EXPECT_LT (litPx.getBlue(), litPx.getRed());
    // The centre of the lit lamp may differ from white by up to 40 in a channel.
    expectNear (face (on).getPixelAt (42, 14), Colour (0xffffffff), 40, "lit header lamp centre");
}

TEST_F (ButtonStyles, LcdScreenFace)
{
    auto& b = make ("INIT", "preset_screen", 120, 40);
    const auto img = face (b);

    // Tolerance 0: between the scan lines the screen colour must be exact.
    expectNear (img.getPixelAt (60, 20), Colour (0xff020604), 0, "screen between scan lines");
    // Rows 1 and 38 of a 40-tall button lie outside the screen band, so their alpha must be zero.
    EXPECT_EQ (img.getPixelAt (60, 1).getAlpha(), 0) << "above the screen band";
    EXPECT_EQ (img.getPixelAt (60, 38).getAlpha(), 0) << "below the screen band";

    // A pressed screen has a stronger green edge.
    const auto pressed = face (b, false, true);
    // Column 0 is the screen's left edge, where the pressed edge shows as more green.
    EXPECT_GT (pressed.getPixelAt (0, 20).getGreen(), img.getPixelAt (0, 20).getGreen());
}

TEST_F (ButtonStyles, TransparentButtonColourHidesFaceAndGlow)
{
    DeckhallLookAndFeel::midiLearnActive = true;

    auto& b = make ("HIDDEN", "", 80, 30);
    // A fully transparent button colour must hide the face, and also the learn glow that
    // midiLearnActive would otherwise draw.
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

    EXPECT_TRUE (uitest::allTransparent (face (b)));

    const auto text = caption (b);
    EXPECT_FALSE (uitest::allTransparent (text)) << "the caption is still drawn";

    // The caption is orange (no blue at all); any blue would be the purple learn glow.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ (text.getPixelAt (x, y).getBlue(), 0) << x << "," << y;
}

TEST_F (ButtonStyles, UnlitAccentOutline)
{
    // The plain orange fallback and "DELAY" get no outline around the lamp; other accents do.
    struct Row { const char* text; juce::uint32 ownColour; bool outlined; };
    const Row rows[] =
    {
        { "PITCH", 0,          false },
        { "DELAY", 0,          false },
        { "SAVE",  0,          true  },
        { "STEP",  0,          true  },
        { "PITCH", 0xffff9800, true  }, // orange by the button's own colour, not by its text
    };

    // Pixel (4,14) on a 60x30 button is where an outline around the lamp would fall. The reference
    // draws none there, so equality with it means no outline was drawn.
    auto& reference = make ("AMP", "", 60, 30); // orange fallback, no outline
    const auto refPx = face (reference).getPixelAt (4, 14);

    for (const auto& row : rows)
    {
        // No component ID, so the style is picked from the text and, where set, the button's own
        // colour.
        auto& b = make (row.text, "", 60, 30);
        // A value of 0 leaves the default colour. A set colour takes the place of the text's
        // choice, as the last row shows for PITCH.
        if (row.ownColour != 0)
            b.setColour (juce::TextButton::buttonColourId, Colour (row.ownColour));

        const auto px = face (b).getPixelAt (4, 14);
        if (row.outlined)
            EXPECT_GT (uitest::channelDistance (px, refPx), 3) << row.text;
        else
            EXPECT_EQ (px, refPx) << row.text;
    }
}

TEST_F (ButtonStyles, MomentaryButtonsLightWhilePressed)
{
    auto& crash = make ("CRASH", "", 60, 30);
    auto& pitch = make ("PITCH", "", 60, 30);

    // The same lamp pixel, read unpressed and then pressed.
    const auto dark = face (crash).getPixelAt (29, 14);
    const auto pressed = face (crash, false, true).getPixelAt (29, 14);
    EXPECT_LT (dark.getRed(), 0x30);
    EXPECT_GT (pressed.getRed(), 0xc0) << "a pressed CRASH lights its lamp";

    // sameImage compares the whole face, so any change that pressing makes to PITCH fails the
    // check.
    EXPECT_TRUE (uitest::sameImage (face (pitch), face (pitch, false, true))) << "a pressed PITCH does not";
}

TEST_F (ButtonStyles, OwnOnColourTintsTheLamp)
{
    auto& b = make ("ON", "", 60, 30, true);
    // The own on-colour must carry into the lit lamp, with blue more than 40 above red at its
    // centre.
    b.setColour (juce::TextButton::buttonOnColourId, Colour (0xff40c0d0));
    const auto px = face (b).getPixelAt (29, 14);
    EXPECT_GT (px.getBlue(), px.getRed() + 40);
}

TEST_F (ButtonStyles, CaptionColours)
{
    // An ownTextOff of 0 leaves textColourOffId unset. `expected` is ARGB, and its alpha is the
    // caption's opacity.
    struct Row { const char* what; const char* text; const char* id; int w; bool on; juce::uint32 ownTextOff; juce::uint32 expected; };
    // DELAY at width 70 takes the large caption, while at 65 it falls back to the default unlit
    // one, so width as well as text picks the style.
    const Row rows[] =
    {
        { "header off",       "SETTINGS", "header", 84, false, 0,          0xd9f0e6d0 },
        { "header on",        "SETTINGS", "header", 84, true,  0,          0xff111111 },
        { "default unlit",    "SAVE",     "",       60, false, 0,          0x94e8dcc8 },
        { "default fallback", "PITCH",    "",       60, false, 0,          0x94ff9800 },
        { "own text colour",  "LOW",      "",       60, false, 0xff66ccff, 0x9466ccff },
        { "default lit",      "PITCH",    "",       60, true,  0,          0xeb000000 },
        { "large off",        "DELAY",    "",       70, false, 0,          0xffe8dcc8 },
        { "large on",         "REVERB",   "",       80, true,  0,          0xff000000 },
        { "narrow DELAY",     "DELAY",    "",       65, false, 0,          0x94e8dcc8 },
        { "siren lit",        "TRIG",     "siren_trigger", 60, true, 0,   0xff000000 },
        { "style-3 lit",      "DUB",      "",       60, true,  0,          0xff000000 },
    };

    for (const auto& row : rows)
    {
        auto& b = make (row.text, row.id, row.w, 30, row.on);
        if (row.ownTextOff != 0)
            b.setColour (juce::TextButton::textColourOffId, Colour (row.ownTextOff));

        // Small captions seldom cover a pixel wholly, so the strongest pixel may fall a little short.
        const auto px = strongestPixel (caption (b));
        const Colour want (row.expected);
        // The alpha may be 2 above the expected value or 24 below it. For expected alpha 0x94 =
        // 148, this accepts 124 to 150.
        EXPECT_LE (px.getAlpha(), want.getAlpha() + 2) << row.what;
        EXPECT_GE (px.getAlpha(), want.getAlpha() - 24) << row.what;
        // The largest single-channel difference must be at most 3, so the hue is held tighter than
        // the opacity.
        EXPECT_LE (juce::jmax (std::abs (px.getRed() - want.getRed()), std::abs (px.getGreen() - want.getGreen()),
                               std::abs (px.getBlue() - want.getBlue())), 3)
            << row.what << ": got " << px.toDisplayString (true);
    }
}

TEST_F (ButtonStyles, KeyFlushTooShortForAFaceKeepsCaption)
{
    // A height of 8 is too short for a key face, yet the caption must still draw; at height 34 the
    // face appears as well.
    auto& b = make ("SET S1", "", 56, 8, false, true);
    EXPECT_TRUE (uitest::allTransparent (face (b)));
    EXPECT_FALSE (uitest::allTransparent (caption (b)));

    auto& tall = make ("SET S1", "", 56, 34, false, true);
    EXPECT_FALSE (uitest::allTransparent (face (tall)));
}

TEST_F (ButtonStyles, KeyFlushCaptionDropsWhenLit)
{
    auto& up = make ("SET S1", "", 56, 34, false, true);
    auto& on = make ("SET S1", "", 56, 34, true, true);
    auto& onNotToggleable = make ("SET S1", "", 56, 34, true, false);

    // Returns the first row that holds a pixel above alpha 0x40, or -1 for a blank image; a larger
    // row means the caption sits lower.
    const auto topRow = [] (const juce::Image& img)
    {
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y).getAlpha() > 0x40)
                    return y;
        return -1;
    };

    const int base = topRow (caption (up));
    EXPECT_GT (topRow (caption (on)), base) << "a latched key's caption sits lower";
    EXPECT_GT (topRow (caption (up, true)), base) << "so does a pressed one";
    // Lit but not toggleable, so its caption must stay where the unlit one is.
    EXPECT_EQ (topRow (caption (onNotToggleable)), base) << "the toggle state counts only for toggleable keys";
}

TEST_F (ButtonStyles, SirenCaptionShrinksToFit)
{
    // Measured with the same font the painter uses, so this holds whatever font stands in.
    const float size = juce::jlimit (8.0f, 12.0f, 0.38f * 30.0f);
    const auto font = buttonCaptionFont (size, 0.06f);
    const juce::String text ("RETRIGGER");
    const float natural = font.getStringWidthFloat (text);

    // Horizontal extent of the lit (black) caption drawn alone.
    const auto textSpan = [] (const juce::Image& img)
    {
        int lo = img.getWidth(), hi = -1;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y).getAlpha() > 0x30)
                {
                    lo = juce::jmin (lo, x);
                    hi = juce::jmax (hi, x);
                }
        // A blank image gives hi = -1 and lo = width, so the result is minus the width, which
        // fails every lower bound below.
        return hi - lo + 1;
    };

    // Room for three quarters of the text: it shrinks to fit w - 16.
    const int w = 16 + (int) (0.75f * natural);
    auto& fits = make (text, "siren_retrig", w, 30, true);
    const int span = textSpan (caption (fits));
    // The +1 allows for the inclusive span counting one pixel more than the room.
    EXPECT_LE (span, w - 16 + 1);
    // At least 80 % of the room, so the text shrinks to fit instead of shrinking far below it.
    EXPECT_GE (span, (int) (0.8f * (float) (w - 16)));

    // Room for a fifth: the floor of 6.5 keeps it wider than the room.
    const int narrowW = 16 + (int) (0.2f * natural);
    auto& floorBtn = make (text, "siren_retrig", narrowW, 30, true);
    const float atFloor = buttonCaptionFont (6.5f, 0.06f).getStringWidthFloat (text);
    // Checks the premise: at size 6.5 the text must overflow the room by more than 4 pixels, or
    // the next check would prove nothing.
    ASSERT_GT (atFloor, (float) (narrowW - 16) + 4.0f);
    EXPECT_GT (textSpan (caption (floorBtn)), narrowW - 16 + 2);
}

TEST_F (ButtonStyles, FontScaleProperty)
{
    const auto width = [] (const juce::Image& img)
    {
        int lo = img.getWidth(), hi = -1;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y).getAlpha() > 0x20)
                {
                    lo = juce::jmin (lo, x);
                    hi = juce::jmax (hi, x);
                }
        return hi - lo + 1;
    };

    auto& plain = make ("PITCH", "", 120, 30);
    auto& scaled = make ("PITCH", "", 120, 30);
    // A numeric fontScale of 1.5 must widen the caption by more than a quarter. The non-numeric
    // value set below must leave it at the plain width.
    scaled.getProperties().set ("fontScale", 1.5);
    auto& junk = make ("PITCH", "", 120, 30);
    junk.getProperties().set ("fontScale", "big");

    const int w1 = width (caption (plain));
    // For example, a plain width of 40 requires the scaled caption to be wider than 50.
    EXPECT_GT (width (caption (scaled)), w1 + w1 / 4);
    EXPECT_EQ (width (caption (junk)), w1);
}

TEST_F (ButtonStyles, LearnGlowOnlyInLearnModeAndUnmapped)
{
    struct Style { const char* text; const char* id; int h; bool glows; };
    const Style styles[] =
    {
        { "TRIG",     "siren_trigger", 30, true  },
        { "SET S1",   "",              34, true  },
        { "SPIN",     "",              30, true  },
        { "SAVE",     "",              30, true  },
        { "SETTINGS", "header",        30, true  },
        { "INIT",     "preset_screen", 30, false },
    };

    enum class Learn { off, onNoHook, onMapped, onUnmapped };

    for (const auto& s : styles)
    {
        // Buttons whose text starts with SET are made toggleable, as in the key-flush tests.
        auto& b = make (s.text, s.id, 70, s.h, false, juce::String (s.text).startsWith ("SET"));

        DeckhallLookAndFeel::midiLearnActive = false;
        DeckhallLookAndFeel::isMidiMapped = nullptr;
        // The baseline is painted with learn mode off and no hook; every learn state is compared
        // with it pixel by pixel.
        const auto baseline = both (b);

        for (auto learn : { Learn::off, Learn::onNoHook, Learn::onMapped, Learn::onUnmapped })
        {
            DeckhallLookAndFeel::midiLearnActive = learn != Learn::off;
            DeckhallLookAndFeel::isMidiMapped = nullptr;
            if (learn == Learn::onMapped)   DeckhallLookAndFeel::isMidiMapped = [] (const juce::Component*) { return true; };
            if (learn == Learn::onUnmapped) DeckhallLookAndFeel::isMidiMapped = [] (const juce::Component*) { return false; };

            const auto img = both (b);
            // A glow is expected only for styles that glow, in learn mode, and only when there is
            // no hook or the hook says unmapped. A mapped control, learn mode off, or the screen
            // style must be pixel-identical to the baseline.
            const bool expectGlow = s.glows && (learn == Learn::onNoHook || learn == Learn::onUnmapped);

            // A glow adds purple: blue rises more than green wherever the image changed.
            int changed = 0, purple = 0;
            for (int y = 0; y < img.getHeight(); ++y)
                for (int x = 0; x < img.getWidth(); ++x)
                {
                    const auto a = baseline.getPixelAt (x, y), p = img.getPixelAt (x, y);
                    if (a != p)
                    {
                        ++changed;
                        // A changed pixel counts as purple when its blue rose more than its green;
                        // more than half of the changed pixels must do so.
                        if ((int) p.getBlue() - (int) a.getBlue() > (int) p.getGreen() - (int) a.getGreen())
                            ++purple;
                    }
                }

            if (expectGlow)
            {
                EXPECT_GT (changed, 0) << s.text << " learn state " << (int) learn;
                EXPECT_GT (purple, changed / 2) << s.text << " learn state " << (int) learn;
            }
            else
            {
                EXPECT_EQ (changed, 0) << s.text << " learn state " << (int) learn;
            }
        }
    }
}

TEST_F (ButtonStyles, AlertButtonFacesAndPressedCaption)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "alert windows need a display with a window manager's atoms";

    // One alert window with two buttons and one with a single button, both built by the
    // look-and-feel; their buttons are then found by caption.
    std::unique_ptr<juce::AlertWindow> aw (lnf.createAlertWindow ("Delete preset", "Sure?", "Delete", "Cancel", {},
                                                                  juce::MessageBoxIconType::NoIcon, 2, nullptr));
    std::unique_ptr<juce::AlertWindow> okWin (lnf.createAlertWindow ("Saved", "Done", "OK", {}, {},
                                                                     juce::MessageBoxIconType::NoIcon, 1, nullptr));
    aw->setLookAndFeel (&lnf);
    okWin->setLookAndFeel (&lnf);

    const auto findButton = [] (juce::AlertWindow& w, const juce::String& text) -> juce::TextButton*
    {
        for (auto* c : w.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    };

    auto* del = findButton (*aw, "Delete");
    auto* ok = findButton (*okWin, "OK");
    // ASSERT ends the test here if either button is missing, since everything below dereferences
    // both.
    ASSERT_NE (del, nullptr);
    ASSERT_NE (ok, nullptr);
    ASSERT_EQ (del->getComponentID(), "header");

    // Both buttons are sized to match the 100x32 images painted below.
    for (auto* b : { del, ok })
        b->setSize (100, 32);

    const auto paintFace = [&] (juce::TextButton& b, bool down)
    {
        return uitest::paintInto (100, 32, [&] (juce::Graphics& g) { lnf.drawButtonBackground (g, b, Colour(), false, down); });
    };
    const auto paintText = [&] (juce::TextButton& b, bool down)
    {
        return uitest::paintInto (100, 32, [&] (juce::Graphics& g) { lnf.drawButtonText (g, b, false, down); });
    };

    // OK is the orange primary face; Delete, although styled "header", is the quiet secondary face.
    const auto okPx = paintFace (*ok, false).getPixelAt (8, 16);
    EXPECT_GT (okPx.getRed(), 180);
    EXPECT_GT (okPx.getGreen(), 90);
    EXPECT_LT (okPx.getBlue(), 60);

    // Secondary: only the soft shadow and a faint white wash.
    const auto delPx = paintFace (*del, false).getPixelAt (8, 16);
    EXPECT_LT (delPx.getAlpha(), 0x60);
    EXPECT_GT (okPx.getAlpha(), 0xf0);

    // Captions: dark on the primary, cream on the secondary.
    const auto okText = strongestPixel (paintText (*ok, false));
    EXPECT_GT (okText.getAlpha(), 0xd0);
    // Alpha is forced opaque so that only the hue is compared; the alpha is bounded on its own
    // just before.
    expectNear (okText.withAlpha ((juce::uint8) 0xff), Colour (0xff1c1206), 3, "primary caption");
    const auto delText = strongestPixel (paintText (*del, false));
    // 0xeb is 235, so the secondary caption's strongest alpha must lie above 192 and at most 237.
    EXPECT_LE (delText.getAlpha(), 0xeb + 2);
    EXPECT_GT (delText.getAlpha(), 0xc0);
    expectNear (delText.withAlpha ((juce::uint8) 0xff), Colour (0xffe8dcc8), 3, "secondary caption");

    // Pressed: the caption moves down by exactly one pixel.
    const auto upImg = paintText (*del, false);
    const auto downImg = paintText (*del, true);
    // Row 0 of the pressed image is skipped because there is no row above it to compare with.
    // Every other row must equal the unpressed row just above it, pixel for pixel.
    for (int y = 1; y < 32; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (downImg.getPixelAt (x, y), upImg.getPixelAt (x, y - 1)) << x << "," << y;

    // Detaches the look-and-feel before the windows are destroyed at the end of the scope.
    aw->setLookAndFeel (nullptr);
    okWin->setLookAndFeel (nullptr);
}

TEST (ButtonStyleChoice, AccentTables)
{
    struct Row { const char* text; juce::uint32 accent; };
    // Matching is case-sensitive: "save" and the empty text both get the orange default that PITCH
    // gets, while "SAVE" has its own accent.
    const Row rows[] =
    {
        { "Bluetooth MIDI", 0xffaaaaaa }, { "Show advanced settings", 0xffaaaaaa }, { "DELAY", 0xffe8dcc8 },
        { "SAVE", 0xffe8dcc8 }, { "LOAD", 0xffe8dcc8 }, { "INF", 0xffe8dcc8 }, { "GATE", 0xffe8dcc8 },
        { "SETTINGS", 0xffe8dcc8 }, { "STEP", 0xff33dd77 }, { "ON", 0xffaaaaaa }, { "LOW", 0xffaaaaaa },
        { "MID", 0xffaaaaaa }, { "HIGH", 0xffaaaaaa }, { "TAP", 0xffaaaaaa }, { "SYNC", 0xffaaaaaa },
        { "TAPE CHARACTER", 0xffaaaaaa }, { "Test", 0xffe8dcc8 }, { "PITCH", 0xffff9800 }, { "save", 0xffff9800 },
        { "MIDI LEARN", 0xffff9800 }, { "", 0xffff9800 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (getIndustrialAccent (r.text).getARGB(), r.accent) << r.text;

    EXPECT_TRUE (isTransportButton ("LOAD"));
    EXPECT_FALSE (isTransportButton ("SAVE"));
    EXPECT_TRUE (isMomentaryButton ("CRASH"));
    EXPECT_TRUE (isMomentaryButton ("MIDI LEARN"));
    // Mixed-case "Crash" is not momentary, although "CRASH" is.
    EXPECT_FALSE (isMomentaryButton ("Crash"));

    juce::TextButton b;
    // These checks go by component ID: siren_bend has its own accent, while an unknown siren_ ID
    // is not one and gets 0xffaaaaaa.
    b.setComponentID ("siren_bend");
    EXPECT_TRUE (isHowlgateBtn (b));
    EXPECT_EQ (howlgateAccent (b).getARGB(), 0xff9a5fd8u);
    b.setComponentID ("siren_other");
    EXPECT_FALSE (isHowlgateBtn (b));
    EXPECT_EQ (howlgateAccent (b).getARGB(), 0xffaaaaaau);

    // The same button is reused here; the key-flush and style-3 checks go by its text, which is
    // changed between the checks.
    b.setButtonText ("SET S3");
    EXPECT_TRUE (isKeyFlushBtn (b));
    b.setButtonText ("DUB");
    EXPECT_TRUE (isStyle3Btn (b));
    EXPECT_EQ (style3Accent (b).getARGB(), 0xffff3b3bu);
    b.setButtonText ("SPIN");
    EXPECT_EQ (style3Accent (b).getARGB(), 0xffe08040u);
}
