/*
 * Runs one fuzz input through one target and returns the first broken rule as text, or an empty
 * text when every rule held. checkXmlText screens text through SafeXml. checkSessionDocument loads
 * bytes as a session, checks what the processor saves, reloads that save into a second processor
 * and renders. checkHostStream turns bytes into a sequence of host calls on one processor.
 * checkPresetFile writes bytes into a preset file and has a panel read it. Shared helpers do the
 * checks: checkRendered for audio, checkParameters for host values, checkOwnSession for saved
 * sessions, and checkFields with a range table per engine. Each processor has its timer stopped,
 * so timer work runs only where a step calls timerCallback.
 */
#include "support/FuzzInputs.h"

#include "engine/PluginProcessor.h"
#include "engine/SafeXml.h"
#include "support/TemporaryHome.h"
#include "ui/effects/DelayPanel.h"
#include "ui/effects/ReverbPanel.h"
#include "ui/kit/PanelKit.h"
#include "ui/kit/PresetFiles.h"
#include "ui/siren/SirenPanel.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace juce
{
// The framework's own step of its message loop (Linux); false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace fuzzinputs
{
namespace
{
// Walks the tree with an explicit stack instead of recursion, so deep nesting costs heap rather
// than call stack. The root counts as depth 1, so a root with one child gives 2.
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };
    while (! pending.empty())
    {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        deepest = juce::jmax (deepest, depth);
        for (auto* child : e->getChildIterator())
            pending.push_back ({ child, depth + 1 });
    }
    return deepest;
}

// Takes the processor's session block the way a host does, through getStateInformation.
juce::MemoryBlock save (HowlgateAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The text between the first 8 bytes and the last byte of a session block, the same span
// checkOwnSession parses. Blocks of 9 bytes or fewer give an empty text, and a 20-byte block gives
// 11 characters.
std::string textOf (const juce::MemoryBlock& session)
{
    return session.getSize() > 9 ? std::string (static_cast<const char*> (session.getData()) + 8, session.getSize() - 9)
                                 : std::string();
}

// What every rendered block keeps: each sample finite and none above the ceiling the limiter
// holds it to, the ceiling in force for the block just rendered.
std::string checkRendered (const juce::AudioBuffer<float>& b, const BrickwallLimiter& limiter)
{
    // Read after the render, so each block is judged by the ceiling it left in force, passed
    // through usableCeiling.
    const float ceiling = BrickwallLimiter::usableCeiling (limiter.ceiling.load());
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float v = b.getSample (c, i);
            // NaN is caught here first, because every comparison with NaN is false and the ceiling
            // test alone would let it pass.
            if (! std::isfinite (v))
                return "a rendered sample is not finite";
            if (std::abs (v) > ceiling)
                return "a rendered sample (" + juce::String (v, 9, true).toStdString() + ") is above the ceiling in force ("
                       + juce::String (ceiling, 9, true).toStdString() + ")";
        }
    return {};
}

// Checks each host parameter's value; a non-finite one is reported by its name, cut to 64
// characters.
std::string checkParameters (HowlgateAudioProcessor& p)
{
    for (auto* param : p.getParameters())
        if (! std::isfinite (param->getValue()))
            return "host parameter " + param->getName (64).toStdString() + " is not finite";
    return {};
}

// What the processor writes: readable by the safe reader, no number that is not finite, one
// entry per host parameter and nothing else in the parameter tree.
std::string checkOwnSession (HowlgateAudioProcessor& p, const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    // A block of fewer than 9 bytes cannot hold the 8-byte head and the last byte, so nothing is
    // parsed.
    if (block.getSize() < 9)
        return "the saved session has no envelope";
    // Parses the same span textOf takes, from byte 8 up to the last byte, through the safe reader.
    const auto xml = SafeXml::parse (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));
    if (xml == nullptr)
        return "the saved session is not readable";

    // Visits every element with an explicit stack and scans every attribute. Only param and id
    // hold names; any other value containing nan or inf, in any letter case, counts as a
    // non-finite number written out.
    std::vector<const juce::XmlElement*> pending { xml.get() };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        for (int i = 0; i < e->getNumAttributes(); ++i)
        {
            const auto name = e->getAttributeName (i);
            const auto value = e->getAttributeValue (i);
            const bool text = name == "param" || name == "id";
            if (! text && (value.containsIgnoreCase ("nan") || value.containsIgnoreCase ("inf")))
                return "written number is not finite: " + name.toStdString() + "=" + value.toStdString();
        }
        for (auto* child : e->getChildIterator())
            pending.push_back (child);
    }

    // The parameter tree is the child named Howlgate. It must have as many children as there are
    // host parameters, and each child must be a leaf whose id the apvts knows.
    const auto* tree = xml->getChildByName ("Howlgate");
    if (tree == nullptr || tree->getNumChildElements() != p.getParameters().size())
        return "the saved parameter tree does not hold exactly the host parameters";
    for (auto* param : tree->getChildIterator())
        if (param->getNumChildElements() != 0 || p.apvts.getParameter (param->getStringAttribute ("id")) == nullptr)
            return "the saved parameter tree holds something other than the host parameters";

    // The stored ceiling itself must lie in (0, 1]. Writing the test in negated form also rejects
    // NaN.
    const float ceiling = p.limiter.ceiling.load();
    if (! (ceiling > 0.0f && ceiling <= 1.0f))
        return "limiter ceiling outside (0, 1]: " + std::to_string (ceiling);

    return checkParameters (p);
}

