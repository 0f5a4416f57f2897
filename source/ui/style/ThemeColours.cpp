/*
 * Turns design colours into the colours of the skin the calling thread paints in. ScopedSkin sets
 * that skin for a scope. A colour then takes one of two paths: mapThemeColour derives it from a
 * design colour through the near-white rule, the replacement table and the skin's own formula,
 * with a per-thread cache for the costly skins, while themePaletteColour reads a finished colour
 * from a fixed table. As the skin and the cache are thread-local, threads can paint in different
 * skins without locks.
 */
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sorbel
{
namespace
{
// The skin the calling thread paints in (ScopedSkin).
thread_local int threadSkin = vividTheme;
} // namespace

// The old skin is saved in the initialiser, before the body overwrites it, so scopes can nest. The
// index is not checked here; the functions that read it handle one that no skin has.
ScopedSkin::ScopedSkin (int skin) noexcept : previous (threadSkin)
{
    threadSkin = skin;
}

// Must run on the thread that made the object, and in reverse order of construction, since it
// writes the saved value to the current thread's skin.
ScopedSkin::~ScopedSkin()
{
    threadSkin = previous;
}

// One row per skin, indexed by the skin number, so the rows must stay in the order of the names in
// themeName. These colours are final: themePaletteColour returns them without any mapping.
const ThemePaletteRow themePalette[numThemes] = {
    // Vivid
    { { 0xFF030304, 0xFF07080B, 0xFF0C0E13, 0xFF2A2D36, 0xFFF8B500, 0xFF6E8CA8, 0xFFC2793C, 0xFF4E9A8E,
        0xFFD05A6E, 0xFFF8B500, 0xFF6E8CA8, 0xFFF8B500, 0xFFD05A6E, 0xFFF3F3F2, 0xFF5E626B }, 0 },
    // Mono
    { { 0xFF000000, 0xFF090909, 0xFF151515, 0xFF505050, 0xFFE8E8E8, 0xFFCFCFCF, 0xFFD8D8D8, 0xFFC8C8C8,
        0xFFF0F0F0, 0xFFF2F2F2, 0xFFB8B8B8, 0xFFD8D8D8, 0xFFFFFFFF, 0xFFF6F6F6, 0xFFA8A8A8 }, 0 },
    // Duo
    { { 0xFF030304, 0xFF07080B, 0xFF0C0E13, 0xFF2A2D36, 0xFF74AEE6, 0xFF4C8ED8, 0xFFE8862E, 0xFF74AEE6,
        0xFFE8862E, 0xFFE8862E, 0xFF4C8ED8, 0xFFE8862E, 0xFFE8862E, 0xFFF3F3F2, 0xFF5E626B }, 0 },
    // Ink
    { { 0xFF040403, 0xFF0A0908, 0xFF12100E, 0xFF2C2A26, 0xFFD8C24A, 0xFF888888, 0xFFB46764, 0xFF37B2B4,
        0xFFC86A6A, 0xFF00B7FB, 0xFF37B2B4, 0xFFB46764, 0xFFD46F6B, 0xFFF3F3F2, 0xFF625F5A }, 0 },
    // Minimal
    { { 0xFF030304, 0xFF08080A, 0xFF0E0E11, 0xFF2A2A2E, 0xFFB3B55E, 0xFF7B7B7B, 0xFF8F8F8F, 0xFF36A8A2,
        0xFFC46A5C, 0xFF36A8A2, 0xFF7B7B7B, 0xFF8F8F8F, 0xFF3B81B8, 0xFFF3F3F2, 0xFF5F5F63 }, 0 },
    // Patina
    { { 0xFF050403, 0xFF0B0A08, 0xFF11100C, 0xFF2C2820, 0xFFD7C074, 0xFF7C87C7, 0xFFC3826D, 0xFF75D1D3,
        0xFFC3826D, 0xFF75D1D3, 0xFF75D1D3, 0xFFC3826D, 0xFF3F6A4F, 0xFFF2F0EA, 0xFF6A645A }, 0 },
};

namespace
{
// Both markers are negative, so they can't collide with a 24-bit RGB replacement, not even black.
// notInTable sends the colour on to the skin's formula; keptAsIs ends the mapping with the design
// colour.
constexpr std::int32_t notInTable = -1;
constexpr std::int32_t keptAsIs = -2;

// Design colours (RGB) that the skins replace outright, with the replacement per skin in the order
// Duo, Ink, Minimal, Patina. Patina's entries are raised in brightness when used.
struct Replacement
{
    // RGB without alpha; the lookup masks the alpha off and mapForSkin puts it back on the result.
    std::uint32_t design;
    std::int32_t bySkin[4];
};

// The search is linear and takes the first match, so a duplicate design colour further down would
// have no effect. The near-white rule runs before the search, so a row for a colour it changes
// would not be reached.
constexpr Replacement replacements[] = {
    { 0x06CAE7, { 0x4694B4, 0x458EB4, 0x3B81B8, 0x5DA9D6 } },
    { 0x07080B, { notInTable, notInTable, notInTable, 0x050504 } },
    { 0x0D7DB5, { notInTable, 0x456B85, notInTable, 0x767BB8 } },
    { 0x14161C, { notInTable, notInTable, notInTable, 0x14110F } },
    { 0x14CE96, { notInTable, 0x5D947B, notInTable, 0x6FA98A } },
    { 0x1AA8C8, { notInTable, notInTable, 0x68A1B3, notInTable } },
    { 0x1CB8BA, { notInTable, 0x498687, notInTable, 0x6DBCB9 } },
    { 0x1EA39C, { notInTable, 0x3A7773, notInTable, 0x29706D } },
    { 0x202228, { notInTable, notInTable, notInTable, 0x1E1B18 } },
    { 0x22B8B0, { notInTable, notInTable, notInTable, 0x3B908A } },
    { 0x3AC878, { notInTable, 0x51976A, notInTable, notInTable } },
    { 0x4565E8, { notInTable, notInTable, 0x64739B, 0x4A5C8B } },
    { 0x49B6F0, { notInTable, 0x558DAE, notInTable, notInTable } },
    { 0x5CEBFF, { notInTable, notInTable, 0xA2E1EB, notInTable } },
    { 0x6CCC56, { 0xB0A696, 0x65A07A, 0x36A8A2, 0x9CD1AF } },
    { 0x6E8CA8, { notInTable, 0x888888, notInTable, 0x8A8377 } },
    { 0x6EDBA4, { notInTable, 0x71AB8B, notInTable, 0x47928D } },
    { 0x7752FF, { 0x386CA0, 0x766491, 0x5D589F, 0x9181BE } },
    { 0x8C9AA8, { notInTable, 0x747474, notInTable, 0x9A9384 } },
    { 0x9AD119, { notInTable, notInTable, notInTable, 0x869C61 } },
    { 0xB01A87, { notInTable, 0x854F70, notInTable, 0xB07E9E } },
    { 0xB71D16, { notInTable, keptAsIs, keptAsIs, keptAsIs } },
    { 0xBA4F4F, { notInTable, 0x7C504E, notInTable, 0xB77C5F } },
    { 0xBDB995, { notInTable, 0x95937F, notInTable, notInTable } },
    { 0xC6D42B, { notInTable, 0x979E66, notInTable, 0xC0B77A } },
    { 0xC84FC8, { notInTable, notInTable, notInTable, 0xA6729B } },
    { 0xC9C4A9, { notInTable, 0xC1BCA1, notInTable, notInTable } },
    { 0xD6281F, { notInTable, 0x8D3229, keptAsIs, 0x934C41 } },
    { 0xD87830, { notInTable, 0x99623E, notInTable, 0xAF7B4F } },
    { 0xDABD02, { 0xEFB694, 0xA58C50, 0xB3B55E, 0xA69D65 } },
    { 0xDD3B2A, { notInTable, 0x893E33, keptAsIs, 0xA4564B } },
    { 0xE0402E, { notInTable, keptAsIs, keptAsIs, keptAsIs } },
    { 0xE0DC55, { notInTable, 0xB5B36D, notInTable, 0xA7975A } },
    { 0xE6CE34, { notInTable, 0xB2A662, notInTable, 0xCDB670 } },
    { 0xE6D98C, { notInTable, 0xB9B287, notInTable, notInTable } },
    { 0xEE2255, { notInTable, keptAsIs, keptAsIs, keptAsIs } },
    { 0xF064B1, { 0xFFD7CB, 0x955C58, 0xD9B88A, 0xD0939E } },
    { 0xFF2266, { notInTable, notInTable, 0xB27E84, notInTable } },
    { 0xFFA630, { notInTable, notInTable, notInTable, 0xD7AB66 } },
};

// The skin must lie between duoTheme and patinaTheme, or the index leaves bySkin; mapForSkin
// returns early for all others.
std::int32_t findReplacement (std::uint32_t rgb, int skin) noexcept
{
    for (const auto& entry : replacements)
        if (entry.design == rgb)
            return entry.bySkin[skin - duoTheme];

    return notInTable;
}

juce::Colour withAlphaByte (std::uint32_t rgb, juce::uint8 alpha) noexcept
{
    return juce::Colour ((static_cast<juce::uint32> (alpha) << 24) | (rgb & 0xFFFFFFu));
}

// Dims a colour whose channels are all 238 or more to BABABA, keeping its alpha: F3F3F2 is 243,
// 243, 242 and is dimmed. The exception compares the alpha too, so F4F4F6 is spared only when
// opaque.
juce::Colour applyNearWhiteRule (juce::Colour c) noexcept
{
    if (c.getARGB() != 0xFFF4F4F6u && c.getRed() >= 238 && c.getGreen() >= 238 && c.getBlue() >= 238)
        return withAlphaByte (0xBABABA, c.getAlpha());

    return c;
}

//==================================================================================================
// OKLab adjustment of a light colour's lightness and chroma, and of a dark colour's hue.
struct OklabSettings
{
    // The pivot and contrast apply only when lightnessShift is zero. chromaLimit caps the chroma
    // of light colours, so a limit of 0 turns them grey.
    double pivot, contrast, chromaScale, chromaLimit;
    bool hasDarkHue;
    double darkHueDegrees, lightnessShift;
};

constexpr OklabSettings inkSettings     { 0.72, 0.75, 0.6, 0.094, true, 70.0, -0.12 };
constexpr OklabSettings minimalSettings { 0.6, 0.85, 1.0, 0.0, false, 0.0, 0.0 };
constexpr OklabSettings patinaSettings  { 0.6, 0.85, 1.0, 0.1, true, 45.0, 0.0 };

// The sRGB transfer curve and its inverse for values from 0 to 1: linear near black, a power
// above. The OKLab matrices need linear light.
double decodeSrgb (double x) noexcept { return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4); }
double encodeSrgb (double x) noexcept { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow (x, 1.0 / 2.4) - 0.055; }

// Cubing undoes the cube roots taken in adjustInOklab. The results can fall outside 0 to 1 when
// the colour has no sRGB equivalent.
void oklabToLinear (double L, double a, double b, double rgb[3]) noexcept
{
    const auto l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    const auto m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    const auto s_ = L - 0.0894841775 * a - 1.2914855480 * b;
    const auto l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    rgb[0] = +4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    rgb[1] = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    rgb[2] = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
}

// Goes from sRGB through linear light to OKLab, adjusts the colour there, pulls it back into the
// sRGB range and encodes it again. Alpha passes through untouched.
juce::Colour adjustInOklab (juce::Colour c, const OklabSettings& k) noexcept
{
    const auto r = decodeSrgb (c.getRed() / 255.0);
    const auto g = decodeSrgb (c.getGreen() / 255.0);
    const auto bl = decodeSrgb (c.getBlue() / 255.0);

    const auto l_ = std::cbrt (0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl);
    const auto m_ = std::cbrt (0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl);
    const auto s_ = std::cbrt (0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl);

    auto L = 0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_;
    auto a = 1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_;
    auto b = 0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_;

    if (L > 0.45)
    {
        // With a shift of -0.12, a lightness of 0.7 becomes 0.58. With no shift, a pivot of 0.6
        // and a contrast of 0.85, 0.8 becomes 0.6 + 0.2 * 0.85 = 0.77.
        L = std::abs (k.lightnessShift) > 0.000001 ? std::clamp (L + k.lightnessShift, 0.3, 0.92)
                                                   : k.pivot + (L - k.pivot) * k.contrast;
        a *= k.chromaScale;
        b *= k.chromaScale;

        const auto chroma = std::sqrt (a * a + b * b);
        if (chroma > k.chromaLimit)
        {
            const auto scale = chroma > 0.0 ? k.chromaLimit / chroma : 0.0;
            a *= scale;
            b *= scale;
        }
    }
    else if (k.hasDarkHue)
    {
        // The hue is replaced, but the chroma can only fall: at a lightness of 0.2 the cap is
        // 0.004 + 0.02 * 0.2 = 0.008, a faint tint.
        const auto chroma = std::min (std::sqrt (a * a + b * b), 0.004 + 0.02 * L);
        const auto hue = k.darkHueDegrees * juce::MathConstants<double>::pi / 180.0;
        a = chroma * std::cos (hue);
        b = chroma * std::sin (hue);
    }

    double rgb[3];
    // Shrinks the chroma by 6 % a pass, keeping hue and lightness, until each channel fits within
    // a small tolerance. The test comes before the shrink, so rgb matches the last a and b.
    // Stopping at the 40th evaluation bounds the work for a colour that doesn't fit by then.
    for (int evaluation = 1;; ++evaluation)
    {
        oklabToLinear (L, a, b, rgb);
        const auto inGamut = std::all_of (rgb, rgb + 3, [] (double x) { return x >= -0.002 && x <= 1.002; });
        if (inGamut || evaluation == 40)
            break;

        a *= 0.94;
        b *= 0.94;
    }

    juce::uint8 bytes[3];
    for (int i = 0; i < 3; ++i)
    {
        // The inner clamp removes what the tolerance, or a loop that ran out, left outside the
        // range; the outer one keeps the rounded byte within 0 to 255.
        const auto encoded = std::clamp (encodeSrgb (std::clamp (rgb[i], 0.0, 1.0)), 0.0, 1.0);
        bytes[i] = static_cast<juce::uint8> (juce::roundToInt (encoded * 255.0));
    }

    return juce::Colour (bytes[0], bytes[1], bytes[2], c.getAlpha());
}

// A skin other than Ink and Minimal is treated as Patina, so callers must pass one of the three.
juce::Colour oklabSkinColour (juce::Colour c, int skin) noexcept
{
    if (skin == inkTheme)
        return adjustInOklab (c, inkSettings);

    if (skin == minimalTheme)
        return adjustInOklab (c, minimalSettings);

    auto result = adjustInOklab (c, patinaSettings);
    const auto hue = result.getHue();
    // Patina turns weakly saturated colours with hues from cyan to purple (180 to about 310
    // degrees) to a warm 36 degrees, keeping saturation and brightness.
    if (result.getSaturation() < 0.12f && hue > 0.5f && hue < 0.86f)
        result = juce::Colour (0.1f, result.getSaturation(), result.getBrightness(), result.getAlpha());

    return result;
}

// The order of the steps matters: the near-white rule changes the colour that the later steps see,
// and a table entry wins over the skin's formula and its saturation test.
juce::Colour mapForSkin (juce::Colour designColour, int skin) noexcept
{
    const auto c = applyNearWhiteRule (designColour);
    const auto alpha = c.getAlpha();

    if (skin == monoTheme)
    {
        // The strongest channel sets the grey. The power darkens middle tones more than bright
        // ones: 1.0 gives 0.94, but 0.5 gives about 0.43.
        const auto v = std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) / 255.0f;
        return juce::Colour (0.0f, 0.0f, std::pow (v, 1.12f) * 0.94f, alpha);
    }

    if (skin < duoTheme || skin > patinaTheme)
        return c;

    const auto replacement = findReplacement (c.getARGB() & 0xFFFFFFu, skin);
    if (replacement == keptAsIs)
        return c;

    if (replacement != notInTable)
    {
        auto colour = withAlphaByte (static_cast<std::uint32_t> (replacement), alpha);
        // For example, 1E1B18 has a brightness of 30 / 255, which rises to about 38 / 255, while
        // 5DA9D6 at 214 / 255 would pass 1 and is capped.
        if (skin == patinaTheme)
            colour = juce::Colour (colour.getHue(), colour.getSaturation(),
                                   std::min (1.0f, colour.getBrightness() * 1.28f), alpha);
        return colour;
    }

    const auto saturation = c.getSaturation();

    if (skin == duoTheme)
    {
        if (saturation < 0.14f)
            return c;

        const auto hue = c.getHue();
        // Folds the hues into two: those below 90 or above about 310 degrees become orange, the
        // rest blue.
        const auto newHue = (hue < 0.25f || hue > 0.861f) ? 0.078f : 0.59f;
        return juce::Colour (newHue, std::min (1.0f, saturation * 1.05f), c.getBrightness(), alpha);
    }

    // Near-greys skip the OKLab step, so BABABA from the near-white rule stays neutral.
    if (saturation < 0.06f)
        return c;

    return oklabSkinColour (c, skin);
}

