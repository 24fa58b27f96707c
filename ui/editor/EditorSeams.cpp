/*
 * Backs the editor's platform seams with the framework. Held keys are read from the framework's
 * key state and the native window. A standalone wrapper drives the standalone window's plug-in
 * holder, and factories make asynchronous popup menus, timed calls, warning alerts and a
 * confirmation box in which Cancel holds the keyboard. EditorPlatform::framework gathers these,
 * with display, window-frame and clock lookups, into one bundle. The wrapper keeps no window
 * pointer: each operation finds the standalone window again and does nothing while it is missing,
 * and the file choosers pass their answer on only while the holder still has a processor.
 */
#include "ui/editor/EditorSeams.h"

#include "ui/editor/PluginEditor.h"
#include "ui/editor/StateFiles.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class FrameworkHeldKeys final : public HeldKeySource
{
public:
    // A component with no native peer, one not on the desktop, counts as unfocused.
    bool windowHasFocus (const juce::Component& editor) const override
    {
        auto* peer = editor.getPeer();
        return peer != nullptr && peer->isFocused();
    }

    bool isKeyDown (int characterCode) const override
    {
        return juce::KeyPress::isKeyCurrentlyDown (characterCode);
    }

    // Repeats arrive as release and press pairs only when detectable auto-repeat was not granted,
    // hence the negation.
    bool heldKeysRepeatAsReleases() override { return ! editorseams::askForDetectableAutoRepeat(); }

    void dispatchPendingEvents() override { editorseams::dispatchQueuedWindowEvents(); }
};

// Only the first standalone window on the desktop counts, and only with its plug-in holder.
juce::StandaloneFilterWindow* findStandaloneWindow()
{
    // Gives null at once when running as a plug-in, so every wrapper operation then does nothing.
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        return nullptr;

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
            return window->getPluginHolder() != nullptr ? window : nullptr;

    return nullptr;
}

// Holds nothing but the alert shower, which it passes on to the file handlers.
class FrameworkStandaloneWrapper final : public StandaloneWrapper
{
public:
    explicit FrameworkStandaloneWrapper (AlertShower alert) : showAlert (std::move (alert)) {}

    bool windowFound() const override { return findStandaloneWindow() != nullptr; }

    void showAudioSettingsDialog() override
    {
        if (auto* window = findStandaloneWindow())
            window->getPluginHolder()->showAudioSettingsDialog();
    }

    // The holder's chooser and titles, started at a file in a folder that exists; the chooser
    // asks before it replaces a file.
    // The holder owns the chooser, so the answer never outlives it; the processor is taken when
    // the answer comes, as a reset may have replaced it meanwhile.
    void saveStateToFile() override
    {
        chooseStateFile ("Save current state", true,
                         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting,
                         saveStateToChosenFile);
    }

    void loadStateFromFile() override
    {
        chooseStateFile ("Load a saved state", false,
                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         loadStateFromChosenFile);
    }

    void resetToDefaultState() override
    {
        if (auto* window = findStandaloneWindow())
        {
            // The reset replaces the processor, so the processor is fetched again after it;
            // without a processor the editor is not refitted.
            window->resetToDefaultState();
            // A fresh editor at the default size, in the window where it was.
            if (auto* processor = window->getAudioProcessor())
                fitOpenEditorToScreen (*processor);
        }
    }

    juce::Array<juce::MidiDeviceInfo> availableMidiInputs() const override
    {
        // Asks the system on each call, whether or not a window exists.
        return juce::MidiInput::getAvailableDevices();
    }

    void enableMidiInput (const juce::String& identifier) override
    {
        if (auto* window = findStandaloneWindow())
            window->getPluginHolder()->deviceManager.setMidiInputDeviceEnabled (identifier, true);
    }

private:
    using ChosenFileHandler = void (*) (juce::AudioProcessor&, juce::PropertySet*, const juce::File&, const AlertShower&);

    // Returns without a chooser when the window or its processor is missing. The start file comes
    // from the holder's settings, the save-or-load direction and the processor's name. The new
    // chooser goes into the holder's stateFileChooser, replacing any chooser still stored there.
    // The callback holds the holder pointer, the handler and its own copy of the alert shower, and
    // calls the handler only for a non-empty result, so a cancelled chooser does nothing.
    void chooseStateFile (const juce::String& title, bool forSaving, int flags, ChosenFileHandler handle)
    {
        auto* window = findStandaloneWindow();
        if (window == nullptr || window->getAudioProcessor() == nullptr)
            return;

        auto* holder = window->getPluginHolder();
        const auto start = proposedStateFile (holder->settings.get(), forSaving, window->getAudioProcessor()->getName());
        holder->stateFileChooser = std::make_unique<juce::FileChooser> (title, start, "");
        holder->stateFileChooser->launchAsync (flags, [holder, handle, alert = showAlert] (const juce::FileChooser& chooser)
        {
            const auto file = chooser.getResult();
            if (file != juce::File() && holder->processor != nullptr)
                handle (*holder->processor, holder->settings.get(), file, alert);
        });
    }

