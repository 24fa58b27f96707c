#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
 // ThreadSanitizer has its own allocator and must see every block, so under it the C
 // functions are left alone (C allocations go uncounted) and operator new forwards to the
 // intercepted entry points.
 #include <malloc.h>
 #define TOLVANE_COUNT_C_ALLOCATIONS 0
 #define __libc_malloc malloc
 #define __libc_memalign memalign
#else
 #define TOLVANE_COUNT_C_ALLOCATIONS 1
// glibc's own entry points: the replacements below count and then forward to them, so memory
// from either path is freed by the one allocator.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
#endif

namespace
{
thread_local std::size_t allocations = 0;
thread_local int openScopes = 0;

inline void note() noexcept
{
    if (openScopes > 0)
        ++allocations;
}

void* newAlloc (std::size_t size)
{
    note();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* newAlignedAlloc (std::size_t size, std::align_val_t align)
{
    note();
    if (void* p = __libc_memalign (static_cast<std::size_t> (align), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if TOLVANE_COUNT_C_ALLOCATIONS
// C allocations count too: the framework allocates some of its storage with malloc.
extern "C" void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}
#endif

void* operator new (std::size_t size) { return newAlloc (size); }
void* operator new[] (std::size_t size) { return newAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return newAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return newAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return newAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return newAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace testsupport
{
AllocationCounter::AllocationCounter() : start (allocations) { ++openScopes; }
AllocationCounter::~AllocationCounter() { --openScopes; }
std::size_t AllocationCounter::count() const { return allocations - start; }
} // namespace testsupport
