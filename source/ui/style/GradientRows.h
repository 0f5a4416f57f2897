#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Fills with a vertical linear gradient for the gauges' moving bars (a meter's peak bar and glow,
// the glass bars of a unit's input meter, a panel's gain-reduction bar), whose gradients move or
// stretch with the bar in every frame.
//
// JUCE's software renderer makes the gradient's lookup table anew for each fill (its length
// depends on the gradient's length in pixels, capped at 256 entries per colour step) and blends
// the row's colour into every pixel of the shape one by one. Here the tables are kept from fill to
// fill, keyed by their length and the gradient's colours, and each row's colour is taken from the
// table through JUCE's own gradient iterator, so every row gets the colour the renderer gives it;
// the blend of that colour over a target pixel is computed once for a run of equal target pixels
// (the plain well under a bar) and copied along the run. Blending is a function of the two
// pixels alone, so the pixels are those of JUCE's fill, bit for bit.
//
// One cache per drawing thread (not thread-safe), passed to the renderers that thread draws with.
namespace sorbel::ui
{
class GradientRowCache
{
public:
    GradientRowCache() = default;

    // The lookup table JUCE's renderer would make for the gradient with this many entries.
    const juce::PixelARGB* table (const juce::ColourGradient& gradient, int numEntries);

    // How many tables were made (tests).
    int getTablesMade() const noexcept { return tablesMade; }

private:
    struct Table
    {
        int numEntries = 0;
        std::vector<double> positions;
        std::vector<juce::uint32> colours;
        std::vector<juce::PixelARGB> entries;
    };
    static constexpr size_t maxTables = 6;
    std::array<Table, maxTables> tables;
    size_t nextReplaced = 0;
    int tablesMade = 0;

    JUCE_DECLARE_NON_COPYABLE (GradientRowCache)
};

// Fills the shape (in the image's pixels, already inside the clip) of `data` with the gradient as
// the software renderer's gradient fill does (gradient and transform as that fill passes them to
// its gradient iterators: opacity applied, a pure translation folded into the gradient's points).
// Returns false, drawing nothing, for a gradient that is radial or not vertical on the target.
bool fillVerticalGradientRows (const juce::Image::BitmapData& data, const juce::EdgeTable& shape, const juce::ColourGradient& gradient,
                               const juce::AffineTransform& transform, GradientRowCache& cache);
} // namespace sorbel::ui
