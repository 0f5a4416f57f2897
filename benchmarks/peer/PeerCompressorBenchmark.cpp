// SORBEL's compressor beside open stereo compressors, in one run on one machine: Calf compressor
// (calf-plugins), LSP compressor stereo (lsp-plugins-lv2) and ZamCompX2 (zam-plugins), all LV2
// through lilv, at comparable settings: threshold -18 dB, ratio 2:1, attack 10 ms, release
// 100 ms, a 6 dB knee where the peer has one, no make-up, stereo linked. SORBEL runs its
// compressor stage alone at the chain's defaults for the compressor (BUS at amount 0.5, the same
// threshold, ratio and times), and the whole chain with only the compressor on. Every row gets
// the same material at 48 kHz in 512-sample blocks: uncorrelated stereo white noise, uniform in
// +-0.5 (about -11 dBFS RMS), so every compressor works all the time.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share
// of one core; benchmarks/peer/compare-with-peers.sh Compressor runs these rows three times,
// interleaved, and prints the medians and each SORBEL row over the cheapest peer. A peer that is
// not installed is skipped with the reason.

#include "dsp/compressor/CompressorStage.h"
#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include "PeerSupport.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float thresholdDb = -18.0f;
constexpr float ratio = 2.0f;
constexpr float attackMs = 10.0f;
constexpr float releaseMs = 100.0f;
constexpr float kneeDb = 6.0f;

float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

void runPeer (benchmark::State& state, const char* uri, const char* package, const std::map<std::string, float>& controls)
{
    sorbel::bench::Lv2Peer peer (uri, sampleRate, blockSize, controls);
    if (! peer.isLoaded())
    {
        state.SkipWithError ((peer.getError() + " (Debian package " + package + ", LV2)").c_str());
        return;
    }

    sorbel::bench::runPeerBlocks (state, peer, sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 29), blockSize);
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void peerCalfCompressor (benchmark::State& state)
{
    runPeer (state, "http://calf.sourceforge.net/plugins/Compressor", "calf-plugins",
             { { "bypass", 0.0f }, { "level_in", 1.0f }, { "threshold", gainOf (thresholdDb) }, { "ratio", ratio },
               { "attack", attackMs }, { "release", releaseMs }, { "makeup", 1.0f }, { "knee", gainOf (kneeDb) },
               { "detection", 0.0f }, { "stereo_link", 0.0f }, { "mix", 1.0f } });
}

void peerLspCompressor (benchmark::State& state)
{
    // Downward compression, the side chain fed by the input (peak-free RMS over its 10 ms
    // reactivity), linked on the middle of the stereo pair.
    runPeer (state, "http://lsp-plug.in/plugins/lv2/compressor_stereo", "lsp-plugins-lv2",
             { { "enabled", 1.0f }, { "cm", 0.0f }, { "al", gainOf (thresholdDb) }, { "at", attackMs },
               { "rt", releaseMs }, { "cr", ratio }, { "kn", gainOf (-kneeDb) }, { "mk", 1.0f },
               { "cdr", 0.0f }, { "cwt", 1.0f } });
}

void peerZamCompX2 (benchmark::State& state)
{
    runPeer (state, "urn:zamaudio:ZamCompX2", "zam-plugins",
             { { "att", attackMs }, { "rel", releaseMs }, { "kn", kneeDb }, { "rat", ratio }, { "thr", thresholdDb },
               { "mak", 0.0f }, { "stereodet", 1.0f }, { "sidechain", 0.0f } });
}

void sorbelCompressorStage (benchmark::State& state)
{
    CompressorStage stage;
    stage.character = compressor::bus;  // the chain's default character
    stage.thresholdDb = thresholdDb;
    stage.ratio = ratio;
    stage.attackMs = attackMs;
    stage.releaseMs = releaseMs;
    stage.kneeDb = kneeDb;
    stage.keyHighPassHz = 5.0f;
    stage.keyLowPassHz = 48000.0f;
    stage.bandLowHz = 5.0f;
    stage.bandHighHz = 48000.0f;
    stage.prepare ({ sampleRate, blockSize, 2 });

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 29);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void sorbelChainCompressorOnly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.diagnostics.eqThreadMode.store (2);
    for (const auto* id : sorbel::modulePowerIds)
        sorbel::bench::setRaw (processor, id, 0.0f);
    sorbel::bench::setRaw (processor, sorbel::pid::compPower, 1.0f);
    sorbel::bench::setRaw (processor, sorbel::pid::compThresh, thresholdDb);
    sorbel::bench::setRaw (processor, sorbel::pid::compRatio, ratio);
    sorbel::bench::setRaw (processor, sorbel::pid::compAttack, attackMs);
    sorbel::bench::setRaw (processor, sorbel::pid::compRelease, releaseMs);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 29);
    juce::MidiBuffer midi;
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerCalfCompressor)->Name ("CompressorPeerCalf")->Unit (benchmark::kMicrosecond);
BENCHMARK (peerLspCompressor)->Name ("CompressorPeerLsp")->Unit (benchmark::kMicrosecond);
BENCHMARK (peerZamCompX2)->Name ("CompressorPeerZamCompX2")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelCompressorStage)->Name ("CompressorStageBesidePeers")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainCompressorOnly)->Name ("CompressorChainOnly")->Unit (benchmark::kMicrosecond);
