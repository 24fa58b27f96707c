#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/DspHelpers.h"
#include "engine/Ramps.h"

// Tape echo: two 4-second stereo rings with tape head filters, wow, flutter and drive.
//
// Settings are written on the message thread (panels, host bridges, learn targets, session
// reader) and read by the audio thread, so every shared scalar is atomic. Filter coefficients
// are designed on the message thread and published as raw values; the audio thread copies
// them into the filters' own storage at the start of a sub-block (applyPendingCoefficients).
class DelayProcessor
{
public:
    using Filter = dsp::BiquadSection;

    DelayProcessor();

    // ---- record -------------------------------------------------------------------------
    juce::AudioBuffer<float> delayLine;   // tape loop, 2 x bufferLength
    juce::AudioBuffer<float> inputLine;   // pending echo input at the ring positions the loop writes next
    juce::Random random;                  // sample-and-hold steps

    Filter hpFilter[2];      // band high-pass (echo input)
    Filter lpFilter[2];      // band low-pass (echo input)
    Filter dampFilter[2];    // damping low-pass (loop)
    Filter tapeLPFilter[2];  // tape head low-pass (loop)
    Filter tapeHPFilter[2];  // tape head high-pass, fixed 80 Hz (loop)

    int writePos = 0;
    int bufferLength = 1;
    double sampleRate = 44100.0;
    double wowPhase = 0.0;
    double flutterPhase = 0.0;
    std::atomic<float> meterLevel { 0.0f };

    std::atomic<float> wowRate { 0.5f };        // Hz, 0 .. 3
    std::atomic<float> wowDepth { 0.4f };       // ms, 0 .. 2
    std::atomic<float> flutterRate { 6.0f };    // Hz, 0 .. 15
    std::atomic<float> flutterDepth { 0.08f };  // ms, 0 .. 0.5
    std::atomic<float> saturation { 1.5f };     // tape drive, 0 .. 4
    std::atomic<float> tapeLPFreq { 4500.0f };  // Hz, 1000 .. 20000

    std::atomic<float> delayMs { 375.0f };      // ms, 1 .. 2000
    std::atomic<float> feedback { 0.31f };      // 0 .. 1.15
    std::atomic<float> feedbackRamp { 0.05f };  // seconds
    Ramp<float> feedbackSmoother { RampSeconds::master };
    float appliedFeedbackRamp = 0.05f;
    Ramp<float> inputGain { RampSeconds::quickFade };
    // The heard echo's level (mix x output, trimmed while frozen, 0 while the echo is off) and
    // the send staged onto the tape, each moving to a new setting over a ramp (audio thread).
    // The first block after prepare or reset takes them as they are set.
    Ramp<float> heardLevel { RampSeconds::effects };
    Ramp<float> sendLevel { RampSeconds::effects };
    // The running loop limiter's form: its tanh (true) while the loop gain is above the line
    // where the loop would grow, its clamp (false) below. The two give a loud sample other
    // values, so when the gain crosses the line (any feedback move, a throw, a freeze let go)
    // the limiter crossfades from one form to the other instead of switching in one sample
    // (audio thread; prepare takes the form of the feedback as it is set).
    Crossfade<bool> limiterForm { RampSeconds::effects, false };
    std::atomic<float> mix { 1.0f };
    std::atomic<bool> freeze { false };

    std::atomic<bool> sandHOn { false };
    std::atomic<float> sandHRate { 2.0f };      // Hz, 0.1 .. 20
    std::atomic<float> sandHDepth { 100.0f };   // ms, 0 .. 500
    double sandHPhase = 0.0;

    std::atomic<float> damp { 0.0f };           // 0 .. 1
    // The input bands start as the echo panel shows them (LOW off, MID and HIGH on), and the
    // filter fields start as updateBandFilter derives them from those bands, so a fresh echo
    // plays what the panel shows and sounds the same after its own session is read back.
    std::atomic<float> hpFreq { 200.0f };
    std::atomic<bool> hpOn { true };
    std::atomic<float> lpFreq { 20000.0f };
    std::atomic<bool> lpOn { false };
    std::atomic<bool> bandLow { false };
    std::atomic<bool> bandMid { true };
    std::atomic<bool> bandTop { true };
    const float crossoverLow = 200.0f;
    const float crossoverHigh = 4500.0f;
    std::atomic<bool> send1 { false };
    std::atomic<bool> send2 { false };
    std::atomic<bool> enabled { true };
    std::atomic<float> output { 1.0f };

