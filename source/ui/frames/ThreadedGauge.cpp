#include "ui/frames/ThreadedGauge.h"

#include "ui/raster/DisplayRaster.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sorbel
{
namespace
{
// A copy of a block of tens or hundreds of kilobytes in pieces of 2 kB: the library copies a
// piece that size in wide vector moves, a whole block this long in string instructions whose
// start costs more, and a row (a gauge's image is a few pixels wide) at a call's cost per row.
void copyBlock (juce::uint8* to, const juce::uint8* from, size_t bytes) noexcept
{
    constexpr size_t piece = 2048;
    for (size_t i = 0; i < bytes; i += piece)
        std::memcpy (to + i, from + i, std::min (piece, bytes - i));
}

// Whether a picture drawn at this scale and phase lands on the device pixels one for one where
// the context puts the owner: the same pixels per unit, the origin at the same place within its
// pixel, and as many pixels as the owner's area touches there. Differences of float rounding
// between the measured and the painted transform are allowed.
bool landsOnWholePixels (const sorbel::raster::DeviceArea& device, const juce::Image& image, float scale, juce::Point<float> phase)
{
    const auto& t = device.transform;
    const auto near = [] (float a, float b, float tolerance) { return std::abs (a - b) <= tolerance; };
    return device.bounds.getWidth() == image.getWidth() && device.bounds.getHeight() == image.getHeight()
           && near (t.mat00, scale, 1.0e-4f * scale) && near (t.mat11, scale, 1.0e-4f * scale)
           && near (t.mat02 - static_cast<float> (device.bounds.getX()), phase.x, 1.0e-3f)
           && near (t.mat12 - static_cast<float> (device.bounds.getY()), phase.y, 1.0e-3f);
}

// The front picture with the scale and phase it was drawn at, copied under the lock that both the
// message thread and the service read it with (the service alone writes it, under the same lock).
struct FrontPicture
{
    juce::Image image;
    float scale = 1.0f;
    juce::Point<float> phase;
};

FrontPicture copyFront (juce::SpinLock& lock, const juce::Image& image, const float& scale, const juce::Point<float>& phase)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return { image, scale, phase };
}
} // namespace

ThreadedGauge::ThreadedGauge (juce::Component& ownerIn) : owner (ownerIn)
{
    // As many as the changed area holds: the message thread's copy of it never allocates.
    repaintArea.ensureStorageAllocated (static_cast<int> (FewRectangles::capacity));
}

ThreadedGauge::~ThreadedGauge()
{
    cancelPendingUpdate();
}

void ThreadedGauge::takeChangedArea (juce::RectangleList<int>& area)
{
    area.clear();
    FewRectangles taken;
    {
        const juce::SpinLock::ScopedLockType sl (frontLock);
        taken = changedArea;
        changedArea.clear();
    }
    for (const auto& r : taken)
        area.addWithoutMerging (r);
}

juce::Image ThreadedGauge::getFrontImage (float* scale, juce::Point<float>* phase) const
{
    const juce::SpinLock::ScopedLockType sl (frontLock);
    if (scale != nullptr)
        *scale = frontScale;
    if (phase != nullptr)
        *phase = frontPhase;
    return frontImage;
}

void ThreadedGauge::handleAsyncUpdate()
{
    takeChangedArea (repaintArea);
    if (repaintArea.isEmpty())
        return;
    // Each rectangle on its own: the window copies only those pixels, not the box around them.
    for (const auto& area : repaintArea)
        owner.repaint (area);

    // A companion laid over the owner is drawn after it; repainting the owner alone would leave
    // the companion's old pixels under the new picture in some peers' partial updates. Its area
    // is marked through its parent: its own repaint would also throw away its cached image,
    // which has not changed, and draw it again every frame.
    if (auto* c = companion.getComponent())
    {
        if (auto* parent = c->getParentComponent())
        {
            for (const auto& area : repaintArea)
                if (const auto changedInParent = parent->getLocalArea (&owner, area).getIntersection (c->getBoundsInParent());
                    ! changedInParent.isEmpty())
                    parent->repaint (changedInParent);
        }
        else
        {
            c->repaint();
        }
        if (companionCallback)
            companionCallback();
    }
}

