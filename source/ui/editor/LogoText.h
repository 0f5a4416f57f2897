#pragma once

#include <juce_graphics/juce_graphics.h>

// The header logo: the maker's two stacked words, a separator, the product word and its
// two-line subtitle, drawn from text in the embedded logo typeface. The layout measures the same
// words with the same functions, so the buttons over the logo cover exactly what is drawn.
// Message thread (the text layout caches are not locked).
namespace sorbel
{
// The logo typeface at a height; a font named "Michroma" when the embedded one is missing.
juce::Font makeLogoFont (float height);

// The sum of the characters' widths plus `extra` after every character but the last.
float trackedTextWidth (const juce::Font&, const juce::String& text, float extra);

// Draws the text one character at a time with `extra` after each, placed horizontally by the
// flags (centred, right or left) and vertically centred on the font height, 0.4 units high.
void drawTrackedText (juce::Graphics&, const juce::Font&, const juce::String& text, juce::Rectangle<float> area,
                      float extra, juce::Colour colour, juce::Justification flags);

// The logo's colours by tint (0..2): maker word, "AUDIO", product word, unmapped design colours.
struct LogoColours
{
    juce::uint32 maker, small, product;
};
LogoColours logoColours (int tint);

// Paints the logo into its area in the current skin and tint.
void paintHeaderLogo (juce::Graphics&, juce::Rectangle<float> area, int tint);

// What the layout takes from the logo: the About button over the maker words, the logo button
// over the product word, and the x where the header controls may begin.
struct LogoPlaces
{
    juce::Rectangle<int> aboutButton, logoButton;
    int headerLogoEnd = 0;
};
LogoPlaces measureLogo (juce::Rectangle<float> logoArea);

inline constexpr const char* makerWord = "VELT";
inline constexpr const char* smallWord = "AUDIO";
inline constexpr const char* productWord = "SORBEL";
} // namespace sorbel
