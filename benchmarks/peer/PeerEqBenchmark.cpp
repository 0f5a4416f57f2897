// SORBEL's EQ beside an open parametric EQ, in one run on one machine: LSP's parametric
// equaliser x16 stereo (Debian's lsp-plugins-lv2, loaded through lilv) with the same five bands
// (PeerSettings.h: low shelf 80 Hz +3 dB Q 0.7, bells 300 Hz -2 dB Q 1, 1.2 kHz +4 dB Q 1.2, 5 kHz
// -3 dB Q 2, high shelf 12 kHz +2 dB Q 0.7; bilinear-transform filters, slope x1) in its IIR mode
// against NATURAL, and in its FIR and FFT (linear-phase) modes against LINEAR. SORBEL runs EqStage
// alone and the whole chain with only the EQ on. Both get uncorrelated stereo white noise, uniform
// in +-0.5, at 48 kHz in 512-sample blocks.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share of
// one core. The peer rows are skipped, with the reason, where the plug-in is not installed.

#include "dsp/eq/EqStage.h"
#include "dsp/fft/SorbelFftwFFT.h"
#include "processor/ParameterIds.h"

#include "PeerSupport.h"

#include <memory>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::bench::peers::eq;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
static_assert (numBands == EqStage::numBands);

const juce::AudioBuffer<float>& programme()
{
    static const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    return source;
}

// Peer modes: 0 IIR, 1 FIR, 2 FFT.
void peerParametricEq (benchmark::State& state)
{
    sorbel::bench::runPeerRow (state, lspParametric (static_cast<PeerMode> (state.range (0))), programme(), blockSize, sampleRate);
}

void sorbelEqStage (benchmark::State& state)
{
    const int model = (int) state.range (0);
    // The plug-in's FFT engine, as the processor registers it before any module is built.
    sorbel::registerFftEngine();
    auto eq = std::make_unique<EqStage>();
    eq->model = eq->pendingModel = model;
    eq->prepare ({ sampleRate, blockSize, 2 });
    for (int b = 0; b < EqStage::numBands; ++b)
        eq->setBand (b, bands[b].frequencyHz, bands[b].gainDb, bands[b].q, true, bands[b].sorbelType);

    sorbel::bench::runBlocks (state, programme(), blockSize, [&] (juce::AudioBuffer<float>& block) { eq->process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["latency_samples"] = eq->getLatencySamples();
}

void sorbelChainEqOnly (benchmark::State& state)
{
    std::vector<std::pair<const char*, float>> settings { { pid::eqModel, (float) state.range (0) } };
    for (int b = 0; b < numBands; ++b)
        settings.insert (settings.end(), { { pid::eqEn[b], 1.0f }, { pid::eqType[b], (float) bands[b].sorbelType },
                                           { pid::eqFreq[b], bands[b].frequencyHz }, { pid::eqGain[b], bands[b].gainDb },
                                           { pid::eqQ[b], bands[b].q } });
    sorbel::bench::runChainWithOnly (state, sorbel::moduleEq, settings, programme(), blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerParametricEq)->Name ("EqPeerLspIir")->Arg (peerIir)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelEqStage)->Name ("EqStageNaturalBesidePeer")->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainEqOnly)->Name ("EqChainOnlyNatural")->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (peerParametricEq)->Name ("EqPeerLspFir")->Arg (peerFir)->Unit (benchmark::kMicrosecond);
BENCHMARK (peerParametricEq)->Name ("EqPeerLspFft")->Arg (peerFft)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelEqStage)->Name ("EqStageLinearBesidePeer")->Arg (4)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainEqOnly)->Name ("EqChainOnlyLinear")->Arg (4)->Unit (benchmark::kMicrosecond);
