// The limiter's eight-lane steps, compiled here without optimisation (tests/CMakeLists.txt), where
// nothing is inlined that is not marked to be: a step taking its vectors across a call between the
// x86-64-v3 copy of a loop and the baseline would read and write them in the wrong places, which
// an optimised build hides for as long as the compiler happens to inline it.

#include "dsp/limiter/LimiterVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#if SORBEL_HAS_VEC8
namespace
{
using namespace sorbel::limitervectors;

// The largest magnitude of x[0..n) and start, n a multiple of 8, as the core's peak windows take it.
SORBEL_WIDE_VECTOR_CLONES float largestMagnitude (const float* x, int n, float start)
{
    auto best = splat (0.0f);
    for (int i = 0; i < n; i += 8)
        best = max (best, abs (load (x + i)));
    return largestLane (best, start);
}

TEST (LimiterVectors, EightLaneStepsGiveThePlainLoopsLargestMagnitude)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        float start;
    };
    std::vector<float> ramp (64), alternating (64), lastLane (64, 0.25f);
    for (size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = -0.01f * static_cast<float> (i);
        alternating[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::sin (0.3f * static_cast<float> (i));
    }
    lastLane.back() = -0.75f;
    const std::vector<Case> cases {
        { "falling ramp", ramp, 0.0f },
        { "alternating signs", alternating, 0.0f },
        { "largest in the last lane", lastLane, 0.0f },
        { "start above every sample", lastLane, 2.0f },
        { "silence", std::vector<float> (16, 0.0f), 0.0f },
    };
    for (const auto& c : cases)
    {
        float expected = c.start;
        for (const float x : c.samples)
            expected = std::max (expected, std::abs (x));
        EXPECT_EQ (largestMagnitude (c.samples.data(), static_cast<int> (c.samples.size()), c.start), expected) << c.name;
    }
}
} // namespace
#endif
