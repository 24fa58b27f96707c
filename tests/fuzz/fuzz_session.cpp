// Session blocks into a fresh processor, mutated as XML documents in their envelope.
#include "FuzzMain.h"
#include "XmlMutator.h"
#include "support/FuzzInputs.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzmain::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzmain::report (fuzzinputs::checkSessionDocument (data, size));
}

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return xmlmutator::mutate (data, size, maxSize, seed, true);
}
