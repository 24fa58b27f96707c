#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The presses and releases a performer made on the computer keys, from readings of whether each
// key is down. Readings come often and repeat themselves (at every key change the window reports
// and at every tick); an edge comes out only when a key's state really changed, and:
// - a key acts as down for at least minimumHoldMs: a release that comes sooner waits for a later
//   reading, and a new press while it waits lets the key go first, so that each tap acts once;
// - where the platform repeats a held key as a release followed by a press at the same server
//   time (X11 without detectable auto-repeat), such a pair is no release: a release waits until
//   its pair could no longer be on its way.
// It knows nothing of what the keys do; the editor's key table does.
class KeyEdges
{
public:
    static constexpr int maxKeys = 16;
    // How long a release waits for the press of an auto-repeat pair. The server sends both at
    // once, so the press follows within the same pass of the event loop; this only has to cover
    // a reading taken between the two.
    static constexpr juce::uint32 autoRepeatPairWaitMs = 10;

    struct Reading
    {
        bool down = false;
        // The X server's time of the key's last press or release; 0 when the platform does not
        // tell, and then a press within autoRepeatPairWaitMs of the release makes the pair.
        juce::uint32 serverTimeMs = 0;
    };

    explicit KeyEdges (juce::uint32 minimumHoldMs) : minimumHold (minimumHoldMs) {}

    // Whether a held key may come as release and press pairs, so that releases wait for them.
    void setReleasesMayBeAutoRepeat (bool mayBe) { releasesMayBeAutoRepeat = mayBe; }

    // One reading of `key` at `nowMs` (a millisecond clock). Calls act (down) for each edge it
    // finds, oldest first: nothing, a press, a release, or a release followed by a press.
    template <typename Act>
    void read (int key, Reading reading, juce::uint32 nowMs, Act&& act)
    {
        auto& k = keys[(size_t) key];
        const auto actOn = [&k, nowMs, &act] (bool down)
        {
            k.down = down;
            k.releaseWaits = false;
            if (down)
                k.pressedAtMs = nowMs;
            act (down);
        };

        if (! k.down)
        {
            if (reading.down)
                actOn (true);
            return;
        }

        if (reading.down)
        {
            if (! k.releaseWaits)
                return;
            if (isAutoRepeatPress (k, reading, nowMs))
            {
                k.releaseWaits = false;
                return;
            }
            actOn (false);
            actOn (true);
            return;
        }

        if (! k.releaseWaits)
        {
            k.releaseWaits = true;
            k.releaseSeenAtMs = nowMs;
            k.releaseServerTimeMs = reading.serverTimeMs;
        }
        if (mayLetGo (k, nowMs))
            actOn (false);
    }

    // The key counts as up from now on, without an edge (a latch key while the window is not
    // focused forgets its state).
    void forget (int key) { keys[(size_t) key] = {}; }

    // The key's state as last acted on.
    bool isDown (int key) const { return keys[(size_t) key].down; }

private:
    struct KeyState
    {
        bool down = false;
        juce::uint32 pressedAtMs = 0;
        bool releaseWaits = false;
        juce::uint32 releaseSeenAtMs = 0;
        juce::uint32 releaseServerTimeMs = 0;
    };

    bool mayLetGo (const KeyState& k, juce::uint32 nowMs) const
    {
        if (nowMs - k.pressedAtMs < minimumHold)
            return false;
        return ! releasesMayBeAutoRepeat || nowMs - k.releaseSeenAtMs >= autoRepeatPairWaitMs;
    }

    bool isAutoRepeatPress (const KeyState& k, Reading reading, juce::uint32 nowMs) const
    {
        if (! releasesMayBeAutoRepeat)
            return false;
        if (k.releaseServerTimeMs != 0 && reading.serverTimeMs != 0)
            return reading.serverTimeMs == k.releaseServerTimeMs;
        return nowMs - k.releaseSeenAtMs < autoRepeatPairWaitMs;
    }

    juce::uint32 minimumHold;
    bool releasesMayBeAutoRepeat = false;
    std::array<KeyState, maxKeys> keys {};
};
