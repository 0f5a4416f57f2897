// The saturator's transfer-curve display and the model texture drawn inside it.

#include "ui/panels/SaturatorDisplays.h"

#include "dsp/saturator/SaturatorCurves.h"
#include "ui/style/ThemeColours.h"

#include <cmath>

namespace sorbel::saturatorDisplay
{
namespace
{
juce::uint8 alphaByte (float value)
{
    // Limits before the cast, since a value outside 0..1 would wrap in the byte. 0.5 gives 128.
    return static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 255.0f));
}

juce::Colour withAlphaOf (juce::Colour c, float value)
{
    return c.withAlpha (alphaByte (value));
}

bool isClipModel (int model) noexcept
{
    return model == satSoftClip || model == satHardClip;
}
} // namespace

//==================================================================================================
DisplayCurve::DisplayCurve (const CurveSettings& s)
{
    // The order of this constructor matters: its last step evaluates the curve, which reads the
    // members set before it.
    model = juce::jlimit (0, 14, s.model < 0 ? 0 : s.model);
    clipModel = isClipModel (model);
    const float drive = juce::jlimit (1.0f, 10.0f, s.drive);
    softness = juce::jlimit (0.0f, 1.0f, s.softness);
    mix = juce::jlimit (0.0f, 1.0f, s.mix);
    evenOdd = s.evenOdd;

    // The clip models ignore the drive as a curve shape and use fixed values here; for them the
    // drive lowers the ceiling instead.
    curveDrive = model == satSoftClip ? 3.0f : model == satHardClip ? 1.0f : drive;
    if (clipModel)
    {
        // Turns drive 1..10 into a ceiling 0 to 12 dB below full scale: drive 1 gives 1.0, drive 4
        // gives -4 dB or about 0.63, drive 10 about 0.25. It never reaches zero, so the curve can
        // divide by it.
        ceiling = std::pow (10.0f, -(drive - 1.0f) * (4.0f / 3.0f) / 20.0f);
        // More softness starts the knee earlier: from 1.0 down to 0.25 for the soft clip, and down
        // to 0.65 for the hard clip.
        kneeThreshold = model == satSoftClip ? 1.0f - 0.75f * softness : 1.0f - 0.35f * softness;
    }
    // Divides by the curve's height at full input, so a curve reaching 0.8 there is raised by
    // 1.25. The floor of 0.05 limits the gain to 20 when the curve ends near zero.
    if (model >= satCrisp)
        normaliser = 1.0f / juce::jmax (std::abs (satTransferCurve (model, 1.0f, curveDrive, softness)), 0.05f);

    // Runs from 0.2475 at curve drive 1 to 0.55 at 10, and is handed on as the default for the
    // even and odd bounds.
    const float defaultBound = (0.45f + 0.55f * juce::jlimit (0.0f, 1.0f, (curveDrive - 1.0f) / 9.0f)) * 0.55f;
    const auto bounds = computeSatBounds (model, curveDrive, softness, defaultBound);
    evenBound = bounds.evenScale;
    oddBound = bounds.oddScale;

    // Fits a line that sends the curve's ends to +1 and -1. Ends of 0.6 and -0.4 give scale 2 and
    // offset -0.2: 2 x 0.6 - 0.2 = 1 and 2 x -0.4 - 0.2 = -1. The floor keeps the scale finite
    // when the two ends nearly meet.
    const float q = (*this) (1.0f), r = (*this) (-1.0f);
    scale = 2.0f / juce::jmax (q - r, 0.0001f);
    offset = 1.0f - scale * q;
}

float DisplayCurve::evenOddTerm (float h) const noexcept
{
    // The sign of evenOdd picks the term. Negative adds a square, equal for h and -h, which makes
    // the curve lopsided; positive adds a cube, which keeps its symmetry. With evenOdd -0.5, a
    // bound of 0.2 and h 0.5 the square adds 0.05.
    if (evenOdd < 0.0f)
        return -evenOdd * evenBound * 2.0f * h * h;
    return evenOdd * oddBound * 4.0f * h * h * h;
}

