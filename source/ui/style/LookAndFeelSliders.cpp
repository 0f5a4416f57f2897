// Linear sliders, rotary knobs, labels, the slider text box and the alert windows' text fields.
#include "ui/style/MasteringLookAndFeel.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/TextHelpers.h"
#include "ui/style/ThemeColours.h"

#include <cmath>


namespace sorbel
{
namespace
{
// Passes a literal ARGB value through the same mapThemeColour step that the sliders' own colours
// take below, so fixed and configurable colours change together.
juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }

constexpr juce::uint32 trackColour = 0xFF151820;
// In radians. An arc shorter than this is skipped; at a radius of 20 it would be about a quarter
// of a pixel long.
constexpr float arcEpsilon = 0.012f;

// The fallback is returned when the property is absent. A stored value of another type goes
// through juce::var's conversion to double.
double numberProperty (const juce::Component& c, const char* name, double fallback)
{
    return static_cast<double> (c.getProperties().getWithDefault (name, fallback));
}

// A disabled slider gets a fixed grey whatever its own colour is. The enabled colour keeps the
// alpha it was given, so callers that need a solid stroke set the alpha to 1 themselves.
juce::Colour fillColourOf (juce::Slider& slider)
{
    if (! slider.isEnabled())
        return mapped (0xFF565B66);

    return mapThemeColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
}

// A disabled slider's dot takes the grey of its fill. When enabled, a fill colour with alpha below
// 0.05 would leave the dot invisible, so the theme's text colour stands in for it.
juce::Colour thumbColourOf (juce::Slider& slider, juce::Colour fill)
{
    if (! slider.isEnabled())
        return fill;

    const auto colour = mapThemeColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    return colour.getFloatAlpha() < 0.05f ? themeTextColour() : colour;
}

void drawThumbDot (juce::Graphics& g, juce::Colour colour, float x, float y)
{
    g.setColour (colour);
    g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
}

// The 1.8 px track is centred on cy. fillHorizontal uses the same offset, height and corner
// radius, so a change to one must be made in the other or the fill no longer covers the track
// exactly.
void drawHorizontalTrack (juce::Graphics& g, float x, float cy, float width)
{
    const juce::Rectangle<float> track (x, cy - 0.9f, width, 1.8f);
    g.setColour (mapped (trackColour));
    g.fillRoundedRectangle (track, 1.5f);
    g.setColour (themeOutlineColour().withAlpha (0.6f));
    g.drawRoundedRectangle (track, 1.5f, 0.6f);
}

// Callers check that there is something to fill before they call, so length is expected to be
// positive. The alpha is forced to 1 to keep the track from showing through.
void fillHorizontal (juce::Graphics& g, juce::Colour fill, float from, float length, float cy)
{
    g.setColour (fill.withAlpha (1.0f));
    g.fillRoundedRectangle ({ from, cy - 0.9f, length, 1.8f }, 1.5f);
}

// Angles run clockwise from twelve o'clock, as in juce::Path's arcs, hence sine for x and a
// subtracted cosine for y, which grows downward. Angle 0 gives (cx, cy - r) and pi/2 gives (cx +
// r, cy).
juce::Point<float> pointAt (float cx, float cy, float r, float angle)
{
    return { cx + r * std::sin (angle), cy - r * std::cos (angle) };
}

// Accepts the two angles in either order, because a centre-based value arc may run left or right
// of its origin. Butt caps end the stroke exactly at the angles.
void strokeArc (juce::Graphics& g, float cx, float cy, float r, float a, float b, float width)
{
    juce::Path arc;
    arc.addArc (cx - r, cy - r, 2.0f * r, 2.0f * r, std::min (a, b), std::max (a, b), true);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

// The value is an angle between start and end, not a 0..1 position. The track goes down first,
// then the value arc, then the dot, so each covers the one before; the dot is drawn even when the
// arc is too short to show.
void drawKnobArcs (juce::Graphics& g, float cx, float cy, float r, float start, float value, float end,
                   juce::Colour fill, bool enabled)
{
    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, start, end, true);
    // The cast to uint8 picks the 0..255 overload of withAlpha; 0xD9 is 217, about 0.85. A float
    // argument would be read on a 0..1 scale instead.
    g.setColour (enabled ? mapped (0xFF3A3E48).withAlpha (static_cast<juce::uint8> (0xD9)) : mapped (0xFF23262D));
    g.strokePath (track, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    const auto opaque = fill.withAlpha (1.0f);
    if (std::abs (value - start) > arcEpsilon)
    {
        // Pieces rather than one long arc keep the stroke even at every zoom.
        g.setColour (opaque);
        // Piece n ends at the fraction where piece n + 1 begins, so the butt-capped pieces meet,
        // and the last one ends at 22/22, which is the value itself. The offsets are signed, so a
        // value below start works too.
        for (int n = 0; n < 22; ++n)
            strokeArc (g, cx, cy, r, start + (value - start) * static_cast<float> (n) / 22.0f,
                       start + (value - start) * static_cast<float> (n + 1) / 22.0f, 1.9f);
    }

    const auto dot = pointAt (cx, cy, r, value);
    g.setColour (opaque);
    g.fillEllipse (dot.x - 2.1f, dot.y - 2.1f, 4.2f, 4.2f);
}

// Draws the optional text inside the knob; no text means nothing is drawn.
void drawCentreLabel (juce::Graphics& g, juce::Slider& slider, float cx, float cy, float r)
{
    const auto text = slider.getProperties().getWithDefault ("centerLabel", juce::String()).toString();
    if (text.isEmpty())
        return;

    const bool big = isStyleSet (slider, "bigCenterLabel");
    // The size follows the radius down to a floor. At r = 20 the big style gives max(11, 12) = 12,
    // the small one max(8, 8.5) = 8.5 and the default max(8.4, 10) = 10. The big style wins if
    // both are set.
    const auto k = big ? std::max (r * 0.55f, 12.0f)
                       : isStyleSet (slider, "smallCenterLabel") ? std::max (r * 0.4f, 8.5f) : std::max (r * 0.42f, 10.0f);
    const auto font = makeUiFont (k, true);
    g.setColour (mapped (0xFF8A8E94).withAlpha (slider.isEnabled() ? 0.96f : 0.48f));

    if (big)
    {
        drawCapCentredText (g, text, { juce::roundToInt (cx - r), juce::roundToInt (cy - r), juce::roundToInt (2.0f * r), juce::roundToInt (2.0f * r) }, font);
    }
    else
    {
        g.setFont (font);
        // The box is 1.3 times the font size tall and centred on cy. The final false turns off the
        // ellipsis for text that is too wide.
        g.drawText (text, juce::Rectangle<float> (cx - r, cy - k * 0.65f, 2.0f * r, k * 1.3f), juce::Justification::centred, false);
    }
}
} // namespace

// The three slider positions are pixel coordinates in the same space as x and y, not slider
// values. Each style handled here has its own branch; any other style, such as a bar, returns
// without painting.
void MasteringLookAndFeel::drawLinearSlider (juce::Graphics& g, int xi, int yi, int widthi, int heighti, float sliderPos,
                                             float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                             juce::Slider& slider)
{
    const auto x = static_cast<float> (xi), y = static_cast<float> (yi);
    const auto width = static_cast<float> (widthi), height = static_cast<float> (heighti);
    const auto fill = fillColourOf (slider);
    const auto thumb = thumbColourOf (slider, fill);

    if (style == juce::Slider::LinearHorizontal)
    {
        const auto cy = y + height / 2.0f;
        drawHorizontalTrack (g, x, cy, width);

        // The style flags are tested in order, so cutSide wins over fillRight, and fillRight over
        // bipolar. Without a flag the fill runs from the left end to the thumb.
        if (isStyleSet (slider, "cutSide"))
        {
            // The filled span comes from two fractions of the width and not from the thumb. With x
            // = 10, width = 200, passLo = 0.25 and passHi = 1, it starts at 60 and is 150 long.
            // The defaults fill the whole track, and an empty or reversed span draws nothing.
            const auto lo = static_cast<float> (numberProperty (slider, "passLo", 0.0));
            const auto hi = static_cast<float> (numberProperty (slider, "passHi", 1.0));
            if (hi > lo)
                fillHorizontal (g, fill, x + lo * width, (hi - lo) * width, cy);
        }
        else if (isStyleSet (slider, "fillRight"))
        {
            // Fills from the thumb to the right end: on a track from 0 to 100 with the thumb at
            // 70, the fill covers 70 to 100.
            if (x + width - sliderPos > 0.0f)
                fillHorizontal (g, fill, sliderPos, x + width - sliderPos, cy);
        }
        else if (isStyleSet (slider, "bipolar"))
        {
            // The fill grows from the centre toward the thumb on either side. With the centre at
            // 50 and the thumb at 30, it starts at 30 and is 20 long. The centre tick is drawn
            // first so the fill and the dot lie over it.
            const auto c = x + width / 2.0f;
            g.setColour (themeOutlineColour().withAlpha (0.55f));
            g.fillRect (c - 0.6f, cy - 5.0f, 1.2f, 10.0f);
            const auto from = std::min (sliderPos, c), to = std::max (sliderPos, c);
            if (to - from > 0.5f)
                fillHorizontal (g, fill, from, to - from, cy);
        }
        else if (sliderPos - x > 0.0f)
        {
            fillHorizontal (g, fill, x, sliderPos - x, cy);
        }

        drawThumbDot (g, thumb, sliderPos, cy);
        return;
    }

    if (style == juce::Slider::TwoValueHorizontal)
    {
        const auto cy = y + height / 2.0f;
        drawHorizontalTrack (g, x, cy, width);
        // The dots follow the fill so that they cover its ends. When both values coincide there is
        // no fill and the maximum's dot lies on top.
        if (maxSliderPos > minSliderPos)
            fillHorizontal (g, fill, minSliderPos, maxSliderPos - minSliderPos, cy);
        drawThumbDot (g, thumb, minSliderPos, cy);
        drawThumbDot (g, thumb, maxSliderPos, cy);
        return;
    }

    if (style == juce::Slider::TwoValueVertical)
    {
        const auto cx = x + width / 2.0f;
        const juce::Rectangle<float> track (cx - 0.9f, y, 1.8f, height);
        g.setColour (mapped (trackColour));
        g.fillRoundedRectangle (track, 1.5f);
        g.setColour (themeOutlineColour().withAlpha (0.6f));
        g.drawRoundedRectangle (track, 1.5f, 0.6f);
        // Pixel y grows downward, so the minimum has the larger coordinate. A minimum at 80 and a
        // maximum at 20 give a bar that starts at 20 and is 60 tall.
        if (minSliderPos > maxSliderPos)
        {
            g.setColour (fill);
            g.fillRoundedRectangle ({ cx - 0.9f, maxSliderPos, 1.8f, minSliderPos - maxSliderPos }, 1.5f);
        }
        drawThumbDot (g, thumb, cx, minSliderPos);
        drawThumbDot (g, thumb, cx, maxSliderPos);
        return;
    }

    if (style != juce::Slider::LinearVertical)
        return;

    const auto cx = x + width / 2.0f;
    const auto p = sliderPos;

    // The alpha of the background colour chooses between two vertical faders: anything but fully
    // transparent gives the grooved one here, and zero falls through to the trim fader below. The
    // colour itself is not painted.
    if (slider.findColour (juce::Slider::backgroundColourId).getAlpha() != 0)
    {
        const juce::Rectangle<float> groove (cx - 1.75f, y, 3.5f, height);
        g.setColour (mapped (trackColour));
        g.fillRoundedRectangle (groove, 1.5f);
        g.setColour (themeOutlineColour().withAlpha (0.55f));
        g.drawRoundedRectangle (groove, 1.5f, 0.6f);

        // The level is filled from the cap down to the bottom: with y = 0, height = 100 and p =
        // 30, it covers 30 to 100. The cap is drawn afterwards and hides the fill's upper edge.
        if (y + height - p > 0.0f)
        {
            g.setColour (fill.withAlpha (0.75f));
            g.fillRoundedRectangle ({ cx - 1.75f, p, 3.5f, y + height - p }, 1.5f);
        }

        const juce::Rectangle<float> cap (cx - 9.0f, p - 4.0f, 18.0f, 8.0f);
        g.setColour (mapped (0xFF141820));
        g.fillRoundedRectangle (cap, 2.0f);
        g.setColour (themeOutlineColour());
        g.drawRoundedRectangle (cap, 2.0f, 0.8f);

        g.setColour (themeDimTextColour());
        // Three grip lines, with their top edges at p - 2.2, p and p + 2.2, all within the 8 px
        // cap.
        for (int k = -1; k <= 1; ++k)
            g.fillRect (cx - 4.0f, p + static_cast<float> (k) * 2.2f, 8.0f, 0.7f);
        return;
    }

    // The trim fader: a light cap, and an arrow toward the cap once the trim is not neutral.
    const auto v = slider.getValue();
    const auto white = mapped (0xFFF3F3F2);
    g.setColour (white.withAlpha (0.18f));
    g.fillRoundedRectangle ({ cx - 1.2f, y, 2.4f, height }, 1.0f);

    // The cap takes the component's width less 6 px, and the dark plate behind it sticks out 1 px
    // on each side. A width of 24 gives a cap of 18 on a plate of 20.
    const auto cw = width - 6.0f;
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle ({ cx - cw / 2.0f - 1.0f, p - 2.75f, cw + 2.0f, 5.5f }, 2.2f);
    g.setColour (white.withAlpha (0.96f));
    g.fillRoundedRectangle ({ cx - cw / 2.0f, p - 2.25f, cw, 4.5f }, 2.0f);

    // Tested on the slider's value, not on pixels, so values strictly between -0.05 and 0.05 count
    // as neutral and show no arrow.
    if (std::abs (v) >= 0.05)
    {
        // The sign decides which side of the cap the arrow sits on, with its tip toward the cap.
        // With p = 50, a positive value puts the tip at 57.25 and the base at 69.25, below the
        // cap; a negative one mirrors that to 42.75 and 30.75.
        const auto sign = v > 0.0 ? 1.0f : -1.0f;
        juce::Path arrow;
        arrow.addTriangle (cx, p + sign * 7.25f, cx - 10.5f, p + sign * 19.25f, cx + 10.5f, p + sign * 19.25f);
        g.setColour (white.withAlpha (0.6f));
        g.fillPath (arrow);
        g.setColour (themeOutlineColour().withAlpha (0.55f));
        g.strokePath (arrow, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// Position is the 0..1 proportion of travel, turned into the angle theta. The optional gaugeScale
// pulls theta toward the middle angle to give phi, and the stretch between the two is drawn in a
// fainter overshoot colour.
void MasteringLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                             float start, float end, juce::Slider& slider)
{
    const auto cx = static_cast<float> (x) + static_cast<float> (width) / 2.0f;
    const auto cy = static_cast<float> (y) + static_cast<float> (height) / 2.0f;
    // The 2.5 px margin leaves room for the dot, whose radius is 2.1, so it stays inside the
    // component at every angle. A 40 by 50 area gives r = 17.5.
    const auto r = static_cast<float> (std::min (width, height)) / 2.0f - 2.5f;
    const auto theta = start + position * (end - start);
    const auto mu = start + (end - start) / 2.0f;
    const auto s = static_cast<float> (numberProperty (slider, "gaugeScale", 1.0));
    // With start = -2.4, end = 2.4 and position = 1, theta is 2.4 and mu is 0; a scale of 0.5
    // gives phi = 1.2, so the overshoot covers 1.2 to 2.4. At the default scale of 1, phi equals
    // theta apart from rounding, which is why the tests below compare with 0.999.
    const auto phi = mu + (theta - mu) * s;
    const auto fill = fillColourOf (slider);
    const bool enabled = slider.isEnabled();
    const auto overshoot = fill.interpolatedWith (themeDimTextColour(), 0.55f).withAlpha (0.5f);

    if (isStyleSet (slider, "bipolarArc"))
    {
        g.setColour (enabled ? mapped (0xFF3A3E48).withAlpha (0.85f) : mapped (0xFF23262D));
        strokeArc (g, cx, cy, r, start, end, 1.2f);

        if (std::abs (phi - mu) > arcEpsilon)
        {
            // The gradient runs from a faint colour at the middle angle to the full fill at phi.
            // The epsilon test above keeps its two end points apart.
            if (isStyleSet (slider, "weightArcGrad"))
                g.setGradientFill (juce::ColourGradient (fill.withAlpha (0.22f), pointAt (cx, cy, r, mu),
                                                         fill, pointAt (cx, cy, r, phi), false));
            else
                g.setColour (fill.withAlpha (1.0f));
            strokeArc (g, cx, cy, r, mu, phi, 1.9f);
        }

        if (s < 0.999f && std::abs (theta - phi) > arcEpsilon)
        {
            g.setColour (overshoot);
            strokeArc (g, cx, cy, r, theta, phi, 1.9f);
        }

        // In this style the dot marks the unscaled angle theta, at the far end of any overshoot.
        const auto dot = pointAt (cx, cy, r, theta);
        g.setColour (fill.withAlpha (1.0f));
        g.fillEllipse (dot.x - 2.1f, dot.y - 2.1f, 4.2f, 4.2f);
    }
    else if (s < 0.999f && enabled)
    {
        // Here the dot sits at the scaled angle phi, since drawKnobArcs puts it at the value it
        // receives, and the overshoot continues from there to theta. A disabled knob takes the
        // last branch instead, with the plain angle and no overshoot.
        drawKnobArcs (g, cx, cy, r, start, phi, end, fill, true);
        if (std::abs (theta - phi) > arcEpsilon)
        {
            g.setColour (overshoot);
            strokeArc (g, cx, cy, r, theta, phi, 1.9f);
        }
    }
    else
    {
        drawKnobArcs (g, cx, cy, r, start, theta, end, fill, enabled);
    }

    drawCentreLabel (g, slider, cx, cy, r);
}

// The slider takes ownership of the returned label. It has to be an HzEditLabel for the editor
// text to be replaced in editorShown. Colours are copied from the slider now, so later changes to
// them need a new text box.
juce::Label* MasteringLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new HzEditLabel();
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar || slider.getSliderStyle() == juce::Slider::LinearBarVertical;

    label->setJustificationType (juce::Justification::centred);
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::Label::backgroundColourId,
                      bar ? juce::Colours::transparentBlack : slider.findColour (juce::Slider::textBoxBackgroundColourId));
    label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    label->setColour (juce::TextEditor::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    // withAlpha replaces the alpha rather than scaling it, so even a transparent box colour gives
    // a visible editor: the transparentBlack set in applyTheme becomes solid black, or 70 per cent
    // black for the bar styles.
    label->setColour (juce::TextEditor::backgroundColourId,
                      slider.findColour (juce::Slider::textBoxBackgroundColourId).withAlpha (bar ? 0.7f : 1.0f));
    label->setColour (juce::TextEditor::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    label->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    return label;
}

// For a slider marked hzEdit, editing starts from text formatted from the slider's value instead
// of the label's displayed text. Labels whose direct parent is not a slider keep the standard
// behaviour.
void HzEditLabel::editorShown (juce::TextEditor* textEditor)
{
    juce::Label::editorShown (textEditor);

    auto* slider = dynamic_cast<juce::Slider*> (getParentComponent());
    if (textEditor == nullptr || slider == nullptr || ! isStyleSet (*slider, "hzEdit"))
        return;

    // The false argument suppresses change notifications, so filling the editor does not count as
    // typing. Selecting comes after the text is set, so that the first key replaces all of the new
    // text.
    textEditor->setText (formatHzEditText (slider->getValue()), false);
    textEditor->selectAll();
}

// Paints the text and the optional plate; the label's background and outline colours are not read
// here. During editing nothing is painted, or the old text would show behind the editor.
void MasteringLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (label.isBeingEdited())
        return;

    auto colour = mapThemeColour (label.findColour (juce::Label::textColourId, false));
    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    const auto font = getLabelFont (label);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    if (isStyleSet (label, "platedCaption") && label.getText().isNotEmpty())
    {
        // A caption that sits over the meters' bright bars gets the dark plate of the buttons
        // beside it, as wide as its text: light text straight on a lit bar cannot be read.
        const auto textWidth = std::ceil (font.getStringWidthFloat (label.getText())) + 6.0f;
        // The plate is the rounded-up text width plus 6 px, limited to the label: text 40.2 wide
        // gives 47, but a label of 30 keeps it at 30.
        const auto plate = label.getLocalBounds().toFloat().withSizeKeepingCentre (
            std::min (textWidth, static_cast<float> (label.getWidth())), static_cast<float> (label.getHeight()));
        g.setColour (mapped (0xFF16191F).withAlpha (0.85f));
        g.fillRoundedRectangle (plate, 3.0f);
    }
    g.setColour (colour);
    g.setFont (font);
    // Allows as many lines as fit in the height, and at least one. A height of 30 with a font
    // height of 11 gives 2 lines; a height of 8 would give 0 and is raised to 1.
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      std::max (1, static_cast<int> (std::floor (static_cast<float> (area.getHeight()) / font.getHeight()))),
                      label.getMinimumHorizontalScale());
}

namespace
{
// Looks through all ancestors, not just the direct parent. The background and outline overrides
// below both rely on it, so a field gets either both custom parts or both stock ones.
bool insideAlertWindow (const juce::Component& c)
{
    return c.findParentComponentOfClass<juce::AlertWindow>() != nullptr;
}
} // namespace

void MasteringLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    if (! insideAlertWindow (textEditor))
    {
        juce::LookAndFeel_V4::fillTextEditorBackground (g, width, height, textEditor);
        return;
    }

    g.setColour (mapped (0xFF0B0D11));
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 3.0f);
}

void MasteringLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    if (! insideAlertWindow (textEditor))
    {
        juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, textEditor);
        return;
    }

    // The outline brightens while the field or one of its children has the keyboard focus.
    g.setColour (mapped (0xFFF3F3F2).withAlpha (textEditor.hasKeyboardFocus (true) ? 0.55f : 0.3f));
    // The 0.6 px inset keeps the 1 px stroke, half of which falls outside the rectangle, from
    // being clipped at the edges. The size is held at zero or more for a field narrower than 1.2
    // px.
    g.drawRoundedRectangle (0.6f, 0.6f, std::max (static_cast<float> (width) - 1.2f, 0.0f),
                            std::max (static_cast<float> (height) - 1.2f, 0.0f), 3.0f, 1.0f);
}
} // namespace sorbel
