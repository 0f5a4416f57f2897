#pragma once

// Every parameter's raw value word, found by ID without allocating, and the words the block and
// the EQ sync read so often that they are resolved once up front.
//
// Built by the processor's constructor from its value tree state and read-only after: any thread
// may look a word up, the audio thread included. This part reads no value itself and writes
// nothing after construction; the words belong to the value tree state.

#include "processor/ChainIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorbel
{
class ParameterWords
{
public:
    // Resolves every parameter of the state's processor. The constructing thread.
    explicit ParameterWords (juce::AudioProcessorValueTreeState& state);

    // Raw (denormalised) value word of a parameter, or nullptr for an ID not in the layout.
    std::atomic<float>* find (std::string_view parameterId) const noexcept;
    // The same for a terminated text: one of the ID constants is found by its address alone.
    std::atomic<float>* find (const char* parameterId) const noexcept;
    // The same for the ID made of a stem and a decimal index ("eq_freq", 2 gives band 2's frequency).
    std::atomic<float>* findIndexed (std::string_view stem, int index) const noexcept;

    // The words every block reads whatever the modules do: a block loads each through its pointer
    // instead of probing the table (whose rows a block would otherwise pull in one cache line per
    // look-up).
    struct BlockWords
    {
        std::atomic<float>* masterPower = nullptr;
        std::atomic<float>* inGain = nullptr;
        std::atomic<float>* dcCut = nullptr;
        std::atomic<float>* limMode = nullptr;
        std::atomic<float>* limBypass = nullptr;
        std::atomic<float>* limCeil = nullptr;
        std::atomic<float>* matchEn = nullptr;
        std::atomic<float>* unityRender = nullptr;
        std::atomic<float>* monoMonitor = nullptr;
        std::atomic<float>* monDim = nullptr;
        std::atomic<float>* monPol = nullptr;
        std::atomic<float>* eqIntrim = nullptr;
        std::atomic<float>* eqModel = nullptr;
        std::atomic<float>* eqHq = nullptr;
        std::atomic<float>* compIntrim = nullptr;
        std::atomic<float>* compMakeup = nullptr;
        std::atomic<float>* compHq = nullptr;
        std::atomic<float>* satInput = nullptr;
        std::atomic<float>* deIntrim = nullptr;
        std::atomic<float>* limIngain = nullptr;
        std::array<std::atomic<float>*, numModules> modulePower {};
    };
    const BlockWords& blockWords() const noexcept { return block; }

    // The EQ's per-band parameter words, in the order weight, weight mode, frequency, gain, Q,
    // enable, type, partial amount, partial width.
    static constexpr int numEqBandWords = 9;
    using EqBandWords = std::array<std::atomic<float>*, numEqBandWords>;
    const std::array<EqBandWords, 5>& eqBandWords() const noexcept { return eqBands; }

private:
    // Every parameter's value by ID: the map owns the IDs, the hashed index (keys viewing the
    // map's) answers the block's many look-ups without a string comparison per tree level.
    std::map<std::string, std::atomic<float>*, std::less<>> byId;
    std::unordered_map<std::string_view, std::atomic<float>*> byIdIndex;

    // The sync names parameters through the ID constants, the same few hundred addresses every
    // block: an open-addressed table keyed by the text's address answers those without hashing
    // the text. A text at another address misses and takes the hashed index.
    struct ByAddress
    {
        const char* id = nullptr;
        size_t length = 0;
        std::atomic<float>* value = nullptr;
    };
    static constexpr size_t byAddressSize = 512;
    std::array<ByAddress, byAddressSize> byAddress {};

    BlockWords block;
    std::array<EqBandWords, 5> eqBands {};

    JUCE_DECLARE_NON_COPYABLE (ParameterWords)
};

// A resolved parameter word's value, or the fallback for a word the layout lacks. Any thread.
inline float loadWord (const std::atomic<float>* word, float fallback = 0.0f) noexcept
{
    return word != nullptr ? word->load (std::memory_order_relaxed) : fallback;
}
} // namespace sorbel
