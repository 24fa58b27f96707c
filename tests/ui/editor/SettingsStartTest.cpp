// What the start finds at the settings file's place and keeps as the performer arranged it: a
// session the reader would refuse is moved aside, never written over; a link stays a link; a
// read-only file stays as it is; the temporaries of saves a stop cut short are cleared away.

#include "StandaloneAppSupport.h"
#include "engine/GuardedFileIo.h"
#include "support/FolderTest.h"
#include "support/SessionBlocks.h"
#include "support/StoppedSave.h"
#include "ui/editor/SettingsCheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using apptest::AppFixture;

namespace
{
juce::StringArray temporariesIn (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& name : testsupport::namesIn (folder))
        if (name.startsWith (".save-") && name.endsWith (".tmp"))
            found.add (name);
    return found;
}

// Uses lstat rather than stat, so the link itself is examined and not the file it points to; a
// missing path makes lstat fail, which counts as not a link.
bool isLink (const juce::File& f)
{
    struct stat st {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
}

// Follows links, unlike isLink, and keeps only the permission bits (mode & 07777), so a read-only
// file compares equal to 0444 whatever its file type bits are.
mode_t permissionsOf (const juce::File& f)
{
    struct stat st {};
    ::stat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mode & 07777;
}

// The session a settings file holds, read back into a processor of its own.
std::unique_ptr<HowlgateAudioProcessor> sessionSavedIn (const juce::File& settingsFile)
{
    // Returns nullptr unless the settings check calls the file usable, its filterState value
    // decodes from base64 and the decoded block is non-empty, so nullptr means no session could be
    // read from this file.
    const auto check = checkSettingsFile (settingsFile);
    juce::MemoryBlock data;
    // A failed decode short-circuits before the size check; an empty filterState value gives a
    // zero-size block and is refused the same way.
    if (check.verdict != SettingsCheck::Verdict::usable || ! data.fromBase64Encoding (check.values["filterState"])
        || data.getSize() == 0)
        return nullptr;
    auto p = std::make_unique<HowlgateAudioProcessor>();
    p->setStateInformation (data.getData(), (int) data.getSize());
    return p;
}

// Writes the settings file the framework would write around `session`.
void writeSettings (const juce::File& file, const juce::MemoryBlock& session)
{
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile::Options options;
    // A negative delay stops the properties file from saving on its own, so the file appears on
    // disk only through the explicit save() below and the test knows when it is written.
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (file, options);
    settings.setValue ("filterState", session.toBase64Encoding());
    settings.setValue ("windowX", 40);
    // ASSERT_TRUE can only return from this void helper, so a failed write stops the helper, not
    // the calling test.
    ASSERT_TRUE (settings.save());
}

// A session with the siren's level down at 0.3, as a performer leaves it.
juce::MemoryBlock levelDownSession()
{
    HowlgateAudioProcessor p;
    // The level is stored straight into the atomic before saving, so the saved session carries 0.3
    // without any editor or timer involved.
    p.synth.volume.store (0.3f);
    return testsupport::saveSession (p);
}

// The envelope's text of a saved session.
juce::String textOf (const juce::MemoryBlock& session)
{
    // Skips an 8-byte header and drops one trailing byte: for a 100-byte block this reads the 91
    // bytes from offset 8 to 98. It assumes the session has at least 9 bytes.
    return juce::String::fromUTF8 (static_cast<const char*> (session.getData()) + 8, (int) session.getSize() - 9);
}

// A file-size limit for the whole process, as a full disk refuses what is written to it.
struct FullDisk
{
    // SIGXFSZ is ignored first so that a write past the limit fails with EFBIG ("File too large",
    // as checked in the last test) instead of ending the test process. Only the soft limit is
    // lowered; the hard limit is kept so it can be raised back.
    explicit FullDisk (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        const rlimit small { bytes, previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &small);
    }
    // Restores the limit before the signal handler, so no write can pass the old limit while the
    // signal is still ignored.
    ~FullDisk()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

struct SettingsStart : ::testing::Test, AppFixture
{
    // Shuts down only an app whose window is still open, so a test that already called shutdown()
    // is not shut down twice.
    void TearDown() override
    {
        if (session != nullptr && session->getWindow() != nullptr)
            shutdown();
    }

    void settle()
    {
        // Runs the processor's timer once before the session is kept, so the kept state reflects
        // what the processor holds after its tick.
        processor().timerCallback();
        session->keepSession();
    }

    void turnLevelDown (float level = 0.3f)
    {
        // Stores the new level, then runs the processor timer so the change is noticed without
        // waiting for a real timer.
        processor().synth.volume.store (level);
        processor().timerCallback();
    }

    // Clearing alerts makes each case's "said once" checks count only the alerts of that case's
    // own start.
    void restart()
    {
        if (session != nullptr && session->getWindow() != nullptr)
            shutdown();
        session = nullptr;
        alerts.clear();
    }
};
} // namespace

TEST_F (SettingsStart, ASessionTheReaderWouldRefuseIsMovedAsideWithItsReasonAndKeptByteForByte)
{
    start();
    // The state of a start with no settings written yet; each refused file must bring the app up
    // in exactly this state.
    const auto defaults = state();
    restart();

    const auto good = levelDownSession();
    const auto goodText = textOf (good);
    ASSERT_TRUE (goodText.startsWith ("<?xml")) << goodText;

    // Copies the good session and overwrites one byte; offset 0 set to 'W' spoils the envelope at
    // its very first byte while the rest stays intact.
    const auto withByte = [&] (int offset, char value)
    {
        juce::MemoryBlock b (good);
        static_cast<char*> (b.getData())[offset] = value;
        return b;
    };
    juce::MemoryBlock randomBytes;
    // A fixed seed gives the same 600 bytes on every run, so a failure can be repeated.
    juce::Random random (45);
    for (int i = 0; i < 600; ++i)
    {
        const auto byte = (char) random.nextInt (256);
        randomBytes.append (&byte, 1);
    }
    // Half the bytes keep a valid envelope start but end the text mid-document.
    juce::MemoryBlock cutShort (good.getData(), good.getSize() / 2);
    juce::MemoryBlock zeroLength (good);
    // Zeroes bytes 4 to 7, the second 4 bytes of the 8-byte header that textOf skips, which the
    // case below names the stored length.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    const struct
    {
        const char* what;
        juce::MemoryBlock session;
        const char* reason;
    } cases[] = {
        { "a wrong envelope", withByte (0, 'W'), "it does not begin with the envelope a saved state has" },
        { "random bytes", randomBytes, "it does not begin with the envelope a saved state has" },
        { "a session cut short", cutShort, "its text is not a well-formed document" },
        { "a bare & in a preset name",
          testsupport::sessionEnvelope (goodText.replace ("<Siren ", "<Siren presetName=\"Dub & Echo\" ")),
          "its text is not a well-formed document" },
        { "another document", testsupport::sessionEnvelope ("<SirenPreset pitch=\"300.0\"/>"),
          "it holds a <SirenPreset> document, not a session" },
        { "a stored length of 0", zeroLength, "its envelope announces a length of 0" },
        { "five bytes", juce::MemoryBlock ("VC2!x", 5), "it is 5 bytes long, too short to hold a document" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeSettings (settingsFile, c.session);
        juce::MemoryBlock original;
        // Read after writing and before start(), so the moved-aside copy can be compared with
        // exactly what was on disk.
        ASSERT_TRUE (settingsFile.loadFileAsData (original));

        start();
        EXPECT_TRUE (state() == defaults) << "the app came up with the default state";

        ASSERT_EQ (alerts.size(), 1u) << "said once";
        EXPECT_EQ (alerts[0].title, "Settings file moved aside");
        EXPECT_TRUE (alerts[0].message.contains ("could not be used: its saved session cannot be read: " + juce::String (c.reason) + "."))
            << alerts[0].message;
        EXPECT_TRUE (alerts[0].message.contains ("\"" + aside().getFullPathName() + "\"")) << alerts[0].message;

        juce::MemoryBlock kept;
        ASSERT_TRUE (aside().loadFileAsData (kept));
        EXPECT_TRUE (kept == original) << "kept byte for byte";
        // A good settings file is expected in the old place right after the start, not only after
        // a later save.
        EXPECT_NE (sessionSavedIn (settingsFile), nullptr) << "a good file beside it at once";

        EXPECT_EQ (shutdown(), 0);
        restart();
        // Both files are removed so the next case starts from only the file it writes.
        aside().deleteFile();
        settingsFile.deleteFile();
    }

    // The same file with the session as the app wrote it starts with that session.
    writeSettings (settingsFile, good);
    start();
    EXPECT_TRUE (alerts.empty());
    EXPECT_FLOAT_EQ (processor().synth.volume.load(), 0.3f);
    EXPECT_FALSE (aside().exists());
}

TEST_F (SettingsStart, ALinkToAFileNotYetThereStaysALink)
{
    const auto dotfiles = home.home.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory().wasOk());
    // The settings folder must exist before a link can be created inside it.
    settingsFile.getParentDirectory().createDirectory();

    const struct
    {
        const char* what;
        juce::String linkTo;
        // Left as a default File in the missing-folder case; the check below uses that to pick
        // which outcome to expect.
        juce::File lands;  // where the session is written; nowhere when its folder is missing
    } cases[] = {
        { "an absolute link", dotfiles.getChildFile ("tolvane.settings").getFullPathName(), dotfiles.getChildFile ("tolvane.settings") },
        { "a relative link", "../dotfiles/relative.settings", dotfiles.getChildFile ("relative.settings") },
        { "a link into a missing folder", "../missing/tolvane.settings", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (settingsFile.getFullPathName().toRawUTF8());
        // Unlinking first removes the previous case's link, so symlink does not fail with the name
        // already taken.
        ASSERT_EQ (::symlink (c.linkTo.toRawUTF8(), settingsFile.getFullPathName().toRawUTF8()), 0);
        // The folder's listing is taken with the link in it, so any file moved aside or left
        // beside it shows up as a difference later.
        const auto settingsFolder = testsupport::namesIn (settingsFile.getParentDirectory());

        start();
        settle();
        EXPECT_TRUE (alerts.empty()) << "a first start";

        turnLevelDown();
        idle (3000);
        // Two changes with idle periods between them; only the last level, 0.2, is expected in the
        // file the link leads to.
        turnLevelDown (0.2f);
        idle (10000);

        EXPECT_TRUE (isLink (settingsFile)) << "the link stays a link";
        EXPECT_EQ (testsupport::namesIn (settingsFile.getParentDirectory()), settingsFolder) << "nothing moved aside, nothing beside it";
        if (c.lands != juce::File())
        {
            EXPECT_TRUE (alerts.empty());
            const auto saved = sessionSavedIn (c.lands);
            ASSERT_NE (saved, nullptr) << "the session is written where the link leads";
            EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.2f);
            EXPECT_EQ (shutdown(), 0);
        }
        else
        {
            ASSERT_EQ (alerts.size(), 1u) << "told once, as for any failed save";
            EXPECT_EQ (alerts[0].title, "Session not saved");
            EXPECT_TRUE (alerts[0].message.contains ("\"" + settingsFile.getFullPathName() + "\"")) << alerts[0].message;
            EXPECT_TRUE (alerts[0].message.contains ("No such file or directory")) << alerts[0].message;
            EXPECT_FALSE (home.home.getChildFile ("missing").exists()) << "no folder made where the link leads";
            // In this case shutdown() is expected to return 1, where the saved cases expect 0.
            EXPECT_EQ (shutdown(), 1);
        }
        restart();
    }
}

TEST_F (SettingsStart, ALinkToAFileTheAppCannotUseStaysALinkAndTheFileIsMovedAsideBesideItself)
{
    const auto dotfiles = home.home.getChildFile ("dotfiles");
    const auto real = dotfiles.getChildFile ("tolvane.settings");
    // The aside name is built from the link's target, so the broken file is expected next to
    // itself in dotfiles and not next to the link.
    const auto realAside = juce::File (real.getFullPathName() + ".broken");
    // The real file holds a <SirenPreset> document, which the reader refuses, as in the first
    // test's "another document" case.
    writeSettings (real, testsupport::sessionEnvelope ("<SirenPreset/>"));
    juce::MemoryBlock original;
    ASSERT_TRUE (real.loadFileAsData (original));
    settingsFile.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink ("../dotfiles/tolvane.settings", settingsFile.getFullPathName().toRawUTF8()), 0);

    start();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Settings file moved aside");
    EXPECT_TRUE (alerts[0].message.startsWith ("The settings file \"" + settingsFile.getFullPathName() + "\" could not be used"))
        << alerts[0].message;
    EXPECT_TRUE (alerts[0].message.contains ("It is kept as \"" + realAside.getFullPathName() + "\"")) << alerts[0].message;

    EXPECT_TRUE (isLink (settingsFile)) << "the link stays a link";
    juce::MemoryBlock kept;
    ASSERT_TRUE (realAside.loadFileAsData (kept));
    EXPECT_TRUE (kept == original) << "kept byte for byte";
    EXPECT_NE (sessionSavedIn (real), nullptr) << "a good file written through the link at once";
    // Nothing is moved aside in the settings folder itself, where the link lives.
    EXPECT_FALSE (aside().exists());
}

