/*
 * Shapes a block by computing the part the curve adds, its delta, and mixing that with the dry
 * signal. process cuts the buffer into pieces no longer than the prepared block, and processPiece
 * takes each one through input gain, curve, tilt, filters, model fade, punch, output mix, makeup
 * and power ramp. Two copies go alongside: dryCopy with the input gain and rawCopy without it,
 * both held back by the oversampler's latency. prepare must run first, since it builds the
 * oversamplers and sizes the buffers. Afterwards filter, model and oversampling changes reach the
 * audio through dirty and pending flags checked in processPiece.
 */
#include "dsp/saturator/SaturatorStage.h"

#include "dsp/common/NonFinite.h"

#include "dsp/saturator/SatPolynomialDeltaRun.h"
#include "dsp/saturator/SaturatorCurves.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
constexpr int maxAlignmentDelay = 4096;

// Time constants of the two sag followers, with u as the depth of the drop in drive and v as the
// size of the recovery on bursts.
struct SagTimes
{
    float attackMs, releaseMs, u, v;
};

SagTimes sagTimesFor (int model) noexcept
{
    switch (model)
    {
        case satTape:        return { 25.0f, 380.0f, 0.35f, 0.55f };
        case satTube:        return { 8.0f, 260.0f, 0.55f, 0.15f };
        case satTriode:      return { 10.0f, 300.0f, 0.5f, 0.18f };
        case satPentode:     return { 6.0f, 220.0f, 0.6f, 0.1f };
        case satTransformer: return { 15.0f, 200.0f, 0.4f, 0.3f };
        case satTubeXfmr:    return { 10.0f, 300.0f, 0.55f, 0.25f };
        case satTapeXfmr:    return { 30.0f, 420.0f, 0.4f, 0.45f };
        case satBody:        return { 10.0f, 220.0f, 0.45f, 0.2f };
        case satWarmth:      return { 12.0f, 300.0f, 0.5f, 0.1f };
        case satSoftClip:    return { 20.0f, 150.0f, 0.35f, 0.0f };
        case satHardClip:    return { 15.0f, 120.0f, 0.3f, 0.0f };
        case satCrisp:       return { 5.0f, 180.0f, 0.4f, 0.25f };
        case satFold:        return { 6.0f, 100.0f, 0.5f, 0.0f };
        case satEnhance:     return { 6.0f, 200.0f, 0.45f, 0.15f };
        case satAir:         return { 8.0f, 240.0f, 0.45f, 0.1f };
        default:             return { 10.0f, 250.0f, 0.45f, 0.15f };
    }
}

// One smoothing step of a readout: r <- r + (x - r) k, k depending on the direction.
void smoothReadout (std::atomic<float>& readout, float x, float rising, float falling) noexcept
{
    // The factors apply once per piece, not per sample: at 0.5 a readout of 0.2 moves to 0.6 when
    // x is 1.
    const float r = readout.load (std::memory_order_relaxed);
    readout.exchange (r + (x - r) * (x > r ? rising : falling));
}

bool isClipModel (int model) noexcept
{
    return model == satSoftClip || model == satHardClip;
}
} // namespace

//==================================================================================================
// The per-sample transfer of one block: the curve's added part times mix, with the block's
// constants worked out once.
struct SaturatorStage::Transfer
{
    int model;
    bool clip;
    float preGain, drive, softness, normaliser, harmonic, evenScale, oddScale, threshold, evenOdd, mix;
    bool evenOddActive;
    bool polynomial;                // the curve below stands for satTransferCurve (model, x, drive, softness)
    SatPolynomialCurve curve;
    // Counts of the clip models' samples and of those above the threshold, summed over the
    // channels of one piece at the rate the curve runs at.
    int counted = 0, over = 0;

