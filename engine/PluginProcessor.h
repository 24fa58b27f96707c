#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <vector>

#include "engine/AudioEngine.h"
#include "engine/BrickwallLimiter.h"
#include "engine/DelayProcessor.h"
#include "engine/DubSirenSynth.h"
#include "engine/MidiLearn.h"
#include "engine/Ramps.h"
#include "engine/ReverbProcessor.h"
#include "engine/SirenData.h"

class HowlgateAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener,
                               public juce::Timer
{
public:
    HowlgateAudioProcessor();
    ~HowlgateAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The session document a state block holds, exactly as setStateInformation takes it; null for
    // a block it refuses (and so leaves unused), with the reason in `whyNot`.
    static std::unique_ptr<juce::XmlElement> readSessionDocument (const void* data, int sizeInBytes, juce::String& whyNot);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // One queued MIDI event for MIDI learn: a controller number, or a note as number + 128.
    struct LearnEvent
    {
        int number = 0;
        int channel = 0;
        int value = 0;
    };

    // A host parameter tied to an engine field.
    struct Bridge
    {
        const char* paramID = nullptr;
        std::function<float()> get;
        std::function<void (float)> set;
        juce::RangedAudioParameter* param = nullptr;
    };

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<bool> stateChanged { false };
    std::atomic<bool> engineDirty { false };
    std::atomic<bool> tempoChanged { false };
    std::atomic<float> uiScale { 1.0f };
    std::atomic<bool> midiActivity { false };

    bool slotsPresent = false;
    SlotSnapshot slots[4];
    // The names on the siren's, the echo's and the reverb's preset screens, kept with the session
    // so that a restored sound is named as it was. Message thread, like the slots.
    juce::String sirenPresetName;
    juce::String delayPresetName;
    juce::String reverbPresetName;

    DubSirenSynth synth;
    DelayProcessor delay;
    ReverbProcessor reverb;
    BrickwallLimiter limiter;
    AudioEngine audioEngine;
    BpmSync bpmSync;

    juce::AudioBuffer<float> sirenBuffer;
    juce::AudioBuffer<float> echoInputBuffer;
    int maxBlockSize = 0;

    Ramp<float> masterGainSmoother { RampSeconds::master };
    Ramp<float> dryGainSmoother { RampSeconds::dryMute };

    MidiLearn midiLearn;

    juce::AbstractFifo learnFifo { 256 };
    LearnEvent learnEvents[256];

    std::atomic<float>* gateParam = nullptr;
    std::atomic<float>* wailFastParam = nullptr;
    std::atomic<float>* wailSlowParam = nullptr;
    std::atomic<float>* riseHoldParam = nullptr;
    std::atomic<float>* diveHoldParam = nullptr;
    std::atomic<float>* crashParam = nullptr;

    bool midiWailFast = false;
    bool midiWailSlow = false;
    bool midiRiseHold = false;
    bool midiDiveHold = false;
    int midiTriggerCount = 0;

    // The merged gate and crash switch as the last merge left them, for their edges; the gate
    // switch alone as the last block left it, for its presses.
    bool prevGateOpen = false;
    bool prevCrashParam = false;
    bool prevGateSwitch = false;

    // The editor's four holds: the pads FAST, SLOW, RISE, DIVE and the keys W, S, R, D.
    std::atomic<bool> uiWailFast { false };
    std::atomic<bool> uiWailSlow { false };
    std::atomic<bool> uiRiseHold { false };
    std::atomic<bool> uiDiveHold { false };
    std::atomic<bool> crashRequest { false };

    enum class UiHold { wailFast, wailSlow, rise, dive };
    static constexpr int numUiHolds = 4;
    // Message thread: holds or lets go one of the editor's holds. A press is also marked, so
    // that a tap let go before the next audio block is still heard.
    void playUiHold (UiHold hold, bool down) noexcept;

    // The shortest time a press of a key or a pad is heard: one tick of the editor's timer,
    // counted in samples the engine plays, so that a tap sounds as long at any block size.
    static constexpr double shortestHoldMs = 33.0;

    int currentProgram = 0;

    // What opening an editor must leave as it found: every engine field the session document
    // holds, the echo freeze and the engine selector. Taken before an editor's panels write their
    // start sound and put back after; putting back stores only the fields that differ, through
    // the same stores and updates the session reader uses, so that what is running (a freeze,
    // the sweep's phase, a held wail) carries on. Message thread.
    struct EngineSnapshot
    {
        std::vector<double> fields;
        bool echoFrozen = false;
        int32_t engine = 0;
    };
    EngineSnapshot takeEngineSnapshot() const;
    void putBackEngineSnapshot (const EngineSnapshot& snapshot);

    // Message thread. Set once a session document has been restored, and once an editor has been
    // opened: from then on the engine holds a sound the performer may have made, which opening an
    // editor must not replace.
    bool sessionRestored = false;
    bool editorOpened = false;
    std::vector<Bridge> bridges;
    std::atomic<bool> syncingToHost { false };
    std::atomic<double> hostBpm { 0.0 };
    double lastHostBpm = 0.0;

private:
    void buildBridges();
    void registerLearnParams();

    // Once per host block: the host's tempo; MIDI, the learn queue, the note map and the
    // control merge; the chain over each sub-block; the meters.
    void readHostTempo();
    void handleMidiAndControls (juce::MidiBuffer& midi);

    // What the performer plays, as the audio thread takes it at the start of a block: whether
    // the editor holds each control, and how many samples its last press (from the editor or
    // a MIDI note) is still heard for.
    struct PlayedControls
    {
        static constexpr int gate = 0;  // the siren panel's holders, or a trigger note
        static constexpr int numSources = 1 + numUiHolds;
        static constexpr int source (UiHold hold) noexcept { return 1 + (int) hold; }
        bool held[numSources] = {};
        int pressLeft[numSources] = {};
        int shortestHoldSamples = 0;  // set by prepareToPlay

        bool holds (int source) const noexcept { return held[source] || pressLeft[source] > 0; }
        // Samples until the first running shortest hold ends; a large number when none runs.
        int samplesToNextEnd() const noexcept;
        // Counts numSamples off the running shortest holds; true when one of them ended.
        bool pass (int numSamples) noexcept;
    };
    PlayedControls played;
    std::atomic<uint32_t> uiHoldPresses { 0 };  // one bit per UiHold
    std::atomic<bool>& uiHoldFlag (UiHold hold) noexcept;

    void takePlayedControls() noexcept;
    void startShortestHold (int noteNumber) noexcept;
    // Holds and gate from every source, written into the voice; called at the start of a block
    // and again where a shortest hold ends inside it.
    void mergeControls() noexcept;
    void renderSubBlock (juce::AudioBuffer<float>& out, int len);
    void storeMeters (const juce::AudioBuffer<float>& buffer, int numSamples);

    // Steps of one sub-block, in the order processBlock runs them. `out` views the output
    // over the sub-block; `len` is its length.
    void reverbSendStep (int len);
    void dryAddStep (juce::AudioBuffer<float>& out, int len);
    void echoInputStep (int len, bool echoOn);
    void echoLoopStep (juce::AudioBuffer<float>& out, int len);
    void reverbStep (juce::AudioBuffer<float>& out, int len);
    void masterGainStep (juce::AudioBuffer<float>& out, int len);
    void limiterStep (juce::AudioBuffer<float>& out, int len);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HowlgateAudioProcessor)
};
