#include <gtest/gtest.h>

#include "engine/Ramps.h"
#include "support/AllocationCounter.h"
#include "support/SessionBlocks.h"
#include "support/LimiterRelease.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Plays the processor hard from two threads at once, with fixed seeds: an audio thread renders
// blocks of random length carrying random MIDI (notes of the whole map, controllers, clock,
// program changes, pitch bend, bursts that overflow the learn queue) while the message thread
// runs the processor's timer, moves host parameters, switches host programs, arms MIDI learn,
// presses the editor's pads, changes the host tempo, saves, and loads valid, truncated and
// mutated session documents (some carrying learned controller mappings). Every block must
// allocate nothing, every sample must be finite and never above the highest ceiling the limiter
// can have had in force, and the audio thread must never stall.
//
// The amount of audio per case is TOLVANE_SOAK_SECONDS (default 20 s), so a longer soak is
// one environment variable away; the default keeps the whole test to seconds in a Release
// build and under a minute under ThreadSanitizer. TOLVANE_SOAK_PAUSE_US sets the message
// thread's rest between actions (default 200 us); 0 crowds many more loads into each block.
namespace
{
using testsupport::AllocationCounter;

// A host play head whose tempo the message thread moves while the audio thread reads it.
class MovingPlayHead : public juce::AudioPlayHead
{
public:
    std::atomic<double> bpm { 120.0 };
    std::atomic<bool> reportsTempo { true };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (reportsTempo.load())
            info.setBpm (bpm.load());
        return info;
    }
};

struct Case
{
    const char* name;
    double rate;
    int preparedBlock;
    int maxHostBlock;  // host blocks are 1 .. this many samples long
    unsigned seed;
};

double soakSeconds()
{
    if (const char* s = std::getenv ("TOLVANE_SOAK_SECONDS"))
    {
        const double v = std::atof (s);
        if (v > 0.0)
            return v;
    }
    return 20.0;
}

// Microseconds the message thread rests between two actions (TOLVANE_SOAK_PAUSE_US, default
// 200); 0 packs far more loads and moves into each second of audio.
int soakPause()
{
    if (const char* s = std::getenv ("TOLVANE_SOAK_PAUSE_US"))
        return std::max (0, std::atoi (s));
    return 200;
}

const char* const kLearnTargets[] = { "sirenVol", "dlySend", "rvbSend", "kv2Pitch", "kv2Speed", "kv2Depth",
                                      "echoTime", "echoFb", "echoWet", "spDecay", "spMix", "gate",
                                      "wailFast", "wailSlow", "riseHold", "diveHold", "crash", "kv2Charge",
                                      "kv2Fall", "kv2Shape", "kv2Tone", "kv2Drive", "kv2Decay", "inf", "mute" };

// Valid documents: sessions saved from processors set up in different ways, several of them
// with learned controller mappings on the controllers the audio thread plays.
std::vector<juce::MemoryBlock> validDocuments (std::mt19937& rng)
{
    std::vector<juce::MemoryBlock> docs;
    for (int d = 0; d < 6; ++d)
    {
        auto p = std::make_unique<HowlgateAudioProcessor>();
        p->stopTimer();
        p->prepareToPlay (48000.0, 256);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);

        p->setCurrentProgram (1 + (int) (rng() % 27));
        p->delay.setDelayMs (1.0f + 1999.0f * u (rng));
        p->delay.setFeedback (1.15f * u (rng));
        p->delay.sandHOn = (d % 2) == 0;
        p->delay.freeze = d == 3;
        p->reverb.tankDecay = u (rng);
        p->reverb.dwell = u (rng);
        p->reverb.outFiltEnabled = (d % 3) != 0;
        p->reverb.outFiltHighPass = d == 4;
        p->reverb.outFiltCutoff = 38.0f + 19000.0f * u (rng);
        p->reverb.outFiltResonance = 0.1f + 9.9f * u (rng);
        p->limiter.ceiling = 0.3f + 0.7f * u (rng);
        p->limiter.attackMs = 0.1f + 10.0f * u (rng);
        testsupport::setLimiterRelease (p->limiter, 10.0f + 500.0f * u (rng));
        p->synth.setMode (1 + d);
        p->synth.waveform = d % 4;

        // Learned controls: controllers 1..12 (some on one channel only) and two notes.
        for (int m = 0; m < 8; ++m)
        {
            MidiLearn::Mapping map;
            map.ch = (m % 3 == 0) ? (int) (rng() % 16) : -1;
            map.cc = m < 6 ? 1 + (int) (rng() % 12) : 128 + 36 + (int) (rng() % 12);
            map.param = kLearnTargets[rng() % std::size (kLearnTargets)];
            map.mode = (int) (rng() % 5) - 1;
            p->midiLearn.insertMapping (map);
        }
        docs.push_back (testsupport::saveSession (*p));
    }
    return docs;
}

