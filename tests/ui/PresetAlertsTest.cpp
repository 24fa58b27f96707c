// Alerts that name a preset keep within the window, whatever the name's length (a file's name may
// take 255 bytes). The texts are decided without a popup, and measured by building (never
// showing) the framework's own alert for them.

#include "support/AppWrites.h"
#include "support/TemporaryHome.h"
#include "ui/effects/DelayPanel.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/PresetPopups.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
// The window at 75 % and at 100 % of its design width.
constexpr int smallestWindow = 1143, designWindow = 1524;

// 255 bytes, the longest name a file can have.
const juce::String longestName = juce::String::repeatedString ("Dub", 85);

class PresetAlerts : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;

    // The width of the alert the framework builds for these texts, as it does when it shows one
    // with no component of its own.
    static int alertWidth (const juce::String& title, const juce::String& message, const juce::StringArray& buttons)
    {
        std::unique_ptr<juce::AlertWindow> alert (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
            title, message, buttons[0], buttons[1], {}, juce::MessageBoxIconType::WarningIcon, buttons.size(), nullptr));
        return alert->getWidth();
    }

    static int widthOf (const PresetPopups::Question& q) { return alertWidth (q.title, q.message, { q.confirmText, "Cancel" }); }
    static int widthOf (const PresetFiles::Alert& a) { return alertWidth (a.title, a.message, { "OK" }); }
};

// The message with the name whole, and as an alert in a window of the given width says it.
struct Wording
{
    const char* what;
    std::function<juce::String (const juce::String& name)> whole;
    std::function<juce::String (const juce::String& name, int windowWidth)> shown;
    // The name as the message says it.
    std::function<juce::String (const juce::String& message)> nameIn;
    std::function<int (const juce::String& message)> width;
};

juce::String quotedIn (const juce::String& m)
{
    return m.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
}
} // namespace

TEST_F (PresetAlerts, LongNamesAreCutToKeepWithinTheWindow)
{
    const auto folder = juce::File ("/home/performer/.config/Tolvane/Presets");
    const auto file = [folder] (const juce::String& name) { return folder.getChildFile (name + ".qxsiren"); };
    const auto tooLong = juce::Result::fail (std::strerror (ENAMETOOLONG));

    const Wording wordings[] = {
        { "replace", [] (const juce::String& n) { return "Replace \"" + n + "\"?"; },
          [&] (const juce::String& n, int w) { return PresetPopups::replaceQuestion (file (n), w).message; }, quotedIn,
          [] (const juce::String& m) { return widthOf (PresetPopups::Question { "Replace Preset", m, "Replace" }); } },
        { "delete", [] (const juce::String& n) { return "Delete \"" + n + "\"?"; },
          [&] (const juce::String& n, int w) { return PresetPopups::deleteQuestion (file (n), w).message; }, quotedIn,
          [] (const juce::String& m) { return widthOf (PresetPopups::Question { "Delete Preset", m, "Delete" }); } },
        { "not saved",
          [&] (const juce::String& n)
          { return "\"" + file (n).getFullPathName() + "\" could not be saved: " + juce::String (std::strerror (ENAMETOOLONG)) + "."; },
          [&] (const juce::String& n, int w) { return PresetPopups::saveFailed (file (n), tooLong, w).message; },
          [&] (const juce::String& m)
          {
              // The folder and the extension are said whole.
              return m.fromFirstOccurrenceOf ("\"" + folder.getFullPathName() + "/", false, false)
                  .upToFirstOccurrenceOf (".qxsiren\" could not be saved", false, false);
          },
          [] (const juce::String& m) { return widthOf (PresetFiles::Alert { "Preset Not Saved", m }); } },
    };

    for (const auto& wording : wordings)
    {
        for (const int window : { smallestWindow, designWindow })
        {
            SCOPED_TRACE (testing::Message() << wording.what << " in a window " << window << " px wide");

            // A short name is said whole.
            EXPECT_EQ (wording.shown ("Alpha", window), wording.whole ("Alpha"));

            // The longest name is cut at its end, keeping as much of it as the window has room for.
            const auto said = wording.shown (longestName, window);
            const auto name = wording.nameIn (said);
            ASSERT_TRUE (name.endsWith ("...")) << said;
            const auto kept = name.dropLastCharacters (3);
            EXPECT_TRUE (longestName.startsWith (kept)) << said;
            EXPECT_GE (kept.length(), 30) << "cut far shorter than the window needs: " << said;
            // Within the window, and, as the framework keeps an alert within 70 % of the screen,
            // within that share of the window.
            EXPECT_LE (wording.width (said), window * 7 / 10) << said;
        }

        // Whole, the name made the alert wider than the smallest window.
        EXPECT_GT (wording.width (wording.whole (longestName)), smallestWindow) << wording.what;
        // Without a window to keep within, nothing is cut.
        EXPECT_EQ (wording.shown (longestName, 0), wording.whole (longestName)) << wording.what;
    }
}

// Through a panel in a window at 75 %: the delete question about the longest name, and the
// alert of a save that fails for it (the extension makes the name too long), keep within it.
TEST_F (PresetAlerts, APanelsAlertsKeepWithinItsWindow)
{
    TemporaryHome home;
    const auto folder = home.presetFolder();
    ASSERT_TRUE (folder.createDirectory());

    DelayProcessor delay;
    delay.prepare (48000.0);
    BpmSync bpm;
    juce::Component window;
    window.setSize (smallestWindow, 700);
    DelayPanel panel (delay, bpm);
    panel.stopTimer();
    window.addAndMakeVisible (panel);
    panel.setBounds (0, 400, smallestWindow / 2, 300);

    PresetPopups::Question asked;
    std::vector<PresetFiles::Alert> told;
    auto& popups = panel.presetKit.popups;
    popups.confirm = [&] (const PresetPopups::Question& q, std::function<void (bool)>) { asked = q; };
    popups.tell = [&] (const PresetFiles::Alert& a) { told.push_back (a); };

    const auto stored = folder.getChildFile (longestName.substring (0, 247) + ".qxdelay");
    {
        juce::FileOutputStream out (stored);
        ASSERT_TRUE (out.openedOk());
        out << "<DelayPreset/>";
    }
    panel.presetKit.askToDelete (stored);
    EXPECT_TRUE (asked.message.endsWith ("...\"?")) << asked.message;
    EXPECT_LE (widthOf (asked), smallestWindow * 7 / 10);

    panel.saveChosenFile (folder.getChildFile (longestName));
    testsupport::finishAppWrites();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_TRUE (told[0].message.contains ("...")) << told[0].message;
    EXPECT_TRUE (told[0].message.endsWith (juce::String (std::strerror (ENAMETOOLONG)) + ".")) << told[0].message;
    EXPECT_LE (widthOf (told[0]), smallestWindow * 7 / 10);
}