// Reads the input as a host's calls, one byte or a few at a time; zeros once it runs out.
struct ByteReader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    bool done() const { return pos >= size; }
    // Past the end every read gives 0, so a short input still completes each operation, with zero
    // operands.
    int byte() { return pos < size ? data[pos++] : 0; }
    // A value from 0 to 65535 built from two bytes.
    int word() { return byte() | (byte() << 8); }
    // Four bytes, lowest first, taken as a float bit pattern, so NaN, infinities and denormals can
    // all reach the host parameters. memcpy copies the bits without an aliasing cast.
    float real()
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= (std::uint32_t) byte() << (8 * i);
        float v;
        std::memcpy (&v, &bits, sizeof v);
        return v;
    }
};

// A field and the range the instrument's own writers (panels, factory rows, host parameters,
// learn targets) keep it in. Not a number is outside every range.
struct Field
{
    const char* name;
    double value, lo, hi;
};

// Returns the first field out of its range. The bounds are rounded to float because the fields are
// floats. For example, 0.01f widened is 0.0099999998, below the double 0.01, so a field holding
// exactly the float 0.01 would otherwise fail. NaN fails both comparisons and is reported.
std::string checkFields (std::initializer_list<Field> fields)
{
    for (const auto& f : fields)
        if (! (f.value >= (double) (float) f.lo && f.value <= (double) (float) f.hi))  // the fields are floats
            return std::string (f.name) + " = " + std::to_string (f.value) + ", outside " + std::to_string (f.lo)
                   + " .. " + std::to_string (f.hi);
    return {};
}

std::string checkSiren (const HowlgateAudioProcessor& p)
{
    const auto& s = p.synth;
    // Each transistor field carries its own getter and range. They are checked one at a time so
    // the first bad one is named.
    for (const auto& f : transistorFields)
        if (auto broken = checkFields ({ { f.name, f.voice.get (s), f.range.lo, f.range.hi } }); ! broken.empty())
            return broken;
    // Integer fields are widened to double so one check covers them. The two send levels are read
    // from audioEngine, where the siren panel's send callbacks store them.
    return checkFields ({
        { "pitch", s.pitch.load(), 30.0, 3000.0 },
        { "modRate", s.modRate.load(), 0.01, 30.0 },
        { "modDepth", s.modDepth.load(), 0.0, 48.0 },
        { "tone", s.tone.load(), 0.0, 1.0 },
        { "porta", s.porta.load(), 0.0, 0.5 },
        { "decay", s.decay.load(), 0.01, 5.0 },
        { "volume", s.volume.load(), 0.0, 1.0 },
        { "tremRate", s.tremRate.load(), 0.0, 30.0 },
        { "tremDepth", s.tremDepth.load(), 0.0, 1.0 },
        { "lfo2Rate", s.lfo2Rate.load(), 0.1, 30.0 },
        { "lfo2Depth", s.lfo2Depth.load(), 0.0, 12.0 },
        { "lfoStartPh", s.lfoStartPh.load(), 0.0, 2.0 },
        { "waveform", (double) s.waveform.load(), 0.0, 3.0 },
        { "lfoWave", (double) s.lfoWave.load(), 0.0, 3.0 },
        { "mode", (double) s.mode.load(), 0.0, 7.0 },
        { "modDestFlags", (double) s.modDestFlags.load(), 0.0, 7.0 },
        { "engine", (double) s.engine.load(), 0.0, 1.0 },
        { "delaySend", p.audioEngine.delaySend.load(), 0.0, 1.0 },
        { "reverbSend", p.audioEngine.reverbSend.load(), 0.0, 1.0 },
    });
}

