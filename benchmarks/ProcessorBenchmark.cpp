// The whole chain: MasteringChainProcessor::processBlock per stereo frame at 48 kHz in 512-sample
// host blocks, on uncorrelated white noise at +-0.3. The processor needs JUCE's message manager for
// its asynchronous latency report. Timed in real time (wall clock): with the EQ's helper thread a
// block's channel 1 runs on another core, and what the host cares about is when the block is done.
// "cpu_seconds_per_audio_second" is then the share of one core's real time the block takes.
//
//   chain:0 modulesOff - every module's power off: the block driver alone (DC cut, input gain,
//                        input and output meters, loudness, the output stage's true-peak
//                        measurement, analysis feeds)
//   chain:1 defaults   - every module at its default (on where the default is on): EQ NATURAL,
//                        limiter STANDARD; neither posts to the helper, so helper on and off
//                        should measure alike
//   chain:2 partial    - the defaults with the EQ in PARTIAL F and the limiter in SMOOTH: the two
//                        owners of the helper thread, each handing it channel 1
//   chain:3 compressor - every module off but the compressor, at the open peers' settings
//                        (-18 dB, 2:1, 10/100 ms, 6 dB knee): the host run's compressor row
//   chain:4 eqLinear   - every module off but the EQ, in LINEAR with the open peers' five bands
//                        (the host run's eq-linear row)
//   chain:5 limiter    - every module off but the limiter, STANDARD at the open peer's settings
//                        (+6 dB into -0.3 dB, 60 ms release): the host run's limiter row
//   chain:6 eqNatural  - every module off but the EQ, in NATURAL with the open peers' five bands
//                        (the host run's eq-natural row)
//   helper:0/1         - the EQ thread setting "off" / "auto" (the helper runs), set before prepare
//
// ChainProcessBlockPaced runs the same chains at a host's pace: one block every 10.67 ms, the
// thread asleep until each block's deadline (the caches go cold in between, as they do in a host),
// each block's time the thread's CPU time inside processBlock. "cpu_percent_of_a_core" is that
// time over the audio's duration: the figure a host's meter shows. A fixed number of blocks
// (5 s of audio); take the median of --benchmark_repetitions.
//
// ChainSilenceBlockPaced is the paced row with a silent input (every sample +0.0), as a host feeds
// a plug-in while its transport stands: the stages whose filters rest on silence leave their
// passes out.

#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include "BenchmarkSupport.h"
#include "peer/PeerSettings.h"

#include <juce_events/juce_events.h>

#include <algorithm>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void setRaw (MasteringChainProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Sets the chain of the table above and prepares the processor for 48 kHz / 512.
void setUpChain (MasteringChainProcessor& processor, int64_t chain, bool helper)
{
    // In memory only: the setting's file belongs to the user.
    processor.getDiagnostics().eqThreadMode.store (helper ? 0 : 2);

    if (chain == 0 || chain >= 3)
        for (const auto* id : sorbel::modulePowerIds)
            setRaw (processor, id, 0.0f);
    if (chain == 3)
    {
        namespace c = sorbel::bench::peers::compressor;
        setRaw (processor, sorbel::pid::compPower, 1.0f);
        setRaw (processor, sorbel::pid::compThresh, c::thresholdDb);
        setRaw (processor, sorbel::pid::compRatio, c::ratio);
        setRaw (processor, sorbel::pid::compAttack, c::attackMs);
        setRaw (processor, sorbel::pid::compRelease, c::releaseMs);
        setRaw (processor, sorbel::pid::compKnee, c::kneeDb);
    }
    if (chain == 4 || chain == 6)
    {
        namespace e = sorbel::bench::peers::eq;
        setRaw (processor, sorbel::pid::eqPower, 1.0f);
        setRaw (processor, sorbel::pid::eqModel, chain == 4 ? 4.0f : 0.0f);
        for (int b = 0; b < e::numBands; ++b)
        {
            setRaw (processor, sorbel::pid::eqEn[b], 1.0f);
            setRaw (processor, sorbel::pid::eqType[b], (float) e::bands[b].sorbelType);
            setRaw (processor, sorbel::pid::eqFreq[b], e::bands[b].frequencyHz);
            setRaw (processor, sorbel::pid::eqGain[b], e::bands[b].gainDb);
            setRaw (processor, sorbel::pid::eqQ[b], e::bands[b].q);
        }
    }
    if (chain == 5)
    {
        namespace l = sorbel::bench::peers::limiter;
        setRaw (processor, sorbel::pid::limPower, 1.0f);
        setRaw (processor, sorbel::pid::limIngain, l::inputGainDb);
        setRaw (processor, sorbel::pid::limCeil, l::ceilingDb);
        setRaw (processor, sorbel::pid::limRelease, l::releaseMs);
    }
    if (chain == 2)
    {
        setRaw (processor, sorbel::pid::eqModel, 11.0f);
        setRaw (processor, sorbel::pid::eqPamt[1], -50.0f);
        setRaw (processor, sorbel::pid::eqPamt[3], 40.0f);
        setRaw (processor, sorbel::pid::limMode, 3.0f);
    }

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void processorProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    setUpChain (processor, state.range (0), state.range (1) != 0);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.3f, 5);
    juce::MidiBuffer midi;
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });

    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

