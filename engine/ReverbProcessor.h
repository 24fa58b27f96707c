#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>

#include "engine/DspHelpers.h"
#include "engine/Ramps.h"
#include "engine/SpringReverb.h"

// Spring reverb path: the siren's send, input bands, two spring tanks, width, wet level
// and the resonant output filter.
//
// Threads: the audio thread runs takeSirenSend() and process(); the message thread writes
// the settings (atomics where the audio thread reads them) and calls prepare()/release()
// while no audio runs. Crash kicks from either thread go through kick().
class ReverbProcessor
{
public:
    struct OnePole
    {
        float state = 0.0f;
        float coef = 0.5f;

        float step (float x) noexcept { state += (x - state) * coef; return state; }
    };

    SpringReverbST1::Tank tankA, tankB;
    OnePole shapeHiA, shapeHiB, shapeLoA, shapeLoB;
    double tankSampleRate = 44100.0;
    bool prepared = false;
    int tankStretch = 5;
    // The tank controls start as the writers derive them from roomSize, damping, width and
    // dispersion below, so that a fresh reverb sounds the same after its own session is read back.
    double tankSpread = 0.02 + 0.02 * 1.0;
    std::atomic<float> dwell { 0.25f };
    std::atomic<float> tankDispersion { 0.62f / 0.9f };
    std::atomic<float> tankDecay { 0.92f };
    std::atomic<float> tankTone { 1.0f - 0.18f };
    std::atomic<float> tankWidth { 1.0f };
    std::atomic<float> kickLevel { 1.0f };
    Ramp<float> dwellSmoother { RampSeconds::effects };
    Ramp<float> decaySmoother { RampSeconds::effects };
    Ramp<float> toneSmoother { RampSeconds::effects };
    Ramp<float> dispersionSmoother { RampSeconds::effects };
    juce::AudioBuffer<float> inputBuffer;
    float dispersion = 0.62f;
    std::atomic<float> meterLevel { 0.0f };
    juce::AudioBuffer<float> wetBuffer;
    double sampleRate = 44100.0;
    std::atomic<float> roomSize { 0.92f };
    std::atomic<float> damping { 0.18f };
    std::atomic<float> wetLevel { 0.8f };
    Ramp<float> wetSmoother { RampSeconds::voice };
    std::atomic<float> width { 1.0f };
    Ramp<float> widthSmoother { RampSeconds::effects, 1.0f };
    std::atomic<bool> freeze { false };
    std::atomic<bool> enabled { true };
    std::atomic<bool> send1 { false }, send2 { false };
    juce::AudioBuffer<float> sendBuffer;
    std::atomic<bool> sendPending { false };
    using OutputSection = dsp::BiquadSection;
    OutputSection outFilterL, outFilterR;
    float outFiltCutoff = 20000.0f;
    float outFiltResonance = 0.707f;
    float outFiltCurrentCutoff = 20000.0f;
    float outFiltCurrentResonance = 0.707f;
    double outFiltSampleRate = 44100.0;
    std::atomic<bool> outFiltEnabled { false };
    std::atomic<bool> outFiltHighPass { false };
    std::atomic<bool> outFiltDirty { false };
    std::atomic<bool> outFiltResetState { false };
    std::atomic<bool> outFiltStepped { false };
    std::atomic<float> outFiltAppliedCutoff { 20000.0f };
    std::atomic<float> outFiltAppliedResonance { 0.707f };
    std::atomic<bool> bandLow { false }, bandMid { true }, bandTop { true };
    std::atomic<bool> bandHpOn { true };
    std::atomic<bool> bandLpOn { false };
    std::atomic<float> bandHpFreq { 200.0f };
    std::atomic<float> bandLpFreq { 4000.0f };
    std::atomic<bool> bandAllOff { false };

    // The input bands as the audio thread runs them: a leaky high-pass, then a one-pole
    // low-pass, each on while its switch is; settings taken from the atomics each sub-block.
    struct InputBands
    {
        bool allOff = false, hpOn = false, lpOn = false;
        float hpK = 0.0f, lpG = 0.0f;
        float hpState = 0.0f, lpState = 0.0f;

        float step (float x) noexcept;
    };
    InputBands inputBands;

    // A crash request: set by kick() on any thread, taken by the audio thread with an
    // exchange at the start of its next reverb step and applied to tankA, then tankB.
    std::atomic<bool> crashKickPending { false };
    std::atomic<float> crashKickLevel { 0.0f };

