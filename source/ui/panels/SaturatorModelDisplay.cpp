// The saturator's model display: a glyph per model over a glow that follows the signal, the
// model's name under it, and the chevrons that mark the two halves a click steps through.

#include "ui/panels/SaturatorDisplays.h"

#include "ui/raster/WindowRenderer.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace sorbel::saturatorDisplay
{
namespace
{
// Turns a model index, a colour and a level into a fixed sequence of drawing steps, sent either
// straight to a context or through kept coverage. modelDisplaySteps is the one source of that
// sequence; the classes derived from Steps decide what becomes of it. ModelDisplayRaster::paint
// captures the shapes when the shape key changes, blends them when the frame key changes, and
// otherwise puts back the last picture. Captured pieces are matched to steps by position alone, so
// capture and composition must walk the same model and area. The order of these names must match
// the cases in Glyph::draw.
const char* const modelNames[15] = { "Tape",     "Tube",     "Triode",   "Pentode", "Transformer",
                                     "Tube+Xfmr", "Tape+Xfmr", "Body",    "Warmth",  "SoftClip",
                                     "HardClip", "Crisp",    "Fold",     "Enhance", "Air" };

juce::uint8 alphaByte (float value)
{
    // Limited before the cast, so a value outside 0 to 1 cannot wrap round: 0.16 gives 40.8 and so
    // 41, and 1.3 gives 255.
    return static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 255.0f));
}

// Every alpha the drawing takes from the glow, glow * slope + offset: the kept picture is keyed
// on these bytes, so a level that moves none of them draws nothing new.
struct GlowTerm
{
    float slope, offset;
};
// With the halo's term, a glow of 0 gives alpha 0.16, byte 41, and a glow of 1 gives 0.4, byte
// 102.
constexpr GlowTerm haloTerm { 0.24f, 0.16f }, reelTerm { 0.2f, 0.08f }, envelopeTerm { 0.22f, 0.08f }, domeTerm { 0.22f, 0.3f },
    plateTerm { 0.26f, 0.26f }, coreTerm { 0.18f, 0.08f }, radialTerm { 0.42f, 0.1f };
// Each term the drawing uses must be listed here. One left out could move its alpha without
// changing the frame key, and the old picture would stay on screen.
constexpr GlowTerm glowTerms[] { haloTerm, reelTerm, envelopeTerm, domeTerm, plateTerm, coreTerm, radialTerm };

// Both the drawing and addGlowBytes go through this, so the key holds the very bytes that are
// drawn.
juce::uint8 glowAlpha (float glow, GlowTerm term)
{
    return alphaByte (glow * term.slope + term.offset);
}

float glowOfLevel (float level)
{
    // The exponent lifts quiet signals: a level of 0.1 gives a glow of about 0.33. The limit also
    // keeps negative levels out of pow, which would return NaN for them with a fractional
    // exponent.
    return std::pow (juce::jlimit (0.0f, 1.0f, level), 0.48f);
}

// Where the display's drawing steps go. Each step is a shape filled in one colour (the shape
// drawn with the context's fill, whatever it is), or a step drawn as it stands (the glow's
// gradient and the filament, whose width follows the level). The order of the steps does not
// depend on the colour or the level, only on the model and the area. Text is a shape of its own
// kind: the renderer thickens glyphs by the brightness of their colour.
struct Steps
{
    virtual ~Steps() = default;
    // A text shape is kept by CaptureSteps and run again later, after the code that made it has
    // returned, so it must hold what it needs by value. Shapes should not set a colour themselves,
    // as their coverage is captured apart from it.
    virtual void fill (juce::Colour colour, const std::function<void (juce::Graphics&)>& shape, bool text = false) = 0;
    // A live step sets its own colours and takes up no kept piece.
    virtual void live (const std::function<void (juce::Graphics&)>& draw) = 0;
    // A shape filled with a radial gradient whose points depend only on the model and the area.
    virtual void radial (const juce::ColourGradient& gradient, const std::function<void (juce::Graphics&)>& shape) = 0;
};

// Straight onto a context.
struct DirectSteps final : Steps
{
    explicit DirectSteps (juce::Graphics& context) : g (context) {}
    // The text flag is of no use here, since the context draws the glyphs itself in the colour
    // just set.
    void fill (juce::Colour colour, const std::function<void (juce::Graphics&)>& shape, bool) override
    {
        g.setColour (colour);
        shape (g);
    }
    void live (const std::function<void (juce::Graphics&)>& draw) override { draw (g); }
    void radial (const juce::ColourGradient& gradient, const std::function<void (juce::Graphics&)>& shape) override
    {
        g.setGradientFill (gradient);
        shape (g);
    }
    // Held by reference, so the context must outlive the steps.
    juce::Graphics& g;
};

