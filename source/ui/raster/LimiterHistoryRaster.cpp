#include "ui/raster/LimiterHistoryRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace sorbel::limiterRaster
{
namespace
{
// Adds floats to a key as Key's operator<< adds them one by one, in one inlined loop (a curve's
// points are hundreds of them every frame).
void addFloats (raster::Key& key, const float* v, int count) noexcept
{
    auto h = key.h;
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, v + i, sizeof (bits));
        h = (h * 1000003ull) ^ bits;
    }
    key.h = h;
}

// How far a stroke's pixels reach from its curve's points (half the widest line, its offset,
// a round end, anti-aliasing).
float reachOf (const TraceRaster::Line* lines, int lineCount) noexcept
{
    float reach = 0.0f;
    for (int l = 0; l < lineCount; ++l)
        reach = std::max (reach, lines[l].width * 0.5f + std::abs (lines[l].offsetY));
    return reach + 1.5f;
}

// Whether every point of a curve lies at the height of its first (without a branch per point:
// the loop goes in vectors).
bool isFlat (const float* y, int count) noexcept
{
    int differ = 0;
    for (int i = 1; i < count; ++i)
        differ |= y[i] != y[0] ? 1 : 0;
    return differ == 0;
}

// A font's style as its style flags give it, without parsing its style name as getStyleFlags
// does (a search for the words bold and italic, twice a text and frame): the name and the underline.
void addFontStyle (raster::Key& key, const juce::Font& font)
{
    const auto style = static_cast<juce::uint64> (font.getTypefaceStyle().hashCode64());
    key << static_cast<juce::uint32> (style & 0xffffffffu) << static_cast<juce::uint32> (style >> 32) << (font.isUnderlined() ? 1 : 0);
}
} // namespace

bool HistoryRaster::begin (juce::Graphics& g, juce::Rectangle<float> area, raster::Key plateKey,
                           const std::function<void (juce::Graphics&)>& drawPlate, juce::Colour background)
{
    ++framesBegun;
    underlaySkipped = false;
    device = raster::deviceAreaOf (g, area);
    displayArea = area;
    plateContent = plateKey;
    // The curves' widths and offsets are scaled by one factor: a squeezed context draws whole.
    keying = false;
    if (! device || std::abs (device->transform.mat00 - device->transform.mat11) > 1.0e-5f)
    {
        device.reset();
        frameValid = false;
        shownKnown = false;
        expected = {};
        return false;
    }
    raster::Key key = plateKey;
    // Everything kept is drawn through toImage(), relative to the bounds: a whole-pixel move of
    // the device origin (each frame's repaint region) leaves it as it is.
    key.addPlacement (*device) << area << background.getARGB();
    const int w = device->bounds.getWidth(), h = device->bounds.getHeight();
    frameRows = { 0, h };
    if (key != plateKeySeen || ! base.isValid())
    {
        ++plateBuilds;
        plateKeySeen = key;
        frameValid = false;
        underlayValid = false;
        plateRedrawn = true;
        // Opaque: RGB pixels go onto the window's pixels as a plain copy.
        if (! base.isValid() || base.getWidth() != w || base.getHeight() != h)
        {
            base = juce::Image (juce::Image::RGB, w, h, true);
            frame = juce::Image (juce::Image::RGB, w, h, true);
        }
        juce::Graphics pg (base);
        pg.setColour (background);
        pg.fillAll();
        pg.addTransform (device->toImage());
        drawPlate (pg);
    }
    return true;
}

void HistoryRaster::startKeying() noexcept
{
    keying = true;
    damageWalked = false;
    underlayKeying = underlayWalked = underlaySkipped = false;
    contentKey = {};
    walked.clear();
    partsOfKind.fill (0);
}

void HistoryRaster::beginPart (int kind) noexcept
{
    keyBeforePart = contentKey.h;
    contentKey = {};
    partKind = kind;
}

