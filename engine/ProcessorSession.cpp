#include "engine/PluginProcessor.h"
#include "engine/HostParameters.h"
#include "engine/SafeXml.h"
#include "engine/SessionRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

// The session document: the processor's whole state as one XML tree in the framework's
// binary envelope. The writer only reads; the reader applies a document element by element
// on the message thread while audio may run, through the same atomics and update calls
// the panels use.

namespace
{
using namespace session;

const char* const kRootName = "HowlgateSession";
const char* const kTreeType = "Howlgate";

// A preset screen's name, an attribute of its element ("Siren", "Delay", "Reverb") after the
// rows, left out while there is none. A document without it names nothing; a name read is never
// longer than a screen could use.
const char* const kPresetNameAttribute = "presetName";
constexpr int kPresetNameMaxLength = 64;

// The levels the siren's send buttons hold back while they mute their sends, attributes of the
// "Siren" element after its rows, each written only while its mute holds. A document without
// them mutes nothing; a level read stays inside the send's range.
struct MutedSend
{
    const char* attribute;
    std::atomic<float> AudioEngine::*level;
};
const MutedSend kMutedSends[] = {
    { "mutedDelaySend", &AudioEngine::mutedDelaySend },
    { "mutedReverbSend", &AudioEngine::mutedReverbSend },
};

void writeMutedSends (juce::XmlElement& e, const AudioEngine& engine)
{
    for (const auto& m : kMutedSends)
        if (const float level = (engine.*m.level).load(); level >= 0.0f)
            e.setAttribute (m.attribute, (double) level);
}

void readMutedSends (const juce::XmlElement& e, AudioEngine& engine)
{
    for (const auto& m : kMutedSends)
    {
        const double level = SafeXml::numberAttribute (e, m.attribute, std::numeric_limits<double>::quiet_NaN());
        const bool kept = std::isfinite (level) && level >= 0.0;
        (engine.*m.level).store (kept ? (float) juce::jmin (level, 1.0) : AudioEngine::notMuted);
    }
}

// The first child whose tag matches `name` in any letter case.
const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;
    return nullptr;
}

// Ranges of the values that the instrument's own writers (panels, host parameters, learn
// targets, factory rows) can produce. Fields the document stores without a range of its own
// are kept inside them when they reach the audio path; values written by the instrument
// itself therefore read back unchanged.
namespace range
{
constexpr Span send { 0.0f, 1.0f };
// The spring's decay and damping: the tank takes them only inside 0..1, and the panel shows
// and writes nothing else.
constexpr Span tank { 0.0f, 1.0f };
constexpr Span porta { 0.0f, 0.5f };
constexpr int32_t waveHi = 3, modeHi = 7;
} // namespace range

//==============================================================================
// The engine's elements, one table of rows each

using P = HowlgateAudioProcessor;
using D = DelayProcessor;
using R = ReverbProcessor;
using S = DubSirenSynth;

template <auto member>
constexpr auto limiterField = field<&P::limiter, member>;
template <auto member>
constexpr auto delayField = field<&P::delay, member>;
template <auto member>
constexpr auto reverbField = field<&P::reverb, member>;
template <auto member>
constexpr auto sirenField = field<&P::synth, member>;

const Row<P> masterRows[] = {
    { "uiScale", real (1.0f, 0.5f, 2.0f), field<&P::uiScale> },
};

constexpr float kCeilingDefault = 0.98f;

// The limiter's own rule: a ceiling of 0 or below would silence or invert the output, so it
// takes the default, and one too small for the audio thread is the lowest it holds. One above
// 1 would let the limiter lift the output past full scale: keep it at 1.
void storeCeiling (P& p, double v)
{
    p.limiter.ceiling.store (juce::jmin (BrickwallLimiter::usableCeiling ((float) v, kCeilingDefault), 1.0f));
}

// The coefficient with the reader's own rounding: a float division, where the limiter's
// releaseCoefFor divides in double. The two agree at the usual rates; loaded sessions keep
// playing with this one.
void storeReleaseTime (P& p, double v)
{
    auto& lim = p.limiter;
    const float releaseMs = (float) v;
    lim.releaseMs.store (releaseMs);
    const double samples = (double) releaseMs * lim.sampleRate.load() * 0.001;
    lim.releaseCoef.store (std::exp (-1.0f / (float) samples));
}

