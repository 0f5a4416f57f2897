#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// A short stereo test programme for renders without an input file: a sustained chord that moves
// across the stereo field, noise bursts once a second, a kick-like pulse every half second with a
// hi-hat tick between, and a rising tone in the last quarter. The layers' peaks add up to less
// than full scale. The same seed, rate and length always give the same samples. Any thread.
namespace sorbel::host
{
inline constexpr std::uint32_t demoSeed = 0x50b3e1u;

juce::AudioBuffer<float> makeDemoProgramme (double sampleRate, double seconds, std::uint32_t seed = demoSeed);
} // namespace sorbel::host