BENCHMARK (processorProcessBlock)->Name ("ChainProcessBlock")
    ->ArgNames ({ "chain", "helper" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->Args ({ 2, 0 })
    ->Args ({ 2, 1 })
    ->Args ({ 3, 0 })
    ->Args ({ 4, 0 })
    ->Args ({ 5, 0 })
    ->Args ({ 6, 0 })
    ->UseRealTime()
    ->Unit (benchmark::kMicrosecond);

void processorProcessBlockPaced (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    setUpChain (processor, state.range (0), state.range (1) != 0);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.3f, 5);
    juce::MidiBuffer midi;
    // Past the start-up fades before the paced blocks.
    juce::AudioBuffer<float> warmUp (2, blockSize);
    for (int i = 0; i < 50; ++i)
    {
        for (int c = 0; c < 2; ++c)
            warmUp.copyFrom (c, 0, source, c, (i % 64) * blockSize, blockSize);
        processor.processBlock (warmUp, midi);
    }

    sorbel::bench::runBlocksPaced (state, source, blockSize, sampleRate,
                                   [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
}

void processorSilenceBlockPaced (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    setUpChain (processor, state.range (0), state.range (1) != 0);

    // Zeros written, not a buffer marked clear: a host's silent block is not marked.
    juce::AudioBuffer<float> silence (2, blockSize * 64);
    for (int c = 0; c < 2; ++c)
        std::fill (silence.getWritePointer (c), silence.getWritePointer (c) + silence.getNumSamples(), 0.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> warmUp (2, blockSize);
    for (int i = 0; i < 50; ++i)
    {
        for (int c = 0; c < 2; ++c)
            warmUp.copyFrom (c, 0, silence, c, 0, blockSize);
        processor.processBlock (warmUp, midi);
    }

    sorbel::bench::runBlocksPaced (state, silence, blockSize, sampleRate,
                                   [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
}

BENCHMARK (processorSilenceBlockPaced)->Name ("ChainSilenceBlockPaced")
    ->ArgNames ({ "chain", "helper" })
    ->Args ({ 0, 0 })
    ->Iterations (static_cast<int64_t> (5.0 * sampleRate / blockSize))
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processorProcessBlockPaced)->Name ("ChainProcessBlockPaced")
    ->ArgNames ({ "chain", "helper" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 3, 0 })
    ->Args ({ 4, 0 })
    ->Args ({ 5, 0 })
    ->Args ({ 6, 0 })
    ->Iterations (static_cast<int64_t> (5.0 * sampleRate / blockSize))
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace
