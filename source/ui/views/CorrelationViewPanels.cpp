// The image view's position and width panels, the band overlay across them and the drawing
// functions the three panels share. Render thread (or the message thread when the view renders
// there), under the state lock.

#include "ui/views/CorrelationView.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "platform/CpuFeatures.h"
#include "ui/style/Fonts.h"
#include "ui/style/FpsProbe.h"
#include "ui/raster/ImageStretch.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/raster/PositionTrailPixels.h"
#include "ui/style/TextHelpers.h"
#include "ui/style/ThemeColours.h"
#include "ui/raster/WidthMapPixels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif


namespace sorbel
{
namespace
{
// The height of the frequency axis in natural logs: a frequency sits at ln (hz / 5) / lnSpan of
// the plot's height. 1000 Hz gives 5.298 / 9.170, about 0.58. setBandEdgeFromY inverts this with
// 9600, which is 48000 / 5, so the two must change together.
constexpr float lnSpan = 9.169518377455928f; // ln (48000 / 5)
constexpr int numRows = ImageAnalysis::numRows;
constexpr int trailColumns = ImageAnalysis::trailColumns;

juce::Colour palette (int column, float alpha)
{
    return sorbel::themePaletteColour (column).withAlpha (alpha);
}

// The plot inside a panel: 4 px margins, a 12 px caption band, 11 px of labels below.
juce::Rectangle<float> plotAreaOf (juce::Rectangle<float> panel)
{
    // A panel 100 px high leaves 92 inside the margins, then 12 for the caption and 11 for the
    // labels, so the plot is 69 high and starts 16 below the panel's top. In a panel 15 px high
    // the caption takes the 7 that are left and the plot's height is 0; the minimums keep it from
    // going negative.
    const float I = std::max (panel.getHeight() - 8.0f, 0.0f);
    const float caption = std::min (I, 12.0f);
    const float ph = I - caption - std::min (I - caption, 11.0f);
    return { panel.getX() + 4.0f, panel.getY() + 4.0f + caption, std::max (panel.getWidth() - 8.0f, 0.0f), ph };
}

float frequencyY (juce::Rectangle<float> plot, double hz)
{
    // 5 Hz lands on the bottom edge and 48000 Hz on the top. The frequency must be above zero for
    // the log to be finite, so the callers clamp it or skip low values first.
    return plot.getBottom() - static_cast<float> (std::log (hz / 5.0)) / lnSpan * plot.getHeight();
}

float clamp01 (float v)
{
    return std::clamp (v, 0.0f, 1.0f);
}

#if defined(__x86_64__) || defined(__i386__)
// The position trail's decay, eight cells at a time: the four-cell pass, lane for lane (a NaN
// counts as moved). Returns the first cell left; sets `moved` when a cell changed.
__attribute__ ((target ("avx"))) size_t decayTrailAvx (float* cells, size_t count, float decay, bool& moved) noexcept
{
    // These are AVX instructions, so the caller has to ask processorHasAvx before it comes here.
    auto changed = _mm256_setzero_ps();
    const auto factor = _mm256_set1_ps (decay);
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const auto was = _mm256_loadu_ps (cells + i);
        const auto now = _mm256_mul_ps (was, factor);
        // The unordered not-equal compare is true for a NaN lane, and the OR gathers the lanes of
        // all blocks so that the flag is read once after the loop.
        changed = _mm256_or_ps (changed, _mm256_cmp_ps (now, was, _CMP_NEQ_UQ));
        _mm256_storeu_ps (cells + i, now);
    }
    // ORed with the value passed in, so movement found earlier in the frame is kept. Up to seven
    // cells are left over for the caller's narrower loops.
    moved = moved || _mm256_movemask_ps (changed) != 0;
    return i;
}

// A trail row's blur from column `c` up to `end` (no tap clamped there), eight columns at a time,
// each adding its five taps in order, a product then a sum. Returns the first column left.
__attribute__ ((target ("avx"))) int blurTrailRowAvx (const float* row, const float* taps, float* out, int c, int end) noexcept
{
    // A block reads from row[c - 2] to row[c + 9], so c must start at 2 or more and end at least
    // two columns before the row's end.
    for (; c + 8 <= end; c += 8)
    {
        auto v = _mm256_setzero_ps();
        for (int i = -2; i <= 2; ++i)
            v = _mm256_add_ps (v, _mm256_mul_ps (_mm256_set1_ps (taps[i + 2]), _mm256_loadu_ps (row + c + i)));
        // The output must not be the row itself: the next block still reads two unblurred columns
        // from this one.
        _mm256_storeu_ps (out + c, v);
    }
    return c;
}
#endif

// A panel's on/off switch: its size, and how far its left edge sits from the panel's right edge.
constexpr float switchWidth = 34.0f, switchHeight = 13.0f, switchFromRight = 38.0f;
// The glow around a switch is an image placed at whole pixels this far before the switch and this
// much larger than it.
constexpr float glowMargin = 16.0f, glowGrowth = 33.0f;

// A soft glow around a small rounded rectangle, drawn from images this thread keeps.
void drawPillGlow (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour)
{
    // In theme 0 the glow is more saturated than the switch: 0.4 becomes 0.72, and anything from
    // about 0.56 up reaches 1.
    if (sorbel::currentThemeIndex() == 0)
        colour = colour.withSaturation (std::min (1.0f, colour.getSaturation() * 1.8f));
    // One map per thread, so no lock is needed for the lookup or the insertion.
    thread_local std::map<std::uint64_t, juce::Image> cache;
    // The fraction of a pixel in eighths: 0.5 gives 4 and 0.97 rounds up to 8, so the value runs
    // from 0 to 8 and fits the byte it gets in the key.
    const auto subX = juce::roundToInt ((area.getX() - std::floor (area.getX())) * 8.0f);
    const auto subY = juce::roundToInt ((area.getY() - std::floor (area.getY())) * 8.0f);
    // From the low bits up: the y fraction, the x fraction, the 32-bit colour, then the rounded
    // width. Height and corner are not in the key, so calls that share a colour, width and
    // fraction must share those too; drawImageOnOffPill passes constants for both.
    const auto key = (static_cast<std::uint64_t> (colour.getARGB()) << 16) | static_cast<std::uint64_t> (subX << 8 | subY)
                     | (static_cast<std::uint64_t> (juce::roundToInt (area.getWidth())) << 48);
    auto found = cache.find (key);
    if (found == cache.end())
    {
        // Emptied before the new image goes in, so the entry about to be used is not the one
        // thrown away. This bounds the map when colours or sizes keep changing.
        if (cache.size() > 64)
            cache.clear();
        juce::Path path;
        path.addRoundedRectangle (static_cast<float> (subX) / 8.0f + glowMargin, static_cast<float> (subY) / 8.0f + glowMargin,
                                  area.getWidth(), area.getHeight(), corner);
        // A switch of 34 by 13 gets an image of 67 by 46: 16 px before it and 17 after, the extra
        // one taking up the fraction of a pixel.
        juce::Image image (juce::Image::ARGB, static_cast<int> (std::ceil (area.getWidth()) + glowGrowth),
                           static_cast<int> (std::ceil (area.getHeight()) + glowGrowth), true, juce::SoftwareImageType());
        {
            juce::Graphics ig (image);
            // A tight shadow at about half opacity and a wide one at about 0.18. The wider radius,
            // 11, stays inside the 16 px margin, so the glow is not cut off at the image's edge.
            juce::DropShadow (colour.withAlpha (static_cast<juce::uint8> (0x80)), 5, {}).drawForPath (ig, path);
            juce::DropShadow (colour.withAlpha (static_cast<juce::uint8> (0x2e)), 11, {}).drawForPath (ig, path);
        }
        found = cache.emplace (key, image).first;
    }
    // Images are drawn with the context's current opacity, which an earlier colour may have
    // lowered.
    g.setOpacity (1.0f);
    // The fraction is already in the image, so the translation uses whole logical pixels and the
    // shape still lands where the area says.
    sorbel::drawImageWithTransform (g, found->second,
                                juce::AffineTransform::translation (std::floor (area.getX()) - glowMargin, std::floor (area.getY()) - glowMargin));
}
} // namespace

