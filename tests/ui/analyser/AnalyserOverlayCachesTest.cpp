// The overlays' caches and measurements, away from a window: the covered strips of the EQ's
// channel-layer image, the partial strings' profile, strips, per-thread strip records and
// activity, and the smoothed phase times. Expected values are worked out by hand from the rules:
// a column joins a strip while (rows x columns) <= 1.5 x the rows its columns really hold; strips
// grow by 3 px; the profile rises to its peak at 0.85, reaches its tip at 0.96 and ends at 1.

#include "ui/analyser/AnalyserGhostCoverage.h"
#include "ui/analyser/AnalyserPhaseTimes.h"
#include "ui/analyser/AnalyserStringStrips.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace sorbel;

namespace
{
using sorbel::GhostCoverage;

struct Column
{
    int x, top, bottom; // filled rows top..bottom inclusive
};

juce::Image imageOf (int w, int h, const std::vector<Column>& columns)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    for (const auto& c : columns)
        for (int y = c.top; y <= c.bottom; ++y)
            image.setPixelAt (c.x, y, juce::Colour (0x40102030));
    return image;
}

TEST (AnalyserGhostCoverage, StripsFollowTheCoveredColumnsAndGrowByThreePixels)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        int w, h;
        std::vector<Column> columns;
        R box;
        std::vector<R> strips;
        int coverage;
    };
    std::vector<Column> slope;
    for (int k = 0; k < 8; ++k)
        slope.push_back ({ k, k, k + 3 });
    std::vector<Column> block;
    for (int x = 20; x < 30; ++x)
        block.push_back ({ x, 30, 34 });

    const Case cases[] = {
        { "empty", 16, 16, {}, {}, {}, -1 },
        // One solid block: every column joins (5 x n <= 1.5 x 5n).
        { "block", 64, 64, block, { 20, 30, 10, 5 }, { { 17, 27, 16, 11 } }, 352 },
        // Two columns far apart in height: joining would cover 52 x 2 > 1.5 x 4 rows.
        { "apart", 10, 60, { { 0, 0, 1 }, { 1, 50, 51 } }, { 0, 0, 2, 52 }, { { -3, -3, 7, 8 }, { -2, 47, 7, 8 } }, 0 },
        // An empty column closes the strip.
        { "gap", 10, 10, { { 0, 2, 4 }, { 2, 2, 4 } }, { 0, 2, 3, 3 }, { { -3, -1, 7, 9 }, { -1, -1, 7, 9 } }, 0 },
        // A slope of 4-row columns, one row lower each column: 6 x 3 = 1.5 x 12 still joins,
        // 7 x 4 > 1.5 x 16 starts a new strip.
        { "slope", 8, 11, slope, { 0, 0, 8, 11 }, { { -3, -3, 9, 12 }, { 0, 0, 9, 12 }, { 3, 3, 8, 11 } }, 345 },
    };
    for (const auto& c : cases)
    {
        GhostCoverage coverage;
        coverage.measure (imageOf (c.w, c.h, c.columns));
        EXPECT_EQ (coverage.getBox(), c.box) << c.name;
        EXPECT_EQ (coverage.getRects(), c.strips) << c.name;
        if (c.coverage != 0)
        {
            EXPECT_EQ (coverage.coveragePercent(), c.coverage) << c.name;
        }
    }
}

TEST (AnalyserGhostCoverage, MoreThan512StripsDrawTheWholeBox)
{
    for (const int strips : { 512, 513 })
    {
        std::vector<Column> columns;
        for (int k = 0; k < strips; ++k)
            columns.push_back ({ 2 * k, 1, 1 });
        GhostCoverage coverage;
        coverage.measure (imageOf (2 * strips, 3, columns));
        EXPECT_EQ (coverage.getBox(), juce::Rectangle<int> (0, 1, 2 * strips - 1, 1));
        if (strips <= GhostCoverage::maxRects)
        {
            ASSERT_EQ (coverage.getRects().size(), static_cast<size_t> (strips));
            EXPECT_EQ (coverage.getRects().back(), juce::Rectangle<int> (2 * strips - 2 - 3, -2, 7, 7));
            EXPECT_TRUE (coverage.getClip().containsPoint ({ 2 * strips - 2, 1 }));
        }
        else
        {
            EXPECT_TRUE (coverage.getRects().empty());
            EXPECT_EQ (coverage.coveragePercent(), 100);
        }
    }
}

