#include "dsp/deesser/DeEsserStage.h"

#include <cmath>

DeEsserStage::DeEsserStage()
{
    updateEnvelopeTimes();
}

void DeEsserStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = static_cast<float> (setup.sampleRate);
    maxBlockSize = static_cast<int> (setup.maximumBlockSize);
    oversampled = hq && sampleRate < 88200.0f;
    processingRate = sampleRate * (oversampled ? 2.0f : 1.0f);
    phaseInEffect = phase;

    listenBuffer.setSize (2, juce::jmax (maxBlockSize, 1));
    listenBuffer.clear();
    listenValid = false;

    // Prepare settles any pending phase or HQ change itself, so no dip is owed afterwards.
    mix = enabled ? 1.0f : 0.0f;
    updateEnvelopeTimes();
    phaseFadeState = 0;
    phaseDirty = false;
    reset();
}

void DeEsserStage::reset()
{
    gainReductionDb = 0.0f;
    // Detector and filter states arrive with the de-esser's DSP.
}

void DeEsserStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ignoreUnused (buffer);

    // Nothing is filtered yet, so a phase or HQ change needs no dip: take it over at once.
    if (phaseDirty)
    {
        phaseDirty = false;
        oversampled = hq && sampleRate < 88200.0f;
        processingRate = sampleRate * (oversampled ? 2.0f : 1.0f);
        phaseInEffect = phase;
        updateEnvelopeTimes();
    }

    designDirty = false;
    mix = enabled ? 1.0f : 0.0f;
    gainReductionDb = 0.0f;
    listenValid = false;
}

int DeEsserStage::getLatencySamples() const noexcept
{
    // Oversampler and linear-phase band latencies count here once they delay the signal.
    return 0;
}

void DeEsserStage::updateEnvelopeTimes() noexcept
{
    if (processingRate <= 0.0f)
        return;

    const float t = juce::jlimit (0.0f, 1.0f, transient);
    const float periodMs = 1000.0f / juce::jlimit (20.0f, 18000.0f, frequencyHz);

    // Faster transients shorten the floors; one period of the watched frequency keeps the
    // envelope from following the waveform itself.
    float attackFloorMs, releaseFloorMs;
    if (t <= 0.5f)
    {
        attackFloorMs = 2.0f * std::pow (0.158f, 2.0f * t);
        releaseFloorMs = 200.0f * std::pow (0.2f, 2.0f * t);
    }
    else
    {
        const float u = 2.0f * (t - 0.5f);
        attackFloorMs = 0.316f * std::pow (0.06329113f, u);
        releaseFloorMs = 40.0f * std::pow (0.1f, u);
    }

    const float attackMs = juce::jmax (0.6f * periodMs, attackFloorMs);
    const float releaseMs = juce::jmax (3.5f * periodMs, releaseFloorMs);
    attackCoeff = std::exp (-1.0f / (attackMs * 0.001f * processingRate));
    releaseCoeff = std::exp (-1.0f / (releaseMs * 0.001f * processingRate));
}

void DeEsserStage::decodeListenMidSide() noexcept
{
    if (! listenValid || listenBuffer.getNumChannels() < 2)
        return;

    auto* first = listenBuffer.getWritePointer (0);
    auto* second = listenBuffer.getWritePointer (1);
    for (int i = 0; i < listenBuffer.getNumSamples(); ++i)
    {
        const float mid = first[i];
        const float side = second[i];
        first[i] = mid + side;
        second[i] = mid - side;
    }
}