void ThreadedGauge::setCompanion (juce::Component* component, std::function<void()> callback)
{
    companion = component;
    companionCallback = std::move (callback);
}

void ThreadedGauge::setUnderlayPainter (UnderlayPainter painter)
{
    {
        const juce::ScopedLock sl (underlayLock);
        underlayPainter = std::move (painter);
        ++underlayGeneration;
    }
    markChanged();
}

bool ThreadedGauge::paintFrontImage (juce::Graphics& g)
{
    if (! workerRendering.load())
        return false;

    const auto [image, scale, phase] = copyFront (frontLock, frontImage, frontScale, frontPhase);

    // The service may already draw the next image; this one is no longer touched by it. Drawn
    // for the owner's place in the window, it is copied there; drawn for another (a snapshot at
    // some scale, the frames before the tick measures a new place) it is resampled.
    if (image.isValid())
    {
        if (const auto device = raster::deviceAreaOf (g, owner.getLocalBounds().toFloat());
            device.has_value() && landsOnWholePixels (*device, image, scale, phase))
        {
            raster::drawAtDevicePixels (g, *device, image);
            return true;
        }
        g.setOpacity (1.0f);
        g.drawImageTransformed (image, juce::AffineTransform::translation (-phase.x, -phase.y).scaled (1.0f / scale));
    }
    else
    {
        g.fillAll (juce::Colour (0xff000000));
    }
    return true;
}

void ThreadedGauge::updateGpuAttachment (bool)
{
    auto* peer = owner.getPeer();
    if (peer != lastPeer)
    {
        lastPeer = peer;
        markChanged();
    }
}

void ThreadedGauge::detachGpu (bool) {}

void ThreadedGauge::setRenderSize (int logicalW, int logicalH, int pixelW, int pixelH, float scale, juce::Point<float> phase)
{
    bool changed = false;
    {
        const juce::SpinLock::ScopedLockType sl (sizeLock);
        changed = logicalWidth != logicalW || logicalHeight != logicalH || pixelWidth != pixelW || pixelHeight != pixelH
                  || renderScale != scale || renderPhase != phase;
        logicalWidth = logicalW;
        logicalHeight = logicalH;
        pixelWidth = pixelW;
        pixelHeight = pixelH;
        renderScale = scale;
        renderPhase = phase;
    }
    if (opaqueOwner.exchange (owner.isOpaque()) != owner.isOpaque())
        changed = true;
    if (changed)
        markChanged();
}

ThreadedGauge::RenderSize ThreadedGauge::getRenderSize() const
{
    const juce::SpinLock::ScopedLockType lock (sizeLock);
    return { logicalWidth, logicalHeight, pixelWidth, pixelHeight, renderScale, renderPhase };
}

int ThreadedGauge::getLogicalHeight() const
{
    const juce::SpinLock::ScopedLockType sl (sizeLock);
    return logicalHeight;
}

void ThreadedGauge::drawFrame()
{
    pullValues();
    const bool moved = advanceFrame();
    const int counter = changeCounter.load();
    const bool marked = lastSeenCounter.exchange (counter) != counter;
    const int theme = sorbel::currentThemeIndex();

    const auto size = getRenderSize();
    const int lw = size.logicalWidth, lh = size.logicalHeight, pw = size.pixelWidth, ph = size.pixelHeight;
    const auto scale = size.scale;
    const auto phase = size.phase;

    // Too small to show anything: the owner keeps showing its last image.
    if (pw < 2 || ph < 2 || lw < 1 || lh < 1)
        return;

    // Nothing the picture depends on moved: the image handed off last stays on screen, and
    // neither this thread nor the message thread draws anything.
    const DrawnState state { lw, lh, pw, ph, scale, phase, theme };
    if (! moved && ! marked && drawnState == state)
    {
        framesSkipped.fetch_add (1);
        return;
    }

    backImage = renderImage (lw, lh, pw, ph, scale, phase);
    std::swap (backRecord, renderedRecord);
    drawnState = state;

    frameScale = scale;
    framePhase = phase;
    framePending = true;
    framesDrawn.fetch_add (1);
    findChanges();
}

