// The limiter panel's layout, painting and mouse handling: the history display with its zoom, the
// gain-reduction meter, the bypass veil and the powered-off grey.
#include "ui/panels/LimiterPanel.h"

#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UnitPowerIcon.h"

#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

namespace sorbel
{
namespace
{
using namespace sorbel;

juce::Colour theme (int n) { return themePaletteColour (n); }
juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }
int clamp0 (int x) { return std::max (x, 0); }

// Values at or below -90 count as missing, since the panel uses -100 for no reading; those show a
// dash. A reading of -14.2 goes to oneDecimalText as it is.
juce::String dashOr (float v)
{
    return v <= -90.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) : oneDecimalText (v);
}

// Swings smoothly between 0 and 1 with a period of 2000 ms, because the factor is pi / 1000. Half
// a second after a rising midpoint it stands at 1, and a second later at 0. It reads the clock
// itself, so two calls in one frame may differ slightly.
double blinkPhase()
{
    return 0.5 + 0.5 * std::sin (juce::Time::getMillisecondCounterHiRes() * 0.0031415926535897933);
}

// Rounded up to whole pixels, so a box laid out from this width does not cut the last fraction of
// a glyph.
int textWidth (const juce::Font& f, const juce::String& t) { return static_cast<int> (std::ceil (f.getStringWidthFloat (t))); }
} // namespace

//==================================================================================================
void LimiterPanel::resized()
{
    // Splits the width from the right: the meter's column first, then the history, and the
    // controls get what is left. For a 1000 x 200 panel, avail is 994, the meter takes 24 and a
    // gap 4, the history 522 and the controls 444. Each step clamps against the space still free,
    // so a tiny panel ends in empty rectangles instead of negative sizes.
    const int W = getWidth(), H = getHeight();
    // These boxes hold parameter bindings and are not meant to be seen; empty bounds keep them
    // from taking space or clicks while the caption buttons stand in for them.
    for (auto* box : { &modeBox, &ispBox, &playQualityBox, &renderQualityBox, &bitDepthBox, &ditherTypeBox, &qualityBox })
        box->setBounds ({});

    const int avail = clamp0 (W - 6);
    const int grW = std::min (avail, 24);
    int rest = avail - grW;
    rest -= std::min (rest, 4);
    // The controls get 444 pixels before the history grows past its minimum of 160. At a panel
    // width of 500, rest is 466, so the history stays at 160 and the controls shrink to 306; below
    // that minimum the history takes whatever rest holds.
    const int histW = std::min (rest, std::max (rest - 444, 160));
    const int left = rest - histW;
    historyRect = { static_cast<float> (left + 5), 5.0f, static_cast<float> (clamp0 (histW - 4)),
                    static_cast<float> (H - 6 > 0 ? clamp0 (H - 10) : 0) };
    historyGraphArea = historyRect;

    const auto uiFont = makeUiFont (9.5f);
    // The mode buttons lie on the history itself, along its top left. Each is as wide as its
    // caption plus 12, with 3 pixels between neighbours.
    int hx = static_cast<int> (historyRect.getX()) + 4;
    for (auto& b : historyModeButtons)
    {
        const int w = textWidth (uiFont, b.getButtonText());
        b.setBounds (hx, 8, w + 12, 13);
        hx += w + 15;
    }

    const int ctlW = left - std::min (left, 4);
    const float histRight = historyRect.getRight();
    // Centred in the space between the history's right edge and the panel's. With W = 1000 and
    // histRight = 967 the meter is 20 wide and starts at 973.5. Its height matches the history's,
    // so one reduction can reach the same depth in both.
    grMeterRect = { histRight + (static_cast<float> (W) - histRight - static_cast<float> (grW - 4)) / 2.0f, 5.0f,
                    static_cast<float> (std::max (grW - 4, 0)), static_cast<float> (std::max (clamp0 (H - 6) - 4, 0)) };
    grNumberWidth = static_cast<float> (W) - histRight - 4.0f;
    {
        // The gauge component covers the whole strip right of the history in whole pixels, wider
        // than the bar, which leaves room for the number. The minimum of 1 in each direction keeps
        // its bounds from becoming empty.
        const int gl = static_cast<int> (std::ceil (histRight));
        const int gb = static_cast<int> (std::ceil (static_cast<float> (clamp0 (H - 6) - 4 + 5)));
        gauge.setBounds (gl, 5, std::max (W - gl, 1), std::max (gb - 5, 1));
        // The meter's rectangle belongs to the data shared with the gauge thread, so it is
        // replaced under the lock: four floats are not written as one, and a reader could
        // otherwise see a mix of old and new. It is stored relative to the gauge's own origin, not
        // the panel's.
        const juce::SpinLock::ScopedLockType lock (gaugeRectLock);
        gaugeMeterRect = grMeterRect - gauge.getPosition().toFloat();
    }

    const int hb = static_cast<int> (historyRect.getBottom());
    resetZoomButton.setBounds (static_cast<int> (historyRect.getX()) + 5, hb - 24, 66, 22);
    floorButton.setBounds (static_cast<int> (histRight) - 60, hb - 24, 56, 22);
    timeZoomButton.setBounds (static_cast<int> (histRight) - 60, hb - 50, 56, 22);

    const int hh = std::min (clamp0 (H - 6), 25);
    headerRect = { 3, 3, ctlW, hh };
    powerRect = { 14.0f, static_cast<float> (hh / 2), 6.0f, 6.0f };
    bypassButton.setBounds (ctlW - 65, hh / 2 - 4, 62, 15);

    const int rowH = std::min (clamp0 (H - 6) - hh, 15);
    const int modeW = maxTextWidth ({ "STANDARD", "PRESSURE" });
    const int ditherW = maxTextWidth ({ "DITHER" });
    const int typeW = maxTextWidth ({ "TPDF", "HI-PASS", "SHAPED", "Optical", "HEAVY" });
    const int qualW = maxTextWidth ({ "NORM", "SAME", "MAX", "HQ" });
    // What the captions and the fixed 136 pixels of labels and spacing leave over is split into
    // four equal gaps. It is clamped before the division, so a narrow panel closes the gaps
    // instead of pushing the groups to the left of their start.
    const int gap = clamp0 (ctlW - (2 * qualW + 136) - typeW - ditherW - modeW) / 4;
    const int by = hh + 4, bh = clamp0 (rowH - 2), ly = hh + 3;
    const int x0 = 2 * gap + modeW;
    modeLabel.setBounds (gap + 3, ly, 34, rowH);
    modeButton.setBounds (gap + 38, by, clamp0 (modeW - 2), bh);
    // Both dividers stand in the middle of the gap after their group, hence half a gap added.
    // paint skips them while modeDividerX1 is still at its initial -1.
    modeDividerX1 = static_cast<float> (gap + 37 + modeW) + static_cast<float> (gap) * 0.5f;
    ditherButton.setBounds (x0 + 38, by, clamp0 (ditherW - 2), bh);
    bitDepthButton.setBounds (x0 + ditherW + 40, by, 36, bh);
    ditherTypeButton.setBounds (x0 + ditherW + 80, by, clamp0 (typeW - 2), bh);
    modeDividerX2 = static_cast<float> (x0 + ditherW + typeW + 79) + static_cast<float> (gap) * 0.5f;
    const int x1 = x0 + ditherW + typeW + gap;
    playLabel.setBounds (x1 + 79, ly, 28, rowH);
    playButton.setBounds (x1 + 110, by, clamp0 (qualW - 2), bh);
    exportLabel.setBounds (x1 + qualW + 113, ly, 24, rowH);
    exportButton.setBounds (x1 + qualW + 140, by, clamp0 (qualW - 2), bh);

    // The height below the two top rows goes to a spacer, then the monitor row at the bottom, and
    // the knobs use what lies between. For H = 200: 154 remains, the spacer takes 10, the monitor
    // row 22, and that row runs from 175 to 197.
    int rem = clamp0 (H - 6) - hh - rowH;
    const int spacer = std::min (rem, 10);
    const int knobTop = hh + rowH + spacer;
    rem -= spacer;

    const int monH = std::min (rem, 22);
    monitorRowRect = { 3, knobTop + 3 + rem - monH, ctlW, monH };
    {
        const int y0 = monitorRowRect.getY() + std::min (monH, 4);
        const int inner = monH - std::min (monH, 4);
        const int y = y0 + inner / 2 - 7;
        const auto mono = makeMonoFont (10.5f);
        const int avail2 = ctlW - std::min (ctlW, 2);
        // Measured for both captions the button can carry, so the row keeps its layout whichever
        // of them is showing.
        const int dimW = std::min (std::max (textWidth (mono, "DIM -18"), textWidth (mono, "DIM OFF")) + 18, avail2);
        dimButton.setBounds (3, y, dimW, 13);
        int x = 3 + dimW;
        int spaceLeft = avail2 - dimW;
        const int g = std::min (spaceLeft, 3);
        x += g;
        spaceLeft -= g;
        const int polW = std::min (spaceLeft, 40);
        polarityButton.setBounds (x, y, polW, 13);
        x += polW;
        spaceLeft -= polW;
        int right = ctlW + 1;
        // Laid out from the right edge leftwards, each button taking its width from spaceLeft.
        // When room runs short, the buttons at the left end of the row are therefore the first to
        // shrink, down to zero width, and none runs into the polarity button.
        for (int i = 8; i >= 0; --i)
        {
            auto& b = monitorButtons[static_cast<size_t> (i)];
            const auto text = b.getButtonText();
            const int tw = textWidth (mono, text);
            int w = text.length() <= 2 ? std::max (tw + 18, 26) : std::max (tw + 14, 22);
            // One correction per monitor button, indexed like monitorButtons, so both need the
            // same number of entries. For the last button with a two-letter caption 12 pixels
            // wide: max (30, 26) + 3 - 4 gives 29.
            static constexpr int extra[] { 0, 5, 7, 2, 2, -4, -4, -4, -4 };
            w += 3 + extra[i];
            w = juce::jlimit (0, std::max (spaceLeft, 0), w);
            b.setBounds (right - w, y, w, 13);
            right -= w;
            spaceLeft -= w;
        }
    }

    // At least 1, so the column arithmetic still works on a panel with no room for controls. With
    // ctlW = 440 a column is 73 wide; the sixth starts at 365 and takes the remaining 75, which
    // absorbs the rounding.
    const int colW = std::max (ctlW / 6, 1);
    // Six columns of colW; the last takes what is left.
    for (const auto& row : knobTable())
    {
        const int i = row.cell.column;
        const int cx = std::min (i * colW, clamp0 (ctlW));
        const int cw = i == 5 ? clamp0 (ctlW - cx) : std::min (colW, clamp0 (ctlW - cx));
        row.knob.setBounds (cx + cw / 2 - 24, knobTop - 3, 54, 70);
        row.caption->setBounds (cx + 3, knobTop + 67, cw, 12);
    }
    dividerHeight = hh;
}

