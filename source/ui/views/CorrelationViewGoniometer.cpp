// The image view's goniometer panel: the side/mid scatter with its fading trail, the correlation
// meter and the option groups around the circle. Render thread, under the state lock.

#include "ui/views/CorrelationView.h"

#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>


namespace sorbel
{
namespace
{
// Runs in step with zoomLabels: entry i is both the scale a button stands for and the value that
// lights it, so the two arrays must keep the same order and length.
constexpr float zoomSteps[4] = { 0.5f, 1.0f, 2.0f, 4.0f };
constexpr const char* zoomLabels[4] = { "1/2", "x1", "x2", "x4" };

juce::Colour palette (int column, float alpha)
{
    return sorbel::themePaletteColour (column).withAlpha (alpha);
}

// Draws one button for the zoom, type and option groups. The plate's alpha comes from the caller,
// since the type buttons use stronger plates than the others, while the frame and the brighter
// text come from `selected` alone.
void drawSmallButton (juce::Graphics& g, juce::Rectangle<float> area, const char* label, bool selected, float plateSelected,
                      float plateIdle)
{
    g.setColour (palette (sorbel::plateColumn, selected ? plateSelected : plateIdle));
    g.fillRoundedRectangle (area, 3.0f);
    if (selected)
    {
        g.setColour (mapThemeColour (juce::Colour (0xffced0d3)));
        // The frame is inset by 0.6 because a stroke 1.0 wide is centred on its path: it then
        // covers 0.1 to 1.1 inside the area and never spills past the button. The max calls keep a
        // squashed button from giving a negative size.
        g.drawRoundedRectangle ({ area.getX() + 0.6f, area.getY() + 0.6f, std::max (area.getWidth() - 1.2f, 0.0f),
                                  std::max (area.getHeight() - 1.2f, 0.0f) },
                                3.0f, 1.0f);
    }
    g.setColour (mapThemeColour (juce::Colour (selected ? 0xffe5e7ea : 0xff8a94a0)));
    g.setFont (sorbel::makeUiFont (9.5f));
    // One line, which may be squeezed to 70% of its width before it is cut short.
    g.drawFittedText (label, area.toNearestInt(), juce::Justification::centred, 1, 0.7f);
}

void drawHeading (juce::Graphics& g, const char* text, juce::Rectangle<int> area)
{
    g.setFont (sorbel::makeUiFont (7.0f));
    g.setColour (mapThemeColour (juce::Colour (0xff8a94a0)));
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.55f);
}

// Values within 0.0001 of a whole number print without decimals, so 2.0 gives "x2" while 0.5,
// which rounds to 1 and is 0.5 away from it, gives "x0.5".
juce::String zoomText (float zoom)
{
    const auto whole = std::round (zoom);
    if (std::abs (zoom - whole) < 1e-4f)
        return "x" + juce::String (static_cast<int> (whole));
    return "x" + juce::String (zoom, 1);
}
} // namespace

// Stacks a heading and three buttons downwards and writes each button's rectangle to `areas` for
// the mouse. `left` is the height still free, and every piece takes at most that much. The full
// stack needs 9 + 2 + 13 + 2 + 13 + 2 + 13 = 54, the height the callers pass. At 30 the second
// button would be 4 high and the third 0, with nothing drawn below the area.
void CorrelationView::drawOptionGroup (juce::Graphics& g, juce::Rectangle<float> area, const char* heading, const char* const labels[3],
                                       int selected, std::array<juce::Rectangle<float>, 3>& areas)
{
    float left = area.getHeight();
    const float headingHeight = std::min (left, 9.0f);
    drawHeading (g, heading, juce::Rectangle<float> (area.getX(), area.getY(), area.getWidth(), headingHeight).toNearestInt());
    float y = area.getY() + headingHeight;
    left -= headingHeight;
    const float gap = std::min (left, 2.0f);
    y += gap;
    left -= gap;
    for (size_t i = 0; i < 3; ++i)
    {
        if (i > 0)
        {
            const float between = std::min (left, 2.0f);
            y += between;
            left -= between;
        }
        const float h = std::min (left, 13.0f);
        left -= h;
        areas[i] = { area.getX() + 1.0f, y, std::max (area.getWidth() - 2.0f, 0.0f), h };
        drawSmallButton (g, areas[i], labels[i], static_cast<int> (i) == selected, 0.3f, 0.22f);
        y += h;
    }
}

