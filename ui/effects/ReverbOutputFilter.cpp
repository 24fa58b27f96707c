// The reverb panel's output filter: its low- and high-pass modes, the MORPH knob's travel over
// the cutoff steps, the resonance, and the requests that hand a new filter to the audio thread.
// The filter shown always follows the engine's; only the performer's own moves write it.
#include "ui/effects/ReverbPanel.h"

#include <cmath>

#include "ui/effects/ReverbControls.h"
#include "ui/effects/ReverbPanelParts.h"

using ReverbWrites::clampSafe;
using namespace ReverbPanelParts;

//==============================================================================
// Output filter

ReverbPanel::FilterMode ReverbPanel::getFilterMode() const
{
    if (revFilterLpButton.getToggleState())
        return FilterMode::lowPass;
    if (revFilterHpButton.getToggleState())
        return FilterMode::highPass;
    return FilterMode::morph;
}

void ReverbPanel::setFilterMode (FilterMode mode)
{
    setToggle (revFilterMorphButton, mode == FilterMode::morph);
    setToggle (revFilterLpButton, mode == FilterMode::lowPass);
    setToggle (revFilterHpButton, mode == FilterMode::highPass);
}

void ReverbPanel::selectFilterMode (FilterMode mode, double position)
{
    setFilterMode (mode);
    reverb.outFiltEnabled.store (false);
    if (revFilterKnob != nullptr)
    {
        revFilterKnob->slider.setValue (position, juce::dontSendNotification);
        showFilterPoint (computeRevFilterPoint (revFilterKnob->slider.getValue()));
    }
}

ReverbPanel::RevFilterPoint ReverbPanel::computeRevFilterPoint (double x) const
{
    const RevFilterPoint openLow { maxFilterHz, false, false };
    const RevFilterPoint openHigh { minFilterHz, true, false };

    if (! std::isfinite (x))
        return openLow;

    // k counts filter points away from the open end of the travel.
    const auto steps = [] (double v) { return juce::jmin (numFilterSteps, roundHalfEven ((float) v * 8.0f)); };
    const auto lowPassAt = [] (int k) { return RevFilterPoint { STEP_HZ[numFilterSteps - k], false, true }; };
    const auto highPassAt = [] (int k) { return RevFilterPoint { STEP_HZ[k - 1], true, true }; };

    switch (getFilterMode())
    {
        case FilterMode::lowPass:
        {
            const int k = steps (juce::jlimit (0.0, 1.0, (1.0 - x) * 0.5));
            return k <= 0 ? openLow : lowPassAt (k);
        }
        case FilterMode::highPass:
        {
            const int k = steps (juce::jlimit (0.0, 1.0, (x + 1.0) * 0.5));
            return k <= 0 ? openHigh : highPassAt (k);
        }
        case FilterMode::morph:
            break;
    }

    if (std::abs (x) < morphOpenZone)
        return openLow;

    if (x < 0.0)
    {
        const int k = steps (-x);
        return k <= 0 ? openLow : lowPassAt (k);
    }

    const int k = steps (x);
    return k <= 0 ? openHigh : highPassAt (k);
}

juce::String ReverbPanel::revFilterText (const RevFilterPoint& p)
{
    if (! p.active)
        return "OPEN";

    const juce::String kind = p.highPass ? " HP" : " LP";
    if (p.hz >= 1000.0f)
        return juce::String (p.hz / 1000.0f, 1) + "k" + kind;
    return juce::String ((int) p.hz) + " Hz" + kind;
}

void ReverbPanel::showFilterPoint (const RevFilterPoint& p)
{
    revFilterKnob->updateValueLabel();
    revFilterReadout.setText (revFilterText (p), juce::dontSendNotification);
}

// The audio thread takes the targets when it sees outFiltDirty, and switches the filter in only
// with the last exchange, so it never runs a point whose cutoff is still on its way.
void ReverbPanel::applyRevFilterCutoff()
{
    if (revFilterKnob == nullptr)
        return;

    const auto p = computeRevFilterPoint (revFilterKnob->slider.getValue());

    if (! p.active)
    {
        reverb.outFiltEnabled.store (false);
    }
    else
    {
        const bool wasHighPass = reverb.outFiltHighPass.exchange (p.highPass);
        reverb.outFiltDirty.store (true);
        if (wasHighPass != p.highPass)
            reverb.outFiltResetState.store (true);
        reverb.outFiltStepped.store (true);

        const float cutoff = clampSafe (p.hz, minFilterHz, maxFilterHz);
        reverb.outFiltCutoff = cutoff;
        reverb.outFiltAppliedCutoff.store (cutoff);
        reverb.outFiltDirty.store (true);

        if (! reverb.outFiltEnabled.exchange (true))
        {
            reverb.outFiltDirty.store (true);
            reverb.outFiltResetState.store (true);
        }
    }

    showFilterPoint (p);
}

void ReverbPanel::updateRevFilterStepInterval()
{
    if (revFilterKnob == nullptr)
        return;

    double interval = 0.0;
    if (revFilterStepButton.getToggleState())
        interval = getFilterMode() == FilterMode::morph ? 0.125 : 0.25;

    auto& slider = revFilterKnob->slider;
    const double value = slider.getValue();
    slider.setRange (-1.0, 1.0, interval);
    slider.setValue (value, juce::dontSendNotification);
}

// Shows the stored filter: the mode of its type and the point of that mode nearest its cutoff.
// Only the performer's own moves write the filter, so nothing here goes to the engine.
void ReverbPanel::restoreOutputFilter()
{
    if (revFilterQKnob != nullptr)
    {
        float q = reverb.outFiltResonance;
        if (! std::isfinite (q))
            q = defaultFilterQ;
        revFilterQKnob->slider.setValue (q, juce::dontSendNotification);
        revFilterQKnob->updateValueLabel();
        revFilterQReadout.setText (juce::String (revFilterQKnob->slider.getValue(), 2), juce::dontSendNotification);
    }

    if (revFilterKnob == nullptr)
        return;

    if (! reverb.outFiltEnabled.load())
    {
        setFilterMode (FilterMode::morph);
        revFilterKnob->slider.setValue (0.0, juce::dontSendNotification);
        revFilterKnob->updateValueLabel();
        revFilterReadout.setText ("OPEN", juce::dontSendNotification);
        return;
    }

    const bool highPass = reverb.outFiltHighPass.load();
    const float cutoff = clampSafe (reverb.outFiltCutoff, minFilterHz, maxFilterHz);

    // Points k = 0 (the open end) .. 8 of the mode, compared on a log scale.
    const auto pointHz = [highPass] (int k)
    {
        if (k == 0)
            return highPass ? minFilterHz : maxFilterHz;
        return highPass ? STEP_HZ[k - 1] : STEP_HZ[numFilterSteps - k];
    };
    int nearest = 0;
    for (int k = 1; k <= numFilterSteps; ++k)
        if (std::abs (std::log (cutoff / pointHz (k))) < std::abs (std::log (cutoff / pointHz (nearest))))
            nearest = k;

    setFilterMode (highPass ? FilterMode::highPass : FilterMode::lowPass);
    const double position = highPass ? nearest / 4.0 - 1.0 : 1.0 - nearest / 4.0;
    revFilterKnob->slider.setValue (position, juce::dontSendNotification);
    showFilterPoint (computeRevFilterPoint (revFilterKnob->slider.getValue()));
}