// Nothing in the instrument switches the limiter off and no control shows it: a document that
// says otherwise (a hand edit, "nan", an empty text) would leave the output unguarded for good,
// out of the performer's sight. It is written as on and read as on.
constexpr Rule alwaysOn { Kind::fixed, 1.0 };
void keepLimiterOn (P& p, double) { p.limiter.enabled.store (true); }

const Row<P> limiterRows[] = {
    { "enabled", alwaysOn, storedBy (limiterField<&BrickwallLimiter::enabled>, keepLimiterOn) },
    { "ceiling", real (kCeilingDefault), storedBy (limiterField<&BrickwallLimiter::ceiling>, storeCeiling) },
    { "attackMs", real (0.5f, 0.1f, 50.0f), limiterField<&BrickwallLimiter::attackMs> },
    { "releaseMs", real (100.0f, 10.0f, 1000.0f), storedBy (limiterField<&BrickwallLimiter::releaseMs>, storeReleaseTime) },
};

void storeDelayTime (P& p, double v) { p.delay.setDelayMs ((float) v); }
// Read during SPIN's throw, the feedback and the echo switch are the performer's settings, which
// the throw's release returns to; written during it, the same settings, not the throw's.
void storeFeedback (P& p, double v) { p.delay.setFeedback ((float) v); }
double performerFeedback (const P& p) { return p.delay.performerFeedback(); }
void storeEchoSwitch (P& p, double v) { p.delay.setEnabled (v != 0.0); }
double performerEchoSwitch (const P& p) { return p.delay.performerEchoOn() ? 1.0 : 0.0; }

// With sample-and-hold off the loop runs at the set time.
void storeSampleAndHold (P& p, double v)
{
    const bool on = v != 0.0;
    p.delay.sandHOn.store (on);
    if (! on)
        p.delay.sandHSamples.store (p.delay.delaySamples.load());
}

// A loaded session never starts frozen; a running freeze lets go with the long ramp.
void releaseFreeze (P& p, double)
{
    auto& d = p.delay;
    if (d.freeze.load())
        d.feedbackRamp.store (2.2f);
    d.freeze.store (false);
}

void updateHighPass (P& p) { p.delay.updateHP(); }
void updateDamping (P& p) { p.delay.updateDamp(); }
void updateDelayBand (P& p) { p.delay.updateBandFilter(); }

// The damping low-pass is designed from the head's cutoff: rebuild it for the loaded one too,
// or it would keep the cutoff of whatever was loaded before.
void updateTapeHead (P& p)
{
    p.delay.updateTapeFilters();
    p.delay.updateDamp();
}

const Row<P> delayRows[] = {
    { "delayMs", real (375.0f), storedBy (delayField<&D::delayMs>, storeDelayTime) },
    { "feedback", real (0.31f), storedBy (delayField<&D::feedback>, storeFeedback), nullptr, performerFeedback },
    { "mix", real (1.0f, 0.0f, 1.0f), delayField<&D::mix> },
    { "hpFreq", real (280.0f, 20.0f, 8000.0f), delayField<&D::hpFreq>, updateHighPass },
    { "hpOn", flag (true), delayField<&D::hpOn> },
    { "damp", real (0.0f, 0.0f, 1.0f), delayField<&D::damp>, updateDamping },
    { "sandHOn", flag (false), storedBy (delayField<&D::sandHOn>, storeSampleAndHold) },
    { "sandHRate", real (2.0f, 0.1f, 20.0f), delayField<&D::sandHRate> },
    { "sandHDepth", real (100.0f, 0.0f, 500.0f), delayField<&D::sandHDepth> },
    { "enabled", flag (true), storedBy (delayField<&D::enabled>, storeEchoSwitch), nullptr, performerEchoSwitch },
    { "hold", alwaysZero(), { nullptr, releaseFreeze } },
    { "bandLow", flag (false), delayField<&D::bandLow>, updateDelayBand },
    { "bandMid", flag (true), delayField<&D::bandMid>, updateDelayBand },
    { "bandTop", flag (true), delayField<&D::bandTop>, updateDelayBand },
    { "wowRate", real (0.5f, 0.0f, 3.0f), delayField<&D::wowRate> },
    { "wowDepth", real (0.4f, 0.0f, 2.0f), delayField<&D::wowDepth> },
    { "flutterRate", real (6.0f, 0.0f, 15.0f), delayField<&D::flutterRate> },
    { "flutterDepth", real (0.08f, 0.0f, 0.5f), delayField<&D::flutterDepth> },
    { "saturation", real (1.5f, 0.0f, 4.0f), delayField<&D::saturation> },
    { "tapeLPFreq", real (4500.0f, 1000.0f, 20000.0f), delayField<&D::tapeLPFreq>, updateTapeHead },
    { "output", real (1.0f, 0.0f, 1.0f), delayField<&D::output> },
};

