#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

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
        EXPECT_GE (allocations.count(), 1u) << c.name;
    }
}

TEST (AllocationCounter, CountsOnlyTheCallingThread)
{
    ScopedAllocationCount allocations;
    std::thread other ([] { sink = std::malloc (16); std::free (sink); });
    other.join();
    const auto afterOther = allocations.count();

    EXPECT_LE (afterOther, 1u); // starting the thread may allocate its state on this thread
    sink = std::malloc (16);
    std::free (sink);
    EXPECT_EQ (allocations.count(), afterOther + 1);
}

TEST (AllocationCounter, NestedScopesKeepCounting)
{
    ScopedAllocationCount outer;
    {
        ScopedAllocationCount inner;
    }
    sink = std::malloc (8);
    std::free (sink);
    EXPECT_EQ (outer.count(), 1u);
}
} // namespace
