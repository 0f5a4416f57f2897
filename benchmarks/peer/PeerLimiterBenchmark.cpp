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

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float inputGainDb = 6.0f;
constexpr float ceilingDb = -0.3f;
constexpr float releaseMs = 60.0f;
constexpr const char* peerUri = "http://gareus.org/oss/lv2/dpl#stereo";

// The URI map the plug-in requires: a table in this process.
struct UriMap
{
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UriMap*> (handle)->ids;
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        const auto id = static_cast<LV2_URID> (ids.size() + 1);
        ids.emplace (uri, id);
        return id;
    }
};

void peerTruePeakLimiter (benchmark::State& state)
{
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, peerUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        state.SkipWithError ("x42-dpl is not installed (Debian package x42-plugins, LV2)");
        lilv_node_free (uri);
        lilv_world_free (world);
        return;
    }

    UriMap uris;
    LV2_URID_Map map { &uris, &UriMap::map };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* features[] { &mapFeature, nullptr };
    LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
    {
        state.SkipWithError ("x42-dpl did not instantiate");
        lilv_node_free (uri);
        lilv_world_free (world);
        return;
    }

    // Control values by symbol; audio and atom ports by symbol below.
    std::map<std::string, float> controls { { "enable", 1.0f },         { "gain", inputGainDb },
                                            { "threshold", ceilingDb }, { "release", releaseMs * 0.001f },
                                            { "truepeak", 1.0f },       { "level", 0.0f },
                                            { "latency", 0.0f } };
    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);

    // An empty control sequence in; the notify port gets room for what the plug-in may write.
    alignas (8) std::array<std::uint8_t, 64> controlIn {};
    alignas (8) std::array<std::uint8_t, 8192> notifyOut {};
    const auto sequenceType = UriMap::map (&uris, LV2_ATOM__Sequence);
    const auto chunkType = UriMap::map (&uris, LV2_ATOM__Chunk);
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (controlIn.data());
    in->atom.type = sequenceType;
    in->atom.size = sizeof (LV2_Atom_Sequence_Body);
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*> (notifyOut.data());

    const auto ports = lilv_plugin_get_num_ports (plugin);
    for (uint32_t p = 0; p < ports; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        if (controls.count (symbol) != 0)
            lilv_instance_connect_port (instance, p, &controls[symbol]);
        else if (symbol == "control")
            lilv_instance_connect_port (instance, p, controlIn.data());
        else if (symbol == "notify")
            lilv_instance_connect_port (instance, p, notifyOut.data());
        else if (symbol == "inL" || symbol == "inR")
            lilv_instance_connect_port (instance, p, input.getWritePointer (symbol == "inL" ? 0 : 1));
        else if (symbol == "outL" || symbol == "outR")
            lilv_instance_connect_port (instance, p, output.getWritePointer (symbol == "outL" ? 0 : 1));
    }

    lilv_instance_activate (instance);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, 0, source, c, offset, blockSize);
        notify->atom.type = chunkType;
        notify->atom.size = static_cast<uint32_t> (notifyOut.size() - sizeof (LV2_Atom));
        lilv_instance_run (instance, blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }
    lilv_instance_deactivate (instance);

    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["latency_samples"] = controls["latency"];

    lilv_instance_free (instance);
    lilv_node_free (uri);
    lilv_world_free (world);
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

void setRaw (MasteringChainProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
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

BENCHMARK (peerTruePeakLimiter)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelLimiterCore)->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainLimiterOnly)->Unit (benchmark::kMicrosecond);
