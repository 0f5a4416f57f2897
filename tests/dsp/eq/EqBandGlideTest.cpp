// Band moves glide: every block the applied frequency, gain and Q cover 1 - e^(-n / (0.035 fs)) of
// what remains to the target (a 35 ms time constant whatever the block size), snap to it once a
// step is under 1 Hz / 0.001 dB / 0.001, and the filters are redesigned at most once per block,
// and not at all once nothing moves.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;
constexpr double timeConstantSamples = 0.035 * rate;

TEST (EqBandGlide, CoversTheDistanceWithA35msTimeConstantAndDesignsAtMostOncePerBlock)
{
    for (const int block : { 512, 128, 37 })
    {
        SCOPED_TRACE (block);
        auto eq = makeEq (rate, 2, 0);
        setOnlyBand (*eq, 2, { 100.0f, 6.0f, 0.7f, true, 0 });
        auto buffer = makeNoise (2, block, 3u, 0.25f);
        eq->process (buffer);

        const EqBandSettings from { 100.0f, 6.0f, 0.7f, true, 0 }, to { 10000.0f, -6.0f, 2.0f, true, 0 };
        eq->setBand (2, to.frequencyHz, to.gainDb, to.q, to.enabled, to.type);

        bool snapped = false;
        int blocks = 0;
        for (int m = 1; m < 4000 && ! snapped; ++m)
        {
            const auto designsBefore = eq->bandDesignCount;
            eq->process (buffer);
            const auto designs = eq->bandDesignCount - designsBefore;
            const auto& applied = eq->appliedBands[2];
            snapped = applied.frequencyHz == to.frequencyHz && applied.gainDb == to.gainDb && applied.q == to.q;
            ASSERT_EQ (designs, 1u) << "block " << m << ": the band moved, one design";

            if (! snapped)
            {
                const double remaining = std::exp (-(double) m * block / timeConstantSamples);
                EXPECT_NEAR (applied.frequencyHz, to.frequencyHz + (from.frequencyHz - to.frequencyHz) * remaining, 0.02 + 1.0e-4 * applied.frequencyHz) << m;
                EXPECT_NEAR (applied.gainDb, to.gainDb + (from.gainDb - to.gainDb) * remaining, 1.0e-4) << m;
                EXPECT_NEAR (applied.q, to.q + (from.q - to.q) * remaining, 1.0e-5) << m;
            }
            blocks = m;
        }
        ASSERT_TRUE (snapped);

        // The gain decides the snap (12 dB against 0.001, beside 9900 Hz against 1 and 1.3 against
        // 0.001): the block whose step k 12 e^(-(m - 1) n / tau) is at most 0.001 dB snaps.
        const double k = 1.0 - std::exp (-(double) block / timeConstantSamples);
        const double expectedBlocks = std::ceil (std::log (12.0 * k / 0.001) * timeConstantSamples / block) + 1.0;
        EXPECT_NEAR (blocks, expectedBlocks, 1.0);

        const auto designsBefore = eq->bandDesignCount;
        for (int m = 0; m < 5; ++m)
            eq->process (buffer);
        EXPECT_EQ (eq->bandDesignCount, designsBefore) << "nothing moves, nothing is designed";
    }
}

TEST (EqBandGlide, TheToneUnderABoostRisesAtTheGlidesRate)
{
    // A peak at the tone's frequency: the tone's gain in dB is the band's applied gain.
    constexpr int block = 512;
    const double f = 1000.0;
    auto eq = makeEq (rate, 1, 1);
    setOnlyBand (*eq, 2, { (float) f, 0.0f, 0.7f, true, 0 });
    auto input = makeSine (1, 40 * block, f, rate, 0.25f);
    const auto output = runWithChange (*eq, input, block, 4, [f] (EqStage& e) { e.setBand (2, (float) f, 12.0f, 0.7f, true, 0); });

    for (int m = 1; m <= 12; ++m)
    {
        const int start = (3 + m) * block;
        const double measured = 20.0 * std::log10 (sineAmplitude (output.getReadPointer (0) + start, block, f, rate)
                                                    / sineAmplitude (input.getReadPointer (0) + start, block, f, rate));
        const double expected = 12.0 * (1.0 - std::exp (-(double) m * block / timeConstantSamples));
        EXPECT_NEAR (measured, expected, 0.35) << "block " << m << " after the change";
    }
}
} // namespace
