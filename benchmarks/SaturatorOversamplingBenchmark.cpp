// The saturator's FIR oversampling alone (up, then down again, no curve between) on a stereo block
// of 512 samples at 48 kHz, by factor (exponent 1..3 = 2x..8x), three ways with the same filters:
//   SaturatorOversamplingJuce       juce::dsp::Oversampling, FIR equiripple (what the stage ran before)
//   SaturatorOversamplingStage      HalfBandFirOversampler, what the stage runs now (bit-exact with the above)
//   SaturatorOversamplingReference  a plain polyphase half-band FIR written here as a yardstick: per
//                                   sample, a mirrored ring buffer (no shifting) and a four-lane dot
//                                   product with two accumulators over the even branch's non-zero
//                                   taps, the odd branch one delayed sample times the centre tap. Same
//                                   coefficients, so the same pass band, stop band and latency.
// The reference's output is checked against JUCE's before timing (within 1e-5 of full scale).

#include "dsp/saturator/HalfBandFirOversampler.h"

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

typedef float Lanes __attribute__ ((vector_size (16)));

// One half-band filter run polyphase: the even branch's taps as a full (unfolded) row, oldest
// sample first, padded at the front to a multiple of eight; the centre tap on the odd branch.
struct ReferenceFilter
{
    std::vector<float> taps;
    int length = 0;       // padded branch length
    int centreDelay = 0;  // samples back from the newest that the centre tap sees
    float centre = 0.5f;

    ReferenceFilter (float transitionWidth, float stopbandDb, bool forDown)
    {
        const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
        const auto* fir = design->getRawCoefficients();
        const int n = static_cast<int> (design->getFilterOrder()) + 1;  // 4 m + 3
        const int m = (n - 3) / 4;
        const int branch = 2 * m + 2;
        length = (branch + 7) / 8 * 8;
        taps.assign (static_cast<size_t> (length), 0.0f);
        for (int q = 0; q < branch; ++q)
            taps[static_cast<size_t> (length - branch + q)] = fir[2 * q];
        centre = fir[n / 2];
        centreDelay = forDown ? m + 1 : m;
    }

