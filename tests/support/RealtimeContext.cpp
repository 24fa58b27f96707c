// Every processBlock inside a real-time context, for the real-time sanitizer's run of the tests
// (tolvane_realtime_tests: the test program's own objects linked with clang's -fsanitize=realtime
// runtime). Inside that context the runtime ends the program with a report on any call that can
// block or allocate: a lock, a sleep, malloc or free, a file or socket call, also made by the
// framework's code on the processor's behalf. A real host's audio thread never waits either.
//
// The link redirects every reference to the processor's processBlock to the wrapper below (lld's
// --wrap, which also rewrites the processor's own virtual table), so a test that calls it
// directly, through the harness, through the framework's player or from a thread of its own is
// covered without asking for it. This file compiles to nothing in the other test programs.
#if defined(TOLVANE_REALTIME_CONTEXT)

#include <cstddef>

class HowlgateAudioProcessor;
namespace juce
{
template <typename> class AudioBuffer;
class MidiBuffer;
} // namespace juce

extern "C"
{
// The sanitizer runtime's interface.
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
bool __rtsan_is_initialized();
void __rtsan_notify_intercepted_call (const char* functionName);

// HowlgateAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&): the
// processor's own, and the wrapper every reference reaches instead.
void __real__ZN22HowlgateAudioProcessor12processBlockERN4juce11AudioBufferIfEERNS0_10MidiBufferE (
    HowlgateAudioProcessor*, juce::AudioBuffer<float>&, juce::MidiBuffer&);

void __wrap__ZN22HowlgateAudioProcessor12processBlockERN4juce11AudioBufferIfEERNS0_10MidiBufferE (
    HowlgateAudioProcessor* processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    struct RealtimeScope
    {
        RealtimeScope() { __rtsan_realtime_enter(); }
        ~RealtimeScope() { __rtsan_realtime_exit(); }
    } scope;
    __real__ZN22HowlgateAudioProcessor12processBlockERN4juce11AudioBufferIfEERNS0_10MidiBufferE (processor, buffer, midi);
}

// The test program replaces malloc and operator new to count allocations
// (support/AllocationCounter.cpp), which takes the sanitizer's own malloc out of the way: the
// replacements reach glibc through these entry points, so the link routes them through a check
// that reports an allocation made in a real-time context as the sanitizer reports its own. Freeing
// goes through the sanitizer's free.
void* __real___libc_malloc (std::size_t);
void* __real___libc_calloc (std::size_t, std::size_t);
void* __real___libc_realloc (void*, std::size_t);
void* __real___libc_memalign (std::size_t, std::size_t);

// Before the runtime is initialised (its own start-up allocates) no context can be open.
static void checkAllocation (const char* functionName)
{
    if (__rtsan_is_initialized())
        __rtsan_notify_intercepted_call (functionName);
}

void* __wrap___libc_malloc (std::size_t size)
{
    checkAllocation ("malloc");
    return __real___libc_malloc (size);
}

void* __wrap___libc_calloc (std::size_t n, std::size_t size)
{
    checkAllocation ("calloc");
    return __real___libc_calloc (n, size);
}

void* __wrap___libc_realloc (void* p, std::size_t size)
{
    checkAllocation ("realloc");
    return __real___libc_realloc (p, size);
}

void* __wrap___libc_memalign (std::size_t alignment, std::size_t size)
{
    checkAllocation ("memalign");
    return __real___libc_memalign (alignment, size);
}
}

#endif