//==================================================================================================
// Shared drawing functions

juce::String CorrelationView::positionReadoutText (float balance)
{
    // Rounded to whole percent before the test: -0.25 reads L25, while -0.004 rounds to 0 and
    // reads C instead of L0.
    const int n = juce::roundToInt (std::abs (balance) * 100.0f);
    return n < 1 ? juce::String ("C") : juce::String (balance < 0.0f ? "L" : "R") + juce::String (n);
}

juce::String CorrelationView::widthReadoutText (float width)
{
    return juce::String (juce::roundToInt (width * 100.0f)) + "%";
}

void CorrelationView::drawImagePanelFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption)
{
    g.setColour (mapThemeColour (juce::Colour (0xff05070b)));
    g.fillRect (area);
    g.setFont (sorbel::makeUiFont (8.0f));
    g.setColour (mapThemeColour (juce::Colour (0xff8a94a0)));
    // The caption ends 13 px below the panel's top at the latest, above the plot, which plotAreaOf
    // starts at 16 px in a panel of normal height.
    const juce::Rectangle<float> box (area.getX() + 5.0f, area.getY() + 2.0f, std::max (area.getWidth() - 10.0f, 0.0f),
                                      std::min (std::max (area.getHeight() - 4.0f, 0.0f), 11.0f));
    g.drawText (caption, box.toNearestInt(), juce::Justification::centredLeft, false);
}

// Works out the three decade lines with the mapping of frequencyY, then picks one of two drawing
// orders by how close the lines are. The slot selects the set of kept labels, so the two panels do
// not share one.
void CorrelationView::drawImageFrequencyGrid (juce::Graphics& g, juce::Rectangle<float> area, int slot)
{
    g.setFont (sorbel::makeUiFont (7.0f));
    constexpr double decades[3] = { 100.0, 1000.0, 10000.0 };
    std::array<float, 3> ys {};
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = area.getY() + area.getHeight() - area.getHeight() * static_cast<float> (std::log (decades[i] / 5.0)) / lnSpan;
    const auto drawLine = [&] (size_t i) {
        if (area.getWidth() > 0.0f)
        {
            g.setColour (mapThemeColour (juce::Colour (0xfff3f3f2)).withAlpha (static_cast<juce::uint8> (13)));
            // Cutting y to a whole number keeps the line one pixel row high; a fractional y would
            // spread it over two fainter rows.
            g.fillRect (area.getX(), static_cast<float> (static_cast<int> (ys[i])), area.getWidth(), 1.0f);
        }
    };
    const auto labelColour = sorbel::themePaletteColour (sorbel::dimTextColumn).withAlpha (static_cast<juce::uint8> (102));
    const auto drawLabel = [&] (size_t i) {
        const double f = decades[i];
        const juce::String label = f >= 1000.0 ? juce::String (static_cast<int> (f / 1000.0)) + "k" : juce::String (static_cast<int> (f));
        // The box starts 5 above the line and is 9 high, so the text straddles its line.
        g.drawText (label, juce::Rectangle<int> (static_cast<int> (area.getX()) + 1, static_cast<int> (ys[i]) - 5, 22, 9),
                    juce::Justification::centredLeft, false);
    };
    // Each label lies over its own line. With the lines far enough apart that no label's glyphs
    // reach another line (a label is 9 units tall round its line), the lines go first and the
    // three labels after them, in one colour, as a stamp kept from frame to frame: every pixel gets
    // the same blends in the same order as line, label, line, label.
    const bool apart = static_cast<int> (ys[0]) - static_cast<int> (ys[1]) >= 16 && static_cast<int> (ys[1]) - static_cast<int> (ys[2]) >= 16;
    // A decade takes about 0.251 of the height, so 16 px between lines needs a plot of roughly 64
    // px. In a lower plot a label could touch a neighbour's line, and the order of the blends
    // would then show.
    if (! apart)
    {
        for (size_t i = 0; i < ys.size(); ++i)
        {
            drawLine (i);
            g.setColour (labelColour);
            drawLabel (i);
        }
        return;
    }
    for (size_t i = 0; i < ys.size(); ++i)
        drawLine (i);
    g.setColour (labelColour);
    sorbel::fillKeptWherePossible (g, labelStamps[static_cast<size_t> (slot)][frequencyLabels],
                                   { area.getX(), area.getY(), area.getWidth(), area.getHeight() }, [&] {
                                       for (size_t i = 0; i < ys.size(); ++i)
                                           drawLabel (i);
                                   });
}