    // Two accumulators, so that consecutive multiply-adds do not wait for each other.
    float dot (const float* window) const noexcept
    {
        Lanes acc0 {}, acc1 {};
        for (int i = 0; i < length; i += 8)
        {
            Lanes w0, w1, t0, t1;
            std::memcpy (&w0, window + i, sizeof w0);
            std::memcpy (&w1, window + i + 4, sizeof w1);
            std::memcpy (&t0, taps.data() + i, sizeof t0);
            std::memcpy (&t1, taps.data() + i + 4, sizeof t1);
            acc0 += w0 * t0;
            acc1 += w1 * t1;
        }
        const Lanes acc = acc0 + acc1;
        return (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
};

// A mirrored ring: the newest `length` samples always lie contiguous, oldest first.
struct Ring
{
    std::vector<float> data;
    int length = 0, position = 0;

    explicit Ring (int n) : data (static_cast<size_t> (2 * n), 0.0f), length (n) {}

    const float* push (float x) noexcept
    {
        position = position + 1 == length ? 0 : position + 1;
        data[static_cast<size_t> (position)] = data[static_cast<size_t> (position + length)] = x;
        return data.data() + position + 1;
    }
};

class ReferenceOversampler
{
public:
    ReferenceOversampler (int exponent, int channels)
    {
        for (int s = 0; s < exponent; ++s)
        {
            const float first = s == 0 ? 0.5f : 1.0f;
            auto& stage = stages.emplace_back (Stage { ReferenceFilter (0.12f * first, -70.0f + 8.0f * s, false),
                                                       ReferenceFilter (0.15f * first, -60.0f + 8.0f * s, true), {}, {}, {}, {} });
            for (int c = 0; c < channels; ++c)
            {
                stage.upRings.emplace_back (stage.up.length);
                stage.evenRings.emplace_back (stage.down.length);
                stage.oddRings.emplace_back (stage.down.length);
                stage.output.emplace_back (static_cast<size_t> (2 * (blockSize << s)), 0.0f);
            }
        }
    }

    // Without the fractional delay JUCE adds to make the total latency whole: that is a
    // separate all-pass, the same in every implementation.
    void process (juce::AudioBuffer<float>& block)
    {
        const int n = block.getNumSamples();
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const float* x = block.getReadPointer (c);
            int length = n;
            for (size_t s = 0; s < stages.size(); ++s)
            {
                auto& stage = stages[s];
                auto& ring = stage.upRings[static_cast<size_t> (c)];
                float* out = stage.output[static_cast<size_t> (c)].data();
                for (int i = 0; i < length; ++i)
                {
                    const float* window = ring.push (2.0f * x[i]);
                    out[2 * i] = stage.up.dot (window);
                    out[2 * i + 1] = window[stage.up.length - 1 - stage.up.centreDelay] * stage.up.centre;
                }
                x = out;
                length *= 2;
            }

            for (size_t s = stages.size(); s-- > 0;)
            {
                auto& stage = stages[s];
                length /= 2;
                const float* u = stage.output[static_cast<size_t> (c)].data();
                float* y = s == 0 ? block.getWritePointer (c) : stages[s - 1].output[static_cast<size_t> (c)].data();
                auto& even = stage.evenRings[static_cast<size_t> (c)];
                auto& odd = stage.oddRings[static_cast<size_t> (c)];
                for (int i = 0; i < length; ++i)
                {
                    const float* w = even.push (u[2 * i]);
                    const float* o = odd.push (u[2 * i + 1]);
                    y[i] = stage.down.dot (w) + o[stage.down.length - 1 - stage.down.centreDelay] * stage.down.centre;
                }
            }
        }
    }

private:
    struct Stage
    {
        ReferenceFilter up, down;
        std::vector<Ring> upRings, evenRings, oddRings;
        std::vector<std::vector<float>> output;
    };
    std::vector<Stage> stages;
};

juce::dsp::Oversampling<float> makeJuce (int exponent)
{
    return juce::dsp::Oversampling<float> (2, static_cast<size_t> (exponent),
                                           juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
}

void runJuce (juce::dsp::Oversampling<float>& oversampler, juce::AudioBuffer<float>& block)
{
    juce::dsp::AudioBlock<float> audio (block);
    oversampler.processSamplesUp (audio);
    oversampler.processSamplesDown (audio);
}

// The reference against JUCE's oversampler on noise, the reference lined up by JUCE's extra
// fractional delay (which the reference leaves out): its worst difference relative to full scale.
double referenceDeviation (int exponent)
{
    auto juceOversampler = makeJuce (exponent);
    juceOversampler.setUsingIntegerLatency (false);
    juceOversampler.initProcessing (blockSize);
    ReferenceOversampler reference (exponent, 2);
    const auto source = sorbel::bench::makeNoise (2, blockSize * 8, 0.5f, 5);
    double worst = 0.0;
    for (int offset = 0; offset < source.getNumSamples(); offset += blockSize)
    {
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        for (int c = 0; c < 2; ++c)
        {
            a.copyFrom (c, 0, source, c, offset, blockSize);
            b.copyFrom (c, 0, source, c, offset, blockSize);
        }
        runJuce (juceOversampler, a);
        reference.process (b);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                worst = std::max (worst, static_cast<double> (std::abs (a.getSample (c, i) - b.getSample (c, i))));
    }
    return worst;
}

void count (benchmark::State& state)
{
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

void juceOversampling (benchmark::State& state)
{
    const auto exponent = static_cast<int> (state.range (0));
    auto oversampler = makeJuce (exponent);
    oversampler.initProcessing (blockSize);
    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 5);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { runJuce (oversampler, block); });
    count (state);
}

void stageOversampling (benchmark::State& state)
{
    const auto exponent = static_cast<int> (state.range (0));
    HalfBandFirOversampler oversampler;
    oversampler.prepare (2, exponent, blockSize);
    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 5);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) {
        oversampler.processSamplesUp (block.getArrayOfReadPointers(), 2, blockSize);
        oversampler.processSamplesDown (block.getArrayOfWritePointers(), 2, blockSize);
    });
    count (state);
}

void referenceOversampling (benchmark::State& state)
{
    const auto exponent = static_cast<int> (state.range (0));
    const double deviation = referenceDeviation (exponent);
    if (! (deviation < 1.0e-5))
    {
        state.SkipWithError ("the reference does not match JUCE's oversampler");
        return;
    }

    ReferenceOversampler reference (exponent, 2);
    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 5);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { reference.process (block); });
    count (state);
    state.counters["deviation_from_juce"] = deviation;
}
} // namespace

BENCHMARK (juceOversampling)->Name ("SaturatorOversamplingJuce")->ArgName ("exponent")->DenseRange (1, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (stageOversampling)->Name ("SaturatorOversamplingStage")->ArgName ("exponent")->DenseRange (1, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (referenceOversampling)->Name ("SaturatorOversamplingReference")->ArgName ("exponent")->DenseRange (1, 3)->Unit (benchmark::kMicrosecond);
