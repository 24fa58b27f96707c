/*
 * Shows a level knob and a two-channel peak meter, both fed by the engine. The constructor wires
 * the knob to the setLevel callback. Every tickMs the timer pulls the level back through getLevel
 * and reads the engine's meter atomics. The peaks decay by peakFall, and only the meter area is
 * repainted, and only when a lit-segment count changed. resized places the knob and meterArea, and
 * paint draws the frame, the segments and the scale. The timer and paint both use litSegments, so
 * what the timer decides to repaint is exactly what paint draws.
 */
#include "ui/editor/MasterStrip.h"

#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PanelKit.h"

#include <cmath>

MasterStrip::MasterStrip (AudioEngine& e) : engine (e)
{
    levelKnob = std::make_unique<KnobComponent> ("LEVEL", 0.0, 1.0, 0.75, "");
    levelKnob->formatValue = [] (double v) { return levelText (v); };
    levelKnob->updateValueLabel();
    levelKnob->slider.setTooltip ("Siren level (pre-echo) - pull it down live and the echo tail keeps ringing");
    levelKnob->nameOnTop = true;
    levelKnob->resized();
    levelKnob->applyDottedScale (juce::Colour());
    levelKnob->setComponentID ("siren_volume");
    // followLevel sets the slider with dontSendNotification, so a level read back from the engine
    // never comes through here and never calls setLevel again.
    levelKnob->slider.onValueChange = [this]
    {
        if (setLevel)
            setLevel ((float) levelKnob->slider.getValue());
        levelKnob->updateValueLabel();
    };
    // While the user drags, followLevel leaves the knob alone so the engine's value cannot pull it
    // away from the mouse.
    levelKnob->slider.onDragStart = [this] { dragging = true; };
    levelKnob->slider.onDragEnd = [this] { dragging = false; };
    addAndMakeVisible (*levelKnob);
    startTimer (tickMs);
}

MasterStrip::~MasterStrip()
{
    stopTimer();
}

juce::String MasterStrip::levelText (double v)
{
    // Written as a negation so that NaN also gives "-inf"; anything below 0.001 (-60 dB) does too.
    // For example, 0.75 gives 20 * log10 (0.75) = -2.498, shown as "-2.5 dB".
    if (! (v >= 0.001))
        return "-inf";
    return juce::String (20.0 * std::log10 (v), 1) + " dB";
}

void MasterStrip::followLevel (float v)
{
    if (dragging)
        return;
    // The 0.001 tolerance keeps the slider from being set again on every tick for a difference too
    // small to show.
    if (std::abs (levelKnob->slider.getValue() - (double) v) > 0.001)
    {
        levelKnob->slider.setValue (v, juce::dontSendNotification);
        levelKnob->updateValueLabel();
    }
}

void MasterStrip::timerCallback()
{
    if (getLevel)
        followLevel (getLevel());

    // Peak hold: the last peak falls by peakFall each tick, and a louder engine reading replaces
    // it at once.
    peakL = juce::jmax (peakL * peakFall, engine.meterL.load (std::memory_order_relaxed));
    peakR = juce::jmax (peakR * peakFall, engine.meterR.load (std::memory_order_relaxed));

    // Only the meter moves here (the knob repaints itself); drawing the whole strip would redraw
    // the knob thirty times a second with nothing sounding.
    const int n = segmentCount (meterBars());
    const int lit[2] = { litSegments (peakL, n), litSegments (peakR, n) };
    if (lit[0] != shownLit[0] || lit[1] != shownLit[1])
    {
        shownLit[0] = lit[0];
        shownLit[1] = lit[1];
        repaint (meterArea);
    }
}

juce::Rectangle<int> MasterStrip::meterBars() const
{
    // The top 11 pixels hold the L and R labels; jmin keeps the trim within a very short area.
    return meterArea.withTrimmedTop (juce::jmin (11, meterArea.getHeight()));
}

int MasterStrip::segmentCount (const juce::Rectangle<int>& bars)
{
    // One segment per 5 pixels, but never fewer than 8: a 100-pixel bar gives 20.
    return juce::jmax (8, bars.getHeight() / 5);
}

