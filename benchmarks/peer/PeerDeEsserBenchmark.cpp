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
#include "processor/ParameterIds.h"

#include "PeerSupport.h"

using namespace sorbel;

namespace
{
using namespace sorbel::bench::peers::deesser;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> material()
{
    return sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 31);
}

void peerCalfDeEsser (benchmark::State& state)
{
    sorbel::bench::runPeerRow (state, calf(), material(), blockSize, sampleRate);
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

    sorbel::bench::runBlocks (state, material(), blockSize, [&] (juce::AudioBuffer<float>& block) { unit.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void sorbelChainDeEsserOnly (benchmark::State& state)
{
    sorbel::bench::runChainWithOnly (state, sorbel::moduleDeEsser,
                                     { { sorbel::pid::de2En, 0.0f }, { sorbel::pid::deFreq, frequencyHz },
                                       { sorbel::pid::deThresh, thresholdDb }, { sorbel::pid::deRatio, ratio } },
                                     material(), blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerCalfDeEsser)->Name ("DeEsserPeerCalf")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelDeEsserUnit)->Name ("DeEsserUnitBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainDeEsserOnly)->Name ("DeEsserChainOnly")->Unit (benchmark::kMicrosecond);