    std::atomic<int> delaySamples { 0 };
    float smoothedDelay = 0.0f;
    std::atomic<int> sandHSamples { 0 };

    // ---- operations (message thread unless noted) ---------------------------------------
    void updateHP();
    void updateLP();
    void updateDamp();
    void updateTapeFilters();
    void updateBandFilter();

    void setDelayMs (float ms);
    void setFeedback (float fb);

    // The echo switch as the performer sets it (the panel's ON button, a preset, the session).
    // During a throw this is the setting from then on, whatever the throw switched on.
    void setEnabled (bool on);

    // SPIN's dub throw. While it is held the loop runs at throwFeedback, with the echo switched
    // on (the compact strip's ON button does that, after beginThrow); letting go glides back,
    // over throwReleaseRamp seconds, to the performer's feedback, and leaves the echo on.
    //
    // The throw is playing, not a setting. What the performer sets while it is held, through
    // setFeedback (the FEEDBACK knob, an echo preset, the host parameter, a learned controller,
    // a loaded session) or setEnabled, is the setting: the loop stays thrown, and the release
    // returns to it. performerFeedback() and performerEchoOn() are what every writer (the
    // session, the host parameter, an echo preset) keeps meanwhile. A second begin while one is
    // held (a key and a pad together) changes nothing.
    static constexpr float throwFeedback = 1.1f;
    static constexpr float throwRamp = 0.05f;  // the rise: the quick ramp of any feedback move
    static constexpr float throwReleaseRamp = 1.6f;
    void beginThrow();
    void endThrow();
    bool throwHeld() const noexcept { return throwing.load(); }
    // The shortest time a throw is played, in samples: a throw let go before the audio thread's
    // next block still throws the loop for that long from that block, as a tap on any pad is
    // heard. Set while the audio is stopped (the processor hands its shortest hold over).
    void setShortestThrow (int samples) noexcept { shortestThrowSamples = juce::jmax (0, samples); }
    float performerFeedback() const noexcept { return throwing.load() ? feedbackSet.load() : feedback.load(); }
    bool performerEchoOn() const noexcept { return enabled.load() && ! (throwing.load() && echoOnForThrow.load()); }

    // The one conversion of milliseconds to ring samples, used by every caller:
    // truncated, at most bufferLength - 1, and 1 when not positive (0 before prepare).
    int msToSamples (double ms) const noexcept;

    // Cutoff of the damping low-pass for the current tapeLPFreq and damp.
    float dampCutoff() const noexcept;

    void prepare (double sampleRate);  // audio callback stopped
    void reset();                      // audio callback stopped

    // ---- audio thread -------------------------------------------------------------------
    // Takes coefficient sets published since the last call, and the band and damping
    // switches, as the targets the filters move to. Until the first sub-block after prepare or
    // reset (coefficientsStarted) a target is taken as it is; after it, the filters move to it
    // over the effects' ramp length, so a new tone or band never reaches the sound in one step.
    void applyPendingCoefficients() noexcept
    {
        // Most calls find every filter where the last call left it: nothing new published and
        // no switch moved.
        if (! coefficientsSettled || anyNewSet() || switchedOut (hpPair) != switchedOutNow (hpPair)
            || switchedOut (lpPair) != switchedOutNow (lpPair) || switchedOut (dampPair) != switchedOutNow (dampPair))
            takePendingCoefficients();
    }

    // A filter pair's coefficients, each of the five on a straight line from where they were
    // to the target, one step a sample. The stable region of (a1, a2) is a triangle, so every
    // point on the line between two stable sections is stable; and a low-pass's unity gain at
    // DC, or a high-pass's zero, holds all along it. A switched-out filter moves to the
    // pass-through and, once there, is left out of the sound.
    enum Pair { hpPair, lpPair, dampPair, tapeLPPair, tapeHPPair, numPairs };
    struct CoefficientGlide
    {
        std::array<float, 5> designed { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };  // the last set published
        std::array<float, 5> from {}, to { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        int left = 0, length = 0;  // samples still to go, of how many
        bool switchedOut = false;  // `to` is the pass-through of a filter switched out

        bool moving() const noexcept { return left > 0; }
        // Whether the filter acts on the sound: it moves, or it is switched in.
        bool acts() const noexcept { return left > 0 || ! switchedOut; }
        // `samples` steps on, writing where that leaves the coefficients.
        void advance (int samples, float* coefficients) noexcept;
    };
    CoefficientGlide glides[numPairs];
    bool coefficientsStarted = false;
    // Since the last call that looked at every pair: no glide moves and every filter switched
    // out holds nothing, so until a set or a switch changes there is nothing to do.
    bool coefficientsSettled = false;
    // One sample's step of a pair's glide, into the pair's coefficients (nothing once settled).
    void stepGlide (int pair) noexcept;
    bool filterActs (int pair) const noexcept { return glides[pair].acts(); }
    // The damping setting above which its low-pass is switched into the loop.
    static constexpr float dampOnAbove = 0.01f;

