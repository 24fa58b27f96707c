/*
 * Tests for the processor's saved session. It is a binary block: four fixed leading bytes, a
 * 32-bit little-endian length, single-line UTF-8 XML with a HowlgateSession root, and a final zero
 * byte. The helpers wrap the testsupport save and load calls, strip the envelope to reach the XML,
 * and build a table of engine fields, each with a setter and a getter. The round-trip test walks
 * that table to check every field on one pass. The other tests cover layout and order, number
 * text, defaults and clamps on read, how slots and MIDI mappings merge, rejected blocks, and loads
 * made while audio renders.
 */
#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/SessionBlocks.h"
#include "support/SoundFields.h"
#include "support/LimiterRelease.h"

#include <cmath>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using testsupport::fieldsOf;
using testsupport::HostHarness;
using P = HowlgateAudioProcessor;

namespace
{
// Thin wrappers over the testsupport session helpers, so each test reads as save, load, envelope
// or loadText on one processor.
juce::MemoryBlock save (P& p) { return testsupport::saveSession (p); }
void load (P& p, const juce::MemoryBlock& block) { testsupport::loadSession (p, block); }
juce::MemoryBlock envelope (const juce::String& xmlText) { return testsupport::sessionEnvelope (xmlText); }
void loadText (P& p, const juce::String& xmlText) { testsupport::loadSessionText (p, xmlText); }

juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes (4 fixed bytes and the 4-byte length) and drops the final zero
    // byte, so a 109-byte block yields 100 bytes of XML text; callers pass only blocks that save
    // produced.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    // Yields null when the text does not parse; ElementAndAttributeOrder asserts on that before
    // reading deeper.
    return juce::parseXML (xmlTextOf (block));
}

juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    // Attributes are taken in stored order, so joining them lets a test check the order the writer
    // used, not just which attributes exist.
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

juce::StringArray childNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    // Tag names in document order, for comparing the child sequence as one joined string.
    for (auto* c : e.getChildIterator())
        names.add (c->getTagName());
    return names;
}

// The session document without its parameter-tree element, as text: what the engine holds.
juce::String engineStateOf (P& p)
{
    auto doc = documentOf (save (p));
    // A document without a Howlgate child is returned whole.
    if (auto* tree = doc->getChildByName ("Howlgate"))
        doc->removeChildElement (tree, true);
    // Single-line text, so two processors' engine states compare as plain strings.
    return doc->toString (juce::XmlElement::TextFormat().singleLine());
}

// Every field different from the defaults, and different between slots.
SlotSnapshot distinctSlot (int k)
{
    // Each field is a function of k, so the four slots differ from one another; for example, k = 2
    // gives pitch 275, rate 3.1, delaySend 0.5, modFlags 5, wave 2, lfoWave 1 and mode 5.
    SlotSnapshot s { testsupport::distinctSound (k) };
    s.valid = true;
    s.pitch = 200.0f + 37.5f * (float) k;
    s.rate = 1.1f + (float) k;
    s.depth = 11.0f + (float) k;
    s.tone = 0.61f + 0.05f * (float) k;
    s.porta = 0.2f + 0.01f * (float) k;
    s.decayTime = 1.3f + (float) k;
    s.delaySend = 0.7f - 0.1f * (float) k;
    s.reverbSend = 0.4f + 0.1f * (float) k;
    s.volume = 0.33f + 0.1f * (float) k;
    s.tremRate = 4.0f + (float) k;
    s.tremDepth = 0.25f + 0.1f * (float) k;
    s.modFlags = (k % 2 == 0) ? 5 : 6;
    s.wave = k % 3;
    s.lfoWave = 3 - (k % 3);
    s.mode = 3 + k;
    s.subOn = true;
    s.lfo2On = false;
    s.lfo2Rate = 8.5f + (float) k;
    s.lfo2Depth = 2.5f + (float) k;
    s.lfoRetrig = false;
    s.lfoStartPh = 0.75f + 0.25f * (float) k;
    s.engine = 1;
    return s;
}

// One engine field of the document: how to give it a non-default value and how to read it.
struct Field
{
    // Used as the SCOPED_TRACE label when a comparison fails.
    const char* name;
    // Writes a value that differs from a fresh processor's, which the round trip checks against an
    // untouched harness.
    std::function<void (P&)> set;
    // Widens every kind of field (bool, int, float) to double, so one EXPECT_EQ compares them all.
    std::function<double (P&)> get;
};

