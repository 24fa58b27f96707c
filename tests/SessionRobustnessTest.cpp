#include <gtest/gtest.h>

#include "engine/SafeXml.h"
#include "support/FuzzInputs.h"
#include "support/HostHarness.h"
#include "support/SessionBlocks.h"
#include "support/TimeLimit.h"

#include <cmath>
#include <limits>
#include <memory>

using testsupport::finishesWithin;
using testsupport::HostHarness;
using testsupport::loadSession;
using testsupport::loadSessionText;
using testsupport::saveSession;

// Session documents and XML texts that once hung, crashed or changed the sound.
namespace
{
constexpr double kLimitSeconds = 20.0;

juce::String nested (const juce::String& tag, int depth)
{
    return juce::String::repeatedString ("<" + tag + ">", depth) + juce::String::repeatedString ("</" + tag + ">", depth);
}

juce::File corpusFolder (const char* target)
{
    return juce::File (__FILE__).getParentDirectory().getChildFile ("fuzz/corpus").getChildFile (target);
}

// A load that must return in time and leave the processor exactly as it was.
void expectRefusedInTime (const juce::MemoryBlock& block)
{
    auto p = std::make_shared<HowlgateAudioProcessor>();
    p->stopTimer();
    const auto before = saveSession (*p);
    ASSERT_TRUE (finishesWithin (kLimitSeconds, [p, block] { loadSession (*p, block); })) << "the load hangs";
    EXPECT_FALSE (p->stateChanged.load());
    EXPECT_EQ (saveSession (*p), before);
}
} // namespace

//==============================================================================
// A processing instruction followed by text kept the framework's reader looping for ever; the
// standalone wrapper hands it the saved session at every start.
TEST (SessionRobustness, InstructionFollowedByTextIsRefusedInTime)
{
    juce::MemoryOutputStream block;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (block, "VkMyIRIAAAA8Pz8+PHMgbj0iIj48Pz8+ZQA="));
    EXPECT_EQ (block.getDataSize(), 26u);
    expectRefusedInTime (block.getMemoryBlock());

    // The same inside an otherwise good session, and the shapes around it.
    expectRefusedInTime (testsupport::sessionEnvelope ("<HowlgateSession><Master uiScale=\"2\"/><?p?>e</HowlgateSession>"));
    for (const char* text : { "<?\?><s n=\"\"><?\?>e", "<a><?p?>text</a>", "<a> <?p?> </a>", "<a><!--c--><?p?>x</a>" })
    {
        SCOPED_TRACE (text);
        bool refused = false;
        ASSERT_TRUE (finishesWithin (kLimitSeconds, [&refused, t = juce::String (text)] { refused = SafeXml::parse (t) == nullptr; }));
        EXPECT_TRUE (refused);
    }
}

// Nesting deep enough to overflow the stack of the framework's recursive reader is refused
// before that reader runs; nesting up to the bound still reads, on a thread with a small stack.
TEST (SessionRobustness, DeepNestingIsRefusedWithoutTouchingTheStack)
{
    expectRefusedInTime (testsupport::sessionEnvelope ("<HowlgateSession><Howlgate>" + nested ("a", 30000)
                                                       + "</Howlgate></HowlgateSession>"));

    struct Parse : juce::Thread
    {
        juce::String text;
        int depth = -1;
        Parse (juce::String t) : juce::Thread ("parse", 256 * 1024), text (std::move (t)) {}
        void run() override
        {
            // The framework's destructor is recursive too: it runs here, on the small stack.
            const auto xml = SafeXml::parse (text);
            int d = 0;
            for (auto* e = xml.get(); e != nullptr; e = e->getFirstChildElement())
                ++d;
            depth = d;
        }
    };

    const struct { int depth; int read; } rows[] = { { SafeXml::maxDepth, SafeXml::maxDepth },
                                                      { SafeXml::maxDepth + 1, 0 }, { 30000, 0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.depth);
        Parse parse (nested ("a", row.depth));
        ASSERT_TRUE (parse.startThread());
        ASSERT_TRUE (parse.waitForThreadToExit ((int) (kLimitSeconds * 1000)));
        EXPECT_EQ (parse.depth, row.read);
    }
}

