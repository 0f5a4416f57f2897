#include "dsp/eq/EqStage.h"
#include "platform/BlockPath.h"

#include "dsp/common/BlockRing.h"
#include "dsp/common/NonFinite.h"

#include <algorithm>
#include <cmath>

// The order of work in a block: the glide of the band settings, the dry copy, the bypass path,
// the fades around structural, model and HQ changes, the model's work, the mute after a model
// change and the power crossfade against the latency-aligned dry signal.

namespace sorbel
{
namespace
{
constexpr float silentMix = 1.0e-4f;
constexpr float glideSnapHz = 1.0f;
constexpr float glideSnapGain = 0.001f;
constexpr float glideSnapQ = 0.001f;
constexpr float weightSnap = 0.001f;
constexpr int partialUnitFadeIn = 384;  // the units' own rise after a reset

bool isPartialModel (int m) noexcept { return m >= 5 && m < EqStage::numModels; }

// The models whose band structure cannot change under a running filter without a click.
bool isIirModel (int m) noexcept { return m != EqStage::linearModel && ! isPartialModel (m); }

float rampFactor (int k, int n) noexcept
{
    return n < 2 ? 1.0f : (float) k / (float) (n - 1);
}
} // namespace

SORBEL_BLOCK_PATH void EqStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (! prepared || n <= 0)
    {
        listenActive = false;
        listenOutputValid = false;
        return;
    }

    // What the stage keeps between blocks: clearing it all at once is simplest, as a non-finite
    // value in one model's memory would reach every later sample anyway.
    const sorbel::NonFiniteBlockGuard guard (buffer, [this] (bool outputWasNonFinite) noexcept {
        if (! outputWasNonFinite && sorbel::allFinite (analogPreviousInput[0], analogPreviousInput[1]))
            return;
        resetAll();
        clearDryDelay();
        dryBuffer.clear();
    });

    constexpr int maxChannelPointers = 64;
    const int channelCount = juce::jmin (buffer.getNumChannels(), maxChannelPointers);
    float* pointers[maxChannelPointers];
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < n; start += maxBlockSize)
    {
        const int length = juce::jmin (maxBlockSize, n - start);
        for (int c = 0; c < channelCount; ++c)
            pointers[c] = channels[c] + start;
        processBlock (pointers, channelCount, length);
    }

    // A block longer than the prepared maximum leaves only its last part in the listen buffer.
    if (n > maxBlockSize)
        listenOutputValid = false;
}

