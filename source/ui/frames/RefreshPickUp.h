#pragma once

#include <atomic>

namespace sorbel
{
// A picture finished on a worker thread is repainted at its window's next refresh, which paints
// it anyway; only while the refreshes have stopped for gapMs (no window yet, a stalled display)
// does a finished picture post a repaint message of its own. Each refresh that picks pictures up
// notes its time (message thread); the worker asks after handing a picture over (any thread), so
// a refresh that came meanwhile picks that picture up too.
class RefreshPickUp
{
public:
    // Refreshes come every 16 ms; a late one only delays the paint that a repaint waits for anyway.
    static constexpr double gapMs = 50.0;

    void pickedUpAt (double nowMs) noexcept { lastMs.store (nowMs); }
    bool refreshesPickUp (double nowMs) const noexcept { return nowMs - lastMs.load() < gapMs; }

private:
    std::atomic<double> lastMs { -1.0e9 };
};
} // namespace sorbel
