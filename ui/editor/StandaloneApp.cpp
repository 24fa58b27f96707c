// The standalone application: the framework's standalone app, with the settings file checked
// before the framework reads it, the session kept on disk while the app runs, and the quit
// signals of a desktop and a terminal handled like the close button.

#include "ui/editor/AppQuit.h"
#include "ui/editor/StandaloneSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class TolvaneStandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Before the window opens: a signal during a slow start is answered once the loop runs.
        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
        session = std::make_unique<StandaloneSession> (StandaloneAppPlatform::framework (getApplicationName()));
        session->start (getApplicationName());
    }

    void shutdown() override
    {
        if (session != nullptr)
            setApplicationReturnValue (session->shutdown());
        session = nullptr;
        quitSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (session != nullptr)
            session->requestQuit();
        else
            quit();
    }

private:
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneSession> session;
};
} // namespace

START_JUCE_APPLICATION (TolvaneStandaloneApp)
