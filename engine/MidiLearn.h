#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <map>

// Learn targets by id and the controller/note mappings that drive them.
// Message thread only: the audio thread reaches it solely through the processor's learn queue.
//
// A source number `cc` is 0..127 for a control change and 128..255 for a note (number + 128).
// A channel is 0..15, or -1 in a mapping for "any channel".
class MidiLearn
{
public:
    struct Parameter
    {
        juce::String name;
        std::function<void (float)> set;   // 0..1, or exactly 0 / 1 for switches
        std::function<float()> get;        // same scale; only toggle mode needs it
        bool toggle = false;
        bool momentary = false;
    };

    // A mapping's mode as sessions store it. Automatic follows the target's own kind; a value
    // not named here plays the target continuously.
    static constexpr int32_t automaticMode = -1, toggleMode = 0, momentaryMode = 1, triggerMode = 3;

    struct Mapping
    {
        int32_t ch = -1;
        int32_t cc = 0;
        juce::String param;
        int32_t mode = automaticMode;
        bool hasPrev = false; // runtime edge state, never saved
        bool prevOn = false;
    };

    std::function<void (const juce::String& param, int cc, int channel)> onLearned;
    std::map<juce::String, Parameter> params;
    std::map<int, Mapping> mappings;
    bool learning = false;
    bool learnActive = false;
    juce::String learnTarget;

    void registerParam (const juce::String& id, const juce::String& name,
                        std::function<void (float)> set, std::function<float()> get,
                        bool toggle, bool momentary);

    void processCC (int cc, int channel, int value);

    // Key of a mapping: ch x 256 + cc + 256. Any-channel mappings land on 0..255, channel
    // mappings on 256..4351. Call it only for what isMappable accepts: other values would
    // overflow or land on another source's key.
    static int mappingKey (int ch, int cc) noexcept { return ch * 256 + cc + 256; }

    // True for a channel of -1..15 and a source number of 0..255: anything else cannot come
    // from MIDI and would collide with real keys.
    static bool isMappable (int ch, int cc) noexcept
    {
        return ch >= -1 && ch <= 15 && cc >= 0 && cc <= 255;
    }

    // Stores a loaded mapping under its recomputed key with fresh edge state, replacing any
    // mapping already there. Refuses (returns false) a source MIDI cannot send.
    bool insertMapping (Mapping m);

private:
    enum class Play { toggle, momentary, trigger, continuous };
    static Play playOf (const Mapping& m, const Parameter& target) noexcept;

    // Binds the armed target to this source, in place of any source it had.
    void bindLearnTarget (int cc, int channel);
};
