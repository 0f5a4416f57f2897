/*
 * Draws the analyser's text and marker layers straight onto a frame: the zoom and range texts, the
 * crosshair with its readout, the dragged edge's tag, the pressed node's label and the zoom box.
 * Pointer state comes in through atomics loaded at the start of a draw, and a layer with nothing
 * to show returns before it touches the graphics. Positions follow from the plot rectangle or the
 * component's size. The view texts alone are kept between frames: their pixels are stamped back
 * when possible and otherwise laid out, drawn and kept again.
 */
#include "ui/analyser/FFTMeterReadouts.h"

#include "processor/ParameterIds.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{

// Opaque ARGB, one entry for each band index. drawNodeLabel turns away indices outside 0 to 4
// before it reads here, so a sixth band would need both an entry and a wider check.
constexpr juce::uint32 bandColours[5] = { 0xff7752ff, 0xff06cae7, 0xff6ccc56, 0xffdabd02, 0xfff064b1 };

struct SizeRow { int cursorW, cursorH; float cursorFont; int nodeMinW, tagW, nodeH; float nodeFont; };
// Rows run from the smallest readout to the largest, and sizes above 3 are held at the last row.
// The text boxes are fixed in pixels, so a larger font needs its height raised with it.
constexpr SizeRow sizes[4] = { { 112, 14, 8.5f, 84, 13, 14, 8.5f },
                               { 132, 17, 10.0f, 104, 17, 17, 11.0f },
                               { 168, 22, 13.0f, 132, 22, 22, 14.0f },
                               { 210, 28, 16.5f, 164, 28, 28, 17.5f } };

juce::Colour textColour() { return sorbel::themePaletteColour (13); }
// Takes what the theme makes of black and scales each channel to five sevenths, cutting off the
// fraction: a channel of 255 becomes 182. The result is opaque; callers add their own alpha.
juce::Colour panelColour()
{
    const auto c = mapThemeColour (juce::Colour (0xff000000));
    const auto scale = [] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * 0.7142857f); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()));
}
juce::Colour cyan() { return mapThemeColour (juce::Colour (0xff88ccff)); }
// Alpha as a count from 0 to 255, so 107 is about 42 percent. The cast picks JUCE's 8-bit overload
// over the one that takes a float from 0 to 1.
juce::Colour byte (juce::Colour c, int k) { return c.withAlpha (static_cast<juce::uint8> (k)); }

void drawCentredText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Rectangle<int> area)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centred, false);
}
} // namespace

juce::Rectangle<int> FFTMeterReadouts::drawViewReadouts (juce::Graphics& g, juce::Image* frame, float scale, int componentWidth, int componentHeight,
                                         sorbel::GlyphShapeCache& frameGlyphShapes)
{
    // RESET's place from the size alone: this may run on the worker, which reads no component.
    const auto plot = sorbel::plotBounds (componentWidth, componentHeight);
    const juce::Rectangle<int> r (static_cast<int> (plot.getRight()) - 60, 34, 46, 14);
    // Centres both 90 pixel boxes under RESET. With the plot's right edge at 800, RESET starts at
    // 740, its centre is 763 and the boxes run from 718 to 808, the zoom text at rows 56 to 71 and
    // the range text at 74 to 85.
    const auto cx = r.getX() + r.getWidth() / 2 - 45;
    const juce::Rectangle<int> zoomBox (cx, r.getBottom() + 8, 90, 15), rangeBox (cx, r.getBottom() + 26, 90, 11);
    const auto colour = textColour();

    // The worker's frame: the texts change only with the view, and what lies under them (the
    // backdrop, and traces only while they reach this high) mostly stays as it was.
    if (frame == nullptr)
    {
        drawCentredText (g, owner.getRangeReadoutText(), sorbel::makeUiFont (8.5f), byte (colour, 107), rangeBox);
        drawCentredText (g, owner.getZoomReadoutText(), sorbel::makeMonoFont (12.5f, true), byte (colour, 97), zoomBox);
        return {};
    }

    // The boxes' pixels with a margin for the glyphs' soft edges (a line is curtailed to its box's
    // width, and both fonts fit their boxes' heights).
    const auto area = (zoomBox.getUnion (rangeBox).expanded (3).toFloat() * scale).getSmallestIntegerContainer();
    const auto view = owner.currentView();
    // The inputs must name everything the two texts' look depends on. A new setting that changes
    // the wording, colour or place has to be added here, or an outdated stamp could be put back.
    readoutInputs.clear();
    readoutInputs.add (scale).add (componentWidth).add (componentHeight).add (colour);
    readoutInputs.add (view.fMin).add (view.fMax).add (view.dbOffset).add (view.dbSpan).add (view.rangeIndex);
    // The area is returned on a reuse too, because stamping writes the frame's pixels just as
    // drawing does.
    if (readoutStamp.apply (*frame, area, readoutInputs))
        return area;

    // The traces reach up under the texts in most frames, where the stamp cannot serve: the texts
    // then go through the off-thread renderer, laid out once and their glyphs' fills played back
    // from kept runs. `g` draws into the whole frame through the scale alone, as this does.
    sorbel::OffThreadRenderer renderer (*frame, &frameGlyphShapes);
    renderer.setTextLines (&readoutTextLines);
    juce::Graphics tg (renderer);
    tg.addTransform (juce::AffineTransform::scale (scale));
    const auto drawKept = [&tg] (const juce::String& text, const juce::Font& font, juce::Colour c, juce::Rectangle<int> box) {
        tg.setColour (c);
        tg.setFont (font);
        sorbel::drawTextKeptWherePossible (tg, text, box.toFloat(), juce::Justification::centred);
    };
    drawKept (owner.getRangeReadoutText(), sorbel::makeUiFont (8.5f), byte (colour, 107), rangeBox);
    drawKept (owner.getZoomReadoutText(), sorbel::makeMonoFont (12.5f, true), byte (colour, 97), zoomBox);
    // Kept under the same inputs that were offered to apply, and after both texts are drawn, so
    // the next frame can match them.
    readoutStamp.keep (*frame, readoutInputs);
    return area;
}

