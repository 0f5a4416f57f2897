#include "ui/frames/VBlankDriver.h"

#include "ui/style/ComponentSkin.h"
#include "ui/style/ThemeColours.h"

namespace sorbel
{
VBlankDriver::VBlankDriver (Clock clockIn) : clock (std::move (clockIn)) {}

VBlankDriver::~VBlankDriver()
{
    leaveFrameClock();
    attachment.reset();
}

void VBlankDriver::attach (juce::Component& component, std::function<void()> onFrameIn)
{
    onFrame = std::move (onFrameIn);
    attachment.reset();
    attachment = std::make_unique<juce::VBlankAttachment> (&component, [this] { onVBlank(); });
    joinFrameClock (component);
}

void VBlankDriver::frameClockTick()
{
    // Ticks arrive a whole number of milliseconds apart, give or take one.
    const auto t = now();
    if (t - lastClockTickMs < timerIntervalMs - 2)
        return;
    lastClockTickMs = t;
    countDelivery();
    if (onFrame)
    {
        const sorbel::ScopedSkin skin (frameSkin());
        onFrame();
    }
}

int VBlankDriver::frameSkin() const
{
    auto* component = getFrameComponent();
    return component != nullptr ? sorbel::skinOf (*component) : sorbel::currentThemeIndex();
}

double VBlankDriver::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void VBlankDriver::onVBlank()
{
    const bool shown = noteRefresh();
    const auto t = now();
    const auto gap = t - lastVBlankMs;

    // Each gap pulls the estimate a quarter of the way, so it takes about 70 refreshes to come
    // down from its start value; a display that stopped for half a second says nothing about
    // its rate.
    if (gap > 0.0 && gap < ignoredGapMs)
        vblankIntervalMs += (gap - vblankIntervalMs) * 0.25;

    lastVBlankMs = t;
    if (! shown)
        return;
    inVBlank = true;
    countDelivery();
    if (onFrame)
    {
        const sorbel::ScopedSkin skin (frameSkin());
        onFrame();
    }
    inVBlank = false;
}

bool VBlankDriver::isFrameDue()
{
    const auto t = now();

    if (! inVBlank && vblankIntervalMs <= steadyIntervalMs && t - lastVBlankMs < refreshGapMs)
        return false; // refreshes are arriving: they do the work

    if (t - lastTickMs < minFrameSpacingMs)
        return false;

    lastTickMs = t;
    countFrame();
    return true;
}
} // namespace sorbel
