/*
 * Tests the MIDI learn table: how a channel and controller fold into one map key, which loaded
 * mappings are refused, how each mapping mode turns a stream of values into set calls on a
 * registered target, and how a learn pass binds the next qualifying source. LearnFixture registers
 * three targets whose set callbacks all append to one shared calls vector. A test maps a source,
 * feeds values through processCC and compares the recorded calls. Mappings carry edge state
 * (hasPrev, prevOn) from one event to the next, so each case builds a fresh fixture.
 */
#include <gtest/gtest.h>

#include "engine/MidiLearn.h"

#include <climits>
#include <vector>

namespace
{
// A learn table with one recording target per automatic mode, plus a toggle whose state
// lives here so that `get` sees what `set` wrote.
struct LearnFixture
{
    MidiLearn learn;
    // Every set callback appends here in call order; feed clears it first, so only the calls
    // caused by that run of values are compared.
    std::vector<float> calls;
    // The toggle target's get reads this back, so toggle mode flips from what the last set stored,
    // or from a value a test writes here directly.
    float toggleState = 0.0f;

    // The two trailing flags are toggle then momentary, as RegisteringTheSameIdTwiceKeepsTheSecond
    // confirms. So cont is neither, mom is momentary and tog is a toggle, and with mode -1 each
    // target follows its own flag.
    LearnFixture()
    {
        learn.registerParam ("cont", "Continuous", [this] (float v) { calls.push_back (v); },
                             [] { return 0.0f; }, false, false);
        learn.registerParam ("mom", "Momentary", [this] (float v) { calls.push_back (v); },
                             [] { return 0.0f; }, false, true);
        learn.registerParam ("tog", "Toggle",
                             [this] (float v) { calls.push_back (v); toggleState = v; },
                             [this] { return toggleState; }, true, false);
    }

    // ASSERT_TRUE in a void helper only returns from the helper, so a refused mapping marks the
    // test failed while the caller carries on. The default mode -1 makes the mapping follow the
    // target's own flags.
    void map (int ch, int cc, const char* param, int mode = -1)
    {
        ASSERT_TRUE (learn.insertMapping ({ ch, cc, param, mode }));
    }

    // Feeds values to one source and returns the calls they caused.
    std::vector<float> feed (int cc, int ch, std::initializer_list<int> values)
    {
        calls.clear();
        for (int v : values)
            learn.processCC (cc, ch, v);
        return calls;
    }
};

using Calls = std::vector<float>;
} // namespace

TEST (MidiLearn, StartsEmpty)
{
    MidiLearn learn;
    EXPECT_TRUE (learn.params.empty());
    EXPECT_TRUE (learn.mappings.empty());
    EXPECT_FALSE (learn.learning);
    EXPECT_FALSE (learn.learnActive);
    EXPECT_TRUE (learn.learnTarget.isEmpty());
    EXPECT_FALSE ((bool) learn.onLearned);
}

