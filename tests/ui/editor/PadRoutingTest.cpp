// Pads to engine actions, and the four slots: recall, bad records, save and start-up.

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using editortest::EditorFixture;

namespace
{
// Fixture around an open editor over the test host. routePad is called directly, without mouse
// events, to reach each engine action.
struct PadRouting : ::testing::Test, EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;

    void SetUp() override { editor = open(); }

    SirenPanel& panel() { return *editor->sirenPanel; }
    DubSirenSynth& synth() { return processor().synth; }

    // Plays slot 0 holding `r`, and lets go.
    void playSlot (const SlotSnapshot& r)
    {
        // Slot 0 belongs to S1, so the press recalls r into the voice before the release.
        panel().slots[0] = r;
        editor->routePad (PadBank::S1, true);
        editor->routePad (PadBank::S1, false);
    }
};
} // namespace

TEST_F (PadRouting, EachPadReachesItsEngineAction)
{
    auto& p = processor();

    // The engine closes the gate once nothing holds it, a press's shortest hold after the press.
    const auto renderPastShortestHold = [this] { host.renderSamples (4 * host.blockSize()); };

    // A press opens the gate at once. A release alone does not close it: the engine holds the gate
    // for the shortest hold, and four blocks outlast that.
    editor->routePad (PadBank::TRIGGER, true);
    EXPECT_TRUE (synth().active.load());
    editor->routePad (PadBank::TRIGGER, false);
    renderPastShortestHold();
    EXPECT_FALSE (synth().active.load());

    // HOLD turns on the panel's hold button, which keeps the gate open after a TRIGGER release.
    // Only HOLD's own release lets the gate close.
    editor->routePad (PadBank::HOLD, true);
    EXPECT_TRUE (panel().holdButton.getToggleState());
    editor->routePad (PadBank::TRIGGER, false);
    renderPastShortestHold();
    EXPECT_TRUE (synth().active.load()) << "the hold latch keeps the gate open";
    editor->routePad (PadBank::HOLD, false);
    renderPastShortestHold();
    EXPECT_FALSE (synth().active.load());

    // Each of these flags follows its pad directly: true on press and false on release. The
    // reference members bind to the processor's atomics, so the loop reads live values.
    const struct { PadBank::PadId id; std::atomic<bool>& flag; } holds[] = {
        { PadBank::FAST, p.uiWailFast }, { PadBank::SLOW, p.uiWailSlow },
        { PadBank::RISE, p.uiRiseHold }, { PadBank::DIVE, p.uiDiveHold },
        { PadBank::MUTE, p.audioEngine.dryMute },
    };
    for (const auto& h : holds)
    {
        editor->routePad (h.id, true);
        EXPECT_TRUE (h.flag.load()) << PadBank::cids[h.id];
        editor->routePad (h.id, false);
        EXPECT_FALSE (h.flag.load()) << PadBank::cids[h.id];
    }

    // While held, SPIN marks the panel as spinning and sets the delay feedback to 1.1.
    editor->routePad (PadBank::SPIN, true);
    EXPECT_TRUE (panel().spinHeld);
    EXPECT_FLOAT_EQ (p.delay.feedback.load(), 1.1f);
    editor->routePad (PadBank::SPIN, false);
    EXPECT_FALSE (panel().spinHeld);

    editor->routePad (PadBank::INF, true);
    EXPECT_TRUE (p.delay.freeze.load());
    editor->routePad (PadBank::INF, false);
    EXPECT_FALSE (p.delay.freeze.load());
    // Releasing INF unfreezes the delay and leaves feedbackRamp at 2.2.
    EXPECT_FLOAT_EQ (p.delay.feedbackRamp.load(), 2.2f);

    // CRASH acts on the press only. The release is checked first, so a flag set by a press cannot
    // hide a release that also crashed.
    editor->routePad (PadBank::CRASH, false);
    EXPECT_FALSE (p.crashRequest.load()) << "a release crashes nothing";
    editor->routePad (PadBank::CRASH, true);
    EXPECT_TRUE (p.crashRequest.load());

    // 14 is one past the last pad index (0..13). The call must return without acting.
    editor->routePad ((PadBank::PadId) 14, true); // ignored
}

TEST_F (PadRouting, PadMouseEventsAreRouted)
{
    editortest::click (*editor->padBank->pads[PadBank::MUTE]);
    EXPECT_TRUE (processor().audioEngine.dryMute.load());
    editortest::click (*editor->padBank->pads[PadBank::MUTE]);
    EXPECT_FALSE (processor().audioEngine.dryMute.load());
}