std::vector<Field> documentFields()
{
    // The delay.delaySamples entry has an empty setter, so its changed value must come from
    // another entry's setter, because the round trip asserts that it differs from a fresh
    // processor.
    std::vector<Field> fields {
        { "uiScale", [] (P& p) { p.uiScale = 1.5f; }, [] (P& p) { return (double) p.uiScale.load(); } },
        { "limiter.ceiling", [] (P& p) { p.limiter.ceiling = 0.7f; }, [] (P& p) { return (double) p.limiter.ceiling.load(); } },
        { "limiter.attackMs", [] (P& p) { p.limiter.attackMs = 2.5f; }, [] (P& p) { return (double) p.limiter.attackMs.load(); } },
        { "limiter.releaseMs", [] (P& p) { testsupport::setLimiterRelease (p.limiter, 250.0f); }, [] (P& p) { return (double) p.limiter.releaseMs.load(); } },

        { "delay.delayMs", [] (P& p) { p.delay.setDelayMs (480.0f); }, [] (P& p) { return (double) p.delay.delayMs.load(); } },
        { "delay.delaySamples", [] (P&) {}, [] (P& p) { return (double) p.delay.delaySamples.load(); } },
        { "delay.feedback", [] (P& p) { p.delay.setFeedback (0.72f); }, [] (P& p) { return (double) p.delay.feedback.load(); } },
        { "delay.mix", [] (P& p) { p.delay.mix = 0.6f; }, [] (P& p) { return (double) p.delay.mix.load(); } },
        { "delay.damp", [] (P& p) { p.delay.damp = 0.4f; }, [] (P& p) { return (double) p.delay.damp.load(); } },
        { "delay.sandHOn", [] (P& p) { p.delay.sandHOn = true; }, [] (P& p) { return (double) p.delay.sandHOn.load(); } },
        { "delay.sandHRate", [] (P& p) { p.delay.sandHRate = 7.5f; }, [] (P& p) { return (double) p.delay.sandHRate.load(); } },
        { "delay.sandHDepth", [] (P& p) { p.delay.sandHDepth = 240.0f; }, [] (P& p) { return (double) p.delay.sandHDepth.load(); } },
        { "delay.enabled", [] (P& p) { p.delay.enabled = false; }, [] (P& p) { return (double) p.delay.enabled.load(); } },
        { "delay.bandLow", [] (P& p) { p.delay.bandLow = true; }, [] (P& p) { return (double) p.delay.bandLow.load(); } },
        { "delay.bandMid", [] (P& p) { p.delay.bandMid = false; }, [] (P& p) { return (double) p.delay.bandMid.load(); } },
        { "delay.bandTop", [] (P& p) { p.delay.bandTop = false; }, [] (P& p) { return (double) p.delay.bandTop.load(); } },
        { "delay.wowRate", [] (P& p) { p.delay.wowRate = 1.7f; }, [] (P& p) { return (double) p.delay.wowRate.load(); } },
        { "delay.wowDepth", [] (P& p) { p.delay.wowDepth = 1.1f; }, [] (P& p) { return (double) p.delay.wowDepth.load(); } },
        { "delay.flutterRate", [] (P& p) { p.delay.flutterRate = 9.0f; }, [] (P& p) { return (double) p.delay.flutterRate.load(); } },
        { "delay.flutterDepth", [] (P& p) { p.delay.flutterDepth = 0.3f; }, [] (P& p) { return (double) p.delay.flutterDepth.load(); } },
        { "delay.saturation", [] (P& p) { p.delay.saturation = 2.6f; }, [] (P& p) { return (double) p.delay.saturation.load(); } },
        { "delay.tapeLPFreq", [] (P& p) { p.delay.tapeLPFreq = 7200.0f; }, [] (P& p) { return (double) p.delay.tapeLPFreq.load(); } },
        { "delay.output", [] (P& p) { p.delay.output = 0.8f; }, [] (P& p) { return (double) p.delay.output.load(); } },

        { "reverb.roomSize", [] (P& p) { p.reverb.roomSize = 0.7f; }, [] (P& p) { return (double) p.reverb.roomSize.load(); } },
        { "reverb.damping", [] (P& p) { p.reverb.damping = 0.3f; }, [] (P& p) { return (double) p.reverb.damping.load(); } },
        { "reverb.wetLevel", [] (P& p) { p.reverb.wetLevel = 0.45f; }, [] (P& p) { return (double) p.reverb.wetLevel.load(); } },
        { "reverb.width", [] (P& p) { p.reverb.width = 0.6f; }, [] (P& p) { return (double) p.reverb.width.load(); } },
        { "reverb.dispersion", [] (P& p) { p.reverb.dispersion = 0.8f; }, [] (P& p) { return (double) p.reverb.dispersion; } },
        { "reverb.dwell", [] (P& p) { p.reverb.dwell = 0.55f; }, [] (P& p) { return (double) p.reverb.dwell.load(); } },
        { "reverb.enabled", [] (P& p) { p.reverb.enabled = false; }, [] (P& p) { return (double) p.reverb.enabled.load(); } },
        { "reverb.bandLow", [] (P& p) { p.reverb.bandLow = true; }, [] (P& p) { return (double) p.reverb.bandLow.load(); } },
        { "reverb.bandMid", [] (P& p) { p.reverb.bandMid = false; }, [] (P& p) { return (double) p.reverb.bandMid.load(); } },
        { "reverb.bandTop", [] (P& p) { p.reverb.bandTop = false; }, [] (P& p) { return (double) p.reverb.bandTop.load(); } },
        { "reverb.outFiltEnabled", [] (P& p) { p.reverb.outFiltEnabled = true; }, [] (P& p) { return (double) p.reverb.outFiltEnabled.load(); } },
        { "reverb.outFiltHighPass", [] (P& p) { p.reverb.outFiltHighPass = true; }, [] (P& p) { return (double) p.reverb.outFiltHighPass.load(); } },
        { "reverb.outFiltCutoff", [] (P& p) { p.reverb.outFiltCutoff = 1500.0f; }, [] (P& p) { return (double) p.reverb.outFiltCutoff; } },
        { "reverb.outFiltResonance", [] (P& p) { p.reverb.outFiltResonance = 3.3f; }, [] (P& p) { return (double) p.reverb.outFiltResonance; } },

        { "synth.pitch", [] (P& p) { p.synth.pitch = 640.0f; }, [] (P& p) { return (double) p.synth.pitch.load(); } },
        { "synth.modRate", [] (P& p) { p.synth.modRate = 3.3f; }, [] (P& p) { return (double) p.synth.modRate.load(); } },
        { "synth.modDepth", [] (P& p) { p.synth.modDepth = 30.0f; }, [] (P& p) { return (double) p.synth.modDepth.load(); } },
        { "synth.tone", [] (P& p) { p.synth.tone = 0.8f; }, [] (P& p) { return (double) p.synth.tone.load(); } },
        { "synth.volume", [] (P& p) { p.synth.volume = 0.55f; }, [] (P& p) { return (double) p.synth.volume.load(); } },
        { "synth.waveform", [] (P& p) { p.synth.waveform = 1; }, [] (P& p) { return (double) p.synth.waveform.load(); } },
        { "synth.modDestFlags", [] (P& p) { p.synth.modDestFlags = 5; }, [] (P& p) { return (double) p.synth.modDestFlags.load(); } },
        { "synth.mode", [] (P& p) { p.synth.setMode (4); }, [] (P& p) { return (double) p.synth.mode.load(); } },
        { "synth.dubFxOn", [] (P& p) { p.synth.dubFxOn = true; }, [] (P& p) { return (double) p.synth.dubFxOn.load(); } },
        { "synth.tremRate", [] (P& p) { p.synth.tremRate = 6.0f; }, [] (P& p) { return (double) p.synth.tremRate.load(); } },
        { "synth.tremDepth", [] (P& p) { p.synth.tremDepth = 0.4f; }, [] (P& p) { return (double) p.synth.tremDepth.load(); } },
        { "synth.porta", [] (P& p) { p.synth.porta = 0.25f; }, [] (P& p) { return (double) p.synth.porta.load(); } },
        { "synth.decay", [] (P& p) { p.synth.decay = 1.7f; }, [] (P& p) { return (double) p.synth.decay.load(); } },
        { "synth.subOn", [] (P& p) { p.synth.subOn = true; }, [] (P& p) { return (double) p.synth.subOn.load(); } },
        { "synth.lfoWave", [] (P& p) { p.synth.lfoWave = 2; }, [] (P& p) { return (double) p.synth.lfoWave.load(); } },
        { "synth.lfo2On", [] (P& p) { p.synth.lfo2On = false; }, [] (P& p) { return (double) p.synth.lfo2On.load(); } },
        { "synth.lfo2Rate", [] (P& p) { p.synth.lfo2Rate = 9.0f; }, [] (P& p) { return (double) p.synth.lfo2Rate.load(); } },
        { "synth.lfo2Depth", [] (P& p) { p.synth.lfo2Depth = 3.0f; }, [] (P& p) { return (double) p.synth.lfo2Depth.load(); } },
        { "synth.lfoRetrig", [] (P& p) { p.synth.lfoRetrig = false; }, [] (P& p) { return (double) p.synth.lfoRetrig.load(); } },
        { "synth.lfoStartPh", [] (P& p) { p.synth.lfoStartPh = 1.25f; }, [] (P& p) { return (double) p.synth.lfoStartPh.load(); } },
        { "delaySend", [] (P& p) { p.audioEngine.delaySend = 0.35f; }, [] (P& p) { return (double) p.audioEngine.delaySend.load(); } },
        { "reverbSend", [] (P& p) { p.audioEngine.reverbSend = 0.2f; }, [] (P& p) { return (double) p.audioEngine.reverbSend.load(); } },
    };
    // The transistor sound, every setting of its table.
    const auto sound = testsupport::distinctSound (1);
    // Each entry of transistorFields becomes a Field. Its value is read once from distinctSound
    // (1) and captured by copy, while the entry itself is captured by reference, so that table
    // must outlive the returned vector.
    for (const auto& f : transistorFields)
        fields.push_back ({ f.name, [&f, v = f.setting.get (sound)] (P& p) { f.voice.set (p.synth, v); },
                            [&f] (P& p) { return f.voice.get (p.synth); } });
    return fields;
}
} // namespace