// Only the known parameters directly under the parameter-tree element are read, each once (a later
// entry replaces an earlier one): anything else there (deep nesting, unknown IDs, entries further
// down) is neither kept in the parameter state nor written again by the next save.
TEST (SessionRobustness, ParameterTreeKeepsOnlyTheKnownParameters)
{
    HostHarness h;
    auto& p = h.processor();
    const juce::String junk = "<PARAM id=\"echoTime\" value=\"500\" colour=\"red\">" + nested ("j", 200) + "</PARAM>"
                            + "<PARAM id=\"notAParameter\" value=\"1\"/>"
                            + "<PARAM id=\"echoFb\" value=\"0.2\"/><PARAM id=\"echoFb\" value=\"0.6\"/>"
                            + "<PARAM id=\"spMix\" value=\"nan\"/>"
                            + "<Other><PARAM id=\"echoWet\" value=\"0.1\"/></Other>"
                            + juce::String::repeatedString ("<junk a=\"1\"/>", 20000);
    loadSessionText (p, "<HowlgateSession><Howlgate extra=\"1\">" + junk + "</Howlgate></HowlgateSession>");

    EXPECT_FLOAT_EQ (p.delay.delayMs.load(), 500.0f);
    EXPECT_FLOAT_EQ (p.delay.feedback.load(), 0.6f);  // a later entry replaces an earlier one
    EXPECT_FLOAT_EQ (p.delay.mix.load(), 1.0f);       // not a child of the tree element

    const auto block = saveSession (p);
    auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8));
    ASSERT_NE (xml, nullptr);
    auto* tree = xml->getChildByName ("Howlgate");
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (tree->getNumAttributes(), 0);
    EXPECT_EQ (tree->getNumChildElements(), p.getParameters().size());
    for (auto* param : tree->getChildIterator())
    {
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_EQ (param->getNumChildElements(), 0);
        EXPECT_EQ (param->getNumAttributes(), 2);
        EXPECT_NE (p.apvts.getParameter (param->getStringAttribute ("id")), nullptr);
    }
    EXPECT_LT (block.getSize(), saveSession (*std::make_unique<HowlgateAudioProcessor>()).getSize() + 100);
}

// D16: a ceiling above 1 let the limiter lift the output; one that is not above 0 takes the default.
TEST (SessionRobustness, LimiterCeilingStaysInsideZeroToOne)
{
    const struct { const char* text; float read; } rows[] = {
        { "5", 1.0f }, { "1e30", 1.0f }, { "1.0", 1.0f }, { "0.5", 0.5f }, { "1e-6", 1.0e-6f },
        { "0", 0.98f }, { "-1", 0.98f }, { "nan", 0.98f }, { "inf", 0.98f }, { "x", 0.98f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        HowlgateAudioProcessor p;
        loadSessionText (p, juce::String ("<HowlgateSession><Limiter ceiling=\"") + row.text + "\"/></HowlgateSession>");
        EXPECT_FLOAT_EQ (p.limiter.ceiling.load(), row.read);
    }

    // The loud case that reached 1.12: a full siren through the limiter with a ceiling of 5.
    HostHarness h;
    auto& p = h.processor();
    loadSessionText (p, "<HowlgateSession><Limiter enabled=\"1\" ceiling=\"5\"/>"
                        "<Siren volume=\"1\" delaySend=\"1\" reverbSend=\"1\"/>"
                        "<Delay feedback=\"1.15\" mix=\"1\"/></HowlgateSession>");
    p.audioEngine.masterGain = 4.0f;
    p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);
    const auto left = h.renderSeconds (2.0, 0);
    EXPECT_GT (testsupport::peakOf (left), 0.5f);
    EXPECT_LT (testsupport::peakOf (left), 1.0f + 1.0e-5f);
}

// No document switches the limiter off: nothing in the instrument writes it off and no control
// shows it. A loud session (full level, the echo running away at 1.15) with an odd "enabled"
// renders exactly as with "1", under the ceiling; a processor whose limiter was off writes it on.
TEST (SessionRobustness, NoDocumentSwitchesTheLimiterOff)
{
    auto loud = [] (const juce::String& enabled)
    {
        HowlgateAudioProcessor fresh;
        const auto saved = saveSession (fresh);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        xml->getChildByName ("Limiter")->setAttribute ("enabled", enabled);
        xml->getChildByName ("Siren")->setAttribute ("volume", 1.0);
        xml->getChildByName ("Delay")->setAttribute ("feedback", 1.15);
        return xml->toString();
    };
    auto render = [] (const juce::String& document)
    {
        HostHarness h;
        auto& p = h.processor();
        p.delay.random.setSeed (0x5eed);
        loadSessionText (p, document);
        EXPECT_TRUE (p.limiter.enabled.load());
        p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);
        const auto out = h.renderSeconds (4.0, 0);
        // The limiter's own bound: the ceiling plus about 1e-5 per unit of peak going in.
        EXPECT_LE (testsupport::peakOf (out), p.limiter.ceiling.load() + 1.0e-4f);
        return out;
    };

    const auto on = render (loud ("1"));
    EXPECT_GT (testsupport::peakOf (on), 0.9f) << "loud enough to need the limiter";

    for (const char* text : { "nan", "", "0", "inf", "false", "-1" })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (render (loud (text)) == on) << "renders as with the limiter on";
    }

    HowlgateAudioProcessor p;
    p.limiter.enabled = false;
    const auto saved = saveSession (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (xml->getChildByName ("Limiter")->getStringAttribute ("enabled"), "1");
}