// Gives way to a drag: while an edge or a node is held, its own tag or label is shown instead. A
// negative readout size turns the cursor readout off.
void FFTMeterReadouts::drawCursorReadout (juce::Graphics& g, juce::Rectangle<float> p)
{
    const auto& pointer = owner.getPointer();
    const auto z = owner.readoutSize.load();
    if (pointer.edgeDragActive.load() || pointer.activeBand.load() != -1 || ! owner.analyserOn.load() || ! pointer.hoverReadoutVisible.load() || z < 0)
        return;
    const auto& row = sizes[std::min (z, 3)];
    const auto px = pointer.hoverX.load(), py = pointer.hoverY.load();

    g.setColour (byte (textColour(), 76));
    // Cutting the position to a whole number keeps the hairline in one column instead of smearing
    // it over two.
    g.fillRect (static_cast<float> (static_cast<int> (px)), p.getY(), 1.0f, p.getHeight());
    g.fillRect (p.getX(), static_cast<float> (static_cast<int> (py)), p.getWidth(), 1.0f);

    const auto bw = static_cast<float> (row.cursorW), bh = static_cast<float> (row.cursorH);
    auto x0 = px + 8.0f;
    // The text starts 8 to the right of the pointer and is pushed back at the plot's right edge.
    // For a plot from 0 to 800, a pointer at 790 and a box 132 wide, 798 becomes 668 and the box
    // spans 666 to 798.
    x0 = p.getX() > x0 ? p.getX() : std::min (x0, p.getRight() - bw);
    // The box sits 2 above the pointer. Near the top it stops 1 below the plot's edge, and as the
    // outer max is applied last, the top also wins in a plot too low for the box.
    const auto y = std::max (p.getY() + 1.0f, std::min (py - bh - 2.0f, p.getBottom() - bh - 2.0f));
    const juce::Rectangle<float> box (x0 - 2.0f, y, bw, bh);
    g.setColour (byte (panelColour(), 224));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (byte (cyan(), 153));
    g.drawRoundedRectangle (box, 3.0f, 0.7f);
    g.setColour (byte (textColour(), 235));
    g.setFont (sorbel::makeUiFont (row.cursorFont));
    g.drawText (owner.getCursorReadoutText(), static_cast<int> (x0 + 3.0f), static_cast<int> (y), row.cursorW - 5, row.cursorH,
                juce::Justification::centredLeft, false);

    // The small cross keeps the unrounded position and is drawn last, so it stays visible over the
    // hairlines and the box.
    g.setColour (mapThemeColour (juce::Colour (0xfff3f3f2)));
    g.fillRect (juce::Rectangle<float> (px - 3.0f, py - 0.4f, 6.0f, 0.8f));
    g.fillRect (juce::Rectangle<float> (px - 0.4f, py - 3.0f, 0.8f, 6.0f));
}

void FFTMeterReadouts::drawDragFrequencyTag (juce::Graphics& g, juce::Rectangle<float> p)
{
    const auto& pointer = owner.getPointer();
    const auto f = pointer.edgeValue.load();
    // A negative value means that no edge is being dragged; the pointer starts out at -1.
    if (f < 0.0f)
        return;
    const auto e = std::clamp (pointer.edgeX.load(), p.getX(), p.getRight());
    // The guide line begins where the tag ends, 3 + 17 = 20 below the plot's top, so a plot no
    // higher than that gets no line.
    if (p.getBottom() > p.getY() + 20.0f)
    {
        g.setColour (byte (cyan(), 115));
        g.fillRect (static_cast<float> (static_cast<int> (e)), p.getY() + 20.0f, 1.0f, p.getBottom() - p.getY() - 20.0f);
    }
    // Centres the 78 wide tag on the edge and keeps it 1 inside the plot. In a plot from 0 to 800
    // with the edge at 790, 751 is limited to 721 and the tag ends at 799.
    const auto x = p.getX() + 1.0f > e - 39.0f ? p.getX() + 1.0f : std::min (e - 39.0f, p.getRight() - 79.0f);
    const juce::Rectangle<float> box (x, p.getY() + 3.0f, 78.0f, 17.0f);
    g.setColour (byte (panelColour(), 235));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (byte (cyan(), 217));
    g.drawRoundedRectangle (box, 3.0f, 0.8f);
    drawCentredText (g, sorbel::edgeFrequencyText (f), sorbel::makeUiFont (11.0f), textColour(),
                     box.toNearestInt());
}

