#pragma once

#include "ui/style/InputTrimStrip.h"
#include "ui/views/MeterComponent.h"

#include <array>
#include <functional>

namespace sorbel
{
class MasteringChainProcessor;

// Moves the processor's meter values into the level meters and the units' trim strips and clip
// lamps. Runs at the start of every gauge frame on the "SORBEL gauges" thread while the gauge
// service draws, and from the meter pass on the message thread while it does not; never both at
// once (the service switches under its own lock), so its state needs no lock of its own.
class MeterFeed
{
public:
    using Clock = std::function<double()>; // ms

    struct Targets
    {
        std::array<MeterComponent*, 4> meters {};      // input L, input R, output L, output R
        std::array<InputTrimStrip*, 4> trimStrips {}; // by module: EQ, compressor, saturator, de-esser
    };

    MeterFeed (MasteringChainProcessor& processor, Targets targets, Clock clock = {});

    // One run; meterMode 0 PK, 1 RMS, 2..4 K scales, 5 LUFS. The gauge frame steps the power
    // fade itself; the meter pass sets `fade` to its own and passes stepFade false.
    void run (int meterMode, bool stepFade = true);

    static constexpr int clipLampRuns = 36;
    static constexpr double staleAfterMs = 300.0;

    float fade = 0.0f;
    std::array<float, 4> levelPeaks { -100.0f, -100.0f, -100.0f, -100.0f };
    std::array<std::array<float, 2>, 4> unitPeaks {};
    std::array<int, 4> clipCounters {};
    float staleValue = 1.0e9f;
    double staleTimeMs = 0.0;

private:
    MasteringChainProcessor& processor;
    Targets targets;
    Clock clock;
};
} // namespace sorbel