// The OKLab skins' whole mapping kept per thread and skin: painters map the same few dozen
// design colours hundreds of times a frame (each a search of the replacements, an HSV conversion
// and cube roots and powers), and each thread fills its own cache, so lookups never lock. A skin's mapping never changes, so entries never go stale. Two ways per set: the design
// colours a frame uses, at their alphas, share sets now and then; the newer of the two stays in
// the first way. Zero-initialised (skinPlusOne 0: empty), so a new thread's cache needs no
// constructor.
struct MappedColourCache
{
    struct Slot
    {
        juce::uint32 design, mapped, skinPlusOne;
    };
    static constexpr int setBits = 10;
    Slot sets[1 << setBits][2];
};

juce::Colour cachedMapping (juce::Colour designColour, int skin) noexcept
{
    thread_local MappedColourCache cache;

    const auto design = designColour.getARGB();
    const auto tag = static_cast<juce::uint32> (skin) + 1u;
    // The products wrap at 32 bits, and the shift keeps the top 10 bits, an index from 0 to 1023.
    // The skin is mixed in so that one design colour tends to land in different sets for different
    // skins.
    const auto index = (design * 0x9E3779B1u ^ tag * 0x85EBCA6Bu) >> (32 - MappedColourCache::setBits);
    auto* set = cache.sets[index];
    if (set[0].design == design && set[0].skinPlusOne == tag)
        return juce::Colour (set[0].mapped);
    if (set[1].design == design && set[1].skinPlusOne == tag)
        return juce::Colour (set[1].mapped);

    const auto mapped = mapForSkin (designColour, skin);
    // The first way moves down before it is overwritten, which drops the older entry. Hits don't
    // reorder the ways.
    set[1] = set[0];
    set[0] = { design, mapped.getARGB(), tag };
    return mapped;
}
} // namespace

