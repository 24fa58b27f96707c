/*
 * Implements the shared look and feel: a table of default colours, the MIDI-learn glow test and
 * its timed pulse, drawing for toggle buttons, tick boxes and alerts, and an image cache for
 * layers that do not move. drawCachedLayers keys each image by the caller's key plus the area's
 * size, the pixel scale and the sub-pixel phase, paints it once at device resolution shifted by
 * that phase, then draws it back scaled down so that its pixels land on whole device pixels. The
 * learn state is static, set by the editor and read while painting. DeckhallSharedLnf installs the
 * look and feel as the framework default while it exists.
 */
#include "LookAndFeel.h"
#include "ButtonStyles.h"
#include "PanelKit.h"

#include <cmath>

DeckhallLookAndFeel::DeckhallLookAndFeel()
{
    applyDefaultColours (*this);
}

DeckhallLookAndFeel::~DeckhallLookAndFeel() = default;

void DeckhallLookAndFeel::applyDefaultColours (juce::LookAndFeel& lnf)
{
    using namespace juce;

    static constexpr struct { int id; uint32 argb; } colours[] =
    {
        { ResizableWindow::backgroundColourId,           0xff111111 },
        { Label::textColourId,                           0xffe8dcc8 },
        { Label::backgroundColourId,                     0x00000000 },
        { ComboBox::backgroundColourId,                  0xff121212 },
        { ComboBox::outlineColourId,                     0xff3a3028 },
        { ComboBox::textColourId,                        0xffe8dcc8 },
        { ComboBox::arrowColourId,                       0xffffb41f },
        { PopupMenu::backgroundColourId,                 0xff0a0a0a },
        { PopupMenu::textColourId,                       0xffe8dcc8 },
        { PopupMenu::highlightedBackgroundColourId,      0x4c8a8a8a },
        { ScrollBar::thumbColourId,                      0xff3a3028 },
        { Slider::thumbColourId,                         0xffffb41f },
        { Slider::trackColourId,                         0x66ffb41f },
        { TextButton::buttonColourId,                    0xff121212 },
        { TextButton::buttonOnColourId,                  0x40ffb41f },
        { TextButton::textColourOffId,                   0xffe8dcc8 },
        { TextButton::textColourOnId,                    0xffffb41f },
        { ListBox::backgroundColourId,                   0xff111111 },
        { ListBox::outlineColourId,                      0xff3a3028 },
        { TableHeaderComponent::backgroundColourId,      0xff121212 },
        { TableHeaderComponent::textColourId,            0xffe8dcc8 },
        { TableHeaderComponent::outlineColourId,         0xff3a3028 },
        { ScrollBar::backgroundColourId,                 0xff111111 },
        { AlertWindow::backgroundColourId,               0xff0a0a0a },
        { AlertWindow::textColourId,                     0xffe8dcc8 },
        { AlertWindow::outlineColourId,                  0x8c888888 },
        { TextEditor::backgroundColourId,                0xff111111 },
        { TextEditor::textColourId,                      0xffffb41f },
        { TextEditor::highlightColourId,                 0x4cffb41f },
        { TextEditor::outlineColourId,                   0xff3a3028 },
        { TextEditor::focusedOutlineColourId,            0xb2ffb41f },
    };

    // Each entry goes into the given look and feel's colour table in array order.
    for (const auto& c : colours)
        lnf.setColour (c.id, Colour (c.argb));
}

//==============================================================================
bool DeckhallLookAndFeel::shouldShowLearnGlow (const juce::Component& component, bool)
{
    // The checks run in order: learn mode off, inside the preset screen, or the armed control or
    // anything within it all mean no glow.
    if (! midiLearnActive)
        return false;

    // Walks up from the control itself, so a control nested anywhere under the "preset_screen"
    // component never glows.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->getComponentID() == "preset_screen")
            return false;

    if (learnArmedComponent != nullptr)
        for (auto* c = &component; c != nullptr; c = c->getParentComponent())
            if (c == learnArmedComponent)
                return false;

    // Without a mapping query every other control glows; with one, only controls that report no
    // mapping do.
    if (! isMidiMapped)
        return true;

    return ! isMidiMapped (&component);
}

float DeckhallLookAndFeel::learnGlowPulse (double timeMs)
{
    return 0.45f + 0.35f * (float) std::sin (0.006 * timeMs);
}

float DeckhallLookAndFeel::learnGlowPulseNow()
{
    return learnGlowPulse (paintClockMs());
}

