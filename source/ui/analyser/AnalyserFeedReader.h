#pragma once

#include <cstdint>

namespace sorbel
{
class AnalyserFeed;

// The analyser's only window onto the processor's analysis feed (the output and the latency-
// aligned input, in frames of the newest 16384 samples every ~10 ms). Everything that reads the
// feed goes through here, so a change in how the processor runs the feed touches this class only.
// Any thread but the audio thread; reads never wait for the writer.
class AnalyserFeedReader
{
public:
    static constexpr int numStreams = 2;
    static constexpr int outputStream = 0;
    static constexpr int inputStream = 1;
    static constexpr int frameLength = 16384;

    explicit AnalyserFeedReader (const AnalyserFeed& feedToRead) noexcept : feed (feedToRead) {}

    // Frames written to the stream so far (wraps at 2^32).
    std::uint32_t frameCounter (int stream) const noexcept;

    // Copies frame number `frame` of the stream into dest (frameLength floats), or only its
    // samples from `first` on, into the same places of dest; false when the frame is not whole in
    // the feed (not yet written, overwritten, or torn during the copy).
    bool copyFrame (int stream, std::uint32_t frame, float* dest, int first = 0) const noexcept;

private:
    const AnalyserFeed& feed;
};
} // namespace sorbel
