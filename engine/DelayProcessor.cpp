#include "engine/DelayProcessor.h"

void DelayProcessor::prepare (double) {}
void DelayProcessor::reset() {}