// Hostile numbers for the mutated documents.
const char* const kHostileNumbers[] = { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "0", "-0", "-1",
                                        "1e-45", "3.4e38", "99999999999999999999", "-2147483649", "0x7f",
                                        "", "  12abc", "1.15", "2000", "-500" };

// A valid document with some of its attribute values replaced, elements dropped or renamed,
// or bytes of its text flipped; returned in the framework's envelope.
juce::MemoryBlock mutatedDocument (const juce::MemoryBlock& valid, std::mt19937& rng)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());
    juce::String text = xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine())
                                       : juce::String ("<HowlgateSession/>");

    const int edits = 1 + (int) (rng() % 12);
    for (int e = 0; e < edits; ++e)
    {
        switch (rng() % 4)
        {
            case 0:
            {
                // Replace the value of a random attribute.
                const int at = text.indexOf ((int) (rng() % (unsigned) std::max (1, text.length())), "=\"");
                if (at < 0)
                    break;
                const int end = text.indexOf (at + 2, "\"");
                if (end < 0)
                    break;
                text = text.substring (0, at + 2) + kHostileNumbers[rng() % std::size (kHostileNumbers)]
                       + text.substring (end);
                break;
            }
            case 1:
            {
                // Flip a byte of the text.
                if (text.isEmpty())
                    break;
                const int at = (int) (rng() % (unsigned) text.length());
                const char c = (char) (32 + rng() % 95);
                text = text.substring (0, at) + juce::String::charToString ((juce::juce_wchar) c) + text.substring (at + 1);
                break;
            }
            case 2:
            {
                // Cut the text short.
                text = text.substring (0, (int) (rng() % (unsigned) std::max (1, text.length())));
                break;
            }
            default:
            {
                // Rename an element so the reader misses it (or finds it in another case).
                const int at = text.indexOf ((int) (rng() % (unsigned) std::max (1, text.length())), "<");
                if (at >= 0 && at + 1 < text.length())
                    text = text.substring (0, at + 1) + (rng() % 2 ? "x" : "") + text.substring (at + 1).toLowerCase();
                break;
            }
        }
    }
    return testsupport::sessionEnvelope (text);
}

// Random MIDI for one host block: the fixed note map, controllers, clock and the rest.
void fillMidi (juce::MidiBuffer& midi, std::mt19937& rng, int blockLength)
{
    midi.clear();
    const auto pos = [&] { return (int) (rng() % (unsigned) blockLength); };
    const int events = (int) (rng() % 6);
    for (int e = 0; e < events; ++e)
    {
        const int channel = 1 + (int) (rng() % 16);
        switch (rng() % 10)
        {
            case 0:
            case 1:
            {
                static const int notes[] = { 36, 38, 40, 41, 43, 45, 47, 48, 60, 72, 127, 0, 37, 39, 42 };
                const int note = notes[rng() % std::size (notes)];
                const auto velocity = (juce::uint8) (rng() % 128);  // 0 is a note-off too
                midi.addEvent (juce::MidiMessage::noteOn (channel, note, velocity), pos());
                break;
            }
            case 2:
            case 3:
            {
                static const int notes[] = { 36, 38, 40, 41, 43, 45, 47, 48, 60, 72, 127 };
                midi.addEvent (juce::MidiMessage::noteOff (channel, notes[rng() % std::size (notes)]), pos());
                break;
            }
            case 4:
            case 5:
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 1 + (int) (rng() % 12), (int) (rng() % 128)), pos());
                break;
            case 6:
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, (int) (rng() % 128), (int) (rng() % 128)), pos());
                break;
            case 7:
                midi.addEvent (juce::MidiMessage::midiClock(), pos());
                if (rng() % 50 == 0)
                    midi.addEvent (rng() % 2 ? juce::MidiMessage::midiStart() : juce::MidiMessage::midiStop(), pos());
                break;
            case 8:
                midi.addEvent (juce::MidiMessage::programChange (channel, (int) (rng() % 128)), pos());
                break;
            default:
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, (int) (rng() % 16384)), pos());
                break;
        }
    }

    // Now and then more controllers than the learn queue holds.
    if (rng() % 400 == 0)
        for (int e = 0; e < 300; ++e)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + e % 12, e % 128), 0);
}

