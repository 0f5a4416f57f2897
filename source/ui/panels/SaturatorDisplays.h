#pragma once

#include "ui/raster/DisplayRaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The saturator panel's painted displays: the transfer curve with its animated model texture, the
// model display with its glyphs and chevrons, and the two-bar meter strip. Every painter is a pure
// function of its arguments (the texture's only moving input is the clock the panel passes), so
// the same inputs always give the same picture. The curve and model painters run on the message
// thread; the meter strip also runs on the gauge thread, drawing into the gauge's image.
namespace sorbel::saturatorDisplay
{
// The panel's settings that shape the drawn curve ("sat_drive", "sat_mix", "sat_soft",
// "sat_evenodd" and the "sat_mode" index; a negative model draws the first one).
struct CurveSettings
{
    float drive = 1.0f;
    float mix = 0.2f;
    float softness = 0.5f;
    float evenOdd = 0.0f;
    int model = 0;
};

// The display curve of the selected model: F(x) for inputs -1..1 and its normalised form, which
// maps F(-1) and F(1) onto -1 and 1 so that the plate shows the shape rather than the level.
class DisplayCurve
{
public:
    explicit DisplayCurve (const CurveSettings&);

    float operator() (float x) const noexcept;
    float normalised (float x) const noexcept { return (*this) (x) * scale + offset; }

private:
    float evenOddTerm (float h) const noexcept;

    int model = 0;
    bool clipModel = false;
    float curveDrive = 1.0f, softness = 0.0f, mix = 0.0f, evenOdd = 0.0f;
    float ceiling = 1.0f, kneeThreshold = 1.0f, normaliser = 1.0f;
    float evenBound = 0.0f, oddBound = 0.0f;
    float scale = 1.0f, offset = 0.0f;
};

// The points of the drawn curve, one per whole pixel of width, held one pixel inside the area.
// Fewer than two pixels of width give no points: one point would sit at input 0 / 0.
void computeCurvePoints (juce::Rectangle<float> area, const CurveSettings&, juce::Array<juce::Point<float>>& points);

// The colour of heat 0..1: muted red, through brick red to burnt orange above 0.55. Mapped to the skin.
juce::Colour heatColour (float heat);

// The moving values the panel's timer feeds the displays.
struct Animation
{
    float activity = 0.0f; // 0..1
    float presence = 0.0f; // 0..1
    float heat = 0.0f;     // 0..1
    float clock = 0.0f;    // the texture clock
};

// The outlines of the drawn curve (the fill under it, the two soft edges and the line), kept for
// as long as the area, the settings and the pixel scale stay the same: a frame that only moves
// the colours and the texture fills them without stroking anything anew.
class CurveGeometry
{
public:
    // Rebuilds when anything it depends on changed; false when the area draws no curve.
    bool update (juce::Rectangle<float> area, const CurveSettings&, float pixelScale);

    juce::Path fill, edgeUp, edgeDown, line;
    int builds = 0;

private:
    juce::Rectangle<float> builtArea;
    CurveSettings builtSettings;
    float builtScale = -1.0f;
    bool hasCurve = false;
    juce::Array<juce::Point<float>> points;
};

// The transfer-curve display: plate, bottom glow, model texture, border, cross, diagonal and the
// curve with its fill. textureModel is the "sat_mode" index as selected (unclamped, -1 for none).
// The geometry, when given, is the caller's cache of the curve's outlines.
void drawTransferCurve (juce::Graphics&, juce::Rectangle<float> area, const CurveSettings&, int textureModel,
                        const Animation&, CurveGeometry* geometry = nullptr);

// The transfer-curve display as drawTransferCurve draws it, over a background of one colour,
// composed off screen from kept pieces: the background and plate once per size, skin and scale;
// the coverage of the glow's area, the border, cross, diagonal and the curve's outlines once per
// shape, blended each frame in that frame's colours; only the texture is drawn anew. The
// picture goes on screen as one image, and a frame that changes nothing reuses it. Falls back
// to drawTransferCurve where the context cannot say where its pixels land.
class CurveDisplayRaster
{
public:
    // A line of text over the display (the oversampling caption), drawn as Graphics::drawText
    // draws it in the rectangle, left-aligned and vertically centred, without ellipsis. One that
    // fits inside the area is kept as coverage and blended into the picture in its colour; one
    // that does not is drawn over the picture on the context.
    struct Caption
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        juce::Rectangle<int> area;
    };

    void paint (juce::Graphics&, juce::Rectangle<float> area, juce::Colour background, const CurveSettings&, int textureModel,
                const Animation&, const Caption& caption = {});

    // windowComposes: the composes made straight into the window's pixels.
    int staticBuilds = 0, curveCaptures = 0, composes = 0, windowComposes = 0, captionCaptures = 0;

private:
    void buildStatic (const raster::DeviceArea&, juce::Rectangle<float> area, juce::Colour background, juce::Colour plate);
    void captureCurve (const raster::DeviceArea&, juce::Rectangle<float> area);
    bool keepCaption (const raster::DeviceArea&, juce::Rectangle<float> area, const Caption&);