//==============================================================================
TEST (SessionDocument, EnvelopeDeclarationAndSingleLineRoot)
{
    HostHarness h;
    const auto block = save (h.processor());
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();

    // Nine bytes at least: the 8-byte header plus the terminating zero.
    ASSERT_GT (size, 9u);
    // The four fixed bytes that open every saved block; a changed first byte makes a load get
    // rejected in RejectedBlocksChangeNothing.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Bytes 4 to 7 read as a little-endian unsigned length.
    const uint32_t length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16)
                          | ((uint32_t) bytes[7] << 24);
    // The stored length counts only the XML text, neither the header nor the trailing zero.
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = xmlTextOf (block);
    // The declaration and the root stand on one line, separated by a space, and the root carries
    // version 1.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <HowlgateSession version=\"1\">"))
        << text.substring (0, 80);
    // Single-line output means no line breaks anywhere in the document, in either form.
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.endsWith ("</HowlgateSession>"));
    // The length is in UTF-8 bytes, not characters.
    EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), (size_t) length);

    // The block's earlier content is replaced, not appended to or left behind.
    juce::MemoryBlock used (size * 3, false);
    // The block is three times the saved size and filled with 0xee, so any byte kept or appended
    // would show up as a mismatch with the fresh save.
    used.fillWith (0xee);
    h.processor().getStateInformation (used);
    // MemoryBlock equality covers both size and content, so the block was resized to exactly the
    // new save.
    EXPECT_EQ (used, block);
}

// Checks the fixed order of elements, attributes, slots and mappings, plus the placement and shape
// of the parameter tree.
TEST (SessionDocument, ElementAndAttributeOrder)
{
    HostHarness h;
    auto& p = h.processor();
    // Inserted in the reverse of the order expected on output, so the document order must come
    // from the mapping key, not from insertion.
    MidiLearn::Mapping later { 2, 9, "echoWet", 0, false, false };
    MidiLearn::Mapping earlier { -1, 200, "gate", -1, false, false };
    p.midiLearn.insertMapping (later);
    p.midiLearn.insertMapping (earlier);

    // With slotsPresent still false, no Slots element is written at all.
    auto withoutSlots = documentOf (save (p));
    EXPECT_EQ (childNames (*withoutSlots).joinIntoString (","), "Master,Limiter,Delay,Reverb,Siren,MidiMappings,Howlgate");

    // Setting slotsPresent makes the writer put a Slots element between Siren and MidiMappings.
    p.slotsPresent = true;
    auto doc = documentOf (save (p));
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (attributeNames (*doc).joinIntoString (","), "version");
    EXPECT_EQ (childNames (*doc).joinIntoString (","), "Master,Limiter,Delay,Reverb,Siren,Slots,MidiMappings,Howlgate");

    // The Delay list includes hpFreq, hpOn and hold, which the field table has no entries for; the
    // round trip treats them as derived or forced values.
    const std::pair<const char*, const char*> expected[] = {
        { "Master", "uiScale" },
        { "Limiter", "enabled,ceiling,attackMs,releaseMs" },
        { "Delay", "delayMs,feedback,mix,hpFreq,hpOn,damp,sandHOn,sandHRate,sandHDepth,enabled,hold,bandLow,"
                   "bandMid,bandTop,wowRate,wowDepth,flutterRate,flutterDepth,saturation,tapeLPFreq,output" },
        { "Reverb", "roomSize,damping,wetLevel,width,dispersion,dwell,enabled,bandLow,bandMid,bandTop,"
                    "outFiltEnabled,outFiltHighPass,outFiltCutoff,outFiltResonance" },
        { "Siren", "pitch,modRate,modDepth,tone,volume,waveform,modDestFlags,mode,dubFxOn,tremRate,tremDepth,"
                   "porta,decay,subOn,lfoWave,lfo2On,lfo2Rate,lfo2Depth,lfoRetrig,lfoStartPh,delaySend,"
                   "reverbSend,engine,ruPitch,ruDepth,ruRate,ruCharge,ruFall,ruPW,ruTone,ruDrive,ruRoute" },
    };
    for (const auto& [element, attributes] : expected)
    {
        SCOPED_TRACE (element);
        auto* e = doc->getChildByName (element);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (attributeNames (*e).joinIntoString (","), attributes);
    }

    // Slots has no attributes and always holds four Slot children, with i running 0 to 3 in order;
    // each child starts with i and valid.
    auto* slotsElement = doc->getChildByName ("Slots");
    ASSERT_NE (slotsElement, nullptr);
    EXPECT_EQ (slotsElement->getNumAttributes(), 0);
    ASSERT_EQ (slotsElement->getNumChildElements(), 4);
    for (int i = 0; i < 4; ++i)
    {
        auto* s = slotsElement->getChildElement (i);
        EXPECT_EQ (s->getTagName(), "Slot");
        EXPECT_EQ (s->getIntAttribute ("i", -1), i);
        EXPECT_EQ (attributeNames (*s).joinIntoString (","),
                   "i,valid,pitch,rate,depth,tone,porta,decayTime,delaySend,reverbSend,volume,tremRate,"
                   "tremDepth,modFlags,wave,lfoWave,mode,subOn,lfo2On,lfo2Rate,lfo2Depth,lfoRetrig,lfoStartPh,"
                   "engine,ruPitch,ruDepth,ruRate,ruCharge,ruFall,ruPW,ruTone,ruDrive,ruRoute");
    }

    // Mappings in ascending key order: the any-channel key 200 before the channel key 2 x 256 + 9 + 256.
    auto* maps = doc->getChildByName ("MidiMappings");
    // Each Map holds cc, ch, param and mode only; the two trailing bools of a mapping are never
    // written, which is why they come back false in the round trip.
    ASSERT_NE (maps, nullptr);
    ASSERT_EQ (maps->getNumChildElements(), 2);
    EXPECT_EQ (maps->getChildElement (0)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Map cc=\"200\" ch=\"-1\" param=\"gate\" mode=\"-1\"/>");
    EXPECT_EQ (maps->getChildElement (1)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Map cc=\"9\" ch=\"2\" param=\"echoWet\" mode=\"0\"/>");

    auto* tree = doc->getChildByName ("Howlgate");
    ASSERT_NE (tree, nullptr);
    // The parameter tree is the last child, after every engine element.
    EXPECT_EQ (doc->getChildElement (doc->getNumChildElements() - 1), tree);
    for (auto* param : tree->getChildIterator())
    {
        // Every child of the tree is a PARAM element with an id and a value, and the gate
        // parameter is among them.
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_TRUE (param->hasAttribute ("id"));
        EXPECT_TRUE (param->hasAttribute ("value"));
    }
    EXPECT_NE (tree->getChildByAttribute ("id", "gate"), nullptr);
}

// Pins the text form of each number kind in a fresh save: floats keep a decimal digit ("375.0"),
// booleans are 1 or 0, and integers are plain.
TEST (SessionDocument, NumberFormats)
{
    HostHarness h;
    auto& p = h.processor();
    p.delay.freeze = true;  // never written: "hold" is always 0
    auto doc = documentOf (save (p));
    auto* delay = doc->getChildByName ("Delay");
    auto* siren = doc->getChildByName ("Siren");
    auto* limiter = doc->getChildByName ("Limiter");
    ASSERT_TRUE (delay != nullptr && siren != nullptr && limiter != nullptr);

    EXPECT_EQ (delay->getStringAttribute ("delayMs"), "375.0");
    EXPECT_EQ (delay->getStringAttribute ("hold"), "0");
    EXPECT_EQ (delay->getStringAttribute ("hpOn"), "1");
    EXPECT_EQ (delay->getStringAttribute ("bandMid"), "1");
    // 0.7f widened to double and printed to 15 significant digits, so floats are not rounded back
    // to their short decimal form.
    EXPECT_EQ (siren->getStringAttribute ("volume"), "0.699999988079071");
    EXPECT_EQ (siren->getStringAttribute ("waveform"), "3");
    EXPECT_EQ (limiter->getStringAttribute ("enabled"), "1");
}