// What the limiter may have run with over the last blocks: the highest ceiling of each block,
// whether the setting stood still through it, and whether the limiting was ever off.
struct LimiterWindow
{
    struct Entry
    {
        float ceiling = 0.0f;
        bool steady = false;  // the setting stood at `ceiling` from before the block to after it
        bool disabled = false;
        int samples = 0;
    };
    static constexpr int kLength = 4096;
    Entry entries[kLength];
    int head = 0, count = 0;
    float highest = 0.0f;  // every ceiling seen so far

    void add (Entry e) noexcept
    {
        entries[head] = e;
        head = (head + 1) % kLength;
        count = std::min (count + 1, kLength);
        highest = std::max (highest, e.ceiling);
    }

    // Looks back over at least `span` samples, and on to a run of steady blocks at one ceiling
    // lasting `settle` samples: the ceiling in force had arrived there, and a ramp turned round
    // since runs on from where it stood. A block in which the setting changed, or may have,
    // counts towards no run: the limiter may have read the newer setting only at the next
    // block, or a passing one in between, and each new setting starts its ramp again from
    // wherever the ceiling in force stands. Without such a run in reach, every ceiling seen.
    Entry over (int span, int settle) const noexcept
    {
        Entry worst;
        int covered = 0, run = 0;
        for (int k = 0; k < count; ++k)
        {
            const auto& e = entries[(head - 1 - k + kLength) % kLength];
            const bool continues = run > 0 && e.ceiling == entries[(head - k + kLength) % kLength].ceiling;
            run = e.steady ? (continues ? run + e.samples : e.samples) : 0;
            worst.ceiling = std::max (worst.ceiling, e.ceiling);
            worst.disabled = worst.disabled || e.disabled;
            covered += e.samples;
            if (covered >= span && run >= settle)
                return worst;
        }
        worst.ceiling = highest;
        return worst;
    }
};

LimiterWindow::Entry limiterNow (const BrickwallLimiter& lim) noexcept
{
    LimiterWindow::Entry e;
    e.ceiling = BrickwallLimiter::usableCeiling (lim.ceiling.load());
    e.disabled = ! lim.enabled.load();
    return e;
}

// Limiter settings a session load writes, announced by the message thread around the load,
// so the audio thread's check knows every setting a block may have run with, also one written
// and overwritten again while the block ran. While a load runs its settings are held in
// `during` (a block reads them at its end); afterwards they stay in the one-shot `after`
// until a block takes them.
struct Announced
{
    struct Slot
    {
        std::atomic<float> ceiling { 0.0f };
        std::atomic<bool> disabled { false };
    };
    Slot during, after;

    void beginLoad (const LimiterWindow::Entry& e) noexcept
    {
        during.ceiling.store (e.ceiling);
        during.disabled.store (e.disabled);
    }

    void endLoad (const LimiterWindow::Entry& e) noexcept
    {
        after.ceiling.store (std::max (after.ceiling.load(), e.ceiling));
        if (e.disabled)
            after.disabled.store (true);
        during.ceiling.store (0.0f);
        during.disabled.store (false);
    }

    // The running load first, then what finished loads left: a load that ended before the
    // first look has left its settings in `after` by then. True when a load wrote a ceiling.
    bool takeInto (LimiterWindow::Entry& e) noexcept
    {
        const float running = during.ceiling.load();
        e.disabled = during.disabled.load() || e.disabled;
        const float finished = after.ceiling.exchange (0.0f);
        e.disabled = after.disabled.exchange (false) || e.disabled;
        e.ceiling = std::max ({ e.ceiling, running, finished });
        return running > 0.0f || finished > 0.0f;
    }
};