SORBEL_BLOCK_PATH void EqStage::processBlock (float* const* channels, int channelCount, int n) noexcept
{
    lastBlockSize = n;

    if (bandsChanged.load() || forceBandUpdate.load() || targetsDifferFromApplied())
        smoothBandParameters();

    // The first block after a prepare starts with the model and HQ the sync asked for, as it
    // starts with the bands: there is nothing yet to fade from.
    if (firstBlockAfterPrepare && (hqChangePending || modelChangePending))
        applyPendingChangesAtOnce();
    firstBlockAfterPrepare = false;

    parSplit.enabled = useHelper.load (std::memory_order_relaxed);

    const int dry = juce::jmin (channelCount, dryChannels);
    // Settled on, the crossfade reads no dry block (the mix stays within silentMix of 1 through
    // this block): the ring takes the input as it comes, and no copy of it is kept.
    const bool settledOn = power && std::abs (mix - 1.0f) <= silentMix;
    if (settledOn)
        delayDry (getLatencySamples(), channels, dry, n, false);
    else
    {
        catchUpDryRing();
        for (int c = 0; c < dry; ++c)
            std::copy (channels[c], channels[c] + n, dryBuffer.getWritePointer (c));
    }

    if (! power && mix <= silentMix)
    {
        // Nothing processed is heard: what waits for a fade is taken now, so that the latency
        // the dry path keeps is the one the host is told.
        if (hqChangePending || modelChangePending || structuralFadePending || fadeState != 0)
            applyPendingChangesAtOnce();
        fadeState = 0;
        muteStart = muteLength = mutePosition = 0;
        skipMuteOnce = false;

        delayDry (getLatencySamples(), dryBuffer.getArrayOfWritePointers(), dry, n, true);
        for (int c = 0; c < dry; ++c)
            std::copy (dryBuffer.getReadPointer (c), dryBuffer.getReadPointer (c) + n, channels[c]);

        listenActive = false;
        listenOutputValid = false;
        if (! bypassResetDone)
        {
            resetAll();
            bypassResetDone = true;
        }
        mix = 0.0f;
        cleanStartRemaining = cleanStartSamples();
        return;
    }
    bypassResetDone = false;

    if (fadeState == 0)
    {
        // A request that came back to what runs needs no fade.
        if (hqChangePending && hqPending == hqActive)
            hqChangePending = false;
        if (modelChangePending && pendingModel == model)
            modelChangePending = false;

        if (hqChangePending || modelChangePending || structuralFadePending)
        {
            fadeState = 1;
            structuralFadeRunning = structuralFadePending;
            structuralFadePending = false;
        }
    }

    if (listenOn)
        copyListenInput (channels, channelCount, n);

    processCuts (channels, channelCount, n);
    const int latency = processModel (channels, channelCount, n);

    if (! settledOn)
        delayDry (latency, dryBuffer.getArrayOfWritePointers(), dry, n, true);

    if (listenOn)
    {
        processListen (channels, channelCount, n);
    }
    else
    {
        listenActive = false;
        listenOutputValid = false;
    }

    applyFades (channels, channelCount, n);
    applyModelMute (channels, channelCount, n);
    applyPowerCrossfade (channels, channelCount, n);

    // Counted after the crossfade: a block is heard only when all of it came from a filled path.
    if (cleanStartRemaining > 0)
        cleanStartRemaining = juce::jmax (0, cleanStartRemaining - n);
}

SORBEL_BLOCK_PATH int EqStage::processModel (float* const* channels, int channelCount, int n) noexcept
{
    // Every other model keeps the linear-phase history current with the signal the kernel
    // would see, so that a switch to LINEAR starts from this audio, not from older audio.
    if (model != linearModel)
        keepLinearHistory (channels, channelCount, n);

    if (model == linearModel)
    {
        processLinearPhase (channels, channelCount, n);
        return linearLatency;
    }

    if (isPartialModel (model))
    {
        processPartialModels (channels, channelCount, n);
        return getLatencySamples();
    }

    processBaseRateBands (channels, channelCount, n);
    const bool oversampled = usesOversampler();
    if (oversampled)
        processOversampled (channels, channelCount, n);
    if (! (oversampled && hqActive))
        processAnalogStage (channels, channelCount, n);
    return oversampled ? (int) oversampler->getLatencyInSamples() : 0;
}

SORBEL_BLOCK_PATH void EqStage::delayDry (int latency, float* const* blocks, int channelCount, int n, bool heard) noexcept
{
    const int delay = juce::jlimit (0, maxDryDelay, latency);
    if (delay != dryDelaySamples)
    {
        clearDryDelay();
        dryDelaySamples = delay;
    }

    if (delay == 0)
        return;

    const int length = dryRingLength;
    if (! heard && delay <= linearHistoryFront && dryInputReachesLinearHistory (channelCount, n))
    {
        // The history keeps this block: the ring takes it from there when it is read again.
        dryRingBehind = std::min (dryRingBehind + n, delay);
        dryWritePosition = (dryWritePosition + n) % length;
        return;
    }
    catchUpDryRing();

    // The block goes into the ring whole, then comes out `delay` samples further back (the
    // ring holds the longest delay plus a block, so nothing still wanted is overwritten).
    for (int c = 0; c < juce::jmin (channelCount, dryChannels); ++c)
    {
        auto* x = blocks[c];
        auto* ring = dryRing.data() + (size_t) c * (size_t) length;
        if (heard)
            sorbel::blockring::delayBlock (ring, length, dryWritePosition, delay, x, x, n);
        else
            sorbel::blockring::toRing (ring, length, dryWritePosition, x, n);
    }
    dryWritePosition = (dryWritePosition + n) % length;
}

void EqStage::clearDryDelay() noexcept
{
    std::fill (dryRing.begin(), dryRing.end(), 0.0f);
    dryWritePosition = 0;
    dryRingBehind = 0;
}

