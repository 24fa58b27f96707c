#pragma once

#include "engine/GuardedFileIo.h"

#include <gtest/gtest.h>

namespace juce
{
// The framework's own step of its message loop (Linux); returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testsupport
{
// Saves are written on the app's writer thread and tell a failure on the message thread: waits
// until everything handed to the writer so far is on disk, then delivers what it posted.
inline void finishAppWrites()
{
    ASSERT_TRUE (guardedio::BackgroundWriter::forTheApp().waitUntilIdle (20000)) << "the app's writer did not finish";
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
} // namespace testsupport