void ThreadedGauge::drawFrameAtNewSize()
{
    const auto size = getRenderSize();
    if (size.pixelWidth < 2 || size.pixelHeight < 2 || size.logicalWidth < 1 || size.logicalHeight < 1)
        return;

    // Never drawn yet: nothing stale on screen, and the values are not pulled yet either.
    const DrawnState state { size.logicalWidth, size.logicalHeight, size.pixelWidth, size.pixelHeight, size.scale, size.phase,
                             sorbel::currentThemeIndex() };
    if (drawnState.scale == 0.0f || drawnState == state)
        return;

    backImage = renderImage (size.logicalWidth, size.logicalHeight, size.pixelWidth, size.pixelHeight, size.scale, size.phase);
    std::swap (backRecord, renderedRecord);
    drawnState = state;
    frameScale = size.scale;
    framePhase = size.phase;
    framePending = true;
    framesDrawn.fetch_add (1);
    findChanges();
}

juce::Image ThreadedGauge::renderImage (int lw, int lh, int pw, int ph, float scale, juce::Point<float> phase)
{
    const juce::Rectangle<int> area (0, 0, lw, lh);
    bool hasUnderlay = false;
    std::uint64_t underlayDrawn = 0;
    {
        const juce::ScopedLock sl (underlayLock);
        hasUnderlay = static_cast<bool> (underlayPainter);
        underlayDrawn = underlayGeneration;
    }
    const auto paintUnderlay = [this, &area] (juce::Graphics& g)
    {
        const juce::ScopedLock sl (underlayLock);
        if (underlayPainter)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            underlayPainter (g, area);
        }
    };

    // An opaque owner covers every pixel, so its pictures need no alpha and are copied, not
    // blended; but where its edges cut through pixels (a phase, a side that ends inside a pixel)
    // those pixels are partly the window's behind it, which only alpha keeps.
    const bool wholePixels = phase.isOrigin() && static_cast<float> (lw) * scale == static_cast<float> (pw)
                             && static_cast<float> (lh) * scale == static_cast<float> (ph);
    const auto format = opaqueOwner.load() && wholePixels ? juce::Image::RGB : juce::Image::ARGB;
    const auto toPixels = juce::AffineTransform::scale (scale).translated (phase);
    // One pass of the frame into `target` through this gauge's renderer caches, at its place in
    // the pixels, over the underlay where asked; the pass is what the owner's painter reads.
    const auto drawPass = [&] (juce::Image& target, bool withUnderlay, LayerPass pass)
    {
        OffThreadRenderer renderer (target, &glyphShapes);
        renderer.setGradientRows (&gradientRows);
        renderer.setTextLines (&textLines);
        juce::Graphics g (renderer);
        g.addTransform (toPixels);
        if (withUnderlay)
            paintUnderlay (g);
        layerPass.store (pass, std::memory_order_relaxed);
        renderFrame (g, area);
    };
    // The static layer stands for the underlay and the first drawing steps on a new cleared
    // image: the underlay is drawn into it, and a new underlay painter draws it anew.
    auto key = staticLayerKey (area, scale);
    if (key != 0 && hasUnderlay)
        key = (key * 1000003ull) ^ (underlayDrawn + 0x756e646572ull);
    // The gauges' keys hold the scale; the phase moves the layer's pixels too.
    if (key != 0 && ! phase.isOrigin())
    {
        std::uint32_t px = 0, py = 0;
        std::memcpy (&px, &phase.x, sizeof (px));
        std::memcpy (&py, &phase.y, sizeof (py));
        key = (key * 1000003ull) ^ ((static_cast<std::uint64_t> (px) << 32) | py);
    }
    if (key != 0)
    {
        if (key != staticLayerKeyDrawn || ! staticLayer.isValid() || staticLayer.getWidth() != pw || staticLayer.getHeight() != ph
            || staticLayer.getFormat() != format)
        {
            staticLayer = juce::Image (format, pw, ph, true, juce::NativeImageType());
            drawPass (staticLayer, true, LayerPass::staticOnly);
            staticLayerKeyDrawn = key;
            ++staticLayerGeneration;
        }
        // Never the image on screen, which the owner may be painting, nor one anybody else holds.
        auto image = recycledImage (format, pw, ph);
        {
            const juce::Image::BitmapData from (staticLayer, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
            const auto rowBytes = static_cast<size_t> (from.width * from.pixelStride);
            // Two images of one size and format lie out alike: their rows (and the padding
            // between them) go over as one block, in words, not a call per row.
            if (from.lineStride == to.lineStride && from.lineStride > 0)
                copyBlock (to.getLinePointer (0), from.getLinePointer (0),
                           static_cast<size_t> (from.lineStride) * static_cast<size_t> (from.height - 1) + rowBytes);
            else
                for (int y = 0; y < from.height; ++y)
                    std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
        }
        // The parts read before the pass draws them, and the state the pass leaves (a bar that
        // starts keeping its gradient draws its ends from then on a level apart).
        bool parted = movingParts (area, scale, renderedRecord.parts);
        // The parts are measured in pixels of the area times the scale: a phase moves what they
        // draw by less than a pixel right and down.
        if (parted && ! phase.isOrigin())
            for (auto& part : renderedRecord.parts)
                if (! part.pixels.isEmpty())
                    part.pixels = part.pixels.withTrimmedRight (phase.x > 0.0f ? -1 : 0).withTrimmedBottom (phase.y > 0.0f ? -1 : 0);
        drawPass (image, false, LayerPass::dynamicOnly);
        layerPass.store (LayerPass::whole, std::memory_order_relaxed);
        renderedRecord.layer = parted ? staticLayerGeneration : 0;
        renderedRecord.state = drawingState();
        return image;
    }

    staticLayer = {};
    auto image = recycledImage (format, pw, ph);
    renderedRecord.layer = 0;
    image.clear (image.getBounds());
    drawPass (image, true, LayerPass::whole);
    return image;
}

