/*
 * Publishes a peak list across threads without locks: the counter is odd while a change is open,
 * and readers discard copies that overlap one.
 */
#include "dsp/partial/PartialPeakList.h"

#include <cstring>

namespace sorbel
{
void clear (PartialPeakList& list) noexcept
{
    list = PartialPeakList {};
}

bool readPeakListConsistent (const std::atomic<std::int32_t>& sequence, const PartialPeakList& list,
                             PartialPeakList& out) noexcept
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;

        std::memcpy (&out, &list, sizeof (PartialPeakList));
        // Keeps the copy's reads ahead of the relaxed reload below.
        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

void beginPeakListWrite (std::atomic<std::int32_t>& sequence) noexcept
{
    sequence.fetch_add (1);
    // Keeps the list writes that follow from becoming visible before the odd count.
    std::atomic_thread_fence (std::memory_order_release);
}

void endPeakListWrite (std::atomic<std::int32_t>& sequence) noexcept
{
    sequence.fetch_add (1);
}
} // namespace sorbel
