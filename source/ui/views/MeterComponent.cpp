#include "ui/views/MeterComponent.h"

#include "ui/style/ThemeColours.h"

#include <cmath>

using namespace sorbel::ui;

namespace
{
constexpr float floorDb = -60.0f;

void raise (std::atomic<float>& word, float value) noexcept
{
    auto current = word.load();
    while (value > current && ! word.compare_exchange_weak (current, value)) {}
}
} // namespace

MeterComponent::MeterComponent() : sorbel::ThreadedGauge (static_cast<juce::Component&> (*this))
{
    setOpaque (true);
}

MeterComponent::~MeterComponent() = default;

float MeterComponent::rowForLevel (float db, float zoom, float height) noexcept
{
    const float span = -floorDb * juce::jlimit (0.15f, 3.0f, zoom);
    const float proportion = juce::jlimit (0.0f, 1.0f, (db + span) / span);
    return (1.0f - proportion) * height;
}

void MeterComponent::pushLevels (float newPeakDb, float newLevelDb)
{
    // The falling peak rises at once and sinks by the fall speed per frame.
    const float fallen = juce::jmax (newPeakDb, peakDb.load() - fallSpeed);
    peakDb.store (fallen);
    if (newPeakDb > heldPeakDb.load())
    {
        heldPeakDb.store (newPeakDb);
        holdCounter = holdFrames;
    }
    else if ((holdCounter -= 1.0f) <= 0.0f)
    {
        heldPeakDb.store (juce::jmax (-100.0f, heldPeakDb.load() - fallSpeed));
    }
    if (newLevelDb > -150.0f)
        levelDb.store (newLevelDb);
    if (overIndicatorOn && newPeakDb > 0.05f)
        latchOver (newPeakDb);
    refresh();
}

void MeterComponent::setMode (int newMode)
{
    mode.store (juce::jlimit (0, 5, newMode));
    refresh();
}

void MeterComponent::setZoom (float zoom)
{
    rangeZoom.store (juce::jlimit (0.15f, 3.0f, zoom));
    refresh();
}

void MeterComponent::setTarget (bool show, float target)
{
    if (show == targetShown.load() && std::abs (target - targetLufs.load()) <= 0.01f)
        return;
    targetShown.store (show);
    targetLufs.store (target);
    refresh();
}

void MeterComponent::setBarsHidden (bool mainOff, bool sideOff)
{
    mainHidden.store (mainOff);
    sideHidden.store (sideOff);
    refresh();
}

void MeterComponent::latchOver (float db)
{
    if (! overIndicatorOn || db <= 0.05f)
        return;
    if (! overLatched.exchange (true))
        latchedLevelDb.store (db);
    else
        raise (latchedLevelDb, db);
    refresh();
}

void MeterComponent::clearOver()
{
    if (isWorkerRendering())
        clearOverRequest.store (true);
    else
        overLatched.store (false);
    refresh();
}

void MeterComponent::resetPeakHold()
{
    if (isWorkerRendering())
    {
        resetHoldRequest.store (true);
    }
    else
    {
        heldPeakDb.store (-100.0f);
        levelDb.store (-100.0f);
    }
    refresh();
}

void MeterComponent::refresh()
{
    markChanged();
    if (! isWorkerRendering() && juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        repaint();
}

bool MeterComponent::advanceFrame()
{
    if (clearOverRequest.exchange (false))
        overLatched.store (false);
    if (resetHoldRequest.exchange (false))
    {
        heldPeakDb.store (-100.0f);
        levelDb.store (-100.0f);
    }
    return true;
}

void MeterComponent::renderFrame (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colours::black);
    g.fillRect (area);
    const auto bar = area.toFloat().reduced (3.0f, 2.0f);
    const float zoom = rangeZoom.load();
    if (! mainHidden.load())
    {
        const float top = bar.getY() + rowForLevel (levelDb.load(), zoom, bar.getHeight());
        g.setColour (mapThemeColour (juce::Colour (0xff14b080)));
        g.fillRect (bar.withTop (top));
        const float hold = bar.getY() + rowForLevel (heldPeakDb.load(), zoom, bar.getHeight());
        if (heldPeakDb.load() > -99.0f)
        {
            g.setColour (themeTextColour());
            g.fillRect (bar.getX(), hold, bar.getWidth(), 1.0f);
        }
    }
    if (overLatched.load())
    {
        g.setColour (mapThemeColour (juce::Colour (0xffe0402e)));
        g.fillRect (bar.withHeight (3.0f));
    }
}

void MeterComponent::paint (juce::Graphics& g)
{
    if (! paintFrontImage (g))
        renderFrame (g, getLocalBounds());
}

void MeterComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
        onWheel (e, wheel);
}

void MeterComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}
