// The plot as an editor: EQ nodes, filter edges, the view's zoom and pan, the zoom box, the
// gauges beside and under the plot, and the hover readout.

#include "ui/analyser/FFTMeterPointer.h"

#include "ui/analyser/FFTMeterComponent.h"
#include "ui/style/ViewSpan.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <cmath>


namespace sorbel
{
namespace
{
// Turns mouse events on the analyser into parameter changes and view changes on the owning
// component. A press picks one kind of drag, the first match winning, and stores its starting
// values; the drag handler follows that choice, and measures gauge and view moves from the press,
// so that limits hit on the way leave no error behind. A release applies the zoom box or the right
// click, then closes every host gesture and listen the press opened. Other code sees the pointer's
// state through atomics and a serial number raised on changes. The frequency view is handled in ln
// Hz, between 4.5 Hz and 48 kHz, about 9.27 wide.
const float lMin = std::log (4.5f), lMax = std::log (48000.0f);

struct PlotSize
{
    float w, h;
};

// The plot starts at x 28, y 26 within the component; the code below adds or takes off these two
// margins whenever it turns a mouse position into a plot position.
PlotSize plotSize (const juce::Component& c)
{
    const auto plot = sorbel::plotBounds (c.getWidth(), c.getHeight());
    return { plot.getWidth(), plot.getHeight() };
}

// A frequency span in ln Hz moved by a pan: the span keeps its width and stops at either end.
std::pair<float, float> panned (float startFMin, float startFMax, float dx, float pw)
{
    const auto lo0 = std::log (std::max (startFMin, 1.0f));
    const auto s = std::log (std::max (startFMax, 1.0f)) - lo0;
    const auto shift = pw > 0.0f ? -dx / pw * s : 0.0f;
    auto lo = std::max (lMin, lo0 + shift);
    auto hi = lo + s;
    // The upper end is tested after the lower one and moves both ends together, so reaching a
    // limit slides the view instead of squeezing it. A span wider than the whole range would leave
    // lo below lMin; the callers limit the result once more.
    if (hi > lMax)
    {
        lo = lMax - s;
        hi = lMax;
    }
    return { lo, hi };
}
} // namespace

FFTMeterPointer::FFTMeterPointer (FFTMeterComponent& o) : owner (o) {}

// True on either strip of 28 px beside the plot. The x comparisons are strict, so the plot's left
// edge at x 28 belongs to the plot and not to the gauge.
bool FFTMeterPointer::hitSideGauge (juce::Point<float> p) const noexcept
{
    const auto [pw, ph] = plotSize (owner);
    return p.y >= 26.0f && p.y <= 26.0f + ph && ((p.x > 0.0f && p.x < 28.0f) || (p.x > 28.0f + pw && p.x < 56.0f + pw));
}

bool FFTMeterPointer::hitBottomGauge (juce::Point<float> p) const noexcept
{
    const auto [pw, ph] = plotSize (owner);
    return p.x >= 28.0f && p.x <= 28.0f + pw && p.y > 26.0f + ph && p.y < 48.0f + ph;
}

// A relaxed increment is enough for a number that is only compared for change; it puts the pointer
// fields written before it in no order for another thread.
void FFTMeterPointer::interactionChanged()
{
    interactionSerial.fetch_add (1, std::memory_order_relaxed);
}

// The serial is raised in both cases, while the component's own repaint is asked for only when no
// GPU is attached.
void FFTMeterPointer::repaintUnlessGpu()
{
    interactionChanged();
    if (! owner.isGpuAttached())
        owner.repaint();
}

//==================================================================================================
void FFTMeterPointer::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The cursor follows the same precedence as a press: gauges first, then edge markers, then
    // nodes, then the bare plot. It is set before the analyser's on state is tested, so the
    // editing cursors work with the analyser off.
    if (hitSideGauge (p))
        owner.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (hitBottomGauge (p) || owner.edgeMarkerIndexAt (p) >= 0)
        owner.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else
        owner.setMouseCursor (owner.isEqActive() && owner.findEqNodeAt (p, 16.0f) >= 0 ? juce::MouseCursor::CrosshairCursor
                                                                       : juce::MouseCursor::UpDownLeftRightResizeCursor);

