/*
 * Tests `RetroPanelChrome::getPresetsInDir` and the guarded readers against a fresh
 * `TemporaryHome`, where the `.config/Tolvane/Presets` folder starts out absent. They check that
 * the first listing creates the folder. They check which names each extension matches and in what
 * order, and that extensions holding wildcards, separators or paths match nothing and create
 * nothing. A plain file in the folder's place gives an empty list. Pipes, link loops, dangling
 * links, device links and directories are neither listed nor read, and reads must return within a
 * time limit. The last test probes the read size limit at exactly `guardedio::maxReadBytes` and
 * one byte over.
 */
#include "engine/GuardedFileIo.h"
#include "engine/SafeXml.h"
#include "support/TemporaryHome.h"
#include "support/TimeLimit.h"
#include "ui/kit/PanelKit.h"
#include "ui/kit/PresetFiles.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
class PresetFolder : public ::testing::Test
{
protected:
    // Declared before `home`, so it is constructed before `home` is initialised from it.
    TemporaryHome temporaryHome;
    const juce::File home = temporaryHome.home;

    // The folder the listing is expected to use; every listed file's parent is compared against
    // it.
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
        // Recursive walk over files and directories; a case-sensitive sort makes before/after
        // snapshots comparable line by line.
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
            s.add (entry.getFile().getRelativePathFrom (home));
        s.sort (false);
        return s;
    }
};
} // namespace

TEST_F (PresetFolder, CreatedOnFirstListing)
{
    // Not even `Tolvane` exists, so the listing must create every missing parent, not just
    // `Presets`.
    ASSERT_FALSE (folder().getParentDirectory().exists());

    EXPECT_TRUE (qxt::RetroPanelChrome::getPresetsInDir ("qxsiren").isEmpty());
    EXPECT_TRUE (folder().isDirectory());
}

TEST_F (PresetFolder, KindsOrderAndExclusions)
{
    ASSERT_TRUE (folder().createDirectory());

    // Covers names differing only by case, an upper-case extension, a double extension, a dotless
    // name equal to the extension and other kinds, so each row below tests inclusion and exclusion
    // at once.
    for (auto* name : { "zed.qxsiren", "Bass.qxsiren", "acid.qxsiren", "Acid.qxsiren", "mid.qxdelay", "hall.qxverb",
                        "old.qxsiren.bak", "qxsiren", "notes.txt", "x.QXSIREN" })
        ASSERT_TRUE (folder().getChildFile (name).replaceWithText ("<x/>"));

    // A match inside a subfolder and a directory named like a preset are absent from every row, so
    // listing is one level deep and files only.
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
        // Holds for `linked.qxsiren` too, whose target lies in `home`: the link's own path is
        // reported, not the resolved one.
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
    // The plain extension still finds only `a.qxsiren`; `outside.qxsiren` one level up and
    // `b.qxdelay` stay out.
    EXPECT_EQ (qxt::RetroPanelChrome::getPresetsInDir ("qxsiren").size(), 1);
}

TEST_F (PresetFolder, UncreatableFolderGivesEmptyList)
{
    // A plain file where the Presets folder should be.
    const auto tolvane = home.getChildFile (".config").getChildFile ("Tolvane");
    ASSERT_TRUE (tolvane.createDirectory());
    ASSERT_TRUE (tolvane.getChildFile ("Presets").replaceWithText ("not a folder"));

    EXPECT_TRUE (qxt::RetroPanelChrome::getPresetsInDir ("qxsiren").isEmpty());
    // The failed creation leaves the blocking file as it was rather than replacing it.
    EXPECT_TRUE (tolvane.getChildFile ("Presets").existsAsFile());
}

