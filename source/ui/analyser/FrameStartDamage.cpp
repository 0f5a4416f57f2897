/*
 * Brings a reused frame back to its start image by copying only the rows drawn over it, and
 * narrows the comparison of two frames in the same way. It keeps a record for the shown frame
 * (front) and for the one before it (back), while the layers of the current frame fill a third set
 * of rows. Call restore before holdFills, and rowsToCompare before handOver, because handOver
 * moves the records on and gives the current rows away. Whenever a record does not fit, the code
 * falls back to the whole frame.
 */
#include "ui/analyser/FrameStartDamage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace sorbel
{
namespace
{
constexpr int strip = FrameDamage::stripWidth;

int stripsOf (int width) noexcept { return (width + strip - 1) / strip; }

// Copies `from`'s pixels of row y, columns [x0, x1), into `to`, leaving out the columns of
// `except` where the row crosses it.
void copyRun (const juce::Image::BitmapData& from, juce::Image::BitmapData& to, int y, int x0, int x1, juce::Rectangle<int> except)
{
    // An empty or reversed range copies nothing, which copyRun relies on when the excluded columns
    // start left of the run or end right of it.
    const auto put = [&] (int a, int b) {
        if (b > a)
            std::memcpy (to.getPixelPointer (a, y), from.getPixelPointer (a, y), static_cast<size_t> ((b - a) * from.pixelStride));
    };
    if (y < except.getY() || y >= except.getBottom() || except.getRight() <= x0 || except.getX() >= x1)
    {
        put (x0, x1);
        return;
    }
    // For a run from 0 to 100 with columns 30 to 50 left out, this copies 0 to 30 and 50 to 100.
    put (x0, except.getX());
    put (std::max (x0, except.getRight()), x1);
}
} // namespace

// Matches the frame by the identity of its pixel storage, not by content, and the start by its
// keep number. A start kept anew under another number therefore makes older records useless.
bool FrameStartDamage::describes (const Record& r, const juce::Image& image, int keeps) noexcept
{
    return r.valid && image.isValid() && r.pixels == image.getPixelData() && r.keeps == keeps && r.width == image.getWidth()
           && r.height == image.getHeight() && r.format == image.getFormat();
}

void FrameStartDamage::startChangedIn (juce::Rectangle<int> area, int startKeeps)
{
    // Both records need the area: back decides what the next restore copies, front what the next
    // comparison looks at and, after handOver, what the restore after it copies.
    for (auto* r : { &front, &back })
        // A record of an earlier start is not made one of this start by this.
        if (r->valid && r->keeps == startKeeps)
            r->rows.add (area);
}

void FrameStartDamage::restore (const juce::Image& start, int startKeeps, juce::Image& frame, juce::Rectangle<int> except, bool holdRows)
{
    jassert (start.getBounds() == frame.getBounds() && start.getFormat() == frame.getFormat());
    const juce::Image::BitmapData from (start, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
    except = except.getIntersection (frame.getBounds());
    const int w = frame.getWidth(), h = frame.getHeight();
    // Rows held by an earlier restore belong to another frame and must not reach the next
    // holdFills.
    dropHeld();

    // Nothing is known of what this frame holds, so all of it is copied but the excluded area, and
    // no rows are held.
    if (! describes (back, frame, startKeeps))
    {
        ++wholeRestores;
        for (int y = 0; y < h; ++y)
            copyRun (from, to, y, 0, w, except);
        return;
    }

    // Per strip the rows to copy: those the frame drew, less those it left under its fills alone
    // (held for the fills of the frame drawn now), as the rows above and the rows below them.
    const int strips = stripsOf (w);
    const auto& drawnFirst = back.rows.firstRows();
    const auto& drawnEnd = back.rows.endRows();
    const auto& fillFirst = back.rows.fillOnlyFirstRows();
    const auto& fillEnd = back.rows.fillOnlyEndRows();
    const auto count = static_cast<size_t> (strips);
    heldFirst.assign (count, 0);
    heldEnd.assign (count, 0);
    upperEnd.resize (count);
    lowerFirst.resize (count);
    holding = false;
    for (size_t i = 0; i < count; ++i)
    {
        // To begin with, the upper part is everything drawn and the lower part is empty, which is
        // also the result for a strip that holds nothing.
        upperEnd[i] = drawnEnd[i];
        lowerFirst[i] = drawnEnd[i];
        if (! holdRows || ! except.isEmpty() || i >= fillFirst.size())
            continue;
        // The held rows are those both drawn and covered by fills alone. With rows 100 to 400
        // drawn and fills at 250 to 500, rows 250 to 400 are held, 100 to 250 are copied and the
        // lower part is empty.
        const int top = std::max (drawnFirst[i], fillFirst[i]), bottom = std::min (drawnEnd[i], fillEnd[i]);
        if (top >= bottom)
            continue;
        heldFirst[i] = top;
        heldEnd[i] = bottom;
        upperEnd[i] = top;
        lowerFirst[i] = bottom;
        holding = true;
    }
    if (holding)
    {
        // A juce::Image shares its pixels, so this copies none; it keeps the start's pixels
        // reachable until holdFills has settled the held rows.
        heldStart = start;
        heldKey = back.rows.getFillKey();
    }
    const auto copies = [&] (size_t i, int y) {
        return (y >= drawnFirst[i] && y < upperEnd[i]) || (y >= lowerFirst[i] && y < drawnEnd[i]);
    };

    // The rows where a strip's rows begin or end cut the frame into bands; within a band every
    // row lies in the same strips, whose neighbours go as one run.
    marks.clear();
    // With one strip drawn at rows 10 to 50 and its neighbour at 30 to 80, the marks are 10, 30,
    // 50 and 80, and the band from 30 to 50 copies both strips as one run.
    for (size_t i = 0; i < count; ++i)
        if (drawnFirst[i] < drawnEnd[i])
            for (const auto mark : { drawnFirst[i], upperEnd[i], lowerFirst[i], drawnEnd[i] })
                marks.push_back (mark);
    std::sort (marks.begin(), marks.end());
    marks.erase (std::unique (marks.begin(), marks.end()), marks.end());

    const auto stride = static_cast<size_t> (from.pixelStride);
    for (size_t m = 1; m < marks.size(); ++m)
    {
        const int y0 = marks[m - 1], y1 = marks[m];
        runs.clear();
        for (int s = 0; s < strips;)
        {
            // Testing the band's first row is enough, as no strip begins or ends inside a band.
            if (! copies (static_cast<size_t> (s), y0))
            {
                ++s;
                continue;
            }
            int e = s + 1;
            while (e < strips && copies (static_cast<size_t> (e), y0))
                ++e;
            runs.push_back ({ s * strip, std::min (w, e * strip) });
            s = e;
        }
        if (runs.empty())
            continue;
        // Only bands that cross the excluded area pay for the row by row cutting of copyRun.
        if (! except.isEmpty() && y0 < except.getBottom() && y1 > except.getY())
        {
            for (int y = y0; y < y1; ++y)
                for (const auto& run : runs)
                    copyRun (from, to, y, run.first, run.second, except);
            continue;
        }
        for (int y = y0; y < y1; ++y)
        {
            const auto* source = from.getLinePointer (y);
            auto* dest = to.getLinePointer (y);
            for (const auto& run : runs)
            {
                const auto offset = static_cast<size_t> (run.first) * stride;
                std::memcpy (dest + offset, source + offset, static_cast<size_t> (run.second - run.first) * stride);
            }
        }
    }
}

// Settles the rows restore held back: they stay as they are if the new frame's fills would leave
// the same pixels there, and are copied from the start otherwise. The result gives each strip's
// first row left in place, INT_MAX where there is none, or is null if no strip kept any. The array
// is a member that the next call overwrites.
const int* FrameStartDamage::holdFills (juce::Image& frame, const DrawnRows* now, int fillRowEnd)
{
    if (! holding)
        return nullptr;
    holding = false;
    const auto strips = heldFirst.size();
    // Old fill pixels can stand in for new ones only when the fill key is the same and the new
    // rows describe a frame of this size.
    const bool same = now != nullptr && heldStart.isValid() && heldStart.getBounds() == frame.getBounds()
                      && heldStart.getFormat() == frame.getFormat() && ! now->isEverything() && now->getWidth() == frame.getWidth()
                      && now->getHeight() == frame.getHeight() && now->fillOnlyFirstRows().size() == strips && now->getFillKey() == heldKey;
    leftFrom.assign (strips + 1, INT_MAX);
    bool left = false;
    {
        const juce::Image::BitmapData from (heldStart, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
        const auto stride = static_cast<size_t> (from.pixelStride);
        for (size_t i = 0; i < strips; ++i)
        {
            // By default nothing is kept: the first range below then covers all held rows and the
            // second is empty.
            int keepFrom = heldEnd[i], keepTo = heldEnd[i];
            if (same)
            {
                // Left as held only where they reach down to the row from which the fills cover
                // rows in part: the fills leave every row from the held one to there.
                const int a = std::max (heldFirst[i], now->fillOnlyFirstRows()[i]);
                const int b = std::min ({ heldEnd[i], now->fillOnlyEndRows()[i], fillRowEnd });
                // With rows 250 to 400 held, new fills at 240 to 380 and fillRowEnd at 360, rows
                // 250 to 360 stay and 360 to 400 are copied. Had the new fills ended at 350, all
                // held rows would be copied.
                if (a < b && b == fillRowEnd)
                {
                    keepFrom = a;
                    keepTo = b;
                    leftFrom[i] = a;
                    rowsLeftHeld += b - a;
                    left = true;
                }
            }
            const int x0 = static_cast<int> (i) * strip, x1 = std::min (frame.getWidth(), x0 + strip);
            const auto bytes = static_cast<size_t> (x1 - x0) * stride;
            for (const auto& [y0, y1] : { std::pair { heldFirst[i], keepFrom }, std::pair { keepTo, heldEnd[i] } })
                for (int y = y0; y < y1; ++y)
                    std::memcpy (to.getPixelPointer (x0, y), from.getPixelPointer (x0, y), bytes);
        }
    }
    heldStart = {};
    return left ? leftFrom.data() : nullptr;
}

void FrameStartDamage::dropHeld() noexcept
{
    holding = false;
    heldStart = {};
}

// The layers report what they draw into the returned rows, which hold good until handOver swaps
// them away.
DrawnRows& FrameStartDamage::beginLayers (int width, int height)
{
    drawing.begin (width, height);
    return drawing;
}

// Null means that the rows cannot be narrowed and the whole frames have to be compared.
const DrawnRows* FrameStartDamage::rowsToCompare (const juce::Image& start, int startKeeps, const juce::Image& shown,
                                                  const juce::Image& frame)
{
    // Both frames are the start outside what they drew when both were drawn over this start.
    if (! start.isValid() || ! frame.isValid() || start.getBounds() != frame.getBounds() || start.getFormat() != frame.getFormat()
        || drawing.isEverything() || drawing.getWidth() != frame.getWidth() || drawing.getHeight() != frame.getHeight()
        || ! describes (front, shown, startKeeps))
        return nullptr;
    // Rows drawn only in the shown frame count too, because there the new frame is back to the
    // start's pixels.
    compared.setToSpanOf (front.rows, drawing);
    return compared.isEverything() ? nullptr : &compared;
}

void FrameStartDamage::handOver (const juce::Image& start, int startKeeps, const juce::Image& frame)
{
    Record next;
    std::swap (next, back); // its buffers are reused
    back = std::move (front);
    front = std::move (next);
    // Set before the checks, so that a frame that fails them stays unrecorded and is restored
    // whole when its turn comes.
    front.valid = false;
    if (! start.isValid() || ! frame.isValid() || start.getBounds() != frame.getBounds() || start.getFormat() != frame.getFormat()
        || drawing.isEverything() || drawing.getWidth() != frame.getWidth() || drawing.getHeight() != frame.getHeight())
        return;

    std::swap (front.rows, drawing);
    // Until then rowsToCompare answers null instead of using the swapped-in rows of an older
    // frame.
    drawing.addEverything(); // until the next frame's layers begin
    front.pixels = frame.getPixelData();
    front.width = frame.getWidth();
    front.height = frame.getHeight();
    front.format = frame.getFormat();
    front.keeps = startKeeps;
    front.valid = true;
}
} // namespace sorbel
