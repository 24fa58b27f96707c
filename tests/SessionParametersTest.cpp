#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/SessionBlocks.h"

#include <functional>

using testsupport::HostHarness;
using P = HowlgateAudioProcessor;

namespace
{
juce::MemoryBlock save (P& p) { return testsupport::saveSession (p); }
void load (P& p, const juce::MemoryBlock& block) { testsupport::loadSession (p, block); }
void loadText (P& p, const juce::String& xmlText) { testsupport::loadSessionText (p, xmlText); }

juce::RangedAudioParameter& param (P& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

// One engine field behind a host parameter, with a value a panel could give it.
struct Bridged
{
    const char* id;
    float value;
    std::function<void (P&, float)> set;
    std::function<float (P&)> get;
};

std::vector<Bridged> bridgedFields()
{
    return {
        { "dlySend", 0.2f, [] (P& p, float v) { p.audioEngine.delaySend = v; }, [] (P& p) { return p.audioEngine.delaySend.load(); } },
        { "rvbSend", 0.1f, [] (P& p, float v) { p.audioEngine.reverbSend = v; }, [] (P& p) { return p.audioEngine.reverbSend.load(); } },
        { "sirenVol", 0.4f, [] (P& p, float v) { p.synth.volume = v; }, [] (P& p) { return p.synth.volume.load(); } },
        { "kv2Pitch", 1000.0f, [] (P& p, float v) { p.synth.ruPitch = v; }, [] (P& p) { return p.synth.ruPitch.load(); } },
        { "kv2Speed", 7.0f, [] (P& p, float v) { p.synth.ruRate = v; }, [] (P& p) { return p.synth.ruRate.load(); } },
        { "kv2Depth", 40.0f, [] (P& p, float v) { p.synth.ruDepth = v; }, [] (P& p) { return p.synth.ruDepth.load(); } },
        { "echoTime", 800.0f, [] (P& p, float v) { p.delay.setDelayMs (v); }, [] (P& p) { return p.delay.delayMs.load(); } },
        { "echoFb", 0.9f, [] (P& p, float v) { p.delay.setFeedback (v); }, [] (P& p) { return p.delay.feedback.load(); } },
        { "echoWet", 0.3f, [] (P& p, float v) { p.delay.mix = v; }, [] (P& p) { return p.delay.mix.load(); } },
        { "spDecay", 0.66f, [] (P& p, float v) { p.reverb.roomSize = v; p.reverb.tankDecay = v; }, [] (P& p) { return p.reverb.roomSize.load(); } },
        { "spMix", 0.22f, [] (P& p, float v) { p.reverb.wetLevel = v; }, [] (P& p) { return p.reverb.wetLevel.load(); } },
    };
}
} // namespace

// Values outside a host parameter's range survive a save and load: the parameter shows its
// end of the range, the engine keeps what it played.
TEST (SessionParameters, ValuesOutsideTheParameterRangesSurvive)
{
    HostHarness a;
    a.processor().delay.setDelayMs (5.0f);
    a.processor().synth.ruPitch = 3000.0f;
    a.runTimer();
    EXPECT_FLOAT_EQ (param (a.processor(), "echoTime").getValue(), 0.0f);
    EXPECT_FLOAT_EQ (param (a.processor(), "kv2Pitch").getValue(), 1.0f);

    HostHarness b;
    auto& p = b.processor();
    load (p, save (a.processor()));
    EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 5.0f);
    EXPECT_EQ (p.delay.delaySamples.load(), 240);
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 3000.0f);
    EXPECT_FLOAT_EQ (param (p, "echoTime").getValue(), 0.0f);
    EXPECT_FLOAT_EQ (param (p, "kv2Pitch").getValue(), 1.0f);

    // The timer finds nothing to write, and another round trip keeps both.
    b.runTimer();
    EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 5.0f);
    HostHarness c;
    load (c.processor(), save (p));
    EXPECT_FLOAT_EQ (c.processor().delay.delayMs.load(), 5.0f);
    EXPECT_FLOAT_EQ (c.processor().synth.ruPitch.load(), 3000.0f);
}

