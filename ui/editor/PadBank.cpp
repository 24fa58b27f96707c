/*
 * Builds the row of fourteen pads from the defs table, gives each its component ID and a tooltip
 * naming its key, and forwards presses to onPad. Right-clicks go through the showMenu seam; on a
 * slot pad, the menu's save item calls onSaveSlot and briefly flashes the pad through the
 * callAfterDelay seam. resized lays the pads out left to right in four groups and records the
 * divider positions and caption rectangles that paint then draws. Each pad draws its face through
 * the look and feel's image cache when that look and feel is in use, and directly otherwise.
 */
#include "ui/editor/PadBank.h"

#include "ui/editor/KeyTable.h"

#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PanelKit.h"

#include <cmath>

// A tooltip names its pad's key where it says {key}.
const PadBank::PadDef PadBank::defs[PadBank::numPads] = {
    { "S1", 0xffe0a437, false, "Hold to play the siren stored in slot 1 (key {key}). Right-click to save the current sound here." },
    { "S2", 0xffe0a437, false, "Hold to play the siren stored in slot 2 (key {key}). Right-click to save the current sound here." },
    { "S3", 0xffe0a437, false, "Hold to play the siren stored in slot 3 (key {key}). Right-click to save the current sound here." },
    { "S4", 0xffe0a437, false, "Hold to play the siren stored in slot 4 (key {key}). Right-click to save the current sound here." },
    { "TRIGGER", 0xffcf4418, false, "Hold to play the siren ({key})" },
    { "HOLD", 0xffcc2020, true, "Latch the siren on / off ({key})" },
    { "FAST", 0xffe08830, false, "Hold: fast manual wail ({key})" },
    { "SLOW", 0xffcc9020, false, "Hold: slow manual wail ({key})" },
    { "RISE", 0xff5a9e5a, false, "Hold: ride the pitch up an octave ({key})" },
    { "DIVE", 0xff3c7fb8, false, "Hold: dive the pitch down an octave ({key})" },
    { "SPIN", 0xffcf6418, false, "Hold: spin the echo feedback - the dub throw ({key})" },
    { "INF", 0xffcc2020, true, "Freeze the echo loop - infinite repeats ({key})" },
    { "CRASH", 0xff3cb43c, false, "Kick the spring tank ({key})" },
    { "MUTE", 0xffb43c30, true, "Kill the dry siren - the sends stay live, so only the echo/reverb is heard ({key})" },
};

// Indexed by PadId like defs, so the order must match the enum.
const char* const PadBank::cids[PadBank::numPads] = {
    "pad_s1", "pad_s2", "pad_s3", "pad_s4", "pad_trigger", "pad_hold", "pad_fast",
    "pad_slow", "pad_rise", "pad_dive", "pad_spin", "pad_inf", "pad_crash", "pad_mute"
};

// Same order as groupFirst and groupLast below.
const char* const PadBank::capNames[PadBank::numGroups] = { "SLOTS", "PLAY", "SWEEP", "ECHO / FX" };

namespace
{
// First and last pad of each group.
constexpr int groupFirst[PadBank::numGroups] = { PadBank::S1, PadBank::TRIGGER, PadBank::FAST, PadBank::SPIN };
// Each group is a contiguous run of PadIds; resized puts a divider after each group's last pad
// except MUTE, the final pad.
constexpr int groupLast[PadBank::numGroups] = { PadBank::S4, PadBank::HOLD, PadBank::DIVE, PadBank::MUTE };

constexpr int margin = 8;
constexpr int top = 6;
constexpr int captionHeight = 11;
// 6 + 11 + 2 = 19: the pads start just below the caption line.
constexpr int padTop = top + captionHeight + 2;
constexpr int padGap = 6;
constexpr int groupGap = 16;
constexpr int triggerExtra = 40;
// The two margins plus the fixed gaps between the fourteen pads and the trigger's extra width.
constexpr int fixedWidth = 2 * margin + 13 * padGap + 3 * groupGap + triggerExtra;

// Relies on S1 to S4 being the first four contiguous ids.
bool isSlotPad (PadBank::PadId id) { return id >= PadBank::S1 && id <= PadBank::S4; }
} // namespace

