#pragma once

#include <atomic>
#include <thread>

namespace sorbel
{
// The short lock of the analyser's hand-offs (images, snapshots) between its worker threads and the
// message thread: held only for a copy or a reference swap, never while waiting for anything else.
// Twenty tries in a row, then a yield between tries.
class AnalyserSpinLock
{
public:
    void enter() noexcept
    {
        for (;;)
        {
            for (int attempt = 0; attempt < 20; ++attempt)
                if (tryEnter())
                    return;
            std::this_thread::yield();
        }
    }

    bool tryEnter() noexcept
    {
        int expected = 0;
        return word.compare_exchange_strong (expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void exit() noexcept { word.store (0, std::memory_order_release); }

    struct Scoped
    {
        explicit Scoped (AnalyserSpinLock& l) noexcept : lock (l) { lock.enter(); }
        ~Scoped() { lock.exit(); }
        AnalyserSpinLock& lock;
    };

private:
    std::atomic<int> word { 0 };
};
} // namespace sorbel