//==============================================================================
// Every value of the document written by one processor and read into a fresh one.
TEST (SessionDocument, RoundTripRestoresEveryField)
{
    // Same rate and block size on all three; untouched keeps fresh values as the reference that
    // each setter must move away from.
    HostHarness a (48000.0, 256);
    HostHarness b (48000.0, 256);
    HostHarness untouched (48000.0, 256);
    auto& src = a.processor();
    auto& dst = b.processor();

    // Every table setter runs on the source before the exceptions below overwrite particular
    // fields.
    const auto fields = documentFields();
    for (const auto& f : fields)
        f.set (src);

    // Exceptions: the echo ends released and the engine ends at 1.
    src.delay.freeze = true;
    // The source's engine is 0, but after the load the destination holds 1.
    src.synth.setEngine (0);
    // The echo's band filters are derived from its switches (here LOW only: a 200 Hz
    // low-pass and no high-pass), whatever the document's high-pass says.
    src.delay.hpFreq = 900.0f;
    // After the load, hpOn is false and hpFreq keeps 900, as checked further down.
    src.delay.hpOn = true;

    // Without this flag the Slots element would not be written, and the slots would not be
    // restored.
    src.slotsPresent = true;
    for (int k = 0; k < 4; ++k)
        src.slots[k] = distinctSlot (k);

    // Keys follow the rule in ElementAndAttributeOrder: any channel gives 20, channel 3 with cc
    // 166 gives 3 × 256 + 166 + 256 = 1190, and channel 15 with cc 7 gives 4103. An unknown param
    // name is still restored.
    MidiLearn::Mapping maps[] = { { -1, 20, "echoTime", -1, true, true },
                                  { 3, 128 + 38, "gate", 1, true, false },
                                  { 15, 7, "notRegistered", 3, false, false } };
    for (const auto& m : maps)
        src.midiLearn.insertMapping (m);
    // Both flags are set on the source so the checks below show that loading resets them and does
    // not carry them over.
    for (auto& [key, m] : src.midiLearn.mappings)
        m.hasPrev = m.prevOn = true;

    // The destination starts frozen with stateChanged cleared, so the checks show the load itself
    // releases freeze and raises the flag.
    dst.delay.freeze = true;
    dst.stateChanged = false;
    load (dst, save (src));

    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.name);
        // Each field must match the source and must also differ from a fresh processor, so no
        // setter silently writes the default value.
        EXPECT_EQ (f.get (dst), f.get (src));
        EXPECT_NE (f.get (dst), f.get (untouched.processor())) << "the case does not test anything";
    }

    EXPECT_TRUE (dst.stateChanged.load());
    EXPECT_FALSE (dst.delay.freeze.load());
    // After a load releases freeze, the feedback ramp is 2.2, as
    // FreezeIsReleasedOnlyByTheDelayElement also shows.
    EXPECT_FLOAT_EQ (dst.delay.feedbackRamp.load(), 2.2f);
    EXPECT_EQ (dst.synth.engine.load(), 1);
    EXPECT_FALSE (dst.delay.hpOn.load());
    EXPECT_FLOAT_EQ (dst.delay.hpFreq.load(), 900.0f);
    EXPECT_TRUE (dst.delay.lpOn.load());
    EXPECT_FLOAT_EQ (dst.delay.lpFreq.load(), 200.0f);
    // Matches the 480 ms delay at 48 kHz: 0.480 × 48000 = 23040 samples.
    EXPECT_EQ (dst.delay.sandHSamples.load(), (int) (0.480 * 48000.0));

    // Derived fields follow the restored values.
    EXPECT_FLOAT_EQ (dst.limiter.releaseCoef.load(), std::exp (-1.0f / (float) (250.0 * 48000.0 * 0.001)));
    // Tank values derived from the restored reverb: decay 0.7 from roomSize 0.7, tone 1 − 0.3 =
    // 0.7 from damping, spread 0.02 + 0.02 × 0.6 = 0.032, and dispersion 0.8 / 0.9 ≈ 0.889. The
    // filter reset flag is set because the filter type changed from high-pass off.
    EXPECT_FLOAT_EQ (dst.reverb.tankDecay.load(), 0.7f);
    EXPECT_FLOAT_EQ (dst.reverb.tankTone.load(), 0.7f);
    EXPECT_FLOAT_EQ (dst.reverb.tankWidth.load(), 0.6f);
    EXPECT_DOUBLE_EQ (dst.reverb.tankSpread, 0.02 + 0.02 * (double) 0.6f);
    EXPECT_FLOAT_EQ (dst.reverb.tankDispersion.load(), 0.8f / 0.9f);
    EXPECT_FLOAT_EQ (dst.reverb.outFiltAppliedCutoff.load(), 1500.0f);
    EXPECT_FLOAT_EQ (dst.reverb.outFiltAppliedResonance.load(), 3.3f);
    EXPECT_TRUE (dst.reverb.outFiltDirty.load());
    EXPECT_TRUE (dst.reverb.outFiltResetState.load());
    // LOW only: a 200 Hz low-pass into the springs.
    EXPECT_FALSE (dst.reverb.bandHpOn.load());
    EXPECT_TRUE (dst.reverb.bandLpOn.load());
    EXPECT_FLOAT_EQ (dst.reverb.bandLpFreq.load(), 200.0f);

    EXPECT_TRUE (dst.slotsPresent);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (fieldsOf (dst.slots[k]), fieldsOf (src.slots[k])) << "slot " << k;

    // Same key set and the same ch, cc, param and mode per key; hasPrev and prevOn always come
    // back false.
    ASSERT_EQ (dst.midiLearn.mappings.size(), src.midiLearn.mappings.size());
    for (const auto& [key, m] : src.midiLearn.mappings)
    {
        SCOPED_TRACE (m.param);
        auto it = dst.midiLearn.mappings.find (key);
        ASSERT_NE (it, dst.midiLearn.mappings.end());
        EXPECT_EQ (it->second.ch, m.ch);
        EXPECT_EQ (it->second.cc, m.cc);
        EXPECT_EQ (it->second.param, m.param);
        EXPECT_EQ (it->second.mode, m.mode);
        EXPECT_FALSE (it->second.hasPrev);
        EXPECT_FALSE (it->second.prevOn);
    }

    // The restored processor writes the same document again (apart from the exceptions,
    // which it now holds itself).
    load (untouched.processor(), save (dst));
    // Compared without the parameter tree, so only the engine elements must survive a second save
    // and load unchanged.
    EXPECT_EQ (engineStateOf (untouched.processor()), engineStateOf (dst));
}

//==============================================================================
struct ReadCase
{
    // Used as the SCOPED_TRACE label.
    const char* name;
    // Wrapped in a HowlgateSession root with no version attribute, which the reader accepts.
    const char* body;  // children of the root
    // Runs on the processor after the load.
    std::function<void (P&)> check;
};

