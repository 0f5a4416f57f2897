#pragma once

#include <cstddef>
#include <functional>

// The operating system's random source (getrandom(2) here), for key material that must not be
// guessable. Any thread.
namespace sorbel
{
// Fills `bytes` bytes at `buffer` from the system's random source. Returns false, leaving the
// buffer's contents unspecified, when the source is missing or fails.
bool fillFromSystemRandom (void* buffer, std::size_t bytes) noexcept;

// Replaces the system source for the calling process (an empty function restores it). Tests use
// it to stand in for a machine without a random source.
void setSystemRandomSourceForTesting (std::function<bool (void*, std::size_t)> source);
} // namespace sorbel
