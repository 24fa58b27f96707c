#pragma once

#include "engine/GuardedFileIo.h"
#include "ui/editor/EditorSeams.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the SETTINGS menu's "Save current state..." and "Load a saved state..." do with the file
// the performer chose. Both remember the file for the next chooser, as the standalone holder
// does. A failure is said in an alert that names the file and the reason; a file that cannot be
// read, or that holds no saved state, changes nothing, and a save that fails leaves any file
// already there as it was.
//
// The save hands the state to the app's writer (guardedio::BackgroundWriter::forTheApp) and
// returns at once; its alert, when the write fails, comes on the message thread afterwards.
// When `settings` are the app's own (a SessionSettings), the save is listed in the record of
// state saves under way beside their file (see StateSaveRecord) while it runs, so that a start
// after a crash clears the temporary it left in the chosen folder.
void saveStateToChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                            const juce::File& file, const AlertShower& showAlert);
// The same through a given writer. A save the writer gives up (a quit that could not wait for
// it) is said by whoever gave it up, not here.
void saveStateToChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                            const juce::File& file, const AlertShower& showAlert, guardedio::BackgroundWriter& writer);
void loadStateFromChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                              const juce::File& file, const AlertShower& showAlert);

// The file the state chooser starts from. A save proposes a file name in a folder that exists:
// the last state file when its folder is still there, else a file named after the processor in
// the documents folder, or in the home folder when there is no documents folder. A load starts
// at the last state file when it is still there, else in its folder, else in the documents or
// the home folder.
juce::File proposedStateFile (const juce::String& lastStateFile, bool forSaving, const juce::String& processorName,
                              const juce::File& documents, const juce::File& home);
// The same from the settings the last file was remembered in and the user's own folders.
juce::File proposedStateFile (const juce::PropertySet* settings, bool forSaving, const juce::String& processorName);