juce::String themeName (int index)
{
    static const char* const names[] = { "Vivid", "Mono", "Duo", "Ink", "Minimal", "Patina" };
    return juce::isPositiveAndBelow (index, static_cast<int> (numThemes)) ? juce::String (names[index]) : juce::String();
}

// Takes design colours, not mapped ones: a second pass would alter many of them again, as Mono
// darkens its greys each time.
juce::Colour mapThemeColour (juce::Colour designColour)
{
    const int skin = threadSkin;
    // Vivid is the design itself (only the near-white rule), Mono and Duo a few steps each: all
    // computed directly, cheaper than a lookup (and so is an index no skin has).
    if (skin < inkTheme || skin >= numThemes)
        return mapForSkin (designColour, skin);
    return cachedMapping (designColour, skin);
}

// Maps for a given skin whatever the thread's own skin is, and bypasses the cache.
juce::Colour computeThemeColour (juce::Colour designColour, int skin)
{
    return mapForSkin (designColour, skin);
}

int currentThemeIndex() { return threadSkin; }
bool isVividTheme() { return currentThemeIndex() == vividTheme; }
bool isMonoTheme() { return currentThemeIndex() == monoTheme; }
bool isDuoTheme() { return currentThemeIndex() == duoTheme; }
bool isInkTheme() { return currentThemeIndex() == inkTheme; }
bool isMinimalTheme() { return currentThemeIndex() == minimalTheme; }
bool isPatinaTheme() { return currentThemeIndex() == patinaTheme; }

