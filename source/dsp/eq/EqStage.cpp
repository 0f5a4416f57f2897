/*
 * Forms the control side of the equaliser: it sizes buffers, takes settings in, designs band
 * coefficients and clears filter memory. Setters write target or pending fields, while band
 * filters are designed from the applied copies, so a change to a synced band waits with
 * bandsChanged raised until it is taken over. Model and HQ requests wait behind flags in the same
 * way. prepare() has to come first, because designs need a sample rate and cut settings are
 * ignored without it. Atomics carry weights, mid/side bits and the helper switch between threads;
 * most other settings are plain fields without locks.
 */
#include "dsp/eq/EqStage.h"
#include "platform/BlockPath.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sorbel
{
namespace
{
// setBand() drops moves up to these sizes, measured against the stored target and not the previous
// call, so a slow drift still gets through. With 1000 Hz stored, 1000.4 is dropped and a following
// 1000.6 is taken.
constexpr float frequencyToleranceHz = 0.5f;
constexpr float gainTolerance = 0.001f;
constexpr float qTolerance = 0.001f;

// Compares exactly, without the tolerances above, so a band that is still a fraction short of its
// target counts as different.
bool sameBand (const EqBandSettings& a, const EqBandSettings& b) noexcept
{
    return a.frequencyHz == b.frequencyHz && a.gainDb == b.gainDb && a.q == b.q
        && a.enabled == b.enabled && a.type == b.type;
}

bool isValidBand (int band) noexcept { return band >= 0 && band < EqStage::numBands; }
} // namespace

// The oversampler is built for two channels with a factor exponent of 2, giving 2^2 = 4x. FFT
// order 11 gives 2^11 = 2048 points, the same as linearKernelSize.
EqStage::EqStage()
    : oversampler (std::make_unique<juce::dsp::Oversampling<float>> (
          2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false)),
      fft (std::make_unique<juce::dsp::FFT> (11))
{
    targetBands = { { { 80.0f, 0.0f, 0.55f, true, 2 },
                      { 250.0f, 0.0f, 0.7f, true, 0 },
                      { 1000.0f, 0.0f, 0.7f, true, 0 },
                      { 4000.0f, 0.0f, 0.7f, true, 0 },
                      { 12000.0f, 0.0f, 0.55f, true, 1 } } };
    appliedBands = targetBands;

    // Before C++20 a default-constructed std::atomic has no defined value, and these arrays have
    // no initialiser in the class, so each element is stored explicitly.
    for (auto& weight : targetWeights)
        weight.store (0.0f);
    for (auto& midSide : appliedMidSide)
        midSide.store (false);
}

EqStage::~EqStage()
{
    helper.stop();
}

void EqStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = setup.sampleRate;
    // At least one sample, so the buffers sized from it below are not empty.
    maxBlockSize = juce::jmax (static_cast<int> (setup.maximumBlockSize), 1);
    numChannels = static_cast<int> (setup.numChannels);
    prepared = true;
    muteStart = muteLength = mutePosition = 0;
    skipMuteOnce = false;

    // Runs after the rate and block size are stored, because the helper is started with both.
    configureHelper();

    // Sized for eight channels whatever the setup has: a block of 512 needs 8 x 512 = 4096
    // doubles.
    doubleWork.assign ((size_t) maxBandChannels * (size_t) maxBlockSize, 0.0);

    // Holds at least two channel states even for a mono setup; assign() also wipes what an earlier
    // run left.
    for (auto* filter : { &lowCutFilter, &highCutFilter })
        filter->state.assign ((size_t) juce::jmax (numChannels, 2), {});
    cutsPrepared = true;
    designCutFilter (true);
    designCutFilter (false);

    // The oversampler is sized for 64 input samples per call and not for a whole block, so longer
    // blocks must be fed to it in chunks.
    oversampler->initProcessing (oversampledChunk);
    oversampler->reset();
    oversamplerPrepared = true;
    analogPreviousInput = {};

    prepareListen();
    preparePartialModels();

    // The first sync after a prepare writes the bands directly instead of gliding to them.
    appliedBands = targetBands;
    bandSynced.fill (false);
    firstBlockAfterPrepare = true;
    updateBandFilters (sampleRate);
    for (int band = 0; band < numBands; ++band)
    {
        resetBandState (band);
        resetSteepBand (band, true);
    }

    prepareLinearPhase();

    dryChannels = juce::jmax (numChannels, 1);
    dryBuffer.setSize (dryChannels, maxBlockSize);
    dryBuffer.clear();
    // A block is written whole before the delayed one is read, so the ring must hold both: 4096 +
    // 512 + 1 = 4609 samples for a block of 512.
    dryRingLength = maxDryDelay + maxBlockSize + 1;
    dryRing.assign ((size_t) dryChannels * (size_t) dryRingLength, 0.0f);
    clearDryDelay();
    dryDelaySamples = -1;

    fadeState = 0;
    structuralFadePending = structuralFadeRunning = structuralFadeDone = false;
    bypassResetDone = false;
    cleanStartRemaining = cleanStartSamples();
}