    if (! owner.analyserOn.load())
        return;
    const auto [pw, ph] = plotSize (owner);
    const bool inside = p.x >= 28.0f && p.x < 28.0f + pw && p.y >= 26.0f && p.y < 26.0f + ph;
    if (inside)
    {
        const auto view = owner.currentView();
        // The hover values are written before the visible flag is raised. Outside the plot they
        // keep their last values, and the flag alone hides the readout.
        hoverFreq = sorbel::xToFrequency (view, p.x - 28.0f, pw, true);
        const auto range = sorbel::rangeTopDb (view.rangeIndex) - sorbel::rangeBottomDb (view.rangeIndex);
        // The plot's top lies at the range's top plus the offset, and its height covers range
        // times dbSpan. With a top of 0 dB, a range of 90 dB, no offset and a span of 1, a pointer
        // halfway down reads -45 dB.
        hoverDb = sorbel::rangeTopDb (view.rangeIndex) + view.dbOffset - range * view.dbSpan * (p.y - 26.0f) / std::max (ph, 1.0f);
        hoverX = p.x;
        hoverY = p.y;
    }
    hoverReadoutVisible = inside;
    repaintUnlessGpu();
}

// The order of the tests decides what a press does. A right press on a marker skips the zoom box
// and drags the marker like a left one, and a marker whose id yields no parameter falls through to
// the nodes and the view.
void FFTMeterPointer::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto [pw, ph] = plotSize (owner);
    const bool inPlot = p.x >= 28.0f && p.x < 28.0f + pw && p.y >= 26.0f && p.y < 26.0f + ph;
    const auto marker = owner.markerLabelAt (p);

    if (e.mods.isRightButtonDown() && inPlot && marker.isEmpty())
    {
        // Only armed here: until the pointer has travelled more than 5 px the press still counts
        // as a click, which the release treats as a request to the traces.
        boxZoomArmed = true;
        boxZoomDragging = false;
        boxZoomStart = p;
        boxX = boxY = boxW = boxH = 0.0f;
        return;
    }
    if (hitSideGauge (p))
    {
        sideGaugeDrag = true;
        gaugeDragStart = p;
        gaugeStartOffset = owner.dbOffset.load();
        gaugeStartSpan = owner.dbSpan.load();
        owner.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        return;
    }
    if (hitBottomGauge (p))
    {
        bottomGaugeDrag = true;
        gaugeDragStart = p;
        gaugeStartFMin = owner.fMin.load();
        gaugeStartFMax = owner.fMax.load();
        owner.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        return;
    }
    if (marker.isNotEmpty())
    {
        if (auto* parameter = owner.getParameter (marker))
        {
            hoverReadoutVisible = false;
            edgeParam = parameter;
            edgeParamId = marker;
            edgeDragActive = true;
            // Opened once per drag and closed in endAllDrags, which finds the parameter through
            // edgeParam; that pointer must stay set until then.
            parameter->beginChangeGesture();
            edgeStartX = p.x;
            edgeStartValue = parameter->convertFrom0to1 (parameter->getValue());

            if (marker == sorbel::pid::deFreq || marker == sorbel::pid::de2Freq)
            {
                if (owner.onDeEsserListen)
                    owner.onDeEsserListen (true, marker == sorbel::pid::deFreq ? 0 : 1);
                // Remembers which listen the release has to end. It is set even when the callback
                // is empty, since endAllDrags tests the callback again.
                dragListenKind = 1;
            }
            else if (marker == sorbel::pid::locutFreq || marker == sorbel::pid::hicutFreq)
            {
                // Bands from 0 up name the EQ's nodes in this callback, so the two cut filters use
                // -2 and -3.
                if (owner.onEqListenBegin)
                    owner.onEqListenBegin (marker == sorbel::pid::locutFreq ? -2 : -3);
                dragListenKind = 2;
            }
            else if (marker.startsWith ("sat_"))
            {
                if (owner.onSaturatorListen)
                    owner.onSaturatorListen (true);
                dragListenKind = 3;
            }
            else if (marker.startsWith ("comp_"))
            {
                if (owner.onCompressorListen)
                    owner.onCompressorListen (true, marker == sorbel::pid::compLc || marker == sorbel::pid::compHc ? 1 : 2);
                dragListenKind = 5;
            }
            owner.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            repaintUnlessGpu();
            return;
        }
    }

    if (! owner.isEqActive())
        activeBand = -1;
    else if (const auto band = owner.findEqNodeAt (p, 18.0f); band >= 0)
    {
        hoverReadoutVisible = false;
        // With one of these keys a press flips the band's enable parameter and starts no drag;
        // activeBand is cleared so that later drag events leave the node alone.
        if (e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown())
        {
            if (auto* en = owner.getParameter (bandId (sorbel::pid::stem::eqEn, band)))
                en->setValueNotifyingHost (en->getValue() > 0.5f ? 0.0f : 1.0f);
            activeBand = -1;
            repaintUnlessGpu();
            return;
        }
        activeBand = band;
        // One host gesture per parameter per drag, so that a host records the drag as one touch.
        nodeGestures[0] = e.mods.isShiftDown() ? nullptr : owner.getParameter (bandId (sorbel::pid::stem::eqFreq, band));
        // The EQ model decides which parameter the vertical drag moves: gain below model 5, eqPamt
        // from 5 up. mouseDrag makes the same test and must agree with it, or the values would be
        // written outside their gesture.
        nodeGestures[1] = owner.getParameter (bandId (static_cast<int> (owner.param (sorbel::pid::eqModel)) < 5 ? sorbel::pid::stem::eqGain : sorbel::pid::stem::eqPamt, band));
        for (auto* g : nodeGestures)
            if (g != nullptr)
                g->beginChangeGesture();
        nodeStartFreq = owner.param (bandId (sorbel::pid::stem::eqFreq, band).c_str());
        nodeStartGain = owner.param (bandId (sorbel::pid::stem::eqGain, band).c_str());
        nodeStartY = p.y;
        // Shift at the press locks the frequency for the whole drag, even if the key is let go; no
        // frequency gesture was opened for it. Shift during the drag only makes the vertical steps
        // finer.
        nodeFreqLocked = e.mods.isShiftDown();
        if (owner.onEqListenBegin)
            owner.onEqListenBegin (band);
        repaintUnlessGpu();
        return;
    }

    hoverReadoutVisible = false;
    viewDragActive = true;
    viewDragPan = e.mods.isShiftDown();
    viewDragStart = p;
    viewDragStartOffset = owner.dbOffset.load();
    viewDragStartSpan = owner.dbSpan.load();
    viewDragStartFMin = owner.fMin.load();
    viewDragStartFMax = owner.fMax.load();
    // The anchor is the point under the pointer, kept both as a fraction of the plot and as a
    // value in dB or ln Hz. Zooming solves for the view that puts the value back at that fraction.
    // An empty plot uses its middle.
    viewDragAnchorY = ph > 0.0f ? std::clamp ((p.y - 26.0f) / ph, 0.0f, 1.0f) : 0.5f;
    const auto view = owner.currentView();
    const auto range = sorbel::rangeTopDb (view.rangeIndex) - sorbel::rangeBottomDb (view.rangeIndex);
    viewDragAnchorDb = sorbel::rangeTopDb (view.rangeIndex) + view.dbOffset - range * view.dbSpan * viewDragAnchorY;
    viewDragAnchorX = pw > 0.0f ? std::clamp ((p.x - 28.0f) / pw, 0.0f, 1.0f) : 0.5f;
    const auto l0 = std::log (std::max (view.fMin, 1.0f)), l1 = std::log (std::max (view.fMax, 1.0f));
    viewDragAnchorLogF = l0 + (l1 - l0) * viewDragAnchorX;
}