// A skin index out of range falls back to the first row, and the column is clamped, so 20 reads
// column 14. The near-white rule is not applied: Vivid's column 13 stays F3F3F2, where
// mapThemeColour would give BABABA.
juce::Colour themePaletteColour (int column)
{
    const int current = threadSkin;
    const auto skin = juce::isPositiveAndBelow (current, static_cast<int> (numThemes)) ? current : 0;
    return juce::Colour (themePalette[skin].colours[juce::jlimit (0, 14, column)]);
}

juce::Colour themeWindowColour()  { return themePaletteColour (windowColumn); }
juce::Colour themeMenuColour()    { return themePaletteColour (menuColumn); }
juce::Colour themePlateColour()   { return themePaletteColour (plateColumn); }
juce::Colour themeOutlineColour() { return themePaletteColour (outlineColumn); }
juce::Colour themeTextColour()    { return themePaletteColour (textColumn); }
juce::Colour themeDimTextColour() { return themePaletteColour (dimTextColumn); }

// The literals are design colours and still go through the mapping, so the result can differ from
// the same value in the palette.
juce::Colour panelBackgroundColour()
{
    switch (currentThemeIndex())
    {
        case inkTheme:     return mapThemeColour (juce::Colour (0xFF0A0908));
        case minimalTheme: return mapThemeColour (juce::Colour (0xFF08080A));
        case patinaTheme:  return mapThemeColour (juce::Colour (0xFF0B0A08));
        default:           return mapThemeColour (juce::Colour (0xFF07080B));
    }
}

// The same in every skin; a caller that wants the skin's version has to pass it through
// mapThemeColour, where Ink, for one, gives 498687.
juce::Colour accentColour()
{
    return juce::Colour (0xFF1CB8BA);
}
} // namespace sorbel
