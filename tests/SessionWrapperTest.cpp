#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "engine/PluginProcessor.h"
#include "support/QuietStderr.h"
#include "support/LimiterRelease.h"

#include <cmath>
#include <vector>

namespace
{
using testsupport::QuietStderr;

// A distinctive sound: every block of the document away from its defaults.
void setDistinctSound (HowlgateAudioProcessor& p)
{
    p.uiScale = 1.25f;
    p.limiter.ceiling = 0.5f;
    testsupport::setLimiterRelease (p.limiter, 40.0f);
    p.delay.setDelayMs (5.0f);
    p.delay.setFeedback (0.8f);
    p.delay.tapeLPFreq = 3000.0f;
    p.delay.damp = 0.5f;
    p.reverb.roomSize = 0.75f;
    p.reverb.tankDecay = 0.75f;
    p.reverb.wetLevel = 0.6f;
    p.reverb.dwell = 0.8f;
    p.reverb.outFiltEnabled = true;
    p.reverb.outFiltCutoff = 900.0f;
    p.reverb.outFiltAppliedCutoff = 900.0f;
    p.synth.ruPitch = 3000.0f;
    p.synth.ruRoute = 1;
    p.synth.volume = 0.9f;
    p.audioEngine.reverbSend = 0.4f;
    // The relations every writer keeps between the panel values and what the audio path reads.
    p.delay.updateBandFilter();
    p.reverb.tankTone = 1.0f - p.reverb.damping.load();
    p.reverb.tankWidth = p.reverb.width.load();
    p.reverb.tankSpread = 0.02 + 0.02 * (double) p.reverb.tankWidth.load();
    p.reverb.tankDispersion = p.reverb.dispersion / 0.9f;

    p.slotsPresent = true;
    p.slots[2].valid = true;
    p.slots[2].ruPitch = 612.0f;
    p.midiLearn.insertMapping ({ 1, 74, "kv2Pitch", -1, false, false });
}

// Prepares, strikes the springs, holds a note and renders one second; returns channel 0.
std::vector<float> renderSecond (HowlgateAudioProcessor& p)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    p.reverb.kick (2.4f);

    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> out;
    for (int b = 0; b < 100; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110), 0);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return out;
}
} // namespace

// The standalone app keeps the session in its settings: it saves the processor's state when
// it closes and reads it back into a new processor at the next start.
TEST (SessionWrapper, StandaloneSettingsRestoreTheSound)
{
    juce::PropertySet settings;
    std::vector<float> original;

    {
        const QuietStderr quiet;
        juce::StandalonePluginHolder first (&settings, false);
        auto* p = dynamic_cast<HowlgateAudioProcessor*> (first.processor.get());
        ASSERT_NE (p, nullptr);
        setDistinctSound (*p);
        first.savePluginState();
    }
    ASSERT_TRUE (settings.containsKey ("filterState"));

    auto second = [&]
    {
        const QuietStderr quiet;
        return std::make_unique<juce::StandalonePluginHolder> (&settings, false);
    }();
    auto* restored = dynamic_cast<HowlgateAudioProcessor*> (second->processor.get());
    ASSERT_NE (restored, nullptr);
    second->stopPlaying();

    EXPECT_TRUE (restored->stateChanged.load());
    EXPECT_FLOAT_EQ (restored->delay.delayMs.load(), 5.0f);
    EXPECT_FLOAT_EQ (restored->synth.ruPitch.load(), 3000.0f);
    EXPECT_FLOAT_EQ (restored->limiter.ceiling.load(), 0.5f);
    EXPECT_FLOAT_EQ (restored->uiScale.load(), 1.25f);
    EXPECT_FLOAT_EQ (restored->slots[2].ruPitch, 612.0f);
    EXPECT_EQ (restored->midiLearn.mappings.count ((1 << 8) + 74 + 256), 1u);

    // The restored processor sounds like the one that was saved.
    HowlgateAudioProcessor reference;
    reference.stopTimer();
    setDistinctSound (reference);
    const auto expected = renderSecond (reference);
    const auto heard = renderSecond (*restored);
    ASSERT_EQ (heard.size(), expected.size());
    float peak = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        ASSERT_FLOAT_EQ (heard[i], expected[i]) << "sample " << i;
        peak = std::max (peak, std::abs (heard[i]));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (peak, 0.5f + 1.0e-3f);
}
