// The limiter core's sliding window minimum against a plain scan of the window.

#include "dsp/limiter/LimiterRings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace sorbel;

namespace
{

constexpr int ringSize = 64;
// Works as a wrap only because the size is a power of two: index 64 & 63 is slot 0. The longest
// window tested, 63, still fits in the ring.
constexpr int ringMask = ringSize - 1;

// The smallest of the last `window` values up to index s, scanned.
float scannedMinimum (const std::vector<float>& values, std::int64_t s, int window)
{
    float smallest = values[static_cast<size_t> (s)];
    // Near the start the window is cut off at index 0: for s = 2 and a window of 5 only values 0
    // to 2 are scanned.
    for (std::int64_t j = std::max<std::int64_t> (0, s - window + 1); j <= s; ++j)
        smallest = std::min (smallest, values[static_cast<size_t> (j)]);
    return smallest;
}

// Gains at or below unity: runs of unity with dips, as the limiter's targets are.
std::vector<float> targets (int length, std::uint32_t seed)
{
    std::vector<float> values (static_cast<size_t> (length), 1.0f);
    std::uint32_t state = seed;
    for (auto& v : values)
    {
        state = state * 1664525u + 1013904223u;
        // The top four bits are zero about once in 16 steps, so some 125 of 2000 values become
        // dips. Bits 8 to 23 set the depth, from 0 to just below 1.
        if ((state >> 28) == 0)
            v = static_cast<float> ((state >> 8) & 0xffff) / 65536.0f;
    }
    return values;
}

struct WindowCase
{
    int window;
    std::uint32_t seed;
};

const WindowCase windowCases[] { { 1, 1u }, { 5, 2u }, { 17, 3u }, { 63, 4u } };

TEST (LimiterSlidingMinimum, GivesTheSmallestValueOfTheWindow)
{
    for (const auto& c : windowCases)
    {
        SCOPED_TRACE (c.window);
        const auto values = targets (2000, c.seed);
        // Unity is the largest value targets produces, so a slot not yet written cannot lower a
        // minimum.
        std::vector<float> ring (ringSize, 1.0f);
        SlidingMinimum minimum;
        minimum.allocate (ringSize);
        for (std::int64_t s = 0; s < static_cast<std::int64_t> (values.size()); ++s)
        {
            // Written before the push, which is handed the ring and the index but not the value
            // itself.
            ring[static_cast<size_t> (s & ringMask)] = values[static_cast<size_t> (s)];
            ASSERT_EQ (minimum.push (s, ring.data(), ringMask, c.window), scannedMinimum (values, s, c.window)) << s;
        }
    }
}

TEST (LimiterSlidingMinimum, AValueAtMostTheLastMinimumTakesTheWindowAloneAndLaterPushesStillScanRight)
{
    for (const auto& c : windowCases)
    {
        SCOPED_TRACE (c.window);
        const auto values = targets (2000, c.seed + 10u);
        std::vector<float> ring (ringSize, 1.0f);
        SlidingMinimum minimum;
        minimum.allocate (ringSize);
        float last = 1.0f;
        int taken = 0;
        for (std::int64_t s = 0; s < static_cast<std::int64_t> (values.size()); ++s)
        {
            const float value = values[static_cast<size_t> (s)];
            ring[static_cast<size_t> (s & ringMask)] = value;
            // The last minimum covers all older values still in the window, so a new value at or
            // below it must be the smallest. Equal values count too, so a run of unity takes this
            // path. Index 0 has no earlier minimum and goes through push.
            if (s > 0 && value <= last)
            {
                // Takes no ring, but the value was stored above all the same, because a later push
                // may have to scan over it.
                minimum.pushSmallest (s);
                last = value;
                ++taken;
            }
            else
                last = minimum.push (s, ring.data(), ringMask, c.window);
            ASSERT_EQ (last, scannedMinimum (values, s, c.window)) << s;
        }
        // Makes sure the shortcut really ran often; otherwise the loop would merely repeat the
        // test above.
        EXPECT_GT (taken, 100);
    }
}

} // namespace
