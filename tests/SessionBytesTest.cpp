/*
 * Pins the saved session document to exact text. Each test builds a processor through the harness,
 * may set engine fields or read a document into it, then saves it and compares the text cut from
 * the saved block with a list of expected element pieces. expectBytes is the only check path:
 * saveSession gives the block, documentTextOf cuts out the text, joined builds the expected
 * string, and on a mismatch piecesOf prints the actual text in the same piece form. The edge test
 * also compares derivedFieldsOf with a fixed string, so engine state the document does not hold is
 * checked after reading.
 */
#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/SessionBlocks.h"
#include "support/LimiterRelease.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

// The session document byte for byte: what the writer puts out for a few engine states, and what
// the reader makes of a document full of edge values (clamps, "-0", numbers that are not finite,
// text, missing attributes), seen through the document written after it and through the derived
// engine fields the document does not hold. A change in number formatting, attribute order, the
// sign of a zero or the order of the update calls after reading shows here first.

using testsupport::HostHarness;
using P = HowlgateAudioProcessor;

namespace
{
// Cuts the document text out of a saved block by dropping its first eight bytes and its final
// byte, so the block is expected to hold at least nine bytes.
juce::String documentTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Concatenates with nothing between pieces, so any space between elements must sit inside a piece,
// as in the first expected piece, where "?> <" carries one.
juce::String joined (const std::vector<const char*>& pieces)
{
    juce::String s;
    for (auto* piece : pieces)
        s += piece;
    return s;
}

// The text cut before every element, as the C++ pieces of an expected document: on a mismatch
// the message shows where the bytes part, in a form that can be pasted back after a deliberate
// change.
std::string piecesOf (const juce::String& text)
{
    std::string out;
    // Wraps each piece as one indented raw-string line ending in a comma, the same layout the
    // expected lists in the tests use.
    auto piece = [&out] (const juce::String& s) { out += "        R\"(" + s.toStdString() + ")\",\n"; };
    int start = 0;
    // Starts at 1 because each step looks back one character. A cut falls only where '<' directly
    // follows '>', so "<a/><b/>" cuts at index 4 into "<a/>" and "<b/>", while "?>
    // <HowlgateSession" stays in one piece.
    for (int i = 1; i < text.length(); ++i)
    {
        if (text[i] == '<' && text[i - 1] == '>')
        {
            piece (text.substring (start, i));
            start = i;
        }
    }
    // The text after the last cut is always emitted, so an empty text still gives one empty piece.
    piece (text.substring (start));
    return out;
}

// Saves p once and runs both checks on that one block: the text against the expected pieces, then
// the whole block against the envelope rebuilt from that same text.
void expectBytes (P& p, const std::vector<const char*>& expected)
{
    const auto block = testsupport::saveSession (p);
    const auto text = documentTextOf (block);
    // The piece dump goes only into the failure message, as text ready to paste in place of the
    // expected list.
    EXPECT_EQ (text, joined (expected)) << piecesOf (text);
    // The envelope around it: the same text gives the same bytes.
    EXPECT_TRUE (block == testsupport::sessionEnvelope (text));
}

// %.17g gives enough significant digits to tell any two doubles apart and keeps the sign of zero.
// So -0.0 prints "-0", 1.0 prints "1", and 0.707f widened prints 0.7070000171661377; 40 bytes
// holds any such output.
std::string number (double v)
{
    char buffer[40];
    std::snprintf (buffer, sizeof (buffer), "%.17g", v);
    return buffer;
}

// Engine fields the reader derives and the document does not hold, exactly (a -0 shows as -0).
std::string derivedFieldsOf (P& p)
{
    std::string s;
    // Each entry is "name=value " with a trailing space, which is why the expected string in the
    // edge test ends in a space.
    auto add = [&s] (const char* name, double v) { s += std::string (name) + "=" + number (v) + " "; };
    // Atomic engine fields are read through load(); tankSpread is read as a plain field.
    add ("releaseCoef", p.limiter.releaseCoef.load());
    add ("delaySamples", p.delay.delaySamples.load());
    add ("sandHSamples", p.delay.sandHSamples.load());
    add ("feedbackRamp", p.delay.feedbackRamp.load());
    add ("freeze", p.delay.freeze.load());
    add ("tankDecay", p.reverb.tankDecay.load());
    add ("tankTone", p.reverb.tankTone.load());
    add ("tankWidth", p.reverb.tankWidth.load());
    add ("tankSpread", p.reverb.tankSpread);
    add ("tankDispersion", p.reverb.tankDispersion.load());
    add ("outFiltAppliedCutoff", p.reverb.outFiltAppliedCutoff.load());
    add ("outFiltAppliedResonance", p.reverb.outFiltAppliedResonance.load());
    add ("outFiltResetState", p.reverb.outFiltResetState.load());
    add ("outFiltDirty", p.reverb.outFiltDirty.load());
    add ("engine", p.synth.engine.load());
    // Host parameters follow in getParameters() order, only those that are RangedAudioParameter.
    // getValue() gives the normalised 0 to 1 value, so after the edge read kv2Pitch shows 1 while
    // the document writes 2200.0.
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            add (ranged->paramID.toRawUTF8(), ranged->getValue());
    return s;
}

// Every engine field the document holds away from its start value, some at -0, one not finite
// (left out of the document) and some outside the ranges the reader keeps.
void setEveryField (P& p)
{
    // Each value differs from the fresh default shown in FreshProcessor, so a field the writer
    // skips or reads from the wrong place shows up as a default in EveryFieldSet.
    p.uiScale = 1.25f;
    p.limiter.enabled = false;  // still written as on: the limiter cannot be saved off
    p.limiter.ceiling = 0.8125f;
    p.limiter.attackMs = 3.3f;
    // The release time goes through the support helper rather than a plain field write; it is
    // written back as releaseMs="212.5".
    testsupport::setLimiterRelease (p.limiter, 212.5f);

    auto& d = p.delay;
    d.setDelayMs (481.7f);
    d.setFeedback (0.73f);
    d.mix = 0.61f;
    d.hpFreq = 333.3f;
    d.hpOn = false;
    // -0.0f here and on damping, tremDepth and reverbSend checks that the writer keeps the sign of
    // zero: each comes out as "-0.0".
    d.damp = -0.0f;
    d.sandHOn = true;
    d.sandHRate = 7.7f;
    d.sandHDepth = 123.4f;
    d.enabled = false;
    // Freeze is set on, yet the document written after runTimer shows hold="0".
    d.freeze = true;
    d.bandLow = true;
    d.bandMid = false;
    d.bandTop = false;
    d.wowRate = 1.9f;
    d.wowDepth = 1.2f;
    d.flutterRate = 9.1f;
    d.flutterDepth = 0.21f;
    d.saturation = 2.2f;
    d.tapeLPFreq = 6100.0f;
    d.output = 0.9f;

    auto& r = p.reverb;
    r.roomSize = 1.4f;
    r.damping = -0.0f;
    r.wetLevel = 0.44f;
    r.width = 0.55f;
    // A field that is not finite is left out of its element: the written Reverb element has no
    // dispersion attribute.
    r.dispersion = std::numeric_limits<float>::quiet_NaN();
    r.dwell = 0.66f;
    r.enabled = false;
    r.bandLow = true;
    r.bandMid = false;
    r.bandTop = false;
    r.outFiltEnabled = true;
    r.outFiltHighPass = true;
    r.outFiltCutoff = 1234.5f;
    r.outFiltResonance = 2.5f;

    auto& s = p.synth;
    s.pitch = 640.25f;
    // Like the NaN dispersion, the infinite modRate leaves the written Siren element with no
    // modRate attribute.
    s.modRate = std::numeric_limits<float>::infinity();
    s.modDepth = 31.0f;
    s.tone = 0.81f;
    s.volume = 0.56f;
    s.waveform = 1;
    s.modDestFlags = 5;
    // The mode goes through setMode, not a field write; the written Siren shows mode="4".
    s.setMode (4);
    s.dubFxOn = true;
    s.tremRate = 6.5f;
    s.tremDepth = -0.0f;
    s.porta = 0.26f;
    s.decay = 1.75f;
    s.subOn = true;
    s.lfoWave = 2;
    s.lfo2On = false;
    s.lfo2Rate = 9.25f;
    s.lfo2Depth = 3.5f;
    s.lfoRetrig = false;
    s.lfoStartPh = 1.5f;
    // Both sends live on audioEngine, yet the writer puts them in the Siren element as delaySend
    // and reverbSend.
    p.audioEngine.delaySend = 0.35f;
    p.audioEngine.reverbSend = -0.0f;
    s.engine = 0;
    s.ruPitch = 880.5f;
    s.ruDepth = 30.5f;
    s.ruRate = 4.75f;
    s.ruCharge = 700.5f;
    s.ruFall = 2500.5f;
    s.ruPW = 0.66f;
    s.ruTone = 6000.5f;
    s.ruDrive = 6.5f;
    s.ruRoute = 3;

    p.slotsPresent = true;
    // Every slot value is a function of k, so each Slot element differs from the others. For k=1,
    // pitch is 200 + 37.5 = 237.5, and delaySend is 0.7f - 0.1f, written as 0.5999999642372131.
    for (int k = 0; k < 4; ++k)
    {
        auto& slot = p.slots[k];
        const float f = (float) k;
        // Slot 2 is marked not valid but is still written in full, with valid="0".
        slot.valid = k != 2;
        slot.pitch = 200.0f + 37.5f * f;
        slot.rate = 1.1f + f;
        slot.depth = 11.0f + f;
        slot.tone = 0.61f + 0.05f * f;
        slot.porta = 0.2f + 0.01f * f;
        slot.decayTime = 1.3f + f;
        slot.delaySend = 0.7f - 0.1f * f;
        slot.reverbSend = k == 1 ? -0.0f : 0.4f;
        slot.volume = 0.33f + 0.1f * f;
        slot.tremRate = 4.0f + f;
        slot.tremDepth = 0.25f;
        slot.modFlags = 5 + k;
        slot.wave = k % 3;
        // lfoWave runs 3, 2, 1, 3 for k = 0..3, while wave runs 0, 1, 2, 0.
        slot.lfoWave = 3 - k % 3;
        slot.mode = 3 + k;
        slot.subOn = k % 2 == 0;
        slot.lfo2On = k % 2 == 1;
        slot.lfo2Rate = 8.5f + f;
        // Slot 3's NaN lfo2Depth is left out of its Slot element, in the same way as the NaN
        // dispersion.
        slot.lfo2Depth = k == 3 ? std::numeric_limits<float>::quiet_NaN() : 2.5f;
        slot.lfoRetrig = false;
        slot.lfoStartPh = 0.75f;
        slot.engine = k;
        slot.ruPitch = 330.0f + 10.0f * f;
        slot.ruDepth = 22.0f;
        slot.ruRate = 3.3f;
        slot.ruCharge = 650.0f;
        slot.ruFall = 1800.0f;
        slot.ruPW = 0.62f;
        slot.ruTone = 5200.0f;
        slot.ruDrive = 6.25f;
        slot.ruRoute = k;
    }

    // The fields in order are ch, cc, param and mode, then two flags the document does not write.
    // The writer puts the gate mapping ahead of this one, so written order is not insertion order.
    p.midiLearn.insertMapping ({ 3, 17, "echoTime", 1, false, false });
    // Channel -1, cc 140 and mode -1 are stored and written back as given.
    p.midiLearn.insertMapping ({ -1, 140, "gate", -1, false, false });
}
} // namespace

