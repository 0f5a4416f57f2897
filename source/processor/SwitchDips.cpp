// Switch dips, listen routing and the master bypass: three steps that act on the whole output so
// that switches, solos and the power switch are heard cleanly and in time.

#include "processor/MasteringChainProcessor.h"

#include "processor/ParameterIds.h"
#include "platform/BlockPath.h"

#include <cmath>
#include <cstdlib>


//==================================================================================================
namespace sorbel
{
SORBEL_BLOCK_PATH void MasteringChainProcessor::scheduleSwitchDip() noexcept
{
    auto& dip = switchDip;
    ++dip.blockCounter;
    int downstream = -1;

    // The words move only through the parameter listener, which raises the flag once the new
    // value is in place: without it, every word would read as it did at the last look.
    const bool anyParameterMoved = switchWatchWanted.exchange (false, std::memory_order_acquire);
    if (dip.initialised && ! anyParameterMoved && ! dip.watchedNaN && ! syncEveryBlock)
        return;

    dip.watchedNaN = false;
    for (size_t k = 0; k < switchWatchIds.size(); ++k)
    {
        const auto value = getRawValue (switchWatchIds[k].id);
        const bool changed = ! (value == dip.watchedValues[k]); // NaN counts as changed

        if (dip.initialised && changed)
            downstream = juce::jmax (downstream, computeModuleLatency (switchWatchIds[k].module));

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
    const auto fs = juce::jmax (preparedSampleRate, 1.0);
    dip.holdSamples = static_cast<int> (fs * 0.018);
    const auto lead = static_cast<int> (fs * 0.003) + static_cast<int> (fs * 0.012);
    dip.syncDeferred = downstream < lead;
    dip.startCountdown = juce::jmax (0, downstream - lead);
}

SORBEL_BLOCK_PATH void MasteringChainProcessor::applySwitchDip (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto& dip = switchDip;
    if (dip.phase == 0 && dip.startCountdown < 0 && dip.gain >= 0.9999f)
        return;

    const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, preparedSampleRate * 0.003));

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
                if (dip.syncDeferred && parameterSyncLock.tryEnter())
                {
                    syncParametersToModules();
                    parameterSyncLock.exit();
                }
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

//==================================================================================================
SORBEL_BLOCK_PATH void MasteringChainProcessor::applyListenRouting (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto& route = listenRoute;
    const auto numChannels = buffer.getNumChannels();
    if (numChannels == 0 || n == 0 || route.listenBuffer.getNumChannels() < 1 || route.listenBuffer.getNumSamples() < n)
        return;

    // The solo signal lines up with the output when delayed by the latency after its module.
    auto after = [this] (int module) { return computeModuleLatency (module); };

    auto copyFrom = [&] (const juce::AudioBuffer<float>& source, bool add)
    {
        if (source.getNumSamples() != n && source.getNumSamples() < n)
            return false;
        const auto channels = juce::jmin (source.getNumChannels(), route.listenBuffer.getNumChannels());
        for (int c = 0; c < channels; ++c)
        {
            if (add)
                route.listenBuffer.addFrom (c, 0, source, c, 0, n);
            else if (source.hasBeenCleared())
                route.listenBuffer.clear (c, 0, n);
            else
                route.listenBuffer.copyFrom (c, 0, source, c, 0, n);
        }
        return channels > 0;
    };

    bool haveSource = false;
    int delay = 0;

    if (deEsserUnit1.listen && deEsserUnit1.listenValid)
        haveSource = copyFrom (deEsserUnit1.listenBuffer, false);
    if (deEsserUnit2.listen && deEsserUnit2.listenValid)
        haveSource = copyFrom (deEsserUnit2.listenBuffer, haveSource) || haveSource;

    if (haveSource)
        delay = after (moduleDeEsser);
    else if (compressorStage.listen && compressorStage.enabled && compressorStage.listenValid
             && copyFrom (compressorStage.listenBuffer, false))
        haveSource = true, delay = after (moduleCompressor);
    else if (saturatorStage.listen && saturatorStage.listenValid && copyFrom (saturatorStage.listenBuffer, false))
        haveSource = true, delay = after (moduleSaturator);
    else if (eqStage.listenOn && eqStage.listenOutputValid && eqStage.power && copyFrom (eqStage.listenOutput, false))
        haveSource = true, delay = after (moduleEq);

    // Delay line: runs while a source needs it, and one more block with no delay after it ends.
    const bool runDelay = (haveSource && delay >= 1) || route.listenDelayActive;
    if (runDelay)
    {
        const auto d = haveSource ? delay : 0;
        const auto needed = juce::jmax (1, n + d + 8);
        auto& ring = route.delayRing;

        if (ring.getNumSamples() < needed || ring.getNumChannels() < numChannels)
        {
            // Grows on the audio thread only when a longer solo delay is first needed.
            ring.setSize (numChannels, juce::jmax (needed, 8192), false, true, false);
            if (! route.delayCleared)
                ring.clear();
            route.delayCleared = true;
            route.delayWrite = 0;
        }

        const auto capacity = ring.getNumSamples();
        const auto listenChannels = route.listenBuffer.getNumChannels();
        const auto startWrite = route.delayWrite;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* io = route.listenBuffer.getWritePointer (juce::jmin (c, listenChannels - 1));
            auto* r = ring.getWritePointer (c);
            auto w = startWrite;

            for (int i = 0; i < n; ++i)
            {
                const auto in = io[i];
                io[i] = r[((w - d) % capacity + capacity) % capacity];
                r[w % capacity] = in;
                ++w;
            }

            if (c == numChannels - 1)
                route.delayWrite = w % capacity;
        }

        route.delayCleared = false;
        route.listenDelayActive = haveSource;
    }

