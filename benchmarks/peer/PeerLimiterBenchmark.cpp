// SORBEL's limiter beside an open true-peak limiter, in one run on one machine: x42-dpl (Debian's
// x42-plugins, LV2, loaded through lilv) with true peak on, against SORBEL's LimiterCore in
// STANDARD at its defaults and the whole chain with only the limiter on. Both get the same
// material at 48 kHz in 512-sample blocks: uncorrelated stereo white noise, uniform in +-0.5, with
// +6 dB of input gain into a -0.3 dB ceiling (release 60 ms), so both limit all the time.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share of
// one core. The x42 rows are skipped, with the reason, where the plug-in is not installed.

#include "dsp/limiter/LimiterCore.h"
#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include "../BenchmarkSupport.h"

#include <juce_events/juce_events.h>

#include "PeerSupport.h"


namespace
{
using sorbel::bench::setRaw;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float inputGainDb = 6.0f;
constexpr float ceilingDb = -0.3f;
constexpr float releaseMs = 60.0f;
constexpr const char* peerUri = "http://gareus.org/oss/lv2/dpl#stereo";

void peerTruePeakLimiter (benchmark::State& state)
{
    sorbel::bench::Lv2Peer peer (peerUri, sampleRate, blockSize,
                                 { { "enable", 1.0f },         { "gain", inputGainDb },
                                   { "threshold", ceilingDb }, { "release", releaseMs * 0.001f },
                                   { "truepeak", 1.0f },       { "level", 0.0f },
                                   { "latency", 0.0f } });
    if (! peer.isLoaded())
    {
        state.SkipWithError ((peer.getError() + " (x42-dpl: Debian package x42-plugins, LV2)").c_str());
        return;
    }

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    sorbel::bench::runPeerBlocks (state, peer, source, blockSize);

    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["latency_samples"] = peer.control ("latency");
}

void sorbelLimiterCore (benchmark::State& state)
{
    LimiterCore core;
    core.mode = 1;   // STANDARD
    core.oversamplingExponent = 3;
    core.ceilingDb = ceilingDb;
    core.releaseMs = releaseMs;
    core.setGainDb (inputGainDb);
    core.prepare ({ sampleRate, blockSize, 2 });

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { core.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void sorbelChainLimiterOnly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.diagnostics.eqThreadMode.store (2);
    for (const auto* id : sorbel::modulePowerIds)
        setRaw (processor, id, 0.0f);
    setRaw (processor, sorbel::pid::limPower, 1.0f);
    setRaw (processor, sorbel::pid::limIngain, inputGainDb);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    juce::MidiBuffer midi;
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerTruePeakLimiter)->Name ("LimiterPeerX42Dpl")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelLimiterCore)->Name ("LimiterCoreBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainLimiterOnly)->Name ("LimiterChainOnly")->Unit (benchmark::kMicrosecond);
