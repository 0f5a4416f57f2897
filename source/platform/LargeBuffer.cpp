#include "platform/LargeBuffer.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

namespace sorbel
{
namespace
{
constexpr std::size_t smallPage = std::size_t (4) << 10;
constexpr std::size_t hugePage = std::size_t (2) << 20;

std::size_t roundUp (std::size_t n, std::size_t step) noexcept
{
    return (n + step - 1) / step * step;
}

LargeBuffer fromHeap (std::size_t bytes) noexcept
{
    return { std::calloc (bytes > 0 ? bytes : 1, 1), 0 };
}

// Mappings given back, kept for the next request of the same length: an editor that closes and
// opens again (or a view that makes its picture again at the same size) gets memory that is
// already touched, and clearing it costs far less than new pages. At most keptBuffers of them,
// keptBytesLimit together.
constexpr std::size_t keptBuffers = 8;
constexpr std::size_t keptBytesLimit = std::size_t (32) << 20;

struct KeptMappings
{
    std::mutex lock;
    std::array<LargeBuffer, keptBuffers> buffers {};
    std::size_t bytes = 0;

    LargeBuffer take (std::size_t length) noexcept
    {
        const std::lock_guard<std::mutex> held (lock);
        for (auto& b : buffers)
            if (b.data != nullptr && b.mappedBytes == length)
            {
                const auto found = b;
                b = {};
                bytes -= length;
                return found;
            }
        return {};
    }

    bool keep (const LargeBuffer& buffer) noexcept
    {
        const std::lock_guard<std::mutex> held (lock);
        if (bytes + buffer.mappedBytes > keptBytesLimit)
            return false;
        for (auto& b : buffers)
            if (b.data == nullptr)
            {
                b = buffer;
                bytes += buffer.mappedBytes;
                return true;
            }
        return false;
    }
};

KeptMappings& keptMappings() noexcept
{
    static KeptMappings kept;
    return kept;
}
} // namespace

LargeBuffer allocateLargeBuffer (std::size_t bytes) noexcept
{
#if defined(__linux__)
    if (bytes >= largeBufferMinimumBytes)
    {
        auto length = roundUp (bytes, smallPage);
        if (length % hugePage >= hugePage / 2)
            length = roundUp (length, hugePage);

        if (auto kept = keptMappings().take (length); kept.data != nullptr)
        {
            std::memset (kept.data, 0, bytes);
            return kept;
        }

        // Map a huge page more than needed, then cut the mapping down to an aligned start.
        const auto span = length + hugePage;
        void* raw = mmap (nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED)
        {
            const auto start = reinterpret_cast<std::uintptr_t> (raw);
            const auto aligned = roundUp (start, hugePage);
            if (aligned > start)
                munmap (raw, aligned - start);
            if (const auto tail = start + span - (aligned + length); tail > 0)
                munmap (reinterpret_cast<void*> (aligned + length), tail);
            auto* data = reinterpret_cast<void*> (aligned);
            madvise (data, length, MADV_HUGEPAGE); // advice only: without it the pages are small
            return { data, length };
        }
    }
#endif
    return fromHeap (bytes);
}

void freeLargeBuffer (const LargeBuffer& buffer) noexcept
{
    if (buffer.data == nullptr)
        return;
#if defined(__linux__)
    if (buffer.mappedBytes > 0)
    {
        if (! keptMappings().keep (buffer))
            munmap (buffer.data, buffer.mappedBytes);
        return;
    }
#endif
    std::free (buffer.data);
}
} // namespace sorbel