juce::Image ThreadedGauge::recycledImage (juce::Image::PixelFormat format, int pw, int ph)
{
    // An image only this list holds is neither on screen nor being painted: the front image is
    // also held by the gauge, and the message thread holds what it paints.
    for (auto& image : recycled)
        if (image.isValid() && image.getReferenceCount() == 1 && image.getFormat() == format && image.getWidth() == pw
            && image.getHeight() == ph)
            return image;

    juce::Image made (format, pw, ph, false, juce::NativeImageType());
    for (auto& image : recycled)
        if (! image.isValid() || image.getReferenceCount() == 1)
        {
            image = made;
            break;
        }
    return made;
}

void ThreadedGauge::FewRectangles::add (juce::Rectangle<int> r) noexcept
{
    if (r.isEmpty())
        return;
    for (size_t i = 0; i < count; ++i)
        if (rects[i].contains (r))
            return;
    for (size_t i = count; i-- > 0;)
        if (r.contains (rects[i]))
            rects[i] = rects[--count];
    if (count == capacity)
    {
        for (size_t i = 0; i < count; ++i)
            r = r.getUnion (rects[i]);
        count = 0;
    }
    rects[count++] = r;
}

void ThreadedGauge::changedPartsArea (const MovingParts& before, const MovingParts& after, juce::Rectangle<int> bounds,
                                      juce::RectangleList<int>& area)
{
    area.clear();
    if (before.size() != after.size())
    {
        area.add (bounds);
        return;
    }

    // Boxes that overlap are joined into the box around both, until none overlap: a few boxes
    // (a bar's rows, a column), each searched on its own.
    std::array<juce::Rectangle<int>, 16> boxes;
    size_t numBoxes = 0;
    const auto addBox = [&] (juce::Rectangle<int> box)
    {
        if (box.isEmpty())
            return;
        for (bool joined = true; joined;)
        {
            joined = false;
            for (size_t i = 0; i < numBoxes; ++i)
                if (boxes[i].intersects (box) || numBoxes == boxes.size())
                {
                    box = box.getUnion (boxes[i]);
                    boxes[i] = boxes[--numBoxes];
                    joined = true;
                    break;
                }
        }
        boxes[numBoxes++] = box;
    };

    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto a = before[i].pixels.getIntersection (bounds), b = after[i].pixels.getIntersection (bounds);
        if (before[i].key != after[i].key)
        {
            addBox (a);
            addBox (b);
        }
        else if (a != b)
        {
            // The part draws the same where both rectangles lie: only what one of them holds
            // beyond the other, as up to four bands each.
            const auto both = a.getIntersection (b);
            for (const auto& r : { a, b })
            {
                if (both.isEmpty())
                {
                    addBox (r);
                    continue;
                }
                addBox (r.withBottom (both.getY()));
                addBox (r.withTop (both.getBottom()));
                const auto middle = r.withTop (juce::jmax (r.getY(), both.getY())).withBottom (juce::jmin (r.getBottom(), both.getBottom()));
                addBox (middle.withRight (both.getX()));
                addBox (middle.withLeft (both.getRight()));
            }
        }
    }
    for (size_t i = 0; i < numBoxes; ++i)
        area.addWithoutMerging (boxes[i]);
}