TEST_F (PadRouting, RecallSnapsPitchAndSetsTheKnobIndices)
{
    // Each row gives a stored pitch and rate, the synth pitch expected, and the knob indices they
    // land on. 150 becomes 146.8324 at index 3. 10, 0 and -20 all give 30 Hz at index 0. 5000
    // gives 3000 at index 11, and 440 stays 440 at index 10. A rate of 100 takes the top index.
    const struct { float pitch, rate; double hz; int pitchIndex, rateIndex; } cases[] = {
        { 150.0f, 0.35f, 146.8324, 3, 0 },
        { 10.0f, 1.25f, 30.0, 0, 3 },
        { 5000.0f, 16.0f, 3000.0, 11, 11 },
        { 0.0f, 1.5f, 30.0, 0, 4 },
        { -20.0f, 0.6f, 30.0, 0, 1 },
        { 440.0f, 100.0f, 440.0, 10, 11 },
    };
    for (const auto& c : cases)
    {
        // defaultSlot gives a valid record, so only pitch and rate differ between rows.
        auto r = HowlgateAudioProcessorEditor::defaultSlot (0);
        r.pitch = c.pitch;
        r.rate = c.rate;
        playSlot (r);
        EXPECT_NEAR (synth().pitch.load(), c.hz, 1e-3) << "pitch " << c.pitch;
        EXPECT_EQ ((int) panel().pitchKnob->slider.getValue(), c.pitchIndex) << "pitch " << c.pitch;
        EXPECT_EQ ((int) panel().rateKnob->slider.getValue(), c.rateIndex) << "rate " << c.rate;
        // modRate keeps the stored rate, only clamped to 0.01..30, even though the knob shows a
        // separate index.
        EXPECT_FLOAT_EQ (synth().modRate.load(), juce::jlimit (0.01f, 30.0f, c.rate));
    }
}

TEST_F (PadRouting, RecallWritesTheVoiceSendsAndButtons)
{
    auto r = HowlgateAudioProcessorEditor::defaultSlot (3);
    r.subOn = true;
    r.wave = 2;
    r.lfoWave = 2;
    r.mode = 1;
    r.modFlags = 4;
    r.delaySend = 0.25f;
    r.reverbSend = 0.6f;
    r.volume = 0.4f;
    r.decayTime = 9.0f;
    r.ruRoute = 7;
    // The engine is set to 0 first, so the check after recall proves recall sets it to 1 rather
    // than finding it there.
    synth().setEngine (0);

    // The slot is set by hand instead of through playSlot, so the voice can be checked while the
    // pad is still pressed.
    panel().slots[0] = r;
    editor->routePad (PadBank::S1, true);

    EXPECT_TRUE (synth().active.load()) << "a held slot pad plays";
    EXPECT_EQ (synth().engine.load(), 1) << "recall always selects the transistor engine";
    // ruPitch and ruDrive are defaultSlot(3)'s 75 and 4. The stored ruRoute 7 comes back as 3, and
    // decayTime 9 comes back as 5.
    EXPECT_FLOAT_EQ (synth().ruPitch.load(), 75.0f);
    EXPECT_FLOAT_EQ (synth().ruDrive.load(), 4.0f);
    EXPECT_EQ (synth().ruRoute.load(), 3);
    EXPECT_FLOAT_EQ (synth().volume.load(), 0.4f);
    EXPECT_FLOAT_EQ (synth().decay.load(), 5.0f);
    EXPECT_EQ (synth().mode.load(), 1);
    EXPECT_FLOAT_EQ (processor().audioEngine.delaySend.load(), 0.25f);
    EXPECT_FLOAT_EQ (processor().audioEngine.reverbSend.load(), 0.6f);

    // The panel's own rule: the wave that plays and, beside it, the sub.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel().waveButtons[i]->selected, i == 2) << "wave " << i;
    // Index 4 is the sub button, lit beside wave 2 because subOn is set.
    EXPECT_TRUE (panel().waveButtons[4]->selected) << "the sub button";
    EXPECT_TRUE (panel().lfoWaveButtons[2]->selected);
    // With mode 1 the manual button is on, while savedMode reads 2. modFlags 4 turns modulation of
    // the amp on and of the pitch off.
    EXPECT_TRUE (panel().manualButton.getToggleState());
    EXPECT_EQ (panel().savedMode, 2);
    EXPECT_FALSE (panel().modPitchButton.getToggleState());
    EXPECT_TRUE (panel().modAmpButton.getToggleState());

    editor->routePad (PadBank::S1, false);
    host.renderSamples (4 * host.blockSize());
    EXPECT_FALSE (synth().active.load());
}

