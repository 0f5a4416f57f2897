// The image view's mouse handling, cursor and tip keys. Message thread; the areas tested are the
// ones the last render published.

#include "ui/views/CorrelationView.h"

#include "processor/ParameterIds.h"

#include <cmath>


namespace sorbel
{
namespace
{
// Indexed by the zoom button that mouseDown finds hit, so the order must follow areas.zoomButtons.
// The values lie inside setZoom's limits of 0.25 and 8, so a button's factor is not clamped.
constexpr float zoomSteps[4] = { 0.5f, 1.0f, 2.0f, 4.0f };

bool inCircle (const CorrelationView::HitAreas& a, juce::Point<float> p)
{
    // Without the radius test a zero radius would still match a point exactly on the centre, since
    // 0 <= 0.
    return a.goniometerRadius > 0.0f && p.getDistanceFrom (a.goniometerCentre) <= a.goniometerRadius;
}

// A group's heading: its first button widened by 4 px each side and extended 14 px upwards.
juce::Rectangle<float> groupHeading (juce::Rectangle<float> first)
{
    // A first button at (100, 50) of 40 by 12 gives (96, 36) of 48 by 26, so the heading area also
    // takes in that button.
    return { first.getX() - 4.0f, first.getY() - 14.0f, std::max (first.getWidth() + 8.0f, 0.0f), std::max (first.getHeight(), 0.0f) + 14.0f };
}

template <size_t N>
int hitIndex (const std::array<juce::Rectangle<float>, N>& areas, juce::Point<float> p)
{
    // The lowest index wins where areas overlap. An empty rectangle contains no point, so a button
    // without an area cannot be hit.
    for (size_t i = 0; i < N; ++i)
        if (areas[i].contains (p))
            return static_cast<int> (i);
    return -1;
}

template <size_t N>
bool inGroup (const std::array<juce::Rectangle<float>, N>& areas, juce::Point<float> p)
{
    return hitIndex (areas, p) >= 0 || groupHeading (areas[0]).contains (p);
}
} // namespace

// Snaps the value in the parameter's own units first and normalises it after, because the host
// takes 0 to 1. An unknown id gives a null parameter and changes nothing.
void CorrelationView::setChoiceParameter (const char* parameterId, int value)
{
    if (auto* parameter = parameters->getParameter (parameterId))
    {
        const auto& range = parameters->getParameterRange (parameterId);
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (value))));
    }
}

void CorrelationView::setZoom (float zoom)
{
    zoom = std::clamp (zoom, 0.25f, 8.0f);
    // The view's own copy takes the clamped zoom before the parameter's snapping, so the two can
    // differ by less than a step of the range.
    goniometerZoom = zoom;
    if (auto* parameter = parameters->getParameter (pid::gonZoom))
    {
        const auto& range = parameters->getParameterRange (pid::gonZoom);
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (zoom)));
    }
}

