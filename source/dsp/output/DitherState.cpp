/*
 * Adds triangular noise to each sample and rounds it to the 16- or 24-bit grid, in place. The
 * generator, last noise value and error history are held per channel and carried from block to
 * block, so prepare has to run before the first process call and again to restart the sequence. A
 * type selects either differenced noise or a set of feedback taps from tapsFor, never both.
 */
#include "dsp/output/DitherState.h"
#include "platform/BlockPath.h"

#include <cmath>

namespace sorbel
{
namespace
{
constexpr float shapedTaps[] = { 1.0f, -0.5f };
constexpr float opticalTaps[] = { 1.6f, -1.0f, 0.3f };
constexpr float heavyTaps[] = { 2.412f, -3.37f, 3.937f, -4.174f, 3.353f, -2.205f, 1.281f, -0.569f, 0.0847f };

std::uint32_t xorshift (std::uint32_t& state) noexcept
{
    auto x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// Keeps the top 24 bits, which a float holds exactly, so the result lies in [-0.5, 0.5): a word of
// 0 gives -0.5 and 0x80000000 gives 0.
float uniformFrom (std::uint32_t word) noexcept
{
    return static_cast<float> (word >> 8) * (1.0f / 16777216.0f) - 0.5f;
}
} // namespace

const float* DitherState::tapsFor (int ditherType, int& count) noexcept
{
    switch (ditherType)
    {
        case shaped:  count = static_cast<int> (std::size (shapedTaps));  return shapedTaps;
        case optical: count = static_cast<int> (std::size (opticalTaps)); return opticalTaps;
        case heavy:   count = static_cast<int> (std::size (heavyTaps));   return heavyTaps;
        default:      count = 0;                                          return nullptr;
    }
}

void DitherState::prepare (int numChannels) noexcept
{
    channels = juce::jlimit (0, maxChannels, numChannels);
    // The seeds must not be 0, since xorshift maps 0 to itself and the noise would become a
    // constant.
    rng = { 0x9e3779b8u, 0x1bdcb3d5u };
    prevNoise.fill (0.0f);
    for (auto& row : errorHistory)
        row.fill (0.0f);
}

SORBEL_CHAIN_PATH void DitherState::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled)
        return;

    const auto lsb = bitDepth == 16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
    const auto inverseLsb = 1.0f / lsb;
    int numTaps = 0;
    const auto* taps = tapsFor (type, numTaps);
    const auto numChannels = juce::jmin (channels, buffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        auto& state = rng[static_cast<size_t> (ch)];
        auto& errors = errorHistory[static_cast<size_t> (ch)];
        auto& previous = prevNoise[static_cast<size_t> (ch)];

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto a = xorshift (state);
            const auto b = xorshift (state);
            auto noise = (uniformFrom (a) + uniformFrom (b)) * lsb;

            if (type == highPass)
            {
                // previous keeps the draw before differencing, so the noise is n[i] - n[i - 1] and
                // does not accumulate.
                const auto current = noise;
                noise -= previous;
                previous = current;
            }

            // Error feedback with the minus sign: the noise transfer is 1 - sum(tap_k z^-k), which
            // lowers the noise where the ear is most sensitive and raises it toward Nyquist.
            auto v = x[i];
            for (int k = 0; k < numTaps; ++k)
                v -= errors[static_cast<size_t> (k)] * taps[k];

            const auto q = std::round ((v + noise) * inverseLsb) * lsb;

            if (numTaps > 0)
            {
                // Moves from the oldest entry down, so that each value is copied before it is
                // overwritten.
                for (int k = maxTaps - 1; k > 0; --k)
                    errors[static_cast<size_t> (k)] = errors[static_cast<size_t> (k - 1)];
                // The error is taken against v, after the feedback, and so holds both the dither
                // and the rounding.
                errors[0] = q - v;
            }

            x[i] = q;
        }
    }
}
} // namespace sorbel
