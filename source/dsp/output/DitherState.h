#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/*  Word-length reduction of the chain output to 16 or 24 bits with triangular dither and optional
    error-feedback noise shaping.

    Each sample gets triangular noise of +-1 LSB (two xorshift draws per sample and channel) and is
    rounded to the target grid. The shaped types feed the past quantisation errors back through a
    short filter so that the requantisation noise moves out of the ear's most sensitive region
    (around 3-4 kHz) toward the top of the band. HI-PASS differences successive noise values
    instead, tilting the dither itself upward. The output is not clipped.
*/
namespace sorbel
{
class DitherState
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxTaps = 9;

    enum Type : int { tpdf = 0, highPass = 1, shaped = 2, optical = 3, heavy = 4 };

    // Seeds the generators and clears the histories for up to two channels. Audio stopped.
    void prepare (int numChannels) noexcept;

    // Dithers and requantises the first channels of the block in place. Audio thread.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // The error-feedback taps of a type, newest error first, and their count.
    static const float* tapsFor (int type, int& count) noexcept;

    // Settings written by the parameter sync.
    bool enabled = false;
    int type = tpdf;
    int bitDepth = 24;

private:
    int channels = 2;
    std::array<std::uint32_t, maxChannels> rng {};
    std::array<float, maxChannels> prevNoise {};
    std::array<std::array<float, maxTaps>, maxChannels> errorHistory {};
};
} // namespace sorbel
