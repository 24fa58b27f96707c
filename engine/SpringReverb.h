#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A simulated spring: stretched all-pass stages (the dispersive chirp) inside a feedback
// loop with a tone low-pass, a DC blocker and a slowly wandering delay line, plus a crash
// exciter that injects a band-passed thump and a hiss burst when the spring is kicked.
struct SpringReverbST1
{
    // First-order all-pass whose unit delay is stretched to `stretch` samples:
    // y[n] = a*x[n] + x[n-K] - a*y[n-K]. The rings live in place so a stage owns no memory.
    struct StretchedAllpass
    {
        float xHistory[24] {};
        float yHistory[24] {};
        int index = 0;
        int stretch = 1;
    };

    // Audio thread only, apart from prepare/reset (message thread, never while processing).
    // The crash fields are plain: kicks from other threads go through ReverbProcessor::kick,
    // which the audio thread applies with Tank::kick.
    class Tank
    {
    public:
        std::array<StretchedAllpass, 128> allpasses {};
        std::vector<float> delayLine;
        int writeIndex = 0;
        int lineLength = 0;
        float inHpState = 0.0f;
        float inHpCoef = 0.5f;
        float toneState = 0.0f;
        float toneCoef = 0.5f;
        float blockX1 = 0.0f, blockY1 = 0.0f;
        float blockPole = 0.995f;
        uint32_t modRng = 1;
        float modNoise = 0.0f;
        float modCoef = 0.0001f;
        float bpB0 = 0.0f, bpB2 = 0.0f, bpA1 = 0.0f, bpA2 = 0.0f;
        float bpX1 = 0.0f, bpX2 = 0.0f, bpY1 = 0.0f, bpY2 = 0.0f;
        float crashEnvLong = 0.0f;
        float crashDecayLong = 0.0f;
        float crashEnvShort = 0.0f;
        float crashDecayShort = 0.0f;
        float crashLevel = 0.0f;
        uint32_t crashRng = 22222;
        float hissLp1 = 0.0f;
        float hissLp1Coef = 0.5f;
        float hissLp2 = 0.0f;
        float hissLp2Coef = 0.5f;
        int numStages = 64;
        float delaySamples = 2469.0f;
        float modDepthSamples = 13.0f;
        float feedbackSample = 0.0f;
        double sampleRate = 44100.0;

        // Configures the tank for a rate and clears it (everything but crashRng).
        void prepare (double sampleRate, double delaySeconds, int stages, int stretch, unsigned seed);

        // Clears the signal state; settings, modNoise, modRng and crashRng stay.
        void reset();

        // One sample in, one sample out. Only after prepare.
        float processSample (float in, float drive, float feedback, float allpassCoef,
                             float toneHz, bool saturateInLoop) noexcept;

        // n samples in, n out, with the settings given per sample; the same numbers as n
        // calls of processSample. Only after prepare. Audio thread; allocates nothing.
        void processBlock (const float* in, float* out, int n, const float* drive, const float* feedback,
                           const float* allpassCoef, const float* toneHz, bool saturateInLoop) noexcept;

        // Two tanks that take the same input and settings, as processBlock on each; they go
        // through their stages together when their stretch, ring position and stage count
        // agree. Audio thread; allocates nothing.
        static void processPair (Tank& a, Tank& b, const float* in, float* outA, float* outB, int n,
                                 const float* drive, const float* feedback, const float* allpassCoef,
                                 const float* toneHz, bool saturateInLoop) noexcept;

        // As processPair, except that the stage work of the last samples (at most maxChunk)
        // may wait for a later call: a pass then covers a few short blocks at once. The
        // outputs are the same numbers, since no loop read reaches a slot that a waiting
        // sample will write. Until finishPair, the stages, the tone low-pass, the DC blocker
        // and the delay line stand where the last finished pass left them; the loop reads,
        // the feedback, the input high-pass and the crash are up to date. Audio thread.
        static void streamPair (Tank& a, Tank& b, const float* in, float* outA, float* outB, int n,
                                const float* drive, const float* feedback, const float* allpassCoef,
                                const float* toneHz, bool saturateInLoop) noexcept;

        // Takes the samples waiting in a streamed pair through the stages and into the delay
        // lines. Audio thread; allocates nothing.
        static void finishPair (Tank& a, Tank& b) noexcept;

        // At this point of a streamed pair, the tone low-pass and the DC blocker let go of a
        // state below `floor` (it becomes 0): at once, or where the waiting samples reach this
        // point when they are finished, so the numbers are those of letting go right now.
        static void letWriteTailsGo (Tank& a, Tank& b, float floor) noexcept;

        // Every signal state is zero (delay line, stages, filters, loop feedback), no
        // crash sounds and no sample waits: zero input then gives zero output and leaves
        // all of it as it is.
        bool isSilent() const noexcept;

        // A tail this far down only lives on through flush-to-zero rounding, which can hold
        // the loop in a cycle for ever. When every signal state (delay line, stages, filters,
        // loop feedback) is below `floor` in magnitude and no crash sounds, clears them to
        // exact zeros and returns true; the wander, the positions, the crash filters and the
        // caches stay. Audio thread; allocates nothing.
        bool letTailGo (float floor) noexcept;  // refuses while samples wait

        // What n samples of zero input do to two silent tanks: the wanders, the write
        // positions and the stages' ring positions move on; nothing else changes.
        static void advanceSilentPair (Tank& a, Tank& b, int n) noexcept;

        // The most samples processBlock takes through the stages in one pass.
        static constexpr int maxChunk = 256;

