#include "ui/kit/PresetPopups.h"

namespace PresetPopups
{
namespace
{
// The framework keeps an alert within 70 % of the screen's width; an alert about a preset keeps
// within that share of the window.
constexpr float windowShare = 0.7f;
// The framework's alert lays its text out beside an 80 px icon column, with 10 px gaps on
// either side of both, and the look and feel the app's builds on widens every alert by 50 px;
// the spare pixels absorb the rounding between a string's measured width and the width its
// laid-out line takes.
constexpr int alertFrameWidth = 80 + 4 * 10 + 50;
constexpr int spareWidth = 8;

const char* const cut = "...";

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
} // namespace

ChooserRequest chooserFor (const juce::String& title, const juce::String& extension, bool forSaving)
{
    const int mode = forSaving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode;
    return { title, PresetFiles::folder(), "*." + extension, mode | juce::FileBrowserComponent::canSelectFiles, true };
}

Seams real (juce::Component& menuTarget, std::unique_ptr<juce::FileChooser>& chooserHolder)
{
    Seams s;
    s.showMenu = [target = &menuTarget] (const juce::PopupMenu& menu, std::function<void (int)> done)
    {
        juce::PopupMenu shown (menu);
        shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), std::move (done));
    };

    s.chooseFile = [holder = &chooserHolder] (const ChooserRequest& r, std::function<void (const juce::File&)> done)
    {
        *holder = std::make_unique<juce::FileChooser> (r.title, r.folder, r.pattern, r.nativeDialog);
        (*holder)->launchAsync (r.flags, [done = std::move (done)] (const juce::FileChooser& chooser)
                                { done (chooser.getResult()); });
    };

    s.confirm = [] (const Question& q, std::function<void (bool)> done)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, q.title, q.message, q.confirmText,
                                            "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([done = std::move (done)] (int result)
                                                                                 { done (result == 1); }));
    };

    s.tell = [] (const PresetFiles::Alert& alert) { PresetFiles::showAlert (alert); };
    return s;
}

//==============================================================================
int windowWidthOf (const juce::Component& c)
{
    const auto* window = c.getTopLevelComponent();
    return window != nullptr ? window->getScreenBounds().getWidth() : 0;
}

juce::String nameWithin (int windowWidth, const juce::String& name,
                         const std::function<juce::String (const juce::String&)>& messageWith)
{
    if (windowWidth <= 0)
        return name;

    // What the alert uses when it is shown without a component of its own. It wraps its message
    // between words, never inside one: a word wider than its lines widens the alert.
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();
    const auto room = (float) windowWidth * windowShare - (float) (alertFrameWidth + spareWidth);
    const auto fits = [&] (const juce::String& shown)
    {
        for (const auto& word : juce::StringArray::fromTokens (messageWith (shown), false))
            if (font.getStringWidthFloat (word) > room)
                return false;
        return true;
    };

    if (fits (name))
        return name;

    // The longest start that fits, found by halving: a longer start is (all but) never narrower.
    int lo = 0, hi = name.length();
    while (lo < hi)
    {
        const int mid = (lo + hi + 1) / 2;
        if (fits (name.substring (0, mid) + cut))
            lo = mid;
        else
            hi = mid - 1;
    }
    return name.substring (0, lo).trimEnd() + cut;
}

Question replaceQuestion (const juce::File& target, int windowWidth)
{
    const auto message = [] (const juce::String& name) { return "Replace " + quoted (name) + "?"; };
    return { "Replace Preset", message (nameWithin (windowWidth, target.getFileNameWithoutExtension(), message)), "Replace" };
}

Question deleteQuestion (const juce::File& file, int windowWidth)
{
    const auto message = [] (const juce::String& name) { return "Delete " + quoted (name) + "?"; };
    return { "Delete Preset", message (nameWithin (windowWidth, file.getFileNameWithoutExtension(), message)), "Delete" };
}

PresetFiles::Alert saveFailed (const juce::File& target, const juce::Result& why, int windowWidth)
{
    // The folder and the extension stay whole: only the part the performer typed is cut.
    const auto message = [&] (const juce::String& name)
    {
        const auto folder = juce::File::addTrailingSeparator (target.getParentDirectory().getFullPathName());
        return quoted (folder + name + target.getFileExtension()) + " could not be saved: " + PresetFiles::reasonOf (why) + ".";
    };
    return { PresetFiles::saveFailedTitle, message (nameWithin (windowWidth, target.getFileNameWithoutExtension(), message)) };
}
} // namespace PresetPopups