// Draws the switch and also records its rectangle in renderAreas for the mouse code.
// drawPanelPlate must therefore restore that rectangle itself whenever it reuses kept pixels and
// this method does not run.
void CorrelationView::drawImageOnOffPill (juce::Graphics& g, juce::Rectangle<float> area, int slot)
{
    // The left edge is 38 px before the panel's right edge and the switch is 34 wide, which leaves
    // 4 px. drawPanelPlate works out the glow's reach from the same constants and the same 1 px
    // offset.
    const juce::Rectangle<float> pill (area.getRight() - switchFromRight, area.getY() + 1.0f, switchWidth, switchHeight);
    renderAreas.panelSwitches[static_cast<size_t> (slot)] = pill;
    const bool on = panelEnabled[static_cast<size_t> (slot)].load();
    if (on)
    {
        const auto lit = mapThemeColour (juce::Colour (0xffc9c4a9));
        drawPillGlow (g, pill, 2.5f, lit);
        g.setColour (lit);
        g.fillRoundedRectangle (pill, 2.5f);
        g.setColour (sorbel::themePaletteColour (sorbel::windowColumn));
    }
    else
    {
        g.setColour (palette (sorbel::plateColumn, 128.0f / 255.0f));
        g.fillRoundedRectangle (pill, 2.5f);
        g.setColour (palette (sorbel::outlineColumn, 166.0f / 255.0f));
        // Inset by half a pixel with a size one less than switchWidth and switchHeight, so the
        // stroke runs along the outer pixels' centres. The literals 33 and 12 must follow those
        // constants.
        g.drawRoundedRectangle ({ pill.getX() + 0.5f, pill.getY() + 0.5f, 33.0f, 12.0f }, 2.5f, 0.8f);
        g.setColour (mapThemeColour (juce::Colour (0xff8a94a0)));
    }
    g.setFont (sorbel::makeUiFont (9.5f));
    g.drawText (on ? "ON" : "OFF", pill, juce::Justification::centred, false);
}

void CorrelationView::drawImagePanelReadout (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text)
{
    g.setFont (sorbel::makeMonoFont (9.0f, true));
    g.setColour (mapThemeColour (juce::Colour (0xffe5e7ea)).withAlpha (static_cast<juce::uint8> (235)));
    // Spans from 86 to 42 px before the right edge, ending 4 px short of the switch. The
    // right-aligned text grows away from it.
    g.drawText (text, juce::Rectangle<float> (area.getRight() - 86.0f, area.getY() + 1.0f, 44.0f, 13.0f),
                juce::Justification::centredRight, false);
}