// Each case loads a small document into a fresh processor. Present elements with missing
// attributes take defaults, and out-of-range values clamp to the ends of their range.
TEST (SessionDocument, DefaultsAndClamps)
{
    const ReadCase cases[] = {
        { "uiScale 3 reads as 2", "<Master uiScale=\"3\"/>", [] (P& p) { EXPECT_FLOAT_EQ (p.uiScale.load(), 2.0f); } },
        { "uiScale 0.1 reads as 0.5", "<Master uiScale=\"0.1\"/>", [] (P& p) { EXPECT_FLOAT_EQ (p.uiScale.load(), 0.5f); } },
        { "Master without uiScale sets 1", "<Master/>", [] (P& p) { EXPECT_FLOAT_EQ (p.uiScale.load(), 1.0f); } },
        { "releaseMs 5 reads as 10 with its coefficient", "<Limiter releaseMs=\"5\"/>",
          [] (P& p)
          {
              // 5 ms is below the 10 ms floor.
              EXPECT_FLOAT_EQ (p.limiter.releaseMs.load(), 10.0f);
              // 10 ms at 48 kHz is 480 samples, so the coefficient is exp (−1 / 480) ≈ 0.99792.
              EXPECT_FLOAT_EQ (p.limiter.releaseCoef.load(), std::exp (-1.0f / (float) (10.0 * 48000.0 * 0.001)));
              // The absent limiter attributes take defaults in the same element.
              EXPECT_FLOAT_EQ (p.limiter.ceiling.load(), 0.98f);
              EXPECT_FLOAT_EQ (p.limiter.attackMs.load(), 0.5f);
          } },
        { "attackMs clamps to 0.1..50", "<Limiter attackMs=\"99\"/>", [] (P& p) { EXPECT_FLOAT_EQ (p.limiter.attackMs.load(), 50.0f); } },
        { "Siren without mode sets mode 0; engine 0 still opens engine 1", "<Siren engine=\"0\"/>",
          [] (P& p)
          {
              // Mode 5 was set before the load; a Siren element without mode writes 0 and does not
              // keep the old value.
              EXPECT_EQ (p.synth.mode.load(), 0);
              // Engine 0 in the document still ends at 1.
              EXPECT_EQ (p.synth.engine.load(), 1);
              EXPECT_FLOAT_EQ (p.synth.pitch.load(), 280.0f);
              EXPECT_FLOAT_EQ (p.synth.ruPW.load(), 0.47f);
              EXPECT_FLOAT_EQ (p.synth.ruDrive.load(), 4.0f);
              EXPECT_FLOAT_EQ (p.audioEngine.delaySend.load(), 1.0f);
              EXPECT_FLOAT_EQ (p.audioEngine.reverbSend.load(), 0.75f);
          } },
        { "Siren clamps", "<Siren pitch=\"5\" modDepth=\"60\" decay=\"0\" lfoStartPh=\"2.7\" lfo2Rate=\"0\"/>",
          [] (P& p)
          {
              // Clamped to range ends: pitch floor 30, modDepth top 48, decay floor 0.01,
              // lfoStartPh top 2, lfo2Rate floor 0.1.
              EXPECT_FLOAT_EQ (p.synth.pitch.load(), 30.0f);
              EXPECT_FLOAT_EQ (p.synth.modDepth.load(), 48.0f);
              EXPECT_FLOAT_EQ (p.synth.decay.load(), 0.01f);
              EXPECT_FLOAT_EQ (p.synth.lfoStartPh.load(), 2.0f);
              EXPECT_FLOAT_EQ (p.synth.lfo2Rate.load(), 0.1f);
          } },
        { "Slot without mode gives 2", "<Slots><Slot i=\"1\"/></Slots>",
          [] (P& p)
          {
              // A Slot with only i takes every default of SlotSnapshot, whose mode is 2.
              EXPECT_EQ (p.slots[1].mode, 2);
              EXPECT_EQ (fieldsOf (p.slots[1]), fieldsOf (SlotSnapshot {}));
          } },
        { "Slot i=\"x\" overwrites slot 0", "<Slots><Slot i=\"x\" valid=\"yes\" pitch=\"444\"/></Slots>",
          [] (P& p)
          {
              // A non-numeric i reads as 0 and selects slot 0; valid="yes" reads as true.
              EXPECT_TRUE (p.slots[0].valid);
              EXPECT_FLOAT_EQ (p.slots[0].pitch, 444.0f);
          } },
        { "Delay defaults and clamps", "<Delay delayMs=\"0.5\" feedback=\"1.3\" hpFreq=\"5\" tapeLPFreq=\"50000\"/>",
          [] (P& p)
          {
              // 0.5 ms rises to the 1 ms floor, feedback 1.3 drops to 1.15, and the head cutoff
              // tops out at 20000; the absent mix, saturation and enabled take defaults.
              EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 1.0f);
              EXPECT_FLOAT_EQ (p.delay.feedback.load(), 1.15f);
              // Not frozen, so the ramp is the value the feedback setter leaves, 0.05.
              EXPECT_FLOAT_EQ (p.delay.feedbackRamp.load(), 0.05f);
              EXPECT_FLOAT_EQ (p.delay.tapeLPFreq.load(), 20000.0f);
              EXPECT_FLOAT_EQ (p.delay.mix.load(), 1.0f);
              EXPECT_FLOAT_EQ (p.delay.saturation.load(), 1.5f);
              EXPECT_TRUE (p.delay.enabled.load());
              // Default bands (MID and HIGH) derive the 200 Hz high-pass.
              EXPECT_TRUE (p.delay.hpOn.load());
              // The document's hpFreq of 5 is replaced by the 200 Hz the default bands derive.
              EXPECT_FLOAT_EQ (p.delay.hpFreq.load(), 200.0f);
          } },
        { "Reverb bands LOW and HIGH without MID pass everything",
          "<Reverb bandLow=\"1\" bandMid=\"0\" bandTop=\"1\"/>",
          [] (P& p)
          {
              // LOW and HIGH without MID turn off both band filters and do not count as all bands
              // off.
              EXPECT_FALSE (p.reverb.bandHpOn.load());
              EXPECT_FALSE (p.reverb.bandLpOn.load());
              EXPECT_FALSE (p.reverb.bandAllOff.load());
              EXPECT_FLOAT_EQ (p.reverb.roomSize.load(), 0.5f);
              EXPECT_FLOAT_EQ (p.reverb.tankDecay.load(), 0.5f);
              EXPECT_FLOAT_EQ (p.reverb.wetLevel.load(), 0.33f);
              EXPECT_FLOAT_EQ (p.reverb.width.load(), 0.9f);
              EXPECT_FLOAT_EQ (p.reverb.dwell.load(), 0.35f);
              EXPECT_FALSE (p.reverb.outFiltEnabled.load());
              // The output filter is marked dirty even when disabled; the type did not change, so
              // no history reset is requested.
              EXPECT_TRUE (p.reverb.outFiltDirty.load());
              EXPECT_FALSE (p.reverb.outFiltResetState.load());
          } },
        { "Reverb values beyond the tank's range read as its ends, with the tank controls",
          "<Reverb roomSize=\"1.4\" damping=\"1.3\" dispersion=\"2\" outFiltCutoff=\"10\" outFiltResonance=\"50\"/>",
          [] (P& p)
          {
              // roomSize 1.4 clamps to 1 and so does tankDecay; damping 1.3 clamps to 1, giving
              // tankTone 0; dispersion 2 clamps to 0.9, and 0.9 / 0.9 gives tankDispersion 1; the
              // cutoff rises to 38 and the resonance drops to 10.
              EXPECT_FLOAT_EQ (p.reverb.roomSize.load(), 1.0f);
              EXPECT_FLOAT_EQ (p.reverb.tankDecay.load(), 1.0f);
              EXPECT_FLOAT_EQ (p.reverb.damping.load(), 1.0f);
              EXPECT_FLOAT_EQ (p.reverb.tankTone.load(), 0.0f);
              EXPECT_FLOAT_EQ (p.reverb.dispersion, 0.9f);
              EXPECT_FLOAT_EQ (p.reverb.tankDispersion.load(), 1.0f);
              EXPECT_FLOAT_EQ (p.reverb.outFiltCutoff, 38.0f);
              EXPECT_FLOAT_EQ (p.reverb.outFiltAppliedCutoff.load(), 38.0f);
              EXPECT_FLOAT_EQ (p.reverb.outFiltResonance, 10.0f);
          } },
        { "Reverb filter type change asks for a history reset", "<Reverb outFiltHighPass=\"true\"/>",
          [] (P& p) { EXPECT_TRUE (p.reverb.outFiltResetState.load()); } },
        { "Malformed numbers read as 0, then clamp", "<Siren volume=\"loud\" tone=\"abc\" pitch=\"  450Hz\"/>",
          [] (P& p)
          {
              // Text with no leading number reads as 0, which is inside range for volume and tone;
              // leading spaces and a trailing unit are skipped, so "  450Hz" reads as 450.
              EXPECT_FLOAT_EQ (p.synth.volume.load(), 0.0f);
              EXPECT_FLOAT_EQ (p.synth.tone.load(), 0.0f);
              EXPECT_FLOAT_EQ (p.synth.pitch.load(), 450.0f);
          } },
        { "Element names in any case, attribute names exact", "<SIREN Volume=\"0.2\" ruPitch=\"900\"/>",
          [] (P& p)
          {
              // "Volume" does not match "volume", so volume takes its 0.7 default, while ruPitch
              // is still read under the upper-case element name.
              EXPECT_FLOAT_EQ (p.synth.volume.load(), 0.7f);
              EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 900.0f);
          } },
        { "Only the first matching element is read", "<Master uiScale=\"1.25\"/><master uiScale=\"2\"/>",
          [] (P& p) { EXPECT_FLOAT_EQ (p.uiScale.load(), 1.25f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new harness for each case keeps one case's values from leaking into the next.
        HostHarness h (48000.0, 256);
        auto& p = h.processor();
        // A non-default mode, so the cases can show that a present Siren element overwrites it.
        p.synth.setMode (5);
        loadText (p, juce::String ("<HowlgateSession>") + c.body + "</HowlgateSession>");
        // Every accepted document raises stateChanged, even one that only sets defaults.
        EXPECT_TRUE (p.stateChanged.load());
        c.check (p);
    }
}

// A Slots element rewrites only the slots its children name; a named slot is reset wholly to
// defaults before its attributes apply.
TEST (SessionDocument, SlotsOverwriteOnlyTheNamedSlots)
{
    HostHarness h;
    auto& p = h.processor();
    for (int k = 0; k < 4; ++k)
        p.slots[k] = distinctSlot (k);
    // Saved to show that no child reaches slot 0: only a missing i is skipped, unlike the
    // non-numeric i in DefaultsAndClamps, which selects slot 0.
    const auto before = p.slots[0];

    loadText (p, "<HowlgateSession><Slots>"
                 "<Slot i=\"2\" valid=\"1\" pitch=\"700\" engine=\"1\"/>"
                 "<Slot valid=\"1\" pitch=\"1\"/>"             // no i: skipped
                 "<Slot i=\"4\" valid=\"1\"/><Slot i=\"-1\"/>" // outside 0..3: skipped
                 "<Anything i=\"3\" pitch=\"123\"/>"            // any element name counts
                 "<Slot i=\"3\" pitch=\"321\"/>"                // a later child wins
                 "</Slots></HowlgateSession>");

    EXPECT_TRUE (p.slotsPresent);
    // Slots 0 and 1 are not named by any accepted child and keep their previous values.
    EXPECT_EQ (fieldsOf (p.slots[0]), fieldsOf (before));
    EXPECT_EQ (fieldsOf (p.slots[1]), fieldsOf (distinctSlot (1)));

    // Slot 2 keeps none of its previous distinct values: every absent attribute takes the
    // SlotSnapshot default.
    SlotSnapshot expected2;
    expected2.valid = true;
    expected2.pitch = 700.0f;
    expected2.engine = 1;
    EXPECT_EQ (fieldsOf (p.slots[2]), fieldsOf (expected2));

    // The Anything child sets pitch 123, then the later Slot rewrites slot 3 from defaults, so
    // only pitch 321 remains and valid is false.
    SlotSnapshot expected3;
    expected3.pitch = 321.0f;
    EXPECT_EQ (fieldsOf (p.slots[3]), fieldsOf (expected3));

    // An empty Slots element still marks the slots present; a document without one leaves the flag.
    HostHarness h2;
    // A fresh processor reports no slots until a document carries a Slots element.
    loadText (h2.processor(), "<HowlgateSession/>");
    EXPECT_FALSE (h2.processor().slotsPresent);
    loadText (h2.processor(), "<HowlgateSession><Slots/></HowlgateSession>");
    EXPECT_TRUE (h2.processor().slotsPresent);
    loadText (h2.processor(), "<HowlgateSession/>");
    EXPECT_TRUE (h2.processor().slotsPresent);
}

// A MidiMappings element replaces every existing mapping, and each child is checked before it is
// kept. A missing cc, an empty param, a cc beyond 255, or a ch outside −1 to 15 (or too large for
// an int) drops the child.
TEST (SessionDocument, MappingsAreReplacedAndChecked)
{
    HostHarness h;
    auto& p = h.processor();
    // Channel 0 with cc 1 gives key 257; it is gone after the load.
    p.midiLearn.insertMapping ({ 0, 1, "old", -1, false, false });

    loadText (p, "<HowlgateSession><MidiMappings>"
                 "<Map cc=\"20\" param=\"echoTime\"/>"                 // no ch: any channel, key 20
                 "<Map cc=\"7\" ch=\"4\" param=\"sirenVol\" mode=\"1\"/>"
                 "<Map cc=\"7\" ch=\"4\" param=\"spMix\" mode=\"3\"/>"  // same key: the later wins
                 "<Other cc=\"255\" ch=\"15\" param=\"crash\"/>"         // any element name counts
                 "<Map param=\"gate\"/>"                              // no cc
                 "<Map cc=\"9\" param=\"\"/>"                         // empty param
                 "<Map cc=\"256\" param=\"gate\"/>"                   // not a MIDI source
                 "<Map cc=\"5\" ch=\"16\" param=\"gate\"/>"
                 "<Map cc=\"5\" ch=\"-2\" param=\"gate\"/>"
                 "<Map cc=\"5\" ch=\"99999999999999999999\" param=\"gate\"/>"
                 "</MidiMappings></HowlgateSession>");

    const auto& m = p.midiLearn.mappings;
    // Of ten children, three survive.
    ASSERT_EQ (m.size(), 3u);
    ASSERT_EQ (m.count (20), 1u);
    // A missing ch reads as −1 (any channel), so the key is the cc itself; a missing mode reads as
    // −1.
    EXPECT_EQ (m.at (20).ch, -1);
    EXPECT_EQ (m.at (20).param, "echoTime");
    EXPECT_EQ (m.at (20).mode, -1);

    // Channel 4 with cc 7 gives 1024 + 7 + 256 = 1287; the second child with this key replaced the
    // first.
    const int key = (4 << 8) + 7 + 256;
    ASSERT_EQ (m.count (key), 1u);
    EXPECT_EQ (m.at (key).param, "spMix");
    EXPECT_EQ (m.at (key).mode, 3);

    // The top accepted values: 15 × 256 + 255 + 256 = 4351, under an element named Other.
    const int crashKey = (15 << 8) + 255 + 256;
    ASSERT_EQ (m.count (crashKey), 1u);
    EXPECT_EQ (m.at (crashKey).param, "crash");

    // A document without the element clears them all.
    loadText (p, "<HowlgateSession><Master/></HowlgateSession>");
    // Unlike Slots, the mappings do not survive a document that lacks their element.
    EXPECT_TRUE (p.midiLearn.mappings.empty());
}

// An empty root, in lower case, is accepted. It clears the mappings but leaves every engine
// element as it was.
TEST (SessionDocument, EmptyRootInAnyCaseClearsMappingsOnly)
{
    HostHarness h;
    auto& p = h.processor();
    p.delay.setDelayMs (900.0f);
    p.synth.ruPitch = 1234.0f;
    p.synth.setEngine (0);
    p.uiScale = 1.75f;
    p.midiLearn.insertMapping ({ -1, 30, "echoWet", -1, false, false });
    // Runs the harness timer once before the reference state is taken.
    h.runTimer();
    const auto before = engineStateOf (p);

    // The root name matches in any case, but RejectedBlocksChangeNothing shows that a longer name
    // is refused.
    loadText (p, "<howlgatesession/>");

    EXPECT_TRUE (p.stateChanged.load());
    EXPECT_TRUE (p.midiLearn.mappings.empty());
    // Put back so the state text can match the reference taken while the mapping existed.
    p.midiLearn.insertMapping ({ -1, 30, "echoWet", -1, false, false });
    // Absent elements leave their fields untouched, while present elements with missing attributes
    // take defaults, as in DefaultsAndClamps.
    EXPECT_EQ (engineStateOf (p), before);
    // With no Siren element the engine keeps 0, so the move to engine 1 happens only when that
    // element is read.
    EXPECT_EQ (p.synth.engine.load(), 0);
}

// Blocks refused by the reader leave the processor exactly as it was: no stateChanged, the same
// saved bytes, and mappings kept.
TEST (SessionDocument, RejectedBlocksChangeNothing)
{
    HostHarness source;
    source.processor().synth.ruPitch = 999.0f;
    // ruPitch 999 marks this block, so the truncated-length case below can show its XML was read.
    const auto good = save (source.processor());

    // Overwrites the length field with the int's bytes in host order.
    auto withLength = [&] (int32_t length)
    {
        juce::MemoryBlock b (good);
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };
    // Spoils the first of the four fixed bytes.
    auto withMagic = [&]
    {
        juce::MemoryBlock b (good);
        static_cast<char*> (b.getData())[0] = 'X';
        return b;
    };

    struct Case { const char* name; juce::MemoryBlock block; };
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withMagic() },
        { "length 0", withLength (0) },
        { "negative length", withLength (-5) },
        { "not XML", envelope ("this is not a document") },
        { "broken XML", envelope ("<HowlgateSession><Master uiScale=\"2\"") },
        { "other root", envelope ("<DelayPreset><Master uiScale=\"2\"/></DelayPreset>") },
        { "root with a longer name", envelope ("<HowlgateSessions><Master uiScale=\"2\"/></HowlgateSessions>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostHarness h;
        auto& p = h.processor();
        p.midiLearn.insertMapping ({ -1, 30, "echoWet", -1, false, false });
        // Saved before the attempt, with the mapping in place, since an accepted document without
        // MidiMappings would clear it.
        const auto before = save (p);

        // Calls the host entry point directly with the raw bytes and size.
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_FALSE (p.stateChanged.load());
        EXPECT_EQ (save (p), before);
        // The mapping survives, which only a refused block allows.
        EXPECT_EQ (p.midiLearn.mappings.size(), 1u);
    }

    // A stored length beyond the block: only the bytes present are parsed.
    HostHarness h;
    // The length claims 2^30 bytes but the real size is passed, and the load still succeeds with
    // ruPitch 999.
    h.processor().setStateInformation (withLength (1 << 30).getData(), (int) good.getSize());
    EXPECT_TRUE (h.processor().stateChanged.load());
    EXPECT_FLOAT_EQ (h.processor().synth.ruPitch.load(), 999.0f);
}

// Only a Delay element releases freeze, whatever its hold attribute says, and the released ramp
// differs from the unfrozen one.
TEST (SessionDocument, FreezeIsReleasedOnlyByTheDelayElement)
{
    HostHarness h;
    auto& d = h.processor().delay;

    d.freeze = true;
    d.feedbackRamp = 0.05f;
    // A document without a Delay element leaves freeze on.
    loadText (h.processor(), "<HowlgateSession><Siren/></HowlgateSession>");
    EXPECT_TRUE (d.freeze.load());

    // hold="1" is ignored: freeze is released and the ramp becomes 2.2.
    loadText (h.processor(), "<HowlgateSession><Delay hold=\"1\"/></HowlgateSession>");
    EXPECT_FALSE (d.freeze.load());
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 2.2f);

    // Not frozen: the ramp is the one the feedback setter leaves.
    loadText (h.processor(), "<HowlgateSession><Delay/></HowlgateSession>");
    // Freeze was already off, so the ramp comes only from the feedback setter.
    EXPECT_FALSE (d.freeze.load());
    EXPECT_FLOAT_EQ (d.feedbackRamp.load(), 0.05f);
}