std::string checkEcho (const DelayProcessor& d)
{
    // Sample counts must index inside the delay buffer, so their top bound is its last index: a
    // 96000-sample buffer allows 0 to 95999.
    const double lastSample = d.bufferLength - 1;
    return checkFields ({
        { "delayMs", d.delayMs.load(), 1.0, 2000.0 },
        { "feedback", d.feedback.load(), 0.0, 1.15 },
        { "feedbackRamp", d.feedbackRamp.load(), 0.0, 10.0 },
        { "mix", d.mix.load(), 0.0, 1.0 },
        { "damp", d.damp.load(), 0.0, 1.0 },
        { "output", d.output.load(), 0.0, 1.0 },
        { "hpFreq", d.hpFreq.load(), 20.0, 20000.0 },  // 20000 with every input band off
        { "lpFreq", d.lpFreq.load(), 20.0, 20000.0 },
        { "sandHRate", d.sandHRate.load(), 0.1, 20.0 },
        { "sandHDepth", d.sandHDepth.load(), 0.0, 500.0 },
        { "wowRate", d.wowRate.load(), 0.0, 3.0 },
        { "wowDepth", d.wowDepth.load(), 0.0, 2.0 },
        { "flutterRate", d.flutterRate.load(), 0.0, 15.0 },
        { "flutterDepth", d.flutterDepth.load(), 0.0, 0.5 },
        { "saturation", d.saturation.load(), 0.0, 4.0 },
        { "tapeLPFreq", d.tapeLPFreq.load(), 1000.0, 20000.0 },
        { "delaySamples", (double) d.delaySamples.load(), 0.0, lastSample },
        { "sandHSamples", (double) d.sandHSamples.load(), 0.0, lastSample },
    });
}

// Both the set and the applied output filter values are bounded. dispersion, outFiltCutoff and
// outFiltResonance are plain fields read directly, and the rest are read through load().
std::string checkReverb (const ReverbProcessor& r)
{
    return checkFields ({
        { "roomSize", r.roomSize.load(), 0.0, 1.0 },
        { "damping", r.damping.load(), 0.0, 1.0 },
        { "wetLevel", r.wetLevel.load(), 0.0, 1.0 },
        { "width", r.width.load(), 0.0, 1.0 },
        { "dispersion", r.dispersion, 0.0, 0.9 },
        { "dwell", r.dwell.load(), 0.0, 1.0 },
        { "tankDecay", r.tankDecay.load(), 0.0, 1.0 },
        { "tankTone", r.tankTone.load(), 0.0, 1.0 },
        { "tankWidth", r.tankWidth.load(), 0.0, 1.0 },
        { "tankDispersion", r.tankDispersion.load(), 0.0, 1.0 },
        { "outFiltCutoff", r.outFiltCutoff, 38.0, 20000.0 },
        { "outFiltAppliedCutoff", r.outFiltAppliedCutoff.load(), 38.0, 20000.0 },
        { "outFiltResonance", r.outFiltResonance, 0.1, 10.0 },
        { "outFiltAppliedResonance", r.outFiltAppliedResonance.load(), 0.1, 10.0 },
        { "bandHpFreq", r.bandHpFreq.load(), 20.0, 20000.0 },
        { "bandLpFreq", r.bandLpFreq.load(), 20.0, 20000.0 },
    });
}

