// "Save current state..." and "Load a saved state...": what they do with the chosen file.

#include "support/HostHarness.h"
#include "support/FolderTest.h"
#include "support/TimeLimit.h"
#include "engine/GuardedFileIo.h"
#include "ui/editor/StateFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace juce
{
// The framework's own step of its message loop (Linux); returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// One alert as the shower received it, kept so a test can check how many were raised and which
// title and words each carried.
struct Alert
{
    juce::String title, message;
};

// A file the operation must refuse, and the words of the reason the alert must give.
struct Refusal
{
    const char* what;
    juce::File file;
    const char* reason;
};

// Each test gets the folder dir from FolderTest, its own settings set in place of the app's
// properties, a host harness that owns the processor, and a record of every alert raised.
struct StateFiles : testsupport::FolderTest
{
    // Saves and loads write the "lastStateFile" entry here, and the tests read it back.
    juce::PropertySet settings;
    // Filled only through the shower that alert() returns; expectRefused clears it before each
    // case so that the count covers one operation.
    std::vector<Alert> alerts;
    testsupport::HostHarness host;

    // The shower records title and message instead of showing anything; it captures this, so it
    // must not be kept past the fixture's life.
    AlertShower alert()
    {
        return [this] (const juce::String& t, const juce::String& m) { alerts.push_back ({ t, m }); };
    }

    HowlgateAudioProcessor& processor() { return host.processor(); }

    // A save is written on the app's writer thread and tells its failure on the message thread:
    // waits for both.
    static void letTheWriterFinish()
    {
        // An ASSERT inside a helper returns only from the helper, so a writer still busy after the
        // wait fails the test but does not stop the caller.
        ASSERT_TRUE (guardedio::BackgroundWriter::forTheApp().waitUntilIdle (20000));
        // Drains the queue until a call finds nothing waiting, so an alert posted from the writer
        // thread is in alerts before the caller counts them.
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    // The processor's state as getStateInformation gives it; the tests compare these blocks byte
    // for byte to see whether a load changed anything.
    juce::MemoryBlock state()
    {
        juce::MemoryBlock data;
        processor().getStateInformation (data);
        return data;
    }

    // Runs `operation` on the case's file: it must return at once and say, in one alert with
    // this title, which file failed and why.
    void expectRefused (const Refusal& c, const char* title,
                        void (*operation) (juce::AudioProcessor&, juce::PropertySet*, const juce::File&, const AlertShower&))
    {
        alerts.clear();
        // The call runs under a 5.0 limit, so an operation that blocks on its file fails the test
        // instead of hanging it.
        ASSERT_TRUE (testsupport::finishesWithin (5.0, [&] { operation (processor(), &settings, c.file, alert()); }));
        // Even a refused save may report through the writer thread, so both the writer and the
        // queue are drained before the alerts are counted.
        letTheWriterFinish();
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].title, title);
        // The full path must appear in double quotes, so a message with the bare path or only the
        // file name fails.
        EXPECT_TRUE (alerts[0].message.contains ("\"" + c.file.getFullPathName() + "\"")) << alerts[0].message;
        EXPECT_TRUE (alerts[0].message.contains (c.reason)) << alerts[0].message;
    }
};
} // namespace

// Values are set in several parts of the state (synth volume, UI scale, a slot, a MIDI-learn
// mapping), so losing any one of them breaks the byte comparison below.
TEST_F (StateFiles, ASavedStateLoadsBackWhole)
{
    auto& p = processor();
    p.synth.volume.store (0.3f);
    p.uiScale.store (1.25f);
    p.slotsPresent = true;
    p.slots[1].valid = true;
    p.slots[1].ruPitch = 612.0f;
    p.midiLearn.insertMapping ({ 1, 74, "kv2Pitch", -1, false, false });
    host.runTimer();  // the host parameters follow the engine, as they do in the running app
    const auto saved = state();

    const auto file = dir.getChildFile ("friday.state");
    saveStateToChosenFile (p, &settings, file, alert());
    letTheWriterFinish();
    EXPECT_TRUE (alerts.empty());
    // A successful save records the full path under "lastStateFile", which the chooser later
    // proposes.
    EXPECT_EQ (settings.getValue ("lastStateFile"), file.getFullPathName());

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == saved) << "the file holds the processor's state as it gives it";

    // A second harness and settings set that never saw the changes, so a match proves the file
    // alone carried the values.
    testsupport::HostHarness other;
    juce::PropertySet otherSettings;
    loadStateFromChosenFile (other.processor(), &otherSettings, file, alert());
    EXPECT_TRUE (alerts.empty());
    juce::MemoryBlock loaded;
    other.processor().getStateInformation (loaded);
    EXPECT_TRUE (loaded == saved);
    EXPECT_EQ (otherSettings.getValue ("lastStateFile"), file.getFullPathName());
}

