#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

// Skins and theme colours.
//
// Every painter is designed in the colours of the first skin (Vivid) and passes each fixed
// colour through mapThemeColour at paint time; the mapper turns it into the colour of the skin
// named by themeIndex. Palette colours (themePalette) are used as they stand by applyTheme and by
// the skin helpers below. The mapper runs on the message thread and on render threads alike: it
// reads only constant tables, themeIndex and the calling thread's own caches, so it never locks.
namespace sorbel::ui
{
// Skin indices, in palette-row order.
enum ThemeId : int { vividTheme = 0, monoTheme, duoTheme, inkTheme, minimalTheme, patinaTheme, numThemes };

// One palette row: fifteen opaque ARGB colours, then the menu-brightening flag (0: applyTheme
// brightens the menu background by 0.1, non-zero: by 0.04).
struct ThemePaletteRow
{
    std::uint32_t colours[15];
    std::uint8_t menuFlag;
};

extern const ThemePaletteRow themePalette[numThemes];

// Column roles that drawing code reads.
enum ThemeColumn : int
{
    windowColumn = 0, menuColumn = 1, plateColumn = 2, outlineColumn = 3,
    accentColumn = 9, textColumn = 13, dimTextColumn = 14
};

// The process-wide current skin, 0..5. Written on the message thread; painters on render threads
// read it without a lock and pick a change up on their next frame (relaxed atomic: free on this
// platform, and clean under the thread sanitizer).
extern std::atomic<int> themeIndex;

// The skin's name as its menu shows it ("Vivid", "Mono", ...); empty for an unknown index.
juce::String themeName (int index);

// The colour that the current skin shows for a design colour of the Vivid skin. Any thread.
juce::Colour mapThemeColour (juce::Colour designColour);

// The same mapping for an explicit skin, without touching any cache. Any thread; the OKLab skins
// cost cube roots and powers here, so painters use mapThemeColour.
juce::Colour computeThemeColour (juce::Colour designColour, int skin);

// Skin predicates and unmapped palette getters, all reading themeIndex. Any thread.
int currentThemeIndex();
bool isVividTheme();
bool isMonoTheme();
bool isDuoTheme();
bool isInkTheme();
bool isMinimalTheme();
bool isPatinaTheme();

// Column n of the current skin's palette row, unmapped; Vivid's row for an unknown index.
juce::Colour themePaletteColour (int column);
juce::Colour themeWindowColour();
juce::Colour themeMenuColour();
juce::Colour themePlateColour();
juce::Colour themeOutlineColour();
juce::Colour themeTextColour();
juce::Colour themeDimTextColour();

// Background of a module panel in the current skin, mapped.
juce::Colour panelBackgroundColour();

// The fixed teal accent of the compressor panel and the analyser, unmapped.
juce::Colour accentColour();
} // namespace sorbel::ui
