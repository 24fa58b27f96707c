#include "engine/PluginProcessor.h"
#include "engine/SafeXml.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The session document: the processor's whole state as one XML tree in the framework's
// binary envelope. The writer only reads; the reader applies a document element by element
// on the message thread while audio may run, through the same atomics and update calls
// the panels use.

namespace
{
const char* const kRootName = "HowlgateSession";
const char* const kTreeType = "Howlgate";

//==============================================================================
// Reading

// The first child whose tag matches `name` in any letter case.
const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;
    return nullptr;
}

// A double narrowed to float without turning a large finite number into infinity.
float narrowToFloat (double d) noexcept
{
    if (d > (double) FLT_MAX)
        return FLT_MAX;
    if (d < -(double) FLT_MAX)
        return -FLT_MAX;
    return (float) d;
}

// Leading integer of a text: optional blanks, an optional minus sign, then digits; no digits
// read as 0. Saturates instead of wrapping, so an absurd number never lands inside a range.
int64_t leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    constexpr int64_t limit = (int64_t) 1 << 40;
    int64_t v = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        if (v < limit)
            v = v * 10 + (int64_t) (c - '0');

    return negative ? -v : v;
}

int32_t toInt32 (int64_t v) noexcept
{
    return (int32_t) juce::jlimit ((int64_t) std::numeric_limits<int32_t>::min(),
                                   (int64_t) std::numeric_limits<int32_t>::max(), v);
}

// Attribute access with the document's rules: a missing attribute, and a number that is not
// finite, take the default; text that does not start with a number reads as 0.
struct Attributes
{
    const juce::XmlElement& e;

    float real (const char* name, float def) const
    {
        if (! e.hasAttribute (name))
            return def;
        const double d = e.getDoubleAttribute (name);
        return std::isfinite (d) ? narrowToFloat (d) : def;
    }

    float real (const char* name, float def, float lo, float hi) const
    {
        return juce::jlimit (lo, hi, real (name, def));
    }

    int64_t wideInteger (const char* name, int64_t def) const
    {
        return e.hasAttribute (name) ? leadingInteger (e.getStringAttribute (name)) : def;
    }

    int32_t integer (const char* name, int32_t def) const
    {
        return toInt32 (wideInteger (name, def));
    }

    int32_t integer (const char* name, int32_t def, int32_t lo, int32_t hi) const
    {
        return (int32_t) juce::jlimit ((int64_t) lo, (int64_t) hi, wideInteger (name, def));
    }

    bool flag (const char* name, bool def) const { return e.getBoolAttribute (name, def); }
};

// Ranges of the values that the instrument's own writers (panels, host parameters, learn
// targets, factory rows) can produce. Fields the document stores without a range of its own
// are kept inside them when they reach the audio path; values written by the instrument
// itself therefore read back unchanged.
namespace range
{
constexpr float sendLo = 0.0f, sendHi = 1.0f;
constexpr float portaLo = 0.0f, portaHi = 0.5f;
constexpr float ruPitchLo = 30.0f, ruPitchHi = 3000.0f;
constexpr float ruDepthLo = 0.0f, ruDepthHi = 44.0f;
constexpr float ruRateLo = 0.03f, ruRateHi = 30.0f;
constexpr float ruTimeLo = 5.0f, ruTimeHi = 12000.0f;
constexpr float ruPWLo = 0.08f, ruPWHi = 0.97f;
constexpr float ruToneLo = 500.0f, ruToneHi = 8000.0f;
constexpr float ruDriveLo = 0.5f, ruDriveHi = 8.0f;  // 0.5 is the voice's start value
constexpr int32_t routeHi = 3, waveHi = 3, modeHi = 7, modFlagsMask = 7;
} // namespace range

int32_t modFlagsOf (int32_t flags) noexcept { return flags & range::modFlagsMask; }

//==============================================================================
// Writing

// A field that is not a finite number is left out, so the reader gives it its default; the
// framework's number writer must never see one.
void setReal (juce::XmlElement& e, const char* name, float v)
{
    if (std::isfinite (v))
        e.setAttribute (name, (double) v);
}
void setFlag (juce::XmlElement& e, const char* name, bool v) { e.setAttribute (name, v ? 1 : 0); }

