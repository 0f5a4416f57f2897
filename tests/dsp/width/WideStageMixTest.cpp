// The width stage's per-sample mix against a model written here from its definition: the added
// width, the mid removal above amount 1, the four mono modes (MONO FADE, DYNAMIC, ELLIPTIC,
// TRANS) with their followers, both routes and the loudness compensation. Both bands are open, so
// every band signal is the delayed mid or side itself and the model needs no convolution.

#include "dsp/width/WideStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr double pi = 3.14159265358979323846;

// One parameter set for the stage and the model. The name labels failures and, with its
// punctuation replaced, becomes the test's name.
struct MixCase
{
    const char* name;
    float amount, monoAmount;
    // 0 removes a constant share of the side, 1 follows the balance of mid and side, 2 removes the
    // side's low end, 3 lets go on transients.
    int monoMode;
    // When true, the mono reduction acts on the original side alone and the added width joins
    // afterwards; otherwise it acts on their sum.
    bool routeReverse;
};

// A stereo signal whose mid and side change level independently: bursts of side over a steady
// mid, so the followers of DYNAMIC and TRANS have something to follow.
juce::AudioBuffer<float> movingStereo (int length)
{
    const auto mid = makeNoise (1, length, 41u, 0.2f);
    const auto side = makeNoise (1, length, 42u, 0.25f);
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        // Samples 3000 to 5999 of every 9000 carry the side at full level; elsewhere its factor
        // drifts between 0.05 and 0.25.
        const auto burst = (i / 3000) % 3 == 1 ? 1.0 : 0.15 + 0.1 * std::sin (2.0 * pi * 3.0 * i / fs);
        const auto m = mid.getSample (0, i) * (0.6 + 0.4 * std::sin (2.0 * pi * 1.3 * i / fs));
        const auto s = side.getSample (0, i) * burst;
        buffer.setSample (0, i, static_cast<float> (m + s));
        buffer.setSample (1, i, static_cast<float> (m - s));
    }
    return buffer;
}

// The stage's output for open bands, per sample in double, blocks of blockSize.
juce::AudioBuffer<float> modelledOutput (const MixCase& c, const juce::AudioBuffer<float>& input, int latency)
{
    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> output (2, length);
    const auto mono = std::clamp (static_cast<double> (c.monoAmount), 0.0, 1.0);
    // The square root makes low settings act sooner: a mono amount of 0.5 already gives u = 0.707.
    const double amount = c.amount, u = std::sqrt (mono);
    // One-pole coefficients for time constants of 3 ms and 80 ms; the fast follower overtakes the
    // slow one at an onset.
    const auto transFast = std::exp (-1.0 / (fs * 0.003)), transSlow = std::exp (-1.0 / (fs * 0.08));
    // Low-pass pole whose corner moves from 150 Hz to 500 Hz with the mono amount; 0.7 gives 395
    // Hz.
    const auto p = std::exp (-2.0 * pi * (mono * 350.0 + 150.0) / fs);
    const auto follower = std::exp (-1.0 / (fs * 0.01));
    const auto attack = 1.0 - std::exp (-1.0 / (fs * 0.004)), release = 1.0 - std::exp (-1.0 / (fs * 0.15));
    const auto threshold = mono * 0.5 + 0.45;

    // Declared outside the block loop because followers and gain carry over from block to block.
    double fast = 0, slow = 0, sideEnvelope = 0, midEnvelope = 0, dynamic = 0, elliptic = 0, energyGain = 1.0;
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        // The tiny seeds keep the ratio at 1 for a silent block, such as one that lies wholly
        // within the latency.
        double energyIn = 1.0e-12, energyOut = 1.0e-12;
        for (int i = start; i < start + n; ++i)
        {
            const auto l = i >= latency ? static_cast<double> (input.getSample (0, i - latency)) : 0.0;
            const auto r = i >= latency ? static_cast<double> (input.getSample (1, i - latency)) : 0.0;
            energyIn += l * l + r * r;
            const auto md = (l + r) / 2.0, sd = (l - r) / 2.0;
            const auto w = sd * amount;  // the widening band's side, open

            // Share of the side to remove, from 0 to u. ELLIPTIC leaves it at 0 and subtracts a
            // filtered side instead.
            double depth = 0.0;
            if (c.monoMode == 0)
                depth = u;
            else if (c.monoMode == 3)
            {
                // Unlike the followers of the other modes, this one takes the widened side on both
                // routes.
                const auto x = std::abs (w + sd);
                fast = transFast * fast + (1.0 - transFast) * x;
                slow = transSlow * slow + (1.0 - transSlow) * x;
                // With fast at 0.3 and slow at 0.2 the rise is 0.5, which halves the depth, so
                // onsets keep more of their width. The floor prevents a division by zero while the
                // followers are still empty.
                const auto rise = (fast - slow) / std::max (slow, 0.0001);
                depth = rise < 0.0 ? u : u * (1.0 - std::min (rise, 1.0));
            }
            else if (c.monoMode == 1)
            {
                sideEnvelope = follower * sideEnvelope + (1.0 - follower) * std::abs (c.routeReverse ? sd : w + sd);
                midEnvelope = follower * midEnvelope + (1.0 - follower) * std::abs (md);
                const auto sum = midEnvelope * midEnvelope + sideEnvelope * sideEnvelope;
                // Correlation-like balance: 1 for pure mid, 0 for equal levels, -1 for pure side.
                // Near silence counts as pure mid, which gives a target of 0 because the threshold
                // is at most 0.95.
                const auto rho = sum > 1.0e-12 ? (midEnvelope * midEnvelope - sideEnvelope * sideEnvelope) / sum : 1.0;
                // For a mono amount of 0.9 the threshold is 0.9. Envelopes of 0.2 for mid and 0.1
                // for side give rho = 0.6 and so a target of 0.6.
                const auto target = std::clamp (2.0 * (threshold - rho), 0.0, 1.0);
                // Rises with the 4 ms step and falls with the 150 ms one.
                dynamic += (target - dynamic) * (target > dynamic ? attack : release);
                depth = u * dynamic;
            }

            double side, midWeight = 1.0;
            if (c.monoMode == 2)
            {
                elliptic = p * elliptic + (1.0 - p) * (c.routeReverse ? sd : w + sd);
                // Subtracting the low-passed side narrows the low end and leaves the highs wide.
                side = c.routeReverse ? sd - elliptic * u + w : (w + sd) - elliptic * u;
            }
            else if (c.routeReverse)
                side = sd - depth * sd + w;
            else
            {
                side = (w + sd) - (sd * amount + sd) * depth;
                // The more side is removed, the less mid is taken out, so a high amount with full
                // mono does not cancel both.
                midWeight = 1.0 - depth;
            }
            // Amounts up to 1 leave the mid alone. Amount 2 with a mono amount of 0.5 has a depth
            // of 0.707 and a weight of 0.293, so 0.707 of the mid remains.
            const auto mid = md - std::clamp (amount - 1.0, 0.0, 1.0) * md * midWeight;

            output.setSample (0, i, static_cast<float> (mid + side));
            output.setSample (1, i, static_cast<float> (mid - side));
            // Summed before the gain is applied, so the compensation does not feed back into its
            // own measurement.
            energyOut += (mid + side) * (mid + side) + (mid - side) * (mid - side);
        }

        const auto g = std::clamp (std::sqrt (energyIn / energyOut), 0.5, 2.0);
        // Moves a fifth of the way per block: from 1 towards 0.5 it goes to 0.9, then 0.82. The
        // updated gain applies to the very block it was measured on.
        energyGain += (g - energyGain) * 0.2;
        if (std::abs (energyGain - 1.0) > 0.0001)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = start; i < start + n; ++i)
                    output.setSample (ch, i, static_cast<float> (output.getSample (ch, i) * energyGain));
    }
    return output;
}