// Delivers what the panels posted (a division list reports its change that way), when this is
// the thread that owns the message loop.
void deliverPendingMessages()
{
    // Only the message thread may dispatch. Without a MessageManager, or on another thread, posted
    // messages stay undelivered.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        return;
    // At most 100 messages per call, so a message that posts another cannot keep this loop going
    // forever. It stops early once the queue is empty.
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Reads the file `passes` times: with the panel's LOAD reader, or through its preset menu
// answered with the file as the preset folder lists it.
template <typename Panel, typename Load>
std::string readPreset (Panel& panel, Load&& load, const juce::File& file, const char* extension, int firstFileItem,
                        bool fromMenu, int passes)
{
    // Each pass lists the folder afresh. The menu item for the file is firstFileItem plus its
    // place in that list, so the third file listed gives firstFileItem + 2.
    for (int pass = 0; pass < passes; ++pass)
    {
        if (fromMenu)
        {
            const auto files = qxt::RetroPanelChrome::getPresetsInDir (extension);
            const int index = files.indexOf (file);
            if (index < 0)
                return "the preset menu does not list the file";
            panel.handlePresetMenuResult (firstFileItem + index, files);
        }
        else
        {
            load (file);
        }
        // Posted changes are delivered after every pass, so a second pass starts with the first
        // pass's posted updates already applied.
        deliverPendingMessages();
    }
    return {};
}
} // namespace

// The length is capped at INT_MAX because the UTF-8 reader takes an int. Text that SafeXml refuses
// is no failure; only an accepted text that fails to parse, or nests past maxDepth, breaks a rule.
std::string checkXmlText (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) juce::jmin (size, (std::size_t) INT_MAX));
    if (! SafeXml::isReadable (text))
        return {};

    const auto xml = SafeXml::parse (text);
    if (xml == nullptr)
        return "an accepted text did not parse";
    if (depthOf (*xml) > SafeXml::maxDepth)
        return "an accepted text nests deeper than the bound";
    return {};
}

std::string checkSessionDocument (const std::uint8_t* data, std::size_t size)
{
    // The bytes after an 8-byte head, up to the first zero byte or the end, are also screened as
    // XML before the load.
    if (size > 8)
    {
        const auto* text = data + 8;
        const auto* zero = static_cast<const std::uint8_t*> (std::memchr (text, 0, size - 8));
        if (auto problem = checkXmlText (text, zero != nullptr ? (std::size_t) (zero - text) : size - 8); ! problem.empty())
            return problem;
    }

    // With the timer stopped, its work runs only at the explicit timerCallback after the load.
    HowlgateAudioProcessor p;
    p.stopTimer();
    p.setStateInformation (data, (int) juce::jmin (size, (std::size_t) INT_MAX));
    p.timerCallback();

    // The first save must itself meet the own-session rules, whatever the input was.
    const auto first = save (p);
    if (auto problem = checkOwnSession (p, first); ! problem.empty())
        return problem;

    // A second fresh processor loads the first save, and its own save must equal it byte for byte.
    HowlgateAudioProcessor q;
    q.stopTimer();
    q.setStateInformation (first.getData(), (int) first.getSize());
    q.timerCallback();
    const auto second = save (q);
    if (second != first)
    {
        // On a mismatch, finds the first differing character and shows 120 characters of each
        // text, starting up to 60 before it. A difference at 200 shows characters 140 to 259.
        const auto a = textOf (first), b = textOf (second);
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        const size_t from = at > 60 ? at - 60 : 0;
        return "a saved session does not read back to itself:\n" + a.substr (from, 120) + "\n" + b.substr (from, 120);
    }

    // Renders 16 checked blocks of 64 samples at 44.1 kHz with the gate parameter at 1, so the
    // loaded state is also heard.
    p.setRateAndBufferSizeDetails (44100.0, 64);
    p.prepareToPlay (44100.0, 64);
    p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int block = 0; block < 16; ++block)
    {
        p.processBlock (buffer, midi);
        if (auto problem = checkRendered (buffer, p.limiter); ! problem.empty())
            return "the loaded session: " + problem;
    }
    return {};
}