bool EqStage::dryInputReachesLinearHistory (int channelCount, int n) const noexcept
{
    // Every model appends the block it is given to the history of channels 0 and 1 (LINEAR
    // convolves it, the others keep it for a switch to LINEAR); only the cuts run before that.
    if (channelCount != dryChannels || channelCount > 2 || ! cutsIdle())
        return false;
    for (int c = 0; c < channelCount; ++c)
        if (linearWork[(size_t) c].size() < (size_t) (linearHistoryFront + n))
            return false;
    return true;
}

void EqStage::catchUpDryRing() noexcept
{
    if (dryRingBehind == 0)
        return;

    // The newest dryRingBehind samples of each channel's history are the ones the ring lacks
    // before its write position.
    const int length = dryRingLength;
    const int from = (dryWritePosition - dryRingBehind + length) % length;
    for (int c = 0; c < dryChannels; ++c)
    {
        const float* history = linearWork[(size_t) c].data() + linearBlockStart[(size_t) c] - dryRingBehind;
        sorbel::blockring::toRing (dryRing.data() + (size_t) c * (size_t) length, length, from, history, dryRingBehind);
    }
    dryRingBehind = 0;
}

SORBEL_BLOCK_PATH void EqStage::applyFades (float* const* channels, int channelCount, int n) noexcept
{
    if (fadeState == 1)
    {
        for (int c = 0; c < channelCount; ++c)
            for (int k = 0; k < n; ++k)
                channels[c][k] *= n < 2 ? 0.0f : 1.0f - rampFactor (k, n);

        // Silent now: take what waited for the fade.
        hqChangePending = false;
        hqActive = hqPending;
        if (structuralFadeRunning)
        {
            structuralFadeDone = true;
            structuralFadeRunning = false;
        }
        if (modelChangePending)
            applyModelChange();
        if (oversamplerPrepared)
            oversampler->reset();
        analogPreviousInput = {};
            fadeState = 2;
    }
    else if (fadeState == 2)
    {
        for (int c = 0; c < channelCount; ++c)
            for (int k = 0; k < n; ++k)
                channels[c][k] *= rampFactor (k, n);

        fadeState = 0;
        structuralFadeDone = false;
    }
}

SORBEL_BLOCK_PATH void EqStage::applyModelMute (float* const* channels, int channelCount, int n) noexcept
{
    if (muteLength <= 0)
        return;

    // The fade-out block that made the change is silent at its end already.
    if (skipMuteOnce)
    {
        skipMuteOnce = false;
        return;
    }

    if (mutePosition < muteLength)
    {
        const auto span = (float) juce::jmax (muteLength - muteStart, 1);
        for (int k = 0; k < n; ++k)
        {
            const auto u = juce::jlimit (0.0f, 1.0f, (float) (mutePosition + k - muteStart) / span);
            const auto gain = (3.0f - 2.0f * u) * u * u;
            for (int c = 0; c < channelCount; ++c)
                channels[c][k] *= gain;
        }
        mutePosition += n;
    }

    if (mutePosition >= muteLength)
        muteStart = muteLength = mutePosition = 0;
}

SORBEL_BLOCK_PATH void EqStage::applyPowerCrossfade (float* const* channels, int channelCount, int n) noexcept
{
    const auto step = (float) ((double) n / juce::jmax (0.01 * sampleRate, 1.0));
    const auto previous = mix;
    float next;

    if (power)
        // Coming back from a clear, the processed path is heard only once it holds real audio.
        next = previous <= silentMix && cleanStartRemaining > 0 ? previous : juce::jmin (1.0f, previous + step);
    else
        next = juce::jmax (0.0f, previous - step);

    mix = juce::jlimit (0.0f, 1.0f, next);

    if (std::abs (mix - 1.0f) <= silentMix && std::abs (previous - 1.0f) <= silentMix)
        return;

    const int dry = juce::jmin (channelCount, dryChannels);
    for (int c = 0; c < dry; ++c)
    {
        const auto* d = dryBuffer.getReadPointer (c);
        auto* x = channels[c];
        for (int k = 0; k < n; ++k)
        {
            const auto g = previous + (mix - previous) * rampFactor (k, n);
            x[k] = d[k] + (x[k] - d[k]) * g;
        }
    }
}

