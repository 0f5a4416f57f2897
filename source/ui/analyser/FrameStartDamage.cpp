#include "ui/analyser/FrameStartDamage.h"

#include <algorithm>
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
    changedArea = changedArea.isEmpty() ? area : changedArea.getUnion (area);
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

    if (! describes (back, frame, startKeeps))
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
    const auto changed = std::exchange (changedArea, {});
    if (! start.isValid() || ! frame.isValid() || start.getBounds() != frame.getBounds() || start.getFormat() != frame.getFormat())
        return;

    const int w = frame.getWidth(), h = frame.getHeight(), strips = stripsOf (w);
    // The frame before's rows and those that changed since bound this frame's; without both,
    // the whole height.
    const bool bounded = compared != nullptr && describes (back, shown, startKeeps)
                         && static_cast<int> (compared->firstRows().size()) == strips;
    front.first.resize (static_cast<size_t> (strips));
    front.end.resize (static_cast<size_t> (strips));

    const juce::Image::BitmapData a (start, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (frame, juce::Image::BitmapData::readOnly);
    for (int s = 0; s < strips; ++s)
    {
        int lo = 0, hi = h; // rows [lo, hi) may differ
        if (bounded)
        {
            const auto i = static_cast<size_t> (s);
            lo = h;
            hi = 0;
            if (const auto f = compared->firstRows()[i], l = compared->lastRows()[i]; f <= l)
            {
                lo = f;
                hi = l + 1;
            }
            if (back.first[i] < back.end[i])
            {
                lo = std::min (lo, back.first[i]);
                hi = std::max (hi, back.end[i]);
            }
        }
        const auto x = s * strip;
        const auto bytes = static_cast<size_t> ((std::min (w, x + strip) - x) * b.pixelStride);
        const auto same = [&] (int y) { return std::memcmp (a.getPixelPointer (x, y), b.getPixelPointer (x, y), bytes) == 0; };
        // The columns where the start changed since the last hand-over keep their bound: the
        // frame drew them from the start just now, a frame whose start changes there again
        // draws them anew (restore leaves them out), and one whose start holds puts them back,
        // which costs what comparing them here would.
        if (x < changed.getRight() && x + strip > changed.getX())
        {
            front.first[static_cast<size_t> (s)] = lo < hi ? lo : h;
            front.end[static_cast<size_t> (s)] = lo < hi ? hi : 0;
            continue;
        }
        while (lo < hi && same (lo))
            ++lo;
        while (hi > lo && same (hi - 1))
            --hi;
        front.first[static_cast<size_t> (s)] = lo < hi ? lo : h;
        front.end[static_cast<size_t> (s)] = lo < hi ? hi : 0;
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
} // namespace sorbel
