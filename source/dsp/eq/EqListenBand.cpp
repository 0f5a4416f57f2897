/*
 * Makes the signal heard while a band is auditioned: a band-pass around the band's frequency,
 * applied to a copy of the audio. copyListenInput() has to run before the EQ changes the channels
 * and processListen() after it, because a tilt is filtered from the output and other bands from
 * the saved input. setListenTarget() sets the goal; processListen() glides the frequency there,
 * filters, fades and applies the band's channel weight. The result stays in listenOutput, and
 * listenOutputValid tells that it has been filled.
 */
#include "dsp/eq/EqStage.h"

#include <algorithm>
#include <cmath>

// The listen band-pass: a topology-preserving state-variable filter (band-pass output), two
// sections of Q 0.85 around a band, or one of Q 0.35 around a tilt.

namespace sorbel
{
void EqStage::prepareListen()
{
    const int channels = juce::jmax (numChannels, 2);
    listenOutput.setSize (channels, maxBlockSize);
    listenOutput.clear();
    inputCopy.setSize (channels, maxBlockSize);
    inputCopy.clear();
    listenOutputValid = false;

    for (auto& section : listenSections)
        for (auto& state : section.state)
            state = {};

    listenFrequencyTarget = listenFrequency;
    wideListen = false;
    cutListen = false;
    // The coefficients depend on the sample rate, so an idle filter is redesigned here.
    if (! listenActive)
        setListenFrequency (listenFrequency);
}

void EqStage::setListenFrequency (float frequencyHz) noexcept
{
    if (sampleRate <= 0.0)
        return;

    listenFrequency = frequencyHz;
    // The tangent grows without bound toward half the sample rate; the upper limit, 23520 Hz at 48
    // kHz, keeps g near 32 at most. listenFrequency itself keeps the value as given.
    const auto f = juce::jlimit (20.0, 0.49 * sampleRate, (double) frequencyHz);
    const auto g = std::tan (juce::MathConstants<double>::pi * f / sampleRate);

    auto design = [g] (ListenSection& section, double k)
    {
        section.g = g;
        section.k = k;
        // The filter's feedback has no delay, so each sample's high-pass value is solved from an
        // equation; h is the reciprocal that solves it.
        section.h = 1.0 / (1.0 + g * k + g * g);
    };

    if (wideListen)
    {
        design (listenSections[0], 1.0 / 0.35);
        sectionsInUse = 1;
    }
    else
    {
        design (listenSections[0], 1.0 / 0.85);
        design (listenSections[1], 1.0 / 0.85);
        sectionsInUse = 2;
    }
}

void EqStage::setListenTarget (float frequencyHz, bool wide, bool cut) noexcept
{
    listenFrequencyTarget = frequencyHz;
    wideListen = wide;
    cutListen = cut;
    // While listening, the frequency is left to the glide in processListen(), since a jump in the
    // coefficients could click. An idle filter has nothing to disturb and takes it at once.
    if (! listenActive)
        setListenFrequency (frequencyHz);
}

float EqStage::listenGainFor (float frequencyHz) const noexcept
{
    if (! cutListen)
        return 1.0f;

    // A cut's listen fades out toward 20 Hz, where there is nothing left to hear.
    const auto u = juce::jlimit (0.0f, 1.0f, (frequencyHz - 20.0f) / 20.0f);
    // A smooth curve with flat ends: 0 at 20 Hz and below, 0.5 at 30 Hz, 1 from 40 Hz up.
    return (3.0f - 2.0f * u) * u * u;
}

void EqStage::copyListenInput (const float* const* channels, int channelCount, int n) noexcept
{
    const int used = juce::jmin (channelCount, inputCopy.getNumChannels());
    for (int c = 0; c < used; ++c)
        inputCopy.copyFrom (c, 0, channels[c], n);
}

void EqStage::processListen (const float* const* channels, int channelCount, int n) noexcept
{
    const int used = juce::jmin (channelCount, listenOutput.getNumChannels(), maxBandChannels);

    // A new listen starts from silent filter states and directly on its target. The previous gain
    // is taken from that frequency, so the first block does not ramp from an earlier listen's
    // level.
    if (! listenActive)
    {
        for (auto& section : listenSections)
            for (auto& state : section.state)
                state = {};
        setListenFrequency (listenFrequencyTarget);
        previousListenGain = listenGainFor (listenFrequency);
        listenActive = true;
    }

    // Differences within 0.1 % count as arrived, which spares a redesign per block.
    if (std::abs (listenFrequencyTarget - listenFrequency) > 0.001f * listenFrequency)
    {
        const auto ratio = (double) listenFrequencyTarget / juce::jmax ((double) listenFrequency, 1.0);
        // The glide runs in ratios, so it covers octaves evenly, and its time constant is 15 ms
        // for any block size. From 1000 to 2000 Hz, 720 samples at 48 kHz give an amount of 0.632
        // and a frequency of about 1550 Hz.
        const auto amount = 1.0 - std::exp (-n / (0.015 * sampleRate));
        const auto f = juce::jlimit (10.0, 0.49 * sampleRate, listenFrequency * std::pow (ratio, amount));
        setListenFrequency ((float) f);
    }

    // A tilt is heard on the EQ's output, anything else on its input.
    for (int c = 0; c < used; ++c)
        listenOutput.copyFrom (c, 0, wideListen ? channels[c] : inputCopy.getReadPointer (c), n);

    const auto gain = listenGainFor (listenFrequency);

    // The sections filter in place, so the second works on the first one's output. At the centre
    // each passes its Q as gain: 0.35 for the wide one, 0.85 squared or about 0.72 for the pair.
    for (int s = 0; s < sectionsInUse; ++s)
    {
        auto& section = listenSections[(size_t) s];
        const auto g = (float) section.g, k = (float) section.k, h = (float) section.h;

        for (int c = 0; c < used; ++c)
        {
            auto* x = listenOutput.getWritePointer (c);
            auto s1 = section.state[(size_t) c][0];
            auto s2 = section.state[(size_t) c][1];
            for (int i = 0; i < n; ++i)
            {
                const auto hp = (x[i] - (k + g) * s1 - s2) * h;
                const auto v = g * hp;
                const auto bp = v + s1;
                // Each integrator state takes its update twice, once on the way to the output and
                // once for the next sample, as trapezoidal integration requires.
                s1 = v + bp;
                const auto w = g * bp;
                const auto lp = w + s2;
                s2 = w + lp;
                x[i] = bp;
            }
            // Clearing tiny states keeps a decaying tail from lingering in denormal numbers, which
            // can be slow to compute.
            section.state[(size_t) c][0] = std::abs (s1) <= 1.0e-8f ? 0.0f : s1;
            section.state[(size_t) c][1] = std::abs (s2) <= 1.0e-8f ? 0.0f : s2;
        }
    }

    // Skipped when both gains are 1. Otherwise a changed gain is ramped over the block to avoid a
    // step.
    if (gain < 1.0f || previousListenGain < 1.0f)
    {
        for (int c = 0; c < used; ++c)
        {
            if (juce::approximatelyEqual (gain, previousListenGain))
                listenOutput.applyGain (c, 0, n, gain);
            else
                listenOutput.applyGainRamp (c, 0, n, previousListenGain, gain);
        }
    }
    previousListenGain = gain;

    if (used >= 2 && listenBand >= 0 && listenBand < numBands)
    {
        const auto w = appliedWeights[(size_t) listenBand];
        if (std::abs (w) > 1.0e-4f)
        {
            // The same split as in the matrix design, here on the signal: w = 0.5 halves left (or
            // mid) and keeps right (or side) whole; w = 1 silences the first.
            const auto a = juce::jmin (1.0f - w, 1.0f);
            const auto b = juce::jmin (1.0f + w, 1.0f);
            auto* l = listenOutput.getWritePointer (0);
            auto* r = listenOutput.getWritePointer (1);

            if (appliedMidSide[(size_t) listenBand].load (std::memory_order_relaxed))
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto m = (l[i] + r[i]) * 0.5f * a;
                    const auto s = (l[i] - r[i]) * 0.5f * b;
                    l[i] = m + s;
                    r[i] = m - s;
                }
            }
            else
            {
                juce::FloatVectorOperations::multiply (l, a, n);
                juce::FloatVectorOperations::multiply (r, b, n);
            }
        }
    }

    listenOutputValid = true;
}
} // namespace sorbel
