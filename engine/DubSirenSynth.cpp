#include "engine/DubSirenSynth.h"
#include "engine/DspHelpers.h"

#include <cmath>

void DubSirenSynth::setActive (bool on)
{
    const bool was = active.exchange (on);
    if (on && ! was && lfoRetrig.load())
        requestRestart();
}

void DubSirenSynth::holdGate (GateHolder holder, bool held) noexcept
{
    if (! held)
    {
        gateHolders.fetch_and (~(uint32_t) holder);
        return;
    }
    gateHolders.fetch_or (holder);
    gatePress.store (true);
    const bool was = active.exchange (true);
    if (lfoRetrig.load() && (! was || holder != heldByLatch))
        requestRestart();
}

void DubSirenSynth::restartVoice()
{
    const float start = lfoStartPh.load();
    lfoPhase = (start >= 0.0f) ? (start <= 2.0f ? (double) start : 2.0) : 0.0; // NaN lands on 0
    lfo2Phase = 0.0;
    tremPhase = 0.0;
    stepIndex = 0;
    stepCounter = 0;
    sweepPos = 0.0;
    sweepDone = false;
    glideFreq = pitch.load();
    ruRetrigger.store (true);
}

void DubSirenSynth::setEngine (int e)
{
    const int previous = engine.exchange (e);
    if (previous != e)
    {
        ruGate.store (false);
        wailFast.store (false);
        wailSlow.store (false);
    }
}

void DubSirenSynth::setMode (int m)
{
    mode.store (m);
    modeResetRequest.store (true);
}

void DubSirenSynth::applyPendingRequests() noexcept
{
    // A request not made costs a plain load; one made is taken with the exchange.
    if (modeResetRequest.load (std::memory_order_relaxed) && modeResetRequest.exchange (false))
    {
        lfoPhase = 0.0;
        sweepPos = 0.0;
        sweepDone = false;
    }

    if (restartRequest.load (std::memory_order_relaxed) && restartRequest.exchange (false))
        restartVoice();
}

void DubSirenSynth::prepare (double hostRate)
{
    sampleRate = hostRate;

    auto& tv = transistor;
    tv.sampleRate = (hostRate > 0.0 && std::isfinite (hostRate)) ? hostRate : 44100.0;
    const double rate = tv.sampleRate;

    // Ramp lengths in whole steps, so 15 ms at 44.1 kHz is 661 steps, not a rounding of it.
    const int shortSteps = (int) std::floor (0.015 * rate);
    for (auto* ramp : { &tv.pitchRamp, &tv.depthRamp, &tv.rateRamp, &tv.widthRamp,
                        &tv.levelRamp, &tv.driveRamp, &tv.rangeRamp })
        ramp->reset (shortSteps);
    tv.toneRamp.reset ((int) std::floor (0.03 * rate));

    aimTransistorRamps (true);

    tv.gateCoef = std::exp (-1.0 / (0.006 * rate));
    tv.lowCutCoef = std::exp (-dsp::twoPi<double> * 450.0 / rate);
    tv.bodyCoef = 1.0 - std::exp (-dsp::twoPi<double> * 200.0 / rate);

    tv.lfoPhase = tv.oscPhase = 0.0;
    tv.chargeLevel = tv.squareLevel = tv.wailLevel = tv.gateLevel = 0.0;
    tv.relaxFalling = false;
    tv.chopLevel = 1.0;
    tv.bendOctaves = 0.0;
    tv.toneState = tv.airState = tv.prevDriven = tv.lowCutState = tv.bodyState = 0.0;
    tv.lastWailFast = true;
    tv.prevHeld = false;

    oscPhase = 0.0;
    lfoPhase = 0.0;
    glideFreq = pitch.load();
    subPhase = 0.0;
    filterBand = 0.0f;
    filterLow = 0.0f;
}

void DubSirenSynth::reset()
{
    oscPhase = lfoPhase = subPhase = tremPhase = 0.0;
    ruRetrigger.store (true);
    glideFreq = pitch.load();
    stepIndex = stepCounter = 0;
    filterBand = filterLow = 0.0f;
    envLevel.store (0.0f);
    ampGain = 1.0f;
    sweepPos = 0.0;
    sweepDone = false;
}

void DubSirenSynth::render (juce::AudioBuffer<float>& sirenBuffer, int numSamples)
{
    applyPendingRequests();
    sirenBuffer.clear();

    // Never write past the buffer, whatever length is asked for.
    numSamples = juce::jmin (numSamples, sirenBuffer.getNumSamples());

    if (static_cast<Engine> (engine.load()) == Engine::transistor)
        renderTransistor (sirenBuffer, numSamples);
    else
        renderClassic (sirenBuffer, numSamples);
}
