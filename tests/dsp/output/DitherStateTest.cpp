/*
 * Checks DitherState by what it does to whole buffers. The tests prepare an object for two
 * channels, set its public fields, process a buffer in place and look at the samples that come
 * out. The spectral tests go further: requantisationError subtracts the input from the output,
 * errorPowerInBand turns that error into a mean power over a frequency range, and the powers are
 * compared with one another, so the transform's own scaling cancels out.
 */
#include "dsp/output/DitherState.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int fftOrder = 14;
constexpr int fftSize = 1 << fftOrder;

// Mean power of the requantisation error (output - input) between two frequencies, from averaged
// Hann-windowed spectra.
double errorPowerInBand (const std::vector<float>& error, double lowHz, double highHz)
{
    juce::dsp::FFT fft (fftOrder);
    // The transform works in place on twice fftSize floats: samples go into the first half, and
    // the magnitudes come back from bin 0 upward.
    std::vector<float> frame (2 * fftSize);
    double sum = 0.0;
    int count = 0;

    // Frames do not overlap, and a tail shorter than fftSize is dropped.
    for (size_t start = 0; start + fftSize <= error.size(); start += fftSize)
    {
        for (int i = 0; i < fftSize; ++i)
        {
            const auto w = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * static_cast<float> (i) / fftSize);
            frame[static_cast<size_t> (i)] = error[start + static_cast<size_t> (i)] * w;
        }
        // The previous pass left transform output here, so the upper half is cleared again before
        // each transform.
        std::fill (frame.begin() + fftSize, frame.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (frame.data());

        // A bin is 44100 / 16384 = 2.69 Hz wide, so 2000 to 5000 Hz covers bins 743 to 1857, both
        // included.
        const auto firstBin = static_cast<int> (lowHz / sampleRate * fftSize);
        const auto lastBin = static_cast<int> (highHz / sampleRate * fftSize);
        for (int bin = firstBin; bin <= lastBin; ++bin)
        {
            sum += static_cast<double> (frame[static_cast<size_t> (bin)]) * frame[static_cast<size_t> (bin)];
            ++count;
        }
    }

    // An error shorter than one frame leaves count at 0; the floor of 1 then gives 0 instead of 0
    // / 0.
    return sum / juce::jmax (1, count);
}

// Only channel 0's error is returned. With amplitude 0 the input is silence, so the error is the
// output itself.
std::vector<float> requantisationError (int type, int bitDepth, float amplitude)
{
    DitherState dither;
    dither.prepare (2);
    dither.enabled = true;
    dither.type = type;
    dither.bitDepth = bitDepth;

    // Sixteen whole FFT frames, so errorPowerInBand averages sixteen spectra and drops nothing.
    const int length = fftSize * 16;
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * static_cast<float> (i) / static_cast<float> (sampleRate)));

    // process() overwrites its buffer, so the input has to be copied before the call.
    const juce::AudioBuffer<float> input (buffer);
    dither.process (buffer);

    std::vector<float> error (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        error[static_cast<size_t> (i)] = buffer.getSample (0, i) - input.getSample (0, i);
    return error;
}

TEST (Dither, SixteenBitTpdfOnSilenceIsZeroOrOneStep)
{
    DitherState dither;
    dither.prepare (2);
    dither.enabled = true;
    dither.bitDepth = 16;

    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    dither.process (buffer);

    // A power of two is exact in float, which lets the samples be compared with == below.
    const auto lsb = 1.0f / 32768.0f;
    int zeros = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (c, i);
            ASSERT_TRUE (x == 0.0f || x == lsb || x == -lsb) << x;
            zeros += x == 0.0f ? 1 : 0;
        }

    // Triangular noise reaching one step either way rounds to zero three times in four, about
    // 72000 of these 96000 samples; the bound asks for more than 48000.
    EXPECT_GT (zeros, buffer.getNumSamples()); // mostly zero: more than half of both channels
}

TEST (Dither, EveryOutputSampleLiesOnTheTargetGrid)
{
    struct Case { int bitDepth; int type; };
    for (const auto& c : { Case { 16, 0 }, Case { 16, 1 }, Case { 16, 2 }, Case { 16, 3 }, Case { 16, 4 }, Case { 24, 0 }, Case { 24, 4 } })
    {
        DitherState dither;
        dither.prepare (2);
        dither.enabled = true;
        dither.bitDepth = c.bitDepth;
        dither.type = c.type;

        juce::AudioBuffer<float> buffer (2, 4096);
        juce::Random random (3);
        // Values run from -0.8 to 0.8, leaving room below full scale for the added noise.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

        dither.process (buffer);

        const auto steps = c.bitDepth == 16 ? 32768.0 : 8388608.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
            {
                // Scaling by 2^15 or 2^23 in double only shifts the exponent, so a sample on the
                // grid gives an exact whole number and no tolerance is needed.
                const auto scaled = static_cast<double> (buffer.getSample (ch, i)) * steps;
                ASSERT_EQ (scaled, std::round (scaled)) << c.bitDepth << " bits, type " << c.type;
            }
    }
}

TEST (Dither, ShapedTypesMoveNoiseOutOfTheSensitiveBand)
{
    const auto reference = errorPowerInBand (requantisationError (DitherState::tpdf, 16, 0.01f), 2000.0, 5000.0);

    for (auto type : { DitherState::shaped, DitherState::optical, DitherState::heavy })
    {
        const auto error = requantisationError (type, 16, 0.01f);
        const auto sensitive = errorPowerInBand (error, 2000.0, 5000.0);
        const auto top = errorPowerInBand (error, 16000.0, 20000.0);

        // -1 dB means at most about 0.79 of the plain TPDF power in the same band, measured on the
        // same sine.
        EXPECT_LT (10.0 * std::log10 (sensitive / reference), -1.0) << "type " << type;
        EXPECT_GT (top, sensitive) << "type " << type;
    }
}

TEST (Dither, HighPassNoiseRisesWithFrequency)
{
    // The requantisation itself adds white noise, so the rise shows as a clear tilt, not the full
    // slope of the differenced noise; plain TPDF stays flat.
    const auto tilt = [] (int type)
    {
        const auto error = requantisationError (type, 16, 0.0f);
        return errorPowerInBand (error, 15000.0, 20000.0) / errorPowerInBand (error, 100.0, 1000.0);
    };

    // Taking rounding noise as 1 and equal-strength differenced noise as 4 sin²(pi f / fs), the
    // top band averages about 4.6 and the low band about 1.
    EXPECT_GT (tilt (DitherState::highPass), 4.0);
    EXPECT_NEAR (tilt (DitherState::tpdf), 1.0, 0.3);
}

TEST (Dither, OffLeavesTheSignalAlone)
{
    DitherState dither;
    dither.prepare (2);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // 0.123456789 * 32768 = 4045.43, off the 16-bit grid, so rounding to 16 bits would change it
    // and fail the exact comparison.
    buffer.setSample (0, 3, 0.123456789f);
    dither.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 3), 0.123456789f);
}
} // namespace
