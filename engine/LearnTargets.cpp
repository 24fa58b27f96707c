#include "engine/PluginProcessor.h"

void HowlgateAudioProcessor::registerLearnParams() {}
