#pragma once

#include <atomic>

namespace sorbel
{
// Events per second, measured over windows of at least one second (diagnostics).
struct RateMeter
{
    double windowStartMs = 0.0;
    int count = 0;
    std::atomic<float> rate { 0.0f }; // read by the diagnostics on another thread

    void tick (double nowMs) noexcept
    {
        ++count;
        if (windowStartMs <= 0.0)
            windowStartMs = nowMs;
        else if (nowMs - windowStartMs >= 1000.0)
        {
            rate.store (static_cast<float> (count * 1000.0 / (nowMs - windowStartMs)));
            count = 0;
            windowStartMs = nowMs;
        }
    }
};
} // namespace sorbel
