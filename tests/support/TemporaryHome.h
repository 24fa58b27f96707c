#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <optional>
#include <string>

// Points HOME (and XDG_CONFIG_HOME) at a fresh temporary folder for the object's life and puts them
// back afterwards. The framework finds the user application-data folder through HOME on Linux (it
// ignores XDG_CONFIG_HOME), so the preset folder is ~/.config/Tolvane/Presets inside it.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* h = std::getenv ("HOME")) savedHome = h;
        if (const char* x = std::getenv ("XDG_CONFIG_HOME")) savedXdg = x;
        home = holder.getFile();
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (savedHome) setenv ("HOME", savedHome->c_str(), 1); else unsetenv ("HOME");
        if (savedXdg) setenv ("XDG_CONFIG_HOME", savedXdg->c_str(), 1); else unsetenv ("XDG_CONFIG_HOME");
        home.deleteRecursively();
    }

    juce::File presetFolder() const
    {
        return home.getChildFile (".config").getChildFile ("Tolvane").getChildFile ("Presets");
    }

    juce::TemporaryFile holder;
    juce::File home;

private:
    std::optional<std::string> savedHome, savedXdg;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
