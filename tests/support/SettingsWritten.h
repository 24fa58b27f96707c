#pragma once

#include "ui/editor/SessionSettings.h"

#include <gtest/gtest.h>

namespace testsupport
{
// Saves `settings` through `writer`, the one they were made with, and waits until the file is
// written; how the save ended.
inline juce::Result saveAndWait (SessionSettings& settings, guardedio::BackgroundWriter& writer)
{
    settings.save();
    if (! writer.waitUntilIdle (20000))
        return juce::Result::fail ("the writer did not finish");
    if (auto outcome = settings.takeSaveOutcome())
        return *outcome;
    return juce::Result::fail ("the save was not told");
}
} // namespace testsupport
