#pragma once

#include "dsp/common/ParHelper.h"
#include "dsp/fft/SorbelFftwFFT.h"
#include "dsp/limiter/SmoothLimiterEngine.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>

// The smooth limiter engine as its benchmarks run it: hot noise (+12 dB) into a -1 dB ceiling,
// its partial stage's channel 1 optionally on a helper thread.
namespace sorbel::bench
{
inline std::unique_ptr<SmoothLimiterEngine> makeHotSmoothEngine (double sampleRate, int blockSize)
{
    // The plug-in's FFT engine, as the processor registers it: without it the partial stage's
    // analysis would run on JUCE's slower fallback.
    sorbel::registerFftEngine();
    auto engine = std::make_unique<SmoothLimiterEngine>();
    engine->prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    engine->engineCeiling = std::pow (10.0f, -1.0f / 20.0f);
    engine->core.ceilingDb = -1.0f;
    engine->core.ceiling = engine->engineCeiling;
    engine->engineInputGain = 4.0f;
    return engine;
}

// Starts the helper, waits (up to a second) until it takes jobs, and hands it to the engine.
inline void useHelperThread (SmoothLimiterEngine& engine, ParHelper& helper, double sampleRate, int blockSize)
{
    helper.start (sampleRate, blockSize);
    for (int i = 0; i < 200 && ! helper.isAccepting(); ++i)
        juce::Thread::sleep (5);
    engine.setHelper (&helper);
    engine.useHelper = true;
}
} // namespace sorbel::bench
