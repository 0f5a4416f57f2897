#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/Signals.h"

#include <functional>

// What a host's reset() and a module's power switch leave behind: nothing of the audio that ran
// before. A render after reset() is the render of a freshly prepared instance, bit for bit; a
// module switched on again starts from silence, not from where it stopped.

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A programme that drives the limiter hard: a full-scale square with noise on top.
juce::AudioBuffer<float> squareProgramme (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (23);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto square = (i / 80) % 2 == 0 ? 0.95f : -0.95f;
        buffer.setSample (0, i, square + 0.05f * (random.nextFloat() * 2.0f - 1.0f));
        buffer.setSample (1, i, -0.7f * square + 0.05f * (random.nextFloat() * 2.0f - 1.0f));
    }
    return buffer;
}



struct Setting { const char* id; float value; };

struct ResetCase
{
    const char* name;
    std::vector<Setting> settings;
};

const ResetCase resetCases[] = {
    { "defaults (every module on, limiter on)", {} },
    { "smooth limiter engine, driven", { { pid::limMode, 3.0f }, { pid::limIngain, 6.0f }, { pid::compThresh, -30.0f } } },
    { "pressure profile, x8 detection, dither", { { pid::limMode, 2.0f }, { pid::limOs, 3.0f }, { pid::limDitherEn, 1.0f } } },
};

void configure (MasteringChainProcessor& processor, const ResetCase& c)
{
    for (const auto& s : c.settings)
        setParameter (processor, s.id, s.value);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

TEST (ChainReset, AfterResetTheSameInputRendersAsInAFreshInstance)
{
    const auto input = squareProgramme (static_cast<int> (sampleRate * 1.0));

    for (const auto& c : resetCases)
    {
        MasteringChainProcessor fresh, used;
        configure (fresh, c);
        configure (used, c);

        const auto first = processInBlocks (used, input, { blockSize });
        used.reset();
        const auto again = processInBlocks (used, input, { blockSize });
        const auto reference = processInBlocks (fresh, input, { blockSize });

        EXPECT_TRUE (bitIdentical (reference, first)) << c.name << ": two fresh renders differ";
        EXPECT_TRUE (bitIdentical (reference, again)) << c.name << ": largest difference after reset "
                                                      << maxDifference (reference, again);
    }
}

TEST (ChainReset, AResetBeforeTheFirstPrepareIsHarmless)
{
    MasteringChainProcessor processor;
    processor.reset();
    processor.prepareToPlay (sampleRate, blockSize);
    const auto output = processInBlocks (processor, squareProgramme (4096), { blockSize });
    EXPECT_GT (output.getMagnitude (0, 4096), 0.1f);
}

//==================================================================================================
// A module switched off during a loud passage and on again during silence must add nothing to
// the silence: whatever its delay lines and rings held when it stopped is gone. One loop over
// every module, so each module's own delays are covered the day they land.
TEST (ModulePower, AModuleSwitchedOnAgainReplaysNothingFromBeforeItStopped)
{
    const auto loud = squareProgramme (static_cast<int> (sampleRate * 0.5));
    juce::AudioBuffer<float> silence (2, static_cast<int> (sampleRate * 0.5));
    silence.clear();

    for (size_t m = 0; m < modulePowerIds.size(); ++m)
    {
        const auto* power = modulePowerIds[m];
        MasteringChainProcessor processor;
        setParameter (processor, pid::dcCut, 0.0f); // its 3 Hz tail would sound in the silence
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        processInBlocks (processor, loud, { blockSize });
        setParameter (processor, power, 0.0f); // off in the middle of the loud passage
        processInBlocks (processor, loud, { blockSize });
        processInBlocks (processor, silence, { blockSize }); // long past the 16-block hold

        setParameter (processor, power, 1.0f);
        const auto after = processInBlocks (processor, silence, { blockSize });

        EXPECT_LT (after.getMagnitude (0, after.getNumSamples()), 1.0e-4f) << power;
    }
}
} // namespace
