/*
 * Turns the spectral rise between overlapping frames of a mono signal into a transient amount.
 * feed() collects samples and runs update() on each full frame, which leaves its magnitudes behind
 * for the next comparison. prepare() has to come first, as feed() ignores samples while there is
 * no transform.
 */
#include "dsp/partial/TransientDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel
{
TransientDetector::TransientDetector() = default;
TransientDetector::~TransientDetector() = default;

void TransientDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    fft = std::make_unique<juce::dsp::FFT> (10);

    window.assign (size, 0.0f);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * static_cast<float> (i) / static_cast<float> (size));

    previous.assign (size / 2 + 1, 0.0f);
    currentMagnitudes.assign (size / 2 + 1, 0.0f);
    input.assign (size, 0.0f);
    // The real-only transform works in place and needs twice its size.
    spectrum.assign (2 * size, 0.0f);
    averageFlux = 0.0f;
    fill = 0;
}

void TransientDetector::reset() noexcept
{
    std::fill (previous.begin(), previous.end(), 0.0f);
    std::fill (input.begin(), input.end(), 0.0f);
    averageFlux = 0.0f;
    fill = 0;
}

void TransientDetector::feed (const float* samples, int numSamples) noexcept
{
    if (fft == nullptr || samples == nullptr)
        return;

    int offset = 0;
    while (offset < numSamples)
    {
        const int count = std::min (size - fill, numSamples - offset);
        std::memcpy (input.data() + fill, samples + offset, sizeof (float) * static_cast<size_t> (count));
        fill += count;
        offset += count;

        if (fill == size)
        {
            update();
            // The newest 768 samples stay, so 256 more complete the next frame.
            std::memmove (input.data(), input.data() + step, sizeof (float) * static_cast<size_t> (size - step));
            fill = size - step;
        }
    }
}

void TransientDetector::update() noexcept
{
    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
    for (int i = 0; i < size; ++i)
        spectrum[(size_t) i] = input[(size_t) i] * window[(size_t) i];
    fft->performRealOnlyForwardTransform (spectrum.data(), true);

    float flux = 0.0f;
    for (int k = 1; k <= size / 2; ++k)
    {
        const float re = spectrum[(size_t) (2 * k)], im = spectrum[(size_t) (2 * k + 1)];
        const float magnitude = std::sqrt (re * re + im * im);
        currentMagnitudes[(size_t) k] = magnitude;
        flux += std::max (0.0f, magnitude - previous[(size_t) k]);
    }
    std::swap (previous, currentMagnitudes);

    averageFlux = 0.95f * averageFlux + 0.05f * flux;
    // The average already includes this flux. A ratio of 2.8 gives (2.8 - 1.6) / 2.4 = 0.5, and
    // 1.6 or less gives 0. Right after a reset the average is 0.05 of the flux, so the ratio of 20
    // clamps to 1 unless the flux is tiny.
    const float r = juce::jlimit (0.0f, 1.0f, (flux / std::max (averageFlux, 1.0e-6f) - 1.6f) / 2.4f);
    amount = r > amount ? r : 0.75f * amount + 0.25f * r;
}
} // namespace sorbel