// The audio thread's record of one host block's limiter settings: read before the block and
// after it, with whatever loads announced in between.
struct CeilingBookkeeping
{
    const BrickwallLimiter& limiter;
    Announced& announced;
    int ceilingRamp;  // the samples a new ceiling takes to come into force
    LimiterWindow window;
    LimiterWindow::Entry before;
    bool loadedBefore = false;

    CeilingBookkeeping (const BrickwallLimiter& lim, Announced& a, double rate)
        : limiter (lim), announced (a), ceilingRamp (rampStepsAt (RampSeconds::effects, rate))
    {
    }

    void beforeBlock() noexcept
    {
        before = limiterNow (limiter);
        loadedBefore = announced.takeInto (before);
    }

    // The highest ceiling in force anywhere in the block just run. A sample leaving now
    // entered the limiter up to ringLength samples ago, and a ceiling set since comes into
    // force over the ceiling's ramp.
    LimiterWindow::Entry afterBlock (int len) noexcept
    {
        auto after = limiterNow (limiter);
        const float settingAfter = after.ceiling;
        const bool loadedDuring = announced.takeInto (after);
        after.steady = ! loadedBefore && ! loadedDuring && settingAfter == before.ceiling;
        after.ceiling = std::max (after.ceiling, before.ceiling);
        after.disabled = after.disabled || before.disabled;
        after.samples = len;
        window.add (after);
        return window.over (len + limiter.ringLength + ceilingRamp, ceilingRamp);
    }
};

// What a document does to the limiter: loaded into a scratch processor first. A document
// that leaves the limiter alone announces nothing (the live limiter keeps settings already
// announced or read).
LimiterWindow::Entry limiterAfterLoading (HowlgateAudioProcessor& scratch, const void* data, int size)
{
    auto& lim = scratch.limiter;
    lim.ceiling = -1.0f;
    lim.enabled = true;
    scratch.setStateInformation (data, size);

    LimiterWindow::Entry e;
    const float c = lim.ceiling.load();
    e.ceiling = c == -1.0f ? 0.0f : BrickwallLimiter::usableCeiling (c);
    e.disabled = ! lim.enabled.load();
    return e;
}

struct AudioReport
{
    std::int64_t blocks = 0;
    std::int64_t samples = 0;
    std::int64_t allocatingBlocks = 0;
    std::int64_t nonFinite = 0;
    std::int64_t aboveCeiling = 0;
    float worstExcess = 0.0f;
    float peak = 0.0f;
};