    float operator() (float x) noexcept
    {
        float result;
        if (clip)
        {
            // preGain is 1 or less, so dividing by it drives the clip harder; the result is
            // multiplied by it again after the ceiling.
            const float u = x / preGain;
            ++counted;
            if (std::abs (u) > threshold)
                ++over;
            float y = satKneeClip (u, threshold);
            if (evenOddActive)
            {
                // The clamp keeps the two terms within -1..1. They are the Chebyshev polynomials
                // of order two and three, which turn a full-scale sine into its second or third
                // harmonic. A negative evenOdd picks the even one, and the minus sign makes its
                // amount positive.
                const float z = std::clamp (u, -1.0f, 1.0f);
                if (evenOdd < 0.0f)
                    y -= evenOdd * harmonic * (2.0f * z * z - 1.0f);
                else
                    y += evenOdd * harmonic * (4.0f * z * z * z - 3.0f * z);
            }
            result = satSoftCeiling (y) * preGain;
        }
        else
        {
            const float y = (polynomial ? curve (x) : satTransferCurve (model, x, drive, softness)) * normaliser;
            if (evenOddActive)
            {
                const float z = std::clamp (x, -1.0f, 1.0f);
                result = evenOdd < 0.0f ? satSoftCeiling (y - evenScale * evenOdd * 2.0f * z * z)
                                        : satSoftCeiling (y + oddScale * evenOdd * 4.0f * z * z * z);
            }
            else
            {
                result = y;
            }
        }
        return (result - x) * mix;
    }
};

//==================================================================================================
SaturatorStage::SaturatorStage()
{
    // Fills the latency table before prepare is called, so that getLatencySamplesFor has figures
    // to return; prepare rebuilds when channels or block size differ.
    rebuildOversampler ({ baseSampleRate, 512, 2 });
}

SaturatorStage::~SaturatorStage() = default;

void SaturatorStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    transient.prepare (setup.sampleRate);
    tiltDirty = true;
    std::fill (std::begin (tiltPreviousInput), std::end (tiltPreviousInput), 0.0f);
    std::fill (std::begin (tiltPreviousOutput), std::end (tiltPreviousOutput), 0.0f);
    sagFast = sagSlow = 0.0f;
    // Negative means not yet set: effectiveDrive then takes its first target whole instead of
    // gliding to it.
    smoothedDrive = -1.0f;
    punchGain = 1.0f;

    preparedSetup = setup;
    preparedSetup.maximumBlockSize = std::max<juce::uint32> (1, setup.maximumBlockSize);
    preparedSetup.numChannels = std::max<juce::uint32> (1, setup.numChannels);
    baseSampleRate = setup.sampleRate;
    prepared = true;
    rebuildOversampler (preparedSetup);

    bandFilters.clear();
    updateBandFilters();
    postFilters.clear();
    updatePostFilters();

    const auto channels = static_cast<int> (preparedSetup.numChannels);
    const auto samples = static_cast<int> (preparedSetup.maximumBlockSize);
    for (auto* b : { &rawCopy, &dryCopy, &work, &listenBuffer })
    {
        b->setSize (channels, samples);
        b->clear();
    }

    for (auto* line : { &dryDelay, &rawDelay })
        line->prepare (channels, maxAlignmentDelay);
    // alignDelay clamps its request to 0 or more, so -1 matches none and the first call sets the
    // line.
    dryDelaySet = rawDelaySet = -1;

    std::fill (std::begin (dcPreviousInput), std::end (dcPreviousInput), 0.0f);
    std::fill (std::begin (dcPreviousOutput), std::end (dcPreviousOutput), 0.0f);
    cleared = false;
}

void SaturatorStage::reset()
{
    clearStates();
    dryDelay.reset();
    rawDelay.reset();
}

// Empties what the sound leaves behind in filters, followers and oversampler. The delay lines are
// left out because the off path in processPiece calls this while they go on carrying signal; reset
// clears them itself. The fades modelGain and wetRamp keep their place too.
void SaturatorStage::clearStates() noexcept
{
    resetOversampler();
    bandFilters.clear();
    postFilters.clear();
    std::fill (std::begin (tiltPreviousInput), std::end (tiltPreviousInput), 0.0f);
    std::fill (std::begin (tiltPreviousOutput), std::end (tiltPreviousOutput), 0.0f);
    std::fill (std::begin (dcPreviousInput), std::end (dcPreviousInput), 0.0f);
    std::fill (std::begin (dcPreviousOutput), std::end (dcPreviousOutput), 0.0f);
    sagFast = sagSlow = 0.0f;
    smoothedDrive = -1.0f;
    punchGain = 1.0f;
    transient.reset();
}

int SaturatorStage::getLatencySamples() const noexcept
{
    return latencySamples;
}

