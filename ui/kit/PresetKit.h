#pragma once

#include "ui/kit/PresetFiles.h"
#include "ui/kit/PresetPopups.h"
#include "ui/kit/PresetSave.h"

#include <functional>
#include <memory>

// The preset menu of a panel and what its common items do: "Save Preset...", "Load Preset...",
// "Reset to Default (INIT)", the "Factory Presets" submenu, the saved presets and the
// "Delete Preset" submenu, with the file choosers and the question before a file is deleted.
// A panel gives its kind (extension, chooser titles, item numbers, factory names) and what its
// own items do; the kit builds the menu, reads its result and runs the popups through one set of
// seams. Message thread only.
class PresetKit
{
public:
    // Item numbers every kind's menu shares.
    enum Item
    {
        saveItem = 1,
        loadItem = 2,
        initItem = 3
    };

    struct Kind
    {
        // Without the dot.
        juce::String extension;
        // Names the choosers: "Save <noun> Preset", "Load <noun> Preset".
        juce::String noun;
        PresetFiles::MenuNumbers numbers;
        // The "Factory Presets" submenu's texts; row i is item numbers.factory + i.
        juce::StringArray factoryNames;
    };

    // The names of a factory table's rows, for Kind::factoryNames.
    template <typename Row>
    static juce::StringArray namesOf (const Row* rows, int count)
    {
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add (rows[i].name);
        return names;
    }

    // What the panel's own items do, and the sound its files hold.
    struct Panel
    {
        // The factory row ticked in the menu; -1 (or none given) ticks nothing.
        std::function<int()> tickedFactory;
        std::function<void()> init;
        std::function<void (int row)> applyFactory;
        // The two readers: the menu's saved presets and "Load Preset...".
        std::function<void (const juce::File&)> readFromMenu, readFromChooser;
        std::function<std::unique_ptr<juce::XmlElement>()> sound;
    };

    // `owner` is the panel (nothing of a save runs on once it is gone); the menu opens at
    // `menuTarget`; the chooser in use is kept in `chooserHolder`.
    PresetKit (juce::Component& owner, juce::Component& menuTarget, std::unique_ptr<juce::FileChooser>& chooserHolder,
               Kind kind, Panel panel);

    // The menu as it stands for this list of saved files.
    juce::PopupMenu menu (const juce::Array<juce::File>& files) const;
    // Lists the preset folder and shows the menu; its result goes to handle with that same list.
    void showMenu();
    // A menu result; `files` is the list the menu was built from.
    void handle (int result, const juce::Array<juce::File>& files);

    // "Save Preset...": the shared preset save (PresetSave.h) of the panel's sound.
    void save();
    // A file the save chooser returned (File(): cancelled).
    void saveTo (const juce::File& chosen);
    // "Load Preset...": the chooser, then the panel's chooser reader.
    void load();
    // Asks, then deletes the file on "Delete".
    void askToDelete (const juce::File& file);

    const Kind kind;
    PresetPopups::Seams popups;
    // Where saves are written; null means the app's writer.
    guardedio::BackgroundWriter* writer = nullptr;

private:
    PresetSave::Flow saveFlow() const;

    juce::Component& owner;
    const Panel panel;

    JUCE_DECLARE_NON_COPYABLE (PresetKit)
};