// Glyph drawing in units of the glyph radius s around the glyph centre; v grows downward.
struct Glyph
{
    Steps& steps;
    // Both come from the same colour: modelDisplaySteps passes it opaque as colour and slightly
    // transparent as ink.
    juce::Colour colour, ink;
    float cx, cy, s, glow;

    using Shape = std::function<void (juce::Graphics&)>;
    void fill (juce::Colour c, const Shape& shape, bool text = false) const { steps.fill (c, shape, text); }

    // With cx 50 and s 30, a u of 0.5 lands at 65. Positions scale with the display this way,
    // while the stroke widths passed as t do not.
    juce::Point<float> at (float u, float v) const { return { cx + u * s, cy + v * s }; }

    // The halo and the ink of a stroke; a stroke whose width follows the level is drawn live.
    void stroke (const juce::Path& path, float t, bool widthFollowsLevel = false) const
    {
        // An empty path adds no step. That is harmless to the order as long as emptiness depends
        // only on the model and the area.
        if (path.isEmpty())
            return;
        const auto halo = colour.withAlpha (glowAlpha (glow, haloTerm));
        // The returned function owns a copy of the path, so it does not depend on the caller's
        // local one.
        const auto strokeOf = [path] (float width) {
            return [path, width] (juce::Graphics& g) {
                g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            };
        };
        // Kept coverage would freeze the width at the level it was captured with, so a stroke that
        // changes width has to be redrawn in each new frame.
        if (widthFollowsLevel)
        {
            steps.live ([=, inkColour = ink] (juce::Graphics& g) {
                g.setColour (halo);
                strokeOf (t + 2.0f) (g);
                g.setColour (inkColour);
                strokeOf (t) (g);
            });
            return;
        }
        // The halo is 2 wider than the ink and goes first, so it shows as a rim of 1 on each side:
        // a 1.8 stroke lies on a 3.8 halo.
        fill (halo, strokeOf (t + 2.0f));
        fill (ink, strokeOf (t));
    }

    // Drawn without a halo, unlike stroke; the thickness is in the area's units, not the glyph's.
    void line (float u1, float v1, float u2, float v2, float t, juce::Colour c) const
    {
        const auto a = at (u1, v1), b = at (u2, v2);
        fill (c, [=] (juce::Graphics& g) { g.drawLine (a.x, a.y, b.x, b.y, t); });
    }

    void line (float u1, float v1, float u2, float v2, float t) const { line (u1, v1, u2, v2, t, ink); }

    // The radius is in glyph units and the alpha is fixed, so the level does not change a dot.
    void dot (float u, float v, float r, float alpha) const
    {
        const auto c = at (u, v);
        const float rs = r * s;
        fill (colour.withAlpha (alphaByte (alpha)), [=] (juce::Graphics& g) { g.fillEllipse (c.x - rs, c.y - rs, 2.0f * rs, 2.0f * rs); });
    }

