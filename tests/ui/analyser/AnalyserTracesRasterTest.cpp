// The traces drawn straight into a frame's pixels against the same traces drawn by JUCE's path
// renderer (written out here as the reference: the polyline with corners rounded by 2 px, the
// area under it filled with its vertical gradient, the glow as the line's outline filled 0.7 px
// above and below, the line stroked round). Away from the curve every channel of every pixel is
// within 3/255 of the reference; near it (where anti-aliasing is computed differently: the exact
// area under the curve and a swept disc against JUCE's edge table of the stroke's outline) at
// most one pixel in 20 differs by more, and none by more than 48/255.

#include "ui/analyser/AnalyserTraces.h"

#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/style/ThemeColours.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
using sorbel::AnalyserTraces;

// Size in component units, before scaling. At the scales used the frames are 420x220, 525x275 and
// 840x440 pixels, so no frame ends in a fraction of a pixel.
constexpr int componentW = 420, componentH = 220;

// Starts a frame's inputs from the struct's defaults, so view, tilt and de-esser keep theirs until
// a test changes them. The rate and FFT size must agree with spectrum(), which spaces its bins by
// 48000 / 8192, about 5.86 Hz.
AnalyserTraces::Inputs inputs (int mode, int tier)
{
    AnalyserTraces::Inputs in;
    in.plot = sorbel::plotBounds (componentW, componentH);
    in.sampleRate = 48000.0;
    in.fftSize = 8192;
    in.sourceMode = mode;
    in.tier = tier;
    in.holdValid = true;
    return in;
}

// The alpha is set after the theme mapping, so the opacity is exactly the one passed in, whatever
// the mapping returns.
juce::Colour mapped (juce::uint32 argb, float alpha) { return sorbel::mapThemeColour (juce::Colour (argb)).withAlpha (alpha); }

// The reference: what JUCE's path renderer draws for the trace's points.
struct Reference
{
    // Both renderers get their points from the same builder, so the comparison is about
    // rasterising the curve and not about where its points lie.
    AnalyserTraces points; // only its point builder

    // Builds the open curve and the closed area under it, both in component units. With fewer than
    // two points it returns false and leaves both paths as they were, so callers must skip
    // drawing.
    bool paths (const std::vector<float>& values, const AnalyserTraces::Inputs& in, bool deEsser, juce::Path& line, juce::Path& fill)
    {
        std::vector<float> x, y;
        if (points.buildTracePoints (values, in, deEsser, x, y) < 2)
            return false;
        juce::Path poly;
        poly.startNewSubPath (x[0], y[0]);
        for (size_t i = 1; i < x.size(); ++i)
            poly.lineTo (x[i], y[i]);
        line = poly.createPathWithRoundedCorners (2.0f);
        // Copied before the closing edges are added, so the stroked line stays open and gets no
        // border down the sides or along the bottom.
        fill = line;
        fill.lineTo (x.back(), in.plot.getBottom());
        fill.lineTo (in.plot.getX(), in.plot.getBottom());
        fill.closeSubPath();
        return true;
    }

