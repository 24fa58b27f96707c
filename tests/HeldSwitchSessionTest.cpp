#include <gtest/gtest.h>

#include "engine/HostParameters.h"
#include "support/HostHarness.h"
#include "support/SessionBlocks.h"

// The six switches (trigger, wails, rise, dive, crash) are played, by a host or by a learned
// controller or note held down: what they do is performance, never a setting. A session saved
// while one is held writes it released, and a session that says one is held (by another writer,
// or by hand) leaves the switches as they are: the next start is silent.
namespace
{
using testsupport::HostHarness;

float switchValue (HowlgateAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

juce::String treeEntry (const juce::MemoryBlock& session, const char* id)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize());
    if (xml == nullptr)
        return {};
    if (auto* tree = xml->getChildByName ("Howlgate"))
        for (auto* param : tree->getChildIterator())
            if (param->getStringAttribute ("id") == id)
                return param->getStringAttribute ("value");
    return {};
}
} // namespace

TEST (HeldSwitchSession, ASwitchHeldByALearnedControllerIsSavedReleased)
{
    for (const auto& sw : host::switches())
    {
        SCOPED_TRACE (sw.id);
        HostHarness h;
        auto& p = h.processor();
        MidiLearn::Mapping m;
        m.ch = 0;
        m.cc = 30;
        m.param = sw.id;
        p.midiLearn.insertMapping (m);
        h.renderBlock (-1, HostHarness::controller (30, 127));
        h.runTimer();
        h.renderSeconds (0.2);
        ASSERT_EQ (switchValue (p, sw.id), 1.0f);

        const auto saved = testsupport::saveSession (p);
        EXPECT_EQ (treeEntry (saved, sw.id), "0.0");
        EXPECT_EQ (switchValue (p, sw.id), 1.0f);  // still held while the controller holds it

        HostHarness restarted;
        testsupport::loadSession (restarted.processor(), saved);
        EXPECT_EQ (switchValue (restarted.processor(), sw.id), 0.0f);
        EXPECT_EQ (testsupport::peakOf (restarted.renderSeconds (0.5)), 0.0f);
    }
}

TEST (HeldSwitchSession, ADocumentThatHoldsASwitchChangesNoSwitch)
{
    juce::String tree;
    for (const auto& sw : host::switches())
        tree << "<PARAM id=\"" << sw.id << "\" value=\"1.0\"/>";

    HostHarness h;
    auto& p = h.processor();
    testsupport::loadSessionText (p, "<HowlgateSession><Howlgate>" + tree + "</Howlgate></HowlgateSession>");
    for (const auto& sw : host::switches())
        EXPECT_EQ (switchValue (p, sw.id), 0.0f) << sw.id;
    EXPECT_EQ (testsupport::peakOf (h.renderSeconds (0.5)), 0.0f);

    // Nor does it let go of one the performer holds.
    p.apvts.getParameter ("riseHold")->setValueNotifyingHost (1.0f);
    testsupport::loadSessionText (p, "<HowlgateSession><Howlgate><PARAM id=\"riseHold\" value=\"0.0\"/></Howlgate>"
                                     "</HowlgateSession>");
    EXPECT_EQ (switchValue (p, "riseHold"), 1.0f);
}