    // Echo input: filters the two channels through the selected band and stages them,
    // scaled by send, at the ring positions the next numSamples loop steps write.
    void stageInput (const float* left, const float* right, int numSamples, float send) noexcept;

    // Echo loop over numSamples, adding the heard echo into `out` from sample `startSample`.
    void processLoop (juce::AudioBuffer<float>& out, int startSample, int numSamples) noexcept;

    // Whether the loop still has to run while the echo is switched off: its heard level has
    // not yet faded out (audio thread).
    bool stillHeard() const noexcept { return heardLevel.isSmoothing() || heardLevel.getCurrentValue() != 0.0f; }

    // The soft curve shared by the drive, the frozen limiter and the heard clip.
    static float curveP (float u) noexcept;
    // Loop limiter while frozen.
    static float limitFrozen (float l) noexcept;
    // (float) std::sin (x[i]) for n arguments, the library's float exactly, eight at a time
    // with AVX-512, four with AVX, two without (the wow and flutter of a span).
    static void sinToFloat (const double* x, float* out, int n) noexcept;

private:
    // A lock-free mailbox for one pair's normalised coefficients (b0, b1, b2, a1, a2).
    // One writer (message thread) and one reader (audio thread); the reader skips a set
    // caught mid-write and takes it at its next call.
    struct CoefficientMailbox
    {
        std::atomic<uint32_t> sequence { 0 };
        std::array<std::atomic<float>, 5> values {};
        uint32_t taken = 0;  // audio thread

        void publish (const std::array<float, 6>& raw) noexcept;
        bool hasNewSet() const noexcept;  // a cheap first look; take decides
        bool take (float* dest) noexcept;
    };

    CoefficientMailbox mailboxes[numPairs];

    bool anyNewSet() const noexcept
    {
        bool any = false;
        for (const auto& mailbox : mailboxes)
            any |= mailbox.hasNewSet();
        return any;
    }
    // Whether a pair's filter is switched out: as the glide last took it, and as set now.
    bool switchedOut (int pair) const noexcept { return glides[pair].switchedOut; }
    bool switchedOutNow (int pair) const noexcept;
    void takePendingCoefficients() noexcept;

    // The throw's state (message thread, like every caller of the operations above): whether
    // one is held, the feedback the performer has set meanwhile, and whether the echo is on
    // only because the throw switched it on.
    std::atomic<bool> throwing { false };
    std::atomic<float> feedbackSet { 0.0f };
    std::atomic<bool> echoOnForThrow { false };
    // A throw's press, marked by beginThrow and taken by the audio thread, which then holds the
    // loop thrown for throwPressLeft more samples whatever the release did meanwhile.
    std::atomic<bool> throwPressed { false };
    int throwPressLeft = 0;
    int shortestThrowSamples = 0;

    // Loop writes in a row that were zeros, up to bufferLength, which means the whole tape
    // and input ring hold zeros; any staged input starts the count again.
    int silentWrites = 0;

    // The wow, flutter and sample-and-hold clocks' phase steps per sample and the rates they
    // were worked out from (audio thread; a sample rate of 0 marks them not yet worked out).
    struct ClockSteps
    {
        float wowRate = 0.0f, flutterRate = 0.0f, holdRate = 0.0f;
        double sampleRate = 0.0;
        double wow = 0.0, flutter = 0.0, hold = 0.0;
    };
    ClockSteps clockSteps;

