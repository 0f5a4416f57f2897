/*
 * Filters float channel buffers in place: cut filters, the bands at the base rate in channel
 * pairs, and an oversampled path for steep bands and a saturating stage. The base-rate part
 * gathers coefficients, trims and state pointers into a list for runEqPairBands; the cuts go
 * through a double-precision scratch buffer, and the steep bands work directly on the oversampled
 * block. Filter memory stays in the object between calls, so consecutive calls continue one signal
 * until a reset.
 */
#include "dsp/eq/EqStage.h"
#include "platform/BlockPath.h"

#include "dsp/eq/EqBandCascade.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
// Clears the filter memory only; the sections keep their coefficients, so the bank can run again
// without a new design.
void EqStage::SteepBank::reset() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s.reset();
}

void EqStage::SteepBank::flush (double threshold) noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s.flushAtOrBelow (threshold);
}

void EqStage::CutFilter::reset() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s.reset();
}

//==================================================================================================
void EqStage::designCutFilter (bool isLowCut) noexcept
{
    // Both the repeated section and the first-order section are designed whatever the current
    // slope uses. The states are left alone, so a frequency change continues from the running
    // filter memory.
    auto& filter = isLowCut ? lowCutFilter : highCutFilter;
    const auto& settings = isLowCut ? lowCut : highCut;
    filter.section = designCutSection (isLowCut, settings.frequencyHz, sampleRate);
    filter.firstOrder = designCutFirstOrder (isLowCut, settings.frequencyHz, sampleRate);
}

SORBEL_BLOCK_PATH bool EqStage::cutsIdle() const noexcept
{
    // An unprepared stage counts as idle, which makes processCuts return before it touches the
    // scratch buffer.
    return ! cutsPrepared || (lowCutSections == 0 && highCutSections == 0 && ! lowCutFirstOrder && ! highCutFirstOrder);
}

SORBEL_BLOCK_PATH void EqStage::processCuts (float* const* channels, int channelCount, int n) noexcept
{
    if (cutsIdle())
        return;

    // Channels beyond the state array pass through unfiltered.
    const int used = std::min (channelCount, (int) lowCutFilter.state.size());

    auto runCut = [n] (CutFilter& filter, int sections, bool firstOrder, int channel, double* x)
    {
        auto& state = filter.state[(size_t) channel];
        // Every section uses the same coefficients but has its own state. Running one section over
        // the whole block before the next gives the same cascade as going sample by sample, since
        // a section needs only its predecessor's output.
        for (int s = 0; s < sections; ++s)
        {
            auto& st = state[(size_t) s];
            for (int i = 0; i < n; ++i)
                x[i] = st.process (filter.section, x[i]);
        }
        if (firstOrder)
        {
            // The first-order section keeps its state in the slot after the maxCutSections regular
            // ones, so changing the section count never makes the two share memory.
            auto& st = state[(size_t) maxCutSections];
            for (int i = 0; i < n; ++i)
                x[i] = st.process (filter.firstOrder, x[i]);
        }
    };

    // The scratch buffer must hold at least n samples. It is reused for each channel, and both
    // cuts run in it before the single conversion back to float.
    auto* x = doubleWork.data();
    for (int c = 0; c < used; ++c)
    {
        std::copy (channels[c], channels[c] + n, x);
        runCut (lowCutFilter, lowCutSections, lowCutFirstOrder, c, x);
        runCut (highCutFilter, highCutSections, highCutFirstOrder, c, x);
        for (int i = 0; i < n; ++i)
            channels[c][i] = (float) x[i];
    }
}

