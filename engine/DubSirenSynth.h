#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <limits>

#include "engine/Ramps.h"

// The siren voice: settings of both engines, the gate, the performance holds and the
// running state of the voice. Settings are written field by field from the message
// thread; the audio thread renders from them and owns the voice state.
//
// Restarts and mode changes asked for on the message thread are handed to the audio
// thread as requests (see applyPendingRequests) so that the phase and step state is
// only ever written by the thread that renders it.
static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
                   && std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
               "the voice's shared fields must be lock-free for the audio thread");

class DubSirenSynth
{
public:
    DubSirenSynth() = default;

    // ---- What the integer settings' numbers mean ----
    // `engine`: the transistor engine, or the classic one for any other value.
    enum class Engine : int32_t { classic = 0, transistor = 1 };
    // `waveform` and `lfoWave`; another value plays the pulse (waveform) or the sine (lfoWave).
    enum class Wave : int32_t { sine = 0, triangle = 1, saw = 2, pulse = 3 };
    // `mode`, the classic pitch mode; another value holds the pitch steady. Modes 2 and 3
    // sound the same.
    enum class PitchMode : int32_t
    {
        steady = 0, manual = 1, lfoSweep = 2, lfoSweepToo = 3,
        fallingSweep = 4, risingSweep = 5, stepSequence = 6, oneShotRise = 7
    };
    // `modDestFlags`: the bits that send the classic LFO to the pitch, the tone filter and the level.
    static constexpr int32_t modToPitch = 1, modToFilter = 2, modToLevel = 4;
    // `ruRoute`, what sweeps the transistor pitch; another value sweeps nothing.
    enum class Route : int32_t { off = 0, square = 1, triangle = 2, both = 3 };

    // ---- Voice state of the classic engine (audio thread) ----
    double sampleRate = 44100.0;
    double oscPhase = 0.0;
    double lfoPhase = 0.0;   // 0 <= phase < 2: one LFO cycle spans 2 units
    double subPhase = 0.0;
    double tremPhase = 0.0;
    float filterBand = 0.0f;
    float filterLow = 0.0f;
    std::atomic<float> envLevel { 0.0f };
    float ampGain = 1.0f;

    // ---- State of both engines (audio thread) ----
    // The level as the output hears it: `volume` reached through a straight ramp, so a level
    // moved while the voice sounds never steps. A voice that starts from silence takes its
    // level at once.
    Ramp<float> volumeRamp { RampSeconds::voice, 0.7f };

    // ---- Classic settings as the sound hears them (audio thread) ----
    // The tone reached through a straight ramp, and the wave through a crossfade, so that
    // neither makes the filter or the oscillator jump while the voice sounds.
    Ramp<float> classicTone { RampSeconds::voice, 0.5f };
    Crossfade<int32_t> waveFade { RampSeconds::quickFade, static_cast<int32_t> (Wave::pulse) };
    // The sub octave's level and the LFO's share of each modulation destination, reached
    // through straight ramps: the SUB switch and the destinations (the panel's buttons, a slot,
    // a preset, a session) never reach the sound in one step.
    static constexpr float subQuietLevel = 0.12f, subFullLevel = 0.35f;
    Ramp<float> subLevel { RampSeconds::voice, subQuietLevel };
    Ramp<float> pitchShare { RampSeconds::voice, 1.0f }, filterShare { RampSeconds::voice, 0.0f },
        levelShare { RampSeconds::voice, 0.0f };
    // Aims the ramps above at the switches as set now (audio thread, once a sample).
    void aimClassicSwitches (int32_t destinations, bool subLoud) noexcept
    {
        subLevel.aim (subLoud ? subFullLevel : subQuietLevel);
        pitchShare.aim ((destinations & modToPitch) != 0 ? 1.0f : 0.0f);
        filterShare.aim ((destinations & modToFilter) != 0 ? 1.0f : 0.0f);
        levelShare.aim ((destinations & modToLevel) != 0 ? 1.0f : 0.0f);
    }