std::string checkHostStream (const std::uint8_t* data, std::size_t size)
{
    // Seven rates; a byte taken modulo 7 picks one.
    static const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    ByteReader in { data, size };

    HowlgateAudioProcessor p;
    p.stopTimer();
    auto prepare = [&]
    {
        const double rate = rates[in.byte() % 7];
        // A block size from 1 to 4096, so prepare never sees zero.
        const int block = 1 + in.word() % 4096;
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    };
    prepare();

    const auto& params = p.getParameters();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;
    int prepares = 0;

    // At most 256 operations, ending early once the input runs out. Each operation starts with a
    // byte that picks one of seven cases.
    for (int op = 0; op < 256 && ! in.done(); ++op)
    {
        switch (in.byte() % 7)
        {
            case 0:
            {
                // An event of 1 to 8 bytes at offset 0 to 63. All eight bytes are read whatever
                // the length, so each event consumes the same share of the stream.
                const int length = 1 + in.byte() % 8;
                std::uint8_t bytes[8];
                for (auto& b : bytes)
                    b = (std::uint8_t) in.byte();
                midi.addEvent (bytes, length, in.byte() % 64);
                break;
            }
            case 1:
            {
                // Any parameter, given any float bit pattern as its value, NaN included.
                auto* param = params[in.byte() % params.size()];
                param->setValueNotifyingHost (in.real());
                break;
            }
            case 2:
            {
                // 0 to 4096 samples and 0 to 4 channels, independent of the prepared size, so both
                // oversized blocks and empty buffers reach processBlock.
                const int samples = in.word() % 4097;
                buffer.setSize (in.byte() % 5, samples);
                p.processBlock (buffer, midi);
                // The MIDI gathered since the last render goes into this block only.
                midi.clear();
                if (auto problem = checkRendered (buffer, p.limiter); ! problem.empty())
                    return problem;
                if (! std::isfinite (p.audioEngine.meterL.load()) || ! std::isfinite (p.audioEngine.meterR.load()))
                    return "a meter is not finite";
                break;
            }
            case 3:
                p.timerCallback();
                break;
            case 4:
                // The byte is taken as a signed 8-bit number, so programs from -128 to 127 are
                // tried.
                p.setCurrentProgram ((std::int8_t) in.byte());
                break;
            case 5:
            {
                // A session round trip inside the running processor.
                const auto block = save (p);
                p.setStateInformation (block.getData(), (int) block.getSize());
                break;
            }
            // Case 6 prepares again with a fresh rate and size, at most four times per input.
            default:
                if (++prepares <= 4)
                    prepare();
                break;
        }

        // The parameter check follows every operation, not only renders.
        if (auto problem = checkParameters (p); ! problem.empty())
            return problem;
    }

    // The final state must save to a valid session.
    return checkOwnSession (p, save (p));
}

