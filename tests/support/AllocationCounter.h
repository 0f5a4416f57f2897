#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a ScopedAllocationCount lives. The
// test binary replaces the global operator new and, on glibc without sanitizers, malloc and its
// relatives for this; other threads are not counted.
namespace sorbel::test
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t count() const;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    std::size_t startCount;
};
} // namespace sorbel::test
