#pragma once

#include <semaphore.h>

namespace sorbel
{
// Wakes one sleeping worker thread from a real-time thread. signal() takes no lock and never
// blocks (a semaphore post: an atomic increment and, when someone sleeps, one kernel wake-up),
// unlike juce::WaitableEvent, whose signal() takes a mutex. Spurious wake-ups are possible: the
// waiter must check what it was woken for.
class WakeSignal
{
public:
    WakeSignal() noexcept;
    ~WakeSignal();

    // Any thread; real-time safe.
    void signal() noexcept;

    // The worker thread; sleeps until signalled (returns at once if a signal is pending).
    void wait() noexcept;

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

private:
    sem_t semaphore;
};
} // namespace sorbel
