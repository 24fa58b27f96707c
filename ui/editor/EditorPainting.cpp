// The window's background behind the panels, and the quick guide drawn over them.

#include "ui/editor/PluginEditor.h"

#include "ui/editor/KeyTable.h"
#include "ui/editor/QuilloLogo.h"
#include "ui/kit/PanelKit.h"

#include <cmath>
#include <iterator>

namespace
{
// The design width as a float, so that each scan line spans it in the scaled drawing space that
// paint sets up.
constexpr float designWidth = (float) HowlgateAudioProcessorEditor::designWidth;

// A fixed seed: the scan lines look the same on every paint.
constexpr juce::int64 scanLineSeed = 5358151;

struct Screw
{
    float x;
    float fromTopOrBottom; // above 0: y from the top; below 0: y from the content's bottom
    float angle;
};
// Screws at x 14 and 1510, two near the top and two near the bottom; with h = 700, the entry -11
// lands at y = 689.
constexpr Screw screws[] = { { 14.0f, 17.0f, 0.5f }, { 1510.0f, 17.0f, 1.9f }, { 14.0f, -11.0f, 2.7f }, { 1510.0f, -11.0f, 1.1f } };

const juce::Colour lampOnColour (0xff46d24a), lampOffColour (0xff13220f);

// Draws a 1-unit line every 2 units down to height, each at an alpha from 0.006 to 0.022 and white
// or black by chance. A fresh Random with the same seed on each call restarts the same sequence,
// so h = 700 gives the same 350 lines every time.
void paintScanLines (juce::Graphics& g, int height)
{
    juce::Random random (scanLineSeed);
    for (int y = 0; y < height; y += 2)
    {
        // Two draws per line, in this order: the strength, then white or black.
        const float alpha = 0.006f + 0.016f * random.nextFloat();
        const auto colour = random.nextBool() ? juce::Colours::white : juce::Colours::black;
        g.setColour (colour.withAlpha (alpha));
        g.fillRect (0.0f, (float) y, designWidth, 1.0f);
    }
}

// Three 1-unit lines, one under the other at y 34, 35 and 36, each 1508 wide from x 8 so that it
// ends at 1516; the array order sets their colours from top to bottom.
void paintStripes (juce::Graphics& g)
{
    const juce::uint32 stripes[] = { 0x6bb43c30, 0x6bcc9020, 0x6b3c8c3c };
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (juce::Colour (stripes[i]));
        g.fillRect (8, 34 + i, 1508, 1);
    }
}

// Fills a 9-unit head centred on (x, y) with a radial gradient whose centre sits up and to the
// left of the middle. It then outlines the head, adds a faint inner ring and draws the slot
// through the centre along angle (radians), 2.79 units each way.
void paintScrew (juce::Graphics& g, float x, float y, float angle)
{
    const juce::Colour edge (0xd9000000);
    const auto head = juce::Rectangle<float> (x - 4.5f, y - 4.5f, 9.0f, 9.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3e3a32), x - 2.25f, y - 2.7f,
                                             juce::Colour (0xff15120d), x + 2.7f, y + 3.6f, true));
    g.fillEllipse (head);
    g.setColour (edge);
    g.drawEllipse (head, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.drawEllipse (x - 3.8f, y - 3.8f, 7.6f, 7.6f, 0.7f);

    const float dx = 2.79f * std::cos (angle), dy = 2.79f * std::sin (angle);
    g.setColour (edge);
    g.drawLine (x + dx, y + dy, x - dx, y - dy, 1.2f);
}

// Does nothing when the logo image is invalid. The logo is 13 units high, with its width taken
// from its aspect ratio, and is centred across the 62-unit box that starts at x 1440: a 200 by 50
// image gives w = 52 and a left edge of 1445.
void paintLogo (juce::Graphics& g)
{
    const auto& logo = QuilloLogoData::image();
    if (! logo.isValid())
        return;

    constexpr float boxLeft = 1440.0f, boxSpan = 62.0f, top = 7.0f, height = 13.0f;
    const int w = juce::roundToInt (height * (float) logo.getWidth() / (float) logo.getHeight());
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (0.68f);
    g.drawImage (logo, { boxLeft + (boxSpan - (float) w) / 2.0f, top, (float) w, height }, juce::RectanglePlacement::centred);
    // Puts the opacity back so that the MIDI label and lamp drawn next are not faded.
    g.setOpacity (1.0f);
}

