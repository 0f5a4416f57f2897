/*
 * Synthetic stereo is analysed over six frames as an original and a widened current signal, then
 * the resulting map is painted twice and the two pictures are compared pixel by pixel. One picture
 * comes from the plain per-cell loop kept here, the other from fillWidthMap. Both take the same
 * analysis and style, so a mismatch points at the filling. The loop fixes the arithmetic down to
 * its rounding, so a deliberate change to the map's look has to be made in both places.
 */
#include "ui/style/ThemeColours.h"
#include "ui/views/ImageAnalysis.h"
#include "ui/raster/WidthMapPixels.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

using namespace sorbel;

namespace
{
// The width map as it was filled cell by cell, every cell through the tab's switch: the reference
// the row-wise fill is held to.
void fillCellByCell (juce::Image& image, const ImageAnalysis& analysis, const sorbel::WidthMapStyle& style)
{
    static constexpr int dither[16] = { 0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5 };
    const auto clamp01 = [] (float v) { return std::clamp (v, 0.0f, 1.0f); };
    const auto& cur = analysis.display[ImageAnalysis::current];
    const auto& org = analysis.display[ImageAnalysis::original];
    const float currentLevel = analysis.analysis[ImageAnalysis::current].snapshotLevel;
    const float originalLevel = analysis.analysis[ImageAnalysis::original].snapshotLevel;
    // Rows quieter than 5% of the loudest row are measured against this floor instead of their own
    // peak, so faint rows stay dim. The 1e-9 keeps the later division finite when every peak is
    // zero.
    const float pc = 0.05f * std::max (1e-9f, *std::max_element (cur.displayRowPeak.begin(), cur.displayRowPeak.end()));
    const float po = 0.05f * std::max (1e-9f, *std::max_element (org.displayRowPeak.begin(), org.displayRowPeak.end()));
    const auto bg = style.background;
    const float bgc[3] = { static_cast<float> (bg.getRed()), static_cast<float> (bg.getGreen()), static_cast<float> (bg.getBlue()) };
    // Mode colours are held as 0..1 while bgc is held as 0..255; the mix is scaled up only when
    // the two are added.
    float mode[4][3];
    for (size_t i = 0; i < 4; ++i)
    {
        mode[i][0] = style.modeColours[i].getFloatRed();
        mode[i][1] = style.modeColours[i].getFloatGreen();
        mode[i][2] = style.modeColours[i].getFloatBlue();
    }
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < ImageAnalysis::numRows; ++y)
    {
        // Image row 0 is the top and takes the last analysis row, so the row index runs upwards on
        // screen.
        const auto ri = static_cast<size_t> (ImageAnalysis::numRows - 1 - y);
        // Divides the floor for higher rows: 1 up to 600 Hz, about 2.64 at 2400 Hz (4 to the power
        // 0.7), and capped at 6 from roughly 7.8 kHz.
        const float b = std::clamp (std::pow (std::max (static_cast<float> (ImageAnalysis::rowFrequency (static_cast<int> (ri))) / 600.0f, 1.0f), 0.7f),
                                    1.0f, 6.0f);
        const float nC = 1.0f / std::max (pc / b, cur.displayRowPeak[ri]);
        const float nO = 1.0f / std::max (po / b, org.displayRowPeak[ri]);
        // At most one of Y (widened) and X (narrowed) is above zero, and either is full once the
        // delta reaches 0.25 in size.
        const float Y = clamp01 (4.0f * analysis.widthDelta[ri]);
        const float X = clamp01 (-4.0f * analysis.widthDelta[ri]);
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int j = 0; j < ImageAnalysis::numColumns; ++j)
        {
            const auto cell = ri * ImageAnalysis::numColumns + static_cast<size_t> (j);
            const float gv = std::sqrt (clamp01 (nC * cur.displayMap[cell])) * currentLevel;
            float current = 0.0f, original = 0.0f, wing = 0.0f, mono = 0.0f;
            switch (style.tab)
            {
                case 0:
                    // The current share gives way even when the wing or mono share is switched
                    // off, so such cells darken. With a delta of 0.1, Y is 0.4: current keeps 0.6
                    // of gv and wing gets 0.4 of it, or nothing.
                    current = (1.0f - std::min (X + Y, 1.0f)) * gv;
                    wing = style.wideAmountActive ? gv * Y : 0.0f;
                    mono = style.monoFadeActive ? gv * X : 0.0f;
                    break;
                case 1: current = gv; break;
                case 2: original = std::sqrt (clamp01 (nO * org.displayMap[cell])) * originalLevel; break;
                case 3: current = 0.14f * gv; wing = gv * Y; break;
                case 4: current = 0.14f * gv; mono = gv * X; break;
                default: break;
            }
            current *= 1.75f;
            original *= 1.5f;
            wing *= 2.9f;
            mono *= 2.9f;
            const float K = current + original + wing + mono;
            // Tested after the gains; near-silent cells get the exact background, with no dither.
            if (K < 0.004f)
            {
                line[j].setARGB (255, bg.getRed(), bg.getGreen(), bg.getBlue());
                continue;
            }
            // The 4 x 4 pattern gives offsets from -1 to 0.875 of a level, scaled in with
            // brightness and at full strength from K = 0.1.
            const float d = std::min (10.0f * K, 1.0f) * (static_cast<float> (dither[(y % 4) * 4 + (j % 4)]) * 0.125f - 1.0f);
            juce::uint8 out[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                const float mix = current * mode[0][ch] + original * mode[1][ch] + wing * mode[2][ch] + mono * mode[3][ch];
                // The mix is truncated to one of 257 steps before the power curve, so a fill must
                // quantise at the same point to match. A mix of 0.5 gives step 128 and adds about
                // 157 levels.
                const int i = std::clamp (static_cast<int> (256.0f * mix), 0, 256);
                const float v = bgc[ch] + 255.0f * static_cast<float> (std::pow (static_cast<double> (i) / 256.0, 0.7)) + d;
                // Negative dither cannot take a channel below the background, and the cast drops
                // the fraction.
                out[ch] = static_cast<juce::uint8> (v < bgc[ch] ? bgc[ch] : std::min (255.0f, v));
            }
            line[j].setARGB (255, out[0], out[1], out[2]);
        }
    }
}