void writeSlot (juce::XmlElement& e, int index, const SlotSnapshot& s)
{
    e.setAttribute ("i", index);
    setFlag (e, "valid", s.valid);
    setReal (e, "pitch", s.pitch);
    setReal (e, "rate", s.rate);
    setReal (e, "depth", s.depth);
    setReal (e, "tone", s.tone);
    setReal (e, "porta", s.porta);
    setReal (e, "decayTime", s.decayTime);
    setReal (e, "delaySend", s.delaySend);
    setReal (e, "reverbSend", s.reverbSend);
    setReal (e, "volume", s.volume);
    setReal (e, "tremRate", s.tremRate);
    setReal (e, "tremDepth", s.tremDepth);
    e.setAttribute ("modFlags", s.modFlags);
    e.setAttribute ("wave", s.wave);
    e.setAttribute ("lfoWave", s.lfoWave);
    e.setAttribute ("mode", s.mode);
    setFlag (e, "subOn", s.subOn);
    setFlag (e, "lfo2On", s.lfo2On);
    setReal (e, "lfo2Rate", s.lfo2Rate);
    setReal (e, "lfo2Depth", s.lfo2Depth);
    setFlag (e, "lfoRetrig", s.lfoRetrig);
    setReal (e, "lfoStartPh", s.lfoStartPh);
    e.setAttribute ("engine", s.engine);
    setReal (e, "ruPitch", s.ruPitch);
    setReal (e, "ruDepth", s.ruDepth);
    setReal (e, "ruRate", s.ruRate);
    setReal (e, "ruCharge", s.ruCharge);
    setReal (e, "ruFall", s.ruFall);
    setReal (e, "ruPW", s.ruPW);
    setReal (e, "ruTone", s.ruTone);
    setReal (e, "ruDrive", s.ruDrive);
    e.setAttribute ("ruRoute", s.ruRoute);
}

void readSlot (const Attributes& a, SlotSnapshot& s)
{
    using namespace range;
    s.valid = a.flag ("valid", false);
    s.pitch = a.real ("pitch", 150.0f, 30.0f, 3000.0f);
    s.rate = a.real ("rate", 0.35f, 0.01f, 30.0f);
    s.depth = a.real ("depth", 24.0f, 0.0f, 48.0f);
    s.tone = a.real ("tone", 0.3f, 0.0f, 1.0f);
    s.porta = a.real ("porta", 0.08f, portaLo, portaHi);
    s.decayTime = a.real ("decayTime", 0.3f, 0.01f, 5.0f);
    s.delaySend = a.real ("delaySend", 0.5f, sendLo, sendHi);
    s.reverbSend = a.real ("reverbSend", 0.0f, sendLo, sendHi);
    s.volume = a.real ("volume", 0.75f, 0.0f, 1.0f);
    s.tremRate = a.real ("tremRate", 0.0f, 0.0f, 30.0f);
    s.tremDepth = a.real ("tremDepth", 0.0f, 0.0f, 1.0f);
    s.modFlags = modFlagsOf (a.integer ("modFlags", 1));
    s.wave = a.integer ("wave", 3, 0, waveHi);
    s.lfoWave = a.integer ("lfoWave", 1, 0, waveHi);
    s.mode = a.integer ("mode", 2, 0, modeHi);
    s.subOn = a.flag ("subOn", false);
    s.lfo2On = a.flag ("lfo2On", true);
    s.lfo2Rate = a.real ("lfo2Rate", 5.0f, 0.1f, 30.0f);
    s.lfo2Depth = a.real ("lfo2Depth", 0.0f, 0.0f, 12.0f);
    s.lfoRetrig = a.flag ("lfoRetrig", true);
    s.lfoStartPh = a.real ("lfoStartPh", 0.0f, 0.0f, 2.0f);
    s.engine = a.integer ("engine", 0);
    s.ruPitch = a.real ("ruPitch", 250.0f, ruPitchLo, ruPitchHi);
    s.ruDepth = a.real ("ruDepth", 17.5f, ruDepthLo, ruDepthHi);
    s.ruRate = a.real ("ruRate", 1.23f, ruRateLo, ruRateHi);
    s.ruCharge = a.real ("ruCharge", 100.0f, ruTimeLo, ruTimeHi);
    s.ruFall = a.real ("ruFall", 440.0f, ruTimeLo, ruTimeHi);
    s.ruPW = a.real ("ruPW", 0.47f, ruPWLo, ruPWHi);
    s.ruTone = a.real ("ruTone", 4000.0f, ruToneLo, ruToneHi);
    s.ruDrive = a.real ("ruDrive", 4.0f, ruDriveLo, ruDriveHi);
    s.ruRoute = a.integer ("ruRoute", 2, 0, routeHi);
}