// Keys are ch * 256 + cc + 256, so the any-channel value -1 maps cc straight onto 0..255 and
// channel 0 starts at 256. For example, channel 1 with controller 7 gives 256 + 7 + 256 = 519.
TEST (MidiLearn, MappingKeysKeepAnyChannelAndChannelMappingsApart)
{
    struct Case { int ch; int cc; int key; };
    const Case cases[] = {
        { -1, 0, 0 }, { -1, 255, 255 }, { 0, 0, 256 }, { 0, 7, 263 }, { 1, 7, 519 },
        { 15, 127, 4223 }, { 15, 255, 4351 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiLearn::mappingKey (c.ch, c.cc), c.key) << "ch " << c.ch << " cc " << c.cc;
}

// Channels -1..15 and sources 0..255 are accepted. Anything else makes insertMapping return false
// and leaves the table empty.
TEST (MidiLearn, LoadedMappingsOutsideMidiAreRefused)
{
    struct Case { int ch; int cc; bool accepted; };
    const Case cases[] = {
        { -1, 0, true }, { 15, 255, true }, { 0, 128, true },
        { -2, 0, false }, { 16, 0, false }, { 0, -1, false }, { 0, 256, false },
        // -1 x 256 + 300 + 256 would be 300, a real key of channel 0, and INT_MAX would overflow.
        { -1, 300, false }, { INT_MAX, 0, false }, { INT_MIN, 5, false },
    };
    for (const auto& c : cases)
    {
        MidiLearn learn;
        EXPECT_EQ (learn.insertMapping ({ c.ch, c.cc, "x", -1 }), c.accepted) << "ch " << c.ch << " cc " << c.cc;
        EXPECT_EQ (learn.mappings.size(), c.accepted ? 1u : 0u);
    }
}

// The second insert on the same key replaces the first entirely. The edge flags passed as true,
// true are dropped, so the next live event counts as the first one seen.
TEST (MidiLearn, InsertedMappingStartsWithoutEdgeStateAndReplacesItsKey)
{
    MidiLearn learn;
    learn.insertMapping ({ 2, 10, "a", 1, true, true });
    learn.insertMapping ({ 2, 10, "b", 0, true, true });
    ASSERT_EQ (learn.mappings.size(), 1u);
    const auto& m = learn.mappings.at (MidiLearn::mappingKey (2, 10));
    EXPECT_EQ (m.param, juce::String ("b"));
    EXPECT_EQ (m.mode, 0);
    EXPECT_FALSE (m.hasPrev);
    EXPECT_FALSE (m.prevOn);
}

// Controllers (source 20) count as on from 64 upward, while for source 188, treated here as a
// note, any value above 0 is on. Mode -1 follows the target, 0 toggles from the target's get, 1
// sends 1 on a rising edge and 0 on a falling one, 3 sends 1 per rising edge only, and 2 and 7
// send value / 127 on every event. In the edge modes, a first event that is off sends nothing.
TEST (MidiLearn, ControllerEdgesInEveryMode)
{
    struct Case { const char* what; const char* param; int mode; int cc; std::vector<int> values; Calls expected; };
    const Case cases[] = {
        { "momentary: 63 is off, 64 is on", "mom", -1, 20, { 63, 64 }, { 1.0f } },
        { "momentary: moving within on sends nothing", "mom", -1, 20, { 70, 100 }, { 1.0f } },
        { "momentary: crossing down sends 0 once", "mom", -1, 20, { 70, 10, 5 }, { 1.0f, 0.0f } },
        { "momentary: first event off sends nothing", "mom", -1, 20, { 0 }, {} },
        { "toggle: press, release, press", "tog", -1, 20, { 127, 0, 127 }, { 1.0f, 0.0f } },
        { "toggle: a second on without off does nothing", "tog", -1, 20, { 127, 127 }, { 1.0f } },
        { "toggle mode on a momentary target", "mom", 0, 20, { 127, 0, 127 }, { 1.0f, 1.0f } },  // its get() stays 0
        { "trigger: 1 per press, never 0", "mom", 3, 20, { 127, 0, 127, 0 }, { 1.0f, 1.0f } },
        { "momentary mode on a continuous target", "cont", 1, 20, { 100, 0 }, { 1.0f, 0.0f } },
        { "continuous: every value, 0 included", "cont", -1, 20, { 127, 64, 0 }, { 1.0f, 64.0f / 127.0f, 0.0f } },
        { "mode 2 is continuous", "mom", 2, 20, { 10, 0 }, { 10.0f / 127.0f, 0.0f } },
        { "mode 7 is continuous", "tog", 7, 20, { 10 }, { 10.0f / 127.0f } },
        { "continuous note: note-off ignored", "cont", -1, 188, { 100, 0 }, { 100.0f / 127.0f } },
        { "momentary note: any velocity is on", "mom", -1, 188, { 1, 0, 30 }, { 1.0f, 0.0f, 1.0f } },
        { "toggle note", "tog", -1, 188, { 90, 0, 5, 0 }, { 1.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LearnFixture f;
        f.map (3, c.cc, c.param, c.mode);
        f.calls.clear();
        for (int v : c.values)
            f.learn.processCC (c.cc, 3, v);
        EXPECT_EQ (f.calls, c.expected);
    }
}

TEST (MidiLearn, ToggleModeUsesTheTargetsOwnState)
{
    LearnFixture f;
    f.map (0, 5, "tog");
    f.toggleState = 1.0f;  // already on, e.g. set from the panel
    // Toggle mode flips from what get reports, not from its own edge history. With the target
    // already at 1, the first press sends 0.
    EXPECT_EQ (f.feed (5, 0, { 127 }), Calls ({ 0.0f }));
}

// Edge state follows the on threshold even in continuous mode: 100 sets prevOn and 3 clears it.
TEST (MidiLearn, EdgeStateIsTrackedAlsoInContinuousMode)
{
    LearnFixture f;
    f.map (0, 5, "cont");
    f.feed (5, 0, { 100 });
    const auto& m = f.learn.mappings.at (MidiLearn::mappingKey (0, 5));
    EXPECT_TRUE (m.hasPrev);
    EXPECT_TRUE (m.prevOn);
    f.feed (5, 0, { 3 });
    EXPECT_FALSE (m.prevOn);
}

// The event's own channel key is tried first and the -1 key is the fallback. Channel 4 therefore
// hits the momentary mapping, while channels 9 and 0 reach the continuous one.
TEST (MidiLearn, ChannelMappingBeatsAnyChannelMapping)
{
    LearnFixture f;
    f.map (-1, 7, "cont");
    f.map (4, 7, "mom");
    EXPECT_EQ (f.feed (7, 4, { 127 }), Calls ({ 1.0f })) << "momentary on the mapped channel";
    EXPECT_EQ (f.feed (7, 4, { 127 }), Calls()) << "still on: no edge";
    EXPECT_EQ (f.feed (7, 9, { 127 }), Calls ({ 1.0f })) << "continuous elsewhere";
    EXPECT_EQ (f.feed (7, 0, { 50 }), Calls ({ 50.0f / 127.0f }));
    EXPECT_EQ (f.feed (8, 4, { 50 }), Calls()) << "another controller is unmapped";
}

// Each section feeds an event that must produce no call: a mapped id with no registered target, a
// null set, a toggle with no get, and sources MIDI cannot send.
TEST (MidiLearn, IgnoredEvents)
{
    LearnFixture f;
    f.map (0, 1, "missing");
    EXPECT_EQ (f.feed (1, 0, { 127 }), Calls()) << "target not registered";
    EXPECT_EQ (f.learn.mappings.size(), 1u) << "the mapping stays";

    // A target registered with a null set must not throw when its mapping fires.
    f.learn.registerParam ("noset", "No set", nullptr, [] { return 0.0f; }, false, false);
    f.map (0, 2, "noset");
    EXPECT_NO_THROW (f.feed (2, 0, { 127 }));

    int sets = 0;
    // Toggle mode needs get to decide the new state, so without one no set happens at all across
    // three presses.
    f.learn.registerParam ("noget", "No get", [&] (float) { ++sets; }, nullptr, true, false);
    f.map (0, 3, "noget");
    f.feed (3, 0, { 127, 0, 127 });
    EXPECT_EQ (sets, 0) << "toggle without get";

    // Sources MIDI cannot send are not placed on some other source's key.
    f.map (0, 44, "cont");
    // Controller -212 on channel 1 would fold to 256 - 212 + 256 = 300, the key of channel 0
    // controller 44 mapped above, so such an event must be dropped rather than reach that mapping.
    EXPECT_EQ (f.feed (44 - 256, 1, { 127 }), Calls());
    EXPECT_EQ (f.feed (44, INT_MAX, { 127 }), Calls());
    EXPECT_EQ (f.feed (INT_MIN, 0, { 127 }), Calls());
}

// A mapping holds only the target id, which is looked up per event. The first event does nothing,
// and the same event fires once the target is registered.
TEST (MidiLearn, MappingToATargetRegisteredLaterStartsWorking)
{
    MidiLearn learn;
    learn.insertMapping ({ 0, 9, "late", -1 });
    float got = -1.0f;
    learn.processCC (9, 0, 127);
    learn.registerParam ("late", "Late", [&] (float v) { got = v; }, nullptr, false, false);
    learn.processCC (9, 0, 127);
    EXPECT_FLOAT_EQ (got, 1.0f);
}

// Re-registering an id replaces its name, its flags and its callbacks, so only the second set
// runs.
TEST (MidiLearn, RegisteringTheSameIdTwiceKeepsTheSecond)
{
    MidiLearn learn;
    int first = 0, second = 0;
    learn.registerParam ("x", "First", [&] (float) { ++first; }, nullptr, false, false);
    learn.registerParam ("x", "Second", [&] (float) { ++second; }, nullptr, false, true);
    ASSERT_EQ (learn.params.size(), 1u);
    const auto& p = learn.params.at ("x");
    EXPECT_EQ (p.name, juce::String ("Second"));
    EXPECT_FALSE (p.toggle);
    EXPECT_TRUE (p.momentary);
    learn.insertMapping ({ 0, 1, "x", -1 });
    learn.processCC (1, 0, 127);
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
}

// Learning needs both learning set and a non-empty learnTarget, and it skips values below 1, such
// as a controller at 0 or a note-off. The first event of 1 or more stores the mapping with mode -1
// and no edge state, and clears learning, learnActive and learnTarget. Only then does it call
// onLearned, and the event itself is not passed on to the target.
TEST (MidiLearn, LearningCompletesOnlyOnAValueOfOneOrMoreAndIsNotApplied)
{
    LearnFixture f;
    f.learn.learnActive = true;
    f.learn.learning = true;
    f.learn.learnTarget = "cont";

    // Captures the learn flags and the table size as they stand while onLearned runs, which fixes
    // the order of the steps.
    struct Seen { juce::String param; int cc; int ch; bool learning; bool active; bool targetEmpty; size_t mappings; };
    std::vector<Seen> seen;
    f.learn.onLearned = [&] (const juce::String& param, int cc, int ch)
    {
        seen.push_back ({ param, cc, ch, f.learn.learning, f.learn.learnActive,
                          f.learn.learnTarget.isEmpty(), f.learn.mappings.size() });
    };

    f.learn.processCC (21, 2, 0);    // controller at 0
    f.learn.processCC (160, 2, 0);   // note-off
    EXPECT_TRUE (f.learn.learning);
    EXPECT_TRUE (f.learn.mappings.empty());

    f.learn.processCC (21, 2, 1);
    EXPECT_TRUE (f.calls.empty()) << "the binding event is not applied";
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].param, juce::String ("cont"));
    EXPECT_EQ (seen[0].cc, 21);
    EXPECT_EQ (seen[0].ch, 2);
    EXPECT_FALSE (seen[0].learning);
    EXPECT_FALSE (seen[0].active);
    EXPECT_TRUE (seen[0].targetEmpty);
    EXPECT_EQ (seen[0].mappings, 1u) << "stored before the callback";

    // 2 * 256 + 21 + 256 = 789 is the key mappingKey gives for channel 2, controller 21.
    const auto& m = f.learn.mappings.at (2 * 256 + 21 + 256);
    EXPECT_EQ (m.ch, 2);
    EXPECT_EQ (m.cc, 21);
    EXPECT_EQ (m.param, juce::String ("cont"));
    EXPECT_EQ (m.mode, -1);
    EXPECT_FALSE (m.hasPrev);

    // Learned and live: the next event drives the target.
    f.learn.processCC (21, 2, 127);
    EXPECT_EQ (f.calls, Calls ({ 1.0f }));
}

// With learnTarget empty, the event goes through the existing mapping as usual and learning stays
// set.
TEST (MidiLearn, LearningWithAnEmptyTargetTakesTheNormalPath)
{
    LearnFixture f;
    f.map (0, 5, "cont");
    f.learn.learning = true;
    EXPECT_EQ (f.feed (5, 0, { 40 }), Calls ({ 40.0f / 127.0f }));
    EXPECT_TRUE (f.learn.learning);
}

// The flags are cleared before onLearned runs, so a callback that sets learnActive again keeps it,
// while learning stays false.
TEST (MidiLearn, CallbackMayReturnToLearnMode)
{
    LearnFixture f;
    f.learn.learnActive = true;
    f.learn.learning = true;
    f.learn.learnTarget = "mom";
    f.learn.onLearned = [&] (const juce::String&, int, int) { f.learn.learnActive = true; };
    f.learn.processCC (130, 0, 99);
    EXPECT_TRUE (f.learn.learnActive);
    EXPECT_FALSE (f.learn.learning);
}

// Learning a source removes every other mapping of the learned id, on any channel, and overwrites
// whichever mapping held that key. After learning controller 10, exactly one entry remains.
TEST (MidiLearn, LearningMovesAControllerAndLeavesOneMappingPerTarget)
{
    LearnFixture f;
    // Two mappings for "cont" (as a session may load), and "mom" on controller 10 of channel 0.
    f.map (0, 1, "cont");
    f.map (-1, 2, "cont");
    f.map (0, 10, "mom");

    f.learn.learning = true;
    f.learn.learnTarget = "cont";
    f.learn.processCC (10, 0, 64);

    ASSERT_EQ (f.learn.mappings.size(), 1u);
    const auto& m = f.learn.mappings.begin()->second;
    EXPECT_EQ (f.learn.mappings.begin()->first, MidiLearn::mappingKey (0, 10));
    EXPECT_EQ (m.param, juce::String ("cont")) << "mom lost the controller";

    // The learned id is compared exactly: "Cont" is another target's name.
    f.map (0, 11, "Cont");
    f.learn.learning = true;
    f.learn.learnTarget = "cont";
    f.learn.processCC (12, 0, 64);
    // The second learn moved cont from controller 10 to 12 but kept Cont on 11, since ids are
    // compared case-sensitively.
    EXPECT_EQ (f.learn.mappings.size(), 2u);
    EXPECT_EQ (f.learn.mappings.count (MidiLearn::mappingKey (0, 11)), 1u);
}