//==================================================================================================
SORBEL_BLOCK_PATH void EqStage::processBaseRateBands (float* const* channels, int channelCount, int n) noexcept
{
    const int used = std::min (channelCount, maxBandChannels);
    if (used <= 0 || n <= 0)
        return;

    // Channels run in pairs; a weighted band acts on the first pair only, and a lone last
    // channel runs beside a lane whose state is thrown away.
    static_assert (numBands <= eqMaxPairBands, "one call runs every band");
    // With three channels the passes are (0, 1) and then 2 alone, where pair is false.
    for (int first = 0; first < used; first += 2)
    {
        const bool pair = first + 1 < used;
        EqSectionState spare[numBands];
        std::array<EqPairBand, numBands> work;
        int count = 0;

        for (int k = 0; k < numBands; ++k)
        {
            // count advances only for bands that run, so the list is packed: with bands 0 and 3
            // enabled they land in entries 0 and 1, in band order.
            const auto& band = appliedBands[(size_t) k];
            if (! band.enabled)
                continue;

            const bool tilt = band.type == tiltBandType;
            const auto scale = tilt ? tiltGainScale (band.q) : 0.0;
            const double g = band.gainDb;
            // With one channel the weight is forced to zero, so a weighted band falls back to its
            // shared section.
            const auto w = used >= 2 ? (double) appliedWeights[(size_t) k] : 0.0;
            auto& states = bandState[(size_t) k];
            auto& entry = work[(size_t) count];

            if (std::abs (w) > 1.0e-4)
            {
                // Skipping here leaves count unchanged, so the next band overwrites every field of
                // this half-used entry.
                if (first != 0)
                    continue;
                // The slots hold three sets: for band 2, slot 2 is the shared section, slot 7 the
                // first lane's and slot 12 the second's.
                entry.section[0] = slots[(size_t) (5 + k)];
                entry.section[1] = slots[(size_t) (10 + k)];
                // The weight reduces one lane's share and leaves the other at full. With w = 0.5
                // the first lane's factor is min(0.5, 1) = 0.5 and the second's is min(1.5, 1) =
                // 1; with w = -0.5 they swap. Bands other than tilt need no trim and get exactly
                // 1, which lets the cascade leave out the multiplication.
                entry.trim[0] = tilt ? gainFactor (-g * std::min (1.0 - w, 1.0) * scale / 2.0) : 1.0;
                entry.trim[1] = tilt ? gainFactor (-g * std::min (1.0 + w, 1.0) * scale / 2.0) : 1.0;
                entry.midSide = appliedMidSide[(size_t) k].load (std::memory_order_relaxed);
            }
            else
            {
                entry.section[0] = entry.section[1] = slots[(size_t) k];
                entry.trim[0] = entry.trim[1] = tilt ? gainFactor (-g * scale / 2.0) : 1.0;
                entry.midSide = false;
            }

            entry.state[0] = &states[(size_t) first];
            // A lone channel still needs a valid second state, because the cascade reads and
            // writes both lanes.
            entry.state[1] = pair ? &states[(size_t) first + 1] : &spare[k];
            ++count;
        }

        if (count > 0)
            runEqPairBands (work.data(), count, channels[first], pair ? channels[first + 1] : nullptr,
                            channels[first], pair ? channels[first + 1] : nullptr, n);
    }

    // The channels that did not run keep what their last run left, flushed then.
    for (int k = 0; k < numBands; ++k)
        if (appliedBands[(size_t) k].enabled)
            for (int c = 0; c < used; ++c)
                bandState[(size_t) k][(size_t) c].flushBelow (1.0e-30);
}

//==================================================================================================
SORBEL_BLOCK_PATH bool EqStage::usesOversampler() const noexcept
{
    return oversamplerPrepared && (hqActive || needsOversampledBands());
}

