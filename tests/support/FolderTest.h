#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace testsupport
{
// A test with a fresh empty folder of its own, `dir`, removed with everything in it afterwards.
struct FolderTest : ::testing::Test
{
    juce::TemporaryFile holder;
    juce::File dir;

    void SetUp() override
    {
        dir = holder.getFile();
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }

    void TearDown() override { dir.deleteRecursively(); }
};
} // namespace testsupport