// A processor straight from the harness writes no Slots element and an empty MidiMappings. Floats
// are widened to double, so a ceiling of 0.977 is written as 0.9769999980926514, and whole numbers
// keep a trailing ".0".
TEST (SessionBytes, FreshProcessor)
{
    HostHarness h;
    // In all three expected documents the PARAM elements come out in alphabetical order of id,
    // whatever order the parameters were made in.
    expectBytes (h.processor(), {
        R"(<?xml version="1.0" encoding="UTF-8"?> <HowlgateSession version="1">)",
        R"(<Master uiScale="1.0"/>)",
        R"(<Limiter enabled="1" ceiling="0.9769999980926514" attackMs="0.5" releaseMs="100.0"/>)",
        R"(<Delay delayMs="375.0" feedback="0.3100000023841858" mix="1.0" hpFreq="200.0" hpOn="1" damp="0.0" sandHOn="0" sandHRate="2.0" sandHDepth="100.0" enabled="1" hold="0" bandLow="0" bandMid="1" bandTop="1" wowRate="0.5" wowDepth="0.4000000059604645" flutterRate="6.0" flutterDepth="0.07999999821186066" saturation="1.5" tapeLPFreq="4500.0" output="1.0"/>)",
        R"(<Reverb roomSize="0.9200000166893005" damping="0.1800000071525574" wetLevel="0.800000011920929" width="1.0" dispersion="0.6200000047683716" dwell="0.25" enabled="1" bandLow="0" bandMid="1" bandTop="1" outFiltEnabled="0" outFiltHighPass="0" outFiltCutoff="20000.0" outFiltResonance="0.7070000171661377"/>)",
        R"(<Siren pitch="280.0" modRate="0.5" modDepth="24.0" tone="0.5" volume="0.699999988079071" waveform="3" modDestFlags="1" mode="2" dubFxOn="0" tremRate="0.0" tremDepth="0.0" porta="0.07999999821186066" decay="0.300000011920929" subOn="0" lfoWave="0" lfo2On="1" lfo2Rate="5.0" lfo2Depth="0.0" lfoRetrig="1" lfoStartPh="0.0" delaySend="1.0" reverbSend="0.75" engine="1" ruPitch="250.0" ruDepth="17.5" ruRate="1.230000019073486" ruCharge="100.0" ruFall="440.0" ruPW="0.5" ruTone="4000.0" ruDrive="0.5" ruRoute="2"/>)",
        R"(<MidiMappings/>)",
        R"(<Howlgate>)",
        R"(<PARAM id="crash" value="0.0"/>)",
        R"(<PARAM id="diveHold" value="0.0"/>)",
        R"(<PARAM id="dlySend" value="1.0"/>)",
        R"(<PARAM id="echoFb" value="0.3100000023841858"/>)",
        R"(<PARAM id="echoTime" value="375.0"/>)",
        R"(<PARAM id="echoWet" value="1.0"/>)",
        R"(<PARAM id="gate" value="0.0"/>)",
        R"(<PARAM id="kv2Depth" value="17.5"/>)",
        R"(<PARAM id="kv2Pitch" value="250.0"/>)",
        R"(<PARAM id="kv2Speed" value="1.230000019073486"/>)",
        R"(<PARAM id="riseHold" value="0.0"/>)",
        R"(<PARAM id="rvbSend" value="0.75"/>)",
        R"(<PARAM id="sirenVol" value="0.699999988079071"/>)",
        R"(<PARAM id="spDecay" value="0.5"/>)",
        R"(<PARAM id="spMix" value="0.3300000131130219"/>)",
        R"(<PARAM id="wailFast" value="0.0"/>)",
        R"(<PARAM id="wailSlow" value="0.0"/>)",
        R"(</Howlgate>)",
        R"(</HowlgateSession>)",
    });
}

