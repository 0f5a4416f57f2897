/*
 * Checks that a ScopedAllocationCount sees heap memory taken through C++, the C library and JUCE,
 * ignores another thread's allocations, and keeps counting after a nested scope ends.
 */
#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <functional>
#include <thread>

using namespace sorbel;

namespace
{
using sorbel::test::ScopedAllocationCount;

// Keeps the compiler from pairing an allocation with its release and dropping both.
void* volatile sink = nullptr;

TEST (AllocationCounter, SeesEveryWayOfTakingHeapMemory)
{
    struct Case { const char* name; std::function<void()> allocateAndRelease; };
    const Case cases[] = {
        { "operator new", [] { auto* p = new int (3); sink = p; delete p; } },
        { "operator new[]", [] { auto* p = new int[7]; sink = p; delete[] p; } },
        { "malloc", [] { sink = std::malloc (24); std::free (sink); } },
        { "calloc", [] { sink = std::calloc (3, 8); std::free (sink); } },
        { "realloc", [] { sink = std::realloc (nullptr, 40); std::free (sink); } },
        { "aligned_alloc", [] { sink = std::aligned_alloc (64, 128); std::free (sink); } },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 32, 64) == 0) sink = p; std::free (p); } },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> block (100); sink = block.get(); } },
        { "juce::AudioBuffer", [] { juce::AudioBuffer<float> buffer (2, 256); sink = buffer.getWritePointer (0); } },
    };

    for (const auto& c : cases)
    {
        ScopedAllocationCount allocations;
        c.allocateAndRelease();
        // A lower bound, because a container may allocate more than once and a sanitizer build may
        // count an aligned request twice.
        EXPECT_GE (allocations.count(), 1u) << c.name;
    }
}

TEST (AllocationCounter, CountsOnlyTheCallingThread)
{
    // Another thread allocates while this one counts (and only waits): none of it counts here.
    std::atomic<int> phase { 0 };
    // Started before the counting scope, since creating a std::thread may itself allocate on this
    // thread. Phase 0 holds the other thread back, 1 lets it allocate and 2 reports that it has
    // finished.
    std::thread other ([&phase]
    {
        while (phase.load() == 0)
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
        {
            sink = std::malloc (16);
            std::free (sink);
        }
        phase.store (2);
    });

    {
        ScopedAllocationCount allocations;
        phase.store (1);
        while (phase.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ (allocations.count(), 0u);
    }
    other.join();
}

// The inner scope's destructor restores the earlier counting state instead of switching counting
// off. Otherwise the malloc after it would be missed and the outer count would be 0, not 1.
TEST (AllocationCounter, NestedScopesKeepCounting)
{
    ScopedAllocationCount outer;
    {
        ScopedAllocationCount inner;
    }
    sink = std::malloc (8);
    std::free (sink);
    // Exactly one: the malloc counts, the free does not.
    EXPECT_EQ (outer.count(), 1u);
}
} // namespace
