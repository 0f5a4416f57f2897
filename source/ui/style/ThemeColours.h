#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

// Skins and theme colours.
//
// Every painter is designed in the colours of the first skin (Vivid) and passes each fixed
// colour through mapThemeColour at paint time; the mapper turns it into the colour of the skin
// the calling thread paints in (ScopedSkin). Palette colours (themePalette) are used as they stand
// by applyTheme and by the skin helpers below. The mapper runs on the message thread and on render
// threads alike: it reads only constant tables, the thread's skin and the thread's own caches, so
// it never locks.
//
// A host loads the plug-in many times into one process, and each editor shows its own
// instance's skin: there is no process-wide skin. Whatever paints for an editor (its windows on
// the message thread, its gauge, analyser and image-view threads) does so inside a ScopedSkin of
// that editor's skin, taken when the paint or the job starts.
namespace sorbel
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

// The skin the calling thread paints in. Any thread.
int currentThemeIndex();

// Paints on the calling thread in the given skin (0..5) until the scope ends, then in the skin
// that was in force before. Scopes nest. Outside any scope a thread paints in Vivid. Any thread.
class ScopedSkin
{
public:
    explicit ScopedSkin (int skin) noexcept;
    ~ScopedSkin();

    ScopedSkin (const ScopedSkin&) = delete;
    ScopedSkin& operator= (const ScopedSkin&) = delete;

private:
    int previous;
};

// The skin of a painter whose work runs on threads of its own: the message thread sets it when
// its editor's skin changes, each job reads it when it starts (and paints in a ScopedSkin of it),
// so a change reaches the next frame. Until it is set (a painter in no editor), a job paints in
// the skin of the thread it runs on. Any thread; a relaxed atomic (free on this platform, and
// clean under the thread sanitizer).
class PainterSkin
{
public:
    void set (int skin) noexcept { value.store (skin, std::memory_order_relaxed); }
    int get() const noexcept
    {
        const auto skin = value.load (std::memory_order_relaxed);
        return skin >= 0 ? skin : currentThemeIndex();
    }

private:
    std::atomic<int> value { -1 };
};

// The skin's name as its menu shows it ("Vivid", "Mono", ...); empty for an unknown index.
juce::String themeName (int index);

// The colour that the calling thread's skin shows for a design colour of the Vivid skin. Any thread.
juce::Colour mapThemeColour (juce::Colour designColour);

// The same mapping for an explicit skin, without touching any cache. Any thread; the OKLab skins
// cost cube roots and powers here, so painters use mapThemeColour.
juce::Colour computeThemeColour (juce::Colour designColour, int skin);

// Skin predicates and unmapped palette getters, all reading the calling thread's skin. Any
// thread.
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
} // namespace sorbel
