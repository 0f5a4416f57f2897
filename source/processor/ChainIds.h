#pragma once

#include "processor/ParameterIds.h"

#include <array>

// Module indices and the ID lists that tie them to their switches. Indices 0-3 are also the
// chain-order values.
namespace sorbel
{
enum ModuleIndex : int
{
    moduleEq = 0,
    moduleCompressor = 1,
    moduleSaturator = 2,
    moduleDeEsser = 3,
    moduleWidth = 4,
    moduleLimiter = 5,
    numModules = 6
};

inline constexpr int numChainSlots = 4;
using ChainOrder = std::array<int, numChainSlots>;
inline constexpr ChainOrder defaultChainOrder { moduleCompressor, moduleSaturator, moduleEq, moduleDeEsser };

// The power switch of each module, by module index.
inline constexpr std::array<const char*, numModules> modulePowerIds {
    pid::eqPower, pid::compPower, pid::satPower, pid::dePower, pid::widePower, pid::limPower
};

// The switches whose changes the block driver hears through a dip of the output.
struct SwitchWatch
{
    const char* id;
    int module;
};

inline constexpr std::array<SwitchWatch, 12> switchWatchIds { {
    { pid::eqPower, moduleEq },           { pid::eqBypass, moduleEq },
    { pid::locutEn, moduleEq },           { pid::locutSlope, moduleEq },
    { pid::compBandEn, moduleCompressor }, { pid::compBandSlope, moduleCompressor },
    { pid::satPower, moduleSaturator },   { pid::satOs, moduleSaturator },
    { pid::deMode, moduleDeEsser },       { pid::de2Mode, moduleDeEsser },
    { pid::widePower, moduleWidth },      { pid::limPower, moduleLimiter },
} };

// True for a permutation of the four chain modules.
constexpr bool isValidChainOrder (const ChainOrder& order) noexcept
{
    int seen = 0;
    for (auto m : order)
    {
        if (m < 0 || m >= numChainSlots || (seen & (1 << m)) != 0)
            return false;
        seen |= 1 << m;
    }
    return true;
}
} // namespace sorbel