void FFTMeterPointer::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto [pw, ph] = plotSize (owner);
    const auto view = owner.currentView();
    const auto top = sorbel::rangeTopDb (view.rangeIndex);
    const auto range = top - sorbel::rangeBottomDb (view.rangeIndex);

    if (boxZoomArmed)
    {
        // The threshold applies only until the box has started; after that the pointer may come
        // back close to the start and shrink the box.
        if (! boxZoomDragging.load() && p.getDistanceFrom (boxZoomStart) <= 5.0f)
            return;
        boxZoomDragging = true;
        // The box is cut to the plot. An empty intersection is stored as four zeros, so that the
        // release finds it too small to zoom on either axis.
        const auto r = juce::Rectangle<float> (boxZoomStart, p).getIntersection ({ 28.0f, 26.0f, pw, ph });
        boxX = r.isEmpty() ? 0.0f : r.getX();
        boxY = r.isEmpty() ? 0.0f : r.getY();
        boxW = r.isEmpty() ? 0.0f : r.getWidth();
        boxH = r.isEmpty() ? 0.0f : r.getHeight();
        repaintUnlessGpu();
        return;
    }

    if (edgeParam != nullptr)
    {
        // Shift slows the edge to about a sixth of the pointer's travel since the press: 60 px
        // moves it about 10 px.
        const auto x = e.mods.isShiftDown() ? edgeStartX + (p.x - edgeStartX) * 0.166f : p.x;
        const auto u = x - 28.0f;
        auto f = sorbel::xToFrequency (view, u, pw, false);
        const auto& range01 = edgeParam->getNormalisableRange();
        // Within half a pixel of the plot's sides, or beyond them, the edge takes the parameter's
        // own limit. A zoomed view may not show that limit, which could otherwise not be reached
        // by dragging.
        if (u <= 0.5f)
            f = range01.start;
        else if (u >= pw - 0.5f)
            f = range01.end;
        edgeParam->setValueNotifyingHost (edgeParam->convertTo0to1 (range01.snapToLegalValue (f)));
        // Read back from the parameter, so the tag and its x position show the value it holds
        // after snapping and not the raw pointer frequency.
        const auto value = edgeParam->convertFrom0to1 (edgeParam->getValue());
        edgeValue = value;
        edgeX = 28.0f + owner.frequencyToX (value, pw);
        repaintUnlessGpu();
        return;
    }

    if (sideGaugeDrag)
    {
        // 0.3 dB per pixel, counted from the press: 100 px down raises the offset by 30 dB.
        owner.setDbOffset (gaugeStartOffset + (p.y - gaugeDragStart.y) * 0.3f);
        repaintUnlessGpu();
        return;
    }

    if (bottomGaugeDrag)
    {
        const auto [lo, hi] = panned (gaugeStartFMin, gaugeStartFMax, p.x - gaugeDragStart.x, pw);
        // Going through log and exp can round a limit slightly past itself; this brings both ends
        // back within 4.5 Hz to 48 kHz.
        owner.fMin = std::max (std::exp (lo), 4.5f);
        owner.fMax = std::min (std::exp (hi), 48000.0f);
        owner.updateZoomSlider();
        repaintUnlessGpu();
        return;
    }

    if (const auto band = activeBand.load(); band >= 0)
    {
        if (! (pw > 0.0f && ph > 0.0f))
            return;
        if (! nodeFreqLocked)
            owner.setParameterValueNotifying (bandId (sorbel::pid::stem::eqFreq, band),
                                        std::clamp (sorbel::xToFrequency (view, p.x - 28.0f, pw, true), 20.0f, 48000.0f));
        const bool fine = e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isCommandDown();
        // Nodes use a fixed scale of 36 dB over the plot's height, whatever the view's dB zoom is.
        // On a plot 360 px high one dB takes 10 px, so a pointer 50 px above the middle gives +5
        // dB.
        const auto v = ph / 36.0f;
        const auto o = (26.0f + ph / 2.0f - p.y) / v;
        if (static_cast<int> (owner.param (sorbel::pid::eqModel)) < 5)
        {
            // Type 7 moves relative to the press: from a gain of 3 dB, 20 px upwards at 10 px per
            // dB gives 5 dB. Other types take the gain straight from the pointer's height.
            const bool tiltType = static_cast<int> (std::round (owner.param (bandId (sorbel::pid::stem::eqType, band).c_str()))) == 7;
            auto b = tiltType ? nodeStartGain - (p.y - nodeStartY) / v : o;
            // Steps of 0.5 dB, or 0.01 dB when fine: 5.3 becomes 5.5 in the coarse case.
            b = fine ? std::round (b * 100.0f) / 100.0f : std::round (b * 2.0f) / 2.0f;
            owner.setParameterValueNotifying (bandId (sorbel::pid::stem::eqGain, band), std::clamp (b, -18.0f, 18.0f));
        }
        else
        {
            // The same ±18 scale is stretched to ±100, so a height worth 9 dB gives 50.
            auto a = o / 18.0f * 100.0f;
            a = fine ? std::round (a * 10.0f) / 10.0f : std::round (a);
            owner.setParameterValueNotifying (bandId (sorbel::pid::stem::eqPamt, band), std::clamp (a, -100.0f, 100.0f));
        }
        interactionChanged();
        return;
    }

    if (viewDragActive)
    {
        const auto dy = p.y - viewDragStart.y, dx = p.x - viewDragStart.x;
        float lo = 0.0f, hi = 0.0f;
        if (! viewDragPan)
        {
            // Exponential, so equal travel gives equal ratios: about 139 px downwards doubles the
            // dB span, as far as the limits of 0.1 and 2 allow.
            const auto span = std::clamp (std::exp (0.005f * dy) * viewDragStartSpan, 0.1f, 2.0f);
            owner.dbSpan = span;
            // The equation for the anchor's level solved for the offset. With a top of 0 and a
            // range of 90 dB, pressed at mid-height on -45 dB, a span of 0.5 needs an offset of
            // -22.5: the top is then -22.5 dB and the middle is still -45 dB.
            owner.setDbOffset (range * span * viewDragAnchorY - top + viewDragAnchorDb);
            const auto full = lMax - lMin;
            // Dragging right narrows the view, down to a tenth of the whole range, about a factor
            // of 2.5 in frequency.
            const auto s = std::clamp (std::exp (-0.005f * dx)
                                           * (std::log (std::max (viewDragStartFMax, 1.0f)) - std::log (std::max (viewDragStartFMin, 1.0f))),
                                       0.1f * full, full);
            // Keeps the anchor frequency at its place. Pressed at the middle on 1 kHz, a span of 2
            // runs from about 368 Hz to 2718 Hz. Near either end of the range the width is kept
            // and the anchor gives way.
            lo = std::max (lMin, viewDragAnchorLogF - s * viewDragAnchorX);
            hi = lo + s;
            if (hi > lMax)
            {
                lo = lMax - s;
                hi = lMax;
            }
        }
        else
        {
            owner.setDbOffset (viewDragStartOffset + 0.3f * dy);
            std::tie (lo, hi) = panned (viewDragStartFMin, viewDragStartFMax, dx, pw);
        }
        owner.fMin = std::max (std::exp (lo), 4.5f);
        owner.fMax = std::min (std::exp (hi), 48000.0f);
        owner.updateZoomSlider();
        repaintUnlessGpu();
    }
}