// The panel's settings and the spring tank's own, which follow them.
void storeRoomSize (P& p, double v)
{
    const float roomSize = (float) v;
    p.reverb.roomSize.store (roomSize);
    p.reverb.tankDecay.store (juce::jlimit (0.0f, 1.0f, roomSize));
}

void storeDamping (P& p, double v)
{
    const float damping = (float) v;
    p.reverb.damping.store (damping);
    p.reverb.tankTone.store (juce::jlimit (0.0f, 1.0f, 1.0f - damping));
}

void storeWidth (P& p, double v)
{
    auto& r = p.reverb;
    const float width = (float) v;
    r.width.store (width);
    const float tankWidth = juce::jlimit (0.0f, 1.0f, width);
    r.tankWidth.store (tankWidth);
    r.tankSpread = 0.02 + 0.02 * (double) tankWidth;
}

void storeDispersion (P& p, double v)
{
    auto& r = p.reverb;
    r.dispersion = (float) v;
    r.tankDispersion.store (juce::jlimit (0.0f, 1.0f, r.dispersion / 0.9f));
}

void updateReverbBand (P& p) { p.reverb.updateBandFilter(); }

// The output filter's four settings go in together, then the requests, so the audio thread
// that takes them sees every new value. A change of filter type asks for a fresh history; a
// loaded filter that is on gets one too, while one put back as it was keeps its own.
void applyOutputFilter (P& p, const ReadValues<P>& v, bool freshHistoryWhenOn)
{
    auto& r = p.reverb;
    const bool filterOn = v["outFiltEnabled"] != 0.0;
    const bool highPass = v["outFiltHighPass"] != 0.0;
    const bool typeChanged = highPass != r.outFiltHighPass.load();
    const float cutoff = (float) v["outFiltCutoff"];
    const float resonance = (float) v["outFiltResonance"];

    r.outFiltEnabled.store (filterOn);
    r.outFiltHighPass.store (highPass);
    r.outFiltCutoff = cutoff;
    r.outFiltAppliedCutoff.store (cutoff);
    r.outFiltResonance = resonance;
    r.outFiltAppliedResonance.store (resonance);

    if ((filterOn && freshHistoryWhenOn) || typeChanged)
        r.outFiltResetState.store (true);
    r.outFiltDirty.store (true);
}

void storeOutputFilter (P& p, const ReadValues<P>& v) { applyOutputFilter (p, v, true); }
void putBackOutputFilter (P& p, const ReadValues<P>& v) { applyOutputFilter (p, v, false); }

const Row<P> reverbRows[] = {
    { "roomSize", real (0.5f, range::tank), storedBy (reverbField<&R::roomSize>, storeRoomSize) },
    { "damping", real (0.5f, range::tank), storedBy (reverbField<&R::damping>, storeDamping) },
    { "wetLevel", real (0.33f, 0.0f, 1.0f), reverbField<&R::wetLevel> },
    { "width", real (0.9f, 0.0f, 1.0f), storedBy (reverbField<&R::width>, storeWidth) },
    { "dispersion", real (0.62f, 0.0f, 0.9f), storedBy (reverbField<&R::dispersion>, storeDispersion) },
    { "dwell", real (0.35f, 0.0f, 1.0f), reverbField<&R::dwell> },
    { "enabled", flag (true), reverbField<&R::enabled> },
    { "bandLow", flag (false), reverbField<&R::bandLow>, updateReverbBand },
    { "bandMid", flag (true), reverbField<&R::bandMid>, updateReverbBand },
    { "bandTop", flag (true), reverbField<&R::bandTop>, updateReverbBand },
    { "outFiltEnabled", flag (false), storedLast (reverbField<&R::outFiltEnabled>) },
    { "outFiltHighPass", flag (false), storedLast (reverbField<&R::outFiltHighPass>) },
    { "outFiltCutoff", real (20000.0f, 38.0f, 20000.0f), storedLast (reverbField<&R::outFiltCutoff>) },
    { "outFiltResonance", real (0.707f, 0.1f, 10.0f), storedLast (reverbField<&R::outFiltResonance>) },
};

// The transistor sound's rows, made from its table: they follow the Siren element's own rows
// and a slot record's, in the table's order. In the Siren element a field is the synth's atomic,
// in a slot record the record's own member.
Rule transistorRule (const TransistorField& f)
{
    const double def = f.byDefault();
    if (f.kind == TransistorField::Kind::whole)
        return integer ((int32_t) def, (int32_t) f.range.lo, (int32_t) f.range.hi);
    return real ((float) def, f.range.lo, f.range.hi);
}

template <size_t i>
struct SynthTransistorField
{
    static double get (const P& p) { return transistorFields[i].voice.get (p.synth); }
    static void set (P& p, double v) { transistorFields[i].voice.set (p.synth, v); }
};

template <size_t i>
struct SlotTransistorField
{
    static double get (const SlotSnapshot& s) { return transistorFields[i].setting.get (s); }
    static void set (SlotSnapshot& s, double v) { transistorFields[i].setting.set (s, v); }
};

template <template <size_t> class Field, typename Target, size_t n, size_t... i>
std::vector<Row<Target>> withTransistorRows (const Row<Target> (&own)[n], std::index_sequence<i...>)
{
    std::vector<Row<Target>> rows (own, own + n);
    (rows.emplace_back (transistorFields[i].name, transistorRule (transistorFields[i]),
                        Access<Target> { &Field<i>::get, &Field<i>::set }),
     ...);
    return rows;
}

template <template <size_t> class Field, typename Target, size_t n>
std::vector<Row<Target>> followedByTransistorRows (const Row<Target> (&own)[n])
{
    return withTransistorRows<Field> (own, std::make_index_sequence<numTransistorFields>());
}

void storeMode (P& p, double v) { p.synth.setMode ((int32_t) v); }

// A session always opens on the transistor engine, whatever the document says.
void openOnTransistorEngine (P& p, const ReadValues<P>&) { p.synth.setEngine (1); }

const Row<P> sirenOwnRows[] = {
    { "pitch", real (280.0f, 30.0f, 3000.0f), sirenField<&S::pitch> },
    { "modRate", real (0.5f, 0.01f, 30.0f), sirenField<&S::modRate> },
    { "modDepth", real (24.0f, 0.0f, 48.0f), sirenField<&S::modDepth> },
    { "tone", real (0.5f, 0.0f, 1.0f), sirenField<&S::tone> },
    { "volume", real (0.7f, 0.0f, 1.0f), sirenField<&S::volume> },
    { "waveform", integer (3, 0, range::waveHi), sirenField<&S::waveform> },
    { "modDestFlags", modFlags (1), sirenField<&S::modDestFlags> },
    { "mode", integer (0, 0, range::modeHi), storedBy (sirenField<&S::mode>, storeMode) },
    { "dubFxOn", flag (false), sirenField<&S::dubFxOn> },
    { "tremRate", real (0.0f, 0.0f, 30.0f), sirenField<&S::tremRate> },
    { "tremDepth", real (0.0f, 0.0f, 1.0f), sirenField<&S::tremDepth> },
    { "porta", real (0.08f, range::porta), sirenField<&S::porta> },
    { "decay", real (0.3f, 0.01f, 5.0f), sirenField<&S::decay> },
    { "subOn", flag (false), sirenField<&S::subOn> },
    { "lfoWave", integer (0, 0, range::waveHi), sirenField<&S::lfoWave> },
    { "lfo2On", flag (true), sirenField<&S::lfo2On> },
    { "lfo2Rate", real (5.0f, 0.1f, 30.0f), sirenField<&S::lfo2Rate> },
    { "lfo2Depth", real (0.0f, 0.0f, 12.0f), sirenField<&S::lfo2Depth> },
    { "lfoRetrig", flag (true), sirenField<&S::lfoRetrig> },
    { "lfoStartPh", real (0.0f, 0.0f, 2.0f), sirenField<&S::lfoStartPh> },
    { "delaySend", real (1.0f, range::send), field<&P::audioEngine, &AudioEngine::delaySend> },
    { "reverbSend", real (0.75f, range::send), field<&P::audioEngine, &AudioEngine::reverbSend> },
    { "engine", integer (0), storedLast (sirenField<&S::engine>) },
};
const auto sirenRows = followedByTransistorRows<SynthTransistorField> (sirenOwnRows);