    // Takes glyph coordinates and returns a path in the area's. An empty list gives an empty path,
    // which stroke drops.
    juce::Path polyline (std::initializer_list<juce::Point<float>> points, bool closed = false) const
    {
        juce::Path p;
        bool first = true;
        for (auto q : points)
        {
            const auto pt = at (q.x, q.y);
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        if (closed)
            p.closeSubPath();
        return p;
    }

    void reel (float u, float v, float r) const
    {
        const auto c = at (u, v);
        const juce::Rectangle<float> circle (c.x - r * s, c.y - r * s, 2.0f * r * s, 2.0f * r * s);
        fill (colour.withAlpha (glowAlpha (glow, reelTerm)), [=] (juce::Graphics& g) { g.fillEllipse (circle); });
        fill (ink, [=] (juce::Graphics& g) { g.drawEllipse (circle, 1.7f); });
        // The hub's radius stays in glyph units, because dot multiplies by s itself; the circle
        // above and the holes below are scaled here.
        dot (u, v, 0.18f * r, 0.95f);
        for (int k = 0; k < 3; ++k)
        {
            // Three holes a third of a turn apart. The offset of about a quarter turn puts the
            // first straight above the hub, as v grows downward.
            const float a = juce::MathConstants<float>::twoPi * static_cast<float> (k) / 3.0f - 1.57f;
            const auto hole = at (u + 0.55f * r * std::cos (a), v + 0.55f * r * std::sin (a));
            const float hr = 0.08f * r * s;
            fill (colour.withAlpha (static_cast<juce::uint8> (0xcc)),
                  [=] (juce::Graphics& g) { g.fillEllipse (hole.x - hr, hole.y - hr, 2.0f * hr, 2.0f * hr); });
        }
    }

    // Draws in local coordinates scaled by k and moved to (ox, oy), so one set of numbers serves
    // the large tube and the small one of the combined model. Scaling applies to positions only:
    // line widths and the plate's corner radius stay the same at each size. The steps run from
    // back to front, and wires alone decides how many there are.
    void tube (float ox, float oy, float k, int wires) const
    {
        auto p = [&] (float a, float b) { return at (ox + k * a, oy + k * b); };
        auto cubic = [&] (juce::Path& path, float a1, float b1, float a2, float b2, float a3, float b3) {
            path.cubicTo (p (a1, b1), p (a2, b2), p (a3, b3));
        };

        juce::Path envelope;
        envelope.startNewSubPath (p (-0.3f, 0.36f));
        envelope.lineTo (p (-0.3f, -0.28f));
        cubic (envelope, -0.3f, -0.44f, -0.216f, -0.555f, -0.08f, -0.585f);
        cubic (envelope, -0.03f, -0.592f, -0.012f, -0.605f, 0.0f, -0.655f);
        cubic (envelope, 0.012f, -0.605f, 0.03f, -0.592f, 0.08f, -0.585f);
        cubic (envelope, 0.216f, -0.555f, 0.3f, -0.44f, 0.3f, -0.28f);
        envelope.lineTo (p (0.3f, 0.36f));
        cubic (envelope, 0.3f, 0.47f, 0.165f, 0.525f, 0.0f, 0.525f);
        cubic (envelope, -0.165f, 0.525f, -0.3f, 0.47f, -0.3f, 0.36f);
        envelope.closeSubPath();
        fill (colour.withAlpha (glowAlpha (glow, envelopeTerm)), [envelope] (juce::Graphics& g) { g.fillPath (envelope); });
        stroke (envelope, 1.8f);

        juce::Path dome;
        dome.startNewSubPath (p (-0.2955f, -0.36f));
        cubic (dome, -0.2955f, -0.47f, -0.21f, -0.55f, 0.0f, -0.565f);
        cubic (dome, 0.21f, -0.55f, 0.2955f, -0.47f, 0.2955f, -0.36f);
        dome.closeSubPath();
        // The dome's alpha replaces the ink's own alpha rather than multiplying it.
        fill (ink.withAlpha (glowAlpha (glow, domeTerm)), [dome] (juce::Graphics& g) { g.fillPath (dome); });

        const auto plate = juce::Rectangle<float> (p (-0.15f, -0.14f), p (0.15f, 0.3f));
        fill (ink.withAlpha (glowAlpha (glow, plateTerm)), [=] (juce::Graphics& g) { g.fillRoundedRectangle (plate, 1.2f); });
        fill (ink.withAlpha (static_cast<juce::uint8> (0xeb)), [=] (juce::Graphics& g) { g.drawRoundedRectangle (plate, 1.2f, 1.1f); });

        line (ox + k * -0.21f, oy + k * -0.17f, ox + k * 0.21f, oy + k * -0.17f, 1.1f);
        line (ox + k * -0.21f, oy + k * 0.33f, ox + k * 0.21f, oy + k * 0.33f, 1.1f);

        juce::Path filament;
        filament.startNewSubPath (p (-0.06f, 0.25f));
        cubic (filament, 0.06f, 0.13f, -0.06f, 0.01f, 0.06f, -0.1f);
        // The width runs from 1.2 to 2.2 with the glow. This is the one live stroke in the glyphs,
        // so each model that draws a tube has live steps.
        stroke (filament, glow + 1.2f, true);

        for (int i = 0; i < wires; ++i)
        {
            // The wires start at -0.08 and step by 0.1, so three of them sit at -0.08, 0.02 and
            // 0.12, within the plate.
            const float b = 0.1f * static_cast<float> (i) - 0.08f;
            line (ox + k * -0.12f, oy + k * b, ox + k * 0.12f, oy + k * b, 0.9f);
        }

        juce::Path lead;
        lead.startNewSubPath (p (-0.21f, -0.3f));
        cubic (lead, -0.264f, -0.04f, -0.246f, 0.2f, -0.192f, 0.38f);
        stroke (lead, 0.8f);

        for (int i = 0; i < 5; ++i)
        {
            const float q = 0.09f * static_cast<float> (i) - 0.18f;
            // The tops follow the rounded foot of the envelope: the middle pin starts at 0.525,
            // where the envelope ends, and the outer ones, with q at 0.18 either way, at 0.474.
            const float top = 0.44f + 0.085f * (1.0f - 0.6f * std::abs (q) / 0.18f);
            line (ox + k * q, oy + k * top, ox + k * q, oy + k * 0.74f, 1.5f, ink.withAlpha (static_cast<juce::uint8> (0xf2)));
        }
    }

    void badge (int digit) const
    {
        const auto box = juce::Rectangle<float> (at (0.44f, -0.76f), at (0.95f, -0.25f));
        fill (colour.withAlpha (static_cast<juce::uint8> (0xf0)), [=] (juce::Graphics& g) { g.fillEllipse (box); });
        fill (mapThemeColour (juce::Colour (0xff000000)), [=] (juce::Graphics& g) {
            // The digit is 0.72 of the disc's height but never under 9: with s 30 the disc is 15.3
            // high and the digit about 11, with s 20 the limit applies.
            g.setFont (makeUiFont (juce::jmax (0.72f * box.getHeight(), 9.0f), true));
            // Marked as text, so its coverage is kept per brightness. Box and digit are captured
            // by value, as the shape runs again after this call.
            g.drawText (juce::String (digit), box, juce::Justification::centred, false);
        }, true);
    }

    void transformer (float ox, float oy, float z) const
    {
        const auto core = juce::Rectangle<float> (at (ox + z * -0.34f, oy + z * -0.42f), at (ox + z * 0.34f, oy + z * 0.42f));
        fill (colour.withAlpha (glowAlpha (glow, coreTerm)), [=] (juce::Graphics& g) { g.fillRoundedRectangle (core, 2.5f); });
        fill (ink, [=] (juce::Graphics& g) { g.drawRoundedRectangle (core, 2.5f, 1.6f); });
        for (int i = 0; i < 4; ++i)
        {
            // Four upright lines at -0.2, -0.07, 0.06 and 0.19 of the scale z.
            const float a = ox + z * (-0.2f + 0.13f * static_cast<float> (i));
            line (a, oy + z * -0.34f, a, oy + z * 0.34f, 1.1f);
        }
        // Two leads on each side, starting at the core's edge at 0.34 and reaching out to 0.48.
        for (const float side : { -1.0f, 1.0f })
            for (const float b : { -0.18f, 0.18f })
                line (ox + z * 0.34f * side, oy + z * b, ox + z * 0.48f * side, oy + z * b, 1.4f);
    }

    void arrow() const
    {
        // A shaft running down and to the right, with two short strokes from its tip for the head;
        // it fills the gap between the two halves of a combined glyph.
        line (-0.2f, -0.14f, 0.1f, 0.13f, 1.6f);
        line (0.1f, 0.13f, -0.04f, 0.105f, 1.6f);
        line (0.1f, 0.13f, 0.055f, 0.0f, 1.6f);
    }

    // The rails lie at 0.46 above and below the centre, the heights at which both clipped waves
    // flatten out.
    void clipLines() const
    {
        line (-0.82f, -0.46f, 0.82f, -0.46f, 1.1f);
        line (-0.82f, 0.46f, 0.82f, 0.46f, 1.1f);
    }

    void softWave() const
    {
        juce::Path p;
        p.startNewSubPath (at (-0.78f, 0.46f));
        p.lineTo (at (-0.62f, 0.46f));
        // The control point sits where the rail and the flank would meet, which rounds the corner.
        // The flanks at -0.3 and 0.62 are those of the hard-clipped wave.
        p.quadraticTo (at (-0.3f, 0.46f), at (-0.3f, 0.14f));
        p.lineTo (at (-0.3f, -0.14f));
        p.quadraticTo (at (-0.3f, -0.46f), at (0.02f, -0.46f));
        p.lineTo (at (0.3f, -0.46f));
        p.quadraticTo (at (0.62f, -0.46f), at (0.62f, -0.14f));
        p.lineTo (at (0.62f, 0.14f));
        p.quadraticTo (at (0.62f, 0.46f), at (0.94f, 0.46f));
        p.lineTo (at (0.78f, 0.46f));
        stroke (p, 2.7f);
    }

    void peak (float u, float height, float halfWidth) const
    {
        // The base stands at 0.46 and the tip is height above it; the dot floats 0.1 over the tip.
        // A height of 0.92 puts the tip at -0.46 and the dot at -0.56.
        stroke (polyline ({ { u - halfWidth, 0.46f }, { u, 0.46f - height }, { u + halfWidth, 0.46f } }), 1.5f);
        dot (u, 0.36f - height, 0.032f, 0.95f);
    }

    void star (float u, float v, float r) const
    {
        // Outer points at distance r alternate with inner ones at 0.18 r on both axes, going round
        // from the top, which pulls the sides in to a four-pointed star.
        const auto shape = polyline ({ { u, v - r }, { u + 0.18f * r, v - 0.18f * r }, { u + r, v }, { u + 0.18f * r, v + 0.18f * r },
                                       { u, v + r }, { u - 0.18f * r, v + 0.18f * r }, { u - r, v }, { u - 0.18f * r, v - 0.18f * r } },
                                     true);
        fill (ink, [shape] (juce::Graphics& g) { g.fillPath (shape); });
    }

    // The model picks the shapes, and neither level nor colour may change which steps are issued.
    // An unknown model draws nothing.
    void draw (int model) const
    {
        switch (model)
        {
            case 0:
                reel (-0.42f, -0.22f, 0.28f);
                reel (0.42f, -0.22f, 0.28f);
                stroke (polyline ({ { -0.42f, 0.08f }, { -0.16f, 0.46f }, { 0.16f, 0.46f }, { 0.42f, 0.08f } }), 1.8f);
                break;
            case 1: tube (0.0f, 0.0f, 1.04f, 2); break;
            // The tube moves left by 0.1 and shrinks to 0.96 to leave room for the badge at the
            // upper right.
            case 2: tube (-0.1f, 0.0f, 0.96f, 1); badge (3); break;
            case 3: tube (-0.1f, 0.0f, 0.96f, 3); badge (5); break;
            case 4: transformer (0.0f, 0.0f, 1.08f); break;
            case 5:
                tube (-0.52f, -0.3f, 0.68f, 2);
                arrow();
                transformer (0.48f, 0.42f, 0.62f);
                break;
            case 6:
                reel (-0.52f, -0.44f, 0.27f);
                arrow();
                transformer (0.48f, 0.42f, 0.62f);
                break;
            case 7:
            {
                // A faint disc laid down first, so the wave lies over it.
                dot (0.0f, 0.0f, 0.42f, 0.3f);
                juce::Path sine;
                for (int k = 0; k <= 64; ++k)
                {
                    const float t = static_cast<float> (k) / 64.0f;
                    // One full period over u from -0.78 to 0.78 in 64 pieces. The minus sign makes
                    // it rise first, since v grows downward.
                    const auto pt = at (1.56f * t - 0.78f, -0.25f * std::sin (juce::MathConstants<float>::twoPi * t));
                    if (k == 0)
                        sine.startNewSubPath (pt);
                    else
                        sine.lineTo (pt);
                }
                stroke (sine, 3.2f);
                break;
            }
            case 8:
                dot (0.0f, 0.0f, 0.26f, 0.95f);
                for (int k = 0; k < 8; ++k)
                {
                    // Steps of an eighth of a turn, for a ring of eight dots round the large one.
                    const float a = juce::MathConstants<float>::pi * static_cast<float> (k) / 4.0f;
                    dot (0.58f * std::cos (a), 0.58f * std::sin (a), 0.035f, 0.95f);
                }
                break;
            case 9:
                clipLines();
                softWave();
                break;
            case 10:
                clipLines();
                stroke (polyline ({ { -0.78f, 0.46f }, { -0.3f, 0.46f }, { -0.3f, -0.46f }, { 0.62f, -0.46f }, { 0.62f, 0.46f },
                                    { 0.78f, 0.46f } }),
                        2.7f);
                break;
            case 11:
                line (-0.72f, 0.46f, 0.72f, 0.46f, 1.2f);
                peak (-0.44f, 0.52f, 0.15f);
                peak (0.02f, 0.92f, 0.19f);
                peak (0.48f, 0.7f, 0.16f);
                break;
            case 12:
                line (-0.8f, -0.42f, 0.8f, -0.42f, 1.1f);
                line (-0.8f, 0.42f, 0.8f, 0.42f, 1.1f);
                stroke (polyline ({ { -0.76f, 0.0f }, { -0.52f, -0.42f }, { -0.28f, 0.42f }, { 0.0f, -0.42f }, { 0.28f, 0.42f },
                                    { 0.52f, -0.42f }, { 0.76f, 0.0f } }),
                        2.3f);
                break;
            case 13:
                star (-0.06f, -0.02f, 0.44f);
                star (0.48f, -0.52f, 0.13f);
                star (0.56f, 0.38f, 0.09f);
                break;
            case 14:
                for (const float k : { -0.3f, 0.0f, 0.3f })
                {
                    juce::Path current;
                    current.startNewSubPath (at (-0.58f, k));
                    // Control points pulled up on the left and down on the right bend each line
                    // into a shallow S.
                    current.cubicTo (at (-0.22f, k - 0.22f), at (0.22f, k + 0.22f), at (0.58f, k));
                    stroke (current, 1.6f);
                }
                break;
            default: break;
        }
    }
};

// The caption, the glow and the glyph of a model, as steps.
void modelDisplaySteps (Steps& steps, juce::Rectangle<float> area, int model, juce::Colour colour, float level)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // An area 8 wide or less gets no steps at all, so no pieces are captured for it either.
    if (w <= 8.0f)
        return;
    // The caller's alpha is dropped; each step sets its own.
    const auto rgb = colour.withAlpha (1.0f);
    const float glow = glowOfLevel (level);
    const float m = juce::jmin (h, 13.0f);
    // The caption takes up to 13 from the bottom, and margins of 5 above and below and 10 at the
    // sides come off the rest. An area of 116 by 83 leaves 96 by 60, so s is 30 and the centre is
    // at 58, 35. Where nothing is left, s is 0 and only the caption is drawn.
    const float glyphH = juce::jmax (h - m - 10.0f, 0.0f), glyphW = juce::jmax (w - 20.0f, 0.0f);
    const float s = juce::jmin (glyphH, glyphW) * 0.5f;
    const float cx = x + 10.0f + glyphW * 0.5f, cy = y + 5.0f + glyphH * 0.5f;
    const bool known = model >= 0 && model < 15;

