#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>

// The presses and releases a performer made on the computer keys, from readings of whether each
// key is down. Readings come often and repeat themselves (at every key change the window reports
// and at every tick); an edge comes out only when a key's state really changed, and:
// - where the platform repeats a held key as a release followed by a press (X11 without
//   detectable auto-repeat), such a pair is no release: a release waits until its pair could no
//   longer be on its way;
// - a key down while the window loses the keyboard focus lets go then, and if it is still down
//   when the focus comes back that is no new press: it plays again once it has been seen up.
// However short a tap, its press and its release both come out: the engine holds every press
// for its shortest hold. It knows nothing of what the keys do; the editor's key table does.
class KeyEdges
{
public:
    static constexpr int maxKeys = 16;
    // How long a release waits for the press of an auto-repeat pair. The server sends both at
    // once, so the press follows within the same pass of the event loop; this only has to cover
    // a reading taken between the two.
    static constexpr juce::uint32 autoRepeatPairWaitMs = 10;

    // Whether a held key may come as release and press pairs, so that releases wait for them.
    void setReleasesMayBeAutoRepeat (bool mayBe) { releasesMayBeAutoRepeat = mayBe; }

    // One reading of `key` at `nowMs` (a millisecond clock) while the window has the focus.
    // Calls act (down) for each edge it finds, oldest first: nothing, a press, a release, or a
    // release followed by a press.
    template <typename Act>
    void read (int key, bool down, juce::uint32 nowMs, Act&& act)
    {
        auto& k = keys[(size_t) key];
        const auto actOn = [&k, &act] (bool edgeDown)
        {
            k.down = edgeDown;
            k.releaseWaits = false;
            // The release of a key held across a focus change is nobody's: it only frees the key.
            if (std::exchange (k.heldAcrossFocus, false))
                return;
            act (edgeDown);
        };

        if (! k.down)
        {
            if (down)
                actOn (true);
            return;
        }

        if (down)
        {
            if (! k.releaseWaits)
                return;
            if (isAutoRepeatPress (k, nowMs))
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
        }
        if (mayLetGo (k, nowMs))
            actOn (false);
    }

    // In place of a reading while the window has no keyboard focus: a key that is down lets go
    // now (act (false)) and stays held, unplayed, until a reading sees it up.
    template <typename Act>
    void readWithoutFocus (int key, Act&& act)
    {
        auto& k = keys[(size_t) key];
        if (! k.down || k.heldAcrossFocus)
            return;
        act (false);
        k = {};
        k.down = true;
        k.heldAcrossFocus = true;
    }

private:
    struct KeyState
    {
        bool down = false;
        bool heldAcrossFocus = false;
        bool releaseWaits = false;
        juce::uint32 releaseSeenAtMs = 0;
    };

    bool mayLetGo (const KeyState& k, juce::uint32 nowMs) const
    {
        return ! releasesMayBeAutoRepeat || nowMs - k.releaseSeenAtMs >= autoRepeatPairWaitMs;
    }

    bool isAutoRepeatPress (const KeyState& k, juce::uint32 nowMs) const
    {
        return releasesMayBeAutoRepeat && nowMs - k.releaseSeenAtMs < autoRepeatPairWaitMs;
    }

    bool releasesMayBeAutoRepeat = false;
    std::array<KeyState, maxKeys> keys {};
};