// A slot record of the editor's pad bank, written after its index "i".
const Row<SlotSnapshot> slotOwnRows[] = {
    { "valid", flag (false), field<&SlotSnapshot::valid> },
    { "pitch", real (150.0f, 30.0f, 3000.0f), field<&SlotSnapshot::pitch> },
    { "rate", real (0.35f, 0.01f, 30.0f), field<&SlotSnapshot::rate> },
    { "depth", real (24.0f, 0.0f, 48.0f), field<&SlotSnapshot::depth> },
    { "tone", real (0.3f, 0.0f, 1.0f), field<&SlotSnapshot::tone> },
    { "porta", real (0.08f, range::porta), field<&SlotSnapshot::porta> },
    { "decayTime", real (0.3f, 0.01f, 5.0f), field<&SlotSnapshot::decayTime> },
    { "delaySend", real (0.5f, range::send), field<&SlotSnapshot::delaySend> },
    { "reverbSend", real (0.0f, range::send), field<&SlotSnapshot::reverbSend> },
    { "volume", real (0.75f, 0.0f, 1.0f), field<&SlotSnapshot::volume> },
    { "tremRate", real (0.0f, 0.0f, 30.0f), field<&SlotSnapshot::tremRate> },
    { "tremDepth", real (0.0f, 0.0f, 1.0f), field<&SlotSnapshot::tremDepth> },
    { "modFlags", modFlags (1), field<&SlotSnapshot::modFlags> },
    { "wave", integer (3, 0, range::waveHi), field<&SlotSnapshot::wave> },
    { "lfoWave", integer (1, 0, range::waveHi), field<&SlotSnapshot::lfoWave> },
    { "mode", integer (2, 0, range::modeHi), field<&SlotSnapshot::mode> },
    { "subOn", flag (false), field<&SlotSnapshot::subOn> },
    { "lfo2On", flag (true), field<&SlotSnapshot::lfo2On> },
    { "lfo2Rate", real (5.0f, 0.1f, 30.0f), field<&SlotSnapshot::lfo2Rate> },
    { "lfo2Depth", real (0.0f, 0.0f, 12.0f), field<&SlotSnapshot::lfo2Depth> },
    { "lfoRetrig", flag (true), field<&SlotSnapshot::lfoRetrig> },
    { "lfoStartPh", real (0.0f, 0.0f, 2.0f), field<&SlotSnapshot::lfoStartPh> },
    { "engine", integer (0), field<&SlotSnapshot::engine> },
};
const auto slotRows = followedByTransistorRows<SlotTransistorField> (slotOwnRows);

// The engine's elements in document order. An element's finishing step runs once its rows are
// read and stored. Its put-back step stores the rows that the finishing step stores when a
// snapshot puts them back; without one they are not put back that way. An element with a preset
// screen keeps the screen's name with it.
struct Element
{
    const char* tag;
    Rows<P> rows;
    void (*finish) (P&, const ReadValues<P>&);
    void (*putBack) (P&, const ReadValues<P>&) = nullptr;
    juce::String P::*presetName = nullptr;
};

