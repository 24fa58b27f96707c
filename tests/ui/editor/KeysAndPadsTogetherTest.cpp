// Keys, pads and notes played together as a performer plays them: the siren sounds while any of
// them holds it, each one's own effect ends with it, a tap is heard for one tick whatever the
// audio block size, and a latch key held across a focus change toggles once.

#include "EditorTestSupport.h"
#include "ui/UiPaint.h"
#include "ui/editor/KeyTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using editortest::EditorFixture;

namespace
{
struct Together : ::testing::Test, EditorFixture
{
    std::unique_ptr<HowlgateAudioProcessorEditor> editor;
    juce::MidiBuffer midi;

    void SetUp() override { editor = open(); }

    PadBank::Pad& pad (PadBank::PadId id) { return *editor->padBank->pads[id]; }
    DubSirenSynth& synth() { return processor().synth; }

    // A tick of the editor and a block of audio, with whatever notes were queued.
    void step()
    {
        tick (*editor);
        host.renderBlock (-1, midi);
        midi.clear();
    }

    // Steps until every press's shortest hold (one tick) has passed.
    void stepPastAShortestHold()
    {
        for (int i = 0; i < 4; ++i)
            step();
    }
};

// One way of holding the siren, and what it does besides the gate while it holds.
struct Player
{
    const char* name;
    std::function<void (Together&)> press, release;
    std::function<bool (Together&)> ownEffect;
    // Players of one pad share its effect (W and FAST both wail); H and HOLD are one latch.
    const char* pad = "";
};

Player key (const char* name, int code, std::function<bool (Together&)> effect = {})
{
    return { name, [code] (Together& t) { t.keys->press (code); }, [code] (Together& t) { t.keys->release (code); },
             std::move (effect) };
}

Player padHeld (const char* name, PadBank::PadId id, std::function<bool (Together&)> effect = {})
{
    return { name, [id] (Together& t) { t.pad (id).mouseDown (editortest::mouseEvent (t.pad (id))); },
             [id] (Together& t) { t.pad (id).mouseUp (editortest::mouseEvent (t.pad (id))); }, std::move (effect) };
}

// H and the HOLD pad hold by latching: a press latches, the next one unlatches.
Player latch (const char* name, std::function<void (Together&)> toggle)
{
    return { name, toggle, toggle, [] (Together& t) { return t.editor->sirenPanel->holdButton.getToggleState(); }, "HOLD" };
}

std::vector<Player> players()
{
    const auto wailing = [] (Together& t) { return t.synth().wailFast.load(); };
    const auto lamp = [] (PadBank::PadId id) { return [id] (Together& t) { return t.pad (id).lit; }; };
    return {
        key ("SPACE", ' '),
        { "W", [] (Together& t) { t.keys->press ('w'); }, [] (Together& t) { t.keys->release ('w'); }, wailing, "FAST" },
        key ("1", '1', lamp (PadBank::S1)),
        key ("2", '2', lamp (PadBank::S2)),
        padHeld ("TRIGGER pad", PadBank::TRIGGER),
        padHeld ("S3 pad", PadBank::S3, lamp (PadBank::S3)),
        { "FAST pad", padHeld ("", PadBank::FAST).press, padHeld ("", PadBank::FAST).release, wailing, "FAST" },
        latch ("H", [] (Together& t) { t.keys->press ('h'); t.tick (*t.editor); t.keys->release ('h'); }),
        latch ("HOLD pad", [] (Together& t) { editortest::click (t.pad (PadBank::HOLD)); }),
        { "note C1", [] (Together& t) { t.midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90), 0); },
          [] (Together& t) { t.midi.addEvent (juce::MidiMessage::noteOff (1, 36), 0); },
          [] (Together& t) { return t.processor().midiTriggerCount > 0; } },
        { "learned S4", [] (Together& t) { t.editor->routePad (PadBank::S4, true, HowlgateAudioProcessorEditor::PlayedBy::learn); },
          [] (Together& t) { t.editor->routePad (PadBank::S4, false, HowlgateAudioProcessorEditor::PlayedBy::learn); }, {} },
    };
}
} // namespace

