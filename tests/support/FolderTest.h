#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <dirent.h>

namespace testsupport
{
// The names in `folder`, hidden ones included (a failed or interrupted write must show here),
// sorted.
inline juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray list;
    if (auto* d = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (auto* entry = ::readdir (d))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                list.add (juce::String::fromUTF8 (entry->d_name));
        ::closedir (d);
    }
    list.sort (false);
    return list;
}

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
