/*
 * Turns the EQ's response into filled paths and one shaded image, then paints those kept results
 * on each frame. A frame first publishes the statistics left by earlier frames, rebuilds the
 * caches if the signature has moved on, fills the glow and core paths, and copies the shading
 * image over them. The rebuild samples one frequency per pixel column, and the view mask it
 * derives decides which response becomes the main curve and which layers are shaded. Paths are
 * kept in the plot's own coordinates but the image starts at the plot's corner, so the two are
 * drawn with different origins.
 */
#include "ui/analyser/FFTMeterEqCurve.h"

#include "dsp/eq/EqStage.h"
#include "ui/analyser/AnalyserPaintClock.h"
#include "platform/Clock.h"
#include "ui/analyser/AnalyserOverlayMath.h"
#include "ui/raster/LargeImage.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{

// Indexed by view number. Slot 0 only fills the place of the base view, which gets no layer: views
// 1 and 4 are the mid/side pair, 2 and 3 the left/right pair.
constexpr juce::uint32 viewColours[5] = { 0, 0xff17c99b, 0xff2e8fff, 0xffff5c7e, 0xffa05cf0 };

using sorbel::analyserPaint::clockMs;
using sorbel::analyserPaint::mapped;
using sorbel::analyserPaint::nowMs;

// Moves the average a fraction k of the way to the new value: with k = 0.2, an average of 1.0 and
// a value of 2.0 give 1.2. The averages start at 0, so they read low for the first frames.
void smooth (double& avg, double value, double k) { avg += (value - avg) * k; }
void smooth (std::atomic<double>& avg, double value, double k)
{
    // Load and store are two separate steps, which is enough only because a single thread writes
    // at a time; a second writer could lose an update.
    const auto v = avg.load (std::memory_order_relaxed);
    avg.store (v + (value - v) * k, std::memory_order_relaxed);
}
} // namespace

void FFTMeterEqCurve::draw (juce::Graphics& g, juce::Rectangle<float> plot, const EqDisplay& display, std::uint64_t sig,
                            const sorbel::PlotView& view, double rate, std::uint32_t now, double t0,
                            AnalyserCounters& counters)
{
    // The painting thread's statistics, for the support report (a reader on the message thread).
    counters.curveRebuildMs.store (eqRebuildCostMs, std::memory_order_relaxed);
    counters.overlayFrameMs.store (eqFrameCostMs, std::memory_order_relaxed);
    counters.layerBlitMs.store (eqBlitCostMs, std::memory_order_relaxed);
    counters.curveRebuildsPerSecond.store (eqRebuildsPerSecond, std::memory_order_relaxed);
    counters.channelViewMask.store (eqViewMask, std::memory_order_relaxed);

    // A change that comes within 33 ms of the last rebuild is not lost: the old signature stays,
    // so a later frame finds the difference again. The unsigned subtraction stays right when the
    // clock wraps, and a rebuild time of 0 means nothing has been built yet.
    if (sig != eqCurveSignature && (eqCurveRebuildMs == 0 || now - eqCurveRebuildMs >= 33))
        rebuildEqCurve (plot, display, view, rate, sig);

    const auto t1 = nowMs();
    {
        juce::Graphics::ScopedSaveState save (g);
        // The paths may run up to two plot heights past the edges, so the clip is what keeps them
        // inside the plot.
        g.reduceClipRegion (plot.getSmallestIntegerContainer());
        if (! eqGlowStroke.isEmpty())
        {
            g.setColour (mapped (0xfff58a12, 56.0f / 255.0f));
            g.fillPath (eqGlowStroke);
        }
        if (! eqCoreStroke.isEmpty())
        {
            g.setColour (mapped (0xffffa630, 235.0f / 255.0f));
            g.fillPath (eqCoreStroke);
        }
        const auto t2 = nowMs();
        smooth (eqReport.strokeMs, t2 - t1, 0.2);

        const auto& box = eqGhostCoverage.getBox();
        if (eqViewMask != 0)
        {
            // A layered frame is one whose bands call for layers. It also counts as missed when no
            // shading reached the image, for instance because each layer was too faint to draw.
            ++eqReport.layeredFrames;
            if (! eqGhostImage.isValid() || box.isEmpty())
                ++eqReport.missedFrames;
            else
            {
                eqReport.layersDrawn = true;
                // Only the strips along the curve are copied: the box around them is mostly empty.
                juce::Graphics::ScopedSaveState layerState (g);
                // The coverage rectangles and the image share plot-local pixels, so the origin
                // must move before the clip is set. Whole-number offsets keep the copy from being
                // resampled at fractional positions.
                g.setOrigin (static_cast<int> (plot.getX()), static_cast<int> (plot.getY()));
                const bool strips = ! eqGhostCoverage.getRects().empty();
                if (strips)
                    g.reduceClipRegion (eqGhostCoverage.getClip());
                g.setOpacity (1.0f);
                g.drawImage (eqGhostImage, box.getX(), box.getY(), box.getWidth(), box.getHeight(), box.getX(), box.getY(),
                             box.getWidth(), box.getHeight());
                ++(strips ? ghostStripBlits : ghostBoxBlits);
            }
        }
        // Frames without layers are averaged in too, so this cost sinks towards 0 once the layers
        // are gone.
        smooth (eqBlitCostMs, nowMs() - t2, 0.2);
    }
    // Counted from the caller's start time, so it includes any rebuild and what the caller drew
    // before the curve.
    smooth (eqFrameCostMs, nowMs() - t0, 0.2);

    // The rate is taken over windows of at least one second and divided by their real length: 30
    // rebuilds in 1200 ms give 25 per second.
    if (eqRateStartMs == 0)
        eqRateStartMs = now;
    else if (now - eqRateStartMs >= 1000)
    {
        eqRebuildsPerSecond = eqRebuildsSinceRate * 1000.0 / static_cast<double> (now - eqRateStartMs);
        eqRebuildsSinceRate = 0;
        eqRateStartMs = now;
    }
}

