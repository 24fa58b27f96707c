#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/SessionBlocks.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using testsupport::HostHarness;

// What a host can hand the processor besides good values: a NaN for a parameter, and buffers
// with no channels or more channels than were prepared.
namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

struct Bridged
{
    const char* id;
    float value;  // a value inside the range, away from the default
    std::function<float (HowlgateAudioProcessor&)> engine;
};

std::vector<Bridged> bridged()
{
    using P = HowlgateAudioProcessor;
    return {
        { "dlySend", 0.4f, [] (P& p) { return p.audioEngine.delaySend.load(); } },
        { "rvbSend", 0.3f, [] (P& p) { return p.audioEngine.reverbSend.load(); } },
        { "sirenVol", 0.6f, [] (P& p) { return p.synth.volume.load(); } },
        { "kv2Pitch", 900.0f, [] (P& p) { return p.synth.ruPitch.load(); } },
        { "kv2Speed", 4.5f, [] (P& p) { return p.synth.ruRate.load(); } },
        { "kv2Depth", 30.0f, [] (P& p) { return p.synth.ruDepth.load(); } },
        { "echoTime", 612.0f, [] (P& p) { return p.delay.delayMs.load(); } },
        { "echoFb", 0.8f, [] (P& p) { return p.delay.feedback.load(); } },
        { "echoWet", 0.45f, [] (P& p) { return p.delay.mix.load(); } },
        { "spDecay", 0.7f, [] (P& p) { return p.reverb.roomSize.load(); } },
        { "spMix", 0.2f, [] (P& p) { return p.reverb.wetLevel.load(); } },
    };
}
} // namespace

// A NaN from the host left the parameter NaN for good, and the next save wrote "nan" through
// undefined behaviour in the framework's number writer. Now the parameter keeps its value.
TEST (HostValues, NaNFromTheHostChangesNothing)
{
    for (const auto& b : bridged())
    {
        SCOPED_TRACE (b.id);
        HostHarness h;
        auto& p = h.processor();
        auto* param = p.apvts.getParameter (b.id);
        ASSERT_NE (param, nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (b.value));
        h.runTimer();
        const float held = param->getValue();
        const float engine = b.engine (p);
        const auto before = testsupport::saveSession (p);

        p.engineDirty = false;
        param->setValueNotifyingHost (kNaN);  // as a host's automation would
        param->setValue (kNaN);               // as a wrapper writing the value directly would
        param->sendValueChangedMessageToListeners (kNaN);
        h.runTimer();

        EXPECT_EQ (bitsOf (param->getValue()), bitsOf (held));
        EXPECT_EQ (bitsOf (b.engine (p)), bitsOf (engine));
        EXPECT_FALSE (p.engineDirty.load());
        const auto after = testsupport::saveSession (p);
        EXPECT_EQ (after, before);
        EXPECT_FALSE (after.toString().containsIgnoreCase ("nan"));
    }
}

// The framework clamps an infinite normalised value into 0..1 before any of the processor's code
// sees it, and a switch reads NaN as off: the values stay finite and the engine stays usable.
TEST (HostValues, OtherNonFiniteValuesStayFinite)
{
    HostHarness h;
    auto& p = h.processor();
    for (auto* param : p.getParameters())
        for (float v : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), kNaN })
            param->setValueNotifyingHost (v);
    h.runTimer();

    for (auto* param : p.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue())) << param->getName (32);
    EXPECT_TRUE (testsupport::allFinite (h.renderSeconds (0.5)));
    EXPECT_FALSE (testsupport::saveSession (p).toString().containsIgnoreCase ("nan"));
}

//==============================================================================
// A buffer of zero channels dereferenced channel 0 and crashed.
TEST (OddBuffers, NoChannelsReturnsAndChangesNothing)
{
    HostHarness h;
    auto& p = h.processor();
    p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);
    h.renderBlock (512);
    const float meter = p.audioEngine.meterL.load();

    for (int samples : { 0, 1, 512, 4096 })
    {
        juce::AudioBuffer<float> none (0, samples);
        juce::MidiBuffer midi;
        p.processBlock (none, midi);
    }
    EXPECT_EQ (p.audioEngine.meterL.load(), meter);
    EXPECT_TRUE (testsupport::allFinite (h.renderSeconds (0.1)));
}

// Channels beyond the prepared stereo pair stay silent; the pair renders as it would alone.
TEST (OddBuffers, MoreChannelsThanPreparedRenderThePairAndSilence)
{
    auto render = [] (int channels)
    {
        HostHarness h (48000.0, 256, 2);
        auto& p = h.processor();
        p.delay.random.setSeed (0x5eed);
        p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);

        std::vector<float> pair;
        bool othersSilent = true;
        juce::AudioBuffer<float> buffer (channels, 700);  // longer than the prepared block too
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                pair.insert (pair.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 700);
            for (int c = 2; c < channels; ++c)
                othersSilent = othersSilent && buffer.getMagnitude (c, 0, 700) == 0.0f;
        }
        EXPECT_TRUE (othersSilent);
        return pair;
    };

    const auto stereo = render (2);
    EXPECT_GT (testsupport::peakOf (stereo), 0.1f);
    for (int channels : { 3, 6, 16 })
    {
        SCOPED_TRACE (channels);
        EXPECT_EQ (render (channels), stereo);
    }
}
