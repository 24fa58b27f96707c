// The settings file's check before the framework reads it, and moving a refused file aside.

#include "support/FolderTest.h"
#include "support/SessionBlocks.h"
#include "support/TimeLimit.h"
#include "ui/editor/SessionSettings.h"
#include "ui/editor/SettingsCheck.h"
#include "support/SettingsWritten.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File fixture (const char* name)
{
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
        .getChildFile ("fixtures/settings").getChildFile (name);
}

// Elements nested `depth` deep inside a settings document.
juce::String deeplyNested (int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<a>";
        close += "</a>";
    }
    return "<PROPERTIES><VALUE name=\"audioSetup\">" + open + close + "</VALUE></PROPERTIES>";
}

struct SettingsFiles : testsupport::FolderTest
{
    juce::File file;

    void SetUp() override
    {
        FolderTest::SetUp();
        if (HasFatalFailure())
            return;
        file = dir.getChildFile ("Tolvane Siren.settings");
    }

    SettingsCheck check()
    {
        SettingsCheck result;
        EXPECT_TRUE (testsupport::finishesWithin (10.0, [&] { result = checkSettingsFile (file); })) << "the check hung";
        return result;
    }
};
} // namespace

TEST_F (SettingsFiles, FilesThatKeepTheFrameworkFromStartingAreRefused)
{
    const struct
    {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        { "a processing instruction followed by text", [&] { fixture ("pi-then-text.settings").copyFileTo (file); }, "not a well-formed" },
        { "30,000 nested elements", [&] { file.replaceWithText (deeplyNested (30000)); }, "not a well-formed" },
        { "a session size prefix of -1", [&] { fixture ("negative-size-prefix.settings").copyFileTo (file); }, "announces a size" },
        { "a session size prefix of 2^32-1", [&] { fixture ("huge-size-prefix.settings").copyFileTo (file); }, "announces a size" },
        { "a FIFO", [&] { ::mkfifo (file.getFullPathName().toRawUTF8(), 0644); }, "named pipe" },
        { "a link to /dev/zero", [&] { ::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()); }, "a device" },
        { "a link to itself", [&] { ::symlink (file.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()); }, "symbolic links" },
        { "an empty file", [&] { file.replaceWithText (""); }, "not a well-formed" },
        { "another document", [&] { file.replaceWithText ("<HowlgateSession version=\"1\"/>"); }, "root is <HowlgateSession>" },
        { "a device set-up that loops the framework's reader",
          [&] { file.replaceWithText ("<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;a&gt;&lt;?a?&gt;b&lt;/a&gt;\"/></PROPERTIES>"); },
          "audio device set-up" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.deleteFile();
        ::unlink (file.getFullPathName().toRawUTF8());
        c.make();

        const auto result = check();
        EXPECT_EQ (result.verdict, SettingsCheck::Verdict::refused);
        EXPECT_TRUE (result.reason.contains (c.reason)) << result.reason;
        EXPECT_EQ (result.values.size(), 0);
    }
}

TEST_F (SettingsFiles, TheSizePrefixFixturesAreWhatTheFrameworkCannotDecode)
{
    for (const char* name : { "negative-size-prefix.settings", "huge-size-prefix.settings" })
    {
        SCOPED_TRACE (name);
        const auto doc = juce::parseXML (fixture (name));
        ASSERT_NE (doc, nullptr);
        const auto encoded = doc->getChildByAttribute ("name", "filterState")->getStringAttribute ("val");
        juce::MemoryBlock block;
        EXPECT_THROW (block.fromBase64Encoding (encoded), std::bad_alloc);
    }
}

