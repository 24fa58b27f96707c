#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"

#include <cmath>
#include <limits>
#include <vector>

// The bridges and the learn targets clamp with dsp::limitTo, which turns a -0 into +0 where a
// clamp written `v >= lo ? ...` keeps it. That changes no value the engine, a host or a session
// sees only because no -0 ever reaches them: a host value comes through the parameter's range,
// and a learn target's input is made from a MIDI byte. These pin both.

namespace
{
struct Recorder final : juce::AudioProcessorValueTreeState::Listener
{
    std::vector<float> values;
    void parameterChanged (const juce::String&, float v) override { values.push_back (v); }
};
} // namespace

TEST (HostValueSign, HostValuesReachTheBridgesInsideTheRangeAndNeverAsMinusZero)
{
    HowlgateAudioProcessor p;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const auto& bridge : p.bridges)
    {
        SCOPED_TRACE (bridge.paramID);
        ASSERT_NE (bridge.param, nullptr);
        const auto& range = bridge.param->getNormalisableRange();

        Recorder recorder;
        p.apvts.addParameterListener (bridge.paramID, &recorder);
        for (float normalised : { -0.0f, -1.0e-30f, -1.0f, 0.0f, 1.0e-45f, 1.0f, 2.0f, nan, -inf, inf })
        {
            bridge.param->setValueNotifyingHost (0.5f);  // a change, so the listeners hear the next value
            bridge.param->setValueNotifyingHost (normalised);
        }
        p.apvts.removeParameterListener (bridge.paramID, &recorder);

        ASSERT_FALSE (recorder.values.empty());
        for (float v : recorder.values)
        {
            EXPECT_FALSE (std::signbit (v)) << v;
            EXPECT_GE (v, range.start);
            EXPECT_LE (v, range.end);
        }
    }
}

TEST (HostValueSign, LearnTargetsGetNoMinusZeroFromMidi)
{
    MidiLearn learn;
    std::vector<float> values;
    auto record = [&values] (float v) { values.push_back (v); };
    learn.registerParam ("continuous", "Continuous", record, [] { return 0.0f; }, false, false);
    learn.registerParam ("toggle", "Toggle", record, [] { return 1.0f; }, true, false);
    learn.registerParam ("momentary", "Momentary", record, [] { return 0.0f; }, false, true);
    learn.insertMapping ({ -1, 1, "continuous", -1, false, false });
    learn.insertMapping ({ -1, 2, "toggle", -1, false, false });
    learn.insertMapping ({ -1, 3, "momentary", -1, false, false });
    learn.insertMapping ({ -1, 4, "continuous", 3, false, false });    // trigger
    learn.insertMapping ({ -1, 128 + 60, "continuous", -1, false, false });  // a note

    for (int cc : { 1, 2, 3, 4, 128 + 60 })
        for (int value : { 0, 1, 64, 127, 0 })
            learn.processCC (cc, 0, value);

    ASSERT_FALSE (values.empty());
    for (float v : values)
        EXPECT_FALSE (std::signbit (v)) << v;
}