// The damping low-pass depends on the head cutoff: after a load it is the one the loaded
// head cutoff and damping give, whatever the echo held before.
TEST (SessionDocument, DampingFollowsTheLoadedHeadCutoff)
{
    // Reference echo set by direct calls: the tape filters are updated before damping, so damping
    // sees the 2000 Hz head cutoff; then the pending coefficients are applied.
    HostHarness fresh (48000.0, 256);
    auto& ref = fresh.processor().delay;
    ref.tapeLPFreq = 2000.0f;
    ref.damp = 0.6f;
    ref.updateTapeFilters();
    ref.updateDamp();
    ref.applyPendingCoefficients();

    HostHarness h (48000.0, 256);
    auto& d = h.processor().delay;
    // Starts at a different head cutoff, so a damping filter built from the old cutoff would give
    // different samples.
    d.tapeLPFreq = 15000.0f;
    loadText (h.processor(), "<HowlgateSession><Delay tapeLPFreq=\"2000\" damp=\"0.6\"/></HowlgateSession>");
    // Applies what the load queued before the samples are compared.
    d.applyPendingCoefficients();

    float a = 0.0f, b = 0.0f;
    // A pulse of 1 every seventh sample and −0.3 otherwise; equal output for 64 samples means the
    // same coefficients in the first channel's filter.
    for (int i = 0; i < 64; ++i)
    {
        const float x = (i % 7 == 0) ? 1.0f : -0.3f;
        a = d.dampFilter[0].processSample (x);
        b = ref.dampFilter[0].processSample (x);
        ASSERT_FLOAT_EQ (a, b) << "sample " << i;
    }
}

