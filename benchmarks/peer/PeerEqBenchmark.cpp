// SORBEL's EQ beside an open parametric EQ, in one run on one machine: LSP's parametric
// equaliser x16 stereo (Debian's lsp-plugins-lv2, loaded through lilv) with the same five bands
// (low shelf 80 Hz +3 dB Q 0.7, bells 300 Hz -2 dB Q 1, 1.2 kHz +4 dB Q 1.2, 5 kHz -3 dB Q 2,
// high shelf 12 kHz +2 dB Q 0.7; bilinear-transform filters, slope x1) in its IIR mode against
// NATURAL, and in its FIR and FFT (linear-phase) modes against LINEAR. SORBEL runs EqStage alone
// and the whole chain with only the EQ on. Both get uncorrelated stereo white noise, uniform in
// +-0.5, at 48 kHz in 512-sample blocks.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share of
// one core. The peer rows are skipped, with the reason, where the plug-in is not installed.

#include "dsp/eq/EqStage.h"
#include "dsp/fft/SorbelFftwFFT.h"
#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include "../BenchmarkSupport.h"

#include <juce_events/juce_events.h>

#include "PeerSupport.h"

#include <memory>
#include <string>

namespace
{
using sorbel::bench::setRaw;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr const char* peerUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

// SORBEL's band types: 0 bell, 1 high shelf, 2 low shelf; the peer's: 1 bell, 3 high shelf,
// 5 low shelf.
struct Band
{
    float frequencyHz, gainDb, q;
    int sorbelType, peerType;
};

constexpr Band bands[EqStage::numBands] = {
    { 80.0f, 3.0f, 0.7f, 2, 5 },    { 300.0f, -2.0f, 1.0f, 0, 1 }, { 1200.0f, 4.0f, 1.2f, 0, 1 },
    { 5000.0f, -3.0f, 2.0f, 0, 1 }, { 12000.0f, 2.0f, 0.7f, 1, 3 },
};

const juce::AudioBuffer<float>& programme()
{
    static const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    return source;
}

// Peer modes: 0 IIR, 1 FIR, 2 FFT.
void peerParametricEq (benchmark::State& state)
{
    std::map<std::string, float> controls { { "enabled", 1.0f }, { "mode", (float) state.range (0) } };
    for (int b = 0; b < EqStage::numBands; ++b)
    {
        const auto index = std::to_string (b);
        controls["ft_" + index] = (float) bands[b].peerType;
        controls["fm_" + index] = 0.0f;
        controls["s_" + index] = 0.0f;
        controls["f_" + index] = bands[b].frequencyHz;
        controls["g_" + index] = std::pow (10.0f, bands[b].gainDb / 20.0f);
        controls["q_" + index] = bands[b].q;
    }

    sorbel::bench::Lv2Peer peer (peerUri, sampleRate, blockSize, controls);
    if (! peer.isLoaded())
    {
        state.SkipWithError ((peer.getError() + " (LSP parametric equaliser: Debian package lsp-plugins-lv2)").c_str());
        return;
    }

    const auto& source = programme();
    sorbel::bench::runPeerBlocks (state, peer, source, blockSize);

    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["latency_samples"] = peer.control ("out_latency");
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
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.diagnostics.eqThreadMode.store (2);
    for (const auto* id : sorbel::modulePowerIds)
        setRaw (processor, id, 0.0f);
    setRaw (processor, sorbel::pid::eqPower, 1.0f);
    setRaw (processor, sorbel::pid::eqModel, (float) state.range (0));
    for (int b = 0; b < EqStage::numBands; ++b)
    {
        setRaw (processor, sorbel::pid::eqEn[b], 1.0f);
        setRaw (processor, sorbel::pid::eqType[b], (float) bands[b].sorbelType);
        setRaw (processor, sorbel::pid::eqFreq[b], bands[b].frequencyHz);
        setRaw (processor, sorbel::pid::eqGain[b], bands[b].gainDb);
        setRaw (processor, sorbel::pid::eqQ[b], bands[b].q);
    }
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    sorbel::bench::runBlocks (state, programme(), blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerParametricEq)->Name ("EqPeerLspIir")->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelEqStage)->Name ("EqStageNaturalBesidePeer")->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainEqOnly)->Name ("EqChainOnlyNatural")->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (peerParametricEq)->Name ("EqPeerLspFir")->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (peerParametricEq)->Name ("EqPeerLspFft")->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelEqStage)->Name ("EqStageLinearBesidePeer")->Arg (4)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainEqOnly)->Name ("EqChainOnlyLinear")->Arg (4)->Unit (benchmark::kMicrosecond);