// Programme-like stereo, wider after the width stage than before it.
void analyse (ImageAnalysis& a, int frame)
{
    // Seeding by frame makes every run repeatable; the generator runs on through both passes, so
    // the two signals carry different noise.
    std::mt19937 generator (static_cast<unsigned> (77 + frame));
    std::normal_distribution<float> noise (0.0f, 0.05f);
    for (const auto which : { ImageAnalysis::original, ImageAnalysis::current })
    {
        const float widen = which == ImageAnalysis::current ? 1.8f : 1.0f;
        for (size_t n = 0; n < a.snapshotLeft.size(); ++n)
        {
            const float t = static_cast<float> (n + static_cast<size_t> (frame) * 1024u) / 48000.0f;
            const float m = 0.4f * std::sin (6.2831853f * 130.0f * t) + 0.2f * std::sin (6.2831853f * 2900.0f * t) + noise (generator);
            const float s = widen * (0.15f * std::sin (6.2831853f * 610.0f * t) + 0.5f * noise (generator));
            // Left and right are sum and difference, so scaling s alone widens the image and
            // leaves the middle level unchanged. The snapshot buffers are shared, so each signal
            // must be analysed before the next overwrites them.
            a.snapshotLeft[n] = m + s;
            a.snapshotRight[n] = m - s;
        }
        a.analyseSnapshot (which, 48000.0, false, 1, 1);
    }
    a.smoothDisplay (1, false);
}
} // namespace

// The row-wise fill gives the cell-by-cell pixels exactly, for every tab, with the width stage's
// widening and narrowing shown each alone, both and neither, in two skins and in colours whose
// channels are alike in other ways, over rows the stage widened, narrowed and left alone.
TEST (WidthMapPixels, FillsTheSamePixelsAsTheCellByCellPass)
{
    ImageAnalysis analysis;
    for (int frame = 0; frame < 6; ++frame)
        analyse (analysis, frame);
    // Replaces the measured deltas with a wave of about 126 rows whose 0.35 peak saturates both
    // directions; the first 8 rows of every 50 also subtract their measured value.
    for (size_t r = 0; r < static_cast<size_t> (ImageAnalysis::numRows); ++r)
        analysis.widthDelta[r] = 0.35f * std::sin (0.05f * static_cast<float> (r)) - (r % 50 < 8 ? analysis.widthDelta[r] : 0.0f);

    // The skins' mode colours (CURRENT's is a grey in every skin), and colours of no skin in which
    // one share's green and another's blue equal its red, alone or together in one tab.
    constexpr int unmapped = -1;
    const int savedSkin = sorbel::currentThemeIndex();
    for (const int skin : { static_cast<int> (sorbel::vividTheme), static_cast<int> (sorbel::inkTheme), unmapped })
    {
        // Set before the colours below are mapped, so that they come from this skin; the unmapped
        // case still takes its background from the vivid one.
        sorbel::test::paintOnThisThreadIn (skin == unmapped ? sorbel::vividTheme : skin);
        sorbel::WidthMapStyle style;
        style.modeColours = { sorbel::mapThemeColour (juce::Colour (0xfff3f3f2)), sorbel::mapThemeColour (juce::Colour (0xff2e4ce0)),
                              sorbel::mapThemeColour (juce::Colour (0xffb01a87)), sorbel::mapThemeColour (juce::Colour (0xff5cc8ff)) };
        if (skin == unmapped)
            style.modeColours = { juce::Colour (0xff9a9a60), juce::Colour (0xff5a3c5a), juce::Colour (0xffa070a0), juce::Colour (0xff8888d0) };
        style.background = sorbel::mapThemeColour (juce::Colour (0xff05070b));
        for (int tab = 0; tab < 5; ++tab)
            for (const auto& [wide, mono] : { std::pair { true, false }, std::pair { false, true }, std::pair { true, true }, std::pair { false, false } })
            {
                style.tab = tab;
                style.wideAmountActive = wide;
                style.monoFadeActive = mono;
                juce::Image reference (juce::Image::ARGB, ImageAnalysis::numColumns, ImageAnalysis::numRows, true);
                // Starts cleared to transparent, so a pixel the fill misses differs from the
                // opaque reference.
                juce::Image filled (juce::Image::ARGB, ImageAnalysis::numColumns, ImageAnalysis::numRows, true);
                fillCellByCell (reference, analysis, style);
                sorbel::fillWidthMap (filled, analysis.widthMapSource(), style);

                int differing = 0, lit = 0;
                for (int y = 0; y < ImageAnalysis::numRows; ++y)
                    for (int x = 0; x < ImageAnalysis::numColumns; ++x)
                    {
                        differing += reference.getPixelAt (x, y) != filled.getPixelAt (x, y) ? 1 : 0;
                        // Counted on the reference, so two blank maps that agree cannot pass.
                        lit += reference.getPixelAt (x, y) != style.background ? 1 : 0;
                    }
                SCOPED_TRACE ("skin " + std::to_string (skin) + " tab " + std::to_string (tab) + (wide ? " wide" : "") + (mono ? " mono" : ""));
                EXPECT_EQ (differing, 0);
                EXPECT_GT (lit, 5000); // the case draws something
            }
    }
    sorbel::test::paintOnThisThreadIn (savedSkin);
}
