// A host's calls: MIDI bytes, parameter values of any bit pattern, odd blocks and rates.
#include "FuzzMain.h"
#include "support/FuzzInputs.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzmain::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzmain::report (fuzzinputs::checkHostStream (data, size));
}
