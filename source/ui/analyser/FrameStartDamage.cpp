#include "ui/analyser/FrameStartDamage.h"

#include <algorithm>
#include <cstring>

namespace sorbel::analyser
{
namespace
{
constexpr int strip = FrameDamage::stripWidth;

int stripsOf (int width) noexcept { return (width + strip - 1) / strip; }

// Copies `from`'s pixels of row y, columns [x0, x1), into `to`, leaving out the columns of
// `except` where the row crosses it.
void copyRun (const juce::Image::BitmapData& from, juce::Image::BitmapData& to, int y, int x0, int x1, juce::Rectangle<int> except)
{
    const auto put = [&] (int a, int b) {
        if (b > a)
            std::memcpy (to.getPixelPointer (a, y), from.getPixelPointer (a, y), static_cast<size_t> ((b - a) * from.pixelStride));
    };
    if (y < except.getY() || y >= except.getBottom() || except.getRight() <= x0 || except.getX() >= x1)
    {
        put (x0, x1);
        return;
    }
    put (x0, except.getX());
    put (std::max (x0, except.getRight()), x1);
}
} // namespace

bool FrameStartDamage::describes (const Record& r, const juce::Image& image, int keeps) noexcept
{
    return r.valid && image.isValid() && r.pixels == image.getPixelData() && r.keeps == keeps && r.width == image.getWidth()
           && r.height == image.getHeight() && r.format == image.getFormat();
}

void FrameStartDamage::startChangedIn (juce::Rectangle<int> area, int startKeeps)
{
    for (auto* r : { &front, &back })
    {
        // A record of an earlier start is not made one of this start by this.
        if (! r->valid || r->keeps != startKeeps)
            continue;
        const auto a = area.getIntersection ({ 0, 0, r->width, r->height });
        if (a.isEmpty())
            continue;
        for (int s = a.getX() / strip; s < stripsOf (a.getRight()); ++s)
        {
            auto& first = r->first[static_cast<size_t> (s)];
            auto& end = r->end[static_cast<size_t> (s)];
            if (end <= first)
            {
                first = a.getY();
                end = a.getBottom();
            }
            else
            {
                first = std::min (first, a.getY());
                end = std::max (end, a.getBottom());
            }
        }
    }
}

void FrameStartDamage::restore (const juce::Image& start, int startKeeps, juce::Image& frame, juce::Rectangle<int> except)
{
    jassert (start.getBounds() == frame.getBounds() && start.getFormat() == frame.getFormat());
    const juce::Image::BitmapData from (start, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
    except = except.getIntersection (frame.getBounds());
    const int w = frame.getWidth(), h = frame.getHeight();

    if (! partial.load (std::memory_order_relaxed) || ! describes (back, frame, startKeeps))
    {
        ++wholeRestores;
        for (int y = 0; y < h; ++y)
            copyRun (from, to, y, 0, w, except);
        return;
    }

    // The rows where a strip's rows begin or end cut the frame into bands; within a band every
    // row lies in the same strips, whose neighbours go as one run.
    const int strips = stripsOf (w);
    marks.clear();
    for (int s = 0; s < strips; ++s)
        if (const auto i = static_cast<size_t> (s); back.first[i] < back.end[i])
        {
            marks.push_back (back.first[i]);
            marks.push_back (back.end[i]);
        }
    std::sort (marks.begin(), marks.end());
    marks.erase (std::unique (marks.begin(), marks.end()), marks.end());

    const auto stride = static_cast<size_t> (from.pixelStride);
    for (size_t m = 1; m < marks.size(); ++m)
    {
        const int y0 = marks[m - 1], y1 = marks[m];
        runs.clear();
        for (int s = 0; s < strips;)
        {
            const auto i = static_cast<size_t> (s);
            if (y0 < back.first[i] || y0 >= back.end[i])
            {
                ++s;
                continue;
            }
            int e = s + 1;
            while (e < strips && y0 >= back.first[static_cast<size_t> (e)] && y0 < back.end[static_cast<size_t> (e)])
                ++e;
            runs.push_back ({ s * strip, std::min (w, e * strip) });
            s = e;
        }
        if (runs.empty())
            continue;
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

void FrameStartDamage::handOver (const juce::Image& start, int startKeeps, const juce::Image& shown, const juce::Image& frame,
                                 const FrameDamage* compared)
{
    Record next;
    std::swap (next, back); // its buffers are reused
    back = std::move (front);
    front = std::move (next);
    front.valid = false;
    if (! start.isValid() || ! frame.isValid() || start.getBounds() != frame.getBounds() || start.getFormat() != frame.getFormat())
        return;

    const int w = frame.getWidth(), h = frame.getHeight(), strips = stripsOf (w);
    // The frame before's rows and those that changed since bound this frame's; without both,
    // the whole height.
    const bool bounded = compared != nullptr && describes (back, shown, startKeeps)
                         && static_cast<int> (compared->firstRows().size()) == strips;
    front.first.resize (static_cast<size_t> (strips));
    front.end.resize (static_cast<size_t> (strips));

    // Per strip, the rows [lo, hi) that may differ, in the record's own lists.
    auto& lo = front.first;
    auto& hi = front.end;
    for (size_t i = 0; i < static_cast<size_t> (strips); ++i)
    {
        lo[i] = 0;
        hi[i] = h;
        if (! bounded)
            continue;
        lo[i] = h;
        hi[i] = 0;
        if (const auto f = compared->firstRows()[i], l = compared->lastRows()[i]; f <= l)
        {
            lo[i] = f;
            hi[i] = l + 1;
        }
        if (back.first[i] < back.end[i])
        {
            lo[i] = std::min (lo[i], back.first[i]);
            hi[i] = std::max (hi[i], back.end[i]);
        }
    }

    const juce::Image::BitmapData a (start, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (frame, juce::Image::BitmapData::readOnly);
    const auto same = [&] (int s0, int s1, int y) {
        const auto x = s0 * strip;
        const auto bytes = static_cast<size_t> ((std::min (w, s1 * strip) - x) * b.pixelStride);
        ++rowsCompared;
        return std::memcmp (a.getPixelPointer (x, y), b.getPixelPointer (x, y), bytes) == 0;
    };
    // Neighbouring strips whose bound starts (ends) at one row are compared as one from there,
    // to the first row where any of them differs; from that row on, strip by strip.
    const auto narrow = [&] (bool fromTop) {
        for (int s0 = 0; s0 < strips;)
        {
            const auto i0 = static_cast<size_t> (s0);
            const auto edge = fromTop ? lo[i0] : hi[i0];
            int s1 = s0 + 1;
            int far = fromTop ? hi[i0] : lo[i0];
            while (s1 < strips && (fromTop ? lo : hi)[static_cast<size_t> (s1)] == edge)
            {
                const auto i1 = static_cast<size_t> (s1);
                far = fromTop ? std::max (far, hi[i1]) : std::min (far, lo[i1]);
                ++s1;
            }
            int y = edge;
            if (s1 - s0 > 1)
            {
                if (fromTop)
                    while (y < far && same (s0, s1, y))
                        ++y;
                else
                    while (y > far && same (s0, s1, y - 1))
                        --y;
            }
            for (int s = s0; s < s1; ++s)
            {
                const auto i = static_cast<size_t> (s);
                if (fromTop)
                {
                    lo[i] = std::max (lo[i], y);
                    while (lo[i] < hi[i] && same (s, s + 1, lo[i]))
                        ++lo[i];
                }
                else
                {
                    hi[i] = std::min (hi[i], y);
                    while (hi[i] > lo[i] && same (s, s + 1, hi[i] - 1))
                        --hi[i];
                }
            }
            s0 = s1;
        }
    };
    narrow (true);
    narrow (false);
    for (size_t i = 0; i < static_cast<size_t> (strips); ++i)
        if (lo[i] >= hi[i])
        {
            lo[i] = h;
            hi[i] = 0;
        }
    front.pixels = frame.getPixelData();
    front.width = w;
    front.height = h;
    front.format = frame.getFormat();
    front.keeps = startKeeps;
    front.valid = true;
}

double FrameStartDamage::frontShare() const noexcept
{
    if (! front.valid || front.width <= 0 || front.height <= 0)
        return 1.0;
    double pixels = 0.0;
    for (size_t s = 0; s < front.first.size(); ++s)
        if (front.first[s] < front.end[s])
            pixels += static_cast<double> (std::min (strip, front.width - static_cast<int> (s) * strip)) * (front.end[s] - front.first[s]);
    return pixels / (static_cast<double> (front.width) * front.height);
}
} // namespace sorbel::analyser