    // ---- Gate and classic settings ----
    std::atomic<bool> active { false };
    std::atomic<bool> dubFxOn { false };
    std::atomic<int32_t> waveform { static_cast<int32_t> (Wave::pulse) };
    std::atomic<int32_t> modDestFlags { modToPitch };  // modToPitch, modToFilter, modToLevel
    std::atomic<int32_t> mode { static_cast<int32_t> (PitchMode::lfoSweep) };
    std::atomic<float> pitch { 280.0f };
    std::atomic<float> volume { 0.7f };
    std::atomic<float> modRate { 0.5f };
    std::atomic<float> modDepth { 24.0f };
    std::atomic<float> tone { 0.5f };
    const float drive = 2.8f;
    std::atomic<float> porta { 0.08f };
    std::atomic<float> tremRate { 0.0f };
    std::atomic<float> tremDepth { 0.0f };
    std::atomic<float> decay { 0.3f };
    std::atomic<bool> subOn { false };
    std::atomic<int32_t> lfoWave { static_cast<int32_t> (Wave::sine) };
    std::atomic<bool> lfo2On { true };
    std::atomic<float> lfo2Rate { 5.0f };
    std::atomic<float> lfo2Depth { 0.0f };
    double lfo2Phase = 0.0;
    std::atomic<bool> lfoRetrig { true };
    std::atomic<float> lfoStartPh { 0.0f };
    std::atomic<bool> bend { false };
    std::atomic<int32_t> engine { static_cast<int32_t> (Engine::transistor) };

    // ---- Transistor settings and performance flags ----
    std::atomic<float> ruPitch { 250.0f };
    std::atomic<float> ruDepth { 17.5f };
    std::atomic<float> ruRate { 1.23f };
    std::atomic<float> ruCharge { 100.0f };
    std::atomic<float> ruFall { 440.0f };
    std::atomic<float> ruPW { 0.5f };
    std::atomic<float> ruTone { 4000.0f };
    std::atomic<float> ruDrive { 0.5f };
    const float ruLevel = 0.8f;
    const float ruWailRange = 24.0f;
    std::atomic<int32_t> ruRoute { static_cast<int32_t> (Route::triangle) };
    std::atomic<bool> wailFast { false };
    std::atomic<bool> wailSlow { false };
    std::atomic<bool> riseHold { false };
    std::atomic<bool> diveHold { false };
    std::atomic<bool> ruGate { false };
    std::atomic<bool> ruRetrigger { false };

    struct TransistorVoice
    {
        Ramp<double> pitchRamp { RampSeconds::voice };
        Ramp<double> depthRamp { RampSeconds::voice };
        Ramp<double> rateRamp { RampSeconds::voice };
        Ramp<double> widthRamp { RampSeconds::voice };
        Ramp<double> levelRamp { RampSeconds::voice };
        Ramp<double> driveRamp { RampSeconds::voice };
        Ramp<double> rangeRamp { RampSeconds::voice };
        Ramp<double> toneRamp { RampSeconds::transistorTone };
        // What the route makes of the sweep, as weights that move in straight lines when the
        // route changes: the share of the smoothed square and of the capacitor in the sweep,
        // how much the sweep narrows the pulse, and how much the gated square chops the level.
        Ramp<double> squareShare { RampSeconds::voice, 0.0 };
        Ramp<double> chargeShare { RampSeconds::voice, 1.0 };
        Ramp<double> narrowing { RampSeconds::voice, 1.0 };
        Ramp<double> chopping { RampSeconds::voice, 0.0 };
        double sampleRate = 44100.0;
        double lfoPhase = 0.0;
        double oscPhase = 0.0;
        double chargeLevel = 0.0;
        double squareLevel = 0.0;
        double wailLevel = 0.0;
        double gateLevel = 0.0;
        double chopLevel = 1.0;
        double bendOctaves = 0.0;
        bool relaxFalling = false;
        double toneState = 0.0;
        double airState = 0.0;
        double prevDriven = 0.0;
        double lowCutState = 0.0;
        double bodyState = 0.0;
        double bodyCoef = 0.0;
        double gateCoef = 0.0;
        double lowCutCoef = 0.999;
        bool lastWailFast = true;
        float freq = 250.0f;
        bool prevHeld = false;

