#include "ui/analyser/PaintCostGovernor.h"

#include <gtest/gtest.h>

using namespace sorbel;

using sorbel::PaintCostGovernor;

TEST (PaintCostGovernor, RaisesAfterTwelveSlowFramesAndWaitsOutItsGuard)
{
    PaintCostGovernor governor;
    double t = 0.0;
    int frames = 0;
    // 30 ms paints: the average passes 13 ms on the 4th frame; the tier changes twelve frames later.
    while (governor.getTier() == 0 && frames < 100)
    {
        governor.addPaint (30.0, t += 16.0);
        ++frames;
    }
    EXPECT_EQ (governor.getTier(), 1);
    EXPECT_EQ (frames, 4 + 11);

    // Still slow (above 20 ms): tier 2 only once 1500 ms have passed since the first change.
    const double firstChange = t;
    while (governor.getTier() == 1 && frames < 1000)
    {
        governor.addPaint (30.0, t += 16.0);
        ++frames;
    }
    EXPECT_EQ (governor.getTier(), 2);
    EXPECT_GT (t - firstChange, 1500.0);
    EXPECT_LT (t - firstChange, 1500.0 + 17.0);
    EXPECT_EQ (governor.getChangeCount(), 2);
    EXPECT_EQ (governor.getHighestTier(), 2);

    // Fast again: back down one tier at a time.
    while (governor.getTier() == 2)
        governor.addPaint (1.0, t += 16.0);
    EXPECT_EQ (governor.getTier(), 1);
    EXPECT_NEAR (governor.getPeakAverageMs(), 30.0, 0.5);
}

TEST (PaintCostGovernor, APaintNearTheBudgetKeepsTheTier)
{
    PaintCostGovernor governor;
    double t = 0.0;
    for (int i = 0; i < 200; ++i)
        governor.addPaint (12.0, t += 16.0);
    EXPECT_EQ (governor.getTier(), 0);
    EXPECT_FALSE (governor.hasChanged());
}