void HistoryRaster::endPart (juce::Rectangle<float> box)
{
    const auto partKey = contentKey.h;
    contentKey.h = keyBeforePart;
    contentKey << static_cast<juce::uint32> (partKey & 0xffffffffu) << static_cast<juce::uint32> (partKey >> 32);
    const auto index = partsOfKind[static_cast<size_t> (partKind)]++;
    walked.push_back ({ partKind * 256 + index, partKey, box, true });
    if (underlayKeying)
    {
        underlayWalk << static_cast<juce::uint32> (partKey & 0xffffffffu) << static_cast<juce::uint32> (partKey >> 32);
        ++underlayParts;
    }
}

void HistoryRaster::startUnderlay() noexcept
{
    if (keying)
    {
        underlayKeying = true;
        underlayWalked = false;
        underlayWalk = {};
        underlayParts = 0;
    }
}

void HistoryRaster::endUnderlay()
{
    if (keying)
    {
        underlayWalked = underlayKeying && underlayParts > 0;
        underlayKeying = false;
        return;
    }
    if (underlaySkipped)
    {
        underlaySkipped = false;
        return;
    }
    if (! device || ! underlayWalked)
        return;
    if (underlayWalk != underlaySeen)
    {
        // An underlay that changes every frame (reduction going on) gains nothing from keeping.
        underlaySeen = underlayWalk;
        return;
    }
    // The frame holds the plate and the underlay's parts, nothing else yet (in every row: see
    // composeFrame).
    if (frameRows != juce::Range<int> (0, frame.getHeight()))
        return;
    ++underlayCaptures;
    if (! underlay.isValid() || underlay.getWidth() != frame.getWidth() || underlay.getHeight() != frame.getHeight())
        underlay = juce::Image (juce::Image::RGB, frame.getWidth(), frame.getHeight(), false);
    raster::copyPixels (frame, underlay);
    underlayKept = underlayWalk;
    underlayValid = true;
}

juce::Rectangle<float> HistoryRaster::boxOf (const float* x, const float* y, int count)
{
    auto x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
    int i = 1;
#if defined(__SSE2__)
    // Four points at a time (every keying walk takes the box of each curve's hundreds of points).
    if (count >= 5)
    {
        auto lowX = _mm_loadu_ps (x + 1), highX = lowX, lowY = _mm_loadu_ps (y + 1), highY = lowY;
        for (i = 5; i + 4 <= count; i += 4)
        {
            const auto vx = _mm_loadu_ps (x + i), vy = _mm_loadu_ps (y + i);
            lowX = _mm_min_ps (lowX, vx);
            highX = _mm_max_ps (highX, vx);
            lowY = _mm_min_ps (lowY, vy);
            highY = _mm_max_ps (highY, vy);
        }
        alignas (16) float lx[4], hx[4], ly[4], hy[4];
        _mm_store_ps (lx, lowX);
        _mm_store_ps (hx, highX);
        _mm_store_ps (ly, lowY);
        _mm_store_ps (hy, highY);
        for (int k = 0; k < 4; ++k)
        {
            x0 = std::min (x0, lx[k]);
            x1 = std::max (x1, hx[k]);
            y0 = std::min (y0, ly[k]);
            y1 = std::max (y1, hy[k]);
        }
    }
#endif
    for (; i < count; ++i)
    {
        x0 = std::min (x0, x[i]);
        x1 = std::max (x1, x[i]);
        y0 = std::min (y0, y[i]);
        y1 = std::max (y1, y[i]);
    }
    return juce::Rectangle<float>::leftTopRightBottom (x0, y0, x1, y1);
}

bool HistoryRaster::CurveSummary::holds (const float* px, const float* py, size_t count) const noexcept
{
    return valid && x.size() == count && std::memcmp (x.data(), px, count * sizeof (float)) == 0 && std::memcmp (y.data(), py, count * sizeof (float)) == 0;
}

