#include "dsp/limiter/LimiterCore.h"

namespace
{
// A gain of -100 dB or less is silence, as everywhere in the limiter's settings.
float gainFromDb (float gainDb) noexcept
{
    return juce::Decibels::decibelsToGain (gainDb, -100.0f);
}
} // namespace

LimiterCore::LimiterCore()
{
    ceiling = gainFromDb (ceilingDb);
}

void LimiterCore::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = static_cast<float> (setup.sampleRate);
    preparedSetup = setup;
    prepared = true;

    // Look-ahead, post-stage oversampler and governor delay the signal once they exist.
    lookAheadSamples = 0;
    oversamplerLatency = 0;
    governorLatency = 0;

    rebuildOversampler (setup);
    reset();
    enableRamp = enabled ? 1.0f : 0.0f;
    ceiling = gainFromDb (ceilingDb);
    updateCoefficients();
}

void LimiterCore::reset()
{
    averageGainDb = 0.0f;
    // Envelopes, smoothed gains and rings arrive with the limiter's DSP.
}

void LimiterCore::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ignoreUnused (buffer);

    if (oversamplerDirty && prepared)
        rebuildOversampler (preparedSetup);

    // Nothing limits yet: the enable ramp jumps instead of crossfading.
    enableRamp = enabled ? 1.0f : 0.0f;
    averageGainDb = 0.0f;
}

void LimiterCore::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0f)
        return;

    // The release, analysis and drive coefficients are derived here with the limiter's DSP.
}

void LimiterCore::rebuildOversampler (const juce::dsp::ProcessSpec& setup)
{
    juce::ignoreUnused (setup);
    // The detection oversampler is created here once inter-sample-peak detection exists.
    oversamplerDirty = false;
}

void LimiterCore::setGainDb (float gainDb) noexcept
{
    inputGain = gainFromDb (gainDb);
}

void LimiterCore::setBipolarControl (float value) noexcept
{
    value = juce::jlimit (-1.0f, 1.0f, value);
    if (value == impact)
        return;

    impact = value;
    impact01 = (value + 1.0f) * 0.5f;
    updateCoefficients();
}

int LimiterCore::getLatencySamples() const noexcept
{
    return lookAheadSamples + oversamplerLatency + governorLatency;
}
