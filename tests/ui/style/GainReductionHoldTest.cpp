/*
 * Checks the peak hold of a gain reduction display against tables of timed values. Reduction is
 * negative dB, so a deeper value is a smaller number. A deeper value shows at once and starts a
 * one second hold, after which the display rises at 24 dB/s until it meets the current value or 0
 * dB. One update counts at most 0.2 s, however long the gap before it.
 */
#include "ui/style/GainReductionHold.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
// Each step feeds a value at a time and expects the value shown.
struct Step
{
    double atMs;
    float valueDb;
    float expectedDb;
    const char* what;
};

// Each call builds a new hold with its clock at 0, so tables share no state and their times start
// over. Times within a table must rise.
void runSteps (const std::vector<Step>& steps)
{
    double nowMs = 0.0;
    GainReductionHold hold ([&] { return nowMs; });
    for (const auto& s : steps)
    {
        // The clock is set first because the update takes its time from it.
        nowMs = s.atMs;
        EXPECT_NEAR (hold.update (s.valueDb), s.expectedDb, 1e-4f) << s.what << " at " << s.atMs << " ms";
    }
}

TEST (GainReductionHold, ConstantValueIsShownAsItIs)
{
    std::vector<Step> steps;
    // 100 updates of 16 ms cover 1.6 s, so the value must also stay put when a hold would run out.
    for (int i = 1; i <= 100; ++i)
        steps.push_back ({ i * 16.0, -6.0f, -6.0f, "constant -6 dB" });
    runSteps (steps);
    runSteps ({ { 100.0, 0.0f, 0.0f, "no reduction" }, { 5000.0, 0.0f, 0.0f, "no reduction later" } });
}

// Updates every 125 ms (exact in binary, so the hold runs out on an exact update): 3 dB of
// release per update at 24 dB/s.
TEST (GainReductionHold, HoldsADeepPeakForASecondThenReleasesAt24DbPerSecond)
{
    std::vector<Step> steps { { 1000.0, -12.0f, -12.0f, "deeper value shows at once" } };
    // The eighth update falls on 2000 ms, exactly one second after the peak, and still shows -12
    // dB. Release starts with the one after.
    for (int i = 1; i <= 8; ++i)
        steps.push_back ({ 1000.0 + i * 125.0, -2.0f, -12.0f, "held for one second" });
    steps.push_back ({ 2125.0, -2.0f, -9.0f, "release" });
    steps.push_back ({ 2250.0, -2.0f, -6.0f, "release" });
    steps.push_back ({ 2375.0, -2.0f, -3.0f, "release" });
    // A full 3 dB from -3 dB would give 0 dB, so the current value of -2 dB is what stops it.
    steps.push_back ({ 2500.0, -2.0f, -2.0f, "released to the current value, not past it" });
    steps.push_back ({ 2625.0, -2.0f, -2.0f, "follows the value" });
    runSteps (steps);
}

TEST (GainReductionHold, ADeeperValueTakesOverAtOnceAndRestartsTheHold)
{
    std::vector<Step> steps { { 125.0, -6.0f, -6.0f, "first peak" },
                              { 750.0, -3.0f, -6.0f, "held" },
                              { 875.0, -9.0f, -9.0f, "deeper during the hold" } };
    // The first peak's hold would have ended at 1125 ms. The deeper one at 875 ms keeps -9 dB up
    // to 1875 ms.
    for (int i = 1; i <= 8; ++i)
        steps.push_back ({ 875.0 + i * 125.0, -1.0f, -9.0f, "new hold runs from the deeper peak" });
    steps.push_back ({ 2000.0, -1.0f, -6.0f, "release" });
    // Release alone would have reached -3 dB here.
    steps.push_back ({ 2125.0, -8.0f, -8.0f, "a value deeper than the held one shows at once" });
    steps.push_back ({ 2250.0, -7.0f, -8.0f, "and is held again" });
    runSteps (steps);
}

TEST (GainReductionHold, ReleaseStopsAtZeroAndALateUpdateCountsAtMostAFifthOfASecond)
{
    std::vector<Step> steps { { 125.0, -1.0f, -1.0f, "peak" } };
    for (int i = 1; i <= 8; ++i)
        steps.push_back ({ 125.0 + i * 125.0, 0.0f, -1.0f, "held" });
    steps.push_back ({ 6000.0, 0.0f, 0.0f, "released by 4.8 dB from -1 dB: stops at 0" });
    steps.push_back ({ 6125.0, 3.0f, 0.0f, "never above 0 dB" });
    runSteps (steps);

    // A peak this deep makes the limit visible: 7.875 s at 24 dB/s would reach 0 dB, while 0.2 s
    // gives only 4.8 dB and leaves -15.2 dB.
    steps = { { 125.0, -20.0f, -20.0f, "peak" } };
    for (int i = 1; i <= 8; ++i)
        steps.push_back ({ 125.0 + i * 125.0, 0.0f, -20.0f, "held" });
    steps.push_back ({ 9000.0, 0.0f, -20.0f + 4.8f, "a 7.9 s gap releases 0.2 s worth" });
    runSteps (steps);

    // A late update during the hold uses up at most 0.2 s of it too.
    runSteps ({ { 100.0, -10.0f, -10.0f, "peak" },
                { 5000.0, 0.0f, -10.0f, "0.2 s of the hold used" },
                { 5700.0, 0.0f, -10.0f, "0.4 s" },
                { 5900.0, 0.0f, -10.0f, "0.6 s" },
                { 6100.0, 0.0f, -10.0f, "0.8 s" } });
}
} // namespace
