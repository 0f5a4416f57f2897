#pragma once

#include <array>
#include <atomic>

namespace sorbel
{
// Smoothed costs of the phases of one painting pass, for the support report. The painting thread
// marks the end of each phase in turn; every phase's time feeds its own exponential average
// (avg += k (time - avg)). Averages are atomics: the message thread reads them while a worker
// paints. Times in ms from any monotonic clock.
template <int N>
class PhaseTimes
{
public:
    explicit PhaseTimes (double coefficientToUse = 0.05) noexcept : coefficient (coefficientToUse) {}

    void start (double nowMs) noexcept
    {
        lastMs = nowMs;
        next = 0;
    }

    // Ends the current phase (the next one in order); phases past N are ignored.
    void mark (double nowMs) noexcept
    {
        if (next < N)
            add (next++, nowMs - lastMs);
        lastMs = nowMs;
    }

    // Feeds one phase's time directly.
    void add (int phase, double ms) noexcept
    {
        auto& a = averages[static_cast<size_t> (phase)];
        const auto v = a.load (std::memory_order_relaxed);
        a.store (v + (ms - v) * coefficient, std::memory_order_relaxed);
    }

    double get (int phase) const noexcept { return averages[static_cast<size_t> (phase)].load (std::memory_order_relaxed); }

private:
    double coefficient;
    std::array<std::atomic<double>, N> averages {};
    double lastMs = 0.0;
    int next = 0;
};
} // namespace sorbel