// The label is right-aligned in a box that ends at x 1138, just left of the lamp. The lamp is a
// black 9-unit disc with a 7-unit disc of the lamp colour inside it; only when the lamp is lit
// does a translucent 13-unit halo go down first, behind them.
void paintMidiIndicator (juce::Graphics& g, bool lampOn)
{
    g.setFont (juce::Font (qxt::Typography::family(), 8.0f, juce::Font::bold).withExtraKerningFactor (0.1f));
    g.setColour (juce::Colour (0xbf7a6b58));
    g.drawText ("MIDI", juce::Rectangle<int> (1110, 7, 28, 12), juce::Justification::centredRight, true);

    const auto lamp = lampOn ? lampOnColour : lampOffColour;
    if (lampOn)
    {
        g.setColour (lamp.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (1139.0f, 7.0f, 13.0f, 13.0f);
    }
    g.setColour (juce::Colours::black);
    g.fillEllipse (1141.0f, 9.0f, 9.0f, 9.0f);
    g.setColour (lamp);
    g.fillEllipse (1142.0f, 10.0f, 7.0f, 7.0f);
}

// The quick guide's key column: the keys of each row's pads, as the key table binds them, then
// a run of spaces that lines up the row's second part, then what the keys do.
struct GuideKeyRow
{
    // How many entries of pads are in use; keysOfRow passes only that many on.
    int numPads;
    PadBank::PadId pads[4];
    const char* gap;
    const char* does;
};
// The row order is the order shown, and the row index of keysOfRow counts into this array.
const GuideKeyRow guideKeyRows[] = {
    { 1, { PadBank::TRIGGER }, "  ", "hold-to-play (TRIGGER)" },
    { 1, { PadBank::HOLD }, "         ", "latch on/off (HOLD)" },
    { 2, { PadBank::FAST, PadBank::SLOW }, "   ", "wail fast / slow" },
    { 2, { PadBank::RISE, PadBank::DIVE }, "   ", "ride pitch up / dive down" },
    { 1, { PadBank::SPIN }, "         ", "spin the echo feedback" },
    { 1, { PadBank::INF }, "          ", "freeze the echo (INF)" },
    { 1, { PadBank::CRASH }, "         ", "crash the spring" },
    { 1, { PadBank::MUTE }, "        ", "mute the dry siren (FX keep ringing)" },
    { 4, { PadBank::S1, PadBank::S2, PadBank::S3, PadBank::S4 }, "    ", "play siren slots S1-S4 (hold)" },
};

// The other two columns, as written. The runs of spaces line up each row's second part.
const char* const guideMidiRows[] = {
    "C1 (36)   trigger, held",
    "D1 / E1    wail fast / slow",
    "F1 / G1    rise / dive",
    "A1            spring crash (velocity)",
    "B1            echo freeze, held",
    "C2 and up  trigger, held",
    "LEARN (top bar): click it, click any knob or",
    "pad, then move a control on your MIDI gear.",
    "Right-click a control in learn mode to unmap.",
};
const char* const guideTipRows[] = {
    "Right-click S1-S4 to store the current siren",
    "SPIN while a wail rings out = the dub throw",
    "DELAY / REVERB strips expand with [+]",
    "SYNC in DELAY follows your session tempo",
    "LEVEL (in MASTER) is the siren level - pull it",
    "down live and the echo tail keeps ringing",
    "Click anywhere to close this guide",
};
const char* const guideTitles[HowlgateAudioProcessorEditor::HelpOverlay::numColumns] = { "KEYS", "MIDI", "TIPS" };
} // namespace

// The whole component is filled before the transform, so the area outside the scaled design is
// covered too. The saved state undoes the scale when paint returns, and everything after it is
// drawn in design units.
void HowlgateAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff111111));

    juce::Graphics::ScopedSaveState state (g);
    const float s = layoutScale;
    g.addTransform (juce::AffineTransform::scale (s));

    // The content's height in design units places the lower screws and sets how far the scan lines
    // reach. Before the content has a height, the height comes from the window: 525 at scale 0.75
    // gives 700.
    int h = content.getHeight();
    if (h <= 0)
        h = juce::roundToInt ((float) getHeight() / s);

    paintScanLines (g, h);
    paintStripes (g);
    // A fromTopOrBottom of exactly 0 counts as measured from the bottom and puts the screw at y =
    // h.
    for (const auto& screw : screws)
        paintScrew (g, screw.x, screw.fromTopOrBottom > 0.0f ? screw.fromTopOrBottom : (float) h + screw.fromTopOrBottom,
                    screw.angle);
    paintLogo (g);
    paintMidiIndicator (g, midiLampOn);
}

