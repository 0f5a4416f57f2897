/*
 * Prepares and runs the stereo width stage block by block, in place. prepare() sizes storage,
 * takes the latency as the length of both delay pairs and loads the band responses, so it has to
 * come before process(). process() then keeps a delayed dry copy, runs widener and band
 * convolution in the routed order, applies Mono Safe and ends with the power fade. Once a fade to
 * off has finished, a cheaper path puts out just the delayed input. Gains, fades and delay
 * positions carry over from block to block, and reset() returns them together to a silent start.
 */
#include "dsp/width/WideStage.h"

#include "dsp/common/DiagnosticLines.h"
#include "dsp/common/NonFinite.h"
#include "platform/BlockPath.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
WideStage::WideStage() = default;
WideStage::~WideStage() = default;

void WideStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    processSpec = setup;
    const double fs = juce::jmax (setup.sampleRate, 1.0);
    const int maximumBlock = static_cast<int> (juce::jmax<juce::uint32> (1, setup.maximumBlockSize));
    const int channels = static_cast<int> (juce::jmax<juce::uint32> (1, setup.numChannels));

    // One-pole coefficients applied once per sample: at 48 kHz, 5 ms is 240 samples and gives
    // about 0.00416, 50 ms is 2400 samples and gives about 0.00042.
    monoSafeAttack = static_cast<float> (1.0 - std::exp (-1.0 / (fs * 0.005)));
    monoSafeRelease = static_cast<float> (1.0 - std::exp (-1.0 / (fs * 0.05)));

    partialWidener.prepare (setup.sampleRate, maximumBlock);

    bandListenBuffer.setSize (2, maximumBlock);
    imageBuffer.setSize (2, maximumBlock);
    dryCopy.setSize (channels, maximumBlock);
    msBuffer.setSize (2, maximumBlock);
    monoBandBuffer.setSize (2, maximumBlock);
    bothBandBuffer.setSize (1, maximumBlock);
    compareBuffer.setSize (2, maximumBlock);
    delayedInput.setSize (2, maximumBlock);
    bandListenBuffer.clear();
    imageBuffer.clear();

    const juce::dsp::ProcessSpec stereo { fs, static_cast<juce::uint32> (maximumBlock), 2 };
    const juce::dsp::ProcessSpec single { fs, static_cast<juce::uint32> (maximumBlock), 1 };
    if (compareEnginesRequested())
        sorbel::startPrinting();
    if (! syncConvolution || compareEnginesRequested())
    {
        for (auto* engine : { &convolutionA, &convolutionB, &convolutionC })
            if (! engine->has_value())
                engine->emplace();
        convolutionA->prepare (stereo);
        convolutionB->prepare (stereo);
        convolutionC->prepare (single);
    }
    else
    {
        // Resetting the optional destroys the engine itself, unlike resetBandEngines(), which
        // calls reset() on the engine inside and keeps it.
        convolutionA.reset();
        convolutionB.reset();
        convolutionC.reset();
    }
    // The synchronous convolvers are prepared whichever engine is chosen. Their prepare() forgets
    // the loaded responses, which is why the rebuild further down has to follow.
    syncA.prepare (2, responseLength);
    syncB.prepare (2, responseLength);
    syncC.prepare (1, responseLength);

    // The band design's transform and buffers are made here so that a rebuild on the audio
    // thread finds them ready.
    designFft = std::make_unique<juce::dsp::FFT> (11);
    designSpectrum.assign (responseLength, {});
    designTime.assign (responseLength, {});
    designWindow.resize (responseLength);
    // Dividing by responseLength - 1 makes the Hann window symmetric, with zeros at both ends, as
    // a linear-phase response needs.
    for (int i = 0; i < responseLength; ++i)
        designWindow[static_cast<size_t> (i)] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (responseLength - 1));
    // One element more than the design length leaves room for the trailing zero of the 2049-tap
    // variant.
    designResponse.assign (responseLength + 1, 0.0f);

    // The length depends on syncConvolution, so changing that flag without a new prepare() would
    // leave these lines out of step with the reported latency.
    for (auto* line : { &onDelay[0], &onDelay[1], &dryDelay[0], &dryDelay[1] })
        line->prepare (getLatencySamples());

    resetModeStates();
    monoSafeGain = 1.0f;
    energyGain = 1.0f;
    bandFadeIn = 1.0f;
    offResetDone = false;
    powerFade = powerOn ? 1.0f : 0.0f;
    running = false;
    cleanStartDue = false;
    listenReplacedOutput = false;

    bandsDirty = true;
    convolutionDirty = false;
    // Runs after the convolvers, the transform and the design buffers are ready, since it uses
    // them all.
    rebuildBandImpulseResponses();

    if (! syncConvolution)
        warmUpFrameworkConvolutions();
}