void FFTMeterReadouts::drawNodeLabel (juce::Graphics& g, juce::Rectangle<float> p)
{
    const auto& pointer = owner.getPointer();
    const auto b = pointer.activeBand.load();
    if (b < 0 || b > 4)
        return;
    const auto z = owner.readoutSize.load() < 0 ? 1 : std::min (owner.readoutSize.load(), 3);
    const auto& row = sizes[z];
    const juce::Font font (juce::String(), row.nodeFont, juce::Font::bold);
    const auto text = owner.getNodeLabelText (b);

    const auto w = owner.param (sorbel::bandId (sorbel::pid::stem::eqWgt, b).c_str());
    const bool midSide = owner.param (sorbel::bandId (sorbel::pid::stem::eqWmode, b).c_str()) > 0.5f;
    // The weight's sign picks the side and the mode picks the pair of letters: -30 gives L, or M
    // in mid/side mode. Below half a unit either way the band counts as centred and gets no tag.
    const bool tag = std::abs (w) >= 0.5f;
    const char* letter = w < 0.0f ? (midSide ? "M" : "L") : (midSide ? "S" : "R");
    const auto tagColour = w < 0.0f ? (midSide ? 0xff5fe0c0 : 0xff5fb8ff) : (midSide ? 0xffc79ef2 : 0xffff8fa8);

    // The text may widen the label beyond the row's minimum; the extra 14 leaves about 7 on each
    // side of the centred text.
    const auto lw = std::max (row.nodeMinW, static_cast<int> (std::ceil (font.getStringWidthFloat (text))) + 14);
    const auto tw = tag ? row.tagW : 0;
    const auto width = static_cast<float> (tw + lw), height = static_cast<float> (row.nodeH);
    // frequencyToX is given the plot's width, so the plot's left edge is added. A band outside the
    // zoomed view has its guide line pinned to the nearer plot edge.
    const auto bx = std::clamp (p.getX() + owner.frequencyToX (owner.param (sorbel::bandId (sorbel::pid::stem::eqFreq, b).c_str()), p.getWidth()),
                                p.getX(), p.getRight());
    const auto x = p.getX() + 1.0f > bx - width / 2.0f ? p.getX() + 1.0f : std::min (bx - width / 2.0f, p.getRight() - width - 1.0f);
    const auto y = p.getY() + 3.0f;
    const auto k = mapThemeColour (juce::Colour (bandColours[b]));

    g.setColour (byte (k, 115));
    g.fillRect (static_cast<float> (static_cast<int> (bx)), y + height, 1.0f, p.getBottom() - (y + height));
    g.setColour (byte (panelColour(), 235));
    g.fillRoundedRectangle (x, y, width, height, 3.0f);
    g.setColour (byte (k, 217));
    g.drawRoundedRectangle (x, y, width, height, 3.0f, 0.8f);
    if (tag)
    {
        g.setColour (byte (mapThemeColour (juce::Colour (tagColour)), 242));
        g.fillRoundedRectangle (x + 2.0f, y + 2.0f, static_cast<float> (tw) - 4.0f, height - 4.0f, 2.0f);
        drawCentredText (g, letter, sorbel::makeUiFont (row.nodeFont - 1.0f),
                         byte (juce::Colours::black, 217), { static_cast<int> (x) + 2, static_cast<int> (y), tw - 4, row.nodeH });
    }
    // The text is centred in the part right of the tag; without a tag, tw is 0 and it has the
    // whole label.
    drawCentredText (g, text, font, textColour(), { tw + static_cast<int> (x), static_cast<int> (y), lw, row.nodeH });
}

void FFTMeterReadouts::drawBoxZoomRect (juce::Graphics& g)
{
    const auto& pointer = owner.getPointer();
    const juce::Rectangle<float> r (pointer.boxX.load(), pointer.boxY.load(), pointer.boxW.load(), pointer.boxH.load());
    // Written as negated comparisons so that a NaN size is turned away as well as an empty one.
    if (! pointer.boxZoomDragging.load() || ! (r.getWidth() > 0.0f) || ! (r.getHeight() > 0.0f))
        return;
    g.setColour (byte (textColour(), 20));
    g.fillRect (r);
    g.setColour (byte (textColour(), 217));
    g.drawRect (r, 1.0f);
}
} // namespace sorbel