    if (known)
    {
        const juce::Rectangle<float> captionArea (x, y + h - m, w, m);
        steps.fill (rgb.withAlpha (static_cast<juce::uint8> (0xf2)), [=] (juce::Graphics& g) {
            g.setFont (makeUiFont (8.0f, true));
            g.drawText (modelNames[model], captionArea, juce::Justification::centred, false);
        }, true);
    }

    if (s > 0.0f)
        steps.radial (juce::ColourGradient (rgb.withAlpha (glowAlpha (glow, radialTerm)), cx, cy, rgb.withAlpha (static_cast<juce::uint8> (0)),
                                            cx + 1.2f * s, cy, true),
                      [=] (juce::Graphics& g) { g.fillEllipse (cx - 0.92f * s, cy - 0.92f * s, 1.84f * s, 1.84f * s); });

    if (known && s > 0.0f)
        Glyph { steps, rgb, rgb.withAlpha (static_cast<juce::uint8> (0xf5)), cx, cy, s, glow }.draw (model);
}

// The renderer's thickening of text in a colour (none up to half brightness), as a key.
int textWeightOf (juce::Colour colour)
{
    // A brightness of 0.8 gives 0.3 * 4096, rounded to 1229. Colours up to half brightness share
    // key 0, and so one coverage.
    return juce::roundToInt (juce::jmax (colour.getBrightness() - 0.5f, 0.0f) * 4096.0f);
}

