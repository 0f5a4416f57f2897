#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace sorbel
{
// Where a frame's drawing steps drew on top of what the frame started as (its kept start): per
// strip of stripWidth pixel columns, the rows [first, end) they may have changed. Outside them
// the frame is its start, so a frame drawn over it next needs only those rows put back, and two
// frames over the same start differ only where either of them drew.
//
// A frame's record is whole (every row) until it is begun; each step then adds what it drew
// through a Step, which counts a step that does not say as having drawn everything, so that a
// step that forgets can only cost time, never leave pixels behind. One owner thread.
//
// Below the curves of filled traces each pixel is its start pixel with that row's fill colours
// blended over it, whatever the curves' shapes: per strip the record also keeps the rows its
// fills cover whole and nothing else touched ([fillOnlyFirst, fillOnlyEnd), every column of the
// strip inside the fills' clip), with a key of the fills drawn. Two frames over one start whose keys are the
// same are the same in the rows both keep so, and a comparison of them leaves those rows out.
class DrawnRows
{
public:
    static constexpr int stripWidth = 32;

    // A frame of this size (image pixels) with nothing drawn on its start yet.
    void begin (int width, int height);
    // Every row of every strip (the default of a record not begun).
    void addEverything() noexcept { everything = true; }
    // The pixels of area (image pixels, clipped to the frame) may have changed.
    void add (juce::Rectangle<int> area) noexcept;
    // The pixels a polyline (count points, x never decreasing, at `scale` image pixels per unit)
    // may have changed with lines along it reaching `margin` image pixels from it, inside clip;
    // filled: and everything below it down to row fillEnd (exclusive), where each row is blended
    // in one colour that depends on the row alone, the same for every fill of this `fillKey`
    // (what the fill's colours and edges are made from, the clip and fillEnd aside).
    void addCurve (const float* x, const float* y, int count, float scale, float margin, juce::Rectangle<int> clip, bool filled,
                   int fillEnd, std::uint64_t fillKey = 0) noexcept;

    bool isEverything() const noexcept { return everything; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    // Per strip: the first row and one past the last drawn ({height, 0} where nothing was).
    // Meaningful while not isEverything().
    const std::vector<int>& firstRows() const noexcept { return first; }
    const std::vector<int>& endRows() const noexcept { return end; }
    // Per strip: the rows where the frame is its start under its fills alone (empty where
    // first >= end), and the key of the fills drawn (in order).
    const std::vector<int>& fillOnlyFirstRows() const noexcept { return fillOnlyFirst; }
    const std::vector<int>& fillOnlyEndRows() const noexcept { return fillOnlyEnd; }
    std::uint64_t getFillKey() const noexcept { return fillKey; }

    // Per strip, the rows of either record (the span from the lower first to the higher end),
    // less the rows at either end of the span that both keep as their fills alone make them
    // when their fills' keys are the same; everything when either is, or when their sizes differ.
    void setToSpanOf (const DrawnRows& a, const DrawnRows& b);
    // The share of the frame's pixels the rows cover (1 for everything).
    double share() const noexcept;

    // One drawing step: what it drew goes into the record through rows() or drew(); a step that
    // ends having said neither that nor drewNothing() counts as having drawn everything. A step
    // of a drawing that keeps no record (nullptr) records nothing.
    class Step
    {
    public:
        explicit Step (DrawnRows* r) noexcept : record (r) {}
        ~Step()
        {
            if (record != nullptr && ! told)
                record->addEverything();
        }
        // The record to add to (for a painter that knows its own rows), or nullptr.
        DrawnRows* rows() noexcept
        {
            told = true;
            return record;
        }
        void drew (juce::Rectangle<int> area) noexcept
        {
            if (auto* r = rows())
                r->add (area);
        }
        void drewNothing() noexcept { told = true; }

    private:
        DrawnRows* record;
        bool told = false;
        JUCE_DECLARE_NON_COPYABLE (Step)
    };

private:
    // Rows [from, to) of strip s were drawn by something other than a fill: the strip's fill-only
    // rows keep the larger part left on either side.
    void cutFillOnly (size_t s, int from, int to) noexcept;

    std::vector<int> first, end;
    std::vector<int> fillOnlyFirst, fillOnlyEnd;
    // addCurve's scratch for a filled curve: per strip, the least and the greatest y of the
    // pieces that reach it (image pixels).
    std::vector<float> stripHigh, stripLow;
    std::uint64_t fillKey = 0;
    int width = 0, height = 0;
    bool everything = true;
};
} // namespace sorbel
