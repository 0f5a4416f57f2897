#include "ui/editor/TipLookup.h"

namespace sorbel::tips
{
std::uint64_t tipPillKey (bool tipsOn, int skin, float renderScale, juce::Rectangle<int> buttonBounds) noexcept
{
    // Switch 1 bit, skin 7, hundredths 12, x 16, width 14, height 14: wide enough for any skin,
    // scale and editor size.
    const auto field = [] (int v, int bits) { return static_cast<std::uint64_t> (static_cast<std::uint32_t> (v)) & ((1ull << bits) - 1); };
    const int hundredths = juce::roundToInt (renderScale * 100.0f);
    return (tipsOn ? 1ull : 0ull) | field (skin, 7) << 1 | field (hundredths, 12) << 8 | field (buttonBounds.getX(), 16) << 20
           | field (buttonBounds.getWidth(), 14) << 36 | field (buttonBounds.getHeight(), 14) << 50;
}
} // namespace sorbel::tips