    // ---- the echo loop's stages (DelayProcessor.cpp), in the order processLoop runs them ----
    static constexpr int maxSpan = 128;  // samples whose read positions are planned at once
    struct LoopSettings;  // the loop's level and colour settings for a sub-block
    struct TapeMotion;    // the read head's modulation settings and the sample-and-hold's time
    struct TapeClocks;    // the clocks' phases and the echo time, in locals while they step
    struct SpanPlan;      // where each sample of a span reads, and its loop and input gains
    struct Rings;         // the tape ring and the staged input ring, both channels
    struct HeadFilters;   // one channel's loop filters, in locals for a block
    struct Pass;          // samples that read, colour, drive, limit and write in one go
    struct InputBand;     // the echo input's band filters, in locals while they stage a block

    void stageRampedInput (const float* left, const float* right, int numSamples) noexcept;
    bool loopCanRun (int numSamples) const noexcept;
    void retargetRamps (bool frozen, int numSamples) noexcept;
    LoopSettings readLoopSettings (bool frozen) const noexcept;
    const ClockSteps& clockStepsFor (float wow, float flutter, float hold) noexcept;
    TapeMotion readTapeMotion() noexcept;
    bool loopIsQuiet (float* const heardOut[2], int numSamples, bool dampOn) const noexcept;
    void skipQuietSamples (TapeMotion& motion, int numSamples) noexcept;
    float nextTanhShare (float gain) noexcept;
    float runLoop (const LoopSettings& settings, TapeMotion& motion, float* const heardOut[2], int numSamples) noexcept;
    TapeClocks readClocks() const noexcept;
    void keepClocks (const TapeClocks& clocks) noexcept;
    static void stepModulationClocks (TapeClocks& clocks, const TapeMotion& motion) noexcept;
    void stepHoldClock (TapeClocks& clocks, TapeMotion& motion) noexcept;
    int drawHeldSamples (float centreMs, float spreadMs) noexcept;
    float nextEchoTime (TapeClocks& clocks, TapeMotion& motion) noexcept;
    void planSpan (TapeMotion& motion, SpanPlan& plan) noexcept;
    void planLimiterForm (SpanPlan& plan, bool gainStands) noexcept;
    static void placeReads (SpanPlan& plan, const float* echoTime, const float* wobble, int length) noexcept;
    static int passLength (const SpanPlan& plan, int passStart, int length) noexcept;
    static void markFreeze (const SpanPlan& plan, Pass& pass) noexcept;
    static void readAndColour (const Rings& rings, const SpanPlan& plan, HeadFilters* filters,
                               const LoopSettings& settings, Pass& pass) noexcept;
    void readAndColourMoving (const Rings& rings, const SpanPlan& plan, HeadFilters* filters,
                              const LoopSettings& settings, Pass& pass) noexcept;
    static void takeGains (const SpanPlan& plan, Pass& pass) noexcept;
    void stepHeadGlides (HeadFilters& left, HeadFilters& right) noexcept;
    bool headFiltersMove() const noexcept;
    void advanceHeadGlides (int numSamples) noexcept;
    float* pairCoefficients (int pair) noexcept;
    static void saturateLoop (Pass& pass, const LoopSettings& settings) noexcept;
    static float limitAndHear (Pass& pass, const LoopSettings& settings) noexcept;
    void writeBack (const Rings& rings, const Pass& pass, int firstSlot) noexcept;
    static void addHeard (const Pass& pass, float* const heardOut[2], int offset) noexcept;
    void endFilterTails() noexcept;

    Filter* pairFilters (int pair) noexcept;
    float limitCutoff (float hz) const noexcept;
    void clearFilterStates() noexcept;

    JUCE_DECLARE_NON_COPYABLE (DelayProcessor)
};

inline void DelayProcessor::beginThrow()
{
    if (throwing.load())
        return;
    feedbackSet.store (feedback.load());
    echoOnForThrow.store (! enabled.load());
    throwing.store (true);
    throwPressed.store (true);
    // What setFeedback (throwFeedback) does outside a throw: the ramp first, as everywhere.
    feedbackRamp.store (throwRamp);
    feedback.store (throwFeedback);
}

inline void DelayProcessor::endThrow()
{
    if (! throwing.load())
        return;
    // The ramp goes first, so the audio thread never takes the pull-back with the quick glide.
    feedbackRamp.store (throwReleaseRamp);
    feedback.store (feedbackSet.load());
    // The echo the throw switched on stays on: from here it is the performer's.
    echoOnForThrow.store (false);
    throwing.store (false);
}
