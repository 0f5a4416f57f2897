// SORBEL's de-esser beside an open one, in one run on one machine: Calf de-esser (calf-plugins,
// LV2 through lilv) in its split mode with RMS detection, against one SORBEL de-esser unit in
// PEAK / NAT (the chain's default mode and phase) alone, and the whole chain with only the
// de-esser on and its second unit off. Both watch 7 kHz with threshold -30 dB and ratio 4:1 (the
// unit at the chain's defaults otherwise: 0.7 octaves, transient 0.5, no reduction limit), and
// both get the same material at 48 kHz in 512-sample blocks: uncorrelated stereo white noise,
// uniform in +-0.5, whose 7 kHz region stays above the threshold, so both work all the time.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share
// of one core; benchmarks/peer/compare-with-peers.sh DeEsser runs these rows three times,
// interleaved, and prints the medians and each SORBEL row over the cheapest peer. The Calf row is
// skipped, with the reason, where the plug-in is not installed.

#include "dsp/deesser/DeEsserStage.h"
#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include "PeerSupport.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float frequencyHz = 7000.0f;
constexpr float thresholdDb = -30.0f;
constexpr float ratio = 4.0f;

void peerCalfDeEsser (benchmark::State& state)
{
    sorbel::bench::Lv2Peer peer ("http://calf.sourceforge.net/plugins/Deesser", sampleRate, blockSize,
                                 { { "bypass", 0.0f }, { "detection", 0.0f }, { "mode", 1.0f },
                                   { "threshold", std::pow (10.0f, thresholdDb / 20.0f) }, { "ratio", ratio },
                                   { "laxity", 15.0f }, { "makeup", 1.0f }, { "f1_freq", frequencyHz },
                                   { "f2_freq", frequencyHz }, { "f1_level", 1.0f }, { "f2_level", 1.0f },
                                   { "f2_q", 1.0f }, { "sc_listen", 0.0f } });
    if (! peer.isLoaded())
    {
        state.SkipWithError ((peer.getError() + " (Debian package calf-plugins, LV2)").c_str());
        return;
    }

    sorbel::bench::runPeerBlocks (state, peer, sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 31), blockSize);
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void sorbelDeEsserUnit (benchmark::State& state)
{
    DeEsserStage unit;
    unit.mode = 0;   // PEAK
    unit.phase = 1;  // NAT
    unit.frequencyHz = frequencyHz;
    unit.bandwidth = 0.7f;
    unit.thresholdDb = thresholdDb;
    unit.ratio = ratio;
    unit.maxReductionGain = std::pow (10.0f, -96.0f / 20.0f);
    unit.transient = 0.5f;
    unit.prepare ({ sampleRate, blockSize, 2 });

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 31);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { unit.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void sorbelChainDeEsserOnly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.diagnostics.eqThreadMode.store (2);
    for (const auto* id : sorbel::modulePowerIds)
        sorbel::bench::setRaw (processor, id, 0.0f);
    sorbel::bench::setRaw (processor, sorbel::pid::dePower, 1.0f);
    sorbel::bench::setRaw (processor, sorbel::pid::de2En, 0.0f);
    sorbel::bench::setRaw (processor, sorbel::pid::deFreq, frequencyHz);
    sorbel::bench::setRaw (processor, sorbel::pid::deThresh, thresholdDb);
    sorbel::bench::setRaw (processor, sorbel::pid::deRatio, ratio);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 31);
    juce::MidiBuffer midi;
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerCalfDeEsser)->Name ("DeEsserPeerCalf")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelDeEsserUnit)->Name ("DeEsserUnitBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainDeEsserOnly)->Name ("DeEsserChainOnly")->Unit (benchmark::kMicrosecond);