TEST_F (StateFiles, LoadingRefusesWhatIsNotARegularFileAtOnceAndSaysWhy)
{
    const auto before = state();
    // The file is made one byte past the limit: seeking to offset maxReadBytes and writing one
    // byte gives a size of maxReadBytes + 1, with no need to write the bytes before it.
    const auto tooLarge = dir.getChildFile ("huge.state");
    {
        juce::FileOutputStream out (tooLarge);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (guardedio::maxReadBytes));
        out.writeByte (1);
    }

    // Creates a special file named name in dir with the given POSIX call and expects 0, that
    // call's success code.
    auto make = [this] (const char* name, std::function<int (const char*)> create)
    {
        const auto f = dir.getChildFile (name);
        EXPECT_EQ (create (f.getFullPathName().toRawUTF8()), 0);
        return f;
    };

    // Each case pairs a path that is not a readable regular file with words the alert must
    // contain; the link to itself can never be resolved, and the last case names a file that does
    // not exist.
    const Refusal cases[] = {
        { "a FIFO", make ("pipe.state", [] (const char* path) { return ::mkfifo (path, 0644); }), "named pipe" },
        { "a link to /dev/zero", make ("zero.state", [] (const char* path) { return ::symlink ("/dev/zero", path); }), "a device" },
        { "a link to itself", make ("loop.state", [] (const char* path) { return ::symlink (path, path); }), "symbolic links" },
        { "a folder", dir, "a folder" },
        { "a file past the size limit", tooLarge, "bytes long" },
        { "nothing", dir.getChildFile ("gone.state"), "No such file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefused (c, "Error whilst loading", loadStateFromChosenFile);
        // Compared with the state taken before the first case, so a partial load in any case
        // fails.
        EXPECT_TRUE (state() == before) << "nothing changed";
    }
}

TEST_F (StateFiles, LoadingAFileThatHoldsNoStateChangesNothingAndSaysWhy)
{
    processor().synth.volume.store (0.3f);
    const auto before = state();

    juce::MemoryBlock otherDocument;
    // A well-formed binary XML block whose root is not the app's session element, standing for
    // another program's saved state.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("PROPERTIES"), otherDocument);
    const std::string brokenEnvelope ("VC2!\xff\xff\xff\x7f<HowlgateSession");
    const std::string negativeLength ("VC2!\xff\xff\xff\xff<HowlgateSession/>");

    const struct
    {
        const char* what;
        juce::MemoryBlock content;
    } cases[] = {
        { "an empty file", {} },
        { "a text", juce::MemoryBlock ("not a state", 11) },
        { "an envelope around half a document", juce::MemoryBlock (brokenEnvelope.data(), brokenEnvelope.size()) },
        { "an envelope that announces a negative length", juce::MemoryBlock (negativeLength.data(), negativeLength.size()) },
        { "another program's state", otherDocument },
    };

    const auto file = dir.getChildFile ("junk.state");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Written afresh, not replaced: a replacement with no bytes would delete the file.
        ASSERT_TRUE (file.deleteFile() && file.create().wasOk() && file.appendData (c.content.getData(), c.content.getSize()));
        // Confirms the write landed in full, so the empty case really is zero bytes long and the
        // others hold exactly their content.
        ASSERT_EQ (file.getSize(), (juce::int64) c.content.getSize());
        // However the content fails, the alert must give the same reason.
        expectRefused ({ c.what, file, "it is not a saved state of Tolvane Siren" }, "Error whilst loading", loadStateFromChosenFile);
        EXPECT_TRUE (state() == before);
    }
}

