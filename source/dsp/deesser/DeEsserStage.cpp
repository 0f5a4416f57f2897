// The de-esser unit's block wrapper: preparation, the dry path, oversampling, the phase dip and
// the on/off crossfade around processCore (DeEsserCore.cpp); filter design is in
// DeEsserDesign.cpp.

#include "dsp/deesser/DeEsserStage.h"

#include "dsp/common/BlockRing.h"
#include "dsp/common/NonFinite.h"

#include <cmath>

namespace sorbel
{
namespace
{
constexpr float idleMix = 1.0e-4f;
constexpr float oversampleBelowRate = 88200.0f;

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int maxBlockSize)
{
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
    return oversampler;
}
} // namespace

DeEsserStage::DeEsserStage()
{
    updateEnvelopeTimes();
}

DeEsserStage::~DeEsserStage() = default;

void DeEsserStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    resetDetector();
    for (auto& channel : shelfChannel)
        for (auto& section : channel)
            section.reset();
    for (auto& channel : spectralApplyChannel)
        for (auto& section : channel)
            section.reset();

    sampleRate = static_cast<float> (setup.sampleRate);
    maxBlockSize = juce::jmax (1, static_cast<int> (setup.maximumBlockSize));
    oversampled = hq && sampleRate < oversampleBelowRate;
    processingRate = sampleRate * (oversampled ? 2.0f : 1.0f);
    phaseInEffect = phase;

    resetFilters();

    oversampler = makeOversampler (maxBlockSize);
    listenOversampler = makeOversampler (maxBlockSize);
    listenOversamplerPrimed = false;
    preparedOversamplerLatency = static_cast<int> (oversampler->getLatencyInSamples());

    linearPhaseTaps.assign (static_cast<size_t> (numLinearPhaseTaps), 0.0f);
    for (auto& history : linearPhaseHistory)
        history.assign (static_cast<size_t> (linearPhaseHistoryLength), 0.0f);
    linearPhaseWork.assign (static_cast<size_t> (2 * maxBlockSize + linearPhaseHistoryLength), 0.0f);
    designLinearPhaseBand();

    // Everything a block needs is sized here, for the oversampled length.
    const auto workLength = 2 * maxBlockSize;
    for (auto* work : { &detectBuffer, &gainBuffer, &spectralDry, &listenWork })
    {
        work->setSize (2, workLength);
        work->clear();
    }
    listenBuffer.setSize (2, maxBlockSize);
    listenBuffer.clear();
    listenValid = false;

    dryChannels = juce::jmax (2, static_cast<int> (setup.numChannels));
    // A block is written before it is read, so the ring holds the longest delay plus a block.
    dryRingLength = maxDryDelay + maxBlockSize + 1;
    dryRing.assign (static_cast<size_t> (dryChannels) * static_cast<size_t> (dryRingLength), 0.0f);
    dryWritePosition = 0;
    dryBuffer.setSize (dryChannels, maxBlockSize);
    dryBuffer.clear();

    // Prepare settles any pending phase or HQ change itself, so no dip is owed afterwards.
    mix = enabled ? 1.0f : 0.0f;
    idleResetDone = false;
    updateEnvelopeTimes();
    linkedEnvelope = 0.0f;
    linkedGain = 1.0f;
    phaseFadeState = 0;
    phaseDirty = false;
    gainReductionDb = 0.0f;
    designFilters();
}

void DeEsserStage::reset() noexcept
{
    resetWetPath();
    listenOversamplerPrimed = false;

    std::fill (dryRing.begin(), dryRing.end(), 0.0f);
    dryWritePosition = 0;
    listenValid = false;
}

void DeEsserStage::resetWetPath() noexcept
{
    resetDetector();
    resetFilters();

    for (auto& history : linearPhaseHistory)
        std::fill (history.begin(), history.end(), 0.0f);

    if (oversampler != nullptr)
        oversampler->reset();
    gainReductionDb = 0.0f;
}

