// The gauges as the gauge thread hands them to the screen (frames skipped when nothing moved,
// only the changed part repainted, bars filled from cached ends, glyph shapes kept, the still
// parts drawn once into a layer that starts each frame) against the
// pictures drawn whole, every frame, through JUCE's own renderer: the level meter and the input
// trim strip over a sequence of music, held values, silence, a trim change, a loudness target, a
// mode change and a clip, at four scales in two skins.

#include "ui/frames/GaugeService.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"
#include "ui/views/MeterComponent.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using namespace sorbel;

namespace
{
// The format of a gauge's pictures: an opaque gauge needs no alpha, except where its area ends
// inside a pixel, which is then partly the window's behind it.
juce::Image::PixelFormat pictureFormat (const juce::Component& owner, float scale, int pw, int ph, juce::Point<float> phase = {})
{
    const bool wholePixels = phase.isOrigin() && static_cast<float> (owner.getWidth()) * scale == static_cast<float> (pw)
                             && static_cast<float> (owner.getHeight()) * scale == static_cast<float> (ph);
    return owner.isOpaque() && wholePixels ? juce::Image::RGB : juce::Image::ARGB;
}

// The picture drawn whole in one go, as every frame was drawn before: the underlay, then the
// gauge, through a plain Graphics on the image (JUCE's renderer and its glyph cache, paths for
// every rounded bar).
juce::Image wholePicture (sorbel::ThreadedGauge& gauge, juce::Component& owner, float scale, int pw, int ph,
                          const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& underlay)
{
    juce::Image image (pictureFormat (owner, scale, pw, ph), pw, ph, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    if (underlay)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        underlay (g, owner.getLocalBounds());
    }
    gauge.renderFrame (g, owner.getLocalBounds());
    return image;
}

// What the window shows of a gauge after the message thread repainted the area the hand-off
// named: the previous picture, with that area (in component units, on pixels) taken from the
// new image.
struct Screen
{
    juce::Image pixels;

    void repaint (sorbel::ThreadedGauge& gauge)
    {
        float scale = 1.0f;
        juce::Point<float> phase;
        const auto front = gauge.getFrontImage (&scale, &phase);
        juce::RectangleList<int> area;
        gauge.takeChangedArea (area);
        if (! front.isValid() || area.isEmpty())
            return;
        if (! pixels.isValid())
            pixels = juce::Image (front.getFormat(), front.getWidth(), front.getHeight(), true, juce::SoftwareImageType());
        // Each rectangle the hand-off named on its own, as the window repaints them.
        for (const auto& r : area)
        {
            const auto onPixels = (r.toFloat() * scale + phase).getSmallestIntegerContainer().getIntersection (front.getBounds());
            pixels.clear (onPixels);
            juce::Graphics g (pixels);
            g.reduceClipRegion (onPixels);
            g.drawImageAt (front, 0, 0);
        }
    }
};

struct Difference
{
    int pixels = 0, largest = 0;
};

// Each picture is mapped for reading once: Image::getPixelAt maps it anew for every pixel, which
// was most of these tests' time. A pixel outside the shown picture reads as getPixelAt gives it,
// transparent black.
Difference compare (const juce::Image& shown, const juce::Image& reference, int levels = 0)
{
    Difference d;
    if (! reference.isValid())
        return d;
    const juce::Image::BitmapData referencePixels (reference, juce::Image::BitmapData::readOnly);
    std::optional<juce::Image::BitmapData> shownPixels;
    if (shown.isValid())
        shownPixels.emplace (shown, juce::Image::BitmapData::readOnly);
    const auto shownPixel = [&shownPixels] (int x, int y) {
        return shownPixels.has_value() && x < shownPixels->width && y < shownPixels->height ? shownPixels->getPixelColour (x, y)
                                                                                          : juce::Colour();
    };
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto a = shownPixel (x, y), b = referencePixels.getPixelColour (x, y);
            const int channel = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                            std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
            if (channel > levels)
            {
                ++d.pixels;
                d.largest = std::max (d.largest, channel);
            }
        }
    return d;
}

