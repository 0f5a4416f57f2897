// The same input, settings and automation give the same output bit for bit however fast the host
// renders: flat out offline, offline with the host pausing between blocks, and in real time. Every
// module runs alone in each of its models and modes while one of its controls moves every block.

#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/Signals.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocks = 48;

struct Fixed
{
    const char* id;
    float value;
};

struct Row
{
    std::string name;
    const char* power;             // the module's power switch; every other module is off
    std::vector<Fixed> settings;   // the mode under test and what makes the module work
    const char* automated;         // moved every block from `from` to `to`
    float from, to;
};

std::vector<Row> rows()
{
    std::vector<Row> all;

    static const char* const eqModels[] { "NATURAL", "DIGITAL", "AN SOFT", "AN EDGE", "LINEAR", "PARTIAL S1",
                                          "PARTIAL S2", "PARTIAL S3", "PARTIAL S1 L", "PARTIAL S2 L",
                                          "PARTIAL S3 L", "PARTIAL F", "PARTIAL F L" };
    for (int model = 0; model < 13; ++model)
        for (bool hq : { false, true })
            if (! hq || model < 4)
                all.push_back ({ std::string ("EQ ") + eqModels[model] + (hq ? " HQ" : ""), pid::eqPower,
                                 { { pid::eqModel, (float) model }, { pid::eqHq, hq ? 1.0f : 0.0f }, { pid::eqGain[0], 3.0f } },
                                 pid::eqGain[2], -9.0f, 9.0f });

    for (bool hq : { false, true })
        all.push_back ({ hq ? "compressor HQ" : "compressor", pid::compPower, { { pid::compHq, hq ? 1.0f : 0.0f } },
                         pid::compThresh, -45.0f, -10.0f });

    for (int os = 0; os < 6; ++os)
        all.push_back ({ "saturator sat_os " + std::to_string (os), pid::satPower,
                         { { pid::satOs, (float) os }, { pid::satSag, 0.6f } }, pid::satDrive, 2.0f, 8.0f });

    for (int phase = 0; phase < 3; ++phase)
        for (bool hq : { false, true })
            all.push_back ({ "de-esser phase " + std::to_string (phase) + (hq ? " HQ" : ""), pid::dePower,
                             { { pid::deEn, 1.0f }, { pid::dePhase, (float) phase }, { pid::deHq, hq ? 1.0f : 0.0f } },
                             pid::deThresh, -55.0f, -20.0f });

    for (int mode = 0; mode < 4; ++mode)
        all.push_back ({ "width mono mode " + std::to_string (mode), pid::widePower,
                         { { pid::wideMfMode, (float) mode }, { pid::wideMonoEn, 1.0f }, { pid::wideMono, 0.6f } },
                         pid::wideAmt, 0.5f, 1.8f });
    for (int mode = 1; mode < 6; ++mode)
        all.push_back ({ "width partial mode " + std::to_string (mode), pid::widePower,
                         { { pid::wideSsMode, (float) mode }, { pid::widePartialAdd, 0.7f } }, pid::wideAmt, 0.5f, 1.8f });

    for (int mode = 1; mode < 5; ++mode)
        all.push_back ({ "limiter mode " + std::to_string (mode), pid::limPower, { { pid::limMode, (float) mode } },
                         pid::limIngain, 0.0f, 12.0f });

    return all;
}

enum class Speed { flatOut, pausing, realtime };

juce::AudioBuffer<float> render (const Row& row, const juce::AudioBuffer<float>& input, Speed speed)
{
    MasteringChainProcessor processor;
    switchOffAllModules (processor);
    setParameter (processor, row.power, 1.0f);
    // The limiter's playback and render quality alike, so real time has no reason to differ.
    setParameter (processor, pid::limQuality, 4.0f);
    for (const auto& s : row.settings)
        setParameter (processor, s.id, s.value);
    setParameter (processor, row.automated, row.from);

    processor.setNonRealtime (speed != Speed::realtime);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int k = 0; k < blocks; ++k)
    {
        // The move runs over the middle half of the render.
        const auto t = juce::jlimit (0.0f, 1.0f, (float) (k - blocks / 4) / (float) (blocks / 2));
        setParameter (processor, row.automated, row.from + t * (row.to - row.from));

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, k * blockSize, blockSize);
        processor.processBlock (block, midi);

        if (speed == Speed::pausing)
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }
    return output;
}

TEST (RenderSpeedDeterminism, EveryModuleAndModeRendersTheSameWhateverTheSpeed)
{
    const auto input = makeNoise (2, blocks * blockSize, 5150u, 0.4f);

    for (const auto& row : rows())
    {
        const auto flatOut = render (row, input, Speed::flatOut);
        ASSERT_TRUE (allFinite (flatOut)) << row.name;
        EXPECT_TRUE (bitIdentical (render (row, input, Speed::pausing), flatOut)) << row.name << ", offline with pauses";
        EXPECT_TRUE (bitIdentical (render (row, input, Speed::realtime), flatOut)) << row.name << ", real time";
    }
}
} // namespace