TEST_F (SettingsFiles, AFileTheFrameworkWroteReadsAsTheFrameworkReadsIt)
{
    // A saved session as the processor writes it: the check reads it as the processor will.
    HowlgateAudioProcessor processor;
    processor.synth.volume.store (0.3f);
    const auto state = testsupport::saveSession (processor);

    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile written (file, options);
        written.setValue ("filterState", state.toBase64Encoding());
        auto setup = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioDeviceRate=\"48000.0\"/>");
        written.setValue ("audioSetup", setup.get());
        written.setValue ("shouldMuteInput", true);
        written.setValue ("windowX", 198);
        written.setValue ("lastStateFile", "/home/performer/sets/<friday>.state");
        ASSERT_TRUE (written.save());
    }

    const auto result = check();
    ASSERT_EQ (result.verdict, SettingsCheck::Verdict::usable) << result.reason;

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile reread (file, options);
    EXPECT_EQ (result.values, reread.getAllProperties());

    // And the app's own settings write the same file back.
    guardedio::BackgroundWriter writer;
    SessionSettings settings (file, writer);
    settings.setValuesFromFile (result.values);
    EXPECT_FALSE (settings.hasUnsavedChanges());
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (testsupport::saveAndWait (settings, writer).wasOk());
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST_F (SettingsFiles, NothingThereIsAFirstStart)
{
    EXPECT_EQ (check().verdict, SettingsCheck::Verdict::absent);

    file = dir.getChildFile ("plain").getChildFile ("Tolvane Siren.settings");
    dir.getChildFile ("plain").replaceWithText ("where the settings folder should be");
    EXPECT_EQ (check().verdict, SettingsCheck::Verdict::absent);
}

TEST_F (SettingsFiles, ALinkThatLeadsNowhereYetIsAFirstStartAndStaysALink)
{
    dir.getChildFile ("dotfiles").createDirectory();
    const char* const links[] = {
        "dotfiles/tolvane.settings",          // its folder is there
        "missing-folder/tolvane.settings",    // its folder is not: the first save says so
    };
    for (const auto* to : links)
    {
        for (const bool relative : { true, false })
        {
            SCOPED_TRACE (juce::String (to) + (relative ? " (relative)" : " (absolute)"));
            ::unlink (file.getFullPathName().toRawUTF8());
            const auto target = relative ? juce::String (to) : dir.getChildFile (to).getFullPathName();
            ASSERT_EQ (::symlink (target.toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

            EXPECT_EQ (check().verdict, SettingsCheck::Verdict::absent);
            struct stat st {};
            ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &st), 0);
            EXPECT_TRUE (S_ISLNK (st.st_mode));
        }
    }
}

TEST_F (SettingsFiles, MoreSettingsThanTheAppKeepsAreRefusedBeforeTheyAreListed)
{
    // The framework lists the settings in a list that searches itself, without regard to case,
    // for every one it adds: the check lists no more than maxEntries, so its searches compare at
    // most maxEntries^2 / 2 keys whatever the file holds. Beyond that the file is refused.
    const auto settingsOf = [] (int count, const std::function<juce::String (int)>& key)
    {
        juce::MemoryOutputStream text;
        text << "<PROPERTIES>";
        for (int i = 0; i < count; ++i)
            text << "<VALUE name=\"" << key (i) << "\" val=\"" << i << "\"/>";
        text << "</PROPERTIES>";
        return text.toString();
    };
    const auto distinct = [] (int i) { return "key" + juce::String (i); };
    const auto oneKeyInChangingCase = [] (int i) { return (i % 2) == 0 ? juce::String ("windowX") : juce::String ("WINDOWX"); };
    constexpr int most = SettingsCheck::maxEntries;

    const struct
    {
        const char* what;
        int count;
        std::function<juce::String (int)> key;
        bool usable;
    } cases[] = {
        { "100,000 settings", 100000, distinct, false },
        { "100,000 times one setting", 100000, oneKeyInChangingCase, false },
        { "one more than the most", most + 1, distinct, false },
        { "the most", most, distinct, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithText (settingsOf (c.count, c.key)));

        const auto result = check();
        if (! c.usable)
        {
            EXPECT_EQ (result.verdict, SettingsCheck::Verdict::refused);
            EXPECT_EQ (result.reason, "it holds " + juce::String (c.count) + " settings, more than the " + juce::String (most)
                                          + " the app ever keeps");
            EXPECT_EQ (result.values.size(), 0);
            continue;
        }

        ASSERT_EQ (result.verdict, SettingsCheck::Verdict::usable) << result.reason;
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile reread (file, options);
        EXPECT_EQ (result.values.size(), most);
        EXPECT_EQ (result.values, reread.getAllProperties());
    }
}

TEST_F (SettingsFiles, AFileItsOwnerMadeReadOnlyIsUsableAndSaidToBe)
{
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"windowX\" val=\"12\"/></PROPERTIES>"));
    const auto viaLink = dir.getChildFile ("link.settings");
    ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), viaLink.getFullPathName().toRawUTF8()), 0);

    for (const mode_t mode : { mode_t (0644), mode_t (0444), mode_t (0400), mode_t (0600) })
    {
        SCOPED_TRACE (mode);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
        for (const auto& f : { file, viaLink })
        {
            const auto result = checkSettingsFile (f);
            ASSERT_EQ (result.verdict, SettingsCheck::Verdict::usable) << result.reason;
            EXPECT_EQ (result.values["windowX"], "12");
            EXPECT_EQ (result.readOnly, (mode & S_IWUSR) == 0);
        }
    }
}

