// The two de-esser units in the chain: latency reported and delivered, the units in series,
// listen routing and the audio thread's allocations.

#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/Signals.h"

#include <cmath>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Only the de-esser runs; DC cut off, so the chain adds nothing of its own.
void deEsserOnly (MasteringChainProcessor& processor)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::dePower, 1.0f);
    setParameter (processor, pid::dcCut, 0.0f);
    setParameter (processor, pid::deThresh, 0.0f);
    setParameter (processor, pid::de2Thresh, 0.0f);
}

void prepare (MasteringChainProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

// A stereo tone in quadrature: a linked detector reads its RMS level without ripple.
juce::AudioBuffer<float> quadratureTone (int numSamples, double frequencyHz, double rmsDb)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const auto amplitude = std::sqrt (2.0) * std::pow (10.0, rmsDb / 20.0);
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, static_cast<float> (amplitude * std::sin (w * i)));
        buffer.setSample (1, i, static_cast<float> (amplitude * std::cos (w * i)));
    }
    return buffer;
}

// Level in dB of one frequency in [from, from + length) of channel 0 (single-bin DFT).
double toneLevelDb (const juce::AudioBuffer<float>& buffer, double frequencyHz, int from, int length)
{
    double re = 0.0, im = 0.0;
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    for (int i = 0; i < length; ++i)
    {
        re += buffer.getSample (0, from + i) * std::cos (w * i);
        im -= buffer.getSample (0, from + i) * std::sin (w * i);
    }
    return 20.0 * std::log10 (2.0 * std::hypot (re, im) / length);
}

//==================================================================================================
// Latency: HQ adds the oversampler's 49 samples, LIN 256 (128 with HQ); the host is told the
// sum and an impulse arrives exactly then, with the units on, idle, or the module off.
struct LatencyCase
{
    const char* name;
    float phase1, hq1, phase2, hq2;
    int expected;
};

const LatencyCase latencyCases[] = {
    { "NatNat", 1, 0, 1, 0, 0 },
    { "Hq", 1, 1, 1, 0, 49 },
    { "Lin", 2, 0, 1, 0, 256 },
    { "LinHq", 2, 1, 1, 0, 49 + 128 },
    { "HqThenLin", 1, 1, 2, 0, 49 + 256 },
    { "BothLinHq", 2, 1, 2, 1, 2 * (49 + 128) },
};

enum class UnitState { on, idle, off };

class DeEsserLatency : public ::testing::TestWithParam<std::tuple<LatencyCase, UnitState>> {};

TEST_P (DeEsserLatency, ImpulseArrivesExactlyAtTheReportedLatency)
{
    const auto [c, state] = GetParam();
    MasteringChainProcessor processor;
    deEsserOnly (processor);
    setParameter (processor, pid::dePhase, c.phase1);
    setParameter (processor, pid::deHq, c.hq1);
    setParameter (processor, pid::de2Phase, c.phase2);
    setParameter (processor, pid::de2Hq, c.hq2);
    if (state == UnitState::idle)
    {
        setParameter (processor, pid::deEn, 0.0f);
        setParameter (processor, pid::de2En, 0.0f);
    }
    if (state == UnitState::off)
        setParameter (processor, pid::dePower, 0.0f);
    prepare (processor);

    const auto expected = state == UnitState::off ? 0 : c.expected;
    EXPECT_EQ (processor.getLatencySamples(), expected);

    const int at = 3000;
    const auto output = processInBlocks (processor, makeImpulse (2, 8192, at, 0.5f), { blockSize });
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (indexOfPeak (output, ch) - at, expected) << "channel " << ch;
        EXPECT_GT (output.getSample (ch, at + expected), 0.45f) << "channel " << ch; // HQ spreads it a little
    }
}

INSTANTIATE_TEST_SUITE_P (Units, DeEsserLatency,
                          ::testing::Combine (::testing::ValuesIn (latencyCases),
                                              ::testing::Values (UnitState::on, UnitState::idle, UnitState::off)),
                          [] (const auto& p)
                          {
                              const auto state = std::get<1> (p.param);
                              return std::string (std::get<0> (p.param).name)
                                     + (state == UnitState::on ? "On" : state == UnitState::idle ? "Idle" : "Off");
                          });

// Switching HQ on while playing: one dip block later the unit runs oversampled, the next sync
// posts the new total and the message thread tells the host.
TEST (DeEsserChain, HqSwitchedWhilePlayingReachesTheHost)
{
    MasteringChainProcessor processor;
    deEsserOnly (processor);
    prepare (processor);
    ASSERT_EQ (processor.getLatencySamples(), 0);

    setParameter (processor, pid::deHq, 1.0f);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    processInBlocks (processor, silence, { blockSize });
    processInBlocks (processor, silence, { blockSize });
    processInBlocks (processor, silence, { blockSize });
    pumpMessages (50);

    EXPECT_EQ (processor.getLatencySamples(), 49);
    const int at = 3000;
    const auto output = processInBlocks (processor, makeImpulse (2, 8192, at, 0.5f), { blockSize });
    EXPECT_EQ (indexOfPeak (output, 0) - at, 49);
}

