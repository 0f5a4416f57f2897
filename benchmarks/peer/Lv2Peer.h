/*
 * The constructor does all the setup: it finds the plug-in by URI, hands it the host features,
 * instantiates it, sorts its ports by class, connects everything except audio and activates it.
 * Each run then connects the audio ports to the caller's buffers, resets the atom headers and
 * processes one block. The constructor reports failure through isLoaded and getError, so callers
 * check isLoaded before run, which uses the instance without testing it. The plug-in keeps raw
 * addresses of members and heap buffers in this object, so that storage has to stay where it is
 * while the instance lives.
 */
#pragma once

// An open LV2 plug-in from the system (Debian's packages), loaded through lilv and run in this
// process beside SORBEL's own code, so that both are measured in one run on one machine.
// Control ports take the values given by symbol and their own defaults otherwise; audio ports are
// connected in their order; an atom input gets an empty sequence and an atom output room to write.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sorbel::bench
{
class Lv2Peer
{
public:
    // maxBlockSize is the upper limit for numSamples in every later run: it is announced to the
    // plug-in as the maximum block length and fixes the size of the spare port buffers.
    Lv2Peer (const char* uri, double sampleRate, int maxBlockSize, const std::map<std::string, float>& controlValues)
        : rate (static_cast<float> (sampleRate)), maxBlock (maxBlockSize)
    {
        world = lilv_world_new();
        lilv_world_load_all (world);
        uriNode = lilv_new_uri (world, uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        // Returning here leaves instance null and active false, so the destructor skips the
        // instance and frees only the node and the world.
        if (plugin == nullptr)
        {
            error = std::string (uri) + " is not installed";
            return;
        }

        map = { this, &Lv2Peer::mapUri };
        mapFeature = { LV2_URID__map, &map };
        // Each option carries a pointer to its value, not the value, which is why rate, maxBlock
        // and minBlock are members and not locals. The entry of zeros ends the array.
        options = { { LV2_OPTIONS_INSTANCE, 0, mapUri (this, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                      mapUri (this, LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, mapUri (this, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                      mapUri (this, LV2_ATOM__Int), &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, mapUri (this, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t),
                      mapUri (this, LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, mapUri (this, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
                      sizeof (float), mapUri (this, LV2_ATOM__Float), &rate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // The list ends with a null pointer, by which the plug-in finds its end.
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
        {
            error = std::string (uri) + " did not instantiate";
            return;
        }

        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto ports = lilv_plugin_get_num_ports (plugin);
        // Sized once, before any address is taken: the plug-in is given pointers to single
        // elements, and a later resize could move them and leave it reading freed memory.
        controls.resize (ports, 0.0f);
        std::vector<float> minimum (ports), maximum (ports), defaults (ports);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
        for (uint32_t p = 0; p < ports; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                (isInput ? audioIns : audioOuts).push_back (p);
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                const auto given = controlValues.find (symbol);
                // A given value is used as it stands, without clamping to the port's range. A port
                // with default 0.5 gets 2.0 if the map says 2.0 and 0.5 if the map omits it; a
                // port with neither a given value nor a default (NaN) gets 0.
                controls[p] = given != controlValues.end() ? given->second : (std::isnan (defaults[p]) ? 0.0f : defaults[p]);
                symbols[symbol] = p;
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                // Each buffer is allocated on its own, so its address holds when the vector of
                // pointers grows.
                auto& buffer = atomBuffers.emplace_back (std::make_unique<AtomBuffer>());
                (isInput ? atomIns : atomOuts).push_back (buffer.get());
                lilv_instance_connect_port (instance, p, buffer->bytes.data());
            }
            else
            {
                // CV and other ports: a silent buffer of a block's length.
                auto& silent = spareBuffers.emplace_back (static_cast<size_t> (maxBlockSize), 0.0f);
                // Growing spareBuffers moves the inner vectors but not their heap storage, so
                // pointers connected earlier stay valid.
                lilv_instance_connect_port (instance, p, silent.data());
            }
        }

        for (auto* node : { audioClass, controlClass, atomClass, inputClass })
            lilv_node_free (node);

        // If the plug-in already asked for these URIs while instantiating, mapUri returns the same
        // ids, so both sides agree on the types run writes.
        sequenceType = mapUri (this, LV2_ATOM__Sequence);
        chunkType = mapUri (this, LV2_ATOM__Chunk);
        lilv_instance_activate (instance);
        active = true;
    }

    ~Lv2Peer()
    {
        // Deactivation has to precede freeing the instance, and the instance goes before the world
        // its plug-in description belongs to.
        if (active)
            lilv_instance_deactivate (instance);
        if (instance != nullptr)
            lilv_instance_free (instance);
        lilv_node_free (uriNode);
        lilv_world_free (world);
    }

    // A copy would free the same instance and world twice, and the plug-in would still point into
    // the first object.
    Lv2Peer (const Lv2Peer&) = delete;
    Lv2Peer& operator= (const Lv2Peer&) = delete;

    bool isLoaded() const noexcept { return active; }
    const std::string& getError() const noexcept { return error; }
    int getNumAudioInputs() const noexcept { return static_cast<int> (audioIns.size()); }
    int getNumAudioOutputs() const noexcept { return static_cast<int> (audioOuts.size()); }

    // A control port's value by symbol (an output such as "latency" reads what the plug-in wrote);
    // NaN when the plug-in has no such port.
    float control (const std::string& symbol) const
    {
        const auto found = symbols.find (symbol);
        return found != symbols.end() ? controls[found->second] : std::numeric_limits<float>::quiet_NaN();
    }

    void setControl (const std::string& symbol, float value)
    {
        // The port is connected to this very float, so the plug-in sees the new value at the next
        // run. An unknown symbol is ignored.
        if (const auto found = symbols.find (symbol); found != symbols.end())
            controls[found->second] = value;
    }

    // One block through the plug-in; ins and outs as many as its audio ports.
    void run (const float* const* ins, float* const* outs, int numSamples)
    {
        run (ins, getNumAudioInputs(), outs, getNumAudioOutputs(), numSamples);
    }

    // One block through the plug-in with numIns inputs and numOuts outputs given: audio ports
    // beyond them (a side-chain input, a spare output) get silence and a scratch buffer.
    void run (const float* const* ins, int numIns, float* const* outs, int numOuts, int numSamples)
    {
        // These buffers only grow: blocks of 256, 512 and 256 samples allocate twice. The
        // reallocation may move them, which is harmless because the ports are connected again just
        // below.
        if (silence.size() < static_cast<size_t> (numSamples))
        {
            silence.assign (static_cast<size_t> (numSamples), 0.0f);
            scratch.assign (static_cast<size_t> (numSamples), 0.0f);
        }
        // With four audio inputs and numIns 2, ports 0 and 1 read the caller's channels and ports
        // 2 and 3 share the one silent buffer.
        for (size_t i = 0; i < audioIns.size(); ++i)
            lilv_instance_connect_port (instance, audioIns[i], i < static_cast<size_t> (numIns) ? const_cast<float*> (ins[i]) : silence.data());
        for (size_t i = 0; i < audioOuts.size(); ++i)
            lilv_instance_connect_port (instance, audioOuts[i], i < static_cast<size_t> (numOuts) ? outs[i] : scratch.data());
        for (auto* atom : atomIns)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atom->bytes.data());
            sequence->atom.type = sequenceType;
            // An atom's size leaves out its own header, so a sequence without events has just the
            // size of its body.
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->body = {};
        }
        for (auto* atom : atomOuts)
        {
            // The header tells the plug-in how much room it has, here 16384 - 8 = 16376 bytes. The
            // plug-in replaces it with what it wrote, so it must be set again before every block.
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atom->bytes.data());
            sequence->atom.type = chunkType;
            sequence->atom.size = static_cast<uint32_t> (atom->bytes.size() - sizeof (LV2_Atom));
        }
        lilv_instance_run (instance, static_cast<uint32_t> (numSamples));
    }

private:
    struct AtomBuffer
    {
        // Events in a sequence are aligned to 64 bits, so the storage must start on such a
        // boundary.
        alignas (8) std::array<std::uint8_t, 16384> bytes {};
    };

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<Lv2Peer*> (handle)->uriIds;
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        // Ids start at 1 because 0 means failure in LV2. Entries are never removed, so size + 1 is
        // always unused: the first URI gets 1, the second 2.
        const auto id = static_cast<LV2_URID> (ids.size() + 1);
        ids.emplace (uri, id);
        return id;
    }

    LilvWorld* world = nullptr;
    LilvNode* uriNode = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::string error;

    float rate;
    int32_t maxBlock, minBlock = 1;
    std::map<std::string, LV2_URID> uriIds;
    LV2_URID_Map map {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<LV2_Options_Option> options;
    std::vector<const LV2_Feature*> features;

    std::vector<float> controls;
    std::map<std::string, uint32_t> symbols;
    std::vector<uint32_t> audioIns, audioOuts;
    std::vector<std::unique_ptr<AtomBuffer>> atomBuffers;
    std::vector<AtomBuffer*> atomIns, atomOuts;
    std::vector<std::vector<float>> spareBuffers;
    std::vector<float> silence, scratch;
    LV2_URID sequenceType = 0, chunkType = 0;
};
} // namespace sorbel::bench