//==================================================================================================
void LimiterPanel::paint (juce::Graphics& g)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    // The destructor does the logging, so the time covers the whole paint, whichever way the
    // function is left.
    struct Probe
    {
        double start;
        ~Probe() { logFpsProbe ("LIM paint", juce::Time::getMillisecondCounterHiRes() - start); }
    } probe { start };

    const int W = getWidth(), H = getHeight();
    const bool bypassed = bypassValue.get() > 0.5f;
    const bool powered = powerValue.get() > 0.5f;

    {
        // The history display's plate covers its area with opaque pixels: the background goes
        // around it (the display repaints every frame).
        juce::Graphics::ScopedSaveState save (g);
        // The excluded area is 2 pixels smaller on each side than the history, so the background
        // still lies under its edges where rounding could leave a seam. The size test makes sure
        // something remains after that reduction.
        if (historyRect.getWidth() > 4.0f && historyRect.getHeight() > 4.0f)
            g.excludeClipRegion (historyRect.reduced (2.0f).toNearestInt());
        g.fillAll (panelBackgroundColour());
    }
    if (! monitorRowRect.isEmpty())
    {
        g.setColour (theme (3).withAlpha (0.7f));
        const auto y = static_cast<float> (monitorRowRect.getY());
        // The separator above the monitor row ends at the history's left edge when its height
        // falls within the display; drawn across, it would lie under the plate at best and show
        // beside it in the meter's strip.
        const bool spans = ! historyRect.isEmpty() && y >= historyRect.getY() && y < historyRect.getBottom();
        g.fillRect (0.0f, y, spans ? std::max (historyRect.getX(), 0.0f) : static_cast<float> (W), 1.0f);
        g.setColour (mapped (0xff8a94a0));
        g.setFont (makeMonoFont (9.0f));
        const auto b = monitorButtons[0].getBounds();
        // The caption needs 62 pixels left of the first monitor button and must clear the polarity
        // button by 2; otherwise it is left out rather than drawn over that button.
        if (b.getX() - 62 >= polarityButton.getRight() + 2)
            g.drawText ("MONITOR", b.getX() - 62, b.getY(), 58, b.getHeight(), juce::Justification::centredRight, false);
    }
    g.setColour (theme (3).withAlpha (0.7f));
    g.fillRect (0, 0, W, 1);
    g.fillRect (W - 1, 0, 1, H);

    const int E = std::max (headerRect.getRight(), 0), F = std::max (headerRect.getBottom() - 1, 0);
    g.setColour (theme (1));
    g.fillRect (0, 1, E, F);
    fillThemeSurface (g, juce::Rectangle<int> (0, 1, E, F).toFloat(), bypassed);
    drawThemeCaption (g, "MASTER LIMITER", powerRect, static_cast<float> (F), bypassButton.getX() - 12, powered);

    if (modeDividerX1 > 0 && modeButton.getHeight() > 0)
    {
        g.setColour (theme (3).withAlpha (0.65f));
        const float top = static_cast<float> (modeButton.getY() + 1), bottom = static_cast<float> (modeButton.getBottom() - 1);
        g.drawLine (modeDividerX1, top, modeDividerX1, bottom, 1.0f);
        g.drawLine (modeDividerX2, top, modeDividerX2, bottom, 1.0f);
    }
    drawUnitPowerIcon (g, powerRect, powered);

    paintHistory (g, historyRect);
    // While the gauge's worker renders, the meter's picture comes from there; painting it here as
    // well would draw it twice. The values passed are the message thread's own copies, not the
    // atomics.
    if (! gauge.isWorkerRendering())
        paintGainReduction (g, grMeterRect, grBarLive, grBarHeld, historyFloorDb, historyRect.getHeight(), grNumberWidth);

    // The veil is painted after the history and the meter so that it dims them, and cuts out the
    // header and the monitor row, which stay at full strength. Child controls are painted after
    // this method, so the veil lies beneath them. The zoom selection further down is drawn over it
    // and stays clear.
    if (bypassed)
    {
        juce::Graphics::ScopedSaveState save (g);
        if (! monitorRowRect.isEmpty())
            g.excludeClipRegion (monitorRowRect);
        if (! headerRect.isEmpty())
            g.excludeClipRegion (headerRect);
        g.setColour (theme (0).withAlpha (0.5f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    }
    if (zoomDragging && ! zoomSelection.isEmpty())
    {
        g.setColour (theme (13).withAlpha (0.08f));
        g.fillRect (zoomSelection);
        g.setColour (theme (13).withAlpha (0.85f));
        g.drawRect (zoomSelection, 1.0f);
    }
}

void LimiterPanel::paintOverChildren (juce::Graphics& g)
{
    // Two pulses within 0.3 seconds: the squared sine is zero at 0, 0.15 and 0.3 and peaks at
    // 0.075 and 0.225, where the alpha reaches 0.42. The field starts at a huge value, so no glow
    // shows until something sets it back to 0. Drawn here rather than in paint, because it has to
    // lie over the knob.
    if (inputGainFlashSeconds < 0.3f)
    {
        const float s = std::sin (inputGainFlashSeconds * juce::MathConstants<float>::pi / 0.15f);
        const float a = s * s * 0.42f;
        if (a > 0.01f)
        {
            const auto layout = getLookAndFeel().getSliderLayout (inTrimKnob);
            const float cx = static_cast<float> (inTrimKnob.getX()) + layout.sliderBounds.toFloat().getCentreX();
            const float cy = static_cast<float> (inTrimKnob.getY()) + layout.sliderBounds.toFloat().getCentreY();
            const float r = static_cast<float> (inTrimKnob.getWidth()) * 0.95f;
            const auto gold = mapped (0xffe6d98c);
            juce::ColourGradient gradient (gold.withAlpha (a), cx, cy, gold.withAlpha (0.0f), cx + r, cy, true);
            gradient.addColour (0.45, gold.withAlpha (a * 0.55f));
            g.setGradientFill (gradient);
            g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
        }
    }

    // snapshotInProgress is passed by reference to makeGreyscaleSnapshot below. While it is set, a
    // paint of this panel stops here, so taking the snapshot does not start another one inside
    // itself. With the power on there is nothing to grey.
    if (snapshotInProgress || powerValue.get() > 0.5f)
        return;
    const int W = getWidth(), H = getHeight();
    const int top = std::max (headerRect.getBottom(), 1);
    int h = std::max (H - top, 0);
    if (! monitorRowRect.isEmpty())
        h = std::max (h - monitorRowRect.getHeight(), 0);
    // First the band under the header, shortened by the height of the monitor row, then the
    // history, which reaches further down beside that row. add() keeps the list free of overlaps,
    // so the part they share is not processed twice; addWithoutMerging is enough for the first
    // rectangle.
    juce::RectangleList<int> region;
    if (W >= 1 && h >= 1)
        region.addWithoutMerging ({ 0, top, W, h });
    if (! historyRect.isEmpty())
        region.add (historyRect.getSmallestIntegerContainer());
    for (const auto& r : region)
        makeGreyscaleSnapshot (*this, g, r, snapshotInProgress);
}

//==================================================================================================
namespace
{
// Compares values by their bits, which is exact and treats a NaN as equal to itself, so a NaN does
// not make a kept text look changed every frame. The price is that 0.0 and -0.0 count as
// different.
juce::uint64 bitsOf (double v)
{
    juce::uint64 bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

juce::uint64 bitsOf (float v)
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}
} // namespace

// Returns a reference into the slot, valid until that slot is next made again. The inputs must
// cover everything `make` reads: a value left out would leave an old text on screen. The slot is
// not range-checked, and the kept texts are changed from a const method without a lock, so this
// stays on the message thread.
template <typename Make>
const juce::String& LimiterPanel::historyText (size_t slot, std::array<juce::uint64, 3> inputs, Make&& make) const
{
    auto& kept = keptHistoryTexts[slot];
    if (! kept.valid || kept.inputs != inputs)
    {
        kept.text = make();
        kept.inputs = inputs;
        kept.valid = true;
    }
    return kept.text;
}

juce::String LimiterPanel::timeSpanText() const
{
    // Both kinds of span share one slot, so the first input (0 or 1) tells them apart; without it
    // a switch of mode could find the other kind's text.
    if (historyMode == 0)
        return historyText (spanTextSlot, { 0, bitsOf (getHistorySpanSeconds()), 0 },
                            [this] { return juce::String (getHistorySpanSeconds(), 1) + "s"; });
    // Keyed by whole seconds, so the text is made again only when it would read differently. 250
    // points of 0.3 s are 75 seconds, shown as 1:15; the padding turns 5 seconds into 05.
    const auto seconds = static_cast<int> (std::round (loudnessHistoryCount * static_cast<double> (loudnessHistoryStepSeconds)));
    return historyText (spanTextSlot, { 1, static_cast<juce::uint64> (static_cast<juce::uint32> (seconds)), 0 },
                        [seconds] { return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2); });
}

