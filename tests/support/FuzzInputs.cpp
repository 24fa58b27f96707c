#include "support/FuzzInputs.h"

#include "engine/PluginProcessor.h"
#include "engine/SafeXml.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace fuzzinputs
{
namespace
{
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };
    while (! pending.empty())
    {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        deepest = juce::jmax (deepest, depth);
        for (auto* child : e->getChildIterator())
            pending.push_back ({ child, depth + 1 });
    }
    return deepest;
}

juce::MemoryBlock save (HowlgateAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::string textOf (const juce::MemoryBlock& session)
{
    return session.getSize() > 9 ? std::string (static_cast<const char*> (session.getData()) + 8, session.getSize() - 9)
                                 : std::string();
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

std::string checkParameters (HowlgateAudioProcessor& p)
{
    for (auto* param : p.getParameters())
        if (! std::isfinite (param->getValue()))
            return "host parameter " + param->getName (64).toStdString() + " is not finite";
    return {};
}

// What the processor writes: readable by the safe reader, no number that is not finite, one
// entry per host parameter and nothing else in the parameter tree.
std::string checkOwnSession (HowlgateAudioProcessor& p, const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    if (block.getSize() < 9)
        return "the saved session has no envelope";
    const auto xml = SafeXml::parse (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));
    if (xml == nullptr)
        return "the saved session is not readable";

    std::vector<const juce::XmlElement*> pending { xml.get() };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        for (int i = 0; i < e->getNumAttributes(); ++i)
        {
            const auto name = e->getAttributeName (i);
            const auto value = e->getAttributeValue (i);
            const bool text = name == "param" || name == "id";
            if (! text && (value.containsIgnoreCase ("nan") || value.containsIgnoreCase ("inf")))
                return "written number is not finite: " + name.toStdString() + "=" + value.toStdString();
        }
        for (auto* child : e->getChildIterator())
            pending.push_back (child);
    }

    const auto* tree = xml->getChildByName ("Howlgate");
    if (tree == nullptr || tree->getNumChildElements() != p.getParameters().size())
        return "the saved parameter tree does not hold exactly the host parameters";
    for (auto* param : tree->getChildIterator())
        if (param->getNumChildElements() != 0 || p.apvts.getParameter (param->getStringAttribute ("id")) == nullptr)
            return "the saved parameter tree holds something other than the host parameters";

    const float ceiling = p.limiter.ceiling.load();
    if (! (ceiling > 0.0f && ceiling <= 1.0f))
        return "limiter ceiling outside (0, 1]: " + std::to_string (ceiling);

    return checkParameters (p);
}

// Reads the input as a host's calls, one byte or a few at a time; zeros once it runs out.
struct ByteReader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    bool done() const { return pos >= size; }
    int byte() { return pos < size ? data[pos++] : 0; }
    int word() { return byte() | (byte() << 8); }
    float real()
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= (std::uint32_t) byte() << (8 * i);
        float v;
        std::memcpy (&v, &bits, sizeof v);
        return v;
    }
};
} // namespace

std::string checkXmlText (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) juce::jmin (size, (std::size_t) INT_MAX));
    if (! SafeXml::isReadable (text))
        return {};

    const auto xml = SafeXml::parse (text);
    if (xml == nullptr)
        return "an accepted text did not parse";
    if (depthOf (*xml) > SafeXml::maxDepth)
        return "an accepted text nests deeper than the bound";
    return {};
}

std::string checkSessionDocument (const std::uint8_t* data, std::size_t size)
{
    if (size > 8)
    {
        const auto* text = data + 8;
        const auto* zero = static_cast<const std::uint8_t*> (std::memchr (text, 0, size - 8));
        if (auto problem = checkXmlText (text, zero != nullptr ? (std::size_t) (zero - text) : size - 8); ! problem.empty())
            return problem;
    }

    HowlgateAudioProcessor p;
    p.stopTimer();
    p.setStateInformation (data, (int) juce::jmin (size, (std::size_t) INT_MAX));
    p.timerCallback();

    const auto first = save (p);
    if (auto problem = checkOwnSession (p, first); ! problem.empty())
        return problem;

    HowlgateAudioProcessor q;
    q.stopTimer();
    q.setStateInformation (first.getData(), (int) first.getSize());
    q.timerCallback();
    const auto second = save (q);
    if (second != first)
    {
        const auto a = textOf (first), b = textOf (second);
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        const size_t from = at > 60 ? at - 60 : 0;
        return "a saved session does not read back to itself:\n" + a.substr (from, 120) + "\n" + b.substr (from, 120);
    }

    p.setRateAndBufferSizeDetails (44100.0, 64);
    p.prepareToPlay (44100.0, 64);
    p.apvts.getParameter ("gate")->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int block = 0; block < 16; ++block)
    {
        p.processBlock (buffer, midi);
        if (! allFinite (buffer))
            return "the loaded session renders a sample that is not finite";
    }
    return {};
}

std::string checkHostStream (const std::uint8_t* data, std::size_t size)
{
    static const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    ByteReader in { data, size };

    HowlgateAudioProcessor p;
    p.stopTimer();
    auto prepare = [&]
    {
        const double rate = rates[in.byte() % 7];
        const int block = 1 + in.word() % 4096;
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    };
    prepare();

    const auto& params = p.getParameters();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;
    int prepares = 0;

    for (int op = 0; op < 256 && ! in.done(); ++op)
    {
        switch (in.byte() % 7)
        {
            case 0:
            {
                const int length = 1 + in.byte() % 8;
                std::uint8_t bytes[8];
                for (auto& b : bytes)
                    b = (std::uint8_t) in.byte();
                midi.addEvent (bytes, length, in.byte() % 64);
                break;
            }
            case 1:
            {
                auto* param = params[in.byte() % params.size()];
                param->setValueNotifyingHost (in.real());
                break;
            }
            case 2:
            {
                const int samples = in.word() % 4097;
                buffer.setSize (in.byte() % 5, samples);
                p.processBlock (buffer, midi);
                midi.clear();
                if (! allFinite (buffer))
                    return "a rendered sample is not finite";
                if (! std::isfinite (p.audioEngine.meterL.load()) || ! std::isfinite (p.audioEngine.meterR.load()))
                    return "a meter is not finite";
                break;
            }
            case 3:
                p.timerCallback();
                break;
            case 4:
                p.setCurrentProgram ((std::int8_t) in.byte());
                break;
            case 5:
            {
                const auto block = save (p);
                p.setStateInformation (block.getData(), (int) block.getSize());
                break;
            }
            default:
                if (++prepares <= 4)
                    prepare();
                break;
        }

        if (auto problem = checkParameters (p); ! problem.empty())
            return problem;
    }

    return checkOwnSession (p, save (p));
}
} // namespace fuzzinputs