TEST_F (PadRouting, AnEmptySlotPlaysTheCurrentSound)
{
    synth().ruPitch.store (123.0f);
    // Slot 1 is invalid. Pressing S2 still plays, but leaves ruPitch at the value already in the
    // voice.
    panel().slots[1].valid = false;
    editor->routePad (PadBank::S2, true);
    EXPECT_TRUE (synth().active.load());
    EXPECT_FLOAT_EQ (synth().ruPitch.load(), 123.0f);
    editor->routePad (PadBank::S2, false);
    host.renderSamples (4 * host.blockSize());
    EXPECT_FALSE (synth().active.load());
}

TEST_F (PadRouting, BadSlotRecordsRecallAFiniteSoundingSiren)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Takes r by value and writes v into every float of the record, including each real-valued
    // transistor field reached through transistorFields.
    const auto everyFloat = [] (SlotSnapshot r, float v)
    {
        for (float* f : { &r.pitch, &r.rate, &r.depth, &r.tone, &r.porta, &r.decayTime, &r.delaySend, &r.reverbSend,
                          &r.volume, &r.tremRate, &r.tremDepth, &r.lfo2Rate, &r.lfo2Depth, &r.lfoStartPh })
            *f = v;
        for (const auto& f : transistorFields)
            if (f.kind == TransistorField::Kind::real)
                f.setting.set (r, v);
        return r;
    };
    // A finite record with values below range. Recall must raise ruTone to at least 500.
    auto negativeTone = HowlgateAudioProcessorEditor::defaultSlot (0);
    negativeTone.tone = -3.0f;
    negativeTone.ruTone = -4000.0f;

    const struct { const char* name; SlotSnapshot r; } cases[] = {
        { "NaN", everyFloat (HowlgateAudioProcessorEditor::defaultSlot (0), nan) },
        { "1e999", everyFloat (HowlgateAudioProcessorEditor::defaultSlot (0), inf) },
        { "-1e999", everyFloat (HowlgateAudioProcessorEditor::defaultSlot (0), -inf) },
        { "negative tone", negativeTone },
    };

    for (const auto& c : cases)
    {
        panel().slots[2] = c.r;
        editor->routePad (PadBank::S3, true);

        // Every float the recall writes must be finite, whatever the record held.
        for (float v : { synth().pitch.load(), synth().modRate.load(), synth().porta.load(), synth().volume.load(),
                         processor().audioEngine.delaySend.load(), processor().audioEngine.reverbSend.load() })
            EXPECT_TRUE (std::isfinite (v)) << c.name;
        // Each transistor field in the voice must lie inside its declared range.
        for (const auto& f : transistorFields)
        {
            const double v = f.voice.get (synth());
            EXPECT_GE (v, f.range.lo) << c.name << " " << f.name;
            EXPECT_LE (v, f.range.hi) << c.name << " " << f.name;
        }
        EXPECT_GE (synth().ruTone.load(), 500.0f) << c.name;

        // 0.4 s of output must be finite and peak above 0.02, so even a bad record gives an
        // audible siren.
        const auto out = host.renderSeconds (0.4);
        EXPECT_TRUE (testsupport::allFinite (out)) << c.name;
        EXPECT_GT (testsupport::peakOf (out), 0.02f) << c.name << ": the siren sounds";

        editor->routePad (PadBank::S3, false);
        // Half a second after the release lets the voice decay before the next case.
        host.renderSeconds (0.5);
    }
}

