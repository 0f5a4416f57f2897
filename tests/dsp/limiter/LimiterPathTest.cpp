// Engine B through the whole processor: the chain's output holds the limiter's ceiling, and an
// impulse arrives after the latency the processor computes, for every mode and ISP setting.

#include "dsp/limiter/LimiterTestSupport.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"
#include "support/ReferenceTruePeak.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace sorbel;
using namespace sorbel::test;
using namespace sorbel::test::limiter;

constexpr double fs = 48000.0;

class LimiterPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (fs, 512);
        setParameter (processor, pid::dcCut, 0.0f);
    }

    MasteringChainProcessor processor;
};

TEST_F (LimiterPath, ChainOutputHoldsTheCeilingInEveryEngineBMode)
{
    setParameter (processor, pid::limIngain, 12.0f);
    setParameter (processor, pid::limCeil, -1.0f);
    // Measured by the 16x reference (0.05 dB of its own error allowed): the output keeps its band
    // up to 0.5 x fs, where the BS.1770 meter's 4x interpolator over-reads.
    const double allowed = std::pow (10.0, (-1.0 + 0.05) / 20.0);
    const ReferenceTruePeak reference;

    for (const auto& mode : engineBModes())
    {
        SCOPED_TRACE (mode.name);
        setParameter (processor, pid::limMode, static_cast<float> (mode.mode));
        const auto output = processInBlocks (processor, makeNoiseBursts (static_cast<int> (fs), fs), { 512 });
        EXPECT_EQ (internals (processor).limiterCore().mode, mode.mode);
        EXPECT_LE (reference.of (output, 2048), allowed);
    }
}

TEST_F (LimiterPath, ImpulseArrivesAfterTheComputedLatencyForEveryIspSetting)
{
    for (const auto& mode : engineBModes())
        for (const int isp : { 0, 3, 5 })
            for (const int quality : { 0, 4, 8 })
            {
                SCOPED_TRACE (std::string (mode.name) + ", lim_os " + std::to_string (isp) + ", lim_quality "
                              + std::to_string (quality));
                setParameter (processor, pid::limMode, static_cast<float> (mode.mode));
                setParameter (processor, pid::limOs, static_cast<float> (isp));
                setParameter (processor, pid::limQuality, static_cast<float> (quality));
                juce::AudioBuffer<float> silence (2, 4096);
                silence.clear();
                processInBlocks (processor, silence, { 512 });  // the sync applies the settings; the last impulse leaves

                const int latency = processor.computeTotalLatency();
                const int at = 700;
                const auto output = processInBlocks (processor, makeSmoothPulse (2, at + latency + 2048, at, 0.25f), { 512 });
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ (indexOfPeak (output, c) - at, latency) << "channel " << c;
            }
}
} // namespace