void LimiterPanel::forEachHistoryGridLine (juce::Rectangle<float> area, bool showGr,
                                           const std::function<void (float lineY, int label)>& line) const
{
    // Calls `line` for each grid line from the top down. The plate draws from it and the content
    // takes its labels from it, which keeps the labels on their lines. In the loudness view the
    // three levels sit on the fixed scale from 0 to -36, so -9 lies a quarter of the way down.
    const float y = area.getY(), h = area.getHeight();
    if (showGr)
    {
        const float step = gridStepFor (historyFloorDb);
        // Runs from 0 dB towards the floor and stops 0.1 dB short of it, because a line on the
        // floor would fall on the lower edge. The step has to be positive or the loop would not
        // end. With a floor of -24, the line for -6 lies at a quarter of the height.
        for (float v = 0.0f; v >= historyFloorDb + 0.1f; v -= step)
            line ((v / historyFloorDb) * h + y, static_cast<int> (v));
    }
    else
    {
        for (float v : { -9.0f, -18.0f, -27.0f })
            line (y - (v / 36.0f) * h, static_cast<int> (v));
    }
}

float LimiterPanel::gridLabelWidth (size_t slot, const juce::Font& font, int value, const juce::String& text)
{
    // Slots past the kept ones are measured directly, without storing anything.
    if (slot >= gridLabelWidths.size())
        return font.getStringWidthFloat (text);
    auto& kept = gridLabelWidths[slot];
    auto typeface = font.getTypefacePtr();
    // The text itself is not compared, so it must be the written form of `value`. Everything about
    // the font that changes a width is: face, height, horizontal scale and kerning.
    if (! (kept.valid && kept.value == value && kept.typeface == typeface && kept.height == font.getHeight()
           && kept.horizontalScale == font.getHorizontalScale() && kept.kerning == font.getExtraKerningFactor()))
        kept = { value, std::move (typeface), font.getHeight(), font.getHorizontalScale(), font.getExtraKerningFactor(), font.getStringWidthFloat (text), true };
    return kept.width;
}