// Every two of them, let go in either order: sounding until the last one goes.
TEST_F (Together, TheSirenSoundsUntilTheLastSourceLetsGo)
{
    const auto all = players();
    for (const auto& a : all)
    {
        for (const auto& b : all)
        {
            const bool onePad = juce::String (a.pad).isNotEmpty() && juce::String (a.pad) == b.pad;
            if (&a == &b || (onePad && juce::String (a.pad) == "HOLD"))
                continue;
            for (const bool firstGoesFirst : { true, false })
            {
                SCOPED_TRACE (std::string (a.name) + " held, " + b.name + " pressed, "
                              + (firstGoesFirst ? a.name : b.name) + " let go first");
                ASSERT_FALSE (synth().active.load());

                a.press (*this);
                step();
                b.press (*this);
                step();
                ASSERT_TRUE (synth().active.load());

                const auto& early = firstGoesFirst ? a : b;
                const auto& late = firstGoesFirst ? b : a;
                early.release (*this);
                stepPastAShortestHold();
                EXPECT_TRUE (synth().active.load()) << "silent while " << late.name << " still holds the siren";
                EXPECT_GT (testsupport::peakOf (host.renderSamples (host.blockSize())), 0.01f);
                if (early.ownEffect && ! onePad)
                {
                    EXPECT_FALSE (early.ownEffect (*this)) << early.name << "'s own effect outlived it";
                }
                if (late.ownEffect)
                {
                    EXPECT_TRUE (late.ownEffect (*this)) << late.name << "'s own effect ended with " << early.name;
                }

                late.release (*this);
                stepPastAShortestHold();
                EXPECT_FALSE (synth().active.load()) << "the last one let go";
                if (late.ownEffect)
                {
                    EXPECT_FALSE (late.ownEffect (*this)) << late.name << "'s own effect outlived it";
                }
                EXPECT_FALSE (editor->sirenPanel->triggerButton.getToggleState());
            }
        }
    }
}

// A pad clicked while its key holds it stays lit when the mouse lets go, until the key does.
TEST_F (Together, APadStaysLitWhileItsKeyStillHoldsIt)
{
    for (const auto& binding : keytable::bindings)
    {
        if (PadBank::defs[binding.pad].latching)
            continue;
        SCOPED_TRACE (PadBank::cids[binding.pad]);
        auto& p = pad (binding.pad);
        keys->press (binding.code);
        step();
        p.mouseDown (editortest::mouseEvent (p));
        p.mouseUp (editortest::mouseEvent (p));
        step();
        EXPECT_TRUE (p.lit) << "dark while the key still holds it";

        keys->release (binding.code);
        stepPastAShortestHold();
        EXPECT_FALSE (p.lit);
    }
}

// The two-source step of the scenarios, by the numbers: SPACE held, W pressed and let go.
TEST_F (Together, SpaceHeldThroughAWailKeepsSounding)
{
    keys->press (' ');
    step();
    keys->press ('w');
    step();
    EXPECT_TRUE (synth().wailFast.load());
    keys->release ('w');
    stepPastAShortestHold();

    const auto after = host.renderSeconds (0.3);
    EXPECT_GT (testsupport::peakOf (after), 0.1f) << "SPACE still down: the siren sounds on";
    EXPECT_FALSE (synth().wailFast.load()) << "the fast wail ended with W";
}

namespace
{
// Taps before the next audio block, in blocks longer than a tick.
struct LongBlocks : editortest::DesktopEditor
{
    static constexpr int blockSize = 4096;
    // One tick of the editor's timer in samples: what a tap sounds at least.
    static constexpr int tickSamples = 48000 * HowlgateAudioProcessorEditor::timerMs / 1000;

    LongBlocks() : DesktopEditor (std::make_shared<editortest::FakeKeys>(), blockSize) {}

    std::vector<float> renderBlocks (int count)
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
        {
            const auto& b = host.renderBlock();
            out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        }
        return out;
    }

    // The same pad held for exactly one tick's samples, let go at that sample, in the same blocks.
    std::vector<float> heldOneTick (const std::function<void (LongBlocks&)>& press, const std::function<void (LongBlocks&)>& release, int count)
    {
        press (*this);
        std::vector<float> out;
        const auto keep = [&out] (const juce::AudioBuffer<float>& b)
        { out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples()); };
        keep (host.renderBlock (tickSamples));
        release (*this);
        keep (host.renderBlock (blockSize - tickSamples));
        for (int i = 1; i < count; ++i)
            keep (host.renderBlock());
        return out;
    }
};