void CorrelationView::drawOptionButton (juce::Graphics& g, juce::Rectangle<float> panel, const juce::String& label, bool raised,
                                        juce::Rectangle<float>& area)
{
    // The button's rectangle goes back through the reference so that the caller can publish it for
    // hit tests. A panel 300 wide at x 0 puts it from 112 to 188.
    area = { panel.getX() + panel.getWidth() / 2.0f - 38.0f, panel.getY() + 1.0f, 76.0f, 13.0f };
    g.setColour (palette (sorbel::plateColumn, raised ? 0.6f : 0.48f));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (mapThemeColour (juce::Colour (0xffb8bec8)).withAlpha (0.38f));
    // One short vertical mark 3.5 px in from either end, as 72.5 is 76 - 3.5. The label's box
    // starts at 9 px to clear them.
    for (const float dx : { 3.5f, 72.5f })
        g.drawLine (area.getX() + dx, area.getY() + 3.25f, area.getX() + dx, area.getY() + 9.75f, 1.05f);
    g.setFont (sorbel::makeUiFont (9.5f));
    g.setColour (mapThemeColour (juce::Colour (0xfff3f3f2)));
    g.drawFittedText (label, juce::Rectangle<float> (area.getX() + 9.0f, area.getY(), 58.0f, 13.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.7f);
}

void CorrelationView::drawPositionLabels (juce::Graphics& g, juce::Rectangle<float> plot, int slot)
{
    g.setFont (sorbel::makeUiFont (7.5f, true));
    const float y = plot.getBottom() + 1.0f;
    auto& stamps = labelStamps[static_cast<size_t> (slot)];
    const std::initializer_list<float> place { plot.getX(), plot.getRight(), plot.getCentreX(), y };
    const auto side = mapThemeColour (juce::Colour (0xfff3f3f2)).withAlpha (0.7f);
    g.setColour (side);
    // The side letters and the centre letter have different colours, so they are two stamps. The
    // list carries the plot values from which the letters' places follow.
    sorbel::fillKeptWherePossible (g, stamps[sideLabels], place, [&] {
        g.drawText ("L", juce::Rectangle<float> (plot.getX(), y, 16.0f, 10.0f), juce::Justification::centredLeft, false);
        g.drawText ("R", juce::Rectangle<float> (plot.getRight() - 16.0f, y, 16.0f, 10.0f), juce::Justification::centredRight, false);
    });
    g.setColour (palette (sorbel::dimTextColumn, 0.6f));
    sorbel::fillKeptWherePossible (g, stamps[centreLabel], place, [&] {
        g.drawText ("C", juce::Rectangle<float> (plot.getCentreX() - 8.0f, y, 16.0f, 10.0f), juce::Justification::centred, false);
    });
}

// Reuses a panel's background, captions and buttons from an earlier frame when the result would be
// the same pixels. It copies the pixels before and after a full drawing, and puts the second copy
// back later if the first still matches what lies there.
void CorrelationView::drawPanelPlate (juce::Graphics& g, juce::Rectangle<float> area, int slot, int setting)
{
    auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    // Reading pixels back needs this renderer, so any other context draws directly. A translucent
    // plate does too, because whatever lies under it would show through and the covered area could
    // not be left out of the comparison.
    if (renderer == nullptr || ! mapThemeColour (juce::Colour (0xff05070b)).isOpaque())
    {
        paintPanelPlate (g, area, slot, setting);
        return;
    }
    // The pixels the drawing reaches: the plate and its switch's glow, and those the opaque plate
    // covers whole, which it sets whatever lay there. The glow is an image placed at whole logical
    // pixels glowMargin before the switch, glowGrowth larger than it (drawPillGlow), which spills
    // past the plate over the gap and the next panel's margin: its reach is that image's place and
    // one pixel more, and no further, so that the next panel's plot (whose first column changes
    // from frame to frame) stays outside it.
    const auto device = renderer->getDeviceTransform();
    // Rounds outward, so a pixel that is touched in part counts as reached.
    const auto pixelsOf = [&device] (juce::Rectangle<float> logical, float margin) {
        return logical.expanded (margin).transformedBy (device).getSmallestIntegerContainer();
    };
    const juce::Rectangle<float> glow (std::floor (area.getRight() - switchFromRight) - glowMargin, std::floor (area.getY() + 1.0f) - glowMargin,
                                       switchWidth + glowGrowth, switchHeight + glowGrowth);
    const auto reach = pixelsOf (area, 1.0f).getUnion (pixelsOf (glow, 1.0f)).getIntersection (renderer->getImageBounds());
    const auto corners = area.transformedBy (device);
    // Rounds inward, the opposite of the reach: an edge pixel covered in part still shows what was
    // below it. With edges at 10.3 and 90.6 the covered columns run from 11 up to 90, and the ones
    // at 10 and 90 are compared.
    const auto covered = juce::Rectangle<int>::leftTopRightBottom (
        static_cast<int> (std::ceil (corners.getX())), static_cast<int> (std::ceil (corners.getY())),
        static_cast<int> (std::floor (corners.getRight())), static_cast<int> (std::floor (corners.getBottom())));
    const auto s = static_cast<size_t> (slot);
    // Holds what decides the plate's picture: place, switch state, setting, theme and device
    // transform. Anything new that paintPanelPlate depends on has to be added, or old pixels would
    // be put back after it changes.
    const std::array<float, 14> key { area.getX(), area.getY(), area.getWidth(), area.getHeight(), panelEnabled[s].load() ? 1.0f : 0.0f,
                                      static_cast<float> (setting), static_cast<float> (sorbel::currentThemeIndex()), device.mat00,
                                      device.mat01, device.mat02, device.mat10, device.mat11, device.mat12 };
    // Where the clip leaves out part of what the plate reaches (a partial frame stops at the
    // goniometer panel, and the width panel's glow reaches past it), the plate is drawn as it is
    // and the kept pixels are left for the next whole frame.
    if (! renderer->clipHolds (reach))
    {
        paintPanelPlate (g, area, slot, setting);
        return;
    }
    auto& kept = keptPlates[s];
    // The cheap comparisons come first, then the pixels round the covered area, and the write
    // last, so nothing is written unless the rest agreed. If any step fails, the plate is drawn in
    // full below.
    if (kept.valid && kept.key == key && kept.reach == reach && kept.covered == covered
        && renderer->devicePixelsEqualAround (kept.under, reach, covered) && renderer->putDevicePixels (kept.drawn, reach))
    {
        keptPlateUses.fetch_add (1);
        // The drawing code did not run, so the hit areas it would have recorded are restored from
        // the kept copy; without this the switch or trail button could not be clicked on reused
        // frames.
        renderAreas.panelSwitches[s] = kept.areas.panelSwitches[s];
        if (slot == 0)
            renderAreas.trailButton = kept.areas.trailButton;
        return;
    }
    // The pixels underneath must be copied before the plate is painted over them. If either copy
    // fails, valid stays false and the next frame simply draws again.
    kept.valid = renderer->copyDevicePixels (reach, kept.under);
    paintPanelPlate (g, area, slot, setting);
    kept.valid = kept.valid && renderer->copyDevicePixels (reach, kept.drawn);
    kept.key = key;
    kept.reach = reach;
    kept.covered = covered;
    kept.areas.panelSwitches[s] = renderAreas.panelSwitches[s];
    kept.areas.trailButton = renderAreas.trailButton;
}

void CorrelationView::paintPanelPlate (juce::Graphics& g, juce::Rectangle<float> area, int slot, int setting)
{
    if (slot == 0)
    {
        static const char* const trailLabels[3] = { "TRAIL OFF", "TRAIL MED", "TRAIL MAX" };
        drawImagePanelFrame (g, area, "POSITION / FREQ");
        drawImageOnOffPill (g, area, 0);
        // The clamp keeps the label index within the three texts whatever the setting holds, and a
        // setting above 0 gives the button its stronger fill.
        drawOptionButton (g, area, trailLabels[std::clamp (setting, 0, 2)], setting > 0, renderAreas.trailButton);
        return;
    }
    drawImagePanelFrame (g, area, "WIDTH  L/R x FREQ");
    drawImageOnOffPill (g, area, 1);
}

//==================================================================================================
// POSITION / FREQ

void CorrelationView::paintPositionPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    const int trail = trailSetting.load();
    drawPanelPlate (g, area, 0, trail);

    // Tested after the plate is drawn, so a panel that is off still shows the switch that turns it
    // on again.
    if (! panelEnabled[0].load() || area.getWidth() <= 0.0f)
    {
        positionPlotArea = {};
        return;
    }

    drawImagePanelReadout (g, area, positionReadoutText (analysis->balanceReadout));

    const auto plot = plotAreaOf (area);
    positionPlotArea = plot;
    drawImageFrequencyGrid (g, plot, 0);
    const float px = plot.getX(), pw = plot.getWidth(), ph = plot.getHeight(), bottom = plot.getBottom();

    const auto guide = mapThemeColour (juce::Colour (0xfff3f3f2));
    g.setColour (guide.withAlpha (0.07f));
    g.fillRect (static_cast<float> (static_cast<int> (px + 0.25f * pw)), plot.getY(), 1.0f, ph);
    g.fillRect (static_cast<float> (static_cast<int> (px + 0.75f * pw)), plot.getY(), 1.0f, ph);
    g.setColour (guide.withAlpha (0.22f));
    g.fillRect (static_cast<float> (static_cast<int> (px + 0.5f * pw)), plot.getY(), 1.0f, ph);

    // Rows by tab: centroid, level and colour.
    const int tab = selectedTab.load();
    const auto& cur = analysis->display[ImageAnalysis::current];
    const auto& org = analysis->display[ImageAnalysis::original];
    std::array<float, numRows> centroid {}, level {};
    std::array<juce::Colour, numRows> colour;
    bool stateMoved = false; // the centroids or the trail moved: the next frame may draw differently
    for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
    {
        const float delta = analysis->widthDelta[r];
        float c = cur.displayCentroid[r], lv = cur.displayLevel[r];
        auto col = modeColours[0];
        switch (tab)
        {
            case allTab:
                // The blend is full at a delta of 1/7, about 0.14; a delta of 0.05 moves the
                // colour 35% of the way. Within 0.004 of zero the plain colour stays, so tiny
                // differences do not tint the curve.
                if (wideAmountActive && delta > 0.004f)
                    col = modeColours[0].interpolatedWith (modeColours[2], std::min (7.0f * delta, 1.0f));
                else if (monoFadeActive && delta < -0.004f)
                    col = modeColours[0].interpolatedWith (modeColours[3], std::min (-7.0f * delta, 1.0f));
                break;
            case originalTab: c = org.displayCentroid[r]; lv = org.displayLevel[r]; col = modeColours[1]; break;
            // Keeps rows whose width grew: a delta of 0.05 keeps 45% of the level, and zero or
            // less removes the row. The case below does the same for rows that shrank.
            case wingTab: lv *= clamp01 (9.0f * delta); col = modeColours[2]; break;
            case monoFadeTab: lv *= clamp01 (-9.0f * delta); col = modeColours[3]; break;
            default: break;
        }
        c = clamp01 (c);

        // Loud rows follow within a few frames, quiet rows slowly.
        auto& s0 = analysis->smoothedCentroid[r];
        const float was = s0;
        // A negative stored value means there is no position yet, so the row starts at its target
        // and does not sweep in from outside the plot.
        const float start = s0 < 0.0f ? c : s0;
        // The follow factor runs from 0.06 at a level of 0.004 or less to 0.40 at 0.064 or more; a
        // level of 0.034 gives k = 0.5 and a factor of 0.145.
        const float k = clamp01 ((lv - 0.004f) / 0.06f);
        s0 = start + (c - start) * (0.06f + 0.34f * k * k);
        stateMoved = stateMoved || s0 != was;
        centroid[r] = s0;
        level[r] = lv;
        colour[r] = col;
    }
    // A 1-2-1 blur across neighbouring rows, run twice on the local array.
    // analysis->smoothedCentroid is left alone, so the blur does not build up from frame to frame.
    // The copy lets each row read unblurred neighbours, and the first and last rows keep their
    // values.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto previous = centroid;
        for (size_t r = 1; r + 1 < static_cast<size_t> (numRows); ++r)
            centroid[r] = 0.25f * previous[r - 1] + 0.5f * previous[r] + 0.25f * previous[r + 1];
    }

    std::array<float, numRows> weight {};
    for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
    {
        // A smooth step from 0 to 1 over the levels 0.004 to 0.094, so rows fade in with no hard
        // threshold. A level of 0.049 gives 0.5.
        const float t = clamp01 ((level[r] - 0.004f) / 0.09f);
        weight[r] = t * t * (3.0f - 2.0f * t);
    }

    if (trail >= 1)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        // Applied once per painted frame: a cell halves in about 46 frames at setting 2 and in
        // about 15 at setting 1, so the time it lasts depends on the frame rate.
        const float decay = trail == 2 ? 0.985f : 0.955f;
        {
            auto* cells = analysis->positionTrail.data();
            const size_t count = analysis->positionTrail.size();
            size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
            // The widest pass runs first and hands its index on; the four-cell and single-cell
            // loops continue from it, so no cell is decayed twice.
            if (sorbel::processorHasAvx())
                i = decayTrailAvx (cells, count, decay, stateMoved);
#endif
#if defined(__SSE2__)
            // Four cells at a time, each the same product; a lane moved where the product differs
            // from what it held (a NaN counts as moved, as it does one at a time).
            auto moved = _mm_setzero_ps();
            const auto factor = _mm_set1_ps (decay);
            for (; i + 4 <= count; i += 4)
            {
                const auto was = _mm_loadu_ps (cells + i);
                const auto now = _mm_mul_ps (was, factor);
                moved = _mm_or_ps (moved, _mm_cmpneq_ps (now, was));
                _mm_storeu_ps (cells + i, now);
            }
            stateMoved = stateMoved || _mm_movemask_ps (moved) != 0;
#endif
            for (; i < count; ++i)
            {
                const float was = cells[i];
                cells[i] *= decay;
                // A cell at zero stays equal to itself, so an empty trail does not report
                // movement.
                stateMoved = stateMoved || cells[i] != was;
            }
        }

        for (int r = 0; r < numRows; ++r)
        {
            const auto ri = static_cast<size_t> (r);
            const float now = centroid[ri] * 159.0f;
            float prev = analysis->trailLastColumn[ri];
            // Stored before the quiet-row test, so a row that becomes loud again starts from its
            // position one frame ago and draws no streak from where it was last loud.
            analysis->trailLastColumn[ri] = now;
            stateMoved = stateMoved || prev != now;
            if (weight[ri] <= 0.02f)
                continue;
            // A negative column means the row has no earlier position, so the span shrinks to the
            // present one.
            if (prev < 0.0f)
                prev = now;
            const int lo = std::clamp (static_cast<int> (std::floor (std::min (now, prev))), 0, trailColumns - 1);
            const int hi = std::clamp (static_cast<int> (std::ceil (std::max (now, prev))), 0, trailColumns - 1);
            // The same total is shared over the columns crossed, so a fast move is fainter per
            // column but leaves no gaps. Going from 40.2 to 43.6 covers columns 40 to 44 and adds
            // 0.06 times the weight to each.
            const float add = 0.3f * weight[ri] / static_cast<float> (hi - lo + 1);
            auto* row = analysis->positionTrail.data() + ri * trailColumns;
            for (int c = lo; c <= hi; ++c)
            {
                const float was = row[c];
                row[c] += add;
                stateMoved = stateMoved || row[c] != was;
            }
        }

        // The taps add up to 1, so the blur spreads a row without making it brighter. At the ends
        // the clamp repeats the outermost column.
        static constexpr float blur[5] = { 0.1f, 0.22f, 0.36f, 0.22f, 0.1f };
        const auto blurAt = [] (const float* row, int c) {
            float v = 0.0f;
            for (int i = -2; i <= 2; ++i)
                v += blur[i + 2] * row[std::clamp (c + i, 0, trailColumns - 1)];
            return v;
        };
        for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
        {
            const auto* row = analysis->positionTrail.data() + r * trailColumns;
            // Written to a second buffer: blurring the trail in place would spread it further with
            // each frame.
            auto* out = analysis->blurredTrail.data() + r * trailColumns;
            int c = 0;
            for (; c < 2; ++c)
                out[c] = blurAt (row, c);
#if defined(__x86_64__) || defined(__i386__)
            if (sorbel::processorHasAvx())
                c = blurTrailRowAvx (row, blur, out, c, trailColumns - 2);
#endif
#if defined(__SSE2__)
            // Away from the ends no tap is clamped: four columns at a time, each adding its taps in
            // the same order, a product then a sum.
            for (; c + 4 <= trailColumns - 2; c += 4)
            {
                auto v = _mm_setzero_ps();
                for (int i = -2; i <= 2; ++i)
                    v = _mm_add_ps (v, _mm_mul_ps (_mm_set1_ps (blur[i + 2]), _mm_loadu_ps (row + c + i)));
                _mm_storeu_ps (out + c, v);
            }
#endif
            // Finishes what the wide loops left, including the last two columns, whose taps need
            // the clamp.
            for (; c < trailColumns; ++c)
                out[c] = blurAt (row, c);
        }

        const auto high = modeColours[0].brighter (0.45f);
        const auto low = modeColours[0].withMultipliedBrightness (0.16f).withMultipliedSaturation (0.85f);
        {
            // The block ends the bitmap access before the image is drawn below. The cast to
            // PixelARGB needs trailImage to be an ARGB image.
            juce::Image::BitmapData pixels (trailImage, juce::Image::BitmapData::writeOnly);
            for (int r = 0; r < numRows; ++r)
            {
                const auto* row = analysis->blurredTrail.data() + static_cast<size_t> (r) * trailColumns;
                // Image lines run downwards while rows run up in frequency, so row 0 goes to the
                // bottom line.
                auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (numRows - 1 - r));
                sorbel::fillPositionTrailRow (row, trailColumns, low, high, line);
            }
        }
        // With an empty clip just the drawing is skipped; the trail has already advanced, so later
        // frames carry on correctly.
        if (! g.getClipBounds().isEmpty())
            sorbel::drawImageStretched (g, trailImage, plot);
        logFpsProbe ("POS heat", juce::Time::getMillisecondCounterHiRes() - t0);
    }
    if (stateMoved)
        still.renderMovedState = true;

    // Halo: the curve of every row that counts, twice, shifted 0.7 px either way.
    juce::Path halo;
    bool open = false;
    for (int r = 0; r < numRows; ++r)
    {
        const auto ri = static_cast<size_t> (r);
        if (weight[ri] <= 0.02f)
        {
            // A quiet row breaks the path, and the next loud one starts a new piece, so the halo
            // does not bridge the gap.
            open = false;
            continue;
        }
        const juce::Point<float> p (px + pw * centroid[ri], bottom - static_cast<float> (r) / 287.0f * ph);
        if (open)
            halo.lineTo (p);
        else
            halo.startNewSubPath (p);
        open = true;
    }
    g.setColour (modeColours[0].withAlpha (0.16f));
    const juce::PathStrokeType stroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    for (const float dx : { -0.7f, 0.7f })
        g.strokePath (halo, stroke, juce::AffineTransform::translation (dx, 0.0f));

    bool previousDrawn = false;
    juce::Point<float> previous;
    for (int r = 0; r < numRows; ++r)
    {
        const auto ri = static_cast<size_t> (r);
        // At full weight a level of 0.5 gives an alpha of 0.695. Levels above about 1.05 would
        // pass 1, hence the limit where the colour is set.
        const float a = weight[ri] * (level[ri] * 0.55f + 0.42f);
        const juce::Point<float> p (px + pw * centroid[ri], bottom - static_cast<float> (r) / 287.0f * ph);
        if (a <= 0.004f)
        {
            previousDrawn = false;
            continue;
        }
        g.setColour (colour[ri].withAlpha (std::min (a, 1.0f)));
        // Each segment takes the colour of its upper row. The first row after a gap has nothing to
        // join to and gets a single dot, so a lone row is still visible.
        if (previousDrawn)
        {
            // What Graphics::drawLine fills, without a path each row where the renderer can.
            sorbel::fillLineSegment (g, { previous, p }, 1.0f, rowLine);
        }
        else
            g.fillRect (p.x - 0.5f, p.y - 0.5f, 1.0f, 1.0f);
        previous = p;
        previousDrawn = true;
    }

    drawPositionLabels (g, plot, 0);
}

