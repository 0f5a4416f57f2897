#pragma once

#include "ui/editor/MeterColumns.h"
#include "ui/editor/MeterFeed.h"
#include "ui/editor/MeterPassRules.h"
#include "ui/frames/GaugeService.h"
#include "ui/panels/CompressorPanel.h"
#include "ui/panels/DeEsserPanel.h"
#include "ui/panels/EQPanel.h"
#include "ui/panels/LimiterPanel.h"
#include "ui/panels/SaturatorPanel.h"
#include "ui/panels/WidePanel.h"
#include "ui/views/MatchButton.h"
#include "ui/views/MatchPanel.h"

#include <functional>
#include <memory>

namespace sorbel
{
class MasteringChainProcessor;

// The readouts of the meter and status pass: what the panels' live records, the output meters'
// over lamps, target lines and bars, the UNITY button and the loudness panel show of the audio,
// and the MeterFeed that moves the levels into the meters and the units' trim strips. It reads the
// processor only through its published meter records, readouts and raw parameter values, and
// writes back only the loudness reset request and the loudness panel's view settings; it writes
// to the views it is given and to nothing else of the editor. Message thread, except the gauge
// frame hook that connect() installs, which runs on the gauge service's thread (the meter feed
// and the saturator's strip readings, with their own saturator watch).
class MeterPass
{
public:
    // The views the pass writes to; they outlive it.
    struct Views
    {
        MeterColumns& meterColumns;
        EQPanel& eqPanel;
        CompressorPanel& compressorPanel;
        SaturatorPanel& saturatorPanel;
        DeEsserPanel& deEsserPanel;
        WidePanel& widePanel;
        LimiterPanel& limiterPanel;
        MatchPanel& matchPanel;
        MatchButton& unityButton;
    };

    MeterPass (MasteringChainProcessor& processor, Views views, GaugeService& gaugeService);

    // Makes the meter feed and installs it as the gauge service's frame hook.
    void connect();
    // The loudness panel's callbacks: its reset, its settings and display switch stored in the
    // processor's view state, and its target applied through applyTarget (dB in, change made out).
    void connectLoudnessPanel (std::function<float (float deltaDb)> applyTarget);
    // One pass: the panels' and meters' readouts from the processor's published records.
    void run();

    // " (limGR ..., lim on, monMode ...)": the limiter state the clip lamp lines carry.
    juce::String limiterStatus() const;
    // The meters' power fade: 0 while the chain runs, 1 once it has been off long enough.
    float getFade() const noexcept { return fade; }

private:
    // The match panel's and the meters' loudness readouts, and the limiter panel's part of them.
    void updateLoudnessReadouts (LimiterPanel::LimiterLive& limiter);

    MasteringChainProcessor& processor;
    const Views views;
    GaugeService& gaugeService;

    float fade = 0.0f;
    int seenPrepareCount = -1;
    bool clipLoggedL = false, clipLoggedR = false;
    SaturatorFrameWatch passSaturatorWatch;
    SaturatorFrameWatch gaugeSaturatorWatch; // the gauge thread's own
    LoudnessHistoryView loudnessHistoryView;
    std::unique_ptr<MeterFeed> meterFeed;

    JUCE_DECLARE_NON_COPYABLE (MeterPass)
};
} // namespace sorbel