void DeEsserStage::delayDry (float* const* io, int k, int n, int delay, int inPlaceBelow) noexcept
{
    // io[c] receives dryBuffer's channel c as it was `delay` samples earlier; channels below
    // inPlaceBelow receive it in dryBuffer itself instead.
    const auto length = dryRingLength;
    for (int c = 0; c < k; ++c)
    {
        sorbel::blockring::delayBlock (dryRing.data() + static_cast<size_t> (c) * static_cast<size_t> (length), length, dryWritePosition, delay,
                                            dryBuffer.getReadPointer (c), c < inPlaceBelow ? dryBuffer.getWritePointer (c) : io[c], n);
    }
    dryWritePosition = (dryWritePosition + n) % length;
}

void DeEsserStage::resetDetector() noexcept
{
    linkedEnvelope = 0.0f;
    linkedGain = 1.0f;
    channelEnvelope.fill (0.0f);
    channelGain.fill (1.0f);
    bandEnvelope.fill (0.0f);
    bandReduction.fill (0.0f);
    for (auto& b : bandChannelEnvelope)
        b.fill (0.0f);
    for (auto& b : bandChannelReduction)
        b.fill (0.0f);
    bandScale = 1.0f;
}

void DeEsserStage::resetFilters() noexcept
{
    for (auto& f : lowPair) f.reset();
    band.reset();
    for (auto& f : detectHighPass) f.reset();
    for (auto& f : detectLowPass) f.reset();
    for (auto& channel : splitState)
        for (auto& split : channel)
            for (auto& s : split)
                s.reset();
    for (auto& f : shelfLinked) f.reset();
    for (auto& channel : shelfChannel)
        for (auto& f : channel)
            f.reset();
    for (auto& f : spectralAnalysis) f.reset();
    for (auto& f : spectralApply) f.reset();
    for (auto& channel : spectralApplyChannel)
        for (auto& f : channel)
            f.reset();
}

//==================================================================================================
void DeEsserStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if (maxBlockSize <= 0 || numChannels == 0 || numSamples == 0)
        return;

    // A non-finite envelope would stop the de-essing of both channels for good.
    const sorbel::NonFiniteBlockGuard guard (buffer, [this] (bool outputWasNonFinite) noexcept {
        bool finite = ! outputWasNonFinite && sorbel::allFinite (linkedEnvelope, linkedGain, bandScale);
        for (size_t c = 0; c < 2; ++c)
            finite = finite && sorbel::allFinite (channelEnvelope[c], channelGain[c]);
        for (size_t b = 0; b < (size_t) numSpectralBands; ++b)
            finite = finite && sorbel::allFinite (bandEnvelope[b], bandReduction[b], bandChannelEnvelope[b][0],
                                                       bandChannelEnvelope[b][1], bandChannelReduction[b][0],
                                                       bandChannelReduction[b][1]);
        if (! finite)
            reset();
    });

    auto* const* channels = buffer.getArrayOfWritePointers();
    if (numSamples <= maxBlockSize)
    {
        processPiece (channels, numChannels, numSamples);
        publishDisplay();
        return;
    }

    // Longer than prepared: consecutive pieces. The listen buffer would hold only the last one.
    std::array<float*, 32> piece {};
    const auto pieceChannels = juce::jmin (numChannels, static_cast<int> (piece.size()));
    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
    {
        for (int c = 0; c < pieceChannels; ++c)
            piece[static_cast<size_t> (c)] = channels[c] + offset;
        processPiece (piece.data(), pieceChannels, juce::jmin (maxBlockSize, numSamples - offset));
    }
    listenValid = false;
    publishDisplay();
}

void DeEsserStage::publishDisplay() noexcept
{
    // Activity: the reduction against 24 dB, the depth the band display draws at full height.
    auto activityOf = [] (float reductionDb) { return std::isfinite (reductionDb) ? juce::jlimit (0.0f, 1.0f, -reductionDb / 24.0f) : 0.0f; };
    const bool idle = ! enabled && mix <= idleMix;

    DeEsserDisplay::Snapshot s;
    if (mode == 5)
    {
        s.bandCount = numSpectralBands;
        for (size_t b = 0; b < static_cast<size_t> (numSpectralBands); ++b)
        {
            s.frequency[b] = spectralCentres[b];
            s.activity[b] = idle ? 0.0f : activityOf (bandReduction[b]);
        }
        s.activityScale = idle || ! std::isfinite (bandScale) ? 1.0f : bandScale;
    }
    else
    {
        s.bandCount = 1;
        s.frequency[0] = frequencyHz;
        s.activity[0] = idle ? 0.0f : activityOf (gainReductionDb);
    }
    display.publish (s);
}