void FFTMeterPointer::mouseUp (const juce::MouseEvent& e)
{
    const auto [pw, ph] = plotSize (owner);
    if (boxZoomArmed)
    {
        const juce::Rectangle<float> box (boxX.load(), boxY.load(), boxW.load(), boxH.load());
        if (boxZoomDragging.load())
        {
            const auto view = owner.currentView();
            // Each axis zooms only if the box covers at least 8 px of it, so a flat, wide box
            // changes the frequencies and leaves the dB view as it was.
            if (box.getWidth() >= 8.0f)
            {
                const auto fa = sorbel::xToFrequency (view, box.getX() - 28.0f, pw, true);
                const auto fb = sorbel::xToFrequency (view, box.getRight() - 28.0f, pw, true);
                auto lo = std::log (std::max (fa, 4.5f)), hi = std::log (std::max (fb, 4.5f));
                if (lo > hi)
                    std::swap (lo, hi);
                // The same tenth of the whole range that the drag zoom uses as its least width.
                const auto m = 0.1f * (lMax - lMin);
                fitViewSpan (lo, hi, m, lMin, lMax);
                owner.fMin = std::max (std::exp (lo), 4.5f);
                owner.fMax = std::min (std::exp (hi), 48000.0f);
                owner.updateZoomSlider();
            }
            if (box.getHeight() >= 8.0f)
            {
                const auto t = sorbel::rangeTopDb (view.rangeIndex);
                const auto range = t - sorbel::rangeBottomDb (view.rangeIndex);
                const auto top = t + view.dbOffset, extent = range * view.dbSpan, d = std::max (ph, 1.0f);
                const auto f = top - (box.getY() - 26.0f) / d * extent;
                const auto g = top - (box.getBottom() - 26.0f) / d * extent;
                // The box's upper edge becomes the plot's top. With a top of 0, a range of 90 dB
                // and an undivided view on a plot 450 px high, a box from 90 to 180 px down covers
                // -18 to -36 dB: the span becomes 0.2 and the offset -18. Boxes under 6 dB count
                // as 6 before the span is limited.
                owner.dbSpan = std::clamp (std::max (f - g, 6.0f) / range, 0.1f, 2.0f);
                owner.dbOffset = std::clamp (f - t, -140.0f, 40.0f);
            }
        }
        else
        {
            const auto mode = owner.sourceMode.load();
            // HOLD takes a fresh capture: the clear and the copy travel in one word, so the held
            // trace ends valid and new whether the copy is made now or by the worker's next frame.
            if (mode == AnalyserLevels::holdSource)
                owner.requestTraceOp (AnalyserLevels::holdClearRequest | AnalyserLevels::holdCopyRequest);
            // A right click without a drag asks for the peak to be cleared in every source mode;
            // the max-hold source also asks for a new seed, and the others refresh the pointer's
            // inside state instead.
            owner.requestTraceOp (AnalyserLevels::peakClearRequest);
            if (mode == AnalyserLevels::maxHoldSource)
                owner.requestTraceOp (AnalyserLevels::peakSeedRequest);
            else
                owner.pointerInside = owner.isMouseOver (true);
        }
        boxX = boxY = boxW = boxH = 0.0f;
        repaintUnlessGpu();
    }
    juce::ignoreUnused (e);
    endAllDrags();
}

