// Taking back a write handed over to the writer thread: one not yet in place never reaches its
// file, whatever the disk does afterwards, and one in place says so.

#include "support/FolderTest.h"
#include "support/StalledDisk.h"
#include "engine/GuardedFileIo.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
using State = guardedio::PendingWrite::State;

// Copies the characters of text into a block, with no terminating zero, as the exact new contents
// of a file.
juce::MemoryBlock bytes (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// Records each write's outcome as "name ok" or "name failed: message", in the order the callbacks
// ran. The lock lets a callback run on any thread while another one appends.
struct Told
{
    std::mutex lock;
    std::vector<std::string> outcomes;

    guardedio::BackgroundWriter::Done as (std::string name)
    {
        // The callback captures this, so the Told must outlive every write it reports on. In both
        // tests it is declared before the writer and therefore destroyed after it.
        return [this, name] (const juce::Result& r)
        {
            const std::lock_guard<std::mutex> hold (lock);
            outcomes.push_back (name + (r.wasOk() ? " ok" : " failed: " + r.getErrorMessage().toStdString()));
        };
    }
};

struct WriteWithdrawal : testsupport::FolderTest {};
} // namespace

TEST_F (WriteWithdrawal, WritesNotYetInPlaceNeverReachTheirFileAndOtherFilesKeepTheirTurn)
{
    testsupport::StalledDisk disk;
    Told told;
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    const auto other = dir.getChildFile ("friday.state");
    settings.replaceWithText ("old");
    {
        // Every replacement goes through the stalled disk, so the first write holds until
        // disk.open(). The inner scope destroys the writer before the files are checked.
        guardedio::BackgroundWriter writer (disk.replace());

        // One written beside its file when the disk stalls, one waiting behind it.
        const auto underWay = writer.write (settings, bytes ("new"), told.as ("under way"));
        // Without this wait the first write could still be queued, and the case of a write already
        // begun would go untested.
        ASSERT_TRUE (disk.waitUntilBegun (1));
        const auto waiting = writer.write (settings, bytes ("newer"), told.as ("waiting"));
        const auto elsewhere = writer.write (other, bytes ("a chosen file"), told.as ("elsewhere"));

        // True although one write had begun: it had not yet been put in place.
        EXPECT_TRUE (writer.withdraw (settings));
        EXPECT_EQ (underWay->state(), State::withdrawn);
        EXPECT_EQ (waiting->state(), State::withdrawn);
        EXPECT_EQ (elsewhere->state(), State::waiting);

        // The disk is released only after the withdrawal, so the write under way finishes beside
        // its file and must still not replace it.
        disk.open();
        ASSERT_TRUE (writer.waitUntilIdle (20000));
        EXPECT_EQ (underWay->state(), State::withdrawn);
        EXPECT_EQ (elsewhere->state(), State::placed);
    }

    EXPECT_EQ (settings.loadFileAsString(), "old");
    EXPECT_EQ (other.loadFileAsString(), "a chosen file");
    EXPECT_EQ (told.outcomes, std::vector<std::string> ({ "under way failed: it was withdrawn before it was put in place",
                                                          "waiting failed: it was withdrawn before it was put in place",
                                                          "elsewhere ok" }));
    // Only the two files themselves remain in the folder, so no temporary file is left behind.
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false).size(), 2) << "the withdrawn write's temporary file is gone";
}

TEST_F (WriteWithdrawal, AWriteInPlaceOrFailedStaysSoAndANewerOneIsWrittenAsUsual)
{
    Told told;
    const auto settings = dir.getChildFile ("Tolvane Siren.settings");
    // Built with no disk given, so nothing stalls and both writes finish before waitUntilIdle
    // returns.
    guardedio::BackgroundWriter writer;

    const auto placed = writer.write (settings, bytes ("new"), told.as ("placed"));
    // This form of write fills the block through a function, which can refuse with a failed
    // Result. Here the refusal fails the write and leaves no file, as the check below shows.
    const auto refused = writer.write (dir.getChildFile ("x.state"),
                                       [] (juce::MemoryBlock&) { return juce::Result::fail ("too large"); },
                                       told.as ("refused"));
    ASSERT_TRUE (writer.waitUntilIdle (20000));

    // withdraw answers true even with nothing pending for the file.
    EXPECT_TRUE (writer.withdraw (settings)) << "nothing under way";
    // A finished write keeps its state when withdrawn, and withdraw returns that state.
    EXPECT_EQ (placed->withdraw(), State::placed);
    EXPECT_EQ (refused->withdraw(), State::failed);
    EXPECT_EQ (settings.loadFileAsString(), "new");
    EXPECT_FALSE (dir.getChildFile ("x.state").exists());

    // Only what was handed over before is taken back.
    const auto later = writer.write (settings, bytes ("later"), told.as ("later"));
    ASSERT_TRUE (writer.waitUntilIdle (20000));
    EXPECT_EQ (later->state(), State::placed);
    EXPECT_EQ (settings.loadFileAsString(), "later");
    EXPECT_EQ (told.outcomes, std::vector<std::string> ({ "placed ok", "refused failed: too large", "later ok" }));
}
