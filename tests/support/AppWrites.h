#pragma once

#include "engine/GuardedFileIo.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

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