// Keeps each filled shape's coverage, in the order drawn; text for the brightness of its colour.
struct CaptureSteps final : Steps
{
    CaptureSteps (const raster::DeviceArea& d, std::vector<ModelDisplayRaster::Piece>& p) : device (d), pieces (p) {}
    void fill (juce::Colour colour, const std::function<void (juce::Graphics&)>& shape, bool text) override
    {
        // Each fill and each radial adds exactly one piece, and ComposeSteps takes exactly one for
        // each. A change to one side must be made on the other too.
        pieces.emplace_back();
        auto& piece = pieces.back();
        if (text)
            piece.text = shape;
        else
            piece.coverage.capture (device, shape);
        juce::ignoreUnused (colour);
    }
    // Nothing is kept for a live step; the flag tells paint to put the exact glow into the frame
    // key and to compose into its own image.
    void live (const std::function<void (juce::Graphics&)>&) override { hasLive = true; }
    void radial (const juce::ColourGradient& gradient, const std::function<void (juce::Graphics&)>& shape) override
    {
        pieces.emplace_back();
        pieces.back().radial.capture (device, gradient, shape);
    }
    const raster::DeviceArea& device;
    std::vector<ModelDisplayRaster::Piece>& pieces;
    bool hasLive = false;
};

// Blends the kept coverage in this frame's colours, and draws the live steps, into the frame.
struct ComposeSteps final : Steps
{
    // Composes into `within` (pixels of `f`: the whole frame image, or the display's pixels in a
    // window, where nothing is drawn live).
    ComposeSteps (const raster::DeviceArea& d, std::vector<ModelDisplayRaster::Piece>& p, juce::Image& f, juce::Rectangle<int> w)
        : device (d), pieces (p), frame (f), within (w)
    {
    }
    juce::Image::BitmapData pixels() const
    {
        // The access lasts as long as the returned object, so callers keep it in a narrow scope
        // and let it go before anything else draws on the image.
        return { frame, within.getX(), within.getY(), within.getWidth(), within.getHeight(), juce::Image::BitmapData::readWrite };
    }
    void fill (juce::Colour colour, const std::function<void (juce::Graphics&)>&, bool) override
    {
        // Guards against reading past the end if more steps arrive than were captured.
        if (next >= pieces.size())
            return;
        auto& piece = pieces[next++];
        const raster::Coverage* coverage = &piece.coverage;
        if (piece.text)
        {
            // Captured in an opaque colour of the same brightness, so thickened as drawn.
            const int weight = textWeightOf (colour);
            // A short linear search: a piece gathers one coverage for each text brightness it has
            // met, and they last until the shapes are rebuilt.
            auto found = std::find_if (piece.byWeight.begin(), piece.byWeight.end(), [weight] (const auto& c) { return c.first == weight; });
            if (found == piece.byWeight.end())
            {
                piece.byWeight.emplace_back (weight, raster::Coverage {});
                // Adding an entry can move the others in memory, so the iterator is taken afresh,
                // and the pointer to the coverage is taken only after that.
                found = std::prev (piece.byWeight.end());
                // Opaque, so that the coverage holds the shape alone; the colour's alpha comes in
                // with the blend below.
                const auto opaque = colour.withAlpha (1.0f);
                found->second.capture (device, [&] (juce::Graphics& g) {
                    g.setColour (opaque);
                    piece.text (g);
                });
            }
            coverage = &found->second;
        }
        auto data = pixels();
        coverage->blend (data, colour);
    }
    void live (const std::function<void (juce::Graphics&)>& draw) override
    {
        // The transform below leads to pixels counted from the corner of the kept image, so it
        // holds only when the frame is that whole image and not a part of a window.
        jassert (within == frame.getBounds());
        juce::Graphics g (frame);
        g.addTransform (device.toImage());
        draw (g);
    }
    void radial (const juce::ColourGradient& gradient, const std::function<void (juce::Graphics&)>&) override
    {
        if (next >= pieces.size())
            return;
        auto data = pixels();
        // Takes this frame's gradient, whose colours may differ from those at capture; its points
        // may not.
        pieces[next++].radial.blend (data, gradient);
    }
    const raster::DeviceArea& device;
    std::vector<ModelDisplayRaster::Piece>& pieces;
    juce::Image& frame;
    juce::Rectangle<int> within;
    // Position in the pieces. It only moves forward, so a new object is needed for each frame.
    size_t next = 0;
};
} // namespace

