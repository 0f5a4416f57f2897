#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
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
namespace sorbel
{
class GradientRowCache
{
public:
    GradientRowCache() = default;

    // The lookup table JUCE's renderer would make for the gradient with this many entries, and
    // the serial number of that table (a new one for every table made); `madeNow` tells whether
    // this call made it.
    const juce::PixelARGB* table (const juce::ColourGradient& gradient, int numEntries, int* serial = nullptr, bool* madeNow = nullptr);

    // How many tables were made (tests).
    int getTablesMade() const noexcept { return tablesMade; }

    // How many rows of bands were blended and how many copied from kept rows (tests).
    int getBandRowsBlended() const noexcept { return bandRowsBlended; }
    int getBandRowsCopied() const noexcept { return bandRowsCopied; }

    // The rows a band fill blended for each entry of one table over one target row, through
    // one set of column levels: the same inputs give the same row, so it is copied next time.
    struct BandRows
    {
        int tableSerial = 0, format = -1, width = 0, numEntries = 0;
        std::vector<juce::uint8> levels, target, rows, made;
        std::uint64_t lastUsed = 0;
    };

    // The kept rows for these inputs, or null.
    BandRows* findBand (int serial, int format, const juce::uint8* levels, int width, const juce::uint8* target, size_t bytes);

    // Kept rows for these inputs, none made yet, replacing the least recently used; null when
    // they would take too much memory.
    BandRows* adoptBand (int serial, int format, const juce::uint8* levels, int width, const juce::uint8* target, size_t bytes,
                         int numEntries);

    // A row's worth of bytes for the band fill's own use, and one for its callers' levels.
    std::vector<juce::uint8>& scratch() noexcept { return scratchRow; }
    std::vector<juce::uint8>& levelScratch() noexcept { return scratchLevels; }

    int bandRowsBlended = 0, bandRowsCopied = 0;

private:
    struct Table
    {
        int numEntries = 0, serial = 0;
        std::vector<double> positions;
        std::vector<juce::uint32> colours;
        std::vector<juce::PixelARGB> entries;
    };
    static constexpr size_t maxTables = 6;
    std::array<Table, maxTables> tables;
    size_t nextReplaced = 0;
    int tablesMade = 0;

    static constexpr size_t maxBands = 8;
    static constexpr size_t maxBandBytes = size_t { 1 } << 20;
    std::array<BandRows, maxBands> bands;
    std::uint64_t bandClock = 0;
    std::vector<juce::uint8> scratchRow, scratchLevels;

    JUCE_DECLARE_NON_COPYABLE (GradientRowCache)
};

// Fills the shape (in the image's pixels, already inside the clip) of `data` with the gradient as
// the software renderer's gradient fill does (gradient and transform as that fill passes them to
// its gradient iterators: opacity applied, a pure translation folded into the gradient's points).
// Returns false, drawing nothing, for a gradient that is radial or not vertical on the target.
bool fillVerticalGradientRows (const juce::Image::BitmapData& data, const juce::EdgeTable& shape, const juce::ColourGradient& gradient,
                               const juce::AffineTransform& transform, GradientRowCache& cache);

// The same fill for a band of whole rows whose coverage is the same in every row: `levels` holds
// the coverage of the columns x .. x + width - 1 (0 leaves a pixel alone, 255 covers it), all
// inside the image and the clip, as an edge table of the band would hand them to the fill. A row
// of the band is a function of its target pixels and the gradient's colour for the row alone:
// a row blended over target pixels seen before with the same colour of the same table is copied
// from the cache instead (a bar's colour runs over a plain well: the rows of every frame).
// Returns false, drawing nothing, where fillVerticalGradientRows would.
bool fillVerticalGradientBand (const juce::Image::BitmapData& data, int x, const juce::uint8* levels, int width, int firstRow, int numRows,
                               const juce::ColourGradient& gradient, const juce::AffineTransform& transform, GradientRowCache& cache);
} // namespace sorbel
