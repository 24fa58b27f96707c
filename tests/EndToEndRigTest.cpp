// The end-to-end rig's own rules, without a display or a JACK server: when a measured step is
// judged or taken again, and how pictures of the window are compared.
#include "e2e/Pictures.h"
#include "e2e/TakeRule.h"
#include "support/FolderTest.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
using e2e::AfterTake;

struct TakeCase
{
    std::vector<int> missedCycles; // of each take so far
    AfterTake next;
    const char* saysPart; // a part of what the output says; "" for nothing at all
};

TEST (EndToEndTakeRule, CleanRecordingsAreJudgedAndCutOnesTakenAgainUpToThreeTimes)
{
    const TakeCase cases[] = {
        { { 0 }, AfterTake::judge, "" },
        { { 1 }, AfterTake::takeAgain, "take 1 had 1 missed JACK cycles" },
        { { 7, 0 }, AfterTake::judge, "judged on take 2" },
        { { 3, 2 }, AfterTake::takeAgain, "take 2 had 2 missed JACK cycles" },
        { { 2, 5, 0 }, AfterTake::judge, "judged on take 3" },
        { { 2, 5, 1 }, AfterTake::tooBusy, "too busy to judge: 3 takes in a row had missed JACK cycles (2, 5, 1)" },
        // A take whose count is unknown proves nothing either.
        { { -1 }, AfterTake::takeAgain, "an unknown number of missed JACK cycles" },
    };
    for (const auto& c : cases)
    {
        const auto decision = e2e::afterTakes (c.missedCycles);
        SCOPED_TRACE (::testing::PrintToString (c.missedCycles));
        EXPECT_EQ (decision.next, c.next);
        if (*c.saysPart == '\0')
            EXPECT_EQ (decision.says, "");
        else
            EXPECT_NE (decision.says.find (c.saysPart), std::string::npos) << decision.says;
    }
}

// The harness's own take loop (scripts/e2e/takes.sh), played with a stand-in step and a stand-in
// tool. Each take of the step reports the missed cycles of its recordings, as the harness's
// record_wait does; the tool answers as the rule does and writes down what it was asked. A take's
// missed cycles are all its recordings' together, and after every take the tool is asked with
// every take's so far: a loop that handed it only the latest take's (or a take's last
// recording's) would play a cut step for ever, or judge a take with a cut recording.
struct TakeLoop
{
    int exitCode = -1;
    juce::StringArray log; // "played", "asked <counts>", "note ...", "quiet", "fail ...", "judged"
    juce::String said;     // the loop's own output
    juce::String all() const { return log.joinIntoString (" | ") + (said.isEmpty() ? "" : " / " + said); }
};

const char* const takeLoopScript = R"(set -euo pipefail
PLAN=$1 ANSWERS=$2 LOG=$3
step_name="the step"
QUIET_PEAK=-70
source "$4"
note() { echo "note $*" >> "$LOG"; }
fail() { echo "fail $*" >> "$LOG"; exit 1; }
wait_quiet() { echo "quiet" >> "$LOG"; }
analyse() {
  [ "$1" = take-decision ] || return 2
  shift
  echo "asked $*" >> "$LOG"
  local key decision says
  while IFS=$'\t' read -r key decision says; do
    if [ "$key" = "$*" ]; then printf '%s\n%s\n' "$decision" "$says"; return 0; fi
  done < "$ANSWERS"
  printf 'unknown\n\n'
}
played=0
play() {
  played=$((played + 1))
  local line recording
  line=$(sed -n "${played}p" "$PLAN")
  [ -n "$line" ] || fail "played more takes than there are"
  echo "played" >> "$LOG"
  for recording in $line; do add_missed "$recording"; done
}
take play
echo "judged" >> "$LOG"
)";

juce::String joined (const std::vector<int>& counts)
{
    juce::StringArray words;
    for (int n : counts)
        words.add (juce::String (n));
    return words.joinIntoString (" ");
}

struct EndToEndTakeLoop : testsupport::FolderTest
{
    // Plays a step whose takes' recordings missed the given cycles. The tool knows the rule's
    // answer for every take's counts so far, as the loop should ask.
    TakeLoop play (const std::vector<std::vector<int>>& recordingsOfEachTake)
    {
        juce::StringArray plan, answers;
        std::vector<int> takes;
        for (const auto& recordings : recordingsOfEachTake)
        {
            plan.add (joined (recordings));
            int take = 0;
            for (int n : recordings)
                take += n;
            takes.push_back (take);
            const auto decision = e2e::afterTakes (takes);
            answers.add (joined (takes) + "\t" + e2e::nameOf (decision.next) + "\t" + juce::String (decision.says));
        }
        const auto script = dir.getChildFile ("loop.sh");
        const auto planFile = dir.getChildFile ("plan");
        const auto answersFile = dir.getChildFile ("answers");
        const auto logFile = dir.getChildFile ("log");
        logFile.deleteFile();
        EXPECT_TRUE (script.replaceWithText (takeLoopScript, false, false, "\n"));
        EXPECT_TRUE (planFile.replaceWithText (plan.joinIntoString ("\n") + "\n", false, false, "\n"));
        EXPECT_TRUE (answersFile.replaceWithText (answers.joinIntoString ("\n") + "\n", false, false, "\n"));

        const auto takesScript = juce::File::getCurrentWorkingDirectory()
                                     .getChildFile (__FILE__)
                                     .getParentDirectory()
                                     .getSiblingFile ("scripts/e2e/takes.sh");
        EXPECT_TRUE (takesScript.existsAsFile()) << takesScript.getFullPathName();

        TakeLoop result;
        juce::ChildProcess bash;
        if (! bash.start (juce::StringArray { "bash", script.getFullPathName(), planFile.getFullPathName(),
                                              answersFile.getFullPathName(), logFile.getFullPathName(),
                                              takesScript.getFullPathName() }))
        {
            ADD_FAILURE() << "bash could not be started";
            return result;
        }
        const auto said = bash.readAllProcessOutput();
        EXPECT_TRUE (bash.waitForProcessToFinish (10000)) << said;
        result.exitCode = (int) bash.getExitCode();
        result.said = said;
        logFile.readLines (result.log);
        result.log.removeEmptyStrings();
        return result;
    }
};