// The twin drawn whole through the gauge thread's renderer, as a frame without a static layer is
// drawn: the underlay (if any), then the gauge.
juce::Image drawnWholeOffThread (sorbel::ThreadedGauge& twin, juce::Component& owner, juce::Image::PixelFormat format, float scale, int pw,
                                 int ph, const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& underlay = {},
                                 juce::Point<float> phase = {})
{
    juce::Image whole (format, pw, ph, true, juce::SoftwareImageType());
    sorbel::OffThreadRenderer renderer (whole);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (scale).translated (phase));
    if (underlay)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        underlay (g, owner.getLocalBounds());
    }
    twin.renderFrame (g, owner.getLocalBounds());
    return whole;
}

// The image the gauge handed off and the window's picture both show the whole drawing, pixel for
// pixel.
bool bothShowTheWholeDrawing (sorbel::ThreadedGauge& gauge, const Screen& screen, const juce::Image& whole, int frame, int levels = 0)
{
    const auto front = gauge.getFrontImage();
    EXPECT_TRUE (front.isValid()) << "frame " << frame;
    if (! front.isValid())
        return false;
    const auto handedOff = compare (front, whole, levels);
    const auto shown = compare (screen.pixels, whole, levels);
    EXPECT_EQ (handedOff.pixels, 0) << "frame " << frame << ", largest " << handedOff.largest;
    EXPECT_EQ (shown.pixels, 0) << "frame " << frame << ", largest " << shown.largest;
    return handedOff.pixels == 0 && shown.pixels == 0;
}

// The rounded ends of a bar are rasterised from their edge rounded to 1/256 of a pixel before
// rather than after: a pixel of an end may differ by a level or two of coverage, nothing else;
// where the bar's sides fall between pixels (scale 1.5) its end pixels by up to 8 levels in 255
// (looked at: not visible).
int endLevelTolerance (float scale) { return scale == std::floor (scale) ? 2 : 8; }
constexpr int endPixelsPerBar = 24; // two ends of two corners, a few pixels each, at scale 2