const HistoryRaster::CurveSummary& HistoryRaster::summaryOf (const float* x, const float* y, int count)
{
    const auto n = static_cast<size_t> (std::max (count, 0));
    if (lastCurves[0].holds (x, y, n))
        return lastCurves[0];
    // The other one moves to the front either way: kept when it holds these points, replaced
    // (the older of the two) when not.
    std::swap (lastCurves[0], lastCurves[1]);
    auto& lastCurve = lastCurves[0];
    if (lastCurve.holds (x, y, n))
        return lastCurve;
    lastCurve.x.assign (x, x + n);
    lastCurve.y.assign (y, y + n);
    raster::Key key;
    addFloats (key, x, count);
    addFloats (key, y, count);
    lastCurve.hash = key.h;
    lastCurve.box = count > 0 ? boxOf (x, y, count) : juce::Rectangle<float>();
    lastCurve.valid = true;
    return lastCurve;
}

void HistoryRaster::addCurveHash (raster::Key& key, const float* x, const float* y, int count)
{
    const auto hash = summaryOf (x, y, count).hash;
    key << static_cast<juce::uint32> (hash & 0xffffffffu) << static_cast<juce::uint32> (hash >> 32);
}

void HistoryRaster::startDamageWalk() noexcept
{
    startKeying();
}

juce::Rectangle<float> HistoryRaster::endDamageWalk (juce::Rectangle<float> wholeArea, raster::Key plateKey)
{
    keying = false;
    damageWalked = true;
    if (! shownKnown || ! device || wholeArea != displayArea || plateKey != plateContent)
        return wholeArea;
    juce::Rectangle<float> damage;
    const auto add = [&damage] (juce::Rectangle<float> box) { damage = damage.isEmpty() ? box : damage.getUnion (box); };
    for (const auto& part : walked)
    {
        const auto on = std::find_if (shown.begin(), shown.end(), [&part] (const Part& p) { return p.id == part.id; });
        if (on == shown.end())
            add (part.box);
        else if (! on->known || on->key != part.key)
        {
            add (part.box);
            add (on->box);
        }
    }
    for (const auto& part : shown)
        if (std::none_of (walked.begin(), walked.end(), [&part] (const Part& p) { return p.id == part.id; }))
            add (part.box);
    return damage.getIntersection (wholeArea);
}

bool HistoryRaster::takeDamageWalk() noexcept
{
    if (! damageWalked)
        return false;
    // Its key and parts are still those of the last walk: the frame is keyed as after a walk.
    damageWalked = false;
    keying = false;
    ++walksReused;
    return true;
}

void HistoryRaster::noteShown()
{
    // What the window took: the area asked for (and maybe more, which is not counted on).
    const auto covered = [this] (juce::Rectangle<float> box) { return expected.contains (box.getIntersection (displayArea)); };
    if (plateRedrawn || ! shownKnown)
    {
        shownKnown = covered (displayArea);
        if (shownKnown)
            shown = walked;
        else
            shown.clear();
    }
    else
    {
        auto& now = nextShown;
        now.clear();
        for (const auto& part : walked)
        {
            const auto on = std::find_if (shown.begin(), shown.end(), [&part] (const Part& p) { return p.id == part.id; });
            if (on != shown.end() && on->known && on->key == part.key)
                now.push_back (part);
            else
            {
                const auto box = on != shown.end() ? part.box.getUnion (on->box) : part.box;
                now.push_back (covered (box) ? part : Part { part.id, 0, box, false });
            }
        }
        for (const auto& part : shown)
            if (std::none_of (walked.begin(), walked.end(), [&part] (const Part& p) { return p.id == part.id; }) && ! covered (part.box))
                now.push_back ({ part.id, 0, part.box, false });
        std::swap (shown, now);
    }
    plateRedrawn = false;
    expected = {};
}