void EqStage::configureHelper()
{
    bool on = threadSetting.load() != 2;
    // The environment variable overrides the setting in both directions. atol() returns 0 for text
    // that is not a number, so such text switches the helper off.
    if (const char* text = std::getenv ("SORBEL_EQPAR"))
        on = std::atol (text) != 0;

    useHelper.store (on);
    parSplit.helper = &helper;
    parSplit.name = "eq";
    parSplit.enabled = on;
    parSplit.clearStatistics();

    if (on)
        helper.start (sampleRate, maxBlockSize);
    else
        helper.stop();

    sorbel::ParSplit::startReportsIfLogged();
    if (const char* text = std::getenv ("SORBEL_EQPAR_LOG"); text != nullptr && std::atol (text) != 0)
    {
        std::fprintf (stderr, "eqpar: prepare %s sr=%.0f block=%d\n", on ? "ON" : "OFF", sampleRate, maxBlockSize);
    }
}

// Before prepare() has set a rate and block size, switching on stores the flag only. A later
// prepare() decides afresh from threadSetting and the environment and overwrites the flag.
void EqStage::setParallelMode (bool on)
{
    useHelper.store (on);
    if (! on)
        helper.stop();
    else if (sampleRate > 0.0 && maxBlockSize > 0)
        helper.start (sampleRate, maxBlockSize);
}

void EqStage::reset() noexcept
{
    resetAll();

    // The dry path holds the audio from before the stop: cleared, it cannot come back either.
    if (prepared)
    {
        clearDryDelay();
        dryBuffer.clear();
    }
    dryDelaySamples = -1;
    muteStart = muteLength = mutePosition = 0;
    skipMuteOnce = false;
    // Pending changes are taken at the end of a fade-out. This reset drops the fade, so they are
    // applied here, before fadeState is cleared.
    if (fadeState == 1)
        applyPendingChangesAtOnce();
    fadeState = 0;
    cleanStartRemaining = cleanStartSamples();
}

void EqStage::resetAll() noexcept
{
    // The ring takes what it lacks before the history goes.
    catchUpDryRing();
    unitS1.reset();
    unitS2.reset();
    unitS3.reset();
    for (int band = 0; band < numBands; ++band)
    {
        resetBandState (band);
        resetSteepBand (band, true);
    }
    lowCutFilter.reset();
    highCutFilter.reset();
    analogPreviousInput = {};
    for (auto& work : linearWork)
        std::fill (work.begin(), work.end(), 0.0f);
    // With the arrays zeroed, each channel's next block starts right after a stretch of silence as
    // long as the history the convolvers reach back to.
    linearBlockStart.fill (linearHistoryFront);
    for (auto& convolver : linearConvolvers)
        convolver.invalidate();
    if (oversamplerPrepared)
        oversampler->reset();
}