TEST (GaugePixels, TheGaugeThreadsPicturesAreTheWholeDrawingFrameByFrame)
{
    sorbel::test::ScopedMasteringDefault installed;
    const auto underlay = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (sorbel::panelBackgroundColour());
        g.fillRect (area);
    };

    for (const int skin : { sorbel::vividTheme, sorbel::monoTheme })
        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (juce::String ("skin ") + sorbel::themeName (skin) + ", scale " + juce::String (scale, 2));
            sorbel::test::paintOnThisThreadIn (skin);

            // An output meter of the editor's column, and a unit's trim strip over its panel.
            MeterComponent meter;
            meter.overEnabled = true;
            meter.hasScaleStrip = true;
            meter.sideColumnRight = 1;
            meter.scaleStripRight = 1;
            meter.setSize (31, 400);
            meter.setMode (1);
            InputTrimStrip strip;
            strip.setRange (-12.0, 12.0);
            strip.setValue (0.0, juce::dontSendNotification);
            strip.setSize (16, 220);
            strip.setUnderlayPainter (underlay);

            const auto pixelsOf = [scale] (int units) { return static_cast<int> (std::ceil (static_cast<float> (units) * scale)); };
            meter.setRenderSize (31, 400, pixelsOf (31), pixelsOf (400), scale);
            strip.setRenderSize (16, 220, pixelsOf (16), pixelsOf (220), scale);

            sorbel::GaugeService service;
            service.addGauge (&meter);
            service.addGauge (&strip);
            strip.noteValueChanged();
            service.activateWithoutThread();

            Screen meterScreen, stripScreen;
            double clockMs = 1000.0;
            int framesChecked = 0;
            const auto frame = [&] (const char* what, int index)
            {
                service.drawOneFrame();
                meterScreen.repaint (meter);
                stripScreen.repaint (strip);

                const auto meterDiff = compare (meterScreen.pixels, wholePicture (meter, meter, scale, pixelsOf (31), pixelsOf (400), {}));
                EXPECT_LE (meterDiff.largest, endLevelTolerance (scale)) << "meter, " << what << " frame " << index;
                EXPECT_LE (meterDiff.pixels, 2 * endPixelsPerBar) << "meter, " << what << " frame " << index;
                const auto stripDiff = compare (stripScreen.pixels, wholePicture (strip, strip, scale, pixelsOf (16), pixelsOf (220), underlay));
                EXPECT_EQ (stripDiff.pixels, 0) << "trim strip, " << what << " frame " << index << ", largest " << stripDiff.largest;
                ++framesChecked;
            };

            // Music: levels and peaks moving every frame; the trim moved twice.
            for (int i = 0; i < 40; ++i)
            {
                const auto peak = -18.0f + 14.0f * std::sin (static_cast<float> (i) * 0.7f);
                meter.pushLevels (peak, peak - 7.0f + 2.0f * std::cos (static_cast<float> (i) * 1.3f));
                strip.setLevelsAt (peak - 3.0f, peak - 5.0f, clockMs += 16.7);
                if (i == 10)
                    strip.setValue (3.5, juce::sendNotificationSync);
                // The loudness target's line over the bar and its caption under the scale, then
                // moved.
                if (i == 5)
                    meter.setTarget (true, -14.0f);
                if (i == 26)
                    meter.setTarget (true, -20.5f);
                // The ends of the trim's range bring the marker and its arrow down to the
                // number and up to the lamp; the clip lamp lights and goes out; the strip is
                // disabled for a while.
                if (i == 14 || i == 18)
                {
                    strip.clipLit = i == 14;
                    strip.markChanged();
                }
                if (i == 20)
                    strip.setValue (-12.0, juce::sendNotificationSync);
                if (i == 22)
                    strip.setValue (-11.0, juce::sendNotificationSync);
                if (i == 23)
                    strip.setValue (12.0, juce::sendNotificationSync);
                if (i == 25)
                    strip.setValue (-6.2, juce::sendNotificationSync);
                if (i == 30 || i == 34)
                    strip.setEnabled (i == 34);
                frame ("music", i);
            }

            // A held level: the bar stays while the peaks fall towards it.
            for (int i = 0; i < 40; ++i)
            {
                meter.pushLevels (-20.0f, -24.0f);
                strip.setLevelsAt (-20.0f, -22.0f, clockMs += 16.7);
                frame ("held", i);
            }

            // An over latches the lamp; the K-14 scale slides in.
            meter.latchOver (0.8f);
            meter.setMode (3);
            for (int i = 0; i < 20; ++i)
            {
                meter.pushLevels (-10.0f, -16.0f);
                frame ("over and new scale", i);
            }

            // Silence: everything falls to the floor, then nothing is drawn any more.
            for (int i = 0; i < 200; ++i)
            {
                meter.pushLevels (-100.0f, -100.0f);
                strip.setLevelsAt (-100.0f, -100.0f, clockMs += 16.7);
                frame ("silence", i);
            }
            const int meterSkipped = meter.getFramesSkipped(), stripSkipped = strip.getFramesSkipped();
            const int meterHandedOff = meter.getFramesHandedOff(), stripHandedOff = strip.getFramesHandedOff();
            for (int i = 0; i < 20; ++i)
            {
                meter.pushLevels (-100.0f, -100.0f);
                strip.setLevelsAt (-100.0f, -100.0f, clockMs += 16.7);
                frame ("settled silence", i);
            }
            EXPECT_EQ (meter.getFramesSkipped() - meterSkipped, 20) << "a meter at silence draws nothing";
            EXPECT_EQ (strip.getFramesSkipped() - stripSkipped, 20) << "a strip at silence draws nothing";
            EXPECT_EQ (meter.getFramesHandedOff(), meterHandedOff);
            EXPECT_EQ (strip.getFramesHandedOff(), stripHandedOff);

            // A clear of the lamp and a trim change in the silence still show at once.
            meter.clearOver();
            strip.setValue (0.0, juce::sendNotificationSync);
            frame ("lamp cleared, trim reset", 0);
            EXPECT_GE (framesChecked, 320);
            service.shutdown();
        }
    sorbel::test::paintOnThisThreadIn (0);
}