//==================================================================================================
TEST (AnalyserStringStrips, TheProfileRisesToItsPeakTurnsToItsTipAndEndsAtTheTop)
{
    struct Case { float t, peak, tip, expected; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.3f, 0.0f },      // outside (0, 1)
        { -0.2f, 1.0f, 0.3f, 0.0f },
        { 1.0f, 1.0f, 0.3f, 0.0f },
        { 0.425f, 1.0f, 0.3f, 0.5f },    // half way up the rise
        { 0.425f, 0.6f, 0.2f, 0.3f },
        { 0.82f, 1.0f, 0.3f, 0.82f / 0.85f }, // still rising just below the knee
        { 0.85f, 0.8f, 0.3f, 0.8f },     // the peak
        { 0.93f, 1.0f, 0.3f, 1.0f - 0.7f * 0.08f / 0.11f },
        { 0.905f, 1.0f, 0.3f, 0.65f },   // half way from the peak to the tip
        { 0.96f, 1.0f, 0.3f, 0.3f },     // the tip
        { 0.98f, 1.0f, 0.4f, 0.2f },     // half way from the tip to the top
        { 0.5f, 3.0f, 0.3f, 1.0f },      // clamped to 1
    };
    for (const auto& c : cases)
        EXPECT_NEAR (sorbel::stringProfile (c.t, c.peak, c.tip), c.expected, 1e-5f) << c.t << " " << c.peak;
}

TEST (AnalyserStringStrips, AStripHoldsTheProfileTopRowFirst)
{
    const auto colour = juce::Colour (0xff20c0e0);
    const auto strip = sorbel::makeStringStrip (colour, 1.0f, 0.3f);
    ASSERT_EQ (strip.getWidth(), 2);
    ASSERT_EQ (strip.getHeight(), 256);
    struct Probe { int row; float alpha; };
    // Row r stands at t = 1 - r / 255.
    const Probe probes[] = { { 0, 0.0f }, { 255, 0.0f }, { static_cast<int> (std::round (255 * 0.15f)), 1.0f },
                             { static_cast<int> (std::round (255 * (1.0f - 0.425f))), 0.5f } };
    for (const auto& p : probes)
        for (int x = 0; x < 2; ++x)
        {
            const auto c = strip.getPixelAt (x, p.row);
            EXPECT_NEAR (c.getFloatAlpha(), p.alpha, 0.01f) << p.row;
            if (p.alpha > 0.4f)
            {
                EXPECT_NEAR (c.getBlue(), colour.getBlue(), 3) << p.row;
            }
        }
}

TEST (AnalyserStringStrips, EachPaintingThreadKeepsItsOwnRecordAndStripsFollowTheColours)
{
    sorbel::StringStripCache cache;
    std::array<juce::Colour, 5> colours;
    for (size_t b = 0; b < 5; ++b)
        colours[b] = juce::Colour::fromHSV (0.2f * static_cast<float> (b), 0.8f, 0.9f, 1.0f);

    EXPECT_EQ (cache.get (colours, false), nullptr); // switched off: no record is claimed
    auto* mine = cache.get (colours, true);
    ASSERT_NE (mine, nullptr);
    EXPECT_EQ (cache.get (colours, true), mine);
    EXPECT_EQ (mine->colourBuilds, 1);
    EXPECT_EQ (mine->darkBuilds, 1);

    // The band strips carry the band colour; the cut strips are darker; the underlay is black.
    EXPECT_NEAR (mine->boost (2).getPixelAt (0, 38).getHue(), colours[2].getHue(), 0.02f);
    EXPECT_LT (mine->cut (2).getPixelAt (0, 38).getBrightness(), colours[2].getBrightness() * 0.75f);
    EXPECT_EQ (mine->dark (31).getPixelAt (0, 38).getRed(), 0);
    EXPECT_NEAR (mine->dark (31).getPixelAt (0, 38).getFloatAlpha(), 1.0f, 0.01f);
    EXPECT_NEAR (mine->dark (0).getPixelAt (0, 38).getFloatAlpha(), 0.25f, 0.01f);

    // A skin change rebuilds the band strips only.
    colours[4] = juce::Colours::orange;
    EXPECT_EQ (cache.get (colours, true), mine);
    EXPECT_EQ (mine->colourBuilds, 2);
    EXPECT_EQ (mine->darkBuilds, 1);
    EXPECT_NEAR (mine->boost (4).getPixelAt (1, 38).getHue(), juce::Colours::orange.getHue(), 0.02f);

    // A second thread gets the other record; a third, while the second still runs, finds none.
    sorbel::StringStripCache::Record* second = nullptr;
    auto* third = mine;
    std::atomic<bool> claimed { false }, thirdDone { false };
    std::thread secondThread ([&] {
        second = cache.get (colours, true);
        claimed = true;
        while (! thirdDone.load())
            std::this_thread::yield();
    });
    while (! claimed.load())
        std::this_thread::yield();
    std::thread ([&] { third = cache.get (colours, true); }).join();
    thirdDone = true;
    secondThread.join();
    EXPECT_NE (second, nullptr);
    EXPECT_NE (second, mine);
    EXPECT_EQ (third, nullptr);
    EXPECT_EQ (cache.get (colours, true), mine);
}

