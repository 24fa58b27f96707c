#pragma once

#include "engine/GuardedFileIo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace testsupport
{
// A real stop in the middle of a save: a child process writes the replacement of `target` in
// full beside it, then is killed before it renames it into place. The old file stays, and the
// unused temporary with the new content lies beside it.
inline void stopASaveBeforeItsRename (const juce::File& target, const juce::String& content)
{
    EXPECT_EXIT ({
        guardedio::StagedReplacement staged (target, content.toRawUTF8(), content.getNumBytesAsUTF8());
        if (staged.status().wasOk())
            std::raise (SIGKILL);
        std::_Exit (3);
    }, ::testing::KilledBySignal (SIGKILL), "");
}
} // namespace testsupport