// Ends whatever the press began. Each part tests its own state first, so a call with no drag
// running closes no gesture and ends no listen.
void FFTMeterPointer::endAllDrags()
{
    // No frequency is negative, so -1 stands for no edge value.
    edgeValue = -1.0f;
    if (edgeParam != nullptr)
    {
        edgeParam->endChangeGesture();
        edgeParam = nullptr;
        edgeParamId.clear();
    }
    edgeDragActive = false;
    switch (dragListenKind)
    {
        case 1: if (owner.onDeEsserListen) owner.onDeEsserListen (false, -1); break;
        case 2: if (owner.onEqListenEnd) owner.onEqListenEnd(); break;
        case 3: if (owner.onSaturatorListen) owner.onSaturatorListen (false); break;
        case 5: if (owner.onCompressorListen) owner.onCompressorListen (false, 0); break;
        default: break;
    }
    dragListenKind = 0;
    // Taken by reference, so that clearing g empties the stored slot and a second call cannot end
    // the same gesture twice.
    for (auto*& g : nodeGestures)
        if (g != nullptr)
        {
            g->endChangeGesture();
            g = nullptr;
        }
    // A node's listen is known by activeBand alone, not by dragListenKind, so this test has to
    // come before activeBand is cleared.
    if (activeBand.load() >= 0 && owner.onEqListenEnd)
        owner.onEqListenEnd();
    activeBand = -1;
    viewDragActive = sideGaugeDrag = bottomGaugeDrag = boxZoomArmed = false;
    boxZoomDragging = false;
    owner.setMouseCursor (juce::MouseCursor::NormalCursor);
    repaintUnlessGpu();
}

