// The numbers the limiter core derives from the sample rate, written out here from their
// definitions (8 ms look-ahead, 1.8 ms peak window halved, 8 ms / 3 box span, 34 ms window capped
// by the ring, one-pole poles and steps), checked on a fresh core and after a prepare at another
// rate: nothing may carry over from the previous rate.

#include "dsp/limiter/LimiterCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace sorbel;

namespace
{
struct Expected
{
    double fs;
    int lookAhead, peakWindow, boxSpan, window34ms;
};

// Truncations of fs x 0.008, fs x 0.0009, fs x 0.008 / 3 and fs x 0.034 (at most 2047).
constexpr Expected rates[] {
    { 44100.0, 352, 39, 117, 1499 },
    { 48000.0, 384, 43, 128, 1632 },
    { 96000.0, 768, 86, 256, 2047 },
    { 192000.0, 1536, 172, 512, 2047 },
};

void expectSetupFor (const LimiterCore& core, const Expected& e)
{
    const auto n = core.getSetupNumbers();
    const double fs = e.fs;
    EXPECT_EQ (n.lookAhead, e.lookAhead);
    EXPECT_EQ (core.lookAheadSamples, e.lookAhead);
    EXPECT_EQ (n.peakWindowLength, e.peakWindow);
    EXPECT_EQ (n.boxSpan, e.boxSpan);
    EXPECT_EQ (n.spanDelay, 0);
    EXPECT_EQ (n.window34ms, e.window34ms);
    // The governor's estimator reaches 130 samples behind the newest input (a 128-tap-a-side
    // half-band and the 2 doubled-rate samples of its fine phases); it looks 40 further ahead.
    EXPECT_EQ (core.governorLatency, 130 + 40);

    const auto pole = [fs] (double seconds) { return std::exp (-1.0 / (seconds * fs)); };
    const auto step = [fs] (double hz) { return 1.0 - std::exp (-2.0 * 3.141592653589793 * hz / fs); };
    constexpr double tolerance = 2.0e-7;
    EXPECT_NEAR (n.attackFloorPole, pole (0.004), tolerance);
    EXPECT_NEAR (n.releaseStartPole, pole (0.015), tolerance);  // a quarter of 60 ms, at least 15 ms
    EXPECT_NEAR (n.releaseFullPole, pole (0.060), tolerance);
    EXPECT_NEAR (n.outputSmoothStep, step (700.0), tolerance);
    EXPECT_NEAR (n.residueStep, step (300.0), tolerance);
    EXPECT_NEAR (n.governorReleaseStep, 1.0 - pole (0.002), tolerance);
    EXPECT_NEAR (n.ratioStep, 1.0 - pole (0.003), tolerance);
}

TEST (LimiterSetup, DerivedNumbersFollowTheRateOfAFreshCore)
{
    for (const auto& e : rates)
    {
        SCOPED_TRACE (std::to_string (e.fs) + " Hz");
        LimiterCore core;
        core.prepare ({ e.fs, 512, 2 });
        expectSetupFor (core, e);
    }
}

TEST (LimiterSetup, DerivedNumbersFollowTheNewRateAfterAPrepareAtAnother)
{
    for (const auto& e : rates)
        for (const auto& before : rates)
        {
            if (before.fs == e.fs)
                continue;
            SCOPED_TRACE (std::to_string (before.fs) + " Hz, then " + std::to_string (e.fs) + " Hz");
            LimiterCore core;
            core.prepare ({ before.fs, 256, 2 });
            core.prepare ({ e.fs, 512, 2 });
            expectSetupFor (core, e);
        }
}
} // namespace
