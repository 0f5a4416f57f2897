/*
 * Resolves parameter IDs to the atomic value words held by the value tree state, so that later
 * look-ups need neither allocation nor a lock. The constructor fills three structures in a fixed
 * order: the owning map, a text-hashed index that views its keys, and a table keyed by the address
 * of the ID text. Look-ups probe the address table first and fall back to the text index. The
 * block and EQ words are resolved last through the same look-ups.
 */
#include "processor/ParameterWords.h"

#include "processor/ParameterTable.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace sorbel
{
namespace
{
// Spreads the addresses of the ID texts (close together, a few bytes apart) over the table.
size_t parameterAddressHash (const char* address) noexcept
{
    // The shift keeps the top 24 bits of the product, where the low address bits have been mixed
    // in; callers reduce the result to a slot.
    return static_cast<size_t> ((reinterpret_cast<std::uintptr_t> (address) * 0x9e3779b97f4a7c15ull) >> 40);
}
} // namespace

ParameterWords::ParameterWords (juce::AudioProcessorValueTreeState& state)
{
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            byId.emplace (ranged->getParameterID().toStdString(), state.getRawParameterValue (ranged->getParameterID()));
    // The views stay valid because map nodes don't move, so byId must not lose an entry once this
    // index is built.
    byIdIndex.reserve (byId.size());
    for (const auto& [id, value] : byId)
        byIdIndex.emplace (std::string_view (id), value);
    for (const auto& row : params::table)
    {
        // With no entry yet for this address, the look-up falls through to byIdIndex, which must
        // therefore be filled already.
        auto* value = find (std::string_view (row.id));
        // Linear probing ends because 199 rows can't fill 512 slots; a table grown to that size
        // would loop here and in find.
        for (auto slot = parameterAddressHash (row.id) % byAddressSize;; slot = (slot + 1) % byAddressSize)
        {
            auto& entry = byAddress[slot];
            if (entry.id == nullptr)
            {
                entry = { row.id, std::strlen (row.id), value };
                break;
            }
        }
    }

    // An ID without a parameter leaves nullptr here, which loadWord turns into its fallback.
    block.masterPower = find (pid::masterPower);
    block.inGain = find (pid::inGain);
    block.dcCut = find (pid::dcCut);
    block.limMode = find (pid::limMode);
    block.limBypass = find (pid::limBypass);
    block.limCeil = find (pid::limCeil);
    block.matchEn = find (pid::matchEn);
    block.unityRender = find (pid::unityRender);
    block.monoMonitor = find (pid::monoMonitor);
    block.monDim = find (pid::monDim);
    block.monPol = find (pid::monPol);
    block.eqIntrim = find (pid::eqIntrim);
    block.eqModel = find (pid::eqModel);
    block.eqHq = find (pid::eqHq);
    block.compIntrim = find (pid::compIntrim);
    block.compMakeup = find (pid::compMakeup);
    block.compHq = find (pid::compHq);
    block.satInput = find (pid::satInput);
    block.deIntrim = find (pid::deIntrim);
    block.limIngain = find (pid::limIngain);
    for (size_t m = 0; m < modulePowerIds.size(); ++m)
        block.modulePower[m] = find (modulePowerIds[m]);

    for (int band = 0; band < 5; ++band)
    {
        // Readers pick words by position, so this order must match the one documented at
        // EqBandWords.
        const std::array<const char*, numEqBandWords> ids {
            pid::eqWgt[band], pid::eqWmode[band], pid::eqFreq[band], pid::eqGain[band], pid::eqQ[band],
            pid::eqEn[band],  pid::eqType[band],  pid::eqPamt[band], pid::eqPwid[band]
        };

        for (size_t i = 0; i < ids.size(); ++i)
            eqBands[static_cast<size_t> (band)][i] = find (ids[i]);
    }
}

std::atomic<float>* ParameterWords::find (std::string_view parameterId) const noexcept
{
    for (auto slot = parameterAddressHash (parameterId.data()) % byAddressSize;; slot = (slot + 1) % byAddressSize)
    {
        const auto& entry = byAddress[slot];
        // Entries are never removed, so an empty slot proves the address absent.
        if (entry.id == nullptr)
            break;
        // The length matters because a view may start at a constant's address yet cover only a
        // prefix of it.
        if (entry.id == parameterId.data() && entry.length == parameterId.size())
            return entry.value;
    }

    const auto found = byIdIndex.find (parameterId);
    return found != byIdIndex.end() ? found->second : nullptr;
}

std::atomic<float>* ParameterWords::find (const char* parameterId) const noexcept
{
    // Building a string_view from a null pointer below would be undefined.
    if (parameterId == nullptr)
        return nullptr;

    // A terminated text at a constant's address is that constant's text: no length to compare.
    for (auto slot = parameterAddressHash (parameterId) % byAddressSize;; slot = (slot + 1) % byAddressSize)
    {
        const auto& entry = byAddress[slot];
        if (entry.id == nullptr)
            break;
        if (entry.id == parameterId)
            return entry.value;
    }

    const auto found = byIdIndex.find (std::string_view (parameterId));
    return found != byIdIndex.end() ? found->second : nullptr;
}

std::atomic<float>* ParameterWords::findIndexed (std::string_view stem, int index) const noexcept
{
    // Built in place: the audio thread asks for these and must not allocate.
    std::array<char, 64> id {};
    // Twelve bytes hold the longest int, "-2147483648", and its terminator, so stems up to 52
    // characters fit.
    if (stem.size() + 12 > id.size())
        return nullptr;

    std::copy (stem.begin(), stem.end(), id.begin());
    const auto written = std::snprintf (id.data() + stem.size(), id.size() - stem.size(), "%d", index);
    if (written <= 0)
        return nullptr;

    // The text lives on the stack, so the text index answers: "eq_freq" with 2 becomes an
    // eight-character view.
    return find (std::string_view (id.data(), stem.size() + static_cast<size_t> (written)));
}
} // namespace sorbel
