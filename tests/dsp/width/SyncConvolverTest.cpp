#include "dsp/width/SyncConvolver.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr int latency = SyncConvolver::blockSize;

std::vector<float> randomKernel (int length, std::uint32_t seed)
{
    NoiseSource noise (seed);
    std::vector<float> kernel (static_cast<size_t> (length));
    for (auto& tap : kernel)
        tap = noise.next (0.2f);
    return kernel;
}

// The reference: a plain direct-form convolution delayed by one convolver block, in double.
// kernelAt (n) names the kernel that produced output sample n.
template <typename KernelAt>
std::vector<double> directConvolution (const float* x, int length, KernelAt&& kernelAt)
{
    std::vector<double> y (static_cast<size_t> (length), 0.0);
    for (int n = latency; n < length; ++n)
    {
        const auto& kernel = kernelAt (n);
        double sum = 0.0;
        for (int t = 0; t < static_cast<int> (kernel.size()) && n - latency - t >= 0; ++t)
            sum += static_cast<double> (kernel[static_cast<size_t> (t)]) * x[n - latency - t];
        y[static_cast<size_t> (n)] = sum;
    }
    return y;
}

// Runs the buffer through the convolver in place, cycling through the block sizes; calls
// beforeSample (position) before each block so a test can act at a given input position.
template <typename Action>
void runInBlocks (SyncConvolver& convolver, juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes,
                  Action&& beforeBlock)
{
    size_t which = 0;
    for (int position = 0; position < buffer.getNumSamples();)
    {
        const int size = juce::jmin (sizes[which++ % sizes.size()], buffer.getNumSamples() - position);
        beforeBlock (position);
        float* channels[2] = { buffer.getWritePointer (0) + position,
                               buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) + position : nullptr };
        convolver.process (channels, size);
        position += size;
    }
}

double largestError (const juce::AudioBuffer<float>& output, int channel, const std::vector<double>& reference)
{
    double largest = 0.0;
    for (int n = 0; n < output.getNumSamples(); ++n)
        largest = std::max (largest, std::abs (output.getSample (channel, n) - reference[static_cast<size_t> (n)]));
    return largest;
}

// Single-precision FFTs of 256 points on signals of about 0.3 rms: errors stay near 1e-6.
constexpr double convolutionTolerance = 5.0e-6;

TEST (SyncConvolver, EqualsADirectConvolutionOfRandomKernelsInOddBlocks)
{
    struct Case { int kernelLength; std::vector<int> blockSizes; };
    const Case cases[] = {
        { 2048, { 1, 7, 129, 333, 1000 } },
        { 300, { 127, 5, 129 } },
        { 128, { 3, 251 } },
        { 1, { 97 } },
        { 1999, { 1 } },
    };

    for (const auto& c : cases)
    {
        const auto kernel = randomKernel (c.kernelLength, static_cast<std::uint32_t> (c.kernelLength));
        SyncConvolver convolver;
        convolver.prepare (2, 2048);
        convolver.loadResponse (kernel.data(), c.kernelLength);

        const auto input = makeNoise (2, 6000, 77u);
        auto output = input;
        runInBlocks (convolver, output, c.blockSizes, [] (int) {});

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto reference = directConvolution (input.getReadPointer (channel), input.getNumSamples(),
                                                      [&] (int) -> const std::vector<float>& { return kernel; });
            EXPECT_LT (largestError (output, channel, reference), convolutionTolerance)
                << "kernel " << c.kernelLength << " channel " << channel;
        }
    }
}

TEST (SyncConvolver, AUnitImpulseDelaysByOneBlockWhateverTheHostBlocks)
{
    const float unit = 1.0f;
    const auto input = makeNoise (1, 4000, 3u);

    for (const int size : { 1, 64, 128, 1000 })
    {
        SyncConvolver convolver;
        convolver.prepare (1);
        convolver.loadResponse (&unit, 1);

        auto output = input;
        runInBlocks (convolver, output, { size }, [] (int) {});

        EXPECT_LE (maxDifference (output, delayedCopy (input, latency)), 1.0e-6f) << "blocks of " << size;
    }
}