TEST (AnalyserStringStrips, APartialBelongsToTheNearestBandOrThroughTheLinkToAHarmonic)
{
    using sorbel::StringBand;
    // Bands: 100 Hz (2 st), 1 kHz (0.5 st), 1.1 kHz (3 st), 5 kHz switched off, 8 kHz at 0.4 %.
    const StringBand bands[5] = { { true, 100.0f, 50.0f, 2.0f }, { true, 1000.0f, -40.0f, 0.5f }, { true, 1100.0f, 30.0f, 3.0f },
                                  { false, 5000.0f, 80.0f, 6.0f }, { true, 8000.0f, 0.4f, 6.0f } };
    struct Case { float f; bool link; int owner; };
    const Case cases[] = {
        { 100.0f, false, 0 },
        { 1000.0f, false, 1 },                          // on band 2's centre: weight 1
        { 1000.0f * std::exp2 (0.45f / 12.0f), false, 2 }, // inside band 2's half semitone, but band 3 weighs more
        { 1000.0f * std::exp2 (-0.6f / 12.0f), false, 2 }, // outside band 2's width
        { 5000.0f, false, -1 },                         // band 4 is off
        { 8000.0f, false, -1 },                         // band 5's amount is below half a percent
        { 301.0f, false, -1 },
        { 301.0f, true, 0 },                            // 6 cents from the 3rd harmonic of 100 Hz
        { 900.0f, true, -1 },                           // 9th harmonic: past the link's reach
        { 200.0f * std::exp2 (2.3f / 12.0f), true, 0 }, // within 2 + 0.35 semitones of the 2nd
        { 200.0f * std::exp2 (2.4f / 12.0f), true, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sorbel::stringOwner (bands, c.f, c.link), c.owner) << c.f << (c.link ? " linked" : "");
}

TEST (AnalyserStringStrips, ActivityRisesWhileListsArriveAndFallsTwoHundredMillisecondsAfterThey)
{
    sorbel::StringActivity activity;
    double t = 1000.0;
    std::int64_t sequence = 0;
    // New lists every frame: one sixteenth per frame up to 1.
    for (int frame = 1; frame <= 20; ++frame)
    {
        sequence += 2;
        t += 16.0;
        EXPECT_FLOAT_EQ (activity.step (sequence, t, false), std::min (1.0f, frame / 16.0f)) << frame;
    }
    // The lists stop: the strings stay while the last change is younger than 200 ms.
    const auto lastChange = t;
    while (t + 16.0 < lastChange + 200.0)
    {
        t += 16.0;
        EXPECT_FLOAT_EQ (activity.step (sequence, t, false), 1.0f) << t - lastChange;
    }
    t = lastChange + 200.0;
    EXPECT_FLOAT_EQ (activity.step (sequence, t, false), 15.0f / 16.0f);
    EXPECT_FLOAT_EQ (activity.step (sequence, t + 16.0, false), 14.0f / 16.0f);

    // Lists arrive again, then the chain is switched off: the strings fade at once.
    activity.step (sequence += 2, t += 16.0, false);
    EXPECT_FLOAT_EQ (activity.get(), 15.0f / 16.0f);
    activity.step (sequence += 2, t += 16.0, true);
    EXPECT_FLOAT_EQ (activity.get(), 14.0f / 16.0f);
}

//==================================================================================================
TEST (AnalyserPhaseTimes, EachPhaseFeedsItsOwnAverage)
{
    sorbel::PhaseTimes<3> times;
    // Phases of 1, 2 and 4 ms, and a fourth mark that has no phase.
    times.start (100.0);
    times.mark (101.0);
    times.mark (103.0);
    times.mark (107.0);
    times.mark (200.0);
    EXPECT_DOUBLE_EQ (times.get (0), 0.05);
    EXPECT_DOUBLE_EQ (times.get (1), 0.1);
    EXPECT_DOUBLE_EQ (times.get (2), 0.2);

    // n passes of the same phases: avg = phase (1 - 0.95^n).
    for (int pass = 2; pass <= 40; ++pass)
    {
        times.start (0.0);
        times.mark (1.0);
        times.mark (3.0);
        times.mark (7.0);
    }
    const auto k = 1.0 - std::pow (0.95, 40);
    EXPECT_NEAR (times.get (0), 1.0 * k, 1e-12);
    EXPECT_NEAR (times.get (1), 2.0 * k, 1e-12);
    EXPECT_NEAR (times.get (2), 4.0 * k, 1e-12);
}
} // namespace