// A value changed just before the save, before the timer mirrored it into its parameter,
// is restored as played, whatever the restoring processor's parameters held; the
// parameters then show the restored values.
TEST (SessionParameters, ChangesNotYetMirroredSurviveAndParametersFollow)
{
    HostHarness a;
    auto& src = a.processor();
    a.runTimer();
    const auto fields = bridgedFields();
    for (const auto& f : fields)
        f.set (src, f.value);
    const auto document = save (src);

    HostHarness b;
    auto& dst = b.processor();
    for (const auto& f : fields)
        param (dst, f.id).setValueNotifyingHost (0.95f);
    for (const auto& f : fields)
        ASSERT_NE (f.get (dst), f.value) << f.id;

    load (dst, document);

    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.id);
        auto& prm = param (dst, f.id);
        EXPECT_FLOAT_EQ (f.get (dst), f.value);
        EXPECT_NEAR (prm.getValue(), prm.convertTo0to1 (f.value), 1.0e-6f);
    }

    // The timer leaves the engine alone and the parameters where they are.
    std::vector<float> shown;
    for (const auto& f : fields)
        shown.push_back (param (dst, f.id).getValue());
    dst.engineDirty = false;
    b.runTimer();
    for (size_t i = 0; i < fields.size(); ++i)
    {
        EXPECT_FLOAT_EQ (fields[i].get (dst), fields[i].value) << fields[i].id;
        EXPECT_EQ (param (dst, fields[i].id).getValue(), shown[i]) << fields[i].id;
    }
    EXPECT_FALSE (dst.engineDirty.load());
}

// Where the document holds no element for a block, the parameter tree still restores the
// bridged fields of that block; where it does, the element's value is the one kept.
TEST (SessionParameters, TreeAppliesWhereNoElementSaysOtherwise)
{
    HostHarness h;
    auto& p = h.processor();
    loadText (p, "<HowlgateSession><Howlgate>"
                 "<PARAM id=\"echoTime\" value=\"500.0\"/><PARAM id=\"kv2Pitch\" value=\"700.0\"/>"
                 "<PARAM id=\"gate\" value=\"1.0\"/>"
                 "</Howlgate></HowlgateSession>");
    EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 500.0f);
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 700.0f);
    EXPECT_FLOAT_EQ (param (p, "gate").getValue(), 0.0f);  // a played switch: performance, not restored
    EXPECT_TRUE (p.engineDirty.load());

    loadText (p, "<HowlgateSession><Delay delayMs=\"375\"/>"
                 "<howlgate><PARAM id=\"echoTime\" value=\"900.0\"/></howlgate></HowlgateSession>");
    EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 375.0f);
    EXPECT_NEAR (param (p, "echoTime").convertFrom0to1 (param (p, "echoTime").getValue()), 375.0f, 0.01f);

    // A stored value that is not a number gives the parameter its default.
    loadText (p, "<HowlgateSession><Howlgate><PARAM id=\"kv2Pitch\" value=\"nan\"/></Howlgate></HowlgateSession>");
    EXPECT_FLOAT_EQ (p.synth.ruPitch.load(), 250.0f);
    EXPECT_NEAR (param (p, "kv2Pitch").getValue(), param (p, "kv2Pitch").getDefaultValue(), 1.0e-6f);
}

// The parameter tree is written with the current parameter values; a played switch held at the
// save is written released.
TEST (SessionParameters, TreeCarriesEveryParameter)
{
    HostHarness a;
    auto& src = a.processor();
    param (src, "echoWet").setValueNotifyingHost (0.25f);
    param (src, "crash").setValueNotifyingHost (1.0f);
    juce::MemoryBlock block = save (src);
    auto doc = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (doc, nullptr);
    auto* tree = doc->getChildByName ("Howlgate");
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (tree->getNumChildElements(), 17);
    auto* wet = tree->getChildByAttribute ("id", "echoWet");
    ASSERT_NE (wet, nullptr);
    EXPECT_DOUBLE_EQ (wet->getDoubleAttribute ("value"), 0.25);
    auto* crash = tree->getChildByAttribute ("id", "crash");
    ASSERT_NE (crash, nullptr);
    EXPECT_DOUBLE_EQ (crash->getDoubleAttribute ("value"), 0.0);

    HostHarness b;
    load (b.processor(), block);
    EXPECT_FLOAT_EQ (param (b.processor(), "crash").getValue(), 0.0f);
    EXPECT_FLOAT_EQ (b.processor().delay.mix.load(), 0.25f);
}
