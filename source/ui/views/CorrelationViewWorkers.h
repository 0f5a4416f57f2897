#pragma once

#include "ui/views/CorrelationView.h"

// The image view's worker thread and its window watcher. The worker's waits are bounded and it
// looks at its exit flag after each, so asking it to stop and waking it ends it within a frame.
namespace sorbel
{
class CorrelationView::CorrWorker : public juce::Thread
{
public:
    explicit CorrWorker (CorrelationView& v) : juce::Thread (workerThreadName), view (v) {}
    void run() override;

private:
    CorrelationView& view;
};

class CorrelationView::ImgWatcher : public juce::ComponentMovementWatcher
{
public:
    explicit ImgWatcher (CorrelationView& v) : juce::ComponentMovementWatcher (&v), view (v) {}

    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    using juce::ComponentMovementWatcher::componentMovedOrResized;

private:
    CorrelationView& view;
};
} // namespace sorbel