// Tests the areas from first to last and returns at the first hit, so the order of the blocks
// decides who gets a click where areas overlap. The circle and the band handles start a drag that
// mouseDrag continues and mouseUp must end.
void CorrelationView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto areas = getHitAreas();
    juce::Rectangle<int> pill;
    {
        // The lock covers just the copy of the rectangle and is released before any callback runs.
        const juce::SpinLock::ScopedLockType sl (overlayLock);
        pill = tipOverlay.pillArea;
    }
    const auto settingsChanged = [this] {
        if (onViewSettingsChanged)
            onViewSettingsChanged();
    };

    if (pill.toFloat().contains (p))
    {
        if (onTipsPillClicked)
            onTipsPillClicked();
        return;
    }

    if (const int tab = hitIndex (tabAreas(), p); tab >= 0)
    {
        // Compared before selectedTab is overwritten, so that clicking the tab already shown keeps
        // the goniometer's history.
        if (tab != selectedTab.load())
            requestHistory (clearGoniometerRequest);
        selectedTab = tab;
        invalidate();
        settingsChanged();
        return;
    }

    if (areas.trailButton.contains (p))
    {
        // Steps 0, 1, 2 and back to 0. At 0 paintPositionPanel neither decays nor feeds the trail,
        // so a clear is requested here; otherwise the old trail would return when switched on
        // again.
        trailSetting = (trailSetting.load() + 1) % 3;
        if (trailSetting.load() == 0)
            requestHistory (clearPositionTrailRequest);
        settingsChanged();
        invalidate();
        return;
    }

    if (const int k = hitIndex (areas.persistButtons, p); k >= 0)
    {
        goniometerPersist = k;
        setChoiceParameter (pid::gonPersist, k);
        if (k == 0)
            requestHistory (clearGoniometerRequest);
        invalidate();
        return;
    }

    if (const int k = hitIndex (areas.speedButtons, p); k >= 0)
    {
        goniometerSpeed = k;
        setChoiceParameter (pid::gonSpeed, k);
        invalidate();
        return;
    }

    if (const int k = hitIndex (areas.typeButtons, p); k >= 0)
    {
        goniometerType = k;
        setChoiceParameter (pid::gonType, k);
        requestHistory (clearGoniometerRequest);
        invalidate();
        return;
    }

    if (const int k = hitIndex (areas.zoomButtons, p); k >= 0)
    {
        setZoom (zoomSteps[k]);
        invalidate();
        return;
    }

    if (inCircle (areas, p))
    {
        zoomDragging = true;
        // The start position and zoom are kept so that mouseDrag works from the press and does not
        // add up rounding from move to move.
        zoomDragStartY = p.y;
        zoomDragStartZoom = goniometerZoom.load();
        // This gesture stays open until mouseUp, which closes it while zoomDragging is still set.
        if (auto* parameter = parameters->getParameter (pid::gonZoom))
            parameter->beginChangeGesture();
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        return;
    }

    if (const int k = hitIndex (areas.panelSwitches, p); k >= 0)
    {
        panelEnabled[static_cast<size_t> (k)] = ! panelEnabled[static_cast<size_t> (k)].load();
        settingsChanged();
        invalidate();
        return;
    }

    if (areas.dlyButton.contains (p))
    {
        dlySetting = (dlySetting.load() + 1) % 3;
        invalidate();
        settingsChanged();
        return;
    }

    for (const auto& handle : getBandHandles())
    {
        if (! handle.hitArea.contains (p))
            continue;
        draggedParameter = dynamic_cast<juce::RangedAudioParameter*> (parameters->getParameter (handle.parameterId));
        // A copy of the handle's plot, so the mapping from y to frequency holds still during the
        // drag even if later frames publish other handles.
        dragGeometry = handle.plotArea;
        if (draggedParameter != nullptr)
        {
            draggedParameter->beginChangeGesture();
            // The edge moves to the pointer at once, without waiting for the first drag event.
            setBandEdgeFromY (p.y);
        }
        dragIsMono = handle.parameterId.startsWith (pid::wideMono);
        // Set even when the parameter was not found, so that the callback's true is still followed
        // by a false in mouseUp.
        handleReleasePending = true;
        if (onHandleDrag)
            onHandleDrag (true, dragIsMono);
        return;
    }
}

void CorrelationView::mouseDrag (const juce::MouseEvent& e)
{
    if (zoomDragging)
    {
        // Exponential, so equal distances multiply by equal factors: 100 px up from 1.0 gives exp
        // (0.8), about 2.23, and 100 px down about 0.45. setZoom applies the limits.
        setZoom (zoomDragStartZoom * std::exp (-(e.position.y - zoomDragStartY) * 0.008f));
        invalidate();
    }
    else if (draggedParameter != nullptr)
    {
        setBandEdgeFromY (e.position.y);
    }
}