void runCase (const Case& c)
{
    SCOPED_TRACE (c.name);

    auto proc = std::make_unique<HowlgateAudioProcessor>();
    auto& p = *proc;
    p.stopTimer();  // the message thread below runs it by hand
    MovingPlayHead playHead;
    p.setPlayHead (&playHead);
    p.setRateAndBufferSizeDetails (c.rate, c.preparedBlock);
    p.prepareToPlay (c.rate, c.preparedBlock);
    p.delay.random.setSeed ((juce::int64) c.seed);

    std::mt19937 messageRng (c.seed);
    const auto documents = validDocuments (messageRng);

    // A loud start: the gate open on a wailing, self-oscillating echo and ringing springs.
    p.delay.setFeedback (1.15f);
    p.delay.sandHOn = true;
    p.reverb.outFiltEnabled = true;
    p.reverb.outFiltDirty = true;
    p.uiWailFast = true;

    auto scratch = std::make_unique<HowlgateAudioProcessor>();
    scratch->stopTimer();
    scratch->prepareToPlay (c.rate, c.preparedBlock);
    Announced announced;
    const auto loadLive = [&] (const void* data, int size)
    {
        const auto settings = limiterAfterLoading (*scratch, data, size);
        announced.beginLoad (settings);
        p.setStateInformation (data, size);
        announced.endLoad (settings);
    };

    const auto totalSamples = (std::int64_t) (soakSeconds() * c.rate);
    std::atomic<std::int64_t> progress { 0 };
    std::atomic<bool> audioDone { false };
    AudioReport report;

    std::thread audio ([&]
    {
        std::mt19937 rng (c.seed * 7919u + 1u);
        juce::AudioBuffer<float> buffer (2, c.maxHostBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        CeilingBookkeeping ceilings (p.limiter, announced, c.rate);

        while (report.samples < totalSamples)
        {
            const int len = 1 + (int) (rng() % (unsigned) c.maxHostBlock);
            buffer.setSize (2, len, false, false, true);
            fillMidi (midi, rng, len);

            ceilings.beforeBlock();
            std::size_t allocations = 0;
            {
                AllocationCounter counter;
                p.processBlock (buffer, midi);
                allocations = counter.count();
            }
            const auto bound = ceilings.afterBlock (len);
            if (allocations != 0)
                ++report.allocatingBlocks;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const float* d = buffer.getReadPointer (ch);
                for (int i = 0; i < len; ++i)
                {
                    if (! std::isfinite (d[i]))
                    {
                        ++report.nonFinite;
                        continue;
                    }
                    const float a = std::abs (d[i]);
                    report.peak = std::max (report.peak, a);
                    if (! bound.disabled && a > bound.ceiling)
                    {
                        ++report.aboveCeiling;
                        report.worstExcess = std::max (report.worstExcess, a - bound.ceiling);
                    }
                }
            }

            ++report.blocks;
            report.samples += len;
            progress.store (report.samples);
        }
        audioDone.store (true);
    });

    // The message thread: everything a session does to the engine while it plays.
    std::int64_t loads = 0, programChanges = 0, parameterMoves = 0, learnArms = 0;
    std::size_t mostMappings = 0;
    std::int64_t lastProgress = -1;
    auto lastMove = std::chrono::steady_clock::now();
    bool stalled = false;
    while (! audioDone.load())
    {
        const int action = (int) (messageRng() % 100);
        if (action < 30)
        {
            p.timerCallback();
        }
        else if (action < 50)
        {
            auto* param = p.apvts.getParameter (
                juce::String (kLearnTargets[messageRng() % 17]));  // the 17 host parameters
            if (param != nullptr)
            {
                param->setValueNotifyingHost ((float) (messageRng() % 1001) / 1000.0f);
                ++parameterMoves;
            }
        }
        else if (action < 56)
        {
            p.setCurrentProgram ((int) (messageRng() % 40) - 5);
            ++programChanges;
        }
        else if (action < 66)
        {
            const auto& doc = documents[messageRng() % documents.size()];
            loadLive (doc.getData(), (int) doc.getSize());
            ++loads;
        }
        else if (action < 74)
        {
            const auto& doc = documents[messageRng() % documents.size()];
            const int size = (int) (messageRng() % (unsigned) doc.getSize());
            loadLive (doc.getData(), size);
            ++loads;
        }
        else if (action < 84)
        {
            const auto doc = mutatedDocument (documents[messageRng() % documents.size()], messageRng);
            loadLive (doc.getData(), (int) doc.getSize());
            ++loads;
        }
        else if (action < 87)
        {
            p.midiLearn.learnTarget = kLearnTargets[messageRng() % std::size (kLearnTargets)];
            p.midiLearn.learning = true;
            p.midiLearn.learnActive = true;
            ++learnArms;
        }
        else if (action < 93)
        {
            // The editor's pads and keys.
            switch (messageRng() % 5)
            {
                case 0: p.uiWailFast = ! p.uiWailFast.load(); break;
                case 1: p.uiWailSlow = ! p.uiWailSlow.load(); break;
                case 2: p.uiRiseHold = ! p.uiRiseHold.load(); break;
                case 3: p.uiDiveHold = ! p.uiDiveHold.load(); break;
                default: p.crashRequest = true; break;
            }
        }
        else if (action < 96)
        {
            playHead.bpm = 20.0 + (double) (messageRng() % 400);
            playHead.reportsTempo = messageRng() % 4 != 0;
        }
        else
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
        }

        mostMappings = std::max (mostMappings, p.midiLearn.mappings.size());
        std::this_thread::sleep_for (std::chrono::microseconds (soakPause()));

        // The audio thread must keep moving whatever the message thread does.
        const auto now = std::chrono::steady_clock::now();
        const auto done = progress.load();
        if (done != lastProgress)
        {
            lastProgress = done;
            lastMove = now;
        }
        else if (now - lastMove > std::chrono::seconds (30))
        {
            stalled = true;
            break;
        }
    }

    if (stalled)
    {
        // A hung audio thread cannot be joined; say so and stop here.
        ADD_FAILURE() << "the audio thread made no progress for 30 s";
        std::fprintf (stderr, "Soak: audio thread stalled at %lld samples\n", (long long) lastProgress);
        std::abort();
    }
    audio.join();
    p.setPlayHead (nullptr);

    std::printf ("Soak %s: %lld blocks, %.1f s of audio, peak %.3f; %lld loads, %lld programs, %lld parameter moves, "
                 "%lld learn arms, up to %d mappings\n",
                 c.name, (long long) report.blocks, (double) report.samples / c.rate, (double) report.peak,
                 (long long) loads, (long long) programChanges, (long long) parameterMoves, (long long) learnArms,
                 (int) mostMappings);

    EXPECT_EQ (report.samples >= totalSamples, true);
    EXPECT_EQ (report.allocatingBlocks, 0) << "of " << report.blocks << " blocks";
    EXPECT_EQ (report.nonFinite, 0);
    EXPECT_EQ (report.aboveCeiling, 0) << "worst excess " << report.worstExcess;
    EXPECT_GT (report.peak, 0.05f);  // it did play
    EXPECT_GT (loads, 0);
    EXPECT_GT (programChanges, 0);
    EXPECT_GT (parameterMoves, 0);
    EXPECT_GT (learnArms, 0);
    EXPECT_GT (mostMappings, 0u);  // learned controls were in play
}
} // namespace