namespace
{
// The bounds of the pixels that differ between two images of one size and format inside a part
// of them (within both).
juce::Rectangle<int> changedPixelsIn (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, juce::Rectangle<int> part)
{
    const int stride = a.pixelStride;
    const int x0 = part.getX(), x1 = part.getRight();
    const auto rowBytes = static_cast<size_t> (part.getWidth() * stride);
    const auto rowDiffers = [&] (int y)
    { return std::memcmp (a.getPixelPointer (x0, y), b.getPixelPointer (x0, y), rowBytes) != 0; };

    int top = part.getY(), bottom = part.getBottom();
    while (top < bottom && ! rowDiffers (top))
        ++top;
    if (top == bottom)
        return {};
    while (! rowDiffers (bottom - 1))
        --bottom;

    int left = x1, right = x0;
    // Once the box spans the part's width no row can widen it: the rows below the first that
    // differs across the whole part (a column whose gradient stretches with it) are not searched.
    for (int y = top; y < bottom && (left > x0 || right < x1); ++y)
    {
        const auto* pa = a.getLinePointer (y);
        const auto* pb = b.getLinePointer (y);
        // A row is searched pixel by pixel only where the box found so far does not already
        // hold its differences: most rows differ only inside it.
        const auto differs = [&] (int from, int to)
        {
            return to > from && std::memcmp (pa + from * stride, pb + from * stride, static_cast<size_t> ((to - from) * stride)) != 0;
        };
        // A pixel's bytes compared in line (a call of memcmp per pixel costs more than the compare).
        const auto same = [&] (int x)
        {
            const auto* p = pa + x * stride;
            const auto* q = pb + x * stride;
            for (int i = 0; i < stride; ++i)
                if (p[i] != q[i])
                    return false;
            return true;
        };
        if (differs (x0, std::min (left, x1)))
        {
            int from = x0;
            while (from < left && same (from))
                ++from;
            left = from;
        }
        if (differs (std::max (right, x0), x1))
        {
            int to = x1;
            while (to > right && same (to - 1))
                --to;
            right = to;
        }
    }
    return { left, top, right - left, bottom - top };
}
} // namespace

