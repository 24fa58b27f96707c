#include "support/TemporaryHome.h"
#include "ui/kit/PanelKit.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace
{
class PresetFolder : public ::testing::Test
{
protected:
    TemporaryHome temporaryHome;
    const juce::File home = temporaryHome.home;

    juce::File folder() const { return home.getChildFile (".config").getChildFile ("Tolvane").getChildFile ("Presets"); }

    static juce::StringArray names (const juce::Array<juce::File>& files)
    {
        juce::StringArray s;
        for (auto& f : files)
            s.add (f.getFileName());
        return s;
    }

    // Every path under the temporary home, relative to it.
    juce::StringArray tree() const
    {
        juce::StringArray s;
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
            s.add (entry.getFile().getRelativePathFrom (home));
        s.sort (false);
        return s;
    }
};
} // namespace

TEST_F (PresetFolder, CreatedOnFirstListing)
{
    ASSERT_FALSE (folder().getParentDirectory().exists());

    EXPECT_TRUE (qxt::RetroPanelChrome::getPresetsInDir ("qxsiren").isEmpty());
    EXPECT_TRUE (folder().isDirectory());
}

TEST_F (PresetFolder, KindsOrderAndExclusions)
{
    ASSERT_TRUE (folder().createDirectory());

    for (auto* name : { "zed.qxsiren", "Bass.qxsiren", "acid.qxsiren", "Acid.qxsiren", "mid.qxdelay", "hall.qxverb",
                        "old.qxsiren.bak", "qxsiren", "notes.txt", "x.QXSIREN" })
        ASSERT_TRUE (folder().getChildFile (name).replaceWithText ("<x/>"));

    ASSERT_TRUE (folder().getChildFile ("sub").getChildFile ("deep.qxsiren").create().wasOk());
    ASSERT_TRUE (folder().getChildFile ("folder.qxsiren").createDirectory());

    // A link to a preset kept elsewhere counts as a file of the folder.
    const auto elsewhere = home.getChildFile ("kept.qxsiren");
    ASSERT_TRUE (elsewhere.replaceWithText ("<x/>"));
    ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(),
                        folder().getChildFile ("linked.qxsiren").getFullPathName().toRawUTF8()), 0);

    struct Row { const char* ext; juce::StringArray expected; };
    const Row rows[] =
    {
        // Sorted by full path ignoring case; names equal but for case keep one fixed order. The
        // framework's file matching ignores the case of the extension.
        { "qxsiren", { "Acid.qxsiren", "acid.qxsiren", "Bass.qxsiren", "linked.qxsiren", "x.QXSIREN", "zed.qxsiren" } },
        { "qxdelay", { "mid.qxdelay" } },
        { "qxverb",  { "hall.qxverb" } },
        { "bak",     { "old.qxsiren.bak" } },
        { "wav",     {} },
    };

    for (const auto& row : rows)
    {
        const auto files = qxt::RetroPanelChrome::getPresetsInDir (row.ext);
        EXPECT_EQ (names (files), row.expected) << row.ext << ": " << names (files).joinIntoString (", ");
        for (auto& f : files)
            EXPECT_EQ (f.getParentDirectory(), folder());
    }
}

TEST_F (PresetFolder, ExtensionCannotWidenOrLeaveTheFolder)
{
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (folder().getChildFile ("a.qxsiren").replaceWithText ("<x/>"));
    ASSERT_TRUE (folder().getChildFile ("b.qxdelay").replaceWithText ("<x/>"));
    ASSERT_TRUE (home.getChildFile (".config").getChildFile ("Tolvane").getChildFile ("outside.qxsiren").replaceWithText ("<x/>"));

    const auto before = tree();

    for (auto* ext : { "*", "?xsiren", "qxsiren;*", "qxsiren,qxdelay", "qxdelay;qxsiren", "../outside.qxsiren",
                       "../*", "/etc/passwd", "\"qxsiren\"", "qx siren", "" })
    {
        EXPECT_TRUE (qxt::RetroPanelChrome::getPresetsInDir (ext).isEmpty()) << ext;
    }

    EXPECT_EQ (tree(), before) << "nothing created anywhere";
    EXPECT_EQ (qxt::RetroPanelChrome::getPresetsInDir ("qxsiren").size(), 1);
}

TEST_F (PresetFolder, UncreatableFolderGivesEmptyList)
{
    // A plain file where the Presets folder should be.
    const auto tolvane = home.getChildFile (".config").getChildFile ("Tolvane");
    ASSERT_TRUE (tolvane.createDirectory());
    ASSERT_TRUE (tolvane.getChildFile ("Presets").replaceWithText ("not a folder"));

    EXPECT_TRUE (qxt::RetroPanelChrome::getPresetsInDir ("qxsiren").isEmpty());
    EXPECT_TRUE (tolvane.getChildFile ("Presets").existsAsFile());
}