TEST (SyncConvolver, IsSilentUntilAResponseIsLoaded)
{
    SyncConvolver convolver;
    convolver.prepare (2);
    auto buffer = makeNoise (2, 1000, 5u);
    runInBlocks (convolver, buffer, { 333 }, [] (int) {});
    EXPECT_EQ (peak (buffer), 0.0f);
}

TEST (SyncConvolver, ANewResponseTakesOverAtTheNextBlockBoundary)
{
    // From 16 partitions to 3: the newest input spectra are kept, so the new response acts on the
    // whole history at once.
    const auto first = randomKernel (2048, 11u);
    const auto second = randomKernel (300, 12u);
    constexpr int loadAt = 1000;                       // mid-block
    constexpr int switchAt = 1024;                     // first output block computed after the load

    SyncConvolver convolver;
    convolver.prepare (1);
    convolver.loadResponse (first.data(), 2048);

    const auto input = makeNoise (1, 5000, 21u);
    auto output = input;
    runInBlocks (convolver, output, { 200 }, [&] (int position)
    {
        if (position == loadAt)
            convolver.loadResponse (second.data(), 300);
    });

    const auto reference = directConvolution (input.getReadPointer (0), input.getNumSamples(),
                                              [&] (int n) -> const std::vector<float>& { return n < switchAt ? first : second; });
    EXPECT_LT (largestError (output, 0, reference), convolutionTolerance);
    EXPECT_EQ (convolver.getNumSegments(), 3);
}

TEST (SyncConvolver, ResetForgetsTheInputButKeepsTheResponse)
{
    const float unit = 1.0f;
    SyncConvolver convolver;
    convolver.prepare (1);
    convolver.loadResponse (&unit, 1);

    auto noise = makeNoise (1, 1000, 8u);
    runInBlocks (convolver, noise, { 100 }, [] (int) {});
    convolver.reset();

    auto impulse = makeImpulse (1, 600, 10);
    runInBlocks (convolver, impulse, { 100 }, [] (int) {});
    EXPECT_EQ (indexOfPeak (impulse, 0), 10 + latency);
    EXPECT_NEAR (impulse.getSample (0, 10 + latency), 1.0f, 1.0e-6f);
    EXPECT_EQ (impulse.getMagnitude (0, 0, latency), 0.0f); // nothing of the noise from before the reset
}
TEST (SyncConvolver, ChannelsAskedForOnlyAtTimesGetTheFullConvolutionWheneverAsked)
{
    // Channel 1 is asked for in some blocks only, at times late in a 128-sample block and after a
    // new response has been loaded while its block was still owed; what it gets must be the
    // convolution of its whole input, and the blocks it is not asked for keep their input.
    const auto first = randomKernel (2048, 31u);
    const auto second = randomKernel (700, 32u);
    constexpr int loadAt = 1600;
    constexpr int switchAt = 1664;   // the boundary after the load

    SyncConvolver convolver;
    convolver.prepare (2, 2048);
    convolver.loadResponse (first.data(), 2048);

    const auto input = makeNoise (2, 6000, 41u);
    auto output = input;
    const int sizes[] = { 100, 37, 1, 200, 64, 90 };
    const int asked[] = { 2, 1, 2, 1, 1, 2, 0, 2 };
    std::vector<int> outputsAt (static_cast<size_t> (input.getNumSamples()));
    int step = 0;
    for (int position = 0; position < input.getNumSamples(); ++step)
    {
        const int size = juce::jmin (sizes[step % 6], input.getNumSamples() - position);
        if (position <= loadAt && loadAt < position + size)
            convolver.loadResponse (second.data(), 700);
        // Channel 1 left out from a little before the load, then asked for before the boundary.
        const int outputs = position >= loadAt - 130 && position < loadAt ? 1
                          : position >= loadAt && position < switchAt ? 2 : asked[step % 8];
        float* channels[2] = { output.getWritePointer (0) + position, output.getWritePointer (1) + position };
        convolver.process (channels, size, outputs);
        for (int i = position; i < position + size; ++i)
            outputsAt[static_cast<size_t> (i)] = outputs;
        position += size;
    }

    const auto kernelAt = [&] (int n) -> const std::vector<float>& { return n < switchAt ? first : second; };
    const auto reference0 = directConvolution (input.getReadPointer (0), input.getNumSamples(), kernelAt);
    const auto reference1 = directConvolution (input.getReadPointer (1), input.getNumSamples(), kernelAt);
    double errors[2] {};
    int untouchedWrong = 0, askedCount[2] {};
    for (int n = 0; n < input.getNumSamples(); ++n)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& reference = channel == 0 ? reference0 : reference1;
            if (outputsAt[static_cast<size_t> (n)] > channel)
            {
                ++askedCount[channel];
                errors[channel] = std::max (errors[channel], std::abs (output.getSample (channel, n) - reference[static_cast<size_t> (n)]));
            }
            else if (output.getSample (channel, n) != input.getSample (channel, n))
            {
                ++untouchedWrong;
            }
        }
    EXPECT_LT (errors[0], convolutionTolerance);
    EXPECT_LT (errors[1], convolutionTolerance);
    EXPECT_GT (askedCount[1], input.getNumSamples() / 3);
    EXPECT_LT (askedCount[1], input.getNumSamples() - 500);
    EXPECT_EQ (untouchedWrong, 0);
}
} // namespace

