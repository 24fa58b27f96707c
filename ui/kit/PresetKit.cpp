/*
 * Builds a panel's preset menu from its kind and sends the chosen item to the panel's callbacks or
 * to the shared save, load and delete flows. showMenu lists the folder once and hands that same
 * array to the result handler, so item numbers map to the files the performer saw. Every async
 * callback that reaches the panel first checks a SafePointer to the owner. All popups go through
 * the seams made in the constructor.
 */
#include "ui/kit/PresetKit.h"

#include "ui/kit/PanelKit.h"

PresetKit::PresetKit (juce::Component& o, juce::Component& menuTarget, std::unique_ptr<juce::FileChooser>& chooserHolder,
                      Kind k, Panel p)
    : kind (std::move (k)), popups (PresetPopups::real (menuTarget, chooserHolder)), owner (o), panel (std::move (p))
{
}

juce::PopupMenu PresetKit::menu (const juce::Array<juce::File>& files) const
{
    juce::PopupMenu m;
    m.addItem (saveItem, "Save Preset...");
    m.addItem (loadItem, "Load Preset...");
    m.addSeparator();
    m.addItem (initItem, "Reset to Default (INIT)");
    m.addSeparator();

    // A missing tickedFactory callback counts as -1 and ticks no row.
    const int ticked = panel.tickedFactory != nullptr ? panel.tickedFactory() : -1;
    juce::PopupMenu factory;
    for (int i = 0; i < kind.factoryNames.size(); ++i)
        factory.addItem (kind.numbers.factory + i, kind.factoryNames[i], true, i == ticked);
    m.addSubMenu ("Factory Presets", factory);

    PresetFiles::addSavedPresets (m, files, kind.numbers);
    return m;
}

void PresetKit::showMenu()
{
    // The result works on the list the menu was built from, whatever the folder holds by then.
    const auto files = qxt::RetroPanelChrome::getPresetsInDir (kind.extension);
    // The SafePointer turns null if the owner is deleted while the menu is open, and handle is
    // then skipped.
    juce::Component::SafePointer<juce::Component> alive (&owner);
    popups.showMenu (menu (files), [this, alive, files] (int result)
    {
        if (alive != nullptr)
            handle (result, files);
    });
}

void PresetKit::handle (int r, const juce::Array<juce::File>& files)
{
    const auto& n = kind.numbers;
    // Recomputed from the same list and numbers the menu used, so only the file numbers that were
    // shown map to files; a dismissed menu's 0 does nothing unless some block covers it.
    const int listed = PresetFiles::listedFiles (files.size(), n);
    const auto within = [r] (int first, int count) { return r >= first && r < first + count; };

    if (r == initItem)
        panel.init();
    else if (r == loadItem)
        load();
    else if (r == saveItem)
        save();
    else if (within (n.factory, n.factoryCount))
        panel.applyFactory (r - n.factory);
    else if (within (n.load, listed))
        panel.readFromMenu (files[r - n.load]);
    else if (within (n.erase, listed))
        askToDelete (files[r - n.erase]);
}

//==============================================================================
PresetSave::Flow PresetKit::saveFlow() const
{
    // A fresh Flow is made for each call, so a save always carries the current writer and seams.
    return { &owner, kind.extension, "Save " + kind.noun + " Preset", panel.sound, popups, writer };
}

void PresetKit::save() { saveFlow().start(); }

void PresetKit::saveTo (const juce::File& chosen) { saveFlow().saveTo (chosen); }

void PresetKit::load()
{
    juce::Component::SafePointer<juce::Component> alive (&owner);
    popups.chooseFile (PresetPopups::chooserFor ("Load " + kind.noun + " Preset", kind.extension, false),
                       [this, alive] (const juce::File& chosen)
                       {
                           // A default File means the chooser was cancelled, so nothing is read.
                           if (alive != nullptr && chosen != juce::File())
                               panel.readFromChooser (chosen);
                       });
}

void PresetKit::askToDelete (const juce::File& file)
{
    // A failing delete is not reported; the next menu lists the folder afresh.
    popups.confirm (PresetPopups::deleteQuestion (file, PresetPopups::windowWidthOf (owner)), [file] (bool confirmed)
    {
        if (confirmed)
            file.deleteFile();
    });
}