TEST_F (PadRouting, SavingS2CopiesAllFourSlotsToTheProcessor)
{
    // A fresh processor has no stored slots until one is saved.
    ASSERT_FALSE (processor().slotsPresent);
    synth().ruPitch.store (321.0f);

    // The right-click opens the slot menu, and result 1 saves the current voice into S2, which is
    // index 1.
    editortest::click (*editor->padBank->pads[PadBank::S2], true);
    menus.onResult (1);

    EXPECT_TRUE (processor().slotsPresent);
    EXPECT_FLOAT_EQ (panel().slots[1].ruPitch, 321.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (std::memcmp (&processor().slots[i], &panel().slots[i], sizeof (SlotSnapshot)), 0) << "slot " << i;
    EXPECT_TRUE (editor->padBank->pads[PadBank::S2]->lit);

    // Once slotsPresent is set, the saved session holds a Slots element with one child per slot.
    const auto doc = testsupport::saveSession (processor());
    auto xml = juce::AudioProcessor::getXmlFromBinary (doc.getData(), (int) doc.getSize());
    ASSERT_NE (xml, nullptr);
    auto* slots = xml->getChildByName ("Slots");
    ASSERT_NE (slots, nullptr);
    EXPECT_EQ (slots->getNumChildElements(), 4);
}

TEST_F (PadRouting, ALoadedStateKeepsItsSlotsThroughTheNextSlotSave)
{
    // A document with four stored slots, made by another instance.
    juce::MemoryBlock document;
    {
        // A second host stores four valid slots with ruPitch 1000, 1100, 1200 and 1300, and saves
        // its own session.
        testsupport::HostHarness other;
        auto& q = other.processor();
        for (int i = 0; i < 4; ++i)
        {
            q.slots[i] = HowlgateAudioProcessorEditor::defaultSlot (i);
            q.slots[i].ruPitch = 1000.0f + 100.0f * (float) i;
        }
        q.slotsPresent = true;
        document = testsupport::saveSession (q);
    }

    // Loaded while the window is open (SETTINGS' load or the host restoring a session).
    testsupport::loadSession (processor(), document);
    // Running the timer lets the open editor see the load and copy the processor's slots into the
    // panel, so slot 2 reads 1200.
    editor->timerCallback();
    EXPECT_FLOAT_EQ (panel().slots[2].ruPitch, 1200.0f) << "the panel's working copy follows the load";

    // Saving S1 must write only slot 0, with the current 321. The other slots keep their loaded
    // values, which shows the panel had taken them before the save.
    synth().ruPitch.store (321.0f);
    editortest::click (*editor->padBank->pads[PadBank::S1], true);
    menus.onResult (1);

    EXPECT_FLOAT_EQ (processor().slots[0].ruPitch, 321.0f);
    for (int i = 1; i < 4; ++i)
        EXPECT_FLOAT_EQ (processor().slots[i].ruPitch, 1000.0f + 100.0f * (float) i) << "loaded slot " << i << " survives";
}

TEST (SlotStartUp, AFreshProcessorGetsTheFourDefaultSounds)
{
    EditorFixture f;
    auto editor = f.open();
    auto& p = f.processor();

    // Expected transistor settings for defaultSlot 0 to 3, in order. Drive 4, pitch 150 and mode 2
    // are the same in all four and are checked below.
    const struct { int route; float pitch, depth, rate, charge, fall, pw, tone, volume; } rows[] = {
        { 2, 250, 17.5f, 1.23f, 100, 440, 0.47f, 4000, 0.7f },
        { 1, 255, 5.9f, 7.2f, 20, 20, 0.47f, 4000, 0.62f },
        { 1, 255, 5.9f, 1.45f, 30, 30, 0.47f, 4000, 0.65f },
        { 2, 75, 6.5f, 1.46f, 80, 300, 0.47f, 3200, 0.72f },
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto& s = editor->sirenPanel->slots[i];
        const auto& w = rows[i];
        EXPECT_TRUE (s.valid);
        EXPECT_EQ (s.engine, 1);
        EXPECT_EQ (s.ruRoute, w.route) << i;
        EXPECT_FLOAT_EQ (s.ruPitch, w.pitch) << i;
        EXPECT_FLOAT_EQ (s.ruDepth, w.depth) << i;
        EXPECT_FLOAT_EQ (s.ruRate, w.rate) << i;
        EXPECT_FLOAT_EQ (s.ruCharge, w.charge) << i;
        EXPECT_FLOAT_EQ (s.ruFall, w.fall) << i;
        EXPECT_FLOAT_EQ (s.ruPW, w.pw) << i;
        EXPECT_FLOAT_EQ (s.ruTone, w.tone) << i;
        EXPECT_FLOAT_EQ (s.volume, w.volume) << i;
        EXPECT_FLOAT_EQ (s.ruDrive, 4.0f);
        EXPECT_FLOAT_EQ (s.pitch, 150.0f);
        EXPECT_EQ (s.mode, 2);
        // The editor gives the processor the same defaults, equal byte for byte.
        EXPECT_EQ (std::memcmp (&p.slots[i], &s, sizeof (SlotSnapshot)), 0) << "the processor holds the same";
    }

    // The defaults count as unsaved: slotsPresent stays false and the session carries no Slots
    // element.
    EXPECT_FALSE (p.slotsPresent);
    const auto doc = testsupport::saveSession (p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (doc.getData(), (int) doc.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("Slots"), nullptr) << "unsaved defaults stay out of the session";
}

TEST (SlotStartUp, StoredSlotsComeFromTheProcessor)
{
    EditorFixture f;
    auto& p = f.processor();
    for (int i = 0; i < 4; ++i)
    {
        p.slots[i] = HowlgateAudioProcessorEditor::defaultSlot (i);
        p.slots[i].ruPitch = 100.0f + (float) i;
    }
    // Slot 3 is marked invalid while slotsPresent is set. The editor must take the stored slots,
    // the invalid one included, instead of its defaults.
    p.slots[3].valid = false;
    p.slotsPresent = true;

    auto editor = f.open();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (editor->sirenPanel->slots[i].ruPitch, 100.0f + (float) i);
    EXPECT_FALSE (editor->sirenPanel->slots[3].valid);
}
