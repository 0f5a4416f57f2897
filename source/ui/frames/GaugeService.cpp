#include "ui/frames/GaugeService.h"

#include "diagnostics/EventLog.h"

#include <system_error>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace sorbel
{
GaugeService::GaugeService (Clock clockIn, Pause pauseIn)
    : juce::Thread ("SORBEL gauges"), clock (std::move (clockIn)), pause (std::move (pauseIn))
{
}

GaugeService::~GaugeService()
{
    shutdown();
}

double GaugeService::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void GaugeService::addGauge (ThreadedGauge* gauge)
{
    // The hand-off walks the list outside the service lock: the list must be complete before
    // the thread runs.
    jassert (! isThreadRunning());
    const juce::ScopedLock sl (serviceLock);
    gauges.push_back (gauge);
}

void GaugeService::setFrameHook (std::function<void()> hook)
{
    const juce::ScopedLock sl (serviceLock);
    frameHook = std::move (hook);
}

void GaugeService::activate()
{
    if (shutdownDone.load())
        return;

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);

    activateWithoutThread();
}

void GaugeService::activateWithoutThread()
{
    if (shutdownDone.load())
        return;

    for (auto* gauge : gauges)
    {
        gauge->markChanged();
        gauge->setWorkerRendering (true);
    }

    if (refreshPickUp == nullptr && ! gauges.empty())
        refreshPickUp = std::make_unique<juce::VBlankAttachment> (&gauges.front()->getOwner(), [this] { collectHandOffs(); });

    active.store (true);
    notify();
}

void GaugeService::collectHandOffs()
{
    pickUp.pickedUpAt (now());
    for (auto* gauge : gauges)
        gauge->handleAsyncUpdate();
}

void GaugeService::deactivate()
{
    active.store (false);
    {
        const juce::ScopedLock sl (serviceLock); // lets a frame in progress finish
    }

    for (auto* gauge : gauges)
    {
        gauge->setWorkerRendering (false);
        gauge->getOwner().repaint();
    }
}

void GaugeService::shutdown()
{
    if (shutdownDone.exchange (true))
        return;

    if (active.load())
        deactivate();

    signalThreadShouldExit();
    notify();
    stopThread (shutdownTimeoutMs);
    refreshPickUp.reset();
}

void GaugeService::run()
{
    appendEventLog ("gauge worker thread id " + juce::String (static_cast<juce::int64> (::syscall (SYS_gettid))));

    FrameSchedule schedule;
    while (! threadShouldExit())
    {
        if (! active.load())
        {
            schedule.reset();
            wait (50);
            continue;
        }

        schedule.startFrame (now());
        drawOneFrame();
        const int waitMs = schedule.finishFrame (now());
        if (pause)
            pause (waitMs);
        else
            wait (waitMs);
    }
}

void GaugeService::drawOneFrame()
{
    const sorbel::ScopedSkin skin (frameSkin.get());
    const juce::ScopedLock sl (serviceLock);
    if (active.load())
    {
        if (frameHook)
            frameHook();
        for (auto* gauge : gauges)
            gauge->drawFrame();
    }

    // Read after the frame is drawn: a refresh that came meanwhile picks these hand-offs up too.
    const bool refreshesPickUp = pickUp.refreshesPickUp (now());
    for (auto* gauge : gauges)
        if (gauge->handOff() && ! refreshesPickUp)
            gauge->triggerAsyncUpdate();
}

void GaugeService::drawResizedNow (const std::function<void()>& alongside)
{
    if (! active.load())
    {
        if (alongside)
            alongside();
        return;
    }

    {
        const int skin = frameSkin.get();
        const juce::ScopedLock sl (serviceLock);
        // The service thread waits on the lock held here for the helper, which draws what the
        // service thread would draw and hands nothing off.
        const auto drawAll = [this, skin]
        {
            const sorbel::ScopedSkin paintedIn (skin);
            for (auto* gauge : gauges)
                gauge->drawFrameAtNewSize();
        };
        bool drawnAside = false;
        try
        {
            std::thread helper (drawAll);
            // Joined however `alongside` ends: the helper draws into the gauges' images.
            struct JoinAtExit
            {
                std::thread& thread;
                ~JoinAtExit() { thread.join(); }
            } joinAtExit { helper };
            drawnAside = true;
            if (alongside)
                alongside();
        }
        catch (const std::system_error&)
        {
            // No thread to be had: both here, one after the other.
            if (drawnAside)
                throw;
        }
        if (! drawnAside)
        {
            if (alongside)
                alongside();
            drawAll();
        }
        for (auto* gauge : gauges)
            gauge->handOff();
    }
    for (auto* gauge : gauges)
        gauge->handleAsyncUpdate();
}
} // namespace sorbel
