#pragma once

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
void saveStateToChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                            const juce::File& file, const AlertShower& showAlert);
void loadStateFromChosenFile (juce::AudioProcessor& processor, juce::PropertySet* settings,
                              const juce::File& file, const AlertShower& showAlert);