void WideStage::resetModeStates() noexcept
{
    dynamicAmount = 0.0f;
    displayedDynamicAmount = 0.0f;
    ellipticState = listenEllipticState = 0.0f;
    dynSideEnv = dynMidEnv = 0.0f;
    transFastEnv = transSlowEnv = 0.0f;
}

void WideStage::clearDelayLines() noexcept
{
    for (auto* line : { &onDelay[0], &onDelay[1], &dryDelay[0], &dryDelay[1] })
        line->clear();
}

// The line's length is the delay itself. At least one sample is kept, because an empty line would
// give process() and push() chunks of zero and their loops would never end.
void WideStage::Delay::prepare (int delaySamples)
{
    line.assign (static_cast<size_t> (juce::jlimit (1, maxDelaySamples, delaySamples)), 0.0f);
    position = 0;
}

void WideStage::Delay::clear() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    position = 0;
}

// Each sample swaps places with the one stored a full lap earlier, so one buffer serves as input
// and output. With a length of 4, position 3 and 3 samples, the first chunk is 1 sample up to the
// end, then 2 from the start, leaving position 2.
void WideStage::Delay::process (float* samples, int numSamples) noexcept
{
    const int length = static_cast<int> (line.size());
    for (int done = 0; done < numSamples;)
    {
        const int chunk = juce::jmin (numSamples - done, length - position);
        std::swap_ranges (samples + done, samples + done + chunk, line.data() + position);
        position = position + chunk == length ? 0 : position + chunk;
        done += chunk;
    }
}

// Moves position exactly as process() does, so a line fed by push() stays aligned with one that is
// run normally.
void WideStage::Delay::push (const float* samples, int numSamples) noexcept
{
    const int length = static_cast<int> (line.size());
    for (int done = 0; done < numSamples;)
    {
        const int chunk = juce::jmin (numSamples - done, length - position);
        std::copy (samples + done, samples + done + chunk, line.data() + position);
        position = position + chunk == length ? 0 : position + chunk;
        done += chunk;
    }
}

// Clears signal history only; the synchronous convolvers keep their loaded responses, so no
// rebuild is needed afterwards.
void WideStage::resetBandEngines() noexcept
{
    for (auto* engine : { &convolutionA, &convolutionB, &convolutionC })
        if (engine->has_value())
            (*engine)->reset();
    syncA.reset();
    syncB.reset();
    syncC.reset();
}

void WideStage::reset() noexcept
{
    // A stage that was not run for a while holds audio from when it stopped. Cleared, the delay
    // lines and the band engines start from silence together, exactly as after prepare, so no
    // fade is needed and nothing old is replayed.
    clearDelayLines();
    resetBandEngines();
    partialWidener.reset();
    resetModeStates();
    monoSafeGain = 1.0f;
    energyGain = 1.0f;
    bandFadeIn = 1.0f;
    powerFade = powerOn ? 1.0f : 0.0f;
    offResetDone = false;
}

// The linear-phase responses contribute half their length, 1024 samples, and the synchronous
// convolver adds its block of 128, giving 1152.
SORBEL_CHAIN_PATH int WideStage::getLatencySamples() const noexcept
{
    return responseLength / 2 + (syncConvolution ? SyncConvolver::getLatencySamples() : 0);
}

