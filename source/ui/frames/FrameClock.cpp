#include "ui/frames/FrameClock.h"

#include "ui/style/ComponentSkin.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>

namespace sorbel
{
class FrameClock::Driver : public juce::Timer
{
public:
    void pushBack()
    {
        // Every client hears the same refresh: one restart per millisecond is enough.
        const auto now = juce::Time::getMillisecondCounter();
        if (now == lastPushMs && getTimerInterval() == coverAfterMs)
            return;
        lastPushMs = now;
        startTimer (coverAfterMs);
        runPeriodicDuties();
    }

    static void enlist (Client& client)
    {
        if (! client.joined)
        {
            client.joined = true;
            list().push_back (&client);
        }
        auto& driver = instance();
        if (driver == nullptr)
            driver = std::make_unique<Driver>();
        if (! driver->isTimerRunning() || driver->getTimerInterval() > driver->coverInterval())
            driver->startTimer (driver->coverInterval());
    }

    // The interval of the ticks while refreshes are missing: a frame's, or with periodic duties
    // only (no view on screen), the shortest of their intervals.
    int coverInterval() const
    {
        int interval = 0;
        for (auto* client : list())
        {
            if (client->periodMs == 0)
                return tickMs;
            interval = interval == 0 ? client->periodMs : juce::jmin (interval, client->periodMs);
        }
        return interval > 0 ? interval : tickMs;
    }

    void timerCallback() override
    {
        ++ticks;
        if (const auto interval = coverInterval(); getTimerInterval() != interval)
            startTimer (interval);
        auto& clients = list();
        // By index: a client may leave during a tick (then one may miss this tick), and the last
        // one to leave takes this timer with it, so nothing after the loops touches a member.
        for (size_t i = 0; i < clients.size(); ++i)
        {
            auto* client = clients[i];
            if (client->periodMs > 0)
                continue;
            if (auto* c = client->getFrameComponent(); c == nullptr || ! isHidden (*c))
                tickInItsSkin (*client);
        }
        runPeriodicDuties();
    }

    // The clients of every editor in the process share this timer: each one's frame work runs
    // in its own editor's skin.
    static void tickInItsSkin (Client& client)
    {
        if (auto* c = client.getFrameComponent())
        {
            const ScopedSkin skin (skinOf (*c));
            client.frameClockTick();
        }
        else
        {
            client.frameClockTick();
        }
    }

    static void runPeriodicDuties()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        auto& clients = list();
        for (size_t i = 0; i < clients.size(); ++i)
        {
            auto* client = clients[i];
            // Ticks and refreshes come a whole number of milliseconds apart, give or take one.
            if (client->periodMs > 0 && now - client->lastPeriodicMs >= client->periodMs - 2)
            {
                client->lastPeriodicMs = now;
                tickInItsSkin (*client);
            }
        }
    }

    static std::vector<Client*>& list()
    {
        static std::vector<Client*> clients;
        return clients;
    }

    static std::unique_ptr<Driver>& instance()
    {
        static std::unique_ptr<Driver> driver;
        return driver;
    }

    std::uint64_t ticks = 0;

private:
    juce::uint32 lastPushMs = 0;
};

FrameClock::Client::~Client()
{
    leaveFrameClock();
}

void FrameClock::Client::joinFrameClock (juce::Component& component)
{
    frameComponent = &component;
    periodMs = 0;
    Driver::enlist (*this);
}

void FrameClock::Client::joinFrameClockEvery (int intervalMs)
{
    periodMs = juce::jmax (1, intervalMs);
    lastPeriodicMs = juce::Time::getMillisecondCounterHiRes();
    Driver::enlist (*this);
}

void FrameClock::Client::leaveFrameClock()
{
    if (! joined)
        return;
    joined = false;
    auto& clients = Driver::list();
    clients.erase (std::remove (clients.begin(), clients.end(), this), clients.end());
    if (clients.empty())
        Driver::instance().reset();
}

bool FrameClock::Client::noteRefresh()
{
    if (joined)
        if (auto& driver = Driver::instance(); driver != nullptr)
            driver->pushBack();
    return frameComponent == nullptr || ! isHidden (*frameComponent);
}

bool FrameClock::isHidden (const juce::Component& component)
{
    bool invisible = false;
    const juce::Component* top = &component;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        invisible = invisible || ! c->isVisible();
        top = c;
    }
    return invisible && top->isOnDesktop();
}

const std::vector<FrameClock::Client*>& FrameClock::getClients()
{
    return Driver::list();
}

int FrameClock::getTimerInterval()
{
    auto& driver = Driver::instance();
    return driver != nullptr ? driver->getTimerInterval() : 0;
}

std::uint64_t FrameClock::getTimerTicks()
{
    auto& driver = Driver::instance();
    return driver != nullptr ? driver->ticks : 0;
}
} // namespace sorbel
