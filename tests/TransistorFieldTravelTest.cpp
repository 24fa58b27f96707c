// Every way the instrument moves a transistor field, found by moving it (a host parameter's bridge,
// a learn target) and held against the field's row: the range, start and skew the row gives its
// travel, the learn curve it names, and a travel that a saved file keeps as it is.

#include <gtest/gtest.h>

#include "engine/HostParameters.h"
#include "engine/PluginProcessor.h"
#include "support/SoundFields.h"

#include <cmath>
#include <vector>

namespace
{
using testsupport::valuesOf;
using Curve = TransistorField::LearnCurve;

// The rows whose field changed between two looks at the voice.
std::vector<size_t> changedRows (const std::vector<double>& before, const std::vector<double>& after)
{
    std::vector<size_t> rows;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            rows.push_back (i);
    return rows;
}

// The host parameters whose bridge moves row `i`, by id.
std::vector<juce::String> hostParametersMoving (size_t i)
{
    std::vector<juce::String> ids;
    for (const auto& row : host::parameters())
    {
        HowlgateAudioProcessor p;
        const auto before = valuesOf (p.synth);
        row.engine.set (p, 0.5 * (row.lo + row.hi) + 0.125);
        const auto moved = changedRows (before, valuesOf (p.synth));
        if (moved.size() == 1 && moved[0] == i)
            ids.push_back (row.id);
    }
    return ids;
}

// The learn targets whose setter moves row `i`, by id.
std::vector<juce::String> learnTargetsMoving (size_t i)
{
    std::vector<juce::String> ids;
    HowlgateAudioProcessor probe;
    for (const auto& [id, target] : probe.midiLearn.params)
    {
        HowlgateAudioProcessor p;
        const auto before = valuesOf (p.synth);
        p.midiLearn.params.at (id).set (0.37f);
        const auto moved = changedRows (before, valuesOf (p.synth));
        if (std::find (moved.begin(), moved.end(), i) != moved.end())
            ids.push_back (id);
    }
    return ids;
}
} // namespace

TEST (TransistorFieldTravel, StartsAtTheStoredDefaultInsideWhatAFileKeeps)
{
    for (const auto& f : transistorFields)
    {
        SCOPED_TRACE (f.name);
        EXPECT_EQ ((float) f.travel.start, (float) f.byDefault());
        EXPECT_LT (f.travel.lo, f.travel.hi);
        EXPECT_GE (f.travel.start, f.travel.lo);
        EXPECT_LE (f.travel.start, f.travel.hi);
        // A value the knob, the host or a controller writes reads back from a file unchanged.
        EXPECT_GE ((float) f.travel.lo, f.range.lo);
        EXPECT_LE ((float) f.travel.hi, f.range.hi);
        if (f.travel.mid > 0.0)
        {
            EXPECT_GT (f.travel.mid, f.travel.lo);
            EXPECT_LT (f.travel.mid, f.travel.hi);
        }
    }
}

TEST (TransistorFieldTravel, HostParameterOfAFieldSpansItsTravel)
{
    for (size_t i = 0; i < numTransistorFields; ++i)
    {
        const auto& f = transistorFields[i];
        SCOPED_TRACE (f.name);
        const auto ids = hostParametersMoving (i);
        if (f.learn != Curve::parameter)
        {
            EXPECT_TRUE (ids.empty()) << ids.front();
            continue;
        }
        ASSERT_EQ (ids.size(), 1u);

        HowlgateAudioProcessor p;
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p.apvts.getParameter (ids[0]));
        ASSERT_NE (param, nullptr);
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, (float) f.travel.lo);
        EXPECT_EQ (range.end, (float) f.travel.hi);
        EXPECT_EQ (param->get(), (float) f.travel.start);
        if (f.travel.mid > 0.0)
            EXPECT_NEAR (param->convertFrom0to1 (0.5f), f.travel.mid, f.travel.mid * 1.0e-5);
        else
            EXPECT_EQ (range.skew, 1.0f);

        // The host's ends are the field's ends.
        for (float end : { 0.0f, 1.0f })
        {
            param->setValueNotifyingHost (end);
            EXPECT_FLOAT_EQ ((float) f.voice.get (p.synth), (float) (end == 0.0f ? f.travel.lo : f.travel.hi));
        }
    }
}

TEST (TransistorFieldTravel, LearnTargetOfAFieldFollowsItsRowsCurve)
{
    for (size_t i = 0; i < numTransistorFields; ++i)
    {
        const auto& f = transistorFields[i];
        SCOPED_TRACE (f.name);
        const auto ids = learnTargetsMoving (i);
        if (f.learn == Curve::none)
        {
            EXPECT_TRUE (ids.empty()) << ids.front();
            continue;
        }
        ASSERT_EQ (ids.size(), 1u);

        HowlgateAudioProcessor p;
        auto& target = p.midiLearn.params.at (ids[0]);
        const double lo = f.travel.lo, hi = f.travel.hi;
        double middle = lo + 0.5 * (hi - lo);
        if (f.learn == Curve::exponential)
            middle = lo * std::sqrt (hi / lo);
        else if (f.learn == Curve::parameter && f.travel.mid > 0.0)
            middle = f.travel.mid;

        const struct { float v; double field; } points[] = { { 0.0f, lo }, { 0.5f, middle }, { 1.0f, hi } };
        for (const auto& pt : points)
        {
            SCOPED_TRACE (pt.v);
            target.set (pt.v);
            EXPECT_NEAR (f.voice.get (p.synth), pt.field, std::abs (pt.field) * 1.0e-5 + 1.0e-6);
            EXPECT_NEAR (target.get(), pt.v, 1.0e-5);
        }
    }
}

TEST (TransistorFieldTravel, FactorySoundsLieOnTheKnobsTravel)
{
    for (int r = 0; r < kNumTransistorPresets; ++r)
    {
        const auto& row = TRANSISTOR_PRESETS[r];
        SCOPED_TRACE (row.name);
        const auto sound = transistorPresetSound (row);
        for (const auto& f : transistorFields)
        {
            SCOPED_TRACE (f.name);
            const double v = f.setting.get (sound);
            EXPECT_EQ (v, f.factory.get != nullptr ? f.factory.get (row) : f.byDefault());
            EXPECT_GE (v, (double) (float) f.travel.lo);
            EXPECT_LE (v, (double) (float) f.travel.hi);
        }
        EXPECT_EQ (sound.ruDrive, kTransistorPresetDrive);
    }
}