        // For tests and the benchmark: the widest lanes the stage passes may take (16, 8,
        // or anything less for the baseline), so the narrower paths can run on a processor
        // that has the wider ones. Returns whether this build has passes at all. Not while
        // any tank is processing.
        static bool limitPassLanes (int floats) noexcept;

        // Restarts both crash envelopes at 1 with a new level; kicks do not add up.
        // Audio thread (or a tank nobody is processing).
        void kick (float level) noexcept
        {
            crashEnvLong = 1.0f;
            crashEnvShort = 1.0f;
            crashLevel = level;
        }

    private:
        // The pieces of one sample, shared by processSample and processBlock so both do the
        // same arithmetic: the input high-pass, drive and crash noise (x + c, before the
        // feedback is added) and its three parts (the high-pass also follows toneHz, the
        // drive's own tanh is cached); the stages at the current ring position; the tone
        // low-pass, DC blocker and delay write; the modulated read (advances the wander);
        // one step of a wander, giving the clamped loop delay.
        float inputSample (float in, float drive, float toneHz, bool saturateInLoop) noexcept;
        float highPassSample (float in, float toneHz) noexcept;
        float tanhOfDrive (float drive) noexcept;
        float crashSample() noexcept;
        float stagesSample (float x, float allpassCoef) noexcept;
        void writeSample (float y, float coef) noexcept;
        float readSample() noexcept;
        float wanderStep (uint32_t& rng, float& noise) const noexcept;

        // A pass (built with the vector lanes only; the plain build runs every sample
        // through processSample) of one or two tanks, in its stages. streamPass gathers
        // samples into the pass: readPasses does the loop reads of as many of them as can
        // join it (the reads must stay behind the pass's writes; none for a loop of a few
        // samples), takePass their stage input in passA (the drive ahead of the loop,
        // worked out or taken over from a tank in the same state, then the crash and
        // feedback). finishPass takes the waiting samples through the stages of one or two
        // tanks, then the tone, DC blocker and delay write.
        // passesPossible: the stages share stretch and ring position, as prepare and reset
        // leave them.
        bool passesPossible() const noexcept;
        static int readPasses (Tank* const* tanks, int numTanks, float* const* out, int n,
                               const float* highPassIn) noexcept;
        template <int T>
        static int readPassesOf (Tank* const* tanks, float* const* out, int n, const float* highPassIn) noexcept;
        static void takePass (Tank* const* tanks, int numTanks, const float* in, float* const* out, int count,
                              const float* drive, const float* feedback, const float* allpassCoef,
                              const float* toneHz, bool saturateInLoop, bool share, bool highPassed) noexcept;
        static void finishPass (Tank* const* tanks, int numTanks) noexcept;
        static void streamPass (Tank* const* tanks, int numTanks, const float* in, float* const* out, int n,
                                const float* drive, const float* feedback, const float* allpassCoef,
                                const float* toneHz, bool saturateInLoop) noexcept;
        float readAt (int writePos, float delay) const noexcept;
        void readPass (float* out, int count) noexcept;
        void inputPass (const float* in, const float* out, int count, const float* drive, const float* feedback,
                        const float* allpassCoef, const float* toneHz, bool saturateInLoop,
                        const Tank* shareFrom, bool highPassed) noexcept;
        bool sameInputState (const Tank& other) const noexcept;
        void takeDriveFrom (const Tank& other, int count) noexcept;
        void drivePass (const float* in, int count, const float* drive, const float* toneHz,
                        bool highPassed) noexcept;
        void loopInputPass (const float* in, const float* out, int count, const float* drive,
                            const float* feedback, const float* allpassCoef, const float* toneHz,
                            bool saturateInLoop) noexcept;
        static void runStages (Tank* const* tanks, int numTanks, int count) noexcept;
        template <int T>
        static void stagesOf (Tank* const* tanks, int count) noexcept;
        static int rowFloatsFor (int stretch) noexcept;
        static void writePasses (Tank* const* tanks, int numTanks, int count, int ringPos) noexcept;
        void addWriteTailPoint (float floor) noexcept;

        // One pass through the stages is laid out in rows of `stretch` samples, each row
        // padded to a multiple of 8 floats, sample j of the pass at position ring index + j.
        // A sample then depends on the same lane of the row above, so eight lanes go through
        // together, every load matches an earlier store exactly, and row 0 (the values
        // before the pass) is each stage's pair of rings just as they stand. The buffers
        // hold rows 1 on.
        static constexpr int passFloats = 2064;  // ceil((stretch - 1 + maxChunk) / stretch) x padded row, at most
        alignas (32) float passA[passFloats] {};
        alignas (32) float passCoef[passFloats] {};
        float chunkToneCoef[maxChunk] {};
        float chunkDriven[maxChunk] {};
        float chunkDivisor[maxChunk] {};
        float chunkInput[maxChunk] {};  // each sample's stage input, before it goes into the rows
        float chunkDelay[maxChunk] {};       // the loop delay of each sample read in a pass
        float chunkHighPassed[maxChunk] {};  // their input through the high-pass, where readPasses ran it

        // The pass being gathered: how many samples wait in the rows for the stages (their
        // loop reads, stage input and tone coefficients are done), how many floats of the
        // rows are cleared for them, and the points between them where the write side lets
        // go of a faint state (the sample count before each point, with its floor).
        int waiting = 0;
        int rowsCleared = 0;
        int numTailPoints = 0;
        int tailPointAt[maxChunk] {};
        float tailPointFloor[maxChunk] {};

        // Bit-identical shortcuts for work that only changes when its input does.
        float cachedToneHz = -1.0f;
        float cachedDrive = 0.0f;
        float cachedTanhDrive = 0.0f;
    };
};
