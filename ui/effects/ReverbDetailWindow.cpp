/*
 * Builds a small settings window whose four knobs (room, damping, wet level, width) write the
 * spring reverb through the same ReverbWrites functions the panel uses. Content owns the knobs,
 * draws a title band and lays the knobs out in four equal columns. The window owns Content, has a
 * fixed size and only hides when closed, so the knobs and their values outlive each close. Nothing
 * here reads the engine back: a knob shows its own start value until it is moved.
 */
#include "ui/effects/ReverbDetailWindow.h"

#include "ui/effects/ReverbControls.h"
#include "ui/kit/PanelKit.h"

namespace
{
// Every knob in this window spans 0..1, and the tooltip goes on the slider itself rather than on
// the whole knob.
std::unique_ptr<KnobComponent> makeKnob (juce::Component& owner, const juce::String& name, double initial,
                                         const juce::String& tooltip)
{
    auto knob = ReverbControls::makeKnob (owner, name, 0.0, 1.0, initial);
    knob->slider.setTooltip (tooltip);
    return knob;
}

// The knob's value as the engine takes it, after which the knob's own text follows.
template <typename Write>
void writeOnChange (ReverbProcessor& reverb, KnobComponent& knob, Write write)
{
    // The callback lives on the knob's own slider, so the captured knob reference is valid
    // whenever the callback can fire.
    knob.slider.onValueChange = [&reverb, &knob, write]
    {
        // The engine is written first, then the label is refreshed from the slider.
        write (reverb, (float) knob.slider.getValue());
        knob.updateValueLabel();
    };
}
} // namespace

//==============================================================================
ReverbDetailWindow::Content::Content (ReverbProcessor& r) : reverb (r)
{
    // The callbacks are attached only after each knob is made at its start value, so building the
    // window writes nothing to the engine.
    roomKnob = makeKnob (*this, "ROOM", 0.5, "Reverb room size / decay length.");
    dampKnob = makeKnob (*this, "DAMP", 0.5, "High-frequency damping of the reverb tail.");
    wetKnob = makeKnob (*this, "WET", 0.33, "Reverb wet level (amount mixed in).");
    widthKnob = makeKnob (*this, "WIDTH", 1.0, "Stereo width of the reverb tail.");

    writeOnChange (reverb, *roomKnob, ReverbWrites::decay);
    // DAMP shows the damping itself, where the panel's TONE shows its complement.
    writeOnChange (reverb, *dampKnob, ReverbWrites::damping);
    writeOnChange (reverb, *wetKnob, ReverbWrites::wet);
    writeOnChange (reverb, *widthKnob, ReverbWrites::width);
}

ReverbDetailWindow::Content::~Content() = default;

void ReverbDetailWindow::Content::paint (juce::Graphics& g)
{
    // Below 20 px on either side, nothing is drawn.
    if (getWidth() < 20 || getHeight() < 20)
        return;

    g.fillAll (juce::Colour (0xff0a0a0a));
    g.setColour (juce::Colour (0xffffb41f));
    g.setFont (juce::Font (qxt::Typography::family(), 12.0f, juce::Font::bold));
    // The title takes the top 28 px, or the whole height when the window is shorter than that.
    g.drawText ("REVERB SETTINGS", juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 28)),
                juce::Justification::centred, true);
}

void ReverbDetailWindow::Content::resized()
{
    // Below 40 px on either side, the knobs keep whatever bounds they had.
    if (getWidth() < 40 || getHeight() < 40)
        return;

    auto area = getLocalBounds().reduced (12, 14);
    // This matches the width reduced by 12 px on each side. For example, at 320 px each column is
    // (320 - 24) / 4 = 74 px wide.
    const int columnWidth = (getWidth() - 24) / 4;
    KnobComponent* knobs[] = { roomKnob.get(), dampKnob.get(), wetKnob.get(), widthKnob.get() };

    for (int i = 0; i < 4; ++i)
    {
        // The fourth knob takes whatever is left of the area, which absorbs any remainder from the
        // integer division.
        const auto column = i < 3 ? area.removeFromLeft (columnWidth) : area;
        // Each knob is inset 4 px on both sides; jmax keeps the width at 0 when the column is
        // narrower than 8 px.
        knobs[i]->setBounds (column.getX() + 4, column.getY(), juce::jmax (0, column.getWidth() - 8),
                             column.getHeight());
    }
}

//==============================================================================
bool ReverbDetailWindow::displayAvailable()
{
    // The check is for a primary display on the desktop.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// The last base-class argument decides whether the window is added to the desktop, so a window
// built with no display stays off it.
ReverbDetailWindow::ReverbDetailWindow (ReverbProcessor& reverb)
    : juce::DocumentWindow ("Reverb Settings", juce::Colour (0xff111111), juce::DocumentWindow::closeButton,
                            displayAvailable())
{
    auto* inner = new Content (reverb);
    inner->setSize (contentWidth, contentHeight);
    setContentOwned (inner, true);
    setUsingNativeTitleBar (false);
    setResizable (false, false);

    // The title bar comes out of the same 320 x 180, so the content ends up that much lower.
    if (displayAvailable())
        centreWithSize (contentWidth, contentHeight);
    else
        setSize (contentWidth, contentHeight);

    // The window starts hidden. The panel shows it when asked.
    setVisible (false);
}

ReverbDetailWindow::~ReverbDetailWindow() = default;

void ReverbDetailWindow::closeButtonPressed()
{
    setVisible (false);
}

ReverbDetailWindow::Content& ReverbDetailWindow::content()
{
    // The cast holds because the constructor installs a Content as the content component and
    // nothing else replaces it.
    return *static_cast<Content*> (getContentComponent());
}
