#include "dsp/width/SyncConvolver.h"

#include <algorithm>
#include <cstring>

SyncConvolver::SyncConvolver() = default;

void SyncConvolver::prepare (int channels, int maxResponseLength)
{
    fft = std::make_unique<juce::dsp::FFT> (fftOrder);
    numChannels = std::max (1, channels);
    maxSegments = std::max (1, (std::max (1, maxResponseLength) + blockSize - 1) / blockSize);

    const auto perChannel = static_cast<size_t> (numChannels);
    inputWindow.assign (perChannel * fftSize, 0.0f);
    inputBlock.assign (perChannel * blockSize, 0.0f);
    outputBlock.assign (perChannel * blockSize, 0.0f);
    segmentSpectra.assign (static_cast<size_t> (maxSegments) * spectrumStride, 0.0f);
    inputSpectra.assign (perChannel * static_cast<size_t> (maxSegments) * spectrumStride, 0.0f);
    accumulator.assign (spectrumStride, 0.0f);
    transformBuffer.assign (2 * fftSize, 0.0f);
    staging.assign (static_cast<size_t> (maxSegments) * spectrumStride, 0.0f);

    numSegments = 0;
    fillPos = 0;
    ringIndex = 0;
}

void SyncConvolver::reset() noexcept
{
    std::fill (inputWindow.begin(), inputWindow.end(), 0.0f);
    std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
    std::fill (outputBlock.begin(), outputBlock.end(), 0.0f);
    std::fill (inputSpectra.begin(), inputSpectra.end(), 0.0f);
    fillPos = 0;
    ringIndex = 0;
}

void SyncConvolver::forward (float* slot) noexcept
{
    // slot holds 2 x fftSize floats with the time signal in the first fftSize; the transform
    // leaves interleaved bins 0..fftSize/2, which are split into real and imaginary parts.
    fft->performRealOnlyForwardTransform (slot, true);

    float re[numBins], im[numBins];
    for (int k = 0; k < numBins; ++k)
    {
        re[k] = slot[2 * k];
        im[k] = slot[2 * k + 1];
    }
    std::memcpy (slot, re, sizeof (re));
    std::memcpy (slot + numBins, im, sizeof (im));
}

void SyncConvolver::loadResponse (const float* response, int length) noexcept
{
    if (fft == nullptr)
        return;

    length = juce::jlimit (0, maxSegments * blockSize, length);
    const int segments = std::max (1, (length + blockSize - 1) / blockSize);

    auto* work = transformBuffer.data();
    for (int s = 0; s < segments; ++s)
    {
        std::fill (transformBuffer.begin(), transformBuffer.end(), 0.0f);
        const int first = s * blockSize;
        const int count = std::max (0, std::min (blockSize, length - first));
        if (response != nullptr && count > 0)
            std::memcpy (work, response + first, static_cast<size_t> (count) * sizeof (float));
        forward (work);
        std::memcpy (segmentSpectra.data() + static_cast<size_t> (s) * spectrumStride, work, spectrumStride * sizeof (float));
    }

    if (segments != numSegments)
    {
        // Keep the newest input spectra in age order, the newest in the last slot, so that the
        // new partitions meet the input the old ones were working on.
        const int keep = std::min (segments, numSegments);
        const int oldCount = numSegments;
        const auto ringFloats = static_cast<size_t> (maxSegments) * spectrumStride;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* ring = inputSpectra.data() + static_cast<size_t> (c) * ringFloats;

            for (int age = 0; age < keep; ++age)
            {
                const int from = ((ringIndex - 1 - age) % oldCount + oldCount) % oldCount;
                std::memcpy (staging.data() + static_cast<size_t> (segments - 1 - age) * spectrumStride,
                             ring + static_cast<size_t> (from) * spectrumStride, spectrumStride * sizeof (float));
            }

            std::fill_n (staging.data(), static_cast<size_t> (segments - keep) * spectrumStride, 0.0f);
            std::memcpy (ring, staging.data(), static_cast<size_t> (segments) * spectrumStride * sizeof (float));
        }

        numSegments = segments;
        ringIndex = 0;
    }
}

void SyncConvolver::process (float* const* channels, int numSamples) noexcept
{
    if (channels == nullptr || fft == nullptr)
        return;

    int done = 0;
    while (done < numSamples)
    {
        const int chunk = std::min (numSamples - done, blockSize - fillPos);

        for (int c = 0; c < numChannels; ++c)
        {
            float* samples = channels[c] + done;
            float* gather = inputBlock.data() + static_cast<size_t> (c) * blockSize + fillPos;
            const float* play = outputBlock.data() + static_cast<size_t> (c) * blockSize + fillPos;
            std::memcpy (gather, samples, static_cast<size_t> (chunk) * sizeof (float));
            std::memcpy (samples, play, static_cast<size_t> (chunk) * sizeof (float));
        }

        fillPos += chunk;
        done += chunk;

        if (fillPos == blockSize)
        {
            computeOutputBlock();
            fillPos = 0;
        }
    }
}

void SyncConvolver::computeOutputBlock() noexcept
{
    if (numSegments == 0)
    {
        std::fill (outputBlock.begin(), outputBlock.end(), 0.0f);
        return;
    }

    const auto ringFloats = static_cast<size_t> (maxSegments) * spectrumStride;
    auto* work = transformBuffer.data();

    for (int c = 0; c < numChannels; ++c)
    {
        auto* window = inputWindow.data() + static_cast<size_t> (c) * fftSize;
        std::memmove (window, window + blockSize, blockSize * sizeof (float));
        std::memcpy (window + blockSize, inputBlock.data() + static_cast<size_t> (c) * blockSize, blockSize * sizeof (float));

        auto* ring = inputSpectra.data() + static_cast<size_t> (c) * ringFloats;
        std::memcpy (work, window, fftSize * sizeof (float));
        std::fill (work + fftSize, work + 2 * fftSize, 0.0f);
        forward (work);
        std::memcpy (ring + static_cast<size_t> (ringIndex) * spectrumStride, work, spectrumStride * sizeof (float));

        float* accRe = accumulator.data();
        float* accIm = accumulator.data() + numBins;
        std::fill (accumulator.begin(), accumulator.end(), 0.0f);

        for (int j = 0; j < numSegments; ++j)
        {
            const int slot = (numSegments + ringIndex - j) % numSegments;
            const float* hRe = segmentSpectra.data() + static_cast<size_t> (j) * spectrumStride;
            const float* hIm = hRe + numBins;
            const float* xRe = ring + static_cast<size_t> (slot) * spectrumStride;
            const float* xIm = xRe + numBins;

            for (int k = 0; k < numBins; ++k)
            {
                accRe[k] += hRe[k] * xRe[k] - hIm[k] * xIm[k];
                accIm[k] += hRe[k] * xIm[k] + hIm[k] * xRe[k];
            }
        }

        // Back to the interleaved layout the inverse transform reads (bins 0..fftSize/2).
        for (int k = 0; k < numBins; ++k)
        {
            work[2 * k] = accRe[k];
            work[2 * k + 1] = accIm[k];
        }
        std::fill (work + 2 * numBins, work + 2 * fftSize, 0.0f);
        fft->performRealOnlyInverseTransform (work);

        std::memcpy (outputBlock.data() + static_cast<size_t> (c) * blockSize, work + blockSize, blockSize * sizeof (float));
    }

    ringIndex = (ringIndex + 1) % numSegments;
}