juce::Rectangle<int> ThreadedGauge::changedPixels (const juce::Image& before, const juce::Image& after)
{
    if (! before.isValid() || before.getBounds() != after.getBounds() || before.getFormat() != after.getFormat())
        return after.getBounds();
    const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (after, juce::Image::BitmapData::readOnly);
    return changedPixelsIn (a, b, after.getBounds());
}

void ThreadedGauge::changedPixels (const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& area,
                                  juce::RectangleList<int>& changed)
{
    if (! before.isValid() || before.getBounds() != after.getBounds() || before.getFormat() != after.getFormat())
    {
        changed.addWithoutMerging (after.getBounds());
        return;
    }

    const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (after, juce::Image::BitmapData::readOnly);
    for (const auto& part : area)
        if (const auto inside = part.getIntersection (after.getBounds()); ! inside.isEmpty())
            changed.addWithoutMerging (changedPixelsIn (a, b, inside));
}

void ThreadedGauge::findChanges()
{
    // Searched right after drawing, while the new image is still in the cache: the hand-off
    // comes after every gauge has drawn. Only the part of the owner whose pixels changed is
    // painted again; an image equal to the one on screen is not handed off at all. The front
    // image is written only by the hand-off on this thread (the message thread reads it under
    // the lock), so the comparison needs no lock.
    changedPixelArea.clear();
    changesFound = true;
    const auto [previous, previousScale, previousPhase] = copyFront (frontLock, frontImage, frontScale, frontPhase);
    if (wholeRepaintDue.load() || previousScale != frameScale || previousPhase != framePhase)
    {
        changedPixelArea.addWithoutMerging (backImage.getBounds());
        return;
    }
    // Two frames over the same static layer can differ only where their moving parts changed.
    const bool parted = backRecord.layer != 0 && frontRecord.layer == backRecord.layer && frontRecord.state == backRecord.state && previous.isValid()
                        && previous.getBounds() == backImage.getBounds();
    if (parted)
    {
        changedPartsArea (frontRecord.parts, backRecord.parts, backImage.getBounds(), compareArea);
        changedPixels (previous, backImage, compareArea, changedPixelArea);
        framesComparedInPart.fetch_add (1);
    }
    else
    {
        changedPixelArea.addWithoutMerging (changedPixels (previous, backImage));
    }
}

bool ThreadedGauge::handOff()
{
    if (! framePending || ! backImage.isValid())
        return false;

    framePending = false;

    // A picture for another scale or phase, or after the owner painted itself, repaints it whole.
    const bool whole = wholeRepaintDue.exchange (false) || ! changesFound || frontScale != frameScale || frontPhase != framePhase;
    changesFound = false;
    if (whole)
    {
        changedPixelArea.clear();
        changedPixelArea.addWithoutMerging (backImage.getBounds());
    }
    else if (changedPixelArea.isEmpty())
    {
        backImage = {};
        return false;
    }

    {
        const juce::SpinLock::ScopedLockType sl (frontLock);
        std::swap (frontImage, backImage);
        frontScale = frameScale;
        frontPhase = framePhase;
        // In component units, widened by a unit: a resampled picture spreads a pixel's change to
        // its neighbours on screen. Kept apart (a column and a band of rows), up to a few.
        // They may overlap (JUCE's own repaint list takes them apart on the message thread).
        for (const auto& px : changedPixelArea)
            changedArea.add (((px.toFloat() - framePhase) / frameScale).getSmallestIntegerContainer().expanded (1));
    }
    std::swap (frontRecord, backRecord);
    backImage = {}; // the previous front image, released outside the lock
    framesHandedOff.fetch_add (1);
    return true;
}
} // namespace sorbel