// Draws everything anew without keeping anything. paint falls back on it when it gets no device
// area.
void drawModelDisplay (juce::Graphics& g, juce::Rectangle<float> area, int model, juce::Colour colour, float level)
{
    DirectSteps steps (g);
    modelDisplaySteps (steps, area, model, colour, level);
}

// Lets a key change only when a drawn alpha byte does: two levels close enough to round to the
// same bytes give the same key.
void addGlowBytes (raster::Key& key, float level)
{
    const float glow = glowOfLevel (level);
    for (const auto term : glowTerms)
        key << static_cast<int> (glowAlpha (glow, term));
}

// True when the model has a live step, that is, a stroke whose width moves with the level; as the
// glyphs stand, those are the models with a tube. False does not mean the picture ignores the
// level, as the glow's alphas still follow it.
bool modelDisplayFollowsLevel (int model)
{
    // Found once for every model by walking its steps at the display's size in the editor.
    struct Probe final : Steps
    {
        void fill (juce::Colour, const std::function<void (juce::Graphics&)>&, bool) override {}
        void live (const std::function<void (juce::Graphics&)>&) override { found = true; }
        void radial (const juce::ColourGradient&, const std::function<void (juce::Graphics&)>&) override {}
        bool found = false;
    };
    // Filled on the first call; the language makes that initialisation happen once even if several
    // threads arrive together.
    static const auto follows = [] {
        std::array<bool, 15> result {};
        for (int m = 0; m < 15; ++m)
        {
            Probe probe;
            // The size must leave room for a glyph, or no live step would be reached; the colour
            // and the level have no say in which steps come.
            modelDisplaySteps (probe, { 0.0f, 0.0f, 116.0f, 83.0f }, m, juce::Colours::white, 0.5f);
            result[static_cast<size_t> (m)] = probe.found;
        }
        return result;
    }();
    // The range is tested before the index is used, so a negative model gives false.
    return model >= 0 && model < 15 && follows[static_cast<size_t> (model)];
}