TEST_F (SettingsStart, AFileMadeReadOnlyIsNeverReplacedAndThatIsSaidOnce)
{
    const struct
    {
        const char* what;
        bool beforeTheStart;
        const char* title;
        const char* says;
    } cases[] = {
        { "made read-only before the start", true, "Settings file is read-only", "changes made in this session are not kept" },
        { "made read-only while the app runs", false, "Session not saved", "it is read-only" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeSettings (settingsFile, levelDownSession());
        if (c.beforeTheStart)
        {
            // In the first case the file is read-only before start(); in the second it is made
            // read-only only after its session is in use.
            ASSERT_EQ (::chmod (settingsFile.getFullPathName().toRawUTF8(), 0444), 0);
        }
        juce::MemoryBlock original;
        ASSERT_TRUE (settingsFile.loadFileAsData (original));

        start();
        settle();
        EXPECT_FLOAT_EQ (processor().synth.volume.load(), 0.3f) << "its session is used";
        if (! c.beforeTheStart)
        {
            ASSERT_EQ (::chmod (settingsFile.getFullPathName().toRawUTF8(), 0444), 0);
        }

        for (const float level : { 0.5f, 0.6f, 0.7f })
        {
            turnLevelDown (level);
            // Each wait is longer than the keeper's longest wait, so every one of the three
            // changes reaches a save attempt.
            idle (SessionKeeper::longestWaitMs + 1000);
        }
        session->requestQuit();
        runQuit();
        shutdown();

        // Only at least one alert is required here, because just the first case promises a single
        // alert; the second may say more than once.
        ASSERT_GE (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].title, c.title);
        EXPECT_TRUE (alerts[0].message.contains ("\"" + settingsFile.getFullPathName() + "\"")) << alerts[0].message;
        EXPECT_TRUE (alerts[0].message.contains (c.says)) << alerts[0].message;
        if (c.beforeTheStart)
        {
            EXPECT_EQ (alerts.size(), 1u) << "said once, also at quit";
        }

        juce::MemoryBlock after;
        ASSERT_TRUE (settingsFile.loadFileAsData (after));
        EXPECT_TRUE (after == original) << "byte for byte as it was";
        // The permission bits must still be 0444, so the file was neither replaced nor given back
        // write permission.
        EXPECT_EQ (permissionsOf (settingsFile), 0444u);
        EXPECT_FALSE (aside().exists());
        // A refused save must not leave its temporary file behind in the settings folder.
        EXPECT_TRUE (temporariesIn (settingsFile.getParentDirectory()).isEmpty());

        restart();
        ::chmod (settingsFile.getFullPathName().toRawUTF8(), 0644);
        // Permissions are set back to 0644 just before this, and the file is removed so the next
        // case writes its own fresh copy.
        settingsFile.deleteFile();
    }
}

