/*
 * Runs the siren voice's gate, setting changes and block render. Message-thread calls write
 * atomics and queue requests, and `applyPendingRequests` takes them on the audio thread before any
 * state is touched. `render` clears the buffer and settles or aims the level ramp. It then takes
 * any engine change and renders the crossfade in pieces of at most `fadePiece` samples; the rest
 * of the block comes from the engine now heard. During a crossfade both engines render from the
 * same saved envelope and level.
 */
#include "engine/DubSirenSynth.h"
#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
// At or below this envelope the processor no longer runs the voice: it is silent.
constexpr float silentEnvelope = 1.0e-5f;

// A value that is not finite counts as 0.7, so the clamp never sees NaN; for example infinity
// gives 0.7 and 5000 gives 1000.
float volumeAsUsed (float volume) noexcept
{
    return dsp::limitTo (dsp::finiteOr (volume, 0.7f), -1000.0f, 1000.0f);
}
} // namespace

void DubSirenSynth::setActive (bool on)
{
    // The exchange returns the previous state, so only a closed-to-open change restarts, never a
    // repeated open.
    const bool was = active.exchange (on);
    if (on && ! was && lfoRetrig.load())
        requestRestart();
}

void DubSirenSynth::holdGate (GateHolder holder, bool held) noexcept
{
    if (! held)
    {
        // Clears only this holder's bit and leaves the gate open; the audio thread closes it once
        // `gateHolders` and its own sources are all clear.
        gateHolders.fetch_and (~(uint32_t) holder);
        return;
    }
    gateHolders.fetch_or (holder);
    gatePress.store (true);
    const bool was = active.exchange (true);
    // The latch restarts only when the gate was closed; either trigger holder restarts even when
    // it was open.
    if (lfoRetrig.load() && (! was || holder != heldByLatch))
        requestRestart();
}

void DubSirenSynth::restartVoice()
{
    const float start = lfoStartPh.load();
    // Keeps the start inside one LFO cycle of 2 units: 2.5 gives 2.0 and -1 gives 0.
    lfoPhase = (start >= 0.0f) ? (start <= 2.0f ? (double) start : 2.0) : 0.0; // NaN lands on 0
    lfo2Phase = 0.0;
    tremPhase = 0.0;
    stepIndex = 0;
    stepCounter = 0;
    sweepPos = 0.0;
    sweepDone = false;
    // The glide starts at the set pitch, so a restarted note does not slide in from the old
    // frequency.
    glideFreq = pitch.load();
    ruRetrigger.store (true);
}

void DubSirenSynth::setEngine (int e)
{
    // Only a real change clears the performance flags; selecting the same engine again keeps them.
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
    // A rate that is zero, negative or not finite falls back to 44100 for the transistor voice,
    // while `sampleRate` keeps the host value unchanged.
    tv.sampleRate = (hostRate > 0.0 && std::isfinite (hostRate)) ? hostRate : 44100.0;
    const double rate = tv.sampleRate;

    for (auto* ramp : { &tv.pitchRamp, &tv.depthRamp, &tv.rateRamp, &tv.widthRamp, &tv.levelRamp, &tv.driveRamp,
                        &tv.rangeRamp, &tv.toneRamp, &tv.squareShare, &tv.chargeShare, &tv.narrowing, &tv.chopping })
        ramp->prepare (rate);

    aimTransistorRamps (true);

    // A one-pole coefficient with a 6 ms time constant; at 48000 Hz it is exp(-1/288), about
    // 0.9965.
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

    volumeRamp.prepare (rate);
    volumeRamp.jumpTo (volumeAsUsed (volume.load()));
    engineFade.jumpTo (engineOf (engine.load()));
    engineFade.prepare (rate);
    for (auto* ramp : { &classicTone, &subLevel, &pitchShare, &filterShare, &levelShare })
        ramp->prepare (rate);
    waveFade.prepare (rate);
    jumpClassicSettings();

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
    volumeRamp.jumpTo (volumeAsUsed (volume.load()));
    engineFade.jumpTo (engineOf (engine.load()));
    jumpClassicSettings();
    sweepPos = 0.0;
    sweepDone = false;
}