void LimiterPanel::paintHistoryPlate (juce::Graphics& g, juce::Rectangle<float> area, bool showGr) const
{
    g.setColour (mapped (0xff000000));
    g.fillRect (area);
    g.setColour (theme (3).withAlpha (0.7f));
    g.drawRect (area, 1.0f);
    g.setColour (theme (3).withAlpha (0.35f));
    forEachHistoryGridLine (area, showGr, [&] (float lineY, int) { g.fillRect (area.getX(), std::floor (lineY), area.getWidth(), 1.0f); });
}

raster::Key LimiterPanel::historyPlateKey() const
{
    const bool showGr = ! (historyMode == 1 && loudnessHistoryAvailable);
    raster::Key plateKey;
    // Holds what paintHistoryPlate reads apart from the area, which goes to the raster separately;
    // a new colour or setting used there belongs here too. The floor counts only while the
    // reduction is shown, since the loudness grid does not depend on it, and a changed floor then
    // keeps the same plate.
    plateKey << mapped (0xff000000).getARGB() << theme (3).getARGB() << (showGr ? 1 : 0) << (showGr ? historyFloorDb : 0.0f);
    return plateKey;
}

void LimiterPanel::paintHistory (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return;
    const bool showGr = ! (historyMode == 1 && loudnessHistoryAvailable);

    // The plate and grid are kept; the curves go straight into the frame's pixels, the texts
    // over them through a context on the same frame.
    if (historyRaster.begin (g, area, historyPlateKey(), [&] (juce::Graphics& pg) { paintHistoryPlate (pg, area, showGr); },
                             panelBackgroundColour()))
    {
        // The content walked once to key it; drawn only when that differs from the last frame
        // drawn (the display often holds still: no reduction, the loudness between entries).
        // The frame timer's walk keys the frame when nothing it walked changed since.
        const bool walked = damageWalkInputs == historyWalkInputs() && historyRaster.takeDamageWalk();
        // Up to two runs of the same content: the first records what would be drawn, the second
        // draws it, and composeFrame decides whether the second is needed. Both must make the same
        // calls, so paintHistoryContent may not change what it draws between them.
        for (const bool keying : { true, false })
        {
            if (keying && walked)
            {
                // The timer's walk already moved the loudness curve's end for this frame. Clearing
                // the flag uses that move up, so the next keying run may advance it again.
                historyScrollTaken = false;
                continue;
            }
            if (keying)
                historyRaster.startKeying();
            else if (! historyRaster.composeFrame())
                break;
            juce::Graphics fg (historyRaster.frameImage());
            fg.addTransform (historyRaster.toImage());
            paintHistoryContent (fg, area, &historyRaster);
            historyScrollTaken = false;
        }
        historyRaster.finish (g);
        return;
    }
    // The raster declined this context, so plate and curves are drawn directly, as paths.
    paintHistoryPlate (g, area, showGr);
    paintHistoryContent (g, area, nullptr);
}

juce::uint64 LimiterPanel::historyWalkInputs() const
{
    // A running hash, each value multiplied in and then combined, so the order of the values
    // matters as well as the values. Equal results let paintHistory skip its keying run, which
    // makes a forgotten input show up as a frame that fails to update.
    juce::uint64 h = 0x2545f4914f6cdd1dull;
    const auto mix = [&h] (juce::uint32 v) { h = (h * 1000003ull) ^ v; };
    const auto mixFloats = [&h] (const float* v, int count) {
        for (int i = 0; i < count; ++i)
        {
            juce::uint32 bits = 0;
            std::memcpy (&bits, v + i, sizeof (bits));
            h = (h * 1000003ull) ^ bits;
        }
    };
    const float values[] { historyRect.getX(), historyRect.getY(), historyRect.getWidth(), historyRect.getHeight(), historyTimeZoom, historyFloorDb,
                           bypassValue.get(), powerValue.get(), grBarLive, loudnessHistoryStepSeconds, historyScroll, liveShortTerm, integratedLufs,
                           targetLufs, maxMomentary, maxShortTerm, plr, unityGainDb };
    mixFloats (values, static_cast<int> (std::size (values)));
    // The interval between pushes shows only in the gain-reduction span's text (it moves a
    // little with every push).
    if (historyMode == 0)
    {
        // Hashes the finished text rather than the measured interval: the interval changes
        // slightly with each push, while the text is rounded to a tenth of a second and mostly
        // stays.
        const auto span = static_cast<juce::uint64> (timeSpanText().hashCode64());
        mix (static_cast<juce::uint32> (span & 0xffffffffu));
        mix (static_cast<juce::uint32> (span >> 32));
    }
    const auto rb = resetZoomButton.getBounds();
    for (const int v : { historyMode, loudnessHistoryAvailable ? 1 : 0, unityOn ? 1 : 0, loudnessHistoryCount, rb.getX(), rb.getY(), rb.getWidth(),
                         rb.getHeight() })
        mix (static_cast<juce::uint32> (v));
    // The unity text blinks with the clock: never as walked before.
    if (unityOn)
        mix (static_cast<juce::uint32> (juce::Time::getHighResolutionTicks()));
    for (const int n : { 3, 13, 14 })
        mix (theme (n).getARGB());
    for (const juce::uint32 c : { 0xff000000u, 0xffe6d98cu, 0xff6e6e6eu, 0xffd89840u, 0xff49b6f0u, 0xffc9c4a9u })
        mix (mapped (c).getARGB());
    // The ring's entries the display shows, oldest first, not where the ring writes: pushes
    // that leave the shown entries as they were (no reduction, one after another) leave this too.
    const int shown = juce::jlimit (8, ringSize, static_cast<int> (historyTimeZoom * ringSize));
    // The remainder of a negative number is negative in C++, hence the added ringSize. With the
    // write position at 10 and 60 entries shown, -50 becomes 250: the first call hashes the 50
    // entries from 250 to 299, the second the 10 from the start.
    const int from = ((grHistoryWrite - shown) % ringSize + ringSize) % ringSize;
    mixFloats (grHistory.data() + from, std::min (shown, ringSize - from));
    if (from + shown > ringSize)
        mixFloats (grHistory.data(), from + shown - ringSize);
    mixFloats (loudnessHistory.data(), juce::jlimit (0, static_cast<int> (loudnessHistory.size()), loudnessHistoryCount));
    return h;
}

