// The EQ's response functions against what its IIR models do to sine probes: for every band type
// at low, middle and near-Nyquist frequencies, both gain signs and narrow and wide Q, at 44.1, 48
// and 96 kHz, the measured gain of each probe equals computeResponseDb within 0.05 dB.

#include "dsp/eq/EqTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test::eq;

constexpr double truthToleranceDb = 0.05;

struct TruthCase
{
    double rate;
    int model;
    int type;
    float frequencyHz;
    float gainDb;
    float q;
};

void PrintTo (const TruthCase& c, std::ostream* os)
{
    *os << typeNames[c.type] << " model " << c.model << " at " << c.rate << " Hz: " << c.frequencyHz << " Hz "
        << c.gainDb << " dB q " << c.q;
}

std::vector<TruthCase> truthTable()
{
    std::vector<TruthCase> cases;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int type = 0; type < 12; ++type)
            for (const float frequency : { 25.0f, 1000.0f, (float) (0.45 * rate) })
                for (const float gain : { 12.0f, -12.0f })
                    for (const float q : { 0.4f, 6.0f })
                    {
                        cases.push_back ({ rate, 0, type, frequency, gain, q });
                        if (type <= 2)
                            cases.push_back ({ rate, 1, type, frequency, gain, q });
                    }
    return cases;
}

std::vector<double> probesFor (const TruthCase& c)
{
    std::vector<double> probes;
    for (const double f : { 0.5 * c.frequencyHz, 0.8 * c.frequencyHz, (double) c.frequencyHz, 1.25 * c.frequencyHz,
                            2.0 * c.frequencyHz, 40.0, 1000.0, 0.4 * c.rate })
    {
        const auto onGrid = onBin (std::clamp (f, 15.0, 0.42 * c.rate), c.rate);
        if (std::find (probes.begin(), probes.end(), onGrid) == probes.end())
            probes.push_back (onGrid);
    }
    return probes;
}

struct ProbeResult
{
    double frequency, measuredDb, drawnDb;
};

// Runs the tones through band `slot` and returns, per probe, the measured and the drawn level.
std::vector<ProbeResult> measure (const TruthCase& c, int slot, const std::vector<double>& probes)
{
    auto eq = makeEq (c.rate, 1, c.model);
    setOnlyBand (*eq, slot, { c.frequencyHz, c.gainDb, c.q, true, c.type });

    const int settle = (int) c.rate;
    juce::AudioBuffer<float> input (1, settle + analysisLength);
    fillTones (input, probes, c.rate, 0.04);
    auto output = input;
    processInBlocks (*eq, output);

    std::vector<float> frequencies (probes.begin(), probes.end());
    std::vector<float> drawn (probes.size());
    eq->computeResponseDb (frequencies.data(), drawn.data(), (int) probes.size(), c.rate, false, -1);

    std::vector<ProbeResult> results;
    for (size_t p = 0; p < probes.size(); ++p)
    {
        const auto in = binPhasor (input.getReadPointer (0) + settle, probes[p], c.rate);
        const auto out = binPhasor (output.getReadPointer (0) + settle, probes[p], c.rate);
        results.push_back ({ probes[p], toDb (std::abs (out) / std::abs (in)), (double) drawn[p] });
    }
    return results;
}

class EqResponseTruth : public ::testing::TestWithParam<TruthCase>
{
public:
    static void TearDownTestSuite()
    {
        std::cout << "worst |measured - drawn| over the table: " << worstDb << " dB\n";
    }

    static inline double worstDb = 0.0;
};

TEST_P (EqResponseTruth, ProcessedSineProbesMatchTheDrawnResponse)
{
    const auto& c = GetParam();
    for (const auto& r : measure (c, 0, probesFor (c)))
    {
        EXPECT_NEAR (r.measuredDb, r.drawnDb, truthToleranceDb) << "probe " << r.frequency << " Hz";
        worstDb = std::max (worstDb, std::abs (r.measuredDb - r.drawnDb));
    }
}

std::string truthName (const ::testing::TestParamInfo<TruthCase>& info)
{
    const auto& c = info.param;
    auto text = std::string (typeNames[c.type]) + "_m" + std::to_string (c.model) + "_" + std::to_string ((int) c.rate)
              + "_" + std::to_string ((int) c.frequencyHz) + "Hz_" + (c.gainDb > 0 ? "boost" : "cut")
              + (c.q < 1.0f ? "_wide" : "_narrow");
    return text;
}

INSTANTIATE_TEST_SUITE_P (EveryBandType, EqResponseTruth, ::testing::ValuesIn (truthTable()), truthName);

// Bands 3 and 4 are drawn as if designed at four times the rate while the IIR models run them at
// the rate: near Nyquist the drawn curve of those slots is not what is heard. The audio of slot 3
// is that of slot 0, and slot 0's curve is the truth; slot 3's curve departs from it.
TEST (EqResponseTruthSlots, UpperSlotsAreDrawnAtFourTimesTheRateButProcessedAtTheRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const TruthCase c { rate, 0, 0, (float) (0.4 * rate), 12.0f, 2.0f };
        const auto probes = probesFor (c);
        const auto lower = measure (c, 0, probes);
        const auto upper = measure (c, 3, probes);

        double largestDeparture = 0.0;
        for (size_t p = 0; p < probes.size(); ++p)
        {
            EXPECT_NEAR (upper[p].measuredDb, lower[p].measuredDb, 1.0e-3) << rate << " Hz, probe " << probes[p];
            EXPECT_NEAR (upper[p].measuredDb, lower[p].drawnDb, truthToleranceDb) << rate << " Hz, probe " << probes[p];
            largestDeparture = std::max (largestDeparture, std::abs (upper[p].drawnDb - upper[p].measuredDb));
        }
        EXPECT_GT (largestDeparture, 1.0) << "slot 3's curve should show the 4x design near Nyquist at " << rate;
    }
}
} // namespace
