#include "dsp/saturator/HalfBandFirOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel
{
namespace
{
// Four floats in one SSE register; GCC and clang both give these element-wise arithmetic.
typedef float Lanes __attribute__ ((vector_size (16)));

inline Lanes load (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

// The branch sums four registers (16 output samples) at a time.
constexpr int lanesPerStep = 16;
} // namespace

void HalfBandFirOversampler::design (Filter& filter, float transitionWidth, float stopbandDb)
{
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* fir = coefficients->getRawCoefficients();
    filter.numTaps = static_cast<int> (coefficients->getFilterOrder()) + 1;
    const int half = filter.numTaps / 2;     // the centre tap's index
    filter.pairs = (half + 1) / 2;           // even indices below the centre
    filter.pairCoefficients.resize (static_cast<size_t> (filter.pairs));
    for (int t = 0; t < filter.pairs; ++t)
        filter.pairCoefficients[static_cast<size_t> (t)] = fir[2 * t];
    filter.centre = fir[half];
    filter.history = half;
}

void HalfBandFirOversampler::prepare (int numChannels, int exponent, int maximumBlock)
{
    channels = std::max (1, numChannels);
    maxBlock = std::max (1, maximumBlock);
    const int numStages = std::clamp (exponent, 1, 3);

    // The transition widths and stopbands juce::dsp::Oversampling gives its FIR stages.
    stages.assign (static_cast<size_t> (numStages), {});
    float uncompensated = 0.0f;
    size_t order = 1;
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        const float first = s == 0 ? 0.5f : 1.0f;
        design (stage.up, 0.12f * first, -70.0f + 8.0f * static_cast<float> (s));
        design (stage.down, 0.15f * first, -60.0f + 8.0f * static_cast<float> (s));
        stage.oddDelay = stage.down.numTaps / 4 + 1;

        const int inputLength = maxBlock << s;
        stage.upLine.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (stage.up.history + inputLength)));
        stage.evenLine.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (stage.down.history + inputLength)));
        stage.oddLine.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (stage.oddDelay + inputLength)));
        stage.output.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (2 * inputLength)));

        // The same float arithmetic as juce::dsp::Oversampling, so the latency is the same number.
        order *= 2;
        const float stageLatency = static_cast<float> ((stage.up.numTaps - 1) + (stage.down.numTaps - 1)) * 0.5f;
        uncompensated += stageLatency / static_cast<float> (order);
    }

    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;

    delay.prepare ({ 0.0, static_cast<juce::uint32> (maxBlock), static_cast<juce::uint32> (channels) });
    delay.setDelay (fractionalDelay);
    pointerScratch.assign (static_cast<size_t> (channels), nullptr);
    reset();
}

void HalfBandFirOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (auto* lines : { &stage.upLine, &stage.evenLine, &stage.oddLine, &stage.output })
            for (auto& line : *lines)
                std::fill (line.begin(), line.end(), 0.0f);
    delay.reset();
}

float* HalfBandFirOversampler::getUpsampledChannel (int channel) noexcept
{
    return stages.back().output[static_cast<size_t> (channel)].data();
}

// out[i * outStride] for i < count: the even branch's sum for the input at line[history + i],
// over the tap pairs in ascending order, each pair's two samples added before the multiply.
void HalfBandFirOversampler::runEvenBranch (const Filter& filter, const float* line, float* out, int outStride, int count) noexcept
{
    const int pairs = filter.pairs;
    const int history = filter.history;
    const float* c = filter.pairCoefficients.data();

    int i = 0;
    for (; i + lanesPerStep <= count; i += lanesPerStep)
    {
        Lanes a0 {}, a1 {}, a2 {}, a3 {};
        const float* older = line + i;             // line[i + t]: the far end of each pair
        const float* newer = line + history + i;   // line[history + i - t]: the near end
        for (int t = 0; t < pairs; ++t)
        {
            const float k = c[t];
            const float* p = older + t;
            const float* q = newer - t;
            a0 += (load (p) + load (q)) * k;
            a1 += (load (p + 4) + load (q + 4)) * k;
            a2 += (load (p + 8) + load (q + 8)) * k;
            a3 += (load (p + 12) + load (q + 12)) * k;
        }

        float sums[lanesPerStep];
        std::memcpy (sums, &a0, sizeof a0);
        std::memcpy (sums + 4, &a1, sizeof a1);
        std::memcpy (sums + 8, &a2, sizeof a2);
        std::memcpy (sums + 12, &a3, sizeof a3);
        for (int l = 0; l < lanesPerStep; ++l)
            out[(i + l) * outStride] = sums[l];
    }

    for (; i < count; ++i)
    {
        float sum = 0.0f;
        for (int t = 0; t < pairs; ++t)
            sum += (line[i + t] + line[history + i - t]) * c[t];
        out[i * outStride] = sum;
    }
}

void HalfBandFirOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, channels);
    numSamples = std::clamp (numSamples, 0, maxBlock);

    int length = numSamples;
    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const auto& f = stage.up;
        const int m = (f.numTaps - 3) / 4;
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = s == 0 ? input[c] : stages[s - 1].output[static_cast<size_t> (c)].data();
            float* line = stage.upLine[static_cast<size_t> (c)].data();
            float* out = stage.output[static_cast<size_t> (c)].data();

            // The filter sees the input doubled, which keeps the pass band at unity gain.
            for (int i = 0; i < length; ++i)
                line[f.history + i] = 2.0f * x[i];

            runEvenBranch (f, line, out, 2, length);
            for (int i = 0; i < length; ++i)
                out[2 * i + 1] = line[f.history + i - m] * f.centre;

            std::memmove (line, line + length, static_cast<size_t> (f.history) * sizeof (float));
        }
        length *= 2;
    }
}

void HalfBandFirOversampler::processSamplesDown (float* const* outputChannels, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, channels);
    numSamples = std::clamp (numSamples, 0, maxBlock);

    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        const auto& f = stage.down;
        const int length = numSamples << s;    // output samples of this stage
        for (int c = 0; c < numChannels; ++c)
        {
            const float* u = stage.output[static_cast<size_t> (c)].data();
            float* y = s == 0 ? outputChannels[c] : stages[s - 1].output[static_cast<size_t> (c)].data();
            float* even = stage.evenLine[static_cast<size_t> (c)].data();
            float* odd = stage.oddLine[static_cast<size_t> (c)].data();

            for (int i = 0; i < length; ++i)
            {
                even[f.history + i] = u[2 * i];
                odd[stage.oddDelay + i] = u[2 * i + 1];
            }

            runEvenBranch (f, even, y, 1, length);
            for (int i = 0; i < length; ++i)
                y[i] += odd[i] * f.centre;

            std::memmove (even, even + length, static_cast<size_t> (f.history) * sizeof (float));
            std::memmove (odd, odd + length, static_cast<size_t> (stage.oddDelay) * sizeof (float));
        }
    }

    if (fractionalDelay > 0.0f)
        for (int c = 0; c < numChannels; ++c)
        {
            float* y = outputChannels[c];
            for (int i = 0; i < numSamples; ++i)
            {
                delay.pushSample (c, y[i]);
                y[i] = delay.popSample (c);
            }
        }
}
} // namespace sorbel