    // Layers go bottom to top: dry area, wet area with its glow and line, then the peak line.
    // Blending makes that order visible in the pixels, so it must match the painter's. A null peak
    // means no peak line, and in mode 4 it leaves the frame untouched.
    void draw (juce::Graphics& g, const AnalyserTraces::Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
               const std::vector<float>* peak)
    {
        juce::Graphics::ScopedSaveState save (g);
        // Cuts off the parts of strokes and glow that reach past the plot, and curves that run far
        // above or below it.
        g.reduceClipRegion (in.plot.getSmallestIntegerContainer());
        const auto plot = in.plot;
        // The gradients start at the 0 dB level, not at the plot's top. Above that height the
        // first colour continues unchanged, and from there it runs to the second colour at the
        // plot's bottom.
        const auto y0 = plot.getY() + sorbel::dbToY (in.view, 0.0f, plot.getHeight());
        const auto gradient = [&] (juce::Colour a, juce::Colour b) {
            g.setGradientFill (juce::ColourGradient (a, plot.getX(), y0, b, plot.getX(), plot.getBottom(), false));
        };
        juce::Path line, fill;
        const auto m = in.sourceMode;
        if (m == 4)
        {
            if (peak != nullptr && paths (*peak, in, false, line, fill))
            {
                gradient (mapped (0xff1aa8c8, 0.26f), mapped (0xff0a3340, 0.1f));
                g.fillPath (fill);
                g.setColour (mapped (0xff5cebff, 0.95f));
                g.strokePath (line, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
            return;
        }
        // The dry trace is an area with no line of its own, and it goes down first so the wet
        // trace blends over it.
        if ((m == 0 || m == 1) && paths (dry, in, false, line, fill))
        {
            gradient (mapped (0xff4565e8, 0.46f), mapped (0xff4565e8, 0.05f));
            g.fillPath (fill);
        }
        // Mode 3 shows the wet values as a bare line without area or glow, and asks for its points
        // without the de-esser; modes 0 and 2 ask for them with it.
        if ((m == 0 || m == 2 || m == 3) && paths (wet, in, m != 3, line, fill))
        {
            const bool hold = m == 3;
            const auto c1 = hold ? 0xff18c2e0 : 0xffbe2a78, c2 = hold ? 0xff5cebff : 0xffec3a6a;
            if (! hold)
            {
                gradient (mapped (c1, 0.16f), mapped (c1, 0.0f));
                g.fillPath (fill);
                if (in.tier == 0)
                {
                    g.setColour (mapped (c1, 0.12f));
                    juce::Path glow;
                    // The outline is filled twice, shifted each way. On a flat stretch the two 1
                    // px bands cover 0.2 to 1.2 px above and below the centre and don't meet. On
                    // steep stretches they overlap, and 12% over 12% gives about 23%, so one wider
                    // stroke would not be equivalent.
                    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                        .createStrokedPath (glow, line, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
                    g.fillPath (glow, juce::AffineTransform::translation (0.0f, -0.7f));
                    g.fillPath (glow, juce::AffineTransform::translation (0.0f, 0.7f));
                }
            }
            g.setColour (mapped (c2, hold ? 0.95f : 0.94f));
            g.strokePath (line, juce::PathStrokeType (hold ? 0.8f : 1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        // The peak goes over modes 0 to 2 as a thinner, translucent line with butt ends, unlike
        // the round-ended one of mode 4, which has already returned above.
        if (m <= 2 && peak != nullptr && paths (*peak, in, false, line, fill))
        {
            g.setColour (mapped (0xff88ccff, 115.0f / 255.0f));
            g.strokePath (line, juce::PathStrokeType (0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
    }
};

// Spectra whose traces are flat, gently curved, steep noise, single-bin spikes, and runs far
// above the plot's top and below its bottom.
std::vector<float> spectrum (int shape, int seed)
{
    std::vector<float> v (8192);
    // Seeded, so a given shape and seed give the same values on every run. Just shape 2 draws from
    // it; for the others the seed makes no difference.
    juce::Random random (seed);
    for (size_t k = 0; k < v.size(); ++k)
    {
        const auto f = static_cast<float> (k) * 48000.0f / 8192.0f;
        // Octaves from 1 kHz. Bin 0 lies at 0 Hz, whose logarithm would be minus infinity, so it
        // is treated as 1 Hz, about -10 octaves.
        const auto octave = std::log2 (std::max (f, 1.0f) / 1000.0f);
        switch (shape)
        {
            case 0: v[k] = -43.3f; break;
            // Swings between -68 and -32 dB, one full wave in about three octaves.
            case 1: v[k] = -50.0f + 18.0f * std::sin (octave * 2.1f); break;
            // Noise 30 dB deep that falls 4 dB per octave: -60 to -30 at 1 kHz, -64 to -34 at 2
            // kHz.
            case 2: v[k] = -60.0f + 30.0f * random.nextFloat() - 4.0f * octave; break;
            // A spike every 37 bins, about 217 Hz apart: wide gaps at the low end, and crowded
            // together at the top of a logarithmic axis.
            case 3: v[k] = (k % 37 == 0) ? -5.0f : -90.0f; break;
            default: v[k] = (f > 200.0f && f < 2000.0f) ? 40.0f : ((f > 5000.0f && f < 12000.0f) ? -400.0f : -30.0f); break;
        }
    }
    return v;
}

// Pixels within reach of the trace's polyline (its lines, glow and rounding) or of the fill's
// ends: where anti-aliasing differs between the two renderers.
std::vector<bool> edgeMask (const AnalyserTraces::Inputs& in, const std::vector<std::vector<float>>& traces, bool deEsser, float s,
                            int w, int h)
{
    // One flag per frame pixel, row by row. compare() indexes it the same way, so w must be the
    // width of the compared images.
    std::vector<bool> mask (static_cast<size_t> (w * h), false);
    // Marks a square around a point given in frame pixels, not component units. Pixels outside the
    // frame are skipped, since curves may run far beyond it.
    const auto mark = [&] (float cx, float cy, float radius) {
        for (int y = static_cast<int> (cy - radius); y <= static_cast<int> (cy + radius); ++y)
            for (int x = static_cast<int> (cx - radius); x <= static_cast<int> (cx + radius); ++x)
                if (x >= 0 && y >= 0 && x < w && y < h)
                    mask[static_cast<size_t> (y * w + x)] = true;
    };
    AnalyserTraces builder;
    for (const auto& values : traces)
    {
        std::vector<float> x, y;
        if (builder.buildTracePoints (values, in, deEsser, x, y) < 2)
            continue;
        for (size_t i = 0; i + 1 < x.size(); ++i)
        {
            const auto len = std::hypot (x[i + 1] - x[i], y[i + 1] - y[i]) * s;
            // Length is measured in frame pixels, with about four samples to each: 10 px gives 40
            // steps. At least one step is kept so that coincident points don't divide by zero
            // below.
            const int steps = std::max (1, static_cast<int> (len * 4.0f));
            for (int k = 0; k <= steps; ++k)
            {
                const auto t = static_cast<float> (k) / static_cast<float> (steps);
                // The 0.7 is the glow's shift and grows with the scale, while the 2.5 px margin
                // does not: the radius is 3.2 px at scale 1 and 3.9 px at scale 2.
                mark ((x[i] + (x[i + 1] - x[i]) * t) * s, (y[i] + (y[i + 1] - y[i]) * t) * s, 2.5f + 0.7f * s);
            }
        }
        // The area's vertical sides at the first and last point. Steps of a quarter unit are at
        // most half a frame pixel at scale 2, well inside the marked radius, so no gaps are left.
        for (const auto ex : { x.front(), x.back() })
            for (float yy = in.plot.getY(); yy <= in.plot.getBottom(); yy += 0.25f)
                mark (ex * s, yy * s, 2.0f);
        // The fill's bottom edge.
        for (float xx = x.front(); xx <= x.back(); xx += 0.25f)
            mark (xx * s, in.plot.getBottom() * s, 1.5f);
    }
    return mask;
}

// Interior pixels are judged by their worst difference, while edge pixels are also counted so that
// a share of them may exceed the limit. The positions let a failure message name the pixel.
struct Difference
{
    int interiorWorst = 0, edgeWorst = 0, edgeOver = 0, edgePixels = 0, drawn = 0;
    juce::Point<int> worstAt, edgeWorstAt;
};

// Channel by channel as stored (premultiplied where the image has alpha).
Difference compare (const juce::Image& a, const juce::Image& b, const juce::Image& before, const std::vector<bool>& mask)
{
    Difference d;
    // The loops take the size and bytes per pixel from the first image and read the others with
    // them, so the images must share size and format.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly),
        d0 (before, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto* pa = da.getPixelPointer (x, y);
            const auto* pb = db.getPixelPointer (x, y);
            const auto* p0 = d0.getPixelPointer (x, y);
            int worst = 0;
            bool changed = false;
            for (int c = 0; c < da.pixelStride; ++c)
            {
                worst = std::max (worst, std::abs (static_cast<int> (pa[c]) - static_cast<int> (pb[c])));
                // Looks at the second image against the untouched frame, so the drawn count
                // belongs to whichever picture is passed as b.
                changed = changed || pb[c] != p0[c];
            }
            if (changed)
                ++d.drawn;
            if (mask[static_cast<size_t> (y * a.getWidth() + x)])
            {
                ++d.edgePixels;
                // The position must be taken before edgeWorst is raised on the next statement;
                // afterwards this comparison could not be true.
                if (worst > d.edgeWorst)
                    d.edgeWorstAt = { x, y };
                d.edgeWorst = std::max (d.edgeWorst, worst);
                if (worst > 3)
                    ++d.edgeOver;
            }
            else if (worst > d.interiorWorst)
            {
                d.interiorWorst = worst;
                d.worstAt = { x, y };
            }
        }
    return d;
}

// An opaque frame with something under the traces that blending must keep: bands of colour.
juce::Image backdrop (juce::Image::PixelFormat format, int w, int h)
{
    // Cleared on creation. An ARGB frame stays fully transparent, so there the traces blend onto
    // nothing, while an RGB frame gets the bands below.
    juce::Image image (format, w, h, true);
    if (format == juce::Image::RGB)
    {
        juce::Graphics g (image);
        for (int y = 0; y < h; y += 6)
        {
            g.setColour (juce::Colour::fromHSV (static_cast<float> (y % 60) / 60.0f, 0.5f, 0.15f + 0.002f * static_cast<float> (y), 1.0f));
            g.fillRect (0, y, w, 6);
        }
    }
    return image;
}
} // namespace

TEST (AnalyserTracesRaster, MatchesJucePathRenderingOfTheSameTraces)
{
    struct Mode
    {
        int mode, tier;
        bool pointerPeak;
    };
    // Mode 0 runs in all three tiers. Mode 4 needs no flag, because it is given a peak in any
    // case.
    const Mode modes[] = { { 0, 0, false }, { 0, 1, true }, { 1, 0, false }, { 2, 0, true }, { 3, 0, false }, { 4, 0, false }, { 0, 2, false } };
    int cases = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.25f, 2.0f })
            for (int shape = 0; shape < 5; ++shape)
                for (const auto& mode : modes)
                {
                    const auto in = inputs (mode.mode, mode.tier);
                    // The shape offsets keep the three spectra different in every case: for shape
                    // 4 the dry one is shape 1 and the peak shape 2.
                    const auto wet = spectrum (shape, 1), dry = spectrum ((shape + 2) % 5, 2), peak = spectrum ((shape + 3) % 5, 3);
                    // The condition groups as (mode 4 or pointerPeak), then picks the pointer.
                    const auto* peakIn = mode.mode == 4 || mode.pointerPeak ? &peak : nullptr;
                    const int w = static_cast<int> (std::ceil (componentW * s)), h = static_cast<int> (std::ceil (componentH * s));

                    const auto before = backdrop (format, w, h);
                    // A juce::Image is a shared handle, so a plain assignment would have both
                    // renderers painting into the same pixels and into the backdrop.
                    auto expected = before.createCopy();
                    {
                        // The inner scope ends the graphics context before the pixels are read.
                        juce::Graphics g (expected);
                        // The reference draws in component units and is scaled by the transform,
                        // whereas the painter takes the scale as an argument and writes frame
                        // pixels itself.
                        g.addTransform (juce::AffineTransform::scale (s));
                        Reference().draw (g, in, wet, dry, peakIn);
                    }
                    auto drawn = before.createCopy();
                    AnalyserTraces traces;
                    traces.draw (drawn, s, in, wet, dry, peakIn);

                    std::vector<std::vector<float>> shown { wet, dry };
                    if (peakIn != nullptr)
                        shown.push_back (peak);
                    const auto d = compare (drawn, expected, before, edgeMask (in, shown, mode.mode != 3, s, w, h));
                    const auto what = juce::String (format == juce::Image::RGB ? "RGB" : "ARGB") + " scale " + juce::String (s)
                                      + " shape " + juce::String (shape) + " mode " + juce::String (mode.mode) + " tier "
                                      + juce::String (mode.tier);
                    ++cases;
                    // The count is of the reference's pixels; without it two blank pictures would
                    // pass as equal.
                    EXPECT_GT (d.drawn, 0) << what;
                    EXPECT_LE (d.interiorWorst, 3) << what << " at " << d.worstAt.toString();
                    EXPECT_LE (d.edgeWorst, 48) << what << " at " << d.edgeWorstAt.toString();
                    // Integer division rounds the allowance down: 1019 edge pixels allow 50.
                    EXPECT_LE (d.edgeOver, d.edgePixels / 20) << what << ": " << d.edgeOver << " of " << d.edgePixels;
                }
    // 2 formats x 3 scales x 5 shapes x 7 modes. Extending any of the lists means changing this
    // number.
    EXPECT_EQ (cases, 210);
}

// The same traces through a plain graphics context (the first frame before the worker has one)
// are the frame's: drawn into a scratch image and copied, they stay within blending's rounding.
TEST (AnalyserTracesRaster, AContextWithoutItsOwnImageGetsTheFramesTraces)
{
    for (const float s : { 1.0f, 2.0f })
    {
        const auto in = inputs (0, 0);
        const auto wet = spectrum (2, 1), dry = spectrum (1, 2);
        const int w = static_cast<int> (componentW * s), h = static_cast<int> (componentH * s);
        const auto before = backdrop (juce::Image::RGB, w, h);
        auto direct = before.createCopy(), viaContext = before.createCopy();
        // Two painters, so nothing kept from the first drawing can help the second.
        AnalyserTraces a, b;
        a.draw (direct, s, in, wet, dry, nullptr);
        {
            juce::Graphics g (viaContext);
            g.addTransform (juce::AffineTransform::scale (s));
            b.draw (g, in, wet, dry, nullptr);
        }
        // With an all-false mask every pixel counts as interior, so the looser edge limits do not
        // apply here.
        const auto d = compare (viaContext, direct, before, std::vector<bool> (static_cast<size_t> (w * h), false));
        EXPECT_GT (d.drawn, 1000);
        EXPECT_LE (d.interiorWorst, 3) << s;
    }
}

// The hover peak line's curve and edges are kept from frame to frame while the peak and the
// mapping stay the same: at every step of a sequence of frames (the same peak again, a new peak,
// each input the line depends on changed in turn, one it leaves out, a peak with nothing to draw)
// a painter that has drawn the frames before draws every byte a new painter draws, and each
// change the line depends on moves it.
TEST (AnalyserTracesRaster, TheHoverPeakLineKeptBetweenFramesIsTheLineDrawnAfresh)
{
    using Change = void (*) (AnalyserTraces::Inputs&, std::vector<float>&, float&);
    struct Step
    {
        const char* name;
        // Whether a fresh drawing of this step should differ from the fresh drawing of the step
        // before.
        bool movesLine;
        Change change;
    };
    // The changes accumulate in the same inputs, peak and scale, so order matters: a "same" step
    // repeats whatever the steps above it left behind.
    const Step steps[] = {
        { "first frame", true, [] (AnalyserTraces::Inputs&, std::vector<float>&, float&) {} },
        { "same peak", false, [] (AnalyserTraces::Inputs&, std::vector<float>&, float&) {} },
        { "one bin higher", true, [] (AnalyserTraces::Inputs&, std::vector<float>& p, float&) { p[300] += 12.0f; } },
        { "tilt", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.tilt = 3.0f; } },
        { "de-esser", false,
          [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) {
              in.deEsser.on = true;
              in.deEsser.reductionDb = -8.0f;
          } },
        { "low end raised", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.view.fMin = 40.0f; } },
        { "top lowered", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.view.dbOffset = -6.0f; } },
        { "dB zoomed", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.view.dbSpan = 0.5f; } },
        { "another range", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.view.rangeIndex = 1; } },
        { "plot moved", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.plot = in.plot.translated (5.0f, 4.0f); } },
        { "zoom", true, [] (AnalyserTraces::Inputs&, std::vector<float>&, float& s) { s = 1.5f; } },
        { "4 px columns", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.tier = 1; } },
        { "44.1 kHz", true, [] (AnalyserTraces::Inputs& in, std::vector<float>&, float&) { in.sampleRate = 44100.0; } },
        { "HIGH RES", true,
          [] (AnalyserTraces::Inputs& in, std::vector<float>& p, float&) {
              // The old values keep their bin numbers and 8192 bins at -70 dB follow. With the bin
              // spacing halved the old content moves down an octave: bin 300 goes from about 1615
              // Hz to 807 Hz at 44.1 kHz.
              in.fftSize = 16384;
              p.resize (8192 * 2, -70.0f);
          } },
        { "nothing to draw", true, [] (AnalyserTraces::Inputs&, std::vector<float>& p, float&) { p.clear(); } },
        { "still nothing", false, [] (AnalyserTraces::Inputs&, std::vector<float>&, float&) {} },
        { "a peak again", true, [] (AnalyserTraces::Inputs&, std::vector<float>& p, float&) { p = spectrum (1, 4); } },
        { "same again", false, [] (AnalyserTraces::Inputs&, std::vector<float>&, float&) {} },
    };

    auto in = inputs (0, 0);
    auto peak = spectrum (2, 3);
    float s = 1.0f;
    // Must outlive the loop: it is the painter that carries its kept curve from step to step.
    AnalyserTraces kept;
    juce::Image before, lastFresh;
    for (const auto& step : steps)
    {
        step.change (in, peak, s);
        const int w = static_cast<int> (componentW * s), h = static_cast<int> (componentH * s);
        // Rebuilt when the scale changes the frame's size, as in the zoom step from 420 to 630
        // pixels wide.
        if (before.getWidth() != w)
            before = backdrop (juce::Image::RGB, w, h);
        auto fromKept = before.createCopy(), fresh = before.createCopy();
        // The pointer is non-null throughout, so a cleared peak arrives as an empty vector and not
        // as a missing one.
        kept.drawHoverPeak (fromKept, s, in, &peak);
        AnalyserTraces painter;
        painter.drawHoverPeak (fresh, s, in, &peak);

        const auto d = compare (fromKept, fresh, before, std::vector<bool> (static_cast<size_t> (w * h), false));
        // No tolerance: both pictures come from the same code, so a stale kept curve would show as
        // a difference.
        EXPECT_EQ (d.interiorWorst, 0) << step.name << " at " << d.worstAt.toString();
        // The first step has no predecessor and the zoom step has one of another size, so neither
        // is checked for movement.
        if (lastFresh.isValid() && lastFresh.getWidth() == w)
        {
            const auto moved = compare (fresh, lastFresh, before, std::vector<bool> (static_cast<size_t> (w * h), false));
            // Checked both ways: a step meant to move the line must change some pixel, and one
            // that should leave it alone must change none. This keeps the sequence from passing
            // with changes that have no effect.
            EXPECT_EQ (moved.interiorWorst > 0, step.movesLine) << step.name;
        }
        // Shares the pixels instead of copying them, which is enough because the next step draws
        // into a new copy of the backdrop.
        lastFresh = fresh;
    }
}
