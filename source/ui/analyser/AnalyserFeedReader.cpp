/*
 * Forwards frame counts and frame copies to the analysis feed, and fails the build if the reader's
 * own frame length or stream count stops matching the feed's.
 */
#include "ui/analyser/AnalyserFeedReader.h"

#include "processor/MeterRecords.h"

namespace sorbel
{
static_assert (AnalyserFeedReader::frameLength == AnalyserFeed::frameLength);
static_assert (AnalyserFeedReader::numStreams == AnalyserFeed::numStreams);

std::uint32_t AnalyserFeedReader::frameCounter (int stream) const noexcept
{
    return static_cast<std::uint32_t> (feed.getFrameCounter (stream));
}

bool AnalyserFeedReader::copyFrame (int stream, std::uint32_t frame, float* dest, int first) const noexcept
{
    return feed.readFrame (stream, frame, dest, first);
}
} // namespace sorbel
