/*
 * Checks that a session document's out-of-range or unreadable number ends up as one value wherever
 * it goes. Each Row names where an attribute lives, the engine value expected after each of the
 * three texts, a getter for that value, an optional check of the panels and an optional meaning
 * for an attribute the next save leaves out. The first test holds the table to every attribute of
 * a fresh processor's save. The second copies that base document, writes one text into one
 * attribute, loads it into a single open editor and ticks it, then checks the engine, the panel
 * and a second save.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"
#include "ui/effects/TapeCharacter.h"

#include <cmath>
#include <functional>
#include <optional>

// Every number a session document holds, set to a huge negative, a huge positive and a NaN in
// turn: the value the reader leaves is the one the engine plays with, the one the panel shows and
// the one the next save writes. A value kept "as read" beside a clamped copy that the audio path
// uses showed one thing on the screen and in the file and played another.
namespace
{
using P = HowlgateAudioProcessor;
using Editor = HowlgateAudioProcessorEditor;

// The texts each attribute takes in turn, and what a row expects of each.
const char* const kValueTexts[] = { "-1e30", "1e30", "nan" };
// Sizes Row::expected, so every row gives exactly one engine value per text, in the order of
// kValueTexts.
constexpr size_t kNumValues = std::size (kValueTexts);

// Where an attribute lives in the document.
enum class Place
{
    // These five are direct children of the document's root, found by the tag tagOf gives them.
    master, limiter, delay, reverb, siren,
    slot,       // the record of slot 2 (index 1)
    mapping,    // the one learned mapping
    parameter,  // a host parameter's entry in the parameter tree, by its ID; the attribute is "value"
};

// Tags for elementFor's lookups and for the trace and failure messages. The slot, mapping and
// parameter tags appear only in messages, because elementFor finds those elements another way.
const char* tagOf (Place place)
{
    switch (place)
    {
        case Place::master: return "Master";
        case Place::limiter: return "Limiter";
        case Place::delay: return "Delay";
        case Place::reverb: return "Reverb";
        case Place::siren: return "Siren";
        case Place::slot: return "Slot";
        case Place::mapping: return "Map";
        case Place::parameter: return "PARAM";
    }
    // Reached only for a value outside the enumerators, since every listed place returns inside
    // the switch.
    return "";
}

// Slot records carry their index in an "i" attribute, and p.slots is read at the same index, so
// the document and the engine side look at the same record.
constexpr int kSlotIndex = 1;

// The element of `doc` that holds the row's attribute; null when the document has none (a
// mapping the reader dropped, for instance).
juce::XmlElement* elementFor (juce::XmlElement& doc, Place place, const char* name)
{
    // `name` matters only for parameter entries, which are matched by their "id". Every other
    // place has a single element in the document whatever the attribute.
    switch (place)
    {
        case Place::slot:
            // getChildByAttribute compares text, so the index is turned into "1". Without such a
            // record the result is null.
            if (auto* slots = doc.getChildByName ("Slots"))
                return slots->getChildByAttribute ("i", juce::String (kSlotIndex));
            return nullptr;
        case Place::mapping:
            if (auto* maps = doc.getChildByName ("MidiMappings"))
                return maps->getFirstChildElement();
            return nullptr;
        case Place::parameter:
            if (auto* tree = doc.getChildByName ("Howlgate"))
                return tree->getChildByAttribute ("id", name);
            return nullptr;
        case Place::master:
        case Place::limiter:
        case Place::delay:
        case Place::reverb:
        case Place::siren: return doc.getChildByName (tagOf (place));
    }
    // Falls through only for a value outside the enumerators.
    return nullptr;
}

// Example: the row host ("gate", 0.0) edits the "value" attribute of the entry whose id is "gate",
// while the delay row "mix" edits the Delay element's own "mix" attribute.
const char* attributeFor (Place place, const char* name) { return place == Place::parameter ? "value" : name; }

//==============================================================================
// What the panels show of a value: each check gets the open editor and the value the engine
// uses. A knob shows the nearest end of its travel for a value beyond it; a readout or a
// switch shows the value itself.
using PanelCheck = std::function<void (Editor&, double used)>;

// Builds a check that finds the knob anew on each call. It turns the engine value into what the
// knob displays through `shownAs` when one is given, then clamps that into the slider's range.
// Example: a slider from 0 to 1 given 1.15 must stand at 1; given 0.3 it must stand at 0.3.
PanelCheck knob (std::function<KnobComponent& (Editor&)> find, std::function<double (double)> shownAs = nullptr)
{
    return [find = std::move (find), shownAs = std::move (shownAs)] (Editor& e, double used)
    {
        const auto& slider = find (e).slider;
        const double v = shownAs ? shownAs (used) : used;
        // The tolerance is a millionth of the slider's travel, so it scales with knobs whose range
        // runs to thousands.
        EXPECT_NEAR (slider.getValue(), juce::jlimit (slider.getMinimum(), slider.getMaximum(), v),
                     1.0e-6 * (slider.getMaximum() - slider.getMinimum()))
            << "the knob";
    };
}

PanelCheck toggle (std::function<juce::Button& (Editor&)> find)
{
    // A nonzero engine value must show the switch on, and zero must show it off.
    return [find = std::move (find)] (Editor& e, double used) { EXPECT_EQ (find (e).getToggleState(), used != 0.0) << "the switch"; };
}

// A one-line summary that shows the value after `caption`, as text made by `format`.
PanelCheck summary (std::function<juce::String (Editor&)> text, juce::String caption, std::function<juce::String (double)> format)
{
    // The caption and value must be followed by a space or end the text, so the whole word after
    // the caption has to be the formatted value and not only its beginning.
    return [text = std::move (text), caption = std::move (caption), format = std::move (format)] (Editor& e, double used)
    {
        const auto shown = text (e);
        EXPECT_TRUE (shown.contains (caption + " " + format (used) + " ") || shown.endsWith (caption + " " + format (used)))
            << "the summary shows \"" << shown << "\"";
    };
}

// Runs both checks on the same engine value, for rows whose value shows on a knob and in a summary
// line.
PanelCheck both (PanelCheck a, PanelCheck b)
{
    return [a = std::move (a), b = std::move (b)] (Editor& e, double used)
    {
        a (e, used);
        b (e, used);
    };
}

// The Tape Character call-out takes its knobs from the echo each time it opens.
PanelCheck tapeKnob (TapeCharacterContent::KnobIndex index)
{
    // A new TapeCharacterContent is built from the processor's delay on every check, as the
    // call-out builds one when it opens. The knobs checked therefore hold what the echo holds now.
    return [index] (Editor& e, double used)
    {
        TapeCharacterContent content (static_cast<HowlgateAudioProcessor&> (*e.getAudioProcessor()).delay);
        // knob(...) makes a check that is called at once. The inner lambda holds `content` by
        // reference, and `content` lives only for this call.
        knob ([&content, index] (Editor&) -> KnobComponent& { return *content.knobs[(size_t) index]; }) (e, used);
    };
}

// Formats a fraction the way the knobs format percentages, so the summary check compares like with
// like.
juce::String percent (double v) { return KnobComponent::formatPercent (v); }

juce::String delaySummary (Editor& e) { return e.delayPanel->compactSummary(); }
juce::String reverbSummary (Editor& e) { return e.reverbPanel->readoutText(); }
// Every transistor knob lives on the siren panel's ruvo panel.
RuvoPanel& ruvo (Editor& e) { return *e.sirenPanel->ruvoPanel; }

//==============================================================================
struct Row
{
    Place place;
    // The attribute's name, or for a parameter row the parameter's ID.
    const char* name;
    // What the engine uses after reading kValueTexts[0], [1], [2].
    double expected[kNumValues];
    // The value the engine uses, read from the processor.
    std::function<double (P&)> used;
    // Null for values that no panel shows; the test then checks only the engine and the save.
    PanelCheck panel = nullptr;
    // What a document without the attribute (or its element) means: the next save leaves out
    // what it need not write.
    std::optional<double> whenAbsent = std::nullopt;
};

// Wraps a getter of any arithmetic result (atomic loads, bools, ints, floats), so every row reads
// the engine as a double.
template <typename T>
std::function<double (P&)> of (T getter)
{
    return [getter] (P& p) { return (double) getter (p); };
}

// Transistor fields are found by name in the transistorFields table and read here from the synth's
// live voice.
double transistorField (P& p, const char* name) { return transistorFields[transistorFieldIndex (name)].voice.get (p.synth); }
// Uses the same table's accessor for the copy stored in a slot record, at index kSlotIndex.
double slotTransistorField (P& p, const char* name)
{
    return transistorFields[transistorFieldIndex (name)].setting.get (p.slots[kSlotIndex]);
}

// Reads one field of the first mapping through a member pointer. It returns -1 when the load left
// no mapping, which is the value the cc row gives for a save without one.
double firstMapping (P& p, int32_t MidiLearn::Mapping::*field)
{
    return p.midiLearn.mappings.empty() ? -1.0 : (double) (p.midiLearn.mappings.begin()->second.*field);
}

// The parameter's plain value: its normalised 0 to 1 value converted back to its own range.
double hostValue (P& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

std::vector<Row> rows()
{
    // ru and slotRu bind a field name into a getter, so each table row names its field only once.
    const auto ru = [] (const char* name) { return [name] (P& p) { return transistorField (p, name); }; };
    const auto slotRu = [] (const char* name) { return [name] (P& p) { return slotTransistorField (p, name); }; };
    // Each of these builders takes a member pointer to a panel's knob or button, so a row names
    // only the control.
    const auto ruKnob = [] (std::unique_ptr<KnobComponent> RuvoPanel::*k)
    { return knob ([k] (Editor& e) -> KnobComponent& { return *(ruvo (e).*k); }); };
    const auto delayKnob = [] (std::unique_ptr<KnobComponent> DelayPanel::*k)
    { return knob ([k] (Editor& e) -> KnobComponent& { return *(e.delayPanel.get()->*k); }); };
    const auto reverbKnob = [] (std::unique_ptr<KnobComponent> ReverbPanel::*k, std::function<double (double)> shownAs = nullptr)
    { return knob ([k] (Editor& e) -> KnobComponent& { return *(e.reverbPanel.get()->*k); }, std::move (shownAs)); };
    const auto delaySwitch = [] (juce::TextButton DelayPanel::*b)
    { return toggle ([b] (Editor& e) -> juce::Button& { return e.delayPanel.get()->*b; }); };
    const auto reverbSwitch = [] (juce::TextButton ReverbPanel::*b)
    { return toggle ([b] (Editor& e) -> juce::Button& { return e.reverbPanel.get()->*b; }); };
    const auto sendKnob = [] (std::unique_ptr<KnobComponent> SirenPanel::*k)
    { return knob ([k] (Editor& e) -> KnobComponent& { return *(e.sirenPanel.get()->*k); }); };
    // A host parameter row expects the same value for all three texts, because the engine's
    // elements are read after the parameter tree and decide where the parameter ends. It has no
    // panel check and no absent value.
    const auto host = [] (const char* id, double value) { return Row { Place::parameter, id, { value, value, value }, [id] (P& p) { return hostValue (p, id); } }; };
    // Expected in the muted rows for -1e30 and NaN, and used as their whenAbsent, because the save
    // omits this level.
    const double notMuted = AudioEngine::notMuted;

    //     place            attribute            -1e30   1e30    nan     the value the engine uses
    return {
        { Place::master,  "uiScale",           { 0.5,    2.0,    1.0 },  of ([] (P& p) { return p.uiScale.load(); }),
          [] (Editor& e, double used) { EXPECT_EQ (e.scaleButton.getButtonText(), juce::String (juce::roundToInt (used * 100.0)) + "%"); } },

        { Place::limiter, "enabled",           { 1,      1,      1 },    of ([] (P& p) { return p.limiter.enabled.load(); }) },
        { Place::limiter, "ceiling",           { 0.98,   1.0,    0.98 }, of ([] (P& p) { return p.limiter.ceiling.load(); }) },
        { Place::limiter, "attackMs",          { 0.1,    50.0,   0.5 },  of ([] (P& p) { return p.limiter.attackMs.load(); }) },
        { Place::limiter, "releaseMs",         { 10.0,   1000.0, 100.0 }, of ([] (P& p) { return p.limiter.releaseMs.load(); }) },

        { Place::delay,   "delayMs",           { 1.0,    2000.0, 375.0 }, of ([] (P& p) { return p.delay.delayMs.load(); }),
          summary (delaySummary, "TIME", [] (double v) { return juce::String ((int) v) + "ms"; }) },
        { Place::delay,   "feedback",          { 0.0,    1.15,   0.31 }, of ([] (P& p) { return p.delay.feedback.load(); }),
          both (delayKnob (&DelayPanel::feedbackKnob), summary (delaySummary, "FB", percent)) },
        { Place::delay,   "mix",               { 0.0,    1.0,    1.0 },  of ([] (P& p) { return p.delay.mix.load(); }),
          both (delayKnob (&DelayPanel::wetKnob), summary (delaySummary, "WET", percent)) },
        // The band switches derive the high-pass: MID and HIGH on give 200 Hz.
        { Place::delay,   "hpFreq",            { 200.0,  200.0,  200.0 }, of ([] (P& p) { return p.delay.hpFreq.load(); }) },
        { Place::delay,   "hpOn",              { 1,      1,      1 },    of ([] (P& p) { return p.delay.hpOn.load(); }) },
        { Place::delay,   "damp",              { 0.0,    1.0,    0.0 },  of ([] (P& p) { return p.delay.damp.load(); }), delayKnob (&DelayPanel::toneKnob) },
        { Place::delay,   "sandHOn",           { 0,      1,      0 },    of ([] (P& p) { return p.delay.sandHOn.load(); }) },
        { Place::delay,   "sandHRate",         { 0.1,    20.0,   2.0 },  of ([] (P& p) { return p.delay.sandHRate.load(); }), tapeKnob (TapeCharacterContent::sandHRate) },
        { Place::delay,   "sandHDepth",        { 0.0,    500.0,  100.0 }, of ([] (P& p) { return p.delay.sandHDepth.load(); }), tapeKnob (TapeCharacterContent::sandHDepth) },
        { Place::delay,   "enabled",           { 0,      1,      0 },    of ([] (P& p) { return p.delay.enabled.load(); }), delaySwitch (&DelayPanel::onButton) },
        { Place::delay,   "hold",              { 0,      0,      0 },    of ([] (P& p) { return p.delay.freeze.load(); }) },
        { Place::delay,   "bandLow",           { 0,      1,      0 },    of ([] (P& p) { return p.delay.bandLow.load(); }), delaySwitch (&DelayPanel::lowButton) },
        { Place::delay,   "bandMid",           { 0,      1,      0 },    of ([] (P& p) { return p.delay.bandMid.load(); }), delaySwitch (&DelayPanel::midButton) },
        { Place::delay,   "bandTop",           { 0,      1,      0 },    of ([] (P& p) { return p.delay.bandTop.load(); }), delaySwitch (&DelayPanel::highButton) },
        { Place::delay,   "wowRate",           { 0.0,    3.0,    0.5 },  of ([] (P& p) { return p.delay.wowRate.load(); }), tapeKnob (TapeCharacterContent::wowRate) },
        { Place::delay,   "wowDepth",          { 0.0,    2.0,    0.4 },  of ([] (P& p) { return p.delay.wowDepth.load(); }), tapeKnob (TapeCharacterContent::wowDepth) },
        { Place::delay,   "flutterRate",       { 0.0,    15.0,   6.0 },  of ([] (P& p) { return p.delay.flutterRate.load(); }), tapeKnob (TapeCharacterContent::flutterRate) },
        { Place::delay,   "flutterDepth",      { 0.0,    0.5,    0.08 }, of ([] (P& p) { return p.delay.flutterDepth.load(); }), tapeKnob (TapeCharacterContent::flutterDepth) },
        { Place::delay,   "saturation",        { 0.0,    4.0,    1.5 },  of ([] (P& p) { return p.delay.saturation.load(); }), tapeKnob (TapeCharacterContent::drive) },
        { Place::delay,   "tapeLPFreq",        { 1000.0, 20000.0, 4500.0 }, of ([] (P& p) { return p.delay.tapeLPFreq.load(); }),
          tapeKnob (TapeCharacterContent::headLP) },
        { Place::delay,   "output",            { 0.0,    1.0,    1.0 },  of ([] (P& p) { return p.delay.output.load(); }), delayKnob (&DelayPanel::outputKnob) },

        // The tank's own copies are what the springs play.
        { Place::reverb,  "roomSize",          { 0.0,    1.0,    0.5 },  of ([] (P& p) { return p.reverb.tankDecay.load(); }),
          both (reverbKnob (&ReverbPanel::decayKnob), summary (reverbSummary, "DECAY", percent)) },
        { Place::reverb,  "damping",           { 0.0,    1.0,    0.5 },  of ([] (P& p) { return 1.0f - p.reverb.tankTone.load(); }),
          both (reverbKnob (&ReverbPanel::toneKnob, [] (double d) { return 1.0 - d; }), summary (reverbSummary, "DAMP", percent)) },
        { Place::reverb,  "wetLevel",          { 0.0,    1.0,    0.33 }, of ([] (P& p) { return p.reverb.wetLevel.load(); }),
          both (reverbKnob (&ReverbPanel::mixKnob), summary (reverbSummary, "WET", percent)) },
        { Place::reverb,  "width",             { 0.0,    1.0,    0.9 },  of ([] (P& p) { return p.reverb.tankWidth.load(); }), reverbKnob (&ReverbPanel::widthKnob) },
        { Place::reverb,  "dispersion",        { 0.0,    0.9,    0.62 }, of ([] (P& p) { return p.reverb.dispersion; }), reverbKnob (&ReverbPanel::boingKnob) },
        { Place::reverb,  "dwell",             { 0.0,    1.0,    0.35 }, of ([] (P& p) { return p.reverb.dwell.load(); }), reverbKnob (&ReverbPanel::dwellKnob) },
        { Place::reverb,  "enabled",           { 0,      1,      0 },    of ([] (P& p) { return p.reverb.enabled.load(); }), reverbSwitch (&ReverbPanel::onButton) },
        { Place::reverb,  "bandLow",           { 0,      1,      0 },    of ([] (P& p) { return p.reverb.bandLow.load(); }), reverbSwitch (&ReverbPanel::lowButton) },
        { Place::reverb,  "bandMid",           { 0,      1,      0 },    of ([] (P& p) { return p.reverb.bandMid.load(); }), reverbSwitch (&ReverbPanel::midButton) },
        { Place::reverb,  "bandTop",           { 0,      1,      0 },    of ([] (P& p) { return p.reverb.bandTop.load(); }), reverbSwitch (&ReverbPanel::highButton) },
        { Place::reverb,  "outFiltEnabled",    { 0,      1,      0 },    of ([] (P& p) { return p.reverb.outFiltEnabled.load(); }) },
        { Place::reverb,  "outFiltHighPass",   { 0,      1,      0 },    of ([] (P& p) { return p.reverb.outFiltHighPass.load(); }) },
        { Place::reverb,  "outFiltCutoff",     { 38.0,   20000.0, 20000.0 }, of ([] (P& p) { return p.reverb.outFiltAppliedCutoff.load(); }) },
        { Place::reverb,  "outFiltResonance",  { 0.1,    10.0,   0.707 }, of ([] (P& p) { return p.reverb.outFiltAppliedResonance.load(); }),
          reverbKnob (&ReverbPanel::revFilterQKnob) },

        // Integers read their leading digits: "1e30" is 1 and "nan" 0, then their range.
        { Place::siren,   "pitch",             { 30.0,   3000.0, 280.0 }, of ([] (P& p) { return p.synth.pitch.load(); }) },
        { Place::siren,   "modRate",           { 0.01,   30.0,   0.5 },  of ([] (P& p) { return p.synth.modRate.load(); }) },
        { Place::siren,   "modDepth",          { 0.0,    48.0,   24.0 }, of ([] (P& p) { return p.synth.modDepth.load(); }) },
        { Place::siren,   "tone",              { 0.0,    1.0,    0.5 },  of ([] (P& p) { return p.synth.tone.load(); }) },
        { Place::siren,   "volume",            { 0.0,    1.0,    0.7 },  of ([] (P& p) { return p.synth.volume.load(); }) },
        { Place::siren,   "waveform",          { 0,      1,      0 },    of ([] (P& p) { return p.synth.waveform.load(); }) },
        { Place::siren,   "modDestFlags",      { 7,      1,      0 },    of ([] (P& p) { return p.synth.modDestFlags.load(); }) },
        { Place::siren,   "mode",              { 0,      1,      0 },    of ([] (P& p) { return p.synth.mode.load(); }) },
        { Place::siren,   "dubFxOn",           { 0,      1,      0 },    of ([] (P& p) { return p.synth.dubFxOn.load(); }) },
        { Place::siren,   "tremRate",          { 0.0,    30.0,   0.0 },  of ([] (P& p) { return p.synth.tremRate.load(); }) },
        { Place::siren,   "tremDepth",         { 0.0,    1.0,    0.0 },  of ([] (P& p) { return p.synth.tremDepth.load(); }) },
        { Place::siren,   "porta",             { 0.0,    0.5,    0.08 }, of ([] (P& p) { return p.synth.porta.load(); }) },
        { Place::siren,   "decay",             { 0.01,   5.0,    0.3 },  of ([] (P& p) { return p.synth.decay.load(); }), ruKnob (&RuvoPanel::decayKnob) },
        { Place::siren,   "subOn",             { 0,      1,      0 },    of ([] (P& p) { return p.synth.subOn.load(); }) },
        { Place::siren,   "lfoWave",           { 0,      1,      0 },    of ([] (P& p) { return p.synth.lfoWave.load(); }) },
        { Place::siren,   "lfo2On",            { 0,      1,      0 },    of ([] (P& p) { return p.synth.lfo2On.load(); }) },
        { Place::siren,   "lfo2Rate",          { 0.1,    30.0,   5.0 },  of ([] (P& p) { return p.synth.lfo2Rate.load(); }) },
        { Place::siren,   "lfo2Depth",         { 0.0,    12.0,   0.0 },  of ([] (P& p) { return p.synth.lfo2Depth.load(); }) },
        { Place::siren,   "lfoRetrig",         { 0,      1,      0 },    of ([] (P& p) { return p.synth.lfoRetrig.load(); }) },
        { Place::siren,   "lfoStartPh",        { 0.0,    2.0,    0.0 },  of ([] (P& p) { return p.synth.lfoStartPh.load(); }) },
        { Place::siren,   "delaySend",         { 0.0,    1.0,    1.0 },  of ([] (P& p) { return p.audioEngine.delaySend.load(); }), sendKnob (&SirenPanel::delaySendKnob) },
        { Place::siren,   "reverbSend",        { 0.0,    1.0,    0.75 }, of ([] (P& p) { return p.audioEngine.reverbSend.load(); }), sendKnob (&SirenPanel::reverbSendKnob) },
        { Place::siren,   "engine",            { 1,      1,      1 },    of ([] (P& p) { return p.synth.engine.load(); }) },
        { Place::siren,   "ruPitch",           { 30.0,   3000.0, 250.0 }, ru ("ruPitch"), ruKnob (&RuvoPanel::frequencyKnob) },
        { Place::siren,   "ruDepth",           { 0.0,    44.0,   17.5 }, ru ("ruDepth"), ruKnob (&RuvoPanel::depthKnob) },
        { Place::siren,   "ruRate",            { 0.03,   30.0,   1.23 }, ru ("ruRate"), ruKnob (&RuvoPanel::speedKnob) },
        { Place::siren,   "ruCharge",          { 5.0,    12000.0, 100.0 }, ru ("ruCharge"), ruKnob (&RuvoPanel::chargeKnob) },
        { Place::siren,   "ruFall",            { 5.0,    12000.0, 440.0 }, ru ("ruFall"), ruKnob (&RuvoPanel::fallKnob) },
        { Place::siren,   "ruPW",              { 0.08,   0.97,   0.47 }, ru ("ruPW"), ruKnob (&RuvoPanel::shapeKnob) },
        { Place::siren,   "ruTone",            { 500.0,  8000.0, 4000.0 }, ru ("ruTone"), ruKnob (&RuvoPanel::toneKnob) },
        { Place::siren,   "ruDrive",           { 0.5,    8.0,    4.0 },  ru ("ruDrive"), ruKnob (&RuvoPanel::driveKnob) },
        { Place::siren,   "ruRoute",           { 0,      1,      0 },    ru ("ruRoute"),
          [] (Editor& e, double used)
          {
              // Exactly the cell whose index equals the route in use must be selected, and every
              // other cell must not be.
              for (auto* cell : ruvo (e).routeCells)
                  EXPECT_EQ (cell->selected, cell->index == (int) used) << "route cell " << cell->label;
          } },
        // The levels a send button's mute holds back; none (not muted) is left out of the save.
        { Place::siren,   "mutedDelaySend",    { notMuted, 1.0, notMuted }, of ([] (P& p) { return p.audioEngine.mutedDelaySend.load(); }),
          nullptr, notMuted },
        { Place::siren,   "mutedReverbSend",   { notMuted, 1.0, notMuted }, of ([] (P& p) { return p.audioEngine.mutedReverbSend.load(); }),
          nullptr, notMuted },

        { Place::slot,    "valid",             { 0,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].valid; }) },
        { Place::slot,    "pitch",             { 30.0,   3000.0, 150.0 }, of ([] (P& p) { return p.slots[kSlotIndex].pitch; }) },
        { Place::slot,    "rate",              { 0.01,   30.0,   0.35 }, of ([] (P& p) { return p.slots[kSlotIndex].rate; }) },
        { Place::slot,    "depth",             { 0.0,    48.0,   24.0 }, of ([] (P& p) { return p.slots[kSlotIndex].depth; }) },
        { Place::slot,    "tone",              { 0.0,    1.0,    0.3 },  of ([] (P& p) { return p.slots[kSlotIndex].tone; }) },
        { Place::slot,    "porta",             { 0.0,    0.5,    0.08 }, of ([] (P& p) { return p.slots[kSlotIndex].porta; }) },
        { Place::slot,    "decayTime",         { 0.01,   5.0,    0.3 },  of ([] (P& p) { return p.slots[kSlotIndex].decayTime; }) },
        { Place::slot,    "delaySend",         { 0.0,    1.0,    0.5 },  of ([] (P& p) { return p.slots[kSlotIndex].delaySend; }) },
        { Place::slot,    "reverbSend",        { 0.0,    1.0,    0.0 },  of ([] (P& p) { return p.slots[kSlotIndex].reverbSend; }) },
        { Place::slot,    "volume",            { 0.0,    1.0,    0.75 }, of ([] (P& p) { return p.slots[kSlotIndex].volume; }) },
        { Place::slot,    "tremRate",          { 0.0,    30.0,   0.0 },  of ([] (P& p) { return p.slots[kSlotIndex].tremRate; }) },
        { Place::slot,    "tremDepth",         { 0.0,    1.0,    0.0 },  of ([] (P& p) { return p.slots[kSlotIndex].tremDepth; }) },
        { Place::slot,    "modFlags",          { 7,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].modFlags; }) },
        { Place::slot,    "wave",              { 0,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].wave; }) },
        { Place::slot,    "lfoWave",           { 0,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].lfoWave; }) },
        { Place::slot,    "mode",              { 0,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].mode; }) },
        { Place::slot,    "subOn",             { 0,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].subOn; }) },
        { Place::slot,    "lfo2On",            { 0,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].lfo2On; }) },
        { Place::slot,    "lfo2Rate",          { 0.1,    30.0,   5.0 },  of ([] (P& p) { return p.slots[kSlotIndex].lfo2Rate; }) },
        { Place::slot,    "lfo2Depth",         { 0.0,    12.0,   0.0 },  of ([] (P& p) { return p.slots[kSlotIndex].lfo2Depth; }) },
        { Place::slot,    "lfoRetrig",         { 0,      1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].lfoRetrig; }) },
        { Place::slot,    "lfoStartPh",        { 0.0,    2.0,    0.0 },  of ([] (P& p) { return p.slots[kSlotIndex].lfoStartPh; }) },
        // Any engine but 1 is the classic one.
        { Place::slot,    "engine",            { -1,     1,      0 },    of ([] (P& p) { return p.slots[kSlotIndex].engine; }) },
        { Place::slot,    "ruPitch",           { 30.0,   3000.0, 250.0 }, slotRu ("ruPitch") },
        { Place::slot,    "ruDepth",           { 0.0,    44.0,   17.5 }, slotRu ("ruDepth") },
        { Place::slot,    "ruRate",            { 0.03,   30.0,   1.23 }, slotRu ("ruRate") },
        { Place::slot,    "ruCharge",          { 5.0,    12000.0, 100.0 }, slotRu ("ruCharge") },
        { Place::slot,    "ruFall",            { 5.0,    12000.0, 440.0 }, slotRu ("ruFall") },
        { Place::slot,    "ruPW",              { 0.08,   0.97,   0.47 }, slotRu ("ruPW") },
        { Place::slot,    "ruTone",            { 500.0,  8000.0, 4000.0 }, slotRu ("ruTone") },
        { Place::slot,    "ruDrive",           { 0.5,    8.0,    4.0 },  slotRu ("ruDrive") },
        { Place::slot,    "ruRoute",           { 0,      1,      0 },    slotRu ("ruRoute") },

        // A controller below 0 is no mapping (-1 here): the next save has none.
        { Place::mapping, "cc",                { -1,     1,      0 },    [] (P& p) { return firstMapping (p, &MidiLearn::Mapping::cc); }, nullptr, -1.0 },
        { Place::mapping, "ch",                { -1,     1,      0 },    [] (P& p) { return firstMapping (p, &MidiLearn::Mapping::ch); } },
        { Place::mapping, "mode",              { -1,     1,      0 },    [] (P& p) { return firstMapping (p, &MidiLearn::Mapping::mode); } },

        // The elements above set the engine after the parameter tree: the host parameters end
        // at what the engine holds, and the played switches are always saved released.
        host ("dlySend", 0.0), host ("rvbSend", 0.0), host ("sirenVol", 0.7),
        host ("kv2Pitch", 250.0), host ("kv2Speed", 1.23), host ("kv2Depth", 17.5),
        host ("echoTime", 375.0), host ("echoFb", 0.31), host ("echoWet", 1.0),
        host ("spDecay", 0.92), host ("spMix", 0.8),  // a fresh processor's spring
        host ("gate", 0.0), host ("wailFast", 0.0), host ("wailSlow", 0.0),
        host ("riseHold", 0.0), host ("diveHold", 0.0), host ("crash", 0.0),
    };
}

// A float field's value, compared as the float it is held in.
void expectSameValue (double actual, double expected, const char* what)
{
    // The tolerance is a millionth of the expected value, with a floor of 1e-6 for values below 1.
    // Example: 12000 allows 0.012, and 0.08 allows 1e-6.
    EXPECT_NEAR (actual, expected, 1.0e-6 * juce::jmax (1.0, std::abs (expected))) << what;
}

// A fresh processor's document with every element present: four slot records, one mapping and
// both send mutes.
std::unique_ptr<juce::XmlElement> baseDocument()
{
    // A fresh processor gives every attribute its default, so each run differs from a plain
    // session only by the one text it writes.
    P p;
    // Makes the save write the slot records, which elementFor needs for the slot rows.
    p.slotsPresent = true;
    // A single mapping, so the save writes a MidiMappings child for the mapping rows to edit.
    MidiLearn::Mapping m;
    m.ch = 2;
    m.cc = 20;
    m.param = "siren_volume";
    m.mode = MidiLearn::momentaryMode;
    p.midiLearn.insertMapping (m);
    // Both sends muted, as their buttons leave them: the level 0, the level they bring back kept.
    p.audioEngine.delaySend = 0.0f;
    // A level other than notMuted is what makes the save write these attributes, so their rows
    // have something to edit.
    p.audioEngine.mutedDelaySend = 0.5f;
    p.audioEngine.reverbSend = 0.0f;
    p.audioEngine.mutedReverbSend = 0.25f;
    const auto block = testsupport::saveSession (p);
    // The saved block is read back as XML, and every run of the second test starts from a copy of
    // it.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
} // namespace

// Every host parameter and every attribute of every element has its row.
TEST (SessionOutOfRange, TheTableHasEveryAttributeOfTheDocument)
{
    const auto doc = baseDocument();
    const auto table = rows();
    // Matches on both place and attribute name, so rows with the same name in different places
    // count separately.
    const auto hasRow = [&] (Place place, const juce::String& name)
    {
        for (const auto& row : table)
            if (row.place == place && name == row.name)
                return true;
        return false;
    };

    // Parameters are checked separately below, through the entries of the parameter tree.
    for (const auto place : { Place::master, Place::limiter, Place::delay, Place::reverb, Place::siren, Place::slot, Place::mapping })
    {
        // The name plays no part for these places, so an empty one is passed.
        auto* e = elementFor (*doc, place, "");
        // Stops the test when the base save lacks an element, since the attribute loop would
        // otherwise dereference null.
        ASSERT_NE (e, nullptr) << tagOf (place);
        for (int i = 0; i < e->getNumAttributes(); ++i)
        {
            const auto name = e->getAttributeName (i);
            // The slot's position and the mapping's target are no numbers.
            if ((place == Place::slot && name == "i") || (place == Place::mapping && name == "param"))
                continue;
            EXPECT_TRUE (hasRow (place, name)) << tagOf (place) << " " << name;
        }
    }
    // Every entry of the parameter tree needs a row named by its id.
    for (auto* param : doc->getChildByName ("Howlgate")->getChildIterator())
        EXPECT_TRUE (hasRow (Place::parameter, param->getStringAttribute ("id"))) << param->getStringAttribute ("id");
}

TEST (SessionOutOfRange, EachValueReachesThePanelAndTheNextSaveAsTheEngineUsesIt)
{
    const auto base = baseDocument();
    // One editor and processor serve every run, so each load has to replace whatever the run
    // before left.
    editortest::EditorFixture f;
    auto editor = f.open();
    auto& p = f.processor();

    for (const auto& row : rows())
    {
        for (size_t v = 0; v < kNumValues; ++v)
        {
            // Names the element, attribute and text in any failure from this run.
            SCOPED_TRACE (juce::String (tagOf (row.place)) + " " + row.name + "=\"" + kValueTexts[v] + "\"");
            // A fresh copy of the base for each run, so only one attribute differs from the base
            // document at a time.
            juce::XmlElement doc (*base);
            auto* e = elementFor (doc, row.place, row.name);
            ASSERT_NE (e, nullptr);
            // Parameter rows write the text into "value", and all others into the attribute of
            // their own name.
            e->setAttribute (attributeFor (row.place, row.name), kValueTexts[v]);
            // The document goes in as text, as a session file would be read.
            testsupport::loadSessionText (p, doc.toString());
            // A tick lets the editor take in the loaded values before its controls are checked.
            f.tick (*editor);

            // Read from the engine after the load, so the panel and save checks compare with what
            // actually plays.
            const double used = row.used (p);
            expectSameValue (used, row.expected[v], "the engine uses");

            // Only rows with a panel check. The value passed is the engine's, not the row's
            // expectation.
            if (row.panel)
                row.panel (*editor, used);

            // Saving again and reading the block back shows what the next session file would hold.
            const auto saved = testsupport::saveSession (p);
            const auto again = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (again, nullptr);
            // The element may be missing from the new save, as with a mapping the reader dropped,
            // and the null test below allows for that.
            auto* written = elementFor (*again, row.place, row.name);
            const auto attribute = attributeFor (row.place, row.name);
            // The written text is read back as a float, as the engine holds it, before comparing.
            // Example: cc set to -1e30 leaves no mapping, so no element is written, and whenAbsent
            // -1 must equal the -1 that firstMapping returns.
            if (written != nullptr && written->hasAttribute (attribute))
                expectSameValue ((float) written->getDoubleAttribute (attribute), used, "the next save writes");
            else if (row.whenAbsent.has_value())
                expectSameValue (*row.whenAbsent, used, "the next save leaves it out");
            else
                ADD_FAILURE() << "the next save does not write it";
        }
    }
}
