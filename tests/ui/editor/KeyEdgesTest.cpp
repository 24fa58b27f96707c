// Key readings in, a performer's presses and releases out: quick taps, a held key that the window
// system repeats as release and press pairs, and a key held across a change of focus.

#include "ui/editor/KeyEdges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One key read as the editor reads it; every edge is written down as "+" or "-" with its time.
struct OneKey
{
    KeyEdges edges;
    std::string acted;

    explicit OneKey (bool repeatsAsReleases) { edges.setReleasesMayBeAutoRepeat (repeatsAsReleases); }

    void note (juce::uint32 nowMs, bool d) { acted += (d ? "+" : "-") + std::to_string (nowMs) + " "; }
    void read (juce::uint32 nowMs, bool down)
    {
        edges.read (0, down, nowMs, [this, nowMs] (bool d) { note (nowMs, d); });
    }
    void readWithoutFocus (juce::uint32 nowMs)
    {
        edges.readWithoutFocus (0, [this, nowMs] (bool d) { note (nowMs, d); });
    }
};

// A reading at a time: the key up, down, or the window without the focus.
enum Seen { keyUp, keyDown, noFocus };
using Readings = std::vector<std::pair<juce::uint32, Seen>>;

struct ReadingsCase
{
    const char* what;
    Readings readings;
    const char* expected;  // the edges, "+" or "-" with the time of the reading
};

std::string edgesOf (const Readings& readings, bool repeatsAsReleases)
{
    OneKey key (repeatsAsReleases);
    for (const auto& [t, seen] : readings)
    {
        if (seen == noFocus)
            key.readWithoutFocus (t);
        else
            key.read (t, seen == keyDown);
    }
    return key.acted;
}
} // namespace

TEST (KeyEdges, ReadingsThatRepeatAStateActNoMore)
{
    OneKey key (false);
    for (juce::uint32 t = 0; t < 200; t += 33)
        key.read (t, true);
    key.read (200, false);
    key.read (233, false);
    EXPECT_EQ (key.acted, "+0 -200 ");
}

// However short the tap, its press and release both come out at once: how long a tap sounds is
// the engine's to decide, not the readings'.
TEST (KeyEdges, ATapActsAtItsOwnReadings)
{
    const ReadingsCase rows[] = {
        { "tap, then ticks", { { 0, keyDown }, { 5, keyUp }, { 20, keyUp }, { 33, keyUp } }, "+0 -5 " },
        { "two taps in one millisecond", { { 0, keyDown }, { 0, keyUp }, { 0, keyDown }, { 0, keyUp } }, "+0 -0 +0 -0 " },
        { "held past a tick", { { 0, keyDown }, { 33, keyDown }, { 40, keyUp } }, "+0 -40 " },
    };
    for (const auto& row : rows)
        EXPECT_EQ (edgesOf (row.readings, false), row.expected) << row.what;
}

// X11 repeats a held key after 600 ms every 40 ms as a release and a press at one server time.
// Readings come at the key changes and at ticks every 33 ms; some ticks fall between the release
// and the press of a pair.
TEST (KeyEdges, AKeyHeldThroughAutoRepeatPairsIsOnePressAndOneRelease)
{
    OneKey key (true);
    key.read (0, true);
    for (juce::uint32 t = 1; t < 4000; ++t)
    {
        const bool pair = t >= 600 && (t - 600) % 40 == 0;
        if (pair)
            key.read (t, false);
        if (t % 33 == 0)
            key.read (t, ! pair); // a tick before the pair's press arrived
        if (pair)
            key.read (t, true);
    }
    key.read (4000, false);
    for (juce::uint32 t = 4026; t <= 4100; t += 33)
        key.read (t, false);

    EXPECT_EQ (key.acted, "+0 -4026 ") << "one press; the real release goes at the first tick that no pair can follow";
}

TEST (KeyEdges, WhereKeysMayRepeatAReleaseWaitsForItsPairAndNoLonger)
{
    OneKey key (true);
    key.read (0, true);
    key.read (500, false);
    key.read (505, false);
    EXPECT_EQ (key.acted, "+0 ") << "within the pair's wait";
    key.read (510, false);
    EXPECT_EQ (key.acted, "+0 -510 ");

    // A press after the pair's wait is a new press: it acts, and the release before it.
    OneKey again (true);
    again.read (0, true);
    again.read (500, false);
    again.read (510, true);
    EXPECT_EQ (again.acted, "+0 -510 +510 ");
}

// Without the focus a held key lets go at once; one still down when the focus comes back plays
// again only after it was let go, also where releases wait for auto-repeat pairs.
TEST (KeyEdges, AKeyHeldAcrossAFocusChangeIsNoNewPress)
{
    const ReadingsCase rows[] = {
        { "held through, then let go",
          { { 0, keyDown }, { 100, noFocus }, { 133, noFocus }, { 200, keyDown }, { 233, keyDown }, { 300, keyUp }, { 333, keyUp } }, "+0 -100 " },
        { "held through, let go, pressed again",
          { { 0, keyDown }, { 100, noFocus }, { 200, keyDown }, { 300, keyUp }, { 333, keyUp }, { 400, keyDown } }, "+0 -100 +400 " },
        { "let go while away", { { 0, keyDown }, { 100, noFocus }, { 150, noFocus }, { 200, keyUp }, { 233, keyUp }, { 300, keyDown } },
          "+0 -100 +300 " },
        { "up when the focus went", { { 0, keyUp }, { 100, noFocus }, { 200, keyDown } }, "+200 " },
    };
    for (const bool repeats : { false, true })
        for (const auto& row : rows)
            EXPECT_EQ (edgesOf (row.readings, repeats), row.expected) << row.what << (repeats ? ", releases wait for pairs" : "");
}
