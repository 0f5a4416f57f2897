/*
 * Checks the colours a look-and-feel holds after a skin is chosen, by asking it for each listed
 * colour id and comparing the ARGB value with one worked out here. Expected values start from a
 * palette table indexed by skin number, and two helpers derive the translucent and the lightened
 * variants. One look-and-feel goes through all the skins in turn, then a fresh one is given an
 * index that is out of range.
 */
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
// The palette columns that applyTheme reads, per skin, written out independently of the code.
struct SkinColumns
{
    juce::uint32 c0, c1, c2, c3, c9, c13, c14;
};

// Rows stand in skin index order, because the test looks them up as skins[skin]. The loop there
// runs to numThemes, so adding a skin needs a row here too, or the lookup reads past the end.
const SkinColumns skins[] = {
    { 0xFF030304, 0xFF07080B, 0xFF0C0E13, 0xFF2A2D36, 0xFFF8B500, 0xFFF3F3F2, 0xFF5E626B }, // Vivid
    { 0xFF000000, 0xFF090909, 0xFF151515, 0xFF505050, 0xFFF2F2F2, 0xFFF6F6F6, 0xFFA8A8A8 }, // Mono
    { 0xFF030304, 0xFF07080B, 0xFF0C0E13, 0xFF2A2D36, 0xFFE8862E, 0xFFF3F3F2, 0xFF5E626B }, // Duo
    { 0xFF040403, 0xFF0A0908, 0xFF12100E, 0xFF2C2A26, 0xFF00B7FB, 0xFFF3F3F2, 0xFF625F5A }, // Ink
    { 0xFF030304, 0xFF08080A, 0xFF0E0E11, 0xFF2A2A2E, 0xFF36A8A2, 0xFFF3F3F2, 0xFF5F5F63 }, // Minimal
    { 0xFF050403, 0xFF0B0A08, 0xFF11100C, 0xFF2C2820, 0xFF75D1D3, 0xFFF2F0EA, 0xFF6A645A }, // Patina
};

// Replaces the alpha rather than scaling it: 0xFFF8B500 with 0x38 gives 0x38F8B500.
juce::uint32 alphaByte (juce::uint32 argb, juce::uint32 alpha) { return (alpha << 24) | (argb & 0xFFFFFFu); }

// 255 − (255 − c) / (1 + k), truncated, on each colour channel; alpha kept.
juce::uint32 brightened (juce::uint32 argb, double k)
{
    juce::uint32 out = argb & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const auto c = (argb >> shift) & 0xFFu;
        // With k = 0.3, a channel of 0x5E (94) gives 255 - 161 / 1.3 = 131.15, cut to 131 (0x83).
        // Rounding instead would lift some channels by one and fail the exact comparison.
        out |= static_cast<juce::uint32> (255.0 - (255.0 - c) / (1.0 + k)) << shift;
    }
    return out;
}

TEST (ApplyTheme, SetsEveryListedColourIdFromTheSkinsPaletteRow)
{
    MasteringLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.getTheme(), 0) << "a new look-and-feel starts in Vivid";

    for (int skin = 0; skin < numThemes; ++skin)
    {
        // The object still holds the previous skin's colours here, so an id that setTheme left
        // alone shows up as a mismatch wherever the two rows differ.
        lookAndFeel.setTheme (skin);
        EXPECT_EQ (lookAndFeel.getTheme(), skin);
        EXPECT_EQ (currentThemeIndex(), 0) << "a look-and-feel's skin is its own: painting elsewhere stays as it was";

        const auto& p = skins[skin];
        const std::pair<int, juce::uint32> table[] = {
            { juce::ResizableWindow::backgroundColourId, p.c0 },
            { juce::Slider::thumbColourId, p.c9 },
            { juce::Slider::rotarySliderFillColourId, p.c9 },
            { juce::Slider::trackColourId, p.c3 },
            { juce::Slider::textBoxOutlineColourId, 0x00000000 },
            { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
            { juce::Slider::textBoxTextColourId, p.c13 },
            { juce::Label::textColourId, alphaByte (p.c13, 0xE6) },
            { juce::TextButton::buttonColourId, p.c2 },
            { juce::TextButton::buttonOnColourId, alphaByte (p.c9, 0x38) },
            { juce::TextButton::textColourOffId, p.c14 },
            { juce::TextButton::textColourOnId, p.c9 },
            { juce::ComboBox::backgroundColourId, p.c2 },
            { juce::ComboBox::textColourId, p.c13 },
            { juce::ComboBox::arrowColourId, brightened (p.c14, 0.3) },
            { juce::ComboBox::outlineColourId, p.c3 },
            { juce::PopupMenu::backgroundColourId, brightened (p.c1, 0.1) },
            { juce::PopupMenu::textColourId, p.c13 },
            { juce::PopupMenu::highlightedBackgroundColourId, alphaByte (p.c9, 0x38) },
            { juce::PopupMenu::highlightedTextColourId, p.c13 },
            { juce::PopupMenu::headerTextColourId, p.c13 },
            { juce::ToggleButton::tickColourId, p.c9 },
            { juce::ToggleButton::tickDisabledColourId, alphaByte (p.c14, 0x66) },
        };

        for (const auto& [id, expected] : table)
            EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), expected)
                << "skin " << skin << " colour id 0x" << juce::String::toHexString (id);
    }

    lookAndFeel.setTheme (0);
}

TEST (ApplyTheme, AnIndexOutsideTheSkinsDrawsAsVivid)
{
    MasteringLookAndFeel lookAndFeel;
    // Valid indexes end at numThemes - 1. The thumb colour expected below is c9 of row 0.
    lookAndFeel.setTheme (9);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId).getARGB(), 0xFFF8B500u);
    lookAndFeel.setTheme (0);
}
} // namespace