//==============================================================================
PadBank::Pad::Pad (PadId padId, const PadDef& def)
    : id (padId), label (def.label), keyHint (keytable::keyFor (padId)), colour (def.colour), latching (def.latching)
{
}

// Repaints so paint can pick up the hover state from isMouseOver.
void PadBank::Pad::mouseEnter (const juce::MouseEvent&) { repaint(); }
void PadBank::Pad::mouseExit (const juce::MouseEvent&) { repaint(); }

void PadBank::Pad::mouseDown (const juce::MouseEvent& e)
{
    // A popup-menu click neither lights the pad nor reports a press.
    if (e.mods.isPopupMenu())
    {
        if (onRightClick)
            onRightClick (id);
        return;
    }

    // A latching pad flips on each press; a momentary pad lights. onPress gets the resulting
    // state, so a latch reports on or off from this one event.
    lit = latching ? ! lit : true;
    repaint();
    if (onPress)
        onPress (id, lit);
}

// A click released at once is still heard: the engine holds every press for its shortest hold.
void PadBank::Pad::mouseUp (const juce::MouseEvent& e)
{
    // A latching pad changed state on the press alone, and a menu click never pressed, so neither
    // reports a release.
    if (e.mods.isPopupMenu() || latching)
        return;

    lit = false;
    repaint();
    if (onPress)
        onPress (id, false);
}

namespace
{
// Everything of a pad but the learn glow: body, lit glow and scan lines, rims and captions.
void paintPadFace (juce::Graphics& g, const PadBank::Pad& pad, bool hovered)
{
    const float w = (float) pad.getWidth(), h = (float) pad.getHeight();
    const juce::Rectangle<float> body (1.5f, 1.5f, w - 3.0f, h - 3.0f);
    const bool lit = pad.lit;
    const auto colour = pad.colour;

    const auto fillBody = [&] (juce::Colour topColour, juce::Colour bottomColour)
    {
        g.setGradientFill (juce::ColourGradient::vertical (topColour, body.getY(), bottomColour, body.getBottom()));
        g.fillRoundedRectangle (body, 4.0f);
    };

    // Lit takes precedence over hovered; each state has its own dark vertical gradient.
    if (lit)
        fillBody (juce::Colour (0xff1e1c1a), juce::Colour (0xff141210));
    else if (hovered)
        fillBody (juce::Colour (0xff221e18), juce::Colour (0xff18140c));
    else
        fillBody (juce::Colour (0xff1c1814), juce::Colour (0xff120f0a));

    if (lit)
    {
        // Three translucent rounded rectangles, each larger than the last, stack into a halo that
        // is densest next to the body.
        g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
        for (const auto& [grow, corner] : { std::pair { 5.4f, 9.4f }, std::pair { 3.6f, 7.6f }, std::pair { 1.8f, 5.8f } })
            g.fillRoundedRectangle (body.expanded (grow), corner);

        const auto centre = body.getCentre();
        // A radial gradient (the final true) from a brightened centre to 30% brightness at 0.6 of
        // the body width away, with a stop at 0.55.
        juce::ColourGradient glow (colour.brighter (1.0f), centre,
                                   colour.withMultipliedBrightness (0.3f),
                                   centre.translated (0.6f * body.getWidth(), 0.0f), true);
        glow.addColour (0.55, colour.withMultipliedBrightness (0.8f));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (body, 4.0f);

        {
            // The saved state restores the clip at the end of the block, so only the scan lines
            // are clipped to the rounded body.
            juce::Graphics::ScopedSaveState state (g);
            juce::Path outline;
            outline.addRoundedRectangle (body, 4.0f);
            g.reduceClipRegion (outline);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x18));
            // Dark lines every 2 px; y is truncated to a whole pixel so each line fills one pixel
            // row.
            for (float y = 2.5f; y < h - 1.5f; y += 2.0f)
                g.fillRect (1.5f, (float) (int) y, w - 3.0f, 1.0f);
        }