void DeEsserStage::processPiece (float* const* io, int numChannels, int n) noexcept
{
    const auto k = juce::jmin (numChannels, dryChannels);
    const auto dryDelaySamples = juce::jlimit (0, maxDryDelay, getLatencySamples());

    dryBuffer.setSize (k, n, false, false, true);
    for (int c = 0; c < k; ++c)
        juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (c), io[c], n);

    if (! enabled && mix <= idleMix)
    {
        // Idle: the unit keeps its latency, so the dry signal still passes the delay.
        delayDry (io, k, n, dryDelaySamples, 0);

        // The idle output is the delayed dry signal, and its delay moves with a phase or HQ
        // change: an idle unit takes the change too (else it would delay by other than the
        // latency the host was told), behind the same dip.
        if (phaseDirty && phaseFadeState == 0)
            phaseFadeState = 1;
        runPhaseDip (io, k, n);

        listenValid = false;
        if (! idleResetDone)
        {
            resetWetPath();
            idleResetDone = true;
        }

        // The dry delay is not cleared: it holds the audio still on its way out. What the wet
        // path remembers must be current when the unit comes back, or its fade-in would replay
        // audio from before the idle period.
        // Only a history at the host rate can be kept current from here; an oversampled one stays
        // clear until the unit runs again.
        if (phaseInEffect == 2 && ! oversampled)
        {
            const std::array<const float*, 2> dry { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (k > 1 ? 1 : 0) };
            rememberLinearPhaseInput (dry.data(), k, n);
        }
        return;
    }

    idleResetDone = false;
    if (phaseDirty && phaseFadeState == 0)
        phaseFadeState = 1;

    const auto wetChannels = juce::jmin (k, 2);
    runWetPath (io, wetChannels, n);

    runPhaseDip (io, wetChannels, n);

    // On/off: a 12 ms linear crossfade between the wet signal and the delayed dry signal.
    const auto step = static_cast<float> (n) / juce::jmax (sampleRate * 0.012f, 1.0f);
    const auto target = enabled ? juce::jmin (mix + step, 1.0f) : juce::jmax (mix - step, 0.0f);

    // The delayed dry signal of the wet channels goes to dryBuffer (whose block the ring now
    // holds); further channels take theirs directly, in time with the unit.
    delayDry (io, k, n, dryDelaySamples, wetChannels);

    // Fully on, the crossfade gives the wet signal itself (1 x wet + 0 x dry).
    if (! (mix == 1.0f && target == 1.0f))
    {
        for (int c = 0; c < wetChannels; ++c)
        {
            const auto* dry = dryBuffer.getReadPointer (c);
            auto* out = io[c];
            for (int i = 0; i < n; ++i)
            {
                const auto x = n < 2 ? target : mix + (target - mix) * static_cast<float> (i) / static_cast<float> (n - 1);
                out[i] = x * out[i] + (1.0f - x) * dry[i];
            }
        }
    }

    mix = target;
}

void DeEsserStage::runWetPath (float* const* io, int k, int n) noexcept
{
    if (k <= 0)
        return;

    if (oversampled && oversampler != nullptr)
    {
        juce::dsp::AudioBlock<float> block (io, static_cast<size_t> (k), static_cast<size_t> (n));
        auto up = oversampler->processSamplesUp (block);
        std::array<float*, 2> upChannels { up.getChannelPointer (0), up.getChannelPointer (k > 1 ? 1 : 0) };
        processCore (upChannels.data(), k, static_cast<int> (up.getNumSamples()));
        oversampler->processSamplesDown (block);
    }
    else
    {
        processCore (io, k, n);
    }

    if (! listen)
    {
        listenOversamplerPrimed = false;
        listenValid = false;
        return;
    }

    listenBuffer.setSize (k, n, false, false, true);

    if (oversampled && listenOversampler != nullptr)
    {
        // The core kept running at the processing rate; its listen signal comes down through an
        // oversampler of its own, so it has the unit's latency and the band's true frequency.
        if (! listenOversamplerPrimed)
            listenOversampler->reset();
        listenOversamplerPrimed = true;

        juce::dsp::AudioBlock<float> block (listenBuffer.getArrayOfWritePointers(), static_cast<size_t> (k), static_cast<size_t> (n));
        block.clear();
        auto up = listenOversampler->processSamplesUp (block);
        for (int c = 0; c < k; ++c)
            juce::FloatVectorOperations::copy (up.getChannelPointer (static_cast<size_t> (c)), listenWork.getReadPointer (c), 2 * n);
        listenOversampler->processSamplesDown (block);
    }
    else
    {
        for (int c = 0; c < k; ++c)
            listenBuffer.copyFrom (c, 0, listenWork, c, 0, n);
    }

    listenValid = true;
}