// The first byte picks the setup. The kind is choice % 3, and the parity of choice/3, /6, /12 and
// /24 picks menu, factory start, second pass and tempo sync. Choice 40 is echo (40 % 3 = 1), read
// from the menu (13 is odd), with no factory start (6 is even), read twice (3 is odd) and synced
// (1 is odd).
std::string checkPresetFile (const std::uint8_t* data, std::size_t size)
{
    // Empty input has no choice byte and is skipped.
    if (size == 0)
        return {};
    const int choice = data[0];
    const int kind = choice % 3;            // siren, echo, reverb
    const bool fromMenu = (choice / 3) % 2 == 1;
    const bool factoryFirst = (choice / 6) % 2 == 1;
    const bool readTwice = (choice / 12) % 2 == 1;
    const bool synced = (choice / 24) % 2 == 1;

    TemporaryHome home;
    // The reverb panel keeps its extension inside its own source.
    static const char* const extensions[] = { SirenPanel::presetExtension, DelayPanel::presetExtension, "qxverb" };
    const auto* extension = extensions[kind];
    const auto folder = PresetFiles::folder();
    // Reported as a broken rule, because no read can follow without the folder.
    if (! folder.createDirectory() || ! folder.isDirectory())
        return "the temporary preset folder cannot be made";
    // An empty file too is a file the menu lists (the framework's replace deletes the file when
    // there are no bytes).
    const auto file = folder.getChildFile ("Fuzz").withFileExtension (extension);
    const bool written = size > 1 ? file.replaceWithData (data + 1, size - 1) : file.create().wasOk();
    if (! written || ! file.existsAsFile())
        return "the preset file cannot be written";

    // One processor, prepared at 48 kHz with 256-sample blocks, serves every kind; the panel built
    // next writes into its engine objects.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    HowlgateAudioProcessor p;
    p.stopTimer();
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    std::string problem;
    const int passes = readTwice ? 2 : 1;
    if (kind == 0)
    {
        SirenPanel panel (p.synth, p.audioEngine);
        panel.stopTimer();
        // The siren panel reports its send levels through these callbacks. They store into the
        // audio engine, where checkSiren reads them.
        panel.onDelaySend = [&p] (float v) { p.audioEngine.delaySend.store (v); };
        panel.onReverbSend = [&p] (float v) { p.audioEngine.reverbSend.store (v); };
        // Starts from a factory sound picked by the choice byte, so the file is read over a sound
        // other than the default.
        if (factoryFirst)
            panel.applyRuvoFactory (choice % kNumTransistorPresets);
        problem = readPreset (panel, [&panel] (const juce::File& f) { panel.loadPresetFromChooser (f); }, file,
                              extension, SirenPanel::savedItemBase, fromMenu, passes);
    }
    else if (kind == 1)
    {
        DelayPanel panel (p.delay, p.bpmSync);
        panel.stopTimer();
        if (factoryFirst)
            panel.applyDelayFactory (choice % DelayPanel::numFactoryRows);
        if (synced)
        {
            // The tempo is 60 plus the choice byte, 100 for choice 40. The mode switch's change
            // handler is then called with true before the read.
            p.bpmSync.bpm = 60.0 + choice;
            panel.modeSwitch.onChange (true);
        }
        problem = readPreset (panel, [&panel] (const juce::File& f) { panel.loadPresetFile (f); }, file, extension,
                              DelayPanel::itemFileBase, fromMenu, passes);
    }
    else
    {
        ReverbPanel panel (p.reverb);
        panel.stopTimer();
        if (factoryFirst)
        {
            // Both calls take the same preset index, for the engine values and for the knobs.
            panel.applyPreset (choice % ReverbPanel::numPresets);
            panel.syncKnobsToPreset (choice % ReverbPanel::numPresets);
        }
        problem = readPreset (panel, [&panel] (const juce::File& f) { panel.loadPresetFile (f); }, file, extension,
                              ReverbPanel::menuFileBase, fromMenu, passes);
    }
    // A menu that does not list the file ends the run here.
    if (! problem.empty())
        return problem;

    // All three engines are checked whatever the kind, so a reader writing into another engine's
    // fields is caught too.
    if (auto broken = checkSiren (p); ! broken.empty())
        return "siren: " + broken;
    if (auto broken = checkEcho (p.delay); ! broken.empty())
        return "echo: " + broken;
    if (auto broken = checkReverb (p.reverb); ! broken.empty())
        return "reverb: " + broken;

    // A timer tick after the read, then the host parameter check.
    p.timerCallback();
    if (auto broken = checkParameters (p); ! broken.empty())
        return broken;

    // The gate open for a short while: the voice through both sends, the echo and the springs.
    p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // 16 blocks of 256 samples, each checked against the ceiling in force after it.
    for (int block = 0; block < 16; ++block)
    {
        p.processBlock (buffer, midi);
        if (auto broken = checkRendered (buffer, p.limiter); ! broken.empty())
            return broken;
    }
    return {};
}
} // namespace fuzzinputs