//==================================================================================================
// WIDTH  L/R x FREQ

void CorrelationView::paintWidthPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    static const char* const dlyLabels[3] = { "DLY OFF", "DLY MED", "DLY MAX" };

    // The setting is passed as 0 because the delay button is not part of this plate: it is drawn
    // at the end of the method, so changing it does not invalidate the kept pixels.
    drawPanelPlate (g, area, 1, 0);
    if (! panelEnabled[1].load() || area.getWidth() <= 0.0f)
    {
        widthPlotArea = {};
        return;
    }

    drawImagePanelReadout (g, area, widthReadoutText (analysis->widthReadout));
    const auto plot = plotAreaOf (area);
    widthPlotArea = plot;

    sorbel::fillWidthMap (widthImage, analysis->widthMapSource(),
                      { selectedTab.load(), wideAmountActive, monoFadeActive, modeColours, mapThemeColour (juce::Colour (0xff05070b)) });

    if (! g.getClipBounds().isEmpty())
    {
        // The saved state keeps the high resampling quality from reaching the drawing that
        // follows.
        const juce::Graphics::ScopedSaveState save (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        sorbel::drawImageStretched (g, widthImage, plot);
    }

    drawImageFrequencyGrid (g, plot, 1);
    const auto guide = mapThemeColour (juce::Colour (0xfff3f3f2));
    g.setColour (guide.withAlpha (0.09f));
    g.fillRect (static_cast<float> (static_cast<int> (plot.getX() + 0.25f * plot.getWidth())), plot.getY(), 1.0f, plot.getHeight());
    g.fillRect (static_cast<float> (static_cast<int> (plot.getX() + 0.75f * plot.getWidth())), plot.getY(), 1.0f, plot.getHeight());
    g.setColour (guide.withAlpha (0.2f));
    g.fillRect (static_cast<float> (static_cast<int> (plot.getX() + 0.5f * plot.getWidth())), plot.getY(), 1.0f, plot.getHeight());
    drawPositionLabels (g, plot, 1);

    drawPartialMarkers (g, plot);
    drawOptionButton (g, area, dlyLabels[std::clamp (dlySetting.load(), 0, 2)], dlySetting.load() > 0, renderAreas.dlyButton);
}