void LimiterPanel::paintHistoryWhole (juce::Graphics& g)
{
    if (historyRect.isEmpty())
        return;
    // The same route paintHistory takes when the raster declines. With no raster, the content also
    // advances the loudness scroll on each call.
    paintHistoryPlate (g, historyRect, ! (historyMode == 1 && loudnessHistoryAvailable));
    paintHistoryContent (g, historyRect, nullptr);
}

// What this reads goes into historyWalkInputs() too.
void LimiterPanel::paintHistoryContent (juce::Graphics& g, juce::Rectangle<float> area, limiterRaster::HistoryRaster* raster)
{
    // One routine for three uses: keying and drawing through the raster, and drawing as paths when
    // `raster` is null. The two branches of each curve carry the same widths, offsets and alphas,
    // so a change of look has to be made in both.
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int xR = static_cast<int> (x + w);
    // Mode 0 shows reduction alone, 1 loudness alone, 2 both. Without a loudness history,
    // reduction is shown in each mode, so the display does not go blank.
    const bool showLoudness = loudnessHistoryAvailable && historyMode != 0;
    const bool showGr = ! (historyMode == 1 && loudnessHistoryAvailable);
    // One font for the grid labels, set before them again (the texts between set their own).
    g.setFont (gridLabelFont);

    // The grid's lines go under the curves (with the plate), its labels over them (further
    // down): a curve that runs along a line would otherwise wipe out the faint label that names it.
    struct GridLabel
    {
        float lineY;
        int value;
    };
    std::array<GridLabel, maxGridLabels> gridLabels {};
    // The texts go over the curves; with a raster each keeps its glyphs' coverage in its own slot.
    enum TextSlot : size_t { grValueText, targetText, shortTermText, integratedText, statsText, spanText, zoomText, unityText, firstLabelText };
    const auto clipArea = area.getSmallestIntegerContainer();
    const auto putText = [&] (size_t slot, juce::Colour colour, const juce::String& text, juce::Rectangle<float> box, juce::Justification j) {
        if (raster != nullptr)
            raster->text (g, slot, text, box, j, colour, clipArea);
        else
        {
            g.setColour (colour);
            g.drawText (text, box, j, false);
        }
    };
    size_t numGridLabels = 0;
    forEachHistoryGridLine (area, showGr, [&] (float lineY, int label) {
        // The 0 line coincides with the top edge, and a label sitting above it would fall outside
        // the display. Labels beyond the array's size are dropped while their lines stay on the
        // plate.
        if (label != 0 && numGridLabels < gridLabels.size())
            gridLabels[numGridLabels++] = { lineY, label };
    });
    const auto drawGridLabels = [&]
    {
        const auto labelFont = g.getCurrentFont();
        for (size_t i = 0; i < numGridLabels; ++i)
        {
            const auto& text = historyText (firstGridLabelTextSlot + i, { static_cast<juce::uint64> (static_cast<juce::uint32> (gridLabels[i].value)), 0, 0 },
                                            [value = gridLabels[i].value] { return juce::String (value); });
            // Eight pixels high and ending at the line: for a line at 50 the label covers 42 to
            // 50.
            const juce::Rectangle<int> box (static_cast<int> (x) + 2, static_cast<int> (gridLabels[i].lineY) - 8, 24, 8);
            // A backing of the display's own black, only as wide as the text, keeps the label as
            // legible over a curve as over the empty display.
            const int inked = std::min (box.getWidth(), juce::roundToInt (std::ceil (gridLabelWidth (i, labelFont, gridLabels[i].value, text))) + 1);
            // Trimming by -1 widens the backing one pixel to the left. The intersection keeps it
            // off the display's border, which it would otherwise erase.
            const auto backing = box.withWidth (inked).withTrimmedLeft (-1).getIntersection (area.toNearestInt().reduced (1));
            if (raster == nullptr || ! raster->keysRectangle (backing.toFloat(), mapped (0xff000000)))
            {
                g.setColour (mapped (0xff000000));
                g.fillRect (backing);
            }
            putText (firstLabelText + i, theme (14).withAlpha (0.35f), text, box.toFloat(), juce::Justification::centredLeft);
        }
    };

    juce::Graphics::ScopedSaveState clipState (g);
    g.reduceClipRegion (clipArea);

    if (showGr)
    {
        // Zoom 1 shows all 300 entries and 0.2 the newest 60. The lower limit of 8 also keeps n -
        // 1, the divisor of the spacing below, away from zero.
        const int n = juce::jlimit (8, ringSize, static_cast<int> (historyTimeZoom * ringSize));
        std::array<float, ringSize> xs, ys;
        // The ring's n newest entries, oldest first (walked up to three times a frame): the
        // points in plain loops over the ring's two stretches, which the compiler vectorises.
        for (int i = 0; i < n; ++i)
            xs[static_cast<size_t> (i)] = x + static_cast<float> (i) * w / static_cast<float> (n - 1);
        const int from = ((grHistoryWrite - n) % ringSize + ringSize) % ringSize, first = std::min (n, ringSize - from);
        const auto place = [&] (int to, int slot, int count) {
            for (int i = 0; i < count; ++i)
                ys[static_cast<size_t> (to + i)] = (std::min (grHistory[static_cast<size_t> (slot + i)], 0.0f) / historyFloorDb) * h + y;
        };
        // Oldest stretch first, then the part that wrapped round to the start of the ring; the
        // second count is 0 when nothing wrapped.
        place (0, from, first);
        place (first, 0, n - first);
        const bool grey = bypassValue.get() > 0.5f || powerValue.get() < 0.5f;
        const auto colour = mapped (grey ? 0xff6e6e6e : 0xffe6d98c);
        if (raster != nullptr)
        {
            // The area from the top down to the curve, the glow (the line 0.7 px above and below,
            // square-ended), the line.
            // Without reduction all three hold still under the moving loudness curve: kept with the plate.
            raster->startUnderlay();
            raster->fillAbove (xs.data(), ys.data(), n, y, colour.withAlpha (0.2f), y, colour.withAlpha (0.05f), y + h);
            // A curve that holds still (no reduction, or the limiter off) keeps its lines; each
            // pixel still sees the two glows and the line in their order.
            const auto glow = colour.withAlpha (0.16f);
            const sorbel::TraceRaster::Line glowLines[] { { 1.0f, -0.7f, glow, false }, { 1.0f, 0.7f, glow, false } };
            // The leading numbers 2 here, 4 for the line below and 0 for the loudness curve leave
            // room for the two, one and two lines these calls pass. A further kept curve needs a
            // number of its own.
            raster->strokeLinesKept (2, xs.data(), ys.data(), n, glowLines, 2);
            const sorbel::TraceRaster::Line line[] { { 0.9f, 0.0f, colour.withAlpha (0.94f), true } };
            raster->strokeLinesKept (4, xs.data(), ys.data(), n, line, 1);
            raster->endUnderlay();
        }
        else
        {
            // The fill starts on the top edge, follows the curve and returns along the top, so it
            // covers the area above the curve. The line is a separate open path, otherwise its
            // stroke would also trace the edges.
            juce::Path line, fill;
            for (int i = 0; i < n; ++i)
            {
                const float xi = xs[static_cast<size_t> (i)], yi = ys[static_cast<size_t> (i)];
                if (i == 0)
                {
                    line.startNewSubPath (xi, yi);
                    fill.startNewSubPath (xi, y);
                }
                else
                    line.lineTo (xi, yi);
                fill.lineTo (xi, yi);
            }
            fill.lineTo (x + w, y);
            fill.closeSubPath();
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.2f), x, y, colour.withAlpha (0.05f), x, y + h, false));
            g.fillPath (fill);
            g.setColour (colour.withAlpha (0.16f));
            const juce::PathStrokeType glow (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
            g.strokePath (line, glow, juce::AffineTransform::translation (0.0f, -0.7f));
            g.strokePath (line, glow, juce::AffineTransform::translation (0.0f, 0.7f));
            g.setColour (colour.withAlpha (0.94f));
            g.strokePath (line, juce::PathStrokeType (0.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        if (grBarLive < -0.2f)
        {
            // The rule marks the present reduction on the curve's scale. At -6 dB with a floor of
            // -24, y = 5 and h = 190, ym is 52.5 and the rule lies on 52. Past the floor the rule
            // is left out, but the number stays, held 10 pixels above the bottom.
            const float ym = (grBarLive / historyFloorDb) * h + y;
            if (ym < y + h && (raster == nullptr || ! raster->keysRectangle ({ x, std::floor (ym), w, 1.0f }, colour.withAlpha (0.7f))))
            {
                g.setColour (colour.withAlpha (0.7f));
                g.fillRect (x, std::floor (ym), w, 1.0f);
            }
            g.setFont (historyValueFont);
            putText (grValueText, colour, historyText (grValueTextSlot, { bitsOf (grBarLive), 0, 0 }, [this] { return oneDecimalText (grBarLive) + " dB"; }),
                     juce::Rectangle<int> (xR - 48, static_cast<int> (juce::jlimit (y, y + h - 10.0f, ym + 1.0f)), 46, 10).toFloat(),
                     juce::Justification::centredRight);
        }
    }

    const int N = std::min (loudnessHistoryCount, static_cast<int> (loudnessHistory.size()));
    if (showLoudness && N >= 2)
    {
        // Once a frame: with a raster, while keying (the frame is then drawn with the same scroll).
        if (raster == nullptr || (raster->isKeying() && ! historyScrollTaken))
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            // Elapsed time moves the end by its share of a step: 33 ms at 0.3 s per point add 0.11
            // points. On the first call, or when the history has shrunk by more than two points
            // below the old end, it jumps to N. The lower bound of 0.05 s guards against a zero
            // step.
            if (lastScrollMs > 0 && historyScroll >= 1.0f && historyScroll - 2.0f <= static_cast<float> (N))
                historyScroll += static_cast<float> ((now - lastScrollMs) * 0.001 / std::max (static_cast<double> (loudnessHistoryStepSeconds), 0.05));
            else
                historyScroll = static_cast<float> (N);
            // The end trails the newest entry by at most one point. When the count goes from 100
            // to 101, the end continues from 100, the newest point lies just past the right edge,
            // and the curve slides left until the end reaches 101. Without this it would jump with
            // each entry.
            historyScroll = juce::jlimit (static_cast<float> (N - 1), static_cast<float> (N), historyScroll);
            lastScrollMs = now;
        }
        else if (raster->isKeying() && (historyScroll < static_cast<float> (N - 1) || historyScroll > static_cast<float> (N)))
        {
            // The entries changed since the frame timer moved the end (the first ones arrived, or
            // the history was thinned): the end goes where it goes then, without moving on in time.
            historyScroll = juce::jlimit (static_cast<float> (N - 1), static_cast<float> (N),
                                          historyScroll >= 1.0f && historyScroll - 2.0f <= static_cast<float> (N) ? historyScroll : static_cast<float> (N));
        }
        // With two points the end can be exactly 1, and the spacing divides by P - 1; the floor of
        // 1.001 keeps that above zero.
        const float P = std::max (historyScroll, 1.001f);

        auto yOf = [&] (float lufs) { return y - (juce::jlimit (-36.0f, 0.0f, lufs) / 36.0f) * h; };
        std::array<float, std::tuple_size<decltype (loudnessHistory)>::value> xs {}, ys {};
        for (int i = 0; i < N; ++i)
        {
            float v = loudnessHistory[static_cast<size_t> (i)];
            if (i > 0 && i < N - 1)
            {
                // Inner points are smoothed with weights of a quarter, a half and a quarter,
                // unless one stands more than 3 above or below both neighbours. Between two points
                // at -20, a value of -18 becomes -19, while -15 is kept as a real peak. The
                // neighbours come from the stored history, so smoothed results do not feed into
                // one another.
                const float a = loudnessHistory[static_cast<size_t> (i - 1)], c = loudnessHistory[static_cast<size_t> (i + 1)];
                if (! (v - std::max (a, c) > 3.0f || std::min (a, c) - v > 3.0f))
                    v = 0.25f * a + 0.5f * v + 0.25f * c;
            }
            xs[static_cast<size_t> (i)] = x + static_cast<float> (i) * w / (P - 1.0f);
            ys[static_cast<size_t> (i)] = yOf (v);
        }
        // The cast selects the overload that takes alpha from 0 to 255; the float one expects 0 to
        // 1.
        const auto haze = theme (13).withAlpha (static_cast<juce::uint8> (26)), ink = theme (13).withAlpha (static_cast<juce::uint8> (230));
        if (raster != nullptr)
        {
            // Once the history is full it moves only with each new entry.
            // The two lines in one call: drawn in one pass over the curve while it moves.
            const sorbel::TraceRaster::Line lines[] { { 2.6f, 0.0f, haze, true }, { 1.2f, 0.0f, ink, true } };
            raster->strokeLinesKept (0, xs.data(), ys.data(), N, lines, 2);
        }
        else
        {
            juce::Path curve;
            curve.startNewSubPath (xs[0], ys[0]);
            for (int i = 1; i < N; ++i)
                curve.lineTo (xs[static_cast<size_t> (i)], ys[static_cast<size_t> (i)]);
            g.setColour (haze);
            g.strokePath (curve, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (ink);
            g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // Kept: the integrated loudness and the target mostly hold still.
        auto dashed = [&] (size_t slot, float ly, float on, juce::Colour c)
        {
            const float pattern[] { on, 3.0f };
            if (raster != nullptr)
                raster->dashedLineKept (slot, x, x + w, ly, pattern, 2, c);
            else
            {
                g.setColour (c);
                g.drawDashedLine ({ x, ly, x + w, ly }, pattern, 2, 1.0f);
            }
        };
        if (integratedLufs > -90.0f)
            dashed (0, yOf (integratedLufs), 4.0f, mapped (0xffd89840).withAlpha (0.8f));
        if (targetLufs > -90.0f)
        {
            const float yt = yOf (targetLufs);
            dashed (1, yt, 2.0f, mapped (0xff49b6f0).withAlpha (0.75f));
            g.setFont (historyNoteFont);
            putText (targetText, mapped (0xff49b6f0).withAlpha (0.75f), "TGT",
                     juce::Rectangle<int> (static_cast<int> (x) + 2, static_cast<int> (juce::jlimit (y, y + h - 9.0f, yt - 9.0f)), 24, 9).toFloat(),
                     juce::Justification::centredLeft);
        }
        g.setFont (historyLoudnessFont);
        putText (shortTermText, theme (13).withAlpha (static_cast<juce::uint8> (217)),
                 historyText (shortTermTextSlot, { bitsOf (liveShortTerm), 0, 0 }, [this] { return "S " + dashOr (liveShortTerm); }),
                 juce::Rectangle<int> (xR - 92, static_cast<int> (y) + 2, 44, 10).toFloat(), juce::Justification::centredRight);
        putText (integratedText, mapped (0xffd89840).withAlpha (static_cast<juce::uint8> (242)),
                 historyText (integratedTextSlot, { bitsOf (integratedLufs), 0, 0 }, [this] { return "I " + dashOr (integratedLufs); }),
                 juce::Rectangle<int> (xR - 46, static_cast<int> (y) + 2, 42, 10).toFloat(), juce::Justification::centredRight);
        // A PLR of -1 means none, so it must be positive to count. The short-term maximum does not
        // bring up this row by itself; it joins when one of the other two is present.
        if (maxMomentary > -90.0f || plr > 0.0f)
        {
            const auto& text = historyText (statsTextSlot, { bitsOf (maxMomentary), bitsOf (maxShortTerm), bitsOf (plr) }, [this] {
                juce::String made;
                if (maxMomentary > -90.0f)
                    made << juce::String (juce::CharPointer_UTF8 ("M\xe2\x86\x91")) << oneDecimalText (maxMomentary) << "  ";
                if (maxShortTerm > -90.0f)
                    made << juce::String (juce::CharPointer_UTF8 ("S\xe2\x86\x91")) << oneDecimalText (maxShortTerm) << "  ";
                if (plr > 0.0f)
                    made << "PLR " << oneDecimalText (plr);
                // Each maximum ends in two spaces to separate it from the next part. Trimmed here,
                // or the right-aligned text would stand off the edge when no PLR follows.
                return made.trimEnd();
            });
            g.setFont (historyNoteFont);
            putText (statsText, theme (14).withAlpha (0.8f), text, juce::Rectangle<int> (xR - 170, static_cast<int> (y) + 13, 166, 10).toFloat(),
                     juce::Justification::centredRight);
        }
    }

    // drawGridLabels measures with the context's current font, so it has to be set back before the
    // call.
    g.setFont (gridLabelFont);
    drawGridLabels();

    const auto rb = resetZoomButton.getBounds();
    // Centres the 108-pixel boxes over the reset button, which is why that button's bounds are
    // part of historyWalkInputs.
    const int lx = rb.getX() + rb.getWidth() / 2 - 54;
    const auto dimText = theme (13).withAlpha (static_cast<juce::uint8> (97));
    g.setFont (historySpanFont);
    putText (spanText, dimText, timeSpanText(), juce::Rectangle<int> (lx, rb.getY() - 31, 108, 15).toFloat(), juce::Justification::centred);
    g.setFont (historyZoomFont);
    putText (zoomText, dimText, historyText (zoomTextSlot, { bitsOf (historyTimeZoom), bitsOf (historyFloorDb), 0 }, [this] {
                 // Magnifications relative to the defaults of 1 and -24: a time zoom of 0.5 gives
                 // a factor of 2, a floor of -12 also 2, and a floor of -48 a half. The two
                 // minimums prevent a division by zero.
                 return "X" + oneDecimalText (1.0f / std::max (historyTimeZoom, 0.01f)) + "  Y"
                        + oneDecimalText (24.0f / std::max (std::abs (historyFloorDb), 1.0f));
             }),
             juce::Rectangle<int> (lx, rb.getY() - 17, 108, 15).toFloat(), juce::Justification::centred);

    if (unityOn)
    {
        // Alpha moves between 0.42 and 0.72 with the clock. This is the part of the content that
        // changes without any field changing, and the reason the hash above takes in the time
        // while UNITY is on.
        const auto alpha = static_cast<float> (0.42 + 0.3 * blinkPhase());
        g.setFont (historyUnityFont);
        putText (unityText, mapped (0xffc9c4a9).withAlpha (alpha),
                 "UNITY " + juce::String (unityGainDb >= 0.0f ? "+" : "") + oneDecimalText (unityGainDb) + " dB",
                 juce::Rectangle<float> (x + w / 2 - 70, y + h - 20, 140, 16), juce::Justification::centred);
    }
}

namespace
{
// The bar's length for a reduction, as paintGainReduction draws it.
float grBarLength (juce::Rectangle<float> bar, float grDb, float floorDb, float fullScaleHeight)
{
    // Scaled by the history's height when one is given, so the bar ends level with the curve: -6
    // dB on a floor of -24 at 190 pixels gives 47.5. The result may exceed the bar's own height,
    // which is up to 30 pixels shorter, so callers have to limit it. A floor of 0 yields no bar.
    return juce::jlimit (0.0f, 1.0f, floorDb != 0.0f ? grDb / floorDb : 0.0f) * (fullScaleHeight > 1.0f ? fullScaleHeight : bar.getHeight());
}

juce::Rectangle<float> grBarPlate (juce::Rectangle<float> area)
{
    // The bottom 30 pixels are kept for the number and the GR caption; an area shorter than that
    // leaves an empty bar.
    return area.withTrimmedBottom (std::min (area.getHeight(), 30.0f));
}
} // namespace

juce::RectangleList<float> LimiterPanel::gainReductionBars (juce::Rectangle<float> area, float grDb, float floorDb, float fullScaleHeight)
{
    juce::RectangleList<float> bars;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return bars;
    // Uses the same length and the same half-pixel threshold as paintGainReduction, so the
    // reported area matches what is painted. A change to one needs the other.
    const auto bar = grBarPlate (area);
    if (const float length = grBarLength (bar, grDb, floorDb, fullScaleHeight); length > 0.5f)
        bars.addWithoutMerging (bar.withHeight (std::min (length, bar.getHeight())));
    return bars;
}

void LimiterPanel::paintGainReduction (juce::Graphics& g, juce::Rectangle<float> area, float grDb, float heldDb, float floorDb,
                                       float fullScaleHeight, float numberWidth, sorbel::ThreadedGauge::LayerPass pass)
{
    using Pass = sorbel::ThreadedGauge::LayerPass;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    // The whole pass draws both groups. In a split pass, each element belongs to exactly one of
    // them: anything that depends on the values must be under `moving`, or it would freeze in the
    // still layer.
    const bool still = pass != Pass::dynamicOnly, moving = pass != Pass::staticOnly;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float strip = std::min (h, 30.0f);
    const auto bar = grBarPlate (area);
    const float ys = y + h - strip;
    if (still)
    {
        g.setColour (mapped (0xff07080b));
        g.fillRoundedRectangle (bar, 2.0f);
    }
    const float length = grBarLength (bar, grDb, floorDb, fullScaleHeight);
    if (moving && length > 0.5f)
    {
        juce::Graphics::ScopedSaveState save (g);
        // The bar can be longer than its plate, so the clip cuts it off above the number. The
        // gradient runs over the bar's full length, which puts its brightest end at the tip
        // however long it is.
        g.reduceClipRegion (bar.toNearestInt());
        const auto c = mapped (0xfff3f3f2);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (static_cast<juce::uint8> (0x14)), x, y, c.withAlpha (static_cast<juce::uint8> (0xf5)),
                                                 x, y + length, false));
        g.fillRoundedRectangle ({ x, y, w, length }, 2.0f);
    }
    if (still)
    {
        g.setColour (theme (3).withAlpha (static_cast<juce::uint8> (0x80)));
        g.drawRoundedRectangle (bar, 2.0f, 0.7f);
    }

    // Of the 30-pixel strip the number gets 19 and the caption the 11 below; a shorter strip gives
    // the number its share first.
    const float l = std::min (strip, 19.0f);
    if (moving)
    {
        const float b = std::max (numberWidth, w);
        // The number may be wider than the bar, so its box is widened evenly to both sides: a bar
        // of 20 with a number width of 29 starts 4.5 pixels further left. It is then snapped to
        // whole pixels.
        const auto box = juce::Rectangle<float> (x + (w - b) / 2, ys + (l - 19.0f) / 2, b, 19.0f).toNearestInt().toFloat();
        // Above -0.05 dB the held value counts as no reduction: it takes the muted theme colour
        // and is passed on as exactly 0, which avoids a negative zero. Below -12 dB the colour
        // changes to mark heavy reduction.
        const auto colour = heldDb > -0.05f ? theme (14) : (heldDb < -12.0f ? mapped (0xffcc3344) : mapped (0xffeaedf0));
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0xf2)));
        drawFixedWidthNumber (g, heldDb > -0.05f ? 0.0 : static_cast<double> (heldDb), box, makeMonoFont (12.0f, true), false);
    }
    if (still)
    {
        g.setColour (theme (14).withAlpha (static_cast<juce::uint8> (0x8c)));
        g.setFont (makeMonoFont (7.5f, true));
        g.drawText ("GR", juce::Rectangle<float> (x, ys + l, w, strip - l), juce::Justification::centred, false);
    }
}