        // Results the render keeps from one block to the next. Each is used only while the
        // exact inputs it was computed from come back, so the numbers never change; NaN
        // keys match nothing.
        struct Cache
        {
            double rate = std::numeric_limits<double>::quiet_NaN();
            double kFast = 0.0, kSlow = 0.0, kSquare = 0.0, kChop = 0.0, kBend = 0.0, kAir = 0.0;
            double fastRelease = 0.0, slowRelease = 0.0;  // the wail's falls per sample
            double fallRate = std::numeric_limits<double>::quiet_NaN();
            double fallMs = std::numeric_limits<double>::quiet_NaN();
            double fallStep = 0.0;  // the capacitor's fall per sample
            double chargeRate = std::numeric_limits<double>::quiet_NaN();
            double chargeMs = std::numeric_limits<double>::quiet_NaN();
            double chargeCoef = 0.0;
            double depth = std::numeric_limits<double>::quiet_NaN(), depthSpan = 0.0;
            double range = std::numeric_limits<double>::quiet_NaN(), rangeSpan = 0.0;
            double toneRate = std::numeric_limits<double>::quiet_NaN();
            double tone = std::numeric_limits<double>::quiet_NaN(), toneCoef = 0.0;
            // The driven pulse's tanh for each sign of the pulse, keyed on the argument's bits:
            // the last two arguments of each sign, the most recently used first.
            struct Driven
            {
                std::uint64_t argBits = 0;
                double tanh = 0.0;
                bool known = false;
            };
            Driven driven[2][2];
        };
        Cache cache;
    };

    TransistorVoice transistor;
    bool ruWasActive = false;

    // ---- The engine switch (audio thread) ----
    // The engine the output hears. A switch while the voice sounds crossfades from the engine
    // heard to the one selected, both rendering, in pieces of at most fadePiece samples; a
    // switch back before the crossfade ends turns it round from where it stands. A switch
    // while the voice is silent is complete at once.
    static constexpr int fadePiece = 256;
    static Engine engineOf (int32_t value) noexcept
    {
        return value == static_cast<int32_t> (Engine::transistor) ? Engine::transistor : Engine::classic;
    }
    Crossfade<Engine> engineFade { RampSeconds::voice, Engine::transistor };

    // ---- Classic pitch state and display values ----
    float manualBend = 0.0f;
    float glideFreq = 280.0f;
    std::atomic<float> currentFreq { 280.0f };
    std::atomic<float> currentLevel { 1.0f };
    int32_t stepIndex = 0;
    int32_t stepCounter = 0;
    double sweepPos = 0.0;
    bool sweepDone = false;

    // The step sequence's fixed notes in Hz, played in this order and round again. The count
    // is a power of two: a step index wraps with a mask.
    static constexpr int numSteps = 8;
    static constexpr float STEP_PITCHES[numSteps] = { 519.0f, 689.0f, 848.0f, 432.0f,
                                                      300.0f, 735.0f, 832.0f, 496.0f };

    // ---- Operations ----

    // Opens or closes the gate. Opening a closed gate with lfoRetrig set restarts the voice;
    // from the message thread that restart is queued for the audio thread.
    void setActive (bool on);

    // ---- What holds the gate from the message thread ----
    // The gate is open while any source holds it. The siren panel holds it with these three;
    // the processor merges them with its own sources (the host's gate switch, MIDI trigger
    // notes, the holds) at the start of every block.
    enum GateHolder : uint32_t
    {
        heldByTrigger = 1,        // the trigger as keys, pads and learned controls play it
        heldByTriggerButton = 2,  // the panel's own TRIGGER button, under the mouse
        heldByLatch = 4           // HOLD latched
    };

    // Message thread. Taking the gate opens it at once (as setActive (true) does) and marks a
    // press, which the audio thread holds for at least the shortest hold however soon the
    // release follows. A press of the trigger (either trigger holder) restarts the voice with
    // lfoRetrig set, also while the gate is open already, as a trigger note does; the latch
    // restarts only a closed gate. Letting go never closes it here: the audio thread closes the
    // gate once no source at all holds it.
    void holdGate (GateHolder holder, bool held) noexcept;