// The hand-off's changed area is the bounding box of the pixels that differ.
TEST (GaugePixels, ChangedPixelsBoundTheDifference)
{
    juce::Image a (juce::Image::RGB, 20, 30, true), b (juce::Image::RGB, 20, 30, true);
    EXPECT_TRUE (sorbel::ThreadedGauge::changedPixels (a, b).isEmpty());
    b.setPixelAt (3, 7, juce::Colours::white);
    b.setPixelAt (11, 19, juce::Colours::red);
    EXPECT_EQ (sorbel::ThreadedGauge::changedPixels (a, b), juce::Rectangle<int> (3, 7, 9, 13));
    EXPECT_EQ (sorbel::ThreadedGauge::changedPixels ({}, b), b.getBounds()) << "nothing to compare with";
    EXPECT_EQ (sorbel::ThreadedGauge::changedPixels (juce::Image (juce::Image::RGB, 20, 31, true), b), b.getBounds());
}

// The bounding box of the pixels that differ, pixel by pixel and byte by byte (only those inside
// the area, when one is given).
juce::Rectangle<int> differingPixelsModel (const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>* area = nullptr)
{
    const auto within = after.getBounds();
    const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (after, juce::Image::BitmapData::readOnly);
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if ((area == nullptr || area->containsPoint (x, y))
                && std::memcmp (a.getPixelPointer (x, y), b.getPixelPointer (x, y), static_cast<size_t> (a.pixelStride)) != 0)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                box = any ? box.getUnion (pixel) : pixel;
                any = true;
            }
    return box;
}

// One box per rectangle of the area that holds differing pixels, in the area's order: each the
// bounds of the differing pixels inside that rectangle.
std::vector<juce::Rectangle<int>> differingBoxesModel (const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& area)
{
    std::vector<juce::Rectangle<int>> boxes;
    for (const auto& r : area)
    {
        const juce::RectangleList<int> one (r);
        if (const auto box = differingPixelsModel (before, after, &one); ! box.isEmpty())
            boxes.push_back (box);
    }
    return boxes;
}

std::vector<juce::Rectangle<int>> changedBoxes (const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& area)
{
    juce::RectangleList<int> changed;
    sorbel::ThreadedGauge::changedPixels (before, after, area, changed);
    return { changed.begin(), changed.end() };
}

// The hand-off's compare finds the box a pixel-by-pixel search finds: images of many widths,
// random pixels with changes of single bytes at the edges, single pixels, none, every pixel and
// scattered ones, in both formats. The bytes past each row's last pixel differ between the
// images and must not count.
TEST (GaugePixels, ChangedPixelsFindTheBoxAPixelByPixelSearchFinds)
{
    juce::Random random (4217);
    int cases = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const int width : { 1, 5, 11, 16, 21, 22, 31, 43, 62, 64, 86, 129, 333 })
            for (const int height : { 1, 2, 9, 40 })
                for (int kind = 0; kind < 9; ++kind)
                {
                    juce::Image before (format, width, height, false, juce::SoftwareImageType());
                    juce::Image after (format, width, height, false, juce::SoftwareImageType());
                    {
                        const juce::Image::BitmapData a (before, juce::Image::BitmapData::writeOnly);
                        const juce::Image::BitmapData b (after, juce::Image::BitmapData::writeOnly);
                        const int rowBytes = width * a.pixelStride;
                        for (int y = 0; y < height; ++y)
                            for (int i = 0; i < a.lineStride; ++i)
                            {
                                const auto value = static_cast<juce::uint8> (random.nextInt (256));
                                a.getLinePointer (y)[i] = value;
                                b.getLinePointer (y)[i] = i < rowBytes ? value : static_cast<juce::uint8> (value ^ 0x5a);
                            }
                    }
                    const juce::Image::BitmapData b (after, juce::Image::BitmapData::readWrite);
                    const int stride = b.pixelStride;
                    // One byte of a pixel, the byte given (the last one of a pixel is its alpha or red).
                    const auto change = [&] (int x, int y, int byte) { b.getPixelPointer (x, y)[byte] ^= 0x01; };
                    const auto anyByte = [&] { return random.nextInt (stride); };
                    switch (kind)
                    {
                        case 0: break; // none
                        case 1: change (random.nextInt (width), random.nextInt (height), anyByte()); break;
                        case 2: change (0, 0, 0); break;
                        case 3: change (width - 1, height - 1, stride - 1); break;
                        case 4: // the first and the last column, in rows of their own
                            change (0, height / 2, stride - 1);
                            change (width - 1, height - 1 - height / 3, 0);
                            break;
                        case 5: // the first and last row, inside
                            change (width / 2, 0, anyByte());
                            change (width / 3, height - 1, anyByte());
                            break;
                        case 6: // every pixel
                            for (int y = 0; y < height; ++y)
                                for (int x = 0; x < width; ++x)
                                    change (x, y, anyByte());
                            break;
                        case 7: // scattered
                            for (int i = 0; i < 6; ++i)
                                change (random.nextInt (width), random.nextInt (height), anyByte());
                            break;
                        default: // a box, and a pixel further out in the middle rows
                        {
                            const int x0 = random.nextInt (width), y0 = random.nextInt (height);
                            for (int y = y0; y < std::min (height, y0 + 3); ++y)
                                for (int x = x0; x < std::min (width, x0 + 4); ++x)
                                    change (x, y, stride - 1);
                            change (random.nextInt (width), y0, 0);
                            break;
                        }
                    }

                    const auto label = juce::String ("format ") + juce::String (static_cast<int> (format)) + ", " + juce::String (width)
                                       + " x " + juce::String (height) + ", kind " + juce::String (kind);
                    ASSERT_EQ (sorbel::ThreadedGauge::changedPixels (before, after), differingPixelsModel (before, after))
                        << label;

                    // Searched inside an area: one to three boxes, overlapping or not, some reaching
                    // past the image.
                    juce::RectangleList<int> area;
                    for (int i = random.nextInt (3); i >= 0; --i)
                    {
                        const int x0 = random.nextInt (width + 2) - 1, y0 = random.nextInt (height + 2) - 1;
                        area.addWithoutMerging ({ x0, y0, 1 + random.nextInt (width), 1 + random.nextInt (height) });
                    }
                    ASSERT_EQ (changedBoxes (before, after, area), differingBoxesModel (before, after, area))
                        << label << ", inside " << area.getBounds().toString();
                    ++cases;
                }
    EXPECT_EQ (cases, 2 * 13 * 4 * 9);
}

