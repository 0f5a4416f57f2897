#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// What the host says about its transport: offline rendering, recording, playing. Captured once per
// host block on the audio thread; every change is logged, time-stamped, in a ring of eight for the
// support report.
namespace sorbel
{
class HostTransport
{
public:
    static constexpr std::uint8_t notSeen = 255;
    static constexpr std::uint8_t bitPlaying = 1, bitRecording = 2, bitOffline = 4;

    // Reads the play head (when there is one) and the offline flag. Audio thread.
    void capture (juce::AudioPlayHead* playHead, bool offline) noexcept;

    // "(not seen)" or e.g. "rt/-/PLAY". Any thread.
    static juce::String describeTransportBits (int bits);

    // The transport section of the support report. Any thread (reads without a lock).
    juce::String buildTransportReport() const;

    std::atomic<bool> hostRecording { false }, hostPlaying { false }, hostEverPlayed { false };
    std::atomic<std::uint8_t> transportBits { notSeen };
    std::array<std::atomic<std::int64_t>, 8> transportChangeLog {};
    std::atomic<int> transportChangeCount { 0 };
};
} // namespace sorbel