//==================================================================================================
void LimiterPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (historyRect.contains (e.position) ? juce::MouseCursor::UpDownLeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void LimiterPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The icon is 6 pixels wide, so the clickable area is enlarged by 3 on every side. Tested
    // first, and it returns, so this click does not also start a zoom.
    if (powerRect.expanded (3.0f).contains (p))
    {
        setParameterNotifyingHost (apvts, pid::limPower, powerValue.get() > 0.5f ? 0.0f : 1.0f);
        return;
    }
    if (! historyRect.contains (p))
        return;
    // The right button arms a selection rectangle; the others start a direct zoom by dragging. The
    // start values are stored so that mouseDrag can work from them instead of from the last step.
    if (e.mods.isRightButtonDown())
    {
        zoomArmed = true;
        zoomDragging = false;
        zoomStart = p;
        zoomSelection = {};
    }
    else
    {
        dragZoomActive = true;
        dragZoomStart = p;
        dragZoomStartFloorDb = historyFloorDb;
        dragZoomStartTimeZoom = historyTimeZoom;
    }
}

void LimiterPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (zoomArmed)
    {
        if (! zoomDragging)
        {
            // Up to 5 pixels of movement still counts as a click. Once exceeded, zoomDragging
            // stays set, and the selection may become small again without being dropped.
            if (zoomStart.getDistanceFrom (p) <= 5.0f)
                return;
            zoomDragging = true;
        }
        zoomSelection = juce::Rectangle<float> (zoomStart, p).getIntersection (historyRect);
    }
    else if (dragZoomActive)
    {
        // The change grows exponentially with the distance from the start, so equal distances give
        // equal ratios. Dragging 100 pixels down multiplies the floor by about 1.49, from -24 to
        // about -35.8; 100 to the right takes a time zoom of 1 to about 0.67. Returning to the
        // start point restores the old values.
        historyFloorDb = juce::jlimit (-48.0f, -3.0f, std::exp ((p.y - dragZoomStart.y) * 0.004f) * dragZoomStartFloorDb);
        historyTimeZoom = juce::jlimit (0.15f, 1.0f, std::exp (-(p.x - dragZoomStart.x) * 0.004f) * dragZoomStartTimeZoom);
    }
    else
        return;
    repaint();
}

