// Steep, tilt and cut filters at the extremes the parameter ranges allow: ten seconds of
// full-scale noise never give a NaN and the output does not grow.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

struct Extreme
{
    double rate;
    int type;        // band type, or -1 for the low cut and -2 for the high cut
    float frequencyHz;
    float gainDb;    // for cuts: the slope in dB per octave
    float q;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Extreme. The negative types are tested before typeNames is indexed, since -1 and -2 are no
// positions in that table.
void PrintTo (const Extreme& e, std::ostream* os)
{
    *os << (e.type >= 0 ? typeNames[e.type] : (e.type == -1 ? "low cut" : "high cut")) << " at " << e.rate << " Hz: "
        << e.frequencyHz << " Hz, " << e.gainDb << (e.type >= 0 ? " dB" : " dB/oct") << ", q " << e.q;
}

std::vector<Extreme> extremes()
{
    std::vector<Extreme> cases;
    for (const double rate : { 44100.0, 96000.0 })
    {
        for (int type = 0; type < 12; ++type)
            for (const float f : { 20.0f, 48000.0f })
                for (const float g : { -18.0f, 18.0f })
                    for (const float q : { 0.1f, 10.0f })
                        cases.push_back ({ rate, type, f, g, q });

        for (const int cut : { -1, -2 })
            for (const float f : { 20.0f, 48000.0f })
                for (const float slope : { 6.0f, 18.0f, 64.0f, 128.0f })
                    cases.push_back ({ rate, cut, f, slope, 0.0f });
    }
    return cases;
}

class EqStability : public ::testing::TestWithParam<Extreme>
{
};

TEST_P (EqStability, TenSecondsOfFullScaleNoiseStayFiniteAndDoNotGrow)
{
    const auto& e = GetParam();
    auto eq = makeEq (e.rate, 1);
    if (e.type >= 0)
        setOnlyBand (*eq, 0, { e.frequencyHz, e.gainDb, e.q, true, e.type });
    else
        eq->setCutFilter (e.type == -1, e.frequencyHz, (int) e.gainDb, true);

    const int second = (int) e.rate;
    NoiseSource noise (5u);
    juce::AudioBuffer<float> block (1, blockSize);
    double firstSecondEnergy = 0.0, lastSecondEnergy = 0.0;
    float largest = 0.0f;
    bool finite = true;

    // The last block may run past ten seconds, yet both energy windows hold equally many blocks:
    // at 44.1 kHz blocks 87 to 172 and 776 to 861, 86 each.
    for (int done = 0; done < 10 * second; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            block.setSample (0, i, noise.next (1.0f));
        eq->process (block);
        finite = finite && allFinite (block);
        // std::max keeps its first argument when the second is NaN, so the peak alone could miss
        // one; finite is tracked separately and asserted first.
        largest = std::max (largest, block.getMagnitude (0, 0, blockSize));
        for (int i = 0; i < blockSize; ++i)
        {
            const double y = block.getSample (0, i);
            // The reference window is the second second of the run, which keeps the start-up out
            // of the comparison.
            if (done >= second && done < 2 * second)
                firstSecondEnergy += y * y;
            if (done >= 9 * second)
                lastSecondEnergy += y * y;
        }
    }

    ASSERT_TRUE (finite);
    // +18 dB is a gain of 7.9; resonant shelves overshoot a little on noise peaks.
    EXPECT_LT (largest, 40.0f);
    // The factor 1.5 allows about 1.8 dB of spread between two stretches of noise. The small
    // constant lets the strict comparison hold when a cut leaves both windows practically silent.
    EXPECT_LT (lastSecondEnergy, 1.5 * firstSecondEnergy + 1.0e-9);
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique,
// hence "q01" for 0.1. A band reads like PK_44100_20Hz_boost_q01, a cut like
// LowCut_44100_20Hz_6dBoct.
std::string extremeName (const ::testing::TestParamInfo<Extreme>& info)
{
    const auto& e = info.param;
    const std::string what = e.type >= 0 ? typeNames[e.type] : (e.type == -1 ? "LowCut" : "HighCut");
    auto name = what + "_" + std::to_string ((int) e.rate) + "_" + std::to_string ((int) e.frequencyHz) + "Hz_";
    if (e.type >= 0)
        return name + (e.gainDb > 0 ? "boost" : "cut") + (e.q < 1.0f ? "_q01" : "_q10");
    return name + std::to_string ((int) e.gainDb) + "dBoct";
}

INSTANTIATE_TEST_SUITE_P (ExtremeSettings, EqStability, ::testing::ValuesIn (extremes()), extremeName);
} // namespace