TEST (SyncConvolver, SingleTapResponsesMeetOtherResponsesWithoutASeam)
{
    // Responses of one non-zero tap (a band left open everywhere), silence and full responses in
    // turn, loaded mid-block: every output sample is the direct convolution with the response in
    // effect at its block's boundary, whether channel 1 was asked for in that block or not.
    auto singleTap = [] (int length, int tap, float value)
    {
        std::vector<float> kernel (static_cast<size_t> (length), 0.0f);
        kernel[static_cast<size_t> (tap)] = value;
        return kernel;
    };
    const std::vector<std::vector<float>> kernels {
        randomKernel (2048, 51u),    singleTap (2048, 1024, 0.97f), singleTap (2048, 0, -1.5f),
        randomKernel (2048, 52u),    singleTap (2048, 2047, 0.5f),  std::vector<float> (2048, 0.0f),
        singleTap (2048, 129, 2.0f), randomKernel (2048, 53u),      singleTap (2048, 127, 1.0f),
    };
    const int loads[] = { 0, 2600, 5100, 7500, 8000, 11000, 12100, 14600, 17000 };
    constexpr int length = 20000;
    static_assert (std::size (loads) == 9);

    SyncConvolver convolver;
    convolver.prepare (2, 2048);

    const auto input = makeNoise (2, length, 61u);
    auto output = input;
    std::vector<int> outputsAt (static_cast<size_t> (length));
    const int sizes[] = { 100, 37, 1, 200, 64, 90, 513 };
    size_t next = 0;
    int step = 0;
    for (int position = 0; position < length; ++step)
    {
        const int size = juce::jmin (sizes[step % 7], length - position);
        if (next < kernels.size() && loads[next] < position + size)
        {
            // Loaded before the first sample at or after its position that this block holds.
            const int before = juce::jmax (0, loads[next] - position);
            float* channels[2] = { output.getWritePointer (0) + position, output.getWritePointer (1) + position };
            convolver.process (channels, before, 2);
            for (int i = position; i < position + before; ++i)
                outputsAt[static_cast<size_t> (i)] = 2;
            position += before;
            convolver.loadResponse (kernels[next].data(), 2048);
            ++next;
            continue;
        }
        const int outputs = step % 3 == 1 ? 1 : 2;
        float* channels[2] = { output.getWritePointer (0) + position, output.getWritePointer (1) + position };
        convolver.process (channels, size, outputs);
        for (int i = position; i < position + size; ++i)
            outputsAt[static_cast<size_t> (i)] = outputs;
        position += size;
    }

    // The response of output sample n: the last one loaded before its block's boundary.
    const std::vector<float> silence (1, 0.0f);
    const auto kernelAt = [&] (int n) -> const std::vector<float>& {
        const int boundary = n / latency * latency;
        const std::vector<float>* kernel = &silence;
        for (size_t k = 0; k < kernels.size(); ++k)
            if (loads[k] < boundary)
                kernel = &kernels[k];
        return *kernel;
    };
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto reference = directConvolution (input.getReadPointer (channel), length, kernelAt);
        double error = 0.0;
        int compared = 0;
        for (int n = 0; n < length; ++n)
        {
            if (outputsAt[static_cast<size_t> (n)] <= channel)
                continue;
            ++compared;
            error = std::max (error, std::abs (output.getSample (channel, n) - reference[static_cast<size_t> (n)]));
        }
        EXPECT_GT (compared, length / 2) << "channel " << channel;
        EXPECT_LT (error, convolutionTolerance) << "channel " << channel;
    }
}

