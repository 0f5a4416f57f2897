/*
 * Checks the colour mapping of the six skins in three ways: against fixed tables, by measuring
 * OKLab lightness and chroma of the results, and against a reference calculation written out here.
 * The mapping under test reads the skin of the calling thread, so a test sets that skin first,
 * either directly or with a scope object. The cache-free mapping takes the skin as an argument and
 * supplies the expected colours wherever caching or threads could mix up results.
 */
#include "ui/style/ThemeColours.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace sorbel;

namespace
{
// Puts the test thread back in Vivid after each test.
struct ThemeColours : ::testing::Test
{
    // Skin 0 is Vivid. The skin stays set on the thread when a test ends, and the test of threads
    // painting at once expects to find Vivid without setting it.
    void TearDown() override { sorbel::test::paintOnThisThreadIn (0); }
};

// Sets the skin and leaves it set, so a later direct call to mapThemeColour on this thread still
// uses it; the fixture's TearDown ends that. Colours go in and out as 0xAARRGGBB numbers, which
// compare exactly.
juce::uint32 mapIn (int skin, juce::uint32 argb)
{
    sorbel::test::paintOnThisThreadIn (skin);
    return mapThemeColour (juce::Colour (argb)).getARGB();
}

struct MappingCase
{
    int skin;
    juce::uint32 design, expected;
};

TEST_F (ThemeColours, MapsEveryEdgeValueAsTabled)
{
    // Which reds are kept depends on the skin: Minimal returns D6281F unchanged while Ink turns it
    // into 8D3229. In the Duo rows a saturation of 1 times 1.05 stays at 1, hence the 1.0f in the
    // expected colours.
    const MappingCase cases[] = {
        // Near-white becomes light grey in every skin; Mono then greys it further.
        { vividTheme, 0xFFF3F3F2, 0xFFBABABA }, { duoTheme, 0xFFF3F3F2, 0xFFBABABA },
        { inkTheme, 0xFFF3F3F2, 0xFFBABABA },   { minimalTheme, 0xFFF3F3F2, 0xFFBABABA },
        { patinaTheme, 0xFFF3F3F2, 0xFFBABABA }, { monoTheme, 0xFFF3F3F2, 0xFFA8A8A8 },
        // The one true near-white.
        { vividTheme, 0xFFF4F4F6, 0xFFF4F4F6 }, { duoTheme, 0xFFF4F4F6, 0xFFF4F4F6 },
        { inkTheme, 0xFFF4F4F6, 0xFFF4F4F6 },   { minimalTheme, 0xFFF4F4F6, 0xFFF4F4F6 },
        { patinaTheme, 0xFFF4F4F6, 0xFFF4F4F6 }, { monoTheme, 0xFFF4F4F6, 0xFFE6E6E6 },
        // Alpha survives the near-white rule, table hits and Mono.
        { vividTheme, 0x80FFFFFF, 0x80BABABA },
        { duoTheme, 0x406CCC56, 0x40B0A696 },
        { inkTheme, 0x406CCC56, 0x4065A07A },
        { minimalTheme, 0x406CCC56, 0x4036A8A2 },
        { patinaTheme, 0x406CCC56, 0x40BEFFD6 }, // 9CD1AF at 1.28 × brightness, capped at 1
        { monoTheme, 0x406CCC56, 0x40BBBBBB },
        { monoTheme, 0xFF6CCC56, 0xFFBBBBBB },
        { monoTheme, 0xFF000000, 0xFF000000 },
        { monoTheme, 0xFFFFFFFF, 0xFFA8A8A8 },
        { vividTheme, 0x336CCC56, 0x336CCC56 },
        // Reds that the OKLab skins keep.
        { inkTheme, 0xFFB71D16, 0xFFB71D16 },    { minimalTheme, 0xFFB71D16, 0xFFB71D16 }, { patinaTheme, 0xFFB71D16, 0xFFB71D16 },
        { inkTheme, 0xFFE0402E, 0xFFE0402E },    { minimalTheme, 0xFFE0402E, 0xFFE0402E }, { patinaTheme, 0xFFE0402E, 0xFFE0402E },
        { inkTheme, 0x7FEE2255, 0x7FEE2255 },    { minimalTheme, 0xFFEE2255, 0xFFEE2255 }, { patinaTheme, 0xFFEE2255, 0xFFEE2255 },
        { minimalTheme, 0xFFD6281F, 0xFFD6281F }, { minimalTheme, 0xFFDD3B2A, 0xFFDD3B2A },
        { inkTheme, 0xFFD6281F, 0xFF8D3229 },
        // Greys (saturation below 0.06) pass the OKLab skins; below 0.14 pass Duo.
        { inkTheme, 0xFF808482, 0xFF808482 },    { minimalTheme, 0xFF808482, 0xFF808482 },
        { patinaTheme, 0xFF808482, 0xFF808482 }, { duoTheme, 0xFF807078, 0xFF807078 },
        // Duo's rule: warm or cool hue, saturation × 1.05, brightness kept.
        { duoTheme, 0xFFFF0000, juce::Colour (0.078f, 1.0f, 1.0f, (juce::uint8) 0xFF).getARGB() },
        { duoTheme, 0xFF0000FF, juce::Colour (0.59f, 1.0f, 1.0f, (juce::uint8) 0xFF).getARGB() },
        { duoTheme, 0x400000FF, juce::Colour (0.59f, 1.0f, 1.0f, (juce::uint8) 0x40).getARGB() },
        // An index outside 0..5 returns the input after the near-white rule.
        { 6, 0xFF6CCC56, 0xFF6CCC56 }, { -1, 0x406CCC56, 0x406CCC56 }, { 99, 0xFFF3F3F2, 0xFFBABABA },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (mapIn (c.skin, c.design), c.expected)
            << "skin " << c.skin << " design " << juce::String::toHexString ((int) c.design);
    }
}

// OKLab lightness and chroma of an sRGB colour, from the published matrices.
struct Oklab
{
    // L runs from 0 for black to 1 for white; chroma is the distance from grey, so a grey has a
    // chroma of about 0. The hue is not kept.
    double L, chroma;
};

Oklab toOklab (juce::Colour c)
{
    // Undoes the sRGB curve, because the matrices need linear light. The lowest bytes lie on its
    // straight part: 10 is 0.0392 and becomes 0.0392 / 12.92 = 0.0030, while 11 is 0.0431 and
    // takes the power.
    const auto lin = [] (int v) { const double x = v / 255.0; return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4); };
    const double r = lin (c.getRed()), g = lin (c.getGreen()), b = lin (c.getBlue());
    // The weights of each of these three rows add up to 1, so equal r, g and b give equal l, m and
    // s, and A and B then cancel to about 0.
    const double l = std::cbrt (0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt (0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt (0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    return { L, std::sqrt (A * A + B * B) };
}

TEST_F (ThemeColours, OklabSkinsMoveLightColoursAsTheirSettingsSay)
{
    const juce::uint32 lightColours[] = { 0xFF20E060, 0xFF44AAFF, 0xFFFFC040, 0xFFE070E0 };
    for (const auto design : lightColours)
    {
        const auto in = toOklab (juce::Colour (design));
        // Lightness 0.45 divides the light rule from the dark one. A darker design would be
        // measured against the wrong formulas below, so the test stops here.
        ASSERT_GT (in.L, 0.45);

        const auto minimal = toOklab (juce::Colour (mapIn (minimalTheme, design)));
        // The distance from 0.6 shrinks to 85 percent: a lightness of 0.8 becomes 0.77. The
        // tolerance leaves room for rounding the channels to bytes.
        EXPECT_NEAR (minimal.L, 0.6 + (in.L - 0.6) * 0.85, 0.006);
        EXPECT_LT (minimal.chroma, 0.004) << "Minimal greys light colours";

        const auto ink = toOklab (juce::Colour (mapIn (inkTheme, design)));
        // A lightness of 0.8 becomes 0.68. Inputs between 0.45 and 1 land between 0.33 and 0.88,
        // so neither end of the clamp is reached here.
        EXPECT_NEAR (ink.L, std::clamp (in.L - 0.12, 0.3, 0.92), 0.006);
        // Only an upper bound can be checked, since 0.094 is a limit and less colourful results
        // stay below it; the extra 0.004 is for byte rounding.
        EXPECT_LT (ink.chroma, 0.094 + 0.004);

        for (const auto skin : { inkTheme, minimalTheme, patinaTheme })
            EXPECT_EQ (mapIn (skin, (design & 0xFFFFFFu) | 0x5A000000u) >> 24, 0x5Au) << "alpha survives the OKLab rule";

        const auto patina = toOklab (juce::Colour (mapIn (patinaTheme, design)));
        EXPECT_NEAR (patina.L, 0.6 + (in.L - 0.6) * 0.85, 0.006);
        EXPECT_LT (patina.chroma, 0.1 + 0.004);
    }
}

TEST_F (ThemeColours, OklabSkinsTreatDarkColoursByTheirDarkHue)
{
    const juce::uint32 darkColours[] = { 0xFF401020, 0xFF103050, 0xFF204010 };
    for (const auto design : darkColours)
    {
        const auto in = juce::Colour (design);
        // The border itself belongs to the dark side, hence LE here and GT in the test of light
        // colours.
        ASSERT_LE (toOklab (in).L, 0.45);

        // Minimal has no dark hue: the colour survives the round trip within a byte step.
        const auto minimal = juce::Colour (mapIn (minimalTheme, design));
        EXPECT_NEAR (minimal.getRed(), in.getRed(), 1);
        EXPECT_NEAR (minimal.getGreen(), in.getGreen(), 1);
        EXPECT_NEAR (minimal.getBlue(), in.getBlue(), 1);

        // Ink pulls the chroma down to 0.004 + 0.02 L at most.
        const auto ink = toOklab (juce::Colour (mapIn (inkTheme, design)));
        // The limit uses the lightness of the result, which the dark rule leaves alone apart from
        // rounding. At L = 0.25 it is 0.004 + 0.005 = 0.009, plus 0.006 for the bytes.
        EXPECT_LT (ink.chroma, 0.004 + 0.02 * ink.L + 0.006);
    }
}

TEST_F (ThemeColours, RepeatedCallsOnOneThreadReturnTheSameColour)
{
    sorbel::test::paintOnThisThreadIn (inkTheme);
    const auto first = mapThemeColour (juce::Colour (0xFF33AA77));
    const auto second = mapThemeColour (juce::Colour (0xFF33AA77));
    EXPECT_EQ (first.getARGB(), second.getARGB());
    // Comparing the two calls alone would pass if both returned the same wrong colour, so the
    // cache-free mapping decides.
    EXPECT_EQ (first.getARGB(), computeThemeColour (juce::Colour (0xFF33AA77), inkTheme).getARGB());
}

TEST_F (ThemeColours, TwoThreadsHammeringTheirCachesAgreeWithTheCacheFreeMapping)
{
    // More colours than a cache has slots, so that hits, misses and evictions all happen; each
    // colour also comes at three alphas, to catch a cache key that forgets the alpha.
    std::vector<juce::uint32> colours;
    // A fixed seed gives the same 1000 colours, 3000 with their alphas, on each run, so a failure
    // can be repeated.
    std::mt19937 random (1234);
    for (int i = 0; i < 1000; ++i)
    {
        const auto rgb = random() & 0x00FFFFFFu;
        for (const auto alpha : { 0xFF000000u, 0x80000000u, 0x20000000u })
            colours.push_back (alpha | rgb);
    }

    for (const auto skin : { inkTheme, minimalTheme, patinaTheme })
    {
        // Filled before the threads start. From then on both threads only read the two vectors, at
        // matching indices, and need no lock; the mismatch count is the one shared thing they
        // write, so it is atomic.
        std::vector<juce::uint32> expected;
        for (const auto c : colours)
            expected.push_back (computeThemeColour (juce::Colour (c), skin).getARGB());

        std::atomic<int> mismatches { 0 };
        const auto hammer = [&] (unsigned seed)
        {
            // The skin belongs to a thread, so the scope has to be opened inside the thread that
            // paints; one opened by the test thread would not reach it.
            const ScopedSkin paintedIn (skin);
            // Each thread has its own generator and seed, so the two visit the colours in
            // different orders and share no generator state.
            std::mt19937 pick (seed);
            for (int n = 0; n < 40000; ++n)
            {
                const auto i = pick() % colours.size();
                if (mapThemeColour (juce::Colour (colours[i])).getARGB() != expected[i])
                    ++mismatches;
            }
        };

        std::thread a (hammer, 1u), b (hammer, 2u);
        // Both joins must come before the count is read and before the vectors, captured by
        // reference, go out of scope.
        a.join();
        b.join();
        EXPECT_EQ (mismatches.load(), 0) << "skin " << skin;
    }
}

// Two editors' painters at work at once, each in its own skin (one per thread here): each gets
// its own skin's colours all along, never the other's. Scopes nest and end in the skin that was
// in force before them.
TEST_F (ThemeColours, ThreadsPaintingInDifferentSkinsAtOnceEachGetTheirOwn)
{
    const juce::uint32 colours[] = { 0xFF6CCC56, 0xFFDABD02, 0xFF7752FF, 0xFFF064B1, 0xFF33AA77, 0xFF8C9AA8 };
    std::atomic<int> mismatches { 0 };
    const auto paint = [&] (int skin)
    {
        const ScopedSkin paintedIn (skin);
        for (int n = 0; n < 20000; ++n)
        {
            const auto c = colours[n % 6];
            // Checks three views of the thread's skin in each round: the mapped colour, the index
            // and the window colour. The skin number is also the row number in themePalette, so
            // the order of its rows must match the theme constants.
            if (mapThemeColour (juce::Colour (c)).getARGB() != computeThemeColour (juce::Colour (c), skin).getARGB()
                || currentThemeIndex() != skin || themeWindowColour().getARGB() != themePalette[skin].colours[windowColumn])
                ++mismatches;
        }
    };
    std::thread vivid (paint, vividTheme), ink (paint, inkTheme), patina (paint, patinaTheme);
    vivid.join();
    ink.join();
    patina.join();
    EXPECT_EQ (mismatches.load(), 0);

    // This thread has opened no scope yet, so the scopes of the three finished threads must have
    // left its skin untouched.
    EXPECT_EQ (currentThemeIndex(), vividTheme) << "outside any scope a thread paints in Vivid";
    {
        const ScopedSkin outer (monoTheme);
        {
            const ScopedSkin inner (inkTheme);
            EXPECT_EQ (currentThemeIndex(), inkTheme);
        }
        EXPECT_EQ (currentThemeIndex(), monoTheme);
    }
    EXPECT_EQ (currentThemeIndex(), vividTheme);
}

TEST_F (ThemeColours, ASkinChangeBetweenTwoCallsNeverReturnsTheOtherSkinsColour)
{
    // The same design colours mapped in every skin in turn, call after call (each kept colour of
    // one skin is looked up again under the next), and the palette's own colours at two alphas,
    // as the painters map them; each against the cache-free mapping of the skin current then.
    std::vector<juce::uint32> colours;
    // The mask drops the palette entry's own alpha before the two test alphas, opaque and 0x59,
    // are put in.
    for (const auto& row : themePalette)
        for (const auto c : row.colours)
            for (const auto alpha : { 0xFF000000u, 0x59000000u })
                colours.push_back (alpha | (c & 0x00FFFFFFu));
    std::mt19937 random (77);
    for (int i = 0; i < 200; ++i)
        colours.push_back (0xFF000000u | (random() & 0x00FFFFFFu));

    int mismatches = 0;
    // The skin loop is innermost on purpose: one colour is asked for in all skins back to back, so
    // a cache keyed by colour alone would hand the previous skin's result to the next. The second
    // and third rounds repeat this with caches that are already in use.
    for (int round = 0; round < 3; ++round)
        for (const auto c : colours)
            for (int skin = 0; skin < numThemes; ++skin)
            {
                sorbel::test::paintOnThisThreadIn (skin);
                if (mapThemeColour (juce::Colour (c)).getARGB() != computeThemeColour (juce::Colour (c), skin).getARGB())
                    ++mismatches;
            }
    EXPECT_EQ (mismatches, 0);
}

TEST_F (ThemeColours, SkinHelpersFollowTheThreadsSkin)
{
    // Fixes the number behind each skin and that exactly one of the six questions is answered with
    // yes.
    for (int skin = 0; skin < numThemes; ++skin)
    {
        sorbel::test::paintOnThisThreadIn (skin);
        EXPECT_EQ (currentThemeIndex(), skin);
        EXPECT_EQ (isVividTheme(), skin == 0);
        EXPECT_EQ (isMonoTheme(), skin == 1);
        EXPECT_EQ (isDuoTheme(), skin == 2);
        EXPECT_EQ (isInkTheme(), skin == 3);
        EXPECT_EQ (isMinimalTheme(), skin == 4);
        EXPECT_EQ (isPatinaTheme(), skin == 5);
    }

    struct Row { int skin; juce::uint32 window, menu, plate, outline, text, dim; };
    // These colours come back as they stand in the table, without the mapping: the text colour
    // F3F3F2 stays, where mapThemeColour would return BABABA. Vivid and Duo have the same row.
    const Row rows[] = {
        { 0, 0xFF030304, 0xFF07080B, 0xFF0C0E13, 0xFF2A2D36, 0xFFF3F3F2, 0xFF5E626B },
        { 1, 0xFF000000, 0xFF090909, 0xFF151515, 0xFF505050, 0xFFF6F6F6, 0xFFA8A8A8 },
        { 2, 0xFF030304, 0xFF07080B, 0xFF0C0E13, 0xFF2A2D36, 0xFFF3F3F2, 0xFF5E626B },
        { 3, 0xFF040403, 0xFF0A0908, 0xFF12100E, 0xFF2C2A26, 0xFFF3F3F2, 0xFF625F5A },
        { 4, 0xFF030304, 0xFF08080A, 0xFF0E0E11, 0xFF2A2A2E, 0xFFF3F3F2, 0xFF5F5F63 },
        { 5, 0xFF050403, 0xFF0B0A08, 0xFF11100C, 0xFF2C2820, 0xFFF2F0EA, 0xFF6A645A },
    };
    for (const auto& row : rows)
    {
        sorbel::test::paintOnThisThreadIn (row.skin);
        EXPECT_EQ (themeWindowColour().getARGB(), row.window);
        EXPECT_EQ (themeMenuColour().getARGB(), row.menu);
        EXPECT_EQ (themePlateColour().getARGB(), row.plate);
        EXPECT_EQ (themeOutlineColour().getARGB(), row.outline);
        EXPECT_EQ (themeTextColour().getARGB(), row.text);
        EXPECT_EQ (themeDimTextColour().getARGB(), row.dim);
    }

    // 0 marks Mono and Duo, which have no panel colour of their own here and fall back to Vivid's
    // 07080B below. Unlike the colours above, the panel background goes through the mapping, so
    // the expected value does too.
    const juce::uint32 panels[] = { 0xFF07080B, 0, 0, 0xFF0A0908, 0xFF08080A, 0xFF0B0A08 };
    for (int skin = 0; skin < numThemes; ++skin)
    {
        sorbel::test::paintOnThisThreadIn (skin);
        const auto design = panels[skin] != 0 ? panels[skin] : 0xFF07080Bu;
        EXPECT_EQ (panelBackgroundColour().getARGB(), computeThemeColour (juce::Colour (design), skin).getARGB());
    }
    EXPECT_EQ (accentColour().getARGB(), 0xFF1CB8BAu);
}

//==================================================================================================
// The OKLab skins written out in full: the adjustment with its dark hue and gamut fit, then
// Patina's hue rule, against the mapping, channel by channel within one byte step.
struct OklabSettings
{
    // A lightnessShift other than 0 replaces pivot and contrast altogether, so Ink's 0.72 and 0.75
    // have no effect in the reference. For light colours chromaScale is applied first and
    // chromaLimit caps the outcome.
    double pivot, contrast, chromaScale, chromaLimit, darkHueDegrees, lightnessShift;  // dark hue < 0: none
};

// Converts to OKLab, applies the light or dark rule, then converts back with the input's alpha.
// The near-white rule, table hits, kept reds and greys are not reproduced, so the designs compared
// with it must be colours that those rules do not catch.
juce::Colour adjustedInOklab (juce::Colour c, const OklabSettings& k)
{
    const auto lin = [] (int v) { const double x = v / 255.0; return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4); };
    const double r = lin (c.getRed()), g = lin (c.getGreen()), b = lin (c.getBlue());
    const double l = std::cbrt (0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt (0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt (0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    auto L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    auto A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    auto B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;

    if (L > 0.45)
    {
        L = std::abs (k.lightnessShift) > 0.000001 ? std::clamp (L + k.lightnessShift, 0.3, 0.92) : k.pivot + (L - k.pivot) * k.contrast;
        A *= k.chromaScale;
        B *= k.chromaScale;
        const auto chroma = std::sqrt (A * A + B * B);
        if (chroma > k.chromaLimit)
        {
            // One factor for A and B keeps the hue: a chroma of 0.2 under a limit of 0.1 halves
            // both.
            const auto scale = chroma > 0.0 ? k.chromaLimit / chroma : 0.0;
            A *= scale;
            B *= scale;
        }
    }
    else if (k.darkHueDegrees >= 0.0)
    {
        // The chroma is only ever lowered: at L = 0.4 the ceiling is 0.012, and a duller colour
        // keeps what it has. A and B are then rebuilt from the angle, which discards the original
        // hue.
        const auto chroma = std::min (std::sqrt (A * A + B * B), 0.004 + 0.02 * L);
        const auto hue = k.darkHueDegrees * 3.14159265358979323846 / 180.0;
        A = chroma * std::cos (hue);
        B = chroma * std::sin (hue);
    }
    else
        return c;

    double rgb[3] {};
    // Not every OKLab colour exists in sRGB. Each try takes 6 percent off the chroma, with
    // lightness and hue held, until all channels fit. If the last try still misses, its values go
    // on to the clamp below.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        const auto l3 = std::pow (L + 0.3963377774 * A + 0.2158037573 * B, 3.0);
        const auto m3 = std::pow (L - 0.1055613458 * A - 0.0638541728 * B, 3.0);
        const auto s3 = std::pow (L - 0.0894841775 * A - 1.2914855480 * B, 3.0);
        rgb[0] = 4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3;
        rgb[1] = -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3;
        rgb[2] = -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3;
        if (std::all_of (std::begin (rgb), std::end (rgb), [] (double x) { return x >= -0.002 && x <= 1.002; }))
            break;
        A *= 0.94;
        B *= 0.94;
    }
    juce::uint8 bytes[3] {};
    for (int i = 0; i < 3; ++i)
    {
        // The test above lets channels through down to -0.002. Unclamped, that would encode to
        // about -7 and wrap to 249 in the byte.
        const auto x = std::clamp (rgb[i], 0.0, 1.0);
        const auto encoded = std::clamp (x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow (x, 1.0 / 2.4) - 0.055, 0.0, 1.0);
        bytes[i] = static_cast<juce::uint8> (std::lround (encoded * 255.0));
    }
    return juce::Colour (bytes[0], bytes[1], bytes[2], c.getAlpha());
}

juce::Colour patinaReference (juce::Colour c)
{
    auto result = adjustedInOklab (c, { 0.6, 0.85, 1.0, 0.1, 45.0, 0.0 });
    // Saturation and hue are those of the adjusted colour, so the adjustment must come first. Hue
    // runs from 0 to 1 round the circle: 0.5 to 0.86 is about 180 to 310 degrees, and 0.1 is 36
    // degrees, an orange.
    if (result.getSaturation() < 0.12f && result.getHue() > 0.5f && result.getHue() < 0.86f)
        result = juce::Colour (0.1f, result.getSaturation(), result.getBrightness(), result.getAlpha());
    return result;
}

// The tolerance covers red, green and blue only; alpha must match exactly. The label names skin
// and design, since the callers loop over many colours.
void expectWithinAByte (juce::Colour actual, juce::Colour expected, const char* skin, juce::uint32 design, int tolerance = 1)
{
    const auto where = juce::String (skin) + " " + juce::String::toHexString (static_cast<int> (design));
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << where;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << where;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << where;
    EXPECT_EQ (actual.getAlpha(), expected.getAlpha()) << where;
}

TEST_F (ThemeColours, DarkColoursTakeInksAndPatinasDarkHues)
{
    // Dark and saturated: Ink turns them to 70 degrees, Patina to 45, both with the chroma
    // pulled down to 0.004 + 0.02 L.
    // Near the light/dark border the allowed chroma is largest, so the hue shows in the bytes.
    const juce::uint32 darkColours[] = { 0xFF401020, 0xFF103050, 0xFF6A4A30, 0xC0305A6A, 0xFF5A3A6A, 0xFF6A3030 };
    for (const auto design : darkColours)
    {
        ASSERT_LE (toOklab (juce::Colour (design)).L, 0.45);
        // All designs here are dark, so of these settings only the hue of 70 degrees takes effect.
        // A tolerance of 0 demands identical bytes, which means the reference has to round exactly
        // as the mapping does.
        expectWithinAByte (juce::Colour (mapIn (inkTheme, design)), adjustedInOklab (juce::Colour (design), { 0.72, 0.75, 0.6, 0.094, 70.0, -0.12 }), "Ink", design, 0);
        expectWithinAByte (juce::Colour (mapIn (patinaTheme, design)), patinaReference (juce::Colour (design)), "Patina", design, 0);
    }
}

TEST_F (ThemeColours, PatinaTurnsPaleBluesAndPurplesWarmAndKeepsTheRest)
{
    // Light colours through Patina's adjustment; those that come out pale (saturation below
    // 0.12) with a hue between 0.5 and 0.86 take the hue 0.1.
    const juce::uint32 lightColours[] = { 0xFFA0A4B4, 0xFFB0A8BC, 0xFF9CA8B0, 0xFFC0B0C4, 0xFF44AAFF, 0xFF20E060, 0xFFB4B0A0 };
    int turnedWarm = 0;
    for (const auto design : lightColours)
    {
        const auto expected = patinaReference (juce::Colour (design));
        expectWithinAByte (juce::Colour (mapIn (patinaTheme, design)), expected, "Patina", design);
        // Repeats the adjustment without the hue rule, to see whether this design meets its
        // condition. The settings and limits must stay equal to those in patinaReference, or the
        // count says nothing about the rule.
        const auto plain = adjustedInOklab (juce::Colour (design), { 0.6, 0.85, 1.0, 0.1, 45.0, 0.0 });
        if (plain.getSaturation() < 0.12f && plain.getHue() > 0.5f && plain.getHue() < 0.86f)
            ++turnedWarm;
    }
    // Without this count the comparisons could all pass on colours that never touch the hue rule.
    EXPECT_GE (turnedWarm, 3) << "the table must reach the hue rule";
}
} // namespace