// A fresh processor's own session, read into another fresh processor, renders the same samples:
// the echo's band switches and the reverb's tank controls agree with what the reader derives.
TEST (SessionRobustness, FreshSessionReadBackRendersTheSame)
{
    for (const bool loadBeforePrepare : { true, false })
    {
        SCOPED_TRACE (loadBeforePrepare ? "loaded before prepare" : "loaded while prepared");
        auto original = std::make_unique<HowlgateAudioProcessor>();
        const auto block = saveSession (*original);

        auto render = [&] (HowlgateAudioProcessor& p, bool load)
        {
            p.stopTimer();
            p.delay.random.setSeed (0x5eed);
            if (load && loadBeforePrepare)
                loadSession (p, block);
            p.prepareToPlay (48000.0, 512);
            if (load && ! loadBeforePrepare)
                loadSession (p, block);
            p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);

            std::vector<float> out;
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int i = 0; i < 375; ++i)  // four seconds
            {
                p.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
                out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
            }
            return out;
        };

        const auto heard = render (*original, false);
        HowlgateAudioProcessor reloaded;
        const auto reread = render (reloaded, true);

        ASSERT_EQ (heard.size(), reread.size());
        float largest = 0.0f;
        for (size_t i = 0; i < heard.size(); ++i)
            largest = std::max (largest, std::abs (heard[i] - reread[i]));
        EXPECT_EQ (largest, 0.0f);
        EXPECT_GT (testsupport::peakOf (heard), 0.1f);
    }
}

//==============================================================================
// The committed seeds of the fuzz targets, among them the inputs above, keep every rule the
// targets check; a hang fails in time.
TEST (SessionRobustness, FuzzSeedsKeepEveryRule)
{
    using Check = std::string (*) (const std::uint8_t*, std::size_t);
    const struct { const char* target; Check check; } targets[] = {
        { "session", fuzzinputs::checkSessionDocument },
        { "xml", fuzzinputs::checkXmlText },
        { "host", fuzzinputs::checkHostStream },
        { "presets", fuzzinputs::checkPresetFile },
    };

    for (const auto& t : targets)
    {
        const auto files = corpusFolder (t.target).findChildFiles (juce::File::findFiles, false);
        EXPECT_GE (files.size(), 3) << t.target;
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFullPathName());
            auto data = std::make_shared<juce::MemoryBlock>();
            ASSERT_TRUE (file.loadFileAsData (*data));
            auto problem = std::make_shared<std::string>();
            ASSERT_TRUE (finishesWithin (kLimitSeconds, [data, problem, check = t.check] {
                *problem = check (static_cast<const std::uint8_t*> (data->getData()), data->getSize());
            })) << "hangs";
            EXPECT_EQ (*problem, "");
        }
    }
}