// The compare stops searching rows once its box spans the whole width, and not before: rows that
// differ over all but the first or the last column, with that column differing only further down
// (or further down in the part searched), and rows that differ across the whole width with single
// pixels below them; in both formats, in images and in parts of them.
TEST (GaugePixels, ChangedPixelsStopSearchingRowsOnlyOnceTheBoxSpansTheWidth)
{
    struct Case
    {
        const char* name;
        int spanFrom, spanTo; // the columns a row differs in (to exclusive; -1: the last column)
        int spanRow;
        int laterColumn, laterRow; // one more pixel that differs further down (-1: the last column)
    };
    const Case cases[] = {
        { "all but the last column, the last one further down", 0, -1, 3, -1, 9 },
        { "all but the first column, the first one further down", 1, 0, 3, 0, 9 },
        { "all but the last column, the last one in the bottom row", 0, -1, 2, -1, 19 },
        { "the whole width, a pixel further down", 0, 0, 4, 5, 12 },
        { "the whole width in the top row, a pixel in the bottom row", 0, 0, 0, 2, 19 },
    };
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const int width : { 3, 17, 64 })
            for (const auto& c : cases)
            {
                const int height = 20;
                juce::Image before (format, width, height, true, juce::SoftwareImageType());
                auto after = before.createCopy();
                const int spanTo = c.spanTo > 0 ? c.spanTo : width + c.spanTo; // 0: the whole width
                for (int x = c.spanFrom; x < (c.spanTo == 0 ? width : spanTo); ++x)
                    after.setPixelAt (x, c.spanRow, juce::Colours::white);
                after.setPixelAt (c.laterColumn < 0 ? width - 1 : c.laterColumn, c.laterRow, juce::Colours::red);
                const auto label = juce::String (c.name) + ", format " + juce::String (static_cast<int> (format)) + ", width " + juce::String (width);
                EXPECT_EQ (sorbel::ThreadedGauge::changedPixels (before, after), differingPixelsModel (before, after)) << label;
                // The same inside a part that leaves out the image's first row and first column.
                const juce::RectangleList<int> part (juce::Rectangle<int> (1, 1, width - 1, height - 1));
                EXPECT_EQ (changedBoxes (before, after, part), differingBoxesModel (before, after, part))
                    << label << ", inside a part";
            }
}
} // namespace