void SaturatorStage::rebuildOversampler (const juce::dsp::ProcessSpec& setup)
{
    const auto channels = std::max<juce::uint32> (1, setup.numChannels);
    const auto block = std::max<juce::uint32> (1, setup.maximumBlockSize);
    if (channels != oversamplerChannels || block != oversamplerBlock)
    {
        // Dropped before the slots are freed, as iirOversampler points into one of them. The
        // sample rate is not compared, so a change of rate alone keeps the built slots.
        firOversampler = nullptr;
        iirOversampler = nullptr;
        firBuilt.fill (false);
        for (auto& slot : iirOversamplers)
            slot.reset();
        oversamplerChannels = channels;
        oversamplerBlock = block;
    }

    // Every slot is built, so that a "sat_os" change while processing only switches.
    for (size_t slot = 0; slot < slotLatencies.size(); ++slot)
        buildOversampler (slot);

    selectOversampler();
}

size_t SaturatorStage::slotFor (int exponent, bool fir) noexcept
{
    // FIR slots come first, then the IIR ones: exponent 1 is slot 0 with FIR and slot
    // maxOversamplingExponent without. buildOversampler undoes this mapping, so the two must
    // change together.
    return static_cast<size_t> ((fir ? 0 : maxOversamplingExponent) + std::clamp (exponent, 1, maxOversamplingExponent) - 1);
}

int SaturatorStage::getLatencySamplesFor (int exponent, bool fir) const noexcept
{
    return exponent > 0 ? slotLatencies[slotFor (exponent, fir)].load() : 0;
}

void SaturatorStage::buildOversampler (size_t slot)
{
    const bool fir = slot < static_cast<size_t> (maxOversamplingExponent);
    const auto index = slot % static_cast<size_t> (maxOversamplingExponent);
    const auto exponent = index + 1;

    if (fir)
    {
        if (firBuilt[index])
            return;
        auto& built = firOversamplers[index];
        built.prepare (static_cast<int> (oversamplerChannels), static_cast<int> (exponent), static_cast<int> (oversamplerBlock));
        firBuilt[index] = true;
        slotLatencies[slot].store (static_cast<int> (built.getLatencyInSamples()));
        return;
    }

    auto& built = iirOversamplers[index];
    if (built != nullptr)
        return;
    // The last two flags ask JUCE for its maximum quality and for a whole number of samples of
    // latency. Both this and initProcessing allocate, which is why process switches between slots
    // and leaves building to calls outside it.
    built = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<size_t> (oversamplerChannels), exponent,
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    built->initProcessing (static_cast<size_t> (oversamplerBlock));
    slotLatencies[slot].store (static_cast<int> (built->getLatencyInSamples()));
}

void SaturatorStage::resetOversampler() noexcept
{
    if (firOversampler != nullptr)
        firOversampler->reset();
    if (iirOversampler != nullptr)
        iirOversampler->reset();
}

void SaturatorStage::selectOversampler() noexcept
{
    // A clean start, as a newly built oversampler would give; the dry and raw paths realign to
    // the new latency at the next block.
    firOversampler = nullptr;
    iirOversampler = nullptr;
    latencySamples = 0;
    if (oversamplingExponent > 0)
    {
        const auto slot = slotFor (oversamplingExponent, oversamplingFir);
        const auto index = slot % static_cast<size_t> (maxOversamplingExponent);
        if (oversamplingFir)
            firOversampler = &firOversamplers[index];
        else
            iirOversampler = iirOversamplers[index].get();
        resetOversampler();
        latencySamples = slotLatencies[slot].load();
    }
    oversamplerRebuildPending = false;
}

void SaturatorStage::rebuildOversamplerIfPending()
{
    if (oversamplerRebuildPending && prepared)
        rebuildOversampler (preparedSetup);
}

void SaturatorStage::updateBandFilters() noexcept
{
    if (baseSampleRate <= 0.0)
        return;
    bandFilters.design (bandLowHz, bandHighHz, bandSlope, baseSampleRate);
    bandFiltersDirty = false;
}

void SaturatorStage::updatePostFilters() noexcept
{
    if (baseSampleRate <= 0.0)
        return;
    postFilters.design (postLowHz, postHighHz, postSlope, baseSampleRate);
    postFiltersDirty = false;
}

