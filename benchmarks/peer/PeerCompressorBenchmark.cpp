// SORBEL's compressor beside open stereo compressors, in one run on one machine: Calf compressor
// (calf-plugins), LSP compressor stereo (lsp-plugins-lv2) and ZamCompX2 (zam-plugins), all LV2
// through lilv, at comparable settings (PeerSettings.h): threshold -18 dB, ratio 2:1, attack
// 10 ms, release 100 ms, a 6 dB knee where the peer has one, no make-up, stereo linked. SORBEL runs
// its compressor stage alone at the chain's defaults for the compressor (BUS at amount 0.5, the
// same threshold, ratio and times), and the whole chain with only the compressor on. Every row gets
// the same material at 48 kHz in 512-sample blocks: uncorrelated stereo white noise, uniform in
// +-0.5 (about -11 dBFS RMS), so every compressor works all the time.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share
// of one core; benchmarks/peer/compare-with-peers.sh Compressor runs these rows three times,
// interleaved, and prints the medians and each SORBEL row over the cheapest peer. A peer that is
// not installed is skipped with the reason.

#include "dsp/compressor/CompressorStage.h"
#include "processor/ParameterIds.h"

#include "PeerSupport.h"

using namespace sorbel;

namespace
{
using namespace sorbel::bench::peers::compressor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> material()
{
    return sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 29);
}

// Peers by their place in peers(): Calf, LSP, ZamCompX2.
template <size_t peer>
void peerCompressor (benchmark::State& state)
{
    sorbel::bench::runPeerRow (state, peers()[peer], material(), blockSize, sampleRate);
}

// channels 2, or 1 for the same stage on the first channel alone (no peer row: a reference for
// what the second channel costs).
template <int channels>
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
    stage.prepare ({ sampleRate, blockSize, static_cast<juce::uint32> (channels) });

    auto source = material();
    source.setSize (channels, source.getNumSamples(), true);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void sorbelChainCompressorOnly (benchmark::State& state)
{
    sorbel::bench::runChainWithOnly (state, sorbel::moduleCompressor,
                                     { { sorbel::pid::compThresh, thresholdDb }, { sorbel::pid::compRatio, ratio },
                                       { sorbel::pid::compAttack, attackMs }, { sorbel::pid::compRelease, releaseMs } },
                                     material(), blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerCompressor<0>)->Name ("CompressorPeerCalf")->Unit (benchmark::kMicrosecond);
BENCHMARK (peerCompressor<1>)->Name ("CompressorPeerLsp")->Unit (benchmark::kMicrosecond);
BENCHMARK (peerCompressor<2>)->Name ("CompressorPeerZamCompX2")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelCompressorStage<2>)->Name ("CompressorStageBesidePeers")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelCompressorStage<1>)->Name ("CompressorStageBesidePeersMono")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainCompressorOnly)->Name ("CompressorChainOnly")->Unit (benchmark::kMicrosecond);
