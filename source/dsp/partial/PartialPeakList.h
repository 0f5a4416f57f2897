#pragma once

#include <atomic>
#include <cstdint>

/*  The partials one channel of a partial resynthesis stage is working on, published for readers
    on other threads (the smooth limiter engine, the spectrum analyser through the EQ).

    The writer brackets every change with two increments of a sequence counter and never waits;
    a reader copies the whole record and keeps the copy only when the counter was even and
    unchanged around it.
*/
namespace sorbel
{
struct PartialPeakList
{
    static constexpr int capacity = 64;

    struct Entry
    {
        float frequencyHz;
        float level;   // the partial's linear amplitude
        float gain;    // its current weight, -1 .. 1.5
    };

    std::int32_t count = 0;     // 0 .. 64; entries at and beyond count are undefined
    Entry entries[capacity] {};
};

/** Sets the whole list to zero. Any thread (on a list it owns). */
void clear (PartialPeakList& list) noexcept;

/** Copies `list` into `out` when its writer is not inside it: at most four attempts, no waits.
    Returns false (and leaves `out` in an undefined state) when every attempt met the writer.
    Any thread. */
bool readPeakListConsistent (const std::atomic<std::int32_t>& sequence, const PartialPeakList& list,
                             PartialPeakList& out) noexcept;

/** Writer side: opens and closes one change of a list. The list's writing thread only. */
void beginPeakListWrite (std::atomic<std::int32_t>& sequence) noexcept;
void endPeakListWrite (std::atomic<std::int32_t>& sequence) noexcept;
} // namespace sorbel