//==============================================================================
// A hand-edited document with hostile numbers loads, keeps every value usable, and the
// instrument then plays finite audio within its ceiling.
TEST (SessionDocument, HostileDocumentLoadsAndPlaysSafely)
{
    HostHarness h (48000.0, 512);
    auto& p = h.processor();
    // "nan", "inf" and "1e999" (which overflows a double to infinity) are non-finite; the other
    // values are finite but outside range, some beyond an int. The parameter tree holds non-finite
    // values too.
    loadText (p, "<HowlgateSession>"
                 "<Master uiScale=\"nan\"/>"
                 "<Limiter ceiling=\"-3\" attackMs=\"inf\" releaseMs=\"1e999\"/>"
                 "<Delay delayMs=\"nan\" feedback=\"1e999\" mix=\"-inf\" damp=\"nan\" wowDepth=\"1e30\" "
                 "       saturation=\"1e300\" tapeLPFreq=\"nan\" output=\"7\"/>"
                 "<Reverb roomSize=\"nan\" damping=\"-1e999\" wetLevel=\"1e9\" width=\"-40\" dwell=\"nan\" "
                 "       outFiltEnabled=\"1\" outFiltCutoff=\"nan\" outFiltResonance=\"1e999\"/>"
                 "<Siren pitch=\"nan\" tone=\"-5\" volume=\"1e999\" porta=\"1e12\" waveform=\"99\" lfoWave=\"-4\" "
                 "       mode=\"123456789012\" modDestFlags=\"255\" delaySend=\"1e30\" reverbSend=\"-1e30\" "
                 "       ruPitch=\"1e999\" ruDepth=\"-9\" ruRate=\"nan\" ruCharge=\"0\" ruFall=\"1e20\" ruPW=\"5\" "
                 "       ruTone=\"-1\" ruDrive=\"1e6\" ruRoute=\"-7\"/>"
                 "<Slots><Slot i=\"0\" valid=\"1\" pitch=\"nan\" volume=\"1e999\" delaySend=\"50\" porta=\"-2\" "
                 "       ruPitch=\"1e30\" ruDrive=\"nan\" wave=\"12\" mode=\"-3\"/></Slots>"
                 "<Howlgate><PARAM id=\"dlySend\" value=\"nan\"/><PARAM id=\"echoTime\" value=\"1e999\"/></Howlgate>"
                 "</HowlgateSession>");
    // A document full of bad numbers is still accepted as a whole.
    ASSERT_TRUE (p.stateChanged.load());

    // Non-finite numbers took the defaults; the rest stayed in the ranges the instrument writes.
    EXPECT_FLOAT_EQ (p.uiScale.load(), 1.0f);
    // Non-finite values take defaults (releaseMs 100, feedback 0.31, volume 0.7, resonance 0.707);
    // finite ones clamp (wowDepth 1e30 to 2, width −40 to 0, waveform 99 to 3, mode 123456789012
    // to 7).
    EXPECT_FLOAT_EQ (p.limiter.ceiling.load(), 0.98f);
    EXPECT_FLOAT_EQ (p.limiter.attackMs.load(), 0.5f);
    EXPECT_FLOAT_EQ (p.limiter.releaseMs.load(), 100.0f);
    EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 375.0f);
    EXPECT_FLOAT_EQ (p.delay.feedback.load(), 0.31f);
    EXPECT_FLOAT_EQ (p.delay.mix.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.delay.wowDepth.load(), 2.0f);
    EXPECT_FLOAT_EQ (p.delay.saturation.load(), 4.0f);
    EXPECT_FLOAT_EQ (p.delay.tapeLPFreq.load(), 4500.0f);
    EXPECT_FLOAT_EQ (p.delay.output.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.reverb.roomSize.load(), 0.5f);
    EXPECT_FLOAT_EQ (p.reverb.damping.load(), 0.5f);
    EXPECT_FLOAT_EQ (p.reverb.wetLevel.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.reverb.width.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.reverb.outFiltCutoff, 20000.0f);
    EXPECT_FLOAT_EQ (p.reverb.outFiltResonance, 0.707f);
    EXPECT_FLOAT_EQ (p.synth.pitch.load(), 280.0f);
    EXPECT_FLOAT_EQ (p.synth.tone.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.synth.volume.load(), 0.7f);
    EXPECT_FLOAT_EQ (p.synth.porta.load(), 0.5f);
    EXPECT_EQ (p.synth.waveform.load(), 3);
    EXPECT_EQ (p.synth.lfoWave.load(), 0);
    EXPECT_EQ (p.synth.mode.load(), 7);
    EXPECT_EQ (p.synth.modDestFlags.load(), 7);
    EXPECT_FLOAT_EQ (p.audioEngine.delaySend.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.audioEngine.reverbSend.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 250.0f);
    EXPECT_FLOAT_EQ (p.synth.ruDepth.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.synth.ruRate.load(), 1.23f);
    EXPECT_FLOAT_EQ (p.synth.ruCharge.load(), 5.0f);
    EXPECT_FLOAT_EQ (p.synth.ruFall.load(), 12000.0f);
    EXPECT_FLOAT_EQ (p.synth.ruPW.load(), 0.97f);
    EXPECT_FLOAT_EQ (p.synth.ruTone.load(), 500.0f);
    EXPECT_FLOAT_EQ (p.synth.ruDrive.load(), 8.0f);
    EXPECT_EQ (p.synth.ruRoute.load(), 0);
    const auto& s = p.slots[0];
    // Slot defaults differ from the Siren's: a non-finite pitch gives 150 here, not 280; finite
    // values clamp, such as delaySend 50 to 1 and wave 12 to 3.
    EXPECT_FLOAT_EQ (s.pitch, 150.0f);
    EXPECT_FLOAT_EQ (s.volume, 0.75f);
    EXPECT_FLOAT_EQ (s.delaySend, 1.0f);
    EXPECT_FLOAT_EQ (s.porta, 0.0f);
    EXPECT_FLOAT_EQ (s.ruPitch, 3000.0f);
    EXPECT_FLOAT_EQ (s.ruDrive, 4.0f);
    EXPECT_EQ (s.wave, 3);
    EXPECT_EQ (s.mode, 0);
    // The non-finite PARAM values leave every host parameter finite.
    for (auto* param : p.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue())) << param->getName (64);

    // Ten seconds with the gate held, the echo running and the springs struck.
    p.reverb.kick (2.4f);
    // The ceiling the load produced, read before rendering, bounds the peak below.
    const auto ceiling = p.limiter.ceiling.load();
    bool finite = true;
    float peak = 0.0f;
    // 10 × 48000 / 512 = 937.5, rounded up to 938 blocks.
    const int blocks = (int) std::ceil (10.0 * h.sampleRate() / h.blockSize());
    for (int b = 0; b < blocks; ++b)
    {
        // A note-on at velocity 127 in the first block only; later blocks carry no MIDI.
        const auto& out = h.renderBlock (-1, b == 0 ? HostHarness::noteOn (48, 127) : juce::MidiBuffer());
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float v = out.getSample (c, i);
                finite = finite && std::isfinite (v);
                // The peak tracks finite samples only, so one non-finite sample fails the finite
                // check without hiding the peak.
                if (std::isfinite (v))
                    peak = std::max (peak, std::abs (v));
            }
        // The timer runs every 100 blocks, about 1.07 s of audio at this rate.
        if (b % 100 == 0)
            h.runTimer();
    }
    EXPECT_TRUE (finite);
    // A tolerance of 1e-3 over the ceiling.
    EXPECT_LE (peak, ceiling + 1.0e-3f);
}

