#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a ScopedAllocationCount lives. The
// test binary replaces the C allocator (malloc, calloc, realloc, aligned_alloc, posix_memalign,
// memalign) and the global operator new/new[], so what JUCE's HeapBlock takes with malloc counts
// as well as what `new` takes. Under a sanitizer, which owns the allocator, its allocation hook
// counts instead. Other threads are not counted.
namespace sorbel::test
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    // Allocations by this thread since construction (a realloc counts as one).
    std::size_t count() const;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace sorbel::test