float DisplayCurve::operator() (float x) const noexcept
{
    const bool evenOddActive = std::abs (evenOdd) > 0.0001f;
    float out;
    if (clipModel)
    {
        // Works in units of the ceiling, so the knee keeps its proportions at each drive; the
        // result is scaled back below.
        const float u = x / ceiling;
        float k = satKneeClip (u, kneeThreshold);
        // The term grows with the square or cube of its input, so beyond the ceiling it is held at
        // its edge value. It is added before satSoftCeiling and so passes through it as well.
        if (evenOddActive)
            k += evenOddTerm (juce::jlimit (-1.0f, 1.0f, u));
        out = satSoftCeiling (k) * ceiling;
    }
    else
    {
        float k = satTransferCurve (model, x, curveDrive, softness) * normaliser;
        if (evenOddActive)
            k += evenOddTerm (juce::jlimit (-1.0f, 1.0f, x));
        out = satSoftCeiling (k);
    }
    // Blends from the dry input to the shaped one: x 0.5, out 0.8 and mix 0.25 give 0.575.
    return x + (out - x) * mix;
}

void computeCurvePoints (juce::Rectangle<float> area, const CurveSettings& settings, juce::Array<juce::Point<float>>& points)
{
    // Keeps the array's storage, so a caller that reuses it need not allocate again for the same
    // width.
    points.clearQuick();
    // One point per whole pixel. Under two there is no line to draw and the step below would
    // divide by zero; the empty list tells the caller so.
    const int n = static_cast<int> (area.getWidth());
    if (n < 2)
        return;
    const DisplayCurve curve (settings);
    const float cy = area.getY() + area.getHeight() * 0.5f;
    const float top = area.getY() + 1.0f, bottom = area.getY() + area.getHeight() - 1.0f;
    for (int i = 0; i < n; ++i)
    {
        // Spreads the input over -1..1 with both ends included: of 101 points the first is -1,
        // number 50 is 0 and the last is 1.
        const float x = static_cast<float> (i) / static_cast<float> (n - 1) * 2.0f - 1.0f;
        // Subtracted because y grows downwards. An output of +1 lands on the top edge and is then
        // held one pixel inside it.
        const float y = cy - area.getHeight() * curve.normalised (x) * 0.5f;
        // Clamped as max-then-min, so an area under 2 px tall pins the points to its bottom edge.
        points.add ({ area.getX() + static_cast<float> (i), juce::jmin (juce::jmax (y, top), bottom) });
    }
}

juce::Colour heatColour (float heat)
{
    const float a = juce::jlimit (0.0f, 1.0f, heat);
    // Heat up to 0.55 keeps the first colour; the rest is eased over three colours. Heat 0.775
    // gives b = 0.5 and d = 0.5, exactly the middle colour. The theme mapping comes after the
    // blend.
    const float b = juce::jlimit (0.0f, 1.0f, (a - 0.55f) / 0.45f);
    const float d = b * b * (3.0f - 2.0f * b);
    const auto colour = d < 0.5f ? juce::Colour (0xffba4f4f).interpolatedWith (juce::Colour (0xffb23a26), 2.0f * d)
                                 : juce::Colour (0xffb23a26).interpolatedWith (juce::Colour (0xffa03c0c), 2.0f * (d - 0.5f));
    return mapThemeColour (colour);
}