    CurveGeometry geometry;
    raster::Key staticKey, frameKey, glowKey;
    bool frameValid = false;
    int curveBuildsSeen = -1;
    juce::Image base, work, layer, gradientColumn;
    // A context on the texture layer, placed and clipped to the plate once per static build: the
    // plate's clip is not rasterised again for every frame. Each frame draws inside a saved state.
    std::unique_ptr<juce::Graphics> layerContext;
    raster::SolidRects textureRects;
    raster::Coverage plateArea, border, crossH, crossV, diagonal, fill, edgeUp, edgeDown, line, caption;
    raster::Key captionKey;
    bool captionValid = false;
    std::vector<juce::PixelARGB> glowRows;
};

// Draws a caption as the panel draws it: Graphics::drawText, left-aligned, vertically centred.
void drawCaption (juce::Graphics&, const CurveDisplayRaster::Caption&);

// The hash behind every texture particle: three integers to 0..1.
float textureHash (int x, int y, int z) noexcept;

// The image a texture is drawn into, for filling its rectangles straight into the pixels where
// the context's clip covers them whole (the pixels come out as the context's fill gives them).
struct TextureTarget
{
    juce::Image::BitmapData& pixels;
    const raster::SolidRects& rects;
};

// The animated texture of a model inside the curve area; nothing at activity 0.0025 or below.
// With a target, `g` draws into the target's image and its rectangles go straight to its pixels
// where they can.
void drawModelTexture (juce::Graphics&, juce::Rectangle<float> area, int model, juce::Colour colour, float activity,
                       float clock, const TextureTarget* direct = nullptr);

// The model display: glow, glyph and caption of the model (0..14; others draw the glow only).
void drawModelDisplay (juce::Graphics&, juce::Rectangle<float> area, int model, juce::Colour colour, float level);

// Adds to a key the alpha bytes a level gives the model display's glow (every term any glyph
// takes): two levels of the same bytes draw the same glow, fills and caption.
void addGlowBytes (raster::Key&, float level);

// True where a stroke of the model's glyph takes its width from the level itself (the tube's
// filament): there the picture follows the level, not only its glow bytes.
bool modelDisplayFollowsLevel (int model);

// The model display as drawModelDisplay draws it, over a background of one colour, composed off
// screen: the background once per size, skin and scale; the coverage of the caption and of each
// shape of the glyph once per model, blended each frame in that frame's colours; the glow's
// coverage and gradient table entries once per model, blended through the frame's table; only the
// tube's filament (its width follows the level) is drawn anew. The picture is composed in opaque
// ARGB and goes on screen as it is; a frame whose colour and glow alpha bytes (and, with
// a filament, glow) are those of the last one reuses it. Falls back to drawModelDisplay where
// the context cannot say where its pixels land.
class ModelDisplayRaster
{
public:
    void paint (juce::Graphics&, juce::Rectangle<float> area, juce::Colour background, int model, juce::Colour colour, float level);

    // windowComposes: the composes made straight into the window's pixels.
    int shapeBuilds = 0, composes = 0, windowComposes = 0;

    // A kept shape; text keeps one coverage per weight of its colour (the renderer thickens
    // glyphs by their colour's brightness).
    struct Piece
    {
        raster::Coverage coverage;
        std::function<void (juce::Graphics&)> text;
        std::vector<std::pair<int, raster::Coverage>> byWeight;
        raster::RadialFill radial;
    };

private:
    raster::Key shapeKey, frameKey;
    bool frameValid = false, liveSteps = false;
    juce::Image base, work;
    std::vector<Piece> pieces;
};

// The two chevrons over the model display; hoverHalf 1 highlights the upper one, 2 the lower one.
void drawModelChevrons (juce::Graphics&, juce::Rectangle<float> area, int hoverHalf, juce::Colour colour);

// The meter strip: gain change above (full scale 6 dB, held value as a number, "GR"), the
// saturation needle below with its peak tick and percentage ("THD", or "CLIP" for the clip models).
// The parts drawn: all (whole), the still ones (plates, outlines, captions: they depend on the area
// and clipMode only) or the moving ones (bars, number, peak tick, percentage).
enum class StripParts
{
    whole,
    still,
    moving
};
void drawMeterStrip (juce::Graphics&, juce::Rectangle<float> area, float gainChangeDb, float heldReductionDb, float needle,
                     float peak, bool clipMode, StripParts parts = StripParts::whole);

// Where the strip's bars lie (in the Graphics' units), under the outlines drawn after them.
juce::RectangleList<float> meterStripBars (juce::Rectangle<float> area, float gainChangeDb, float needle);

// The texts of the strip: the number shown for the held reduction (0 when it is above -0.05 dB),
// the percentage under the needle and the lower caption.
struct MeterStripTexts
{
    float reductionValue = 0.0f;
    juce::String percent;
    juce::String caption;
};
MeterStripTexts meterStripTexts (float heldReductionDb, float peak, bool clipMode);

// The zone colour of a needle value: red above 0.7, orange above 0.4, else yellow; mapped twice.
juce::Colour needleZoneColour (float value);
} // namespace sorbel::saturatorDisplay