// The parameter-tree element, read for the host parameters the processor has. The tree holds
// exactly one entry per parameter, each with a value: the document's when it is a finite number
// (a later entry replacing an earlier one, as the framework's own reading does), the default
// when the document's is missing or not finite, and the parameter's own value when the document
// names it nowhere. Everything else in the element, unknown or nested children and other
// attributes, is dropped: junk can neither grow the state nor survive the next save.
juce::ValueTree parameterTreeFrom (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts)
{
    static const juce::Identifier idKey ("id"), valueKey ("value");
    static const char* const paramTag = "PARAM";

    // In the order the tree holds them now, so that a session reads back to the same text.
    std::vector<const juce::RangedAudioParameter*> params;
    std::vector<float> values;
    for (const auto& entry : apvts.state)
    {
        auto* param = apvts.getParameter (entry.getProperty (idKey).toString());
        if (param != nullptr && std::find (params.begin(), params.end(), param) == params.end())
        {
            params.push_back (param);
            values.push_back (param->convertFrom0to1 (param->getValue()));
        }
    }

    for (auto* child : xml.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (paramTag))
            continue;
        const juce::String id = child->getStringAttribute (idKey);
        for (size_t i = 0; i < params.size(); ++i)
        {
            if (params[i]->paramID == id)
            {
                const double d = child->getDoubleAttribute (valueKey, std::numeric_limits<double>::quiet_NaN());
                values[i] = std::isfinite (d) ? narrowToFloat (d)
                                              : params[i]->convertFrom0to1 (params[i]->getDefaultValue());
                break;
            }
        }
    }

    juce::ValueTree tree (kTreeType);
    for (size_t i = 0; i < params.size(); ++i)
    {
        juce::ValueTree param (paramTag);
        param.setProperty (idKey, params[i]->paramID, nullptr);
        param.setProperty (valueKey, values[i], nullptr);
        tree.appendChild (param, nullptr);
    }
    return tree;
}

// The framework's envelope for XML state: the magic "VC2!", the text's length as a 32-bit
// little-endian integer, the UTF-8 text and a zero byte. Only the bytes present are read, up
// to the first zero byte, and the text goes through the one safe reader.
std::unique_ptr<juce::XmlElement> readEnvelope (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto storedLength = (int32_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + 8;
    const auto present = (size_t) juce::jmin (sizeInBytes - 8, (int) storedLength);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, present));
    const auto length = zero != nullptr ? (size_t) (zero - text) : present;
    return SafeXml::parse (juce::String::fromUTF8 (text, (int) length));
}
} // namespace