namespace
{
// A meter's frames, whose hand-off searches for changed pixels only where the moving parts moved,
// against the frames of a twin meter fed alike and drawn whole each frame: the image the hand-off
// puts on screen and what the window shows after repainting the area it names are the whole
// drawing, pixel for pixel. Levels jump, crawl, hold and fall silent; the loudness target
// comes, moves and goes; the mode and the zoom change (the scale eases over frames); the lamp
// latches and clears; the bars hide and show; in the four meters of the editor's columns, at four
// scales on whole pixels and two places between pixels (as a zoom puts a meter), in two skins.
TEST (GaugePixels, MeterFramesComparedWhereTheirPartsMovedShowTheWholeDrawing)
{
    sorbel::test::ScopedMasteringDefault installed;
    constexpr int width = 31, height = 300;
    int framesChecked = 0, framesComparedInPart = 0;
    struct Placement
    {
        float scale;
        juce::Point<float> phase;
    };
    // Drawn over the still layer at 120 % from an origin a fifth of a pixel in, a few pixels of
    // the target's line and of the side column's ends come out up to 4 levels from the picture
    // drawn whole (rounding of the layered drawing, not a stale part: that moves a pixel by tens).
    const Placement placements[] { { 1.0f, {} }, { 1.25f, {} }, { 1.5f, {} }, { 2.0f, {} }, { 1.5f, { 0.5f, 0.5f } }, { 1.2f, { 0.2f, 0.6f } } };
    for (const int skin : { sorbel::vividTheme, sorbel::monoTheme })
        for (const auto& [scale, origin] : placements)
            for (int column = 0; column < 4; ++column)
            {
                SCOPED_TRACE (juce::String ("skin ") + sorbel::themeName (skin) + ", scale " + juce::String (scale, 2) + ", origin "
                              + origin.toString() + ", meter " + juce::String (column));
                sorbel::test::paintOnThisThreadIn (skin);
                MeterComponent meter, twin;
                for (auto* m : { &meter, &twin })
                {
                    const bool input = column < 2, right = (column % 2) == 1;
                    m->inputStyle = input;
                    m->overEnabled = ! input;
                    m->hasScaleStrip = true;
                    m->tallOverBox = ! input;
                    m->sideColumnRight = right ? 1 : 0;
                    m->scaleStripRight = right ? 1 : 0;
                    m->setSize (width, height);
                    m->setMode (1);
                }
                const int pw = static_cast<int> (std::ceil (origin.x + width * scale)), ph = static_cast<int> (std::ceil (origin.y + height * scale));
                meter.setRenderSize (width, height, pw, ph, scale, origin);
                sorbel::GaugeService service;
                service.addGauge (&meter);
                service.activateWithoutThread();

                juce::Random random (911 + column);
                Screen screen;
                float level = -30.0f;
                for (int frame = 0; frame < 260; ++frame)
                {
                    // Both meters get every change.
                    const auto both = [&] (const std::function<void (MeterComponent&)>& change)
                    {
                        change (meter);
                        change (twin);
                    };
                    const int phase = frame / 40;
                    if (phase == 3)
                        level = -100.0f; // silence
                    else if (random.nextInt (6) == 0)
                        level = -50.0f + 50.0f * random.nextFloat(); // a jump
                    else
                        level = juce::jlimit (-70.0f, 2.0f, level + (random.nextFloat() - 0.5f) * (phase == 1 ? 0.3f : 4.0f));
                    const float peak = level + 6.0f * random.nextFloat();
                    both ([&] (MeterComponent& m) { m.pushLevels (peak, level); });
                    if (peak > 0.05f)
                        both ([&] (MeterComponent& m) { m.latchOver (peak); });
                    if (frame == 20 || frame == 150)
                        both ([] (MeterComponent& m) { m.setTarget (true, -14.0f); });
                    if (frame == 60)
                        both ([] (MeterComponent& m) { m.setTarget (true, -20.5f); });
                    if (frame == 100)
                        both ([] (MeterComponent& m) { m.setTarget (false, -20.5f); });
                    if (frame == 70)
                        both ([] (MeterComponent& m) { m.clearOver(); });
                    if (frame == 90 || frame == 200)
                        both ([frame] (MeterComponent& m) { m.setMode (frame == 90 ? 3 : 0); });
                    if (frame == 110 || frame == 180)
                        both ([frame] (MeterComponent& m) { m.setZoom (frame == 110 ? 0.6f : 1.0f); });
                    if (frame == 130 || frame == 136 || frame == 142)
                        both ([frame] (MeterComponent& m) { m.setBarsHidden (frame == 130, frame == 136); });
                    if (frame == 220)
                        both ([] (MeterComponent& m) { m.resetPeakHold(); });

                    service.drawOneFrame();
                    twin.pullValues();
                    twin.advanceFrame();
                    screen.repaint (meter);

                    if (! bothShowTheWholeDrawing (meter, screen, drawnWholeOffThread (twin, twin, pictureFormat (twin, scale, pw, ph, origin), scale, pw, ph, {}, origin), frame,
                                                  scale == 1.2f ? 4 : 0))
                        break;
                    ++framesChecked;
                }
                framesComparedInPart += meter.getFramesComparedInPart();
                service.shutdown();
            }
    sorbel::test::paintOnThisThreadIn (0);
    EXPECT_EQ (framesChecked, 2 * 6 * 4 * 260);
    EXPECT_GT (framesComparedInPart, framesChecked / 2) << "most frames are compared only where their parts moved";
}
} // namespace