        g.setColour (colour.brighter (0.6f).withAlpha ((juce::uint8) 0x8c));
        g.drawLine (3.5f, 2.7f, w - 3.5f, 2.7f, 1.2f);
    }
    else if (hovered)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x40));
        g.drawRoundedRectangle (body, 4.0f, 1.0f);
    }

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 4.0f, 1.0f);

    // The label sits centred in the area above the bottom 12 px, leaving that strip for the key
    // hint drawn bottom-centred below.
    g.setFont (juce::Font (qxt::Typography::family(), PadBank::Pad::labelFontHeight (pad.getHeight()), juce::Font::bold));
    g.setColour (lit ? juce::Colour (0xff141008) : colour.withMultipliedBrightness (1.05f).withAlpha ((juce::uint8) 0xeb));
    g.drawText (pad.label, juce::Rectangle<float> (0.0f, 0.0f, w, h - 12.0f), juce::Justification::centred, true);

    g.setFont (juce::Font (qxt::Typography::family(), 8.5f, juce::Font::plain));
    g.setColour (lit ? juce::Colour (0x99141008) : juce::Colour (0x8ce8dcc8));
    g.drawText (pad.keyHint, juce::Rectangle<float> (0.0f, 0.0f, w, h - 3.0f), juce::Justification::centredBottom, false);
}
} // namespace

void PadBank::Pad::paint (juce::Graphics& g)
{
    // Read once so the cache key and the face drawn for it agree on hover.
    const bool hovered = isMouseOver();

    // The face changes only with the pad's size, caption, colour and state; the shared look and
    // feel keeps it as an image.
    if (auto* lnf = dynamic_cast<DeckhallLookAndFeel*> (&getLookAndFeel()))
        lnf->drawCachedLayers (g, *this, getLocalBounds().toFloat(),
                               "pad " + label + " " + keyHint + " " + colour.toString() + (lit ? " lit" : "")
                                   + (hovered ? " hovered" : ""),
                               [this, hovered] (juce::Graphics& face) { paintPadFace (face, *this, hovered); });
    else
        paintPadFace (g, *this, hovered);

    // Drawn outside the cache on every paint because the pulse changes over time.
    if (DeckhallLookAndFeel::shouldShowLearnGlow (*this))
    {
        const juce::Rectangle<float> body (1.5f, 1.5f, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f);
        const auto alpha = (juce::uint8) juce::roundToInt (255.0f * 0.5f * DeckhallLookAndFeel::learnGlowPulseNow());
        // withAlpha replaces the colour's zero alpha with half the pulse value scaled to 0..255.
        g.setColour (juce::Colour (0x0000aaffu).withAlpha (alpha));
        g.drawRoundedRectangle (body, 4.0f, 2.0f);
    }
}

//==============================================================================
PadBank::PadBank()
{
    // Pads are added in PadId order, so pads[id] finds a pad by id here and in the editor.
    for (int i = 0; i < numPads; ++i)
    {
        const auto id = (PadId) i;
        auto* pad = pads.add (new Pad (id, defs[i]));
        pad->setComponentID (cids[i]);
        pad->setTooltip (tooltipFor (id));
        // onPad is checked on each press, so it may be installed after construction.
        pad->onPress = [this] (PadId padId, bool state)
        {
            if (onPad)
                onPad (padId, state);
        };
        // Every pad gets this handler; showSlotMenu ignores all but the slot pads.
        pad->onRightClick = [this] (PadId padId) { showSlotMenu (padId); };
        addAndMakeVisible (pad);
    }
}

PadBank::~PadBank() = default;

juce::String PadBank::tooltipFor (PadId id)
{
    // Replaces every occurrence of {key} with the pad's key from the key table.
    return juce::String (defs[id].tooltip).replace ("{key}", keytable::keyFor (id));
}

juce::PopupMenu PadBank::slotMenuFor (PadId id)
{
    juce::PopupMenu menu;
    // Item id 1 is the only result handleSlotMenuResult acts on; pad S3 (id 2) reads "Save current
    // siren to S3".
    menu.addItem (1, "Save current siren to S" + juce::String ((int) id + 1), true, false);
    return menu;
}

void PadBank::showSlotMenu (PadId id)
{
    // With no menu seam a right-click does nothing.
    if (! isSlotPad (id) || showMenu == nullptr)
        return;

    // The result arrives later, possibly after the bank is gone, so the callback reaches it only
    // through a SafePointer.
    juce::Component::SafePointer<PadBank> safeThis (this);
    showMenu (slotMenuFor (id), *pads[id], [safeThis, id] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleSlotMenuResult (id, result);
    });
}

