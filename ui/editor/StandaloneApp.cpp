// The standalone application: the framework's standalone app, with the settings file checked
// before the framework reads it, the session kept on disk while the app runs (also when the
// display goes away under it), and the quit signals of a desktop and a terminal handled like the
// close button. The exit code is the one the quit's saves decide.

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
        // Caught until the process has ended: a signal that comes again while the app saves and
        // tears down repeats the request; taken by the system's default it would end the app at
        // once, and its exit code would no longer say whether the session was saved.
        static QuitSignals quitSignals ([]
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        session = std::make_unique<StandaloneSession> (StandaloneAppPlatform::framework (getApplicationName()));
        session->start (getApplicationName());
    }

    void shutdown() override
    {
        if (session != nullptr)
            setApplicationReturnValue (session->shutdown());
        session = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (session != nullptr)
            session->requestQuit();
        else
            quit();
    }

private:
    std::unique_ptr<StandaloneSession> session;
};
} // namespace

START_JUCE_APPLICATION (TolvaneStandaloneApp)