// Draws a fading bar from one side of the plot for each partial that is strong enough, its length
// following level, side gain and amount, and its colour following its relation to the lowest
// strong partial.
void CorrelationView::drawPartialMarkers (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto partialMode = processor->getWideReadout().partialMode.load();
    // Noted before the early return, so that a mode of 0, which draws nothing, is recorded as
    // well.
    if (recordingReads)
        noteRead (RenderRead::partialMode, nullptr, 0.0f, static_cast<float> (partialMode));
    if (partialMode == 0 || parameterValue (pid::wideBypass) >= 0.5f || parameterValue (pid::wideAmtEn) <= 0.5f
        || parameterValue (pid::widePartialAdd) <= 0.015f || processor->isChainOff())
        return;

    PartialSet set;
    if (! processor->readWidePartials (set) || set.count <= 0)
        return;
    notePartials (set);

    const float amount = parameterValue (pid::widePartialAdd);
    // The tiny start value keeps the division by top valid when every level is zero.
    float top = 1e-9f;
    for (int i = 0; i < set.count; ++i)
        top = std::max (top, set.entries[static_cast<size_t> (i)].level);
    float f0 = 0.0f;
    for (int i = 0; i < set.count; ++i)
    {
        const auto& e = set.entries[static_cast<size_t> (i)];
        // Takes the lowest frequency above 12% of the strongest level. With 50 Hz at 0.05, 110 Hz
        // at 0.5 and 220 Hz at 1.0 the result is 110, as the first is too weak. It stays 0 when
        // none qualifies.
        if (e.frequencyHz >= 5.0f && e.level > 0.12f * top && (f0 <= 0.0f || e.frequencyHz < f0))
            f0 = e.frequencyHz;
    }

    const auto odd = mapThemeColour (juce::Colour (0xffe6ce34));
    const auto even = mapThemeColour (juce::Colour (0xfff0e280));
    const auto other = mapThemeColour (juce::Colour (0xffb2a03c));
    for (int i = 0; i < set.count; ++i)
    {
        const auto& e = set.entries[static_cast<size_t> (i)];
        if (e.frequencyHz < 5.0f || e.frequencyHz > 48000.0f || e.level <= 0.0f)
            continue;
        const float gs = processor->getWideSideGainAt (e.frequencyHz);
        if (recordingReads)
            noteRead (RenderRead::sideGain, nullptr, e.frequencyHz, gs);
        if (gs <= 0.03f)
            continue;
        const float rel = e.level / top;
        // At most 0.8 of half the plot before the gains. In a plot 200 wide, the strongest partial
        // with a side gain of 0.5 and an amount of 0.8 gets 0.8 * 100 * 0.5 * 0.8 = 32 px.
        const float length = (0.6f * rel + 0.2f) * (plot.getWidth() / 2.0f) * gs * amount;
        if (length < 2.5f)
            continue;
        const bool fromLeft = e.sign > 0.0f;
        const float edge = fromLeft ? plot.getX() + 1.0f : plot.getRight() - 1.0f;
        const float tip = fromLeft ? edge + length : edge - length;
        const float barLeft = std::min (edge, tip), barWidth = std::abs (tip - edge);
        if (barWidth < 2.0f)
            continue;
        const float y = frequencyY (plot, e.frequencyHz);
        auto colour = other;
        if (f0 > 0.0f)
        {
            const float ratio = e.frequencyHz / f0;
            const int n = juce::roundToInt (ratio);
            // The tolerance grows with the multiple. With 110 Hz as the base, 335 Hz gives a ratio
            // of 3.045, within 0.24 of 3, and takes the odd colour.
            if (n >= 1 && std::abs (ratio - static_cast<float> (n)) < 0.08f * static_cast<float> (n))
                colour = (n % 2 == 1) ? odd : even;
        }
        const float a = 0.5f * rel + 0.45f;
        // A slightly taller black bar goes under the coloured one, so it stands out from the map.
        // Both fade from the plot's edge to nothing at the tip.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f * a), edge, y, juce::Colours::black.withAlpha (0.0f), tip, y, false));
        g.fillRect (barLeft, y - 1.6f, barWidth, 3.2f);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (a), edge, y, colour.withAlpha (0.0f), tip, y, false));
        g.fillRect (barLeft, y - 1.0f, barWidth, 2.0f);
    }
}