//==============================================================================
void HowlgateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (kRootName);
    root.setAttribute ("version", 1);

    {
        auto& e = *root.createNewChildElement ("Master");
        setReal (e, "uiScale", uiScale.load());
    }

    {
        auto& e = *root.createNewChildElement ("Limiter");
        setFlag (e, "enabled", limiter.enabled.load());
        setReal (e, "ceiling", limiter.ceiling.load());
        setReal (e, "attackMs", limiter.attackMs.load());
        setReal (e, "releaseMs", limiter.releaseMs.load());
    }

    {
        auto& e = *root.createNewChildElement ("Delay");
        setReal (e, "delayMs", delay.delayMs.load());
        setReal (e, "feedback", delay.feedback.load());
        setReal (e, "mix", delay.mix.load());
        setReal (e, "hpFreq", delay.hpFreq.load());
        setFlag (e, "hpOn", delay.hpOn.load());
        setReal (e, "damp", delay.damp.load());
        setFlag (e, "sandHOn", delay.sandHOn.load());
        setReal (e, "sandHRate", delay.sandHRate.load());
        setReal (e, "sandHDepth", delay.sandHDepth.load());
        setFlag (e, "enabled", delay.enabled.load());
        e.setAttribute ("hold", 0);  // a loaded session never starts frozen
        setFlag (e, "bandLow", delay.bandLow.load());
        setFlag (e, "bandMid", delay.bandMid.load());
        setFlag (e, "bandTop", delay.bandTop.load());
        setReal (e, "wowRate", delay.wowRate.load());
        setReal (e, "wowDepth", delay.wowDepth.load());
        setReal (e, "flutterRate", delay.flutterRate.load());
        setReal (e, "flutterDepth", delay.flutterDepth.load());
        setReal (e, "saturation", delay.saturation.load());
        setReal (e, "tapeLPFreq", delay.tapeLPFreq.load());
        setReal (e, "output", delay.output.load());
    }

    {
        auto& e = *root.createNewChildElement ("Reverb");
        setReal (e, "roomSize", reverb.roomSize.load());
        setReal (e, "damping", reverb.damping.load());
        setReal (e, "wetLevel", reverb.wetLevel.load());
        setReal (e, "width", reverb.width.load());
        setReal (e, "dispersion", reverb.dispersion);
        setReal (e, "dwell", reverb.dwell.load());
        setFlag (e, "enabled", reverb.enabled.load());
        setFlag (e, "bandLow", reverb.bandLow.load());
        setFlag (e, "bandMid", reverb.bandMid.load());
        setFlag (e, "bandTop", reverb.bandTop.load());
        setFlag (e, "outFiltEnabled", reverb.outFiltEnabled.load());
        setFlag (e, "outFiltHighPass", reverb.outFiltHighPass.load());
        setReal (e, "outFiltCutoff", reverb.outFiltCutoff);
        setReal (e, "outFiltResonance", reverb.outFiltResonance);
    }

    {
        auto& e = *root.createNewChildElement ("Siren");
        setReal (e, "pitch", synth.pitch.load());
        setReal (e, "modRate", synth.modRate.load());
        setReal (e, "modDepth", synth.modDepth.load());
        setReal (e, "tone", synth.tone.load());
        setReal (e, "volume", synth.volume.load());
        e.setAttribute ("waveform", (int) synth.waveform.load());
        e.setAttribute ("modDestFlags", (int) synth.modDestFlags.load());
        e.setAttribute ("mode", (int) synth.mode.load());
        setFlag (e, "dubFxOn", synth.dubFxOn.load());
        setReal (e, "tremRate", synth.tremRate.load());
        setReal (e, "tremDepth", synth.tremDepth.load());
        setReal (e, "porta", synth.porta.load());
        setReal (e, "decay", synth.decay.load());
        setFlag (e, "subOn", synth.subOn.load());
        e.setAttribute ("lfoWave", (int) synth.lfoWave.load());
        setFlag (e, "lfo2On", synth.lfo2On.load());
        setReal (e, "lfo2Rate", synth.lfo2Rate.load());
        setReal (e, "lfo2Depth", synth.lfo2Depth.load());
        setFlag (e, "lfoRetrig", synth.lfoRetrig.load());
        setReal (e, "lfoStartPh", synth.lfoStartPh.load());
        setReal (e, "delaySend", audioEngine.delaySend.load());
        setReal (e, "reverbSend", audioEngine.reverbSend.load());
        e.setAttribute ("engine", (int) synth.engine.load());
        setReal (e, "ruPitch", synth.ruPitch.load());
        setReal (e, "ruDepth", synth.ruDepth.load());
        setReal (e, "ruRate", synth.ruRate.load());
        setReal (e, "ruCharge", synth.ruCharge.load());
        setReal (e, "ruFall", synth.ruFall.load());
        setReal (e, "ruPW", synth.ruPW.load());
        setReal (e, "ruTone", synth.ruTone.load());
        setReal (e, "ruDrive", synth.ruDrive.load());
        e.setAttribute ("ruRoute", (int) synth.ruRoute.load());
    }

    if (slotsPresent)
    {
        auto& e = *root.createNewChildElement ("Slots");
        for (int i = 0; i < 4; ++i)
            writeSlot (*e.createNewChildElement ("Slot"), i, slots[i]);
    }

    {
        auto& e = *root.createNewChildElement ("MidiMappings");
        for (const auto& [key, m] : midiLearn.mappings)
        {
            juce::ignoreUnused (key);
            auto& map = *e.createNewChildElement ("Map");
            map.setAttribute ("cc", (int) m.cc);
            map.setAttribute ("ch", (int) m.ch);
            map.setAttribute ("param", m.param);
            map.setAttribute ("mode", (int) m.mode);
        }
    }

    // copyState flushes the parameter values into the tree under the tree's lock.
    if (auto xml = apvts.copyState().createXml())
        root.addChildElement (xml.release());

    copyXmlToBinary (root, destData);
}