//==================================================================================================
void SaturatorStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    meterWords.blockCounter.fetch_add (1, std::memory_order_relaxed);
    listenValid = false;

    // The sag followers and the drive smoother feed back into the drive of every later block.
    const sorbel::NonFiniteBlockGuard guard (buffer, [this] (bool outputWasNonFinite) noexcept {
        // Nothing to do while the output and the five values that carry over are finite. Otherwise
        // one bad value would feed into later blocks, so the states are cleared along with both
        // delay lines, which may still hold bad samples.
        if (! outputWasNonFinite && sorbel::allFinite (sagFast, sagSlow, smoothedDrive, punchGain, modelGain))
            return;
        clearStates();
        modelGain = std::isfinite (modelGain) ? modelGain : 1.0f;
        dryDelay.reset();
        rawDelay.reset();
    });

    const int numChannels = std::min (buffer.getNumChannels(), static_cast<int> (preparedSetup.numChannels));
    const int numSamples = buffer.getNumSamples();
    if (! prepared || numChannels <= 0 || numSamples <= 0)
        return;

    // The oversampler and the buffers hold one prepared block; longer ones go in pieces.
    const int piece = static_cast<int> (preparedSetup.maximumBlockSize);
    // Channels beyond the eighth are left as they came in.
    float* pointers[8] {};
    for (int offset = 0; offset < numSamples; offset += piece)
    {
        // With 512 prepared, a block of 1200 runs as 512, 512 and 176.
        const int n = std::min (piece, numSamples - offset);
        for (int c = 0; c < std::min (numChannels, 8); ++c)
            pointers[c] = buffer.getWritePointer (c) + offset;
        processPiece (pointers, std::min (numChannels, 8), n);
    }
}

void SaturatorStage::alignDelay (AlignmentDelay& line, int& currentDelay, int wanted) noexcept
{
    wanted = std::clamp (wanted, 0, std::min (maxAlignmentDelay, line.getMaximumDelay()));
    // This is asked for each piece, so an unchanged delay has to return here; resetting the line
    // would drop the samples still inside it.
    if (wanted == currentDelay)
        return;
    line.reset();
    line.setDelay (wanted);
    currentDelay = wanted;
}

void SaturatorStage::runDelay (AlignmentDelay& line, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        line.process (c, buffer.getWritePointer (c), numSamples);
}

void SaturatorStage::passDelayedRaw (int numChannels, int numSamples) noexcept
{
    alignDelay (rawDelay, rawDelaySet, latencySamples);
    runDelay (rawDelay, rawCopy, numChannels, numSamples);
}

float SaturatorStage::effectiveDrive (const float* dry, int n) noexcept
{
    if (sag <= 0.0001f)
    {
        smoothedDrive = -1.0f;
        return drive;
    }

    // Mean magnitude of the piece on the one channel passed in. processPiece passes channel 0, so
    // the channels share one drive.
    float level = 0.0f;
    for (int i = 0; i < n; ++i)
        level += std::abs (dry[i]);
    level /= static_cast<float> (std::max (n, 1));

    const auto times = sagTimesFor (currentModel);
    const float blockSeconds = static_cast<float> (n / baseSampleRate);
    auto follow = [blockSeconds] (float& follower, float input, float riseMs, float fallMs)
    {
        const float tau = (input > follower ? riseMs : fallMs) * 0.001f;
        // One step covers the whole piece, with its length in the exponent so that the times hold
        // for other block sizes: 512 samples at 48 kHz last 10.7 ms, and a rise of 25 ms then
        // covers about 35 % of the distance.
        follower += (1.0f - std::exp (-blockSeconds / std::max (tau, 0.0001f))) * (input - follower);
    };
    follow (sagFast, level, times.attackMs, 0.35f * times.releaseMs);
    // Six times the attack makes this follower the slow one, so at an onset sagFast runs ahead and
    // their difference marks the burst. Tape gives 25 and 150 ms.
    follow (sagSlow, level, 6.0f * times.attackMs, times.releaseMs);

    // The supply sags with the slow level and recovers a little on bursts above it.
    const float target = std::clamp ((1.0f - sag * times.u * sagSlow / (sagSlow + 0.18f)
                                      + sag * times.v * std::clamp ((sagFast - sagSlow) * 5.0f, 0.0f, 1.0f)) * drive,
                                     1.0f, 10.0f);
    // The sag term is at half its depth when sagSlow is 0.18: Tube with sag = 1 and a drive of 4
    // then aims for 0.725 x 4 = 2.9 if there is no burst. The drive covers 30 % of the way to the
    // target per piece.
    smoothedDrive = smoothedDrive < 0.0f ? target : smoothedDrive + 0.3f * (target - smoothedDrive);
    return smoothedDrive;
}