// The packed spectra (16 cache lines each, the Nyquist bin apart) must sum to the bit what the
// split spectra give, for any newest slot: LINEAR's output is held to the bit by its renders.
TEST (SyncConvolver, PackedPartitionSumsEqualTheSplitOnesToTheBit)
{
    constexpr int segments = 15;
    constexpr int bins = SyncConvolver::numBins;
    constexpr int half = SyncConvolver::blockSize;
    constexpr int splitStride = SyncConvolver::spectrumStride;
    constexpr int binStride = SyncConvolver::binStride;
    NoiseSource noise (41);
    std::vector<float> splitH ((size_t) (segments * splitStride), 0.0f), splitX (splitH.size(), 0.0f);
    std::vector<float> packedH ((size_t) (segments * 2 * half), 0.0f), packedX (packedH.size(), 0.0f);
    std::vector<float> nyquistH (segments), nyquistX (segments);
    for (int s = 0; s < segments; ++s)
        for (int k = 0; k < bins; ++k)
        {
            // DC and Nyquist are real, as in a real signal's spectrum.
            const bool real = k == 0 || k == half;
            const float hr = noise.next (1.0f), hi = real ? 0.0f : noise.next (1.0f);
            const float xr = noise.next (1.0f), xi = real ? 0.0f : noise.next (1.0f);
            splitH[(size_t) (s * splitStride + k)] = hr;
            splitH[(size_t) (s * splitStride + binStride + k)] = hi;
            splitX[(size_t) (s * splitStride + k)] = xr;
            splitX[(size_t) (s * splitStride + binStride + k)] = xi;
            if (k == half)
            {
                nyquistH[(size_t) s] = hr;
                nyquistX[(size_t) s] = xr;
                continue;
            }
            packedH[(size_t) (s * 2 * half + k)] = hr;
            packedH[(size_t) (s * 2 * half + half + k)] = hi;
            packedX[(size_t) (s * 2 * half + k)] = xr;
            packedX[(size_t) (s * 2 * half + half + k)] = xi;
        }

    for (const int newest : { 0, 6, segments - 1 })
    {
        std::vector<float> split ((size_t) splitStride, 1.0f), packed ((size_t) splitStride, 2.0f);
        sumPartitionSpectra (splitH.data(), splitX.data(), segments, newest, split.data(), split.data() + binStride);
        sumPackedPartitionSpectra (packedH.data(), nyquistH.data(), packedX.data(), nyquistX.data(), segments, newest, packed.data(),
                                   packed.data() + binStride);
        for (int k = 0; k < bins; ++k)
        {
            EXPECT_EQ (std::memcmp (&split[(size_t) k], &packed[(size_t) k], sizeof (float)), 0) << "real part, bin " << k << ", newest " << newest;
            // The inverse transform ignores the imaginary parts of DC and Nyquist.
            if (k != 0 && k != half)
            {
                EXPECT_EQ (std::memcmp (&split[(size_t) (binStride + k)], &packed[(size_t) (binStride + k)], sizeof (float)), 0)
                    << "imaginary part, bin " << k << ", newest " << newest;
            }
        }
    }
}