//==============================================================================
namespace
{
void readMaster (HowlgateAudioProcessor& p, const juce::XmlElement& e)
{
    const Attributes a { e };
    p.uiScale.store (a.real ("uiScale", 1.0f, 0.5f, 2.0f));
}

void readMappings (MidiLearn& learn, const juce::XmlElement* e)
{
    learn.mappings.clear();
    if (e == nullptr)
        return;

    for (auto* child : e->getChildIterator())
    {
        const Attributes a { *child };
        const int64_t cc = a.wideInteger ("cc", -1);
        const int64_t ch = a.wideInteger ("ch", -1);
        const juce::String param = child->getStringAttribute ("param");

        // Channels and controllers that MIDI cannot send would collide with real keys.
        const bool fromMidi = ch >= -1 && ch <= 15 && cc >= 0 && cc <= 255;
        if (! fromMidi || param.isEmpty())
            continue;

        MidiLearn::Mapping m;
        m.ch = (int32_t) ch;
        m.cc = (int32_t) cc;
        m.param = param;
        m.mode = a.integer ("mode", -1);
        learn.insertMapping (std::move (m));
    }
}

void readLimiter (BrickwallLimiter& lim, const juce::XmlElement& e)
{
    const Attributes a { e };
    lim.enabled.store (a.flag ("enabled", true));

    // A ceiling of 0 or below would silence or invert the output: take the default. One above
    // 1 would let the limiter lift the output past full scale: keep it at 1.
    float ceiling = a.real ("ceiling", 0.98f);
    if (! BrickwallLimiter::isUsableCeiling (ceiling))
        ceiling = 0.98f;
    lim.ceiling.store (juce::jmin (ceiling, 1.0f));

    lim.attackMs.store (a.real ("attackMs", 0.5f, 0.1f, 50.0f));

    const float releaseMs = a.real ("releaseMs", 100.0f, 10.0f, 1000.0f);
    lim.releaseMs.store (releaseMs);
    const double samples = (double) releaseMs * lim.sampleRate.load() * 0.001;
    lim.releaseCoef.store (std::exp (-1.0f / (float) samples));
}

void readDelay (DelayProcessor& d, const juce::XmlElement& e)
{
    const Attributes a { e };

    d.setDelayMs (a.real ("delayMs", 375.0f));
    d.setFeedback (a.real ("feedback", 0.31f));
    d.mix.store (a.real ("mix", 1.0f, 0.0f, 1.0f));
    d.hpFreq.store (a.real ("hpFreq", 280.0f, 20.0f, 8000.0f));
    d.updateHP();
    d.hpOn.store (a.flag ("hpOn", true));
    d.damp.store (a.real ("damp", 0.0f, 0.0f, 1.0f));
    d.updateDamp();

    const bool sandHOn = a.flag ("sandHOn", false);
    d.sandHOn.store (sandHOn);
    if (! sandHOn)
        d.sandHSamples.store (d.delaySamples.load());

    d.sandHRate.store (a.real ("sandHRate", 2.0f, 0.1f, 20.0f));
    d.sandHDepth.store (a.real ("sandHDepth", 100.0f, 0.0f, 500.0f));
    d.enabled.store (a.flag ("enabled", true));

    // A loaded session never starts frozen; a running freeze lets go with the long ramp.
    if (d.freeze.load())
        d.feedbackRamp.store (2.2f);
    d.freeze.store (false);

    d.bandLow.store (a.flag ("bandLow", false));
    d.updateBandFilter();
    d.bandMid.store (a.flag ("bandMid", true));
    d.updateBandFilter();
    d.bandTop.store (a.flag ("bandTop", true));
    d.updateBandFilter();

    d.wowRate.store (a.real ("wowRate", 0.5f, 0.0f, 3.0f));
    d.wowDepth.store (a.real ("wowDepth", 0.4f, 0.0f, 2.0f));
    d.flutterRate.store (a.real ("flutterRate", 6.0f, 0.0f, 15.0f));
    d.flutterDepth.store (a.real ("flutterDepth", 0.08f, 0.0f, 0.5f));
    d.saturation.store (a.real ("saturation", 1.5f, 0.0f, 4.0f));

    d.tapeLPFreq.store (a.real ("tapeLPFreq", 4500.0f, 1000.0f, 20000.0f));
    d.updateTapeFilters();
    // The damping low-pass is designed from the head's cutoff: rebuild it for the loaded
    // one too, or it would keep the cutoff of whatever was loaded before.
    d.updateDamp();

    d.output.store (a.real ("output", 1.0f, 0.0f, 1.0f));
}

void readReverb (ReverbProcessor& r, const juce::XmlElement& e)
{
    const Attributes a { e };

    const float roomSize = a.real ("roomSize", 0.5f);
    r.roomSize.store (roomSize);
    r.tankDecay.store (juce::jlimit (0.0f, 1.0f, roomSize));

    const float damping = a.real ("damping", 0.5f);
    r.damping.store (damping);
    r.tankTone.store (juce::jlimit (0.0f, 1.0f, 1.0f - damping));

    r.wetLevel.store (a.real ("wetLevel", 0.33f, 0.0f, 1.0f));

    const float width = a.real ("width", 0.9f, 0.0f, 1.0f);
    r.width.store (width);
    const float tankWidth = juce::jlimit (0.0f, 1.0f, width);
    r.tankWidth.store (tankWidth);
    r.tankSpread = 0.02 + 0.02 * (double) tankWidth;

    r.dispersion = a.real ("dispersion", 0.62f, 0.0f, 0.9f);
    r.tankDispersion.store (juce::jlimit (0.0f, 1.0f, r.dispersion / 0.9f));

    r.dwell.store (a.real ("dwell", 0.35f, 0.0f, 1.0f));
    r.enabled.store (a.flag ("enabled", true));

    r.bandLow.store (a.flag ("bandLow", false));
    r.updateBandFilter();
    r.bandMid.store (a.flag ("bandMid", true));
    r.updateBandFilter();
    r.bandTop.store (a.flag ("bandTop", true));
    r.updateBandFilter();

    const bool filterOn = a.flag ("outFiltEnabled", false);
    const bool highPass = a.flag ("outFiltHighPass", false);
    const bool typeChanged = highPass != r.outFiltHighPass.load();
    const float cutoff = a.real ("outFiltCutoff", 20000.0f, 38.0f, 20000.0f);
    const float resonance = a.real ("outFiltResonance", 0.707f, 0.1f, 10.0f);

    r.outFiltEnabled.store (filterOn);
    r.outFiltHighPass.store (highPass);
    r.outFiltCutoff = cutoff;
    r.outFiltAppliedCutoff.store (cutoff);
    r.outFiltResonance = resonance;
    r.outFiltAppliedResonance.store (resonance);

    // The requests go last, so the audio thread that takes them sees every new value.
    if (filterOn || typeChanged)
        r.outFiltResetState.store (true);
    r.outFiltDirty.store (true);
}

void readSiren (DubSirenSynth& s, AudioEngine& engine, const juce::XmlElement& e)
{
    using namespace range;
    const Attributes a { e };

    s.pitch.store (a.real ("pitch", 280.0f, 30.0f, 3000.0f));
    s.modRate.store (a.real ("modRate", 0.5f, 0.01f, 30.0f));
    s.modDepth.store (a.real ("modDepth", 24.0f, 0.0f, 48.0f));
    s.tone.store (a.real ("tone", 0.5f, 0.0f, 1.0f));
    s.volume.store (a.real ("volume", 0.7f, 0.0f, 1.0f));
    s.waveform.store (a.integer ("waveform", 3, 0, waveHi));
    s.modDestFlags.store (modFlagsOf (a.integer ("modDestFlags", 1)));
    s.setMode (a.integer ("mode", 0, 0, modeHi));
    s.dubFxOn.store (a.flag ("dubFxOn", false));
    s.tremRate.store (a.real ("tremRate", 0.0f, 0.0f, 30.0f));
    s.tremDepth.store (a.real ("tremDepth", 0.0f, 0.0f, 1.0f));
    s.porta.store (a.real ("porta", 0.08f, portaLo, portaHi));
    s.decay.store (a.real ("decay", 0.3f, 0.01f, 5.0f));
    s.subOn.store (a.flag ("subOn", false));
    s.lfoWave.store (a.integer ("lfoWave", 0, 0, waveHi));
    s.lfo2On.store (a.flag ("lfo2On", true));
    s.lfo2Rate.store (a.real ("lfo2Rate", 5.0f, 0.1f, 30.0f));
    s.lfo2Depth.store (a.real ("lfo2Depth", 0.0f, 0.0f, 12.0f));
    s.lfoRetrig.store (a.flag ("lfoRetrig", true));
    s.lfoStartPh.store (a.real ("lfoStartPh", 0.0f, 0.0f, 2.0f));
    engine.delaySend.store (a.real ("delaySend", 1.0f, sendLo, sendHi));
    engine.reverbSend.store (a.real ("reverbSend", 0.75f, sendLo, sendHi));
    s.ruPitch.store (a.real ("ruPitch", 250.0f, ruPitchLo, ruPitchHi));
    s.ruDepth.store (a.real ("ruDepth", 17.5f, ruDepthLo, ruDepthHi));
    s.ruRate.store (a.real ("ruRate", 1.23f, ruRateLo, ruRateHi));
    s.ruCharge.store (a.real ("ruCharge", 100.0f, ruTimeLo, ruTimeHi));
    s.ruFall.store (a.real ("ruFall", 440.0f, ruTimeLo, ruTimeHi));
    s.ruPW.store (a.real ("ruPW", 0.47f, ruPWLo, ruPWHi));
    s.ruTone.store (a.real ("ruTone", 4000.0f, ruToneLo, ruToneHi));
    s.ruDrive.store (a.real ("ruDrive", 4.0f, ruDriveLo, ruDriveHi));
    s.ruRoute.store (a.integer ("ruRoute", 2, 0, routeHi));

    // A session always opens on the transistor engine, whatever the document says.
    s.setEngine (1);
}

void readSlots (HowlgateAudioProcessor& p, const juce::XmlElement& e)
{
    for (auto* child : e.getChildIterator())
    {
        if (! child->hasAttribute ("i"))
            continue;
        const Attributes a { *child };
        const int64_t i = a.wideInteger ("i", -1);
        if (i < 0 || i > 3)
            continue;
        readSlot (a, p.slots[(size_t) i]);
    }
    p.slotsPresent = true;
}

// Brings every bridged host parameter to the engine field it mirrors, without letting the
// change run back through the bridge.
void parametersFollowEngine (HowlgateAudioProcessor& p)
{
    for (auto& bridge : p.bridges)
    {
        if (bridge.param == nullptr || ! bridge.get)
            continue;
        const float target = bridge.param->convertTo0to1 (bridge.get());
        if (! std::isfinite (target) || target == bridge.param->getValue())
            continue;
        p.syncingToHost.store (true);
        bridge.param->setValueNotifyingHost (target);
        p.syncingToHost.store (false);
    }
}
} // namespace

void HowlgateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readEnvelope (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (kRootName))
        return;

    // The host parameters first: their bridges write engine fields, which the elements
    // below then set to the document's own values. The document's engine values therefore
    // win, including those outside a parameter's range and those changed just before the
    // save, before the processor's timer had mirrored them into the parameters.
    if (auto* tree = findChild (*xml, kTreeType))
        apvts.replaceState (parameterTreeFrom (*tree, apvts));

    if (auto* e = findChild (*xml, "Master"))
        readMaster (*this, *e);

    readMappings (midiLearn, findChild (*xml, "MidiMappings"));

    if (auto* e = findChild (*xml, "Limiter"))
        readLimiter (limiter, *e);

    if (auto* e = findChild (*xml, "Delay"))
        readDelay (delay, *e);

    if (auto* e = findChild (*xml, "Reverb"))
        readReverb (reverb, *e);

    if (auto* e = findChild (*xml, "Siren"))
        readSiren (synth, audioEngine, *e);

    if (auto* e = findChild (*xml, "Slots"))
        readSlots (*this, *e);

    parametersFollowEngine (*this);

    sessionRestored = true;
    stateChanged.store (true);
}