TEST (Soak, RandomPlayFromTwoThreadsStaysFiniteBoundedAndAllocationFree)
{
    const Case cases[] = {
        { "48 kHz, blocks up to 512", 48000.0, 512, 512, 1u },
        { "44.1 kHz, blocks up to 128", 44100.0, 128, 128, 2u },
        { "96 kHz, host blocks twice the prepared size", 96000.0, 256, 512, 3u },
    };
    for (const auto& c : cases)
        runCase (c);
}

// The soak's bound in one thread with a scripted order, the order a loaded machine once gave
// the two threads: a steady loud sound through the limiter at 96 kHz, host blocks handed over in
// sub-blocks of 256 as the processor does, each new ceiling written after the limiter's last
// read of a block and before the block's record reads it back. The ceiling comes down from
// 0.782426; a slightly higher one turns the ramp round while the ceiling in force is still above
// both, and its own ramp starts only at the next block, one block after the record first shows
// it. Until that ramp arrives the ceiling in force stays above the newest setting.
TEST (Soak, CeilingBoundFollowsARampTurnedRoundByASettingTheLimiterReadsABlockLate)
{
    constexpr double rate = 96000.0;
    constexpr int subBlock = 256;
    BrickwallLimiter lim;
    lim.ceiling = 0.782426f;
    lim.prepare (rate);
    Announced noLoads;
    CeilingBookkeeping ceilings (lim, noLoads, rate);

    struct Block
    {
        int length;
        float ceilingWrittenAfter;  // 0: none
    };
    std::vector<Block> script (20, Block { 512, 0.0f });
    script.push_back ({ 512, 0.693939f });
    script.insert (script.end(), 2, Block { 512, 0.0f });
    script.push_back ({ 512, 0.698518f });
    script.insert (script.end(), 3, Block { 512, 0.0f });
    script.insert (script.end(), 12, Block { 256, 0.0f });

    float worstExcess = -1.0f, quietest = 1.0f;
    int played = 0;
    std::vector<float> l, r;
    for (const auto& block : script)
    {
        ceilings.beforeBlock();
        l.assign ((size_t) block.length, 0.9f);
        r.assign ((size_t) block.length, -0.9f);
        for (int pos = 0; pos < block.length; pos += subBlock)
            lim.process (l.data() + pos, r.data() + pos, std::min (subBlock, block.length - pos));
        if (block.ceilingWrittenAfter > 0.0f)
            lim.ceiling = block.ceilingWrittenAfter;
        const auto bound = ceilings.afterBlock (block.length);
        for (int i = 0; i < block.length; ++i)
        {
            const float a = std::max (std::abs (l[(size_t) i]), std::abs (r[(size_t) i]));
            worstExcess = std::max (worstExcess, a - bound.ceiling);
            if (played + i >= lim.ringLength)  // past the look-ahead's first silence
                quietest = std::min (quietest, a);
        }
        played += block.length;
    }
    EXPECT_LE (worstExcess, 0.0f);
    // The sound was held at the ceiling throughout, where an excess would show.
    EXPECT_GT (quietest, 0.69f);
}