void ModelDisplayRaster::paint (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour background, int model, juce::Colour colour,
                                float level)
{
    const auto device = raster::deviceAreaOf (g, area);
    if (! device)
    {
        drawModelDisplay (g, area, model, colour, level);
        return;
    }

    raster::Key sk;
    // Colour and level are left out because they do not change the shapes. The theme index has to
    // be here: the badge's digit takes its colour from mapThemeColour and not from the colour
    // passed in, so the frame key alone would miss a change of theme.
    sk.addPlacement (*device) << area << background.getARGB() << model << currentThemeIndex();
    if (sk != shapeKey || ! base.isValid())
    {
        ++shapeBuilds;
        const int w = device->bounds.getWidth(), h = device->bounds.getHeight();
        // Composed in opaque ARGB, whose pixels blend four at a time, and put on the window as
        // it is (the window's pixels are ARGB: an opaque picture goes onto them as plain stores).
        base = juce::Image (juce::Image::ARGB, w, h, true);
        work = juce::Image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics bg (base);
            raster::fillOpaque (bg, background);
        }
        // CaptureSteps only appends, so pieces left from the previous shapes would shift every
        // position.
        pieces.clear();
        CaptureSteps capture (*device, pieces);
        modelDisplaySteps (capture, area, model, colour, level);
        liveSteps = capture.hasLive;
        shapeKey = sk;
        // The work image is now a blank one, so a frame key that still matches must not put it on
        // screen.
        frameValid = false;
    }

    // Keyed on what the level draws: the glow's alpha bytes, and the glow itself only where a
    // stroke's width follows it.
    raster::Key fk;
    fk << colour.getARGB();
    addGlowBytes (fk, level);
    // The filament's width moves continuously, even between two levels whose alpha bytes are
    // equal. Other models leave the raw glow out, so small changes of level cost no new frame.
    if (liveSteps)
        fk << glowOfLevel (level);
    // Same picture as last time: a repaint only has to put the kept image back.
    if (frameValid && fk == frameKey)
    {
        raster::drawAtDevicePixels (g, *device, work);
        return;
    }
    ++composes;
    // Where the window's repaint holds the whole display and nothing is drawn live, the frame is
    // composed straight into the window's pixels: the picture is opaque, so it would replace each
    // of them anyway. The work image then no longer holds the frame.
    juce::Image window;
    if (auto* renderer = dynamic_cast<WindowRenderer*> (&g.getInternalContext()); renderer != nullptr && ! liveSteps)
        window = renderer->pixelsHolding (device->bounds);
    const bool direct = window.isValid();
    windowComposes += direct ? 1 : 0;
    // The pixels to fill are the display's place within the window when composing directly, and
    // the whole of the work image otherwise.
    ComposeSteps compose (*device, pieces, direct ? window : work, direct ? device->bounds : work.getBounds());
    {
        // The scope ends this pixel access before the steps open their own. Copying the background
        // first wipes the previous frame, which the blends would otherwise build up on.
        auto pixels = compose.pixels();
        raster::copyPixels (base, pixels);
    }
    // Uses the model and area the pieces were captured with, which the shape key has just
    // confirmed.
    modelDisplaySteps (compose, area, model, colour, level);
    frameKey = fk;
    // After composing into the window, the work image is out of date, so the next paint has to
    // compose again even with an equal key.
    frameValid = ! direct;
    if (! direct)
        raster::drawAtDevicePixels (g, *device, work);
}