//==================================================================================================
// The units run one after the other: a tone 12 dB over both thresholds at ratio 4 loses 9 dB in
// unit 1 and, now 3 dB over, 2.25 dB more in unit 2.
TEST (DeEsserChain, TwoUnitsOnOneBandActInSeries)
{
    struct Case { float unit1, unit2; double expectedDb; };
    for (const auto& c : { Case { 1, 1, -11.25 }, Case { 1, 0, -9.0 }, Case { 0, 1, -9.0 }, Case { 0, 0, 0.0 } })
    {
        MasteringChainProcessor processor;
        deEsserOnly (processor);
        for (const auto* id : { pid::deThresh, pid::de2Thresh })
            setParameter (processor, id, -30.0f);
        for (const auto* id : { pid::deRatio, pid::de2Ratio })
            setParameter (processor, id, 4.0f);
        for (const auto* id : { pid::deFreq, pid::de2Freq })
            setParameter (processor, id, 7000.0f);
        for (const auto* id : { pid::deBw, pid::de2Bw })
            setParameter (processor, id, 1.0f);
        setParameter (processor, pid::deEn, c.unit1);
        setParameter (processor, pid::de2En, c.unit2);
        prepare (processor);

        const auto input = quadratureTone (48000, 7000.0, -18.0);
        const auto output = processInBlocks (processor, input, { blockSize });
        EXPECT_NEAR (toneLevelDb (output, 7000.0, 36000, 12000) - toneLevelDb (input, 7000.0, 36000, 12000), c.expectedDb, 0.02)
            << "unit 1 " << c.unit1 << ", unit 2 " << c.unit2;
    }
}

// Each unit watches its own band: switching one off leaves the other's reduction as it was.
TEST (DeEsserChain, TwoUnitsOnTwoBandsActIndependently)
{
    struct Case { float unit1, unit2; double high, low; };
    for (const auto& c : { Case { 1, 1, -9.0, -9.0 }, Case { 1, 0, -9.0, 0.0 }, Case { 0, 1, 0.0, -9.0 } })
    {
        MasteringChainProcessor processor;
        deEsserOnly (processor);
        for (const auto* id : { pid::deThresh, pid::de2Thresh })
            setParameter (processor, id, -30.0f);
        for (const auto* id : { pid::deRatio, pid::de2Ratio })
            setParameter (processor, id, 4.0f);
        for (const auto* id : { pid::deBw, pid::de2Bw })
            setParameter (processor, id, 0.1f);
        setParameter (processor, pid::deFreq, 8000.0f);
        setParameter (processor, pid::de2Freq, 1000.0f);
        setParameter (processor, pid::deEn, c.unit1);
        setParameter (processor, pid::de2En, c.unit2);
        prepare (processor);

        auto input = quadratureTone (48000, 8000.0, -18.0);
        const auto low = quadratureTone (48000, 1000.0, -18.0);
        for (int ch = 0; ch < 2; ++ch)
            input.addFrom (ch, 0, low, ch, 0, input.getNumSamples());

        const auto output = processInBlocks (processor, input, { blockSize });
        EXPECT_NEAR (toneLevelDb (output, 8000.0, 36000, 12000) - toneLevelDb (input, 8000.0, 36000, 12000), c.high, 0.15);
        EXPECT_NEAR (toneLevelDb (output, 1000.0, 36000, 12000) - toneLevelDb (input, 1000.0, 36000, 12000), c.low, 0.15);
    }
}

//==================================================================================================
// With a unit's listen on, the chain's output is that unit's detected band: the input through
// the band-pass the unit designs, written out here with JUCE's own filter.
TEST (DeEsserChain, ListenPlaysTheListenedUnitsBand)
{
    struct Case { int unit; float frequency, bandwidth; };
    for (const auto& c : { Case { 0, 7000.0f, 1.0f }, Case { 1, 3000.0f, 2.0f } })
    {
        MasteringChainProcessor processor;
        deEsserOnly (processor);
        setParameter (processor, pid::deFreq, 7000.0f);
        setParameter (processor, pid::deBw, 1.0f);
        setParameter (processor, pid::de2Freq, 3000.0f);
        setParameter (processor, pid::de2Bw, 2.0f);
        setParameter (processor, pid::deListen, 1.0f);
        processor.getListenRequests().deEsserListenUnit.store (c.unit);
        prepare (processor);

        const auto input = makeNoise (2, 16 * blockSize, 11u, 0.2f);
        const auto output = processInBlocks (processor, input, { blockSize });

        const auto q = juce::jlimit (0.5f, 8.0f, 1.0f / (2.0f * std::sinh (0.3466f * c.bandwidth)));
        juce::dsp::IIR::Filter<float> band (juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, c.frequency, q));
        float worst = 0.0f;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto expected = band.processSample (input.getSample (0, i));
            if (i >= 1024) // after the 8 ms listen crossfade
                worst = juce::jmax (worst, std::abs (output.getSample (0, i) - expected));
        }
        EXPECT_LE (worst, 1.0e-5f) << "unit " << c.unit + 1;
    }
}

