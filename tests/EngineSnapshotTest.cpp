#include <gtest/gtest.h>

#include "support/HostHarness.h"
#include "support/SessionBlocks.h"

#include <functional>

using testsupport::HostHarness;
using testsupport::saveSession;

// What an editor opened over a kept sound relies on: the snapshot taken before its panels are
// built, put back after them, brings back whatever they changed. The echo freeze and the engine
// selector are among it although no row of the session puts them back: the freeze's row only
// ever lets a freeze go, and the engine's row is stored by the siren element's finishing step,
// which always picks the transistor engine.
TEST (EngineSnapshot, PuttingBackUndoesEveryChange)
{
    using P = HowlgateAudioProcessor;
    const struct
    {
        const char* what;
        std::function<void (P&)> change;
    } rows[] = {
        { "the freeze let go", [] (P& p) { p.delay.freeze.store (false); } },
        { "the other engine selected", [] (P& p) { p.synth.setEngine (1); } },
        { "a field with its own store", [] (P& p) { p.delay.setFeedback (0.2f); } },
        { "the output filter switched off", [] (P& p) { p.reverb.outFiltEnabled.store (false); } },
        { "all at once", [] (P& p)
          {
              p.delay.freeze.store (false);
              p.synth.setEngine (1);
              p.delay.setFeedback (0.2f);
              p.reverb.outFiltEnabled.store (false);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        HostHarness host;
        auto& p = host.processor();
        p.delay.freeze.store (true);
        p.synth.setEngine (0);
        p.delay.setFeedback (0.67f);
        p.reverb.outFiltEnabled.store (true);
        const auto before = saveSession (p);

        const auto snapshot = p.takeEngineSnapshot();
        row.change (p);
        p.putBackEngineSnapshot (snapshot);

        EXPECT_TRUE (p.delay.freeze.load());
        EXPECT_EQ (p.synth.engine.load(), 0);
        EXPECT_EQ (saveSession (p), before);
    }
}