TEST_F (SettingsStart, TheStartClearsTheLeftoversOfStoppedSavesAndNothingElse)
{
    const auto presets = home.presetFolder();
    ASSERT_TRUE (presets.createDirectory().wasOk());
    writeSettings (settingsFile, levelDownSession());
    const auto preset = presets.getChildFile ("Dub.qxdelay");
    ASSERT_TRUE (preset.replaceWithText ("<DelayPreset/>"));

    // Saves stopped between their write and their rename, in both folders.
    const juce::String next ("the next content");
    // Two stopped saves of the settings file and three of the preset give the 2 and 3 temporaries
    // asserted below.
    for (const auto& target : { settingsFile, settingsFile, preset, preset, preset })
        testsupport::stopASaveBeforeItsRename (target, next);
    ASSERT_EQ (temporariesIn (settingsFile.getParentDirectory()).size(), 2);
    ASSERT_EQ (temporariesIn (presets).size(), 3);

    // A save on its way, and files that only look like leftovers.
    guardedio::StagedReplacement running (preset, next.toRawUTF8(), next.getNumBytesAsUTF8());
    // This staged save is still uncommitted when start() runs; its temporary is expected to
    // survive and then be committed.
    ASSERT_TRUE (running.status().wasOk());
    // The name matches the .save-*.tmp pattern that temporariesIn uses, yet the start is expected
    // to leave it alone.
    ASSERT_TRUE (presets.getChildFile (".save-notes.tmp").replaceWithText ("mine"));
    // The name does not start with ".save-", so temporariesIn never counts it; its survival is
    // checked separately below.
    ASSERT_TRUE (settingsFile.getSiblingFile ("other.save-12.tmp").replaceWithText ("another app's"));

    start();
    EXPECT_TRUE (alerts.empty());
    EXPECT_FLOAT_EQ (processor().synth.volume.load(), 0.3f);
    EXPECT_TRUE (temporariesIn (settingsFile.getParentDirectory()).isEmpty());
    // Only the running save's temporary and the look-alike may remain in the preset folder; the
    // three stopped ones must be gone.
    EXPECT_EQ (temporariesIn (presets), juce::StringArray (running.temporary().getFileName(), ".save-notes.tmp"));
    EXPECT_TRUE (settingsFile.getSiblingFile ("other.save-12.tmp").existsAsFile());

    // Committing after the start proves the clearing did not take away the temporary this save
    // still needs.
    ASSERT_TRUE (running.commit().wasOk()) << "the save on its way lands";
    EXPECT_EQ (preset.loadFileAsString(), next);
}

TEST_F (SettingsStart, ASaveTheDiskCannotTakeNamesTheSettingsFile)
{
    start();
    settle();
    {
        // An 8-byte file-size limit makes the save after turnLevelDown fail; leaving the block
        // restores the limit before shutdown.
        const FullDisk full (8);
        turnLevelDown();
        idle (3000);
    }

    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Session not saved");
    EXPECT_TRUE (alerts[0].message.startsWith ("The session could not be saved to \"" + settingsFile.getFullPathName()
                                               + "\": cannot write it: File too large."))
        << alerts[0].message;
    // The alert names the settings file, never the hidden temporary the write actually failed on.
    EXPECT_FALSE (alerts[0].message.contains (".save-")) << "the hidden temporary is no file the performer knows";
    EXPECT_TRUE (temporariesIn (settingsFile.getParentDirectory()).isEmpty());

    // With room again, the session is saved.
    EXPECT_EQ (shutdown(), 0);
    const auto saved = sessionSavedIn (settingsFile);
    ASSERT_NE (saved, nullptr);
    EXPECT_FLOAT_EQ (saved->synth.volume.load(), 0.3f);
}