TEST_F (EndToEndTakeLoop, EveryTakeOfAStepCountsWithAllItsRecordings)
{
    const struct
    {
        const char* what;
        std::vector<std::vector<int>> recordingsOfEachTake;
    } cases[] = {
        { "a clean take", { { 0 } } },
        { "a cut take, then a clean one", { { 4 }, { 0 } } },
        { "three cut takes", { { 5 }, { 5 }, { 5 } } },
        { "a take whose first recording was cut", { { 3, 0 }, { 0 } } },
        { "takes of two recordings each", { { 0, 2 }, { 1, 1 }, { 0, 0 } } },
        { "three takes cut in one recording of two", { { 2, 0 }, { 0, 1 }, { 6, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<int> takes;
        juce::StringArray expectedAsked;
        for (const auto& recordings : c.recordingsOfEachTake)
        {
            int take = 0;
            for (int n : recordings)
                take += n;
            takes.push_back (take);
            expectedAsked.add ("asked " + joined (takes));
        }
        const auto last = e2e::afterTakes (takes);
        ASSERT_NE (last.next, AfterTake::takeAgain) << "a case ends with a decision";

        const auto loop = play (c.recordingsOfEachTake);
        juce::StringArray asked;
        int plays = 0;
        const auto all = loop.all();
        for (const auto& line : loop.log)
        {
            if (line.startsWith ("asked "))
                asked.add (line);
            plays += line == "played" ? 1 : 0;
        }
        EXPECT_EQ (asked.joinIntoString (", "), expectedAsked.joinIntoString (", ")) << all;
        EXPECT_EQ (plays, (int) c.recordingsOfEachTake.size()) << all;
        if (last.next == AfterTake::judge)
        {
            EXPECT_EQ (loop.exitCode, 0) << all;
            EXPECT_EQ (loop.log[loop.log.size() - 1], "judged");
        }
        else
        {
            EXPECT_EQ (loop.exitCode, 1) << all;
            EXPECT_EQ (loop.log[loop.log.size() - 1], "fail " + juce::String (last.says));
        }
    }
}

// A picture of the given size in one colour.
e2e::Picture filled (int w, int h, uint8_t grey)
{
    e2e::Picture p;
    p.width = w;
    p.height = h;
    p.rgb.assign ((size_t) (w * h * 3), grey);
    return p;
}

void paint (e2e::Picture& p, e2e::Area a, uint8_t r, uint8_t g, uint8_t b)
{
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x)
        {
            auto* px = p.rgb.data() + 3 * (size_t) (y * p.width + x);
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
}

TEST (EndToEndPictures, CountsDifferencesInAnAreaAndAtAnOffset)
{
    auto a = filled (40, 30, 100);
    auto b = filled (40, 30, 100);
    paint (b, { 10, 10, 4, 3 }, 200, 100, 100); // a changed patch of 12 pixels
    paint (b, { 30, 2, 1, 1 }, 105, 103, 100);  // a trace: within 5 %
    EXPECT_EQ (e2e::countDiffering (a, a.whole(), b, 0, 0), 12);
    EXPECT_EQ (e2e::countDiffering (a, { 0, 0, 12, 12 }, b, 0, 0), 4);
    // The same area of `a` against `b` shifted so that the patch falls outside it.
    EXPECT_EQ (e2e::countDiffering (a, { 0, 0, 10, 10 }, b, 20, 15), 0);
}

TEST (EndToEndPictures, PatchesCountLeftOversButNotTextMovedByAPixel)
{
    auto fresh = filled (40, 30, 40);
    // Letters: thin strokes, drawn a pixel lower in the other picture.
    auto after = fresh;
    paint (fresh, { 5, 5, 1, 8 }, 230, 230, 230);
    paint (fresh, { 5, 5, 6, 1 }, 230, 230, 230);
    paint (after, { 5, 6, 1, 8 }, 230, 230, 230);
    paint (after, { 5, 6, 6, 1 }, 230, 230, 230);
    EXPECT_GT (e2e::countDiffering (after, after.whole(), fresh, 0, 0), 0);
    EXPECT_EQ (e2e::countPatchesDiffering (after, after.whole(), fresh, 0, 0), 0);

    // A piece of a menu's body left behind.
    paint (after, { 20, 10, 8, 6 }, 90, 90, 160);
    EXPECT_EQ (e2e::countPatchesDiffering (after, after.whole(), fresh, 0, 0), 48);
}

TEST (EndToEndPictures, ColourBoundsFindTheButtonOfThatColour)
{
    auto p = filled (60, 40, 30);
    paint (p, { 12, 20, 30, 9 }, 207, 134, 20);
    paint (p, { 14, 22, 4, 4 }, 212, 140, 26); // its text's shading, within the fuzz
    const auto bounds = e2e::colourBounds (p, 207, 134, 20, 12.0);
    ASSERT_TRUE (bounds.has_value());
    EXPECT_EQ (*bounds, (e2e::Area { 12, 20, 30, 9 }));
    EXPECT_FALSE (e2e::colourBounds (p, 0, 200, 0, 12.0).has_value());
}
} // namespace