void EqStage::applyModelChange() noexcept
{
    modelChangePending = false;
    // A request that was taken back before its turn ends here, without clearing states or muting
    // the output.
    if (pendingModel == model)
        return;

    model = pendingModel;
    // Clears only the partial units the new model runs, since they may still hold audio from their
    // last use. The remaining models run none.
    switch (model)
    {
        case 5: case 8: unitS1.reset(); break;
        case 6: case 9: unitS2.reset(); break;
        case 7: case 10: unitS3.reset(); break;
        case 11: case 12: unitS1.reset(); unitS3.reset(); break;
        default: break;
    }

    if (oversamplerPrepared)
        oversampler->reset();
    analogPreviousInput = {};

    // The first LINEAR block takes a kernel designed for these bands, without gliding to it.
    mainValid = false;
    redesignHoldSamples = 0;
    // updateBandFilters() lowers this flag again, except when no rate is set yet: it then returns
    // early and the redesign stays due.
    bandsChanged.store (true);
    updateBandFilters (sampleRate);

    // The new model's first output is its latency away (the partial units also need 40 ms of
    // analysis before they track): the output stays silent until then and rises over 60 ms.
    const int latency = getLatencySamples();
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const bool partial = model >= 5 && model < numModels;
    muteStart = partial ? latency + (int) std::floor (0.04 * rate) : 0;
    // Model 5 at 48 kHz has 3072 samples of latency: muteStart is 3072 + 1920 = 4992 and
    // muteLength 4992 + max(2880, 3072) = 8064. LINEAR has muteStart 0 and muteLength max(2880,
    // 1024) = 2880.
    muteLength = muteStart + juce::jmax ((int) std::floor (0.06 * rate), latency);
    mutePosition = 0;
    skipMuteOnce = true;
}

void EqStage::applyPendingChangesAtOnce() noexcept
{
    if (hqChangePending)
    {
        hqChangePending = false;
        hqActive = hqPending;
    }

    if (modelChangePending)
    {
        applyModelChange();
        // Nothing of the processed path is heard now, and the path starts cleanly when it is.
        muteStart = muteLength = mutePosition = 0;
        skipMuteOnce = false;
    }

    // Marks a held or running structural change as released, so the next smoothing takes it
    // without a fade. It has to be read before the two flags are cleared.
    structuralFadeDone = structuralFadePending || structuralFadeRunning || structuralFadeDone;
    structuralFadePending = structuralFadeRunning = false;

    if (oversamplerPrepared)
        oversampler->reset();
    analogPreviousInput = {};
}

// Works from the applied bands, so a steep band that was just switched on counts only once it has
// been taken over.
SORBEL_BLOCK_PATH int EqStage::getLatencySamples() const noexcept
{
    return getLatencySamplesFor (model, hqActive, needsOversampledBands());
}

// A partial model's latency is three quarters of its frame: 3072, 1536 or 768 samples. The split
// models add the 255-sample centre delay of the 511-tap filter, giving 3327, which still fits
// within maxDryDelay.
SORBEL_BLOCK_PATH int EqStage::fixedModelLatency (int modelIndex) noexcept
{
    switch (modelIndex)
    {
        case linearModel: return linearLatency;
        case 5: case 8: return 4096 / 4 + 4096 / 2;
        case 6: case 9: return 2048 / 4 + 2048 / 2;
        case 7: case 10: return 1024 / 4 + 1024 / 2;
        case 11: case 12: return 4096 / 2 + 4096 / 4 + splitDelaySamples;
        default: return -1;
    }
}

// The oversampler is built without integer latency, so its figure may be fractional and the cast
// drops the fraction.
SORBEL_BLOCK_PATH int EqStage::getLatencySamplesFor (int modelIndex, bool hq, bool steepBandEnabled) const noexcept
{
    if (const int fixed = fixedModelLatency (modelIndex); fixed >= 0)
        return fixed;
    // The oversampler is built with the stage and never replaced, so any thread may ask it.
    return oversamplerPrepared && (hq || steepBandEnabled) ? (int) oversampler->getLatencyInSamples() : 0;
}

// Takes the enabled flag from the applied bands but weight and mid/side from the targets, so a new
// weight counts before it has glided in.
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