void FFTMeterEqCurve::rebuildEqCurve (juce::Rectangle<float> plot, const EqDisplay& display, const sorbel::PlotView& view,
                                      double rate, std::uint64_t sig)
{
    const auto t0 = nowMs();
    eqCurveSignature = sig;
    eqCurveRebuildMs = clockMs();
    ++eqCurveRebuildCount;
    ++eqRebuildsSinceRate;

    const auto h = plot.getHeight();
    // One point per whole pixel plus the right end: a width of 600.5 gives n = 600 and 601 points.
    // The minimum of 1 keeps a line of two points in an empty plot.
    const int n = std::max (1, static_cast<int> (plot.getWidth()));
    eqFreqGrid.resize (static_cast<size_t> (n + 1));
    eqCurveDb.resize (eqFreqGrid.size());
    for (int k = 0; k <= n; ++k)
        eqFreqGrid[static_cast<size_t> (k)] = sorbel::xToFrequency (view, static_cast<float> (k), plot.getWidth(), true);

    const auto& model = display.model;
    // Bit v stands for view v. A weighted mid/side band sets bits 1 and 4 (18), a left/right band
    // bits 2 and 3 (12), and both kinds together give 30. Disabled bands and weights up to 0.001
    // set nothing. This must be known before the main response is computed, which depends on it.
    eqViewMask = 0;
    if (model.model < 5)
        for (int b = 0; b < 5; ++b)
            if (model.bands[static_cast<size_t> (b)].enabled && std::abs (model.weights[static_cast<size_t> (b)]) > 0.001f)
                eqViewMask |= model.midSide[static_cast<size_t> (b)] ? (2 | 16) : (4 | 8);

    const auto n1 = n + 1;
    EqStage::computeResponseDb (model, eqFreqGrid.data(), eqCurveDb.data(), n1, rate, true, eqViewMask != 0 ? 5 : -1);
    const auto t1 = nowMs();

    // The limits keep extreme gains from producing huge coordinates, yet lie far enough outside
    // for steep slopes to leave the plot naturally: with h = 300 the offset stays between -600 and
    // 900.
    auto yOf = [&] (float db) { return plot.getY() + std::clamp (eqDbToY (db, h), -2.0f * h, 3.0f * h); };
    juce::Path line;
    for (int k = 0; k <= n; ++k)
    {
        const juce::Point<float> p (plot.getX() + static_cast<float> (k), yOf (eqCurveDb[static_cast<size_t> (k)]));
        if (k == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }
    eqGlowStroke.clear();
    eqCoreStroke.clear();
    // Stroking is done here, once per rebuild, so that a frame has only to fill the finished
    // outlines.
    juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::butt).createStrokedPath (eqGlowStroke, line);
    juce::PathStrokeType (0.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (eqCoreStroke, line);
    const auto t2 = nowMs();

    const int iw = std::max (1, static_cast<int> (std::ceil (plot.getWidth())));
    const int ih = std::max (1, static_cast<int> (std::ceil (h)));
    // An image of the right size is reused, but must be wiped first because the translucent
    // shading would otherwise build up over the old layers.
    if (eqGhostImage.isValid() && eqGhostImage.getWidth() == iw && eqGhostImage.getHeight() == ih)
        eqGhostImage.clear (eqGhostImage.getBounds());
    else
        eqGhostImage = sorbel::makeLargeImage (juce::Image::ARGB, iw, ih);
    // Emptied even when no layer follows, so that the report below doesn't keep the previous
    // curve's box and strips.
    eqGhostCoverage.clear();

    if (eqViewMask != 0)
    {
        eqBaseDb.resize (eqFreqGrid.size());
        eqViewDb.resize (eqFreqGrid.size());
        EqStage::computeResponseDb (model, eqFreqGrid.data(), eqBaseDb.data(), n1, rate, true, 0);
        int bits = 0;
        for (int m = eqViewMask; m != 0; m >>= 1)
            bits += m & 1;

        juce::Graphics lg (eqGhostImage);
        std::vector<float> yMain (static_cast<size_t> (n1)), layer (static_cast<size_t> (n1));
        for (int layerView = 1; layerView <= 4; ++layerView)
        {
            if ((eqViewMask & (1 << layerView)) == 0)
                continue;
            EqStage::computeResponseDb (model, eqFreqGrid.data(), eqViewDb.data(), n1, rate, true, layerView);
            bool visible = false;
            for (size_t k = 0; k < static_cast<size_t> (n1); ++k)
            {
                // q is how far this view departs from the unweighted base. u eases the shading in
                // and is full from 0.4 dB: q = 0.2 gives t = 0.5 and u = 0.5. The offset s from
                // the main curve is held within q, so with base 0, main 3 and view 0.2 dB it is
                // -0.2 rather than -2.8, and a view close to the base casts no wide shade.
                const auto q = std::abs (eqViewDb[k] - eqBaseDb[k]);
                const auto t = std::min (1.0f, 2.5f * q);
                const auto u = t * t * (3.0f - 2.0f * t);
                const auto s = std::clamp (eqViewDb[k] - eqCurveDb[k], -q, q);
                yMain[k] = yOf (eqCurveDb[k]);
                layer[k] = yMain[k] + (yOf (eqCurveDb[k] + s) - yMain[k]) * u;
                visible = visible || (u > 0.004f && std::abs (s) > 0.01f);
            }
            if (! visible)
                continue;

            auto colour = mapThemeColour (juce::Colour (viewColours[layerView]));
            auto warm = mapThemeColour (juce::Colour (0xffffa630));
            if (sorbel::currentThemeIndex() == 5)
            {
                colour = colour.withBrightness (std::min (1.0f, colour.getBrightness() * 0.86f));
                warm = warm.withBrightness (std::min (1.0f, warm.getBrightness() * 0.86f));
            }
            const bool wantMidSide = layerView == 1 || layerView == 4;
            // The strongest enabled band of the layer's own kind sets its strength, full from a
            // weight of 0.3. More layers make each one fainter: with two views and a weight of
            // 0.15, e = 0.5 and strength is 0.5 * 0.062 / 2^0.22, about 0.027.
            float f = 0.0f;
            for (size_t b = 0; b < 5; ++b)
                if (model.bands[b].enabled && model.midSide[b] == wantMidSide)
                    f = std::max (f, std::abs (model.weights[b]));
            const auto e = std::clamp (std::min (f, 1.0f) / 0.3f, 0.0f, 1.0f);
            const auto strength = e * e * (3.0f - 2.0f * e) * 0.062f / std::pow (static_cast<float> (std::max (bits, 1)), 0.22f);
            if (strength < 0.003f)
                continue;

            // Ten nested shapes, each reaching a tenth further from the curve to the layer. They
            // overlap most next to the curve, and their alpha falls to 0 at t = 1, so the shade is
            // densest at the curve and fades out towards the layer.
            for (int a = 1; a <= 10; ++a)
            {
                const auto t = static_cast<float> (a) / 10.0f;
                juce::Path shade;
                for (int k = 0; k <= n; ++k)
                {
                    const auto i = static_cast<size_t> (k);
                    const juce::Point<float> p (static_cast<float> (k), yMain[i] + (layer[i] - yMain[i]) * t - plot.getY());
                    if (k == 0)
                        shade.startNewSubPath (p);
                    else
                        shade.lineTo (p);
                }
                // Returns along the main curve from right to left, closing the band between the
                // two lines.
                for (int k = n; k >= 0; --k)
                    shade.lineTo (static_cast<float> (k), yMain[static_cast<size_t> (k)] - plot.getY());
                shade.closeSubPath();
                lg.setColour (warm.withAlpha ((1.0f - t) * (1.0f - t) * strength / 2.0f));
                lg.fillPath (shade);
                lg.setColour (colour.withAlpha (std::min (1.0f, 2.6f * strength * (1.0f - t))));
                lg.fillPath (shade);
            }
        }

        // Has to follow the last layer, since it finds the box and strips from the pixels drawn.
        eqGhostCoverage.measure (eqGhostImage);
    }

    const auto& box = eqGhostCoverage.getBox();
    eqReport.boxWidth = box.getWidth();
    eqReport.boxHeight = box.getHeight();
    eqReport.strips = static_cast<int> (eqGhostCoverage.getRects().size());
    eqReport.coverage = eqGhostCoverage.coveragePercent();

    const auto t3 = nowMs();
    juce::ignoreUnused (t1, t2);
    smooth (eqRebuildCostMs, t3 - t0, 0.2);
}
} // namespace sorbel
