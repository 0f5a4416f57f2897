#include "dsp/limiter/HalfBandOversampler.h"

#include "dsp/limiter/LimiterVectors.h"

#include <algorithm>

// As in juce::dsp::Oversampling's baseline build, which fuses nothing: fused multiply-adds would
// round differently and the post stage's clipper would carry the difference on.
#include "dsp/common/ExactVectorArithmetic.h"

namespace sorbel
{
namespace
{
std::vector<float> halfBandCoefficients (float transition, float stopbandDb)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transition, stopbandDb);
    const float* raw = design->getRawCoefficients();
    return std::vector<float> (raw, raw + design->getFilterOrder() + 1);
}

// One phase of a half-band FIR of odd length n, for count outputs: out[t] is the sum, over the
// even k below n / 2 in rising order, of (line[t + k / 2] + line[t + reach - k / 2]) x c[k], the
// pair of inputs that taps k and n - 1 - k weigh; line holds `reach` = (n - 1) / 2 samples of
// history, then the block.
SORBEL_WIDE_VECTOR_CLONES
void symmetricHalfBand (const float* line, const float* c, int n, int count, float* out, int outStride) noexcept
{
    const int half = n / 2, reach = (n - 1) / 2;
    int t = 0;
#if SORBEL_HAS_VEC8
    using namespace limitervectors;
    for (; t + 8 <= count; t += 8)
    {
        Vec8 sum {};
        for (int k = 0; k < half; k += 2)
            sum += (load (line + t + k / 2) + load (line + t + reach - k / 2)) * c[k];
        float lanes[8];
        std::memcpy (lanes, &sum, sizeof (lanes));
        for (int l = 0; l < 8; ++l)
            out[(t + l) * outStride] = lanes[l];
    }
#endif
    for (; t < count; ++t)
    {
        float sum = 0.0f;
        for (int k = 0; k < half; k += 2)
            sum += (line[t + k / 2] + line[t + reach - k / 2]) * c[k];
        out[t * outStride] = sum;
    }
}
} // namespace

HalfBandOversampler::HalfBandOversampler (int maximumBlock)
    : up (halfBandCoefficients (0.05f, -90.0f)), down (halfBandCoefficients (0.06f, -75.0f))
{
    upLength = static_cast<int> (up.size());
    downLength = static_cast<int> (down.size());
    upReach = (upLength - 1) / 2;
    downReach = (downLength - 1) / 2;
    oddDelay = downLength / 2 / 2 + 1;
    maxBlock = std::max (1, maximumBlock);
    oversampled.setSize (2, 2 * maxBlock);
    for (int c = 0; c < 2; ++c)
    {
        upLine[static_cast<size_t> (c)].assign (static_cast<size_t> (upReach + maxBlock), 0.0f);
        evenLine[static_cast<size_t> (c)].assign (static_cast<size_t> (downReach + maxBlock), 0.0f);
        oddLine[static_cast<size_t> (c)].assign (static_cast<size_t> (oddDelay + maxBlock), 0.0f);
    }
}

void HalfBandOversampler::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (upLine[static_cast<size_t> (c)].begin(), upLine[static_cast<size_t> (c)].end(), 0.0f);
        std::fill (evenLine[static_cast<size_t> (c)].begin(), evenLine[static_cast<size_t> (c)].end(), 0.0f);
        std::fill (oddLine[static_cast<size_t> (c)].begin(), oddLine[static_cast<size_t> (c)].end(), 0.0f);
    }
    oversampled.clear();
}

float HalfBandOversampler::getLatencyInSamples() const noexcept
{
    // Half the filter orders at the doubled rate, so a quarter of them at the base rate.
    return static_cast<float> (upLength - 1 + downLength - 1) * 0.25f;
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<float>& input) noexcept
{
    channels = static_cast<int> (std::min<size_t> (input.getNumChannels(), 2));
    const int n = std::min (static_cast<int> (input.getNumSamples()), maxBlock);
    const int centre = upLength / 2 + 1;  // the odd phase's single tap, counted from the oldest

    for (int c = 0; c < channels; ++c)
    {
        float* line = upLine[static_cast<size_t> (c)].data();
        const float* x = input.getChannelPointer (static_cast<size_t> (c));
        for (int i = 0; i < n; ++i)
            line[upReach + i] = 2.0f * x[i];

        float* out = oversampled.getWritePointer (c);
        symmetricHalfBand (line, up.data(), upLength, n, out, 2);
        const float middle = up[static_cast<size_t> (upLength / 2)];
        for (int i = 0; i < n; ++i)
            out[2 * i + 1] = line[i + centre / 2] * middle;

        std::copy (line + n, line + n + upReach, line);
    }
    return juce::dsp::AudioBlock<float> (oversampled).getSubsetChannelBlock (0, static_cast<size_t> (channels))
        .getSubBlock (0, static_cast<size_t> (2 * n));
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int n = std::min (static_cast<int> (output.getNumSamples()), maxBlock);
    const float middle = down[static_cast<size_t> (downLength / 2)];
    for (int c = 0; c < std::min (channels, static_cast<int> (output.getNumChannels())); ++c)
    {
        const float* from = oversampled.getReadPointer (c);
        float* even = evenLine[static_cast<size_t> (c)].data();
        float* odd = oddLine[static_cast<size_t> (c)].data();
        for (int i = 0; i < n; ++i)
        {
            even[downReach + i] = from[2 * i];
            odd[oddDelay + i] = from[2 * i + 1];
        }

        float* out = output.getChannelPointer (static_cast<size_t> (c));
        symmetricHalfBand (even, down.data(), downLength, n, out, 1);
        for (int i = 0; i < n; ++i)
            out[i] += odd[i] * middle;

        std::copy (even + n, even + n + downReach, even);
        std::copy (odd + n, odd + n + oddDelay, odd);
    }
}
} // namespace sorbel
