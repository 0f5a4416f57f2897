#include "dsp/eq/EqStage.h"

#include <cmath>

namespace
{
constexpr float frequencyToleranceHz = 0.5f;
constexpr float gainTolerance = 0.001f;
constexpr float qTolerance = 0.001f;

struct CutSections
{
    int secondOrder;
    bool firstOrder;
};

// A slope is realised by identical second-order sections plus at most one first-order section.
CutSections cutSectionsForSlope (int slopeDbPerOct) noexcept
{
    if (slopeDbPerOct >= 128) return { 11, false };
    if (slopeDbPerOct >= 96)  return { 8, false };
    if (slopeDbPerOct >= 72)  return { 6, false };
    if (slopeDbPerOct >= 64)  return { 5, true };
    if (slopeDbPerOct >= 48)  return { 4, false };
    if (slopeDbPerOct >= 36)  return { 3, false };
    if (slopeDbPerOct >= 24)  return { 2, false };
    if (slopeDbPerOct >= 18)  return { 1, true };
    if (slopeDbPerOct >= 12)  return { 1, false };
    return { 0, true };
}

bool sameBand (const EqBandSettings& a, const EqBandSettings& b) noexcept
{
    return a.frequencyHz == b.frequencyHz && a.gainDb == b.gainDb && a.q == b.q
        && a.enabled == b.enabled && a.type == b.type;
}

bool isValidBand (int band) noexcept { return band >= 0 && band < EqStage::numBands; }
} // namespace

EqStage::EqStage()
{
    targetBands = { { { 80.0f, 0.0f, 0.55f, true, 2 },
                      { 250.0f, 0.0f, 0.7f, true, 0 },
                      { 1000.0f, 0.0f, 0.7f, true, 0 },
                      { 4000.0f, 0.0f, 0.7f, true, 0 },
                      { 12000.0f, 0.0f, 0.55f, true, 1 } } };
    appliedBands = targetBands;

    for (auto& weight : targetWeights)
        weight.store (0.0f);
    for (auto& midSide : appliedMidSide)
        midSide.store (false);
}

void EqStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = setup.sampleRate;
    maxBlockSize = static_cast<int> (setup.maximumBlockSize);
    numChannels = static_cast<int> (setup.numChannels);
    prepared = true;

    listenOutput.setSize (juce::jmax (numChannels, 2), juce::jmax (maxBlockSize, 1));
    listenOutput.clear();
    listenOutputValid = false;
    listenFrequencyTarget = listenFrequency;
    wideListen = false;
    cutListen = false;
    if (! listenActive)
        setListenFrequency (listenFrequency);

    unitS1.prepare (sampleRate, 4096, maxBlockSize);
    unitS2.prepare (sampleRate, 2048, maxBlockSize);
    unitS3.prepare (sampleRate, 1024, maxBlockSize);

    // The first sync after a prepare writes the bands directly instead of gliding to them.
    appliedBands = targetBands;
    bandSynced.fill (false);
    firstBlockAfterPrepare = true;
    updateBandFilters (sampleRate);
    for (int band = 0; band < numBands; ++band)
        resetBandState (band);
}

void EqStage::reset()
{
    resetAll();
}

void EqStage::resetAll() noexcept
{
    unitS1.reset();
    unitS2.reset();
    unitS3.reset();
    for (int band = 0; band < numBands; ++band)
        resetBandState (band);
}

void EqStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    lastBlockSize = buffer.getNumSamples();

    if (bandsChanged.load() || forceBandUpdate.load() || targetsDifferFromApplied())
        takeOverTargets();
    firstBlockAfterPrepare = false;

    if (modelChangePending)
    {
        modelChangePending = false;
        model = pendingModel;
    }
    if (hqChangePending)
    {
        hqChangePending = false;
        hqActive = hqPending;
    }

    // No listen signal is produced yet, so the listen path never counts as running.
    listenActive = false;
    listenOutputValid = false;
}

int EqStage::getLatencySamples() const noexcept
{
    // Each model's latency (oversampler, linear-phase kernel, partial frames) arrives with it.
    return 0;
}

bool EqStage::hasMidSideWeightedBand() const noexcept
{
    const auto mask = targetMidSideMask.load();
    for (int band = 0; band < numBands; ++band)
        if (appliedBands[(size_t) band].enabled
            && std::abs (targetWeights[(size_t) band].load()) > 0.001f
            && (mask & (1u << band)) != 0)
            return true;
    return false;
}

bool EqStage::needsOversampledBands() const noexcept
{
    for (const auto& band : appliedBands)
        if (band.enabled && isSteepBandType (band.type))
            return true;
    return false;
}

bool EqStage::hasWeightedBand() const noexcept
{
    for (size_t band = 0; band < (size_t) numBands; ++band)
        if (appliedBands[band].enabled && std::abs (appliedWeights[band]) > 1.0e-4f)
            return true;
    return false;
}