void EqStage::processOversampled (float* const* channels, int channelCount, int n) noexcept
{
    const int used = std::min (channelCount, 2);
    if (used <= 0)
        return;

    const bool analogModel = model == 2 || model == 3;
    for (int start = 0; start < n; start += oversampledChunk)
    {
        // The last chunk may be shorter. The block only refers to the caller's channels, so
        // processSamplesDown writes the result back in place.
        const int length = std::min (oversampledChunk, n - start);
        juce::dsp::AudioBlock<float> chunk (channels, (size_t) used, (size_t) start, (size_t) length);
        // The oversampler hands back all the channels it was built for; only the block's own
        // count may reach the bands, or a mono block would take a weighted band's stereo path.
        auto up = oversampler->processSamplesUp (chunk).getSubsetChannelBlock (0, (size_t) used);

        // The bands run before the saturation, and both change the oversampled buffer that
        // processSamplesDown then reads.
        if (needsOversampledBands())
            processSteepBands (up);

        if (hqActive && analogModel)
        {
            float* upChannels[2] = { up.getChannelPointer (0), used > 1 ? up.getChannelPointer (1) : nullptr };
            processAnalogStage (upChannels, used, (int) up.getNumSamples());
        }

        oversampler->processSamplesDown (chunk);
    }
}

void EqStage::processSteepBands (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    const int channelCount = std::min ((int) block.getNumChannels(), 2);

    for (int k = 0; k < numBands; ++k)
    {
        const auto& band = appliedBands[(size_t) k];
        if (! band.enabled || ! isSteepBandType (band.type))
            continue;

        auto& s = steep[(size_t) k];
        const auto w = appliedWeights[(size_t) k];

        // If the weighted sections have not been designed, the band runs its shared sections
        // instead of being dropped.
        if (std::abs (w) > 1.0e-4f && channelCount >= 2 && s.weightedDesigned)
        {
            // The weighted banks were idle until now, so their memory belongs to older audio. They
            // are cleared once on entry, not on each block.
            if (! s.weightedActive)
            {
                for (auto* bank : { &s.firstLower, &s.firstUpper, &s.secondLower, &s.secondUpper })
                    bank->reset();
                s.weightedActive = true;
            }

            // Read once per call, so the encoding and decoding of every sample in the block agree.
            const bool midSide = appliedMidSide[(size_t) k].load (std::memory_order_relaxed);
            auto* a = block.getChannelPointer (0);
            auto* b = block.getChannelPointer (1);

            for (int i = 0; i < n; ++i)
            {
                // Both lanes are taken before either channel is overwritten. In mid/side, a = 0.8
                // and b = 0.2 give 0.5 and 0.3, and their sum and difference restore 0.8 and 0.2.
                auto first = midSide ? (a[i] + b[i]) * 0.5f : a[i];
                auto second = midSide ? (a[i] - b[i]) * 0.5f : b[i];

                // Each weighted bank serves one lane, so only state[0] is used; the shared banks
                // below index their state by channel.
                for (int j = 0; j < s.lowerCount; ++j)
                    first = s.firstLower.state[0][(size_t) j].process (s.firstLower.sections[(size_t) j], first);
                for (int j = 0; j < s.upperCount; ++j)
                    first = s.firstUpper.state[0][(size_t) j].process (s.firstUpper.sections[(size_t) j], first);
                for (int j = 0; j < s.lowerCount; ++j)
                    second = s.secondLower.state[0][(size_t) j].process (s.secondLower.sections[(size_t) j], second);
                for (int j = 0; j < s.upperCount; ++j)
                    second = s.secondUpper.state[0][(size_t) j].process (s.secondUpper.sections[(size_t) j], second);

                a[i] = midSide ? first + second : first;
                b[i] = midSide ? first - second : second;
            }

            for (auto* bank : { &s.firstLower, &s.firstUpper, &s.secondLower, &s.secondUpper })
                bank->flush (1.0e-8);
            continue;
        }

        // Leaving the weighted path clears the flag, so the next entry starts from cleared banks.
        s.weightedActive = false;
        for (int c = 0; c < channelCount; ++c)
        {
            auto* x = block.getChannelPointer ((size_t) c);
            for (int j = 0; j < s.lowerCount; ++j)
            {
                auto& st = s.sharedLower.state[(size_t) c][(size_t) j];
                const auto& section = s.sharedLower.sections[(size_t) j];
                for (int i = 0; i < n; ++i)
                    x[i] = st.process (section, x[i]);
            }
            for (int j = 0; j < s.upperCount; ++j)
            {
                auto& st = s.sharedUpper.state[(size_t) c][(size_t) j];
                const auto& section = s.sharedUpper.sections[(size_t) j];
                for (int i = 0; i < n; ++i)
                    x[i] = st.process (section, x[i]);
            }
        }
        // States of low corners at 4x decay into denormal range in quiet passages.
        s.sharedLower.flush (1.0e-30);
        s.sharedUpper.flush (1.0e-30);
    }
}