//==================================================================================================
// The band overlay

void CorrelationView::drawBandOverlay (juce::Graphics& g, const char* lowId, const char* highId, const char* enableId,
                                       juce::Colour colour, bool mono, const char* gateId)
{
    if (parameterValue (gateId) < 0.5f)
        return;
    if (mono && static_cast<int> (parameterValue (pid::wideMfMode)) == 2)
        return;
    if (parameterValue (enableId) < 0.5f)
        return;
    const float lo = parameterValue (lowId, 5.0f), hi = parameterValue (highId, 48000.0f);
    // A band that spans nearly the whole axis is not drawn. Its handles are not created either, so
    // there is nothing to grab until an edge is moved by other means; 5 to 40000 Hz is skipped, 20
    // to 40000 Hz is drawn.
    if (lo <= 5.5f && hi >= 39000.0f)
        return;

    // Both plot areas are set while the panels are painted, so the overlay has to come after them
    // in a frame.
    const float left = positionPlotArea.getX(), right = widthPlotArea.getRight();
    const float gapCentre = (positionPlotArea.getRight() + widthPlotArea.getX()) / 2.0f;
    const float loY = frequencyY (widthPlotArea, std::clamp (std::max (lo, 5.0f), 5.0f, 48000.0f));
    const float hiY = frequencyY (widthPlotArea, std::clamp (std::min (hi, 48000.0f), 5.0f, 48000.0f));
    g.setColour (colour.withAlpha (static_cast<juce::uint8> (15)));
    // The minimum and the absolute height keep the rectangle valid when the low edge lies above
    // the high one.
    g.fillRect (left, std::min (loY, hiY), right - left, std::abs (loY - hiY));

    drawBandHandle (g, lowId, colour, left, right, gapCentre);
    drawBandHandle (g, highId, colour, left, right, gapCentre);
}

