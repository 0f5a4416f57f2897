#pragma once

#include "ui/analyser/FFTMeterComponent.h"

// The analyser's two threads and its window watcher. Each thread waits only with a time-out or on
// its own wake event, and looks at its exit flag after every wait, so that asking it to stop and
// waking it ends it within one frame.
namespace sorbel
{
class FFTMeterComponent::AnalyserWorker : public juce::Thread
{
public:
    explicit AnalyserWorker (FFTMeterComponent& o) : juce::Thread ("SORBEL analyser"), owner (o) {}
    void run() override;

private:
    FFTMeterComponent& owner;
};

class FFTMeterComponent::SpectrumWorker : public juce::Thread
{
public:
    explicit SpectrumWorker (FFTMeterComponent& o) : juce::Thread ("SORBEL spectrum render"), owner (o) {}
    void run() override;

    std::atomic<int> work { 0 };

private:
    FFTMeterComponent& owner;
};

class FFTMeterComponent::MetalWatcher : public juce::ComponentMovementWatcher
{
public:
    explicit MetalWatcher (FFTMeterComponent& o) : juce::ComponentMovementWatcher (&o), owner (o) {}

    void componentMovedOrResized (bool, bool) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    using juce::ComponentMovementWatcher::componentMovedOrResized;

private:
    FFTMeterComponent& owner;
};
} // namespace sorbel
