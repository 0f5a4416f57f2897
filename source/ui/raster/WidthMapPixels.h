#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/*  The width panel's picture at the map's own size (640 x 288, the highest frequency row at the
    top): per cell the CURRENT and ORIGINAL display maps, square-rooted against their row peaks,
    mixed by tab into the four mode colours through the tone curve over the panel's background,
    with a 4 x 4 ordered dither. The panel stretches it over its plot.

    Worked a row at a time: with AVX2 eight cells go from map values to pixels at once; otherwise
    the square roots and the tab's shares run over whole rows four cells at a time, then each cell
    takes its colour. Both give a cell-by-cell pass's pixels: every value the pixel depends on comes
    from the same operations in the same order (the AVX2 path leaves out a share the tab does not
    show, mixes the mode colours times 256, which gives the same tone index, and reads the background
    plus 255 times the tone from a table made by those operations).
*/
namespace sorbel
{
// The map's size: 288 logarithmic frequency rows by 640 stereo-position columns.
inline constexpr int widthMapRows = 288;
inline constexpr int widthMapColumns = 640;

// What the fill reads of the image view's analysis (its display copies of both snapshots). Rows
// from the lowest frequency; maps are [row * widthMapColumns + column].
struct WidthMapSource
{
    const float* currentMap = nullptr;
    const float* originalMap = nullptr;
    const float* currentRowPeak = nullptr;  // per row
    const float* originalRowPeak = nullptr; // per row
    const float* widthDelta = nullptr;      // per row: the width stage's change of the row's width
    float currentLevel = 0.0f, originalLevel = 0.0f; // the snapshots' levels, 0..1
    double (*rowFrequency) (int row) = nullptr;       // Hz
};

struct WidthMapStyle
{
    int tab = 0; // 0 ALL .. 4 MONO FADE
    bool wideAmountActive = false, monoFadeActive = false;
    std::array<juce::Colour, 4> modeColours {}; // CURRENT, ORIGINAL, WING-SHARE, MONO FADE
    juce::Colour background;
};

// Writes every pixel of `image` (ARGB, 640 x 288).
void fillWidthMap (juce::Image& image, const WidthMapSource& source, const WidthMapStyle& style);

// toneCurve[j] = (j / 256)^0.7.
const std::array<float, 257>& widthMapToneCurve();
} // namespace sorbel
