// A NaN or infinity arriving from the host: the chain hears it as silence, says so in its
// diagnostic counters, and plays on exactly as if the sample had been 0, whatever is switched on.

#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/Signals.h"

#include <functional>
#include <limits>
#include <string>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int length = 48 * 512;

struct BadSample
{
    int channel, index;
    float value;
};

// One of each kind, each in its own block, the first on channel 0 (the channel that stayed NaN
// for good when the DC cut's blend ran while the cut was off). In blocks of 45 they fall at 10,
// 42, 0 and 35: in a block's runs of 32, of 8 and its last few samples.
const BadSample badSamples[] { { 0, 1000, std::numeric_limits<float>::quiet_NaN() },
                               { 1, 4092, std::numeric_limits<float>::infinity() },
                               { 1, 9000, std::numeric_limits<float>::infinity() },
                               { 0, 17000, -std::numeric_limits<float>::infinity() } };

const int blockSizes[] { 512, 45 };

struct ChainSetting
{
    const char* name;
    std::function<void (MasteringChainProcessor&)> apply;
};

const ChainSetting settings[] {
    { "every module off, master power off, DC cut off",
      [] (MasteringChainProcessor& p) {
          switchOffAllModules (p);
          setParameter (p, pid::masterPower, 0.0f);
          setParameter (p, pid::dcCut, 0.0f);
      } },
    { "every module off, DC cut on",
      [] (MasteringChainProcessor& p) {
          switchOffAllModules (p);
          setParameter (p, pid::dcCut, 1.0f);
      } },
    { "as loaded", [] (MasteringChainProcessor&) {} },
    { "every module on",
      [] (MasteringChainProcessor& p) {
          for (const auto* id : modulePowerIds)
              setParameter (p, id, 1.0f);
          setParameter (p, pid::dcCut, 1.0f);
      } },
};

juce::AudioBuffer<float> render (const ChainSetting& setting, const juce::AudioBuffer<float>& input, int blockSize,
                                 int* nonFiniteInputBlocks = nullptr, int* nonFiniteOutputBlocks = nullptr)
{
    MasteringChainProcessor processor;
    setting.apply (processor);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    auto output = processInBlocks (processor, input, { blockSize });
    if (nonFiniteInputBlocks != nullptr)
        *nonFiniteInputBlocks = processor.getDiagnostics().nonFiniteInputBlocks.load();
    if (nonFiniteOutputBlocks != nullptr)
        *nonFiniteOutputBlocks = processor.getDiagnostics().nonFiniteOutputBlocks.load();
    return output;
}

TEST (NonFiniteInputChain, ABadSampleIsHeardAsSilenceAndCountedWhateverIsSwitchedOn)
{
    const auto programme = makeNoise (2, length, 99u, 0.3f);
    auto silenced = programme, spoiled = programme;
    for (const auto& bad : badSamples)
    {
        silenced.setSample (bad.channel, bad.index, 0.0f);
        spoiled.setSample (bad.channel, bad.index, bad.value);
    }

    for (const int blockSize : blockSizes)
        for (const auto& setting : settings)
        {
            SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
            const auto expected = render (setting, silenced, blockSize);
            int inputBlocks = -1, outputBlocks = -1;
            const auto output = render (setting, spoiled, blockSize, &inputBlocks, &outputBlocks);

            EXPECT_TRUE (allFinite (output)) << setting.name;
            EXPECT_TRUE (bitIdentical (output, expected)) << setting.name << ": largest difference "
                                                          << maxDifference (output, expected);
            EXPECT_EQ (inputBlocks, (int) std::size (badSamples)) << setting.name;
            EXPECT_EQ (outputBlocks, 0) << setting.name;
        }
}
} // namespace