// Oversampled, the listen signal keeps the unit's latency and the band's frequency: a tone at
// the centre sounds as loud as it is and lines up with the same unit's listen without HQ.
TEST (DeEsserChain, ListenWithHqIsTheSameBandDelayedByTheOversampler)
{
    juce::AudioBuffer<float> outputs[2];
    int latencies[2] {};
    const auto input = quadratureTone (16 * blockSize, 7000.0, -20.0);

    for (int hq = 0; hq < 2; ++hq)
    {
        MasteringChainProcessor processor;
        deEsserOnly (processor);
        setParameter (processor, pid::deHq, static_cast<float> (hq));
        setParameter (processor, pid::deBw, 1.0f);
        setParameter (processor, pid::deListen, 1.0f);
        prepare (processor);
        latencies[hq] = processor.getLatencySamples();
        outputs[hq] = processInBlocks (processor, input, { blockSize });
    }

    ASSERT_EQ (latencies[1] - latencies[0], 49);
    const int from = 4096, length = 4096;
    EXPECT_NEAR (toneLevelDb (outputs[1], 7000.0, from, length), toneLevelDb (input, 7000.0, from, length), 0.05);
    float worst = 0.0f;
    for (int i = from; i < from + length; ++i)
        worst = juce::jmax (worst, std::abs (outputs[1].getSample (0, i) - outputs[0].getSample (0, i - 49)));
    EXPECT_LE (worst, 0.01f * 0.1f * std::sqrt (2.0f)) << "within 1 % of the tone's amplitude";
}

//==================================================================================================
// Both units running in their heaviest paths while parameters move: the audio thread allocates
// nothing (JUCE's buffers allocate with malloc, which the counter sees).
TEST (DeEsserChain, SteadyStateBlocksAllocateNothingWhileParametersMove)
{
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    {
        ScopedAllocationCount probe;
        juce::AudioBuffer<float> buffer (2, 64);
        volatile float* const sink = buffer.getWritePointer (1);
        sink[0] = 1.0f;
        EXPECT_GT (probe.count(), 0u) << "the counter must see JUCE's malloc";
    }
#endif

    MasteringChainProcessor processor;
    deEsserOnly (processor);
    setParameter (processor, pid::limPower, 1.0f);
    setParameter (processor, pid::deMode, 5.0f);   // SP ADAPT
    setParameter (processor, pid::deHq, 1.0f);
    setParameter (processor, pid::de2Mode, 2.0f);  // PEAK 48
    setParameter (processor, pid::de2Phase, 2.0f); // LIN
    setParameter (processor, pid::deThresh, -40.0f);
    setParameter (processor, pid::de2Thresh, -40.0f);
    setParameter (processor, pid::deListen, 1.0f);
    prepare (processor);

    const auto input = makeNoise (2, blockSize, 9u, 0.5f);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        auto block = input;
        processor.processBlock (block, midi);
    }

    struct Move { const char* id; float low, high; };
    const Move moves[] = {
        { pid::deFreq, 2000.0f, 12000.0f }, { pid::de2Freq, 2000.0f, 12000.0f }, { pid::deBw, 0.1f, 4.0f },
        { pid::de2Bw, 0.1f, 4.0f },         { pid::deThresh, -50.0f, -10.0f },   { pid::de2Ratio, 1.0f, 20.0f },
        { pid::deTransient, 0.0f, 1.0f },   { pid::de2Weight, -100.0f, 100.0f }, { pid::deMode, 0.0f, 8.0f },
        { pid::de2Mode, 0.0f, 8.0f },       { pid::dePhase, 0.0f, 2.0f },        { pid::de2Hq, 0.0f, 1.0f },
        { pid::deLink, 0.0f, 1.0f },        { pid::de2En, 0.0f, 1.0f },          { pid::deWmode, 0.0f, 1.0f },
    };

    juce::Random random (3);
    std::vector<juce::AudioBuffer<float>> blocks (300, input);
    std::size_t allocations = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        // Parameters move between blocks, as automation would (notifying, so the sync sees them).
        const auto& move = moves[b % std::size (moves)];
        setParameter (processor, move.id, move.low + (move.high - move.low) * random.nextFloat());
        processor.getListenRequests().deEsserListenUnit.store (static_cast<int> ((b / 50) % 2));

        ScopedAllocationCount counter;
        processor.processBlock (blocks[b], midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (allFinite (blocks.back()));
}
} // namespace
