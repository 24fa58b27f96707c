// The settings file's check before the framework reads it, and moving a refused file aside.

#include "support/FolderTest.h"
#include "support/TimeLimit.h"
#include "ui/editor/SessionSettings.h"
#include "ui/editor/SettingsCheck.h"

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
    juce::MemoryBlock state;
    for (int i = 0; i < 700; ++i)
        state.append (&i, 1);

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
    ASSERT_TRUE (settings.saveAndWait (20000).wasOk());
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST_F (SettingsFiles, NothingThereIsAFirstStart)
{
    EXPECT_EQ (check().verdict, SettingsCheck::Verdict::absent);

    file = dir.getChildFile ("plain").getChildFile ("Tolvane Siren.settings");
    dir.getChildFile ("plain").replaceWithText ("where the settings folder should be");
    EXPECT_EQ (check().verdict, SettingsCheck::Verdict::absent);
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
