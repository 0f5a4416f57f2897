#include "processor/SwitchDips.h"

#include "processor/ChainIds.h"
#include "platform/BlockPath.h"

#include <cmath>

namespace sorbel
{
SORBEL_CHAIN_PATH void SwitchDips::schedule (double sampleRate, bool everyBlock) noexcept
{
    auto& dip = state;
    ++dip.blockCounter;
    int downstream = -1;

    // The words move only through the parameter listener, which raises the flag once the new
    // value is in place: without it, every word would read as it did at the last look.
    const bool anyParameterMoved = watchWanted.exchange (false, std::memory_order_acquire);
    if (SORBEL_MOSTLY (dip.initialised && ! anyParameterMoved && ! dip.watchedNaN && ! everyBlock))
        return;

    dip.watchedNaN = false;
    for (size_t k = 0; k < switchWatchIds.size(); ++k)
    {
        const auto* word = words.find (switchWatchIds[k].id);
        const auto value = word != nullptr ? word->load (std::memory_order_relaxed) : 0.0f;
        const bool changed = ! (value == dip.watchedValues[k]); // NaN counts as changed

        if (dip.initialised && changed)
            downstream = juce::jmax (downstream, chain.latencyAfterModule (switchWatchIds[k].module));

        dip.watchedValues[k] = value;
        dip.watchedNaN = dip.watchedNaN || std::isnan (value);
    }

    if (! dip.initialised)
    {
        dip.initialised = true;
        return;
    }

    if (downstream < 0 || dip.phase != 0)
        return;

    // The change should reach the output 12 ms into an 18 ms silent hold after a 3 ms fall.
    const auto fs = juce::jmax (sampleRate, 1.0);
    dip.holdSamples = static_cast<int> (fs * 0.018);
    const auto lead = static_cast<int> (fs * 0.003) + static_cast<int> (fs * 0.012);
    dip.syncDeferred = downstream < lead;
    dip.startCountdown = juce::jmax (0, downstream - lead);
}

SORBEL_CHAIN_PATH void SwitchDips::apply (juce::AudioBuffer<float>& buffer, int n, double sampleRate) noexcept
{
    auto& dip = state;
    if (SORBEL_MOSTLY (dip.phase == 0 && dip.startCountdown < 0 && dip.gain >= 0.9999f))
        return;

    const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, sampleRate * 0.003));

    for (int i = 0; i < n; ++i)
    {
        if (dip.startCountdown > 0)
        {
            --dip.startCountdown;
        }
        else if (dip.startCountdown == 0)
        {
            dip.startCountdown = -1;
            dip.phase = 1;
        }

        if (dip.phase == 1)
        {
            if (dip.gain > 0.0f)
            {
                dip.gain -= step;
                if (dip.gain <= 0.0f)
                    dip.gain = 0.0f;
            }
            else if (dip.holdSamples > 0)
            {
                --dip.holdSamples;
            }
            else
            {
                if (dip.syncDeferred)
                    chain.runDeferredSync();
                dip.syncDeferred = false;
                dip.phase = 2;
            }
        }
        else if (dip.phase == 2)
        {
            dip.gain += step;
            if (dip.gain >= 1.0f)
            {
                dip.gain = 1.0f;
                dip.phase = 0;
            }
        }

        if (dip.gain < 0.9999f)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.getWritePointer (c)[i] *= dip.gain;
    }
}
} // namespace sorbel