//==================================================================================================
void WideStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int ch = buffer.getNumChannels();
    if (ch < 2 || n < 1)
        return;

    // Blocks longer than prepared run as pieces of the prepared size: storage is never grown here.
    const int maximumBlock = dryCopy.getNumSamples();
    if (maximumBlock < 1)
        return; // not prepared: passes unchanged
    // Each piece refers to the same channel memory at an offset, so the work stays in place. With
    // 512 prepared, 1200 samples run as 512, 512 and 176; no piece exceeds the limit, so the
    // recursion goes one level deep.
    if (n > maximumBlock)
    {
        for (int offset = 0; offset < n; offset += maximumBlock)
        {
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), ch, offset, juce::jmin (maximumBlock, n - offset));
            process (piece);
        }
        return;
    }

    // The gain followers would keep a non-finite value for good (the energy gain never recovers).
    const sorbel::NonFiniteBlockGuard guard (buffer, [this] (bool outputWasNonFinite) noexcept {
        // reset() writes every value tested here afresh, so one call recovers them all. A new
        // state variable that can hold on to a non-finite value belongs in both places.
        if (outputWasNonFinite
            || ! sorbel::allFinite (energyGain, monoSafeGain, dynamicAmount, ellipticState, listenEllipticState,
                                         dynSideEnv, dynMidEnv, transFastEnv, transSlowEnv, bandFadeIn, powerFade))
            reset();
    });

    if (cleanStartDue)
        reset();
    cleanStartDue = false;
    running = true;
    listenReplacedOutput = false;

    readout.partialMode.store (partialMode, std::memory_order_relaxed);
    // Power off alone is not enough: the full path keeps running until the fade has reached the
    // dry signal, so the change to the off path makes no step.
    if (! powerOn && powerFade <= 0.0001f)
    {
        processOffState (buffer, n);
        publishActivity (0.0f);
        return;
    }

    // Re-arms the one-time clearing in processOffState() for the next time the stage goes off.
    offResetDone = false;

    // Taken before the widener and the convolution, which overwrite the buffer; the fade needs the
    // untouched input.
    const int copyChannels = juce::jmin (ch, dryCopy.getNumChannels());
    for (int c = 0; c < copyChannels; ++c)
        dryCopy.copyFrom (c, 0, buffer, c, 0, n);

    for (int c = 0; c < 2; ++c)
        dryDelay[static_cast<size_t> (c)].process (dryCopy.getWritePointer (c), n);

    if (! routeReverse)
        partialWidener.process (buffer.getWritePointer (0), buffer.getWritePointer (1), n);

    processBandConvolution (buffer, n);

    if (routeReverse)
        partialWidener.process (buffer.getWritePointer (0), buffer.getWritePointer (1), n);

    // The gain goes straight to 1 while unused, so Mono Safe starts from unity when it is next
    // engaged instead of from an old reduction.
    if (! monoSafeOn || isBandListenActive())
        monoSafeGain = 1.0f;
    else
        applyMonoSafe (buffer.getWritePointer (0), buffer.getWritePointer (1), n);

    applyPowerFade (buffer, n, copyChannels);
}

void WideStage::processOffState (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // The processed path's line keeps being fed, so that switching back on within the
        // block driver's hang-over finds it holding the right audio.
        auto* x = buffer.getWritePointer (c);
        // push() has to come first: the next call replaces x with delayed samples, and feeding
        // those to onDelay would delay them twice.
        onDelay[static_cast<size_t> (c)].push (x, n);
        dryDelay[static_cast<size_t> (c)].process (x, n);
    }

    // Done once per off period. bandFadeIn starts at 0 here, not at 1 as in reset(), because
    // onDelay still holds audio while the engines restart from silence.
    if (! offResetDone)
    {
        resetBandEngines();
        partialWidener.reset();
        bandFadeIn = 0.0f;
        energyGain = 1.0f;
        offResetDone = true;
    }

    // Mono Safe also works with the stage off, here on the delayed input.
    if (! monoSafeOn || isBandListenActive())
        monoSafeGain = 1.0f;
    else
        applyMonoSafe (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
}

void WideStage::applyPowerFade (juce::AudioBuffer<float>& buffer, int n, int channels) noexcept
{
    const float start = powerFade;
    const float target = powerOn ? 1.0f : 0.0f;
    const double fs = juce::jmax (processSpec.sampleRate, 1.0);
    // Largest change of the fade in this block. At 48 kHz 10 ms is 480 samples, so a block of 128
    // moves by about 0.267 and a full fade takes four blocks; 480 samples or more finish it in
    // one.
    const auto step = static_cast<float> (n / juce::jmax (fs * 0.01, 1.0));
    const float end = juce::jlimit (0.0f, 1.0f, start + juce::jlimit (-step, step, target - start));
    powerFade = end;

    // Skips the mix only if the whole block sits at full power; a block that starts or ends
    // elsewhere still needs its ramp.
    if (std::abs (end - 1.0f) <= 0.0001f && std::abs (start - 1.0f) <= 0.0001f)
        return;

    for (int c = 0; c < channels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* dry = dryCopy.getReadPointer (c);
        for (int k = 0; k < n; ++k)
        {
            // The ramp reaches end on the last sample, where the next block picks it up. A single
            // sample takes end directly, avoiding a division by zero.
            const float g = n == 1 ? end : start + (static_cast<float> (k) / static_cast<float> (n - 1)) * (end - start);
            out[k] = dry[k] + g * (out[k] - dry[k]);
        }
    }
}