// Documents applied on the message thread while the audio thread keeps rendering: every
// sample stays finite and within the ceilings the documents set.
TEST (SessionDocument, LoadingWhilePlayingKeepsTheOutputSound)
{
    HostHarness h (48000.0, 256);
    auto& p = h.processor();

    // A second processor with strong settings: a 40 ms delay at feedback 1.1 with freeze on, the
    // high-pass output filter, a 0.6 ceiling, mode 6 and engine 0.
    HostHarness other (48000.0, 256);
    auto& q = other.processor();
    q.delay.setDelayMs (40.0f);
    q.delay.setFeedback (1.1f);
    q.delay.freeze = true;
    q.reverb.bandLow = true;
    q.reverb.outFiltEnabled = true;
    q.reverb.outFiltHighPass = true;
    q.reverb.outFiltCutoff = 3000.0f;
    q.limiter.ceiling = 0.6f;
    q.synth.setMode (6);
    q.synth.setEngine (0);
    // The two documents alternate: the strong one, and p's own starting state.
    const juce::MemoryBlock documents[] = { save (q), save (p) };

    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<float> peak { 0.0f };
    // Renders continuously on its own thread, with a note-on every 50th block, until running is
    // cleared.
    std::thread audio ([&]
    {
        int block = 0;
        while (running.load())
        {
            const auto& out = h.renderBlock (-1, block++ % 50 == 0 ? HostHarness::noteOn (48, 100) : juce::MidiBuffer());
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const float v = out.getSample (c, i);
                    // A non-finite sample clears the flag for good; the peak is only raised by
                    // finite samples.
                    if (! std::isfinite (v))
                        finite = false;
                    else if (std::abs (v) > peak.load())
                        peak = std::abs (v);
                }
        }
    });

    // 200 loads on this thread, each followed by a spring kick and a 500 µs pause, while rendering
    // continues.
    for (int n = 0; n < 200; ++n)
    {
        load (p, documents[n % 2]);
        p.reverb.kick (2.4f);
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    // The thread is stopped and joined before the flags it writes are read.
    running = false;
    audio.join();

    EXPECT_TRUE (finite.load());
    // The bound is the higher of the two ceilings, 0.98 from p's own state, since rendering can
    // run under either document.
    EXPECT_LE (peak.load(), 0.98f + 1.0e-3f);
}
