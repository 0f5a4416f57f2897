// SORBEL's limiter beside an open true-peak limiter, in one run on one machine: x42-dpl (Debian's
// x42-plugins, LV2, loaded through lilv) with true peak on, against SORBEL's LimiterCore in
// STANDARD at its defaults and the whole chain with only the limiter on. Both get the same
// material at 48 kHz in 512-sample blocks: uncorrelated stereo white noise, uniform in +-0.5, with
// +6 dB of input gain into a -0.3 dB ceiling (release 60 ms), so both limit all the time.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share of
// one core. The x42 rows are skipped, with the reason, where the plug-in is not installed.

#include "dsp/limiter/LimiterCore.h"
#include "processor/ParameterIds.h"

#include "PeerSupport.h"

using namespace sorbel;

namespace
{
using namespace sorbel::bench::peers::limiter;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> material()
{
    return sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
}

void peerTruePeakLimiter (benchmark::State& state)
{
    sorbel::bench::runPeerRow (state, x42Dpl(), material(), blockSize, sampleRate);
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

    sorbel::bench::runBlocks (state, material(), blockSize, [&] (juce::AudioBuffer<float>& block) { core.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void sorbelChainLimiterOnly (benchmark::State& state)
{
    sorbel::bench::runChainWithOnly (state, sorbel::moduleLimiter, { { sorbel::pid::limIngain, inputGainDb } },
                                     material(), blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerTruePeakLimiter)->Name ("LimiterPeerX42Dpl")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelLimiterCore)->Name ("LimiterCoreBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainLimiterOnly)->Name ("LimiterChainOnly")->Unit (benchmark::kMicrosecond);
