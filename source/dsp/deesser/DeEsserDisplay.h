#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// What the band display of one de-esser unit shows: up to seven bands (centre frequency in Hz,
// activity 0..1) and the scale the activities are drawn at. SP ADAPT publishes its seven bands
// and the common scale of their reductions; every other mode its one band at scale 1.
//
// The audio thread publishes once per block under a sequence counter that is odd while it
// writes; readers copy without a lock and keep a copy only when the counter was even and
// unchanged around it. Every word is an atomic, so neither side ever sees a torn value.
namespace sorbel
{
class DeEsserDisplay
{
public:
    static constexpr int maxBands = 7;

    struct Snapshot
    {
        int bandCount = 0;
        std::array<float, maxBands> frequency {}, activity {};
        float activityScale = 1.0f;
    };

    // Audio thread; never blocks or allocates.
    void publish (const Snapshot& s) noexcept
    {
        const auto start = sequence.load (std::memory_order_relaxed);
        sequence.store (start + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        bandCount.store (s.bandCount, std::memory_order_relaxed);
        for (std::size_t b = 0; b < maxBands; ++b)
        {
            frequency[b].store (s.frequency[b], std::memory_order_relaxed);
            activity[b].store (s.activity[b], std::memory_order_relaxed);
        }
        activityScale.store (s.activityScale, std::memory_order_relaxed);
        sequence.store (start + 2, std::memory_order_release);
    }

    // Any thread: copies the last whole publication into `out` (up to `attempts` tries) and
    // returns true; false, with `out` untouched, when every try met a publication in progress.
    bool read (Snapshot& out, int attempts = 8) const noexcept
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            Snapshot copy;
            copy.bandCount = bandCount.load (std::memory_order_relaxed);
            for (std::size_t b = 0; b < maxBands; ++b)
            {
                copy.frequency[b] = frequency[b].load (std::memory_order_relaxed);
                copy.activity[b] = activity[b].load (std::memory_order_relaxed);
            }
            copy.activityScale = activityScale.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
            {
                out = copy;
                return true;
            }
        }
        return false;
    }

private:
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<int> bandCount { 0 };
    std::array<std::atomic<float>, maxBands> frequency {}, activity {};
    std::atomic<float> activityScale { 1.0f };
};
} // namespace sorbel