//==================================================================================================
SORBEL_BLOCK_PATH void EqStage::processAnalogStage (float* const* channels, int channelCount, int n) noexcept
{
    if (model != 2 && model != 3)
        return;

    // Boosts count in full and cuts at 0.4: +6 dB and -10 dB give 6 + 4 = 10, so a = 10 / 24,
    // about 0.42. Even with flat bands a = 0 still leaves a small amount of shaping.
    double activity = 0.0;
    for (const auto& band : appliedBands)
        if (band.enabled)
            activity += std::max ((double) band.gainDb, 0.0) + 0.4 * std::max (-(double) band.gainDb, 0.0);

    const auto a = juce::jlimit (0.0, 1.0, activity / 24.0);
    const auto d = 0.55 + 0.45 * a;
    const bool soft = model == 2;
    const auto e = (soft ? 0.022 : 0.045) * d;
    const auto f = soft ? 1.1 + 0.8 * a : 1.8 + 1.4 * a;
    const auto l = soft ? 0.025 + 0.09 * a : 0.05 + 0.16 * a;
    const auto h = 1.0 / f;
    // Subtracting this offset makes the biased curve h * (tanh(f * (x + e)) - m) pass through zero
    // at zero input.
    const auto m = std::tanh (e * f);

    // For large |z|, cosh(z) is close to exp(|z|) / 2, so its logarithm is |z| - ln 2. This form
    // avoids the overflow of cosh at large inputs.
    auto logCosh = [] (double z) { return std::abs (z) > 20.0 ? std::abs (z) - 0.69314718055994531 : std::log (std::cosh (z)); };
    // The antiderivative of the shaping curve; its slope between two inputs is the curve's average
    // over that span, which reduces aliasing.
    auto integral = [&] (double x) { return h * h * logCosh (f * (x + e)) - h * m * x; };

    for (int c = 0; c < std::min (channelCount, 2); ++c)
    {
        // The integral is taken afresh at the remembered input with this block's curve: a memory
        // of 0 after prepare, reset or power-on then means "at rest" (the curve's integral at 0 is
        // not 0), and a curve that moved between blocks cannot divide an old integral by a tiny
        // step. Either would turn the first sample into a click.
        double u = analogPreviousInput[(size_t) c];
        // Otherwise a non-finite last input would carry over into this block's first output.
        if (! std::isfinite (u))
            u = 0.0;
        double p = integral (u);

        auto* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const auto big = integral (in);
            // From 0.2 to 0.5 this takes the integral's difference over 0.3. For nearly equal
            // inputs that quotient would lose its precision to cancellation, so the curve is
            // evaluated at their midpoint.
            const auto shaped = std::abs (in - u) > 1.0e-5 ? (big - p) / (in - u)
                                                          : h * (std::tanh (f * ((in + u) / 2.0 + e)) - m);
            // Blends the shaped signal in by l; the rest stays the direct input.
            x[i] = (float) (in + l * (shaped - in));
            u = in;
            p = big;
        }
        analogPreviousInput[(size_t) c] = u;
    }
}

// The weighted banks are always cleared, the shared ones only on request, so a running shared path
// can keep its memory.
void EqStage::resetSteepBand (int band, bool includingShared) noexcept
{
    auto& s = steep[(size_t) band];
    if (includingShared)
    {
        s.sharedLower.reset();
        s.sharedUpper.reset();
    }
    for (auto* bank : { &s.firstLower, &s.firstUpper, &s.secondLower, &s.secondUpper })
        bank->reset();
}
} // namespace sorbel