void CorrelationView::drawBandHandle (juce::Graphics& g, const char* parameterId, juce::Colour colour, float left, float right,
                                      float gapCentre)
{
    const auto& plot = widthPlotArea;
    const float v = parameterValue (parameterId, 5.0f);
    const float y = std::clamp (frequencyY (plot, std::clamp (v, 5.0f, 48000.0f)), plot.getY(), plot.getBottom());

    g.setColour (colour.withAlpha (static_cast<juce::uint8> (76)));
    g.fillRect (left, static_cast<float> (static_cast<int> (y)), right - left, 1.0f);

    const juce::Rectangle<float> handle (gapCentre - 5.5f, y - 2.5f, 11.0f, 5.0f);
    g.setColour (colour.withAlpha (static_cast<juce::uint8> (242)));
    g.fillRoundedRectangle (handle, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (89)));
    g.drawRoundedRectangle (handle, 2.0f, 0.6f);

    // The grab area reaches 6 px beyond the visible handle on every side. The plot goes with it
    // because mouseDown copies it for the drag.
    renderHandles.push_back ({ parameterId, { gapCentre - 11.5f, y - 8.5f, 23.0f, 17.0f }, plot });

    // Keeps the 11 px label inside the plot: with a top of 20 and a height of 200, ly stays
    // between 20 and 209. The inner maximum keeps the limits in order in a plot lower than the
    // label, as std::clamp requires.
    const float ly = std::clamp (y - 5.5f, plot.getY(), std::max (plot.getY(), plot.getY() + plot.getHeight() - 11.0f));
    const juce::Rectangle<float> box (gapCentre + 11.0f, ly, 36.0f, 11.0f);
    g.setColour (mapThemeColour (juce::Colour (0xff000000)).withAlpha (static_cast<juce::uint8> (184)));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (colour.withAlpha (static_cast<juce::uint8> (247)));
    g.setFont (sorbel::makeMonoFont (8.0f));
    g.drawText (sorbel::formatFrequency (v), box, juce::Justification::centred, false);
}

// Turns the pointer's height into a frequency, the inverse of frequencyY. mouseDown must have set
// draggedParameter and dragGeometry first; an empty plot is refused because its height is a
// divisor.
void CorrelationView::setBandEdgeFromY (float y)
{
    if (draggedParameter == nullptr || dragGeometry.getWidth() <= 0.0f || dragGeometry.getHeight() <= 0.0f)
        return;
    // A pointer above or below the plot is held at its edge, so the drag can leave the plot and
    // the frequency stays within 5 to 48000 Hz.
    const float t = clamp01 ((dragGeometry.getBottom() - y) / dragGeometry.getHeight());
    // Halfway up gives 5 * sqrt (9600), about 490 Hz.
    const float f = static_cast<float> (5.0 * std::pow (9600.0, static_cast<double> (t)));
    const auto& range = draggedParameter->getNormalisableRange();
    draggedParameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (f)));
}
} // namespace sorbel