SORBEL_BLOCK_PATH bool EqStage::needsOversampledBands() const noexcept
{
    for (const auto& band : appliedBands)
        if (band.enabled && isSteepBandType (band.type))
            return true;
    return false;
}

// Uses the same 1e-4 threshold at which updateBandFilters() designs the weighted slots. If the two
// differed, a band could count as weighted while its slots were out of date.
SORBEL_BLOCK_PATH bool EqStage::hasWeightedBand() const noexcept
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

    // Atomic bit operations change this band's bit alone, so simultaneous calls for other bands do
    // not overwrite each other.
    if (midSide)
        targetMidSideMask.fetch_or (bit);
    else
        targetMidSideMask.fetch_and (~bit);

    if (midSide != appliedMidSide[index].load() || weight != targetWeights[index].load())
    {
        // The weight is stored before the flags are raised, so a thread that sees a flag also sees
        // the new weight.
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

    // An unsynced band passes even when nothing moved, because its first sync has to be applied.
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

    // The first sync copies the target straight across, so there is no distance left to glide.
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

    // The threshold is 0.05 % of the frequency with a floor of 0.005 Hz: 0.5 Hz at 1000 Hz, 0.05
    // Hz at 100 Hz, and the floor below 10 Hz.
    if (enabled && moved > juce::jmax (0.0005f * frequencyHz, 0.005f))
    {
        lastCutFrequency = frequencyHz;
        const int ownListenBand = isLowCut ? lowCutListenBand : highCutListenBand;
        // A cut moves the listen band only while no band is selected or its own is, so it cannot
        // pull it away from another one.
        if (listenBand == noListenBand || listenBand == ownListenBand)
            setListenTarget (frequencyHz, false, true);
    }

    const bool wasEnabled = cut.enabled;
    cut = { frequencyHz, slopeDbPerOct, enabled };

    int sections = 0;
    bool firstOrder = false;
    if (enabled)
        cutSectionsForSlope (slopeDbPerOct, sections, firstOrder);
    (isLowCut ? lowCutSections : highCutSections) = sections;
    (isLowCut ? lowCutFirstOrder : highCutFirstOrder) = firstOrder;

    if (sampleRate > 0.0)
        designCutFilter (isLowCut);

    // Clears the memory only on the step from off to on, so old audio is not replayed. Frequency
    // or slope changes on a running cut keep it, avoiding a break in the signal.
    if (! wasEnabled && enabled)
        (isLowCut ? lowCutFilter : highCutFilter).reset();
}

void EqStage::requestModel (int newModel) noexcept
{
    // A waiting request is the reference for the next one. On model 0, asking for 4 and then 0
    // leaves pendingModel at 0 with the flag up, and applyModelChange() then does nothing.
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

    for (int k = 0; k < numBands; ++k)
    {
        const auto index = (size_t) k;
        const auto& band = appliedBands[index];
        slots[index] = designBandCoefficients (band, rate, model);

        const auto w = appliedWeights[index];
        // A positive weight lowers the first channel's gain and a negative one the second's, never
        // raising either above the band's own. At 6 dB, a weight of 0.5 gives 3 dB and 6 dB; a
        // weight of -1 gives 6 dB and 0 dB.
        if (std::abs (w) > 1.0e-4f)
        {
            auto first = band, second = band;
            first.gainDb = band.gainDb * juce::jmin (1.0f - w, 1.0f);
            second.gainDb = band.gainDb * juce::jmin (1.0f + w, 1.0f);
            slots[index + 5] = designBandCoefficients (first, rate, model);
            slots[index + 10] = designBandCoefficients (second, rate, model);
        }

        designSteepSections (k, rate);
    }

    bandsChanged.store (false);
    redesignPending = true;
    ++bandDesignCount;
}

void EqStage::resetBandState (int band) noexcept
{
    if (! isValidBand (band))
        return;

    for (auto& state : bandState[(size_t) band])
        state.reset();
    resetSteepBand (band, false);
}

SORBEL_BLOCK_PATH bool EqStage::targetsDifferFromApplied() const noexcept
{
    // The mask is read once, so all bands are judged against the same set of mid/side flags.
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
} // namespace sorbel