double DeckhallLookAndFeel::paintClockMs()
{
    // Tests set paintClock to draw a picture at a chosen time; otherwise the high-resolution
    // counter gives the time.
    return paintClock ? paintClock() : juce::Time::getMillisecondCounterHiRes();
}

int DeckhallLookAndFeel::tightButtonWidth (const juce::String& text, int height)
{
    // A height of 20 gives size 11; a height of 30 gives 16.5, clamped to 12.
    const auto size = juce::jlimit (9.0f, 12.0f, 0.55f * (float) height);
    const juce::Font font (qxt::Typography::family(), size, juce::Font::bold);
    return (int) font.getStringWidthFloat (text) + 24;
}

// drawButtonBackground and drawButtonText live in ButtonStyles.cpp beside the styles they choose.

//==============================================================================
void DeckhallLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();

    // Buttons smaller than 3 or larger than 4000 pixels either way are not drawn at all.
    if (w < 3 || h < 3 || w > 4000 || h > 4000)
        return;

    const bool on = button.getToggleState();
    // Centres the 8-pixel dot vertically: a 24-pixel button puts it at y 8.
    const float y = ((float) h - 8.0f) * 0.5f;

    g.setColour (juce::Colour (on ? 0xff33dd77 : 0xff7a6b58));
    g.fillEllipse (4.0f, y, 8.0f, 8.0f);

    g.setFont (juce::Font (12.0f));
    g.setColour (juce::Colour (on ? 0xffe8dcc8 : 0xff7a6b58));
    // The text starts right of the dot at x 16; the jmax keeps its width at 1 pixel or more
    // however narrow the button.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (16, 0, juce::jmax (w, 19) - 18, h),
                juce::Justification::centredLeft, true);
}

void DeckhallLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                       bool ticked, bool isEnabled, bool highlighted, bool)
{
    // Inset by 1 pixel on each side, with width and height held at zero or more.
    const juce::Rectangle<float> r (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

    g.setColour (juce::Colour (0xff0d0d0d));
    g.fillRoundedRectangle (r, 3.0f);

    if (ticked)
    {
        g.setColour (juce::Colour (0xffffb41f));
        g.drawRoundedRectangle (r, 3.0f, 1.5f);

        juce::Path tick;
        // The tick's three points are fractions of the box, so it scales with the box size.
        tick.startNewSubPath (r.getX() + 0.24f * r.getWidth(), r.getY() + 0.53f * r.getHeight());
        tick.lineTo (r.getX() + 0.43f * r.getWidth(), r.getY() + 0.72f * r.getHeight());
        tick.lineTo (r.getX() + 0.78f * r.getWidth(), r.getY() + 0.28f * r.getHeight());

        g.setColour (juce::Colour (isEnabled ? 0xffffb41f : 0xff7a6b58));
        // The stroke is 12 percent of the box width, at least 1.7 pixels.
        g.strokePath (tick, juce::PathStrokeType (juce::jmax (0.12f * r.getWidth(), 1.7f),
                                                  juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }
    else
    {
        g.setColour (juce::Colour (0xff3a3028).withAlpha (highlighted ? 1.0f : 0.75f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

//==============================================================================
namespace
{
// Where a point of a component lands in device pixels. Painting starts at the top-level component
// (windows and snapshots do), so its origin is a whole pixel, and all that lies between it and the
// device is a uniform scale. A wrong guess costs a cached image its sharpness, never its place.
juce::Point<float> devicePoint (const juce::Component& c, juce::Point<float> p, float physicalScale)
{
    // Measuring how far a one-unit step moves in the top-level component's space gives the scale
    // of any transforms in between.
    const auto& top = *c.getTopLevelComponent();
    const auto inTop = top.getLocalPoint (&c, p);
    const float unitInTop = top.getLocalPoint (&c, p.translated (1.0f, 0.0f)).getDistanceFrom (inTop);
    // A zero step length would divide by zero, so the point is then returned unscaled.
    return unitInTop > 0.0f ? inTop * (physicalScale / unitInTop) : inTop;
}

// How far a device coordinate lies past the even whole pixel at or below it, rounded down to the
// renderer's own sub-pixel step (1/256). A cached image starts at that even pixel: text baselines
// are rounded to whole pixels with halves to even, and only an even shift keeps them where direct
// painting puts them.
float pixelPhase (float deviceCoordinate)
{
    constexpr float steps = 256.0f;
    // Example: 5.3 lies past the even pixel 4 by 1.3; 256 × 1.3 = 332.8 rounds down to 332, and
    // the phase is 332/256 = 1.296875.
    const float evenPixel = 2.0f * std::floor (deviceCoordinate / 2.0f);
    return std::floor (steps * (deviceCoordinate - evenPixel)) / steps;
}

// The renderer copies an image without resampling it when it lands less than an eighth of a
// pixel past a whole one. Aiming this far past keeps float rounding from tipping it below.
constexpr float copyGuard = 1.0f / 64.0f;
} // namespace

void DeckhallLookAndFeel::drawCachedLayers (juce::Graphics& g, const juce::Component& component,
                                            juce::Rectangle<float> area, const juce::String& key,
                                            const std::function<void (juce::Graphics&)>& paint)
{
    if (! layerCacheEnabled)
    {
        // The saved state undoes the translation after painting, leaving the caller's context as
        // it was.
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (area.getPosition()));
        paint (g);
        return;
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto origin = devicePoint (component, area.getPosition(), scale);
    const float fx = pixelPhase (origin.x), fy = pixelPhase (origin.y);

    // Each sub-pixel phase gets its own image, so the same area drawn at different positions on
    // the device never shares a picture.
    const auto fullKey = key + " " + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                         + " @" + juce::String (scale) + " +" + juce::String (fx) + "," + juce::String (fy);

    auto found = layerImages.find (fullKey);
    if (found == layerImages.end())
    {
        // Sizes and scales come and go as windows are resized; start afresh rather than grow.
        if (layerImages.size() >= maxCachedLayers)
            layerImages.clear();

        // The phase shift and rounding need room past the scaled size: a 40-pixel-wide area at
        // scale 1.5 with phase 1.296875 takes ceil(61.296875) + 1 = 63 pixels.
        juce::Image image (juce::Image::ARGB, (int) std::ceil (area.getWidth() * scale + fx) + 1,
                           (int) std::ceil (area.getHeight() * scale + fy) + 1, true);
        {
            // The image's Graphics is scoped so it is destroyed, and its painting finished, before
            // the image is stored.
            juce::Graphics ig (image);
            // Scales first, then shifts by the phase, so the picture sits in the image as the area
            // sits past its even device pixel.
            ig.addTransform (juce::AffineTransform::scale (scale).translated (fx, fy));
            paint (ig);
        }
        found = layerImages.emplace (fullKey, image).first;
    }

    // Opacity is set to full so the cached image draws at full strength whatever opacity the
    // context had.
    g.setOpacity (1.0f);
    // The image's origin lands fx back from the area's device position, which is the even device
    // pixel, plus copyGuard: a device origin of 5.3 puts it at 4 + 1/64.
    g.drawImageTransformed (found->second, juce::AffineTransform::translation (copyGuard - fx, copyGuard - fy)
                                               .scaled (1.0f / scale)
                                               .translated (area.getPosition()));
}

//==============================================================================
juce::AlertWindow* DeckhallLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                           const juce::String& button1, const juce::String& button2,
                                                           const juce::String& button3,
                                                           juce::MessageBoxIconType iconType, int numButtons,
                                                           juce::Component* associatedComponent)
{
    auto* aw = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3,
                                                        iconType, numButtons, associatedComponent);

    // Only direct children of the window are looked at; the "header" ID makes the button styles
    // draw them as header buttons.
    for (auto* child : aw->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            b->setComponentID ("header");

    return aw;
}

void DeckhallLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const auto w = (float) alert.getWidth(), h = (float) alert.getHeight();

    g.setColour (juce::Colour (0xff0a0a0a));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setColour (juce::Colour (0x8c888888));
    // The 0.75 inset keeps the 1.5-pixel outline fully inside the window.
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), 6.0f, 1.5f);

    g.setColour (juce::Colour (0xffe8dcc8));
    textLayout.draw (g, textArea.toFloat());
}

juce::Font DeckhallLookAndFeel::getAlertWindowTitleFont()
{
    return juce::Font (qxt::Typography::family(), 17.0f, juce::Font::bold);
}

juce::Font DeckhallLookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (qxt::Typography::family(), 13.5f, juce::Font::plain);
}

juce::Font DeckhallLookAndFeel::getAlertWindowFont()
{
    return juce::Font (qxt::Typography::family(), 13.5f, juce::Font::plain);
}

//==============================================================================
DeckhallSharedLnf::DeckhallSharedLnf()
{
    // The first SharedResourcePointer holder creates this, so every window the framework opens
    // afterwards uses this look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

DeckhallSharedLnf::~DeckhallSharedLnf()
{
    // The destructor body runs before the member is destroyed, so the framework stops pointing at
    // the look and feel before it dies.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