void FFTMeterPointer::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    const auto p = e.position;
    if (owner.isEqActive())
        if (const auto band = owner.findEqNodeAt (p, 18.0f); band >= 0)
        {
            const bool partial = static_cast<int> (owner.param (sorbel::pid::eqModel)) >= 5;
            const auto id = bandId (partial ? sorbel::pid::stem::eqPamt : sorbel::pid::stem::eqGain, band);
            // Gains and partial amounts are remembered apart, band by band, so changing the EQ
            // model does not bring back a value of the other kind.
            auto& memory = partial ? owner.getEqGainMemory().partialAmount[static_cast<size_t> (band)]
                                   : owner.getEqGainMemory().gain[static_cast<size_t> (band)];
            const auto value = owner.param (id.c_str());
            // A double click switches between zero and the remembered value: 4.5 is stored and set
            // to 0, and the next double click brings 4.5 back. Values within 0.01 of zero count as
            // zero, and with nothing remembered the parameter stays as it is.
            if (std::abs (value) > 0.01f)
            {
                memory = value;
                owner.setParameterValueNotifying (id, 0.0f);
            }
            else if (std::abs (memory) > 0.01f)
                owner.setParameterValueNotifying (id, memory);
            interactionChanged();
            owner.repaint();
            return;
        }

    if (e.mods.isCtrlDown() || e.mods.isCommandDown())
    {
        owner.resetView();
        if (owner.sourceMode.load() == AnalyserLevels::maxHoldSource)
            owner.requestTraceOp (AnalyserLevels::peakSeedRequest);
    }
    else
    {
        // The button's bounds are read before the view state is set and put back afterwards, so
        // the reset button keeps its place whatever the new state does to the row.
        const auto resetBounds = owner.getControlRow().resetButton.getBounds();
        owner.setViewState (owner.getDefaultView());
        owner.getControlRow().resetButton.setBounds (resetBounds);
    }
    interactionChanged();
    owner.repaint();
}