void SaturatorStage::applyTilt (int numChannels, int n) noexcept
{
    if (std::abs (tilt) <= 0.001f)
        return;

    if (tiltDirty)
    {
        // A tilt of 1 in magnitude gives g = 0.126, a cut of 18 dB. l places the corner at 650 Hz,
        // allowing for the bilinear transform's warping.
        const double g = std::pow (10.0, -18.0 * std::abs (tilt) / 20.0);
        const double l = std::tan (650.0 * juce::MathConstants<double>::pi / baseSampleRate);
        if (tilt > 0.0f)
        {
            // Gain g at the bottom and 1 at the top, so a positive tilt cuts the lows; the other
            // branch swaps the two and cuts the highs.
            tiltB0 = static_cast<float> ((l * g + 1.0) / (l + 1.0));
            tiltB1 = static_cast<float> ((l * g - 1.0) / (l + 1.0));
        }
        else
        {
            tiltB0 = static_cast<float> ((l + g) / (l + 1.0));
            tiltB1 = static_cast<float> ((l - g) / (l + 1.0));
        }
        tiltA1 = static_cast<float> ((l - 1.0) / (l + 1.0));
        tiltDirty = false;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = work.getWritePointer (c);
        float& x1 = tiltPreviousInput[c % 2];
        float& y1 = tiltPreviousOutput[c % 2];
        for (int i = 0; i < n; ++i)
        {
            const float y = tiltB0 * x[i] + tiltB1 * x1 - tiltA1 * y1;
            // Saved before the in-place write below, as the next sample needs the unfiltered
            // value.
            x1 = x[i];
            y1 = y;
            x[i] = y;
        }
        juce::dsp::util::snapToZero (y1);
    }
}