    // Audio thread, at the start of a block: whether a holder holds the gate now, and whether
    // a press came since the last look (taken once).
    bool gateHeldFromPanel() const noexcept { return gateHolders.load() != 0; }
    bool takeGatePress() noexcept
    {
        return gatePress.load (std::memory_order_relaxed) && gatePress.exchange (false);
    }

    // Restart of a note, the one every way of playing the voice goes through: the sweep of
    // both engines starts again from its start (the classic LFOs, tremolo, step sequence,
    // one-shot rise and glide here; the transistor's clock, capacitor, smoothed square and wail
    // through ruRetrigger, which its render takes before its next sample). The oscillators,
    // the filters and the envelope run on, the envelope taking its attack from where it
    // stands: a restart while the voice sounds moves the pitch back to the sweep's start
    // without a step in the output. Writes the audio thread's voice state: call it on the
    // audio thread (or while no audio runs). The message thread uses requestRestart instead.
    void restartVoice();

    // Queues a restart for the audio thread (message thread side).
    void requestRestart() noexcept { restartRequest.store (true); }

    void setEngine (int e);

    // Stores the mode at once; the phase and rise resets that go with it are queued for the
    // audio thread.
    void setMode (int m);

    void prepare (double hostRate);
    void reset();

    // Audio thread: takes the queued requests, each with one exchange so it acts exactly
    // once. render calls it before its first sample and the processor at block start, so
    // a request made while the voice is silent still lands before the next sample.
    // Order of application, fixed:
    //   1. mode reset (lfoPhase, sweepPos, sweepDone)
    //   2. restart (restartVoice)
    // so a restart asked for together with a mode change still starts the LFO at lfoStartPh,
    // whichever was asked for first.
    // The new mode value itself is stored at once by setMode (readers see it at once); a
    // render already running picks it up at its next sample and the reset at its next call.
    void applyPendingRequests() noexcept;

    void render (juce::AudioBuffer<float>& sirenBuffer, int numSamples);

private:
    // The transistor settings as the voice uses them: a value that is not finite counts
    // as the default, and each is kept finite and away from values that would make the
    // voice diverge (a tone cutoff that is not positive, a depth whose pitch factor
    // overflows). Values inside the control ranges pass unchanged. The same struct carries the
    // settings as read.
    struct TransistorTargets
    {
        float pitch, depth, rate, width, drive, tone;
        int32_t route;
    };
    static TransistorTargets transistorTargets (const TransistorTargets& read) noexcept;

    // Points the transistor ramps at the settings as the voice uses them (and at the fixed
    // level and wail range, and the route's shares); with `jump` they are there at once.
    // Returns those settings.
    TransistorTargets aimTransistorRamps (bool jump) noexcept;

    // The settings the ramps were last aimed from, as read (compared by their bits), and the
    // targets they gave.
    TransistorTargets aimedFrom {}, aimedAt {};
    bool rampsAimed = false;

    // Takes a change of the selected engine: starts, turns round or skips the crossfade.
    void followEngine() noexcept;

    // Puts what the classic voice hears of its tone and wave at their settings at once.
    void jumpClassicSettings() noexcept;

    // One engine added into the channels: the classic or the transistor render.
    void renderEngine (Engine which, float* const* channels, int numChannels, int numSamples);
    void renderClassic (float* const* channels, int numChannels, int numSamples);
    void renderTransistor (float* const* channels, int numChannels, int numSamples);

    // Both engines over one piece of the crossfade, each from the same envelope and level.
    void renderFadePiece (float* const* channels, int numChannels, int numSamples);

    // The crossfade's two renders, one channel each.
    float fadeOut[fadePiece] {}, fadeIn[fadePiece] {};

    // The transistor voice before its envelope, added into one chunk of the render.
    void renderTransistorChunk (float* chunk, int length) noexcept;

    std::atomic<uint32_t> gateHolders { 0 };
    std::atomic<bool> gatePress { false };

    std::atomic<bool> restartRequest { false };
    std::atomic<bool> modeResetRequest { false };
};
