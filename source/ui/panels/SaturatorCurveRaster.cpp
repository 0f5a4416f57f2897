// The transfer-curve display composed from kept pieces (see CurveDisplayRaster).

#include "ui/panels/SaturatorDisplays.h"

#include "ui/raster/WindowRenderer.h"
#include "ui/style/ThemeColours.h"

#include <cmath>

namespace sorbel::saturatorDisplay
{
namespace
{
juce::uint8 alphaByte (float value)
{
    return static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 255.0f));
}

juce::Path platePath (juce::Rectangle<float> area)
{
    juce::Path plate;
    plate.addRoundedRectangle (area, 3.0f);
    return plate;
}

juce::Colour plateColour()
{
    const auto black = mapThemeColour (juce::Colour (0xff000000));
    const auto dim = [] (juce::uint8 c) { return static_cast<juce::uint8> (static_cast<float> (c) * 0.86956525f); };
    return juce::Colour (dim (black.getRed()), dim (black.getGreen()), dim (black.getBlue()), black.getAlpha());
}
} // namespace

void CurveDisplayRaster::buildStatic (const raster::DeviceArea& device, juce::Rectangle<float> area, juce::Colour background, juce::Colour plate)
{
    ++staticBuilds;
    const int w = device.bounds.getWidth(), h = device.bounds.getHeight();
    // Composed in opaque ARGB, whose pixels blend four at a time, and put on the window as it
    // is: the window's pixels are ARGB, and an opaque picture's groups of pixels go onto them as
    // plain stores.
    base = juce::Image (juce::Image::ARGB, w, h, true);
    work = juce::Image (juce::Image::ARGB, w, h, true);
    layer = juce::Image (juce::Image::ARGB, w, h, true);
    const auto plateShape = platePath (area);
    layerContext = std::make_unique<juce::Graphics> (layer);
    layerContext->addTransform (device.toImage());
    layerContext->reduceClipRegion (plateShape);
    {
        juce::Graphics bg (base);
        bg.addTransform (device.toImage());
        raster::fillOpaque (bg, background);
        bg.reduceClipRegion (plateShape);
        bg.setColour (plate);
        bg.fillRect (area);
    }

    // The texture layer's clip, filled in white: where it covers pixels whole, the texture's
    // rectangles go straight into the layer.
    {
        juce::Image clipMask (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics mg (clipMask);
            mg.addTransform (device.toImage());
            mg.reduceClipRegion (plateShape);
            mg.setColour (juce::Colours::white);
            mg.fillAll();
        }
        textureRects.setClip (clipMask, device.toImage());
    }

    const float x = area.getX(), y = area.getY(), aw = area.getWidth(), ah = area.getHeight();
    plateArea.capture (device, [&] (juce::Graphics& g) {
        g.reduceClipRegion (plateShape);
        g.fillRect (area);
    }, raster::Coverage::Fill::gradient);
    plateArea.findFlatStretches (base);
    border.capture (device, [&] (juce::Graphics& g) { g.drawRect (area, 1.0f); });
    crossH.clear();
    crossV.clear();
    if (aw > 0.0f)
        crossH.capture (device, [&] (juce::Graphics& g) { g.fillRect (juce::Rectangle<float> (x, std::trunc (y + ah * 0.5f), aw, 1.0f)); });
    if (ah > 0.0f)
        crossV.capture (device, [&] (juce::Graphics& g) { g.fillRect (juce::Rectangle<float> (std::trunc (x + aw * 0.5f), y, 1.0f, ah)); });
    diagonal.capture (device, [&] (juce::Graphics& g) {
        juce::Path d;
        d.startNewSubPath (x, y + ah);
        d.lineTo (x + aw, y);
        g.strokePath (d, juce::PathStrokeType (0.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    });
}

void CurveDisplayRaster::captureCurve (const raster::DeviceArea& device, juce::Rectangle<float> area)
{
    ++curveCaptures;
    const auto plateShape = platePath (area);
    const auto captureClipped = [&] (raster::Coverage& c, const juce::Path& p) {
        c.capture (device, [&] (juce::Graphics& g) {
            g.reduceClipRegion (plateShape);
            g.fillPath (p);
        });
    };
    captureClipped (fill, geometry.fill);
    captureClipped (edgeUp, geometry.edgeUp);
    captureClipped (edgeDown, geometry.edgeDown);
    captureClipped (line, geometry.line);
}

void drawCaption (juce::Graphics& g, const CurveDisplayRaster::Caption& caption)
{
    if (caption.text.isEmpty())
        return;
    g.setFont (caption.font);
    g.setColour (caption.colour);
    g.drawText (caption.text, caption.area, juce::Justification::centredLeft, false);
}

bool CurveDisplayRaster::keepCaption (const raster::DeviceArea& device, juce::Rectangle<float> area, const Caption& c)
{
    if (c.text.isEmpty())
    {
        captionKey = {};
        captionValid = false;
        return false;
    }
    // Captured in the opaque colour of the same brightness: the renderer thickens text by it.
    const auto opaque = c.colour.withAlpha (1.0f);
    raster::Key key;
    key.addPlacement (device) << area << c.area.toFloat() << c.text.hashCode() << c.font.getTypefaceName().hashCode()
                              << c.font.getTypefaceStyle().hashCode() << c.font.getHeight() << c.font.getHorizontalScale()
                              << c.font.getExtraKerningFactor() << opaque.getARGB();
    if (key == captionKey)
        return captionValid;

    captionKey = key;
    caption.clear();
    frameValid = false;
    // Kept only where every glyph lands inside the picture: the rectangle, with room for the
    // glyphs' overhang (two units across, one up and down), inside the area, and the text no
    // wider or taller than the rectangle.
    captionValid = area.contains (c.area.toFloat().expanded (2.0f, 1.0f)) && c.font.getHeight() <= static_cast<float> (c.area.getHeight())
                   && c.font.getStringWidthFloat (c.text) <= static_cast<float> (c.area.getWidth());
    if (captionValid)
    {
        ++captionCaptures;
        caption.capture (device, [&] (juce::Graphics& g) { drawCaption (g, { c.text, c.font, opaque, c.area }); });
    }
    return captionValid;
}

void CurveDisplayRaster::paint (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour background, const CurveSettings& settings,
                                int textureModel, const Animation& animation, const Caption& captionToDraw)
{
    const auto device = raster::deviceAreaOf (g, area);
    if (! device)
    {
        drawTransferCurve (g, area, settings, textureModel, animation, &geometry);
        drawCaption (g, captionToDraw);
        return;
    }

    const auto plate = plateColour();
    const auto outline = themeOutlineColour();
    raster::Key sk;
    sk.addPlacement (*device) << area << background.getARGB() << plate.getARGB();
    if (sk != staticKey || ! base.isValid())
    {
        buildStatic (*device, area, background, plate);
        staticKey = sk;
        curveBuildsSeen = -1;
        frameValid = false;
    }

    const bool hasCurve = geometry.update (area, settings, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (geometry.builds != curveBuildsSeen)
    {
        fill.clear();
        edgeUp.clear();
        edgeDown.clear();
        line.clear();
        if (hasCurve)
            captureCurve (*device, area);
        curveBuildsSeen = geometry.builds;
        frameValid = false;
    }

    const auto heat = heatColour (animation.heat);
    const bool glow = animation.activity > 0.003f;
    const bool texture = animation.activity > 0.0025f;
    const float strength = juce::jlimit (0.0f, 0.6f, (animation.presence * 0.55f + 0.28f) * animation.activity);
    const auto fillAlpha = alphaByte (animation.activity * 0.1f + 0.04f + animation.presence * 0.12f);
    const auto edgeAlpha = alphaByte (animation.presence * 0.2f + 0.16f);
    // The whole drawing's transparency layer starts at the clip's left edge, and the renderer
    // lays the first column of an image over a little differently from the rest (a column left
    // of the picture is as good as any other there).
    const int layerColumn = juce::jmax (-1, device->clip.getX() - device->bounds.getX());
    raster::Key fk;
    fk << heat.getARGB() << outline.getARGB() << (glow ? static_cast<int> (alphaByte (strength)) : -1) << static_cast<int> (fillAlpha)
       << static_cast<int> (edgeAlpha);
    if (texture)
        fk << textureModel << animation.activity << animation.clock << layerColumn;
    const bool captionKept = keepCaption (*device, area, captionToDraw);
    if (captionKept)
        fk << static_cast<juce::uint32> (captionKey.h) << static_cast<juce::uint32> (captionKey.h >> 32) << captionToDraw.colour.getARGB();
    if (frameValid && fk == frameKey)
    {
        raster::drawAtDevicePixels (g, *device, work);
        if (! captionKept)
            drawCaption (g, captionToDraw);
        return;
    }
    ++composes;
    // Where the window's repaint holds the whole display, the frame is composed straight into
    // the window's pixels: the picture is opaque, so it would replace each of them anyway. The
    // work image then no longer holds the frame.
    juce::Image window;
    if (auto* renderer = dynamic_cast<WindowRenderer*> (&g.getInternalContext()))
        window = renderer->pixelsHolding (device->bounds);
    const bool direct = window.isValid();
    windowComposes += direct ? 1 : 0;
    const auto& b = device->bounds;
    {
        juce::Image::BitmapData pixels = direct ? juce::Image::BitmapData (window, b.getX(), b.getY(), b.getWidth(), b.getHeight(),
                                                                           juce::Image::BitmapData::readWrite)
                                                : juce::Image::BitmapData (work, juce::Image::BitmapData::readWrite);
        raster::copyPixels (base, pixels);
        if (glow)
        {
            const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
            const auto bottom = heat.withAlpha (alphaByte (strength));
            // The rows depend on the gradient's colour and where the area lies within its pixels.
            raster::Key gk = staticKey;
            gk << bottom.getARGB() << heat.getARGB();
            if (gk != glowKey || glowRows.empty())
            {
                const juce::ColourGradient gradient (bottom, x + w * 0.5f, y + h, heat.withAlpha (static_cast<juce::uint8> (0)), x + w * 0.5f, y, false);
                raster::verticalGradientRows (*device, gradient, gradientColumn, glowRows);
                glowKey = gk;
            }
            plateArea.blendRows (pixels, glowRows);
        }
        if (texture)
        {
            // The texture's own layer: drawn clear (made clear, and left clear by the last
            // overlay), then laid over at half opacity, as a transparency layer of the context
            // would.
            {
                const juce::Graphics::ScopedSaveState state (*layerContext);
                juce::Image::BitmapData layerPixels (layer, juce::Image::BitmapData::readWrite);
                const TextureTarget target { layerPixels, textureRects };
                drawModelTexture (*layerContext, area, textureModel, heat, animation.activity, animation.clock, &target);
            }
            raster::overlayImageAndClear (pixels, layer, 0.5f, layerColumn);
        }
        {
            border.blend (pixels, outline.withAlpha (static_cast<juce::uint8> (0x99)));
            crossH.blend (pixels, outline.withAlpha (static_cast<juce::uint8> (0x47)));
            crossV.blend (pixels, outline.withAlpha (static_cast<juce::uint8> (0x47)));
            diagonal.blend (pixels, outline.withAlpha (static_cast<juce::uint8> (0x2e)));
            if (hasCurve)
            {
                fill.blend (pixels, heat.withAlpha (fillAlpha));
                edgeUp.blend (pixels, heat.withAlpha (edgeAlpha));
                edgeDown.blend (pixels, heat.withAlpha (edgeAlpha));
                line.blend (pixels, heat.withAlpha (static_cast<juce::uint8> (0xeb)));
            }
            if (captionKept)
                caption.blend (pixels, captionToDraw.colour);
        }
    }
    frameKey = fk;
    frameValid = ! direct;
    if (! direct)
        raster::drawAtDevicePixels (g, *device, work);
    if (! captionKept)
        drawCaption (g, captionToDraw);
}
} // namespace sorbel::saturatorDisplay