class WideStageMix : public ::testing::TestWithParam<MixCase> {};

// The band convolutions reproduce the delayed input to about 1e-6, the model runs in double, and
// TRANS divides by its slow follower: 1e-4 (-80 dB of the signal) covers them.
constexpr float mixTolerance = 1.0e-4f;

TEST_P (WideStageMix, OutputFollowsTheWidthAndMonoFormulasWithLoudnessCompensation)
{
    const auto& c = GetParam();
    WideStage stage;
    stage.amount = c.amount;
    stage.monoAmount = c.monoAmount;
    stage.monoMode = c.monoMode;
    stage.routeReverse = c.routeReverse;
    // The model has no term for synthesised partials, so they are turned off.
    stage.partialWidener.amount = 0.0f;
    stage.bandLowHz = stage.monoBandLowHz = 5.0f;
    stage.bandHighHz = stage.monoBandHighHz = 48000.0f;
    stage.prepare ({ fs, static_cast<juce::uint32> (blockSize), 2 });

    // Sixty whole blocks, 30720 samples, hold three full side bursts and the start of a fourth.
    const auto input = movingStereo (60 * blockSize);
    auto output = input;
    float largestCompensation = 0.0f;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // Refers to the memory of output without copying, so the stage writes its result straight
        // into it.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
        stage.process (block);
        largestCompensation = std::max (largestCompensation, std::abs (stage.energyGain - 1.0f));
    }

    const auto expected = modelledOutput (c, input, stage.getLatencySamples());
    EXPECT_LT (maxDifference (output, expected), mixTolerance) << c.name;

    // The case must change the signal, or it proves nothing.
    EXPECT_GT (maxDifference (output, delayedCopy (input, stage.getLatencySamples())), 0.02f) << c.name;
    // Without this, a case whose gain stayed near 1 would pass with the compensation untested.
    EXPECT_GT (largestCompensation, 0.01f) << c.name << ": the compensation must take part";
}

INSTANTIATE_TEST_SUITE_P (WideStage, WideStageMix,
                          ::testing::Values (MixCase { "width 0.6", 0.6f, 0.0f, 0, false },
                                             MixCase { "width 1.7 removes mid", 1.7f, 0.0f, 0, false },
                                             MixCase { "width 2, mono fade 0.5", 2.0f, 0.5f, 0, false },
                                             MixCase { "mono fade 0.8 reversed", 1.0f, 0.8f, 0, true },
                                             MixCase { "dynamic", 0.8f, 0.9f, 1, false },
                                             MixCase { "dynamic reversed", 0.8f, 0.9f, 1, true },
                                             MixCase { "elliptic", 1.2f, 0.7f, 2, false },
                                             MixCase { "elliptic reversed", 0.5f, 1.0f, 2, true },
                                             MixCase { "trans", 1.0f, 0.8f, 3, false },
                                             MixCase { "trans reversed", 0.4f, 0.6f, 3, true }),
                          [] (const auto& p)
                          {
                              std::string name = p.param.name;
                              // GoogleTest accepts only letters, digits and underscores here, so
                              // "width 0.6" becomes "width_0_6". Names must still differ after the
                              // replacement. The cast matters because isalnum is undefined for
                              // negative char values.
                              std::replace_if (name.begin(), name.end(), [] (char ch) { return ! std::isalnum (static_cast<unsigned char> (ch)); }, '_');
                              return name;
                          });
} // namespace