    const auto target = haveSource ? 1.0f : 0.0f;
    if (! haveSource && route.listenMix <= 1.0e-4f)
        return;

    const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, preparedSampleRate * 0.008));
    const auto listenChannels = route.listenBuffer.getNumChannels();

    for (int i = 0; i < n; ++i)
    {
        route.listenMix += juce::jlimit (-step, step, target - route.listenMix);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            const auto listen = juce::jlimit (-1.0f, 1.0f, route.listenBuffer.getSample (juce::jmin (c, listenChannels - 1), i));
            out[i] += (listen - out[i]) * route.listenMix;
        }
    }
}

//==================================================================================================
SORBEL_BLOCK_PATH void MasteringChainProcessor::applyMasterBypass (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const bool off = chainOff.load (std::memory_order_relaxed);

    if (dryInputRing[0].empty() || n <= 0 || numChannels <= 0 || (! off && bypassMix <= 1.0e-4f))
        return;

    constexpr int mask = dryRingLength - 1;
    const auto delay = juce::jlimit (0, dryRingLength - n - 1, hostLatency.load (std::memory_order_relaxed));
    const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, preparedSampleRate * 0.015));
    const auto target = off ? 1.0f : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto index = static_cast<size_t> ((dryRingWritePos + 4 * dryRingLength + i - delay - n) & mask);
        bypassMix += juce::jlimit (-step, step, target - bypassMix);

        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        {
            auto* out = buffer.getWritePointer (c);
            out[i] += (dryInputRing[static_cast<size_t> (c)][index] - out[i]) * bypassMix;
        }
    }
}


//==================================================================================================
void MasteringChainProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    const auto inputs = getTotalNumInputChannels();
    for (int channel = juce::jmax (1, inputs); channel < numChannels; ++channel)
    {
        if (inputs == 1)
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (channel, 0, numSamples);
    }

    if (preparedBlockSize <= 0 || dryInputRing[0].empty() || numChannels == 0)
        return;

    // The same ring the master bypass reads, so the delay runs on across bypass switches.
    constexpr int mask = dryRingLength - 1;

    for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
    {
        const auto n = juce::jmin (preparedBlockSize, numSamples - offset);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, offset, n);
        writeDryInput (piece, n);

        const auto delay = juce::jlimit (0, dryRingLength - n - 1, hostLatency.load (std::memory_order_relaxed));
        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        {
            auto* out = piece.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = dryInputRing[static_cast<size_t> (c)][static_cast<size_t> ((dryRingWritePos + 4 * dryRingLength + i - delay - n) & mask)];
        }
    }
}
} // namespace sorbel
