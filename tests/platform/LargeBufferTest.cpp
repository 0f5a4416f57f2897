#include "platform/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using namespace sorbel;

constexpr std::size_t mib = std::size_t (1) << 20;

// The kernel's flags of the mapping that holds an address (/proc/self/smaps "VmFlags"), empty
// when no mapping holds it or the system has no such file.
std::string mappingFlags (const void* address)
{
    const auto a = reinterpret_cast<std::uintptr_t> (address);
    std::ifstream smaps ("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline (smaps, line))
    {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head (line);
        if (head >> std::hex >> from >> dash >> to && dash == '-')
        {
            inside = a >= from && a < to;
            continue;
        }
        if (inside && line.rfind ("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

struct Case
{
    std::size_t bytes;
    bool mapped;            // a mapping of its own (else the heap)
    std::size_t mappedBytes; // its length
};

TEST (LargeBuffer, SmallFromTheHeapLargeMappedAlignedAndRounded)
{
    const Case cases[] = {
        { 1000, false, 0 },
        { mib - 1, false, 0 },
        { mib, true, 2 * mib },                 // half a huge page or more left over: rounded up
        { 2 * mib + 100, true, 2 * mib + 4096 }, // less than half: only to whole small pages
        { 3 * mib + 100, true, 4 * mib },
        { 5 * mib - 10, true, 6 * mib },
    };
    for (const auto& c : cases)
    {
        const auto buffer = allocateLargeBuffer (c.bytes);
        ASSERT_NE (buffer.data, nullptr) << c.bytes;
        auto* bytes = static_cast<unsigned char*> (buffer.data);
        bool zero = true;
        for (std::size_t i = 0; i < c.bytes; i += 997)
            zero = zero && bytes[i] == 0;
        EXPECT_TRUE (zero && bytes[c.bytes - 1] == 0) << c.bytes << ": comes zeroed";
        bytes[0] = 1;
        bytes[c.bytes - 1] = 2; // writable to its end
#if defined(__linux__)
        EXPECT_EQ (buffer.mappedBytes > 0, c.mapped) << c.bytes;
        if (c.mapped)
        {
            EXPECT_EQ (buffer.mappedBytes, c.mappedBytes) << c.bytes;
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (buffer.data) % (2 * mib), 0u) << c.bytes << ": on a huge-page boundary";
            const auto flags = mappingFlags (buffer.data);
            if (! flags.empty())
            {
                EXPECT_NE (flags.find (" hg"), std::string::npos) << c.bytes << ": advised as huge-page memory (" << flags << ")";
            }
        }
#endif
        freeLargeBuffer (buffer);
    }
    freeLargeBuffer ({}); // nothing to give back: nothing happens
}

// A mapping given back is kept for the next request of its length: that one still comes zeroed.
TEST (LargeBuffer, AMappingUsedAgainComesZeroed)
{
    for (const std::size_t bytes : { mib, 4 * mib + 12345 })
    {
        auto first = allocateLargeBuffer (bytes);
        ASSERT_NE (first.data, nullptr);
        std::memset (first.data, 0x5a, bytes);
        freeLargeBuffer (first);
        const auto again = allocateLargeBuffer (bytes);
        ASSERT_NE (again.data, nullptr);
        const auto* p = static_cast<const unsigned char*> (again.data);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            nonZero += p[i] != 0 ? 1 : 0;
        EXPECT_EQ (nonZero, 0u) << bytes;
        freeLargeBuffer (again);
    }
}
} // namespace
