#pragma once

#include <cstdint>

// Clocks that diagnostics and the block timing stamp with. Any thread, lock-free.
namespace sorbel
{
// A monotonic high-resolution clock in milliseconds (arbitrary origin).
double highResolutionMs() noexcept;

// The wall clock in milliseconds since 1970-01-01 UTC.
std::int64_t wallClockMs() noexcept;
} // namespace sorbel