    // Derives the input band filter from bandLow, bandMid and bandTop. Every writer of a
    // band switch calls it after the write.
    void updateBandFilter() noexcept
    {
        const bool lo = bandLow.load(), mid = bandMid.load(), top = bandTop.load();
        bandAllOff.store (! lo && ! mid && ! top);

        if (! lo && (mid || top))
        {
            bandHpOn.store (true);
            bandHpFreq.store (mid ? 200.0f : 4000.0f);
        }
        else
        {
            bandHpOn.store (false);
        }

        if ((lo || mid) && ! top)
        {
            bandLpOn.store (true);
            bandLpFreq.store (mid ? 4000.0f : 200.0f);
        }
        else
        {
            bandLpOn.store (false);
        }
    }

    // Kicks both springs: crashLevel = kickLevel x intensity, both envelopes back to 1.
    // Callable from the message thread and the audio thread; the audio thread applies it
    // before the next reverb sample. Two kicks before that sample count as the later one.
    void kick (float intensity) noexcept;

    // Message thread, no audio running: sizes the buffers to maxBlockSize and prepares the tanks.
    void prepare (double sampleRate, int maxBlockSize);

    // Message thread, no audio running: back to rest without freeing memory.
    void release();

    // Audio thread, right after the voice render: adds the siren's send (level > 0.01).
    void takeSirenSend (const juce::AudioBuffer<float>& siren, int numSamples, float sendLevel) noexcept;

    // Audio thread, once per sub-block: adds the reverb into `out` (numSamples long).
    void process (juce::AudioBuffer<float>& out, int numSamples) noexcept;

    // The level the springs are heard at: wetLevel while the reverb is on, nothing while it is
    // off. Switched off, the springs run on until that level has faded out (audio thread).
    float heardWetTarget() const noexcept;
    bool stillHeard() const noexcept { return wetSmoother.isSmoothing() || wetSmoother.getCurrentValue() != 0.0f; }

private:
    void applyPendingKick() noexcept;

    // The stages of process, in order: the input through the bands, the two springs and
    // their shaping and saturation (ramps only, when quiet), width and wet level, the
    // output filter with its glide, the mix into the output with its peak, and the tails
    // let go; the send is consumed last.
    void takeInput (const juce::AudioBuffer<float>& out, int n, float share) noexcept;
    void runSprings (int n, bool quiet) noexcept;
    void renderSprings (int n, bool settledControls) noexcept;
    void applyWidthAndLevel (int numOut, int n, bool quiet) noexcept;
    void runOutputFilter (int n, bool quiet) noexcept;
    // The output filter's settings as one block reads them, at its start.
    struct FilterTargets
    {
        bool highPass, stepped;
        float cutoff, q;
    };
    void takeOutputFilterRequests() noexcept;
    void meetOutputFilterTargets (const FilterTargets&) noexcept;
    void glideOutputFilter (const FilterTargets&) noexcept;
    float mixIntoOutput (juce::AudioBuffer<float>& out, int n) const noexcept;
    void letTailsGo() noexcept;
    void consumeSend() noexcept;

    // Whether this sub-block can skip the springs: they and every filter around them are
    // at zero, no crash sounds and nothing comes in (see process).
    bool restsThisBlock (const juce::AudioBuffer<float>& out, int n, float share) const noexcept;

    // Both tanks were found silent after the last sub-block that ran them (quiet
    // sub-blocks keep them so).
    bool tanksSilent = false;

    // How many samples the springs have put out nothing above the tail floor, since they
    // last rose above it or last rested (held at springsLetGoAfter); once that is long
    // enough, a tank whose state is all below the floor as well lets go of it.
    int springsFaintFor = 0;
    int springsLetGoAfter = 0;

    void rebuildOutputFilter() noexcept;

    // The output filter is switched in and out, and from one design to an unrelated one (its
    // type, a detent's or a request's jump, a fresh history), through crossfades: `filterIn`
    // from the springs as they are to the filtered springs, `filterSwitch` from the filter as it
    // was (kept in `fadingFilter`, its coefficients and state at the switch) to the filter as it
    // is. `unfiltered` holds the springs before the filter while a crossfade runs.
    Ramp<float> filterIn { RampSeconds::effects, 0.0f }, filterSwitch { RampSeconds::effects, 1.0f };
    OutputSection fadingFilterL, fadingFilterR;
    float fadingDivisor = 1.0f;
    juce::AudioBuffer<float> unfiltered, fadingOut;
    void startFilterSwitch() noexcept;
    void crossfadeOutputFilter (int n) noexcept;

    // What the output filter's coefficients were last designed from: the glide holds still
    // most of the time, and the same inputs design the same numbers.
    bool outFiltDesignValid = false;
    bool outFiltDesignedHighPass = false;
    float outFiltDesignedCutoff = 0.0f;
    float outFiltDesignedQ = 0.0f;
    double outFiltDesignedRate = 0.0;

    // The type the filter runs, and the requests taken but not yet met (they wait while a
    // switch's crossfade runs).
    bool outFiltRunHighPass = false;
    bool outFiltJumpPending = false, outFiltFreshHistoryPending = false;
};
