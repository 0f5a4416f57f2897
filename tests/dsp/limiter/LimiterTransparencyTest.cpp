// Below its ceiling the limiter is a pure delay: a mastering engineer nulls it against its input.
// The reference is the input itself, delayed by the latency the limiter reports; nothing of the
// limiter's own filters or detectors takes part in it.

#include "dsp/limiter/LimiterTestSupport.h"
#include "dsp/limiter/SmoothLimiterEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

// Quiet material: every sample at most 0.1 (-20 dBFS), far below the -0.3 dB ceiling.
struct QuietMaterial
{
    std::string name;
    std::function<juce::AudioBuffer<float> (int, double)> make;
};

juce::AudioBuffer<float> scaledTo (juce::AudioBuffer<float> buffer, float largest)
{
    normaliseToFullScale (buffer);
    buffer.applyGain (largest);
    return buffer;
}

// White noise through a 255-tap Kaiser-windowed sinc low-pass at `edge` x fs, stereo, uncorrelated.
juce::AudioBuffer<float> makeBandLimitedNoise (int numSamples, double edge)
{
    const auto white = makeNoise (stereo, numSamples + 256, 55555u, 1.0f);
    constexpr int taps = 255;
    std::vector<double> kernel (taps);
    for (int j = 0; j < taps; ++j)
    {
        const double t = j - (taps - 1) / 2.0;
        const double pi = juce::MathConstants<double>::pi;
        const double sinc = t == 0.0 ? 2.0 * edge : std::sin (2.0 * pi * edge * t) / (pi * t);
        const double r = t / ((taps - 1) / 2.0);
        kernel[static_cast<size_t> (j)] = sinc * (0.42 + 0.5 * std::cos (pi * r) + 0.08 * std::cos (2.0 * pi * r));
    }
    juce::AudioBuffer<float> out (stereo, numSamples);
    for (int c = 0; c < stereo; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            double sum = 0.0;
            for (int j = 0; j < taps; ++j)
                sum += kernel[static_cast<size_t> (j)] * white.getSample (c, i + j);
            out.setSample (c, i, static_cast<float> (sum));
        }
    return out;
}

const std::vector<QuietMaterial>& quietMaterial()
{
    static const std::vector<QuietMaterial> material = []
    {
        std::vector<QuietMaterial> list {
            { "noise to 0.42 fs", [] (int n, double) { return scaledTo (makeBandLimitedNoise (n, 0.42), 0.1f); } },
            { "noise to 0.49 fs", [] (int n, double) { return scaledTo (makeBandLimitedNoise (n, 0.49), 0.1f); } },
            { "white noise", [] (int n, double) { return scaledTo (makeWhiteNoise (n, 0.0), 0.1f); } },
            { "programme", [] (int n, double fs) { return scaledTo (makeProgramme (n, fs), 0.1f); } },
        };
        for (const double hz : { 20.0, 1000.0, 16000.0 })
            list.push_back ({ "sine " + std::to_string (static_cast<int> (hz)) + " Hz",
                              [hz] (int n, double fs) { return makeSine (stereo, n, hz, fs, 0.1f, 0.3); } });
        for (const double share : { 0.45, 0.49 })
            list.push_back ({ "sine " + std::to_string (share) + " fs",
                              [share] (int n, double fs) { return makeSine (stereo, n, share * fs, fs, 0.1f, 0.3); } });
        return list;
    }();
    return material;
}

// Largest |output[i + latency] - input[i]| over the samples the output holds.
double largestResidual (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int latency)
{
    double largest = 0.0;
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i = 0; i + latency < output.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (static_cast<double> (output.getSample (c, i + latency))
                                                   - input.getSample (c, i)));
    return largest;
}

struct Row
{
    int mode;
    const char* name;
    float link;
    double fs;
};

TEST (LimiterTransparency, BelowTheCeilingTheCoreIsADelayOfItsReportedLatency)
{
    // Every engine-B mode, link 0 / 0.4 / 1 and three rates; blocks of varying size.
    std::vector<Row> rows;
    for (const auto& mode : engineBModes())
        for (const float link : { 0.0f, 0.4f, 1.0f })
            for (const double fs : { 44100.0, 48000.0, 96000.0 })
                if (mode.mode != 4 || link == 1.0f)  // CLEAN always runs linked
                    rows.push_back ({ mode.mode, mode.name, link, fs });

    double worst = 0.0;
    for (const auto& row : rows)
        for (const auto& material : quietMaterial())
        {
            SCOPED_TRACE (std::string (row.name) + ", link " + std::to_string (row.link) + ", "
                          + std::to_string (row.fs) + " Hz, " + material.name);
            LimiterCore core;
            core.stereoLink = row.link;
            prepareCore (core, row.fs, row.mode, 3);
            const int numSamples = static_cast<int> (0.3 * row.fs);
            const auto input = material.make (numSamples, row.fs);
            const auto output = runCore (core, input, { 512, 333, 1, 64 });
            const double residual = largestResidual (input, output, core.getLatencySamples());
            EXPECT_LE (residual, 1.0e-6) << 20.0 * std::log10 (std::max (residual, 1.0e-30)) << " dBFS";
            worst = std::max (worst, residual);
        }
    std::printf ("[ limiter ] below the ceiling: largest |output - delayed input| %.3g\n", worst);
}

juce::AudioBuffer<float> runSmooth (const juce::AudioBuffer<float>& input, double fs, bool coreOn)
{
    SmoothLimiterEngine engine;
    engine.prepare ({ fs, 512, stereo });
    engine.core.enabled = coreOn;
    engine.reset();
    juce::AudioBuffer<float> output (input);
    for (int offset = 0; offset < output.getNumSamples(); offset += 512)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), stereo, offset,
                                        std::min (512, output.getNumSamples() - offset));
        engine.process (block);
    }
    return output;
}

TEST (LimiterTransparency, TheSmoothEnginesCoreAddsNothingBelowTheCeiling)
{
    // The partial stage resynthesises what it is given, cuts or not; below the ceiling its cuts
    // stay at zero, and the engine's core must then pass the partial stage's output as a pure
    // delay: the same engine with its core switched off (a delay of the same length, checked on
    // an impulse here) is the reference.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const int at = 3000;
        const auto impulse = runSmooth (makeImpulse (stereo, 8192, at, 0.1f), fs, false);
        SmoothLimiterEngine engine;
        engine.prepare ({ fs, 512, stereo });
        for (int c = 0; c < stereo; ++c)
            EXPECT_EQ (indexOfPeak (impulse, c) - at, engine.getLatencySamples()) << fs;

        for (const auto& material : quietMaterial())
        {
            SCOPED_TRACE (std::to_string (fs) + " Hz, " + material.name);
            const int numSamples = static_cast<int> (0.3 * fs);
            const auto input = material.make (numSamples, fs);
            const double residual = largestResidual (runSmooth (input, fs, false), runSmooth (input, fs, true), 0);
            EXPECT_LE (residual, 1.0e-6);
        }
    }
}
} // namespace