//==============================================================================
// What the folder may hold besides preset files: a pipe, links that loop or lead nowhere, a
// link to a device that never ends. A menu never lists one, and every reader handed one comes
// back at once with nothing; a pipe opened for reading would otherwise wait for a writer for ever.
namespace
{
// Each oddity's reads must finish within this; an open on a pipe with no writer would block past
// it.
constexpr double kLimitSeconds = 10.0;

struct Oddity
{
    const char* name;
    std::function<bool (const juce::File&)> make;
};

// Each `make` builds its oddity at the given path and returns true on success; `loop` links to its
// own name and `nowhere` to a missing sibling.
std::vector<Oddity> oddities()
{
    return {
        { "pipe", [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "loop", [] (const juce::File& f) { return symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; } },
        { "zeros", [] (const juce::File& f) { return symlink ("/dev/zero", f.getFullPathName().toRawUTF8()) == 0; } },
        { "nowhere", [] (const juce::File& f) { return symlink ("gone.qxsiren", f.getFullPathName().toRawUTF8()) == 0; } },
        { "folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
    };
}
} // namespace

TEST_F (PresetFolder, OnlyRegularFilesAreListedAndRead)
{
    ASSERT_TRUE (folder().createDirectory());
    const auto good = folder().getChildFile ("good.qxsiren");
    ASSERT_TRUE (good.replaceWithText ("<SirenPreset pitch=\"440\"/>"));

    for (const auto& oddity : oddities())
        ASSERT_TRUE (oddity.make (folder().getChildFile (juce::String (oddity.name) + ".qxsiren"))) << oddity.name;

    EXPECT_EQ (names (qxt::RetroPanelChrome::getPresetsInDir ("qxsiren")).joinIntoString (", "), "good.qxsiren");

    for (const auto& oddity : oddities())
    {
        SCOPED_TRACE (oddity.name);
        const auto file = folder().getChildFile (juce::String (oddity.name) + ".qxsiren");
        EXPECT_FALSE (guardedio::isRegularFile (file));
        // Starts at true so a lambda that never completes also fails the checks below; shared and
        // captured by value, the pair is not tied to the test body's stack.
        auto results = std::make_shared<std::pair<bool, bool>> (true, true);
        ASSERT_TRUE (testsupport::finishesWithin (kLimitSeconds, [file, results] {
            results->first = SafeXml::parse (file) != nullptr;
            results->second = PresetFiles::read (file, "SirenPreset") != nullptr;
        })) << "a reader waits on it";
        EXPECT_FALSE (results->first);
        EXPECT_FALSE (results->second);
    }

    EXPECT_TRUE (guardedio::isRegularFile (good));
    EXPECT_NE (PresetFiles::read (good, "SirenPreset"), nullptr);
}

// Larger than any preset: refused whole; one byte less is read.
TEST_F (PresetFolder, FilesAboveTheSizeLimitAreRefused)
{
    ASSERT_TRUE (folder().createDirectory());
    const auto file = folder().getChildFile ("huge.qxsiren");
    juce::String text ("<SirenPreset pitch=\"440\"/>");
    // Text plus padding equals `maxReadBytes` exactly: the element is 26 bytes, so the first row
    // writes `maxReadBytes` bytes and the second one more.
    const auto padding = (size_t) guardedio::maxReadBytes - (size_t) text.getNumBytesAsUTF8();

    for (const auto& row : { std::pair<size_t, bool> { padding, true }, { padding + 1, false } })
    {
        SCOPED_TRACE (row.first);
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            // A JUCE `FileOutputStream` on an existing file appends, so rewinding and truncating
            // keeps the second row from adding to the first row's bytes.
            out.setPosition (0);
            out.truncate();
            out << text;
            // Trailing spaces after the element keep the XML valid, so only size decides the
            // result.
            ASSERT_TRUE (out.writeRepeatedByte (' ', row.first));
        }
        ASSERT_EQ (file.getSize(), (juce::int64) (text.getNumBytesAsUTF8() + row.first));
        EXPECT_EQ (PresetFiles::read (file, "SirenPreset") != nullptr, row.second);
    }
}