void CorrelationView::mouseUp (const juce::MouseEvent&)
{
    if (zoomDragging)
        if (auto* parameter = parameters->getParameter (pid::gonZoom))
            parameter->endChangeGesture();
    // Clearing the pointer after the gesture ends stops a later mouseDrag from moving this edge.
    if (draggedParameter != nullptr)
    {
        draggedParameter->endChangeGesture();
        draggedParameter = nullptr;
    }
    zoomDragging = false;
    if (handleReleasePending)
    {
        handleReleasePending = false;
        if (onHandleDrag)
            onHandleDrag (false, dragIsMono);
    }
}

void CorrelationView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (inCircle (getHitAreas(), e.position))
    {
        setZoom (1.0f);
        invalidate();
    }
}

void CorrelationView::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto areas = getHitAreas();
    juce::Rectangle<int> pill;
    {
        const juce::SpinLock::ScopedLockType sl (overlayLock);
        pill = tipOverlay.pillArea;
    }

    auto wanted = juce::MouseCursor::NormalCursor;
    if (pill.toFloat().contains (p) || hitIndex (tabAreas(), p) >= 0 || hitIndex (areas.persistButtons, p) >= 0
        || hitIndex (areas.speedButtons, p) >= 0 || hitIndex (areas.typeButtons, p) >= 0 || areas.dlyButton.contains (p)
        || hitIndex (areas.zoomButtons, p) >= 0)
    {
        wanted = juce::MouseCursor::PointingHandCursor;
    }
    else if (inCircle (areas, p))
    {
        wanted = juce::MouseCursor::UpDownResizeCursor;
    }
    else
    {
        for (const auto& handle : getBandHandles())
            if (handle.hitArea.contains (p))
                wanted = juce::MouseCursor::UpDownResizeCursor;
    }

    // Sets the cursor on a change alone, not on each mouse move.
    if (getMouseCursor() != juce::MouseCursor (wanted))
        setMouseCursor (wanted);
}

// Works like mouseDown's tests but returns a key, and falls back from small controls to the panel
// behind them. The panels must come last, or they would hide the keys of the buttons lying on
// them.
juce::String CorrelationView::getTipKeyAt (juce::Point<float> p) const
{
    static const char* const tabKeys[5] = { "IMAGE.ALL", "IMAGE.CURRENT", "IMAGE.ORIGINAL", "IMAGE.WING", "IMAGE.MONOFADE" };
    HitAreas areas;
    juce::Rectangle<int> pill;
    {
        // Both are copied under one lock, so the buttons and the pill belong to the same published
        // state.
        const juce::SpinLock::ScopedLockType sl (overlayLock);
        areas = publishedAreas;
        pill = tipOverlay.pillArea;
    }

    if (pill.toFloat().contains (p))
        return "FFT.TIPS";
    if (const int tab = hitIndex (tabAreas(), p); tab >= 0)
        return tabKeys[tab];
    if (areas.trailButton.contains (p))
        return "IMAGE.TRAIL";
    if (areas.dlyButton.contains (p))
        return "IMAGE.DLY";
    if (hitIndex (areas.panelSwitches, p) >= 0)
        return "IMAGE.ON";
    // The groups also answer over their headings, which mouseDown does not treat as buttons.
    if (inGroup (areas.typeButtons, p))
        return "IMAGE.TYPE";
    if (inGroup (areas.speedButtons, p))
        return "IMAGE.SPEED";
    if (inGroup (areas.persistButtons, p))
        return "IMAGE.PERSIST";
    if (inGroup (areas.zoomButtons, p))
        return "IMAGE.ZOOM";
    for (const auto& handle : getBandHandles())
        if (handle.hitArea.contains (p))
            return "IMAGE.HANDLE";
    if (areas.panelAreas[3].contains (p))
        return "IMAGE.CORR";
    if (areas.panelAreas[0].contains (p))
        return "IMAGE.POSITION";
    if (areas.panelAreas[1].contains (p))
        return "IMAGE.WIDTH";
    if (areas.panelAreas[2].contains (p))
        return "IMAGE.GONIO";
    return {};
}
} // namespace sorbel