// The wheel acts only on a node within 30 px, a wider reach than the 18 px of a press; elsewhere
// it changes nothing. Shift matters only below model 5.
void FFTMeterPointer::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! owner.isEqActive())
        return;
    const auto band = owner.findEqNodeAt (e.position, 30.0f);
    if (band < 0)
        return;
    const auto dy = wheel.deltaY;
    if (static_cast<int> (owner.param (sorbel::pid::eqModel)) >= 5)
    {
        const auto id = bandId (sorbel::pid::stem::eqPwid, band);
        // Scaled by a ratio, so that opposite turns cancel unless a limit cut one short.
        owner.setParameterValueNotifying (id, std::clamp (owner.param (id.c_str()) * std::pow (1.25f, dy), 0.5f, 18.0f));
    }
    else if (e.mods.isShiftDown())
    {
        const auto id = bandId (sorbel::pid::stem::eqWgt, band);
        // Added instead of multiplied, because the value passes through zero, where a ratio would
        // hold it: a deltaY of 0.25 adds 20.
        owner.setParameterValueNotifying (id, std::clamp (owner.param (id.c_str()) + 80.0f * dy, -100.0f, 100.0f));
    }
    else
    {
        const auto id = bandId (sorbel::pid::stem::eqQ, band);
        // A deltaY of 0.5 multiplies Q by about 1.22, taking 2 to 2.45.
        owner.setParameterValueNotifying (id, std::clamp (owner.param (id.c_str()) * std::pow (1.5f, dy), 0.1f, 10.0f));
    }
    interactionChanged();
}
} // namespace sorbel
