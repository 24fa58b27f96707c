// Key readings in, a performer's presses and releases out: the shortest hold, quick taps, and a
// held key that the window system repeats as release and press pairs.

#include "ui/editor/KeyEdges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr juce::uint32 minimumHoldMs = 33;

// One key read as the editor reads it; every edge is written down as "+" or "-" with its time.
struct OneKey
{
    KeyEdges edges { minimumHoldMs };
    std::string acted;

    explicit OneKey (bool repeatsAsReleases) { edges.setReleasesMayBeAutoRepeat (repeatsAsReleases); }

    void read (juce::uint32 nowMs, bool down, juce::uint32 serverTimeMs = 0)
    {
        edges.read (0, { down, serverTimeMs }, nowMs, [this, nowMs] (bool d)
        {
            acted += (d ? "+" : "-") + std::to_string (nowMs) + " ";
        });
    }
};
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

// A release within the shortest hold waits for a reading after it; a new press while it waits
// lets the key go first.
TEST (KeyEdges, ATapActsAsDownForTheShortestHold)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<juce::uint32, bool>> readings;
        const char* expected;
    } rows[] = {
        { "tap, then ticks", { { 0, true }, { 5, false }, { 20, false }, { 33, false } }, "+0 -33 " },
        { "two quick taps", { { 0, true }, { 5, false }, { 10, true }, { 12, false }, { 50, false } }, "+0 -10 +10 -50 " },
        { "held past the shortest hold", { { 0, true }, { 40, false } }, "+0 -40 " },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        OneKey key (false);
        for (const auto& [t, down] : row.readings)
            key.read (t, down);
        EXPECT_EQ (key.acted, row.expected);
    }
}

// X11 repeats a held key after 600 ms every 40 ms as a release and a press at one server time.
// Readings come at the key changes and at ticks every 33 ms; some ticks fall between the release
// and the press of a pair.
TEST (KeyEdges, AKeyHeldThroughAutoRepeatPairsIsOnePressAndOneRelease)
{
    for (const bool serverTimes : { true, false })
    {
        SCOPED_TRACE (serverTimes ? "with server times" : "without server times");
        OneKey key (true);
        const auto at = [serverTimes] (juce::uint32 t) { return serverTimes ? t + 5000 : 0u; };

        juce::uint32 lastChange = 0;
        key.read (0, true, at (lastChange));
        for (juce::uint32 t = 1; t < 4000; ++t)
        {
            const bool pair = t >= 600 && (t - 600) % 40 == 0;
            if (pair)
            {
                lastChange = t;
                key.read (t, false, at (t));
            }
            if (t % 33 == 0)
                key.read (t, ! pair, at (lastChange)); // a tick before the pair's press arrived
            if (pair)
                key.read (t, true, at (t));
        }
        key.read (4000, false, at (4000));
        for (juce::uint32 t = 4026; t <= 4100; t += 33)
            key.read (t, false, at (4000));

        EXPECT_EQ (key.acted, "+0 -4026 ") << "one press; the real release goes at the first tick that no pair can follow";
    }
}

TEST (KeyEdges, WhereKeysMayRepeatAReleaseWaitsForItsPairAndNoLonger)
{
    OneKey key (true);
    key.read (0, true, 100);
    key.read (500, false, 600);
    key.read (505, false, 600);
    EXPECT_EQ (key.acted, "+0 ") << "within the pair's wait";
    key.read (510, false, 600);
    EXPECT_EQ (key.acted, "+0 -510 ");

    // A real new press never shares the release's server time: it acts, and the release before it.
    OneKey again (true);
    again.read (0, true, 100);
    again.read (500, false, 600);
    again.read (505, true, 605);
    EXPECT_EQ (again.acted, "+0 -505 +505 ");
}

TEST (KeyEdges, AForgottenKeyActsAgainOnItsNextPress)
{
    OneKey key (false);
    key.read (0, true);
    key.edges.forget (0);
    EXPECT_FALSE (key.edges.isDown (0));
    key.read (100, true);
    EXPECT_EQ (key.acted, "+0 +100 ");
}