void DeEsserStage::rememberLinearPhaseInput (const float* const* input, int k, int n) noexcept
{
    for (int c = 0; c < juce::jmin (k, 2); ++c)
    {
        auto& history = linearPhaseHistory[static_cast<size_t> (c)];
        const auto keep = juce::jmax (0, linearPhaseHistoryLength - n);
        std::copy (history.end() - keep, history.end(), history.begin());
        const auto fresh = linearPhaseHistoryLength - keep;
        std::copy (input[c] + n - fresh, input[c] + n, history.begin() + keep);
    }
}

void DeEsserStage::runPhaseDip (float* const* io, int numChannels, int n) noexcept
{
    // The dip hides a phase or HQ change: one block out, the change, one block in.
    if (phaseFadeState == 0)
        return;

    const bool out = phaseFadeState == 1;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const auto ramp = n < 2 ? 1.0f : static_cast<float> (i) / static_cast<float> (n - 1);
            io[c][i] *= out ? (n < 2 ? 0.0f : 1.0f - ramp) : ramp;
        }

    if (out)
    {
        applyPhaseChange();
        phaseDirty = false;
        phaseFadeState = 2;
    }
    else
    {
        phaseFadeState = 0;
    }
}

void DeEsserStage::applyPhaseChange() noexcept
{
    oversampled = hq && sampleRate < oversampleBelowRate;
    processingRate = sampleRate * (oversampled ? 2.0f : 1.0f);
    phaseInEffect = phase;

    resetFilters();
    bandEnvelope.fill (0.0f);
    linkedEnvelope = 0.0f;
    linkedGain = 1.0f;
    for (auto& history : linearPhaseHistory)
        std::fill (history.begin(), history.end(), 0.0f);
    if (oversampler != nullptr)
        oversampler->reset();

    designLinearPhaseBand();
    updateEnvelopeTimes();
    designDirty = true;
    designSpectralBands();
}

//==================================================================================================
int DeEsserStage::getLatencySamples() const noexcept
{
    int latency = 0;

    if (oversampled && oversampler != nullptr)
        latency += static_cast<int> (oversampler->getLatencyInSamples());

    if (phaseInEffect == 2 && isPeakFamily (mode))
        latency += oversampled ? linearPhaseDelay / 2 : linearPhaseDelay;

    return latency;
}

int DeEsserStage::getLatencySamplesFor (int phaseMode, int unitMode, bool highQuality) const noexcept
{
    // The same rule as the phase change and prepare apply: HQ oversamples only below 88.2 kHz,
    // and only once prepare has built the oversampler. Its latency is the copy prepare took, so
    // that no other thread reads through a pointer that prepare replaces.
    const bool willOversample = highQuality && sampleRate < oversampleBelowRate && preparedOversamplerLatency > 0;
    int latency = willOversample ? preparedOversamplerLatency : 0;

    if (phaseMode == 2 && isPeakFamily (unitMode))
        latency += willOversample ? linearPhaseDelay / 2 : linearPhaseDelay;

    return latency;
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

float DeEsserStage::computeGain (float levelDb, float thresholdDb, float ratio) noexcept
{
    if (! (levelDb > thresholdDb))
        return 1.0f;

    const auto db = (levelDb - thresholdDb) * (1.0f / ratio - 1.0f);
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace sorbel