void LimiterPanel::mouseUp (const juce::MouseEvent&)
{
    dragZoomActive = false;
    if (! zoomArmed)
        return;
    const auto s = zoomSelection;
    // One direction reaching 8 pixels is enough, and each is then tested for itself: a wide, flat
    // selection zooms the time and leaves the floor alone.
    if (zoomDragging && (s.getWidth() >= 8.0f || s.getHeight() >= 8.0f))
    {
        if (s.getHeight() >= 8.0f && historyRect.getHeight() > 1.0f)
            historyFloorDb = juce::jlimit (-48.0f, -3.0f, ((s.getBottom() - historyRect.getY()) / historyRect.getHeight()) * historyFloorDb);
        if (s.getWidth() >= 8.0f && historyRect.getWidth() > 1.0f)
            historyTimeZoom = juce::jlimit (0.15f, 1.0f, ((historyRect.getRight() - s.getX()) / historyRect.getWidth()) * historyTimeZoom);
    }
    // Cleared even when the selection was too small to use, and repainted so that its rectangle
    // disappears.
    zoomArmed = zoomDragging = false;
    zoomSelection = {};
    repaint();
}

void LimiterPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Limited to the history, so a double click on the header or between the knobs leaves the zoom
    // as it is.
    if (historyRect.contains (e.position))
        resetHistoryZoom();
}
} // namespace sorbel