void DubSirenSynth::followEngine() noexcept
{
    auto& fade = engineFade;
    const auto wanted = engineOf (engine.load());
    if (wanted == fade.heard)
        return;

    // Written as a negated greater-than, so a NaN envelope also counts as silent and the switch
    // completes at once.
    if (! (envLevel.load() > silentEnvelope))
    {
        fade.jumpTo (wanted);
        return;
    }

    // The engine coming in was not run while the other sounded: what it heard of its settings
    // is the last sound it played, nothing to glide from. One turned round was running.
    if (fade.samplesLeft == 0)
    {
        if (wanted == Engine::transistor)
            aimTransistorRamps (true);
        else
            jumpClassicSettings();
    }
    // Starts a new crossfade or turns a running one round from its current weight.
    fade.moveTo (wanted);
}

void DubSirenSynth::jumpClassicSettings() noexcept
{
    classicTone.jumpTo (dsp::finiteOr (tone.load(), 0.5f));
    waveFade.jumpTo (waveform.load());
    aimClassicSwitches (modDestFlags.load(), subOn.load());
    for (auto* ramp : { &subLevel, &pitchShare, &filterShare, &levelShare })
        ramp->jumpTo (ramp->getTargetValue());
}

void DubSirenSynth::renderEngine (Engine which, float* const* channels, int numChannels, int numSamples)
{
    if (which == Engine::transistor)
        renderTransistor (channels, numChannels, numSamples);
    else
        renderClassic (channels, numChannels, numSamples);
}

void DubSirenSynth::renderFadePiece (float* const* channels, int numChannels, int numSamples)
{
    auto& fade = engineFade;
    const float envelopeBefore = envLevel.load();
    // Both renders advance the shared envelope and level ramp. Both are saved here and restored
    // before the second render, so each engine starts from the same values.
    const auto levelBefore = volumeRamp;

    // Buffers hold `fadePiece` samples; `render` never asks for more in one piece.
    std::fill (fadeOut, fadeOut + numSamples, 0.0f);
    float* out[] = { fadeOut };
    renderEngine (fade.from, out, 1, numSamples);

    envLevel.store (envelopeBefore);
    volumeRamp = levelBefore;
    std::fill (fadeIn, fadeIn + numSamples, 0.0f);
    float* in[] = { fadeIn };
    renderEngine (fade.heard, in, 1, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const float weight = fade.nextWeight();
        // A weight of 0 gives only the engine faded from, and 1 only the engine now heard; 0.25
        // keeps 75% of the old one.
        const float mixed = fadeOut[i] * (1.0f - weight) + fadeIn[i] * weight;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] += mixed;
    }
}

void DubSirenSynth::render (juce::AudioBuffer<float>& sirenBuffer, int numSamples)
{
    applyPendingRequests();
    // Cleared first because every engine render adds into the channels.
    sirenBuffer.clear();

    // Never write past the buffer, whatever length is asked for.
    numSamples = juce::jmin (numSamples, sirenBuffer.getNumSamples());

    // A voice that starts from silence starts at its own level, tone and wave.
    const float volumeNow = volumeAsUsed (volume.load());
    if (envLevel.load() > silentEnvelope)
        volumeRamp.aim (volumeNow);
    else
    {
        volumeRamp.jumpTo (volumeNow);
        jumpClassicSettings();
    }

    followEngine();

    // The voice is one signal, written alike into every channel (as many as there are room for).
    constexpr int maxChannels = 8;
    // Channels past the eighth stay cleared and so are silent.
    const int numChannels = std::min (sirenBuffer.getNumChannels(), maxChannels);
    auto* const* channels = sirenBuffer.getArrayOfWritePointers();
    float* from[maxChannels] {};
    const auto channelsFrom = [&] (int offset) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            from[ch] = channels[ch] + offset;
        return from;
    };

    int done = 0;
    while (engineFade.samplesLeft > 0 && done < numSamples)
    {
        // For example, a 512-sample block with 300 fade samples left renders pieces of 256 and 44.
        // The remaining 212 samples come from the heard engine below.
        const int length = std::min ({ numSamples - done, engineFade.samplesLeft, fadePiece });
        renderFadePiece (channelsFrom (done), numChannels, length);
        done += length;
    }
    if (done < numSamples)
        renderEngine (engineFade.heard, channelsFrom (done), numChannels, numSamples - done);
}