namespace
{
// The same for a unit's input trim strip over its panel: levels jump, crawl, hold and fall
// silent, one channel holds while the other moves, the holds sink, the trim moves (its marker and arrow down to the number and up to the
// lamp), the lamp lights and goes out, the strip is disabled and enabled; at four scales, in two
// skins.
TEST (GaugePixels, TrimStripFramesComparedWhereTheirPartsMovedShowTheWholeDrawing)
{
    sorbel::test::ScopedMasteringDefault installed;
    constexpr int width = 16, height = 220;
    const auto underlay = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (sorbel::panelBackgroundColour());
        g.fillRect (area);
    };
    int framesChecked = 0, framesComparedInPart = 0;
    struct Placement
    {
        float scale;
        juce::Point<float> phase;
    };
    const Placement placements[] { { 1.0f, {} }, { 1.25f, {} }, { 1.5f, {} }, { 2.0f, {} }, { 1.5f, { 0.5f, 0.5f } }, { 1.2f, { 0.2f, 0.6f } } };
    for (const int skin : { sorbel::vividTheme, sorbel::monoTheme })
        for (const auto& [scale, origin] : placements)
        {
            SCOPED_TRACE (juce::String ("skin ") + sorbel::themeName (skin) + ", scale " + juce::String (scale, 2) + ", origin " + origin.toString());
            sorbel::test::paintOnThisThreadIn (skin);
            InputTrimStrip strip, twin;
            for (auto* s : { &strip, &twin })
            {
                s->setRange (-12.0, 12.0);
                s->setValue (0.0, juce::dontSendNotification);
                s->setSize (width, height);
                s->setUnderlayPainter (underlay);
            }
            const int pw = static_cast<int> (std::ceil (origin.x + width * scale)), ph = static_cast<int> (std::ceil (origin.y + height * scale));
            strip.setRenderSize (width, height, pw, ph, scale, origin);
            sorbel::GaugeService service;
            service.addGauge (&strip);
            strip.noteValueChanged();
            service.activateWithoutThread();

            juce::Random random (4242);
            Screen screen;
            float level = -30.0f;
            double clockMs = 1000.0;
            for (int frame = 0; frame < 300; ++frame)
            {
                const auto both = [&] (const std::function<void (InputTrimStrip&)>& change)
                {
                    change (strip);
                    change (twin);
                };
                const int phase = frame / 50;
                if (phase == 3)
                    level = -100.0f; // silence: the holds sink and go
                else if (phase == 5)
                    level = -59.0f + 28.0f * random.nextFloat(); // under the middle of the scale
                else if (random.nextInt (5) == 0)
                    level = -60.0f + 62.0f * random.nextFloat(); // a jump
                else
                    level = juce::jlimit (-70.0f, 2.0f, level + (random.nextFloat() - 0.5f) * (phase == 1 ? 0.2f : 5.0f));
                // Last, the right level holds while the left moves around it under the middle of the
                // scale, where the bars' gradient follows the higher bar: the right bar's pixels
                // change where it stays.
                const float right = phase == 5 ? -45.0f : level - 8.0f * random.nextFloat();
                clockMs += phase == 5 ? 100.0 : 16.7; // the last phase's frames far apart: the bars fall fast to it
                both ([&] (InputTrimStrip& s) { s.setLevelsAt (level, right, clockMs); });
                if (frame == 30 || frame == 60 || frame == 61 || frame == 200 || frame == 230 || frame == 250)
                {
                    const double value = frame == 30 ? 3.5 : frame == 60 ? -12.0 : frame == 61 ? 12.0 : frame == 200 ? -6.2 : frame == 230 ? 0.0 : 11.0;
                    both ([value] (InputTrimStrip& s) { s.setValue (value, juce::sendNotificationSync); });
                }
                if (frame == 80 || frame == 95)
                    both ([frame] (InputTrimStrip& s)
                          {
                              s.clipLit = frame == 80;
                              s.markChanged();
                          });
                if (frame == 120 || frame == 140)
                    both ([frame] (InputTrimStrip& s) { s.setEnabled (frame == 140); });

                service.drawOneFrame();
                twin.advanceFrame();
                screen.repaint (strip);

                if (! bothShowTheWholeDrawing (strip, screen, drawnWholeOffThread (twin, twin, juce::Image::ARGB, scale, pw, ph, underlay, origin), frame))
                    break;
                ++framesChecked;
            }
            framesComparedInPart += strip.getFramesComparedInPart();
            service.shutdown();
        }
    sorbel::test::paintOnThisThreadIn (0);
    EXPECT_EQ (framesChecked, 2 * 6 * 300);
    EXPECT_GT (framesComparedInPart, framesChecked / 2) << "most frames are compared only where their parts moved";
}

