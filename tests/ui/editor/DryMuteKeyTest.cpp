// M played on the computer keyboard, with SPACE, through the editor's key readings into the
// processor: with both sends at 0 the dry siren is all there is, so once the mute is in, the
// output must be silent, whatever the siren was doing when M went down.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using editortest::EditorFixture;

namespace
{
void tapKey (EditorFixture& f, HowlgateAudioProcessorEditor& editor, int code)
{
    f.keys->down.insert (code);
    f.tick (editor);
    f.keys->down.erase (code);
    f.tick (editor);
}

void pressKey (EditorFixture& f, HowlgateAudioProcessorEditor& editor, int code)
{
    f.keys->down.insert (code);
    f.tick (editor);
}

// Renders `ms` of audio in the app's blocks and gives back the loudest sample of either channel.
float peakOver (EditorFixture& f, double ms)
{
    const int total = (int) std::lround (ms * f.host.sampleRate() / 1000.0);
    float peak = 0.0f;
    for (int done = 0; done < total;)
    {
        const int n = juce::jmin (f.host.blockSize(), total - done);
        const auto& b = f.host.renderBlock (n);
        for (int c = 0; c < b.getNumChannels(); ++c)
            peak = juce::jmax (peak, b.getMagnitude (c, 0, n));
        done += n;
    }
    return peak;
}
} // namespace

TEST (DryMuteKey, AfterMTheDrySirenIsSilentWhateverItWasDoing)
{
    const struct
    {
        const char* what;
        std::function<void (EditorFixture&, HowlgateAudioProcessorEditor&)> before;  // up to M
        std::function<void (EditorFixture&, HowlgateAudioProcessorEditor&)> after;   // after M and its fade
    } rows[] = {
        { "M in silence, SPACE 150 ms later", [] (auto&, auto&) {},
          [] (auto& f, auto& e)
          {
              peakOver (f, 150.0);
              pressKey (f, e, ' ');
          } },
        { "SPACE held, M", [] (auto& f, auto& e)
          {
              pressKey (f, e, ' ');
              peakOver (f, 200.0);
          },
          [] (auto&, auto&) {} },
        { "SPACE let go, M in the tail, SPACE again 150 ms later",
          [] (auto& f, auto& e)
          {
              pressKey (f, e, ' ');
              peakOver (f, 200.0);
              f.keys->down.erase (' ');
              f.tick (e);
              peakOver (f, 30.0);
          },
          [] (auto& f, auto& e)
          {
              peakOver (f, 150.0);
              pressKey (f, e, ' ');
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EditorFixture f;
        auto editor = f.open();
        f.tick (*editor);
        auto& p = f.processor();
        p.audioEngine.delaySend.store (0.0f);
        p.audioEngine.reverbSend.store (0.0f);
        p.limiter.enabled.store (false);  // the output as the siren paths make it

        row.before (f, *editor);
        tapKey (f, *editor, 'm');
        ASSERT_TRUE (p.audioEngine.dryMute.load());
        // The block that takes the mute in, and the 12 ms fade of a siren that sounds.
        peakOver (f, 25.0);
        row.after (f, *editor);
        ASSERT_TRUE (p.synth.active.load());
        EXPECT_EQ (peakOver (f, 100.0), 0.0f) << "the dry siren was heard after M";
    }
}