void PadBank::handleSlotMenuResult (PadId id, int result)
{
    // A dismissed menu returns 0 and is ignored, as is any non-slot id.
    if (result != 1 || ! isSlotPad (id) || ! onSaveSlot)
        return;

    onSaveSlot ((int) id);
    flash (id);
}

void PadBank::flash (PadId id)
{
    // OwnedArray returns nullptr for an index out of range, which ends the call here.
    auto* pad = pads[(int) id];
    if (pad == nullptr)
        return;

    // Lights the pad without calling onPress, so nothing sounds.
    pad->lit = true;
    pad->repaint();

    // Without a delay seam the pad stays lit until something else, such as the editor's lamps,
    // clears it.
    if (callAfterDelay == nullptr)
        return;

    juce::Component::SafePointer<Pad> safePad (pad);
    callAfterDelay (flashMs, [safePad]
    {
        if (auto* p = safePad.getComponent())
        {
            p->lit = false;
            p->repaint();
        }
    });
}

void PadBank::resized()
{
    const int w = juce::jmax (16, getWidth());
    const int h = juce::jmax (12, getHeight());
    // 19 px above the pads for the caption and 6 px below them.
    const int padHeight = juce::jmax (0, h - 25);
    // At width 1000: (1000 - 182) / 14 = 58 px per pad, and TRIGGER gets 98.
    const int padWidth = juce::jmax (0, (w - fixedWidth) / numPads);

    int x = margin;
    int remaining = w - 2 * margin;
    int group = 0;
    // Advances x by no more than what is left inside the margins, so a too-narrow bank gives later
    // pads and gaps less or zero width rather than overrunning the right edge.
    const auto take = [&] (int amount)
    {
        const int taken = juce::jmin (remaining, amount);
        x += taken;
        remaining -= taken;
        return taken;
    };

    for (int i = 0; i < numPads; ++i)
    {
        const int padX = x;
        const int width = take (i == TRIGGER ? padWidth + triggerExtra : padWidth);
        pads[i]->setBounds (padX, padTop, width, padHeight);

        // No gap after the final pad.
        if (i == numPads - 1)
            break;
        take (padGap);
        if (i == groupLast[group])
        {
            // Halfway through the 22 px made of this pad gap and the group gap: the pad's right
            // edge plus 11.
            dividerX[group] = pads[i]->getRight() + (padGap + groupGap) / 2;
            take (groupGap);
            ++group;
        }
    }

    // A caption spans from its group's first pad to its last.
    for (int gi = 0; gi < numGroups; ++gi)
    {
        const int left = pads[groupFirst[gi]]->getX();
        const int right = pads[groupLast[gi]]->getRight();
        captionBounds[gi] = { left, top, right - left, captionHeight };
    }
}

void PadBank::paint (juce::Graphics& g)
{
    const int h = getHeight();

    g.setColour (juce::Colour (0x1ae8dcc8));
    // Entries stay 0 until resized has run, and those are skipped.
    for (int x : dividerX)
        if (x > 0)
            g.fillRect (x, 0, 1, juce::jmax (0, h - 10));

    const auto font = juce::Font (qxt::Typography::family(), 8.5f, juce::Font::bold).withExtraKerningFactor (0.12f);
    g.setFont (font);
    for (int gi = 0; gi < numGroups; ++gi)
    {
        const auto& b = captionBounds[gi];
        if (b.isEmpty())
            continue;

        const juce::String caption (capNames[gi]);
        // Half the caption width plus 6 px of space on each side, which the rules stop short of.
        const int half = ((int) font.getStringWidthFloat (caption) + 12) / 2;
        const int cx = b.getX() + b.getWidth() / 2;
        const int my = b.getY() + b.getHeight() / 2;

        g.setColour (juce::Colour (0x24e8dcc8));
        // Rules run from 4 px inside the caption edges to the text gap, each drawn only when it
        // has positive length.
        if (cx - half > b.getX() + 4)
            g.fillRect (b.getX() + 4, my, cx - half - (b.getX() + 4), 1);
        if (b.getRight() - 4 > cx + half)
            g.fillRect (cx + half, my, b.getRight() - 4 - (cx + half), 1);

        g.setColour (juce::Colour (0x80e8dcc8));
        g.drawText (caption, b, juce::Justification::centred, false);
    }
}
