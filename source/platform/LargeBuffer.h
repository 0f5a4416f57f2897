#pragma once

#include <cstddef>

namespace sorbel
{
// Zeroed memory for large pixel buffers (the editor's big images), from the system's large
// pages where it offers them on request.
//
// Every new 4 KiB page costs a fault on its first touch; in a virtual machine such a fault can
// take tens of microseconds, so a 4 MB picture cost tens of milliseconds before a pixel was
// drawn, and an editor makes several while the user waits for its window. A 2 MiB page costs
// one fault for the lot. Buffers from largeBufferMinimumBytes up are mapped on their own,
// aligned to 2 MiB and (on Linux) advised as huge-page memory; the length is rounded up to a
// whole 2 MiB page where the last part of the buffer would fill at least half of one. Smaller
// requests, and any the system refuses, come from the ordinary heap. Mappings given back are
// kept for reuse (up to 32 MiB of them), so a picture made again at the same size, or the next
// editor's, starts in memory already touched.
//
// Any thread but the audio thread (it maps and unmaps memory).
constexpr std::size_t largeBufferMinimumBytes = std::size_t (1) << 20;

struct LargeBuffer
{
    void* data = nullptr;
    std::size_t mappedBytes = 0; // 0: from the heap (free with std::free)
};

// Zeroed memory of at least bytes (data null only when even the heap has none).
LargeBuffer allocateLargeBuffer (std::size_t bytes) noexcept;

// Gives back what allocateLargeBuffer returned; a null buffer does nothing.
void freeLargeBuffer (const LargeBuffer& buffer) noexcept;
} // namespace sorbel
