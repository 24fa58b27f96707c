#include "engine/ReverbProcessor.h"

void ReverbProcessor::prepare (double, int) {}
void ReverbProcessor::release() {}