// Every field set by setEveryField, read back through the writer, including the Slots and
// MidiMappings elements that a fresh processor leaves out or empty.
TEST (SessionBytes, EveryFieldSet)
{
    HostHarness h;
    auto& p = h.processor();
    setEveryField (p);
    h.runTimer();  // the host parameters show what the engine plays
    // Host values pass through each parameter's range. So echoTime reads 481.699951171875 where
    // the Delay element keeps 481.7000122070312, kv2Pitch reads 880.5000610351562 against ruPitch
    // 880.5, and rvbSend reads 0.0 where the Siren keeps reverbSend "-0.0".
    expectBytes (p, {
        R"(<?xml version="1.0" encoding="UTF-8"?> <HowlgateSession version="1">)",
        R"(<Master uiScale="1.25"/>)",
        R"(<Limiter enabled="1" ceiling="0.8125" attackMs="3.299999952316284" releaseMs="212.5"/>)",
        R"(<Delay delayMs="481.7000122070312" feedback="0.7300000190734863" mix="0.6100000143051147" hpFreq="333.2999877929688" hpOn="0" damp="-0.0" sandHOn="1" sandHRate="7.699999809265137" sandHDepth="123.4000015258789" enabled="0" hold="0" bandLow="1" bandMid="0" bandTop="0" wowRate="1.899999976158142" wowDepth="1.200000047683716" flutterRate="9.100000381469727" flutterDepth="0.2099999934434891" saturation="2.200000047683716" tapeLPFreq="6100.0" output="0.8999999761581421"/>)",
        R"(<Reverb roomSize="1.399999976158142" damping="-0.0" wetLevel="0.4399999976158142" width="0.550000011920929" dwell="0.6600000262260437" enabled="0" bandLow="1" bandMid="0" bandTop="0" outFiltEnabled="1" outFiltHighPass="1" outFiltCutoff="1234.5" outFiltResonance="2.5"/>)",
        R"(<Siren pitch="640.25" modDepth="31.0" tone="0.8100000023841858" volume="0.5600000023841858" waveform="1" modDestFlags="5" mode="4" dubFxOn="1" tremRate="6.5" tremDepth="-0.0" porta="0.2599999904632568" decay="1.75" subOn="1" lfoWave="2" lfo2On="0" lfo2Rate="9.25" lfo2Depth="3.5" lfoRetrig="0" lfoStartPh="1.5" delaySend="0.3499999940395355" reverbSend="-0.0" engine="0" ruPitch="880.5" ruDepth="30.5" ruRate="4.75" ruCharge="700.5" ruFall="2500.5" ruPW="0.6600000262260437" ruTone="6000.5" ruDrive="6.5" ruRoute="3"/>)",
        R"(<Slots>)",
        R"(<Slot i="0" valid="1" pitch="200.0" rate="1.100000023841858" depth="11.0" tone="0.6100000143051147" porta="0.2000000029802322" decayTime="1.299999952316284" delaySend="0.699999988079071" reverbSend="0.4000000059604645" volume="0.3300000131130219" tremRate="4.0" tremDepth="0.25" modFlags="5" wave="0" lfoWave="3" mode="3" subOn="1" lfo2On="0" lfo2Rate="8.5" lfo2Depth="2.5" lfoRetrig="0" lfoStartPh="0.75" engine="0" ruPitch="330.0" ruDepth="22.0" ruRate="3.299999952316284" ruCharge="650.0" ruFall="1800.0" ruPW="0.6200000047683716" ruTone="5200.0" ruDrive="6.25" ruRoute="0"/>)",
        R"(<Slot i="1" valid="1" pitch="237.5" rate="2.099999904632568" depth="12.0" tone="0.6600000262260437" porta="0.2100000083446503" decayTime="2.299999952316284" delaySend="0.5999999642372131" reverbSend="-0.0" volume="0.4300000071525574" tremRate="5.0" tremDepth="0.25" modFlags="6" wave="1" lfoWave="2" mode="4" subOn="0" lfo2On="1" lfo2Rate="9.5" lfo2Depth="2.5" lfoRetrig="0" lfoStartPh="0.75" engine="1" ruPitch="340.0" ruDepth="22.0" ruRate="3.299999952316284" ruCharge="650.0" ruFall="1800.0" ruPW="0.6200000047683716" ruTone="5200.0" ruDrive="6.25" ruRoute="1"/>)",
        R"(<Slot i="2" valid="0" pitch="275.0" rate="3.099999904632568" depth="13.0" tone="0.7100000381469727" porta="0.2199999988079071" decayTime="3.299999952316284" delaySend="0.5" reverbSend="0.4000000059604645" volume="0.5300000309944153" tremRate="6.0" tremDepth="0.25" modFlags="7" wave="2" lfoWave="1" mode="5" subOn="1" lfo2On="0" lfo2Rate="10.5" lfo2Depth="2.5" lfoRetrig="0" lfoStartPh="0.75" engine="2" ruPitch="350.0" ruDepth="22.0" ruRate="3.299999952316284" ruCharge="650.0" ruFall="1800.0" ruPW="0.6200000047683716" ruTone="5200.0" ruDrive="6.25" ruRoute="2"/>)",
        R"(<Slot i="3" valid="1" pitch="312.5" rate="4.099999904632568" depth="14.0" tone="0.7599999904632568" porta="0.2300000041723251" decayTime="4.300000190734863" delaySend="0.3999999761581421" reverbSend="0.4000000059604645" volume="0.6299999952316284" tremRate="7.0" tremDepth="0.25" modFlags="8" wave="0" lfoWave="3" mode="6" subOn="0" lfo2On="1" lfo2Rate="11.5" lfoRetrig="0" lfoStartPh="0.75" engine="3" ruPitch="360.0" ruDepth="22.0" ruRate="3.299999952316284" ruCharge="650.0" ruFall="1800.0" ruPW="0.6200000047683716" ruTone="5200.0" ruDrive="6.25" ruRoute="3"/>)",
        R"(</Slots>)",
        R"(<MidiMappings>)",
        R"(<Map cc="140" ch="-1" param="gate" mode="-1"/>)",
        R"(<Map cc="17" ch="3" param="echoTime" mode="1"/>)",
        R"(</MidiMappings>)",
        R"(<Howlgate>)",
        R"(<PARAM id="crash" value="0.0"/>)",
        R"(<PARAM id="diveHold" value="0.0"/>)",
        R"(<PARAM id="dlySend" value="0.3499999940395355"/>)",
        R"(<PARAM id="echoFb" value="0.7299999594688416"/>)",
        R"(<PARAM id="echoTime" value="481.699951171875"/>)",
        R"(<PARAM id="echoWet" value="0.6100000143051147"/>)",
        R"(<PARAM id="gate" value="0.0"/>)",
        R"(<PARAM id="kv2Depth" value="30.5"/>)",
        R"(<PARAM id="kv2Pitch" value="880.5000610351562"/>)",
        R"(<PARAM id="kv2Speed" value="4.75"/>)",
        R"(<PARAM id="riseHold" value="0.0"/>)",
        R"(<PARAM id="rvbSend" value="0.0"/>)",
        R"(<PARAM id="sirenVol" value="0.5600000023841858"/>)",
        R"(<PARAM id="spDecay" value="1.0"/>)",
        R"(<PARAM id="spMix" value="0.4399999976158142"/>)",
        R"(<PARAM id="wailFast" value="0.0"/>)",
        R"(<PARAM id="wailSlow" value="0.0"/>)",
        R"(</Howlgate>)",
        R"(</HowlgateSession>)",
    });
}

