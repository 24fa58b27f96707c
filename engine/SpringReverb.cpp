#include "engine/SpringReverb.h"

void SpringReverbST1::Tank::prepare (double, double, int, int, unsigned) {}
void SpringReverbST1::Tank::reset() {}
float SpringReverbST1::Tank::processSample (float, float, float, float, float, bool) noexcept { return 0.0f; }
