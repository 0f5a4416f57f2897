#pragma once

#include <cstdint>
#include <string_view>

namespace sorbel::params
{
// One host parameter as the layout creates it: the single description of SORBEL's parameter set.
// Ranges and defaults are in the parameter's own units (a choice's default is its item index,
// a switch's 0 or 1).

enum class Kind : std::uint8_t { floating, toggle, choice, integer };

// Which value-text pair a float parameter carries; `standard` means JUCE's default texts.
enum class TextFormat : std::uint8_t { standard, frequency, mixPercent, outGainPercent, impact };

struct ItemList
{
    const char* const* texts = nullptr;
    int size = 0;

    const char* operator[] (int index) const noexcept { return texts[index]; }
};

struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, step, skew; // floats: range; integers: minimum and maximum only
    float defaultValue;
    ItemList items;                     // choices only
    TextFormat text;
    bool automatable;
};

inline constexpr int numParameters = 199;

// The parameters in layout order; a parameter's position is its host parameter index.
extern const Definition table[numParameters];

// Position of an ID in the layout, or -1. Any thread.
int indexOf (std::string_view id) noexcept;

// The definition of an ID, or nullptr when the ID is not in the layout. Any thread.
const Definition* find (std::string_view id) noexcept;

// The item lists that several choices share.
extern const ItemList slopeItems;          // "6" ... "128", eight items
extern const ItemList compBandSlopeItems;  // the same without "18"
extern const ItemList deEsserModeItems;
extern const ItemList limQualityItems;
} // namespace sorbel::params