TEST (SettingsSizePrefix, SaneWhenThePayloadCarriesWhatThePrefixAnnounces)
{
    const struct
    {
        const char* encoded;
        bool sane;
    } cases[] = {
        { "0.", true },
        { "3.AAAA", true },         // four characters carry 24 bits
        { "4.AAAA", false },        // ... not 32
        { "3.AA AA", true },        // the decoder steps over a space
        { "3.AA~~A", false },       // ... and over characters past its table
        { "-1.AAAA", false },
        { "4294967295.AAAA", false },
        { "+3.AAAA", false },
        { " 3.AAAA", false },
        { "3", false },
        { ".AAAA", false },
        { "12345678901.AAAA", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hasSaneSizePrefix (c.encoded), c.sane) << c.encoded;

    juce::MemoryBlock block;
    for (int size = 0; size < 40; ++size)
    {
        EXPECT_TRUE (hasSaneSizePrefix (block.toBase64Encoding())) << size << " bytes as the framework writes them";
        block.append ("x", 1);
    }
}

TEST_F (SettingsFiles, MovingAsideTakesTheNextFreeNameAndKeepsWhatWasThere)
{
    const auto broken = juce::File (file.getFullPathName() + ".broken");
    const auto second = juce::File (file.getFullPathName() + ".broken.2");
    const auto third = juce::File (file.getFullPathName() + ".broken.3");

    file.replaceWithText ("first");
    juce::File movedTo;
    ASSERT_TRUE (moveAside (file, movedTo).wasOk());
    EXPECT_EQ (movedTo, broken);

    file.replaceWithText ("second");
    ASSERT_TRUE (moveAside (file, movedTo).wasOk());
    EXPECT_EQ (movedTo, second);

    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (moveAside (file, movedTo).wasOk());
    EXPECT_EQ (movedTo, third);

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (broken.loadFileAsString(), "first");
    EXPECT_EQ (second.loadFileAsString(), "second");
    struct stat st {};
    ASSERT_EQ (::lstat (third.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));

    EXPECT_TRUE (moveAside (file, movedTo).failed()) << "nothing left to move";
}

TEST_F (SettingsFiles, MovingAsideThroughALinkMovesTheFileItLeadsToAndKeepsTheLink)
{
    ASSERT_TRUE (dir.getChildFile ("dotfiles").createDirectory().wasOk());
    const auto real = dir.getChildFile ("dotfiles/tolvane.settings");
    const auto pipe = dir.getChildFile ("dotfiles/pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    const struct
    {
        const char* what;
        juce::String linkTo;
        juce::File moved, movedTo;
    } cases[] = {
        { "a relative link to a file", "dotfiles/tolvane.settings", real, juce::File (real.getFullPathName() + ".broken") },
        { "an absolute link to a file", real.getFullPathName(), real, juce::File (real.getFullPathName() + ".broken.2") },
        { "a link to a pipe", "dotfiles/pipe", file, juce::File (file.getFullPathName() + ".broken") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (real.replaceWithText ("broken"));
        ::unlink (file.getFullPathName().toRawUTF8());
        ASSERT_EQ (::symlink (c.linkTo.toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

        juce::File movedTo;
        ASSERT_TRUE (moveAside (file, movedTo).wasOk());
        EXPECT_EQ (movedTo, c.movedTo);
        struct stat st {};
        EXPECT_NE (::lstat (c.moved.getFullPathName().toRawUTF8(), &st), 0) << "moved";
        ASSERT_EQ (::lstat (movedTo.getFullPathName().toRawUTF8(), &st), 0);
        if (c.moved == real)
        {
            EXPECT_EQ (movedTo.loadFileAsString(), "broken");
            ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &st), 0);
            EXPECT_TRUE (S_ISLNK (st.st_mode)) << "the link stays";
        }
        else
        {
            EXPECT_TRUE (S_ISLNK (st.st_mode)) << "the link itself was moved";
            ASSERT_EQ (::lstat (pipe.getFullPathName().toRawUTF8(), &st), 0);
            EXPECT_TRUE (S_ISFIFO (st.st_mode)) << "the pipe is left alone";
        }
    }
}
