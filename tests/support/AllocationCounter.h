#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is open.
// The global operator new of the test program feeds it.
namespace testsupport
{
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();
    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace testsupport