// The area two frames' parts can differ in holds every pixel a model names, pixel by pixel: those
// of a part whose key changed, in either rectangle, and those in one of a part's two rectangles
// only when its key stayed; its boxes do not overlap. Random parts in a 40 x 60 picture, some
// reaching past it; lists of another length give the whole picture.
TEST (GaugePixels, ChangedPartsAreaHoldsEveryPixelWhereTheirPartsDiffer)
{
    using Parts = sorbel::ThreadedGauge::MovingParts;
    const juce::Rectangle<int> bounds (0, 0, 40, 60);
    juce::Random random (5151);
    const auto someRect = [&random]
    {
        return random.nextInt (5) == 0 ? juce::Rectangle<int>()
                                       : juce::Rectangle<int> (random.nextInt (46) - 3, random.nextInt (66) - 3, 1 + random.nextInt (20), 1 + random.nextInt (30));
    };
    for (int round = 0; round < 300; ++round)
    {
        Parts before, after;
        for (int i = 1 + random.nextInt (5); --i >= 0;)
        {
            const auto key = static_cast<std::uint64_t> (random.nextInt (3));
            before.push_back ({ someRect(), key });
            after.push_back ({ random.nextBool() ? before.back().pixels : someRect(), random.nextInt (3) == 0 ? key + 1 : key });
        }
        juce::RectangleList<int> area;
        sorbel::ThreadedGauge::changedPartsArea (before, after, bounds, area);
        for (int i = 0; i < area.getNumRectangles(); ++i)
            for (int j = i + 1; j < area.getNumRectangles(); ++j)
                ASSERT_FALSE (area.getRectangle (i).intersects (area.getRectangle (j))) << "round " << round;
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
            {
                bool differs = false;
                for (size_t p = 0; p < after.size(); ++p)
                {
                    const bool inBefore = before[p].pixels.contains (x, y), inAfter = after[p].pixels.contains (x, y);
                    differs = differs || (before[p].key != after[p].key ? (inBefore || inAfter) : inBefore != inAfter);
                }
                if (differs)
                {
                    ASSERT_TRUE (area.containsPoint (x, y)) << "round " << round << ", pixel " << x << ", " << y;
                }
            }
        ASSERT_TRUE (bounds.contains (area.getBounds()) || area.isEmpty());
    }
    juce::RectangleList<int> area;
    sorbel::ThreadedGauge::changedPartsArea (Parts (2), Parts (3), bounds, area);
    EXPECT_EQ (area.getBounds(), bounds) << "lists of another length";
}
} // namespace