//==============================================================================
// What the one safe reader takes: the plain form every document of the instrument has, and the
// framework's reading of it; and what it refuses before the framework's reader could hang,
// overflow or take more than linear time.
TEST (SafeXml, ReadsThePlainFormAndRefusesTheRest)
{
    const struct { const char* text; bool read; } rows[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<SirenPreset name=\"Alpha\" pitch=\"280.0\"/>\n", true },
        { "<!-- c --><?p x?><a b='&lt;&amp;&#65;&#x42;'><c><![CDATA[<x>]]></c>t &gt; u</a><!-- end -->", true },
        { "<a b=\"caf\xc3\xa9\"/>", true },
        { "<a></b>", false },                          // closes what is not open
        { "<a>", false },                              // never closed
        { "<a/><b/>", false },                         // two roots
        { "<a/>junk", false },
        { "<a b=\"<\"/>", false },
        { "<a b=1/>", false },
        { "<a b=\"1\"c=\"2\"/>", false },
        { "< a/>", false },
        { "<a>&unknown;</a>", false },
        { "<a>&#0;</a>", false },
        { "<a>&#x110000;</a>", false },
        { "<a>&#xd800;</a>", false },
        { "<a>&</a>", false },
        { "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", false },
        { "<a><!DOCTYPE b></a>", false },
        { "<a><?p?></a>", false },
        { "<a b=\"\xc0\xa2\"/>", false },              // an overlong quote
        { "<a>\xc3", false },                          // a cut sequence at the end
        { "<a>\xed\xa0\x80</a>", false },              // a surrogate
        { "", false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        const auto text = juce::String::fromUTF8 (row.text);
        EXPECT_EQ (SafeXml::isReadable (text), row.read);
        const auto xml = SafeXml::parse (text);
        EXPECT_EQ (xml != nullptr, row.read);
        if (row.read)
        {
            EXPECT_TRUE (xml->isEquivalentTo (juce::parseXML (text).get(), false));
        }
    }

    // Distinct attribute names: the framework interns each for good.
    auto withNames = [] (int count)
    {
        juce::String text ("<a");
        for (int i = 0; i < count; ++i)
            text << " n" << i << "=\"\"";
        return text + "/>";
    };
    EXPECT_TRUE (SafeXml::isReadable (withNames (SafeXml::maxAttributeNames)));
    EXPECT_FALSE (SafeXml::isReadable (withNames (SafeXml::maxAttributeNames + 1)));
}

//==============================================================================
// A file is read up to its last byte and no further, also when it holds nothing but a byte-order
// mark or ends inside a character: a reader that looks past the mark or the last byte reads memory
// the file does not own.
TEST (SafeXml, FilesAreReadUpToTheirLastByte)
{
    const struct { const char* bytes; size_t size; bool read; } rows[] = {
        { "\xef\xbb\xbf", 3, false },
        { "\xef\xbb\xbf<a b=\"1\"/>", 13, true },
        { "<a/>\xf0\x9f", 6, false },
        { "<a/>", 4, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String::toHexString (row.bytes, (int) row.size));
        juce::TemporaryFile file;
        ASSERT_TRUE (file.getFile().replaceWithData (row.bytes, row.size));
        const auto xml = SafeXml::parse (file.getFile());
        EXPECT_EQ (xml != nullptr, row.read);
        if (xml != nullptr)
        {
            EXPECT_EQ (xml->getTagName(), "a");
        }
    }
}

//==============================================================================
// Numbers read from documents and typed text: the framework's reading, except that an exponent
// too long for the framework's int accumulator (an overflow the preset fuzz target found under
// UndefinedBehaviorSanitizer) reads as the 0 or infinity it stands for.
TEST (SafeXml, NumbersReadAsTheFrameworkReadsThem)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const struct { const char* text; double value; } rows[] = {
        { "0.949999988079071", 0.949999988079071 },
        { "  -12.5e1 rest", -125.0 },
        { "+3", 3.0 },
        { "1.5E+0003", 1500.0 },
        { "7e", 7.0 },
        { "2.5.5e1", 2.5 },
        { "abc", 0.0 },
        { "", 0.0 },
        { "-inf", -inf },
        { "0.e62000000476837", inf },
        { "-1e99999999999", -inf },
        { "1e-2147483649", 0.0 },
        { "\f5e+00000000000000000002", 500.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("\"") + row.text + "\"");
        EXPECT_EQ (SafeXml::leadingNumber (row.text), row.value);
    }
    EXPECT_TRUE (std::isnan (SafeXml::leadingNumber ("nan")));

    // A megabyte-long number is read in one pass, and both of its runs of digits are cut as the
    // framework cuts them.
    const auto longNumber = "0." + juce::String::repeatedString ("1", 1 << 20) + "e" + juce::String::repeatedString ("0", 1 << 20) + "5";
    double read = 0.0;
    ASSERT_TRUE (finishesWithin (kLimitSeconds, [&read, longNumber] { read = SafeXml::leadingNumber (longNumber); }));
    EXPECT_DOUBLE_EQ (read, 11111.111111111111);

    // The plain cases read exactly as the framework's own reader does.
    for (const auto* text : { "0.949999988079071", "  -12.5e1 rest", "1.5E+0003", "2.5.5e1", "abc", "-inf" })
        EXPECT_EQ (SafeXml::leadingNumber (text), juce::String (text).getDoubleValue()) << text;

    juce::XmlElement e ("a");
    e.setAttribute ("mix", "0.e62000000476837");
    EXPECT_EQ (SafeXml::numberAttribute (e, "mix", 0.5), inf);
    EXPECT_EQ (SafeXml::numberAttribute (e, "missing", 0.5), 0.5);
}
