/*
 * Plays synthetic loudness and true-peak signals through a real processor with its modules
 * switched off, and checks the meter readings against each case's tolerances at three sample
 * rates. Each test builds a fresh processor, feeds processBlock at most 512 samples at a time and
 * reads getMeters() between blocks. Loudness cases keep the lowest and highest reading of a time
 * span, or one reading at the end; peak cases keep the highest block value.
 */
#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/EbuSignals.h"
#include "support/LoudnessReadouts.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr int hostBlock = 512;

std::unique_ptr<MasteringChainProcessor> processorWithEveryModuleOff (double rate)
{
    auto processor = std::make_unique<MasteringChainProcessor>();
    switchOffAllModules (*processor);
    processor->getStoredUiSettings().uiViewState[ViewElement::loudnessMeasurementMode] = 1; // measure regardless of the transport
    // prepareToPlay does not store the rate and block size in the JUCE base class, so they are set
    // first, as a host wrapper does.
    processor->setRateAndBufferSizeDetails (rate, hostBlock);
    processor->prepareToPlay (rate, hostBlock);
    return processor;
}

std::vector<LoudnessCase> allCases()
{
    auto cases = ebu3341LoudnessCases();
    const auto ranges = ebu3342LoudnessRangeCases();
    cases.insert (cases.end(), ranges.begin(), ranges.end());
    return cases;
}

// The processor's own readings, with the whole block driver in front of the measurement.
class ProcessorLoudnessCompliance : public testing::TestWithParam<std::tuple<LoudnessCase, double>>
{
};

TEST_P (ProcessorLoudnessCompliance, ReadingsLieWithinTheStandardsTolerances)
{
    const auto& [testCase, rate] = GetParam();
    auto processor = processorWithEveryModuleOff (rate);

    SegmentedSine signal (testCase.segments, rate);
    juce::AudioBuffer<float> block (2, hostBlock);
    juce::MidiBuffer midi;
    // Each span starts inverted, so the first reading taken replaces both its minimum and its
    // maximum.
    std::vector<std::pair<double, double>> spans (testCase.checks.size(), { 1.0e9, -1.0e9 });

    // render returns the number of samples written and the loop ends at zero. A short last block
    // is passed on as a buffer of n samples that refers to the same memory.
    while (const int n = signal.render (block.getWritePointer (0), block.getWritePointer (1), hostBlock))
    {
        juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), 2, n);
        processor->processBlock (piece, midi);

        // A check with a start time is read after each block that ends at or past it. For 3 s at
        // 48000 Hz the limit is 144000 samples, so with full blocks the first reading follows
        // block 282, at sample 144384.
        for (size_t k = 0; k < testCase.checks.size(); ++k)
            if (testCase.checks[k].fromSeconds >= 0.0 && signal.position() >= std::lround (testCase.checks[k].fromSeconds * rate))
            {
                const auto value = readLoudness (processor->getMeters().loudness, testCase.checks[k].readout);
                spans[k] = { std::min (spans[k].first, value), std::max (spans[k].second, value) };
            }
    }

    for (size_t k = 0; k < testCase.checks.size(); ++k)
    {
        const auto& check = testCase.checks[k];
        // A negative start time asks for a single reading once the signal has ended, so both ends
        // of the span get the same value.
        if (check.fromSeconds < 0.0)
            spans[k] = { readLoudness (processor->getMeters().loudness, check.readout), readLoudness (processor->getMeters().loudness, check.readout) };
        EXPECT_GE (spans[k].first, check.expected - check.below);
        EXPECT_LE (spans[k].second, check.expected + check.above);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, ProcessorLoudnessCompliance,
                          testing::Combine (testing::ValuesIn (allCases()), testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& testInfo)
                          {
                              // GoogleTest allows only letters, digits and underscores in these
                              // names, so other characters are dropped and the rate is added to
                              // tell the three runs apart: "Case 3-1" at 48000 Hz becomes
                              // "Case31_48000".
                              return juce::String (std::get<0> (testInfo.param).name).retainCharacters (
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString()
                                     + "_" + std::to_string (static_cast<int> (std::get<1> (testInfo.param)));
                          });

// The true-peak readout is the output stage's 4x oversampled peak of the block.
class ProcessorTruePeakCompliance : public testing::TestWithParam<std::tuple<TruePeakCase, double>>
{
};

TEST_P (ProcessorTruePeakCompliance, TheReadoutLiesWithinTheStandardsTolerance)
{
    const auto& [testCase, rate] = GetParam();
    auto processor = processorWithEveryModuleOff (rate);
    setParameter (*processor, pid::dcCut, 0.0f);
    // Prepared again so that preparation runs with the changed parameter. The announced maximum is
    // now 1024 samples, while the blocks below stay at 512 or fewer.
    processor->prepareToPlay (rate, hostBlock * 2);

    auto signal = renderTruePeakCase (testCase, rate);
    juce::MidiBuffer midi;
    float highest = -100.0f;

    for (int offset = 0; offset < signal.getNumSamples(); offset += hostBlock)
    {
        // The piece refers to the signal's own memory from offset on, so processing overwrites the
        // signal in place. A signal of 1000 samples would be cut into 512 and 488.
        juce::AudioBuffer<float> piece (signal.getArrayOfWritePointers(), 2, offset,
                                        juce::jmin (hostBlock, signal.getNumSamples() - offset));
        processor->processBlock (piece, midi);
        highest = juce::jmax (highest, processor->getMeters().output.postGainPeakDb.load());
    }

    EXPECT_GE (highest, testCase.expectedDbtp - testCase.below) << testCase.name;
    EXPECT_LE (highest, testCase.expectedDbtp + testCase.above) << testCase.name;
    RecordProperty ("dBTP", std::to_string (highest));
}

INSTANTIATE_TEST_SUITE_P (Cases, ProcessorTruePeakCompliance,
                          testing::Combine (testing::ValuesIn (ebu3341TruePeakCases()), testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& testInfo)
                          {
                              return juce::String (std::get<0> (testInfo.param).name).retainCharacters (
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString()
                                     + "_" + std::to_string (static_cast<int> (std::get<1> (testInfo.param)));
                          });
} // namespace