bool HistoryRaster::composeFrame()
{
    keying = false;
    // Only the rows the window takes this time are made right (the repaint is mostly a band
    // around what moved): the frame starts there from the plate, and whatever is drawn over the
    // rest lands on stale pixels never shown. The frame is kept for those rows alone.
    const auto rows = shownRows();
    if (frameValid && contentKey == contentKeyDrawn && keptRows.contains (rows))
        return false;
    ++framesDrawn;
    contentKeyDrawn = contentKey;
    frameValid = true;
    underlaySkipped = underlayValid && underlayWalked && underlayWalk == underlayKept;
    if (underlaySkipped)
        ++underlayFrames;
    // A frame that will keep its underlay (as endUnderlay decides) is drawn whole.
    const bool capturing = ! underlaySkipped && underlayWalked && underlayWalk == underlaySeen;
    keptRows = frameRows = capturing ? juce::Range<int> (0, frame.getHeight()) : rows;
    const juce::Image::BitmapData from (underlaySkipped ? underlay : base, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = static_cast<size_t> (from.width * from.pixelStride);
    for (int y = frameRows.getStart(); y < frameRows.getEnd(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    return true;
}

juce::Range<int> HistoryRaster::shownRows() const noexcept
{
    const auto c = device->clip.getIntersection (device->bounds) - device->bounds.getPosition();
    return { c.getY(), c.getBottom() };
}

bool HistoryRaster::keysRectangle (juce::Rectangle<float> area, juce::Colour colour)
{
    if (keying)
    {
        beginPart (1);
        contentKey << 1 << area << colour.getARGB();
        endPart (area.expanded (1.0f));
    }
    return keying || underlaySkipped;
}

void HistoryRaster::addCurveToKey (int kind, const float* x, const float* y, int count)
{
    contentKey << kind << count;
    addCurveHash (contentKey, x, y, count);
}

void HistoryRaster::addLinesToKey (int kind, const float* x, const float* y, int count, const TraceRaster::Line* lines,
                                   int lineCount)
{
    addCurveToKey (kind, x, y, count);
    contentKey << lineCount;
    for (int l = 0; l < lineCount; ++l)
        contentKey << lines[l].width << lines[l].offsetY << lines[l].colourValue.getARGB() << (lines[l].roundEnds ? 1 : 0);
}

TraceRaster::Target HistoryRaster::target (juce::Image::BitmapData& data) const
{
    return { &data, { 0, 0, data.width, data.height } };
}

TraceRaster::Target HistoryRaster::frameTarget (juce::Image::BitmapData& data) const
{
    return { &data, { 0, frameRows.getStart(), data.width, frameRows.getLength() } };
}

void HistoryRaster::setCurve (const float* x, const float* y, int count)
{
    placeCurve (x, y, count);
    trace.setCurve (xs.data(), ys.data(), count, 0.0f, 1.0f);
}

void HistoryRaster::placeCurve (const float* x, const float* y, int count)
{
    // Into the frame's pixels here, so the curve needs no scale of its own.
    const auto& t = device->transform;
    const auto ox = t.mat02 - static_cast<float> (device->bounds.getX()), oy = t.mat12 - static_cast<float> (device->bounds.getY());
    xs.resize (static_cast<size_t> (count));
    ys.resize (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
    {
        xs[static_cast<size_t> (i)] = t.mat00 * x[i] + ox;
        ys[static_cast<size_t> (i)] = t.mat11 * y[i] + oy;
    }
}

void HistoryRaster::fillAbove (const float* x, const float* y, int count, float top, juce::Colour topColour, float y0,
                               juce::Colour bottomColour, float y1)
{
    if (! device || count < 2)
        return;
    if (keying)
    {
        beginPart (2);
        addCurveToKey (2, x, y, count);
        contentKey << top << topColour.getARGB() << y0 << bottomColour.getARGB() << y1;
        auto box = summaryOf (x, y, count).box.expanded (1.5f);
        endPart (box.getUnion (box.withY (top - 1.5f).withHeight (1.0f)));
        return;
    }
    if (underlaySkipped)
        return;
    // The curve placed first, and given to the painter only when there is something to fill (a
    // curve without reduction lies along the top the whole way).
    placeCurve (x, y, count);
    const auto& t = device->transform;
    const auto oy = t.mat12 - static_cast<float> (device->bounds.getY());
    const auto topRow = t.mat11 * top + oy;
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    auto into = frameTarget (data);
    // A column whose pieces all lie along the top has nothing between the two: the fill blends
    // no pixel there. The clip keeps the columns from the first piece that leaves the top to the
    // last (their ends rounded outwards), each drawn as without it.
    int first = -1, last = -1;
    for (int i = 0; i + 1 < count; ++i)
        if (! (ys[static_cast<size_t> (i)] == topRow && ys[static_cast<size_t> (i) + 1] == topRow))
        {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return;
    const auto x0 = static_cast<int> (std::floor (xs[static_cast<size_t> (first)]));
    const auto x1 = static_cast<int> (std::ceil (xs[static_cast<size_t> (last) + 1]));
    into.clip = into.clip.getIntersection ({ x0, into.clip.getY(), x1 - x0, into.clip.getHeight() });
    if (into.clip.isEmpty())
        return;
    trace.setCurve (xs.data(), ys.data(), count, 0.0f, 1.0f);
    gradient.set (topColour, bottomColour, t.mat11 * y0 + oy, t.mat11 * y1 + oy, 1.0f);
    trace.fillAbove (into, topRow, gradient);
}

void HistoryRaster::strokeLines (const float* x, const float* y, int count, const TraceRaster::Line* lines, int lineCount)
{
    if (! device || count < 2 || lineCount <= 0)
        return;
    if (keying)
    {
        beginPart (3);
        addLinesToKey (3, x, y, count, lines, lineCount);
        endPart (summaryOf (x, y, count).box.expanded (reachOf (lines, lineCount)));
        return;
    }
    if (underlaySkipped)
        return;
    setCurve (x, y, count);
    const auto s = device->transform.mat00;
    std::array<TraceRaster::Line, 4> scaled;
    const auto n = std::min (lineCount, static_cast<int> (scaled.size()));
    for (int i = 0; i < n; ++i)
    {
        scaled[static_cast<size_t> (i)] = lines[i];
        scaled[static_cast<size_t> (i)].width = lines[i].width * s;
        scaled[static_cast<size_t> (i)].offsetY = lines[i].offsetY * device->transform.mat11;
    }
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    trace.strokeLinesOfTwoWidths (frameTarget (data), scaled.data(), n);
}

// The capture mask at the frame's size, every pixel transparent.
void HistoryRaster::clearMaskToFrame()
{
    const int w = frame.getWidth(), h = frame.getHeight();
    if (! mask.isValid() || mask.getWidth() != w || mask.getHeight() != h)
        mask = juce::Image (juce::Image::ARGB, w, h, true);
    else
        mask.clear (mask.getBounds());
}

void HistoryRaster::strokeLinesKept (size_t firstSlot, const float* x, const float* y, int count, const TraceRaster::Line* lines,
                                     int lineCount)
{
    if (! device || count < 2 || lineCount <= 0 || firstSlot + static_cast<size_t> (lineCount) > keptLines.size())
        return;
    // A flat curve (a history all below the display's floor, as in silence) gives the same pixels
    // wherever its points lie along it, and where it runs on past the frame's last column (half a
    // pixel past it) its lines cover that column as they cover the others: it is keyed and drawn
    // as its two ends, the right one held there, so that it holds still while its points scroll
    // with the clock.
    float endsX[2], endsY[2];
    const auto& t = device->transform;
    if (const auto frameRight = (static_cast<float> (device->bounds.getRight()) + 0.5f - t.mat02) / t.mat00;
        x[count - 1] > frameRight && isFlat (y, count))
    {
        endsX[0] = x[0];
        endsX[1] = frameRight;
        endsY[0] = endsY[1] = y[0];
        x = endsX;
        y = endsY;
        count = 2;
    }
    if (keying)
    {
        beginPart (4 + static_cast<int> (firstSlot));
        addLinesToKey (4 + static_cast<int> (firstSlot), x, y, count, lines, lineCount);
        endPart (summaryOf (x, y, count).box.expanded (reachOf (lines, lineCount)));
        return;
    }
    if (underlaySkipped)
        return;
    raster::Key key;
    key.addPlacement (*device) << count << lineCount;
    for (int l = 0; l < lineCount; ++l)
        key << lines[l].width << lines[l].offsetY << (lines[l].roundEnds ? 1 : 0);
    addCurveHash (key, x, y, count);
    auto& group = keptLines[firstSlot];
    if (! (group.valid && key == group.key))
    {
        if (key != group.seen)
        {
            // A curve that moves every frame gains nothing from keeping: drawn straight.
            group.seen = key;
            group.valid = false;
            strokeLines (x, y, count, lines, lineCount);
            return;
        }
        // Each line in opaque white over transparent keeps, in each pixel's alpha, one less than
        // the multiplier the line applied there; blended line after line, each pixel still sees
        // the lines in their order.
        setCurve (x, y, count);
        for (int l = 0; l < lineCount; ++l)
        {
            ++lineCaptures;
            clearMaskToFrame();
            auto white = lines[l];
            white.colourValue = juce::Colours::white;
            white.width = lines[l].width * device->transform.mat00;
            white.offsetY = lines[l].offsetY * device->transform.mat11;
            {
                juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);
                trace.strokeLines (target (data), &white, 1);
            }
            keptLines[firstSlot + static_cast<size_t> (l)].coverage.captureMask (mask);
        }
        group.key = key;
        group.valid = true;
    }
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    for (int l = 0; l < lineCount; ++l)
        keptLines[firstSlot + static_cast<size_t> (l)].coverage.blend (data, lines[l].colourValue);
}

void HistoryRaster::dashedLine (float x0, float x1, float y, const float* dashes, int numDashes, juce::Colour colour)
{
    if (! device || numDashes <= 0)
        return;
    if (keying)
    {
        beginPart (10);
        contentKey << 10 << x0 << x1 << y << numDashes << colour.getARGB();
        for (int i = 0; i < numDashes; ++i)
            contentKey << dashes[i];
        endPart (juce::Rectangle<float>::leftTopRightBottom (x0, y - 0.5f, x1, y + 0.5f).expanded (1.5f));
        return;
    }
    if (underlaySkipped)
        return;
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    drawDashes (frameTarget (data), x0, x1, y, dashes, numDashes, colour);
}

void HistoryRaster::drawDashes (const TraceRaster::Target& into, float x0, float x1, float y, const float* dashes, int numDashes,
                                juce::Colour colour) const
{
    const auto& t = device->transform;
    const auto ox = t.mat02 - static_cast<float> (device->bounds.getX()), oy = t.mat12 - static_cast<float> (device->bounds.getY());
    const auto top = t.mat11 * (y - 0.5f) + oy, bottom = t.mat11 * (y + 0.5f) + oy;
    // The dashes' ends as Graphics::drawDashedLine computes them (in double, along the line).
    const double length = static_cast<double> (x1) - static_cast<double> (x0);
    if (length < 0.1)
        return;
    int n = 0;
    for (double alpha = 0.0; alpha < 1.0;)
    {
        const double last = alpha;
        alpha += static_cast<double> (dashes[n]) / length;
        n = (n + 1) % numDashes;
        if ((n & 1) != 0)
        {
            const auto a = static_cast<float> (x0 + length * last), b = static_cast<float> (x0 + length * std::min (1.0, alpha));
            TraceRaster::fillRectangle (into, { t.mat00 * a + ox, top, t.mat00 * (b - a), bottom - top }, colour);
        }
    }
}

void HistoryRaster::dashedLineKept (size_t slot, float x0, float x1, float y, const float* dashes, int numDashes, juce::Colour colour)
{
    if (! device || numDashes <= 0 || slot >= keptDashes.size() || keying || underlaySkipped)
    {
        dashedLine (x0, x1, y, dashes, numDashes, colour);
        return;
    }
    raster::Key key;
    key.addPlacement (*device) << x0 << x1 << y << numDashes;
    for (int i = 0; i < numDashes; ++i)
        key << dashes[i];
    auto& kept = keptDashes[slot];
    if (! (kept.valid && key == kept.key))
    {
        if (key != kept.seen)
        {
            kept.seen = key;
            kept.valid = false;
            dashedLine (x0, x1, y, dashes, numDashes, colour);
            return;
        }
        // In opaque white over transparent each pixel's alpha keeps one less than the multiplier
        // the dash applied there (the dashes never share a pixel).
        ++dashCaptures;
        clearMaskToFrame();
        {
            juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);
            drawDashes (target (data), x0, x1, y, dashes, numDashes, juce::Colours::white);
        }
        kept.coverage.captureMask (mask);
        kept.key = key;
        kept.valid = true;
    }
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    kept.coverage.blend (data, colour);
}

void HistoryRaster::text (juce::Graphics& g, size_t slot, const juce::String& text, juce::Rectangle<float> box,
                          juce::Justification justification, juce::Colour colour, juce::Rectangle<int> clip)
{
    if (keying)
    {
        // What the context draws the text with: its font (the frame context's transform is the
        // device's, in the plate's key).
        const auto font = g.getCurrentFont();
        beginPart (11);
        contentKey << 11 << static_cast<int> (slot) << box << clip.toFloat() << justification.getFlags() << colour.getARGB() << text.length();
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            contentKey << static_cast<juce::uint32> (p.getAndAdvance());
        const auto typeface = static_cast<juce::uint64> (reinterpret_cast<std::uintptr_t> (font.getTypefacePtr().get()));
        contentKey << static_cast<juce::uint32> (typeface & 0xffffffffu) << static_cast<juce::uint32> (typeface >> 32) << font.getHeight()
                   << font.getHorizontalScale() << font.getExtraKerningFactor();
        addFontStyle (contentKey, font);
        // Glyphs reach past their box (overhangs, anti-aliasing); none past the clip.
        endPart (box.expanded (font.getHeight() + 2.0f).getIntersection (clip.toFloat()));
        return;
    }
    if (underlaySkipped)
        return;
    if (! device || slot >= keptTexts.size())
    {
        g.setColour (colour);
        g.drawText (text, box, justification, false);
        return;
    }
    const auto font = g.getCurrentFont();
    raster::Key key;
    key.addPlacement (*device) << box << clip.toFloat() << justification.getFlags() << text.length();
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        key << static_cast<juce::uint32> (p.getAndAdvance());
    const auto typeface = static_cast<juce::uint64> (reinterpret_cast<std::uintptr_t> (font.getTypefacePtr().get()));
    key << static_cast<juce::uint32> (typeface & 0xffffffffu) << static_cast<juce::uint32> (typeface >> 32) << font.getHeight()
        << font.getHorizontalScale() << font.getExtraKerningFactor();
    addFontStyle (key, font);
    // The renderer thickens a glyph's levels by the colour's brightness (the largest of its
    // components); the alpha only scales the blend.
    const auto brightest = std::max ({ colour.getRed(), colour.getGreen(), colour.getBlue() });
    key << static_cast<juce::uint32> (brightest);
    auto& kept = keptTexts[slot];
    if (! (kept.valid && key == kept.key))
    {
        if (key != kept.seen)
        {
            // A text that changes every frame (a live value) gains nothing from keeping.
            kept.seen = key;
            kept.valid = false;
            g.setColour (colour);
            g.drawText (text, box, justification, false);
            return;
        }
        ++textCaptures;
        captureText (kept, font, text, box, justification, clip, juce::Colour (brightest, brightest, brightest));
        kept.key = key;
        kept.valid = true;
    }
    const auto src = colour.getPixelARGB();
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    const auto blendRuns = [&] (auto* typed) {
        using Pixel = std::remove_pointer_t<decltype (typed)>;
        // Only in the rows the frame is drawn in (the rest is never shown).
        for (const auto& run : kept.runs)
        {
            if (! frameRows.contains (run.y))
                continue;
            auto* p = reinterpret_cast<Pixel*> (data.getPixelPointer (run.x, run.y));
            const auto* level = kept.levels.data() + run.firstLevel;
            // A kept alpha is one less than the multiplier the glyph's fill applied there (a lone
            // pixel's level scales by level, a run's by level + 1, and the mask shows each so).
            for (int i = 0; i < run.count; ++i, p = juce::addBytesToPointer (p, data.pixelStride))
                p->blend (src, static_cast<juce::uint32> (level[i]) + 1u);
        }
    };
    if (data.pixelFormat == juce::Image::RGB)
        blendRuns (static_cast<juce::PixelRGB*> (nullptr));
    else if (data.pixelFormat == juce::Image::ARGB)
        blendRuns (static_cast<juce::PixelARGB*> (nullptr));
}

void HistoryRaster::captureText (KeptText& kept, const juce::Font& font, const juce::String& text, juce::Rectangle<float> box,
                                 juce::Justification justification, juce::Rectangle<int> clip, juce::Colour ink)
{
    kept.runs.clear();
    kept.levels.clear();
    const int w = frame.getWidth(), h = frame.getHeight();
    if (! textMask.isValid() || textMask.getWidth() != w || textMask.getHeight() != h)
        textMask = juce::Image (juce::Image::ARGB, w, h, true);
    // The glyphs placed as Graphics::drawText places them.
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), false);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(), justification);
    if (glyphs.getNumGlyphs() == 0)
        return;
    // A glyph's edge table reaches a little past its box (anti-aliasing, overhangs): each glyph's
    // pixels are looked for within its own box widened by that much (they lie nowhere else, and
    // each glyph's are taken out of the mask before the next is drawn).
    const auto margin = 2 + static_cast<int> (std::ceil (font.getHeight() * device->transform.mat00 * 0.5f));
    const auto region = glyphs.getBoundingBox (0, -1, true).transformedBy (toImage()).getSmallestIntegerContainer().expanded (margin)
                            .getIntersection (textMask.getBounds());
    const auto transform = toImage();
    juce::Graphics mg (textMask);
    mg.addTransform (toImage());
    mg.reduceClipRegion (clip);
    // Opaque, so each pixel's alpha is the level the glyph blended there; as bright as the text.
    mg.setColour (ink);
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        if (glyph.isWhitespace())
            continue;
        glyph.draw (mg, {});
        const auto window = glyph.getBounds().transformedBy (transform).getSmallestIntegerContainer().expanded (margin).getIntersection (region);
        juce::Image::BitmapData data (textMask, juce::Image::BitmapData::readWrite);
        for (int y = window.getY(); y < window.getBottom(); ++y)
        {
            auto* line = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
            int x = window.getX();
            while (x < window.getRight())
            {
                if (line[x].getAlpha() == 0)
                {
                    ++x;
                    continue;
                }
                KeptText::Run run { x, y, 0, static_cast<int> (kept.levels.size()) };
                while (x < window.getRight() && line[x].getAlpha() != 0)
                {
                    kept.levels.push_back (line[x].getAlpha());
                    line[x] = juce::PixelARGB();
                    ++run.count;
                    ++x;
                }
                kept.runs.push_back (run);
            }
        }
    }
}

void HistoryRaster::finish (juce::Graphics& g)
{
    if (device)
    {
        raster::drawAtDevicePixels (g, *device, frame);
        noteShown();
    }
}
} // namespace sorbel::limiterRaster