// Lays the panel out first, then draws it through the lambdas below, either in full or with the
// unchanging part put back from kept pixels. Besides drawing, it writes the control areas to
// renderAreas and the needle's place to `still`, so it must run on the render thread under the
// state lock.
void CorrelationView::paintGoniometerPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    const bool enabled = panelEnabled[2].load();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float W = std::max (w - 8.0f, 0.0f), X0 = x + 4.0f;
    // H is the height not yet given away: the caption takes its share from the top, then the
    // meter, the shelf and a gap of 8 from the bottom. A panel 300 high goes 292, 280, 251, 246,
    // 238, and the circle gets the last value. Each min stops H from going below zero in a small
    // panel.
    float H = std::max (h - 8.0f, 0.0f);
    const float caption = std::min (H, 12.0f);
    const float top = y + 4.0f + caption;
    H -= caption;

    const float sh = std::min (H, 29.0f);
    const float sy = top + H - sh;
    const juce::Rectangle<float> meterArea (X0, sy, W, sh);
    H -= sh;

    const float b = std::min (H, 5.0f);
    const juce::Rectangle<float> shelf (x, top + H - b, w, b);
    H -= b;
    H -= std::min (H, 8.0f);

    // Three columns: options, circle, options, with gaps of 3. For W = 292 the sides take 46 each,
    // the circle column mw is 292 - 46 - 3 - 46 - 3 = 194, and the right column starts at X0 +
    // 246.
    const float lw = std::min (W, 46.0f);
    float rest = W - lw;
    const float g1 = std::min (rest, 3.0f);
    const float mx = X0 + lw + g1;
    rest -= g1;
    const float rw = std::min (rest, 46.0f);
    const float mw = rest - rw - std::min (rest - rw, 3.0f);
    const float rx = X0 + W - rw;

    const float side = std::min (H, mw);
    // One unit is left free around the circle. With H = 238 and mw = 194 the side is 194 and r is
    // 96; a tiny panel can make r negative, which `scoped` rules out before anything is drawn from
    // it.
    const float r = side / 2.0f - 1.0f;
    const float cx = mx + mw / 2.0f, cy = top + (H - side) / 2.0f + side / 2.0f;
    // Top of the SPEED and PERSIST groups, whose 54 units then end exactly at the bottom of the
    // circle's space.
    const float gy = top + H - 54.0f;
    const float zoom = goniometerZoom.load();
    // The factor is the cosine of 45 degrees, so the diagonal axes end on the circle.
    const float d = r * 0.70710677f;
    const auto ink = mapThemeColour (juce::Colour (0xfff3f3f2));
    const bool scoped = enabled && r >= 6.0f;

    if (enabled)
        renderAreas.panelAreas[3] = meterArea;
    if (scoped)
    {
        renderAreas.goniometerCentre = { cx, cy };
        renderAreas.goniometerRadius = r;
    }

    // The correlation meter's bar, needle and scale.
    const float cw = std::min (1.8f * r, W - 6.0f), h2 = cw / 2.0f;
    // Keeps the meter under the circle but at least 1 inside the panel's content. Because cw is at
    // most W - 6, the lower limit cannot pass the upper one.
    const float meterCentre = std::min (std::max (cx, X0 + h2 + 1.0f), X0 + W - h2 - 1.0f);
    const float kx = meterCentre - h2;
    const float ly = sy + 1.0f, lh = std::min (sh - 2.0f, 11.0f);
    const float by = ly + lh, bh = sh - 2.0f - lh;
    // The two type buttons are 16 + 13 = 29 high, so cy - 14.5 centres them on the circle; gy - 33
    // would leave 4 between them and the SPEED group. With H = 238, cy is top + 119 and gy is top
    // + 184, so the centred place, top + 104.5, wins over top + 151.
    const float ty = top + 12.0f > cy - 14.5f ? top + 12.0f : std::min (gy - 33.0f, cy - 14.5f);
    const juce::Rectangle<int> mLabel (static_cast<int> (cx) - 6, static_cast<int> (cy - r) - 1, 12, 9);
    const juce::Rectangle<int> lLabel (static_cast<int> (cx - d) - 10, static_cast<int> (cy - d) - 9, 12, 9);
    const juce::Rectangle<int> rLabel (static_cast<int> (cx + d) - 2, static_cast<int> (cy - d) - 9, 12, 9);

    // What lies under the trail: the plate, its switch, the zoom group and the circle.
    const auto drawUnder = [&] {
        drawImagePanelFrame (g, area, "GONIOMETER");
        drawImageOnOffPill (g, area, 2);
        if (! enabled)
            return;
        g.setColour (mapThemeColour (juce::Colour (0xff000000)));
        g.fillRect (shelf);
        if (! scoped)
            return;

        const float zy = top + 12.0f > cy - 30.5f ? top + 12.0f : std::min (gy - 65.0f, cy - 30.5f);
        const float bx = rx + rw / 2.0f - 17.0f;
        drawHeading (g, "ZOOM", juce::Rectangle<float> (rx, zy - 10.0f, rw, 9.0f).toNearestInt());
        g.setFont (sorbel::makeUiFont (8.5f));
        g.setColour (mapThemeColour (juce::Colour (0xffced0d3)));
        g.drawFittedText (zoomText (zoom), juce::Rectangle<float> (rx, zy - 33.0f, rw, 12.0f).toNearestInt(), juce::Justification::centred, 1,
                          0.7f);
        for (size_t i = 0; i < 4; ++i)
        {
            renderAreas.zoomButtons[i] = { bx, zy + 16.0f * static_cast<float> (i), 34.0f, 13.0f };
            // A zoom between the steps, such as 1.5, lights no button and shows only in the text
            // above them.
            drawSmallButton (g, renderAreas.zoomButtons[i], zoomLabels[i], std::abs (zoom - zoomSteps[i]) < 0.01f, 0.3f, 0.22f);
        }

        // The circle and its axes come out the same in every picture of the same size: their fills
        // are kept and played again, not stroked anew.
        g.setColour (ink.withAlpha (0.22f));
        sorbel::fillKeptWherePossible (g, scopeStamps[0], { cx, cy, r }, [&] {
            g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);
            g.drawLine (cx, cy - r, cx, cy + r, 0.8f);
        });
        g.setColour (ink.withAlpha (0.11f));
        // d follows from r, so the centre and r are enough to tell whether these lines have moved.
        sorbel::fillKeptWherePossible (g, scopeStamps[1], { cx, cy, r }, [&] {
            g.drawLine (cx - r, cy, cx + r, cy, 0.8f);
            g.drawLine (cx - d, cy - d, cx + d, cy + d, 0.7f);
            g.drawLine (cx - d, cy + d, cx + d, cy - d, 0.7f);
        });
    };

    // The trail and the axis letters over it.
    const auto drawTrailAndLetters = [&] {
        // The two flags are LONG persistence and DOTS, by the index order of the labels in
        // drawBeside.
        scatterLayer.drawTrail (g, analysis->goniometerTrail, { cx, cy }, r, zoom, goniometerPersist.load() == 2, goniometerType.load() == 1,
                                ink);
        // The letters' glyphs stay where they are while the circle does: kept and played again.
        g.setFont (sorbel::makeUiFont (7.0f, true));
        g.setColour (palette (sorbel::dimTextColumn, 0.6f));
        sorbel::fillKeptWherePossible (g, letterStamps[0], { cx, cy, r },
                                       [&] { g.drawText ("M", mLabel, juce::Justification::centred, false); });
        g.setColour (ink.withAlpha (0.6f));
        sorbel::fillKeptWherePossible (g, letterStamps[1], { cx, cy, d }, [&] {
            g.drawText ("L", lLabel, juce::Justification::centred, false);
            g.drawText ("R", rLabel, juce::Justification::centred, false);
        });
    };

    // Beside the circle: the meter's bar and scale, the speed, persistence and type groups.
    const auto drawBeside = [&] {
        g.setFont (sorbel::makeUiFont (7.5f));
        g.setColour (mapThemeColour (juce::Colour (0xff8a94a0)));
        g.drawFittedText ("CORR", juce::Rectangle<float> (kx, ly, cw, lh).toNearestInt(), juce::Justification::centred, 1, 0.7f);

        const juce::Rectangle<float> bar (kx, by, cw, bh);
        g.setColour (mapThemeColour (juce::Colour (0xff07080b)));
        g.fillRoundedRectangle (bar, 2.5f);
        g.setColour (palette (sorbel::outlineColumn, 0.6f));
        g.drawRoundedRectangle (bar, 2.5f, 0.7f);

        g.setFont (sorbel::makeUiFont (6.5f));
        g.setColour (palette (sorbel::dimTextColumn, 0.55f));
        const juce::Rectangle<float> scale (kx + 3.0f, by, std::max (cw - 6.0f, 0.0f), std::max (bh, 0.0f));
        g.drawText ("-1", scale, juce::Justification::centredLeft, false);
        g.drawText ("+1", scale, juce::Justification::centredRight, false);

        if (bh > 2.0f)
        {
            g.setColour (palette (sorbel::outlineColumn, 0.7f));
            // The x is cut to a whole number so the centre mark fills one logical column. At the
            // full meter height bh is 16 and the mark is 14 high, 1 clear of the bar at each end.
            g.fillRect (static_cast<float> (static_cast<int> (kx + h2)), by + 1.0f, 1.0f, bh - 2.0f);
        }

        // The position of a label is the setting's value, so reordering these would light the
        // wrong button and break the comparison with 2 that picks LONG for the trail.
        static const char* const persistLabels[3] = { "OFF", "SHORT", "LONG" };
        static const char* const speedLabels[3] = { "FAST", "NORM", "SLOW" };
        drawOptionGroup (g, { rx, gy, 46.0f, 54.0f }, "PERSIST", persistLabels, goniometerPersist.load(), renderAreas.persistButtons);
        drawOptionGroup (g, { X0, gy, 46.0f, 54.0f }, "SPEED", speedLabels, goniometerSpeed.load(), renderAreas.speedButtons);

        drawHeading (g, "TYPE", juce::Rectangle<float> (X0, ty - 10.0f, lw, 9.0f).toNearestInt());
        static const char* const typeLabels[2] = { "LINE", "DOTS" };
        for (size_t j = 0; j < 2; ++j)
        {
            renderAreas.typeButtons[j] = { X0 + lw / 2.0f - 20.0f, ty + 16.0f * static_cast<float> (j), 40.0f, 13.0f };
            drawSmallButton (g, renderAreas.typeButtons[j], typeLabels[j], static_cast<int> (j) == goniometerType.load(), 0.55f, 0.45f);
        }
    };

    // The needle follows the correlation and so stays out of the kept pixels. What it drew is
    // noted in `still`, from which a later update can tell whether the scope would come out the
    // same.
    const auto drawNeedle = [&] {
        bool positive = false;
        const float nx = needlePlace (kx, h2, analysis->goniometerCorrelation, positive);
        g.setColour (mapThemeColour (juce::Colour (positive ? 0xff22b8b0 : 0xffcc3344)).withAlpha (0.96f));
        g.fillRect (nx - 1.0f, by + 1.0f, 2.0f, bh - 2.0f);
        still.goniometerPainted = true;
        still.needleLeft = kx;
        still.needleHalf = h2;
        still.needleX = nx;
        still.needlePositive = positive;
    };

    if (! scoped)
    {
        drawUnder();
        return;
    }

    // Everything but the trail, its letters and the needle is the same from picture to picture while
    // the panel's settings, size and skin stay: kept as pixels and put back. That draws what drawing
    // it anew draws when the pixels it was drawn over are the same, and when what is drawn beside
    // the circle after the trail touches none of the trail's or letters' pixels (then the order of
    // the two does not matter).
    auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    const auto device = renderer != nullptr ? renderer->getDeviceTransform() : juce::AffineTransform();
    // The margin is in logical units and the result is rounded outwards: at scale 1.5 a left edge
    // of 10 with margin 3 becomes 10.5 and gives pixel 10.
    const auto pixelsOf = [&device] (juce::Rectangle<float> logical, float margin) {
        return logical.expanded (margin).transformedBy (device).getSmallestIntegerContainer();
    };
    const auto trailPixels = pixelsOf ({ cx - r, cy - r, 2.0f * r, 2.0f * r }, 3.0f);
    juce::RectangleList<int> overPixels;
    for (const auto& letter : { mLabel, lLabel, rLabel })
        overPixels.add (pixelsOf (letter.toFloat(), 3.0f));
    overPixels.add (trailPixels);
    bool apart = true;
    const auto typeArea = juce::Rectangle<float> (X0, ty - 10.0f, lw, 9.0f)
                              .getUnion ({ X0 + lw / 2.0f - 20.0f, ty, 40.0f, 16.0f + 13.0f });
    // The zoom group is not tested because drawUnder draws it before the trail on both paths; only
    // what drawBeside draws changes its order.
    for (const auto beside : { meterArea, juce::Rectangle<float> (rx, gy, 46.0f, 54.0f), juce::Rectangle<float> (X0, gy, 46.0f, 54.0f), typeArea })
        apart = apart && ! overPixels.intersectsRectangle (pixelsOf (beside, 3.0f));

    // The plate must be opaque because pixels in `covered` are not compared later: through a
    // translucent one, an old background would come back with the kept picture.
    const bool keepable = renderer != nullptr && apart && mapThemeColour (juce::Colour (0xff05070b)).isOpaque();
    if (! keepable)
    {
        drawUnder();
        drawTrailAndLetters();
        drawBeside();
        drawNeedle();
        return;
    }

    // The pixels the kept drawing reaches: the plate and its switch's glow (which spills past it),
    // and those the plate covers whole (which an opaque plate sets whatever lay there).
    const auto reach = pixelsOf (area, 1.0f)
                           .getUnion (pixelsOf ({ area.getRight() - 38.0f, area.getY() + 1.0f, 34.0f, 13.0f }, 18.0f))
                           .getIntersection (renderer->getImageBounds());
    const auto corners = area.transformedBy (device);
    // Rounded inwards, unlike `reach`: edges at 10.5 and 99.5 give 11 to 99. Pixels the plate
    // covers only in part blend with what lay there, so they must stay among those compared.
    const auto covered = juce::Rectangle<int>::leftTopRightBottom (
        static_cast<int> (std::ceil (corners.getX())), static_cast<int> (std::ceil (corners.getY())),
        static_cast<int> (std::floor (corners.getRight())), static_cast<int> (std::floor (corners.getBottom())));

    auto& kept = goniometerBackdrop;
    // Must hold every changing value that drawUnder and drawBeside read; a new one left out here
    // would leave an outdated picture on screen. The panel's switch is not needed, since only an
    // enabled panel gets this far. The sum of mat01 and mat10 stands for any rotation or shear.
    const std::array<float, 14> key { x, y, w, h, zoom, static_cast<float> (goniometerPersist.load()), static_cast<float> (goniometerSpeed.load()),
                                      static_cast<float> (goniometerType.load()), static_cast<float> (sorbel::currentThemeIndex()),
                                      device.mat00, device.mat02, device.mat11, device.mat12, device.mat01 + device.mat10 };
    // The cheap tests come first, and the pixel comparison runs only once `reach` and `covered`
    // match those that `under` was copied for.
    if (kept.valid && kept.key == key && kept.reach == reach && kept.covered == covered && renderer->devicePixelsEqualAround (kept.under, reach, covered))
    {
        renderer->putDevicePixels (kept.drawn, reach);
        keptGoniometerUses.fetch_add (1);
        // The drawing that sets these areas is skipped here, so they are put back for the mouse.
        // They are copied one by one because kept.areas also holds the other panels' areas from an
        // earlier frame, which must not replace the current ones.
        renderAreas.panelSwitches[2] = kept.areas.panelSwitches[2];
        renderAreas.zoomButtons = kept.areas.zoomButtons;
        renderAreas.persistButtons = kept.areas.persistButtons;
        renderAreas.speedButtons = kept.areas.speedButtons;
        renderAreas.typeButtons = kept.areas.typeButtons;
    }
    else
    {
        // Taken before anything is drawn, as the background would be gone afterwards. If either
        // copy fails, `valid` stays false and the next frame draws the panel anew.
        kept.valid = renderer->copyDevicePixels (reach, kept.under);
        drawUnder();
        drawBeside();
        // Must come before the trail, letters and needle are drawn, or they would be frozen into
        // every later frame that puts these pixels back.
        kept.valid = kept.valid && renderer->copyDevicePixels (reach, kept.drawn);
        kept.key = key;
        kept.reach = reach;
        kept.covered = covered;
        kept.areas = renderAreas;
    }
    drawTrailAndLetters();
    drawNeedle();
}
} // namespace sorbel