// A document at the edges of every rule the reader has, read into a processor whose engine
// fields all differ from the defaults, then written again. The framework reads the text "-0" as
// +0; a tiny negative number such as -1e-300 is what reaches a field as -0, which a clamp at 0
// keeps and the writer prints as "-0.0".
TEST (SessionBytes, EdgeDocumentReadAndWrittenAgain)
{
    // Starting from every field set makes missing attributes visible. An attribute the document
    // leaves out comes back as the fresh default, not the earlier value: wowDepth returns to 0.4,
    // Siren volume to 0.7 and Reverb bandTop to 1.
    HostHarness h;
    auto& p = h.processor();
    setEveryField (p);
    h.runTimer();

    // Text rules the reader shows: "yes" and "true" read as on, "  0.25xyz" reads as 0.25 and
    // "12.5e2" as 1250. "nan" and "inf" fall back to the default, as releaseMs 100, feedback 0.31
    // and outFiltResonance 0.707 show. Out-of-range values clamp: ceiling 1.5 becomes 1.0,
    // flutterDepth 0.7 becomes 0.5, dwell 2 becomes 1.0, and lfoWave 2.9 becomes 2. The text
    // "-0.0" on modDepth keeps its sign, while "-0" on wowRate gives +0.
    testsupport::loadSessionText (
        p, "<HowlgateSession>"
           "<Master uiScale=\"-0\"/>"
           "<Limiter enabled=\"0\" ceiling=\"1.5\" attackMs=\"-0\" releaseMs=\"nan\"/>"
           "<Delay delayMs=\"-0\" feedback=\"inf\" mix=\"-1e-300\" hpFreq=\"1e999\" hpOn=\"0\" damp=\"-0\" "
           "sandHOn=\"0\" sandHRate=\"x\" enabled=\"yes\" bandLow=\"1\" bandMid=\"0\" wowRate=\"-0\" "
           "flutterDepth=\"0.7\" saturation=\"-1\" tapeLPFreq=\"12.5e2\" output=\"  0.25xyz\"/>"
           "<Reverb roomSize=\"-1e-300\" damping=\"-0.5\" wetLevel=\"-0\" width=\"-1e-300\" dispersion=\"-0\" "
           "dwell=\"2\" outFiltHighPass=\"1\" outFiltCutoff=\"-0\" outFiltResonance=\"nan\"/>"
           "<Siren pitch=\"-0\" modRate=\"1e999\" modDepth=\"-0.0\" tone=\"-1e-300\" waveform=\"-7\" "
           "modDestFlags=\"-1\" mode=\"99999999999999999999\" tremDepth=\"-0\" porta=\"0.6\" "
           "lfoWave=\"2.9\" lfoStartPh=\"-0\" delaySend=\"-0\" reverbSend=\"nan\" engine=\"0\" "
           "ruPitch=\"3e38\" ruDepth=\"-0\" ruCharge=\"4\" ruPW=\"1\" ruDrive=\"-0\" ruRoute=\"-1\"/>"
           "<Slots><Slot i=\"1\" valid=\"true\" pitch=\"-0\" tone=\"-0\" delaySend=\"-1e-300\" modFlags=\"-9\" "
           "mode=\"8\" lfo2Depth=\"nan\" engine=\"-4\" ruFall=\"1e999\" ruRoute=\"7\"/>"
           "<Slot i=\"3\"/></Slots>"
           "<MidiMappings><Map cc=\"64\" ch=\"0\" param=\"spMix\" mode=\"3\"/></MidiMappings>"
           "<Howlgate><PARAM id=\"echoWet\" value=\"-0\"/><PARAM id=\"rvbSend\" value=\"-1e-300\"/><PARAM id=\"spMix\" value=\"nan\"/>"
           "<PARAM id=\"kv2Pitch\" value=\"5000\"/><PARAM id=\"crash\" value=\"1\"/></Howlgate>"
           "</HowlgateSession>");

    // tankDecay and tankWidth carry -0 from roomSize and width read at -1e-300, and
    // outFiltAppliedCutoff follows the cutoff clamped to 38. The host echoTime is 0 normalised and
    // written as 10.0, while delayMs keeps 1.0. rvbSend shows 0.75, the Siren reverbSend default,
    // rather than the PARAM's -1e-300.
    EXPECT_EQ (derivedFieldsOf (p),
               "releaseCoef=0.99979168176651001 delaySamples=48 sandHSamples=48 "
               "feedbackRamp=2.2000000476837158 freeze=0 tankDecay=-0 tankTone=1 tankWidth=-0 "
               "tankSpread=0.02 tankDispersion=0 outFiltAppliedCutoff=38 "
               "outFiltAppliedResonance=0.7070000171661377 outFiltResetState=0 outFiltDirty=1 "
               "engine=1 dlySend=0 rvbSend=0.75 sirenVol=0.69999998807907104 kv2Pitch=1 "
               "kv2Speed=0.44070884585380554 kv2Depth=0 echoTime=0 echoFb=0.26956522464752197 "
               "echoWet=0 spDecay=0 spMix=0 gate=0 wailFast=0 wailSlow=0 riseHold=0 diveHold=0 "
               "crash=0 ");  // a played switch: the document's "1" changes nothing
    // The Siren element shows its clamps: pitch 30, waveform -7 to 0, modDestFlags -1 to 7, the
    // twenty-digit mode to 7, ruPitch 3e38 to 3000, ruCharge 4 to 5, ruPW 1 to 0.97 and ruRoute -1
    // to 0. In Slot 1, engine -4 is kept, while modFlags -9 and mode 8 both become 7 and ruRoute 7
    // becomes 3. Slot 3, read with no attributes, takes the slot defaults with valid="0". Slots 0
    // and 2 are absent from the document and keep their earlier values. The single Map replaces
    // both earlier mappings.
    expectBytes (p, {
        R"(<?xml version="1.0" encoding="UTF-8"?> <HowlgateSession version="1">)",
        R"(<Master uiScale="0.5"/>)",
        R"(<Limiter enabled="1" ceiling="1.0" attackMs="0.1000000014901161" releaseMs="100.0"/>)",
        R"(<Delay delayMs="1.0" feedback="0.3100000023841858" mix="-0.0" hpFreq="280.0" hpOn="0" damp="0.0" sandHOn="0" sandHRate="0.1000000014901161" sandHDepth="100.0" enabled="1" hold="0" bandLow="1" bandMid="0" bandTop="1" wowRate="0.0" wowDepth="0.4000000059604645" flutterRate="6.0" flutterDepth="0.5" saturation="0.0" tapeLPFreq="1250.0" output="0.25"/>)",
        R"(<Reverb roomSize="-0.0" damping="0.0" wetLevel="0.0" width="-0.0" dispersion="0.0" dwell="1.0" enabled="1" bandLow="0" bandMid="1" bandTop="1" outFiltEnabled="0" outFiltHighPass="1" outFiltCutoff="38.0" outFiltResonance="0.7070000171661377"/>)",
        R"(<Siren pitch="30.0" modRate="0.5" modDepth="-0.0" tone="-0.0" volume="0.699999988079071" waveform="0" modDestFlags="7" mode="7" dubFxOn="0" tremRate="0.0" tremDepth="0.0" porta="0.5" decay="0.300000011920929" subOn="0" lfoWave="2" lfo2On="1" lfo2Rate="5.0" lfo2Depth="0.0" lfoRetrig="1" lfoStartPh="0.0" delaySend="0.0" reverbSend="0.75" engine="1" ruPitch="3000.0" ruDepth="0.0" ruRate="1.230000019073486" ruCharge="5.0" ruFall="440.0" ruPW="0.9700000286102295" ruTone="4000.0" ruDrive="0.5" ruRoute="0"/>)",
        R"(<Slots>)",
        R"(<Slot i="0" valid="1" pitch="200.0" rate="1.100000023841858" depth="11.0" tone="0.6100000143051147" porta="0.2000000029802322" decayTime="1.299999952316284" delaySend="0.699999988079071" reverbSend="0.4000000059604645" volume="0.3300000131130219" tremRate="4.0" tremDepth="0.25" modFlags="5" wave="0" lfoWave="3" mode="3" subOn="1" lfo2On="0" lfo2Rate="8.5" lfo2Depth="2.5" lfoRetrig="0" lfoStartPh="0.75" engine="0" ruPitch="330.0" ruDepth="22.0" ruRate="3.299999952316284" ruCharge="650.0" ruFall="1800.0" ruPW="0.6200000047683716" ruTone="5200.0" ruDrive="6.25" ruRoute="0"/>)",
        R"(<Slot i="1" valid="1" pitch="30.0" rate="0.3499999940395355" depth="24.0" tone="0.0" porta="0.07999999821186066" decayTime="0.300000011920929" delaySend="-0.0" reverbSend="0.0" volume="0.75" tremRate="0.0" tremDepth="0.0" modFlags="7" wave="3" lfoWave="1" mode="7" subOn="0" lfo2On="1" lfo2Rate="5.0" lfo2Depth="0.0" lfoRetrig="1" lfoStartPh="0.0" engine="-4" ruPitch="250.0" ruDepth="17.5" ruRate="1.230000019073486" ruCharge="100.0" ruFall="440.0" ruPW="0.4699999988079071" ruTone="4000.0" ruDrive="4.0" ruRoute="3"/>)",
        R"(<Slot i="2" valid="0" pitch="275.0" rate="3.099999904632568" depth="13.0" tone="0.7100000381469727" porta="0.2199999988079071" decayTime="3.299999952316284" delaySend="0.5" reverbSend="0.4000000059604645" volume="0.5300000309944153" tremRate="6.0" tremDepth="0.25" modFlags="7" wave="2" lfoWave="1" mode="5" subOn="1" lfo2On="0" lfo2Rate="10.5" lfo2Depth="2.5" lfoRetrig="0" lfoStartPh="0.75" engine="2" ruPitch="350.0" ruDepth="22.0" ruRate="3.299999952316284" ruCharge="650.0" ruFall="1800.0" ruPW="0.6200000047683716" ruTone="5200.0" ruDrive="6.25" ruRoute="2"/>)",
        R"(<Slot i="3" valid="0" pitch="150.0" rate="0.3499999940395355" depth="24.0" tone="0.300000011920929" porta="0.07999999821186066" decayTime="0.300000011920929" delaySend="0.5" reverbSend="0.0" volume="0.75" tremRate="0.0" tremDepth="0.0" modFlags="1" wave="3" lfoWave="1" mode="2" subOn="0" lfo2On="1" lfo2Rate="5.0" lfo2Depth="0.0" lfoRetrig="1" lfoStartPh="0.0" engine="0" ruPitch="250.0" ruDepth="17.5" ruRate="1.230000019073486" ruCharge="100.0" ruFall="440.0" ruPW="0.4699999988079071" ruTone="4000.0" ruDrive="4.0" ruRoute="2"/>)",
        R"(</Slots>)",
        R"(<MidiMappings>)",
        R"(<Map cc="64" ch="0" param="spMix" mode="3"/>)",
        R"(</MidiMappings>)",
        R"(<Howlgate>)",
        R"(<PARAM id="crash" value="0.0"/>)",
        R"(<PARAM id="diveHold" value="0.0"/>)",
        R"(<PARAM id="dlySend" value="0.0"/>)",
        R"(<PARAM id="echoFb" value="0.3100000023841858"/>)",
        R"(<PARAM id="echoTime" value="10.0"/>)",
        R"(<PARAM id="echoWet" value="0.0"/>)",
        R"(<PARAM id="gate" value="0.0"/>)",
        R"(<PARAM id="kv2Depth" value="0.0"/>)",
        R"(<PARAM id="kv2Pitch" value="2200.0"/>)",
        R"(<PARAM id="kv2Speed" value="1.230000019073486"/>)",
        R"(<PARAM id="riseHold" value="0.0"/>)",
        R"(<PARAM id="rvbSend" value="0.75"/>)",
        R"(<PARAM id="sirenVol" value="0.699999988079071"/>)",
        R"(<PARAM id="spDecay" value="0.0"/>)",
        R"(<PARAM id="spMix" value="0.0"/>)",
        R"(<PARAM id="wailFast" value="0.0"/>)",
        R"(<PARAM id="wailSlow" value="0.0"/>)",
        R"(</Howlgate>)",
        R"(</HowlgateSession>)",
    });
}