    AlertShower showAlert;
};
} // namespace

namespace editorseams
{
namespace
{
// This is both the label of the Cancel button and the text that cancelFirstBox matches to find
// that button, so both uses must stay the same string.
const char* const cancelText = "Cancel";
// What the framework's alert returns for its first button; every other way out returns 0.
constexpr int confirmed = 1;
} // namespace

MenuShower asyncMenuShower()
{
    return [] (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult)
    {
        // Shows a copy of the menu; a result reaches onResult only when a callback was given.
        juce::PopupMenu shown (menu);
        shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                            [cb = std::move (onResult)] (int result)
                            {
                                if (cb)
                                    cb (result);
                            });
    };
}

DelayedCall timerDelayedCall()
{
    // Hands the delay and the function straight to the framework's timer.
    return [] (int ms, std::function<void()> fn) { juce::Timer::callAfterDelay (ms, std::move (fn)); };
}

AlertShower asyncAlert()
{
    return [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };
}

std::unique_ptr<juce::AlertWindow> cancelFirstBox (const PresetPopups::Question& question)
{
    constexpr int twoButtons = 2;
    // Built by the default look-and-feel with two buttons, the confirming text first and Cancel
    // second; the caller owns the box.
    std::unique_ptr<juce::AlertWindow> box (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        question.title, question.message, question.confirmText, cancelText, {}, juce::MessageBoxIconType::WarningIcon,
        twoButtons, nullptr));

    // The framework gives the first button Return and the keyboard focus: a performer's
    // Return would confirm what cannot be undone.
    for (auto* child : box->getChildren())
    {
        auto* button = dynamic_cast<juce::TextButton*> (child);
        if (button == nullptr)
            continue;
        // Every button loses the shortcuts the framework gave it before Cancel gets its own.
        button->clearShortcuts();
        if (button->getButtonText() == cancelText)
        {
            button->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
            button->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        }
        else
        {
            button->setWantsKeyboardFocus (false);
        }
    }
    return box;
}

Confirmation cancelFirstConfirmation()
{
    return [] (const PresetPopups::Question& question, std::function<void (bool)> onAnswer)
    {
        auto box = cancelFirstBox (question);
        // The final true makes the modal manager delete the box when it is dismissed. Only
        // confirmed maps to true, so Cancel, Escape and closing the box all answer false.
        box->enterModalState (true, juce::ModalCallbackFunction::create ([done = std::move (onAnswer)] (int result)
                                                                          { done (result == confirmed); }),
                              true);
        box.release();  // the modal state deletes it when it closes
    };
}

std::shared_ptr<StandaloneWrapper> frameworkStandalone (AlertShower showAlert)
{
    return std::make_shared<FrameworkStandaloneWrapper> (std::move (showAlert));
}
} // namespace editorseams

void enableAllStandaloneMidiInputs (StandaloneWrapper& wrapper)
{
    // Does nothing as a plug-in or without the window. Otherwise each offered input is switched
    // on, including inputs already on, and each switch looks the window up again.
    if (! wrapper.windowFound())
        return;
    for (const auto& device : wrapper.availableMidiInputs())
        wrapper.enableMidiInput (device.identifier);
}

void enableAllStandaloneMidiInputs()
{
    // Uses a fresh framework wrapper with the default warning alert, dropped again once the inputs
    // are switched on.
    enableAllStandaloneMidiInputs (*editorseams::frameworkStandalone());
}

EditorPlatform EditorPlatform::framework()
{
    // Each call builds new objects. The display and frame lambdas query the desktop when they are
    // called, so they follow displays and windows as these change.
    EditorPlatform p;
    p.keys = std::make_shared<FrameworkHeldKeys>();
    p.standalone = editorseams::frameworkStandalone();
    p.mainDisplayUserArea = []() -> std::optional<juce::Rectangle<int>>
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea;
        return std::nullopt;
    };
    p.displayUserAreaFor = [] (juce::Rectangle<int> screenArea) -> std::optional<juce::Rectangle<int>>
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenArea))
            return display->userArea;
        return std::nullopt;
    };
    p.windowFrame = [] (const juce::Component& window)
    {
        // No peer, or a frame the peer has not reported, gives an empty border.
        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                return *frame;
        return juce::BorderSize<int>();
    };
    p.showMenu = editorseams::asyncMenuShower();
    p.confirm = editorseams::cancelFirstConfirmation();
    p.callAfterDelay = editorseams::timerDelayedCall();
    p.millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };
    p.millisecondCounterHiRes = [] { return juce::Time::getMillisecondCounterHiRes(); };
    return p;
}