//==================================================================================================
void WideStage::applyMonoSafe (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    double midEnergy = 0.0, sideEnergy = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double mid = 0.5 * ((double) left[i] + (double) right[i]);
        const double side = 0.5 * ((double) left[i] - (double) right[i]);
        midEnergy += mid * mid;
        sideEnergy += side * side;
    }

    // Only a block with more side than mid energy is pulled back, and only as far as the
    // side's energy matches the mid's: that is where the mono fold-down starts to cancel.
    float target = 1.0f;
    // Mid energy 1 against side energy 4 gives a ratio of -0.6 and a target of sqrt(1/4) = 0.5,
    // which brings the side's energy down to 1. The floor on the side energy is tested first, so
    // silence never reaches the division.
    if (sideEnergy > 1.0e-9 && (midEnergy - sideEnergy) / (midEnergy + sideEnergy) < 0.0)
        target = static_cast<float> (std::sqrt (juce::jlimit (0.0, 1.0, midEnergy / sideEnergy)));

    // Chosen once per block: the gain approaches the target without crossing it, so the direction
    // cannot change midway.
    const float coefficient = target < monoSafeGain ? monoSafeAttack : monoSafeRelease;
    for (int i = 0; i < numSamples; ++i)
    {
        monoSafeGain += (target - monoSafeGain) * coefficient;
        // Only the side is scaled, so the mono sum of left and right stays as it was.
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = 0.5f * (left[i] - right[i]) * monoSafeGain;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void WideStage::applyMonoSafe (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    applyMonoSafe (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
}

//==================================================================================================
float WideStage::sideGainAt (float frequencyHz) const noexcept
{
    if (routeReverse)
        return 1.0f;

    const double a = juce::jlimit (0.0, 1.0, static_cast<double> (monoAmount));
    // The square root makes low settings act sooner: an amount of 0.25 already gives a depth of
    // 0.5.
    double d = std::sqrt (a);
    if (d <= 0.0001)
        return 1.0f;

    const double f = frequencyHz;
    if (monoMode == 2)
    {
        // With an amount of 0.25 the corner is 237.5 Hz and the depth 0.5: the gain is 0.5 at 0
        // Hz, about 0.79 at the corner and nears 1 far above it.
        const double fc = a * 350.0 + 150.0;
        const double q = (f / fc) * (f / fc);
        return static_cast<float> (juce::jlimit (0.0, 1.0, std::sqrt ((1.0 - d) * (1.0 - d) + q) / std::sqrt (1.0 + q)));
    }

    // Follows the displayed dynamic amount, so after a reset, with that at 0, the curve is flat at
    // 1.
    if (monoMode == 1)
        d *= displayedDynamicAmount;

    // Each 6 dB per octave is one Butterworth order, so 12 gives 2; slopes below 6 still count as
    // first order.
    const int order = juce::jmax (1, monoBandSlope / 6);
    double highPass = 1.0, lowPass = 1.0;
    // A limit at or near the end of its range counts as open, and its filter factor stays at 1.
    if (monoBandLowHz > 20.5f)
    {
        const double x = std::pow (f / juce::jmax (static_cast<double> (monoBandLowHz), 1.0), order);
        highPass = x / std::sqrt (x * x + 1.0);
    }
    if (monoBandHighHz < 47990.0f)
    {
        const double y = std::pow (f / juce::jmax (static_cast<double> (monoBandHighHz), 1.0), order);
        lowPass = 1.0 / std::sqrt (1.0 + y * y);
    }

    // The fade is deepest inside the band. With depth 0.5, a frequency on the lower limit and the
    // upper one far away, the high-pass factor is 0.707 and the gain about 0.65.
    return static_cast<float> (juce::jlimit (0.0, 1.0, 1.0 - highPass * lowPass * d));
}
} // namespace sorbel
