#include "ui/editor/EditorSeams.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class FrameworkHeldKeys final : public HeldKeySource
{
public:
    bool windowHasFocus (const juce::Component& editor) const override
    {
        auto* peer = editor.getPeer();
        return peer != nullptr && peer->isFocused();
    }

    bool isKeyDown (int characterCode) const override
    {
        return juce::KeyPress::isKeyCurrentlyDown (characterCode);
    }

    void dispatchPendingEvents() override { editorseams::dispatchQueuedWindowEvents(); }
};

// Only the first standalone window on the desktop counts, and only with its plug-in holder.
juce::StandaloneFilterWindow* findStandaloneWindow()
{
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        return nullptr;

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
            return window->getPluginHolder() != nullptr ? window : nullptr;

    return nullptr;
}

class FrameworkStandaloneWrapper final : public StandaloneWrapper
{
public:
    bool windowFound() const override { return findStandaloneWindow() != nullptr; }

    void showAudioSettingsDialog() override
    {
        if (auto* window = findStandaloneWindow())
            window->getPluginHolder()->showAudioSettingsDialog();
    }

    // The holder's own chooser asks before it replaces an existing file.
    void saveStateToFile() override
    {
        if (auto* window = findStandaloneWindow())
            window->getPluginHolder()->askUserToSaveState();
    }

    void loadStateFromFile() override
    {
        if (auto* window = findStandaloneWindow())
            window->getPluginHolder()->askUserToLoadState();
    }

    void resetToDefaultState() override
    {
        if (auto* window = findStandaloneWindow())
            window->resetToDefaultState();
    }

    juce::Array<juce::MidiDeviceInfo> availableMidiInputs() const override
    {
        return juce::MidiInput::getAvailableDevices();
    }

    void enableMidiInput (const juce::String& identifier) override
    {
        if (auto* window = findStandaloneWindow())
            window->getPluginHolder()->deviceManager.setMidiInputDeviceEnabled (identifier, true);
    }
};
} // namespace

namespace editorseams
{
MenuShower asyncMenuShower()
{
    return [] (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult)
    {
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
    return [] (int ms, std::function<void()> fn) { juce::Timer::callAfterDelay (ms, std::move (fn)); };
}

std::shared_ptr<StandaloneWrapper> frameworkStandalone()
{
    return std::make_shared<FrameworkStandaloneWrapper>();
}
} // namespace editorseams

void enableAllStandaloneMidiInputs (StandaloneWrapper& wrapper)
{
    if (! wrapper.windowFound())
        return;
    for (const auto& device : wrapper.availableMidiInputs())
        wrapper.enableMidiInput (device.identifier);
}

void enableAllStandaloneMidiInputs()
{
    enableAllStandaloneMidiInputs (*editorseams::frameworkStandalone());
}

EditorPlatform EditorPlatform::framework()
{
    EditorPlatform p;
    p.keys = std::make_shared<FrameworkHeldKeys>();
    p.standalone = editorseams::frameworkStandalone();
    p.mainDisplayUserArea = []() -> std::optional<juce::Rectangle<int>>
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea;
        return std::nullopt;
    };
    p.showMenu = editorseams::asyncMenuShower();
    p.callAfterDelay = editorseams::timerDelayedCall();
    p.millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };
    p.millisecondCounterHiRes = [] { return juce::Time::getMillisecondCounterHiRes(); };
    return p;
}