const Element engineElements[] = {
    { "Master", masterRows, nullptr },
    { "Limiter", limiterRows, nullptr },
    { "Delay", delayRows, nullptr, nullptr, &P::delayPresetName },
    { "Reverb", reverbRows, storeOutputFilter, putBackOutputFilter, &P::reverbPresetName },
    { "Siren", sirenRows, openOnTransistorEngine, nullptr, &P::sirenPresetName },
};

//==============================================================================
// The parameter tree

// A switch the performer plays (the trigger, the wails, rise, dive, crash), from a host or a
// learned controller held down: performance, never a setting. A document holds it released, and
// reading one changes no switch: a session neither starts held nor lets go of a live hold.
bool isPlayedSwitch (const juce::String& id)
{
    for (const auto& played : host::switches())
        if (id == played.id)
            return true;
    return false;
}

void writeSwitchesReleased (juce::ValueTree& tree)
{
    static const juce::Identifier idKey ("id"), valueKey ("value");
    for (auto entry : tree)
        if (isPlayedSwitch (entry.getProperty (idKey).toString()))
            entry.setProperty (valueKey, 0.0f, nullptr);
}

// The parameter-tree element, read for the host parameters the processor has. The tree holds
// exactly one entry per parameter, each with a value: the document's when it is a finite number
// (a later entry replacing an earlier one, as the framework's own reading does), the default
// when the document's is missing or not finite, and the parameter's own value when the document
// names it nowhere or it is a played switch. Everything else in the element, unknown or nested
// children and other attributes, is dropped: junk can neither grow the state nor survive the
// next save.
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
        if (isPlayedSwitch (id))
            continue;
        for (size_t i = 0; i < params.size(); ++i)
        {
            if (params[i]->paramID == id)
            {
                const double d = SafeXml::numberAttribute (*child, valueKey.toString(), std::numeric_limits<double>::quiet_NaN());
                // Inside the parameter's range: the tree keeps what it is given, and a parameter
                // already at the range's end takes no change from a value beyond it, so the
                // next save would write that value back.
                values[i] = std::isfinite (d) ? params[i]->getNormalisableRange().snapToLegalValue (narrowToFloat (d))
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

//==============================================================================
// The learn mappings and the slots, whose elements hold lists

void writeMappings (juce::XmlElement& e, const MidiLearn& learn)
{
    for (const auto& [key, m] : learn.mappings)
    {
        juce::ignoreUnused (key);
        auto& map = *e.createNewChildElement ("Map");
        map.setAttribute ("cc", (int) m.cc);
        map.setAttribute ("ch", (int) m.ch);
        map.setAttribute ("param", m.param);
        map.setAttribute ("mode", (int) m.mode);
    }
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
        m.mode = a.integer ("mode", MidiLearn::automaticMode);
        learn.insertMapping (std::move (m));
    }
}

// Any child with an index 0..3 replaces that slot; a later child wins.
void readSlots (P& p, const juce::XmlElement& e)
{
    for (auto* child : e.getChildIterator())
    {
        if (! child->hasAttribute ("i"))
            continue;
        const int64_t i = Attributes { *child }.wideInteger ("i", -1);
        if (i < 0 || i > 3)
            continue;
        readRows<SlotSnapshot> (*child, p.slots[(size_t) i], slotRows);
    }
    p.slotsPresent = true;
}

// Brings every bridged host parameter to the engine field it mirrors, without letting the
// change run back through the bridge.
void parametersFollowEngine (P& p)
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

//==============================================================================
HowlgateAudioProcessor::EngineSnapshot HowlgateAudioProcessor::takeEngineSnapshot() const
{
    EngineSnapshot snapshot;
    for (const auto& element : engineElements)
        for (const auto& row : element.rows)
            snapshot.fields.push_back (row.field.get != nullptr ? row.field.get (*this) : 0.0);
    snapshot.echoFrozen = delay.freeze.load();
    snapshot.engine = synth.engine.load();
    return snapshot;
}

void HowlgateAudioProcessor::putBackEngineSnapshot (const EngineSnapshot& snapshot)
{
    // Bit patterns, so that a field holding a value that is not a number counts as unchanged.
    const auto same = [] (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    size_t i = 0;
    for (const auto& element : engineElements)
    {
        ReadValues<P> kept { element.rows, {} };
        bool putBackTogether = false;
        for (const auto& row : element.rows)
        {
            const double value = snapshot.fields.at (i++);
            kept.values.push_back (value);
            // The freeze's row and the engine selector (stored by no put-back step) are put
            // back below, by their own fields.
            if (row.rule.kind == Kind::fixed || row.field.get == nullptr || same (row.field.get (*this), value))
                continue;
            if (row.field.set == nullptr)
            {
                putBackTogether = true;
                continue;
            }
            row.field.set (*this, value);
            if (row.then != nullptr)
                row.then (*this);
        }
        if (putBackTogether && element.putBack != nullptr)
            element.putBack (*this, kept);
    }

    if (delay.freeze.load() != snapshot.echoFrozen)
        delay.freeze.store (snapshot.echoFrozen);
    if (synth.engine.load() != snapshot.engine)
        synth.setEngine (snapshot.engine);
}

//==============================================================================
void HowlgateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (kRootName);
    root.setAttribute ("version", 1);

    for (const auto& element : engineElements)
    {
        auto& e = *root.createNewChildElement (element.tag);
        writeRows<P> (e, *this, element.rows);
        if (element.presetName != nullptr && (this->*element.presetName).isNotEmpty())
            e.setAttribute (kPresetNameAttribute, this->*element.presetName);
        if (element.rows.first == sirenRows.data())
            writeMutedSends (e, audioEngine);
    }

    if (slotsPresent)
    {
        auto& e = *root.createNewChildElement ("Slots");
        for (int i = 0; i < 4; ++i)
        {
            auto& slot = *e.createNewChildElement ("Slot");
            slot.setAttribute ("i", i);
            writeRows<SlotSnapshot> (slot, slots[i], slotRows);
        }
    }

    writeMappings (*root.createNewChildElement ("MidiMappings"), midiLearn);

    // copyState flushes the parameter values into the tree under the tree's lock.
    auto parameterState = apvts.copyState();
    writeSwitchesReleased (parameterState);
    if (auto xml = parameterState.createXml())
        root.addChildElement (xml.release());

    copyXmlToBinary (root, destData);
}

std::unique_ptr<juce::XmlElement> HowlgateAudioProcessor::readSessionDocument (const void* data, int sizeInBytes, juce::String& whyNot)
{
    auto xml = SafeXml::parseStateEnvelope (data, sizeInBytes, whyNot);
    if (xml != nullptr && ! xml->getTagName().equalsIgnoreCase (kRootName))
    {
        whyNot = "it holds a <" + xml->getTagName() + "> document, not a session";
        xml = nullptr;
    }
    return xml;
}

void HowlgateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String whyNot;
    const auto xml = readSessionDocument (data, sizeInBytes, whyNot);
    if (xml == nullptr)
        return;

    // The host parameters first: their bridges write engine fields, which the elements
    // below then set to the document's own values. The document's engine values therefore
    // win, including those outside a parameter's range and those changed just before the
    // save, before the processor's timer had mirrored them into the parameters.
    if (auto* tree = findChild (*xml, kTreeType))
        apvts.replaceState (parameterTreeFrom (*tree, apvts));

    readMappings (midiLearn, findChild (*xml, "MidiMappings"));

    for (const auto& element : engineElements)
    {
        if (auto* e = findChild (*xml, element.tag))
        {
            const auto values = readRows<P> (*e, *this, element.rows);
            if (element.finish != nullptr)
                element.finish (*this, values);
            if (element.presetName != nullptr)
                this->*element.presetName = e->getStringAttribute (kPresetNameAttribute).substring (0, kPresetNameMaxLength);
            if (element.rows.first == sirenRows.data())
                readMutedSends (*e, audioEngine);
        }
    }

    if (auto* e = findChild (*xml, "Slots"))
        readSlots (*this, *e);

    parametersFollowEngine (*this);

    sessionRestored = true;
    stateChanged.store (true);
}
