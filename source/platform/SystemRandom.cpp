/*
 * Fills buffers from getrandom unless a test has installed a substitute source, which then answers
 * instead; one mutex guards that shared substitute.
 */
#include "platform/SystemRandom.h"

#include <cerrno>
#include <mutex>
#include <sys/random.h>

namespace sorbel
{
namespace
{
std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}

std::function<bool (void*, std::size_t)>& testSource()
{
    static std::function<bool (void*, std::size_t)> source;
    return source;
}

bool readGetrandom (void* buffer, std::size_t bytes) noexcept
{
    auto* out = static_cast<unsigned char*> (buffer);

    while (bytes > 0)
    {
        // Blocks only until the kernel's pool is first initialised, early in boot.
        const auto got = ::getrandom (out, bytes, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        // getrandom may deliver fewer bytes than asked: if a 600-byte request yields 256, the loop
        // asks for the remaining 344 at offset 256.
        out += got;
        bytes -= static_cast<std::size_t> (got);
    }

    return true;
}
} // namespace

bool fillFromSystemRandom (void* buffer, std::size_t bytes) noexcept
{
    {
        // Held while the substitute runs, so it cannot be swapped mid-call; the substitute must
        // not call either public function here, as the mutex is not recursive.
        const std::lock_guard<std::mutex> guard (sourceLock());
        if (testSource())
            return testSource() (buffer, bytes);
    }

    return readGetrandom (buffer, bytes);
}

void setSystemRandomSourceForTesting (std::function<bool (void*, std::size_t)> source)
{
    const std::lock_guard<std::mutex> guard (sourceLock());
    testSource() = std::move (source);
}
} // namespace sorbel
