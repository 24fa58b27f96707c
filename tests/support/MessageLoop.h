#pragma once

namespace juce
{
// The framework's own step of its message loop (Linux); returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