void EqStage::setBandWeight (int band, float weight, bool midSide) noexcept
{
    if (! isValidBand (band))
        return;

    const auto index = (size_t) band;
    const auto bit = 1u << band;
    weight = juce::jlimit (-1.0f, 1.0f, weight);

    if (midSide)
        targetMidSideMask.fetch_or (bit);
    else
        targetMidSideMask.fetch_and (~bit);

    if (midSide != appliedMidSide[index].load() || weight != targetWeights[index].load())
    {
        targetWeights[index].store (weight);
        forceBandUpdate.store (true);
        bandsChanged.store (true);
    }
}

void EqStage::setBand (int band, float frequencyHz, float gainDb, float q, bool enabled, int type) noexcept
{
    if (! isValidBand (band))
        return;

    const auto index = (size_t) band;
    auto& target = targetBands[index];
    const bool synced = bandSynced[index];
    const bool frequencyMoved = std::abs (frequencyHz - target.frequencyHz) > frequencyToleranceHz;
    const bool typeChanged = type != target.type;

    if (synced && enabled == target.enabled && ! typeChanged && ! frequencyMoved
        && std::abs (gainDb - target.gainDb) <= gainTolerance && std::abs (q - target.q) <= qTolerance)
        return;

    if (enabled && (frequencyMoved || typeChanged))
        setListenTarget (frequencyHz, type == tiltBandType, false);

    target = { frequencyHz, gainDb, q, enabled, type };

    if (synced)
    {
        bandsChanged.store (true);
        return;
    }

    appliedBands[index] = target;
    bandSynced[index] = true;
    updateBandFilters (sampleRate);
}

void EqStage::setCutFilter (bool isLowCut, float frequencyHz, int slopeDbPerOct, bool enabled) noexcept
{
    if (! prepared)
        return;

    auto& cut = isLowCut ? lowCut : highCut;
    const float moved = std::abs (frequencyHz - cut.frequencyHz);

    if (enabled != cut.enabled || moved > 0.5f || slopeDbPerOct != cut.slopeDbPerOct)
        redesignPending = true;

    if (enabled && moved > juce::jmax (0.0005f * frequencyHz, 0.005f))
    {
        lastCutFrequency = frequencyHz;
        const int ownListenBand = isLowCut ? lowCutListenBand : highCutListenBand;
        if (listenBand == noListenBand || listenBand == ownListenBand)
            setListenTarget (frequencyHz, false, true);
    }

    cut = { frequencyHz, slopeDbPerOct, enabled };

    const auto sections = enabled ? cutSectionsForSlope (slopeDbPerOct) : CutSections { 0, false };
    (isLowCut ? lowCutSections : highCutSections) = sections.secondOrder;
    (isLowCut ? lowCutFirstOrder : highCutFirstOrder) = sections.firstOrder;

    // The cut sections are designed here once the EQ's filters exist.
}

void EqStage::requestModel (int newModel) noexcept
{
    const int reference = modelChangePending ? pendingModel : model;
    if (newModel != reference)
    {
        pendingModel = newModel;
        modelChangePending = true;
    }
}

void EqStage::requestHq (bool on) noexcept
{
    if (on != hqPending)
    {
        hqPending = on;
        hqChangePending = true;
    }
}

void EqStage::updateBandFilters (double rate) noexcept
{
    if (rate <= 0.0)
        return;

    // The band sections are designed here once the EQ's filters exist.
    bandsChanged.store (false);
    redesignPending = true;
}

void EqStage::resetBandState (int band) noexcept
{
    if (! isValidBand (band))
        return;

    // Clears the band's filter states once the EQ's filters exist.
}

void EqStage::setListenFrequency (float frequencyHz) noexcept
{
    if (sampleRate <= 0.0)
        return;

    listenFrequency = frequencyHz;
    sectionsInUse = wideListen ? 1 : 2;

    // The band-pass sections are designed here once the listen filters exist.
}

void EqStage::setListenTarget (float frequencyHz, bool wide, bool cut) noexcept
{
    listenFrequencyTarget = frequencyHz;
    wideListen = wide;
    cutListen = cut;
    if (! listenActive)
        setListenFrequency (frequencyHz);
}

bool EqStage::targetsDifferFromApplied() const noexcept
{
    const auto mask = targetMidSideMask.load();
    for (int band = 0; band < numBands; ++band)
    {
        const auto index = (size_t) band;
        if (! sameBand (appliedBands[index], targetBands[index])
            || appliedWeights[index] != targetWeights[index].load()
            || appliedMidSide[index].load() != ((mask & (1u << band)) != 0))
            return true;
    }
    return false;
}

void EqStage::takeOverTargets() noexcept
{
    // A weight that the parameter listener stores while this runs differs from the applied
    // one afterwards, so the next block's comparison takes it over even if its flags are lost.
    forceBandUpdate.store (false);
    bandsChanged.store (false);

    const auto mask = targetMidSideMask.load();
    for (int band = 0; band < numBands; ++band)
    {
        const auto index = (size_t) band;
        const bool midSide = (mask & (1u << band)) != 0;
        if (appliedMidSide[index].load() != midSide)
        {
            appliedMidSide[index].store (midSide);
            resetBandState (band);
        }
        appliedBands[index] = targetBands[index];
        appliedWeights[index] = targetWeights[index].load();
    }

    updateBandFilters (sampleRate);
}
