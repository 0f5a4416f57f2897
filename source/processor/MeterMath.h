#pragma once

#include <atomic>
#include <cmath>

#include "platform/BlockPath.h"

// Small helpers of the meters the audio thread publishes.
namespace sorbel
{
// 20 log10 of a gain, never below floorDb; floorDb for a gain of 0 or less.
inline float gainToDbFloored (float gain, float floorDb) noexcept
{
    return SORBEL_MOSTLY (gain > 0.0f) ? std::fmax (floorDb, 20.0f * std::log10 (gain)) : floorDb;
}

// Raises a published word to the value when the value is larger (a peak hold that a reader may
// take and reset with an exchange at any time without losing a larger peak).
inline void atomicMaxFloat (std::atomic<float>& word, float value) noexcept
{
    auto current = word.load (std::memory_order_relaxed);
    while (value > current && ! word.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace sorbel