// After every refusal the FIFO must still be a FIFO and the plain file must keep its text, which
// shows that a failed save replaced nothing.
TEST_F (StateFiles, AFailedSaveNamesTheFileAndTheReasonAndReplacesNothing)
{
    const auto plainFile = dir.getChildFile ("plain");
    plainFile.replaceWithText ("a file where a folder should be");
    const auto pipe = dir.getChildFile ("pipe.state");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    const Refusal cases[] = {
        { "a folder", dir, "a folder" },
        { "a FIFO", pipe, "named pipe" },
        { "inside a file", plainFile.getChildFile ("friday.state"), "Not a directory" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefused (c, "Error whilst saving", saveStateToChosenFile);
    }

    struct stat st {};
    // lstat looks at the path itself without following links, so the check sees what is at that
    // path now.
    ASSERT_EQ (::lstat (pipe.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
    EXPECT_EQ (plainFile.loadFileAsString(), "a file where a folder should be");
}

// With no usable last file, a save proposes the name inside Documents if that folder exists and
// inside home if not, and a load proposes the folder. A last file that exists is proposed for
// both. If it is gone but its folder exists, a save proposes it and a load proposes its folder. If
// its folder is gone, or the value is no full path, the no-last-file rule applies.
TEST_F (StateFiles, TheChooserStartsAtAFileNameInAFolderThatExists)
{
    const auto home = dir.getChildFile ("home");
    const auto documents = home.getChildFile ("Documents");
    const auto kept = home.getChildFile ("sets");
    ASSERT_TRUE (kept.createDirectory().wasOk());
    const auto keptFile = kept.getChildFile ("friday.state");
    ASSERT_TRUE (keptFile.replaceWithText ("<saved/>"));
    const juce::String name ("Tolvane Siren state");

    enum Folders { noDocuments, withDocuments };
    const struct
    {
        const char* what;
        Folders folders;
        juce::String last;
        bool saving;
        juce::File proposed;
    } cases[] = {
        { "save, no documents folder", noDocuments, {}, true, home.getChildFile (name) },
        { "save, a documents folder", withDocuments, {}, true, documents.getChildFile (name) },
        { "load, no documents folder", noDocuments, {}, false, home },
        { "load, a documents folder", withDocuments, {}, false, documents },
        { "save after a save", noDocuments, keptFile.getFullPathName(), true, keptFile },
        { "load after a save", noDocuments, keptFile.getFullPathName(), false, keptFile },
        { "save, the last file gone", noDocuments, kept.getChildFile ("gone.state").getFullPathName(), true,
          kept.getChildFile ("gone.state") },
        { "load, the last file gone", noDocuments, kept.getChildFile ("gone.state").getFullPathName(), false, kept },
        { "save, the last file's folder gone", noDocuments, home.getChildFile ("old/x.state").getFullPathName(), true,
          home.getChildFile (name) },
        { "load, the last file's folder gone", withDocuments, home.getChildFile ("old/x.state").getFullPathName(), false,
          documents },
        { "a last file that is no path", noDocuments, "Documents", true, home.getChildFile (name) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removed before each case and remade only for withDocuments, so each case sees the
        // folders it names, whatever the previous case left.
        documents.deleteRecursively();
        if (c.folders == withDocuments)
        {
            ASSERT_TRUE (documents.createDirectory().wasOk());
        }

        const auto proposed = proposedStateFile (c.last, c.saving, "Tolvane Siren", documents, home);
        EXPECT_EQ (proposed.getFullPathName(), c.proposed.getFullPathName());

        // What the framework's chooser makes of it: that folder, and that name ready for Return.
        const int flags = (c.saving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                        | juce::FileBrowserComponent::canSelectFiles;
        // The framework's browser, built from the proposal, must start in a folder that exists; in
        // save mode it must also select the proposed file.
        juce::FileBrowserComponent browser (flags, proposed, nullptr, nullptr);
        EXPECT_TRUE (browser.getRoot().isDirectory()) << browser.getRoot().getFullPathName();
        if (c.saving)
        {
            EXPECT_EQ (browser.getSelectedFile (0).getFullPathName(), c.proposed.getFullPathName());
        }
    }
}

TEST_F (StateFiles, TheChooserRemembersTheLastFileInTheSettings)
{
    const auto file = dir.getChildFile ("friday.state");
    saveStateToChosenFile (processor(), &settings, file, alert());
    letTheWriterFinish();
    // This overload takes the last file from the settings; after one save, both saving and loading
    // propose the saved file itself.
    EXPECT_EQ (proposedStateFile (&settings, true, "Tolvane Siren").getFullPathName(), file.getFullPathName());
    EXPECT_EQ (proposedStateFile (&settings, false, "Tolvane Siren").getFullPathName(), file.getFullPathName());
}