struct Tap
{
    const char* name;
    std::function<void (LongBlocks&)> press, release;
};

Tap keyTap (const char* name, int code)
{
    return { name, [code] (LongBlocks& w) { w.keys->press (code); }, [code] (LongBlocks& w) { w.keys->release (code); } };
}

Tap padTap (const char* name, PadBank::PadId id)
{
    return { name,
             [id] (LongBlocks& w) { auto& p = *w.editor->padBank->pads[id]; p.mouseDown (editortest::mouseEvent (p)); },
             [id] (LongBlocks& w) { auto& p = *w.editor->padBank->pads[id]; p.mouseUp (editortest::mouseEvent (p)); } };
}
} // namespace

// A press and its release between two blocks of 4096 samples: heard, for exactly one tick, as
// a hold of one tick let go at its last sample sounds. Neither shorter nor longer.
TEST (KeysAndPadsTogether, ATapBetweenTwoLongBlocksSoundsForOneTick)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "key changes reach the editor through a window's peer";

    const Tap taps[] = {
        keyTap ("SPACE", ' '),        keyTap ("1", '1'),          keyTap ("W", 'w'),
        padTap ("TRIGGER", PadBank::TRIGGER), padTap ("S1", PadBank::S1), padTap ("FAST", PadBank::FAST),
    };
    constexpr int blocks = 8;
    for (const auto& tap : taps)
    {
        SCOPED_TRACE (tap.name);
        LongBlocks tapped;
        tapped.editor->timerCallback();
        tap.press (tapped);
        tap.release (tapped);
        const auto heard = tapped.renderBlocks (blocks);

        LongBlocks held;
        held.editor->timerCallback();
        const auto reference = held.heldOneTick (tap.press, tap.release, blocks);

        ASSERT_EQ (heard.size(), reference.size());
        EXPECT_GT (juce::Decibels::gainToDecibels (testsupport::peakOf (heard), -200.0f), -20.0f) << "the tap was not heard";
        size_t firstDifference = heard.size();
        for (size_t i = 0; i < heard.size() && firstDifference == heard.size(); ++i)
            if (heard[i] != reference[i])
                firstDifference = i;
        EXPECT_EQ (firstDifference, heard.size()) << "the tap sounded otherwise than one tick's hold";
    }
}

// H held while the window loses the focus and gets it back: one toggle, at the press.
TEST (KeysAndPadsTogether, ALatchKeyHeldAcrossAFocusChangeTogglesOnce)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "key changes reach the editor through a window's peer";

    for (const int code : { 'h', 'i', 'm' })
    {
        SCOPED_TRACE (std::string (1, (char) code));
        editortest::DesktopEditor w;
        const auto latched = [&w, code]
        {
            auto& p = w.processor();
            return code == 'h' ? w.panel().holdButton.getToggleState()
                               : code == 'i' ? p.delay.freeze.load() : p.audioEngine.dryMute.load();
        };
        w.keys->press (code);
        EXPECT_TRUE (latched()) << "the press latches";

        w.keys->focused = false;
        w.tick (*w.editor);
        w.tick (*w.editor);
        w.keys->focused = true;
        w.tick (*w.editor);
        EXPECT_TRUE (latched()) << "the key still down when the focus came back is no new press";

        w.keys->release (code);
        w.tick (*w.editor);
        EXPECT_TRUE (latched());

        w.keys->press (code);
        EXPECT_FALSE (latched()) << "a new press after the release toggles";
    }
}

// SPACE held while the focus goes: the siren stops; SPACE still down when it comes back does not
// sound it again until it is pressed anew.
TEST_F (Together, AHeldKeyLetsGoWithTheFocusAndWaitsForANewPress)
{
    keys->press (' ');
    step();
    ASSERT_TRUE (synth().active.load());

    keys->focused = false;
    stepPastAShortestHold();
    EXPECT_FALSE (synth().active.load()) << "without the focus every key lets go";
    keys->focused = true;
    stepPastAShortestHold();
    EXPECT_FALSE (synth().active.load()) << "SPACE still down from before is no new press";

    keys->release (' ');
    step();
    keys->press (' ');
    step();
    EXPECT_TRUE (synth().active.load());
}