int MasterStrip::litSegments (float peak, int segments)
{
    // The floor keeps log10 away from zero. The range -48 to +6 dB maps onto 0 to 1: a peak of 1.0
    // is 0 dB, which is 48/54 = 0.889, and with 20 segments that is 17.8, so 18 are lit.
    const float db = 20.0f * std::log10 (juce::jmax (peak, 0.00004f));
    // A peak that is not a number lights nothing.
    const float fill = (db < -48.0f || std::isnan (db)) ? 0.0f : (juce::jmin (db, 6.0f) + 48.0f) / 54.0f;
    return juce::roundToInt (fill * (float) segments);
}

void MasterStrip::resized()
{
    const int w = getWidth(), h = getHeight();
    // Tall strip: the knob is at most 96 high and sits at the bottom, with the meter above it. For
    // h = 200: k = 96, the knob is at y = 100, r = 86, and the meter is 80 high from y = 16.
    if (h >= 140)
    {
        const int k = juce::jmin (h - 18, 96);
        levelKnob->setBounds (7, 14 + (h - 18 - k), w - 14, k);
        const int r = h - 18 - k;
        meterArea = { 7, 16, w - 14, juce::jmax (0, r - juce::jmin (r, 4) - 2) };
    }
    else
    {
        // Short strip: the knob gets empty bounds and the meter takes the whole body.
        levelKnob->setBounds (0, 0, 0, 0);
        meterArea = { 8, 15, juce::jmax (16, w) - 16, juce::jmax (0, h - 18) };
    }
}

void MasterStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float bodyH = juce::jmax (h - 7.0f, 0.0f);

    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (0.0f, 7.0f, w, bodyH, 4.0f);
    g.setColour (juce::Colour (0x47e8dcc8));
    g.drawRoundedRectangle (0.5f, 7.5f, w - 1.0f, bodyH - 1.0f, 4.0f, 1.0f);

    if (meterArea.getWidth() <= 0 || meterArea.getHeight() <= 0)
        return;

    const int half = meterArea.getWidth() / 2;
    g.setFont (juce::Font (qxt::Typography::family(), 8.5f, juce::Font::bold));
    g.setColour (juce::Colour (0xff7a6b58));
    g.drawText ("L", meterArea.getX(), meterArea.getY(), half, 11, juce::Justification::centred, false);
    g.drawText ("R", meterArea.getX() + half, meterArea.getY(), half, 11, juce::Justification::centred, false);

    const auto bars = meterBars();
    const int n = segmentCount (bars);
    const float seg = (float) bars.getHeight() / (float) n;
    const float bottom = (float) bars.getBottom();

    const float peaks[2] = { peakL, peakR };
    for (int c = 0; c < 2; ++c)
    {
        const int lit = litSegments (peaks[c], n);

        for (int i = 0; i < n; ++i)
        {
            const juce::Rectangle<float> r ((float) (bars.getX() + c * half + 2), bottom - (float) (i + 1) * seg,
                                            (float) (half - 4), seg - 1.0f);
            if (i < lit)
            {
                // The colour follows the segment's height, not the signal: green up to 72%, then
                // amber, orange, and red above 95%.
                const float at = (float) i / (float) n;
                const auto colour = at > 0.95f ? juce::Colour (0xffdd3030)
                                  : at > 0.88f ? juce::Colour (0xffd06028)
                                  : at > 0.72f ? juce::Colour (0xffcc9020)
                                               : juce::Colour (0xff3cb43c);
                DeckhallLookAndFeel::drawLitMeterSeg (g, r, colour);
            }
            else
            {
                g.setColour (juce::Colour (0xff12100b));
                g.fillRect (r);
            }
        }
    }

    g.setFont (juce::Font (qxt::Typography::family(), 6.5f, juce::Font::plain));
    // These fractions use litSegments' mapping, so each mark lines up with the segment lit at that
    // level.
    const std::pair<const char*, float> marks[] = { { "0", 48.0f / 54.0f }, { "-12", 36.0f / 54.0f },
                                                    { "-24", 24.0f / 54.0f }, { "-36", 12.0f / 54.0f } };
    for (const auto& [text, fraction] : marks)
    {
        const int y = bars.getBottom() - juce::roundToInt ((float) bars.getHeight() * fraction);
        g.setColour (juce::Colour (0x30e8dcc8));
        g.fillRect (bars.getX(), y, bars.getWidth(), 1);
        g.setColour (juce::Colour (0x8c7a6b58));
        g.drawText (text, bars.getRight() - 13, y - 8, 13, 8, juce::Justification::centredRight, false);
    }
}