//==================================================================================================
void SaturatorStage::processPiece (float* const* channels, int k, int n) noexcept
{
    const double fs = baseSampleRate;
    // Taken before the input gain: this is what comes out when the stage is off and what the power
    // ramp fades against.
    for (int c = 0; c < k; ++c)
        rawCopy.copyFrom (c, 0, channels[c], n);

    // Served while off too: the owner reports the latency of the setting at once, so the delay the
    // stage keeps while off follows it.
    if (oversamplerRebuildPending && prepared)
        selectOversampler();

    // Turning off does not end the work at once. The full path below goes on until wetRamp has
    // reached 0, and then the short path takes over.
    const bool active = enabled && mix > 0.001f;

    // Off: the raw input, delayed by the latency the stage keeps while off; states cleared once.
    if (! active && wetRamp <= 0.0001f)
    {
        for (auto* readout : { &meterWords.harmonics, &meterWords.level, &meterWords.peakChangeDb, &meterWords.clip })
            readout->exchange (0.0f);
        // The dry alignment keeps running too, so that switching back on blends in the input
        // of the last few samples and not what was left in the line when the stage went off.
        if (latencySamples > 0)
        {
            for (int c = 0; c < k; ++c)
            {
                dryCopy.copyFrom (c, 0, rawCopy, c, 0, n);
                // The same input gain as in the full path, since the line must hold the signal
                // that path will read from it.
                dryCopy.applyGain (c, 0, n, inputGain);
            }
            alignDelay (dryDelay, dryDelaySet, latencySamples);
            runDelay (dryDelay, dryCopy, k, n);
        }
        passDelayedRaw (k, n);
        for (int c = 0; c < k; ++c)
            std::copy (rawCopy.getReadPointer (c), rawCopy.getReadPointer (c) + n, channels[c]);
        if (! cleared)
        {
            clearStates();
            cleared = true;
        }
        return;
    }

    cleared = false;
    if (bandFiltersDirty)
        updateBandFilters();

    // Input gain; the dry copy is the block from here on.
    const bool gained = std::abs (inputGain - 1.0f) > 0.0001f;
    for (int c = 0; c < k; ++c)
    {
        auto* dry = dryCopy.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            dry[i] = gained ? channels[c][i] * inputGain : channels[c][i];
    }

    const int model = currentModel;
    const bool clip = isClipModel (model);
    float o = effectiveDrive (dryCopy.getReadPointer (0), n);
    float preGain = 1.0f;
    if (clip)
    {
        // The clippers take drive as a hotter input instead, scaled back after the clip.
        preGain = std::pow (10.0f, -(std::clamp (drive, 1.0f, 10.0f) - 1.0f) * 1.3333334f / 20.0f);
        // preGain goes from 1 at drive 1 to 0.251, or -12 dB, at drive 10. It uses the set drive
        // and not the sagged one, so sag does not reach the clippers; the fixed o here merely
        // feeds the figures worked out below.
        o = model == satSoftClip ? 3.0f : 1.0f;
    }

    // Brings the curve to magnitude 1 at an input of 1 for the models from SoftClip to Air; the
    // floor of 0.05 holds the gain to 20.
    const float normaliser = model >= satSoftClip && model <= satAir
                               ? 1.0f / std::max (std::abs (satTransferCurve (model, 1.0f, o, softness)), 0.05f)
                               : 1.0f;
    // 0.2475 at o = 1 up to 0.55 at 10. computeSatBounds hands this back as both scales for models
    // above satWarmth.
    const float harmonic = (std::clamp ((o - 1.0f) / 9.0f, 0.0f, 1.0f) * 0.55f + 0.45f) * 0.55f;
    const auto bounds = computeSatBounds (model, o, softness, harmonic);
    // At full softness the knee begins at 0.25 for SoftClip and 0.65 for HardClip.
    const float threshold = 1.0f - std::clamp (softness, 0.0f, 1.0f) * (model == satSoftClip ? 0.75f : 0.35f);

    SatPolynomialCurve curve;
    const bool polynomial = ! clip && SatPolynomialCurve::make (model, o, softness, curve);
    Transfer transfer { model, clip, preGain, o, softness, normaliser, harmonic, bounds.evenScale, bounds.oddScale,
                        threshold, evenOdd, mix, std::abs (evenOdd) > 0.0001f, polynomial, curve };

    for (int c = 0; c < k; ++c)
        work.copyFrom (c, 0, dryCopy, c, 0, n);

    // The curve's added part, at the oversampled rate when oversampling; the sums for the drive
    // readout come from channel 0 at the rate the curve ran at. The polynomial models without
    // the even/odd control (the defaults) take the run that works in vector registers.
    SatDeltaSums sums;
    const bool plainPolynomial = polynomial && ! transfer.evenOddActive;
    auto shapeChannel = [&] (float* x, int length, bool measure)
    {
        if (plainPolynomial)
        {
            satPolynomialDeltaRun (curve, normaliser, mix, x, length, measure ? &sums : nullptr);
            return;
        }
        for (int i = 0; i < length; ++i)
        {
            const float delta = transfer (x[i]);
            if (measure)
            {
                sums.delta += std::abs (delta);
                sums.input += std::abs (x[i]);
            }
            x[i] = delta;
        }
    };

    if ((firOversampler != nullptr || iirOversampler != nullptr) && oversamplingExponent > 0)
    {
        float latency;
        if (firOversampler != nullptr)
        {
            firOversampler->processSamplesUp (work.getArrayOfReadPointers(), k, n);
            const int upLength = n * firOversampler->getFactor();
            for (int c = 0; c < k; ++c)
                shapeChannel (firOversampler->getUpsampledChannel (c), upLength, c == 0);
            firOversampler->processSamplesDown (work.getArrayOfWritePointers(), k, n);
            latency = firOversampler->getLatencyInSamples();
        }
        else
        {
            juce::dsp::AudioBlock<float> block (work.getArrayOfWritePointers(), static_cast<size_t> (k), 0, static_cast<size_t> (n));
            auto up = iirOversampler->processSamplesUp (block);
            for (size_t c = 0; c < up.getNumChannels(); ++c)
                shapeChannel (up.getChannelPointer (c), static_cast<int> (up.getNumSamples()), c == 0);
            iirOversampler->processSamplesDown (block);
            latency = iirOversampler->getLatencyInSamples();
        }

        const int delay = std::clamp (static_cast<int> (std::lround (latency)), 0, maxAlignmentDelay);
        // The delta leaves the oversampler late, so dry and raw are held back by the same number
        // of samples; mixed unaligned, they would comb filter.
        alignDelay (dryDelay, dryDelaySet, delay);
        if (delay > 0)
            runDelay (dryDelay, dryCopy, k, n);
        alignDelay (rawDelay, rawDelaySet, delay);
        runDelay (rawDelay, rawCopy, k, n);
    }
    else
    {
        for (int c = 0; c < k; ++c)
            shapeChannel (work.getWritePointer (c), n, c == 0);
        alignDelay (rawDelay, rawDelaySet, 0);
        runDelay (rawDelay, rawCopy, k, n);
    }

    applyTilt (k, n);

    // Level figures of the block before the filters: peaks with and without the delta.
    float peakWith = 0.0f, peakWithout = 0.0f, drySquares = 0.0f;
    {
        const auto* dry = dryCopy.getReadPointer (0);
        const auto* delta = work.getReadPointer (0);
        for (int i = 0; i < n; ++i)
        {
            peakWith = std::max (peakWith, std::abs (dry[i] + delta[i]));
            peakWithout = std::max (peakWithout, std::abs (dry[i]));
            drySquares += dry[i] * dry[i];
        }
    }

    // Band and output filters on the delta, one state per channel.
    const float topEdge = static_cast<float> (0.49 * fs - 1.0);
    const int filtered = std::min (k, SaturatorFilterBank::maxChannels);
    for (int c = 0; c < filtered; ++c)
    {
        if (bandLowHz > 22.0f)
            bandFilters.processHighPass (c, work.getWritePointer (c), n);
        if (bandHighHz < topEdge)
            bandFilters.processLowPass (c, work.getWritePointer (c), n);
    }

    if (postFiltersDirty)
        updatePostFilters();
    const bool postHigh = postLowHz > 22.0f, postLow = postHighHz < topEdge;
    // With both edges open the states are emptied, so that a later cut does not start from an old
    // tail.
    if (! postHigh && ! postLow)
        postFilters.clear();
    for (int c = 0; c < filtered; ++c)
    {
        if (postHigh)
            postFilters.processHighPass (c, work.getWritePointer (c), n);
        if (postLow)
            postFilters.processLowPass (c, work.getWritePointer (c), n);
    }

    // Model change: the delta fades out over 8 ms, the model switches, and it fades in again.
    auto applyRamp = [&] (float from, float to)
    {
        // Linear in the sample index and reaching the end gain on the last sample, so that the
        // next piece can start from it without a step; a single sample takes the end gain at once.
        for (int c = 0; c < k; ++c)
        {
            auto* x = work.getWritePointer (c);
            if (from == to)
                juce::FloatVectorOperations::multiply (x, to, n);
            else
                for (int i = 0; i < n; ++i)
                    x[i] *= from + (to - from) * (n > 1 ? static_cast<float> (i) / static_cast<float> (n - 1) : 1.0f);
        }
    };

    {
        // At 48 kHz 8 ms is 384 samples, so a piece of 128 moves the gain by a third and one of
        // 384 or more does the whole fade.
        const float step = static_cast<float> (n / std::max (0.008 * fs, 1.0));
        const float before = modelGain;
        if (modelChangePending)
            modelGain = std::max (0.0f, modelGain - step);
        else if (modelGain < 1.0f)
            modelGain = std::min (1.0f, modelGain + step);

        if (modelGain != before)
            applyRamp (before, modelGain);
        else if (modelGain < 1.0f)
            applyRamp (modelGain, modelGain);

        if (modelChangePending && modelGain <= 0.0001f)
        {
            // This piece was shaped with the old model. The new one first runs in the next piece,
            // whose fade starts from silence.
            currentModel = pendingModel;
            modelChangePending = false;
        }
    }

    // Punch: transients duck the added part.
    if (punch > 0.0001f)
    {
        transient.feed (dryCopy.getReadPointer (0), n);
        // An amount of 0.4 or more gives the full duck: with punch 0.6 the target is 0.4.
        const float target = 1.0f - std::clamp (2.5f * transient.amount, 0.0f, 1.0f) * punch;
        applyRamp (punchGain, target);
        punchGain = target;
    }
    else
    {
        punchGain = 1.0f;
    }

    if (listen)
    {
        listenBuffer.setSize (k, n, false, false, true);
        for (int c = 0; c < k; ++c)
        {
            listenBuffer.copyFrom (c, 0, work, c, 0, n);
            // Twice the delta times makeup is what the output mix gives at outputMix = 1, so
            // listening matches that level.
            listenBuffer.applyGain (c, 0, n, 2.0f * makeupGain);
        }
        listenValid = true;
    }

    // Output mix: 0 clean, 0.5 clean plus delta, 1 the delta alone at twice its level.
    const float w = 2.0f * outputMix;
    // At 0.25 half the delta joins the full dry signal; at 0.75 w is 1.5 and d 0.5. The dry part
    // starts to drop past 0.5.
    const float d = std::clamp (2.0f - w, 0.0f, 1.0f);
    for (int c = 0; c < k; ++c)
    {
        const auto* delta = work.getReadPointer (c);
        const auto* dry = dryCopy.getReadPointer (c);
        auto* out = channels[c];
        for (int i = 0; i < n; ++i)
            out[i] = w * delta[i] + d * dry[i];
    }

    const float m = static_cast<float> (std::max (n, 1));
    smoothReadout (meterWords.level, std::clamp (std::sqrt (drySquares / m), 0.0f, 1.0f), 0.5f, 0.15f);
    // Capped at 0, so it shows peaks made lower and not higher: 0.5 against 1 reads -6 dB. A
    // deeper reduction is a falling value, which is why the falling factor is the fast one below.
    const float change = peakWith > 0.00001f && peakWithout > 0.00001f
                           ? std::clamp (20.0f * std::log10 (peakWith / peakWithout), -24.0f, 0.0f) : 0.0f;
    smoothReadout (meterWords.peakChangeDb, change, 0.12f, 0.5f);
    const float ratio = clip && transfer.counted > 0 ? static_cast<float> (transfer.over) / static_cast<float> (transfer.counted) : 0.0f;
    smoothReadout (meterWords.clip, ratio, 0.5f, 0.12f);

    if (std::abs (makeupGain - 1.0f) > 0.0001f)
        for (int c = 0; c < k; ++c)
            juce::FloatVectorOperations::multiply (channels[c], makeupGain, n);

    // The even/odd shaping adds a DC offset; a blocker at a few hertz takes it out again.
    if (transfer.evenOddActive)
        for (int c = 0; c < std::min (k, 2); ++c)
        {
            float& x1 = dcPreviousInput[c];
            float& y1 = dcPreviousOutput[c];
            for (int i = 0; i < n; ++i)
            {
                // 0.999 puts the corner near 7.6 Hz at 48 kHz, and it rises with the sample rate.
                // The input has to be saved to x1 before y overwrites it.
                const float y = channels[c][i] - x1 + 0.999f * y1;
                x1 = channels[c][i];
                y1 = y;
                channels[c][i] = y;
            }
            juce::dsp::util::snapToZero (y1);
        }

    // Power ramp against the aligned raw input.
    const float rampStep = static_cast<float> (n / std::max (0.01 * fs, 1.0));
    const float a = wetRamp;
    // Full travel takes 10 ms, so 128 samples at 48 kHz move it by about 0.27.
    const float b = active ? std::min (1.0f, a + rampStep) : std::max (0.0f, a - rampStep);
    wetRamp = b;
    if (! (std::abs (a - 1.0f) <= 0.0001f && std::abs (b - 1.0f) <= 0.0001f))
        for (int c = 0; c < k; ++c)
        {
            const auto* raw = rawCopy.getReadPointer (c);
            auto* out = channels[c];
            for (int i = 0; i < n; ++i)
            {
                const float g = n < 2 ? b : a + (b - a) * static_cast<float> (i) / static_cast<float> (n - 1);
                out[i] = raw[i] + g * (out[i] - raw[i]);
            }
        }

    // A delta of a third of the input already reads as full scale; a tenth reads 0.3. Near silence
    // the ratio means nothing, so it is set to 0.
    const float amount = sums.input > 0.000001 ? std::clamp (static_cast<float> (3.0 * sums.delta / sums.input), 0.0f, 1.0f) : 0.0f;
    smoothReadout (meterWords.harmonics, amount, 0.22f, 0.08f);
}
} // namespace sorbel