void drawModelChevrons (juce::Graphics& g, juce::Rectangle<float> area, int hoverHalf, juce::Colour colour)
{
    // 1 lights the upper chevron and 2 the lower; any other value means no hover and draws
    // neither.
    if (hoverHalf != 1 && hoverHalf != 2)
        return;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float cw = juce::jmin (0.2f * w, 10.0f), ch = 0.42f * cw, cx = x + w * 0.5f;
    const float d = 0.3f * juce::jmin (h, w);
    // The upper chevron sits a quarter of the way into the gap above the middle, but at least 0.9
    // ch down, so that its tip stays inside the area. At 116 by 83, cw is 10, ch 4.2 and d 24.9,
    // which gives a yu of 4.15 and a yl of about 71.
    const float yu = juce::jmax (y + (h * 0.5f - d) * 0.25f, y + 0.9f * ch);
    const float yl = y + h * 0.5f + d + 1.1f * ch;

    juce::Path up, down;
    up.startNewSubPath (cx - cw * 0.5f, yu + ch * 0.5f);
    up.lineTo (cx, yu - ch * 0.5f);
    up.lineTo (cx + cw * 0.5f, yu + ch * 0.5f);
    down.startNewSubPath (cx - cw * 0.5f, yl - ch * 0.5f);
    down.lineTo (cx, yl + ch * 0.5f);
    down.lineTo (cx + cw * 0.5f, yl - ch * 0.5f);

    const auto rgb = colour.withAlpha (1.0f);
    // Both are drawn whichever half is hovered; the one under the pointer is only stronger and a
    // little thicker.
    for (int half : { 1, 2 })
    {
        const bool lit = half == hoverHalf;
        g.setColour (rgb.withAlpha (alphaByte (lit ? 0.92f : 0.28f)));
        g.strokePath (half == 1 ? up : down,
                      juce::PathStrokeType (lit ? 1.5f : 1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace sorbel::saturatorDisplay
