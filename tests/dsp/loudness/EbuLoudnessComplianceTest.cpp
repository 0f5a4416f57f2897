/*
 * Feeds synthesized stereo test signals to the loudness meter in host-sized blocks and checks its
 * readings against expected values. One suite runs a table of signals at three sample rates: each
 * pass renders a block, processes it, then widens a per-check range that is compared with the
 * tolerances once the signal ends. A second suite follows the sliding momentary reading through a
 * single case and compares it, block by block, with a model computed from running power sums. Both
 * prepare a fresh meter for the rate before the first block.
 */
#include "dsp/loudness/LoudnessMeterState.h"
#include "support/EbuSignals.h"
#include "support/LoudnessReadouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace sorbel;

namespace sorbel::test
{
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the object's raw bytes.
void PrintTo (const LoudnessCase& testCase, std::ostream* out) { *out << testCase.name; }
} // namespace sorbel::test

namespace
{
using namespace sorbel::test;

// 512 does not divide the 100 ms length at the tested rates (4410, 4800 and 9600 samples), so
// readings also fall partway through a loudness block.
constexpr int hostBlock = 512;

const char* nameOf (LoudnessReadout readout)
{
    switch (readout)
    {
        case LoudnessReadout::momentary: return "momentary";
        case LoudnessReadout::shortTerm: return "short-term";
        case LoudnessReadout::integrated: return "integrated";
        case LoudnessReadout::loudnessRange: return "range";
    }
    return "";
}

// The lowest and highest reading over the checked time (one reading for end-of-signal checks).
struct Span
{
    // The infinities are inverted so that the first reading added sets both ends.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add (double value) { low = std::min (low, value); high = std::max (high, value); }
};

std::vector<LoudnessCase> allCases()
{
    auto cases = ebu3341LoudnessCases();
    const auto ranges = ebu3342LoudnessRangeCases();
    cases.insert (cases.end(), ranges.begin(), ranges.end());
    cases.push_back (loudnessCalibrationCase());
    return cases;
}

class EbuLoudnessCompliance : public testing::TestWithParam<std::tuple<LoudnessCase, double>>
{
};

TEST_P (EbuLoudnessCompliance, ReadingsLieWithinTheStandardsTolerances)
{
    const auto& [testCase, rate] = GetParam();
    LoudnessMeterState meter;
    meter.prepare (rate);
    const LoudnessMeterState::TransportGate regardlessOfTransport { 1, false, false, false };

    SegmentedSine signal (testCase.segments, rate);
    std::vector<float> left (hostBlock), right (hostBlock);
    std::vector<Span> spans (testCase.checks.size());

    while (const int n = signal.render (left.data(), right.data(), hostBlock))
    {
        meter.process (left.data(), right.data(), n, regardlessOfTransport);
        for (size_t k = 0; k < testCase.checks.size(); ++k)
        {
            const auto& check = testCase.checks[k];
            // A negative start time marks an end-of-signal check, which is skipped here. Otherwise
            // the reading counts from the first host block that ends at or after the start: with
            // full blocks at 48 kHz, a start of 1 s is first read at sample 48128.
            if (check.fromSeconds >= 0.0 && signal.position() >= std::lround (check.fromSeconds * rate))
                spans[k].add (readLoudness (meter, check.readout));
        }
    }

    for (size_t k = 0; k < testCase.checks.size(); ++k)
    {
        const auto& check = testCase.checks[k];
        if (check.fromSeconds < 0.0)
            spans[k].add (readLoudness (meter, check.readout));
        // The two tolerances are separate, so the allowed range need not be symmetric about the
        // expected value.
        EXPECT_GE (spans[k].low, check.expected - check.below) << nameOf (check.readout);
        EXPECT_LE (spans[k].high, check.expected + check.above) << nameOf (check.readout);
        RecordProperty (nameOf (check.readout), std::to_string (spans[k].low) + " .. " + std::to_string (spans[k].high));
    }
}

// The sliding momentary reading cannot hold case 12's constant -23 LUFS: it stands in for the
// part of the oldest block still inside the window with that block's mean. A model of exactly
// that window, fed with each segment's nominal loudness, predicts the reading after every host
// block; the 1 kHz tone reads up to 0.02 LU off its nominal level across these rates.
class SlidingMomentaryOfCase12 : public testing::TestWithParam<double>
{
};

TEST_P (SlidingMomentaryOfCase12, FollowsTheBlockMeanWindow)
{
    const double rate = GetParam();
    const auto cases = ebu3341LoudnessCases();
    // The match is exact, so the list must hold a case with this very name.
    const auto testCase = *std::find_if (cases.begin(), cases.end(), [] (const LoudnessCase& c) { return c.name == "3341 case 12"; });
    const int block = static_cast<int> (std::lround (rate * 0.1));

    // Nominal power per sample and its running sum.
    std::vector<double> cumulative { 0.0 };
    double seconds = 0.0;
    for (const auto& segment : testCase.segments)
    {
        seconds += segment.seconds;
        // Comparing with the rounded total time, not each segment's own rounded length, keeps
        // rounding errors from adding up over the segments.
        while (static_cast<double> (cumulative.size() - 1) < std::round (seconds * rate))
            cumulative.push_back (cumulative.back() + std::pow (10.0, segment.peakDbfs / 10.0));
    }
    auto modelLufs = [&] (long n)
    {
        const long current = n / block, filled = n - current * block;
        const double oldestMean = (cumulative[static_cast<size_t> ((current - 3) * block)]
                                   - cumulative[static_cast<size_t> ((current - 4) * block)]) / block;
        // Three complete blocks, the filled part of the current one, and the oldest block's mean
        // for the remainder always make four blocks. At 48 kHz and n = 50176, 16576 real samples
        // plus 2624 at the mean give 19200.
        const double window = cumulative[static_cast<size_t> (n)] - cumulative[static_cast<size_t> ((current - 3) * block)]
                            + static_cast<double> (block - filled) * oldestMean;
        return 10.0 * std::log10 (window / (4.0 * block));
    };

    LoudnessMeterState meter;
    meter.prepare (rate);
    SegmentedSine signal (testCase.segments, rate);
    std::vector<float> left (hostBlock), right (hostBlock);
    Span deviation, reading;
    while (const int n = signal.render (left.data(), right.data(), hostBlock))
    {
        meter.process (left.data(), right.data(), n, { 1, false, false, false });
        // The model looks four blocks back, so it needs at least 0.4 s of signal; starting at 1 s
        // keeps its indices from going negative.
        if (signal.position() < std::lround (rate))
            continue;
        reading.add (meter.getMomentaryLiveLufs());
        deviation.add (meter.getMomentaryLiveLufs() - modelLufs (signal.position()));
    }
    EXPECT_GE (deviation.low, -0.03);
    EXPECT_LE (deviation.high, 0.03);
    RecordProperty ("sliding momentary", std::to_string (reading.low) + " .. " + std::to_string (reading.high));
}

INSTANTIATE_TEST_SUITE_P (Rates, SlidingMomentaryOfCase12, testing::Values (44100.0, 48000.0, 96000.0));

std::string caseName (const testing::TestParamInfo<std::tuple<LoudnessCase, double>>& info)
{
    std::string name = std::get<0> (info.param).name + " at " + std::to_string (std::lround (std::get<1> (info.param)));
    // GoogleTest accepts only letters, digits and underscores here: "3341 case 12 at 44100"
    // becomes "3341_case_12_at_44100". The cast is needed because isalnum is undefined for
    // negative char values.
    std::replace_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum (static_cast<unsigned char> (c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P (Cases, EbuLoudnessCompliance,
                          testing::Combine (testing::ValuesIn (allCases()), testing::Values (44100.0, 48000.0, 96000.0)),
                          caseName);
} // namespace