int EqStage::cleanStartSamples() const noexcept
{
    // How long a cleared path gives silence or a partial result: LINEAR until its kernel span
    // holds audio, the partial units for their latency and their own rise, the oversampler for
    // its filters' length.
    if (model == linearModel)
        return linearKernelSize - 1;
    if (isPartialModel (model))
        return getLatencySamples() + partialUnitFadeIn;
    return 2 * getLatencySamples();
}

//==================================================================================================
void EqStage::smoothBandParameters() noexcept
{
    const auto k = sampleRate > 0.0 ? (float) (1.0 - std::exp (-(double) lastBlockSize / (0.035 * sampleRate))) : 0.3f;
    const auto mask = targetMidSideMask.load();

    auto midSideBit = [mask] (int band) { return (mask & (1u << band)) != 0; };
    auto structureDiffers = [this, &midSideBit] (int band)
    {
        const auto index = (size_t) band;
        const auto& target = targetBands[index];
        const auto& applied = appliedBands[index];
        return target.enabled != applied.enabled || target.type != applied.type
            || midSideBit (band) != appliedMidSide[index].load();
    };

    bool structural = false;
    for (int band = 0; band < numBands; ++band)
        structural = structural || structureDiffers (band);

    // Bypassed, nothing processed is heard, so a structural change needs no fade either.
    const bool bypassed = ! power && mix <= silentMix;
    bool hold = false;
    if (structural && isIirModel (model) && ! firstBlockAfterPrepare && ! structuralFadeDone && ! bypassed)
    {
        structuralFadePending = true;
        hold = true;
    }
    else
    {
        structuralFadeDone = false;
    }

    bool moved = false;
    for (int band = 0; band < numBands; ++band)
    {
        const auto index = (size_t) band;
        const auto& target = targetBands[index];
        auto& applied = appliedBands[index];
        const auto before = applied;

        EqBandSettings next = applied;
        next.frequencyHz = applied.frequencyHz + k * (target.frequencyHz - applied.frequencyHz);
        next.gainDb = applied.gainDb + k * (target.gainDb - applied.gainDb);
        next.q = applied.q + k * (target.q - applied.q);

        // The first block after a prepare starts at the settings, as the first sync does.
        if (firstBlockAfterPrepare
            || (std::abs (next.frequencyHz - applied.frequencyHz) <= glideSnapHz
            && std::abs (next.gainDb - applied.gainDb) <= glideSnapGain
            && std::abs (next.q - applied.q) <= glideSnapQ))
        {
            next.frequencyHz = target.frequencyHz;
            next.gainDb = target.gainDb;
            next.q = target.q;
        }

        const bool changesStructure = structureDiffers (band);
        if (! (hold && changesStructure))
        {
            next.enabled = target.enabled;
            next.type = target.type;

            if (changesStructure)
            {
                const bool steepNow = next.enabled && isSteepBandType (next.type);
                const bool steepBefore = before.enabled && isSteepBandType (before.type);
                if (steepNow && ! steepBefore)
                    resetSteepBand (band, true);

                if (midSideBit (band) != appliedMidSide[index].load())
                {
                    appliedMidSide[index].store (midSideBit (band));
                    resetBandState (band);
                }
            }
        }

        applied = next;
        moved = moved || applied.frequencyHz != before.frequencyHz || applied.gainDb != before.gainDb
             || applied.q != before.q || applied.enabled != before.enabled || applied.type != before.type
             || (changesStructure && ! hold);
    }

    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        const auto target = targetWeights[band].load();
        const auto current = appliedWeights[band];
        auto next = current + k * (target - current);
        if (firstBlockAfterPrepare || std::abs (next - current) < weightSnap)
            next = target;
        moved = moved || next != current;
        appliedWeights[band] = next;
    }

    if (forceBandUpdate.exchange (false) || moved)
        updateBandFilters (sampleRate);
    else
        bandsChanged.store (false);
}
} // namespace sorbel