//==================================================================================================
bool CurveGeometry::update (juce::Rectangle<float> area, const CurveSettings& s, float pixelScale)
{
    // Each input of the paths is compared exactly, the pixel scale included because the strokes
    // depend on it. A new setting that changes the curve must be added here, or the old shape
    // would stay on screen. The stored result also covers an area too narrow for a curve.
    const auto& b = builtSettings;
    if (builtScale == pixelScale && builtArea == area && b.drive == s.drive && b.mix == s.mix && b.softness == s.softness
        && b.evenOdd == s.evenOdd && b.model == s.model)
        return hasCurve;

    builtArea = area;
    builtSettings = s;
    builtScale = pixelScale;
    ++builds;
    // Emptied before the early return below, so a failed build leaves no earlier shape behind.
    fill.clear();
    edgeUp.clear();
    edgeDown.clear();
    line.clear();

    computeCurvePoints (area, s, points);
    hasCurve = ! points.isEmpty();
    if (! hasCurve)
        return false;

    juce::Path curve;
    // A path stores three floats for each point, a marker and two coordinates.
    curve.preallocateSpace (points.size() * 3 + 8);
    curve.startNewSubPath (points.getFirst());
    for (int i = 1; i < points.size(); ++i)
        curve.lineTo (points.getReference (i));

    // Closes the curve along the bottom edge, right corner first, so that the outline does not
    // cross itself.
    fill = curve;
    fill.lineTo (area.getRight(), area.getBottom());
    fill.lineTo (area.getX(), area.getBottom());
    fill.closeSubPath();

    // As Graphics::strokePath strokes, at the context's pixel scale, so the pixels are the same.
    const juce::PathStrokeType edge (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // The two strokes lie 0.7 above and below the curve. Being 1 wide they overlap the main line
    // and read as its soft border.
    edge.createStrokedPath (edgeUp, curve, juce::AffineTransform::translation (0.0f, -0.7f), pixelScale);
    edge.createStrokedPath (edgeDown, curve, juce::AffineTransform::translation (0.0f, 0.7f), pixelScale);
    juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (line, curve, {}, pixelScale);
    return true;
}

// Paints from back to front: dimmed plate, glow, texture, frame and axes, then the curve. A caller
// that keeps a CurveGeometry between frames has its paths rebuilt only when an input changes; with
// null they are built for this call alone.
void drawTransferCurve (juce::Graphics& g, juce::Rectangle<float> area, const CurveSettings& settings, int textureModel,
                        const Animation& animation, CurveGeometry* geometry)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto heat = heatColour (animation.heat);
    const auto outline = themeOutlineColour();
    juce::Path plate;
    plate.addRoundedRectangle (area, 3.0f);

    {
        // The rounded clip ends with this block, so the square frame and the axes are drawn
        // without it.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (plate);

        const auto black = mapThemeColour (juce::Colour (0xff000000));
        // Truncates after scaling, so 100 becomes 86; the alpha is left as it was.
        const auto dim = [] (juce::uint8 c) { return static_cast<juce::uint8> (static_cast<float> (c) * 0.86956525f); };
        g.setColour (juce::Colour (dim (black.getRed()), dim (black.getGreen()), dim (black.getBlue()), black.getAlpha()));
        g.fillRect (area);

        if (animation.activity > 0.003f)
        {
            // Full activity and presence would give 0.83 and are held at 0.6; activity 0.5 without
            // presence gives 0.14.
            const float strength = juce::jlimit (0.0f, 0.6f, (animation.presence * 0.55f + 0.28f) * animation.activity);
            // Both ends share one colour and differ only in alpha, so the glow fades upwards
            // without a shift in hue.
            g.setGradientFill (juce::ColourGradient (withAlphaOf (heat, strength), x + w * 0.5f, y + h, heat.withAlpha (static_cast<juce::uint8> (0)),
                                                     x + w * 0.5f, y, false));
            g.fillRect (area);
        }

        // The texture is not drawn at or below this activity: no layer for nothing.
        if (animation.activity > 0.0025f)
        {
            // The particles are composed among themselves first and the result is then drawn at
            // half opacity.
            g.beginTransparencyLayer (0.5f);
            drawModelTexture (g, area, textureModel, heat, animation.activity, animation.clock);
            g.endTransparencyLayer();
        }
    }

    g.setColour (outline.withAlpha (static_cast<juce::uint8> (0x99)));
    g.drawRect (area, 1.0f);

    g.setColour (outline.withAlpha (static_cast<juce::uint8> (0x47)));
    // Truncated to a whole coordinate, which at whole pixel scales keeps the line from smearing
    // over two rows.
    if (w > 0.0f)
        g.fillRect (juce::Rectangle<float> (x, std::trunc (y + h * 0.5f), w, 1.0f));
    if (h > 0.0f)
        g.fillRect (juce::Rectangle<float> (std::trunc (x + w * 0.5f), y, 1.0f, h));

    // The line where output equals input, for comparison with the curve.
    juce::Path diagonal;
    diagonal.startNewSubPath (x, y + h);
    diagonal.lineTo (x + w, y);
    g.setColour (outline.withAlpha (static_cast<juce::uint8> (0x2e)));
    g.strokePath (diagonal, juce::PathStrokeType (0.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    CurveGeometry local;
    auto& shape = geometry != nullptr ? *geometry : local;
    // Too narrow an area ends here, with the plate, frame and axes already drawn.
    if (! shape.update (area, settings, g.getInternalContext().getPhysicalPixelScaleFactor()))
        return;

    // The first clip was released for the frame, so the curve needs its own.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (plate);
    // The fill and borders brighten with the animation, while the main line below keeps a fixed
    // alpha and stays readable at rest.
    g.setColour (withAlphaOf (heat, animation.activity * 0.1f + 0.04f + animation.presence * 0.12f));
    g.fillPath (shape.fill);
    g.setColour (withAlphaOf (heat, animation.presence * 0.2f + 0.16f));
    g.fillPath (shape.edgeUp);
    g.fillPath (shape.edgeDown);
    g.setColour (heat.withAlpha (static_cast<juce::uint8> (0xeb)));
    g.fillPath (shape.line);
}

//==================================================================================================
float textureHash (int x, int y, int z) noexcept
{
    // Unsigned on purpose: the products overflow, which wraps for unsigned integers and is
    // undefined for signed ones. The same three inputs give the same value, so particles need no
    // stored state between frames.
    auto v = (static_cast<std::uint32_t> (x) * 73856093u) ^ (static_cast<std::uint32_t> (y) * 19349663u)
             ^ (static_cast<std::uint32_t> (z) * 83492791u);
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    // A float holds 24 bits exactly; the result runs from 0 to 1, both included.
    return static_cast<float> (v & 0xffffffu) / 16777215.0f;
}

namespace
{
// One particle's life: its generation (a new one re-deals it) and its fade envelope.
struct Phase
{
    int generation;
    float envelope;
};

Phase phaseOf (float seed, float clock, float speed)
{
    // The whole part of p counts lives and the fraction is the age within one. Seed 0.5, clock 100
    // and speed 1 give 9.155: generation 9, envelope about 0.47. The envelope is zero at both ends
    // of a life, so a particle is re-dealt while it cannot be seen. Expects p at or above zero,
    // since the cast truncates.
    const float p = seed * 7.31f + clock * 0.055f * speed;
    const int g = static_cast<int> (p);
    return { g, std::sin (juce::MathConstants<float>::pi * (p - static_cast<float> (g))) };
}

Phase texturePhase (int i, int channel, float speed, float clock)
{
    // The seed leaves the generation out, so a particle's rhythm is steady over its lives. The
    // channel keeps different kinds from pulsing together.
    return phaseOf (textureHash (i, channel, 424242), clock, speed);
}

// Draws particle patterns over one area. Everything about a particle is hashed from its index, a
// channel number and its generation. Each method sets the alpha first and then draws, since the
// drawing calls use the last colour set.
struct Texture
{
    juce::Graphics& g;
    juce::Colour colour;
    float x, y, w, h, activity, clock;
    const TextureTarget* direct = nullptr;
    mutable juce::Colour current;
    mutable bool currentSet = false;

    void setAlpha (float value) const
    {
        // Only notes the colour; the graphics context receives it when it is first needed.
        current = colour.withAlpha (alphaByte (value));
        currentSet = false;
    }

    // The context in the particle's colour (set only when something is drawn through it).
    juce::Graphics& context() const
    {
        if (! currentSet)
        {
            g.setColour (current);
            currentSet = true;
        }
        return g;
    }

    void fillRect (juce::Rectangle<float> r) const
    {
        // The direct writer takes the colour itself. When it is absent or declines the rectangle,
        // the context draws it.
        if (direct == nullptr || ! direct->rects.fill (direct->pixels, r, current))
            context().fillRect (r);
    }

    void dashes (float cell, float density, bool vertical) const
    {
        // At least one line, even in an area smaller than a cell. 50 px with a cell of 3 gives 16.
        int lines = static_cast<int> ((vertical ? w : h) / cell);
        if (lines < 2)
            lines = 1;
        // Separate channels for the two directions, so that a model drawing both does not get the
        // same pattern twice.
        const int base = vertical ? 2000 : 1000, presence = vertical ? 200 : 0;
        for (int i = 0; i < lines; ++i)
            for (int j = 0; j < 5; ++j)
            {
                const auto ph = texturePhase (i, j + base, 1.0f, clock);
                const float t = textureHash (i, j + presence, ph.generation);
                // Serves as threshold and brightness in one: activity 0.5 at density 1 shows
                // values under 0.65, about two thirds of the dashes, and more appear as activity
                // rises.
                if (! (activity * 1.3f * density > t))
                    continue;
                // A dash covers 6 to 30 % of the span. Its start can lie anywhere, so it may run
                // past the edge and relies on the caller's clip.
                const float f = textureHash (i, j + presence + 90, ph.generation) * 0.24f + 0.06f;
                const float q = textureHash (i, j + presence + 50, ph.generation);
                setAlpha (ph.envelope * (activity * 0.16f + 0.04f) * (t * 0.5f + 0.5f));
                if (vertical)
                    fillRect (juce::Rectangle<float> (x + static_cast<float> (i) * cell, y + h * q, cell - 1.0f, h * f));
                else
                    fillRect (juce::Rectangle<float> (x + w * q, y + static_cast<float> (i) * cell, w * f, cell - 1.0f));
            }
    }

    void circles (float size, int count, bool filled) const
    {
        // A quarter of the count shows at no activity, all of it at full: 26 gives 6 to 26. Rising
        // activity adds at the end, so the circles already there stay put.
        const int n = static_cast<int> ((activity * 0.75f + 0.25f) * static_cast<float> (count));
        for (int i = 0; i < n; ++i)
        {
            const auto ph = texturePhase (i, filled ? 4000 : 3000, filled ? 0.7f : 0.8f, clock);
            auto r = [&] (int k) { return textureHash (i, k, ph.generation); };
            const float radius = filled ? (r (3) * 0.9f + 0.4f) * size : (r (3) * 0.8f + 0.5f) * size;
            const float cx = x + w * r (1), cy = y + h * r (2);
            setAlpha ((r (7) * 0.6f + 0.4f) * (filled ? activity * 0.13f + 0.03f : activity * 0.2f + 0.05f) * ph.envelope);
            if (filled)
                context().fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
            else
                context().drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, 1.0f);
        }
    }

    void cells (float cell, float jitter) const
    {
        // Counts whole cells only; an area smaller than one cell draws nothing.
        const int cols = static_cast<int> (std::floor (w / cell)), rows = static_cast<int> (std::floor (h / cell));
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
            {
                const auto ph = phaseOf (textureHash (j, i + 5000, 424242), clock, 1.2f);
                const float t = textureHash (j, i, ph.generation);
                if (! (activity > t))
                    continue;
                // Moves a cell by up to half of jitter x cell either way: 2.75 px for cell 5 and
                // jitter 1.1. Jitter 0 keeps it on the grid.
                const float dx = (textureHash (j, i + 500, ph.generation) - 0.5f) * jitter * cell;
                const float dy = (textureHash (j, i + 700, ph.generation) - 0.5f) * jitter * cell;
                setAlpha (ph.envelope * (activity * 0.2f + 0.05f) * (t * 0.6f + 0.4f));
                fillRect (juce::Rectangle<float> (x + static_cast<float> (j) * cell + dx, y + static_cast<float> (i) * cell + dy,
                                                    cell - 1.0f, cell - 1.0f));
            }
    }

    void triangles() const
    {
        const int n = static_cast<int> (activity * 32.0f + 6.0f);
        for (int i = 0; i < n; ++i)
        {
            const auto ph = texturePhase (i, 6000, 0.9f, clock);
            auto r = [&] (int k) { return textureHash (i, k, ph.generation); };
            const float v = r (3) * 8.0f + 4.0f;
            juce::Path t;
            // Nearly equilateral and centred on the origin, so the rotation below turns it about
            // its own middle. It must be rotated before it is moved into place.
            t.addTriangle (0.0f, -v, 0.86f * v, 0.5f * v, -0.86f * v, 0.5f * v);
            setAlpha ((r (5) * 0.6f + 0.4f) * (activity * 0.15f + 0.04f) * ph.envelope);
            context().fillPath (t, juce::AffineTransform::rotation (r (4) * juce::MathConstants<float>::twoPi + clock * 0.2f)
                               .translated (x + w * r (1), y + h * r (2)));
        }
    }

    void crosses() const
    {
        const int n = static_cast<int> (activity * 52.0f + 10.0f);
        for (int i = 0; i < n; ++i)
        {
            const auto ph = texturePhase (i, 7000, 1.4f, clock);
            auto r = [&] (int k) { return textureHash (i, k, ph.generation); };
            // One random value sets both the arm, 1.5 to 4.5 px, and the alpha, so bigger crosses
            // are also brighter.
            const float u = r (3), b = u * 3.0f + 1.5f;
            const float cx = x + w * r (1), cy = y + h * r (2);
            setAlpha (ph.envelope * (activity * 0.22f + 0.05f) * u);
            fillRect (juce::Rectangle<float> (cx - b, cy - 0.6f, 2.0f * b, 1.2f));
            fillRect (juce::Rectangle<float> (cx - 0.6f, cy - b, 1.2f, 2.0f * b));
        }
    }

    void specks() const
    {
        const int n = static_cast<int> (activity * 130.0f + 20.0f);
        for (int i = 0; i < n; ++i)
        {
            const auto ph = texturePhase (i, 8000, 1.0f, clock);
            auto r = [&] (int k) { return textureHash (i, k, ph.generation); };
            const float u = r (3);
            if (! (activity * 0.5f + 0.5f > u))
                continue;
            const float vertical = r (2);
            setAlpha ((u * 0.6f + 0.4f) * (activity * 0.2f + 0.05f) * ph.envelope);
            // Squaring the height gathers the specks near the top: 0.5 lands at a quarter of the
            // way down, so about half fall in the upper quarter.
            fillRect (juce::Rectangle<float> (x + w * r (1), y + h * vertical * vertical, 2.0f, 2.0f));
        }
    }
};
} // namespace

void drawModelTexture (juce::Graphics& g, juce::Rectangle<float> area, int model, juce::Colour colour, float activity, float clock,
                       const TextureTarget* direct)
{
    if (activity <= 0.0025f)
        return;
    // Filled by position, so the order must follow the fields of Texture. The last two are its
    // colour cache, empty until the first setAlpha.
    const Texture t { g, colour.withAlpha (1.0f), area.getX(), area.getY(), area.getWidth(), area.getHeight(), activity, clock, direct, {}, false };
    switch (model)
    {
        case satTape:        t.dashes (3.0f, 1.0f, false); break;
        case satTube:        t.circles (6.0f, 26, false); break;
        case satTriode:      t.circles (4.2f, 38, false); break;
        case satPentode:     t.circles (2.8f, 56, false); break;
        case satTransformer: t.dashes (4.0f, 1.0f, true); break;
        // Two patterns share the area here, with the dashes at density 0.6 so that they do not
        // crowd out the circles.
        case satTubeXfmr:    t.circles (4.2f, 18, false); t.dashes (5.0f, 0.6f, true); break;
        case satTapeXfmr:    t.dashes (3.0f, 0.6f, false); t.dashes (5.0f, 0.6f, true); break;
        case satBody:        t.circles (8.5f, 30, true); break;
        case satWarmth:      t.circles (6.0f, 42, true); break;
        case satSoftClip:    t.cells (5.0f, 1.1f); break;
        case satHardClip:    t.cells (13.0f, 0.0f); break;
        case satCrisp:       t.cells (3.0f, 0.4f); break;
        case satFold:        t.triangles(); break;
        case satEnhance:     t.crosses(); break;
        default:             t.specks(); break;
    }
}
} // namespace sorbel::saturatorDisplay