// Gives an empty string for a row outside the table; otherwise gives the key table's keys for that
// row's first numPads pads.
juce::String HowlgateAudioProcessorEditor::HelpOverlay::keysOfRow (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) std::size (guideKeyRows)))
        return {};
    const auto& r = guideKeyRows[row];
    return keytable::keysFor (r.pads, r.numPads);
}

// The key column is rebuilt on every call, so it shows the key table's current bindings. The other
// two columns are the fixed texts, and any other column gives an empty array.
juce::StringArray HowlgateAudioProcessorEditor::HelpOverlay::rowsOf (int column)
{
    juce::StringArray rows;
    if (column == 0)
        for (int r = 0; r < (int) std::size (guideKeyRows); ++r)
            rows.add (keysOfRow (r) + guideKeyRows[r].gap + guideKeyRows[r].does);
    else if (column == 1)
        rows = juce::StringArray (guideMidiRows, (int) std::size (guideMidiRows));
    else if (column == 2)
        rows = juce::StringArray (guideTipRows, (int) std::size (guideTipRows));
    return rows;
}

// Takes a 60-unit margin at the sides and 30 at the top and bottom, clamped so no size goes below
// zero, then a 34-unit title and a 6-unit gap. The rest splits into thirds: a width of 1524 leaves
// 1404, so each column gets 468, and any remainder goes to the last. Each column gets an 18-unit
// title and one rowHeight slice per text from rowsOf, so rows and texts keep the same count;
// slices past the bottom come out empty.
HowlgateAudioProcessorEditor::HelpOverlay::Layout HowlgateAudioProcessorEditor::HelpOverlay::layoutFor (int w, int h)
{
    constexpr int marginX = 60, marginY = 30, titleHeight = 34, titleGap = 6, columnTitleHeight = 18;

    Layout layout;
    juce::Rectangle<int> area (marginX, marginY, juce::jmax (0, w - 2 * marginX), juce::jmax (0, h - 2 * marginY));
    layout.title = area.removeFromTop (titleHeight);
    area.removeFromTop (titleGap);

    juce::Rectangle<int> columnAreas[numColumns];
    columnAreas[0] = area.removeFromLeft (area.getWidth() / 3);
    columnAreas[1] = area.removeFromLeft (area.getWidth() / 2);
    columnAreas[2] = area;

    for (int c = 0; c < numColumns; ++c)
    {
        auto& column = layout.columns[c];
        column.title = columnAreas[c].removeFromTop (columnTitleHeight);
        const auto numRows = rowsOf (c).size();
        for (int r = 0; r < numRows; ++r)
            column.rows.push_back (columnAreas[c].removeFromTop (rowHeight));
    }
    return layout;
}

// Dims everything behind it with a translucent fill, then lays out again from the current size on
// every paint. It draws the guide title, then each column's title and rows, skipping any row whose
// slice is empty because the column ran out of height.
void HowlgateAudioProcessorEditor::HelpOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xe0080604));
    const auto layout = layoutFor (getWidth(), getHeight());

    g.setColour (juce::Colour (0xffe8dcc8));
    g.setFont (juce::Font (qxt::Typography::family(), 18.0f, juce::Font::bold).withExtraKerningFactor (0.06f));
    g.drawText ("TOLVANE SIREN - QUICK GUIDE", layout.title, juce::Justification::centredLeft, true);

    const auto titleFont = juce::Font (qxt::Typography::family(), 9.0f, juce::Font::bold).withExtraKerningFactor (0.1f);
    const auto rowFont = juce::Font (qxt::Typography::family(), 12.5f, juce::Font::plain);
    for (int c = 0; c < numColumns; ++c)
    {
        const auto& column = layout.columns[c];
        g.setColour (juce::Colour (0xffffb41f));
        g.setFont (titleFont);
        g.drawText (guideTitles[c], column.title, juce::Justification::topLeft, true);

        g.setColour (juce::Colour (0xe6e8dcc8));
        g.setFont (rowFont);
        const auto texts = rowsOf (c);
        for (size_t r = 0; r < column.rows.size(); ++r)
            if (! column.rows[r].isEmpty())
                g.drawText (texts[(int) r], column.rows[r], juce::Justification::topLeft, true);
    }
}
